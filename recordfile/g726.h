#pragma once
// ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s in the Recommendation's integer
// arithmetic, and the G.711 A-law encoder the MP4 writer transcodes into.
#include <cstddef>
#include <cstdint>

namespace recordfile {

struct G726State {
    int rate = 0;
    int sampleWidth = 0;
    int codeBits = 0;
    int packing = 1;
    int32_t yl = 34816;
    int32_t yu = 544;
    int32_t dms = 0, dml = 0;
    int32_t ap = 0;
    int32_t a[2] = {};
    int32_t b[6] = {};
    int32_t pk[2] = {};
    int16_t dq[6] = {32, 32, 32, 32, 32, 32};
    int16_t sr[2] = {32, 32};
    int32_t td = 0;
    uint32_t reservoir = 0;
    int reservoirBits = 0;
    int16_t (*decode)(G726State &, int) = nullptr;
    int (*encode)(G726State &, int) = nullptr;
};

// rateIndex 0..3: 16, 24, 32, 40 kbit/s; any other index leaves the state as it was.
void InitState(G726State &state, int rateIndex);
// One code word (its low codeBits bits) to a 16-bit sample (the 14-bit signal times 4).
inline int16_t decode(G726State &s, int code) {
    return s.decode(s, code);
}
// One sample in the 14-bit range to a code word.
inline int encode(G726State &s, int sample) {
    return s.encode(s, sample);
}

uint8_t linearToAlaw(int16_t sample);

// Codes packed most significant first to 16-bit samples, at most capacity of them; the bits
// of a code split across two calls wait in the state. Answers the samples written.
int G726Decode(G726State &state, const uint8_t *codes, size_t length, int16_t *samples, size_t capacity);

} // namespace recordfile
