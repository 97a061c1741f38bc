// The alarm side of the ZV backend: device reports of the connection, the channel
// status table they keep, the smart reports of the alarm subscription, and the
// events all of them raise for the client's alarm callbacks.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "vsdk/zvsdk/zvsdk_reports.h"

using nlohmann::json;
using vsdk::zv::zvnetExports;

namespace {

// updateAlarmStatus publishes the channel table under this name and handleOldAlarms compares
// against it; a report with another name is logged there and goes no further.
constexpr char kStatusName[] = "ZVSDKAlarmStatus";

// Bytes of a channel row written by setChannelStatus, by report type.
int statusByteOf(unsigned type) {
    // The result indexes a row of channelStatus, and -1 marks a type without a byte of its own.
    // Bytes 15 to 20 are absent here because setSmartAlarmKinds fills them from the alarm kinds of
    // a smart report.
    switch (type) {
    case 212:
        return 5; // record
    case 191:
        return 6; // motion
    case 192:
        return 7; // io
    case 213:
        return 8; // hdd
    case 207:
        return 9; // lens cover
    case 251:
        return 10; // smart
    case 187:
        return 11; // pir
    case 215:
        return 12; // lcd
    case 218:
        return 13; // pid
    case 216:
        return 14; // sod
    default:
        return -1;
    }
}

// Members of a "ZVSDKAlarmStatus" element and the row bytes they show.
struct StatusMember {
    const char *key;
    int rowByte;
};
// The row bytes must agree with statusByteOf (5 to 14) and with the order of bits in
// setSmartAlarmKinds (15 to 20). handleOldAlarms finds five of these keys by their spelling, so a
// renamed key there makes every element count as malformed.
constexpr StatusMember kStatusMembers[] = {
    {"hdd", 8},       {"io", 7},         {"lcd", 12},       {"lens cover", 9},
    {"motion", 6},    {"pid", 13},       {"pir", 11},       {"record", 5},
    {"smart", 10},    {"smart cc", 20},  {"smart fd", 19},  {"smart lcd", 15},
    {"smart pd", 18}, {"smart pid", 17}, {"smart sod", 16}, {"sod", 14},
};

// Login id 0 stands for no backend or no connection. Otherwise the connection's pointer value is
// the key by which the services find the login.
VSDK_LoginId loginIdOf(const ZvsdkInterface *backend) {
    if (!backend || !backend->connection())
        return 0;
    return backend->services().loginIdOf(reinterpret_cast<uintptr_t>(backend->connection()));
}

// The device-information block of the backend's connection; false when ZVNet has none.
bool readDevInfo(const ZvsdkInterface *backend, std::vector<uint8_t> &dev) {
    // The buffer has its full size and is zeroed before the call, and zeroed again on failure, so
    // a caller that ignores the result can still decode it and gets the facts of an all-zero
    // block.
    dev.assign(vsdk::zv::kDevInfoSize, 0);
    if (!backend)
        return false;
    if (zvnetExports().getDevInfo(backend->connection(), dev.data(), static_cast<int>(dev.size())) != 0)
        return true;
    std::fill(dev.begin(), dev.end(), 0);
    return false;
}

// A number member of a report value, 0 when it is missing or not a number.
int64_t numberOf(const json &report, const char *key) {
    if (!report.is_object())
        return 0;
    const auto it = report.find(key);
    if (it == report.end())
        return 0;
    // Unsigned is tested first because nlohmann's is_number_integer is also true for unsigned
    // values. Floating-point numbers, booleans and text fall through to 0.
    if (it->is_number_unsigned())
        return static_cast<int64_t>(it->get<uint64_t>());
    if (it->is_number_integer())
        return it->get<int64_t>();
    return 0;
}

// The lowest channel of the mask below the channel count, else channel 0.
int selectedChannel(uint32_t mask, int channelCount) {
    // With 4 channels, mask 0x0C gives channel 2, while mask 0x10 gives 0 because its bit lies
    // past the count. Result 0 can therefore mean either channel 0 or no usable bit. The limit of
    // 32 keeps the shift within the width of the mask.
    for (int c = 0; c < channelCount && c < 32; ++c)
        if ((mask >> c) & 1)
            return c;
    return 0;
}

// The malformed parts of a smart JSON report end it like a parse error does.
struct SmartJsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json &member(const json &object, const char *key) {
    // Looks the key up with find because operator[] on a const json must not be used with a
    // missing key. The exception ends up in the catch of deliverJsonSmartReport.
    if (!object.is_object())
        throw SmartJsonError("not an object");
    const auto it = object.find(key);
    if (it == object.end())
        throw SmartJsonError(std::string("no member ") + key);
    return *it;
}

// A picture member as the event carries it: text as it is, anything else as JSON.
void copyPicture(const json &item, const char *from, json &data, const char *to) {
    const auto it = item.find(from);
    // A missing picture leaves its key out of the event instead of adding an empty one.
    if (it == item.end())
        return;
    data[to] = it->is_string() ? it->get<std::string>() : vsdk::zv::compactJson(*it);
}

// Faces (report type 1) or snapped objects (type 2) of a smart JSON report.
void deliverJsonSmartReport(VSDK_LoginId loginId, uint8_t type, const char *data, size_t size) {
    // The text ends at its size, or at a zero byte before it.
    const void *zero = std::memchr(data, 0, size);
    const std::string text(data, zero ? static_cast<const char *>(zero) - data : size);
    try {
        const json root = json::parse(text);
        if (!root.is_object())
            throw SmartJsonError("not an object");
        const json &items = member(root, type == 1 ? "FaceInfo" : "SnapedObjInfo");
        if (!items.is_array())
            throw SmartJsonError(type == 1 ? "FaceInfo is not an array" : "SnapedObjInfo is not an array");
        // An item without "Chn" keeps the channel of the item before it (channel 0 first).
        int channel = 0;
        // Events go out item by item, so a malformed item stops itself and the items after it,
        // while events of earlier items have already been delivered.
        for (const json &item : items) {
            if (!item.is_object())
                throw SmartJsonError("item is not an object");
            if (type == 2) {
                // For type 2, items whose "Type" is not the integer 1 are passed over before their
                // "Chn" is read, so they do not change the carried channel. Given Chn 3 with Type
                // 1, then Chn 5 with Type 2, then Type 1 without Chn, the last one is raised on
                // channel 3.
                const auto kind = item.find("Type");
                if (kind == item.end() || !kind->is_number_integer() || kind->get<int64_t>() != 1)
                    continue;
            }
            json data = json::object();
            if (type == 1) {
                copyPicture(item, "Image2", data, "faceImage");
                copyPicture(item, "Image3", data, "bodyImage");
                copyPicture(item, "Image4", data, "fullImage");
            } else {
                copyPicture(item, "ObjectImage", data, "objectImage");
                copyPicture(item, "Background", data, "fullImage");
            }
            const auto chn = item.find("Chn");
            if (chn != item.end()) {
                if (!chn->is_number_integer())
                    throw SmartJsonError("Chn is not an integer");
                channel = static_cast<int>(chn->get<int64_t>());
            }
            const std::string event = vsdk::zv::compactJson(json{
                {"source", type == 1 ? "CAM_FACE_EVENT" : "CAM_HUMAN_EVENT"}, {"data", std::move(data)}});
            // Alarm numbers 6 for faces and 3 for humans are the same ones parseSmartReport uses,
            // so clients see one number for both report formats.
            vsdk::deliverUnfilteredAlarm(loginId, channel, type == 1 ? 6 : 3, event);
        }
    } catch (const std::exception &e) {
        vsdk::vsdkLog("\nJson error! = " + std::string(e.what()) + " data = " + text + "\n\n\n");
    }
}

} // namespace

// ------------------------------------------------------------------ callbacks

void ZvsdkInterface::alarmsCallback(unsigned short type, const char *data, int size, void *user) {
    // The user value is the backend that registered the callback. Exceptions are caught in this
    // function because they must not unwind into the library that called it.
    auto *self = static_cast<ZvsdkInterface *>(user);
    try {
        vsdk::vsdkLog("ZVSDK alarmsCallback: " + std::to_string(type) +
                      " data = " + vsdk::toHexString(reinterpret_cast<uintptr_t>(data)) +
                      " size = " + std::to_string(size));
        // The report is decoded and the channel table updated first, so events raised from the
        // table come before the mask events below. An exception here also skips those mask events.
        parseDeviceReport(self, type, data, size);
        const VSDK_LoginId loginId = loginIdOf(self);
        // The channel mask is the first u32 of the data. Null data or fewer than 4 bytes gives
        // mask 0, and then no channel is visited below.
        const uint32_t mask =
            data && size >= 4 ? vsdk::zv::readU32(reinterpret_cast<const uint8_t *>(data)) : 0;
        // Ends as the highest set bit plus one: mask 0x0A gives 4, and the delivery loop then
        // visits channels 0 to 3 and raises events for 1 and 3.
        int channels = 0;
        for (int c = 0; c < 32; ++c)
            if ((mask >> c) & 1)
                channels = c + 1;
        vsdk::vsdkLog("ZVSDK Channel alarm: " + std::to_string(mask) + " max channel " +
                      std::to_string(channels));
        int alarmType = 0;
        // Maps report types to client alarm numbers. The three types 248 to 250 share alarm 5; a
        // type not listed ends here, having had its whole handling in parseDeviceReport.
        switch (type) {
        case 187:
            alarmType = 7;
            break;
        case 191:
            alarmType = 8;
            break;
        case 192:
            alarmType = 4;
            break;
        case 248:
        case 249:
        case 250:
            alarmType = 5;
            break;
        case 272:
            alarmType = 12;
            break;
        default:
            return;
        }
        // Only the first 32 channels of the mask raise events.
        const std::string event = vsdk::plainAlarmEventText(vsdk::alarmEventName(alarmType));
        for (int c = 0; c < channels; ++c)
            if ((mask >> c) & 1)
                vsdk::deliverAlarm(loginId, c, alarmType, event);
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("ZVSDK alarmsCallback error: ") + e.what());
    } catch (...) {
    }
}

void ZvsdkInterface::alarmRequestInfoDataCallback(const void *data, unsigned size, const void *info,
                                                  void *user) {
    auto *self = static_cast<ZvsdkInterface *>(user);
    try {
        // The first byte of the info header picks the decoder and the second is just logged. The
        // log line is written before the null checks, so a report without data or header still
        // leaves a trace.
        const auto *head = static_cast<const uint8_t *>(info);
        const unsigned reportType = head ? head[0] : 0;
        const unsigned version = head ? head[1] : 0;
        vsdk::vsdkLog("\n\n\nZVSDK smart alasrms alarmRequestInfoDataCallback: size = " +
                      std::to_string(size) + " report_head->ReportType = " + std::to_string(reportType) +
                      " report_head->Version = " + std::to_string(version));
        const VSDK_LoginId loginId = loginIdOf(self);
        if (!data || size == 0 || !head)
            return;
        switch (reportType) {
        case 0:
            parseSmartReport(data, size, self);
            break;
        case 1:
        case 2:
            deliverJsonSmartReport(loginId, uint8_t(reportType), static_cast<const char *>(data), size);
            break;
        // The size is capped before it becomes an int, since a negative value would make
        // parseCrossCountReport drop the report.
        case 5:
            // Counting events of smart reports come on channel 0.
            parseCrossCountReport(loginId, static_cast<const char *>(data),
                                  size > unsigned(INT32_MAX) ? INT32_MAX : int(size), 0);
            vsdk::vsdkLog("SRT_CrossCount");
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("ZVSDK smart report error: ") + e.what());
    } catch (...) {
    }
}

void ZvsdkInterface::alarmRequestStatusCallback(int code, void *user) {
    // Status changes are logged and nothing else. The code passes through unsigned, so -1 appears
    // as 4294967295, and the user pointer is printed as a number without being followed.
    vsdk::vsdkLog("ZVSDK smart alasrms alarmRequestStatusCallback: wparam = " +
                  std::to_string(static_cast<uint64_t>(static_cast<unsigned>(code))) +
                  " lparam = " + std::to_string(static_cast<int64_t>(reinterpret_cast<intptr_t>(user))));
}

// ------------------------------------------------------------------ device reports

void ZvsdkInterface::parseDeviceReport(ZvsdkInterface *backend, uint16_t type, const char *data, int size) {
    if (type == 254)
        return;
    // Null data or a size of zero or less becomes length 0, so a null pointer is never paired with
    // a positive length in the calls below.
    const size_t length = data && size > 0 ? size_t(size) : 0;
    std::vector<uint8_t> dev;
    // The result is ignored on purpose of decoding: without device information the report is still
    // built from zeroed facts and logged, while updateAlarmStatus asks again and stops if that
    // fails too.
    readDevInfo(backend, dev);
    const vsdk::zv::ZvDeviceFacts facts = vsdk::zv::deviceFactsOf(dev.data());
    // This type carries JSON text, cut at its first zero byte. It is passed on under a name other
    // than the status name, so it is logged but changes no channel state.
    if (type == 287) {
        if (!length)
            return;
        const void *zero = std::memchr(data, 0, length);
        handleOldAlarms(backend, "MsgAlarmJsonInfo",
                        std::string(data, zero ? static_cast<const char *>(zero) - data : length));
        return;
    }
    std::string name;
    json value;
    const bool built = vsdk::zv::buildDeviceReport(facts, type, reinterpret_cast<const uint8_t *>(data),
                                                   length, name, value);
    // Sent before the check of built, so a video-loss report that could not be decoded is
    // acknowledged as well. Bytes 8 to 63 of the command stay zero.
    if (type == 189 && backend) {
        // The device waits for this acknowledgement of a video-loss report.
        uint8_t command[64] = {};
        vsdk::zv::writeU32(command, 890);
        vsdk::zv::writeU32(command + 4, 610);
        zvnetExports().simpleCmd(backend->connection(), command);
    }
    if (!built)
        return;
    handleOldAlarms(backend, name.c_str(), vsdk::zv::compactJson(value));
    if (backend)
        updateAlarmStatus(backend, type, value);
}

void ZvsdkInterface::updateAlarmStatus(ZvsdkInterface *backend, uint16_t type, const json &report) {
    std::vector<uint8_t> dev;
    // The channel count and device kind steer everything below, so without device information the
    // table is left as it was.
    if (!backend || !readDevInfo(backend, dev))
        return;
    const vsdk::zv::ZvDeviceFacts facts = vsdk::zv::deviceFactsOf(dev.data());
    const int channelCount = facts.channelCount;
    const uint32_t channelMask = static_cast<uint32_t>(numberOf(report, "Channel"));
    const int selected = selectedChannel(channelMask, channelCount);
    const int64_t status = numberOf(report, "Status");
    ZvsdkInterface &b = *backend;

    switch (type) {
    case 187:
    case 191:
    case 192: {
        // While a record report (type 212) holds one of these states on, the direct report must
        // not overwrite it. Example for kind 4: a 212 with RecordStatus 1 and Type 2 writes 2 to
        // the motion byte and sets the flag; a 191 with Status 0 is then ignored, until a 212 with
        // Type 5 and RecordStatus 0 clears both.
        const bool byRecord = type == 187   ? b.pirByRecordReport
                              : type == 191 ? b.motionByRecordReport
                                            : b.ioByRecordReport;
        if (facts.kind == 4 && !byRecord)
            b.setChannelStatus(selected, type, status == 1, 0);
        break;
    }
    case 207:
    case 215:
    case 216:
    case 218:
        b.setChannelStatus(selected, type, status == 1, 0);
        break;
    case 212: {
        if (facts.kind != 4)
            break;
        const int64_t kind = numberOf(report, "Type");
        // The record byte is cleared first and set again below just for RecordStatus 1 with Type
        // 0, so a report of any other kind leaves it at 0.
        b.setChannelStatus(selected, 212, 0, 0);
        if (numberOf(report, "RecordStatus") == 1) {
            switch (kind) {
            case 0:
                b.setChannelStatus(selected, 212, 1, 1);
                break;
            case 2:
                b.setChannelStatus(selected, 191, 1, 1);
                b.motionByRecordReport = true;
                break;
            case 3:
                b.setChannelStatus(selected, 192, 1, 1);
                b.ioByRecordReport = true;
                break;
            case 13:
                b.setChannelStatus(selected, 251, 1, 1);
                break;
            case 15:
                b.setChannelStatus(selected, 187, 1, 1);
                b.pirByRecordReport = true;
                break;
            default:
                break;
            }
        } else {
            // Type has its own meaning in this branch: 5, 6, 14 and 16 switch motion, io, smart
            // and pir off. Types 13 and 15 switch smart and pir on here just as they do above.
            switch (kind) {
            case 5:
                b.setChannelStatus(selected, 191, 0, 0);
                b.motionByRecordReport = false;
                break;
            case 6:
                b.setChannelStatus(selected, 192, 0, 0);
                b.ioByRecordReport = false;
                break;
            case 13:
                b.setChannelStatus(selected, 251, 1, 1);
                break;
            case 14:
                b.setChannelStatus(selected, 251, 0, 0);
                break;
            case 15:
                b.setChannelStatus(selected, 187, 1, 1);
                b.pirByRecordReport = true;
                break;
            case 16:
                b.setChannelStatus(selected, 187, 0, 0);
                b.pirByRecordReport = false;
                break;
            default:
                break;
            }
        }
        break;
    }
    case 213: {
        const int64_t hdd = numberOf(report, "HddStatus");
        // The value for a good disk depends on the device kind: 2 for kind 4, 1 for the others.
        // The byte shows trouble, so any other value, including a missing HddStatus read as 0,
        // stores 2.
        const bool healthy = facts.kind == 4 ? hdd == 2 : hdd == 1;
        b.setChannelStatus(selected, 213, !healthy, 1);
        // The disk state lives in channel 0.
        b.setChannelStatus(0, 213, !healthy, 1);
        break;
    }
    case 251: {
        const bool hasAlarmType = report.is_object() && report.contains("AlarmType");
        const int alarmKinds = static_cast<int>(numberOf(report, "AlarmType"));
        // Kinds 3 and 6 report many channels at once: the mask says which channels the report
        // covers and Status holds their on/off bits. Kind 4 reports a single channel, with Status
        // as a plain value.
        if (facts.kind == 3 || facts.kind == 6) {
            const uint32_t bits = static_cast<uint32_t>(status);
            const json *extra =
                report.is_object() && report.contains("Channel_EX") ? &report["Channel_EX"] : nullptr;
            for (int c = 0; c < channelCount; ++c) {
                bool set = false;
                if (c < 32) {
                    set = (channelMask >> c) & 1;
                } else if (extra && extra->is_array() && size_t((c - 32) / 32) < extra->size()) {
                    // Each Channel_EX word covers 32 channels from channel 32 on. Channel 70 is
                    // word (70 - 32) / 32 = 1, bit 38 % 32 = 6.
                    const json &word = (*extra)[size_t((c - 32) / 32)];
                    set = word.is_number() && ((word.get<uint64_t>() >> ((c - 32) % 32)) & 1);
                }
                // A channel outside the mask keeps the state of an earlier report.
                if (!set)
                    continue;
                // Channels from 32 on have no status bit.
                b.setChannelStatus(c, 251, c < 32 && ((bits >> c) & 1), 0);
                // Must follow setChannelStatus, because setSmartAlarmKinds copies the smart byte
                // just written into the kind bytes.
                if (hasAlarmType)
                    b.setSmartAlarmKinds(c, alarmKinds);
            }
        } else if (facts.kind == 4) {
            // With MsgValidFlagIPCWeb at 1 the smart byte keeps its value, but the alarm kinds
            // below are still applied on top of it.
            if (numberOf(report, "MsgValidFlagIPCWeb") != 1)
                b.setChannelStatus(selected, 251, status == 1, 0);
            if (hasAlarmType && report.contains("Channel"))
                b.setSmartAlarmKinds(selected, alarmKinds);
        }
        break;
    }
    default:
        break;
    }

    // Once changed, every later report shows the whole table again.
    if (!b.channelStatusChanged)
        return;
    json table = json::array();
    // An element's position is its channel number, which handleOldAlarms relies on, so quiet
    // channels get a row too.
    for (int c = 0; c < channelCount; ++c) {
        json row;
        for (const StatusMember &m : kStatusMembers)
            row[m.key] = b.channelStatus[size_t(c)][size_t(m.rowByte)];
        table.push_back(std::move(row));
    }
    // handleOldAlarms parses this text again and raises the events. As the whole table is sent
    // each time, a kind that stays on raises its event again with later reports that get this far,
    // even those about another channel.
    if (!table.empty())
        handleOldAlarms(backend, kStatusName, vsdk::zv::compactJson(table));
}

void ZvsdkInterface::setChannelStatus(int channel, unsigned type, int on, int flag) {
    if (channel < 0 || channel > 255)
        return;
    channelStatusChanged = true;
    // Stores 0 for off, 1 for on with flag 0, and 2 for on with another flag, so on = 1 with flag
    // = 1 gives 2. Only the low byte of on counts: 256 would read as off.
    const uint8_t value = (on & 0xFF) == 0 ? 0 : (flag != 0 ? 2 : 1);
    const int at = statusByteOf(type);
    if (at < 0) {
        channelStatusChanged = false;
        return;
    }
    channelStatus[size_t(channel)][size_t(at)] = value;
}

void ZvsdkInterface::setSmartAlarmKinds(int channel, int flags) {
    if (channel < 0 || channel > 255)
        return;
    auto &row = channelStatus[size_t(channel)];
    const uint8_t v = row[10];
    // The kind bytes are cleared before the early return, so a channel whose smart byte is 0 keeps
    // no kinds from an earlier report.
    for (size_t at = 15; at <= 20; ++at)
        row[at] = 0;
    if (v == 0)
        return;
    // Position k in this list belongs to row byte 15 + k, so the order must match kStatusMembers.
    // Flags 0x48 have bits 3 and 6 set; with a smart byte of 1, bytes 15 (smart lcd) and 17 (smart
    // pid) become 1 and the other four stay 0.
    static const int bits[] = {3, 5, 6, 7, 8, 9}; // smart lcd, sod, pid, pd, fd, cc
    for (size_t k = 0; k < 6; ++k)
        if ((flags >> bits[k]) & 1)
            row[15 + k] = v;
}

void ZvsdkInterface::handleOldAlarms(ZvsdkInterface *backend, const char *name, const std::string &text) {
    const VSDK_LoginId loginId = loginIdOf(backend);
    const std::string reportName = name ? name : "";
    vsdk::vsdkLog("handleOldAlarms name = " + reportName + " json = " + text);
    // Reports from parseDeviceReport pass through here for the log alone; events are raised just
    // for the channel table.
    if (reportName != kStatusName)
        return;
    json table;
    try {
        table = json::parse(text);
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("handleOldAlarms parse error: ") + e.what());
        return;
    }
    if (!table.is_array())
        return;
    // The order fixes the indexes of v below: v[0] is the general smart state and v[1] to v[4] are
    // the kinds that raise events. The table's "smart fd" and "smart pd" raise none here.
    static const char *const keys[] = {"smart", "smart cc", "smart lcd", "smart sod", "smart pid"};
    for (size_t channel = 0; channel < table.size(); ++channel) {
        const json &element = table[channel];
        // An element that is not an object of five integers raises nothing.
        if (!element.is_object())
            continue;
        int64_t v[5] = {};
        bool wellFormed = true;
        for (size_t k = 0; k < 5 && wellFormed; ++k) {
            const auto it = element.find(keys[k]);
            wellFormed = it != element.end() && it->is_number_integer();
            if (wellFormed)
                v[k] =
                    it->is_number_unsigned() ? static_cast<int64_t>(it->get<uint64_t>()) : it->get<int64_t>();
        }
        // The general smart byte is the gate: at 0 no kind of this channel raises an event,
        // whatever the other four values hold.
        if (!wellFormed || v[0] <= 0)
            continue;
        const int c = static_cast<int>(channel);
        // The table holds states and no counts, so the smart value goes in as the first count and
        // the other three are 0. Real counts arrive through parseCrossCountReport under the same
        // alarm number 13.
        if (v[1] != 0)
            vsdk::deliverUnfilteredAlarm(loginId, c, 13, vsdk::zv::crossCountEventText(v[0], 0, 0, 0));
        if (v[2] != 0)
            vsdk::deliverAlarm(loginId, c, 14, vsdk::zv::emptyEventText("CAM_LINE_CROSSING_EVENT"));
        if (v[3] != 0)
            vsdk::deliverAlarm(loginId, c, 15, vsdk::zv::emptyEventText("CAM_STATIONARY_OBJECT_EVENT"));
        if (v[4] != 0)
            vsdk::deliverAlarm(loginId, c, 5, vsdk::zv::emptyEventText("CAM_INTRUSION_EVENT"));
    }
}

// ------------------------------------------------------------------ smart reports

void ZvsdkInterface::parseSmartReport(const void *data, size_t size, ZvsdkInterface *backend) {
    const VSDK_LoginId loginId = loginIdOf(backend);
    vsdk::zv::SmartReport report;
    // A report that cannot be decoded raises nothing, not even for records read before the
    // failure.
    if (!vsdk::zv::decodeSmartReport(static_cast<const uint8_t *>(data), size, report))
        return;
    // One Base64 of the background, however many records share it.
    const std::string background64 =
        report.background.empty() ? std::string() : vsdk::base64Encode(report.background);
    for (const auto &face : report.faces)
        vsdk::deliverUnfilteredAlarm(loginId, face.channel, 6, vsdk::zv::faceEventText(face, background64));
    for (const auto &object : report.objects) {
        // Each object is logged, but an event is raised just for object type 1, as alarm 3.
        vsdk::vsdkLog("object = " + vsdk::zv::objectDebugText(object, background64));
        if (object.objectType == 1)
            vsdk::deliverUnfilteredAlarm(loginId, object.channel, 3,
                                         vsdk::zv::humanEventText(object, background64));
    }
}

void ZvsdkInterface::parseCrossCountReport(VSDK_LoginId loginId, const char *report, int size, int channel) {
    // Rejecting sizes of zero or less also protects the cast below, where -1 would turn into a
    // huge size_t.
    if (!report || size <= 0)
        return;
    // Each decoded record raises its own event, all on the channel given by the caller; a report
    // without records raises none.
    for (const auto &r :
         vsdk::zv::decodeCrossCountReport(reinterpret_cast<const uint8_t *>(report), size_t(size)))
        vsdk::deliverUnfilteredAlarm(loginId, channel, 13,
                                     vsdk::zv::crossCountEventText(r.in, r.out, r.totalIn, r.totalOut));
}
