// Random JSON into every read mapping of the configuration records, the first byte
// choosing the mapping (one a run keeps the fuzzer fast): each record sits between
// guard bytes no read may touch, the counts that size lists stay within their
// bounds, and whatever was read is written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/util/library_log.h"
#include "exchange/json_reader.h"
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

namespace {

// The guards catch writes that leave the record, not ones that run from one member into the next
// inside it. Take a 100-byte record aligned to 4: before covers bytes 0 to 31, the record 32 to
// 131 and after 132 to 163. A write running on upwards out of the record changes after first,
// while one landing 32 bytes or more past its end misses the guard.
template <typename T> struct Guarded {
    unsigned char before[32];
    T record;
    // Must keep the same length as before, because the check loops index both arrays with one
    // counter bounded by the size of before. An array of bytes needs no alignment gap, so it
    // begins right where the record's sizeof ends.
    unsigned char after[32];
};

// Plain records: zeroed between guards, read from the value, guards checked, written
// (the per-channel collections through their count form, one channel: writing all
// 32 channels of the big ones on every input would leave the fuzzer little time).
// Each read gets its own copy of the input: reads add the members they look for.
template <typename T> void plain(const Json::Value &input, int writeCount = 0) {
    Json::Value value = input;
    // One buffer per type in static storage: nothing is allocated for the big records
    // per input, nor on a type's first input (which libFuzzer would take for a leak).
    static Guarded<T> storage;
    Guarded<T> *g = &storage;
    // The static storage still holds what the previous input for this type left there, so all of
    // it is painted again; otherwise the outcome would depend on earlier inputs and a failing one
    // might not repeat on its own. The paint covers the record too, so it has to come before the
    // zeroing. As 0xA5 is not zero, even a lone terminating zero written past the record shows.
    std::memset(g, 0xA5, sizeof *g);
    // Fields the read does not set stay zero, so a text array is an empty string and a count is 0
    // when the record is written below. Clearing raw bytes suits only types without members that
    // manage memory; a record holding strings or vectors belongs in owning.
    std::memset(&g->record, 0, sizeof g->record);
    TExchangeAL<T>::exchange(value, &g->record, 1);
    // The check stands between the read and the write, so an abort here points at exchange and not
    // at toJson. std::abort, unlike assert, also works in builds that define NDEBUG, and libFuzzer
    // reports it as a crash and keeps the input.
    for (size_t i = 0; i < sizeof g->before; ++i)
        if (g->before[i] != 0xA5 || g->after[i] != 0xA5)
            std::abort();
    // The text is not examined. Writing makes toJson walk the record just as the random input left
    // it, so a string without its end or a count that is too large can surface as an overread
    // under the sanitizers.
    std::string out;
    // A count of 0 or below takes the form without a count; an entry such as
    // plain<TourConfigAll>(v, 1) arrives with writeCount 1 and takes the other. This is an
    // ordinary if, so both calls are compiled for each T: a type used with plain needs a mapping
    // that accepts both forms of toJson, even when its entry passes no count.
    if (writeCount > 0)
        TExchangeAL<T>::toJson(&g->record, &out, writeCount);
    else
        TExchangeAL<T>::toJson(&g->record, &out);
}

// The route for records whose members have constructors and destructors. The record is a local
// built by the language, so nothing carries over between inputs and its memory is released on
// return, where the raw filling done by plain would overwrite the members' internals. There are no
// guard bytes here, so a write outside the record is left for the sanitizers to notice.
template <typename T> void owning(const Json::Value &input) {
    Json::Value value = input;
    // The braces matter: in a record without a constructor of its own they zero the plain numbers,
    // so toJson does not read indeterminate values when the input lacks a member.
    T record{};
    TExchangeAL<T>::exchange(value, &record, 1);
    std::string out;
    TExchangeAL<T>::toJson(&record, &out);
}

// Works like owning with one check added: the number of channels in the list after the read is
// held against its limit. That needs the concrete type, as the generic function knows nothing of a
// member called channels.
void digitalEncode(const Json::Value &input) {
    Json::Value value = input;
    DigitalEncodeAbility digital{};
    TExchangeAL<DigitalEncodeAbility>::exchange(value, &digital, 1);
    // Exactly kDigitalEncodeChannels entries pass and one more aborts. The size is tested before
    // writing, so an oversized list is reported as such and not as some later trouble in toJson.
    if (digital.ability.channels.size() > size_t(kDigitalEncodeChannels))
        std::abort();
    std::string out;
    TExchangeAL<DigitalEncodeAbility>::toJson(&digital, &out);
}

// The count comes from the table entry and not from the input, so each count has an entry of its
// own: 4, 1000 and -1. The same limit holds for all three, which means exchangeCount may not take
// the caller's number at face value: 1000 must not yield more than mapping::kChannels entries, and
// -1 must not turn into a huge unsigned size.
void simplified(const Json::Value &input, int count) {
    Json::Value value = input;
    EncodeConfigAll_SIMPLIIFY list;
    TExchangeAL<EncodeConfigAll_SIMPLIIFY>::exchangeCount(value, &list, 1, count);
    // Only the upper limit is tested. A list shorter than the requested count, or an empty one, is
    // accepted, since the random value need not hold that many channels.
    if (list.channels.size() > size_t(mapping::kChannels))
        std::abort();
    std::string out;
    TExchangeAL<EncodeConfigAll_SIMPLIIFY>::toJson(&list, &out);
}

// All 32 recorder face alarms read, one written: each carries a whole event handler.
void faceAlarmsAll(const Json::Value &input) {
    Json::Value value = input;
    // Static for the same reason as in plain, and therefore also shared by successive inputs: the
    // two memset calls below must run before each read, paint first and zeroes second.
    static Guarded<SmartFaceAlarmNVRAll> storage;
    std::memset(&storage, 0xA5, sizeof storage);
    std::memset(&storage.record, 0, sizeof storage.record);
    TExchangeAL<SmartFaceAlarmNVRAll>::exchange(value, &storage.record, 1);
    // Covers the whole collection, so an element written past the last channel lands in after and
    // aborts before anything is written out.
    for (size_t i = 0; i < sizeof storage.before; ++i)
        if (storage.before[i] != 0xA5 || storage.after[i] != 0xA5)
            std::abort();
    std::string out;
    // Uses the mapping of a single alarm, not of the collection. Index 31 is the last of the 32
    // elements, the one reached only if the read walks the array to its end; for an element the
    // read left alone, zeroes are written. The index is fixed, so it has to follow if the array's
    // length changes.
    TExchangeAL<SmartFaceAlarmNVR>::toJson(&storage.record.channels[31], &out);
}

using Mapping = void (*)(const Json::Value &);
// An entry's position is its selector, so inserting or removing one makes stored inputs pick other
// mappings. There are 242 entries and a single selector byte, which leaves room for 14 more before
// some could no longer be reached. The lambdas capture nothing and so convert to Mapping; they are
// needed around plain because its second parameter, default or not, is part of its type, while
// digitalEncode already has the right signature and stands in the table directly.
const Mapping kMappings[] = {
    [](const Json::Value &v) { plain<TimeSection>(v); },
    [](const Json::Value &v) { plain<EventHandler>(v); },
    [](const Json::Value &v) { plain<SDK_VIDEOLOSSCONFIG>(v); },
    [](const Json::Value &v) { plain<SDK_NETALARMCONFIG>(v); },
    [](const Json::Value &v) { plain<SDK_MOTIONCONFIG>(v); },
    [](const Json::Value &v) { plain<SDK_BLINDDETECTCONFIG>(v); },
    [](const Json::Value &v) { plain<SDK_ALARM_IPCCONFIG>(v); },
    [](const Json::Value &v) { plain<SDK_StorageLowSpaceConfig>(v); },
    [](const Json::Value &v) { plain<AlarmOutConfigAll>(v); },
    [](const Json::Value &v) { plain<SDK_MOTIONCONFIG_ALL>(v, 1); },
    [](const Json::Value &v) { plain<SDK_NETALARMCONFIG_ALL>(v, 1); },
    [](const Json::Value &v) { plain<SDK_IPCAlarmConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<VideoWidgetConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<SDK_VideoColorConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<VIDEOCOLOR_PARAM_CUSTOM>(v); },
    [](const Json::Value &v) { plain<ChannelNameConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<SDK_RECORDCONFIG_ALL>(v, 1); },
    [](const Json::Value &v) { plain<StoragePositionConfig>(v); },
    [](const Json::Value &v) { plain<RecordStorageInfo>(v); },
    [](const Json::Value &v) { plain<SystemFunction>(v); },
    [](const Json::Value &v) { plain<EncodeAbility>(v); },
    [](const Json::Value &v) { plain<CameraAbility>(v); },
    [](const Json::Value &v) { plain<AnalyzeAbility>(v); },
    [](const Json::Value &v) { plain<DecodeDeleyTimePrame>(v); },
    [](const Json::Value &v) { plain<DimenCodeAbility>(v); },
    [](const Json::Value &v) { plain<SDK_ANALYSECONFIG_ALL>(v, 1); },
    [](const Json::Value &v) { plain<CPCDataAll>(v); },
    [](const Json::Value &v) { plain<SDK_AllCameraParam>(v, 1); },
    [](const Json::Value &v) { plain<SDK_CameraParamExAll>(v, 1); },
    [](const Json::Value &v) { plain<EncodeConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<CombEncodeConfigAll>(v); },
    [](const Json::Value &v) { plain<CombEncodeModeAll>(v); },
    [](const Json::Value &v) { plain<EncodeConfigAll_SIMPLIIFY_Expand>(v, 1); },
    [](const Json::Value &v) { plain<AudioInFormatConfigAll>(v); },
    [](const Json::Value &v) { plain<SDK_SnapshotConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<OSDInfoConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<DigitalRealAbility>(v); },
    [](const Json::Value &v) { plain<EncodeStaticParam>(v); },
    [](const Json::Value &v) { plain<EncodeStaticParamAll>(v, 1); },
    [](const Json::Value &v) { plain<EncodeStaticParamV2>(v); },
    [](const Json::Value &v) { plain<DecodeParam>(v, 1); },
    [](const Json::Value &v) { owning<MultiLangFunction>(v); },
    [](const Json::Value &v) { owning<MultVstdFunction>(v); },
    [](const Json::Value &v) { owning<DDNSServiceFunction>(v); },
    [](const Json::Value &v) { owning<VNetKeyboardAbility>(v); },
    [](const Json::Value &v) { owning<WaterMarkConfigAll>(v); },
    [](const Json::Value &v) { plain<ChannelModeEntry>(v); },
    [](const Json::Value &v) { plain<PlayConfig>(v); },
    [](const Json::Value &v) { plain<TourPlanConfig>(v); },
    [](const Json::Value &v) { plain<TVAdjustConfig>(v); },
    [](const Json::Value &v) { plain<VoColorAdjustConfig>(v); },
    [](const Json::Value &v) { plain<ChannelEnableLevelAll>(v, 1); },
    [](const Json::Value &v) { plain<OverturnConfig>(v); },
    [](const Json::Value &v) { plain<AppSceneConfig>(v); },
    [](const Json::Value &v) { plain<CPCLinkConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<SimpleMediaFormat>(v); },
    [](const Json::Value &v) { plain<NetConnectAbility>(v); },
    [](const Json::Value &v) { plain<ShowStrConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<IdleStateConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<ModuleTypeConfig>(v); },
    [](const Json::Value &v) { plain<PEARuleConfig>(v); },
    [](const Json::Value &v) { plain<AVDRuleConfig>(v); },
    [](const Json::Value &v) { plain<CPCRuleConfig>(v); },
    [](const Json::Value &v) { plain<CPCLinkConfig>(v); },
    [](const Json::Value &v) {
        // Two rules read through the count form into a plain array, which the single-record entry
        // for PEARuleConfig does not exercise. The empty braces zero both elements, and the result
        // is dropped without being written.
        PEARuleConfig rules[2] = {};
        Json::Value value = v;
        // The last argument is the number of elements the array can take, so it must stay equal to
        // the length of rules. No guard bytes surround the array; a third element would be a stack
        // overrun for the sanitizers to report.
        TExchangeAL<PEARuleConfig>::exchangeCount(value, rules, 1, 2);
    },
    [](const Json::Value &v) { plain<AudioModeConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<ChannelMaskConfig>(v); },
    [](const Json::Value &v) { plain<AlarmInfoWidgetConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<TourConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<CarGPSDisplayConfig>(v); },
    [](const Json::Value &v) { plain<OSDOverlayConfig>(v); },
    [](const Json::Value &v) { plain<EnableConfig>(v); },
    [](const Json::Value &v) { plain<RelativePosConfigAll>(v); },
    [](const Json::Value &v) { plain<MaxResolutionList>(v); },
    [](const Json::Value &v) { plain<ChannelValueList>(v); },
    [](const Json::Value &v) { plain<TimeSynList>(v); },
    [](const Json::Value &v) { plain<SplitDisplayConfig>(v); },
    [](const Json::Value &v) { owning<UploadConfig>(v); },
    [](const Json::Value &v) { owning<SnapTimeConfigList>(v); },
    digitalEncode,
    [](const Json::Value &v) { simplified(v, 4); },
    [](const Json::Value &v) { simplified(v, 1000); },
    [](const Json::Value &v) { simplified(v, -1); },
    [](const Json::Value &v) { plain<GeneralConfig>(v); },
    [](const Json::Value &v) { plain<LocationConfig>(v); },
    [](const Json::Value &v) { plain<AutoMaintainConfig>(v); },
    [](const Json::Value &v) { plain<SDK_GUISetConfig>(v); },
    [](const Json::Value &v) { plain<VideoOutConfig>(v); },
    [](const Json::Value &v) { plain<GuideConfig>(v); },
    [](const Json::Value &v) { owning<AppLinkConfig>(v); },
    [](const Json::Value &v) { plain<_OPTRINET_DEVICEINFO>(v); },
    [](const Json::Value &v) {
        // This entry reads the input twice. The first read goes into a local record whose count
        // can be inspected, which plain cannot do for a type it does not know.
        Json::Value value = v;
        StorageDeviceInformationAll disks{};
        TExchangeAL<StorageDeviceInformationAll>::exchange(value, &disks, 1);
        // Both ends are checked because count is signed: 0 and kStorageDevices are allowed, while
        // -1 or kStorageDevices + 1 aborts.
        if (disks.count < 0 || disks.count > kStorageDevices)
            std::abort();
        // Passes the untouched v, not value, to which the read above may have added members. The
        // second read therefore starts from the same input as the first.
        plain<StorageDeviceInformationAll>(v);
    },
    [](const Json::Value &v) { plain<WorkStateInfo>(v); },
    [](const Json::Value &v) { owning<NetWifiDeviceAll>(v); },
    [](const Json::Value &v) { owning<OEMInfo>(v); },
    [](const Json::Value &v) { plain<GPSStatusInfo>(v); },
    [](const Json::Value &v) { plain<WifiStatusInfo>(v); },
    [](const Json::Value &v) { plain<WirelessStatusInfo>(v); },
    [](const Json::Value &v) { plain<DASStatusInfo>(v); },
    [](const Json::Value &v) { plain<BrandInfoConfig>(v); },
    [](const Json::Value &v) { plain<SDK_FA_SNAP_FACE_CONFIG_S>(v); },
    [](const Json::Value &v) { plain<SDK_FA_SNAP_FACE_CONFIG_ALL_S>(v); },
    [](const Json::Value &v) { plain<SmartFaceAreaDetection>(v); },
    [](const Json::Value &v) { plain<SmartFaceAreaShielded>(v); },
    [](const Json::Value &v) { plain<SmartFaceTemperature>(v); },
    [](const Json::Value &v) { plain<SmartFaceVersion>(v); },
    [](const Json::Value &v) { plain<SmartFaceAlarm>(v); },
    [](const Json::Value &v) { plain<SmartFaceAlarmNVR>(v); },
    [](const Json::Value &v) { faceAlarmsAll(v); },
    [](const Json::Value &v) { plain<SmartFaceModeConfig>(v); },
    [](const Json::Value &v) { plain<FaceFrameTrackConfig>(v); },
    [](const Json::Value &v) { plain<NetPersonAttrConfig>(v); },
    [](const Json::Value &v) { plain<SmartLumaDetectConfig>(v); },
    [](const Json::Value &v) { plain<SmartDetectColorConfig>(v); },
    [](const Json::Value &v) { plain<SmartDetectSoundConfig>(v); },
    [](const Json::Value &v) { plain<SmartMotionDetectConfig>(v); },
    [](const Json::Value &v) { plain<SmartOdDetectConfig>(v); },
    [](const Json::Value &v) { plain<SmartLoseObjConfig>(v); },
    [](const Json::Value &v) { plain<SmartCrossAreaConfig>(v); },
    [](const Json::Value &v) { plain<SmartControlConfig>(v); },
    [](const Json::Value &v) { plain<SmartCrossLineConfig>(v); },
    [](const Json::Value &v) { plain<SmartCodecConfig>(v); },
    [](const Json::Value &v) { plain<SmartDetectConfig>(v); },
    [](const Json::Value &v) { plain<SmartLine>(v); },
    [](const Json::Value &v) { plain<SmartRect16>(v); },
    [](const Json::Value &v) { plain<SmartFaceDoorConfig>(v); },
    [](const Json::Value &v) { plain<CalibrationCameraParam>(v); },
    [](const Json::Value &v) { plain<CalibrationSubCamConnect>(v); },
    [](const Json::Value &v) { plain<CalibrationAreaRect>(v); },
    [](const Json::Value &v) { plain<CalibrationAction>(v); },
    [](const Json::Value &v) { plain<CalibrationMode>(v); },
    [](const Json::Value &v) { plain<CalibrationZoomTimes>(v); },
    [](const Json::Value &v) { plain<CalibrationPanoType>(v); },
    [](const Json::Value &v) { plain<CalibrationPTZInfo>(v); },
    [](const Json::Value &v) { plain<PointFollowSetInfo>(v); },
    [](const Json::Value &v) { plain<PointFollowResult>(v); },
    [](const Json::Value &v) { plain<NamingSetInfo>(v); },
    [](const Json::Value &v) { plain<NamingGetInfo>(v); },
    [](const Json::Value &v) { plain<AreaLinkageSetInfo>(v); },
    [](const Json::Value &v) { plain<QuanTuEncryptConfig>(v); },
    [](const Json::Value &v) { plain<QuanTuMemoryConfig>(v); },
    [](const Json::Value &v) { plain<OSDSwitchConfig>(v); },
    [](const Json::Value &v) { plain<SmartLowFrameConfig>(v); },
    [](const Json::Value &v) { plain<ExposureMsConfig>(v); },
    [](const Json::Value &v) { plain<ExposureMuitConfig>(v); },
    [](const Json::Value &v) { plain<AwbAutoModeConfig>(v); },
    [](const Json::Value &v) { plain<StorageFormatInfo>(v); },
    [](const Json::Value &v) { plain<StorageFormatRequest>(v); },
    [](const Json::Value &v) { plain<SystemDeviceInfo>(v); },
    [](const Json::Value &v) { plain<NetMagicBaseInfo>(v); },
    [](const Json::Value &v) { plain<NetBasicInfo>(v); },
    [](const Json::Value &v) { plain<SmartHumanMotionDetectConfig>(v); },
    [](const Json::Value &v) { plain<SmartHumanCrossLineConfig>(v); },
    [](const Json::Value &v) { plain<NetCheckInfoConfig>(v); },
    [](const Json::Value &v) { plain<NetWIFIConnectConfig>(v); },
    [](const Json::Value &v) { plain<NetWIFIConnectStat>(v); },
    [](const Json::Value &v) { plain<NetPlatformConfig>(v); },
    [](const Json::Value &v) { plain<CommConfigAll>(v); },
    [](const Json::Value &v) { plain<CONFIG_PTZ>(v); },
    [](const Json::Value &v) { plain<PTZConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<RS485ConfigAll>(v, 1); },
    [](const Json::Value &v) { plain<CarInputExchangeConfig>(v); },
    [](const Json::Value &v) { plain<CarDelayTimeConfig>(v); },
    [](const Json::Value &v) { plain<CarGPSTimingConfig>(v); },
    [](const Json::Value &v) { plain<SDK_CarBootTypeConfig>(v); },
    [](const Json::Value &v) { plain<PtzStateConfigAll>(v); },
    [](const Json::Value &v) { plain<NetPlatMegaConfig>(v); },
    [](const Json::Value &v) { plain<NetPlatXinWangConfig>(v); },
    [](const Json::Value &v) { plain<NetPlatShiSouConfig>(v); },
    [](const Json::Value &v) { plain<NetPlatVVEyeConfig>(v); },
    [](const Json::Value &v) { plain<NetPlatKaiNengConfig>(v); },
    [](const Json::Value &v) { plain<NetPlatServerUrlConfig>(v); },
    [](const Json::Value &v) { plain<NetCommonConfig>(v); },
    [](const Json::Value &v) { plain<NetIPFilterConfig>(v); },
    [](const Json::Value &v) { plain<SDK_NetMultiCastConfig>(v); },
    [](const Json::Value &v) { plain<SDK_NetPPPoEConfig>(v); },
    [](const Json::Value &v) { plain<SDK_NetDDNSConfigALL>(v); },
    [](const Json::Value &v) { plain<SDK_FtpServerConfig>(v); },
    [](const Json::Value &v) { plain<_SDK_HTTPAPI_CONFIG_S>(v); },
    [](const Json::Value &v) { plain<SDK_NetSeniorSet>(v); },
    [](const Json::Value &v) { plain<NetEnableConfig>(v); },
    [](const Json::Value &v) { plain<SDK_NetNTPConfig>(v); },
    [](const Json::Value &v) { plain<SDK_NetEmailConfig>(v); },
    [](const Json::Value &v) { plain<NetDHCPConfigAll>(v); },
    [](const Json::Value &v) { plain<NetAlarmServerConfigAll>(v); },
    [](const Json::Value &v) { plain<NetDNSConfig>(v); },
    [](const Json::Value &v) { plain<NetARSPConfigAll>(v); },
    [](const Json::Value &v) { plain<NetDecorderDevice_V3>(v); },
    [](const Json::Value &v) { plain<NetDecorderChnModeConfig>(v); },
    [](const Json::Value &v) { plain<ChnModeCapsTable>(v); },
    [](const Json::Value &v) { plain<PreHVRCapModeConfig>(v); },
    [](const Json::Value &v) { plain<NetDecorderChnStatusAll>(v); },
    [](const Json::Value &v) { plain<NetDecorderConfigAll>(v, 1); },
    [](const Json::Value &v) { owning<NetDecorderConfigAll_V2>(v); },
    [](const Json::Value &v) { owning<NetDecorderConfig_V3>(v); },
    [](const Json::Value &v) { plain<NetMobileConfig>(v); },
    [](const Json::Value &v) { plain<NetUPnPConfig>(v); },
    [](const Json::Value &v) { plain<NetRTSPConfig>(v); },
    [](const Json::Value &v) { plain<NetDASConfig>(v); },
    [](const Json::Value &v) { plain<NetShortMsgCfg>(v); },
    [](const Json::Value &v) { plain<NetMultimediaMsgCfg>(v); },
    [](const Json::Value &v) { plain<NetOrderConfig>(v); },
    [](const Json::Value &v) { plain<NetLocalSdkPlatformConfig>(v); },
    [](const Json::Value &v) { plain<NetGodEyeConfig>(v); },
    [](const Json::Value &v) { plain<NetDigManagerShowConfig>(v); },
    [](const Json::Value &v) { plain<NetNatConfig>(v); },
    [](const Json::Value &v) { plain<NetVPNConfig>(v); },
    [](const Json::Value &v) { plain<LocalSearchInfo>(v); },
    [](const Json::Value &v) { plain<NetPosConfigAll>(v, 1); },
    [](const Json::Value &v) { owning<Net3GConfig>(v); },
    [](const Json::Value &v) { owning<NetWifiConfig>(v); },
    [](const Json::Value &v) { owning<NetCommonConfigList>(v); },
    [](const Json::Value &v) { plain<NetC7PlatformConfig>(v); },
    [](const Json::Value &v) { plain<NetKeyboardConfig>(v); },
    [](const Json::Value &v) { plain<NetSPVMNConfig>(v); },
    [](const Json::Value &v) { plain<NetPMSConfig>(v); },
    [](const Json::Value &v) { plain<NetKaCongConfig>(v); },
    [](const Json::Value &v) { plain<NetQDHeartBeatConfig>(v); },
    [](const Json::Value &v) { plain<NetMonitorPlatformConfig>(v); },
    [](const Json::Value &v) { plain<NetP2PServerConfig>(v); },
    [](const Json::Value &v) { owning<BaiduCloudCfg>(v); },
    [](const Json::Value &v) { owning<NetSearchDeviceList>(v); },
    [](const Json::Value &v) { plain<NetAsidConfig>(v); },
    [](const Json::Value &v) { plain<NetNIP2Config>(v); },
    [](const Json::Value &v) { plain<NetEnablePortConfig>(v); },
    [](const Json::Value &v) { plain<NetWifiModeConfig>(v); },
    [](const Json::Value &v) { plain<ConsumerDeviceOptions>(v); },
    [](const Json::Value &v) { plain<OsdTextEntry>(v); },
    [](const Json::Value &v) { plain<ConsumerAlarmDevice>(v); },
    [](const Json::Value &v) { plain<NetDataReportConfig>(v); },
    [](const Json::Value &v) { plain<NetServerAccountConfig>(v); },
    [](const Json::Value &v) { plain<AlarmReportConfig>(v); },
    [](const Json::Value &v) { plain<RemoteDevCommand>(v); },
    [](const Json::Value &v) { plain<NetIPv6Config>(v); },
    [](const Json::Value &v) { plain<NetOnlineUpgradeConfig>(v); },
    [](const Json::Value &v) { plain<NetRelayPlatformConfig>(v); },
    [](const Json::Value &v) { owning<DigitalDeviceConfig>(v); },
    [](const Json::Value &v) { owning<DeviceCredentialInfo>(v); },
    [](const Json::Value &v) { owning<FileServerConfig>(v); },
    [](const Json::Value &v) { owning<NetStringList>(v); },
    [](const Json::Value &v) { owning<NetDecorderDeviceList>(v); },
    [](const Json::Value &v) { owning<ConsumerAlarmDevList>(v); },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A function-local static is initialized once, on the first call, so the capture is set before
    // the first mapping runs and not again for later inputs. The handler ignores each message it
    // gets, which keeps logging from random values out of the fuzzer's output.
    static const bool quiet = [] {
        OptrinetLog::SetCapture([](const std::string &) {});
        return true;
    }();
    (void)quiet;
    // Needed before both uses below: data[0] would lie outside an empty input, and size - 1 would
    // wrap round to the largest size_t.
    if (size == 0)
        return 0;
    Json::Value root;
    // The result of parse is ignored on purpose of coverage: after a syntax error the mapping
    // still runs on whatever root holds, so it must cope with that too. Building the string from
    // pointer and length keeps zero bytes inside the text, and a one-byte input gives an empty
    // text.
    Json::Reader().parse(std::string(reinterpret_cast<const char *>(data) + 1, size - 1), root, true);
    // The remainder keeps the index inside the table for each possible byte. With 242 entries,
    // byte 2 picks SDK_VIDEOLOSSCONFIG, byte 241 the last entry, and bytes 242 to 255 wrap round
    // to entries 0 to 13, so 242 picks TimeSection again.
    kMappings[data[0] % (sizeof kMappings / sizeof kMappings[0])](root);
    // Members read through a mistyped value land in the JSON layer's small ring of
    // scratch values and live until the ring comes round; empty it, so libFuzzer's
    // malloc and free counts match and it does not hunt for a leak on every input.
    Json::Value number(0);
    // Indexing a number as if it were an array is such a mistyped read, so each lap takes one slot
    // of the ring and displaces what was there. The laps must cover the whole ring, which ties 16
    // to its size in the JSON layer. The u makes the literal an unsigned index; a bare 0 could
    // also stand for a null char pointer.
    for (int i = 0; i < 16; ++i)
        number[0u];
    return 0;
}
