// MorvikInterface: channel titles, the device log, IP channels and the recorder's
// camera search, and the camera image options as JSON.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/morvik/morvik_exports.h"
#include "vsdk/morvik/morvik_record_bytes.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::vsdkLog;
using vsdk::morvik::morvikExports;

using vsdk::morvik::fieldText;
using vsdk::morvik::lastMorvikError;
using vsdk::morvik::putI32;
using vsdk::morvik::readI32;
using vsdk::morvik::replyWaitMs;

namespace {

// Each buffer size below is its header plus a full table: 64 titles of 64 bytes make 4096, and a
// 4-byte count with 256 search entries of 560 bytes makes 143364. An index kept under the matching
// maximum therefore stays inside its buffer, so a size, an entry width and a maximum must change
// together.
constexpr size_t kTitlesSize = 4096;
constexpr size_t kTitle = 64;
constexpr int kMaxChannels = 64;
constexpr size_t kLogQuerySize = 72;
constexpr size_t kLogResultSize = 20484;
constexpr size_t kLogEntry = 160;
constexpr int kLogEntries = 128;
constexpr size_t kRemoteSize = 19356;
constexpr size_t kDecoderAt = 20;
constexpr size_t kDecoderEntry = 604;
constexpr int32_t kDecoders = 32;
constexpr size_t kStatusSize = 13696;
constexpr size_t kStatusEntry = 214;
constexpr size_t kSearchSize = 143364;
constexpr size_t kSearchEntry = 560;
constexpr int32_t kMaxFound = 256;
constexpr size_t kCameraSize = 5376;
constexpr size_t kCameraRecord = 84;

// Unscoped with a fixed underlying type, so the names pass straight into the uint32_t command
// arguments without a cast.
enum Command : uint32_t { Titles = 31, CameraParam = 94, ChannelStatus = 102, RemoteDevice = 79 };

// At most width - 1 characters, so the text keeps its terminator.
void putText(uint8_t *at, size_t width, const std::string &text) {
    // Clearing the whole field first means a short text leaves no tail of a longer old one. An
    // 80-character name in a 64-byte field keeps its first 63 characters and a zero. The width
    // must be at least 1, since width - 1 would wrap at 0.
    std::memset(at, 0, width);
    std::memcpy(at, text.data(), std::min(width - 1, text.size()));
}

// The buffer's size tells the library how much it may fill, so callers size the vector to the
// record before calling. Channel -1 is passed for the records that hold a table of all channels, a
// channel number for the per-channel ones. The library's code comes back unchanged and each caller
// applies its own success test.
int32_t readRecord(int32_t login, uint32_t command, int32_t channel, std::vector<uint8_t> &buffer,
                   int32_t waitMs) {
    // Callers reuse one buffer across channels; clearing it keeps one channel's bytes out of the
    // next channel's result.
    std::fill(buffer.begin(), buffer.end(), 0);
    int32_t got = 0;
    return morvikExports().getDevConfig(login, command, channel, buffer.data(),
                                        static_cast<uint32_t>(buffer.size()), &got, waitMs);
}

// Sends the complete buffer, so a caller that changes only some fields must first load the current
// record with readRecord.
int32_t writeRecord(int32_t login, uint32_t command, int32_t channel, const std::vector<uint8_t> &buffer,
                    int32_t waitMs) {
    return morvikExports().setDevConfig(login, command, channel, buffer.data(),
                                        static_cast<uint32_t>(buffer.size()), waitMs);
}

// Counts come from the device information and index tables of 64 rows: 80 becomes 64, and a
// negative count becomes 0, which makes the loops run no times.
int32_t limited(int32_t count) {
    return std::clamp(count, 0, kMaxChannels);
}

// Fills 32 bytes as eight 32-bit words, with words 3 and 7 left at zero. getLogs reads entry times
// in the same order, which is why it skips the word at offset 12.
void putTime(uint8_t *at, const VSDK_DateTime &t) {
    const int32_t words[8] = {t.year, t.month, t.day, 0, t.hour, t.minute, t.second, 0};
    for (int i = 0; i < 8; ++i)
        putI32(at + 4 * i, words[i]);
}

// The position is the value stored on the device, and the JSON id is that value plus one.
// Reordering the names would change what setVideoOptions writes.
const char *const kDayNight[6] = {"Auto", "Day", "Night", "Smart Detection", "Starlight", "Smart IR"};

// Ties a JSON option name to the byte offset of its 32-bit flag within one channel's 84-byte
// camera record.
struct Switch {
    const char *name;
    size_t at;
};
// Both option calls walk this table, so a new on/off option needs only a row here. Its offset must
// be at most 80 for the four bytes to stay within the channel's record.
const Switch kSwitches[] = {
    {"AutoIris", 56}, {"BLCMode", 16}, {"PictureFlip", 40}, {"PictureMirror", 44}, {"SwapIR", 76}};
constexpr size_t kDayNightAt = 4;

} // namespace

// ------------------------------------------------------------------ channel titles

bool MorvikInterface::getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    if (!channels) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Cleared before the device is asked, so after a failed read the caller holds an empty list
    // and not stale names.
    channels->clear();
    std::vector<uint8_t> titles(kTitlesSize);
    if (readRecord(loginHandle, Titles, -1, titles, configWaitMs()) <= 0) {
        setResult(result, VSDK_ERR_CHANNELS_INFO, lastMorvikError());
        return false;
    }
    const int32_t n = limited(deviceInfo.channelCount);
    for (int32_t i = 0; i < n; ++i)
        channels->push_back({fieldText(titles.data() + kTitle * static_cast<size_t>(i), kTitle - 1)});
    return true;
}

bool MorvikInterface::setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    const int32_t n = limited(deviceInfo.channelCount);
    // Checked before any device call. Names beyond the channel count are accepted and ignored.
    if (!channels || channels->size() < static_cast<size_t>(n)) { // every channel needs its name
        setResult(result, VSDK_ERR_CHANNELS_INFO);
        return false;
    }
    // All 64 titles are written back at once, so the current ones are loaded first; rows past the
    // device's channel count then return to it unchanged.
    std::vector<uint8_t> titles(kTitlesSize);
    if (readRecord(loginHandle, Titles, -1, titles, configWaitMs()) <= 0) {
        setResult(result, VSDK_ERR_CHANNELS_INFO, lastMorvikError());
        return false;
    }
    for (int32_t i = 0; i < n; ++i)
        putText(titles.data() + kTitle * static_cast<size_t>(i), kTitle,
                (*channels)[static_cast<size_t>(i)].name);
    const int32_t rc = writeRecord(loginHandle, Titles, -1, titles, replyWaitMs());
    // Fetched straight after the write so that it belongs to that call; both the log line and the
    // error result use it.
    const int32_t last = lastMorvikError();
    std::cout << "\n E_SDK_CONFIG_CHANNEL_NAME bSuccess = " << rc << " SUCCESSE error = " << last << "\n";
    // Tested before the sign check below, so a write that asks for a reboot counts as success
    // whatever the sign of that code.
    if (rc == MORVIK_ERR_REBOOT) {
        std::cout << "\nNeed to reboot\n";
        return true;
    }
    if (rc < 0) {
        setResult(result, VSDK_ERR_CHANNELS_INFO, last); // the client shows errors only for a code
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ log

bool MorvikInterface::getLogs(VSDK_LogQuery *query, VSDK_LogList *logs, VSDK_Result *result) {
    // A null result is refused here too, because the failure path below assigns through the
    // pointer directly.
    if (!query || !result || !logs)
        return false;
    logs->clear();
    // The query is a filter word at 0, the start time at 8 and the end time at 40. Each time takes
    // 32 bytes, so the second ends exactly at 72.
    uint8_t condition[kLogQuerySize] = {};
    putI32(condition, query->alarmsOnly ? 4 : 0);
    putTime(condition + 8, query->start);
    putTime(condition + 40, query->end);
    std::vector<uint8_t> found(kLogResultSize, 0);
    if (!morvikExports().findDvrLog(loginHandle, condition, found.data(), kLogResultSize, 2000)) {
        *result = VSDK_Result{VSDK_ERR_LOGS, lastMorvikError(), 0};
        return false;
    }
    // The entries follow a 4-byte header that is not consulted; the first entry with an empty text
    // ends the list, and a full result stops at 128.
    for (int i = 0; i < kLogEntries; ++i) {
        const uint8_t *e = found.data() + 4 + kLogEntry * static_cast<size_t>(i);
        const std::string data = fieldText(e + 56, 68);
        if (data.empty())
            break;
        VSDK_LogRecord entry;
        entry.type = fieldText(e, 24);
        entry.userName = fieldText(e + 24, 32);
        entry.info = data;
        // The time sits at offset 124 as 32-bit words, narrowed here to the smaller fields of the
        // VSDK record.
        const uint8_t *t = e + 124;
        entry.time.year = static_cast<uint16_t>(readI32(t));
        entry.time.month = static_cast<uint8_t>(readI32(t + 4));
        entry.time.day = static_cast<uint8_t>(readI32(t + 8));
        entry.time.hour = static_cast<uint8_t>(readI32(t + 16));
        entry.time.minute = static_cast<uint8_t>(readI32(t + 20));
        entry.time.second = static_cast<uint8_t>(readI32(t + 24));
        logs->push_back(std::move(entry));
    }
    return true;
}

// ------------------------------------------------------------------ IP channels

bool MorvikInterface::getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                                VSDK_Result *result) {
    if (!config) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const int32_t digital = limited(deviceInfo.ipChannelCount);
    vsdkLog("Digital channel count = " + std::to_string(deviceInfo.ipChannelCount));
    std::vector<uint8_t> remote(kRemoteSize);
    // New rows are appended to whatever the list already holds. This remembers where they begin,
    // so with 4 rows present the status of IP channel 0 goes to row 4. If a later call fails, the
    // rows appended so far stay in the list.
    const size_t first = config->channels.size();
    for (int32_t n = 0; n < digital; ++n) {
        const int32_t rc = readRecord(loginHandle, RemoteDevice, n, remote, replyWaitMs());
        if (rc != 1) {
            vsdkLog("get digital channels failed with code " + std::to_string(rc));
            setResult(result, VSDK_ERR_DIGITAL_CHANNELS, lastMorvikError());
            return false;
        }
        VSDK_DigitalChannelEntry entry; // fresh: nothing of the previous channel carries over
        entry.channel = n;
        // The decoder number counts from 1: a value of 3 selects the entry at 20 + 604 * 2 = 1228.
        // Any value outside 1 to 32 leaves the row with just its channel number and, later, its
        // status.
        const int32_t inUse = readI32(remote.data() + 12);
        // Only 32 decoder entries exist; an index past them names none.
        if (inUse >= 1 && inUse <= kDecoders) {
            const uint8_t *d = remote.data() + kDecoderAt + kDecoderEntry * static_cast<size_t>(inUse - 1);
            entry.enable = 1;
            entry.userName = fieldText(d + 1, 64);
            entry.password = fieldText(d + 65, 64);
            vsdk::parseIpv4Bytes(entry.ipAddress, fieldText(d + 129, 128).c_str());
            entry.port = readI32(d + 260);
            entry.protocol = readI32(d + 264);
            entry.configName = fieldText(d + 276, 64);
            entry.streamType = readI32(d + 344); // the device type rides in this field
        }
        config->channels.push_back(std::move(entry));
    }
    config->channelOffset = static_cast<uint8_t>(deviceInfo.analogChannelCount & 0xFF);
    // One record carries the status of all channels, so it is read once after the loop. The status
    // text is the last 50 bytes of each 214-byte entry.
    std::vector<uint8_t> status(kStatusSize);
    const int32_t rc = readRecord(loginHandle, ChannelStatus, -1, status, replyWaitMs());
    if (rc != 1) {
        vsdkLog("get SDK_NetDecorderChnStatusAll failed with code " + std::to_string(rc));
        setResult(result, VSDK_ERR_DIGITAL_CHANNELS, lastMorvikError());
        return false;
    }
    for (int32_t n = 0; n < digital; ++n) {
        const std::string text = fieldText(status.data() + kStatusEntry * static_cast<size_t>(n) + 164, 50);
        // The comparison is exact and case-sensitive; a text other than these two, including an
        // empty one, gives 2.
        config->channels[first + static_cast<size_t>(n)].status = text == "Connected" ? 0
                                                                  : text == "Offline" ? 1
                                                                                      : 2;
    }
    return true;
}

bool MorvikInterface::setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                                VSDK_Result *result) {
    if (!config) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> remote(kRemoteSize);
    // Starts at the success value, so an empty list writes nothing and returns true without
    // setting the flag.
    int32_t rc = 1;
    // The position in the list decides which channel is written; the entry's own channel field is
    // not read. A failure stops the loop, and channels written before it keep their new settings.
    for (size_t i = 0; i < config->channels.size(); ++i) {
        const VSDK_DigitalChannelEntry &e = config->channels[i];
        // A disabled entry skips the block below, so its channel is sent an all-zero record.
        std::fill(remote.begin(), remote.end(), 0);
        if (e.enable) {
            uint8_t *r = remote.data();
            r[0] = 1;
            putI32(r + 4, 0);
            putI32(r + 8, 10);
            // Selects decoder 1, the entry filled at kDecoderAt below; getDigitalChannelSettings
            // follows the same number when reading back.
            putI32(r + 12, 1);
            r[16] = 1;
            // This is the first byte after the decoder table: 20 + 32 * 604 = 19348.
            putI32(r + 19348, e.enable);
            uint8_t *d = r + kDecoderAt;
            d[0] = 1;
            putText(d + 1, 64, e.userName);
            putText(d + 65, 64, e.password);
            // The decoder entry holds its address as dotted text, which getDigitalChannelSettings
            // parses back into bytes.
            char ip[32];
            std::snprintf(ip, sizeof ip, "%d.%d.%d.%d", e.ipAddress[0], e.ipAddress[1], e.ipAddress[2],
                          e.ipAddress[3]);
            putText(d + 129, 128, ip);
            putI32(d + 260, e.port);
            putI32(d + 264, e.protocol);
            putI32(d + 268, 0);
            putI32(d + 272, 10);
            putText(d + 276, 64, e.configName);
            putI32(d + 340, 1);
            putI32(d + 344, e.streamType);
        }
        rc = writeRecord(loginHandle, RemoteDevice, static_cast<int32_t>(i), remote, replyWaitMs());
        if (rc != 1 && rc != MORVIK_ERR_REBOOT) {
            vsdkLog("set digital channels failed with code " + std::to_string(rc));
            setResult(result, VSDK_ERR_DIGITAL_CHANNELS, lastMorvikError());
            return false;
        }
    }
    if (rc == MORVIK_ERR_REBOOT && result)
        result->flag = 1;
    return true;
}

bool MorvikInterface::digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search,
                                                      VSDK_Result *result) {
    if (!search) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> found(kSearchSize);
    // Runs two searches, kinds 0 and 1, and appends both to the caller's list. A device found by
    // both appears twice, and a failure of the second leaves the first one's devices in place.
    for (int32_t kind = 0; kind < 2; ++kind) {
        std::fill(found.begin(), found.end(), 0);
        // The library fills the whole record; the buffer is its size.
        const int32_t rc = morvikExports().searchDevice(loginHandle, found.data(), kind, replyWaitMs());
        if (rc != 1) {
            vsdkLog("get VSDK_DigitalChannelDecorderConfig failed with code " + std::to_string(rc));
            setResult(result, VSDK_ERR_DIGITAL_CHANNELS, lastMorvikError());
            return false;
        }
        // The count comes from the reply, so it is held to the 256 entries the buffer has room for
        // before it drives the loop.
        const int32_t count = std::clamp(readI32(found.data()), 0, kMaxFound);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t *e = found.data() + 4 + kSearchEntry * static_cast<size_t>(i);
            VSDK_DigitalChannelSearchDevice d;
            d.name = fieldText(e, 64);
            // Addresses are four raw bytes here, unlike the dotted text of the decoder entries.
            std::memcpy(d.ipAddress, e + 64, 4);
            std::memcpy(d.subnetMask, e + 68, 4);
            std::memcpy(d.gateway, e + 72, 4);
            d.port = readI32(e + 240);
            d.macAddress = fieldText(e + 269, kSearchEntry - 269);
            d.protocol = kind; // the search kind
            search->devices.push_back(std::move(d));
        }
    }
    return true;
}

// ------------------------------------------------------------------ video options

std::string MorvikInterface::getVideoOptions(int channel, std::string text) {
    if (channel < 0 || channel >= kMaxChannels)
        return "{}";
    // With exceptions turned off, malformed text yields a discarded value, which fails the array
    // test like any other wrong shape.
    const auto names = nlohmann::json::parse(text, nullptr, false);
    if (!names.is_array())
        return "{}";
    std::vector<uint8_t> params(kCameraSize);
    if (readRecord(loginHandle, CameraParam, -1, params, 1000) <= 0)
        return "{}"; // zeros would read as options the camera does not have
    // The range check above keeps this inside the buffer: channel 63 starts at 5292 and its 84
    // bytes end at 5376.
    const uint8_t *r = params.data() + kCameraRecord * static_cast<size_t>(channel);
    nlohmann::json out = nlohmann::json::object();
    // Names that are not strings or match no option are skipped, so the reply may hold fewer
    // members than were asked for. A repeated name just sets the same member again.
    for (const auto &name : names) {
        if (!name.is_string())
            continue;
        const std::string n = name.get<std::string>();
        for (const auto &s : kSwitches)
            if (n == s.name)
                out[n] = {{"value", readI32(r + s.at) != 0}};
        if (n == "DayNightMode") {
            // Ids count from 1: a stored 2 gives id 3, "Night". A stored 7 gives id 8 with the
            // name "unknown", so an unexpected value still reaches the client.
            const int32_t id = readI32(r + kDayNightAt) + 1;
            nlohmann::json available = nlohmann::json::array();
            for (int i = 0; i < 6; ++i)
                available.push_back({{"name", kDayNight[i]}, {"id", i + 1}});
            out[n] = {{"value", {{"name", id >= 1 && id <= 6 ? kDayNight[id - 1] : "unknown"}, {"id", id}}},
                      {"availableValues", available}};
        }
    }
    return out.dump();
}

bool MorvikInterface::setVideoOptions(int channel, std::string json) {
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    const auto in = nlohmann::json::parse(json, nullptr, false);
    if (!in.is_object())
        return false;
    // The whole request is checked before anything changes, so a bad member writes nothing.
    for (const auto &item : in.items()) {
        const std::string &key = item.key();
        const auto &member = item.value();
        const bool isSwitch = std::any_of(std::begin(kSwitches), std::end(kSwitches),
                                          [&](const Switch &s) { return key == s.name; });
        // Unknown members are passed over here and match nothing in the writing loop either, so
        // they neither fail the request nor change a setting.
        if (!isSwitch && key != "DayNightMode")
            continue;
        // Has to come before the type checks, since indexing a constant JSON object with a missing
        // key is undefined behaviour in this library.
        if (!member.is_object() || !member.contains("value"))
            return false;
        if (isSwitch && !member["value"].is_boolean())
            return false;
        if (!isSwitch && !member["value"].is_string())
            return false;
    }
    std::vector<uint8_t> params(kCameraSize);
    // Zeroed parameters written over every channel would wipe the device's settings.
    if (readRecord(loginHandle, CameraParam, -1, params, 1000) <= 0)
        return false;
    // Only this channel's slice is edited; the other channels go back as they were read, because
    // the write covers the whole table.
    uint8_t *r = params.data() + kCameraRecord * static_cast<size_t>(channel);
    for (const auto &[key, member] : in.items()) {
        // The typed reads here would throw on another JSON type; the checking loop above has
        // already ruled that out, so the two loops must accept the same options.
        for (const auto &s : kSwitches)
            if (key == s.name)
                putI32(r + s.at, member["value"].get<bool>() ? 1 : 0);
        if (key == "DayNightMode") {
            // The mode is chosen by name and stored as its position, so "Night" writes 2. The id
            // that getVideoOptions reports is not read, and a name outside the table leaves the
            // stored mode as it was.
            const std::string name = member["value"].get<std::string>();
            for (int i = 0; i < 6; ++i)
                if (name == kDayNight[i])
                    putI32(r + kDayNightAt, i);
        }
    }
    return writeRecord(loginHandle, CameraParam, -1, params, 5000) >= 0;
}
