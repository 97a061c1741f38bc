// MorvikInterface: clock and time zone, record schedules, operating mode and motion
// detection. Writes are read-modify-write; each channel is converted from its own
// freshly read record.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/morvik/morvik_exports.h"
#include "vsdk/morvik/morvik_record_bytes.h"
#include "vsdk/util/vsdk_log.h"

using vsdk::vsdkLog;
using vsdk::morvik::morvikExports;

using vsdk::morvik::lastMorvikError;
using vsdk::morvik::putI32;
using vsdk::morvik::readI32;
using vsdk::morvik::replyWaitMs;

namespace {

constexpr size_t kNtpSize = 216;
constexpr size_t kSysTimeSize = 32;
constexpr size_t kLocationSize = 192;
constexpr size_t kZoneSize = 8;
constexpr size_t kRecordSize = 1360;
constexpr size_t kMotionSize = 2696;
constexpr int kMaxChannels = 64;
constexpr size_t kAllMotionSize = kMotionSize * kMaxChannels;
constexpr size_t kAreaSize = 8;
constexpr size_t kHvrSize = 2088;
constexpr size_t kChannelModeSize = 2056;
constexpr int32_t kMaxModes = 32;

enum Command : uint32_t {
    MotionArea = 13,
    Location = 18,
    RecordConfig = 23,
    MotionConfig = 24,
    Ntp = 41,
    SystemTime = 45,
    ChannelMode = 103,
    HvrCapability = 141,
    TimeZone = 165,
};

int32_t readRecord(int32_t login, uint32_t command, int32_t channel, std::vector<uint8_t> &buffer,
                   int32_t waitMs, uint32_t *returned = nullptr) {
    std::fill(buffer.begin(), buffer.end(), 0);
    int32_t got = 0;
    const int32_t rc = morvikExports().getDevConfig(login, command, channel, buffer.data(),
                                                    static_cast<uint32_t>(buffer.size()), &got, waitMs);
    if (returned)
        *returned = got < 0 ? 0u : static_cast<uint32_t>(got);
    return rc;
}

int32_t writeRecord(int32_t login, uint32_t command, int32_t channel, const std::vector<uint8_t> &buffer,
                    int32_t waitMs) {
    return morvikExports().setDevConfig(login, command, channel, buffer.data(),
                                        static_cast<uint32_t>(buffer.size()), waitMs);
}

// VSDK time-zone code -> minutes to add to local time for UTC.
const std::map<int32_t, int32_t> &morvikTimeZoneTable() {
    static const std::map<int32_t, int32_t> table = {
        {0, 720},   {1, 660},   {2, 600},   {3, 540},   {4, 480},   {5, 420},   {6, 360},
        {7, 300},   {8, 270},   {9, 240},   {10, 210},  {11, 180},  {12, 120},  {13, 60},
        {14, 0},    {15, -60},  {16, -120}, {17, -180}, {18, -210}, {19, -240}, {20, -270},
        {21, -300}, {22, -330}, {23, -345}, {24, -360}, {25, -390}, {26, -420}, {27, -480},
        {28, -540}, {29, -570}, {30, -600}, {31, -660}, {32, -720}, {33, -780}};
    return table;
}

std::mutex ntpLock;
std::array<std::string, 3> &ntpNames() {
    static std::array<std::string, 3> names = {"pool.ntp.org", "time.nist.gov", "time.windows.com"};
    return names;
}

bool timeFail(VSDK_Result *result, const std::string &what, int32_t rc) {
    vsdkLog(what + std::to_string(rc));
    BaseSdkInterface::setResult(result, VSDK_ERR_TIME_SETTINGS, lastMorvikError());
    return false;
}

int32_t channelsOf(const DeviceInfo &info) {
    return std::clamp(info.channelCount, 0, kMaxChannels);
}

size_t sectionAt(int day, int section) {
    return 16 + 168 * static_cast<size_t>(day) + 28 * static_cast<size_t>(section);
}

size_t maskAt(int day, int section) {
    return 1192 + 24 * static_cast<size_t>(day) + 4 * static_cast<size_t>(section);
}

constexpr size_t kMotionSectionsAt = 1300;

// Format code -> byte of its digital count in a mode entry (analog at + 32).
constexpr int kFormatByte[19] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

bool motionFail(VSDK_Result *result, int32_t rc) {
    std::cout << "\nERROR \n";
    BaseSdkInterface::setResult(result, VSDK_ERR_MOTION_SETTINGS, rc);
    return false;
}

} // namespace

void MorvikInterface::setNtpServerNames(const std::array<std::string, 3> &names) {
    std::lock_guard<std::mutex> lock(ntpLock);
    ntpNames() = names;
}

std::array<std::string, 3> MorvikInterface::ntpServerNames() {
    std::lock_guard<std::mutex> lock(ntpLock);
    return ntpNames();
}

int32_t MorvikInterface::timeZoneMinutes(int32_t code) {
    const auto &t = morvikTimeZoneTable();
    const auto it = t.find(code);
    return it == t.end() ? 0 : it->second;
}

int32_t MorvikInterface::timeZoneCode(int32_t minutes) {
    for (const auto &[code, value] : morvikTimeZoneTable())
        if (value == minutes)
            return code;
    return 14;
}

// ------------------------------------------------------------------ time

bool MorvikInterface::GetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> ntp(kNtpSize), clock(kSysTimeSize), location(kLocationSize), zone(kZoneSize);
    int32_t rc = readRecord(loginHandle, Ntp, -1, ntp, 1000);
    if (rc != 1)
        return timeFail(result, "get ntp failed with code ", rc);
    rc = readRecord(loginHandle, SystemTime, -1, clock, 1000);
    if (rc != 1)
        return timeFail(result, "get system time failed with code ", rc);
    rc = readRecord(loginHandle, Location, 0, location, 1000);
    if (rc != 1)
        return timeFail(result, "get DST failed with code ", rc);
    settings->ntpEnabled = ntp[0];
    const std::string server(reinterpret_cast<const char *>(ntp.data() + 4),
                             strnlen(reinterpret_cast<const char *>(ntp.data() + 4), 64));
    const auto names = ntpServerNames();
    settings->ntpServer = server == names[2] ? 2 : server == names[1] ? 1 : 0;
    settings->daylightSaving = location[136];
    const uint8_t *c = clock.data();
    settings->deviceTime.year = static_cast<uint16_t>(readI32(c));
    settings->deviceTime.month = static_cast<uint8_t>(readI32(c + 4));
    settings->deviceTime.day = static_cast<uint8_t>(readI32(c + 8));
    settings->deviceTime.hour = static_cast<uint8_t>(readI32(c + 16));
    settings->deviceTime.minute = static_cast<uint8_t>(readI32(c + 20));
    settings->deviceTime.second = static_cast<uint8_t>(readI32(c + 24));
    rc = readRecord(loginHandle, TimeZone, -1, zone, 1000);
    if (rc != 1)
        return timeFail(result, "get tzConfig failed with code ", rc);
    settings->timeZone = timeZoneCode(readI32(zone.data()));
    return true;
}

bool MorvikInterface::SetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) {
    // An index outside the three servers would put no defined name on the device.
    if (!settings || settings->ntpServer < 0 || settings->ntpServer > 2) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> ntp(kNtpSize), clock(kSysTimeSize), location(kLocationSize), zone(kZoneSize);
    int32_t rc = readRecord(loginHandle, Ntp, -1, ntp, 1000);
    if (rc != 1)
        return timeFail(result, "get ntp failed with code ", rc);
    ntp[0] = settings->ntpEnabled ? 1 : 0;
    std::memset(ntp.data() + 4, 0, 64);
    const std::string name = ntpServerNames()[static_cast<size_t>(settings->ntpServer)];
    std::memcpy(ntp.data() + 4, name.data(), std::min<size_t>(name.size(), 63));
    putI32(ntp.data() + 208, 60);
    rc = writeRecord(loginHandle, Ntp, -1, ntp, 1000);
    if (rc != 1)
        return timeFail(result, "set ntp failed with code ", rc);

    rc = readRecord(loginHandle, Location, 0, location, 1000);
    if (rc != 1)
        return timeFail(result, "get DST failed with code ", rc);
    putI32(location.data() + 136, settings->daylightSaving);
    const int32_t year = settings->deviceTime.year;
    const int32_t start[5] = {year, 3, 4, 2, 1}, end[5] = {year, 10, 4, 2, 1}; // the minutes stay as read
    for (int i = 0; i < 5; ++i) {
        putI32(location.data() + 144 + 4 * i, start[i]);
        putI32(location.data() + 168 + 4 * i, end[i]);
    }
    rc = writeRecord(loginHandle, Location, -1, location, 1000);
    if (rc != 1) {
        setResult(result, VSDK_ERR_TIME_SETTINGS, lastMorvikError());
        return false;
    }

    rc = readRecord(loginHandle, TimeZone, -1, zone, 1000);
    if (rc != 1)
        return timeFail(result, "get tzConfig failed with code ", rc);
    putI32(zone.data(), timeZoneMinutes(settings->timeZone));
    rc = writeRecord(loginHandle, TimeZone, -1, zone, 1000);
    if (rc != 1)
        return timeFail(result, "set tzConfig failed with code ", rc);

    rc = readRecord(loginHandle, SystemTime, -1, clock, 1000);
    if (rc != 1)
        return timeFail(result, "get sdkSysTime failed with code ", rc);
    const VSDK_DateTime &t = settings->deviceTime;
    const int32_t fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    const size_t at[6] = {0, 4, 8, 16, 20, 24}; // weekday and daylight flag as read
    for (int i = 0; i < 6; ++i)
        putI32(clock.data() + at[i], fields[i]);
    rc = writeRecord(loginHandle, SystemTime, -1, clock, 1000);
    if (rc != 1) {
        setResult(result, VSDK_ERR_TIME_SETTINGS, lastMorvikError());
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ records

namespace {

bool recordRead(int32_t login, int32_t channel, std::vector<uint8_t> &record, int32_t waitMs) {
    uint32_t returned = 0;
    const int32_t rc = readRecord(login, RecordConfig, channel, record, waitMs, &returned);
    return returned == kRecordSize || rc != 0;
}

} // namespace

VSDK_ChannelRecordSettings MorvikInterface::recordSettingsOf(const uint8_t *r) {
    VSDK_ChannelRecordSettings s; // fresh, so nothing of another channel carries over
    s.preRecord = readI32(r) > 0;
    s.redundancy = r[4] != 0;
    s.recordMode = readI32(r + 12);
    const int32_t minutes = readI32(r + 8);
    if (minutes >= 0 && minutes <= 60)
        s.recordOption = minutes <= 15 ? 0 : minutes <= 30 ? 1 : minutes <= 45 ? 2 : 3;
    for (int d = 0; d < 7; ++d) {
        auto &slots = s.weekSchedule[d];
        for (int k = 0; k < 4; ++k) {
            VSDK_ScheduleItem slot;
            const int32_t mask = readI32(r + maskAt(d, k));
            slot.regular = (mask & 1) ? 1 : 0;
            slot.motion = (mask & 4) ? 1 : 0;
            slot.alarm = (mask & 2) ? 1 : 0;
            if (slot.regular || slot.motion || slot.alarm) {
                const uint8_t *sec = r + sectionAt(d, k);
                slot.start.hour = static_cast<uint8_t>(readI32(sec + 4));
                slot.start.minute = static_cast<uint8_t>(readI32(sec + 8));
                slot.end.hour = static_cast<uint8_t>(readI32(sec + 16));
                slot.end.minute = static_cast<uint8_t>(readI32(sec + 20));
            }
            slots.push_back(slot);
        }
    }
    return s;
}

void MorvikInterface::applyRecordSettings(const VSDK_ChannelRecordSettings &s, uint8_t *r) {
    putI32(r, s.preRecord ? 10 : 0);
    r[4] = s.redundancy ? 1 : 0;
    putI32(r + 12, s.recordMode);
    if (s.recordOption >= 0 && s.recordOption <= 3)
        putI32(r + 8, 15 * (s.recordOption + 1));
    for (int d = 0; d < 7; ++d) {
        const auto it = s.weekSchedule.find(d);
        if (it == s.weekSchedule.end())
            continue;
        const size_t n = std::min<size_t>(it->second.size(), 6);
        for (size_t k = 0; k < n; ++k) {
            const VSDK_ScheduleItem &slot = it->second[k];
            const int sk = static_cast<int>(k);
            putI32(r + maskAt(d, sk), (slot.regular ? 1 : 0) + (slot.motion ? 4 : 0) + (slot.alarm ? 2 : 0));
            if (slot.regular || slot.motion || slot.alarm) {
                uint8_t *sec = r + sectionAt(d, sk);
                const int32_t times[6] = {slot.start.hour, slot.start.minute, 0,
                                          slot.end.hour,   slot.end.minute,   0};
                for (int i = 0; i < 6; ++i)
                    putI32(sec + 4 + 4 * i, times[i]);
            }
        }
    }
}

bool MorvikInterface::getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> record(kRecordSize);
    const int32_t channels = channelsOf(deviceInfo);
    for (int32_t n = 0; n < channels; ++n) {
        if (!recordRead(loginHandle, n, record, 5000)) {
            setResult(result, VSDK_ERR_RECORD_SETTINGS, lastMorvikError());
            return false;
        }
        settings->channels.emplace(n, recordSettingsOf(record.data())); // an entry held already stays
    }
    return true;
}

bool MorvikInterface::setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> record(kRecordSize);
    const int32_t channels = channelsOf(deviceInfo);
    for (int32_t n = 0; n < channels; ++n)
        if (!settings->channels.count(n)) { // every channel needs its entry; nothing is written
            setResult(result, VSDK_ERR_RECORD_SETTINGS);
            return false;
        }
    for (int32_t n = 0; n < channels; ++n) {
        if (!recordRead(loginHandle, n, record, replyWaitMs())) {
            setResult(result, VSDK_ERR_RECORD_SETTINGS, lastMorvikError());
            return false;
        }
        applyRecordSettings(settings->channels.at(n), record.data());
        const int32_t rc = writeRecord(loginHandle, RecordConfig, n, record, replyWaitMs());
        if (rc != 1) {
            std::cout << "\nchannelNumber " << n << " Error MORVIK_SetDevConfig " << rc << "\n";
            setResult(result, VSDK_ERR_RECORD_SETTINGS, lastMorvikError());
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ operating mode

VSDK_OperatingModeSettings MorvikInterface::operatingModesOf(const uint8_t *r) {
    VSDK_OperatingModeSettings s;
    s.modeCount = readI32(r);
    s.currentMode = readI32(r + 4);
    const int32_t n = std::clamp(s.modeCount, 0, kMaxModes);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t *e = r + 40 + 64 * static_cast<size_t>(i);
        VSDK_OperatingMode mode;
        mode.maxPlayChannel = e[6];
        for (int32_t f = 0; f < 19; ++f) {
            const uint8_t ip = e[kFormatByte[f]], analog = e[kFormatByte[f] + 32];
            if (ip || analog)
                mode.formats.push_back({f, analog, ip});
        }
        s.modes.push_back(std::move(mode));
    }
    return s;
}

bool MorvikInterface::getOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    settings->modes.clear();
    settings->modeCount = 0;
    settings->currentMode = 0;
    std::vector<uint8_t> caps(kHvrSize);
    uint32_t returned = 0;
    // Taken as the family's other reads: an answer above 0 with the whole record.
    if (readRecord(loginHandle, HvrCapability, -1, caps, 5000, &returned) <= 0 || returned != kHvrSize) {
        std::cout << "\n Error MORVIK_GetDevConfig " << 0 << "\n";
        setResult(result, VSDK_ERR_OPERATING_MODE, lastMorvikError());
        return false;
    }
    *settings = operatingModesOf(caps.data());
    return true;
}

bool MorvikInterface::setOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> mode(kChannelModeSize);
    if (readRecord(loginHandle, ChannelMode, -1, mode, 5000) <= 0) {
        setResult(result, VSDK_ERR_OPERATING_MODE, lastMorvikError());
        return false;
    }
    putI32(mode.data() + 2052, settings->currentMode);
    const int32_t rc = writeRecord(loginHandle, ChannelMode, -1, mode, 5000);
    std::cout << "\nvoid MorvikInterface::setOperatingModeSettings bSuccess = " << rc << "\n\n";
    if (rc == MORVIK_ERR_REBOOT) {
        std::cout << "NEED TO REBOOT \n";
        setResult(result, VSDK_ERR_REBOOT, MORVIK_ERR_REBOOT); // the client asks for the reboot
        return true;
    }
    if (rc < 0) {
        std::cout << "ERROR \n";
        setResult(result, VSDK_ERR_OPERATING_MODE, rc);
        return false;
    }
    std::cout << "Configuration done. \n";
    return true;
}

// ------------------------------------------------------------------ motion

VSDK_ChannelMotionSettings MorvikInterface::motionSettingsOf(const uint8_t *m, int32_t channels) {
    VSDK_ChannelMotionSettings s;
    s.motionEnabled = m[0] != 0;
    // The device's level counts from 1; its lowest value must not wrap around.
    s.sensitivity = static_cast<int32_t>(std::max<int64_t>(int64_t{readI32(m + 4)} - 1, INT32_MIN));
    s.regionEnabled = true;
    // Only 32 row words exist; the bytes after them are the record mask.
    for (int r = 0; r < 32; ++r)
        s.regionMasks[r] = static_cast<uint32_t>(readI32(m + 8 + 4 * r));
    s.activePTZSettings = m[2480] != 0;
    const int32_t links = std::clamp(channels, 0, kMaxChannels);
    for (int32_t k = 0; k < links; ++k)
        s.ptzLinks.push_back({readI32(m + 788 + 8 * k), readI32(m + 792 + 8 * k)});
    std::memcpy(s.recordChannels, m + 136, static_cast<size_t>(links));
    s.sendEmailEnable = m[2482] != 0;
    for (int d = 0; d < 7; ++d) {
        const uint8_t *sec = m + kMotionSectionsAt + 168 * static_cast<size_t>(d);
        VSDK_RecordPeriod slot;
        slot.start.hour = static_cast<uint8_t>(readI32(sec + 4));
        slot.start.minute = static_cast<uint8_t>(readI32(sec + 8));
        slot.end.hour = static_cast<uint8_t>(readI32(sec + 16));
        slot.end.minute = static_cast<uint8_t>(readI32(sec + 20));
        slot.alarm = 1;
        s.schedulePeriods.push_back(slot);
    }
    return s;
}

void MorvikInterface::applyMotionSettings(const VSDK_ChannelMotionSettings &s, int32_t channels, uint8_t *m) {
    m[0] = s.motionEnabled ? 1 : 0;
    putI32(m + 4, s.sensitivity + 1);
    const int32_t rows = std::clamp(s.regionRows, 0, 32);
    for (int32_t r = 0; r < rows; ++r)
        putI32(m + 8 + 4 * r, static_cast<int32_t>(static_cast<uint32_t>(s.regionMasks[r])));
    m[2480] = s.activePTZSettings ? 1 : 0;
    const int32_t limit = std::clamp(channels, 0, kMaxChannels);
    if (s.activePTZSettings && !s.ptzLinks.empty()) {
        const int32_t n = std::min<int32_t>(limit, static_cast<int32_t>(s.ptzLinks.size()));
        for (int32_t k = 0; k < n; ++k) {
            putI32(m + 788 + 8 * k, s.ptzLinks[static_cast<size_t>(k)].ptzType);
            putI32(m + 792 + 8 * k, s.ptzLinks[static_cast<size_t>(k)].ptzValue);
        }
    }
    std::memcpy(m + 136, s.recordChannels, static_cast<size_t>(limit));
    m[2482] = s.sendEmailEnable ? 1 : 0;
    const size_t days = std::min<size_t>(s.schedulePeriods.size(), 7);
    for (size_t d = 0; d < days; ++d) {
        uint8_t *sec = m + kMotionSectionsAt + 168 * d;
        const VSDK_RecordPeriod &slot = s.schedulePeriods[d];
        putI32(sec + 4, slot.start.hour);
        putI32(sec + 8, slot.start.minute);
        putI32(sec + 16, slot.end.hour);
        putI32(sec + 20, slot.end.minute);
    }
}

bool MorvikInterface::getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> all(kAllMotionSize), first(kMotionSize), area(kAreaSize);
    int32_t rc = readRecord(loginHandle, MotionConfig, -1, all, replyWaitMs());
    if (rc <= 0) // a failed read answers 0 here, not a negative code
        return motionFail(result, rc);
    std::cout << "\nConfiguration done. \n";
    rc = readRecord(loginHandle, MotionConfig, 0, first, replyWaitMs());
    if (rc < 1)
        return motionFail(result, rc);
    int32_t rows = 7, columns = 7;
    bool scheduleEnable = true;
    if (static_cast<uint32_t>(readI32(first.data() + 8)) >= 65536) {
        rc = readRecord(loginHandle, MotionArea, 0, area, replyWaitMs());
        if (rc < 1)
            return motionFail(result, rc);
        rows = readI32(area.data());
        columns = readI32(area.data() + 4);
        rows = rows < 1 ? 32 : rows;
        columns = columns < 1 ? 32 : columns;
        scheduleEnable = false;
    }
    const int32_t channels = channelsOf(deviceInfo);
    for (int32_t n = 0; n < channels; ++n) {
        VSDK_ChannelMotionSettings s =
            motionSettingsOf(all.data() + kMotionSize * static_cast<size_t>(n), channels);
        s.regionRows = rows;
        s.regionColumns = columns;
        s.alarmSchedule = scheduleEnable;
        settings->channels.push_back(std::move(s));
    }
    return true;
}

bool MorvikInterface::setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const int32_t channels = channelsOf(deviceInfo);
    if (settings->channels.size() < static_cast<size_t>(channels)) { // every channel needs its entry
        setResult(result, VSDK_ERR_MOTION_SETTINGS);
        return false;
    }
    std::vector<uint8_t> all(kAllMotionSize);
    // This library answers a failed read with 0: only a read above 0 may lead to writes.
    const int32_t rc = readRecord(loginHandle, MotionConfig, -1, all, replyWaitMs());
    if (rc <= 0)
        return motionFail(result, rc);
    std::cout << "\nConfiguration done. \n";
    std::vector<uint8_t> record(kMotionSize);
    for (int32_t n = 0; n < channels; ++n) {
        std::memcpy(record.data(), all.data() + kMotionSize * static_cast<size_t>(n), kMotionSize);
        applyMotionSettings(settings->channels[static_cast<size_t>(n)], channels, record.data());
        const int32_t w = writeRecord(loginHandle, MotionConfig, n, record, 5000);
        if (w < 0)
            return motionFail(result, w);
    }
    return true;
}
