// Date-time and address texts come from device replies.
#include "base/log.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Feeds each input to the date-time parser, the address masker and the microsecond formatter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size); // NUL-terminated copy
    zvnet::date_time dt;
    zvnet::ParseDateTime(text.c_str(), &dt);
    zvnet::MaskAddressLabel(text, uint16_t(size));
    uint64_t us = 0;
    // Packs up to eight leading bytes big-endian: 01 02 gives 0x0102, empty input gives 0.
    for (size_t i = 0; i < size && i < 8; ++i)
        us = (us << 8) | data[i];
    std::string out;
    zvnet::FormatDateTimeUs(us, out);
    return 0;
}
