// The SRP helpers are deprecated in OpenSSL 3 but remain the group's reference code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "srp6/zv_srp6_client.h"

#include <cstring>
#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/srp.h>

#include "proto/media_cipher.h"
#include "proto/media_msg.h"

namespace zvnet {
namespace {

// Zeroes a number before freeing it, so each early return in the exchange also wipes the values
// derived from the password.
struct BnClear {
    void operator()(BIGNUM *b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnClear>;

// Takes the pointer by reference and nulls it, so clearing twice is harmless: BN_clear_free
// ignores null.
void ClearBn(BIGNUM *&b) {
    BN_clear_free(b);
    b = nullptr;
}

// clear() alone would leave the characters in the buffer, hence the cleanse first.
void Wipe(std::string &s) {
    if (!s.empty())
        OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

// Uppercase, two digits per byte, so the length is even as hex_to_bytes needs. The premaster
// secret passes through here, which is why OpenSSL's buffer is wiped before it is freed. An empty
// result means failure.
std::string BnHex(const BIGNUM *b) {
    char *h = BN_bn2hex(b);
    if (!h)
        return {};
    std::string out(h);
    OPENSSL_cleanse(h, out.size());
    OPENSSL_free(h);
    return out;
}

bool Sha1(const std::vector<uint8_t> &data, uint8_t out[20]) {
    unsigned len = 0;
    return EVP_Digest(data.data(), data.size(), out, &len, EVP_sha1(), nullptr) == 1 && len == 20;
}

// v big-endian, left-padded to width bytes.
bool AppendPadded(std::vector<uint8_t> &buf, const BIGNUM *v, int width) {
    const size_t at = buf.size();
    buf.resize(at + size_t(width));
    return BN_bn2binpad(v, buf.data() + at, width) == width;
}

// The whole text must be hex digits.
Bn ParseHex(const std::string &text) {
    if (text.empty() || text[0] == '-')
        return nullptr;
    BIGNUM *raw = nullptr;
    const int used = BN_hex2bn(&raw, text.c_str());
    Bn out(raw);
    // BN_hex2bn stops at the first character that is not a digit and returns how many it took:
    // "12G4" gives 2 of 4 and is rejected.
    if (used <= 0 || size_t(used) != text.size())
        return nullptr;
    return out;
}

// As a number the digest loses leading zero bytes: one that starts with 00 renders as 38 hex
// digits instead of 40.
Bn BnFromDigest(const uint8_t d[20]) {
    return Bn(BN_bin2bn(d, 20, nullptr));
}

void AppendU32(std::string &s, uint32_t v) {
    uint8_t b[4];
    wr32(b, v);
    s.append(reinterpret_cast<const char *>(b), 4);
}

} // namespace

std::string SrpIdentity(const std::string &user) {
    uint8_t md[32];
    unsigned len = 0;
    // An empty result signals a failed digest, and begin() refuses an empty identity.
    if (EVP_Digest(user.data(), user.size(), md, &len, EVP_sha256(), nullptr) != 1 || len != 32)
        return {};
    char hex[65];
    HexRender(md, 32, hex);
    return std::string(hex, 64);
}

void hex_to_bytes(const char *text, size_t n, uint8_t *area) {
    if (n == 0 || (n & 1) || n > 2048 || !text || !area)
        return;
    std::memset(area, 0, n / 2);
    // Lower-case digits decode too, because the surplus is masked off: 'a' gives 42 (0x2A), whose
    // low four bits are 10.
    auto val = [](char c) { return c <= '9' ? unsigned(c - '0') : unsigned(c - 'A' + 10); };
    for (size_t i = 0; i < n / 2; ++i)
        area[i] = uint8_t(((val(text[2 * i]) << 4) | (val(text[2 * i + 1]) & 15)) & 0xff);
}

zv_srp6_client::zv_srp6_client() {
    std::memset(key_area, 0, sizeof key_area);
    std::memset(iv_area, 0, sizeof iv_area);
}

zv_srp6_client::~zv_srp6_client() {
    reset();
}

// Drops the results of one challenge but keeps the key pair and credentials, so a further
// challenge can be answered with the same A.
void zv_srp6_client::clear_exchange() {
    ClearBn(S_);
    Wipe(m1_text_);
    Wipe(m2_text_);
}

void zv_srp6_client::reset() {
    clear_exchange();
    ClearBn(a_);
    ClearBn(A_);
    a_text_.clear();
    Wipe(identity_);
    Wipe(password_);
    // Only forgotten, not freed, since the group table owns them. Without N_, process_challenge
    // fails until begin() runs again.
    N_ = g_ = nullptr;
    key_len_selector = 0;
    OPENSSL_cleanse(key_area, sizeof key_area);
    OPENSSL_cleanse(iv_area, sizeof iv_area);
}

// Must succeed before a challenge can be processed. It stores the credentials, selects the group
// and makes a fresh key pair; a_text() is then the public value for the client hello.
bool zv_srp6_client::begin(const std::string &identity, const std::string &password, const char *group_id) {
    if (identity.empty())
        return false;
    identity_ = identity;
    Wipe(password_);
    password_ = password;
    SRP_gN *gn = SRP_get_default_gN(group_id);
    if (!gn)
        return false;
    N_ = gn->N;
    g_ = gn->g;
    ClearBn(a_);
    ClearBn(A_);
    a_text_.clear();
    uint8_t rnd[32];
    if (RAND_bytes(rnd, sizeof rnd) != 1)
        return false;
    // The private exponent is 256 random bits, and A is g raised to it mod N.
    a_ = BN_bin2bn(rnd, sizeof rnd, nullptr);
    OPENSSL_cleanse(rnd, sizeof rnd);
    if (!a_)
        return false;
    A_ = SRP_Calc_A(a_, N_, g_);
    if (!A_)
        return false;
    a_text_ = BnHex(A_);
    if (a_text_.empty())
        return false;
    std::memset(key_area, 0, sizeof key_area);
    std::memset(iv_area, 0, sizeof iv_area);
    return true;
}

bool SrpDeviceValuesAcceptable(const BIGNUM *B, const BIGNUM *u, const BIGNUM *N) {
    return B && u && N && SRP_Verify_B_mod_N(B, N) == 1 && !BN_is_zero(u);
}

// Computes the session secret and both proofs. The client's proof goes out through m1_text, which
// is written only on success; the device's expected proof stays here for verify_server_proof.
srp_challenge zv_srp6_client::process_challenge(const std::string &b_text, const std::string &salt_text,
                                                std::string &m1_text) {
    const srp_challenge failed = srp_challenge::failed;
    if (b_text.empty() || salt_text.empty() || !A_ || !N_)
        return failed;
    // With the old expected proof gone, a challenge that is malformed or refused leaves nothing
    // for verify_server_proof to match.
    clear_exchange();
    Bn B(ParseHex(b_text));
    Bn s(ParseHex(salt_text));
    if (!B || !s)
        return failed;
    // Checked before u, whose helper gives up on any B of N or more.
    if (SRP_Verify_B_mod_N(B.get(), N_) != 1)
        return srp_challenge::refused;
    Bn u(SRP_Calc_u(A_, B.get(), N_));
    Bn x(SRP_Calc_x(s.get(), identity_.c_str(), password_.c_str()));
    if (!u || !x)
        return failed;
    // u exists only now, so this is where a zero u is turned into a refusal.
    if (!SrpDeviceValuesAcceptable(B.get(), u.get(), N_))
        return srp_challenge::refused;
    S_ = SRP_Calc_client_key(N_, B.get(), g_, x.get(), a_, u.get());
    if (!S_)
        return failed;

    // Both proofs need every value below N.
    if (BN_cmp(s.get(), N_) >= 0 || BN_cmp(A_, N_) >= 0 || BN_cmp(B.get(), N_) >= 0 || BN_cmp(S_, N_) >= 0)
        return failed;
    // 128 for a 1024-bit group.
    const int width = BN_num_bytes(N_);

    std::vector<uint8_t> nbuf(static_cast<size_t>(width));
    BN_bn2bin(N_, nbuf.data());
    // g is hashed at its own length, not padded to the width of N: a g of 2 goes in as one byte.
    std::vector<uint8_t> gbuf(size_t(BN_num_bytes(g_)));
    BN_bn2bin(g_, gbuf.data());
    uint8_t hn[20], hg[20], hi[20], m1[20], m2[20];
    if (!Sha1(nbuf, hn) || !Sha1(gbuf, hg))
        return failed;
    std::vector<uint8_t> ibuf(identity_.begin(), identity_.end());
    if (!Sha1(ibuf, hi))
        return failed;
    std::vector<uint8_t> in(hn, hn + 20);
    for (int i = 0; i < 20; ++i)
        in[size_t(i)] ^= hg[i];
    in.insert(in.end(), hi, hi + 20);
    // The first proof is SHA-1 over H(N) xor H(g), H(identity), salt, A, B and S. The last four
    // are padded to the width of N, so a 1024-bit group hashes 40 + 4 * 128 = 552 bytes. The
    // buffer ends with the secret, hence the cleanse on both ways out.
    if (!AppendPadded(in, s.get(), width) || !AppendPadded(in, A_, width) ||
        !AppendPadded(in, B.get(), width) || !AppendPadded(in, S_, width) || !Sha1(in, m1)) {
        OPENSSL_cleanse(in.data(), in.size());
        return failed;
    }
    OPENSSL_cleanse(in.data(), in.size());
    Bn M1(BnFromDigest(m1));
    if (!M1)
        return failed;
    std::vector<uint8_t> in2;
    // The device's proof is SHA-1 over A, the first proof and S. The 20-byte proof is padded as
    // well, with 108 leading zeros at a width of 128; the device must pad alike or the proofs
    // differ.
    if (!AppendPadded(in2, A_, width) || !AppendPadded(in2, M1.get(), width) ||
        !AppendPadded(in2, S_, width) || !Sha1(in2, m2)) {
        OPENSSL_cleanse(in2.data(), in2.size());
        return failed;
    }
    OPENSSL_cleanse(in2.data(), in2.size());
    Bn M2(BnFromDigest(m2));
    if (!M2)
        return failed;
    m1_text_ = BnHex(M1.get());
    m2_text_ = BnHex(M2.get());
    if (m1_text_.empty() || m2_text_.empty())
        return failed;
    m1_text = m1_text_;
    return srp_challenge::proof;
}

bool zv_srp6_client::verify_server_proof(const std::string &m2_text) {
    // The proofs are compared as text, so the device must send uppercase hex without leading zero
    // bytes. Lengths are checked first because CRYPTO_memcmp reads the same count from both sides;
    // its time does not depend on where they differ.
    if (m2_text.empty() || m2_text_.empty() || !S_ || m2_text.size() != m2_text_.size() ||
        CRYPTO_memcmp(m2_text.data(), m2_text_.data(), m2_text.size()) != 0)
        return false;
    std::string h = BnHex(S_);
    if (h.empty())
        return false;
    hex_to_bytes(h.data(), h.size(), key_area);
    // The IV comes from the same digits read backwards, which swaps the halves of each byte too:
    // "1A2B" gives key bytes 1A 2B and IV bytes B2 A1.
    std::string rev(h.rbegin(), h.rend());
    hex_to_bytes(rev.data(), rev.size(), iv_area);
    Wipe(h);
    Wipe(rev);
    return true;
}

std::string BuildSrpClientHello(const std::string &a_text, const std::string &identity) {
    std::string p;
    // The leading length counts the whole payload, itself included: two more length words and two
    // terminators make 14. With 256 digits of A and a 64-character identity it is 334.
    AppendU32(p, uint32_t(a_text.size() + identity.size() + 14));
    AppendU32(p, uint32_t(a_text.size() + 1));
    p.append(a_text);
    p.push_back('\0');
    AppendU32(p, uint32_t(identity.size() + 1));
    p.append(identity);
    p.push_back('\0');
    return p;
}

std::string BuildSrpClientProof(const std::string &m1_text) {
    std::string p;
    // Counted the same way: a 40-digit proof gives 49.
    AppendU32(p, uint32_t(m1_text.size() + 9));
    AppendU32(p, uint32_t(m1_text.size() + 1));
    p.append(m1_text);
    p.push_back('\0');
    return p;
}

bool ParseSrpChallenge(const uint8_t *p, size_t n, std::string &b_text, std::string &salt_text) {
    if (!p || n < 8)
        return false;
    const uint32_t l1 = rd32(p + 4);
    // The 12 covers three length words. Summing in 64 bits keeps a huge l1 from wrapping:
    // 0xFFFFFFF8 + 12 would be 4 in 32 bits and pass.
    if (uint64_t(l1) + 12 > n)
        return false;
    const char *b = reinterpret_cast<const char *>(p + 8);
    b_text.assign(b, strnlen(b, l1));
    const char *s = reinterpret_cast<const char *>(p + 12 + l1);
    // The salt's own length word, just before it, is not read; the text runs to its terminator or
    // the end of the payload. An empty salt parses here and fails in process_challenge.
    salt_text.assign(s, strnlen(s, n - 12 - l1));
    return true;
}

bool ParseSrpServerProof(const uint8_t *p, size_t n, std::string &m2_text) {
    if (!p || n < 8)
        return false;
    const char *m = reinterpret_cast<const char *>(p + 8);
    m2_text.assign(m, strnlen(m, n - 8));
    return true;
}

} // namespace zvnet
