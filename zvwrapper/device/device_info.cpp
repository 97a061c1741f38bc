// The device information as the caller reads it: the login response, the channel
// status objects and the channel online reports.
#include "device/device_connection.h"

#include "api/text_helpers.h"
#include "device/record_bytes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zvwrapper {
namespace {

// Turns the raw device record and the channel records into the JSON the caller reads. Tables pair
// JSON keys with byte offsets; login_response_json walks them over its own copy of the device
// record, while channel_status_json reads a single channel slot at fixed offsets.
// report_channel_online runs with the connection's lock held: it refreshes online_ from the stored
// slots or from a message's change bits, then queues the list in the outbox rather than calling
// the caller itself. The offsets are the record layout, so a wrong one gives wrong values without
// an error.
enum class kind { u8, u16, u32, text };
// A value that occupies whole bytes, with k deciding how many are read from offset at. Nothing
// compares the offset with the record size, so an entry must end within the kDevInfoSize bytes.
struct plain_field {
    const char *key;
    size_t at;
    kind k;
    size_t width; // texts only
};

// The keys go into the JSON letter for letter, so respelling one changes what callers receive.
// Widths written as a difference run up to the next field: DeviceType takes 624 - 588 = 36 bytes
// and SerialNumber 720 - 624 = 96.
const plain_field kPlain[] = {
    {"DevVer", 8, kind::text, 36},
    {"DeviceName", 44, kind::text, 36},
    {"MacAddr", 80, kind::text, 36},
    {"DeviceID", 116, kind::u32, 0},
    {"UserSetRight", 120, kind::u32, 0},
    {"PreviewChannel", 124, kind::u32, 0},
    {"PlayBackChannel", 128, kind::u32, 0},
    {"BackupChannel", 132, kind::u32, 0},
    {"PtzControlChannel", 136, kind::u32, 0},
    {"UserPreview", 140, kind::u8, 0},
    {"UserPlayBack", 141, kind::u8, 0},
    {"UserBackup", 142, kind::u8, 0},
    {"UserPtzControl", 143, kind::u8, 0},
    {"UserKey", 160, kind::u32, 0},
    {"TotalFPS", 164, kind::u16, 0},
    {"ChannelNum", 166, kind::u8, 0},
    {"VideoFormat", 167, kind::u8, 0},
    {"AlarmInNum", 168, kind::u8, 0},
    {"AlarmOutNum", 169, kind::u8, 0},
    {"AIAnalyzeCap", 170, kind::u8, 0},
    {"AIAnalyzeChannels", 171, kind::u8, 0},
    {"SerialNum", 172, kind::u8, 0},
    {"ISAdmin", 173, kind::u8, 0},
    {"AudioNum", 174, kind::u8, 0},
    {"ResolutioFrameFix", 175, kind::u8, 0},
    {"PreviewOff", 176, kind::u8, 0},
    {"VideoCoverNum", 177, kind::u8, 0},
    {"SupportSpot", 178, kind::u8, 0},
    {"SubStreamMin", 179, kind::u8, 0},
    {"SubStreamMax", 180, kind::u8, 0},
    {"PlatformSupport", 181, kind::u8, 0},
    {"ChnInfoSize", 182, kind::u16, 0},
    {"SubStreamRestrict", 184, kind::u8, 0},
    {"DualtalkShowTag", 185, kind::u8, 0},
    {"RouterShowTag", 186, kind::u8, 0},
    {"LANShowTag", 187, kind::u8, 0},
    {"PlatFormShowTag", 188, kind::u32, 0},
    {"ProductName", 192, kind::text, 24},
    {"PlatFormSwitch", 216, kind::u32, 0},
    {"VideoActivateSwitch", 220, kind::u8, 0},
    {"MotionMode", 221, kind::u8, 0},
    {"ResolutionMode", 222, kind::u8, 0},
    {"HidePhonePage", 223, kind::u8, 0},
    {"UpgradeType", 224, kind::u8, 0},
    {"ElecLockFlag", 225, kind::u8, 0},
    {"TotalFPS_960", 226, kind::u16, 0},
    {"MaxPOENum", 233, kind::u8, 0},
    {"ChipNum", 235, kind::u8, 0},
    {"ProtocolType", 236, kind::u32, 0},
    {"AnalogChNum", 245, kind::u8, 0},
    {"PushType", 283, kind::u8, 0},
    {"RemoteSearchLogFlag", 286, kind::u8, 0},
    {"PageControl", 416, kind::u32, 0},
    {"PreviewNum", 430, kind::u8, 0},
    {"DefualtStream", 431, kind::u8, 0},
    {"PageControl2", 432, kind::u32, 0},
    {"WizardFlag", 460, kind::u8, 0},
    {"PirAreaMode", 461, kind::u8, 0},
    {"TalkMode", 462, kind::u8, 0},
    {"ControlBit", 464, kind::u32, 0},
    {"ControlBit2", 500, kind::u32, 0},
    {"ClientAutoLogoutTime", 508, kind::u32, 0},
    {"MaxCloudVideoUploadNum", 512, kind::u8, 0},
    {"UserId", 513, kind::u8, 0},
    {"PushInfoType", 548, kind::u32, 0},
    {"SupportEncAbility", 584, kind::u32, 0},
    {"DeviceType", 588, kind::text, 624 - 588},
    {"SerialNumber", 624, kind::text, 720 - 624},
    {"MaxCloudPictureUploadNum", 720, kind::u8, 0},
    {"MaxFtpVideoUploadNum", 721, kind::u8, 0},
    {"MaxFtpPictureUploadNum", 722, kind::u8, 0},
    {"sys_channel_num", 724, kind::u32, 0},
    {"SupportedModifIpcNetmode", 728, kind::u32, 0},
    {"DeviceName2", 736, kind::text, 128},
    {"mobileRemoteSettingProtocol", 864, kind::u32, 0},
    {"SupportRecordTypes", 868, kind::u32, 0},
};

// A value packed inside one byte. Only the byte at offset at is read, so shift plus width must not
// go past 8; bits beyond that would come out as 0.
struct bit_field {
    const char *key;
    size_t at;
    int shift, width;
};

// Entries that share a byte must not overlap. Byte 231, for instance, gives bits 0 to 3 to
// CloudeSGType and one bit each to the four flags after it.
const bit_field kBits[] = {
    {"WifiStatus", 228, 0, 1},
    {"RtspPageEnable", 228, 1, 1},
    {"FtpPageFlag", 228, 2, 1},
    {"c32PasswordFlag", 228, 3, 1},
    {"DeviceStatusFlag", 228, 4, 1},
    {"FileSystemFlag", 228, 5, 1},
    {"P2PUidFlag", 228, 6, 1},
    {"EmailFlagSwitch", 228, 7, 1},
    {"EmailScheduleFlag", 229, 0, 1},
    {"PtzHiddenFlag", 229, 1, 1},
    {"c3GFlagSwitch", 229, 2, 1},
    {"c3GFlag", 229, 3, 1},
    {"RecordTypeFlag", 229, 4, 1},
    {"SystemIDCtrl", 229, 5, 1},
    {"FtpPcSendFlag", 229, 6, 1},
    {"CloudStorageFlag", 229, 7, 1},
    {"AutoMaintenance", 230, 0, 1},
    {"CloudSGSerSwitch", 230, 1, 4},
    {"ShieldColorSetFlag", 230, 5, 1},
    {"IntelligentAnalysis", 230, 6, 1},
    {"RemoteUpgradeMode", 230, 7, 1},
    {"CloudeSGType", 231, 0, 4},
    {"CloudeStorageMode", 231, 4, 1},
    {"VBRFlag", 231, 5, 1},
    {"RemoteFtpUpgradeSupport", 231, 6, 1},
    {"MainStreamMutex", 231, 7, 1},
    {"NewAapterQTParamFlag", 232, 0, 1},
    {"PtzSupported", 232, 1, 1},
    {"PasswordSwitch", 232, 2, 2},
    {"NvrFlag", 232, 4, 2},
    {"MaintainUserEnabled", 232, 6, 1},
    {"showVersionFlag", 240, 5, 1},
    {"pppoeFlag", 240, 7, 1},
    {"hybirdDVRFlag", 244, 0, 4},
    {"customProtolFlag", 244, 5, 1},
    {"ZeroChFlag", 247, 1, 1},
    {"GetAlarmChns", 247, 2, 1},
    {"CoaxialFlag", 247, 3, 1},
    {"eSATAEnabled", 247, 4, 4},
    {"ForeignDomeFlag", 287, 1, 1},
    {"NewEmailTest", 287, 4, 1},
    {"UserNameFlag", 287, 5, 1},
};

// Each entry covers eight 32-bit words, 32 bytes from its offset: PreviewChannel_EX runs from 288
// to 319 and PlayBackChannel_EX starts at 320.
const struct {
    const char *key;
    size_t at;
} kWordArrays[] = {{"PreviewChannel_EX", 288},    {"PlayBackChannel_EX", 320}, {"BackupChannel_EX", 352},
                   {"PtzControlChannel_Ex", 384}, {"PreviewCovert", 516},      {"ControlBitArray", 552}};

// Tells whether an optional text is filled in, judging by its first byte alone. The limit of 128
// keeps the answer to ASCII whatever the locale, and a zero byte counts as not filled in.
bool alnum_first(const uint8_t *record, size_t at) {
    return record[at] < 128 && std::isalnum(record[at]);
}

} // namespace

// Builds the whole object from a snapshot, so a login that rewrites the record meanwhile cannot
// mix old and new fields in one response.
std::string device_connection::login_response_json() const {
    const std::array<uint8_t, kDevInfoSize> copy = device_info_copy();
    const uint8_t *d = copy.data();
    Json::Value r(Json::objectValue);
    // The first eight bytes are one 64-bit number, handed out as two 32-bit halves:
    // 0x0000000200000005 gives HighType 2 and LowType 5.
    const uint64_t head = rd<uint64_t>(d, 0);
    r["HighType"] = Json::UInt(head >> 32);
    r["LowType"] = Json::UInt(head & 0xFFFFFFFFu);
    for (const plain_field &f : kPlain) {
        switch (f.k) {
        case kind::u8:
            r[f.key] = Json::UInt(d[f.at]);
            break;
        case kind::u16:
            r[f.key] = Json::UInt(rd<uint16_t>(d, f.at));
            break;
        case kind::u32:
            r[f.key] = Json::UInt(rd<uint32_t>(d, f.at));
            break;
        case kind::text:
            r[f.key] = field_text(d, f.at, f.width);
            break;
        }
    }
    // Shifts the field down to bit 0 and masks it to its width. For CloudSGSerSwitch (shift 1,
    // width 4) a byte of 0x1A becomes 13, and 13 & 15 leaves 13.
    for (const bit_field &b : kBits)
        r[b.key] = Json::UInt((d[b.at] >> b.shift) & ((1u << b.width) - 1));
    for (auto &a : kWordArrays) {
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < 8; ++i)
            list.append(Json::UInt(rd<uint32_t>(d, a.at + size_t(i) * 4)));
        r[a.key] = list;
    }
    Json::Value fish;
    fish["isFishEye"] = Json::UInt(d[420]);
    fish["isSupportHard_dec"] = Json::UInt(d[421]);
    fish["curShowMode"] = Json::UInt(d[422]);
    fish["curStreamNum"] = Json::UInt(d[423]);
    fish["fishEyeflag"] = Json::UInt(d[424]);
    r["FishEye"] = fish;
    Json::Value focus;
    focus["mixZoomPosition"] = Json::UInt(rd<uint32_t>(d, 436));
    focus["maxZoomPosition"] = Json::UInt(rd<uint32_t>(d, 440));
    focus["mixFocusPosition"] = Json::UInt(rd<uint32_t>(d, 444));
    focus["maxFocusPosition"] = Json::UInt(rd<uint32_t>(d, 448));
    focus["PTZVersion"] = Json::UInt(d[452]);
    r["autoFocus"] = focus;
    // Type 52 is reported as 50 with UI52Type added, so a reader has to check that extra key to
    // tell the two apart. Every other value passes unchanged and without the key.
    if (d[234] == 52) {
        r["UiType"] = 50;
        r["UI52Type"] = true;
    } else {
        r["UiType"] = Json::UInt(d[234]);
    }
    // This key is present in every response, as an empty string when the record holds no id. The
    // field spans 282 - 248 = 34 bytes.
    r["p2pId"] = alnum_first(d, 248) ? field_text(d, 248, 282 - 248) : std::string();
    // Unlike p2pId, these three keys are left out altogether when the version text is not filled
    // in, so their absence is itself the answer.
    if (alnum_first(d, 876)) {
        r["http_api_version"] = field_text(d, 876, 16);
        r["https_port"] = Json::UInt(rd<uint32_t>(d, 872));
        r["support_http_api_config_net"] = Json::UInt(d[892]);
    }
    return write_json(r);
}

// Works only on the slot passed in and touches no connection state, so the slot must stay
// unchanged for the length of the call.
Json::Value device_connection::channel_status_json(const channel_slot &slot) const {
    // The status record begins 8 bytes into the slot. All offsets below count from there, as do
    // those in report_channel_online.
    const uint8_t *s = slot.data() + 8;
    Json::Value o;
    const uint64_t type = rd<uint64_t>(s, 0);
    o["DevTypeH"] = Json::UInt(type >> 32);
    o["DevTypeL"] = Json::UInt(type & 0xFFFFFFFFu);
    o["CurChnName"] = field_text(s, 8, 20);
    static const struct {
        const char *key;
        size_t at;
    } signed_bytes[] = {{"CurChnState", 28},   {"RecState", 29},   {"CurRecType", 30}, {"MDState", 31},
                        {"IOState", 32},       {"VLossState", 33}, {"HddState", 34},   {"MDSchedule", 35},
                        {"AlarmSchedule", 36}, {"chnMode", 176}};
    // These bytes are signed: 0xFF comes out as -1, not 255. The cast to int makes the JSON hold a
    // number.
    for (auto &b : signed_bytes)
        o[b.key] = int(int8_t(s[b.at]));
    o["ChannelNum"] = Json::UInt(s[37]);
    o["IPCDevTypeFlag"] = Json::UInt(s[38]);
    o["ProtocolType"] = Json::UInt(rd<uint32_t>(s, 40));
    o["Abilities"] = Json::UInt(rd<uint32_t>(s, 44));
    o["chnName_EX"] = field_text(s, 48, 128);
    o["u8WirelessIpcType"] = Json::UInt(s[177]);
    o["AbilitiesEx"] = Json::UInt(rd<uint32_t>(s, 184));
    Json::Value arr(Json::arrayValue);
    for (int i = 0; i < 8; ++i)
        arr.append(Json::UInt(rd<uint32_t>(s, 188 + size_t(i) * 4)));
    o["AbilitiesArr"] = arr;
    return o;
}

// Message 611 rebuilds every state from the slots already stored and ignores data; message 189
// carries changes only and is applied on top of online_. The lists name no channel: an element's
// position is its channel number.
void device_connection::report_channel_online(unsigned short type, const char *data, int size, outbox &out) {
    // The count comes from a single byte, at most 255, which keeps every index below the
    // kMaxChannels entries of online_.
    const int n = channel_count_locked();
    Json::Value list(Json::arrayValue);
    if (type == 611) {
        // Without stored slots there is nothing to judge by, so online_ keeps its earlier values
        // and no report is queued.
        if (!has_slots_)
            return;
        for (int c = 0; c < n && size_t(c) < slots_.size(); ++c) {
            const uint8_t *s = slots_[size_t(c)].data() + 8;
            // A channel is online when its state byte is 2 and its video loss byte is not 1; state
            // 2 with video loss 1 counts as offline.
            const bool on = s[28] == 2 && s[33] != 1;
            online_[size_t(c)] = on;
            Json::Value e;
            e["online"] = on;
            list.append(e);
        }
        // online_ has been updated by now even without a connection; only the report is held back.
        // This branch reports on each 611, changed or not.
        if (!list.empty() && connected_)
            alarm(out, "ZVSDKChannelStatus", list);
    } else if (type == 189) {
        // Copying into a zeroed buffer lets a short or absent message be read at full length: the
        // missing change bits are 0, so those channels keep their state. Bytes past 616 are
        // dropped.
        uint8_t rec[616] = {};
        if (data && size > 0)
            std::memcpy(rec, data, std::min<size_t>(size_t(size), sizeof rec));
        bool changed = false;
        for (int c = 0; c < n; ++c) {
            uint32_t change, loss;
            // The first 32 channels have their change bits in the word at 0 and their loss bits in
            // the word at 4.
            if (c < 32) {
                change = rd<uint32_t>(rec, 0) >> c & 1;
                loss = rd<uint32_t>(rec, 4) >> c & 1;
            } else {
                // Later channels use two word arrays starting at 28 and 60. Channel 70 gives 38:
                // word 1, bit 6, so its change bit is in the word at 32 and its loss bit in the
                // word at 64.
                const size_t word = size_t(c - 32) / 32;
                change = rd<uint32_t>(rec, 28 + word * 4) >> ((c - 32) % 32) & 1;
                loss = rd<uint32_t>(rec, 60 + word * 4) >> ((c - 32) % 32) & 1;
            }
            // A loss bit counts only when the change bit is set as well; otherwise the stored
            // state stands.
            if (change) {
                online_[size_t(c)] = !loss;
                changed = true;
            }
            // Unchanged channels are listed too, with their remembered state, so the caller gets a
            // full list and positions stay equal to channel numbers.
            Json::Value e;
            e["online"] = online_[size_t(c)] != 0;
            list.append(e);
        }
        if (changed && !list.empty() && connected_)
            alarm(out, "ZVSDKChannelStatus", list);
    }
}

} // namespace zvwrapper
