// Device reports to JSON values, binary smart reports to records, counting reports
// to numbers, and the event texts built from them.
#include "vsdk/zvsdk/zvsdk_reports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvsdk_pages.h"

namespace vsdk {
namespace zv {
namespace {

using nlohmann::json;

// A record copied into a zeroed buffer of its size: a short message reads as
// zeros beyond its end, a long one is cut.
class Record {
public:
    // Copies no more than recordSize bytes, and nothing at all for null or empty input. The
    // readers below do not check their offsets, so recordSize must cover the highest byte that the
    // caller will read.
    Record(const uint8_t *data, size_t size, size_t recordSize) : bytes_(recordSize, 0) {
        if (data && size)
            std::memcpy(bytes_.data(), data, std::min(size, recordSize));
    }
    uint8_t u8(size_t at) const { return bytes_[at]; }
    int8_t s8(size_t at) const { return static_cast<int8_t>(bytes_[at]); }
    // Low byte first: bytes E8 07 read as 0x07E8, which is 2024.
    uint16_t u16(size_t at) const { return uint16_t(bytes_[at] | bytes_[at + 1] << 8); }
    uint32_t u32(size_t at) const { return readU32(bytes_.data() + at); }
    int32_t i32(size_t at) const { return static_cast<int32_t>(u32(at)); }
    // The bytes up to the first zero, within the field.
    std::string text(size_t at, size_t width) const {
        // The search stops after width bytes, so a field filled to its end without a zero gives
        // exactly width characters and never runs into the next field.
        const char *p = reinterpret_cast<const char *>(bytes_.data() + at);
        const void *end = std::memchr(p, 0, width);
        return std::string(p, end ? static_cast<const char *>(end) - p : width);
    }
    // Year (16 bits), then month, day, hour, minute and second.
    std::string date(size_t at) const {
        // The widest result is a five-digit year and five three-digit bytes with their dashes, 25
        // characters and the ending zero, so it fits. Values are printed as they come, without a
        // calendar check; a zeroed record gives 0000-00-00-00-00-00.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d-%02d-%02d", u16(at), u8(at + 2), u8(at + 3),
                      u8(at + 4), u8(at + 5), u8(at + 6));
        return buf;
    }
    // Reads count consecutive 32-bit words, so the record must reach at + 4 * count.
    json words(size_t at, int count) const {
        json a = json::array();
        for (int k = 0; k < count; ++k)
            a.push_back(u32(at + 4 * size_t(k)));
        return a;
    }
    // Channel c's bit of the words at low (channels 0-31) and high (32 and up).
    bool channelBit(size_t low, size_t high, int c) const {
        // Channel 5 is bit 5 of the word at low. Channel 40 is bit 8 of the word at high, and
        // channel 64 is bit 0 of the word four bytes after it.
        if (c < 32)
            return (u32(low) >> c) & 1;
        return (u32(high + 4 * size_t((c - 32) / 32)) >> ((c - 32) % 32)) & 1;
    }
    // Status words lie at 4 and from 60, mask words at 0 and from 28. A channel count comes from
    // one byte, so the highest channel is 254 and uses the seventh high word: bytes 84-87 for
    // status and 52-55 for the mask. Both stay clear of the next field and inside a long record.
    bool statusBit(int c) const { return channelBit(4, 60, c); }
    bool maskBit(int c) const { return channelBit(0, 28, c); }

private:
    std::vector<uint8_t> bytes_;
};

// The two alarm layouts. They agree up to the date at byte 8 and place the later fields
// differently, so an offset from one must not be used with the other.
constexpr size_t kLongRecord = 616;
constexpr size_t kShortRecord = 36;

// Serves as name table and as membership test: buildDeviceReport sends a type to buildAlarm
// exactly when this is not null. A type added here therefore no longer reaches the switch in
// buildDeviceReport.
const char *alarmFamilyName(uint16_t type) {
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

// Needs a record of kLongRecord bytes, as AbilitiesEx is read at 560. With box set, two more flags
// are taken from bits 0 and 1 of byte 99: a value of 2 gives bBoxEnable false and bBoxDisplay
// true.
json longAlarm(const Record &r, bool box) {
    json o;
    o["Channel"] = r.u32(0);
    o["Channel_EX"] = r.words(28, 8);
    o["Status"] = r.i32(4);
    o["AlarmTime"] = r.date(8);
    o["ProtocolType"] = r.u32(20);
    o["Abilities"] = r.u32(24);
    o["AbilitiesEx"] = r.u32(560);
    o["AlarmType"] = r.u32(100);
    o["IPCDevTypeFlag"] = r.u32(92);
    o["MsgValidFlagIPCWeb"] = r.u8(96);
    if (box) {
        o["bBoxEnable"] = (r.u8(99) & 1) != 0;
        o["bBoxDisplay"] = (r.u8(99) & 2) != 0;
    }
    return o;
}

// The same keys as longAlarm without Channel_EX and the box flags. AbilitiesEx takes bytes 32-35,
// the last four of the short record, and IPCDevTypeFlag is a single byte here instead of a word.
json shortAlarm(const Record &r) {
    json o;
    o["Channel"] = r.u32(0);
    o["Status"] = r.i32(4);
    o["AlarmTime"] = r.date(8);
    o["ProtocolType"] = r.u32(16);
    o["Abilities"] = r.u32(20);
    o["AbilitiesEx"] = r.u32(32);
    o["AlarmType"] = r.u32(24);
    o["IPCDevTypeFlag"] = r.u8(28);
    o["MsgValidFlagIPCWeb"] = r.u8(29);
    return o;
}

// The alarm family's builder, chosen by the kind of device.
bool buildAlarm(const ZvDeviceFacts &f, uint16_t type, const uint8_t *data, size_t size, std::string &name,
                json &value) {
    // The type must be one that alarmFamilyName knows, because a std::string cannot be assigned
    // from a null pointer; the caller has checked that. Here extendedRecords picks the layout, and
    // only the long one carries the box flags.
    if (f.kind == 4 || (f.kind == 6 && type == 272)) {
        name = alarmFamilyName(type);
        if (f.extendedRecords)
            value = longAlarm(Record(data, size, kLongRecord), true);
        else
            value = shortAlarm(Record(data, size, kShortRecord));
        return true;
    }
    // Reports of kind 3 get this one name whatever their type, and the long layout is used without
    // looking at extendedRecords. For kind 6 only types 272 (handled above) and 251 build a value.
    if (f.kind == 3 || (f.kind == 6 && type == 251)) {
        name = "MsgAlarmIntManage";
        value = longAlarm(Record(data, size, kLongRecord), false);
        return true;
    }
    return false;
}

// Lists every channel from 0 to channels - 1, whatever the mask says. The bit is cast so that the
// JSON holds 0 or 1 instead of false or true. With no channels the array is empty, which
// buildDeviceReport turns into false.
json perChannelStatus(const Record &r, int channels) {
    json a = json::array();
    for (int c = 0; c < channels; ++c)
        a.push_back({{"Channel", c}, {"Status", int32_t(r.statusBit(c))}});
    return a;
}

// Gives one of three shapes: a flat object from the long record, an object wrapped in "Data" from
// the short record for kind 3, or null for other devices. The null makes buildDeviceReport return
// false.
json devStatReport(const ZvDeviceFacts &f, const uint8_t *data, size_t size) {
    if (f.extendedRecords) {
        const Record r(data, size, kLongRecord);
        json o;
        o["Channel"] = r.u32(0);
        o["Status"] = r.i32(4);
        o["AlarmTime"] = r.date(8);
        o["RecState"] = r.s8(16);
        o["CurRecType"] = r.s8(17);
        o["Schedule"] = r.s8(18);
        o["RecEnable"] = r.s8(19);
        o["ProtocolType"] = r.u32(20);
        o["Abilities"] = r.u32(24);
        o["IPCDevTypeFlag"] = r.u32(92);
        o["InputNum"] = r.u8(97);
        o["OutputNum"] = r.u8(98);
        // Byte 552 is given out under both keys.
        o["chnMode"] = r.u8(552);
        o["bChnMode"] = r.u8(552);
        o["AbilitiesEx"] = r.u32(560);
        o["u8WirelessIpcType"] = r.u8(564);
        return o;
    }
    if (f.kind != 3)
        return json();
    const Record r(data, size, kShortRecord);
    json d;
    d["Channel"] = r.u32(0);
    d["Status"] = r.i32(4);
    d["AlarmTime"] = r.date(8);
    d["ProtocolType"] = r.u32(16);
    d["Abilities"] = r.u32(20);
    d["AbilitiesEx"] = r.u32(32);
    d["IPCDevTypeFlag"] = r.u8(28);
    return json{{"Data", d}};
}

// Null and plain scalars count as empty too, so only an object or array with at least one entry is
// accepted as a report's value.
bool isEmptyValue(const json &v) {
    return !(v.is_object() || v.is_array()) || v.empty();
}

} // namespace

// Reads as far as byte 247 without a null or size check, so the caller must pass a block that
// reaches it. The mask drops the high half of byte 5: 0x14 gives kind 4.
ZvDeviceFacts deviceFactsOf(const uint8_t *devInfo) {
    ZvDeviceFacts f;
    f.kind = devInfo[5] & 0x0F;
    f.channelCount = devInfo[166];
    f.extendedRecords = (devInfo[247] & 4) != 0;
    return f;
}

// Clears both outputs, lets buildAlarm answer for the alarm family, and otherwise decodes by type
// through a zero-padded Record. After false the name may already be set, as for type 184 on a
// device without channels, so callers must go by the return value.
bool buildDeviceReport(const ZvDeviceFacts &f, uint16_t type, const uint8_t *data, size_t size,
                       std::string &name, json &value) {
    if (!data)
        size = 0;
    value = json();
    name.clear();
    // The answer of buildAlarm is final and skips the emptiness check at the end; the objects it
    // builds always have entries.
    if (alarmFamilyName(type))
        return buildAlarm(f, type, data, size, name, value);
    const int channels = f.channelCount;
    switch (type) {
    case 113: {
        // The size is where the last field ends: serialNumber starts at 48 and is 480 wide.
        const Record r(data, size, 528);
        name = "ZVNetMsgLoginForbidIP";
        value = {{"times", r.i32(4)},  {"Year", r.u16(8)},      {"Month", r.u8(10)},
                 {"Day", r.u8(11)},    {"Hour", r.u8(12)},      {"Minute", r.u8(13)},
                 {"Second", r.u8(14)}, {"mac", r.text(16, 32)}, {"serialNumber", r.text(48, 480)}};
        break;
    }
    // Two types share one body and differ only in the name.
    case 184:
    case 274:
        name = type == 184 ? "MsgChargePower" : "MsgAudioReport";
        value = perChannelStatus(Record(data, size, kLongRecord), channels);
        break;
    case 185: {
        const Record r(data, size, kLongRecord);
        name = "MsgPowerChange";
        value = json::array();
        // One byte for each channel from 104 on. The highest channel, 254, reads byte 358, well
        // inside the long record.
        for (int c = 0; c < channels; ++c)
            value.push_back({{"Channel", c}, {"PowerStat", r.u8(104 + size_t(c))}});
        break;
    }
    case 189: {
        if (f.kind != 6)
            return false;
        const Record r(data, size, kLongRecord);
        name = "MsgVLossAlarm";
        value = json::array();
        // The mask decides which channels are listed and the status word gives their state. With
        // mask 5 and status 4, channel 0 is listed with state 0 and channel 2 with state 1. An
        // empty mask leaves an empty array, and the report then counts as not built.
        for (int c = 0; c < channels; ++c)
            if (r.maskBit(c))
                value.push_back({{"ch", c}, {"state", int32_t(r.statusBit(c))}});
        break;
    }
    case 190:
        name = "MsgDevStatReport";
        // May be null for this kind of device; the check after the switch then returns false
        // although the name is set.
        value = devStatReport(f, data, size);
        break;
    case 203: {
        const Record r(data, size, 4);
        name = "MsgFtpUpgradeAlarm";
        value = {{"pos", r.u8(0)}, {"status", r.u8(1)}};
        break;
    }
    case 207: {
        const Record r(data, size, 20);
        name = "MsgVideoHideAlarm";
        value = {
            {"Channel", r.u32(0)}, {"Status", r.u32(4)}, {"AlarmTime", r.date(8)}, {"RecState", r.s8(16)}};
        break;
    }
    case 212: {
        const Record r(data, size, 32);
        name = "MsgRecordStatusReport";
        value = {{"Type", r.u32(0)},
                 {"AlarmTime", r.date(4)},
                 {"Channel", r.u32(12)},
                 {"RecordStatus", r.u8(16)},
                 {"AllChanRecState", r.u32(20)}};
        break;
    }
    case 213: {
        const Record r(data, size, 44);
        name = "MsgHddStatusReport";
        // The channel is a fixed 0, not read from the record. The date starts at 36 and uses seven
        // bytes, which is why the record is 44 long.
        value = {{"HddStatus", r.u8(0)}, {"HddSN", r.text(4, 32)}, {"Channel", 0}, {"AlarmTime", r.date(36)}};
        break;
    }
    case 252: {
        const Record r(data, size, 16);
        name = "MsgAlarmFishEyeIpcStat";
        value = {{"curStreamNum", r.u8(2)}};
        break;
    }
    case 253: {
        const Record r(data, size, 56);
        name = "MsgAlarmPTZIpcStat";
        value = {{"ChannelMask", r.u32(4)},    {"curZoomValue", r.u32(8)}, {"zoomStep", r.u32(12)},
                 {"curFocusValue", r.u32(16)}, {"focusStep", r.u32(20)},   {"autoFocusState", r.u8(24)}};
        break;
    }
    case 255: {
        const Record r(data, size, 264);
        name = "MsgChNameChange";
        value = {{"chn", r.u32(4)}, {"Name", r.text(8, 256)}};
        break;
    }
    case 256: {
        const Record r(data, size, 264);
        name = "MsgDevNameChange";
        value = {{"Name", r.text(8, 256)}};
        break;
    }
    case 257: {
        const Record r(data, size, 140);
        name = "MsgDevParamChangeReport";
        value = {{"chn", r.u32(4)}, {"pageType", r.u32(8)}};
        break;
    }
    case 258: {
        const Record r(data, size, 72);
        name = "MsgDevPreviewChangeReport";
        value = {{"chn", r.u32(4)},
                 {"FloodLightMode", r.u8(8)},
                 {"FloodLightValue", r.u8(9)},
                 {"AudioAlarmSwitch", r.u8(10)},
                 {"FlashLight", r.u8(11)},
                 {"LineOutVolume", r.u8(12)},
                 {"FlashFrequency", r.u8(13)},
                 {"isDualtalkWorking", r.u8(14)}};
        break;
    }
    case 259: {
        const Record r(data, size, kLongRecord);
        name = "MsgDevChModeReport";
        json modes = json::array();
        // All listed channels get the same mode, byte 552; the mask only selects them. Unlike type
        // 189, an empty mask still builds a report, because the object around the empty array has
        // an entry.
        for (int c = 0; c < channels; ++c)
            if (r.maskBit(c))
                modes.push_back({{"Channel", c}, {"bChnMode", r.u8(552)}});
        value = {{"arrChMode", modes}};
        break;
    }
    case 279: {
        const Record r(data, size, 312);
        name = "RovEriDURozizUrared";
        json users = json::array();
        // Seven entries of 40 bytes, each with eight words and then one byte at 32. The last
        // starts at 240 and ends at 280, where the PreviewCovert words begin; those end at 312,
        // the record size.
        for (size_t j = 0; j < 7; ++j)
            users.push_back({{"PreviewChannel", r.words(40 * j, 8)}, {"UserPreview", r.u8(40 * j + 32)}});
        value = {{"PreviewCovert", r.words(280, 8)}, {"alluser", users}};
        break;
    }
    case 615: {
        // Versions appear twice, in 8-byte fields at the start and in 32-byte fields after the
        // message. Both pairs are passed on.
        const Record r(data, size, 1056);
        name = "MsgGetRemoteParam";
        value = {{"OldVersion", r.text(0, 8)},      {"NewVersion", r.text(8, 8)},
                 {"model", r.text(16, 16)},         {"message", r.text(32, 512)},
                 {"OldVersionEX", r.text(544, 32)}, {"NewVersionEX", r.text(576, 32)}};
        break;
    }
    default:
        // 205, 206, 254, 275 and every type not listed build nothing.
        return false;
    }
    // Catches the cases above that ended with a null value or an empty array.
    return !name.empty() && !isEmptyValue(value);
}

std::string compactJson(const json &value) {
    // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
    // The default error handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ------------------------------------------------------------------ smart reports

uint8_t smartObjectType(uint8_t kind, uint8_t subKind) {
    // A subKind of 0 passes the kind through unchanged, even above 7. Otherwise only kinds 3 and 4
    // are told apart: kind 3 gives 3 or 5 and kind 4 gives 4 or 6 for subKind 1 and 2. The rest
    // becomes 7, for example kind 1 with subKind 1.
    switch (subKind) {
    case 0:
        return kind;
    case 1:
        return kind == 3 ? 3 : kind == 4 ? 4 : 7;
    case 2:
        return kind == 3 ? 5 : kind == 4 ? 6 : 7;
    default:
        return 7;
    }
}

// Walks the report with one position: report header, then for each item its header and picture
// blocks, then the background block. Results gather in a local report and reach out only at the
// end, so a report dropped halfway leaves out empty instead of partly filled.
bool decodeSmartReport(const uint8_t *p, size_t size, SmartReport &out) {
    out = SmartReport();
    // Byte 10, the background flag, is the last byte read before the lengths are checked.
    if (!p || size < 11)
        return false;
    // Held in 64 bits, so that adding 32-bit lengths to a position cannot wrap around and slip
    // past the size checks.
    const uint64_t headerLength = readU32(p);
    const uint32_t itemCount = readU32(p + 4);
    const uint16_t version = uint16_t(p[8] | p[9] << 8);
    const bool hasBackground = p[10] != 0;
    if (headerLength > size || version < 2)
        return false;
    // A count of 0 with a background holds no item (and no wrapped count).
    const uint64_t items = hasBackground && itemCount > 0 ? itemCount - 1 : (hasBackground ? 0 : itemCount);
    uint64_t pos = headerLength;
    // A block of len bytes at pos, into `into` (or skipped); false when it does not fit.
    auto take = [&](int32_t len, std::string *into) {
        // A zero or negative length means that the block is absent. That counts as success and
        // leaves the position alone.
        if (len <= 0)
            return true;
        if (pos + uint64_t(len) > size)
            return false;
        if (into)
            into->assign(reinterpret_cast<const char *>(p + pos), size_t(len));
        // Skipped blocks move the position as well; otherwise the next block would be read from
        // the middle of this one.
        pos += uint64_t(len);
        return true;
    };
    SmartReport report;
    for (uint64_t i = 0; i < items; ++i) {
        if (pos + 4 > size)
            return false;
        const uint64_t itemHeaderLength = readU32(p + pos);
        // Each item takes at least its length word, so a forged count ends at the report's end.
        if (itemHeaderLength < 4 || pos + itemHeaderLength > size)
            return false;
        // Fields beyond a short item header read as zero. A 60-byte header, for example, has no
        // lengths at 64 and 68, so those two blocks count as absent. Bytes beyond 112 are ignored,
        // yet the position still moves by the full stated length.
        uint8_t h[112] = {};
        std::memcpy(h, p + pos, size_t(std::min<uint64_t>(itemHeaderLength, sizeof h)));
        pos += itemHeaderLength;

        SmartSnapRecord r;
        r.channel = static_cast<int32_t>(readU32(h + 4));
        r.snapId = readU32(h + 16);
        // The 16-bit year counts from 2000, so 24 stands for 2024.
        r.startTime = static_cast<uint32_t>(
            calendarToEpochSeconds(2000 + (h[36] | h[37] << 8), h[38], h[39], h[40], h[41], h[42]));
        r.endTime = static_cast<uint32_t>(
            calendarToEpochSeconds(2000 + (h[44] | h[45] << 8), h[46], h[47], h[48], h[49], h[50]));
        // An end time that comes out as 0 is replaced by the start time, so the record does not
        // end in 1970.
        if (r.endTime == 0)
            r.endTime = r.startTime;
        r.kind = h[54];
        r.subKind = h[57];
        r.objectType = smartObjectType(r.kind, r.subKind);
        const int32_t image1 = static_cast<int32_t>(readU32(h + 8));
        const int32_t image2 = static_cast<int32_t>(readU32(h + 12));
        const int32_t feature = static_cast<int32_t>(readU32(h + 64));
        const int32_t image3 = static_cast<int32_t>(readU32(h + 68));

        // The kind decides where the first picture goes. For kinds above 6 this stays null, and
        // the picture is stepped over without being kept.
        std::string *first = nullptr;
        if (r.kind == 0)
            first = &r.faceImage;
        else if (r.kind == 1 || r.kind == 3 || r.kind == 5)
            first = &r.objectImageA;
        else if (r.kind == 2 || r.kind == 4 || r.kind == 6)
            first = &r.objectImageB;
        // The blocks lie in this order, so the calls must keep it. The second picture is kept only
        // for kind 0, as the body image, but is stepped over for the others.
        if (!take(image1, first) || !take(image2, r.kind == 0 ? &r.bodyImage : nullptr))
            return false;
        // From version 3 on a feature block follows. It is not stored, but it must be passed to
        // reach the picture behind it.
        if (version >= 3 && !take(feature, nullptr))
            return false;
        // From version 4 on a third picture closes the item. It becomes the record's own scene for
        // kinds up to 6.
        if (version >= 4 && !take(image3, r.kind <= 6 ? &r.sceneImage : nullptr))
            return false;
        (r.kind == 0 ? report.faces : report.objects).push_back(std::move(r));
    }
    if (hasBackground) {
        if (pos + 4 > size)
            return false;
        const uint64_t blockLength = readU32(p + pos);
        if (pos + blockLength > size)
            return false;
        // A block header too short for the picture length names no picture.
        uint8_t b[12] = {};
        // The picture length is at byte 8 of the block header, and the picture itself starts after
        // the whole header, whatever length that states.
        std::memcpy(b, p + pos, size_t(std::min<uint64_t>(blockLength, sizeof b)));
        pos += blockLength;
        const int32_t pictureLength = static_cast<int32_t>(readU32(b + 8));
        if (pictureLength > 0) {
            if (!take(pictureLength, &report.background))
                return false;
            // Records without a scene are marked instead of given a copy, so the background is
            // held once for all of them.
            for (auto *list : {&report.faces, &report.objects})
                for (SmartSnapRecord &r : *list)
                    if (r.sceneImage.empty())
                        r.sceneIsBackground = true;
        }
    }
    out = std::move(report);
    return true;
}

namespace {

// The background arrives already encoded, so one encoding can serve every record of a report. An
// empty result means no scene, and the callers then leave the key out.
std::string scene64(const SmartSnapRecord &r, const std::string &background64) {
    if (r.sceneIsBackground)
        return background64;
    return r.sceneImage.empty() ? std::string() : base64Encode(r.sceneImage);
}

// Prefers A and falls back to B, which may be empty too. The result refers into r and must not
// outlive it.
const std::string &objectImage(const SmartSnapRecord &r) {
    return r.objectImageA.empty() ? r.objectImageB : r.objectImageA;
}

// The common envelope of the events: source and data as one compact object.
std::string eventText(const char *source, json data) {
    return compactJson(json{{"source", source}, {"data", std::move(data)}});
}

} // namespace

std::string faceEventText(const SmartSnapRecord &r, const std::string &background64) {
    // Starts as an object, so that a record without pictures is written with {} and not null. Each
    // picture key appears only when there is a picture for it.
    json data = json::object();
    if (!r.faceImage.empty())
        data["faceImage"] = base64Encode(r.faceImage);
    if (!r.bodyImage.empty())
        data["bodyImage"] = base64Encode(r.bodyImage);
    const std::string scene = scene64(r, background64);
    if (!scene.empty())
        data["fullImage"] = scene;
    return eventText("CAM_FACE_EVENT", std::move(data));
}

std::string humanEventText(const SmartSnapRecord &r, const std::string &background64) {
    json data = json::object();
    if (!objectImage(r).empty())
        data["objectImage"] = base64Encode(objectImage(r));
    const std::string scene = scene64(r, background64);
    if (!scene.empty())
        data["fullImage"] = scene;
    return eventText("CAM_HUMAN_EVENT", std::move(data));
}

std::string objectDebugText(const SmartSnapRecord &r, const std::string &background64) {
    // A bare object without the source and data envelope. Type is the value worked out by
    // smartObjectType, not the raw kind, and the scene is written under Background whether it is
    // the record's own or the shared one.
    json o;
    o["SnapId"] = r.snapId;
    o["Chn"] = r.channel;
    o["StartTime"] = r.startTime;
    o["EndTime"] = r.endTime;
    o["Type"] = r.objectType;
    if (!objectImage(r).empty())
        o["ObjectImage"] = base64Encode(objectImage(r));
    const std::string scene = scene64(r, background64);
    if (!scene.empty())
        o["Background"] = scene;
    return compactJson(o);
}

// ------------------------------------------------------------------ counting reports

std::vector<CrossCount> decodeCrossCountReport(const uint8_t *p, size_t size) {
    std::vector<CrossCount> out;
    // Six bytes hold the offset of the first record and the 16-bit record count.
    if (!p || size < 6)
        return out;
    const uint64_t first = readU32(p);
    const uint16_t count = uint16_t(p[4] | p[5] << 8);
    if (first > size || count == 0)
        return out;
    uint64_t pos = first;
    for (uint16_t i = 0; i < count; ++i) {
        // A record needs 20 bytes: its own length and four counts. When they are not there the
        // loop ends, and the records read so far are still returned.
        if (pos + 20 > size)
            break;
        const uint32_t recordSize = readU32(p + pos);
        // Also stops at a length of 0, which would otherwise read the same record again until the
        // count ran out.
        if (recordSize < 20)
            break;
        out.push_back(CrossCount{readU32(p + pos + 4), readU32(p + pos + 8), readU32(p + pos + 12),
                                 readU32(p + pos + 16)});
        // Steps by the stated length, so extra bytes in longer records are passed over. With the
        // first record at 8 and lengths of 24, records start at 8 and 32; in a report of 50 bytes
        // the second would need 52, so only one is returned.
        pos += recordSize;
    }
    return out;
}

std::string crossCountEventText(int64_t in, int64_t out, int64_t totalIn, int64_t totalOut) {
    return eventText("CAM_CROSS_COUNTING_EVENT",
                     json{{"in", in}, {"out", out}, {"total_in", totalIn}, {"total_out", totalOut}});
}

// The explicit empty object makes data print as {} instead of null.
std::string emptyEventText(const std::string &eventName) {
    return compactJson(json{{"source", eventName}, {"data", json::object()}});
}

} // namespace zv
} // namespace vsdk
