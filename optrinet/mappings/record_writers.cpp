/*
 * Turns the record a caller passes to a configuration set into the JSON text sent to the device.
 * RegisterConfigurationWriters ties configuration names to writer functions, each taking a
 * SetRecordView and filling a string. A writer first takes the caller's bytes into a work copy or
 * rebuilds a record from fixed offsets, then converts texts to UTF-8 where its row needs it, and
 * last hands the record to TExchangeAL. The channel in the view picks the layout for the writers
 * that have both: -1 means all channels, other values mean one record at the start of the buffer.
 */
#include "mappings/record_writers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "exchange/message_records.h"
#include "exchange/record_registry.h"
#include "exchange/server_records.h"
#include "exchange/text_fields.h"
#include "mappings/ability_records.h"
#include "mappings/alarm_records.h"
#include "mappings/analysis_records.h"
#include "mappings/calibration_records.h"
#include "mappings/camera_records.h"
#include "mappings/device_texts.h"
#include "mappings/encode_records.h"
#include "mappings/face_capture_records.h"
#include "mappings/face_door_records.h"
#include "mappings/general_records.h"
#include "mappings/human_wifi_records.h"
#include "mappings/image_info_records.h"
#include "mappings/mobile_access_records.h"
#include "mappings/net_platform_records.h"
#include "mappings/network_service_records.h"
#include "mappings/platform_access_records.h"
#include "mappings/remote_device_records.h"
#include "mappings/serial_vehicle_records.h"
#include "mappings/smart_detection_records.h"
#include "mappings/snapshot_records.h"
#include "mappings/widget_records.h"

namespace {

// The caller's bytes from offset on as a zeroed record of the type: a short buffer
// leaves the rest zero, a long one is read only as far as the type goes. The
// record is a work copy: conversions never reach the caller's buffer.
template <typename T> std::unique_ptr<T> Copy(const SetRecordView &v, size_t offset = 0) {
    // Filling a record by memcpy is only defined for trivially copyable types. Records holding
    // strings or vectors, such as Net3GConfig or NetDecorderConfig_V3, stop the build here and
    // need a writer that rebuilds them field by field.
    static_assert(std::is_trivially_copyable<T>::value, "a plain record");
    auto record = std::make_unique<T>();
    // Clears padding and whatever the type's own initialisers set, so a byte the caller did not
    // pass is 0 and not a default of the type.
    std::memset(record.get(), 0, sizeof(T));
    // The length test must come before the subtraction: both are unsigned, so an offset past the
    // end would wrap to a huge size.
    if (v.data && v.length > offset)
        std::memcpy(record.get(), v.data + offset, std::min(sizeof(T), v.length - offset));
    return record;
}

// Shared last step of the enveloped forms. The name in the text comes from the view and not from
// the record type, which is why one type can serve several configuration names. It returns true
// unconditionally so that writers can return its result directly; a short buffer is not reported
// as a failure.
template <typename T>
bool Envelope(const SetRecordView &v, const T &record, std::string *text, int32_t opt = 0) {
    TExchangeAL<T>::buildRequest(v.sessionId, &record, v.fullName, text, opt);
    return true;
}

// Form E: the envelope of the record under the full name.
template <typename T> bool E(const SetRecordView &v, std::string *text) {
    return Envelope(v, *Copy<T>(v), text);
}

// Form EA: the all-channel record for channel -1, the one-channel record otherwise.
template <typename One, typename All> bool EA(const SetRecordView &v, std::string *text) {
    return v.channel == -1 ? E<All>(v, text) : E<One>(v, text);
}

// Channel-count one-channel records of the caller's array of 32.
template <typename One> std::vector<One> Channels(const SetRecordView &v) {
    // Room for 32 records whatever the channel count is, so entries the caller's buffer does not
    // reach still exist and are zero. With 100-byte records and a length of 250, records 0 and 1
    // are full, record 2 has its first 50 bytes and records 3 to 31 are zero.
    std::vector<One> records(32);
    std::memset(static_cast<void *>(records.data()), 0, records.size() * sizeof(One));
    if (v.data)
        std::memcpy(static_cast<void *>(records.data()), v.data,
                    std::min(v.length, records.size() * sizeof(One)));
    return records;
}

// Form BA: channel -1 a bare array of channel-count records, else form E.
template <typename One> bool BA(const SetRecordView &v, std::string *text) {
    // A one-channel caller passes just that channel's record, so it is read from offset 0 and not
    // from channel times the record size.
    if (v.channel != -1)
        return E<One>(v, text);
    const std::vector<One> records = Channels<One>(v);
    // Session id and full name are not passed on here: the text for all channels is the array
    // alone, unlike the enveloped text of the one-channel case.
    TExchangeAL<One>::toJson(records.data(), text, v.channelCount);
    return true;
}

// "Simplify.Encode": form R with "Ret" 0, one element for a channel, channel-count
// elements for all of them.
bool SimplifiedEncoders(const SetRecordView &v, std::string *text) {
    const std::vector<SimplifyEncodeConfig> all = Channels<SimplifyEncodeConfig>(v);
    EncodeConfigAll_SIMPLIIFY set;
    // For one channel the first record is taken whatever the channel's number is. Channel 3 gives
    // record 0 and a count of 1; channel -1 on an 8-channel device gives records 0 to 7 and a
    // count of 8.
    set.channels.assign(all.begin(), all.begin() + (v.channel == -1 ? v.channelCount : 1));
    TExchangeAL<EncodeConfigAll_SIMPLIIFY>::buildRequestWithRet(v.sessionId, 0, &set, v.fullName, text,
                                                                int(set.channels.size()));
    return true;
}

// "SmartFace.Common": the all-channel envelope carries the channel count as "opt".
bool FaceCapture(const SetRecordView &v, std::string *text) {
    // The one-channel envelope keeps the default "opt" of 0; only the all-channel record below
    // passes the channel count.
    if (v.channel != -1)
        return E<SDK_FA_SNAP_FACE_CONFIG_S>(v, text);
    return Envelope(v, *Copy<SDK_FA_SNAP_FACE_CONFIG_ALL_S>(v), text, v.channelCount);
}

// "AVEnc.EncodeStaticParam": one channel's 24 bytes are all a one-channel caller
// passes, so only channel -1 reads the 768-byte array.
bool StaticParams(const SetRecordView &v, std::string *text) {
    return EA<EncodeStaticParam, EncodeStaticParamAll>(v, text);
}

// "AVEnc.VideoWidget": always the bare array of channel-count entries, titles in UTF-8.
bool VideoWidgets(const SetRecordView &v, std::string *text) {
    std::vector<VideoWidgetConfig> widgets = Channels<VideoWidgetConfig>(v);
    // Titles are converted in the vector, before toJson reads them. Entries from the channel count
    // on are not written out, so they are left unconverted.
    for (int32_t i = 0; i < v.channelCount; ++i)
        FieldToUtf8(widgets[size_t(i)].Name, sizeof widgets[size_t(i)].Name);
    TExchangeAL<VideoWidgetConfig>::toJson(widgets.data(), text, v.channelCount);
    return true;
}

// The texts of all channels in one enveloped record, whatever channel the view names. Every
// channel's lines are converted, including those the caller's buffer did not reach, which are zero
// by then.
bool OsdTexts(const SetRecordView &v, std::string *text) {
    auto osd = Copy<OSDInfoConfigAll>(v);
    // The width is written out as 64 because the loop variable is a char pointer: sizeof on it
    // would give the size of the pointer and not of the text field. PersonAttributes writes 32 for
    // the same reason.
    for (OSDInfoConfig &channel : osd->channels)
        for (char *info : channel.Info)
            FieldToUtf8(info, 64);
    return Envelope(v, *osd, text);
}

// Form E with a single conversion: the host name becomes UTF-8 in the copy, the other fields go
// out as the caller gave them.
bool NetCommon(const SetRecordView &v, std::string *text) {
    auto common = Copy<NetCommonConfig>(v);
    FieldToUtf8(common->HostName, sizeof common->HostName);
    return Envelope(v, *common, text);
}

// Converted in a work copy, so a retried set sends the same bytes.
bool PersonAttributes(const SetRecordView &v, std::string *text) {
    auto names = Copy<NetPersonAttrConfig>(v);
    for (char *name : names->Personattr)
        FieldToUtf8(name, 32);
    for (char *name : names->Persontype)
        FieldToUtf8(name, 32);
    return Envelope(v, *names, text);
}

// The caller's 24-byte plate text.
bool CarPlate(const SetRecordView &v, std::string *text) {
    CarPlateConfig plate;
    plate.PlateName = TextToUtf8(reinterpret_cast<const char *>(v.data), std::min<size_t>(v.length, 24));
    return Envelope(v, plate, text);
}

// 256 bytes: SerialNo at 0 and ProductType at 128, as given.
bool SerialNumber(const SetRecordView &v, std::string *text) {
    // The two fields are read independently: a buffer of 128 to 255 bytes yields SerialNo alone,
    // and one below 128 yields neither. strnlen lets a text fill all 128 bytes without a
    // terminating zero.
    SerialNoAbility serial;
    const char *bytes = reinterpret_cast<const char *>(v.data);
    if (bytes && v.length >= 128)
        serial.SerialNo.assign(bytes, strnlen(bytes, 128));
    if (bytes && v.length >= 256)
        serial.ProductType.assign(bytes + 128, strnlen(bytes + 128, 128));
    return Envelope(v, serial, text);
}

// 32 entries of Enable (1), Key (8) and UserData (16).
bool WaterMarks(const SetRecordView &v, std::string *text) {
    auto marks = std::make_unique<WaterMarkConfigAll>();
    for (int i = 0; i < mapping::kChannels; ++i) {
        // Entries are packed without padding, 1 + 8 + 16 = 25 bytes. Channel 2 starts at byte 50,
        // with its key at 51 and its user data at 59, and needs a buffer of at least 75 bytes.
        const size_t at = size_t(i) * 25;
        // An entry is taken whole or not at all. The first one that does not fit ends the loop,
        // and the channels from there on keep the values they were constructed with.
        if (!v.data || v.length < at + 25)
            break;
        const char *entry = reinterpret_cast<const char *>(v.data + at);
        WaterMarkConfig &m = marks->channels[i];
        m.Enable = entry[0] != 0;
        m.Key = TextToUtf8(entry + 1, 8);
        m.UserData = TextToUtf8(entry + 9, 16);
    }
    return Envelope(v, *marks, text);
}

// The network and platform rows: texts to UTF-8 in a work copy of the caller's
// record, then form E. (The device's own builder converts some of them in the
// caller's buffer; a set never changes the caller's record here.)
template <size_t N> void Utf8(char (&field)[N]) {
    // N is deduced from the array, so the field itself must be passed; a char pointer does not
    // compile here, which keeps the width from being given wrongly.
    FieldToUtf8(field, N);
}
// The conversion is a template argument and not a parameter, so each pair of type and conversion
// becomes a plain function with the signature Row expects. It has to run before Envelope, which
// reads the converted copy.
template <typename T, void (*Convert)(T &)> bool Converted(const SetRecordView &v, std::string *text) {
    auto record = Copy<T>(v);
    Convert(*record);
    return Envelope(v, *record, text);
}
// Leaves the choice of fields to mapping::convertTexts for the record's type and only supplies the
// converter. A type with its own list of fields uses a function like KaiNengTexts instead.
template <typename T> void Utf8Texts(T &r) {
    mapping::convertTexts(FieldToUtf8, r);
}
// Names the six fields to convert one by one, all within UserInfo; anything else in the record
// goes out as given.
void KaiNengTexts(NetPlatKaiNengConfig &r) {
    KaiNengUserInfo &u = r.UserInfo;
    Utf8(u.UserName);
    Utf8(u.UserAddr);
    Utf8(u.UserAttr);
    Utf8(u.BelongUnit);
    Utf8(u.PoliceUnit);
    Utf8(u.PoliceUnitAddr);
}

// The records rebuilt from the callers' layouts (the reply rows' images).
int32_t Word(const SetRecordView &v, size_t at) {
    // Reads four bytes in the machine's own byte order, through memcpy because the offset need not
    // be aligned. If they do not all lie in the buffer the result is 0, which a caller cannot tell
    // from a stored 0.
    int32_t n = 0;
    if (v.data && v.length >= at + 4)
        std::memcpy(&n, v.data + at, 4);
    return n;
}
// A text field as given, without conversion. It ends at the first zero byte, at the field's width
// or at the end of the buffer, whichever comes first: at offset 200 with width 64 and a length of
// 210, at most 10 bytes are looked at. A null buffer or an offset past the end gives an empty
// string.
std::string Text(const SetRecordView &v, size_t at, size_t width) {
    if (!v.data || v.length <= at)
        return std::string();
    const char *text = reinterpret_cast<const char *>(v.data + at);
    return std::string(text, strnlen(text, std::min(width, v.length - at)));
}
// The same bounds as Text, but the bytes pass through TextToUtf8. Which of the two a writer uses
// decides whether a field is converted.
std::string LocalText(const SetRecordView &v, size_t at, size_t width) {
    return v.data && v.length > at
               ? TextToUtf8(reinterpret_cast<const char *>(v.data + at), std::min(width, v.length - at))
               : std::string();
}

// Rebuilds the record from a 268-byte layout: a flag byte, a number at 4, four 64-byte texts from
// 8 on and the address at 264. The password is read with Text and so keeps its bytes, while the
// other three texts become UTF-8. Fields past the end of a short buffer become 0 or empty.
bool Mobile(const SetRecordView &v, std::string *text) {
    Net3GConfig mobile;
    mobile.Enable = v.data && v.length > 0 && v.data[0] != 0;
    mobile.NetType = Word(v, 4);
    mobile.APN = LocalText(v, 8, 64);
    mobile.DialNum = LocalText(v, 72, 64);
    mobile.UserName = LocalText(v, 136, 64);
    mobile.Password = Text(v, 200, 64);
    // Word is signed, so an address with its top bit set comes back negative; the cast restores
    // it, for example -1 to 4294967295.
    mobile.DialIP = uint32_t(Word(v, 264));
    return Envelope(v, mobile, text);
}

// Rebuilds the record from a 284-byte layout. No text is converted here, so the network name and
// the keys reach the builder byte for byte.
bool Wifi(const SetRecordView &v, std::string *text) {
    NetWifiConfig wifi;
    wifi.Enable = v.data && v.length > 0 && v.data[0] != 0;
    wifi.SSID = Text(v, 1, 36);
    // The name starts right after the flag byte and ends at 37; the number follows at 40, the next
    // multiple of four. From there the fields adjoin: 44, 76, 108, 140, 144 and 272.
    wifi.Channel = Word(v, 40);
    wifi.NetType = Text(v, 44, 32);
    wifi.EncrypType = Text(v, 76, 32);
    wifi.Auth = Text(v, 108, 32);
    wifi.KeyType = Word(v, 140);
    wifi.Keys = Text(v, 144, 128);
    wifi.HostIP = uint32_t(Word(v, 272));
    wifi.Submask = uint32_t(Word(v, 276));
    wifi.GateWay = uint32_t(Word(v, 280));
    return Envelope(v, wifi, text);
}

// 32 blocks of a count and 32 entries of 212 bytes: each channel's first count entries.
bool RemoteDevicesV2(const SetRecordView &v, std::string *text) {
    // The count's 4 bytes plus 32 entries of 212 make 6788 bytes a channel, however many entries
    // are in use. Entry 1 of channel 1 therefore starts at 6788 + 4 + 212 = 7004.
    constexpr size_t kBlock = 4 + 32 * sizeof(NetDecorderConfig);
    auto all = std::make_unique<NetDecorderConfigAll_V2>();
    for (size_t i = 0; i < size_t(mapping::kChannels); ++i) {
        // The count comes from the caller's buffer, so it is passed through boundedCount with the
        // block's 32 entries as limit before it drives the loop. Past the end of the buffer Word
        // gives 0.
        const int32_t n = mapping::boundedCount(Word(v, kBlock * i), 32);
        for (int32_t j = 0; j < n; ++j) {
            const size_t at = kBlock * i + 4 + sizeof(NetDecorderConfig) * size_t(j);
            // A count may promise more entries than the buffer holds; the entries that fit are
            // kept and the rest of the channel is dropped.
            if (v.length < at + sizeof(NetDecorderConfig))
                break;
            NetDecorderConfig entry;
            std::memcpy(&entry, v.data + at, sizeof entry);
            all->channels[i].push_back(entry);
        }
    }
    return Envelope(v, *all, text);
}

// One 19352-byte channel buffer: its five fields and the devices from the first on,
// up to the first without a port or with a negative channel, at most 32, their user
// and configuration names in UTF-8.
constexpr size_t kV3Block = 20 + 32 * sizeof(NetDecorderDevice_V3) + 4;
// Reads the block starting at base. A block that does not fit entirely gives an empty channel and
// not a partly filled one, so the reads below need no checks of their own. The last 4 bytes of a
// block count towards its size but are not read.
NetDecorderConfig_V3 ChannelV3(const SetRecordView &v, size_t base) {
    NetDecorderConfig_V3 channel{};
    if (!v.data || v.length < base + kV3Block)
        return channel;
    const uint8_t *block = v.data + base;
    channel.Enable = block[0] != 0;
    std::memcpy(&channel.ConnType, block + 4, 4);
    std::memcpy(&channel.TourIntv, block + 8, 4);
    std::memcpy(&channel.SingleConnId, block + 12, 4);
    channel.EnCheckTime = block[16] != 0;
    for (size_t j = 0; j < 32; ++j) {
        NetDecorderDevice_V3 device;
        std::memcpy(&device, block + 20 + sizeof device * j, sizeof device);
        // The list ends here, it does not skip: with ports 8000, 0 and 80 only the first device is
        // sent, even though the third has a port.
        if (device.Port < 1 || device.Channel < 0)
            break;
        // The device is a local copy of the caller's bytes, so both names can be converted in
        // place.
        FieldToUtf8(device.UserName, sizeof device.UserName);
        FieldToUtf8(device.ConfName, sizeof device.ConfName);
        channel.Decoder.push_back(device);
    }
    return channel;
}
// A channel: its record; all of them: "Ret" 100 and the channel count's records.
bool RemoteDevicesV3(const SetRecordView &v, std::string *text) {
    if (v.channel != -1)
        return Envelope(v, ChannelV3(v, 0), text);
    auto all = std::make_unique<NetDecorderConfigAll_V3>();
    // Blocks lie 19352 bytes apart, so channel 1 is read from byte 19352. Every channel gets a
    // value, an empty one where the buffer has ended; the number to write is given separately as
    // the channel count below.
    for (size_t i = 0; i < size_t(mapping::kChannels); ++i)
        all->channels[i] = ChannelV3(v, kV3Block * i);
    TExchangeAL<NetDecorderConfigAll_V3>::buildRequestWithRet(v.sessionId, 100, all.get(), v.fullName, text,
                                                              v.channelCount);
    return true;
}

// Rebuilds the record from a layout of at least 1716 bytes. Unlike Mobile and Wifi, which take the
// fields that fit, a shorter buffer is ignored as a whole and the freshly constructed record is
// sent.
bool BaiduCloud(const SetRecordView &v, std::string *text) {
    auto cloud = std::make_unique<BaiduCloudCfg>();
    if (!v.data || v.length < 1716)
        return Envelope(v, *cloud, text);
    cloud->Enable = v.data[0] != 0;
    char *const texts[5] = {cloud->APIKey, cloud->SecretKey, cloud->AuthorizationCode, cloud->accessToken,
                            cloud->refreshToken};
    for (size_t k = 0; k < 5; ++k) {
        // The five texts follow the flag byte without padding, at 1, 129, 257, 385 and 513. At
        // most 127 bytes of each are copied, so a text filling all 128 loses its last byte.
        const std::string t = Text(v, 1 + 128 * k, 128);
        std::memcpy(texts[k], t.data(), std::min<size_t>(t.size(), 127));
    }
    std::memcpy(&cloud->refreshTime, v.data + 1288, sizeof cloud->refreshTime);
    // Two arrays of 32 numbers, one after the other: the first runs from 1320 to 1447, the second
    // from 1448 to 1575, and the file settings follow at 1576.
    for (size_t i = 0; i < 32; ++i) {
        cloud->channelMain.push_back(Word(v, 1320 + 4 * i));
        cloud->channelExtra.push_back(Word(v, 1448 + 4 * i));
    }
    cloud->recordFileMode = Word(v, 1576);
    cloud->recordFileSize = Word(v, 1580);
    cloud->recordFileTime = Word(v, 1584);
    std::memcpy(cloud->reserved, v.data + 1588, 127);
    return Envelope(v, *cloud, text);
}

void Row(const char *name, SetRecordWriter writer) {
    RegisterSetRecordWriter(name, writer);
}

} // namespace

// The rows are entered by the initialiser of a local static, so the first call registers them and
// later calls do nothing. A new configuration needs a row here whose form matches the layout its
// callers pass, since the writers cannot detect a wrong one.
void RegisterConfigurationWriters() {
    static const bool registered = [] {
        Row("AVEnc.Encode", BA<CONFIG_ENCODE>);
        // BA and EA rows agree for one channel and differ for -1: BA reads an array of one-channel
        // records and writes it bare, EA reads the separate all-channel type and writes it in an
        // envelope.
        Row("AVEnc.VideoColor", EA<SDK_CONFIG_VIDEOCOLOR, SDK_VideoColorConfigAll>);
        Row("Record", BA<SDK_RECORDCONFIG>);
        Row("Detect.MotionDetect", BA<SDK_MOTIONCONFIG>);
        Row("Detect.BlindDetect", BA<SDK_BLINDDETECTCONFIG>);
        // The same writer serves this name and the next; the texts differ only by the full name in
        // the view.
        Row("Detect.LossDetect", BA<SDK_NETALARMCONFIG>);
        Row("Alarm.NetAlarm", BA<SDK_NETALARMCONFIG>);
        Row("Alarm.LocalAlarm", BA<SDK_ALARM_IPCCONFIG>);
        Row("Alarm.IPCAlarm", BA<SDK_ALARM_IPCCONFIG>);
        Row("Storage.Snapshot", BA<SDK_SnapshotConfig>);
        Row("AVEnc.CombineEncode", EA<CONFIG_ENCODE, CombEncodeConfigAll>);
        Row("Alarm.AlarmOut", EA<AlarmOutConfig, AlarmOutConfigAll>);
        Row("Camera.Param", BA<SDK_CameraParam>);
        Row("Camera.ParamEx", BA<SDK_CameraParamEx>);
        Row("Detect.Analyze", BA<SDK_ANALYSECONFIG>);
        Row("Simplify.Encode", SimplifiedEncoders);
        Row("SmartFace.Common", FaceCapture);
        Row("SmartFace.AlarmNVR", EA<SmartFaceAlarmNVR, SmartFaceAlarmNVRAll>);
        Row("AVEnc.VideoWidget", VideoWidgets);
        Row("AVEnc.EncodeStaticParam", StaticParams);

        Row("NetWork.NetCommon", NetCommon);
        Row("fVideo.OSDInfo", OsdTexts);
        Row("NetWork.PersonAttrConfig", PersonAttributes);
        Row("Car.CarPlate", CarPlate);
        Row("Ability.SerialNo", SerialNumber);
        Row("AVEnc.WaterMark", WaterMarks);

        // Form E rows read one record of the type from the start of the buffer and do not look at
        // the channel. Their texts are not converted, so a type whose texts need UTF-8 belongs in
        // a Converted row.
        Row("General.General", E<GeneralConfig>);
        Row("General.Location", E<LocationConfig>);
        Row("General.AutoMaintain", E<AutoMaintainConfig>);
        Row("AVEnc.CombineEncodeParam", E<CombEncodeModeAll>);
        Row("fVideo.GUISet", E<SDK_GUISetConfig>);
        Row("fVideo.VideoOut", E<VideoOutConfig>);
        Row("Storage.StoragePosition", E<StoragePositionConfig>);
        Row("Alarm.NetIPConflict", E<SDK_VIDEOLOSSCONFIG>);
        Row("Alarm.NetAbort", E<SDK_VIDEOLOSSCONFIG>);
        Row("Storage.StorageNotExist", E<SDK_VIDEOLOSSCONFIG>);
        Row("Storage.StorageFailure", E<SDK_VIDEOLOSSCONFIG>);
        Row("Storage.StorageLowSpace", E<SDK_StorageLowSpaceConfig>);
        Row("AVEnc.EncodeStaticParamV2", E<EncodeStaticParamV2>);
        Row("Ability.DigitalReal", E<DigitalRealAbility>);
        Row("Media.DecodeParam", E<DecodeParam>);
        Row("AVEnc.VideoColorCustom", E<VIDEOCOLOR_PARAM_CUSTOM>);
        Row("SmartDetection.Codec", E<SmartCodecConfig>);
        Row("SmartDetection.Detect", E<SmartDetectConfig>);
        Row("SmartDetection.Control", E<SmartControlConfig>);
        Row("SmartDetection.LumaDetect", E<SmartLumaDetectConfig>);
        Row("SmartDetection.MotionDetect", E<SmartMotionDetectConfig>);
        Row("SmartDetection.OdDetect", E<SmartOdDetectConfig>);
        Row("SmartDetection.CrossLine", E<SmartCrossLineConfig>);
        Row("SmartDetection.CrossArea", E<SmartCrossAreaConfig>);
        Row("SmartDetection.DetectColor", E<SmartDetectColorConfig>);
        Row("SmartDetection.DetectSound", E<SmartDetectSoundConfig>);
        Row("SmartDetection.LoseObj", E<SmartLoseObjConfig>);
        Row("SmartFace.AreaDetection", E<SmartFaceAreaDetection>);
        Row("SmartFace.AreaShielded", E<SmartFaceAreaShielded>);
        Row("SmartFace.Temperature", E<SmartFaceTemperature>);
        Row("SmartFace.Version", E<SmartFaceVersion>);
        Row("SmartFace.Alarm", E<SmartFaceAlarm>);
        Row("SmartFace.FaceMode", E<SmartFaceModeConfig>);
        Row("FaceFrame.Track", E<FaceFrameTrackConfig>);
        // Runs inside the same initialiser, so these writers too are registered once through this
        // path.
        RegisterNameListWriters();

        Row("NetWork.NetEmail", Converted<SDK_NetEmailConfig, Utf8Texts<SDK_NetEmailConfig>>);
        Row("NetWork.NetNTP", Converted<SDK_NetNTPConfig, Utf8Texts<SDK_NetNTPConfig>>);
        Row("NetWork.NetFTP", Converted<SDK_FtpServerConfig, Utf8Texts<SDK_FtpServerConfig>>);
        Row("NetWork.NetDDNS", Converted<SDK_NetDDNSConfigALL, Utf8Texts<SDK_NetDDNSConfigALL>>);
        Row("NetWork.NetPPPoE", Converted<SDK_NetPPPoEConfig, Utf8Texts<SDK_NetPPPoEConfig>>);
        Row("NetWork.NetARSP", Converted<NetARSPConfigAll, Utf8Texts<NetARSPConfigAll>>);
        Row("NetWork.AlarmServer", Converted<NetAlarmServerConfigAll, Utf8Texts<NetAlarmServerConfigAll>>);
        Row("NetWork.Nat", Converted<NetNatConfig, Utf8Texts<NetNatConfig>>);
        Row("NetWork.DAS", Converted<NetDASConfig, Utf8Texts<NetDASConfig>>);
        Row("NetWork.LocalSdkPlatform",
            Converted<NetLocalSdkPlatformConfig, Utf8Texts<NetLocalSdkPlatformConfig>>);
        Row("NetWork.C7Platform", Converted<NetC7PlatformConfig, Utf8Texts<NetC7PlatformConfig>>);
        Row("NetWork.QDHeartBeat", Converted<NetQDHeartBeatConfig, Utf8Texts<NetQDHeartBeatConfig>>);
        Row("NetWork.MonitorPlatfrom",
            Converted<NetMonitorPlatformConfig, Utf8Texts<NetMonitorPlatformConfig>>);
        Row("NetWork.AnjuP2P", Converted<NetP2PServerConfig, Utf8Texts<NetP2PServerConfig>>);
        Row("NetWork.TUTKIOTC", Converted<NetP2PServerConfig, Utf8Texts<NetP2PServerConfig>>);
        Row("NetPlat.KaiNeng", Converted<NetPlatKaiNengConfig, KaiNengTexts>);
        Row("NetWork.GodEye", Converted<NetGodEyeConfig, Utf8Texts<NetGodEyeConfig>>);
        // This name and "NetWork.Wifi" further down differ only in case but take different
        // layouts: here a plain copied record with converted texts, there one rebuilt from offsets
        // with its texts unchanged.
        Row("NetWork.WIFI", Converted<NetWIFIConnectConfig, Utf8Texts<NetWIFIConnectConfig>>);
        Row("NetWork.DigManagerShow", E<NetDigManagerShowConfig>);
        Row("Uart.PTZ", BA<CONFIG_PTZ>);
        Row("Uart.RS485", BA<CONFIG_PTZ>);
        Row("Uart.Comm", E<CommConfigAll>);
        Row("NetWork.NetDHCP", E<NetDHCPConfigAll>);
        Row("NetWork.NetIPFilter", E<NetIPFilterConfig>);
        Row("NetWork.NetDNS", E<NetDNSConfig>);
        Row("NetWork.RemoteDevice", E<NetDecorderConfigAll>);
        Row("NetWork.NetMobile", E<NetMobileConfig>);
        Row("NetWork.RTSP", E<NetRTSPConfig>);
        Row("NetWork.Upnp", E<NetUPnPConfig>);
        Row("NetPlat.MegaNet", E<NetPlatMegaConfig>);
        Row("NetPlat.XinWang", E<NetPlatXinWangConfig>);
        Row("NetPlat.ShiSou", E<NetPlatShiSouConfig>);
        Row("NetPlat.VVEye", E<NetPlatVVEyeConfig>);
        Row("NetWork.ShortMsg", E<NetShortMsgCfg>);
        Row("NetWork.MultimediaMsg", E<NetMultimediaMsgCfg>);
        Row("NetWork.ChnMode", E<NetDecorderChnModeConfig>);
        Row("NetWork.ChnStatus", E<NetDecorderChnStatusAll>);
        Row("Car.InputExchange", E<CarInputExchangeConfig>);
        Row("Car.DelayTime", E<CarDelayTimeConfig>);
        Row("NetWork.NetOrder", E<NetOrderConfig>);
        Row("Car.GPSTiming", E<CarGPSTimingConfig>);
        Row("NetWork.NetKeyboard", E<NetKeyboardConfig>);
        Row("NetWork.SPVMN", E<NetSPVMNConfig>);
        Row("NetWork.PMS", E<NetPMSConfig>);
        Row("NetWork.KaCong", E<NetKaCongConfig>);
        Row("Car.BootType", E<SDK_CarBootTypeConfig>);
        Row("NetWork.VPN", Converted<NetVPNConfig, Utf8Texts<NetVPNConfig>>);
        Row("Calibration.CameraParameter", E<CalibrationCameraParam>);
        Row("Calibration.SubCamConnect", E<CalibrationSubCamConnect>);
        Row("Calibration.AreaRect", E<CalibrationAreaRect>);
        Row("Calibration.Action", E<CalibrationAction>);
        Row("Calibration.Mode", E<CalibrationMode>);
        Row("Calibration.ZoomTimes", E<CalibrationZoomTimes>);
        Row("Calibration.PTZINFO", E<CalibrationPTZInfo>);
        Row("Calibration.PanoType", E<CalibrationPanoType>);
        Row("PointFollow.SetInfo", E<PointFollowSetInfo>);
        Row("PointFollow.GetResult", E<PointFollowResult>);
        Row("QuanTu.Encrypt", E<QuanTuEncryptConfig>);
        Row("Naming.SetInfo", E<NamingSetInfo>);
        Row("Naming.GetInfo", E<NamingGetInfo>);
        Row("NetWork.SmartFaceDoor", E<SmartFaceDoorConfig>);
        Row("AreaLinkage.SetInfo", E<AreaLinkageSetInfo>);
        Row("QuanTu.Memory", E<QuanTuMemoryConfig>);
        Row("OSD.SWITCH", E<OSDSwitchConfig>);
        Row("Smart.lowFrame", E<SmartLowFrameConfig>);
        Row("Exposure.Ms", E<ExposureMsConfig>);
        Row("Storage.format", E<StorageFormatRequest>);
        Row("Exposure.Muit", E<ExposureMuitConfig>);
        Row("AwbAuto.Mode", E<AwbAutoModeConfig>);
        Row("HttpParam.Common", E<_SDK_HTTPAPI_CONFIG_S>);
        Row("NetWork.SeniorSet", E<SDK_NetSeniorSet>);
        Row("System.DeviceInfo", E<SystemDeviceInfo>);
        Row("SmartDetection.HumanMotionDetect", E<SmartHumanMotionDetectConfig>);
        Row("SmartDetection.HumanCrossLine", E<SmartHumanCrossLineConfig>);
        Row("SmartDetection.FaceCrossLine", E<SmartHumanCrossLineConfig>);
        Row("NetWork.CheckInfo", E<NetCheckInfoConfig>);
        Row("NetWork.WIFIConnectStat", E<NetWIFIConnectStat>);
        Row("NetWork.PlatformConfig", E<NetPlatformConfig>);
        Row("NetWork.MagicBaseInfo", E<NetMagicBaseInfo>);
        Row("NetWork.BasicInfo", E<NetBasicInfo>);
        // The last rows use hand-written readers because their records hold strings or lists,
        // which Copy does not accept. Their offsets are part of the callers' layout and cannot be
        // changed on this side alone.
        Row("NetWork.Net3G", Mobile);
        Row("NetWork.Wifi", Wifi);
        Row("NetWork.RemoteDeviceV2", RemoteDevicesV2);
        Row("NetWork.RemoteDeviceV3", RemoteDevicesV3);
        Row("NetWork.BaiduCloud", BaiduCloud);
        return true;
    }();
    (void)registered;
}
