#pragma once
// The HTTP transport of the cloud REST client: one synchronous request to the
// cloud's web API, downloads into a folder, and the firmware server's
// latest-firmware request. Every call builds and drops its own HTTP client
// (cpprestsdk, server certificates validated), so calls may run on any thread
// and concurrently; no exception leaves a call.
#include "Cloud/TransportSettings.h"

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace pplx {
class cancellation_token;
}

namespace Cloud {

struct ApiRequest {
    std::string path;  // relative to the base address, query appended
    std::string token; // bearer token; empty: no Authorization header
    std::string spareText;
    std::string body; // form body; empty: no body and no Content-Type
    int32_t spareNumber = 0;
};

class ApiInteraction {
public:
    // Percent, computed from the reply's Content-Length; called on the HTTP
    // library's threads (the final 100 on the caller's), never after getFile returns.
    using ProgressCallback = std::function<void(int32_t percent)>;

    ApiInteraction();
    virtual ~ApiInteraction() = default;

    // The cloud's web API origin, from the apiServer setting.
    const std::string &baseAddress() const { return base; }

    // The reply body, whatever the HTTP status; the error code (8 without a usable
    // reply) is written through errorCode when not null.
    std::string sendRequest(ApiRequest request, int32_t *errorCode, bool post);
    std::string sendMessage(const std::string &baseUrl, ApiRequest request, int32_t *errorCode, bool post);

    static int32_t getErrorCode(const std::string &body);
    static int32_t readErrorCode(const nlohmann::json &reply);
    // From the first '{' to the last '}'; empty when either is missing.
    static std::string extractJson(const std::string &body);

    // Downloads url into folder + "/" + lastPathComponent(url). The path comes back
    // only for a whole download (2xx status, the full Content-Length when given);
    // otherwise the result is empty and nothing is left behind. The body goes to a
    // temporary file renamed at the end, so a reader never sees a partial file. A file
    // already at the path stays, and its path comes back (a cache's earlier download).
    std::string getFile(const std::string &url, const std::string &folder);
    // The path the download above writes for url: folder + "/" + lastPathComponent;
    // empty when the URL names no file there: no name, a name that starts with '.', one
    // holding '\' or a control character, or one longer than 255 bytes.
    static std::string downloadPath(const std::string &url, const std::string &folder);
    // The same for a plain path under the base address, with progress and
    // cancellation; the reply must carry its Content-Length. A file already at the
    // path stays: the download goes to "name (2).ext" and so on up to 100, and the
    // path it went to comes back.
    std::string getFile(const std::string &path, const std::string &folder,
                        const pplx::cancellation_token &token, ProgressCallback progress);

    // The firmware server's answer for a device code; the error code is always 0,
    // a failed transfer gives an empty body.
    std::string getFirmwareInfo(const std::string &deviceCode, int32_t *errorCode);

    // A path the cloud may name under the base address: not empty, no '@', '\',
    // "//" or scheme, so it cannot lead to another host.
    static bool isPlainPath(const std::string &path);
    // Base and path joined by exactly one '/'.
    static std::string joinUrl(const std::string &base, const std::string &path);
    // application/x-www-form-urlencoded value: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
    static std::string percentEncode(const std::string &value);

private:
    enum class Existing { Reuse, NewName };
    std::string download(const std::string &url, const std::string &folder, const std::string &tail,
                         const pplx::cancellation_token &token, ProgressCallback progress,
                         bool lengthRequired, Existing existing);

    TransportSettings settings; // as they stood when this object was made
    std::string base;
};

} // namespace Cloud
