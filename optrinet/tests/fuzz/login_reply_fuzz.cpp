// Random login replies (at most the 200 bytes a connection keeps) into the reply
// reader: a header, then any body. The outputs keep their values for members the
// reply lacks; a reply shorter than a header is never a success.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/sdk/login.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char frame[200];
    const size_t n = size < sizeof frame ? size : sizeof frame;
    std::memcpy(frame, data, n);
    int32_t channels = 1, type = 2, extra = -5, smart = -6;
    uint32_t session = 7;
    const int32_t ret = ParseLoginReply(frame, int32_t(n), &channels, &session, &type, &extra, &smart);
    if (n < 20 && (ret != -11000 || channels != 1 || type != 2 || session != 7))
        std::abort();
    return 0;
}
