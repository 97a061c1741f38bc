// Frames of any bytes into an instance that plays: through the input checks and the
// queue into the decode item, the vendor decoder stand-ins and the pictures it makes.
// Each input waits until the decode item has taken everything queued.
#include "core/runtime_table.h"
#include "core/settings.h"
#include "instance/stream_play.h"

#include <cstring>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CDecodePlay *play = [] {
        zvplay::setLibraryMode(4);
        zvplay::LoadDeviceLibraries(ZVPLAY_FUZZ_STANDIN_DIR);
        auto *p = new CDecodePlay;
        p->SetCushionRange(0, 0); // shown as soon as decoded: the queue drains at once
        p->StartPlay();
        return p;
    }();
    if (size < 2)
        return 0;
    // First byte: the codec (H.264, H.265 or MJPEG) and the kind; the rest: the frame.
    std::vector<uint8_t> frame(40, 0);
    std::memcpy(frame.data(), "ZVFm", 4);
    static const char kinds[] = {'I', 'P', 'V', 'A'};
    static const uint8_t codecs[] = {1, 7, 4, 1};
    frame[4] = uint8_t(kinds[data[0] & 3]);
    frame[5] = codecs[(data[0] >> 2) & 3];
    static uint32_t number = 0;
    ++number;
    frame[8] = uint8_t(number);
    frame[9] = uint8_t(number >> 8);
    frame[10] = uint8_t(number >> 16);
    frame[11] = uint8_t(number >> 24);
    const uint32_t length = uint32_t(size - 1);
    std::memcpy(frame.data() + 12, &length, 4);
    const uint16_t w = uint16_t(16 << ((data[0] >> 4) & 3)), h = uint16_t(16 << ((data[0] >> 6) & 1));
    std::memcpy(frame.data() + 32, &w, 2);
    std::memcpy(frame.data() + 34, &h, 2);
    frame.insert(frame.end(), data + 1, data + size);
    frame.resize(frame.size() + 64, 0);
    zvplay::clearFailureFlag(1);
    play->InputNetFrame(frame.data(), int(40 + length));
    // The decode item takes it at once on another thread: yield to it, within a bound.
    for (int i = 0; i < 1000000 && play->GetNetPlayBufNum() > 0; ++i)
        std::this_thread::yield();
    return 0;
}
