// The configuration records against record_checker.py, typed from the record
// tables: it makes the device replies; each is parsed into a record prefilled with
// its case's byte, whose bytes go back with the JSON we write of it, and the checker
// judges both by the tables' offsets and forms. One family a test.
#include "mappings/ability_records.h"
#include "mappings/alarm_records.h"
#include "mappings/analysis_records.h"
#include "mappings/calibration_records.h"
#include "mappings/camera_records.h"
#include "mappings/device_records.h"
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
#include "mappings/status_records.h"
#include "mappings/widget_records.h"

#include "../exchange/json_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the test needs to handle a record type known only by its name at run time: how many bytes
// to set aside, and the instance of run that treats those bytes as that type.
struct Row {
    size_t size;
    // The bytes go in prefilled and come out as the record after the read; the returned text is
    // the JSON written from that same record.
    std::string (*run)(const std::string &reply, const std::string &member, std::vector<uint8_t> *bytes);
};

// One instance exists for each type in the table. All share this signature, which is what lets
// records of unrelated types sit in one map.
template <typename T>
std::string run(const std::string &reply, const std::string &member, std::vector<uint8_t> *bytes) {
    // parseReply needs somewhere to put these two values. They are not passed on, so the checker
    // judges the record's bytes and the JSON alone.
    uint32_t session = 0;
    int32_t ret = 0;
    // The record is used in place, not copied, so what parseReply stores is directly visible in
    // the caller's vector. The vector must hold at least sizeof(T) bytes. A type that owns a
    // std::string or a vector must not be listed here, since prefilled bytes would be taken for
    // its internal pointers.
    T *record = reinterpret_cast<T *>(bytes->data()); // plain records: any prefilled bytes are a record
    TExchangeAL<T>::parseReply(reply, member, &session, &ret, record);
    std::string text;
    // Written after the read from the same bytes, so a member that the reply left alone goes into
    // the text with its prefilled value.
    TExchangeAL<T>::toJson(record, &text);
    return text;
}

// The type's spelling becomes the key, so it must match the name the checker prints, leading
// underscore included. The size and the function come from the same argument and cannot drift
// apart from each other.
#define ROW(T)                                                                                               \
    {                                                                                                        \
#T, {                                                                                                \
            sizeof(T), &run<T>                                                                               \
        }                                                                                                    \
    }
// Maps the type name in a checker line to its size and function. A record type that the checker
// has cases for needs a line here, otherwise the test stops at its first case with "no mapping
// for".
const std::map<std::string, Row> &rows() {
    // Built once, on the first call, and shared by all later ones, so iterators from separate
    // rows() calls belong to the same map and can be compared. A type listed twice would go
    // unnoticed, as std::map keeps the first entry for a key and drops the second.
    static const std::map<std::string, Row> table = {
        ROW(SDK_VIDEOLOSSCONFIG),
        ROW(SDK_NETALARMCONFIG),
        ROW(SDK_MOTIONCONFIG),
        ROW(SDK_BLINDDETECTCONFIG),
        ROW(SDK_ALARM_IPCCONFIG),
        ROW(SDK_StorageLowSpaceConfig),
        ROW(AlarmOutConfig),
        ROW(AlarmOutConfigAll),
        ROW(SDK_MOTIONCONFIG_ALL),
        ROW(SDK_BLINDDETECTCONFIG_ALL),
        ROW(SDK_NETALARMCONFIG_ALL),
        ROW(SDK_IPCAlarmConfigAll),
        ROW(VideoWidgetConfigAll),
        ROW(SDK_CONFIG_VIDEOCOLOR),
        ROW(SDK_VideoColorConfigAll),
        ROW(VIDEOCOLOR_PARAM_CUSTOM),
        ROW(ChannelNameConfigAll),
        ROW(SDK_RECORDCONFIG),
        ROW(SDK_RECORDCONFIG_ALL),
        ROW(SystemFunction),
        ROW(EncodeAbility),
        ROW(CameraAbility),
        ROW(StoragePositionConfig),
        ROW(RecordStorageInfo),
        ROW(BlindDetectFunction),
        ROW(MotionDetectFunction),
        ROW(NetOrderFunction),
        ROW(CarStatusNum),
        ROW(EncStaticParamAbility),
        ROW(PTZControlAbility),
        ROW(AbilityMask),
        ROW(DecodeDeleyTimePrame),
        ROW(AnalyzeAbility),
        ROW(SDK_ANALYSECONFIG),
        ROW(SDK_ANALYSECONFIG_ALL),
        ROW(CPCDataAll),
        ROW(SDK_CameraParam),
        ROW(SDK_CameraParamEx),
        ROW(SDK_AllCameraParam),
        ROW(SDK_CameraParamExAll),
        ROW(CONFIG_ENCODE),
        ROW(EncodeConfigAll),
        ROW(CombEncodeConfigAll),
        ROW(CombEncodeModeAll),
        ROW(EncodeConfigAll_SIMPLIIFY_Expand),
        ROW(AudioInFormatConfigAll),
        ROW(SDK_SnapshotConfig),
        ROW(SDK_SnapshotConfigAll),
        ROW(OSDInfoConfigAll),
        ROW(DigitalRealAbility),
        ROW(EncodeStaticParam),
        ROW(EncodeStaticParamAll),
        ROW(EncodeStaticParamV2),
        ROW(DecodeParam),
        ROW(MaxResolutionList),
        ROW(ChannelValueList),
        ROW(TimeSynList),
        ROW(SplitDisplayConfig),
        ROW(AudioModeConfigAll),
        ROW(ChannelMaskConfig),
        ROW(AlarmInfoWidgetConfigAll),
        ROW(TourConfigAll),
        ROW(CarGPSDisplayConfig),
        ROW(OSDOverlayConfig),
        ROW(EnableConfig),
        ROW(RelativePosConfigAll),
        ROW(ShowStrConfigAll),
        ROW(IdleStateConfigAll),
        ROW(ModuleTypeConfig),
        ROW(PerimeterRuleConfig),
        ROW(TripWireRuleConfig),
        ROW(PEARuleConfig),
        ROW(AVDRuleConfig),
        ROW(CPCRuleConfig),
        ROW(ChannelModeEntry),
        ROW(PlayConfig),
        ROW(TourPlanConfig),
        ROW(TVAdjustConfig),
        ROW(VoColorAdjustConfig),
        ROW(ChannelEnableLevelAll),
        ROW(OverturnConfig),
        ROW(AppSceneConfig),
        ROW(EncodeChannelDisplay),
        ROW(BrowserLanguageConfig),
        ROW(OemCorrespondentConfig),
        ROW(AHDEncodeLAbility),
        ROW(NetConnectAbility),
        ROW(CPCLinkConfigAll),
        ROW(SimpleMediaFormat),
        ROW(GeneralConfig),
        ROW(LocationConfig),
        ROW(AutoMaintainConfig),
        ROW(SDK_GUISetConfig),
        ROW(VideoOutConfig),
        ROW(GuideConfig),
        ROW(_OPTRINET_DEVICEINFO),
        ROW(StorageDeviceInformationAll),
        ROW(WorkStateInfo),
        ROW(GPSStatusInfo),
        ROW(WifiStatusInfo),
        ROW(WirelessStatusInfo),
        ROW(DASStatusInfo),
        ROW(BrandInfoConfig),
        ROW(SDK_FA_SNAP_FACE_CONFIG_S),
        ROW(SDK_FA_SNAP_FACE_CONFIG_ALL_S),
        ROW(SmartFaceAreaDetection),
        ROW(SmartFaceAreaShielded),
        ROW(SmartFaceTemperature),
        ROW(SmartFaceVersion),
        ROW(SmartFaceAlarm),
        ROW(SmartFaceAlarmNVR),
        ROW(SmartFaceAlarmNVRAll),
        ROW(SmartFaceModeConfig),
        ROW(FaceFrameTrackConfig),
        ROW(NetPersonAttrConfig),
        ROW(SmartLumaDetectConfig),
        ROW(SmartDetectColorConfig),
        ROW(SmartDetectSoundConfig),
        ROW(SmartMotionDetectConfig),
        ROW(SmartOdDetectConfig),
        ROW(SmartLoseObjConfig),
        ROW(SmartCrossAreaConfig),
        ROW(SmartControlConfig),
        ROW(SmartCrossLineConfig),
        ROW(SmartCodecConfig),
        ROW(SmartDetectConfig),
        ROW(SmartFaceDoorConfig),
        ROW(CalibrationCameraParam),
        ROW(CalibrationSubCamConnect),
        ROW(CalibrationAreaRect),
        ROW(CalibrationAction),
        ROW(CalibrationMode),
        ROW(CalibrationZoomTimes),
        ROW(CalibrationPanoType),
        ROW(CalibrationPTZInfo),
        ROW(PointFollowSetInfo),
        ROW(PointFollowResult),
        ROW(NamingSetInfo),
        ROW(NamingGetInfo),
        ROW(AreaLinkageSetInfo),
        ROW(QuanTuEncryptConfig),
        ROW(QuanTuMemoryConfig),
        ROW(OSDSwitchConfig),
        ROW(SmartLowFrameConfig),
        ROW(ExposureMsConfig),
        ROW(ExposureMuitConfig),
        ROW(AwbAutoModeConfig),
        ROW(StorageFormatInfo),
        ROW(StorageFormatRequest),
        ROW(SystemDeviceInfo),
        ROW(NetMagicBaseInfo),
        ROW(NetBasicInfo),
        ROW(SmartHumanMotionDetectConfig),
        ROW(SmartHumanCrossLineConfig),
        ROW(NetCheckInfoConfig),
        ROW(NetWIFIConnectConfig),
        ROW(NetWIFIConnectStat),
        ROW(NetPlatformConfig),
        ROW(CommConfigAll),
        ROW(CONFIG_PTZ),
        ROW(PTZConfigAll),
        ROW(RS485ConfigAll),
        ROW(CarInputExchangeConfig),
        ROW(CarDelayTimeConfig),
        ROW(CarGPSTimingConfig),
        ROW(SDK_CarBootTypeConfig),
        ROW(PtzStateConfigAll),
        ROW(NetPlatMegaConfig),
        ROW(NetPlatXinWangConfig),
        ROW(NetPlatShiSouConfig),
        ROW(NetPlatVVEyeConfig),
        ROW(NetPlatKaiNengConfig),
        ROW(NetPlatServerUrlConfig),
        ROW(NetCommonConfig),
        ROW(NetIPFilterConfig),
        ROW(SDK_NetMultiCastConfig),
        ROW(SDK_NetPPPoEConfig),
        ROW(SDK_NetDDNSConfigALL),
        ROW(SDK_FtpServerConfig),
        ROW(_SDK_HTTPAPI_CONFIG_S),
        ROW(SDK_NetSeniorSet),
        ROW(NetEnableConfig),
        ROW(SDK_NetNTPConfig),
        ROW(SDK_NetEmailConfig),
        ROW(NetDHCPConfigAll),
        ROW(NetAlarmServerConfigAll),
        ROW(NetDNSConfig),
        ROW(NetARSPConfigAll),
        ROW(NetDecorderConfigAll),
        ROW(NetDecorderDevice_V3),
        ROW(NetDecorderChnModeConfig),
        ROW(ChnModeCapsTable),
        ROW(PreHVRCapModeConfig),
        ROW(NetDecorderChnStatusAll),
        ROW(NetMobileConfig),
        ROW(NetUPnPConfig),
        ROW(NetRTSPConfig),
        ROW(NetDASConfig),
        ROW(NetShortMsgCfg),
        ROW(NetMultimediaMsgCfg),
        ROW(NetOrderConfig),
        ROW(NetLocalSdkPlatformConfig),
        ROW(NetGodEyeConfig),
        ROW(NetDigManagerShowConfig),
        ROW(NetNatConfig),
        ROW(NetVPNConfig),
        ROW(LocalSearchInfo),
        ROW(NetPosConfigAll),
        ROW(NetC7PlatformConfig),
        ROW(NetKeyboardConfig),
        ROW(NetSPVMNConfig),
        ROW(NetPMSConfig),
        ROW(NetKaCongConfig),
        ROW(NetQDHeartBeatConfig),
        ROW(NetMonitorPlatformConfig),
        ROW(NetP2PServerConfig),
        ROW(NetAsidConfig),
        ROW(NetNIP2Config),
        ROW(NetEnablePortConfig),
        ROW(NetWifiModeConfig),
        ROW(ConsumerDeviceOptions),
        ROW(OsdTextEntry),
        ROW(ConsumerAlarmDevice),
        ROW(NetDataReportConfig),
        ROW(NetServerAccountConfig),
        ROW(AlarmReportConfig),
        ROW(RemoteDevCommand),
        ROW(NetIPv6Config),
        ROW(NetOnlineUpgradeConfig),
        ROW(NetRelayPlatformConfig),
    };
    return table;
}
#undef ROW

// Turns pairs of hex digits back into bytes: "7b7d" is read as 7b and 7d and gives the two
// characters of an empty JSON object. A pair such as "zz" makes std::stoi throw, which fails the
// test.
std::string unhex(const std::string &hex) {
    std::string out;
    // Adding to i instead of subtracting from the size keeps the unsigned comparison right for an
    // empty text, where size() - 1 would wrap around. A single digit left over at the end is
    // ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A reply names the member that holds its record in "Name", so the member to read is taken from
// the reply itself and need not travel in the checker's line.
std::string memberOf(const std::string &reply) {
    // Being const, the value is only looked up: a missing "Name" yields a null value, read as an
    // empty text, and nothing is added to the root.
    const Json::Value root = jsontest::Parse(reply);
    return root["Name"].asString();
}

// The fixture holds no state. Its parameter is the family name that is handed to the checker.
class RecordFamily : public ::testing::TestWithParam<const char *> {};

// The checker runs twice: first to list the cases of the family, then to judge the answers. In
// between, each case line is turned into one answer line with the case's id, the record's bytes
// and the written JSON, the last two in hex.
TEST_P(RecordFamily, ReadsTheRepliesAndWritesTheTablesJson) {
    jsontest::TraceCapture quiet; // the asCString lines of mistyped members
    const std::string family = GetParam();
    // The last argument carries the input lines for the script. Listing cases needs none, while
    // the check below sends the answers.
    const std::vector<std::string> cases =
        jsontest::RunPython("../mappings/record_checker.py", "cases " + family, {});
    // Without this stop, a checker that prints nothing would leave the loops below with nothing to
    // do, and the family would pass untested.
    ASSERT_FALSE(cases.empty()) << "no cases from the checker";
    std::vector<std::string> answers;
    for (const std::string &line : cases) {
        // The fields are split at white space, which works because the reply is in hex and its own
        // spaces and line breaks cannot end a field. A line "c1 EnableConfig ff 7b7d" would mean
        // case c1, that record type, prefill byte 0xff and an empty object as reply.
        std::istringstream in(line);
        std::string id, type, prefill, replyHex;
        in >> id >> type >> prefill >> replyHex;
        const auto row = rows().find(type);
        // Must come before row is used, since the end iterator may not be dereferenced. A failure
        // here leaves the test function, so the family's remaining cases are not run.
        ASSERT_NE(row, rows().end()) << id << ": no mapping for " << type;
        // The vector is exactly as long as the record. Filling it with the case's byte makes
        // untouched fields recognisable: with prefill ff, a field that still holds ff bytes was
        // not set to zero by the read.
        std::vector<uint8_t> bytes(row->second.size, uint8_t(std::stoi(prefill, nullptr, 16)));
        const std::string reply = unhex(replyHex);
        // This call changes the bytes through the pointer, so it has to finish before they are
        // turned into hex for the answer.
        const std::string text = row->second.run(reply, memberOf(reply), &bytes);
        // The id leads the line to tie the answer to its case. Hex keeps both the raw record,
        // which may contain zero bytes, and the JSON text, which contains line breaks, on a single
        // line.
        answers.push_back(id + " " + jsontest::Hex(std::string(bytes.begin(), bytes.end())) + " " +
                          jsontest::Hex(text));
    }
    const std::vector<std::string> verdicts =
        jsontest::RunPython("../mappings/record_checker.py", "check " + family, answers);
    // One verdict is expected for each case. If the checker broke off early, the loop below would
    // see only the good verdicts it had printed so far.
    ASSERT_EQ(verdicts.size(), cases.size());
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix: "OK c1" gives 0, anything else gives npos. EXPECT lets the loop go on, so one run
    // reports all the failing cases of a family.
    for (const std::string &verdict : verdicts)
        EXPECT_EQ(verdict.rfind("OK ", 0), 0u) << verdict;
}

// The strings go to the checker as they stand, so a family it has no cases for fails on the empty
// list. GoogleTest numbers the parameters by position: "alarm" is case 0 of Families, and a name
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Families, RecordFamily,
                         ::testing::Values("alarm", "widget", "ability", "analysis", "camera", "encode",
                                           "snapshot"));
INSTANTIATE_TEST_SUITE_P(SystemFamilies, RecordFamily, ::testing::Values("general", "status"));
INSTANTIATE_TEST_SUITE_P(FaceFamilies, RecordFamily, ::testing::Values("face", "smart"));
INSTANTIATE_TEST_SUITE_P(DeviceFamilies, RecordFamily,
                         ::testing::Values("door", "image", "human", "serial", "platform", "network",
                                           "remote", "access", "platforms", "records"));

} // namespace
