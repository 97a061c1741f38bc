// The device's binary reports (main codes 890 and 891) as named JSON reports, and the
// alarm status and channel online tables they keep up to date.
#include "device/device_connection.h"

#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/record_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zvwrapper {
namespace {

// A message copied into a zeroed record of its kind's size: short ones read as zeros.
std::vector<uint8_t> fixed_record(const char *data, int size, size_t record_size) {
    std::vector<uint8_t> rec(record_size, 0);
    // A message longer than the record is cut at its end, so a decoder may read any offset inside
    // record_size without looking at size.
    if (data && size > 0)
        std::memcpy(rec.data(), data, std::min(size_t(size), record_size));
    return rec;
}

// Bit c of a 32-bit mask at `low` for channels 0-31, else of the eight words at `ext`.
uint32_t channel_bit(const uint8_t *r, size_t low, size_t ext, int c) {
    if (c < 32)
        return rd<uint32_t>(r, low) >> c & 1;
    // Channel 70 gives word 1 and bit 6, so the word at ext + 4 is read. Channel 288 would need a
    // ninth word and reads as 0.
    const size_t word = size_t(c - 32) / 32;
    return word < 8 ? rd<uint32_t>(r, ext + word * 4) >> ((c - 32) % 32) & 1 : 0;
}

Json::Value u32_array(const uint8_t *r, size_t at, int n) {
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i)
        a.append(Json::UInt(rd<uint32_t>(r, at + size_t(i) * 4)));
    return a;
}

// Gives total elements, of which the first n come from the record and the rest are 0. With n 128
// and total 256 the second half of the array is padding, and no byte past at + 127 is read.
Json::Value u8_array(const uint8_t *r, size_t at, int n, int total) {
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < total; ++i)
        a.append(i < n ? int(r[at + size_t(i)]) : 0);
    return a;
}

// The nine types here are the ones decode_report handles in its shared alarm case, which assigns
// the result straight to a std::string. A type added to that case needs a name here as well,
// because a null must not reach the assignment.
const char *alarm_name(unsigned short type) {
    switch (type) {
    case 187:
        return "MsgPirAlarm";
    case 191:
        return "MsgMotionAlarm";
    case 192:
        return "MsgIOAlarm";
    case 215:
        return "MsgIntelIpcPeaAlarm";
    case 216:
        return "MsgIpcOSCAlarm";
    case 218:
        return "MsgIntelIpcPeaAreaAlarm";
    case 251:
        return "MsgAlarmIntManage";
    case 272:
        return "MsgSoundAlarmReport";
    case 285:
        return "MsgPWDChange";
    default:
        return nullptr;
    }
}

// The common keys of an alarm from the 616-byte device report record.
Json::Value report_record_alarm(const uint8_t *r, bool box) {
    Json::Value o;
    o["Channel"] = Json::UInt(rd<uint32_t>(r, 0));
    o["Status"] = rd<int32_t>(r, 4);
    o["AlarmTime"] = time_text(r, 8);
    o["ProtocolType"] = Json::UInt(rd<uint32_t>(r, 20));
    o["Abilities"] = Json::UInt(rd<uint32_t>(r, 24));
    o["AbilitiesEx"] = Json::UInt(rd<uint32_t>(r, 560));
    o["AlarmType"] = Json::UInt(rd<uint32_t>(r, 100));
    o["IPCDevTypeFlag"] = Json::UInt(rd<uint32_t>(r, 92));
    o["MsgValidFlagIPCWeb"] = int(r[96]);
    if (box) {
        // Bit 0 of byte 99 enables and bit 1 displays: a value of 2 gives bBoxEnable 0 and
        // bBoxDisplay 1.
        o["bBoxEnable"] = int(r[99] & 1);
        o["bBoxDisplay"] = int(r[99] >> 1 & 1);
    }
    return o;
}

// Gives the keys of report_record_alarm, without the box flags, from the 36-byte record. Channel,
// status and time sit at the same offsets in both; the later fields do not. Tracking reads the
// keys and so does not depend on which record was sent.
Json::Value short_alarm(const uint8_t *r) {
    Json::Value o;
    o["Channel"] = Json::UInt(rd<uint32_t>(r, 0));
    o["Status"] = rd<int32_t>(r, 4);
    o["AlarmTime"] = time_text(r, 8);
    o["ProtocolType"] = Json::UInt(rd<uint32_t>(r, 16));
    o["Abilities"] = Json::UInt(rd<uint32_t>(r, 20));
    o["AbilitiesEx"] = Json::UInt(rd<uint32_t>(r, 32));
    o["AlarmType"] = Json::UInt(rd<uint32_t>(r, 24));
    o["IPCDevTypeFlag"] = int(r[28]);
    o["MsgValidFlagIPCWeb"] = int(r[29]);
    return o;
}

Json::Value all_status_json(const uint8_t *r, uint32_t device_type) {
    Json::Value o;
    o["AlarmTime"] = time_text(r, 0);
    static const struct {
        const char *key;
        size_t at;
    } words[] = {{"RecordEnable", 8},        {"RecordStatus", 12},       {"MotionEnable", 16},
                 {"MotionStatus", 20},       {"IOEnable", 24},           {"IOStatus", 28},
                 {"VLossStatus", 32},        {"AudioStatus", 336},       {"IntelligentChnStatus", 344},
                 {"IntelligentStatus", 372}, {"CameraCoverSwitch", 376}, {"CameraCoverState", 380},
                 {"PirEnable", 1408},        {"PirStatus", 1412},        {"AlarmSwitch", 2124}};
    for (auto &w : words)
        o[w.key] = Json::UInt(rd<uint32_t>(r, w.at));
    o["HddStatus"] = u8_array(r, 36, 8, 8);
    o["RecordAllStatus"] = u8_array(r, 300, 32, 32);
    o["FtpNewVersFlag"] = int(r[332]);
    o["zeroChSwitch"] = int(r[335]);
    // Six words fill the space up to IntelligentStatus at 372, so they cover channels 32 to 223.
    // For a higher channel, element gives 0 when the tracking asks for its bit.
    o["IntelligentChnStatusExt"] = u32_array(r, 348, 6);
    o["MotionStatusExt"] = u32_array(r, 384, 8);
    o["IOStatusExt"] = u32_array(r, 416, 8);
    Json::Value ext(Json::arrayValue);
    // Eight rows of 32 bytes, ending at 704 where the next field starts. Channel c from 32 up is
    // found in row (c - 32) / 32, column (c - 32) % 32: channel 70 is row 1, column 6.
    for (int i = 0; i < 8; ++i)
        ext.append(u8_array(r, 448 + size_t(i) * 32, 32, 32));
    o["RecordAllStatusExt"] = ext;
    o["PIRStatusExt"] = u32_array(r, 704, 8);
    o["SmokeStatusExt"] = u32_array(r, 736, 8);
    // Only 128 bytes lie between this offset and InputNum at 896, so the other 128 elements are
    // filled with 0 to give an array of 256 like its neighbours.
    o["PageIntelligentChn"] = u8_array(r, 768, 128, 256);
    o["InputNum"] = u8_array(r, 896, 256, 256);
    o["OutputNum"] = u8_array(r, 1152, 256, 256);
    o["PowerStateChange"] = u8_array(r, 1416, 256, 256);
    o["PowerChargeState"] = u8_array(r, 1672, 256, 256);
    o["AudioStatusExt"] = u32_array(r, 1928, 8);
    o["PlaybackState"] = int(r[1960]);
    o["PageIntelligentChnExt"] = u8_array(r, 1993, 128, 256);
    if (device_type == 6) {
        // Byte 332 is given a second time here, besides FtpNewVersFlag; the three texts follow one
        // another from 44 to 139.
        o["VersFlag"] = int(r[332]);
        o["OldVer"] = field_text(r, 44, 32);
        o["NewVer"] = field_text(r, 76, 32);
        o["DevType"] = field_text(r, 108, 32);
    }
    return o;
}

bool is_one_of(int v, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// An element a JSON array does not hold reads as 0.
uint32_t element(const Json::Value &a, Json::ArrayIndex i) {
    return a.isArray() && i < a.size() ? a[i].asUInt() : 0;
}

} // namespace

// Turns one message into a named report. Most cases copy the message into a zeroed record of fixed
// size and fill name and report from it; the code after the switch then passes the report on and
// updates the alarm and online tables from its JSON. Renaming a key here can therefore break
// track_alarm_status or update_channel_online_ex. A case that returns, such as 287, skips all of
// that.
void device_connection::decode_report(unsigned short type, const char *data, int size, outbox &out) {
    const uint32_t dtype = device_type_locked();
    // The tracking methods and channel_value read this copy instead of asking again, so it has to
    // be set before any of them runs.
    device_type_copy_ = dtype;
    const int n = channel_count_locked();
    // This bit tells which record the device sends: the 616-byte layout when set, the 36-byte one
    // otherwise. It is consulted for the alarms of device type 4 and for message 190.
    const bool alarm_chns = dev_info_[247] & 0x04;
    std::string name;
    Json::Value report;
    switch (type) {
    case 113: {
        auto r = fixed_record(data, size, 528);
        name = "ZVNetMsgLoginForbidIP";
        report["times"] = int(rd<uint32_t>(r.data(), 4));
        report["Year"] = int(rd<uint16_t>(r.data(), 8));
        report["Month"] = int(r[10]);
        report["Day"] = int(r[11]);
        report["Hour"] = int(r[12]);
        report["Minute"] = int(r[13]);
        report["Second"] = int(r[14]);
        report["mac"] = field_text(r.data(), 16, 32);
        report["serialNumber"] = field_text(r.data(), 48, 528 - 48);
        break;
    }
    case 184:
    case 274:
    case 185: {
        auto r = fixed_record(data, size, 616);
        name = type == 184 ? "MsgChargePower" : type == 274 ? "MsgAudioReport" : "MsgPowerChange";
        report = Json::Value(Json::arrayValue);
        for (int c = 0; c < n; ++c) {
            Json::Value e;
            e["Channel"] = c;
            // Type 185 has one byte per channel from offset 104, while 184 and 274 carry one bit
            // per channel. The two bit branches differ only in the JSON number kind, signed below
            // channel 32 and unsigned from there on.
            if (type == 185)
                e["PowerStat"] = int(r[104 + size_t(c)]);
            else if (c < 32)
                e["Status"] = int(channel_bit(r.data(), 4, 60, c));
            else
                e["Status"] = Json::UInt(channel_bit(r.data(), 4, 60, c));
            report.append(e);
        }
        break;
    }
    case 187:
    case 191:
    case 192:
    case 215:
    case 216:
    case 218:
    case 251:
    case 272:
    case 285: {
        name = alarm_name(type);
        if (dtype == 4 || (dtype == 6 && type == 272)) {
            if (alarm_chns)
                report = report_record_alarm(fixed_record(data, size, 616).data(), true);
            else
                report = short_alarm(fixed_record(data, size, 36).data());
        } else if (dtype == 3 || (dtype == 6 && type == 251)) {
            // Device type 3 reports each alarm of this group under this one name. The message type
            // itself is unchanged, so track_alarm_status still branches on the original number.
            name = "MsgAlarmIntManage";
            report = report_record_alarm(fixed_record(data, size, 616).data(), false);
        } else {
            return; // no report, no tracking
        }
        break;
    }
    case 189: {
        name = "MsgVLossAlarm";
        if (dtype == 6) {
            auto r = fixed_record(data, size, 616);
            report = Json::Value(Json::arrayValue);
            for (int c = 0; c < n; ++c) {
                // The mask at 0 and 28 names the channels the message speaks of, and the one at 4
                // and 60 holds their states. With masks 5 and 4 the report lists channel 0 with
                // state 0 and channel 2 with state 1; channel 1 is left out rather than reported
                // as 0.
                if (!channel_bit(r.data(), 0, 28, c))
                    continue;
                Json::Value e;
                e["ch"] = c;
                if (c < 32)
                    e["state"] = int(channel_bit(r.data(), 4, 60, c));
                else
                    e["state"] = Json::UInt(channel_bit(r.data(), 4, 60, c));
                report.append(e);
            }
        }
        break;
    }
    case 190: {
        name = "MsgDevStatReport";
        if (alarm_chns) {
            auto r = fixed_record(data, size, 616);
            const uint8_t *p = r.data();
            report["Channel"] = Json::UInt(rd<uint32_t>(p, 0));
            report["Status"] = rd<int32_t>(p, 4);
            report["AlarmTime"] = time_text(p, 8);
            report["RecState"] = int(int8_t(p[16]));
            report["CurRecType"] = int(int8_t(p[17]));
            report["Schedule"] = int(int8_t(p[18]));
            report["RecEnable"] = int(int8_t(p[19]));
            report["ProtocolType"] = Json::UInt(rd<uint32_t>(p, 20));
            report["Abilities"] = Json::UInt(rd<uint32_t>(p, 24));
            report["IPCDevTypeFlag"] = Json::UInt(rd<uint32_t>(p, 92));
            report["InputNum"] = int(p[97]);
            report["OutputNum"] = int(p[98]);
            // Both keys carry the same byte.
            report["chnMode"] = int(p[552]);
            report["bChnMode"] = int(p[552]);
            report["AbilitiesEx"] = Json::UInt(rd<uint32_t>(p, 560));
            report["u8WirelessIpcType"] = int(p[564]);
        } else if (dtype == 3) {
            auto r = fixed_record(data, size, 36);
            Json::Value o = short_alarm(r.data());
            // The short form goes out without these two keys and wrapped in "Data", unlike the
            // long form above. update_channel_online_ex looks for that wrapper to find the channel
            // and status.
            o.removeMember("AlarmType");
            o.removeMember("MsgValidFlagIPCWeb");
            report["Data"] = o;
        }
        break;
    }
    case 203: {
        auto r = fixed_record(data, size, 4);
        name = "MsgFtpUpgradeAlarm";
        report["pos"] = int(r[0]);
        report["status"] = int(r[1]);
        break;
    }
    case 205:
        name = "MsgIntelPeaAlarm";
        break;
    case 206:
        name = "MsgOscRuleAlarm";
        break;
    case 207: {
        auto r = fixed_record(data, size, 20);
        name = "MsgVideoHideAlarm";
        report["Channel"] = Json::UInt(rd<uint32_t>(r.data(), 0));
        report["Status"] = Json::UInt(rd<uint32_t>(r.data(), 4));
        report["AlarmTime"] = time_text(r.data(), 8);
        report["RecState"] = int(int8_t(r[16]));
        break;
    }
    case 212: {
        auto r = fixed_record(data, size, 32);
        name = "MsgRecordStatusReport";
        report["Type"] = Json::UInt(rd<uint32_t>(r.data(), 0));
        report["AlarmTime"] = time_text(r.data(), 4);
        report["ChannelNum"] = Json::UInt(rd<uint32_t>(r.data(), 12));
        report["RecordStatus"] = int(r[16]);
        report["AllChanRecState"] = Json::UInt(rd<uint32_t>(r.data(), 20));
        break;
    }
    case 213: {
        auto r = fixed_record(data, size, 44);
        name = "MsgHddStatusReport";
        report["HddStatus"] = int(r[0]);
        report["HddSN"] = field_text(r.data(), 4, 32);
        report["AlarmTime"] = time_text(r.data(), 36);
        break;
    }
    case 252: {
        auto r = fixed_record(data, size, 16);
        name = "MsgAlarmFishEyeIpcStat";
        report["curStreamNum"] = int(r[2]);
        break;
    }
    case 253: {
        auto r = fixed_record(data, size, 56);
        name = "MsgAlarmPTZIpcStat";
        static const char *const keys[] = {"ChannelMask", "curZoomValue", "zoomStep", "curFocusValue",
                                           "focusStep"};
        // The words at 4, 8, 12, 16 and 20, in the order of the keys; the focus state is the byte
        // right after them.
        for (int i = 0; i < 5; ++i)
            report[keys[i]] = Json::UInt(rd<uint32_t>(r.data(), 4 + size_t(i) * 4));
        report["autoFocusState"] = int(r[24]);
        break;
    }
    case 255:
    case 256: {
        auto r = fixed_record(data, size, 264);
        name = type == 255 ? "MsgChNameChange" : "MsgDevNameChange";
        if (type == 255)
            report["chn"] = Json::UInt(rd<uint32_t>(r.data(), 4));
        report["Name"] = field_text(r.data(), 8, 256);
        break;
    }
    case 257: {
        auto r = fixed_record(data, size, 140);
        name = "MsgDevParamChangeReport";
        report["chn"] = Json::UInt(rd<uint32_t>(r.data(), 4));
        report["pageType"] = Json::UInt(rd<uint32_t>(r.data(), 8));
        break;
    }
    case 258: {
        auto r = fixed_record(data, size, 72);
        name = "MsgDevPreviewChangeReport";
        report["chn"] = Json::UInt(rd<uint32_t>(r.data(), 4));
        static const char *const keys[] = {"FloodLightMode",   "FloodLightValue", "AudioAlarmSwitch",
                                           "FlashLight",       "LineOutVolume",   "FlashFrequency",
                                           "isDualtalkWorking"};
        for (int i = 0; i < 7; ++i)
            report[keys[i]] = int(r[8 + size_t(i)]);
        break;
    }
    case 259: {
        auto r = fixed_record(data, size, 616);
        name = "MsgDevChModeReport";
        Json::Value list(Json::arrayValue);
        for (int c = 0; c < n; ++c) {
            if (!channel_bit(r.data(), 0, 28, c))
                continue;
            Json::Value e;
            e["Channel"] = c;
            // The record has a single mode byte, so each channel selected by the mask gets the
            // same value.
            e["bChnMode"] = int(r[552]);
            list.append(e);
        }
        report["arrChMode"] = list;
        break;
    }
    case 279: {
        auto r = fixed_record(data, size, 312);
        name = "MsgKivPCAlarmReport";
        report["PreviewCovert"] = u32_array(r.data(), 280, 8);
        Json::Value users(Json::arrayValue);
        // Seven blocks of 40 bytes, each with a mask of eight words and a flag byte at 32. They
        // end at 280, where the PreviewCovert mask starts.
        for (int u = 0; u < 7; ++u) {
            Json::Value e;
            e["PreviewChannel"] = u32_array(r.data(), size_t(u) * 40, 8);
            e["UserPreview"] = int(r[size_t(u) * 40 + 32]);
            users.append(e);
        }
        report["alluser"] = users;
        break;
    }
    case 286: {
        auto r = fixed_record(data, size, kCustomReportSize);
        // The record is kept whether or not the device is connected; only the report further down
        // depends on that.
        std::memcpy(custom_report_.data(), r.data(), kCustomReportSize);
        name = "MsgCustomReportInfo";
        report["structsize"] = rd<int32_t>(r.data(), 0);
        report["type"] = rd<int32_t>(r.data(), 4);
        report["alarmSwitch"] = rd<int32_t>(r.data(), 8);
        report["s8Reserve"] = field_text(r.data(), 12, 756);
        break;
    }
    case 287:
        // The message is already JSON text and is passed on as it came. Its length is taken from
        // size, so no ending zero byte is needed, and the return leaves the status tables
        // untouched.
        if (connected_ && data && size > 0)
            out.push_back({outgoing::alarm, "MsgAlarmJsonInfo", std::string(data, size_t(size))});
        return;
    case 610: {
        auto r = fixed_record(data, size, kAllStatusSize);
        std::memcpy(all_status_.data(), r.data(), kAllStatusSize);
        name = "MsgDevAllStatusReq";
        report = all_status_json(r.data(), dtype);
        break;
    }
    case 611: {
        name = "MsgRemoteCHStatusReq";
        // Each record goes into its slot as far as the reply holds it; missing slots stay zero.
        std::vector<channel_slot> slots(size_t(n), channel_slot{});
        const size_t total = data && size > 0 ? size_t(size) : 0;
        // The reply's first word gives the distance between records and is also the start of the
        // first record, which is why copying begins at offset 0. A reply under 4 bytes gives 0
        // here, the loop does not run and every slot stays zero.
        const size_t record_size = total >= 4 ? rd<uint32_t>(reinterpret_cast<const uint8_t *>(data), 0) : 0;
        for (size_t i = 0; record_size && i < size_t(n); ++i) {
            const size_t at = i * record_size;
            if (at >= total)
                break;
            // Three limits apply: the sent record, the slot and what is left of the reply. With
            // records of 100 bytes and a reply of 250, the third copy takes at most 50 bytes.
            std::memcpy(slots[i].data(), data + at, std::min({record_size, kChannelSlotSize, total - at}));
        }
        // Stored before the report is tracked, because channel_value reads the flags of these new
        // slots when it works out the online values.
        slots_ = std::move(slots);
        has_slots_ = true;
        report = Json::Value(Json::arrayValue);
        for (const channel_slot &s : slots_)
            report.append(channel_status_json(s));
        channel_request_pending_ = false;
        // Status texts that waited for the channel records are released now, ahead of the report
        // itself. Without a connection or a status callback they stay in pending_ for a later
        // reply.
        if (connected_ && status_cb_) {
            for (const std::string &text : pending_)
                out.push_back({outgoing::status, {}, text});
            pending_.clear();
        }
        break;
    }
    case 615: {
        auto r = fixed_record(data, size, 1056);
        name = "MsgGetRemoteParam";
        report["OldVersion"] = field_text(r.data(), 0, 8);
        report["NewVersion"] = field_text(r.data(), 8, 8);
        report["model"] = field_text(r.data(), 16, 16);
        report["message"] = field_text(r.data(), 32, 512);
        report["OldVersionEX"] = field_text(r.data(), 544, 32);
        report["NewVersionEX"] = field_text(r.data(), 576, 32);
        break;
    }
    default:
        return;
    }
    // A report left null, or an array with no elements, stops here, so a message that names no
    // channel changes nothing. The raw report goes first and the reports derived from it follow.
    if (!name.empty() && connected_ && !report.empty()) {
        alarm(out, name.c_str(), report);
        track_alarm_status(type, report, out);
        report_channel_online(type, data, size, out);
        update_channel_online_ex(type, report, out);
    }
    // Placed outside the test above: a video loss message queues command 610 even when its own
    // report was empty. The decoding of message 610 is what re-reads the full alarm state.
    if (type == 189)
        out.push_back({outgoing::command, {}, {}, 610});
}

// Brings the alarm slots in line with one report and sends the change list if any slot changed. It
// reads the JSON made by decode_report, not the record. The change flag is cleared on entry, so
// the list at the end belongs to this message alone.
void device_connection::track_alarm_status(unsigned short t, const Json::Value &r, outbox &out) {
    const uint32_t dtype = device_type_copy_;
    const int n = channel_count_locked();
    alarm_changed_ = false;
    // The lowest bit of "Channel" below the channel count, else channel 0.
    int ch = 0;
    // Some reports are arrays, and a member may only be looked up in an object. "Channel" is taken
    // as a bit mask here: 40 has bits 3 and 5 set and selects channel 3, provided the device has
    // that many channels.
    if (r.isObject() && r.isMember("Channel")) {
        const uint32_t mask = r["Channel"].asUInt();
        for (int c = 0; c < std::min(n, 32); ++c)
            if (mask >> c & 1) {
                ch = c;
                break;
            }
    }
    auto status_is_one = [&] { return r["Status"].asInt64() == 1; };
    if ((t == 192 || t == 191 || t == 187) && dtype == 4) {
        // Each of the three types has a latch, which message 212 sets while a recording of that
        // kind runs. As long as it is 1 the plain alarm message is ignored, so it cannot overwrite
        // the recording state in the slot.
        const size_t latch = t == 191 ? 0 : t == 192 ? 1 : 2;
        if (alarm_extra_[latch] != 1) {
            set_alarm_slot(ch, t, false, false);
            if (status_is_one())
                set_alarm_slot(ch, t, true, false);
        }
    } else if (t == 207 || t == 215 || t == 216 || t == 218) {
        // The slot is first written with false and then with true when Status is 1, so any other
        // status ends as false.
        set_alarm_slot(ch, t, false, false);
        if (status_is_one())
            set_alarm_slot(ch, t, true, false);
    } else if (t == 251) {
        if (dtype == 4) {
            // With this flag at 1 the message leaves slot 251 alone and contributes only its
            // AlarmType bits.
            if (r["MsgValidFlagIPCWeb"].asInt() != 1) {
                set_alarm_slot(ch, 251, false, false);
                if (status_is_one())
                    set_alarm_slot(ch, 251, true, false);
            }
            copy_smart_slots(ch, r["AlarmType"].asUInt());
        } else if (dtype == 3 || dtype == 6) {
            // For these device types both values are masks over the first 32 channels. Channel 6
            // with Status 4 names channels 1 and 2, writes false for 1 and true for 2, and copies
            // AlarmType to both; channels outside the mask keep their state.
            const uint32_t mask = r["Channel"].asUInt();
            const uint32_t status = uint32_t(r["Status"].asInt());
            for (int c = 0; c < 32 && c < n; ++c) {
                if (!(mask >> c & 1))
                    continue;
                set_alarm_slot(c, 251, false, false);
                if (status >> c & 1)
                    set_alarm_slot(c, 251, true, false);
                copy_smart_slots(c, r["AlarmType"].asUInt());
            }
        }
    } else if (t == 213) {
        // The good value is 2 on device type 4 and 1 on the others. The result is about the whole
        // device and is stored in the row of channel 0.
        const bool healthy = r["HddStatus"].asInt() == (dtype == 4 ? 2 : 1);
        set_slot_index(0, 8, healthy ? 0 : 2);
    } else if (t == 212 && dtype == 4) {
        // The record status names its channel in "ChannelNum".
        const uint32_t named = r["ChannelNum"].asUInt();
        // ChannelNum is an index, unlike the mask in "Channel", and one at or beyond the channel
        // count falls back to channel 0.
        const int rc = named < uint32_t(n) ? int(named) : 0;
        set_alarm_slot(rc, 212, false, false);
        const uint32_t kind = r["Type"].asUInt();
        uint8_t *latch = alarm_extra_.data();
        if (r["RecordStatus"].asInt() == 1) {
            switch (kind) {
            case 0:
                set_slot_index(rc, 5, 2);
                break;
            case 2:
                set_slot_index(rc, 6, 2);
                // Holds back later 191 messages, which use latch 0, until kind 5 arrives with a
                // RecordStatus other than 1. Kind 3 does the same for 192 until kind 6, and kind
                // 15 for 187 until kind 16.
                latch[0] = 1;
                break;
            case 3:
                set_slot_index(rc, 7, 2);
                latch[1] = 1;
                break;
            case 13:
                set_slot_index(rc, 10, 2);
                break;
            case 15:
                set_slot_index(rc, 11, 2);
                latch[2] = 1;
                break;
            default:
                break;
            }
        } else {
            switch (kind) {
            case 5:
                set_slot_index(rc, 6, 0);
                latch[0] = 0;
                break;
            case 6:
                set_slot_index(rc, 7, 0);
                latch[1] = 0;
                break;
            case 13:
                // Kinds 13 and 15 set their slots to 2 whatever RecordStatus says; kinds 14 and 16
                // are the ones that bring them back to 0.
                set_slot_index(rc, 10, 2);
                break;
            case 14:
                set_slot_index(rc, 10, 0);
                break;
            case 15:
                set_slot_index(rc, 11, 2);
                latch[2] = 1;
                break;
            case 16:
                set_slot_index(rc, 11, 0);
                latch[2] = 0;
                break;
            default:
                break;
            }
        }
    } else if (t == 610 && (dev_u32(416) >> 18 & 1)) {
        // A slot that already holds the value is not written, so a repeated full status with the
        // same content does not count as a change.
        auto set_if = [&](int c, int slot, uint8_t v) {
            if (alarm_[c][slot] != v)
                set_slot_index(c, slot, v);
        };
        set_if(0, 8, element(r["HddStatus"], 0) == 1 ? 0 : 2);
        const uint32_t smart = r["IntelligentStatus"].asUInt();
        for (int c = 0; c < n; ++c) {
            uint8_t *seen = alarm_[c];
            // The first five bytes of the row are this pass's marks: 0 for slot 6, 1 for slot 7, 2
            // for slot 5, 3 for slot 10 and 4 for slot 11. They must start at zero, or a cause
            // from the previous status would keep its slot from being cleared below.
            std::memset(seen, 0, 5);
            const int rt = int(c < 32 ? element(r["RecordAllStatus"], Json::ArrayIndex(c))
                                      : element(r["RecordAllStatusExt"][Json::ArrayIndex((c - 32) / 32)],
                                                Json::ArrayIndex((c - 32) % 32)));
            auto bit = [&](const char *low, const char *ext) {
                if (c < 32)
                    return r[low].asUInt() >> c & 1;
                return element(r[ext], Json::ArrayIndex((c - 32) / 32)) >> ((c - 32) % 32) & 1;
            };
            // One code can stand for several causes at once, which is why the lists overlap. Code
            // 5 is in this list and the next and sets slots 6 and 7; code 17 is in all four lists
            // and sets slots 6, 7, 10 and 11.
            if (is_one_of(rt, {3, 5, 8, 10, 12, 13, 15, 17})) {
                seen[0] = 1;
                set_if(c, 6, 2);
            }
            if (is_one_of(rt, {4, 5, 9, 10, 11, 13, 16, 17})) {
                seen[1] = 1;
                set_if(c, 7, 2);
            }
            if (rt == 1) {
                seen[2] = 1;
                set_if(c, 5, 2);
            }
            // Tested after the recording code, so the live bit wins: code 3 together with a motion
            // bit writes 2 and then 1. Slot 7 works the same way.
            if (bit("MotionStatus", "MotionStatusExt")) {
                seen[0] = 1;
                set_if(c, 6, 1);
            }
            // Here the order is reversed. The recording test for slot 11 comes later, so code 7
            // together with this bit ends at 2, not 1. Slot 10 is also settled by its recording
            // test.
            if (bit("PirStatus", "PIRStatusExt")) {
                seen[4] = 1;
                set_if(c, 11, 1);
            }
            if (bit("IOStatus", "IOStatusExt")) {
                seen[1] = 1;
                set_if(c, 7, 1);
            }
            if (bit("IntelligentChnStatus", "IntelligentChnStatusExt")) {
                seen[3] = 1;
                set_if(c, 10, 1);
            }
            if (is_one_of(rt, {6, 11, 12, 13, 14, 15, 16, 17, 18})) {
                seen[3] = 1;
                set_if(c, 10, 2);
                copy_smart_slots(c, smart);
            } else if (smart != 0) {
                // IntelligentStatus is one word for the whole device, so a value other than 0
                // marks slot 10 on each channel whose code is not in the list above.
                seen[3] = 1;
                set_if(c, 10, 1);
                copy_smart_slots(c, smart);
            }
            if (is_one_of(rt, {7, 8, 9, 10, 14, 15, 16, 17})) {
                seen[4] = 1;
                set_if(c, 11, 2);
            }
            // Clears the slots that found no cause in this pass. It comes last and goes by the
            // marks, so an alarm that goes on is not set to 0 and raised again, which would look
            // like a change.
            const struct { int mark, slot; } unseen[] = {{0, 6}, {1, 7}, {2, 5}, {3, 10}, {4, 11}};
            for (auto &u : unseen)
                if (!seen[u.mark] && alarm_[c][u.slot] != 0)
                    set_slot_index(c, u.slot, 0);
        }
    }
    if (!alarm_changed_)
        return;
    Json::Value list = alarm_change_array();
    if (list.empty() || !connected_)
        return;
    alarm(out, "ZVSDKAlarmStatus", list);
    // The same list goes out twice, once as a bare array and once inside an object under
    // "alarm_list".
    Json::Value ex;
    ex["alarm_list"] = list;
    alarm(out, "ZVSDKAlarmStatusEx", ex);
}

// Maps a channel state to its online value. Device types 0 and 4 keep the value already stored.
// Otherwise states 2, 3 and 6 count as a camera: normally 1, but 0 when a channel below
// dev_info_[245] has video loss. With bit 25 of the slot's word at 52 set, states 3 and 6 give 3
// and any other state gives 0.
int device_connection::channel_value(int c, int state) const {
    const uint32_t dtype = device_type_copy_;
    if (dtype == 0 || dtype == 4)
        return online_ex_[size_t(c)];
    const bool camera = state == 2 || state == 3 || state == 6;
    if (camera && c < int(dev_info_[245]) && video_loss_[size_t(c)] != 0)
        return 0;
    // slots_ has the length of the last 611 reply's channel list, while c can be as high as the
    // tables allow, so the index is checked first.
    if (has_slots_ && size_t(c) < slots_.size() &&
        (rd<uint32_t>(slots_[size_t(c)].data(), 8 + 44) & 0x2000000)) {
        if (!camera || state == 2)
            return 0;
        return 3;
    }
    return camera ? 1 : 0;
}

void device_connection::update_channel_online_ex(unsigned short t, const Json::Value &r, outbox &out) {
    const uint32_t dtype = device_type_copy_;
    bool wrote = false;
    if (t == 611 && (dtype == 3 || dtype == 6)) {
        for (Json::ArrayIndex i = 0; i < r.size() && i < Json::ArrayIndex(kMaxChannels); ++i) {
            // The loss state is stored first because channel_value reads it for the same channel
            // on the next line.
            video_loss_[i] = uint32_t(r[i]["VLossState"].asInt());
            online_ex_[i] = channel_value(int(i), r[i]["CurChnState"].asInt());
            wrote = true;
        }
    } else if (t == 190) {
        const Json::Value &o = r.isMember("Data") ? r["Data"] : r;
        // Channel is an index here, not a mask. The casts turn 4294967295 into -1, which the test
        // below leaves out together with a status of -1.
        const int c = int(int32_t(uint32_t(o["Channel"].asInt64())));
        const int s = int(int32_t(o["Status"].asInt64()));
        // Only channels the tables hold: 0-255.
        if (c != -1 && s != -1 && c >= 0 && c < kMaxChannels) {
            // On device types 0 and 4 this writes back the stored value, yet the table is still
            // sent.
            online_ex_[size_t(c)] = channel_value(int(c), int(s));
            wrote = true;
        }
    } else if (t == 189) {
        for (const Json::Value &e : r) {
            const int c = e["ch"].asInt();
            const uint32_t s = e["state"].asUInt();
            if (c < 0 || c >= kMaxChannels)
                continue;
            video_loss_[size_t(c)] = s;
            // Channels from dev_info_[245] up only have their loss state stored; by themselves
            // they cause no online report.
            if (dtype == 6 && c < int(dev_info_[245])) {
                online_ex_[size_t(c)] = s != 0 ? 1 : 0;
                wrote = true;
            }
        }
    }
    // Without an alarm callback the tables are still up to date; just the report and its log line
    // are left out.
    if (!wrote || !alarm_cb_)
        return;
    Json::Value list(Json::arrayValue);
    std::string codes = "{";
    // Lists all channels, not just the changed ones, and an element's position is its channel
    // number. The log joins the values without separators, so 1, 0 and 3 appear as {103}.
    for (int c = 0; c < channel_count_locked(); ++c) {
        Json::Value e;
        e["online"] = online_ex_[size_t(c)];
        list.append(e);
        codes += std::to_string(online_ex_[size_t(c)]);
    }
    codes += "}";
    wrapper_log("[%s] ===channel_status:%s\n", name_.c_str(), codes.c_str());
    if (!list.empty())
        alarm(out, "ZVSDKChannelStatusEx", list);
}

} // namespace zvwrapper
