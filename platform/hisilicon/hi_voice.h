#pragma once
// Call shapes of the HiSilicon voice codec kit's decoder, as this platform's stand-in
// offers it: IMA ADPCM with the kit's 4-byte block preamble and G.726 at 16 to 40 kbit/s
// packed least significant code first, each block behind the 4-byte voice frame header.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HI_VOICE_VERSION "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.3"

// Decoder codecs: the player's codec numbers.
enum {
    HI_VOICE_ADPCM_DVI4 = 3,
    HI_VOICE_G726_16K = 4,
    HI_VOICE_G726_24K = 5,
    HI_VOICE_G726_32K = 6,
    HI_VOICE_G726_40K = 7
};

// State of one decoder, kept by the caller.
typedef struct HiVoiceDecState {
    uint64_t opaque[64];
} HiVoiceDecState;

// 0 when the codec is known.
int HI_VOICE_DecReset(HiVoiceDecState *state, int codec);
// block: voice frame header (00 01, then the data length in 16-bit words) and the data;
// pcm receives *samples 16-bit samples (at most 4 per data byte, plus 1). 0 on success.
int HI_VOICE_DecodeFrame(HiVoiceDecState *state, const uint8_t *block, int16_t *pcm, uint32_t *samples);

#ifdef __cplusplus
}
#endif
