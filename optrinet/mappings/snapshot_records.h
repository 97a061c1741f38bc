/*
 * Holds the in-memory side of the snapshot, overlay, capability, encoder and display settings,
 * whose JSON side is handled by TExchangeAL. Records with a fixed layout have their sizes and key
 * offsets asserted, so an edit that shifts a field fails at build time. Records with std::string
 * or std::vector members have no such check and must not be copied or cleared as raw bytes. The
 * "All" types wrap an array of the single record, one per channel or tour. The macro lines at the
 * end declare the plain and the counted exchanges.
 */
#pragma once
// Timed snapshots, the watermark, the on-screen information texts, the digital
// and analog channel capabilities, the static encoder profile and the decoder delay.
#include "mappings/mapping_conventions.h"
#include "mappings/widget_records.h"

#include <string>
#include <vector>

struct SDK_SnapshotConfig {
    int32_t PreSnap;
    // One byte followed by three of padding, since SnapMode needs 4-byte alignment; this is how
    // Schedule comes to start at 12.
    bool Redundancy;
    int32_t SnapMode;                                                // SnapModeNames
    TimeSection Schedule[mapping::kWeekDays][mapping::kDaySections]; // "TimeSection"
    uint32_t Mask[mapping::kWeekDays][mapping::kDaySections];
};
static_assert(mapping::plainRecord<SDK_SnapshotConfig>(1356) && offsetof(SDK_SnapshotConfig, Schedule) == 12,
              "SDK_SnapshotConfig");
// 32 * 1356 = 43392 bytes, with nothing before or after the array.
struct SDK_SnapshotConfigAll {
    SDK_SnapshotConfig channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<SDK_SnapshotConfigAll>(43392), "SDK_SnapshotConfigAll");

// Owns its two texts through std::string, so it has to be constructed and copied as an object; a
// memset over it would destroy the strings.
struct WaterMarkConfig {
    bool Enable;
    std::string Key;
    std::string UserData;
};
struct WaterMarkConfigAll {
    WaterMarkConfig channels[mapping::kChannels];
};

struct OSDInfoConfig {
    VideoWidget OSDInfoWidget;
    // Six texts of 64 bytes each, 384 in all, behind a 28-byte widget, which gives 412.
    char Info[6][64];
};
static_assert(mapping::plainRecord<OSDInfoConfig>(412), "OSDInfoConfig");
// The exported calls pass the 32 channel records (13184 bytes); the "strEnc"
// encoding stays with the library's own 13188-byte record.
struct OSDInfoConfigAll {
    OSDInfoConfig channels[mapping::kChannels];
    // Kept last so that the channel records before it start at offset 0 and have the layout of the
    // 13184-byte block.
    int32_t strEnc; // TextEncodingNames
};
static_assert(mapping::plainRecord<OSDInfoConfigAll>(13188) && offsetof(OSDInfoConfigAll, strEnc) == 13184,
              "OSDInfoConfigAll");

struct DigitalRealCapEntry {
    // The index is the position in the key table of the exchange code. Bytes 16 to 31 have no key
    // and pass through unchanged.
    int8_t DigitalCap[32]; // bytes 0-15 carried
    int8_t AnalogCap[32];
};
struct DigitalRealAbility {
    // Stored next to the entries but not used as their bound; the exchange walks 32 entries
    // whatever the value is.
    int32_t nHVRCap;
    int32_t curMode;
    bool Hide[32];
    // The two numbers and 32 flags take 40 bytes, then 32 * 64 = 2048 for the entries, 2088 in
    // total.
    DigitalRealCapEntry HVRCap[32];
};
static_assert(mapping::plainRecord<DigitalRealCapEntry>(64) &&
                  mapping::plainRecord<DigitalRealAbility>(2088) &&
                  offsetof(DigitalRealAbility, HVRCap) == 40,
              "DigitalRealAbility");

struct EncodeStaticParam {
    int32_t profile; // "Profile", ProfileNames by name; a number in the "All" form
    int32_t level;   // "Level", only in the "All" form
    uint8_t reserved[16];
};
static_assert(mapping::plainRecord<EncodeStaticParam>(24), "EncodeStaticParam");
// Uses the same element type as the single form but another JSON form: number and level here, name
// alone there.
struct EncodeStaticParamAll {
    EncodeStaticParam channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<EncodeStaticParamAll>(768), "EncodeStaticParamAll");
// Four bytes shorter than EncodeStaticParam because it has no level, so arrays of the two types
// have a different stride.
struct EncodeStaticParamV2 {
    int32_t profile; // "Profile", ProfileNames
    uint8_t reserved[16];
};
static_assert(mapping::plainRecord<EncodeStaticParamV2>(20), "EncodeStaticParamV2");

struct DecodeParam {
    // One delay per channel; the counted exchange touches only the leading entries.
    int32_t iDecodeDelayTime[32]; // element i / "deleyTimeMs"
};
static_assert(mapping::plainRecord<DecodeParam>(128), "DecodeParam");

// Reached by no command.
struct AudioModeConfig {
    int32_t AudioMode; // AudioModeNames
    int32_t LeftVolume;
    int32_t RightVolume;
    // Brings the record to 16 bytes, so the 32 channels take the asserted 512.
    uint8_t reserved[4];
};
struct AudioModeConfigAll {
    AudioModeConfig channels[mapping::kChannels];
};
struct ChannelMaskConfig {
    // Carried as hex in the JSON, like the words of TourConfig::Mask.
    uint32_t ChannelMask;
};
struct AlarmInfoWidgetConfig {
    VideoWidget AlarmInfo;
};
struct AlarmInfoWidgetConfigAll {
    AlarmInfoWidgetConfig channels[mapping::kChannels];
};
struct TourConfig {
    int32_t Type; // SpotTypeNames
    bool TourEnable;
    int32_t Interval;
    // Fifteen words from offset 12 end the record at 72; the four tours then make 288.
    uint32_t Mask[15];
};
struct TourConfigAll {
    TourConfig tours[4];
};
// A 28-byte widget and 32 reserved bytes make 60, which is why GPSDisplay starts at 60 in the
// record below.
struct CarDisplay {
    VideoWidget widget;
    uint8_t reserved[32];
};
struct CarGPSDisplayConfig {   // its count form skips null elements
    CarDisplay CarInfoDisplay; // {"CarInfoWidget"}
    CarDisplay GPSDisplay;     // {"GPSWidget"}
};
struct OSDOverlayConfig {
    int32_t Enable;
    int32_t Left;
    int32_t Top;
    int32_t FgTrans;
    int32_t BgTrans;
};
struct EnableConfig {
    int32_t Enable;
};
struct RelativePosRect {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
};
struct RelativePosConfigAll {
    // 32 * 8 rectangles of 16 bytes make the asserted 4096.
    RelativePosRect rects[mapping::kChannels][8]; // element [i]["RelativePos"][j]
};
static_assert(mapping::plainRecord<AudioModeConfigAll>(512) &&
                  mapping::plainRecord<AlarmInfoWidgetConfigAll>(896) &&
                  mapping::plainRecord<TourConfig>(72) && mapping::plainRecord<TourConfigAll>(288) &&
                  mapping::plainRecord<CarGPSDisplayConfig>(120) &&
                  offsetof(CarGPSDisplayConfig, GPSDisplay) == 60 &&
                  mapping::plainRecord<OSDOverlayConfig>(20) &&
                  mapping::plainRecord<RelativePosConfigAll>(4096),
              "unreached display records");

// Count forms only, each bounded by its 32 values.
struct MaxResolutionList {
    int32_t MaxResolution[32]; // ResolutionNames
};
struct ChannelValueList {
    // Bare numbers with no names attached; the JSON is a plain array.
    int32_t values[32];
};
struct TimeSynList {
    int32_t TimeSyn[32]; // TimeSynNames, element i / "TimeSyn"
};
struct TopSeqChannel {
    int32_t Channel;
    int32_t Position;
};
struct SplitDisplayConfig { // its count form bounds the first loop
    bool FullScreen;
    // Together with FullScreen this takes 65 bytes, so three bytes of padding follow and TopSeqCh
    // starts at 68.
    bool ChannelState[64];
    TopSeqChannel TopSeqCh[64];
    int32_t SplitChSeq[64];
    int32_t DecChSeq[64];
    // Lies after DecChSeq in memory although the exchange handles it first; code that uses offsets
    // must follow the order here.
    int32_t DecChNorSeq[64];
    int32_t RegionIndex;
};
static_assert(mapping::plainRecord<SplitDisplayConfig>(1352) &&
                  offsetof(SplitDisplayConfig, TopSeqCh) == 68 &&
                  offsetof(SplitDisplayConfig, RegionIndex) == 1348,
              "SplitDisplayConfig");
struct UploadInfo {
    int32_t channelID;
    SDK_SYSTEM_TIME uploadTime;
};
struct UploadConfig {
    int32_t UploadEn;
    // Grows with the list, so the record has no fixed size on the JSON side and owns its elements.
    std::vector<UploadInfo> UpLoadInfo;
};
struct SnapTimeConfig {
    int32_t Enable;
    int32_t PreTime;
    int32_t SaveTime;
    int32_t SnapInterval;
};
struct SnapTimeConfigList {
    std::vector<SnapTimeConfig> entries;
};

// Types exchanged inside their holder, such as DigitalRealCapEntry, CarDisplay and TopSeqChannel,
// have no line here. A COUNT line is needed in addition where a record also has a counted form.
OPTRINET_MAPPING_EXCHANGE(SDK_SnapshotConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_SnapshotConfigAll)
OPTRINET_MAPPING_EXCHANGE(WaterMarkConfig)
OPTRINET_MAPPING_EXCHANGE(WaterMarkConfigAll)
OPTRINET_MAPPING_EXCHANGE(OSDInfoConfig)
OPTRINET_MAPPING_EXCHANGE(OSDInfoConfigAll)
OPTRINET_MAPPING_EXCHANGE(DigitalRealAbility)
OPTRINET_MAPPING_EXCHANGE(EncodeStaticParam)
OPTRINET_MAPPING_EXCHANGE(EncodeStaticParamAll)
OPTRINET_MAPPING_EXCHANGE(EncodeStaticParamV2)
OPTRINET_MAPPING_EXCHANGE(DecodeParam)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_SnapshotConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(WaterMarkConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(OSDInfoConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(EncodeStaticParamAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(DecodeParam)
OPTRINET_MAPPING_EXCHANGE(AudioModeConfig)
OPTRINET_MAPPING_EXCHANGE(AudioModeConfigAll)
OPTRINET_MAPPING_EXCHANGE(ChannelMaskConfig)
OPTRINET_MAPPING_EXCHANGE(AlarmInfoWidgetConfig)
OPTRINET_MAPPING_EXCHANGE(AlarmInfoWidgetConfigAll)
OPTRINET_MAPPING_EXCHANGE(TourConfig)
OPTRINET_MAPPING_EXCHANGE(TourConfigAll)
OPTRINET_MAPPING_EXCHANGE(CarGPSDisplayConfig)
OPTRINET_MAPPING_EXCHANGE(OSDOverlayConfig)
OPTRINET_MAPPING_EXCHANGE(EnableConfig)
OPTRINET_MAPPING_EXCHANGE(RelativePosRect)
OPTRINET_MAPPING_EXCHANGE(RelativePosConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(AudioModeConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(AlarmInfoWidgetConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(TourConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(CarGPSDisplayConfig)
OPTRINET_MAPPING_EXCHANGE(MaxResolutionList)
OPTRINET_MAPPING_EXCHANGE(ChannelValueList)
OPTRINET_MAPPING_EXCHANGE(TimeSynList)
OPTRINET_MAPPING_EXCHANGE(SplitDisplayConfig)
OPTRINET_MAPPING_EXCHANGE(UploadInfo)
OPTRINET_MAPPING_EXCHANGE(UploadConfig)
OPTRINET_MAPPING_EXCHANGE(SnapTimeConfig)
OPTRINET_MAPPING_EXCHANGE(SnapTimeConfigList)
OPTRINET_MAPPING_EXCHANGE_COUNT(MaxResolutionList)
OPTRINET_MAPPING_EXCHANGE_COUNT(ChannelValueList)
OPTRINET_MAPPING_EXCHANGE_COUNT(TimeSynList)
OPTRINET_MAPPING_EXCHANGE_COUNT(SplitDisplayConfig)
