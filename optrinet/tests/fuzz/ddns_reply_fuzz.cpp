// Random DDNS reply texts into the reply parser: the count never passes the
// array's length and only whole device records are counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/sdk/ddns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const int32_t length = data[0] % 5;
    std::vector<char> text(reinterpret_cast<const char *>(data) + 1,
                           reinterpret_cast<const char *>(data) + size);
    // Exactly length records: the sanitizers see a write past them.
    std::vector<OptrinetDDNSDevice> devices(static_cast<size_t>(length));
    int32_t count = 0;
    ParseDDNSReply(text.data(), text.size(), devices.data(), length, &count);
    if (count < 0 || count > length)
        std::abort();
    int32_t negative = -1;
    ParseDDNSReply(text.data(), text.size(), devices.data(), length, &negative);
    if (negative != -1)
        std::abort();
    return 0;
}
