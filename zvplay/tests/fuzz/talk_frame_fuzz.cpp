// Frames of any bytes into a talk instance in full duplex: its input checks, then the
// device's audio through the playback decoder of every voice codec.
#include "instance/group_talk.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CDualTalk *talk = [] {
        auto *t = new CDualTalk;
        t->audio().setDuplex(1, 0); // full duplex: received audio is played
        return t;
    }();
    if (size < 2)
        return 0;
    // First byte: the codec and one of a few formats (a format change restarts the player);
    // the rest: the frame as it came.
    static const uint8_t codecs[] = {1, 2, 3, 4, 5, 6, 7, 10, 36, 37, 38, 39, 200, 0};
    static const struct {
        uint32_t rate;
        uint8_t channels, bits;
    } formats[] = {{8000, 1, 16}, {16000, 1, 16}, {8000, 2, 8}, {0, 0, 0}};
    std::vector<uint8_t> frame(data + 1, data + size);
    if (frame.size() >= 40) {
        frame[5] = codecs[(data[0] & 0x3F) % sizeof codecs];
        const auto &f = formats[data[0] >> 6];
        std::memcpy(frame.data() + 32, &f.rate, 4);
        frame[36] = f.channels;
        frame[37] = f.bits;
    }
    talk->InputNetFrame(frame.data(), int(frame.size()));
    return 0;
}
