// Any datagram a device may send: header, bounds and the command answer reader.
#include "engine/protocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto reply = vsdksearch::parse_reply(data, size);
    if (reply)
        (void)vsdksearch::read_error_code(reply->text);
    return 0;
}
