// Random streams into the frame parser stand-in, in chunks whose sizes the first byte
// chooses. Every frame handed out lies within what was fed and within the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/optrivision_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    namespace ov = platform::optrivision;
    if (size < 1)
        return 0;
    ov::Handle parser = ov::CreateParser(2);
    if (!parser)
        return 0;
    const size_t chunk = 1 + data[0];
    size_t fed = 0, out = 0;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t take = size - at < chunk ? size - at : chunk;
        ov::FeedData(parser, data + at, int32_t(take));
        fed += take;
        while (const ov::ParsedFrame *f = ov::NextFrame(parser)) {
            out += ov::kHeaderSize + f->length;
            if (f->length > ov::kMaxFrameLength || out > fed)
                std::abort();
        }
    }
    ov::DestroyParser(parser);
    return 0;
}
