/*
 * Runs one LAN scan at a time on its own thread and turns the library's JSON replies into device
 * records. start ends the previous scan and launches run, which raises the started event, stays in
 * start_scan while onLibraryReply handles the replies, and then raises the finished event. stop
 * repeats its request until run clears searchRunning_, then joins the thread. The mutex covers
 * only that flag; start may reset the parameters and the device list without it because the old
 * thread has been joined by then.
 */
#include "vsdk/search/SdkSearchWorker.h"

#include "VSDKSearch.h"
#include "vsdk/search/search_log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>

using vsdksearchglue::searchLog;
using vsdksearchglue::searchTrace;
using json = nlohmann::json;

namespace {

// Wider than JSON's own white space by \v and \f. readInt uses it too, to refuse the leading space
// that strtoll would skip.
bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Drops every comma that is followed by one or more white-space characters and
// then a closing brace or bracket; a comma directly before the bracket stays.
// Written out rather than as a regular expression, whose backtracking would recurse
// once per white-space character of a long reply.
std::string repairTrailingCommas(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ',') {
            size_t j = i + 1;
            while (j < text.size() && isJsonSpace(text[j]))
                ++j;
            if (j > i + 1 && j < text.size() && (text[j] == '}' || text[j] == ']')) {
                // Copies the white space and the bracket without the comma. For "[1, ]" the comma
                // is at i = 2 and the bracket at j = 4, so two characters from index 3 are
                // appended, giving "[1 ]", and the loop goes on at 5.
                out.append(text, i + 1, j + 1 - (i + 1));
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Derives from a standard exception so that the one handler in parseDeviceJSON catches it together
// with the JSON library's own errors.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns a reference into object, so the parsed document has to outlive the result. A key that is
// present with a null value counts as found.
const json &member(const json &object, const char *key) {
    if (!object.is_object())
        throw JsonError("Not an object");
    const auto it = object.find(key);
    if (it == object.end())
        throw JsonError(std::string("Key not found: '") + key + "'");
    return *it;
}

// Values that are not strings become their JSON text: 12 gives "12" and null gives "null".
std::string readText(const json &value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

int32_t readInt(const json &value, const char *key) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // The JSON library counts unsigned numbers as integers too, so they are excluded here and
    // range-checked in their own branch, without a conversion to signed.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const int64_t v = value.get<int64_t>();
        if (v >= lo && v <= hi)
            return static_cast<int32_t>(v);
    } else if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v <= static_cast<uint64_t>(hi))
            return static_cast<int32_t>(v);
    } else if (value.is_number_float()) {
        const double v = value.get<double>();
        // The cast drops the fraction, so values up to one beyond each limit still fit:
        // 2147483647.9 becomes 2147483647. NaN fails both comparisons.
        if (v > lo - 1 && v < hi + 1)
            return static_cast<int32_t>(v);
    } else if (value.is_string()) {
        const std::string s = value.get<std::string>();
        // strtoll reports overflow through errno and does not reset it on success, so an old value
        // would reject a good number.
        errno = 0;
        char *end = nullptr;
        const long long v = std::strtoll(s.c_str(), &end, 10);
        // The whole string has to be the number: "80" passes, while "", " 80" and "80x" are
        // refused.
        if (!s.empty() && !isJsonSpace(s[0]) && end == s.c_str() + s.size() && errno == 0 && v >= lo &&
            v <= hi)
            return static_cast<int32_t>(v);
    }
    throw JsonError(std::string("Not an integer: '") + key + "'");
}

// Accepts true, false and integers, where any non-zero value means true. Text or a fraction
// throws, which rejects the whole reply.
bool readWired(const json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<int64_t>() != 0;
    throw JsonError("Not a bool");
}

std::string upper(std::string text) {
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// result is null for replies that arrive during a scan, since onLibraryReply has no record to
// fill.
void setCode(VSDK_Result *result, int32_t code) {
    if (result)
        result->code = code;
}

std::unique_ptr<std::thread> startThread(std::function<void()> body) {
    return std::make_unique<std::thread>(std::move(body));
}

} // namespace

// An empty starter is replaced by startThread, so start can call starter_ without testing it.
SdkSearchWorker::SdkSearchWorker(std::function<int()> scanTimeoutMs, ThreadStarter starter)
    : scanTimeoutMs_(std::move(scanTimeoutMs)),
      starter_(starter ? std::move(starter) : ThreadStarter(startThread)) {}

// The thread uses this object and has to be gone first; besides, destroying a std::thread that is
// still joinable terminates the program.
SdkSearchWorker::~SdkSearchWorker() {
    stop();
}

bool SdkSearchWorker::start(const VSDK_Search_ScanParams &params, VSDK_Result &result) {
    searchTrace("SearchWorker::start ");
    stop();
    params_ = params;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread exists. Set afterwards, it could overwrite the false of a scan
        // that had already ended, and the next stop would wait forever.
        searchRunning_ = true;
    }
    devices_.clear();
    // The pointer led into the list just cleared.
    lastDevice_ = nullptr;

    searchTrace("before this->thread ");
    try {
        thread_ = starter_([this] { run(); });
    } catch (...) {
        thread_.reset();
    }
    // A starter that throws and one that returns null end up here alike. The caller then sees the
    // finished event without a started event before it.
    if (!thread_) {
        searchTrace("ERROR ");
        // No scan will run: say so, and end the wait of whoever waits for the end.
        std::lock_guard<std::mutex> lock(mutex_);
        searchRunning_ = false;
        if (params_.callback)
            params_.callback(VSDK_SEARCH_SCAN_FINISHED, nullptr, params_.userData);
        result.code = VSDK_ERR_SEARCH_LIB_CODE;
        return false;
    }
    searchTrace("after this->thread ");
    result.code = VSDK_SUCCESS;
    return true;
}

void SdkSearchWorker::run() {
    searchTrace("SearchWorker::run ");
    try {
        if (params_.callback)
            params_.callback(VSDK_SEARCH_SCAN_STARTED, nullptr, params_.userData);
        searchTrace("start_scan from LibVSDKSearch ");
        std::ostringstream user;
        user << "userData " << static_cast<const void *>(this);
        searchTrace(user.str());
        // Blocks for the length of the scan. The this pointer comes back as the second argument of
        // onLibraryReply.
        start_scan(scanTimeoutMs_ ? scanTimeoutMs_() : 3000, this, &SdkSearchWorker::onLibraryReply);
        searchTrace("finish start_scan from LibVSDKSearch ");
    } catch (...) {
        // The caller's callback threw; the scan still ends as usual below.
    }
    // Held from clearing the flag until the finished event has been delivered, so a waiting stop
    // cannot return, and no new scan can begin, before the callback is done.
    std::lock_guard<std::mutex> lock(mutex_);
    searchRunning_ = false;
    // An exception leaving the thread's function would terminate the program.
    try {
        if (params_.callback)
            params_.callback(VSDK_SEARCH_SCAN_FINISHED, nullptr, params_.userData);
    } catch (...) {
    }
    finished_.notify_all();
}

void SdkSearchWorker::onLibraryReply(std::string json, void *worker) {
    auto *self = static_cast<SdkSearchWorker *>(worker);
    VSDK_Search_DeviceInfo device;
    // A reply that cannot be used is dropped and the scan goes on.
    if (!parseDeviceJSON(json, device, nullptr))
        return;
    self->devices_.push_back(device);
    // Taken anew after each push_back, because a growing vector moves its elements and old
    // pointers become invalid.
    self->lastDevice_ = &self->devices_.back();
    // The callback gets the local copy, so changes it makes do not reach devices_.
    if (self->params_.callback)
        self->params_.callback(VSDK_SEARCH_DEVICE_FOUND, &device, self->params_.userData);
}

bool SdkSearchWorker::parseDeviceJSON(const std::string &text, VSDK_Search_DeviceInfo &device,
                                      VSDK_Result *result) {
    searchLog(text);
    try {
        const json root = json::parse(repairTrailingCommas(text));
        if (!root.is_object())
            throw JsonError("Not an object");
        const json &config = member(root, "DEVICE_CONFIG");
        const json &sdks = member(root, "SUPPORTED_SDK");
        const std::string mac = readText(member(root, "DEVICE_MAC_ADDR"));
        const std::string ip = readText(member(root, "DEVICE_IP_ADDR"));
        if (mac.empty() || ip.empty()) {
            searchLog("SearchWorker::parseDeviceJSON() Invalid device info: \"" + mac + "\" \"" + ip + "\"");
            setCode(result, VSDK_ERR_MAC_SCAN_EMPTY);
            return false;
        }

        // Filled separately and moved into device after the last read, so a field that throws
        // halfway leaves the caller's record as it was.
        VSDK_Search_DeviceInfo found;
        found.udid = readInt(member(root, "UDID"), "UDID");
        found.deviceType = readInt(member(config, "DEVICE_TYPE"), "DEVICE_TYPE");
        found.model = readText(member(config, "DEVICE_MODEL"));
        const std::string stamp = readText(member(config, "FIRMWARE_STAMP"));
        const std::string modules = readText(member(config, "FIRMWARE_MODULES"));
        const std::string board = readText(member(config, "FIRMWARE_BOARD"));
        // With UDID 5, board "B1", modules "2" and stamp "77" this gives "U.5.B.B1.C.2.S.77".
        found.firmwareVersion =
            "U." + std::to_string(found.udid) + ".B." + board + ".C." + modules + ".S." + stamp;
        found.firmwareDate = readText(member(config, "FIRMWARE_DATE"));
        found.wired = readWired(member(root, "WIRED_IFACE"));
        found.macAddress = upper(mac);
        found.ipAddress = ip;
        if (!sdks.is_array())
            throw JsonError("Not an array");
        found.port = 0;
        // The first entry with the device's own UDID decides the port and later ones are not read.
        // Without a match the port stays 0 and the reply is still accepted.
        for (const json &sdk : sdks) {
            if (readInt(member(sdk, "UDID"), "UDID") != found.udid)
                continue;
            found.port = readInt(member(member(sdk, "DATA"), "PORT"), "PORT");
            // Port 80 is the web page; the device SDK listens on the family's default.
            if (found.port == 80)
                found.port = 34567;
            break;
        }
        found.netmask = readText(member(root, "DEVICE_IP_MASK"));
        found.gateway = readText(member(root, "DEVICE_IP_GW"));
        found.dns1 = readText(member(root, "DEVICE_DNS1"));
        found.dns2 = readText(member(root, "DEVICE_DNS2"));
        found.valid = true;
        device = std::move(found);
        setCode(result, VSDK_SUCCESS);
        return true;
    } catch (const std::exception &e) {
        searchLog(std::string("SearchWorker::parseDeviceJSON() JSON parse error: ") + e.what());
        setCode(result, VSDK_ERR_MAC_SCAN_FORMAT);
        return false;
    }
}

void SdkSearchWorker::stop() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        searchLog(std::string("this->searchRunning") + (searchRunning_ ? "1" : "0"));
        // The library ignores a stop that comes before its scan listens, so a scan
        // stopped right after its start would run its full time: repeat the stop
        // until the scan thread reports its end.
        if (searchRunning_) {
            // The first request goes out at once and is repeated every 100 ms. wait_for releases
            // the mutex while it waits, which run needs in order to clear the flag.
            do {
                stop_scan();
            } while (!finished_.wait_for(lock, std::chrono::milliseconds(100),
                                         [this] { return !searchRunning_; }));
        }
        searchRunning_ = false;
    }
    // The flag shows only that the last event was raised; the join waits until the thread has
    // really returned. With no thread left, a repeated stop does nothing here.
    if (thread_) {
        if (thread_->joinable())
            thread_->join();
        thread_.reset();
    }
}

// Succeeds without a running scan too.
bool SdkSearchWorker::stopScan(VSDK_Result &result) {
    stop();
    result.code = VSDK_SUCCESS;
    return true;
}
