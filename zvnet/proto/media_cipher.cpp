/*
 * Seals and opens messages with AES-256-GCM, runs AES-128-OFB in place, and renders SHA-1 digests
 * as hex. GcmCipher keeps one OpenSSL context between calls: Begin either sets just a new IV or
 * keys the context afresh, then the associated data, the text and the tag follow in that order. A
 * failure in those later steps drops the context through Forget, so the next message starts from a
 * newly keyed one. The free functions for GCM run the same code on a cipher that lives for one
 * call.
 */
#include "proto/media_cipher.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace zvnet {
namespace {

// Frees the context on every early return of its user.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

struct MdFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// A null output pointer tells EVP that the input is associated data, which GCM takes before any
// text. The parts run together as one byte string, so both sides must feed the same bytes in the
// same order.
bool FeedAad(EVP_CIPHER_CTX *c, std::initializer_list<AadPart> aad) {
    int outl = 0;
    for (const AadPart &p : aad) {
        if (!p.data || p.len == 0)
            continue;
        if (p.len > INT_MAX || EVP_CipherUpdate(c, nullptr, &outl, p.data, int(p.len)) != 1)
            return false;
    }
    return true;
}

// EVP takes int lengths: feed larger ranges in pieces.
bool UpdateAll(EVP_CIPHER_CTX *c, uint8_t *out, const uint8_t *in, size_t n) {
    constexpr size_t kStep = size_t(1) << 30;
    while (n) {
        const size_t step = n < kStep ? n : kStep;
        int outl = 0;
        // GCM and OFB are stream modes, so each piece must yield as many bytes as it took in.
        if (EVP_CipherUpdate(c, out, &outl, in, int(step)) != 1 || size_t(outl) != step)
            return false;
        in += step;
        out += step;
        n -= step;
    }
    return true;
}

} // namespace

GcmCipher::~GcmCipher() {
    Forget();
}

// OPENSSL_cleanse is used because a plain memset of a dying object may be optimised away. Clearing
// keyed_ makes the next Begin build a context.
void GcmCipher::Forget() {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(ctx_));
    ctx_ = nullptr;
    OPENSSL_cleanse(key_, sizeof key_);
    keyed_ = false;
}

bool GcmCipher::Begin(const uint8_t *key, const uint8_t *iv, int enc) {
    // Same key: passing null for cipher and key keeps the existing schedule and changes only the
    // IV and the direction.
    if (keyed_ && CRYPTO_memcmp(key_, key, sizeof key_) == 0)
        return EVP_CipherInit_ex(static_cast<EVP_CIPHER_CTX *>(ctx_), nullptr, nullptr, nullptr, iv, enc) ==
               1;
    Forget();
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ctx_ = c;
    // The cipher must be chosen before its IV length can be set, and the length before the IV is
    // loaded, hence two init calls.
    if (!c || EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_CipherInit_ex(c, nullptr, nullptr, key, iv, enc) != 1) {
        Forget();
        return false;
    }
    std::copy(key, key + sizeof key_, key_);
    keyed_ = true;
    return true;
}

size_t GcmCipher::Encrypt(const uint8_t *key, size_t key_len, const uint8_t *plain, size_t plain_len,
                          uint8_t *out, size_t out_room, std::initializer_list<AadPart> aad) {
    // The extra 28 bytes are IV and tag: 100 bytes of plaintext give ciphertext at 0-99, IV at
    // 100-111 and tag at 112-127.
    if (!key || key_len != 32 || !plain || !out || plain_len == 0 || out_room < plain_len + 28)
        return 0;
    uint8_t iv[12];
    // GCM must not see an IV twice under one key, so each message draws a fresh one.
    if (RAND_bytes(iv, sizeof iv) != 1 || !Begin(key, iv, 1))
        return 0;
    auto *c = static_cast<EVP_CIPHER_CTX *>(ctx_);
    int outl = 0;
    uint8_t tag[16];
    if (!FeedAad(c, aad) || !UpdateAll(c, out, plain, plain_len) ||
        EVP_EncryptFinal_ex(c, out + plain_len, &outl) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
        Forget();
        return 0;
    }
    std::copy(iv, iv + 12, out + plain_len);
    std::copy(tag, tag + 16, out + plain_len + 12);
    return plain_len + 28;
}

size_t GcmCipher::Decrypt(const uint8_t *key, size_t key_len, const uint8_t *in, size_t in_len, uint8_t *out,
                          size_t out_room, std::initializer_list<AadPart> aad) {
    // Input of 28 bytes or less holds no ciphertext and is refused, so a return of 0 can only mean
    // failure.
    if (in_len <= 28 || !key || key_len != 32 || !in || !out || out_room < in_len - 28)
        return 0;
    const size_t n = in_len - 28;
    uint8_t iv[12], tag[16];
    std::copy(in + n, in + n + 12, iv);
    std::copy(in + n + 12, in + n + 28, tag);
    if (!Begin(key, iv, 0))
        return 0;
    auto *c = static_cast<EVP_CIPHER_CTX *>(ctx_);
    int outl = 0;
    // The plaintext is written to out before EVP_DecryptFinal_ex checks the tag, so after a return
    // of 0 the caller must not use what out holds. The tag has to be set before that final call.
    if (!FeedAad(c, aad) || !UpdateAll(c, out, in, n) ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag) != 1 ||
        EVP_DecryptFinal_ex(c, out + n, &outl) != 1) {
        Forget();
        return 0;
    }
    return n;
}

size_t Aes256GcmEncrypt(const uint8_t *key, size_t key_len, const uint8_t *plain, size_t plain_len,
                        uint8_t *out, size_t out_room, std::initializer_list<AadPart> aad) {
    GcmCipher c;
    return c.Encrypt(key, key_len, plain, plain_len, out, out_room, aad);
}

size_t Aes256GcmDecrypt(const uint8_t *key, size_t key_len, const uint8_t *in, size_t in_len, uint8_t *out,
                        size_t out_room, std::initializer_list<AadPart> aad) {
    GcmCipher c;
    return c.Decrypt(key, key_len, in, in_len, out, out_room, aad);
}

// OFB XORs the data with a keystream, so the encrypt setup also decrypts, given the same key and
// IV. Null data is accepted when n is 0.
bool Aes128OfbInPlace(const uint8_t key[16], const uint8_t iv[16], uint8_t *data, size_t n) {
    if (!key || !iv || (!data && n))
        return false;
    if (n == 0)
        return true;
    CipherCtx c(EVP_CIPHER_CTX_new());
    if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_128_ofb(), nullptr, key, iv) != 1 ||
        !UpdateAll(c.get(), data, data, n))
        return false;
    int outl = 0;
    return EVP_EncryptFinal_ex(c.get(), data + n, &outl) == 1;
}

// out needs 2 * n + 1 bytes; the byte 0xA7 becomes "A7".
void HexRender(const uint8_t *data, size_t n, char *out) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 15];
    }
    out[2 * n] = '\0';
}

// Empty parts are skipped and may have null data. out is written only on success.
bool Sha1Hex(std::initializer_list<AadPart> parts, char out[41]) {
    std::unique_ptr<EVP_MD_CTX, MdFree> c(EVP_MD_CTX_new());
    if (!c || EVP_DigestInit_ex(c.get(), EVP_sha1(), nullptr) != 1)
        return false;
    for (const AadPart &p : parts)
        if (p.len && EVP_DigestUpdate(c.get(), p.data, p.len) != 1)
            return false;
    uint8_t md[20];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(c.get(), md, &len) != 1 || len != 20)
        return false;
    HexRender(md, 20, out);
    return true;
}

} // namespace zvnet
