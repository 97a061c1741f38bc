// Pushed stream frames of any bytes and size through the input checks, the copy with its
// start-code normalisation and the frame queue, then taken out as the decode item takes
// them; and the normalisation into a buffer that may be too small.
#include "input/start_codes.h"
#include "instance/stream_play.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    static CNetStreamPlay play;
    // First byte: how much of the rest the caller claims to pass; the rest: frames.
    const uint8_t claim = data[0];
    std::vector<uint8_t> frame(data + 1, data + size);
    int given = int(frame.size());
    if (claim & 1)
        given = std::max(0, given - int(claim >> 1)); // a size that undercuts the header's promise
    if (frame.size() >= 40 && (claim & 2))
        std::memcpy(frame.data(), "ZVFm", 4);
    play.InputNetFrame(frame.data(), given);
    if (claim & 4)
        play.InputNetFrame(nullptr, 0);
    for (int i = 0; i < 4; ++i) {
        zvplay::FrameBuffer taken;
        play.PopNextFrame(taken);
        if (!taken)
            break;
        const uint8_t *f = taken.get();
        // What was queued holds its header and payload, then 64 zero bytes.
        const uint32_t length =
            uint32_t(f[12]) | (uint32_t(f[13]) << 8) | (uint32_t(f[14]) << 16) | (uint32_t(f[15]) << 24);
        for (size_t k = 0; k < 64; ++k)
            if (f[40 + length + k] != 0)
                __builtin_trap();
    }
    if (frame.size() >= 40) {
        std::vector<uint8_t> dest(40 + (claim % 64) + frame.size() / 2);
        zvplay::NormalizeStartCodes(dest.data(), dest.size(), frame.data(), frame.size());
    }
    return 0;
}
