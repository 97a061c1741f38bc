#pragma once
// The generic HTTP client behind ZVNetStartHttpClient / ZVNetStopHttpClient.
#include "api/http_export.h"

#include <string>

namespace zvnet {

CHttpClient *start_http_client(const ZVNetHttpClientParam *param);
void stop_http_client(CHttpClient **handle);

// The parts of a request URL the client needs.
struct http_url {
    bool tls = true;
    std::string host;
    int port = 0;
    std::string target;
    std::string log_text; // the URL without any user:password@ part
};
bool parse_http_url(const char *url, http_url &out);

} // namespace zvnet
