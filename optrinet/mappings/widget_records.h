/*
 * Defines records with a fixed memory layout, so field order, widths and padding are part of the
 * interface and the static_asserts stop the build when a size or a checked offset shifts. JSON
 * keys play no part in the layout; widget_mappings.cpp pairs them with the fields. Small records
 * nest into one record per channel, and the "All" and "_ALL" records repeat that for kChannels
 * channels. The list at the end ties each record to its exchange.
 */
#pragma once
// The picture overlays of a channel (covers, title areas, the channel title), the
// colour settings, the channel names and the recording plan.
#include "mappings/mapping_conventions.h"

struct VideoWidget {
    uint32_t FrontColor;
    uint32_t BackColor;
    int32_t RelativePos[4];
    bool PreviewBlend;
    bool EncodeBlend;
};
// The fields take 26 bytes and two bytes of tail padding make 28. A third bool would fit into that
// padding, so this check would not notice it.
static_assert(mapping::plainRecord<VideoWidget>(28), "VideoWidget");

struct VideoWidgetConfig {
    VideoWidget Covers[8];
    VideoWidget ChannelTitleAttribute;
    VideoWidget TimeTitleAttribute;
    char Name[64];     // "ChannelTitle" / "Name"
    uint64_t SerialNo; // "ChannelTitle" / "SerialNo"
    int32_t CoversNum;
};
// Ten widgets of 28 bytes put Name at 280, and its 64 bytes put SerialNo at 344, already a
// multiple of 8. CoversNum at 352 ends at 356, and the 8-byte alignment of SerialNo rounds the
// record up to 360. For 32 channels that gives 11520.
static_assert(mapping::plainRecord<VideoWidgetConfig>(360) && offsetof(VideoWidgetConfig, Name) == 280 &&
                  offsetof(VideoWidgetConfig, SerialNo) == 344 &&
                  offsetof(VideoWidgetConfig, CoversNum) == 352,
              "VideoWidgetConfig");
struct VideoWidgetConfigAll {
    VideoWidgetConfig channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<VideoWidgetConfigAll>(11520), "VideoWidgetConfigAll");

struct VideoColorParam {
    int32_t Brightness;
    int32_t Contrast;
    int32_t Saturation;
    int32_t Hue;
    int32_t Gain;
    int32_t Whitebalance;
    int32_t Acutance;
    int32_t Gamma;
    int32_t BlcLevel;
    int32_t GammaMode;
    int32_t SceneMode;
};
// Of the 76 bytes, Param takes 44 and Enable 4, which leaves 28 for the TimeSection.
struct VideoColorSection {
    TimeSection Section; // "TimeSection"
    VideoColorParam Param;
    int32_t Enable;
};
struct SDK_CONFIG_VIDEOCOLOR {
    VideoColorSection sections[2];
};
struct SDK_VideoColorConfigAll {
    SDK_CONFIG_VIDEOCOLOR channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<VideoColorParam>(44), "VideoColorParam");
static_assert(mapping::plainRecord<VideoColorSection>(76), "VideoColorSection");
static_assert(mapping::plainRecord<SDK_CONFIG_VIDEOCOLOR>(152), "SDK_CONFIG_VIDEOCOLOR");
static_assert(mapping::plainRecord<SDK_VideoColorConfigAll>(4864), "SDK_VideoColorConfigAll");

struct VideoColorCustomEntry {
    int32_t BrightnessRef;
    int32_t ContrastRef;
    int32_t ContrastThRef;
    int32_t ContrastSlopeRef;
    int32_t DarkBlfRef;
    int32_t DarkNfRef;
    int32_t DarkEcPthRef;
    int32_t DarkEcMthRef;
    int32_t DarkDcRef;
    int32_t CbGain;
    int32_t CrGain;
    // Not exchanged with the JSON, but it must stay: the eleven fields above make 44 bytes and
    // this one brings the entry to 48.
    int32_t reserved;
};
struct VIDEOCOLOR_PARAM_CUSTOM {
    VideoColorCustomEntry VideoColorCustom[3];
    int32_t Saturation;
    int32_t Gain;
    int32_t Acutance;
    int32_t AeWight;
};
static_assert(mapping::plainRecord<VideoColorCustomEntry>(48), "VideoColorCustomEntry");
static_assert(mapping::plainRecord<VIDEOCOLOR_PARAM_CUSTOM>(160), "VIDEOCOLOR_PARAM_CUSTOM");

struct ChannelNameConfigAll {
    char names[mapping::kChannels][64];
};
static_assert(mapping::plainRecord<ChannelNameConfigAll>(2048), "ChannelNameConfigAll");

struct SDK_RECORDCONFIG {
    int32_t PreRecord;
    // Three padding bytes follow, so PacketLength starts at 8 and RecordMode at 12.
    bool Redundancy;
    int32_t PacketLength;
    int32_t RecordMode;                                              // RecordModeNames
    TimeSection Schedule[mapping::kWeekDays][mapping::kDaySections]; // "TimeSection"
    uint32_t Mask[mapping::kWeekDays][mapping::kDaySections];
};
struct SDK_RECORDCONFIG_ALL {
    SDK_RECORDCONFIG channels[mapping::kChannels];
};
// Schedule runs from 16 to 1192, which is 1176 bytes or 42 sections of 28. Mask adds 42 words of 4
// bytes, 168 in all, ending at 1360. Changing the number of days or daily sections breaks these
// figures.
static_assert(mapping::plainRecord<SDK_RECORDCONFIG>(1360) && offsetof(SDK_RECORDCONFIG, Schedule) == 16 &&
                  offsetof(SDK_RECORDCONFIG, Mask) == 1192,
              "SDK_RECORDCONFIG");
static_assert(mapping::plainRecord<SDK_RECORDCONFIG_ALL>(43520), "SDK_RECORDCONFIG_ALL");

// Reached by no command.
struct ChannelModeEntry {
    int32_t Mode; // ChannelSourceNames
    int32_t Channel;
};
struct PlayConfig {
    int32_t Channels;
    int32_t Volume[32];
    int32_t SearchType; // "ByTime" for 1, "ByCard" for any other value
    bool Continue;
    int32_t PlayMode;
};
struct TourPlanEntry {
    bool Enable;
    int32_t Interval;
    int32_t Type; // TourTypeNames
    uint32_t Mask[15];
    // Placed after Mask: three padding bytes behind Enable, two integers and fifteen mask words
    // fill the first 72 bytes. This bool and its padding make 76.
    bool Return;
};
struct TourPlanConfig {
    TourPlanEntry entries[3];
};
struct TVAdjustConfig {
    int32_t BlackMargin[4];
    int32_t Margin[4]; // written limited to 0..100
    int32_t Brightness;
    int32_t Contrast;
    int32_t AntiDither;
};
struct VoColorAdjustEntry {
    int32_t DBrightness;
    int32_t DContrast;
    int32_t DSaturation;
    int32_t DHue;
    // Exists for the size alone: four integers are 16 bytes, and these bring the entry to 28.
    uint8_t reserved[12];
};
struct VoColorAdjustConfig {
    VoColorAdjustEntry entries[2];
};
static_assert(mapping::plainRecord<ChannelModeEntry>(8) && mapping::plainRecord<PlayConfig>(144) &&
                  mapping::plainRecord<TourPlanEntry>(76) && offsetof(TourPlanEntry, Return) == 72 &&
                  mapping::plainRecord<TourPlanConfig>(228) && mapping::plainRecord<TVAdjustConfig>(44) &&
                  mapping::plainRecord<VoColorAdjustEntry>(28) &&
                  mapping::plainRecord<VoColorAdjustConfig>(56),
              "unreached display records");

// A new record needs its line here as well as an exchange in widget_mappings.cpp, since C++ wants
// an explicit specialization declared before any use that would instantiate it. The COUNT form is
// added just for the four records that hold one entry per channel.
OPTRINET_MAPPING_EXCHANGE(VideoWidget)
OPTRINET_MAPPING_EXCHANGE(VideoWidgetConfig)
OPTRINET_MAPPING_EXCHANGE(VideoWidgetConfigAll)
OPTRINET_MAPPING_EXCHANGE(VideoColorParam)
OPTRINET_MAPPING_EXCHANGE(VideoColorSection)
OPTRINET_MAPPING_EXCHANGE(SDK_CONFIG_VIDEOCOLOR)
OPTRINET_MAPPING_EXCHANGE(SDK_VideoColorConfigAll)
OPTRINET_MAPPING_EXCHANGE(VideoColorCustomEntry)
OPTRINET_MAPPING_EXCHANGE(VIDEOCOLOR_PARAM_CUSTOM)
OPTRINET_MAPPING_EXCHANGE(ChannelNameConfigAll)
OPTRINET_MAPPING_EXCHANGE(SDK_RECORDCONFIG)
OPTRINET_MAPPING_EXCHANGE(SDK_RECORDCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE_COUNT(VideoWidgetConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_VideoColorConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(ChannelNameConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_RECORDCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE(ChannelModeEntry)
OPTRINET_MAPPING_EXCHANGE(PlayConfig)
OPTRINET_MAPPING_EXCHANGE(TourPlanEntry)
OPTRINET_MAPPING_EXCHANGE(TourPlanConfig)
OPTRINET_MAPPING_EXCHANGE(TVAdjustConfig)
OPTRINET_MAPPING_EXCHANGE(VoColorAdjustEntry)
OPTRINET_MAPPING_EXCHANGE(VoColorAdjustConfig)
