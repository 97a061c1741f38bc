// Random streams into the frame cutter: the input is split into chunks whose sizes
// the first bytes choose, appended to a small buffer (so compaction and the
// give-up path are reached) and cut after each chunk with a small scratch size.
// Every frame cut must be whole and below the scratch size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/conn/frame_reassembler.h"
#include "core/proto/frame_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    static CFrameReassembler reassembler(4096);
    static std::vector<char> scratch(1024);
    reassembler.Reset();
    const uint32_t scratchSize = 64 + data[0] * 3u; // 64 .. 829, within the buffer
    const uint32_t chunkBase = 1 + (data[1] & 0x3F);
    size_t at = 2;
    uint32_t n = 0;
    while (at < size) {
        const uint32_t chunk = chunkBase + (n++ * 7919u) % (chunkBase * 3);
        const uint32_t take = uint32_t(size - at < chunk ? size - at : chunk);
        const uint32_t before = reassembler.Buffered();
        const bool kept = reassembler.Append(reinterpret_cast<const char *>(data + at), take);
        if (kept ? reassembler.Buffered() != before + take : reassembler.Buffered() != 0)
            std::abort();
        at += take;
        for (int cuts = 0; cuts < 4; ++cuts) {
            uint32_t len = 0;
            const uint32_t buffered = reassembler.Buffered();
            const auto r = reassembler.Cut(scratch.data(), scratchSize, len);
            if (r != CFrameReassembler::kFrame)
                break;
            const uint32_t body =
                OptrinetFrameHeader::ReadDataLength(reinterpret_cast<uint8_t *>(scratch.data()));
            if (len != body + 20 || len >= scratchSize || reassembler.Buffered() != buffered - len)
                std::abort();
        }
    }
    return 0;
}
