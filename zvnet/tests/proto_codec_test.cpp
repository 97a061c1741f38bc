// Message codecs: scramble codec, byte buffer, AES-GCM/OFB and the sealed forms,
// with openssl enc and the Python codec as outside oracles.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "net_fake_device.h"
#include "proto/byte_buffer.h"
#include "proto/media_cipher.h"
#include "proto/media_msg.h"
#include "proto/media_seal.h"
#include "proto/scramble.h"

using namespace zvnet;

namespace {

// The C++ standard fixes the output of mt19937 for a given seed, so the same n and seed yield the
// same bytes on each run and a failing length can be repeated.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

size_t Ones(const std::vector<uint8_t> &v) {
    size_t n = 0;
    for (uint8_t b : v)
        n += std::bitset<8>(b).count();
    return n;
}

std::string Hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Runs a shell command with stdin from a temp file; returns stdout.
bool Shell(const std::string &cmd, const std::vector<uint8_t> &in, std::vector<uint8_t> &out) {
    // mkstemp writes the real name over the X's, so path must be a writable array; the redirection
    // and unlink then use that name.
    char path[] = "/tmp/zvnet_enc_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool wrote = write(fd, in.data(), in.size()) == ssize_t(in.size());
    close(fd);
    if (!wrote) {
        unlink(path);
        return false;
    }
    FILE *p = popen((cmd + " < " + path).c_str(), "r");
    if (!p) {
        unlink(path);
        return false;
    }
    out.clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.insert(out.end(), buf, buf + n);
    // pclose waits for the command and gives its exit status. The temp file is removed after that,
    // because the shell may not have opened it yet when popen returns.
    const int rc = pclose(p);
    unlink(path);
    return rc == 0;
}

// Fixed key material: key[i] is 7i + 1 modulo 256 (1, 8, 15, and 4 at i = 37), and iv[i] counts
// down from 255 and starts over at i = 256. The direct cipher calls in these tests use the first
// 16 or 32 bytes.
struct TestKeys {
    uint8_t key[1024] = {};
    uint8_t iv[1024] = {};
    TestKeys() {
        for (int i = 0; i < 1024; ++i) {
            key[i] = uint8_t(i * 7 + 1);
            iv[i] = uint8_t(255 - i);
        }
    }
    SealKeys seal(int selector = 4) const { return SealKeys{key, iv, selector}; }
};

// A sealed message built in a buffer with room in front; returns it whole.
std::vector<uint8_t> Sealed(int mode, const std::vector<uint8_t> &inner, uint32_t counter,
                            const SealKeys &k) {
    // SealOfb and SealGcm work in place and put the outer header and the seal block in front of
    // the inner message, so it is copied in behind SealFrontRoom bytes. They return the total
    // length, or 0 on refusal, which leaves an empty vector for the caller to test.
    std::vector<uint8_t> buf(SealFrontRoom(mode) + inner.size() + SealBackRoom(mode));
    std::copy(inner.begin(), inner.end(), buf.begin() + long(SealFrontRoom(mode)));
    const size_t n = mode == 2 ? SealOfb(buf.data(), inner.size(), counter, k)
                               : SealGcm(buf.data(), inner.size(), counter, k);
    buf.resize(n);
    return buf;
}

std::vector<uint8_t> InnerMsg(uint16_t main, const std::vector<uint8_t> &payload, uint32_t seq,
                              uint8_t flags = 0) {
    MediaMsgHead h;
    h.flags = flags;
    h.main = main;
    h.size = uint32_t(payload.size());
    h.seq = seq;
    // head_len() depends on the flags (16 bytes, or 24 with 0x08), so they are set before the
    // buffer is sized.
    std::vector<uint8_t> m(h.head_len() + payload.size());
    h.Write(m.data());
    std::copy(payload.begin(), payload.end(), m.begin() + long(h.head_len()));
    return m;
}

} // namespace

TEST(ProtoScramble, RoundTripKeepsBitCountForEveryLength) {
    for (size_t n = 1; n <= 300; ++n) {
        auto in = RandomBytes(n, unsigned(n));
        auto v = in;
        MediaScrambleEncode(v.data(), n);
        EXPECT_EQ(Ones(in), Ones(v)) << n;
        // Shorter inputs may come out unchanged, so a difference is demanded from 4 bytes up.
        if (n >= 4) {
            EXPECT_NE(in, v) << n;
        }
        MediaScrambleDecode(v.data(), n);
        ASSERT_EQ(in, v) << n;
    }
    auto big = RandomBytes((1 << 21) + 13, 7); // past the per-thread scratch
    auto v = big;
    MediaScrambleEncode(v.data(), v.size());
    MediaScrambleDecode(v.data(), v.size());
    EXPECT_EQ(big, v);
    MediaScrambleEncode(nullptr, 5); // no effect, no crash
    MediaScrambleDecode(v.data(), 0);
}

// The 64 bytes form eight eighths of 8 bytes. The eight set bits of byte 0 must land in eight
// different bytes, one bit each, and bit 7 goes to the eighth that starts at 7 * 8 = 56.
TEST(ProtoScramble, EachInputByteIsSpreadOverTheRange) {
    std::vector<uint8_t> v(64, 0);
    v[0] = 0xFF;
    MediaScrambleEncode(v.data(), v.size());
    size_t touched = 0;
    for (uint8_t b : v)
        touched += b != 0;
    EXPECT_EQ(touched, 8u);
    EXPECT_NE(v[56], 0); // bit 7 of byte 0 lands in the last eighth
}

TEST(ProtoScramble, MatchesThePythonCodecBothWays) {
    const std::string tool = zvtest::TestDir() + "/fake/zvproto.py";
    for (size_t n : {1u, 3u, 14u, 22u, 255u, 1000u, 4099u}) {
        auto in = RandomBytes(n, unsigned(n * 3));
        std::string out;
        ASSERT_TRUE(zvtest::RunPython({tool, "scramble-encode"}, std::string(in.begin(), in.end()), out))
            << n;
        auto mine = in;
        MediaScrambleEncode(mine.data(), n);
        EXPECT_EQ(std::string(mine.begin(), mine.end()), out) << n;
        ASSERT_TRUE(zvtest::RunPython({tool, "scramble-decode"}, std::string(in.begin(), in.end()), out))
            << n;
        // The decoders are compared on raw random bytes, not on encoder output, so they have to
        // agree on input that no encoder produced for them.
        auto back = in;
        MediaScrambleDecode(back.data(), n);
        EXPECT_EQ(std::string(back.begin(), back.end()), out) << n;
    }
}

TEST(ProtoHeader, ExtraWordsMoveThePayloadAndStayScrambledAsOneRange) {
    MediaMsgHead h;
    h.flags = 0x08 | 2;
    h.main = 500;
    h.size = 4;
    h.seq = 9;
    EXPECT_EQ(h.head_len(), 24u);
    uint8_t m[28] = {};
    h.Write(m);
    std::memcpy(m + 16, "EXTRAEXT", 8);
    std::memcpy(m + 24, "DATA", 4);
    uint8_t copy[28];
    std::memcpy(copy, m, sizeof m);
    // The range is 24 - 2 = 22 bytes: the rest of the header and the extra words together, with
    // the payload at 24 left out. Bytes 0 and 1 stay plain because a reader needs the flags to
    // know how long the header is before it can descramble it.
    MediaScrambleEncode(copy + 2, 22);
    EXPECT_EQ(copy[0], 0x0A);
    MediaScrambleDecode(copy + 2, 22);
    EXPECT_EQ(0, std::memcmp(copy, m, sizeof m));
    EXPECT_EQ(MediaMsgHead::Read(m).size, 4u);
}

TEST(ProtoByteBuffer, ReserveFollowsTheLadderCompactsAndGrows) {
    ByteBuffer b;
    ASSERT_EQ(b.Reserve(100), 0);
    EXPECT_EQ(b.capacity(), 128u);
    std::vector<uint8_t> d(120, 0xAB);
    ASSERT_EQ(b.Append(d.data(), 120), 0);
    b.Consume(20); // 100 unread at 20..120
    // Unread data ends at 120 of 128, so 10 more do not fit behind it, but 100 + 10 = 110 fits in
    // the buffer: the data moves to the front and the capacity stays.
    ASSERT_EQ(b.Reserve(10), 0);
    EXPECT_EQ(b.capacity(), 128u);
    EXPECT_EQ(b.read_offset(), 0u);
    EXPECT_EQ(b.unread(), 100u);
    ByteBuffer c;
    ASSERT_EQ(c.Append(d.data(), 120), 0);
    c.Consume(20);
    // Here 100 + 40 = 140 exceeds the 128 step, so moving the data is not enough and the buffer
    // grows to 192 with the unread bytes kept.
    ASSERT_EQ(c.Reserve(40), 0);
    EXPECT_EQ(c.capacity(), 192u);
    EXPECT_EQ(c.unread(), 100u);
    EXPECT_EQ(c.read_ptr()[99], 0xAB);

    ByteBuffer e;
    EXPECT_EQ(e.Reserve(0), ByteBuffer::kNoMemory);
    EXPECT_EQ(e.Reserve(0x40000000), ByteBuffer::kNoMemory);
    EXPECT_EQ(e.Append(nullptr, 5), 0);
    ASSERT_EQ(e.Reserve(2000000), 0);
    EXPECT_EQ(e.capacity(), 2000000u); // beyond the ladder: exactly n
}

// The output is ciphertext, 12-byte IV and 16-byte tag: 10 + 12 + 16 = 38, so a room of 37 is
// refused. Input and output may be the same buffer. The null part of the extra data adds nothing,
// as decryption without it succeeds.
TEST(ProtoCipher, GcmLayoutAndTamperDetection) {
    TestKeys k;
    uint8_t buf[64] = "0123456789";
    uint8_t aad1[16] = {1, 2, 3}, aad2[272] = {9};
    ASSERT_EQ(Aes256GcmEncrypt(k.key, 32, buf, 10, buf, 38, {{aad1, 16}, {nullptr, 3}, {aad2, 272}}), 38u);
    uint8_t out[10];
    EXPECT_EQ(Aes256GcmDecrypt(k.key, 32, buf, 38, out, 10, {{aad1, 16}, {aad2, 272}}), 10u);
    EXPECT_EQ(0, std::memcmp(out, "0123456789", 10));
    EXPECT_EQ(Aes256GcmEncrypt(k.key, 32, buf, 10, buf, 37, {}), 0u);   // room too small
    EXPECT_EQ(Aes256GcmEncrypt(k.key, 1024, buf, 10, buf, 38, {}), 0u); // key length refused
    EXPECT_EQ(Aes256GcmDecrypt(k.key, 32, buf, 28, out, 10, {}), 0u);
    // These are the first and last byte of each section: ciphertext 0 and 9, IV 10 and 21, tag 22
    // and 37.
    for (size_t pos : {0u, 9u, 10u, 21u, 22u, 37u}) {
        uint8_t t[38];
        std::memcpy(t, buf, 38);
        t[pos] ^= 1;
        EXPECT_EQ(Aes256GcmDecrypt(k.key, 32, t, 38, out, 10, {{aad1, 16}, {aad2, 272}}), 0u) << pos;
    }
    aad2[100] ^= 1;
    EXPECT_EQ(Aes256GcmDecrypt(k.key, 32, buf, 38, out, 10, {{aad1, 16}, {aad2, 272}}), 0u);
}

TEST(ProtoCipher, MatchesOpensslEnc) {
    TestKeys k;
    auto data = RandomBytes(1000, 3);
    // OFB: the same bytes from openssl enc on the same key and IV.
    auto ofb = data;
    ASSERT_TRUE(Aes128OfbInPlace(k.key, k.iv, ofb.data(), ofb.size()));
    std::vector<uint8_t> ref;
    ASSERT_TRUE(
        Shell("openssl enc -aes-128-ofb -nosalt -K " + Hex(k.key, 16) + " -iv " + Hex(k.iv, 16), data, ref));
    EXPECT_EQ(ofb, ref);
    // GCM: with a 96-bit IV the ciphertext is CTR from IV || 00000002.
    std::vector<uint8_t> gcm(data.size() + 28);
    ASSERT_EQ(Aes256GcmEncrypt(k.key, 32, data.data(), data.size(), gcm.data(), gcm.size(), {}), gcm.size());
    // With a 96-bit IV, GCM keeps counter block 1 for the tag, so the data starts at 2. The fresh
    // IV is read back from behind the ciphertext.
    const std::string iv = Hex(gcm.data() + data.size(), 12) + "00000002";
    ASSERT_TRUE(Shell("openssl enc -aes-256-ctr -nosalt -K " + Hex(k.key, 32) + " -iv " + iv, data, ref));
    EXPECT_EQ(std::vector<uint8_t>(gcm.begin(), gcm.begin() + long(data.size())), ref);
}

TEST(ProtoCipher, KeptContextSealsAndOpensLikeTheOneShotCalls) {
    TestKeys k;
    uint8_t other[32];
    for (int i = 0; i < 32; ++i)
        other[i] = uint8_t(0xF0 ^ i);
    const uint8_t aad[20] = {7, 7, 7};
    // Both contexts are used again and again with no reset between messages, so state left over
    // from one message would show up in the next round.
    GcmCipher seal, open;
    auto data = RandomBytes(3000, 5);
    std::vector<uint8_t> ref;
    for (int round = 0; round < 3; ++round) {
        // Each message under the kept schedule is CTR from its own fresh IV.
        std::vector<uint8_t> gcm(data.size() + 28);
        ASSERT_EQ(seal.Encrypt(k.key, 32, data.data(), data.size(), gcm.data(), gcm.size(), {{aad, 20}}),
                  gcm.size());
        const std::string iv = Hex(gcm.data() + data.size(), 12) + "00000002";
        ASSERT_TRUE(Shell("openssl enc -aes-256-ctr -nosalt -K " + Hex(k.key, 32) + " -iv " + iv, data, ref));
        EXPECT_EQ(std::vector<uint8_t>(gcm.begin(), gcm.begin() + long(data.size())), ref) << round;
        std::vector<uint8_t> out(data.size());
        ASSERT_EQ(Aes256GcmDecrypt(k.key, 32, gcm.data(), gcm.size(), out.data(), out.size(), {{aad, 20}}),
                  data.size());
        EXPECT_EQ(out, data);
        // Opened in place by the kept context, as the stream does.
        ASSERT_EQ(open.Decrypt(k.key, 32, gcm.data(), gcm.size(), gcm.data(), data.size(), {{aad, 20}}),
                  data.size());
        EXPECT_EQ(std::vector<uint8_t>(gcm.begin(), gcm.begin() + long(data.size())), data);
    }
    // Another key: the context takes it, and the old key no longer opens its messages.
    std::vector<uint8_t> g2(data.size() + 28), out(data.size());
    ASSERT_EQ(Aes256GcmEncrypt(other, 32, data.data(), data.size(), g2.data(), g2.size(), {}), g2.size());
    EXPECT_EQ(open.Decrypt(k.key, 32, g2.data(), g2.size(), out.data(), out.size(), {}), 0u);
    EXPECT_EQ(open.Decrypt(other, 32, g2.data(), g2.size(), out.data(), out.size(), {}), data.size());
    EXPECT_EQ(out, data);
    // A wrong tag fails that message only.
    g2[g2.size() - 1] ^= 1;
    EXPECT_EQ(open.Decrypt(other, 32, g2.data(), g2.size(), out.data(), out.size(), {}), 0u);
    g2[g2.size() - 1] ^= 1;
    EXPECT_EQ(open.Decrypt(other, 32, g2.data(), g2.size(), out.data(), out.size(), {}), data.size());
    EXPECT_EQ(open.Decrypt(other, 1024, g2.data(), g2.size(), out.data(), out.size(), {}),
              0u); // key length refused
    EXPECT_EQ(seal.Encrypt(k.key, 32, data.data(), data.size(), g2.data(), g2.size() - 1, {}),
              0u); // room too small
}

TEST(ProtoSeal, BothModesRoundTripWithConsecutiveCounters) {
    TestKeys k;
    for (int mode : {2, 4}) {
        auto inner = InnerMsg(1200, RandomBytes(333, 1), 77, 2);
        auto a = Sealed(mode, inner, 1, k.seal());
        auto b = Sealed(mode, InnerMsg(1200, {}, 5), 2, k.seal());
        ASSERT_FALSE(a.empty());
        const MediaMsgHead ha = MediaMsgHead::Read(a.data()), hb = MediaMsgHead::Read(b.data());
        EXPECT_EQ(ha.main, kSealedMain);
        EXPECT_EQ(ha.seq, 1u);
        EXPECT_EQ(hb.seq, 2u);
        // The size field leaves out the 16-byte outer header. OFB adds its 400-byte block; GCM
        // adds 300, which is the 272-byte block plus 28 for IV and tag.
        EXPECT_EQ(ha.size, mode == 2 ? 400 + inner.size() : inner.size() + 300);
        OpenedInner o;
        ASSERT_EQ(mode == 2 ? OpenOfb(a.data(), 16, a.data() + 16, ha.size, k.seal(), o)
                            : OpenGcm(a.data(), 16, a.data() + 16, ha.size, k.seal(), o),
                  OpenStatus::kOk);
        inner[0] &= 0xFC; // sealed inner messages carry no scramble bits
        // o.offset counts from the start of the body, so the 16 bytes of the outer header are
        // added to reach the inner message.
        EXPECT_EQ(
            std::vector<uint8_t>(a.begin() + 16 + long(o.offset), a.begin() + 16 + long(o.offset + o.length)),
            inner)
            << mode;
    }
    // Mode 4 refuses to seal unless the selector says so.
    std::vector<uint8_t> inner = InnerMsg(1, {1, 2}, 1);
    EXPECT_TRUE(Sealed(4, inner, 1, k.seal(2)).empty());
}

TEST(ProtoSeal, OfbOpenChecksTheBlockBeforeHashing) {
    TestKeys k;
    auto inner = InnerMsg(1200, {1, 2, 3, 4}, 3);
    // 143 is one below the smallest block accepted, 144, and 0xFFFFFFF0 would wrap past zero if 16
    // were added in 32 bits. The digest is not renewed after the patch, so kBadBlock also shows
    // that the length is checked first.
    struct Case {
        uint32_t block;
        OpenStatus want;
    } cases[] = {
        {143, OpenStatus::kBadBlock}, {0, OpenStatus::kBadBlock}, {0xFFFFFFF0u, OpenStatus::kBadBlock}};
    for (const Case &c : cases) {
        auto m = Sealed(2, inner, 1, k.seal());
        // rewrite the block length under the cipher: decrypt, patch, encrypt
        ASSERT_TRUE(Aes128OfbInPlace(k.key, k.iv, m.data() + 16, m.size() - 16));
        wr32(m.data() + 16, c.block);
        // OFB XORs the data with a keystream, so the same call both decrypts and encrypts.
        ASSERT_TRUE(Aes128OfbInPlace(k.key, k.iv, m.data() + 16, m.size() - 16));
        OpenedInner o;
        EXPECT_EQ(OpenOfb(m.data(), 16, m.data() + 16, m.size() - 16, k.seal(), o), c.want) << c.block;
    }
    // Inner size pointing past the body.
    auto big = InnerMsg(1200, {1, 2, 3, 4}, 3);
    auto m = Sealed(2, big, 1, k.seal());
    ASSERT_TRUE(Aes128OfbInPlace(k.key, k.iv, m.data() + 16, m.size() - 16));
    // The offset is 16 for the outer header, 400 for the block and 8 to the size field of the
    // inner header. 1000 is far more than the 4 payload bytes present, and getting kInnerRange
    // instead of kDigest means the range is checked before the hash.
    wr32(m.data() + 16 + 400 + 8, 1000);
    ASSERT_TRUE(Aes128OfbInPlace(k.key, k.iv, m.data() + 16, m.size() - 16));
    OpenedInner o;
    EXPECT_EQ(OpenOfb(m.data(), 16, m.data() + 16, m.size() - 16, k.seal(), o), OpenStatus::kInnerRange);
    // A block of exactly 144 hashes bytes 0-7 and no reserved bytes.
    std::vector<uint8_t> body(144 + inner.size(), 0);
    wr32(body.data(), 144);
    std::copy(inner.begin(), inner.end(), body.begin() + 144);
    char hex[41];
    // The hash covers the first 8 bytes and the inner message. Its 40 hex digits and closing zero
    // go to bytes 8 to 48, which it does not cover.
    ASSERT_TRUE(Sha1Hex({{body.data(), 8}, {body.data() + 144, inner.size()}}, hex));
    std::memcpy(body.data() + 8, hex, 41);
    ASSERT_TRUE(Aes128OfbInPlace(k.key, k.iv, body.data(), body.size()));
    EXPECT_EQ(OpenOfb(nullptr, 0, body.data(), body.size(), k.seal(), o), OpenStatus::kOk);
    EXPECT_EQ(o.offset, 144u);
    // A changed check text fails.
    auto d = Sealed(2, inner, 1, k.seal());
    // A bit flipped in OFB ciphertext flips the same bit of the plaintext and no other, so this
    // alters the first character of the check text alone.
    d[16 + 8] ^= 0x01;
    EXPECT_EQ(OpenOfb(d.data(), 16, d.data() + 16, d.size() - 16, k.seal(), o), OpenStatus::kDigest);
}

TEST(ProtoSeal, GcmOpenRefusesTamperingAndBadLengths) {
    TestKeys k;
    auto inner = InnerMsg(1200, RandomBytes(50, 2), 3);
    const auto good = Sealed(4, inner, 1, k.seal());
    // Cases with a pos flip one bit; those with SIZE_MAX overwrite a length field in the body.
    // Each flip must give kDecrypt, also in the outer header and the seal block, since both are
    // authenticated with the data. The bad lengths must be caught earlier, as kBadBlock; 28 is IV
    // and tag with no ciphertext.
    struct Case {
        const char *what;
        size_t pos;     // byte to flip, or SIZE_MAX
        uint32_t field; // body offset to overwrite, with value
        uint32_t value;
        OpenStatus want;
    } cases[] = {
        {"tag", good.size() - 1, 0, 0, OpenStatus::kDecrypt},
        {"outer header", 13, 0, 0, OpenStatus::kDecrypt},
        {"seal block", 16 + 100, 0, 0, OpenStatus::kDecrypt},
        {"ciphertext", 16 + 272 + 3, 0, 0, OpenStatus::kDecrypt},
        {"block below 272", SIZE_MAX, 0, 200, OpenStatus::kBadBlock},
        {"encrypted part past body", SIZE_MAX, 8, 1000, OpenStatus::kBadBlock},
        {"encrypted part too short", SIZE_MAX, 8, 28, OpenStatus::kBadBlock},
    };
    for (const Case &c : cases) {
        auto m = good;
        if (c.pos != SIZE_MAX)
            m[c.pos] ^= 0x40;
        else
            wr32(m.data() + 16 + c.field, c.value);
        OpenedInner o;
        EXPECT_EQ(OpenGcm(m.data(), 16, m.data() + 16, m.size() - 16, k.seal(), o), c.want) << c.what;
    }
    OpenedInner o;
    auto m = good;
    EXPECT_EQ(OpenGcm(m.data(), 16, m.data() + 16, 100, k.seal(), o), OpenStatus::kBadBlock);
    // The selector counts on opening too: with 2 an intact message is refused, as sealing in mode
    // 4 is.
    EXPECT_EQ(OpenGcm(m.data(), 16, m.data() + 16, m.size() - 16, k.seal(2), o), OpenStatus::kDecrypt);
}
