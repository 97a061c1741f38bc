// Stand-in of the HiSilicon voice codec kit's decoder. The G.726 arithmetic is the record
// files' (ITU-T G.726); the library that takes the kit in links that code too.
#include "platform/hisilicon/hi_voice.h"

#include "g726.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr uint32_t kMagic = 0x48564F43; // "HVOC"

// This state is built inside the caller's block and no destructor is run on it, hence the two
// checks below on its size and on being trivially copyable.
struct KitState {
    uint32_t magic = kMagic;
    int codec = 0;
    recordfile::G726State g726;
    uint32_t reservoir = 0; // G.726 codes, least significant first
    int reservoirBits = 0;
};
static_assert(sizeof(KitState) <= sizeof(HiVoiceDecState), "kit state fits the caller's block");
static_assert(std::is_trivially_copyable<KitState>::value, "kit state lives in plain memory");

// The mark is written by HI_VOICE_DecReset, so a block without it is refused with null.
KitState *stateOf(HiVoiceDecState *block) {
    KitState *s = reinterpret_cast<KitState *>(block->opaque);
    return s->magic == kMagic ? s : nullptr;
}

const int16_t kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Updates predictor and index in place for the next nibble. At index 0 the step is 7, so nibble 7
// gives (15 * 7) >> 3 = 13 and moves the index to 8, where the step is 16. Bit 3 of the nibble is
// the sign.
int16_t imaNibble(int &predictor, int &index, int nibble) {
    const int step = kStepTable[index];
    // The difference multiplied out rather than summed from shifted steps.
    const int diff = ((2 * (nibble & 7) + 1) * step) >> 3;
    predictor += (nibble & 8) ? -diff : diff;
    if (predictor > 32767)
        predictor = 32767;
    if (predictor < -32768)
        predictor = -32768;
    // The index is held to 0..88 because the next call uses it on the 89-entry step table
    // unchecked.
    index += kIndexTable[nibble];
    if (index < 0)
        index = 0;
    if (index > 88)
        index = 88;
    return int16_t(predictor);
}

// Preamble (predictor, step index, reserved), then nibbles, low one first.
bool decodeAdpcm(const uint8_t *data, uint32_t n, int16_t *pcm, uint32_t *samples) {
    if (n < 4)
        return false;
    int predictor = int16_t(data[0] | (data[1] << 8));
    int index = data[2];
    // The byte can hold up to 255, and a value above 88 would read past the step table.
    if (index > 88)
        return false;
    uint32_t k = 0;
    // The preamble's predictor is itself the first sample, so 8 bytes of data give 1 + 4 * 2 = 9
    // samples.
    pcm[k++] = int16_t(predictor);
    for (uint32_t i = 4; i < n; ++i) {
        pcm[k++] = imaNibble(predictor, index, data[i] & 0x0F);
        pcm[k++] = imaNibble(predictor, index, data[i] >> 4);
    }
    *samples = k;
    return true;
}

bool decodeG726(KitState &s, const uint8_t *data, uint32_t n, int16_t *pcm, uint32_t *samples) {
    const int bits = s.g726.codeBits;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // New bytes go in above the bits left over. With 3-bit codes, the first byte gives 2 codes
        // and leaves 2 bits, the second gives 3 and leaves 1, the third gives 3 and leaves none.
        // Bits left at the end of a frame wait in the state for the next frame, so frames must be
        // decoded in order.
        s.reservoir |= uint32_t(data[i]) << s.reservoirBits;
        s.reservoirBits += 8;
        while (s.reservoirBits >= bits) {
            pcm[k++] = recordfile::decode(s.g726, int(s.reservoir & ((1u << bits) - 1)));
            s.reservoir >>= bits;
            s.reservoirBits -= bits;
        }
    }
    *samples = k;
    return k > 0;
}

} // namespace

extern "C" int HI_VOICE_DecReset(HiVoiceDecState *block, int codec) {
    if (!block || codec < HI_VOICE_ADPCM_DVI4 || codec > HI_VOICE_G726_40K)
        return -1;
    // Building the state anew drops the predictor history and leftover bits of an earlier stream.
    // The G.726 codec numbers 4 to 7 become the rate indexes 0 to 3.
    KitState *s = new (block->opaque) KitState;
    s->codec = codec;
    if (codec != HI_VOICE_ADPCM_DVI4)
        recordfile::InitState(s->g726, codec - HI_VOICE_G726_16K);
    return 0;
}

extern "C" int HI_VOICE_DecodeFrame(HiVoiceDecState *block, const uint8_t *frame, int16_t *pcm,
                                    uint32_t *samples) {
    if (!block || !frame || !pcm || !samples)
        return -1;
    KitState *s = stateOf(block);
    if (!s || frame[0] != 0 || frame[1] != 1)
        return -1;
    // The length is little-endian and counts 16-bit words: 28 00 means 40 words, 80 bytes. No
    // buffer size is passed in, so the caller must provide that many bytes after the header and
    // enough room in pcm.
    const uint32_t bytes = uint32_t(frame[2] | (frame[3] << 8)) * 2;
    *samples = 0;
    // ADPCM frames each carry their own starting point and can be decoded alone; G.726 goes on
    // from the state the last frame left.
    const bool ok = s->codec == HI_VOICE_ADPCM_DVI4 ? decodeAdpcm(frame + 4, bytes, pcm, samples)
                                                    : decodeG726(*s, frame + 4, bytes, pcm, samples);
    return ok ? 0 : -1;
}
