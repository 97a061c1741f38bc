/*
 * Lays out the records that ability_mappings.cpp fills from JSON or writes to it. The records with
 * a static_assert are pinned to a byte size, and some to field offsets, so a changed member or
 * array length stops the build until the numbers are revised. Records that hold vectors have no
 * such fixed layout. Types contain one another by value: EncodeInfoEntry serves both encode
 * abilities, and DigitalEncodeAbility carries a per-channel list sized by its nCapture. The macro
 * lines at the end name the exchanged types.
 */
#pragma once
// The device's ability answers (one record per ability name), the storage position
// and the record-storage reply.
#include "mappings/mapping_conventions.h"

#include <string>
#include <vector>

struct StoragePositionConfig {
    bool SATA;
    bool USB;
    bool SD;
    bool DVD;
};
static_assert(mapping::plainRecord<StoragePositionConfig>(4), "StoragePositionConfig");

struct RecordStorageInfo {
    uint32_t bStart;
    SDK_SYSTEM_TIME BeginTime;
    SDK_SYSTEM_TIME EndTime;
    uint32_t StorageCapacity;
    uint32_t UseCapacity;
    uint8_t reserved[64];
};
// Two SDK_SYSTEM_TIME values of 32 bytes each follow the 4-byte start, which puts StorageCapacity
// at 68; two 4-byte capacities and 64 reserved bytes bring the total to 140.
static_assert(mapping::plainRecord<RecordStorageInfo>(140) &&
                  offsetof(RecordStorageInfo, StorageCapacity) == 68,
              "RecordStorageInfo");

// Nine groups of flags, one byte each, group after group.
struct SystemFunction {
    bool vEncodeFunction[6];
    bool vAlarmFunction[13];
    bool vNetServerFunction[47];
    bool vPreviewFunction[2];
    bool vCommFunction[2];
    bool vInputMethod[1];
    bool vTipShow[3];
    bool vMobileDVR[5];
    bool vOtherFunction[56];
};
// The nine lengths add up to 6 + 13 + 47 + 2 + 2 + 1 + 3 + 5 + 56 = 135, with no padding as the
// flags are single bytes. Growing a group shifts each group after it.
static_assert(mapping::plainRecord<SystemFunction>(135), "SystemFunction");

// Each bool is followed by 3 padding bytes that align the next 4-byte field, so five fields take
// 20 bytes and HaveAudio sits at offset 8.
struct EncodeInfoEntry {
    bool Enable;
    int32_t StreamType; // EncodeStreamTypeNames
    bool HaveAudio;
    uint32_t CompressionMask;
    uint32_t ResolutionMask;
};
static_assert(mapping::plainRecord<EncodeInfoEntry>(20), "EncodeInfoEntry");

constexpr int kEncodeExSizesPerRow = 19;

struct EncodeAbility {
    int32_t MaxEncodePower;
    int32_t ChannelMaxSetSync;
    uint32_t MaxEncodePowerPerChannel[32];
    uint32_t ImageSizePerChannel[32];
    uint32_t ExImageSizePerChannel[32];
    EncodeInfoEntry EncodeInfo[5];
    EncodeInfoEntry CombEncodeInfo[5];
    int32_t MaxBitrate;
    uint32_t ExImageSizePerChannelEx[32][kEncodeExSizesPerRow];
};
// Two integers and three 128-byte arrays end at 8 + 384 = 392; ten entries of 20 bytes reach 592,
// and MaxBitrate 596. The rows add 32 x 19 x 4 = 2432 bytes, for 3028 in all.
static_assert(mapping::plainRecord<EncodeAbility>(3028) && offsetof(EncodeAbility, EncodeInfo) == 392 &&
                  offsetof(EncodeAbility, MaxBitrate) == 592 &&
                  offsetof(EncodeAbility, ExImageSizePerChannelEx) == 596,
              "EncodeAbility");

struct BlindDetectFunction {
    int32_t BlindCoverNum;
};
struct MotionDetectFunction {
    int32_t GridRow;
    int32_t GridColumn;
};
struct NetOrderFunction {
    bool NetOrder;
};
struct CarStatusNum {
    int32_t iCarStatusNum; // "CarStatusNum"
};
struct EncStaticParamAbility {
    uint32_t EncStaticParam;
};
struct PTZControlAbility {
    uint32_t PTZPositon;
};
struct AbilityMask {
    uint32_t AbilityPram;
};
struct DecodeDeleyTimePrame {
    uint32_t DecodeDeleyTime[7];
};
static_assert(mapping::plainRecord<BlindDetectFunction>(4) && mapping::plainRecord<MotionDetectFunction>(8) &&
                  mapping::plainRecord<NetOrderFunction>(1) && mapping::plainRecord<CarStatusNum>(4) &&
                  mapping::plainRecord<EncStaticParamAbility>(4) &&
                  mapping::plainRecord<PTZControlAbility>(4) && mapping::plainRecord<AbilityMask>(4) &&
                  mapping::plainRecord<DecodeDeleyTimePrame>(28),
              "single-value abilities");

struct AnalyzeAbility {
    uint32_t IntelPEA;
    uint32_t AlgorithmPEA;
    uint32_t IntelOSC;
    uint32_t AlgorithmOSC;
    uint32_t IntelAVD;
    uint32_t AlgorithmAVD;
    uint32_t IntelCPC;
    uint32_t AlgorithmCPC;
};
static_assert(mapping::plainRecord<AnalyzeAbility>(32), "AnalyzeAbility");

struct CameraAbility {
    int32_t Count;
    uint32_t Speeds[16];
    int32_t Status;
    int32_t ElecLevel;
    int32_t Luminance;
    char Version[96];
};
static_assert(mapping::plainRecord<CameraAbility>(176) && offsetof(CameraAbility, Version) == 80,
              "CameraAbility");

// Lists of names; the exported calls' fixed buffers are the reply parser's business.
struct MultiLangFunction {
    std::vector<std::string> names;
};
struct VGAResolutionAbility {
    std::vector<std::string> names;
};
struct MultVstdFunction { // one text, the names joined by "|"
    std::vector<std::string> names;
};
struct DDNSServiceFunction {
    std::vector<std::string> names;
};
struct CommFunction {
    std::vector<std::string> names;
};
struct PTZProtocolFunction {
    std::vector<std::string> names;
};
struct VNetKeyboardAbility {
    std::vector<std::string> TransProtocol;
    std::vector<std::string> ParserProtocol;
};
// The exchange of MultVstdFunction takes its value as a whole text and looks up no member in it,
// which this trait states.
template <> struct ExchangeReadsValueItself<MultVstdFunction> : std::true_type {};

// Reached by no command.
struct NetConnectAbility {
    int32_t CurTcpNum;
    int32_t MaxTcpNum;
    int32_t CurNatNum;
    int32_t MaxNatNum;
};
constexpr int kDimenCodeBytes = 3920;
// A side of 178 would need (31684 + 7) / 8 = 3961 bytes, more than code holds, so raising this
// means raising kDimenCodeBytes too.
constexpr int kDimenCodeMaxSide = 177; // 177 x 177 bits fit in 3920 bytes
struct DimenCodeEntry {
    // Side length of the square, not a byte count; the used part of code is (size * size + 7) / 8
    // bytes when size is within the limit.
    int32_t size;
    uint8_t code[kDimenCodeBytes];
};
struct DimenCodeAbility {
    DimenCodeEntry SN;
    DimenCodeEntry appIOS;
    DimenCodeEntry appAndroid;
    DimenCodeEntry otherInfo;
};
static_assert(mapping::plainRecord<NetConnectAbility>(16) && mapping::plainRecord<DimenCodeEntry>(3924) &&
                  mapping::plainRecord<DimenCodeAbility>(4 * 3924),
              "unreached abilities");
struct ChannelEncodeEntry {
    uint32_t MaxEncodePowerPerChannel;
    uint32_t ImageSizePerChannel;
    uint32_t ExImageSizePerChannel;
    uint32_t ExImageSizePerChannelEx[32];
    uint32_t Compression;
};
static_assert(mapping::plainRecord<ChannelEncodeEntry>(144), "ChannelEncodeEntry");
struct ChannelEncodeAbility {
    int32_t MaxEncodePower;
    int32_t ChannelMaxSetSync;
    // Resized on a read to the bounded nCapture of the enclosing DigitalEncodeAbility; being a
    // vector, it keeps this struct out of the fixed-layout checks.
    std::vector<ChannelEncodeEntry> channels;
    EncodeInfoEntry EncodeInfo[5];
    EncodeInfoEntry CombEncodeInfo[5];
    int32_t MaxBitrate;
};
constexpr int kDigitalEncodeChannels = 32;
struct DigitalEncodeAbility {
    bool enable;
    // Sizes ability.channels, capped at kDigitalEncodeChannels; at zero or below, ability is not
    // exchanged at all.
    int32_t nCapture;
    int32_t nAudio;
    int32_t videoFormat;
    ChannelEncodeAbility ability;
};

struct EncodeChannelDisplay {
    uint32_t displayChanelMask;
};
struct BrowserLanguageConfig {
    int32_t BrowserLanguageType;
};
struct OemCorrespondentConfig {
    uint32_t typeMask;
    uint32_t oemID;
    uint32_t oemProduct;
    uint32_t oemSerial;
};
struct AHDEncodeLAbility {
    uint32_t AHDLMask;
};

// ChannelEncodeEntry and ChannelEncodeAbility have no line here, since a local helper exchanges
// them as part of DigitalEncodeAbility.
OPTRINET_MAPPING_EXCHANGE(StoragePositionConfig)
OPTRINET_MAPPING_EXCHANGE(RecordStorageInfo)
OPTRINET_MAPPING_EXCHANGE(SystemFunction)
OPTRINET_MAPPING_EXCHANGE(EncodeInfoEntry)
OPTRINET_MAPPING_EXCHANGE(EncodeAbility)
OPTRINET_MAPPING_EXCHANGE(BlindDetectFunction)
OPTRINET_MAPPING_EXCHANGE(MotionDetectFunction)
OPTRINET_MAPPING_EXCHANGE(NetOrderFunction)
OPTRINET_MAPPING_EXCHANGE(CarStatusNum)
OPTRINET_MAPPING_EXCHANGE(EncStaticParamAbility)
OPTRINET_MAPPING_EXCHANGE(PTZControlAbility)
OPTRINET_MAPPING_EXCHANGE(AbilityMask)
OPTRINET_MAPPING_EXCHANGE(DecodeDeleyTimePrame)
OPTRINET_MAPPING_EXCHANGE(AnalyzeAbility)
OPTRINET_MAPPING_EXCHANGE(CameraAbility)
OPTRINET_MAPPING_EXCHANGE(MultiLangFunction)
OPTRINET_MAPPING_EXCHANGE(VGAResolutionAbility)
OPTRINET_MAPPING_EXCHANGE(MultVstdFunction)
OPTRINET_MAPPING_EXCHANGE(DDNSServiceFunction)
OPTRINET_MAPPING_EXCHANGE(CommFunction)
OPTRINET_MAPPING_EXCHANGE(PTZProtocolFunction)
OPTRINET_MAPPING_EXCHANGE(VNetKeyboardAbility)
OPTRINET_MAPPING_EXCHANGE(NetConnectAbility)
OPTRINET_MAPPING_EXCHANGE(DimenCodeEntry)
OPTRINET_MAPPING_EXCHANGE(DimenCodeAbility)
OPTRINET_MAPPING_EXCHANGE(DigitalEncodeAbility)
OPTRINET_MAPPING_EXCHANGE(EncodeChannelDisplay)
OPTRINET_MAPPING_EXCHANGE(BrowserLanguageConfig)
OPTRINET_MAPPING_EXCHANGE(OemCorrespondentConfig)
OPTRINET_MAPPING_EXCHANGE(AHDEncodeLAbility)
