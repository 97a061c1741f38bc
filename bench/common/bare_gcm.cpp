/*
 * Seals one buffer untimed, then opens it again and again with a single cipher context and divides
 * the thread's CPU time by the bytes opened.
 */
#include "bench/common/bare_gcm.h"

#include <algorithm>
#include <vector>

#include <openssl/evp.h>
#include <time.h>

namespace benchtools {
namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

// A 1 MiB buffer is opened 256 times; from 16 MiB up the count stays at 16. Size 0 gives no rounds
// and returns 0, avoiding a division by zero.
double bareGcmOpenNsPerByte(size_t size) {
    const unsigned char key[32] = {7};
    const unsigned char nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<unsigned char> plain(size, 0x5A), sealed(size + 16), tag(16), out(size + 16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return 0;
    int n = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
              EVP_EncryptUpdate(ctx, sealed.data(), &n, plain.data(), int(size)) == 1 &&
              EVP_EncryptFinal_ex(ctx, sealed.data() + n, &n) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
    // About a quarter of a gigabyte, whatever the size.
    const size_t rounds = size ? std::max<size_t>(16, (size_t(256) << 20) / size) : 0;
    const double cpu0 = threadCpuSeconds();
    // The expected tag must be set before the final call, which checks it. Any failure ends the
    // loop and makes the result 0.
    for (size_t i = 0; ok && i < rounds; ++i)
        ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
             EVP_DecryptUpdate(ctx, out.data(), &n, sealed.data(), int(size)) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
             EVP_DecryptFinal_ex(ctx, out.data() + n, &n) == 1;
    const double cpu = threadCpuSeconds() - cpu0;
    EVP_CIPHER_CTX_free(ctx);
    return ok && rounds ? cpu * 1e9 / (double(rounds) * double(size)) : 0;
}

} // namespace benchtools
