/*
 * Decodes and encodes ADPCM codes of 2 to 5 bits, and encodes A-law. InitState must run first: it
 * resets the state and points it at the coder for one rate. For each sample, decodeRate and
 * encodeRate predict the signal from the state, rebuild the quantised difference and hand it to
 * update, which adapts the step size and the predictor for the next sample. Both directions share
 * this integer arithmetic, so a decoder follows its encoder only while it gets the same codes in
 * the same order from the same start. G726Decode cuts a packed byte stream into codes.
 */
#include "g726.h"

#include <cstdlib>

namespace recordfile {
namespace {
const int16_t power2[15] = {1,     2,     4,     8,     0x10,   0x20,   0x40,  0x80,
                            0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};

// Counts the leading entries that val reaches; the table must be in rising order. With power2 the
// answer is the bit length: 100 gives 7, and zero or less gives 0.
int quan(int val, const int16_t *table, int size) {
    int i = 0;
    while (i < size && val >= table[i])
        ++i;
    return i;
}

// Coefficient times a value in the floating format.
int fmult(int an, int srn) {
    // srn holds a sign, a 4-bit exponent and a 6-bit mantissa. The coefficient is brought to the
    // same form, its mantissa between 32 and 63 with 32 used for zero, so a small multiplication
    // and a shift give the product. The XOR at the end combines the two signs.
    const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
    const int anexp = quan(anmag, power2, 15) - 6;
    const int anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
    const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
    const int wanmant = (anmant * (srn & 077) + 0x30) >> 4;
    const int retval = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
    return ((an ^ srn) < 0) ? -retval : retval;
}

int predictorZero(const G726State &s) {
    int sezi = fmult(s.b[0] >> 2, s.dq[0]);
    for (int i = 1; i < 6; ++i)
        sezi += fmult(s.b[i] >> 2, s.dq[i]);
    return sezi;
}

int predictorPole(const G726State &s) {
    return fmult(s.a[1] >> 2, s.sr[1]) + fmult(s.a[0] >> 2, s.sr[0]);
}

// Speed control mixes yu and yl at yl's full precision.
int stepSize(const G726State &s) {
    // yl carries six more fraction bits than yu. With ap at 256 or more the weight is 64 and the
    // result is exactly yu; with ap at 0 it is yl >> 6.
    const int al = s.ap >= 256 ? 64 : s.ap >> 2;
    return (s.yl + (s.yu - (s.yl >> 6)) * al) >> 6;
}

int quantize(int d, int y, const int16_t *table, int size) {
    // Works on the base-2 logarithm of the difference with seven fraction bits, so that
    // subtracting the step size is a division. For d = 100 and y = 544: exp is 6, mant is 72, dl
    // is 840 and dln is 704, which at 4 bits passes all seven thresholds and gives code 7; d =
    // -100 gives code 8.
    const int dqm = std::abs(d);
    const int exp = quan(dqm >> 1, power2, 15);
    const int mant = ((dqm << 7) >> exp) & 0x7F;
    const int dl = (exp << 7) + mant;
    const int dln = dl - (y >> 2);
    const int i = quan(dln, table, size);
    if (d < 0)
        return (size << 1) + 1 - i;
    if (i == 0)
        return (size << 1) + 1;
    return i;
}

int reconstruct(int sign, int dqln, int y) {
    // Goes back from the logarithm to a difference. Code 7 at 4 bits with y = 544 gives 425 + 136
    // = 561, so dex is 4, dqt is 177 and the result is 22. A negative result is the magnitude
    // minus 0x8000, not the negated magnitude: callers must mask the low bits to get it back.
    const int dql = dqln + (y >> 2);
    if (dql < 0)
        return sign ? -0x8000 : 0;
    const int dex = (dql >> 7) & 15;
    const int dqt = 128 + (dql & 127);
    const int dq = (dqt << 7) >> (14 - dex);
    return sign ? dq - 0x8000 : dq;
}

int toFloat(int mag) {
    // Packs a magnitude as a 4-bit exponent above a 6-bit mantissa: 100 gives 7 * 64 + 50 = 498.
    // Results stay below 0x400, so subtracting 0x400 for a negative value leaves these ten bits
    // intact. Zero would get no mantissa, which is why update stores 0x20 for it.
    const int exp = quan(mag, power2, 15);
    return (exp << 6) + ((mag << 6) >> exp);
}

// Moves the state on by one sample. It must run after the prediction and the step size have been
// read, because it overwrites what they are computed from.
void update(int codeSize, int y, int wi, int fi, int dq, int sr, int dqsez, G726State &s) {
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int mag = dq & 0x7FFF;
    // Transition detection.
    const int ylint = s.yl >> 15;
    const int ylfrac = (s.yl >> 10) & 0x1F;
    const int thr1 = (32 + ylfrac) << ylint;
    const int thr2 = ylint > 9 ? 31 << 10 : thr1;
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const int tr = (s.td != 0 && mag > dqthr) ? 1 : 0;

    // yu follows the step size quickly and is held between 544 and 5120; yl then follows yu with a
    // weight of 1/64. Starting from 544, code 7 at 4 bits has wi = 1122 * 32 = 35904 and lifts yu
    // to 1649.
    s.yu = y + ((wi - y) >> 5);
    if (s.yu < 544)
        s.yu = 544;
    if (s.yu > 5120)
        s.yu = 5120;
    s.yl += s.yu + ((-s.yl) >> 6);

    int a2p = 0;
    // A sudden large difference while td marks a narrow-band signal makes the old coefficients
    // useless, so the predictor starts again from zero.
    if (tr == 1) {
        s.a[0] = s.a[1] = 0;
        for (int &c : s.b)
            c = 0;
    } else {
        const int pks1 = pk0 ^ s.pk[0];
        a2p = s.a[1] - (s.a[1] >> 7);
        if (dqsez != 0) {
            const int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191)
                a2p -= 0x100;
            else if (fa1 > 8191)
                a2p += 0xFF;
            else
                a2p += fa1 >> 5;
            // The limits of 12288 on the second pole coefficient, and those derived from it for
            // the first one below, keep the two-pole filter stable. The comparisons sit 0x80
            // inside or outside the limit, so that the step itself cannot cross it.
            if (pk0 ^ s.pk[1]) {
                if (a2p <= -12160)
                    a2p = -12288;
                else if (a2p >= 12416)
                    a2p = 12288;
                else
                    a2p -= 0x80;
            } else if (a2p <= -12416) {
                a2p = -12288;
            } else if (a2p >= 12160) {
                a2p = 12288;
            } else {
                a2p += 0x80;
            }
        }
        s.a[1] = a2p;
        s.a[0] -= s.a[0] >> 8;
        if (dqsez != 0)
            s.a[0] += pks1 == 0 ? 192 : -192;
        const int a1ul = 15360 - a2p;
        if (s.a[0] < -a1ul)
            s.a[0] = -a1ul;
        else if (s.a[0] > a1ul)
            s.a[0] = a1ul;
        for (int i = 0; i < 6; ++i) {
            // Each coefficient leaks towards zero, then moves by 128 according to whether the new
            // and the stored difference agree in sign. This needs the old history, so the shift of
            // s.dq has to come after it.
            s.b[i] -= s.b[i] >> (codeSize == 5 ? 9 : 8);
            if (dq & 0x7FFF)
                s.b[i] += ((dq ^ s.dq[i]) >= 0) ? 128 : -128;
        }
    }
    for (int i = 5; i > 0; --i)
        s.dq[i] = s.dq[i - 1];
    if (mag == 0)
        s.dq[0] = int16_t(dq >= 0 ? 0x20 : 0xFC20);
    else
        s.dq[0] = int16_t(dq >= 0 ? toFloat(mag) : toFloat(mag) - 0x400);
    s.sr[1] = s.sr[0];
    if (sr == 0)
        s.sr[0] = 0x20;
    else if (sr > 0)
        s.sr[0] = int16_t(toFloat(sr));
    else if (sr > -32768)
        s.sr[0] = int16_t(toFloat(-sr) - 0x400);
    else
        s.sr[0] = int16_t(0xFC20);
    s.pk[1] = s.pk[0];
    s.pk[0] = pk0;
    s.td = (tr == 0 && a2p < -11776) ? 1 : 0;
    // dms is a short and dml a long average of fi, dml at four times the scale. When they differ
    // by an eighth or more, ap climbs towards 0x200 and the step size follows yu; on a steady
    // signal ap decays to 0 and yl takes over.
    s.dms += (fi - s.dms) >> 5;
    s.dml += ((fi << 2) - s.dml) >> 7;
    if (tr == 1)
        s.ap = 256;
    else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3))
        s.ap += (0x200 - s.ap) >> 4;
    else
        s.ap += (-s.ap) >> 4;
}

// The constants of one rate. qtab has 2^(bits - 1) - 1 thresholds; dqln, wi and fi are indexed by
// the whole code and mirrored, so a code and its complement share a magnitude. A dqln of -2048
// stays negative at the largest step size and thus rebuilds to zero.
struct RateTables {
    int bits;
    const int16_t *qtab;
    int qsize;
    const int16_t *dqln;
    const int16_t *wi;
    const int16_t *fi;
    int wiShift;
};

const int16_t q16[1] = {261};
const int16_t dqln16[4] = {116, 365, 365, 116};
const int16_t wi16[4] = {-704, 14048, 14048, -704};
const int16_t fi16[4] = {0, 0xE00, 0xE00, 0};

const int16_t q24[3] = {8, 218, 331};
const int16_t dqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
const int16_t wi24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
const int16_t fi24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

const int16_t q32[7] = {-124, 80, 178, 246, 300, 349, 400};
const int16_t dqln32[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
const int16_t wi32[16] = {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12};
const int16_t fi32[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                          0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

const int16_t q40[15] = {-121, -15, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
const int16_t dqln40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395,  429,
                            459,   488, 514, 539, 566, 566, 539, 514, 488, 459,  429,
                            395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
const int16_t wi40[32] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                          8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                          5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
const int16_t fi40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                          0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                          0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

const RateTables tables[4] = {{2, q16, 1, dqln16, wi16, fi16, 0},
                              {3, q24, 3, dqln24, wi24, fi24, 0},
                              {4, q32, 7, dqln32, wi32, fi32, 5},
                              {5, q40, 15, dqln40, wi40, fi40, 0}};

template <int R> int16_t decodeRate(G726State &s, int code) {
    const RateTables &t = tables[R];
    const int mask = (1 << t.bits) - 1, sign = 1 << (t.bits - 1);
    const int i = code & mask;
    const int sezi = predictorZero(s);
    const int sez = sezi >> 1;
    const int se = (sezi + predictorPole(s)) >> 1;
    const int y = stepSize(s);
    const int dq = reconstruct(i & sign, t.dqln[i], y);
    const int sr = dq < 0 ? se - (dq & 0x3FFF) : se + dq;
    const int dqsez = sr - se + sez;
    // The 4-bit wi table is stored in units of 32, hence wiShift. Multiplying keeps the scaling
    // defined for its negative entries.
    update(t.bits, y, t.wi[i] * (1 << t.wiShift), t.fi[i], dq, sr, dqsez, s);
    return int16_t(sr * 4);
}

template <int R> int encodeRate(G726State &s, int sample) {
    const RateTables &t = tables[R];
    const int sign = 1 << (t.bits - 1);
    const int sezi = predictorZero(s);
    const int sez = sezi >> 1;
    const int se = (sezi + predictorPole(s)) >> 1;
    const int d = sample - se;
    const int y = stepSize(s);
    int i = quantize(d, y, t.qtab, t.qsize);
    // Two levels only: the zero region of a positive difference is code 0.
    if (R == 0 && i == 3 && d >= 0)
        i = 0;
    const int dq = reconstruct(i & sign, t.dqln[i], y);
    const int sr = dq < 0 ? se - (dq & 0x3FFF) : se + dq;
    const int dqsez = sr + sez - se;
    update(t.bits, y, t.wi[i] * (1 << t.wiShift), t.fi[i], dq, sr, dqsez, s);
    return i;
}
} // namespace

void InitState(G726State &s, int rateIndex) {
    // A refused index leaves decode as it was; on a fresh state that is null, and G726Decode then
    // answers 0. An accepted index also drops bits still waiting in the reservoir.
    if (rateIndex < 0 || rateIndex > 3)
        return;
    s = G726State{};
    s.rate = 16000 + 8000 * rateIndex;
    s.codeBits = tables[rateIndex].bits;
    switch (rateIndex) {
    case 0:
        s.decode = decodeRate<0>;
        s.encode = encodeRate<0>;
        break;
    case 1:
        s.decode = decodeRate<1>;
        s.encode = encodeRate<1>;
        break;
    case 2:
        s.decode = decodeRate<2>;
        s.encode = encodeRate<2>;
        break;
    default:
        s.decode = decodeRate<3>;
        s.encode = encodeRate<3>;
        break;
    }
}

uint8_t linearToAlaw(int16_t sample) {
    static const int16_t segEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    // Negative values map as -1 to 0, -2 to 1 and so on, which keeps even -32768 within 12 bits.
    // For 1000, pcm is 125, seg is 2 and aval is 0x2F, giving code 0xFA, which alawToLinear turns
    // into 1008.
    int pcm = sample >> 3;
    int mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    int seg = 0;
    while (seg < 8 && pcm > segEnd[seg])
        ++seg;
    if (seg >= 8)
        return uint8_t(0x7F ^ mask);
    int aval = seg << 4;
    aval |= seg < 2 ? (pcm >> 1) & 0xF : (pcm >> seg) & 0xF;
    return uint8_t(aval ^ mask);
}

int G726Decode(G726State &s, const uint8_t *codes, size_t length, int16_t *samples, size_t capacity) {
    if (!s.decode || !codes || !samples)
        return 0;
    size_t written = 0;
    // Bytes are loaded only when the reservoir is short of a code: at 3 bits, one byte gives two
    // samples and leaves two bits for the next call. When capacity is reached first, the remaining
    // bytes are not taken in, and the return value counts samples, not bytes.
    for (size_t pos = 0;;) {
        while (s.reservoirBits < s.codeBits && pos < length) {
            s.reservoir = (s.reservoir << 8) | codes[pos++];
            s.reservoirBits += 8;
        }
        if (s.reservoirBits < s.codeBits || written == capacity)
            break;
        const int code = int(s.reservoir >> (s.reservoirBits - s.codeBits)) & ((1 << s.codeBits) - 1);
        s.reservoirBits -= s.codeBits;
        s.reservoir &= (1u << s.reservoirBits) - 1;
        samples[written++] = decode(s, code);
    }
    return int(written);
}

} // namespace recordfile
