/*
 * Ties each configuration, status and ability name to a function that turns a reply's JSON text
 * into the caller's bytes. Most names share ReadReply, a template that parses into a record of its
 * own, lets an optional step adjust it and copies it back. Records whose caller layout differs
 * from the parsed one have readers that place each field. Small helpers register a row by type, so
 * that its size and its reader come from the same record. RegisterConfigurationReaders runs the
 * whole table once, the rebuilt readers first.
 */
#include "mappings/record_readers.h"

#include "exchange/record_registry.h"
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
#include "mappings/rebuilt_readers.h"
#include "mappings/remote_device_records.h"
#include "mappings/serial_vehicle_records.h"
#include "mappings/smart_detection_records.h"
#include "mappings/snapshot_records.h"
#include "mappings/status_records.h"
#include "mappings/widget_records.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The handler's buffer is plain bytes of any alignment: the record is parsed in a
// copy of its own and copied back.
// Post, where given, works on the parsed record with the reply's status (the texts
// a row hands over in the local code page).
// A text into a fixed field of the handed record, cut to the field less its
// terminator so that a caller always finds one.
void PutText(uint8_t *field, size_t width, const std::string &text) {
    // Copies at most width - 1 bytes, so a field of 36 takes 35. The byte behind the text is not
    // written: the terminator is whatever zero the buffer already holds there.
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// The caller's access point list (4484 bytes): the count, then 32 entries of SSID (36),
// RSSI, Channel, NetType, EncrypType and Auth (32 each). The count is bounded by the
// 32 entries the record holds, so a caller never walks past it.
constexpr int32_t kWifiApRecordSize = 4484;
void ReadWifiAps(const std::string &text, const std::string &member, void *bytes) {
    // On the heap and zeroed; the caller's bytes are not read first, as the parsed record has
    // another layout than theirs.
    auto aps = std::make_unique<NetWifiDeviceAll>();
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<NetWifiDeviceAll>::parseReply(text, member, &session, &ret, aps.get());
    uint8_t *out = static_cast<uint8_t *>(bytes);
    // The bounded number serves both as the count handed over and as the end of the loop, so the
    // two cannot differ.
    const int32_t n = mapping::boundedCount(aps->Numbers, mapping::kChannels);
    std::memcpy(out, &n, 4);
    for (int32_t i = 0; i < n; ++i) {
        // An entry is 36 + 4 + 4 + 3 * 32 = 140 bytes, so entry 1 starts at 144 and 32 entries end
        // at 4484. Entries from n on are not written.
        uint8_t *entry = out + 4 + 140 * i;
        const NetWifiDevice &ap = aps->WifiAP[i];
        PutText(entry, 36, ap.SSID);
        std::memcpy(entry + 36, &ap.RSSI, 4);
        std::memcpy(entry + 40, &ap.Channel, 4);
        PutText(entry + 44, 32, ap.NetType);
        PutText(entry + 76, 32, ap.EncrypType);
        PutText(entry + 108, 32, ap.Auth);
    }
}

// The caller's maker record (388 bytes): OEMID, then Name, Telephone, Address (128 each).
constexpr int32_t kOemRecordSize = 388;
void ReadOem(const std::string &text, const std::string &member, void *bytes) {
    OEMInfo oem{};
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<OEMInfo>::parseReply(text, member, &session, &ret, &oem);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    // The number takes the first four bytes, and the texts follow at 4, 132 and 260, ending at
    // 388.
    std::memcpy(out, &oem.OEMID, 4);
    PutText(out + 4, 128, oem.Name);
    PutText(out + 132, 128, oem.Telephone);
    PutText(out + 260, 128, oem.Address);
}

// Carried: the bytes handed, where the caller's buffer is larger than what the
// record carries (the rest of it is never touched).
template <typename T> void NoPost(T *, int32_t) {}
// Post and Carried are template arguments, not parameters, so that every instantiation has the
// plain three-argument form the registry takes. By default nothing is adjusted and the whole
// record is handed over.
template <typename T, void (*Post)(T *, int32_t ret) = NoPost<T>, size_t Carried = sizeof(T)>
void ReadReply(const std::string &text, const std::string &member, void *bytes) {
    static_assert(Carried > 0 && Carried <= sizeof(T), "a prefix of the record");
    auto record = std::make_unique<T>();
    // Brings in what the caller's buffer holds, so a field the parse does not set goes back
    // unchanged. Bytes of the record beyond Carried start at zero.
    std::memcpy(record.get(), bytes, Carried);
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<T>::parseReply(text, member, &session, &ret, record.get());
    // Has to stand between the parse and the copy back: it works on the parsed texts, and the
    // caller sees its result.
    Post(record.get(), ret);
    // The parse may fill all of T, but no more than Carried bytes reach the caller, whose buffer
    // need not be larger.
    std::memcpy(bytes, record.get(), Carried);
}

// A message without a result code.
template <typename T> void ReadMessage(const std::string &text, const std::string &member, void *bytes) {
    auto record = std::make_unique<T>();
    // Same path as ReadReply: the caller's bytes go in first, and the whole record goes back. With
    // no status to pass on, there is no Post step.
    std::memcpy(record.get(), bytes, sizeof(T));
    uint32_t session = 0;
    TExchangeAL<T>::parseMessage(text, member, &session, record.get());
    std::memcpy(bytes, record.get(), sizeof(T));
}

// The caller's 800 bytes: 32 entries of Enable (1), Key (8) and UserData (16), the
// device's texts cut to their fields.
constexpr int32_t kWaterMarkRecordSize = 800;
void ReadWaterMarks(const std::string &text, const std::string &member, void *bytes) {
    auto marks = std::make_unique<WaterMarkConfigAll>();
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<WaterMarkConfigAll>::parseReply(text, member, &session, &ret, marks.get());
    uint8_t *out = static_cast<uint8_t *>(bytes);
    // An entry is 1 + 8 + 16 = 25 bytes without padding, so entry 1 starts at 25 and 32 entries
    // make the 800.
    for (int i = 0; i < mapping::kChannels; ++i, out += 25) {
        const WaterMarkConfig &m = marks->channels[i];
        out[0] = m.Enable ? 1 : 0;
        // At most 7 of the 8 bytes of Key and 15 of the 16 of UserData are written, which leaves
        // the last byte of each field alone.
        std::memcpy(out + 1, m.Key.data(), std::min<size_t>(m.Key.size(), 7));
        std::memcpy(out + 9, m.UserData.data(), std::min<size_t>(m.UserData.size(), 15));
    }
}

// The caller's general settings (356 bytes) are filled from the device's record.
void ReadGeneral(const std::string &text, const std::string &member, void *bytes) {
    GeneralConfig config{};
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<GeneralConfig>::parseReply(text, member, &session, &ret, &config);
    GeneralSettingsRecord settings;
    // The device's record and the caller's settings are different types, so the parsed one is
    // translated before it is copied out. What the caller's buffer held before is replaced as a
    // whole.
    GeneralSettingsFromConfig(config, &settings);
    std::memcpy(bytes, &settings, sizeof settings);
}

// The rows whose texts are handed over in the local code page. Ok: the reply's
// status is 100, which some rows require.
constexpr int32_t kReplyOk = 100;
// N is taken from the array itself, so the width cannot be given wrongly. It accepts arrays only;
// a char pointer does not compile.
template <size_t N> void Local(char (&field)[N]) {
    FieldToLocal(field, N);
}

// The status is ignored: the texts are converted whatever the reply says. Each field is named by
// hand, so a text added to the user record needs its line here.
void LocalKaiNeng(NetPlatKaiNengConfig *r, int32_t) {
    KaiNengUserInfo &u = r->UserInfo;
    Local(u.UserName);
    Local(u.UserAddr);
    Local(u.UserAttr);
    Local(u.BelongUnit);
    Local(u.BelongUnitPhone);
    Local(u.PoliceUnit);
    Local(u.PoliceUnitAddr);
    Local(u.PoliceUnitPhone);
    // Taken by reference, so phone stays an array and Local can see its width; as a pointer it
    // would have lost it.
    for (auto &phone : u.PolicePhone)
        Local(phone);
    for (auto &phone : u.PolOrCenPhone)
        Local(phone);
    Local(u.FTP);
    Local(u.EMail);
}
// Only the channels before the first without a name are handed, their names local.
void LocalChannelStates(NetDecorderChnStatusAll *r, int32_t) {
    int i = 0;
    // Ends at the first empty name, even if later channels have one: with names in channels 0, 1
    // and 3, i stops at 2.
    for (; i < mapping::kChannels && r->channels[i].ChnName[0]; ++i)
        Local(r->channels[i].ChnName);
    // Clears everything from i on, so in that case channel 3 is dropped as well. With all 32 names
    // present the length is 0 and nothing is cleared.
    std::memset(r->channels + i, 0, sizeof(NetDecorderChnStatus) * size_t(mapping::kChannels - i));
}
// Converts the texts of any record for which mapping::convertTexts has a form, without asking for
// the status. Rows that must have a good reply use LocalTextsWhenOk.
template <typename T> void LocalTexts(T *r, int32_t) {
    mapping::convertTexts(FieldToLocal, *r);
}
// With any status but 100 the parsed record goes back as it is, its texts unconverted.
template <typename T> void LocalTextsWhenOk(T *r, int32_t ret) {
    if (ret == kReplyOk)
        mapping::convertTexts(FieldToLocal, *r);
}
// The 1042 rows with a Post step. The step is a template argument too and must take the same T.
template <typename T, void (*Post)(T *, int32_t)> void OneLocal(const char *name) {
    RegisterSearchRecordReader(1042, name, int32_t(sizeof(T)), ReadReply<T, Post>);
}

// The rows under 1020. The size registered is the one ReadReply<T> copies back, and both come from
// T, so they cannot drift apart.
template <typename T> void Info(const char *name) {
    RegisterSearchRecordReader(1020, name, int32_t(sizeof(T)), ReadReply<T>);
}

// The rows under 1042 that hand over the parsed record as it is.
template <typename T> void One(const char *name) {
    RegisterSearchRecordReader(1042, name, int32_t(sizeof(T)), ReadReply<T>);
}
// The same for the names under 1360.
template <typename T> void Ability(const char *name) {
    RegisterSearchRecordReader(1360, name, int32_t(sizeof(T)), ReadReply<T>);
}
// Registers a pair of readers under one name: All for every channel at once, OneT for a single
// one, each with its own size. The two flags are passed on to the registry unchanged.
template <typename All, typename OneT>
void PerChannel(const char *name, bool allSuffixed, bool bareOnIpc = false) {
    ChannelRecordReaders r;
    r.oneBareOnIpc = bareOnIpc;
    r.allSize = int32_t(sizeof(All));
    r.all = ReadReply<All>;
    r.allSuffixed = allSuffixed;
    r.oneSize = int32_t(sizeof(OneT));
    r.one = ReadReply<OneT>;
    RegisterChannelRecordReader(name, r);
}

} // namespace

// Fills the registry on the first call. Later calls, from other threads too, find the static
// already initialised and register nothing again.
void RegisterConfigurationReaders() {
    static const bool registered = [] {
        // Has to stay ahead of the plain rows: "AVEnc.VideoWidget", "fVideo.OSDInfo" and
        // "NetWork.PersonAttrConfig" are registered here with converted texts and again further
        // down as plain records.
        RegisterRebuiltReaders();
        PerChannel<EncodeConfigAll, CONFIG_ENCODE>("AVEnc.Encode", false);
        PerChannel<SDK_VideoColorConfigAll, SDK_CONFIG_VIDEOCOLOR>("AVEnc.VideoColor", true);
        PerChannel<SDK_RECORDCONFIG_ALL, SDK_RECORDCONFIG>("Record", false);
        PerChannel<SDK_MOTIONCONFIG_ALL, SDK_MOTIONCONFIG>("Detect.MotionDetect", false);
        PerChannel<SDK_BLINDDETECTCONFIG_ALL, SDK_BLINDDETECTCONFIG>("Detect.BlindDetect", false);
        // Two names may share their records: this row and "Alarm.NetAlarm" do, and so do
        // "Alarm.LocalAlarm" and "Alarm.IPCAlarm".
        PerChannel<SDK_NETALARMCONFIG_ALL, SDK_NETALARMCONFIG>("Detect.LossDetect", false);
        PerChannel<SDK_NETALARMCONFIG_ALL, SDK_NETALARMCONFIG>("Alarm.NetAlarm", false);
        PerChannel<SDK_IPCAlarmConfigAll, SDK_ALARM_IPCCONFIG>("Alarm.LocalAlarm", false);
        PerChannel<SDK_IPCAlarmConfigAll, SDK_ALARM_IPCCONFIG>("Alarm.IPCAlarm", false);
        PerChannel<SDK_SnapshotConfigAll, SDK_SnapshotConfig>("Storage.Snapshot", false);
        PerChannel<AlarmOutConfigAll, AlarmOutConfig>("Alarm.AlarmOut", false);
        PerChannel<SDK_AllCameraParam, SDK_CameraParam>("Camera.Param", true);
        PerChannel<SDK_CameraParamExAll, SDK_CameraParamEx>("Camera.ParamEx", false);
        PerChannel<SDK_ANALYSECONFIG_ALL, SDK_ANALYSECONFIG>("Detect.Analyze", false);
        PerChannel<EncodeStaticParamAll, EncodeStaticParam>("AVEnc.EncodeStaticParam", true);
        {
            // One channel of the simplified encoders is the first 160 bytes of all of them.
            ChannelRecordReaders r;
            r.allSize = int32_t(sizeof(EncodeConfigAll_SIMPLIIFY_Expand));
            // Both requests use the reader of the full record, as a single channel is cut from its
            // start.
            r.all = r.one = ReadReply<EncodeConfigAll_SIMPLIIFY_Expand>;
            r.oneSize = int32_t(sizeof(SimplifyEncodeConfig));
            // The reader writes the full record even when one channel is asked for, so the buffer
            // it works on needs the full size and not the 160 bytes of oneSize.
            r.oneParsedSize = r.allSize;
            RegisterChannelRecordReader("Simplify.Encode", r);
        }
        One<VideoWidgetConfigAll>("AVEnc.VideoWidget");
        One<CombEncodeConfigAll>("AVEnc.CombineEncode");
        One<CombEncodeModeAll>("AVEnc.CombineEncodeParam");
        One<EncodeStaticParamV2>("AVEnc.EncodeStaticParamV2");
        One<VIDEOCOLOR_PARAM_CUSTOM>("AVEnc.VideoColorCustom");
        // This name and the three after it are different events with the same settings record.
        One<SDK_VIDEOLOSSCONFIG>("Alarm.NetIPConflict");
        One<SDK_VIDEOLOSSCONFIG>("Alarm.NetAbort");
        One<SDK_VIDEOLOSSCONFIG>("Storage.StorageNotExist");
        One<SDK_VIDEOLOSSCONFIG>("Storage.StorageFailure");
        One<SDK_StorageLowSpaceConfig>("Storage.StorageLowSpace");
        One<StoragePositionConfig>("Storage.StoragePosition");
        One<OSDInfoConfigAll>("fVideo.OSDInfo");
        One<DigitalRealAbility>("Ability.DigitalReal");
        One<DecodeParam>("Media.DecodeParam");
        // Registered directly, not through One: the caller's 800 bytes are no copy of the parsed
        // record, so size and reader are given separately. General.General below is the same case.
        RegisterSearchRecordReader(1042, "AVEnc.WaterMark", kWaterMarkRecordSize, ReadWaterMarks);
        RegisterSearchRecordReader(1042, "General.General", int32_t(sizeof(GeneralSettingsRecord)),
                                   ReadGeneral);
        One<LocationConfig>("General.Location");
        One<AutoMaintainConfig>("General.AutoMaintain");
        One<SDK_GUISetConfig>("fVideo.GUISet");
        One<VideoOutConfig>("fVideo.VideoOut");
        Info<_OPTRINET_DEVICEINFO>("SystemInfo");
        Info<StorageDeviceInformationAll>("StorageInfo");
        Info<WorkStateInfo>("WorkState");
        Info<GPSStatusInfo>("GPSStatus");
        Info<WifiStatusInfo>("WifiStatus");
        Info<WirelessStatusInfo>("3GStatus");
        Info<DASStatusInfo>("DASStatus");
        // The access points and the maker record go under 1020 like the Info rows, but have
        // readers of their own that place each field.
        RegisterSearchRecordReader(1020, "WifiAP", kWifiApRecordSize, ReadWifiAps);
        RegisterSearchRecordReader(1020, "OEMInfo", kOemRecordSize, ReadOem);

        PerChannel<SmartFaceAlarmNVRAll, SmartFaceAlarmNVR>("SmartFace.AlarmNVR", true);
        // The one row that sets bareOnIpc; every other PerChannel call leaves it false.
        PerChannel<SDK_FA_SNAP_FACE_CONFIG_ALL_S, SDK_FA_SNAP_FACE_CONFIG_S>("SmartFace.Common", true, true);
        One<SmartFaceAreaDetection>("SmartFace.AreaDetection");
        One<SmartFaceAreaShielded>("SmartFace.AreaShielded");
        One<SmartFaceTemperature>("SmartFace.Temperature");
        One<SmartFaceVersion>("SmartFace.Version");
        One<SmartFaceAlarm>("SmartFace.Alarm");
        One<SmartFaceModeConfig>("SmartFace.FaceMode");
        One<FaceFrameTrackConfig>("FaceFrame.Track");
        One<NetPersonAttrConfig>("NetWork.PersonAttrConfig");
        One<SmartLumaDetectConfig>("SmartDetection.LumaDetect");
        One<SmartDetectColorConfig>("SmartDetection.DetectColor");
        One<SmartDetectSoundConfig>("SmartDetection.DetectSound");
        One<SmartMotionDetectConfig>("SmartDetection.MotionDetect");
        One<SmartOdDetectConfig>("SmartDetection.OdDetect");
        One<SmartLoseObjConfig>("SmartDetection.LoseObj");
        One<SmartCrossAreaConfig>("SmartDetection.CrossArea");
        One<SmartControlConfig>("SmartDetection.Control");
        One<SmartCrossLineConfig>("SmartDetection.CrossLine");
        One<SmartCodecConfig>("SmartDetection.Codec");
        One<SmartDetectConfig>("SmartDetection.Detect");

        One<SmartFaceDoorConfig>("NetWork.SmartFaceDoor");
        One<CalibrationCameraParam>("Calibration.CameraParameter");
        One<CalibrationMode>("Calibration.Mode");
        One<CalibrationZoomTimes>("Calibration.ZoomTimes");
        One<CalibrationPTZInfo>("Calibration.PTZINFO");
        One<CalibrationPanoType>("Calibration.PanoType");
        One<PointFollowSetInfo>("PointFollow.SetInfo");
        One<PointFollowResult>("PointFollow.GetResult");
        One<NamingGetInfo>("Naming.GetInfo");
        One<AreaLinkageSetInfo>("AreaLinkage.SetInfo");
        One<QuanTuEncryptConfig>("QuanTu.Encrypt");
        {
            // All channels are read under ".[-1]", the channel number as printed.
            ChannelRecordReaders r;
            // One record serves both requests, so the two sizes are equal; the requests differ in
            // the member that is read.
            r.allSize = r.oneSize = int32_t(sizeof(QuanTuMemoryConfig));
            // For the member "QuanTu.Memory" the text is searched for "QuanTu.Memory.[-1]". A
            // lambda without captures does, as the suffix is fixed.
            r.all = [](const std::string &text, const std::string &member, void *bytes) {
                ReadReply<QuanTuMemoryConfig>(text, member + ".[-1]", bytes);
            };
            r.one = ReadReply<QuanTuMemoryConfig>;
            RegisterChannelRecordReader("QuanTu.Memory", r);
        }
        One<CommConfigAll>("Uart.Comm");
        // The all-channel records of Uart.PTZ and Uart.RS485 are different types, but a single
        // channel is a CONFIG_PTZ in both.
        PerChannel<PTZConfigAll, CONFIG_PTZ>("Uart.PTZ", false);
        PerChannel<RS485ConfigAll, CONFIG_PTZ>("Uart.RS485", false);
        One<CarInputExchangeConfig>("Car.InputExchange");
        One<CarDelayTimeConfig>("Car.DelayTime");
        One<CarGPSTimingConfig>("Car.GPSTiming");
        One<SDK_CarBootTypeConfig>("Car.BootType");
        One<NetPlatMegaConfig>("NetPlat.MegaNet");
        One<NetPlatXinWangConfig>("NetPlat.XinWang");
        One<NetPlatShiSouConfig>("NetPlat.ShiSou");
        One<NetPlatVVEyeConfig>("NetPlat.VVEye");
        // The user texts lie in a nested record and in arrays of phone numbers, which LocalKaiNeng
        // walks itself.
        OneLocal<NetPlatKaiNengConfig, LocalKaiNeng>("NetPlat.KaiNeng");
        One<NetDecorderConfigAll>("NetWork.RemoteDevice");
        One<NetMobileConfig>("NetWork.NetMobile");
        One<NetUPnPConfig>("NetWork.Upnp");
        One<NetRTSPConfig>("NetWork.RTSP");
        OneLocal<NetDASConfig, LocalTexts<NetDASConfig>>("NetWork.DAS");
        One<NetShortMsgCfg>("NetWork.ShortMsg");
        One<NetMultimediaMsgCfg>("NetWork.MultimediaMsg");
        One<NetOrderConfig>("NetWork.NetOrder");
        OneLocal<NetLocalSdkPlatformConfig, LocalTexts<NetLocalSdkPlatformConfig>>(
            "NetWork.LocalSdkPlatform");
        OneLocal<NetGodEyeConfig, LocalTexts<NetGodEyeConfig>>("NetWork.GodEye");
        One<NetDigManagerShowConfig>("NetWork.DigManagerShow");
        OneLocal<NetNatConfig, LocalTexts<NetNatConfig>>("NetWork.Nat");
        OneLocal<NetVPNConfig, LocalTexts<NetVPNConfig>>("NetWork.VPN");
        // Of the platform records, this one, the heartbeat, the monitoring platform and the two
        // P2P names have their texts converted; keyboard, SPVMN, PMS and KaCong are handed over as
        // parsed.
        OneLocal<NetC7PlatformConfig, LocalTexts<NetC7PlatformConfig>>("NetWork.C7Platform");
        One<NetKeyboardConfig>("NetWork.NetKeyboard");
        One<NetSPVMNConfig>("NetWork.SPVMN");
        One<NetPMSConfig>("NetWork.PMS");
        One<NetKaCongConfig>("NetWork.KaCong");
        OneLocal<NetQDHeartBeatConfig, LocalTexts<NetQDHeartBeatConfig>>("NetWork.QDHeartBeat");
        // The spelling is part of the registered name; a corrected one would be another name.
        OneLocal<NetMonitorPlatformConfig, LocalTexts<NetMonitorPlatformConfig>>("NetWork.MonitorPlatfrom");
        OneLocal<NetP2PServerConfig, LocalTexts<NetP2PServerConfig>>("NetWork.AnjuP2P");
        OneLocal<NetP2PServerConfig, LocalTexts<NetP2PServerConfig>>("NetWork.TUTKIOTC");
        One<NetDecorderChnModeConfig>("NetWork.ChnMode");
        // Clears as well as converts: channels from the first unnamed one on reach the caller as
        // zeros.
        OneLocal<NetDecorderChnStatusAll, LocalChannelStates>("NetWork.ChnStatus");
        One<NetIPFilterConfig>("NetWork.NetIPFilter");
        One<NetDHCPConfigAll>("NetWork.NetDHCP");
        // Converted on status 100 only, like NetWork.NetEmail and NetWork.NetFTP below; the other
        // converted rows here do not ask.
        OneLocal<SDK_NetDDNSConfigALL, LocalTextsWhenOk<SDK_NetDDNSConfigALL>>("NetWork.NetDDNS");
        OneLocal<SDK_NetEmailConfig, LocalTextsWhenOk<SDK_NetEmailConfig>>("NetWork.NetEmail");
        OneLocal<SDK_NetNTPConfig, LocalTexts<SDK_NetNTPConfig>>("NetWork.NetNTP");
        OneLocal<SDK_NetPPPoEConfig, LocalTexts<SDK_NetPPPoEConfig>>("NetWork.NetPPPoE");
        One<NetDNSConfig>("NetWork.NetDNS");
        OneLocal<SDK_FtpServerConfig, LocalTextsWhenOk<SDK_FtpServerConfig>>("NetWork.NetFTP");
        OneLocal<NetARSPConfigAll, LocalTexts<NetARSPConfigAll>>("NetWork.NetARSP");
        OneLocal<NetAlarmServerConfigAll, LocalTexts<NetAlarmServerConfigAll>>("NetWork.AlarmServer");
        One<SDK_NetSeniorSet>("NetWork.SeniorSet");
        One<_SDK_HTTPAPI_CONFIG_S>("HttpParam.Common");
        One<OSDSwitchConfig>("OSD.SWITCH");
        One<SmartLowFrameConfig>("Smart.lowFrame");
        One<ExposureMsConfig>("Exposure.Ms");
        One<ExposureMuitConfig>("Exposure.Muit");
        One<AwbAutoModeConfig>("AwbAuto.Mode");
        One<StorageFormatInfo>("Storage.format"); // the disk list; the request is only set
        One<SystemDeviceInfo>("System.DeviceInfo");
        One<NetMagicBaseInfo>("NetWork.MagicBaseInfo");
        One<NetBasicInfo>("NetWork.BasicInfo");
        // The size registered and the bytes copied are both kHumanMotionCarried and must stay
        // equal. NoPost is spelled out because Carried is the third template argument and cannot
        // be given without the second.
        RegisterSearchRecordReader(1042, "SmartDetection.HumanMotionDetect", kHumanMotionCarried,
                                   ReadReply<SmartHumanMotionDetectConfig,
                                             NoPost<SmartHumanMotionDetectConfig>, kHumanMotionCarried>);
        One<SmartHumanCrossLineConfig>("SmartDetection.HumanCrossLine");
        // Shares its record type with the human line crossing above; the name alone tells them
        // apart.
        One<SmartHumanCrossLineConfig>("SmartDetection.FaceCrossLine");
        One<NetCheckInfoConfig>("NetWork.CheckInfo");
        OneLocal<NetWIFIConnectConfig, LocalTexts<NetWIFIConnectConfig>>("NetWork.WIFI");
        One<NetWIFIConnectStat>("NetWork.WIFIConnectStat");
        One<NetPlatformConfig>("NetWork.PlatformConfig");

        Ability<SystemFunction>("SystemFunction");
        Ability<EncodeAbility>("EncodeCapability");
        Ability<MotionDetectFunction>("MotionArea");
        Ability<BlindDetectFunction>("BlindCapability");
        Ability<AudioInFormatConfigAll>("TalkAudioFormat");
        Ability<CameraAbility>("Camera");
        Ability<NetOrderFunction>("NetOrder");
        Ability<AnalyzeAbility>("Intelligent");
        Ability<CarStatusNum>("CarStatusNum");
        Ability<EncStaticParamAbility>("EncStaticParam");
        Ability<PTZControlAbility>("PTZcontrol");
        Ability<AbilityMask>("OnvifSubProtocol");
        Ability<DecodeDeleyTimePrame>("DecodeDeleyTimePrame");

        // The helpers fix their number at 1020, 1042 or 1360, so rows under other numbers are
        // registered directly, with the size taken from the same record as the reader.
        RegisterSearchRecordReader(1048, "ChannelTitle", int32_t(sizeof(ChannelNameConfigAll)),
                                   ReadReply<ChannelNameConfigAll>);
        RegisterSearchRecordReader(1630, "OPCPCData", int32_t(sizeof(CPCDataAll)), ReadReply<CPCDataAll>);
        // Uses ReadMessage, as this text carries no result code.
        RegisterSearchRecordReader(1640, "OPNetSerach", int32_t(sizeof(RecordStorageInfo)),
                                   ReadMessage<RecordStorageInfo>);
        RegisterAbilityListReaders();
        // The value itself is not used; it gives the static something to be initialised with,
        // which is what makes the block run once.
        return true;
    }();
    (void)registered;
}
