/*
 * Finds the first sequence parameter set in a payload and reads just far enough into it to reach
 * the chroma field. SequenceChromaFormat walks the units between start codes and passes the set,
 * without its unit header, to the H.264 or H.265 parser. The parser copies it into a BitReader and
 * takes the fields in stream order, since each position depends on the fields before it; a read
 * that fails ends in -1.
 */
#include "decode/chroma_format.h"

#include <array>

namespace zvplay {

namespace {

// Bits of an RBSP, emulation-prevention bytes taken out; reads past the end fail.
class BitReader {
public:
    BitReader(const uint8_t *data, size_t length) {
        int zeros = 0;
        for (size_t i = 0; i < length && size_ < bytes_.size(); ++i) {
            // Input 00 00 03 01 is stored as 00 00 01: the 3 is dropped and the zero run starts
            // again.
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_[size_++] = data[i];
        }
    }
    bool bits(int n, uint32_t &value) {
        value = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= size_ * 8)
                return false;
            value = (value << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
            ++pos_;
        }
        return true;
    }
    bool skip(size_t n) {
        if (size_ * 8 - pos_ < n)
            return false;
        pos_ += n;
        return true;
    }
    // Exp-Golomb: count the leading zeros, then read as many bits after the 1. For 00101, two
    // zeros and rest 01 give 4 - 1 + 1 = 4. The limit of 31 zeros keeps the shift within 32 bits.
    bool ue(uint32_t &value) {
        int zeros = 0;
        uint32_t bit = 0;
        while (bits(1, bit) && bit == 0)
            if (++zeros > 31)
                return false;
        // bits() clears its output before reading, so running out of data leaves 0 here.
        if (bit != 1)
            return false;
        uint32_t rest = 0;
        if (!bits(zeros, rest))
            return false;
        value = (uint32_t(1) << zeros) - 1 + rest;
        return true;
    }

private:
    // The fields read here lie within the first few dozen bytes.
    std::array<uint8_t, 256> bytes_;
    size_t size_ = 0;
    size_t pos_ = 0;
};

bool h264HasChromaField(uint32_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

int h264Chroma(const uint8_t *rbsp, size_t length) {
    BitReader r(rbsp, length);
    uint32_t profile = 0, id = 0, chroma = 0;
    if (!r.bits(8, profile) || !r.skip(16) || !r.ue(id))
        return -1;
    // Other profiles do not carry the field, and the standard then implies 4:2:0.
    if (!h264HasChromaField(profile))
        return 1;
    return r.ue(chroma) && chroma <= 3 ? int(chroma) : -1;
}

int h265Chroma(const uint8_t *rbsp, size_t length) {
    BitReader r(rbsp, length);
    uint32_t vps = 0, subLayers = 0, nesting = 0;
    if (!r.bits(4, vps) || !r.bits(3, subLayers) || !r.bits(1, nesting))
        return -1;
    // General profile, tier and level: 88 bits, then the level byte.
    if (!r.skip(96))
        return -1;
    // subLayers comes from 3 bits, so it is at most 7 and fits these arrays.
    uint32_t profilePresent[8] = {}, levelPresent[8] = {};
    for (uint32_t i = 0; i < subLayers; ++i)
        if (!r.bits(1, profilePresent[i]) || !r.bits(1, levelPresent[i]))
            return -1;
    // The flag pairs are padded to eight: with 2 sub-layers, 4 bits were read and 12 are skipped.
    if (subLayers > 0 && !r.skip(2 * (8 - subLayers)))
        return -1;
    for (uint32_t i = 0; i < subLayers; ++i)
        if ((profilePresent[i] && !r.skip(88)) || (levelPresent[i] && !r.skip(8)))
            return -1;
    uint32_t id = 0, chroma = 0;
    if (!r.ue(id) || !r.ue(chroma) || chroma > 3)
        return -1;
    return int(chroma);
}

} // namespace

int SequenceChromaFormat(const uint8_t *payload, size_t length, bool h265) {
    if (!payload)
        return -1;
    for (size_t i = 0; i + 3 < length; ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1)
            continue;
        const size_t nal = i + 3;
        size_t end = nal;
        while (end + 2 < length && !(payload[end] == 0 && payload[end + 1] == 0 && payload[end + 2] <= 1))
            ++end;
        // Without a following start code the scan stops two bytes short, and those bytes still
        // belong to the unit.
        if (end + 2 >= length)
            end = length;
        // Also keeps the lengths passed below from wrapping under zero.
        if (end <= nal + 2)
            continue;
        if (!h265 && (payload[nal] & 0x1F) == 7)
            return h264Chroma(payload + nal + 1, end - nal - 1);
        if (h265 && ((payload[nal] >> 1) & 0x3F) == 33)
            return h265Chroma(payload + nal + 2, end - nal - 2);
        // The loop's own increment then resumes at the unit's first byte.
        i = nal - 1;
    }
    return -1;
}

} // namespace zvplay
