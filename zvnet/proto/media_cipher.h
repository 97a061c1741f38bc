#pragma once
// The cipher and digest steps of sealed messages (OpenSSL EVP).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zvnet {

struct AadPart {
    const uint8_t *data;
    size_t len;
};

// One AES-256-GCM context kept from message to message: its key schedule is built
// again only when the key changes, so a stream of messages under one key pays for
// the cipher alone. One thread at a time; the destructor wipes the schedule.
class GcmCipher {
public:
    GcmCipher() = default;
    ~GcmCipher();
    GcmCipher(const GcmCipher &) = delete;
    GcmCipher &operator=(const GcmCipher &) = delete;

    // The contracts of Aes256GcmEncrypt and Aes256GcmDecrypt below.
    size_t Encrypt(const uint8_t *key, size_t key_len, const uint8_t *plain, size_t plain_len, uint8_t *out,
                   size_t out_room, std::initializer_list<AadPart> aad);
    size_t Decrypt(const uint8_t *key, size_t key_len, const uint8_t *in, size_t in_len, uint8_t *out,
                   size_t out_room, std::initializer_list<AadPart> aad);

private:
    // Sets the IV of the next message, keying the context first when needed.
    bool Begin(const uint8_t *key, const uint8_t *iv, int enc);
    void Forget();

    void *ctx_ = nullptr; // EVP_CIPHER_CTX
    uint8_t key_[32] = {};
    bool keyed_ = false;
};

// Ciphertext (in place allowed), then 12 random IV bytes, then the 16-byte tag.
// Returns plaintext length + 28, or 0.
size_t Aes256GcmEncrypt(const uint8_t *key, size_t key_len, const uint8_t *plain, size_t plain_len,
                        uint8_t *out, size_t out_room, std::initializer_list<AadPart> aad);

// Input = ciphertext, IV, tag. Returns the plaintext length (input length - 28), or 0
// on any failure including a wrong tag.
size_t Aes256GcmDecrypt(const uint8_t *key, size_t key_len, const uint8_t *in, size_t in_len, uint8_t *out,
                        size_t out_room, std::initializer_list<AadPart> aad);

// AES-128-OFB over n bytes in place (the same operation both ways).
bool Aes128OfbInPlace(const uint8_t key[16], const uint8_t iv[16], uint8_t *data, size_t n);

// SHA-1 over the parts in order, as 40 uppercase hex digits and a NUL.
bool Sha1Hex(std::initializer_list<AadPart> parts, char out[41]);

// Two characters per byte, high nibble first, uppercase, NUL-terminated.
void HexRender(const uint8_t *data, size_t n, char *out);

} // namespace zvnet
