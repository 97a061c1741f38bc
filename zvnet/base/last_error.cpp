#include "base/last_error.h"

#include "platform/last_error.h"

namespace zvnet {

void set_last_error(uint32_t code) {
    platform::setLastError(code);
}

uint32_t zvnet_last_error() {
    uint32_t v = platform::getLastError();
    // Any of the customer/severity bits marks one of ours; system codes read as 0.
    return (v & error_bits) ? v : 0;
}

} // namespace zvnet
