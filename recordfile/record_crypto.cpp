/*
 * Thin layer over OpenSSL that turns a password into key material, encrypts or decrypts parts of
 * frames and computes checksums. deriveKeyMaterial yields the 40 bytes that frameCipher splits
 * into key and IV, encryptionRegion works out a region that fits frameCipher's size rule, and both
 * ciphers end in runCipher. Outside fuzz builds the only state kept between calls is the CRC
 * table. Cipher and key failures come back as false, with no detail about the cause.
 */
#include "record_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#endif

namespace recordfile {
namespace {
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool runCipher(const EVP_CIPHER *cipher, bool encrypt, const uint8_t *key, const uint8_t *iv,
               const uint8_t *in, uint8_t *out, size_t n) {
    // OpenSSL takes lengths as int, so a larger size would be cut by the cast below.
    if (n > size_t(INT_MAX))
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return false;
    // Without padding the output is as long as the input, which in-place use relies on; for CBC
    // the final call then fails unless n is a multiple of 16.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int outLen = 0, finalLen = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &outLen, in, int(n)) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), out + outLen, &finalLen) != 1)
        return false;
    return size_t(outLen + finalLen) == n;
}

// Each entry is the CRC step for one byte value, its eight bit shifts done ahead: 128 shifts down
// to 1 in seven rounds and the eighth gives 0xEDB88320.
struct CrcTable {
    uint32_t v[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
} // namespace

bool deriveKeyMaterial(const char *password, size_t passwordLen, const uint8_t salt[kSaltSize],
                       uint8_t out[kKeyMaterialSize]) {
    if (!password || passwordLen > size_t(INT_MAX))
        return false;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds only: mutated files keep their salt far more often than not, and ten
    // thousand rounds per input would leave the readers behind it unexplored. The
    // derivation is a pure function, so remembering its last results changes nothing
    // the readers see.
    struct Derived {
        std::string password;
        uint8_t salt[kSaltSize];
        uint8_t key[kKeyMaterialSize];
    };
    static std::mutex memoLock;
    static std::deque<Derived> memo;
    std::lock_guard<std::mutex> lock(memoLock);
    // Sizes are compared first so memcmp never reads past the stored password.
    for (const Derived &d : memo)
        if (d.password.size() == passwordLen && std::memcmp(d.password.data(), password, passwordLen) == 0 &&
            std::memcmp(d.salt, salt, kSaltSize) == 0) {
            std::memcpy(out, d.key, kKeyMaterialSize);
            return true;
        }
#endif
    const bool ok = PKCS5_PBKDF2_HMAC(password, int(passwordLen), salt, int(kSaltSize), kPbkdf2Iterations,
                                      EVP_sha256(), int(kKeyMaterialSize), out) == 1;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    if (ok) {
        Derived d{std::string(password, passwordLen), {}, {}};
        std::memcpy(d.salt, salt, kSaltSize);
        std::memcpy(d.key, out, kKeyMaterialSize);
        memo.push_front(std::move(d));
        if (memo.size() > 16)
            memo.pop_back();
    }
#endif
    return ok;
}

bool randomBytes(uint8_t *out, size_t n) {
    return n <= size_t(INT_MAX) && RAND_bytes(out, int(n)) == 1;
}

bool frameCipher(bool encrypt, const uint8_t *keyMaterial, size_t keyMaterialLen, uint64_t timeUs,
                 uint8_t *region, size_t regionLen) {
    if (!keyMaterial || keyMaterialLen < kKeyMaterialSize || regionLen == 0 || regionLen % 16 != 0 ||
        timeUs == 0)
        return false;
    uint8_t iv[16];
    for (int i = 0; i < 8; ++i)
        iv[i] = keyMaterial[32 + i];
    // The low byte goes first: a time of 0x0102 gives iv[8] = 2, iv[9] = 1 and zeros behind.
    for (int i = 0; i < 8; ++i)
        iv[8 + i] = uint8_t(timeUs >> (8 * i));
    return runCipher(EVP_aes_256_cbc(), encrypt, keyMaterial, iv, region, region, regionLen);
}

bool ofb128(const uint8_t key[16], const uint8_t iv[16], const uint8_t in[16], uint8_t out[16]) {
    return runCipher(EVP_aes_128_ofb(), true, key, iv, in, out, 16);
}

uint32_t checkCrc(uint32_t crc, const uint8_t *p, size_t n) {
    static const CrcTable table;
    for (size_t i = 0; i < n; ++i)
        crc = table.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Worked cases: 'I' of 1000 bytes gives offset 0, size 256; 'V' of 100 gives 4 and 96; 'A' of 330
// gives 10 and 320. Leading bytes that fill no block stay clear. Under 16 bytes the size is 0,
// which frameCipher refuses, so callers must skip it.
void encryptionRegion(uint8_t kind, uint32_t length, uint32_t &offset, uint32_t &size) {
    offset = 0;
    size = 0;
    if (kind == 'I' || kind == 'V') {
        if (length >= 256) {
            size = 256;
            return;
        }
    } else if (kind != 'A') {
        return;
    }
    offset = length % 16;
    size = length - offset;
}

} // namespace recordfile
