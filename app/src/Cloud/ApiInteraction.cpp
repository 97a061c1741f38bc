/*
 * Carries the cloud client's HTTP traffic: form or query requests whose reply comes back as text
 * with an error code, and downloads that end as a file in a folder. sendRequest and sendMessage
 * return the raw body and derive the code from the JSON found in it. Both getFile forms meet in
 * download, which fetches into a temporary file, checks it and renames it into place. Failures are
 * logged and come back as an empty string or code 8, not as exceptions. The object's settings and
 * base address are read but not changed by the calls, so they share no other state.
 */
#include "Cloud/ApiInteraction.h"

#include "Cloud/CloudJson.h"
#include "platform/private_file.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

#include <cpprest/containerstream.h>
#include <cpprest/http_client.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace Cloud {

using web::http::http_request;
using web::http::http_response;
using web::http::methods;
using web::http::client::http_client;
using web::http::client::http_client_config;

namespace {

// Pass-through list of the cloud's error_code values; any other value is 8.
bool passesThrough(int64_t code) {
    // A listed value goes to the caller unchanged, so 0 stays 0 and 5002 stays 5002, while an
    // unlisted one such as 201 makes readErrorCode return 8. A new cloud code has to be added here
    // before callers can tell it apart.
    switch (code) {
    case 0:
    case 2:
    case 3:
    case 202:
    case 204:
    case 205:
    case 208:
    case 209:
    case 210:
    case 1002:
    case 2000:
    case 2001:
    case 3001:
    case 3002:
    case 3003:
    case 4000:
    case 4001:
    case 4002:
    case 4003:
    case 4101:
    case 4102:
    case 4300:
    case 5000:
    case 5001:
    case 5002:
    case 5003:
    case 5004:
    case 5005:
    case 5006:
    case 5007:
    case 6000:
    case 7000:
    case 8000:
    case 9000:
    case 9001:
        return true;
    default:
        return false;
    }
}

constexpr int32_t unknownError = 8;

// The cut of getErrorCode and extractJson: from the first '{' to the last '}', or to
// the end when the last '}' lies before the first '{'. False when there is none.
bool braced(const std::string &body, std::string &out) {
    const size_t open = body.find('{');
    const size_t close = body.rfind('}');
    if (body.empty() || open == std::string::npos || close == std::string::npos)
        return false;
    // The text "ok {"a":1} end" gives {"a":1}. In "} {x" the last '}' is at 0 and the first '{' at
    // 2, so the cut runs from 2 to the end and gives "{x", which the JSON parser then refuses.
    out = close < open ? body.substr(open) : body.substr(open, close - open + 1);
    return true;
}

http_client_config clientConfig(const TransportSettings &settings) {
    http_client_config config; // certificates validated (the library's default)
    config.set_timeout(settings.timeout);
    config.set_validate_certificates(true);
    return config;
}

// Request line and headers; the Authorization value and the body carry the token
// and passwords, so neither goes to a log.
std::string requestLogText(const http_request &request) {
    std::string text = request.method() + " " + request.request_uri().to_string() + " HTTP/1.1\r\n";
    for (const auto &header : request.headers()) {
        if (strcasecmp(header.first.c_str(), "Authorization") == 0)
            continue;
        text += header.first + ": " + header.second + "\r\n";
    }
    return text;
}

// Content-Length as an unsigned decimal number; -1 when absent or malformed.
int64_t contentLength(const http_response &response) {
    const auto &headers = response.headers();
    const auto it = headers.find("Content-Length");
    if (it == headers.end())
        return -1;
    const std::string &text = it->second;
    // Eighteen digits stay below the int64_t maximum of about 9.2e18, so the multiplication below
    // cannot overflow and needs no check of its own.
    if (text.empty() || text.size() > 18)
        return -1;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// What the progress handler shares with the download; the handler may still run on
// a library thread when the download ends, so the callback is cut off under lock.
struct ProgressState {
    std::mutex lock; // guards active, last and calls of callback
    bool active = true;
    // -1 means that no percentage has been reported yet, so finish still sends 100 for a whole
    // download whose progress was never counted.
    int32_t last = -1;
    // Atomic because download stores it while the progress handler may be reading it on a library
    // thread, before report takes the lock.
    std::atomic<int64_t> length{-1};
    ApiInteraction::ProgressCallback callback;

    void report(uint64_t received) {
        const int64_t total = length.load();
        if (total <= 0)
            return; // not known yet (or nothing to count)
        // Truncated, not rounded: 199 of 200 bytes give 99, so 100 appears no sooner than the last
        // byte.
        const auto percent = static_cast<int32_t>(
            std::trunc(static_cast<double>(received) / static_cast<double>(total) * 100.0));
        // The callback runs under this lock, so finish waits for one in progress and none starts
        // after it. A callback that blocks therefore holds up the end of the download.
        std::lock_guard<std::mutex> guard(lock);
        if (!active)
            return;
        last = percent;
        callback(percent);
    }
    // Sends the closing 100 when the download is whole and the handler has not sent it already,
    // then switches the callback off for good. After a failure the last percentage simply stands.
    void finish(bool whole) {
        std::lock_guard<std::mutex> guard(lock);
        if (active && whole && callback && last != 100)
            callback(100);
        active = false;
    }
};

class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Plain ranges instead of the C library's isalpha, whose answer depends on the locale.
bool asciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool asciiAlnum(unsigned char c) {
    return asciiLetter(c) || (c >= '0' && c <= '9');
}

// The server chooses the name: one plain name in the folder, never a hidden file (nor
// "." or ".."), no separator of any platform, no control character, at most 255 bytes.
bool validName(const std::string &tail) {
    // The tail comes with its leading slash: "/setup.bin" gives "setup.bin". An empty tail gives
    // an empty name, which is refused below.
    const std::string name = tail.empty() ? std::string() : tail.substr(1);
    if (name.empty() || name.size() > 255 || name[0] == '.')
        return false;
    // The unsigned type matters: as signed char the bytes of a UTF-8 name from 0x80 up would be
    // negative, fall under 0x20 and be refused.
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

// "name (n).ext" beside path (folder + "//" + name) for n from 2.
std::string numberedPath(const std::string &folder, const std::string &name, int n) {
    // The number goes before the last dot: "map.tar.gz" with 2 becomes "map.tar (2).gz", and
    // "readme" becomes "readme (2)".
    const size_t dot = name.rfind('.');
    const bool ext = dot != std::string::npos && dot > 0;
    const std::string stem = ext ? name.substr(0, dot) : name;
    return folder + "//" + stem + " (" + std::to_string(n) + ")" + (ext ? name.substr(dot) : std::string());
}

} // namespace

// base is initialised from settings, which works because settings is declared before it in the
// class; the two members must keep that order.
ApiInteraction::ApiInteraction() : settings(transportSettings()), base(settings.apiServer) {}

std::string ApiInteraction::sendRequest(ApiRequest request, int32_t *errorCode, bool post) {
    return sendMessage(base, std::move(request), errorCode, post);
}

std::string ApiInteraction::sendMessage(const std::string &baseUrl, ApiRequest request, int32_t *errorCode,
                                        bool post) {
    std::string reply;
    try {
        http_request message(post ? methods::POST : methods::GET);
        message.set_request_uri(web::uri(request.path));
        if (!request.body.empty()) {
            message.headers().add("Content-Type", "application/x-www-form-urlencoded");
            // From bytes: the library's text overload reads a char buffer through an
            // unsigned-char stream, which the undefined-behaviour checks reject.
            std::vector<unsigned char> bytes(request.body.begin(), request.body.end());
            // Taken before the vector is moved into the stream, since the order in which arguments
            // are evaluated would otherwise decide whether the size is still there.
            const size_t length = bytes.size();
            message.set_body(concurrency::streams::bytestream::open_istream(std::move(bytes)), length,
                             "text/plain; charset=utf-8");
        }
        if (!request.token.empty())
            message.headers().add("Authorization", "Bearer " + request.token);
        const std::string logText = requestLogText(message);
        vsdk::vsdkTrace("Request mess " + logText + "\n");
        vsdk::vsdkLog(logText);
        // One client per request: no connection outlives the call.
        http_client client(web::uri(baseUrl), clientConfig(settings));
        http_response response = client.request(message).get();
        vsdk::vsdkTrace("Received response status code: " + std::to_string(response.status_code()) + "\n");
        // Taken as raw bytes: the library's string extraction depends on the reply's Content-Type
        // and throws for types or charsets it does not accept.
        const std::vector<unsigned char> bytes = response.extract_vector().get();
        reply.assign(bytes.begin(), bytes.end());
    } catch (const web::uri_exception &) {
        // Its text repeats the address, which may carry a token.
        vsdk::vsdkLog("ApiInteraction::sendMessage error invalid address");
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("ApiInteraction::sendMessage error ") + e.what());
    } catch (...) {
        vsdk::vsdkLog("ApiInteraction::sendMessage error unknown failure");
    }
    // Also reached after a failure above: the reply is then empty, has no braces and gives 8. The
    // HTTP status is traced but has no part in the code.
    const int32_t code = getErrorCode(reply);
    if (errorCode)
        *errorCode = code;
    return reply;
}

int32_t ApiInteraction::getErrorCode(const std::string &body) {
    std::string part;
    if (!braced(body, part))
        return unknownError;
    try {
        return readErrorCode(parseJson(part));
    } catch (const std::exception &) {
        return unknownError;
    }
}

int32_t ApiInteraction::readErrorCode(const nlohmann::json &reply) {
    if (!reply.is_object())
        return unknownError;
    const auto it = reply.find("error_code");
    if (it == reply.end())
        return unknownError;
    try {
        const int64_t code = asInteger(*it);
        // The cast cannot lose anything, because the values let through go no higher than 9002.
        return passesThrough(code) ? static_cast<int32_t>(code) : unknownError;
    } catch (const ReadError &) {
        return unknownError;
    }
}

std::string ApiInteraction::extractJson(const std::string &body) {
    std::string part;
    return braced(body, part) ? part : std::string();
}

std::string ApiInteraction::getFile(const std::string &url, const std::string &folder) {
    // Needs no Content-Length and cannot be cancelled. An existing file is noticed at the rename,
    // after the transfer, so a caller that wants to spare the request has to look at downloadPath
    // first.
    return download(url, folder, vsdk::lastPathComponent(url), pplx::cancellation_token::none(), nullptr,
                    false, Existing::Reuse);
}

std::string ApiInteraction::downloadPath(const std::string &url, const std::string &folder) {
    const std::string tail = vsdk::lastPathComponent(url);
    return validName(tail) ? folder + "/" + tail : std::string();
}

std::string ApiInteraction::getFile(const std::string &path, const std::string &folder,
                                    const pplx::cancellation_token &token, ProgressCallback progress) {
    // Checked before the base address is put in front, so a refused path causes no request.
    if (!isPlainPath(path)) {
        vsdk::vsdkLog("ApiInteraction::getFile error not a plain path under the cloud's address");
        return {};
    }
    return download(joinUrl(base, path), folder, vsdk::lastPathComponent(path), token, std::move(progress),
                    true, Existing::NewName);
}

std::string ApiInteraction::download(const std::string &url, const std::string &folder,
                                     const std::string &tail, const pplx::cancellation_token &token,
                                     ProgressCallback progress, bool lengthRequired, Existing existing) {
    if (!validName(tail)) {
        vsdk::vsdkLog("ApiInteraction::getFile error no usable file name in the address");
        return {};
    }
    // The tail keeps its slash: the path holds two in a row, which the file
    // functions read as one.
    std::string path = folder + "/" + tail;
    std::string temp;
    // Shared with the progress handler, which may outlive this call; a local object would be gone
    // while a library thread still used it.
    auto state = std::make_shared<ProgressState>();
    state->callback = std::move(progress);
    bool whole = false;
    try {
        http_client_config config = clientConfig(settings);
        // Larger reads than the library's 64 KiB: those cost half the rate; far larger ones
        // would make progress and a stop on a slow link coarse.
        config.set_chunksize(128 << 10);
        http_client client(web::uri(url), config);
        http_request request(methods::GET);
        // The handler is installed for a real callback only, which is why report can call it
        // without testing it.
        if (state->callback) {
            request.set_progress_handler(
                [state](web::http::message_direction::direction direction, utility::size64_t received) {
                    if (direction == web::http::message_direction::download)
                        state->report(received);
                });
        }
        http_response response = client.request(request, token).get();
        // The response is ready once its headers are in, so a bad status or a required but missing
        // length ends the download before a file is created.
        const int status = response.status_code();
        if (status < 200 || status > 299)
            throw DownloadError("HTTP status " + std::to_string(status));
        const int64_t length = contentLength(response);
        if (lengthRequired && length < 0)
            throw DownloadError("no Content-Length");
        state->length.store(length);

        // In the target folder, so that the rename stays within one file system. The leading dot
        // keeps it apart from served names, since validName refuses those that start with one.
        temp = folder + "/.download-XXXXXX";
        const int fd = ::mkstemp(&temp[0]);
        if (fd < 0) {
            const std::string reason = std::strerror(errno);
            // Nothing was created, so the cleanup at the end must find no name. The error text is
            // taken first, before another call can change errno.
            temp.clear();
            throw DownloadError("cannot create a file in the folder: " + reason);
        }
        // Straight from the body's buffer into the file in large pieces: the library's
        // file streams cost a good part of the transfer rate.
        size_t written = 0;
        try {
            std::vector<unsigned char> piece(1 << 20);
            auto body = response.body().streambuf();
            while (true) {
                const size_t n = body.getn(piece.data(), piece.size()).get();
                if (n == 0)
                    break;
                // write may take less than it was given: of 1048576 bytes it may accept 1000000,
                // and the next round writes the remaining 48576. An interrupted call is simply
                // repeated.
                for (size_t done = 0; done < n;) {
                    const ssize_t w = ::write(fd, piece.data() + done, n - done);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        throw DownloadError(std::string("cannot write the download: ") +
                                            std::strerror(errno));
                    done += static_cast<size_t>(w);
                }
                written += n;
                // Cancellation is looked at after each piece; the partial file is then closed, and
                // the check after the close turns it into a failure.
                if (token.is_canceled())
                    break;
            }
            if (!token.is_canceled()) {
                // A transfer error surfaces here. Its text is copied while the response still
                // holds the exception the library's threads share.
                try {
                    response.content_ready().get();
                } catch (const DownloadError &) {
                    throw;
                } catch (const std::exception &e) {
                    throw DownloadError(std::string("transfer failed: ") + e.what());
                }
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Some file systems report a failed write only at close, so the result counts before the
        // file gets its final name.
        if (::close(fd) != 0)
            throw DownloadError(std::string("cannot write the download: ") + std::strerror(errno));
        if (token.is_canceled())
            throw DownloadError("cancelled");
        // With a stated length of 1000 and 900 bytes written the download fails here; a length of
        // -1, allowed when none is required, skips the comparison.
        if (length >= 0 && static_cast<int64_t>(written) != length)
            throw DownloadError("short body: " + std::to_string(written) + " of " + std::to_string(length) +
                                " bytes");
        // Never over a file that is there: a cached download is whole already, and
        // anything else gets a name of its own beside it.
        bool placed = platform::renameNoReplace(temp, path);
        // errno is saved at once, because the calls that follow may overwrite it.
        int why = placed ? 0 : errno;
        if (!placed && why == EEXIST && existing == Existing::Reuse) {
            std::remove(temp.c_str());
            placed = true;
        }
        // With "log.txt" and "log (2).txt" taken, the file becomes "log (3).txt". An error other
        // than an existing name ends the search, as another number would not help.
        for (int n = 2; !placed && why == EEXIST && n <= 100; ++n) {
            const std::string numbered = numberedPath(folder, tail.substr(1), n);
            placed = platform::renameNoReplace(temp, numbered);
            if (placed)
                path = numbered;
            else
                why = errno;
        }
        if (!placed)
            throw DownloadError(why == EEXIST
                                    ? std::string("no free file name for the download")
                                    : std::string("cannot rename the download: ") + std::strerror(why));
        // The temporary name no longer exists, and clearing it keeps the cleanup below from acting
        // on it.
        temp.clear();
        whole = true;
    } catch (const web::uri_exception &) {
        vsdk::vsdkLog("ApiInteraction::getFile error invalid address");
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("ApiInteraction::getFile error ") + e.what());
    } catch (...) {
        vsdk::vsdkLog("ApiInteraction::getFile error unknown failure");
    }
    // Runs on success and failure alike and before the return, which is what guarantees that no
    // callback arrives once getFile is over.
    state->finish(whole);
    if (!temp.empty())
        std::remove(temp.c_str());
    return whole ? path : std::string();
}

std::string ApiInteraction::getFirmwareInfo(const std::string &deviceCode, int32_t *errorCode) {
    std::string body;
    try {
        http_client client(web::uri(settings.updateFirmWaresUrl), clientConfig(settings));
        // Device code and vendor are encoded separately, so a '&' or '=' inside a value cannot
        // start another parameter: "A&1" is sent as "A%261".
        std::string query = "?code=" + percentEncode(deviceCode);
        if (!settings.firmwareVendor.empty())
            query += "&vendorName=" + percentEncode(settings.firmwareVendor);
        http_response response = client.request(methods::GET, query).get();
        const std::vector<unsigned char> bytes = response.extract_vector().get();
        body.assign(bytes.begin(), bytes.end());
    } catch (const web::uri_exception &) {
        vsdk::vsdkLog("ApiInteraction::getFirmwareInfo error invalid address");
        body.clear();
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("ApiInteraction::getFirmwareInfo error ") + e.what());
        body.clear();
    } catch (...) {
        body.clear();
    }
    if (errorCode)
        *errorCode = 0;
    return body;
}

bool ApiInteraction::isPlainPath(const std::string &path) {
    if (path.empty() || path.find('@') != std::string::npos || path.find('\\') != std::string::npos ||
        path.find("//") != std::string::npos)
        return false;
    // A leading "name:" would be read as a scheme.
    const size_t start = path[0] == '/' ? 1 : 0;
    // Skips one leading slash and then looks for letters, digits, '+', '-' or '.' up to a colon:
    // "ftp:x" and "/ftp:x" are refused, while in "a/b:c" the scan stops at the slash and the path
    // passes.
    size_t i = start;
    if (i < path.size() && asciiLetter(static_cast<unsigned char>(path[i]))) {
        while (i < path.size() && (asciiAlnum(static_cast<unsigned char>(path[i])) || path[i] == '+' ||
                                   path[i] == '-' || path[i] == '.'))
            ++i;
        if (i < path.size() && path[i] == ':')
            return false;
    }
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string ApiInteraction::joinUrl(const std::string &base, const std::string &path) {
    const bool baseSlash = !base.empty() && base.back() == '/';
    const bool pathSlash = !path.empty() && path.front() == '/';
    if (baseSlash && pathSlash)
        return base + path.substr(1);
    if (baseSlash || pathSlash)
        return base + path;
    return base + "/" + path;
}

std::string ApiInteraction::percentEncode(const std::string &value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // Works byte by byte and unsigned, so the shifts give indexes from 0 to 15: a blank becomes
    // "%20", and a two-byte UTF-8 letter C3 A9 becomes "%C3%A9".
    for (unsigned char c : value) {
        if (asciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace Cloud
