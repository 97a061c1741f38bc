// ZlvuzeviInterface: network, DHCP, MAC and password; channel names, recording and
// motion schedules, digital channels and the IP-camera search.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"

using vsdk::vsdkLog;
using vsdk::zlvuzevi::zlvuzeviExports;

namespace {

constexpr int32_t kNetConfig = 2;
constexpr uint32_t kNetConfigSize = 1928;
// The two interface entries are 92 bytes apart. In each, the address text is at 0, the mask at 16,
// the gateway at 32, the flag byte at 50 and the MAC text at 52.
constexpr size_t kNetEntries[2] = {32, 124};
constexpr int32_t kDnsConfig = 28;
constexpr uint32_t kDnsConfigSize = 288;
constexpr int32_t kRecordConfig = 5;
constexpr uint32_t kRecordConfigSize = 1184;
constexpr int32_t kAlarmConfig = 7;
constexpr uint32_t kAlarmConfigSize = 309868;
constexpr size_t kMotionAt = 108548;
constexpr size_t kMotionSize = 2724;
// Whole motion entries that fit behind kMotionAt: (309868 - 108548) / 2724 is 73 and a remainder,
// which the integer division drops. Motion settings of channels past the 73rd are neither read nor
// written, which keeps each entry offset inside the record.
constexpr int32_t kMotionEntries = static_cast<int32_t>((kAlarmConfigSize - kMotionAt) / kMotionSize);
constexpr int32_t kPtzLinks = static_cast<int32_t>((kMotionSize - 2336) / 8);
constexpr int32_t kMaxNames = 128; // the channel-name record's room
constexpr size_t kUserCount = 200;
constexpr size_t kUsersAt = 75132;
constexpr int32_t kMaxDigital = 1024;
constexpr size_t kDigitalEntrySize = 440;
constexpr size_t kPasswordField = 16;
constexpr size_t kDigitalTextMax = 63;

// Goes through memcpy because a record field may sit at an address not aligned for its type, where
// a load through a cast pointer would be undefined.
int32_t readI32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint16_t readU16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void putI32(uint8_t *at, int32_t v) {
    std::memcpy(at, &v, sizeof v);
}

void putU16(uint8_t *at, uint16_t v) {
    std::memcpy(at, &v, sizeof v);
}

// Takes the text up to the first zero byte, or the whole field when there is none, so a field
// filled to its last byte is read without running into the next one.
std::string fieldText(const uint8_t *p, size_t size) {
    const void *end = std::memchr(p, 0, size);
    return std::string(reinterpret_cast<const char *>(p),
                       end ? static_cast<size_t>(static_cast<const uint8_t *>(end) - p) : size);
}

// The text into a field of size bytes, zero-padded; at most size - 1 characters so it
// stays terminated.
void putText(uint8_t *field, size_t size, const std::string &text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void putDotted(uint8_t *field, const uint8_t ip[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%c%d%c%d%c%d", ip[0], '.', ip[1], '.', ip[2], '.', ip[3]);
    putText(field, 16, text);
}

void parseDotted(uint8_t out[4], const uint8_t *field, size_t size) {
    const std::string text = fieldText(field, size);
    vsdk::parseIpv4Bytes(out, text.c_str());
}

int32_t lastError() {
    return zlvuzeviExports().getLastError();
}

// waitMs: the configuration-reply timeout.
bool getConfig(int32_t handle, int32_t command, int32_t channel, std::vector<uint8_t> &record,
               int32_t waitMs) {
    uint32_t returned = 0;
    return zlvuzeviExports().getDevConfig(handle, command, channel, record.data(),
                                          static_cast<uint32_t>(record.size()), &returned, waitMs) != 0;
}

bool setConfig(int32_t handle, int32_t command, int32_t channel, const std::vector<uint8_t> &record,
               int32_t waitMs) {
    return zlvuzeviExports().setDevConfig(handle, command, channel, record.data(),
                                          static_cast<uint32_t>(record.size()), waitMs) != 0;
}

// Reads the library's error at the moment it is called, so it belongs directly after the failed
// call, before another library call can change that error.
bool fail(VSDK_Result *result, int32_t code) {
    BaseSdkInterface::setResult(result, code, lastError());
    return false;
}

// The first entry of the network record marked valid, or null.
uint8_t *validInterface(std::vector<uint8_t> &net) {
    // Bit 0 of byte 50 is the valid mark. The pointer leads into net itself, so a change made
    // through it is part of what setConfig later sends; it holds only while the vector is not
    // resized.
    for (size_t at : kNetEntries)
        if (net[at + 50] & 1)
            return net.data() + at;
    return nullptr;
}

// One section (mask, start h m s, end h m s) of a schedule.
struct Section {
    // A view into the record, not a copy: seven 32-bit values with the mask at index 0, the start
    // at 1 to 3 and the end at 4 to 6. It must not outlive the record.
    uint8_t *at;
    int32_t mask() const { return readI32(at); }
    int32_t field(int i) const { return readI32(at + 4 * i); }
};

// Six sections of 28 bytes make a day of 168 bytes, so day 2, index 3 is at 336 + 84 = 420 bytes
// from base. Nothing is checked here: callers keep day below 7 and index below 6.
Section section(uint8_t *base, int day, int index) {
    return Section{base + 168 * day + 28 * index};
}

std::mutex &passwordLock() {
    static std::mutex lock; // no two password changes reach the library at once
    return lock;
}

struct SearchContext {
    std::mutex lock; // guards found and open
    std::vector<VSDK_DigitalChannelSearchDevice> found;
    bool open = true; // false once the slot has taken what was found
};

// The running searches by the id handed to the library. A result the library
// delivers late (whatever it promises about the null callback) finds its search
// gone or closed, never a freed one.
struct Searches {
    std::mutex lock; // guards byId and next
    std::map<int64_t, std::shared_ptr<SearchContext>> byId;
    // Counts up from 1 and hands out no id twice, so a late result cannot land in a newer search,
    // and the 0 passed with the null callback matches no entry.
    int64_t next = 1;
};

Searches &searches() {
    static Searches s;
    return s;
}

} // namespace

// ------------------------------------------------------------------ network

bool ZlvuzeviInterface::getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> dns(kDnsConfigSize, 0), net(kNetConfigSize, 0);
    if (!getConfig(loginHandle, kDnsConfig, -1, dns, configWaitMs()))
        return fail(result, VSDK_ERR_NETWORK_SETTINGS_2);
    if (!getConfig(loginHandle, kNetConfig, -1, net, configWaitMs()))
        return fail(result, VSDK_ERR_NETWORK_SETTINGS_1);
    const uint8_t *entry = net.data() + kNetEntries[0]; // valid or not
    parseDotted(info->address, entry, 16);
    parseDotted(info->mask, entry + 16, 16);
    parseDotted(info->gateway, entry + 32, 16);
    parseDotted(info->dns1, dns.data(), 16);
    parseDotted(info->dns2, dns.data() + 16, 16);
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Edits each record as read from the device and writes the whole of it back, so fields not named
// here, such as the flag byte at 50, keep their values. Sending a freshly zeroed record would
// clear them.
bool ZlvuzeviInterface::setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> dns(kDnsConfigSize, 0), net(kNetConfigSize, 0);
    if (!getConfig(loginHandle, kDnsConfig, -1, dns, configWaitMs()))
        return fail(result, VSDK_ERR_NETWORK_SETTINGS_2);
    putDotted(dns.data(), info->dns1);
    putDotted(dns.data() + 16, info->dns2);
    if (!setConfig(loginHandle, kDnsConfig, -1, dns, configWaitMs()))
        return fail(result, VSDK_ERR_NETWORK_SETTINGS_2);
    if (!getConfig(loginHandle, kNetConfig, -1, net, configWaitMs()))
        return fail(result, VSDK_ERR_NETWORK_SETTINGS_1);
    uint8_t *entry = net.data() + kNetEntries[0];
    putDotted(entry, info->address);
    putDotted(entry + 16, info->mask);
    putDotted(entry + 32, info->gateway);
    if (!setConfig(loginHandle, kNetConfig, -1, net, configWaitMs()))
        return fail(result, VSDK_ERR_NETWORK_SETTINGS_1);
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Looks at the first valid entry, unlike the address functions, which take entry 0 as it is. With
// a flag byte of 3 the entry is valid and DHCP is on; with 1 it is valid and DHCP is off.
bool ZlvuzeviInterface::getDhcpState(bool *enabled, VSDK_Result *result) {
    if (!enabled) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> net(kNetConfigSize, 0);
    if (!getConfig(loginHandle, kNetConfig, -1, net, configWaitMs()))
        return fail(result, VSDK_ERR_NETCFG_READ);
    const uint8_t *entry = validInterface(net);
    if (!entry) {
        setResult(result, VSDK_ERR_NETCFG_NO_INTERFACE);
        return false;
    }
    *enabled = (entry[50] & 2) != 0;
    setResult(result, VSDK_SUCCESS);
    return true;
}

bool ZlvuzeviInterface::setDhcpState(bool enabled, VSDK_Result *result) {
    std::vector<uint8_t> net(kNetConfigSize, 0);
    if (!getConfig(loginHandle, kNetConfig, -1, net, configWaitMs()))
        return fail(result, VSDK_ERR_NETCFG_READ);
    uint8_t *entry = validInterface(net);
    if (!entry) {
        setResult(result, VSDK_ERR_NETCFG_NO_INTERFACE);
        return false;
    }
    // Changes bit 1 alone: turning DHCP off makes a flag byte of 3 into 1, and the valid bit that
    // validInterface looks for stays set.
    entry[50] = static_cast<uint8_t>(enabled ? (entry[50] | 2) : (entry[50] & ~2));
    if (!setConfig(loginHandle, kNetConfig, -1, net, configWaitMs()))
        return fail(result, VSDK_ERR_DHCP_WRITE);
    setResult(result, VSDK_SUCCESS);
    return true;
}

bool ZlvuzeviInterface::getMacAddress(std::string *mac, VSDK_Result *result) {
    if (!mac) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> net(kNetConfigSize, 0);
    if (!getConfig(loginHandle, kNetConfig, -1, net, configWaitMs()))
        return fail(result, VSDK_ERR_DEVICE_INFO_READ);
    const uint8_t *entry = net.data() + kNetEntries[0];
    *mac = fieldText(entry + 52, 92 - 52);
    vsdkLog("ZlvuzeviInterface::getMacAddress mac : " + *mac);
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Fetches the device's user table, finds the entry of the logged-in user and hands the library two
// versions of it, one with the new password and one with the current one. A user name missing from
// the table gives VSDK_ERR_PASSWORD before anything is changed on the device.
bool ZlvuzeviInterface::changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                                       VSDK_Result *result) {
    // A password cut to its field would not be the one the user logs in with next.
    if (!info || newPassword.size() > kPasswordField) {
        setResult(result, VSDK_ERR_PASSWORD);
        return false;
    }
    std::vector<uint8_t> users(ZLNET_USER_INFO_SIZE, 0);
    if (zlvuzeviExports().queryUserInfo(loginHandle, users.data(), 10000) == 0)
        return fail(result, VSDK_ERR_PASSWORD);
    uint8_t *entry = nullptr;
    for (size_t i = 0; i < kUserCount && !entry; ++i) {
        uint8_t *e = users.data() + kUsersAt + i * ZLNET_USER_ENTRY_SIZE;
        if (fieldText(e + 8, 16) == info->userName)
            entry = e;
    }
    if (!entry) {
        setResult(result, VSDK_ERR_PASSWORD);
        return false;
    }
    std::vector<uint8_t> changed(entry, entry + ZLNET_USER_ENTRY_SIZE);
    std::memset(entry + 24, 0, kPasswordField);
    // The login password is cut to the field, while newPassword needs no cut because its length
    // was checked on entry. A password of exactly 16 characters fills the field without a
    // terminator. The zeroing before each copy clears the tail behind a shorter one.
    std::memcpy(entry + 24, info->password.data(), std::min(info->password.size(), kPasswordField));
    std::memset(changed.data() + 24, 0, kPasswordField);
    std::memcpy(changed.data() + 24, newPassword.data(), newPassword.size());
    int32_t ok;
    {
        std::lock_guard<std::mutex> lock(passwordLock());
        ok = zlvuzeviExports().operateUserInfo(loginHandle, 6, changed.data(), entry, 1000);
    }
    if (ok == 0)
        return fail(result, VSDK_ERR_PASSWORD);
    vsdkLog("Password changed: ");
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ channel names

bool ZlvuzeviInterface::getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    if (!channels) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    channels->clear();
    std::vector<uint8_t> record(ZLNET_CHANNEL_NAMES_SIZE, 0);
    if (zlvuzeviExports().getChannelNames(loginHandle, record.data()) == 0)
        return fail(result, VSDK_ERR_CHANNELS_INFO);
    const int32_t count = std::min(deviceInfo.channelCount, kMaxNames);
    for (int32_t i = 0; i < count; ++i)
        channels->push_back(VSDK_ChannelInfo{fieldText(record.data() + 136 + 64 * i, 64)});
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Overwrites the first count names in the record just read and sends it back whole, so entries
// past the device's channels keep what they held. Surplus list entries are ignored, and a name
// over 63 characters is cut by putText.
bool ZlvuzeviInterface::setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    const int32_t count = std::min(deviceInfo.channelCount, kMaxNames);
    // Every channel needs its name: a short list would leave the device's names half-written.
    if (!channels || static_cast<int32_t>(channels->size()) < count) {
        setResult(result, VSDK_ERR_CHANNELS_INFO);
        return false;
    }
    std::vector<uint8_t> record(ZLNET_CHANNEL_NAMES_SIZE, 0);
    if (zlvuzeviExports().getChannelNames(loginHandle, record.data()) == 0)
        return fail(result, VSDK_ERR_CHANNELS_INFO);
    for (int32_t i = 0; i < count; ++i) {
        putText(record.data() + 136 + 64 * i, 64, (*channels)[static_cast<size_t>(i)].name);
        // One flag byte per channel starts at 8 and the names start at 8 + 128 = 136, so the cap
        // of 128 on count also keeps these writes out of the name area. Channel 2 has its flag at
        // 10 and its name at 264.
        record[8 + static_cast<size_t>(i)] = 1;
    }
    if (zlvuzeviExports().setChannelNames(loginHandle, record.data()) == 0)
        return fail(result, VSDK_ERR_CHANNELS_INFO);
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ recording schedules

VSDK_ChannelRecordSettings ZlvuzeviInterface::recordSettingsOf(const uint8_t *record) {
    // Unpacks one channel's record: the week starts at 4 and takes 7 * 168 = 1176 bytes, ending at
    // 1180, and the redundancy flag follows at 1181.
    VSDK_ChannelRecordSettings s;
    s.redundancy = record[1181] != 0;
    uint8_t *base = const_cast<uint8_t *>(record) + 4;
    for (int d = 0; d < 7; ++d) {
        std::vector<VSDK_ScheduleItem> &day = s.weekSchedule[d];
        // Four of the six stored sections go to the client, each as a slot even when its mask is
        // zero, so a slot's position is its section's index.
        for (int j = 0; j < 4; ++j) {
            const Section sec = section(base, d, j);
            VSDK_ScheduleItem slot;
            // The mask carries motion in bit 0, alarm in bit 1 and regular recording in bit 2: a
            // mask of 5 gives regular and motion without alarm.
            slot.regular = (sec.mask() >> 2) & 1;
            slot.motion = sec.mask() & 1;
            slot.alarm = (sec.mask() >> 1) & 1;
            slot.start.hour = static_cast<uint8_t>(sec.field(1));
            slot.start.minute = static_cast<uint8_t>(sec.field(2));
            slot.end.hour = static_cast<uint8_t>(sec.field(4));
            slot.end.minute = static_cast<uint8_t>(sec.field(5));
            // Seconds are not looked at: an end at 23:59 becomes 24:00, and putRecordSettings
            // turns 24 back into 23:59, so a slot up to midnight survives a round trip.
            if (slot.end.hour == 23 && slot.end.minute == 59) {
                slot.end.hour = 24; // the client's end of day
                slot.end.minute = 0;
            }
            day.push_back(slot);
        }
    }
    return s;
}

void ZlvuzeviInterface::putRecordSettings(uint8_t *record, VSDK_ChannelRecordSettings &settings) {
    record[1181] = settings.redundancy ? 1 : 0;
    uint8_t *base = record + 4;
    for (int d = 0; d < 7; ++d) {
        const std::vector<VSDK_ScheduleItem> &day = settings.weekSchedule[d];
        // recordSettingsOf does not return sections 4 and 5, so without this a time range the
        // client cannot see would stay in the record. It has to come before the loop, which fills
        // them again when a day has five or six slots.
        std::memset(section(base, d, 4).at, 0, 2 * 28);
        const size_t n = std::min<size_t>(day.size(), 6); // the sections a day holds
        for (size_t j = 0; j < n; ++j) {
            const VSDK_ScheduleItem &slot = day[j];
            uint8_t *at = section(base, d, static_cast<int>(j)).at;
            // Replaces the three known bits and keeps the others: an old mask of 9 with regular
            // and alarm set becomes 8 | 4 | 2 = 14.
            const int32_t mask =
                (readI32(at) & ~7) | (slot.regular ? 4 : 0) | (slot.alarm ? 2 : 0) | (slot.motion ? 1 : 0);
            const bool endOfDay = slot.end.hour == 24;
            const int32_t fields[7] = {mask,
                                       slot.start.hour,
                                       slot.start.minute,
                                       0,
                                       endOfDay ? 23 : slot.end.hour,
                                       endOfDay ? 59 : slot.end.minute,
                                       0};
            std::memcpy(at, fields, sizeof fields);
        }
    }
}

bool ZlvuzeviInterface::getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    settings->channels.clear();
    std::vector<uint8_t> record(kRecordConfigSize, 0);
    for (int32_t n = 0; n < deviceInfo.channelCount; ++n) {
        std::fill(record.begin(), record.end(), 0);
        if (!getConfig(loginHandle, kRecordConfig, n, record, configWaitMs()))
            return fail(result, VSDK_ERR_RECORD_SETTINGS);
        settings->channels.emplace(n, recordSettingsOf(record.data()));
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Reads, edits and writes one channel after another. A missing entry or a failed call stops the
// loop, and the channels before it are already stored on the device by then.
bool ZlvuzeviInterface::setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> record(kRecordConfigSize, 0);
    for (int32_t n = 0; n < deviceInfo.channelCount; ++n) {
        if (!getConfig(loginHandle, kRecordConfig, n, record, configWaitMs()))
            return fail(result, VSDK_ERR_RECORD_SETTINGS);
        const auto it = settings->channels.find(n);
        if (it == settings->channels.end()) {
            setResult(result, VSDK_ERR_RECORD_SETTINGS); // nothing to write for this channel
            return false;
        }
        putRecordSettings(record.data(), it->second);
        if (!setConfig(loginHandle, kRecordConfig, n, record, configWaitMs()))
            return fail(result, VSDK_ERR_RECORD_SETTINGS);
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ motion

namespace {

// The device state (kind 1) and the alarm configuration; false with code 66.
bool readAlarmConfig(int32_t handle, std::vector<uint8_t> &config, VSDK_Result *result, int32_t waitMs) {
    // Of the first query only its success counts; a refusal ends here, before the much larger
    // alarm record is requested. The result is already set on failure, so callers just return.
    uint8_t state[104] = {};
    int32_t returned = 0;
    if (zlvuzeviExports().queryDevState(handle, 1, state, sizeof state, &returned, waitMs) == 0)
        return fail(result, VSDK_ERR_MOTION_SETTINGS);
    if (!getConfig(handle, kAlarmConfig, -1, config, waitMs))
        return fail(result, VSDK_ERR_MOTION_SETTINGS);
    return true;
}

// Turns a grid dimension from the device into a usable one: 18 stays 18, while 0 and 40 both
// become 32. The bound keeps the cell index 8 + 32 * r + c below 1032, where the schedule sections
// begin.
int32_t gridSize(uint16_t value) {
    return value == 0 || value > 32 ? 32 : value; // the entry holds 32 x 32 cells
}

} // namespace

// Reads the alarm configuration once for all channels and picks one 2724-byte entry per channel
// out of it. The position in settings->channels is the channel number, and setVideoMotionSettings
// relies on the same order.
bool ZlvuzeviInterface::getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) {
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    settings->channels.clear();
    std::vector<uint8_t> config(kAlarmConfigSize, 0);
    if (!readAlarmConfig(loginHandle, config, result, configWaitMs()))
        return false;
    const int32_t count = std::min(deviceInfo.channelCount, kMotionEntries);
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t *e = config.data() + kMotionAt + kMotionSize * static_cast<size_t>(n);
        VSDK_ChannelMotionSettings m;
        m.motionEnabled = e[0] != 0;
        // The client's scale runs opposite to the stored one: a stored 1 becomes 5 and a stored 5
        // becomes 1. Writing uses the same subtraction, so the two cancel out.
        m.sensitivity = 6 - readU16(e + 2);
        m.regionEnabled = true;
        m.regionRows = gridSize(readU16(e + 4));
        m.regionColumns = gridSize(readU16(e + 6));
        // Each cell is one byte and a row takes 32 bytes however many columns are in use, so row
        // 1, column 2 is at 8 + 32 + 2 = 42 and sets bit 2 of regionMasks[1].
        for (int32_t r = 0; r < m.regionRows; ++r)
            for (int32_t c = 0; c < m.regionColumns; ++c)
                if (e[8 + 32 * r + c] == 1)
                    m.regionMasks[r] |= uint64_t(1) << c;
        m.activePTZSettings = (readI32(e + 2208) & 4) != 0;
        for (int32_t c = 0; c < std::min(deviceInfo.channelCount, kPtzLinks); ++c)
            m.ptzLinks.push_back(VSDK_MotionPtzLink{readI32(e + 2336 + 8 * c), readI32(e + 2340 + 8 * c)});
        for (int32_t c = 0; c < std::min(deviceInfo.channelCount, 64); ++c)
            m.recordChannels[c] = e[2236 + c];
        m.sendEmailEnable = (readI32(e + 2212) & 8) != 0;
        m.alarmSchedule = true;
        // The week lies at 1032 in the layout the recording schedule uses, but only the first of
        // each day's six sections is passed on.
        uint8_t *sections = const_cast<uint8_t *>(e) + 1032;
        for (int d = 0; d < 7; ++d) {
            const Section sec = section(sections, d, 0);
            VSDK_RecordPeriod slot;
            slot.start.hour = static_cast<uint8_t>(sec.field(1));
            slot.start.minute = static_cast<uint8_t>(sec.field(2));
            slot.end.hour = static_cast<uint8_t>(sec.field(4));
            slot.end.minute = static_cast<uint8_t>(sec.field(5));
            slot.alarm = sec.mask() != 0 ? 1 : 0;
            m.schedulePeriods.push_back(slot);
        }
        settings->channels.push_back(m);
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Reads the whole alarm configuration, edits the motion entry of each channel and sends it back in
// one call, so no change reaches the device until all channels are prepared. Settings beyond count
// are ignored; too few are refused before the device is asked.
bool ZlvuzeviInterface::setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) {
    const int32_t count = std::min(deviceInfo.channelCount, kMotionEntries);
    if (!settings || static_cast<int32_t>(settings->channels.size()) < count) {
        setResult(result, VSDK_ERR_MOTION_SETTINGS); // a channel without its settings
        return false;
    }
    std::vector<uint8_t> config(kAlarmConfigSize, 0);
    if (!readAlarmConfig(loginHandle, config, result, configWaitMs()))
        return false;
    for (int32_t n = 0; n < count; ++n) {
        const VSDK_ChannelMotionSettings &m = settings->channels[static_cast<size_t>(n)];
        uint8_t *e = config.data() + kMotionAt + kMotionSize * static_cast<size_t>(n);
        e[0] = m.motionEnabled ? 1 : 0;
        // The subtraction runs in 64 bits, so an extreme client value cannot overflow it before it
        // is narrowed to the 16-bit field.
        putU16(e + 2, static_cast<uint16_t>(6 - int64_t(m.sensitivity)));
        // The grid comes from the device's entry, not from regionRows and regionColumns in the
        // settings. Mask bits outside it have no effect.
        const int32_t rows = gridSize(readU16(e + 4)), columns = gridSize(readU16(e + 6));
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                e[8 + 32 * r + c] = (m.regionMasks[r] >> c) & 1 ? 1 : 0;
        int32_t second = readI32(e + 2212);
        if (m.activePTZSettings && !m.ptzLinks.empty()) {
            const int32_t links =
                std::min({deviceInfo.channelCount, kPtzLinks, static_cast<int32_t>(m.ptzLinks.size())});
            for (int32_t c = 0; c < links; ++c) {
                putI32(e + 2336 + 8 * c, m.ptzLinks[static_cast<size_t>(c)].ptzType);
                putI32(e + 2340 + 8 * c, m.ptzLinks[static_cast<size_t>(c)].ptzValue);
            }
            second |= 4; // the region form follows the PTZ flag in this client
        }
        for (int32_t c = 0; c < std::min(deviceInfo.channelCount, 64); ++c)
            e[2236 + c] = m.recordChannels[c];
        second = m.sendEmailEnable ? (second | 8) : (second & ~8);
        putI32(e + 2212, second);
        // Days without a period keep their stored section. In those written, only the first
        // section changes, and its seconds at 12 and 24 are left alone.
        const size_t days = std::min<size_t>(m.schedulePeriods.size(), 7);
        for (size_t d = 0; d < days; ++d) {
            const VSDK_RecordPeriod &slot = m.schedulePeriods[d];
            uint8_t *at = e + 1032 + 168 * d;
            putI32(at, slot.alarm);
            putI32(at + 4, slot.start.hour);
            putI32(at + 8, slot.start.minute);
            putI32(at + 16, slot.end.hour);
            putI32(at + 20, slot.end.minute);
        }
    }
    if (!setConfig(loginHandle, kAlarmConfig, -1, config, configWaitMs())) {
        vsdkLog("ZLNET_ControlDevice error " + std::to_string(lastError()));
        return fail(result, VSDK_ERR_MOTION_SETTINGS);
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ digital channels

bool ZlvuzeviInterface::getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                                  VSDK_Result *result) {
    if (!config) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Two calls build the result: the first gives the configured channels, the second their
    // states, matched by position. When the second fails, the list from the first is already in
    // config although the result is an error.
    std::vector<uint8_t> record(ZLNET_DIGITAL_CHANNELS_SIZE, 0);
    if (zlvuzeviExports().getDigitalChannels(loginHandle, record.data()) == 0) {
        vsdkLog("get digital channels failed with code " + std::to_string(lastError()));
        return fail(result, VSDK_ERR_DIGITAL_CHANNELS);
    }
    // The record states its own count, so it is clamped to 0 to 1024 before it serves as a loop
    // bound; a negative count yields an empty list.
    const int32_t count = std::max(0, std::min(readI32(record.data()), kMaxDigital));
    vsdkLog("number of digital channels = " + std::to_string(readI32(record.data())));
    config->channelOffset = static_cast<uint8_t>(deviceInfo.channelCount - count);
    config->channels.clear();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *e = record.data() + 4 + kDigitalEntrySize * static_cast<size_t>(i);
        VSDK_DigitalChannelEntry c;
        c.enable = e[396];
        c.userName = fieldText(e + 264, 64);
        c.password = fieldText(e + 328, 64);
        if (e[4] != 0)
            parseDotted(c.ipAddress, e + 4, 256);
        c.protocol = readI32(e) == 3 ? 1 : 0;
        c.port = readI32(e + 260);
        c.channel = readI32(e + 392);
        config->channels.push_back(c);
    }
    std::vector<uint8_t> state(ZLNET_DIGITAL_STATE_SIZE, 0);
    if (zlvuzeviExports().getDigitalChannelState(loginHandle, state.data()) == 0) {
        vsdkLog("get digital channels failed with code " + std::to_string(lastError()));
        return fail(result, VSDK_ERR_DIGITAL_CHANNELS);
    }
    for (size_t i = 0; i < config->channels.size(); ++i) {
        // State values are 40 bytes apart from offset 8, in the order of the entries. 0 stays 0,
        // 10 becomes 1, and other values are reported as 2.
        const int32_t s = readI32(state.data() + 8 + 40 * i);
        config->channels[i].status = s == 0 ? 0 : s == 10 ? 1 : 2;
    }
    vsdkLog("channelState.nChnNum = " + std::to_string(readI32(state.data())));
    setResult(result, VSDK_SUCCESS);
    return true;
}

bool ZlvuzeviInterface::setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                                  VSDK_Result *result) {
    if (!config) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const size_t count = std::min<size_t>(config->channels.size(), kMaxDigital);
    // A name or password cut to its field would lock the recorder out of its camera.
    for (size_t i = 0; i < count; ++i) {
        const VSDK_DigitalChannelEntry &c = config->channels[i];
        if (c.userName.size() > kDigitalTextMax || c.password.size() > kDigitalTextMax) {
            setResult(result, VSDK_ERR_DIGITAL_CHANNELS);
            return false;
        }
    }
    // This record is built from zeros and not read from the device first, so fields not filled in
    // below are sent as zero.
    std::vector<uint8_t> record(ZLNET_DIGITAL_CHANNELS_SIZE, 0);
    putI32(record.data(), static_cast<int32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const VSDK_DigitalChannelEntry &c = config->channels[i];
        uint8_t *e = record.data() + 4 + kDigitalEntrySize * i;
        putI32(e, c.protocol == 1 ? 3 : 0);
        if (c.ipAddress[0] != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%d.%d.%d.%d", c.ipAddress[0], c.ipAddress[1], c.ipAddress[2],
                          c.ipAddress[3]);
            putText(e + 4, 256, text);
        }
        putI32(e + 260, c.port);
        putText(e + 264, 64, c.userName);
        putText(e + 328, 64, c.password);
        putI32(e + 396, c.enable);
        putI32(e + 404, 1);
    }
    if (zlvuzeviExports().setDigitalChannels(loginHandle, record.data()) == 0) {
        vsdkLog("set digital channels failed with code " + std::to_string(lastError()));
        return fail(result, VSDK_ERR_DIGITAL_CHANNELS);
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Finds its search through the id in user, not through a pointer, builds the device outside the
// context's lock and adds it only while the search is open. Exceptions stop at the catch, because
// the caller is the library and they must not unwind into it.
void ZlvuzeviInterface::ipCameraSearchCallback(const uint8_t *found, int64_t user) {
    try {
        // The record: state at 0, address text at 4 (128 bytes), port at 132, name text at 136.
        if (!found)
            return;
        const int32_t state = readI32(found);
        if (state != 0 && state != 3)
            return;
        std::shared_ptr<SearchContext> context;
        {
            std::lock_guard<std::mutex> lock(searches().lock);
            const auto it = searches().byId.find(user);
            if (it == searches().byId.end())
                return;
            // Taking a shared copy lets the map lock go before the context's lock is taken. No
            // code here holds both at once, so they cannot deadlock, and the context outlives the
            // erasing of its id.
            context = it->second;
        }
        VSDK_DigitalChannelSearchDevice d;
        d.name = fieldText(found + 136, 128);
        parseDotted(d.ipAddress, found + 4, 128);
        d.port = readI32(found + 132);
        d.deviceType = 2;
        d.protocol = state == 3 ? 1 : 0;
        std::lock_guard<std::mutex> lock(context->lock);
        if (context->open)
            context->found.push_back(d);
    } catch (...) {
    }
}

// Starts two searches on the device, sleeps while the callback collects what they find, then takes
// the results. The caller is blocked for the whole wait. Found devices are appended to
// search->devices, without clearing it or removing duplicates.
bool ZlvuzeviInterface::digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search,
                                                        VSDK_Result *result) {
    if (!search) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    auto context = std::make_shared<SearchContext>();
    int64_t id;
    {
        std::lock_guard<std::mutex> lock(searches().lock);
        id = searches().next++;
        searches().byId.emplace(id, context);
    }
    // The context is in the map and the callback is set before the first start, so a result that
    // comes at once already finds its search.
    zlvuzeviExports().setSearchIpcCallback(&ZlvuzeviInterface::ipCameraSearchCallback, id);
    if (zlvuzeviExports().startSearchIpc(loginHandle, 1, 0) == 0)
        vsdkLog("get VSDK_DigitalChannelDecorderConfig failed with code " + std::to_string(lastError()));
    bool ok = true;
    if (zlvuzeviExports().startSearchIpc(loginHandle, 1, 3) == 0) {
        const int32_t error = lastError();
        vsdkLog("get VSDK_DigitalChannelDecorderConfig failed with code " + std::to_string(error));
        setResult(result, VSDK_ERR_DIGITAL_CHANNELS, error);
        ok = false;
    } else {
        const int ms = waits().ipSearchMs.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0));
    }
    // The cleanup runs after a failure too, which is why the method does not return earlier.
    // Removing the id stops new lookups; closing the context below stops a callback that already
    // has its copy.
    zlvuzeviExports().setSearchIpcCallback(nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(searches().lock);
        searches().byId.erase(id);
    }
    std::vector<VSDK_DigitalChannelSearchDevice> found;
    {
        std::lock_guard<std::mutex> lock(context->lock);
        context->open = false; // late results go nowhere
        // Swapped out under the lock, so a callback adds its device either before this, and it is
        // returned, or afterwards, when open is false, and it is dropped.
        found.swap(context->found);
    }
    if (!ok)
        return false;
    search->devices.insert(search->devices.end(), found.begin(), found.end());
    setResult(result, VSDK_SUCCESS);
    return true;
}
