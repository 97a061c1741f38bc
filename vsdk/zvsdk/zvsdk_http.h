#pragma once
// A blocking HTTP POST for the device web API on the calling thread: one connection
// per request, the device's Digest (or Basic) challenge answered with the given
// credentials. The firmware upload over the web API is its only user.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vsdk {
namespace zv {

struct WebRequest {
    std::string host;
    uint16_t port = 80;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool hasBody = false;
    // With a user name a 401 challenge is answered once; never logged.
    std::string user;
    std::string password;
    int timeoutMs = 30000; // the whole exchange, challenge included
};

struct WebReply {
    int status = 0; // 0: no answer (error holds why)
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string error;
    // The first header of that name (case-insensitive), or empty.
    std::string header(const std::string &name) const;
};

// False when no answer came (connection refused or lost, time-out, stop); any
// status counts as an answer. A set stop flag ends the wait within ~50 ms.
bool webPost(const WebRequest &request, WebReply &reply, const std::atomic<bool> *stop = nullptr);

} // namespace zv
} // namespace vsdk
