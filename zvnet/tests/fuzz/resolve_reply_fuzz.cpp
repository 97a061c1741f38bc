// Replies of id servers, DDNS hosts and devices, and request URLs, through their parsers.
#include "http/http_export_core.h"
#include "httpapi/conn_http_or_https.h"
#include "resolve/session_p2p.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    zvnet::check_id::parse_http(text);
    zvnet::check_id::parse_tcp(text);
    zvnet::check_ddns::location_host(text);
    zvnet::conn_http_or_https::next_event_body(text);
    zvnet::http_url u;
    zvnet::parse_http_url(text.c_str(), u);
    return 0;
}
