/*
 * Defines the in-memory form of the sensor settings, one record for a channel and a wrapper
 * holding a fixed array of them. The layouts are pinned by static_asserts, so reserved members and
 * field order matter even where no JSON key refers to them. Small records such as GainParam are
 * shared as building blocks, and a change to one resizes its holders. The macro lines at the end
 * register the records for exchange, and the collections a second time for the form that takes a
 * channel count.
 */
#pragma once
// The image-sensor settings of a channel ("Camera.Param", "Camera.ParamEx") and
// their per-channel collections.
#include "mappings/mapping_conventions.h"

struct ExposureParam {
    int32_t Level;
    uint32_t LeastTime; // mode text
    uint32_t MostTime;  // mode text
};
// Embedded twice, as gainConfig in SDK_CameraParam and as broadTrends in SDK_CameraParamEx, so
// growing it shifts both.
struct GainParam {
    int32_t Gain;
    int32_t AutoGain;
};
// Eight fields are mode texts; the detection window is two packed words (hour in
// bits 27-31, minute 21-26, second 15-20) carried as one "Detecttime" text.
struct SDK_CameraParam {
    uint32_t WhiteBalance;
    uint32_t DayNightColor;
    int32_t ElecLevel;
    uint32_t ApertureMode;
    uint32_t BLCMode;
    ExposureParam exposureConfig; // "ExposureParam"
    // Not exchanged, but it must stay: it puts gainConfig at 20 + 12 + 4 = 36.
    int32_t reserved1;
    GainParam gainConfig; // "GainParam"
    uint32_t PictureFlip;
    uint32_t PictureMirror;
    uint32_t RejectFlicker;
    uint32_t EsShutter;
    int32_t IRCUTMode;
    int32_t DncThr;
    int32_t AeSensitivity;
    int32_t Day_nfLevel;
    int32_t Night_nfLevel;
    int32_t IrcutSwap;
    // Occupies bytes 84 to 87 and so keeps PwdFreq1 at 88.
    int32_t reserved2;
    int32_t PwdFreq1;
    int32_t WDR;
    int32_t WDRLevel;
    int32_t LensCorrection;
    int32_t HCL;
    int32_t TRCutLevel;
    int32_t IRLevel;
    int32_t InfraredDetectMode;
    // 18:45:30 is held as 0x90000000 | 0x05A00000 | 0x000F0000 = 0x95AF0000. Bits 0-14 are outside
    // the clock and survive a read from JSON.
    uint32_t DetectStart; // "Detecttime"
    uint32_t DetectEnd;
    int32_t photoresistorLevel;
    int32_t IrCToBlackTime;
    int32_t IrTime;
    int32_t InfraredLamp;
    int32_t IRDayTONigLevel;
    int32_t LedControl;
};
static_assert(mapping::plainRecord<SDK_CameraParam>(152) && offsetof(SDK_CameraParam, gainConfig) == 36 &&
                  offsetof(SDK_CameraParam, PwdFreq1) == 88 && offsetof(SDK_CameraParam, DetectStart) == 120,
              "SDK_CameraParam");
struct SDK_AllCameraParam {
    SDK_CameraParam channels[mapping::kChannels];
};
// 4864 is 32 times 152, so this holds only while kChannels is 32.
static_assert(mapping::plainRecord<SDK_AllCameraParam>(4864), "SDK_AllCameraParam");

// The mapped fields take 8 + 8 * 4 = 40 bytes and the reserved tail fills the record to 264. A new
// field should be taken out of that tail to keep the size.
struct SDK_CameraParamEx {
    GainParam broadTrends; // "BroadTrends"
    int32_t Style;         // CameraStyleNames
    int32_t ExposureTime;
    int32_t Dis;
    int32_t Ldc;
    int32_t AeMeansure;
    int32_t LowLuxMode;
    int32_t CorridorMode;
    int32_t LightRestrainLevel;
    uint8_t reserved[224];
};
static_assert(mapping::plainRecord<SDK_CameraParamEx>(264), "SDK_CameraParamEx");
struct SDK_CameraParamExAll {
    SDK_CameraParamEx channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<SDK_CameraParamExAll>(8448), "SDK_CameraParamExAll");

// Reached by no command.
struct ChannelEnableLevel {
    // Three bytes of padding follow, so level is at 4 and the record takes 12 bytes, 384 for 32
    // channels.
    bool enable;
    int32_t level;
    uint8_t reserved[4];
};
struct ChannelEnableLevelAll {
    ChannelEnableLevel channels[mapping::kChannels];
};
// Four one-byte flags with no padding; widening one of them breaks the size of 4 asserted below.
struct OverturnConfig {
    bool UDDireOverturn;
    bool LRDireOverturn;
    bool UDRestOverturn;
    bool LRRestOverturn;
};
struct AppSceneConfig {
    int32_t AppType;
    int32_t Secene;
};
static_assert(mapping::plainRecord<ChannelEnableLevel>(12) &&
                  mapping::plainRecord<ChannelEnableLevelAll>(384) &&
                  mapping::plainRecord<OverturnConfig>(4) && mapping::plainRecord<AppSceneConfig>(8),
              "unreached camera records");

OPTRINET_MAPPING_EXCHANGE(ExposureParam)
OPTRINET_MAPPING_EXCHANGE(GainParam)
OPTRINET_MAPPING_EXCHANGE(SDK_CameraParam)
OPTRINET_MAPPING_EXCHANGE(SDK_AllCameraParam)
OPTRINET_MAPPING_EXCHANGE(SDK_CameraParamEx)
OPTRINET_MAPPING_EXCHANGE(SDK_CameraParamExAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_AllCameraParam)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_CameraParamExAll)
OPTRINET_MAPPING_EXCHANGE(ChannelEnableLevel)
OPTRINET_MAPPING_EXCHANGE(ChannelEnableLevelAll)
OPTRINET_MAPPING_EXCHANGE(OverturnConfig)
OPTRINET_MAPPING_EXCHANGE(AppSceneConfig)
OPTRINET_MAPPING_EXCHANGE_COUNT(ChannelEnableLevelAll)
