// WWW-Authenticate challenges from a device, as build_authorization parses them.
#include "http/http_auth.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string challenge(reinterpret_cast<const char *>(data), size);
    std::string out;
    zv::build_authorization("admin", "pw", challenge, "POST", "10.0.0.1", "/API/Web/Login", out);
    return 0;
}
