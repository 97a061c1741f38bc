// Arbitrary address texts through the connection key: no undefined behaviour, and the
// order stays a strict weak order (the login tables rely on it).
#include "DeviceController/ConnectionInfo.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    ConnectionInfo r[3];
    // Three records: type and family from the first bytes, addresses from the rest.
    const size_t part = (size - 3) / 3;
    for (int i = 0; i < 3; ++i) {
        r[i].connectionType = data[i] % 4;
        r[i].udid = data[i] >> 2;
        r[i].mediaPort = int(int8_t(data[i])) * 977;
        const char *text = reinterpret_cast<const char *>(data + 3 + part * size_t(i));
        r[i].address = QString::fromUtf8(text, int(i == 2 ? size - 3 - 2 * part : part));
    }
    for (const ConnectionInfo &a : r) {
        if (a < a)
            std::abort();
        for (const ConnectionInfo &b : r) {
            if (a < b && b < a)
                std::abort();
            for (const ConnectionInfo &c : r)
                if (a < b && b < c && !(a < c))
                    std::abort();
            if ((a == b) != (!(a < b) && !(b < a)))
                std::abort();
        }
    }
    return 0;
}
