#include "proto/media_cipher.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace zvnet {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

struct MdFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

bool FeedAad(EVP_CIPHER_CTX *c, std::initializer_list<AadPart> aad)
{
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
bool UpdateAll(EVP_CIPHER_CTX *c, uint8_t *out, const uint8_t *in, size_t n)
{
    constexpr size_t kStep = size_t(1) << 30;
    while (n) {
        const size_t step = n < kStep ? n : kStep;
        int outl = 0;
        if (EVP_CipherUpdate(c, out, &outl, in, int(step)) != 1 || size_t(outl) != step)
            return false;
        in += step;
        out += step;
        n -= step;
    }
    return true;
}

} // namespace

size_t Aes256GcmEncrypt(const uint8_t *key, size_t key_len, const uint8_t *plain, size_t plain_len, uint8_t *out,
                        size_t out_room, std::initializer_list<AadPart> aad)
{
    if (!key || key_len != 32 || !plain || !out || plain_len == 0 || out_room < plain_len + 28)
        return 0;
    uint8_t iv[12];
    if (RAND_bytes(iv, sizeof iv) != 1)
        return 0;
    CipherCtx c(EVP_CIPHER_CTX_new());
    if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.get(), nullptr, nullptr, key, iv) != 1 || !FeedAad(c.get(), aad) ||
        !UpdateAll(c.get(), out, plain, plain_len))
        return 0;
    int outl = 0;
    uint8_t tag[16];
    if (EVP_EncryptFinal_ex(c.get(), out + plain_len, &outl) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) != 1)
        return 0;
    std::copy(iv, iv + 12, out + plain_len);
    std::copy(tag, tag + 16, out + plain_len + 12);
    return plain_len + 28;
}

size_t Aes256GcmDecrypt(const uint8_t *key, size_t key_len, const uint8_t *in, size_t in_len, uint8_t *out,
                        size_t out_room, std::initializer_list<AadPart> aad)
{
    if (in_len <= 28 || !key || key_len != 32 || !in || !out || out_room < in_len - 28)
        return 0;
    const size_t n = in_len - 28;
    uint8_t iv[12], tag[16];
    std::copy(in + n, in + n + 12, iv);
    std::copy(in + n + 12, in + n + 28, tag);
    CipherCtx c(EVP_CIPHER_CTX_new());
    if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(c.get(), nullptr, nullptr, key, iv) != 1 || !FeedAad(c.get(), aad) ||
        !UpdateAll(c.get(), out, in, n) || EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1)
        return 0;
    int outl = 0;
    if (EVP_DecryptFinal_ex(c.get(), out + n, &outl) != 1)
        return 0;
    return n;
}

bool Aes128OfbInPlace(const uint8_t key[16], const uint8_t iv[16], uint8_t *data, size_t n)
{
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

void HexRender(const uint8_t *data, size_t n, char *out)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 15];
    }
    out[2 * n] = '\0';
}

bool Sha1Hex(std::initializer_list<AadPart> parts, char out[41])
{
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
