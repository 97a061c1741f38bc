// Received audio frames (any codec, block size and voice heads) through the playback
// decoder, and video payloads through the start-code rewrites of the FFmpeg decoder.
#include "audio/base_audio.h"
#include "decode/ffmpeg_decoder.h"

#include "parameter_sets.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {
class NullPlayer : public BaseAudio {
public:
    NullPlayer() : BaseAudio(kPlayer) {}
    int Write(const uint8_t *pcm, uint32_t n) override {
        volatile uint8_t sink = n ? pcm[n - 1] : 0;
        (void)sink;
        return 0;
    }
    int Close() override { return 0; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static NullPlayer player;
    if (size < 2)
        return 0;
    // First byte: the codec; the rest is the frame as it came (header, payload).
    static const uint8_t codecs[] = {1, 2, 3, 4, 5, 6, 7, 10, 36, 37, 38, 39, 200, 99};
    std::vector<uint8_t> frame(data + 1, data + size);
    if (frame.size() >= 40)
        frame[5] = codecs[data[0] % sizeof codecs];
    {
        std::lock_guard<std::mutex> lock(player.objectLock());
        player.DecodeAndPlay(frame.data(), frame.size());
    }
    std::vector<uint8_t> payload(data, data + size);
    const std::vector<uint8_t> original = payload;
    const size_t from = zvplay::AnnexBToLengthPrefixed(payload.data(), payload.size());
    zvplay::UndoLengthPrefixed(payload.data(), payload.size(), from);
    if (payload != original)
        __builtin_trap(); // what the rewrite made must come back
    recordfile::RestoreStartCodes(payload.data(), payload.size());
    return 0;
}
