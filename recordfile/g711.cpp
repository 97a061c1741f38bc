/*
 * Converts between 16-bit samples and one-byte G.711 codes, singly or in blocks. The block
 * functions check the law and the pointers first, then pick a converter for each sample; the A-law
 * encoder comes from g726.h. No state is kept between calls, so a stream can be cut at any sample.
 */
#include "g711.h"

#include "g726.h"

namespace recordfile {

int16_t alawToLinear(uint8_t code) {
    // The XOR undoes the inversion of every other bit; a set top bit then means a positive value.
    // 0xD5 becomes 0x80 and decodes to 8, 0x55 becomes 0 and decodes to -8.
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    switch (seg) {
    case 0:
        t += 8;
        break;
    case 1:
        t += 0x108;
        break;
    default:
        t = (t + 0x108) << (seg - 1);
        break;
    }
    return int16_t((a & 0x80) ? t : -t);
}

int16_t ulawToLinear(uint8_t code) {
    const int u = ~code & 0xFF;
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

uint8_t linearToUlaw(int16_t sample) {
    // 14-bit magnitude plus the bias, then the segment of its highest set bit.
    static const int kBias = 0x84, kClip = 8159;
    int pcm = sample >> 2;
    int mask = 0xFF;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    }
    // 8159 plus the bias of 33 is 8192, just past the last segment end, so a clipped sample takes
    // the largest code.
    if (pcm > kClip)
        pcm = kClip;
    pcm += kBias >> 2;
    static const int segEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int seg = 0;
    while (seg < 8 && pcm > segEnd[seg])
        ++seg;
    if (seg >= 8)
        return uint8_t(0x7F ^ mask);
    const int uval = (seg << 4) | ((pcm >> (seg + 1)) & 0xF);
    return uint8_t(uval ^ mask);
}

int G711Decode(int law, const uint8_t *bytes, size_t count, int16_t *samples) {
    if (!bytes || !samples || (law != kG711ALaw && law != kG711MuLaw))
        return 0;
    for (size_t i = 0; i < count; ++i)
        samples[i] = law == kG711ALaw ? alawToLinear(bytes[i]) : ulawToLinear(bytes[i]);
    return int(count);
}

int G711Encode(int law, const int16_t *samples, size_t sizeBytes, uint8_t *bytes) {
    if (!bytes || !samples || (law != kG711ALaw && law != kG711MuLaw))
        return 0;
    const size_t n = sizeBytes / 2;
    for (size_t i = 0; i < n; ++i)
        bytes[i] = law == kG711ALaw ? linearToAlaw(samples[i]) : linearToUlaw(samples[i]);
    return int(n);
}

} // namespace recordfile
