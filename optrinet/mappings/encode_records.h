/*
 * Fixes the byte layout of the encoder and talk audio settings that the mapping layer exchanges.
 * Small records nest into larger ones: video and audio settings make a MediaFormat, several of
 * those make a channel's record, and arrays of that cover the channels. The static_asserts pin the
 * totals, so a change that alters a record's size stops the build instead of shifting what follows
 * it. The one record that holds a vector has no fixed size and no such assert.
 */
#pragma once
// The encoder settings of a channel (main, extra and snapshot streams), the
// simplified and combined forms and the talk audio formats.
#include "exchange/message_records.h" // AudioInFormat
#include "mappings/mapping_conventions.h"

#include <vector>

struct SDK_VIDEO_FORMAT {
    int32_t iCompression;    // CompressionNames
    int32_t iResolution;     // ResolutionNames
    int32_t iBitRateControl; // BitRateControlNames
    int32_t iQuality;
    int32_t nFPS;
    int32_t nBitRate;
    int32_t iGOP;
    int32_t iProfile;
    int32_t iPicLevel;
    int32_t iCaptureVencType;
    int32_t iPicWidth;
    int32_t iPicHeight;
};
struct SDK_AUDIO_FORMAT {
    int32_t nBitRate;
    int32_t nFrequency; // "SampleRate"
    int32_t nMaxVolume;
    int32_t nMicLine;
    int32_t nAencType;
    int32_t nVolumeIn;
    int32_t nVolumeOut;
};
struct MediaFormat {
    SDK_VIDEO_FORMAT vfFormat; // "Video"
    SDK_AUDIO_FORMAT afFormat; // "Audio"
    bool bVideoEnable;
    bool bAudioEnable;
};
// Twelve ints give 48 bytes of video and seven give 28 of audio, so the flags start at 76. The two
// bools end at 78 and padding fills the record to 80.
static_assert(mapping::plainRecord<MediaFormat>(80) && offsetof(MediaFormat, afFormat) == 48 &&
                  offsetof(MediaFormat, bVideoEnable) == 76,
              "MediaFormat");

struct CONFIG_ENCODE {
    MediaFormat dstMainFmt[3];  // "MainFormat"
    MediaFormat dstExtraFmt[3]; // "ExtraFormat"
    MediaFormat dstSnapFmt[3];  // "SnapFormat"
};
// Three kinds of stream times three formats of 80 bytes each: 9 * 80 = 720.
static_assert(mapping::plainRecord<CONFIG_ENCODE>(720), "CONFIG_ENCODE");
struct EncodeConfigAll {
    CONFIG_ENCODE channels[mapping::kChannels];
};
// 23040 / 720 = 32, so this also ties the layout to a kChannels of 32.
static_assert(mapping::plainRecord<EncodeConfigAll>(23040), "EncodeConfigAll");
struct CombEncodeConfigAll {
    CONFIG_ENCODE combinations[2];
};
static_assert(mapping::plainRecord<CombEncodeConfigAll>(1440), "CombEncodeConfigAll");
struct CombEncodeModeAll {
    int32_t TransMode[2]; // CombineTransModeNames, element i / "EncodeParm" / "TransMode"
};
static_assert(mapping::plainRecord<CombEncodeModeAll>(8), "CombEncodeModeAll");

struct SimplifyEncodeConfig {
    MediaFormat dstMainFmt;  // "MainFormat"
    MediaFormat dstExtraFmt; // "ExtraFormat"
};
static_assert(mapping::plainRecord<SimplifyEncodeConfig>(160), "SimplifyEncodeConfig");
struct EncodeConfigAll_SIMPLIIFY_Expand {
    SimplifyEncodeConfig channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<EncodeConfigAll_SIMPLIIFY_Expand>(5120),
              "EncodeConfigAll_SIMPLIIFY_Expand");
// The set form: as many channels as the request carries.
struct EncodeConfigAll_SIMPLIIFY {
    // The length varies, so this form must be filled element by element and never copied as raw
    // bytes like its _Expand counterpart.
    std::vector<SimplifyEncodeConfig> channels;
};

struct AudioInFormatConfigAll {
    AudioInFormat formats[16];
};
static_assert(mapping::plainRecord<AudioInFormatConfigAll>(256), "AudioInFormatConfigAll");

// Reached by no command.
struct SimpleMediaFormat {
    int32_t iCompression;    // "Video" / "Compression", CompressionNames
    int32_t iResolution;     // ResolutionNames
    int32_t iBitRateControl; // BitRateControlNames
    int32_t iQuality;
    int32_t nFPS;
    // iGOP comes before nBitRate here, the reverse of SDK_VIDEO_FORMAT, so neither record can be
    // laid over the other.
    int32_t iGOP;
    int32_t nBitRate;
    uint8_t reserved[20];
    bool bVideoEnable;
    bool bAudioEnable;
};
// Seven ints and 20 reserved bytes make 48; the two bools end at 50 and padding brings it to 52.
static_assert(mapping::plainRecord<SimpleMediaFormat>(52), "SimpleMediaFormat");

// The three types with one entry per channel are listed again under the COUNT form.
OPTRINET_MAPPING_EXCHANGE(MediaFormat)
OPTRINET_MAPPING_EXCHANGE(CONFIG_ENCODE)
OPTRINET_MAPPING_EXCHANGE(EncodeConfigAll)
OPTRINET_MAPPING_EXCHANGE(CombEncodeConfigAll)
OPTRINET_MAPPING_EXCHANGE(CombEncodeModeAll)
OPTRINET_MAPPING_EXCHANGE(SimplifyEncodeConfig)
OPTRINET_MAPPING_EXCHANGE(EncodeConfigAll_SIMPLIIFY_Expand)
OPTRINET_MAPPING_EXCHANGE(EncodeConfigAll_SIMPLIIFY)
OPTRINET_MAPPING_EXCHANGE(AudioInFormatConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(EncodeConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(EncodeConfigAll_SIMPLIIFY_Expand)
OPTRINET_MAPPING_EXCHANGE_COUNT(EncodeConfigAll_SIMPLIIFY)
OPTRINET_MAPPING_EXCHANGE(SimpleMediaFormat)
