/*
 * Wraps OpenSSL's one-shot MD5 and folds its digest into eight printable characters.
 */
#include "core/crypto/digest.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

void Md5Digest(uint8_t out[16], const void *data, size_t length) {
    unsigned int size = 16;
    if (EVP_Digest(data, length, out, &size, EVP_md5(), nullptr) != 1)
        std::memset(out, 0, 16);
}

void PasswordHashFold(char out[8], const char *password) {
    uint8_t d[16];
    Md5Digest(d, password ? password : "", password ? std::strlen(password) : 0);
    for (int i = 0; i < 8; ++i) {
        // Two digest bytes make one character: 200 + 100 = 300, and 300 % 62 = 52, which gives
        // 'q'.
        const unsigned v = (unsigned(d[2 * i]) + unsigned(d[2 * i + 1])) % 62;
        out[i] = char(v < 10 ? '0' + v : v < 36 ? 'A' + (v - 10) : 'a' + (v - 36));
    }
    OPENSSL_cleanse(d, sizeof d);
}
