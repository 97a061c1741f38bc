/*
 * Cuts an Annex B byte run into NAL units and turns the parameter sets among them into the record
 * a decoder is configured with, or copies them out on their own. walkNals yields pointers into the
 * caller's buffer, which the builders filter by unit type. The H.264 record takes a few bytes
 * straight from the SPS; for H.265 each set passes through HevcConfig::add, which reads its bits
 * and merges them into one summary. BitReader reports no errors, so the parsers refuse impossible
 * counts themselves and the builders answer with an empty vector. RestoreStartCodes stands apart
 * and rewrites a length-prefixed payload in place.
 */
#include "parameter_sets.h"

#include <algorithm>
#include <cstring>

namespace recordfile {
namespace {

// A view into the buffer given to walkNals; it owns nothing and dies with that buffer.
struct Nal {
    const uint8_t *p;
    size_t n;
};

// NAL units behind 00 00 01 start codes; a zero before the code belongs to it.
std::vector<Nal> walkNals(const uint8_t *d, size_t len) {
    // Bytes before the first start code are dropped, and a run without one gives no units. A unit
    // is empty when two start codes touch, but p[0] can still be read because pos is below len at
    // the push; it is then a zero of the next code, which the type tests do not take for a
    // parameter set.
    std::vector<Nal> out;
    auto findStart = [&](size_t from) {
        // In 65 00 00 00 01 the match is at 2 and the zero at 1 moves the result back to 1, so the
        // unit before is just 65. With i equal to from there is no look back, which would reach
        // into bytes already passed.
        for (size_t i = from; i + 3 <= len; ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
                return (i > from && d[i - 1] == 0) ? i - 1 : i;
        return len;
    };
    size_t pos = findStart(0);
    while (pos < len) {
        while (pos < len && d[pos] == 0)
            ++pos;
        if (pos >= len)
            break;
        if (d[pos] == 1)
            ++pos;
        if (pos >= len)
            break;
        const size_t next = findStart(pos);
        out.push_back({d + pos, next - pos});
        pos = next;
    }
    return out;
}

// Most significant bit first; reads past the end give zero bits and stay at the end.
class BitReader {
public:
    BitReader(const uint8_t *p, size_t n) : p_(p), bits_(n * 8) {}
    // n may be 32 at most, as the result holds no more bits; u64 splits wider reads into such
    // pieces.
    uint32_t u(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v <<= 1;
            if (pos_ < bits_) {
                v |= (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
                ++pos_;
            }
        }
        return v;
    }
    uint64_t u64(int n) {
        uint64_t v = 0;
        while (n > 0) {
            const int k = std::min(n, 32);
            v = (v << k) | u(k);
            n -= k;
        }
        return v;
    }
    void skip(size_t n) { pos_ = std::min(bits_, pos_ + n); }
    // Exp-Golomb: count the zeros up to the first 1, then read as many bits again. 00101 has two
    // zeros and the rest 01, which gives 4 - 1 + 1 = 4. At the end of the data the result is 0.
    uint32_t ue() {
        int zeros = 0;
        while (pos_ < bits_ && u(1) == 0)
            ++zeros;
        // A longer prefix does not fit the result. The largest number comes back instead, and the
        // limits the parsers set on counts refuse it.
        if (zeros > 31)
            return 0xFFFFFFFFu;
        return uint32_t((uint64_t(1) << zeros) - 1 + u64(zeros));
    }
    // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 become 1, -1, 2, -2.
    int32_t se() {
        const uint32_t k = ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }

private:
    const uint8_t *p_;
    size_t bits_;
    size_t pos_ = 0;
};

struct HevcArray {
    uint8_t type;
    uint8_t complete;
    std::vector<std::vector<uint8_t>> units;
};

// Running summary over the sets given to add, in the form the record wants: the highest profile,
// tier and level, the compatibility and constraint bits that every set shares, and the smallest
// segmentation value. The parsers step over fields they do not need, but must do so bit by bit,
// since one wrong width shifts everything behind it.
struct HevcConfig {
    uint8_t profileSpace = 0, tier = 0, profileIdc = 0, levelIdc = 0;
    // Starts with every bit set because each set is ANDed into it; starting at zero would lose the
    // flags. The same holds for constraint.
    uint32_t compat = 0xFFFFFFFFu;
    uint64_t constraint = 0xFFFFFFFFFFFFull;
    // One above 4096, the largest value the record accepts, so that "no set gave a value" can be
    // told from a real one.
    uint32_t minSpatialSegmentation = 4097;
    uint8_t parallelismType = 0, chromaFormat = 0, bitDepthLuma = 0, bitDepthChroma = 0;
    uint8_t numTemporalLayers = 0, temporalIdNested = 0;
    std::vector<HevcArray> arrays;

    void profileTierLevel(BitReader &b, uint32_t maxSubLayersMinus1) {
        // Declarators in one statement are evaluated from left to right, so the bits leave the
        // reader in the written order. Arguments of a single call would not promise that.
        const uint8_t space = uint8_t(b.u(2)), tierFlag = uint8_t(b.u(1)), idc = uint8_t(b.u(5));
        const uint32_t c = b.u(32);
        const uint64_t cons = b.u64(48);
        const uint8_t level = uint8_t(b.u(8));
        profileSpace = space;
        // Must run before tier is raised: a set of a higher tier brings its own level along, since
        // levels of different tiers do not compare; otherwise the higher level stays.
        if (tier < tierFlag)
            levelIdc = level;
        else
            levelIdc = std::max(levelIdc, level);
        tier = std::max(tier, tierFlag);
        profileIdc = std::max(profileIdc, idc);
        compat &= c;
        constraint &= cons;
        uint8_t profilePresent[8] = {}, levelPresent[8] = {};
        for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
            profilePresent[i] = uint8_t(b.u(1));
            levelPresent[i] = uint8_t(b.u(1));
        }
        // The flag pairs are padded to eight slots once there is a sub-layer. With 2 sub-layers
        // flagged, 6 slots of 2 bits are skipped.
        if (maxSubLayersMinus1 > 0)
            for (uint32_t i = maxSubLayersMinus1; i < 8; ++i)
                b.skip(2);
        for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
            if (profilePresent[i])
                b.skip(88);
            if (levelPresent[i])
                b.skip(8);
        }
    }

    static bool subLayerHrd(BitReader &b, uint32_t cpbCnt, bool subPic) {
        // The count is coded minus one, hence <=; hrd has already limited it to 31, so there are
        // 32 rounds at most.
        for (uint32_t i = 0; i <= cpbCnt; ++i) {
            b.ue();
            b.ue();
            if (subPic) {
                b.ue();
                b.ue();
            }
            b.skip(1);
        }
        return true;
    }

    static bool hrd(BitReader &b, uint32_t maxSubLayersMinus1) {
        const bool nal = b.u(1), vcl = b.u(1);
        bool subPic = false;
        if (nal || vcl) {
            subPic = b.u(1);
            if (subPic)
                b.skip(8 + 5 + 1 + 5);
            b.skip(4 + 4);
            if (subPic)
                b.skip(4);
            b.skip(5 + 5 + 5);
        }
        for (uint32_t i = 0; i <= maxSubLayersMinus1; ++i) {
            const bool general = b.u(1);
            // A rate fixed in general is also fixed within the sequence, and its flag is then not
            // in the stream; true is the value it stands for.
            bool withinCvs = true;
            if (!general)
                withinCvs = b.u(1);
            bool lowDelay = false;
            if (withinCvs)
                b.ue();
            else
                lowDelay = b.u(1);
            uint32_t cpbCnt = 0;
            if (!lowDelay) {
                cpbCnt = b.ue();
                if (cpbCnt > 31)
                    return false;
            }
            if (nal)
                subLayerHrd(b, cpbCnt, subPic);
            if (vcl)
                subLayerHrd(b, cpbCnt, subPic);
        }
        return true;
    }

    // Read for the sake of one field near the end, the minimum spatial segmentation. Everything
    // before it has to be walked because its length depends on the flags met on the way.
    bool vui(BitReader &b, uint32_t maxSubLayersMinus1) {
        if (b.u(1) && b.u(8) == 255)
            b.skip(32); // aspect ratio
        if (b.u(1))
            b.skip(1); // overscan
        if (b.u(1)) {  // video signal type
            b.skip(4);
            if (b.u(1))
                b.skip(24);
        }
        if (b.u(1)) {
            b.ue();
            b.ue();
        }
        b.skip(3);
        if (b.u(1)) {
            for (int i = 0; i < 4; ++i)
                b.ue();
        }
        if (b.u(1)) { // timing
            b.skip(64);
            if (b.u(1))
                b.ue();
            if (b.u(1) && !hrd(b, maxSubLayersMinus1))
                return false;
        }
        if (b.u(1)) { // bitstream restriction
            b.skip(3);
            // The smallest value over the sets is kept, as the record may promise no more than the
            // weakest of them.
            minSpatialSegmentation = std::min(minSpatialSegmentation, b.ue());
        }
        return true;
    }

    static void scalingListData(BitReader &b) {
        for (int sizeId = 0; sizeId < 4; ++sizeId) {
            // The largest size has lists for matrix 0 and 3 only, so the step is 3 there.
            for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
                if (!b.u(1)) {
                    b.ue();
                } else {
                    // Gives 16 coefficients for size 0 and 64 for the others: 1 << 8 is 256 for
                    // size 2, cut to 64. Sizes 2 and 3 carry one more value, the DC coefficient,
                    // before the list.
                    const int coefNum = std::min(64, 1 << (4 + (sizeId << 1)));
                    if (sizeId > 1)
                        b.se();
                    for (int i = 0; i < coefNum; ++i)
                        b.se();
                }
            }
        }
    }

    // Counts the pictures of set idx and stores the count, because a later set may be coded
    // against the one before it and then has one entry more than that one has pictures. Set 0 has
    // no predecessor and its prediction flag is not in the stream.
    static bool shortTermRefPicSet(BitReader &b, uint32_t idx, uint32_t *numDeltaPocs) {
        if (idx != 0 && b.u(1)) { // predicted from the set before
            b.skip(1);
            b.ue();
            const uint32_t ref = numDeltaPocs[idx - 1];
            numDeltaPocs[idx] = 0;
            // The second flag is present only when the first is 0. With 3 pictures in the set
            // before, 4 entries are read, and those used or kept by the second flag are counted.
            for (uint32_t j = 0; j <= ref; ++j) {
                const bool used = b.u(1);
                bool useDelta = false;
                if (!used)
                    useDelta = b.u(1);
                if (used || useDelta)
                    ++numDeltaPocs[idx];
            }
            return numDeltaPocs[idx] <= 32;
        }
        const uint32_t neg = b.ue(), pos = b.ue();
        // Limits the loop below and keeps the stored count at 32 or less, which in turn bounds a
        // set predicted from this one.
        if (neg > 16 || pos > 16)
            return false;
        numDeltaPocs[idx] = neg + pos;
        for (uint32_t i = 0; i < neg + pos; ++i) {
            b.ue();
            b.skip(1);
        }
        return true;
    }

    // Walks the SPS in stream order up to the VUI. False means a count out of range, after which
    // the position in the bits means nothing; the whole record is then given up.
    bool parseSps(BitReader &b) {
        b.skip(4);
        const uint32_t maxSub = b.u(3);
        numTemporalLayers = std::max<uint8_t>(numTemporalLayers, uint8_t(maxSub + 1));
        temporalIdNested = uint8_t(b.u(1));
        profileTierLevel(b, maxSub);
        b.ue();
        chromaFormat = uint8_t(b.ue());
        if (chromaFormat == 3)
            b.skip(1);
        b.ue();
        b.ue();
        if (b.u(1))
            for (int i = 0; i < 4; ++i)
                b.ue();
        bitDepthLuma = uint8_t(b.ue());
        bitDepthChroma = uint8_t(b.ue());
        const uint32_t log2MaxPocLsb = b.ue() + 4;
        const bool orderingAll = b.u(1);
        // Without the flag there is one triple of values, for the highest sub-layer, instead of
        // one for each.
        for (uint32_t i = orderingAll ? 0 : maxSub; i <= maxSub; ++i) {
            b.ue();
            b.ue();
            b.ue();
        }
        for (int i = 0; i < 6; ++i)
            b.ue();
        // The second bit exists only if the first is 1, and the short circuit leaves it unread
        // otherwise.
        if (b.u(1) && b.u(1))
            scalingListData(b);
        b.skip(2);
        if (b.u(1)) { // pcm
            b.skip(8);
            b.ue();
            b.ue();
            b.skip(1);
        }
        const uint32_t numSets = b.ue();
        // Must come before the loop: numDeltaPocs has room for the 64 sets allowed here.
        if (numSets > 64)
            return false;
        uint32_t numDeltaPocs[65] = {};
        for (uint32_t i = 0; i < numSets; ++i)
            if (!shortTermRefPicSet(b, i, numDeltaPocs))
                return false;
        if (b.u(1)) {
            const uint32_t numLongTerm = b.ue();
            if (numLongTerm >= 32)
                return false;
            // Each entry is a picture order count of log2MaxPocLsb bits and one flag, so 8 gives 9
            // bits to skip.
            for (uint32_t i = 0; i < numLongTerm; ++i)
                b.skip(std::min<uint32_t>(log2MaxPocLsb, 32) + 1);
        }
        b.skip(2);
        if (b.u(1))
            return vui(b, maxSub);
        return true;
    }

    void parsePps(BitReader &b) {
        b.ue();
        b.ue();
        b.skip(7);
        b.ue();
        b.ue();
        b.se();
        b.skip(2);
        if (b.u(1))
            b.ue();
        b.se();
        b.se();
        b.skip(4);
        const bool tiles = b.u(1), entropy = b.u(1);
        // 0 stands for mixed or unknown, 1 for slices, 2 for tiles and 3 for entropy sync. A later
        // PPS overwrites the value of an earlier one.
        parallelismType = tiles && entropy ? 0 : entropy ? 3 : tiles ? 2 : 1;
    }

    // Files the unit under its type and merges its fields. The copy without emulation prevention
    // serves the parsing alone; the record stores the unit as it came.
    bool add(const Nal &nal) {
        if (nal.n < 2)
            return false;
        const uint8_t type = (nal.p[0] >> 1) & 0x3F;
        // Emulation prevention removed after the 2-byte header, then 32 zero bytes.
        std::vector<uint8_t> rbsp;
        rbsp.reserve(nal.n + 32);
        rbsp.push_back(nal.p[0]);
        rbsp.push_back(nal.p[1]);
        for (size_t i = 2; i < nal.n; ++i) {
            // 00 00 03 01 becomes 00 00 01: the 03 is dropped and the loop goes on behind it. A 03
            // counts only with both zeros in front of it inside the unit.
            if (i + 2 < nal.n + 0 && nal.p[i] == 0 && nal.p[i + 1] == 0 && nal.p[i + 2] == 3) {
                rbsp.push_back(0);
                rbsp.push_back(0);
                i += 2;
                continue;
            }
            rbsp.push_back(nal.p[i]);
        }
        rbsp.insert(rbsp.end(), 32, 0);
        HevcArray *arr = nullptr;
        for (HevcArray &a : arrays)
            if (a.type == type)
                arr = &a;
        if (!arr) {
            arrays.push_back({type, uint8_t(type <= 34 ? 1 : 0), {}});
            arr = &arrays.back();
        }
        arr->units.emplace_back(nal.p, nal.p + nal.n);
        BitReader b(rbsp.data() + 2, rbsp.size() - 2);
        if (type == 32) {
            // The VPS has 12 bits before the sub-layer count and 17 after it, ahead of the same
            // profile block an SPS carries.
            b.skip(12);
            const uint32_t maxSub = b.u(3);
            numTemporalLayers = std::max<uint8_t>(numTemporalLayers, uint8_t(maxSub + 1));
            b.skip(17);
            profileTierLevel(b, maxSub);
        } else if (type == 33) {
            return parseSps(b);
        } else if (type == 34) {
            parsePps(b);
        }
        return true;
    }
};

// Collects the record, with numbers written high byte first.
class RecordOut {
public:
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void block(const uint8_t *p, size_t n) { b.insert(b.end(), p, p + n); }
    std::vector<uint8_t> b;
};

// Sets of one stream are a few hundred bytes; a run that claims more is not one.
constexpr size_t kParameterSetsMax = 65536;

// The type sits in the low five bits for H.264 (67 gives 7) and in the six bits below the top one
// for H.265 (40 gives 32). Reads p[0], so the unit must come from walkNals.
bool isParameterSet(const Nal &n, bool hevc) {
    if (hevc) {
        const uint8_t type = (n.p[0] >> 1) & 0x3F;
        return type >= 32 && type <= 34;
    }
    const uint8_t type = n.p[0] & 0x1F;
    return type == 7 || type == 8;
}
} // namespace

std::vector<uint8_t> ParameterSetUnits(const uint8_t *data, size_t length, bool hevc) {
    std::vector<uint8_t> out;
    if (!data)
        return out;
    for (const Nal &n : walkNals(data, length)) {
        if (!isParameterSet(n, hevc))
            continue;
        // Stops before the unit that would pass the limit, so the result ends with a whole unit.
        if (out.size() + 4 + n.n > kParameterSetsMax)
            break;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.p, n.p + n.n);
    }
    return out;
}

std::vector<uint8_t> BuildAvcConfigurationRecord(const uint8_t *data, size_t length) {
    if (!data)
        return {};
    // Pointers into nals, which is why the vector has a name and outlives the loop. With several
    // sets of a kind the last one is used.
    const Nal *sps = nullptr, *pps = nullptr;
    const std::vector<Nal> nals = walkNals(data, length);
    for (const Nal &n : nals) {
        if ((n.p[0] & 0x1F) == 7)
            sps = &n;
        if ((n.p[0] & 0x1F) == 8)
            pps = &n;
    }
    // The profile, constraint and level bytes are taken from p[1] to p[3], and the lengths are
    // stored in 16 bits.
    if (!sps || !pps || sps->n < 4 || sps->n > 65535 || pps->n > 65535)
        return {};
    RecordOut r;
    r.u8(1);
    r.u8(sps->p[1]);
    r.u8(sps->p[2]);
    r.u8(sps->p[3]);
    // Low bits 3: samples carry 4-byte lengths. The next byte holds a count of one SPS in its low
    // five bits; the upper bits of both are reserved ones.
    r.u8(0xFF);
    r.u8(0xE1);
    r.u16(uint16_t(sps->n));
    r.block(sps->p, sps->n);
    r.u8(1);
    r.u16(uint16_t(pps->n));
    r.block(pps->p, pps->n);
    // A member is not moved by a plain return; std::move saves the copy.
    return std::move(r.b);
}

std::vector<uint8_t> BuildHevcConfigurationRecord(const uint8_t *data, size_t length) {
    if (!data)
        return {};
    HevcConfig c;
    for (const Nal &n : walkNals(data, length)) {
        if (!isParameterSet(n, true))
            continue;
        if (!c.add(n))
            return {};
    }
    // Still at its start value of 4097 or out of range: stored as 0, for no value given. The
    // parallelism type says nothing without it and follows to 0.
    if (c.minSpatialSegmentation > 4096)
        c.minSpatialSegmentation = 0;
    if (c.minSpatialSegmentation == 0)
        c.parallelismType = 0;
    size_t vps = 0, sps = 0, pps = 0;
    for (const HevcArray &a : c.arrays) {
        if (a.type == 32)
            vps += a.units.size();
        if (a.type == 33)
            sps += a.units.size();
        if (a.type == 34)
            pps += a.units.size();
        for (const auto &u : a.units)
            if (u.size() > 65535)
                return {};
    }
    // The numbers of sets the standard allows; a record missing one of the three kinds would be of
    // no use to a decoder.
    if (vps < 1 || vps > 16 || sps < 1 || sps > 32 || pps < 1 || pps > 256)
        return {};
    RecordOut r;
    r.u8(1);
    r.u8(uint8_t(c.profileSpace << 6 | c.tier << 5 | c.profileIdc));
    r.u32(c.compat);
    r.u16(uint16_t(c.constraint >> 32));
    r.u32(uint32_t(c.constraint));
    r.u8(c.levelIdc);
    r.u16(uint16_t(0xF000 | c.minSpatialSegmentation));
    r.u8(uint8_t(0xFC | c.parallelismType));
    r.u8(uint8_t(0xFC | c.chromaFormat));
    // The field is the depth less 8 behind five reserved ones: 10 bits are 2, giving FA.
    r.u8(uint8_t(0xF8 | c.bitDepthLuma));
    r.u8(uint8_t(0xF8 | c.bitDepthChroma));
    r.u16(0);
    // One temporal layer with nesting gives 8 + 4 + 3 = 15; the 3 again means 4-byte lengths.
    r.u8(uint8_t(0 << 6 | c.numTemporalLayers << 3 | c.temporalIdNested << 2 | 3));
    r.u8(uint8_t(c.arrays.size()));
    for (const HevcArray &a : c.arrays) {
        r.u8(uint8_t(a.complete << 7 | a.type));
        r.u16(uint16_t(a.units.size()));
        for (const auto &u : a.units) {
            r.u16(uint16_t(u.size()));
            r.block(u.data(), u.size());
        }
    }
    return std::move(r.b);
}

bool RestoreStartCodes(uint8_t *payload, size_t length) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    if (!payload || length < 4 || std::memcmp(payload, kStart, 4) == 0)
        return false;
    // Walk first: a length that runs past the end means this is not length-prefixed data,
    // and writing start codes into it would damage it.
    for (size_t pos = 0; pos != length;) {
        if (length - pos < 4)
            return false;
        const size_t unit = (size_t(payload[pos]) << 24) | (size_t(payload[pos + 1]) << 16) |
                            (size_t(payload[pos + 2]) << 8) | payload[pos + 3];
        // The subtraction cannot wrap, as at least 4 bytes are left here. Writing pos + 4 + unit >
        // length instead could overflow where size_t has 32 bits.
        if (unit > length - pos - 4)
            return false;
        pos += 4 + unit;
    }
    for (size_t pos = 0; pos != length;) {
        const size_t unit = (size_t(payload[pos]) << 24) | (size_t(payload[pos + 1]) << 16) |
                            (size_t(payload[pos + 2]) << 8) | payload[pos + 3];
        // The length has to be read first, since the code overwrites it. Both take 4 bytes, so the
        // payload keeps its size: 00 00 00 02 AA BB 00 00 00 01 CC is patched at 0 and 6 and ends
        // at 11.
        std::memcpy(payload + pos, kStart, 4);
        pos += 4 + unit;
    }
    return true;
}

} // namespace recordfile
