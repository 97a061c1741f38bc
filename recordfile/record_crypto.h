#pragma once
// Ciphers and checks of the private record format, over OpenSSL.
#include <cstddef>
#include <cstdint>

namespace recordfile {

constexpr size_t kKeyMaterialSize = 40; // 32-byte AES-256 key, then 8 bytes of IV
constexpr size_t kSaltSize = 16;
constexpr int kPbkdf2Iterations = 10015;

// PBKDF2-HMAC-SHA256 of the password over the salt; false on failure.
bool deriveKeyMaterial(const char *password, size_t passwordLen, const uint8_t salt[kSaltSize],
                       uint8_t out[kKeyMaterialSize]);
bool randomBytes(uint8_t *out, size_t n);

// AES-256-CBC without padding, in place; the IV is key material bytes 32..39 followed by
// the frame time (little-endian). Fails for an empty region, a region not a multiple of
// 16, a time of 0 or a short key.
bool frameCipher(bool encrypt, const uint8_t *keyMaterial, size_t keyMaterialLen, uint64_t timeUs,
                 uint8_t *region, size_t regionLen);

// AES-128-OFB of 16 bytes (same operation both ways).
bool ofb128(const uint8_t key[16], const uint8_t iv[16], const uint8_t in[16], uint8_t out[16]);

// Reflected CRC-32 (0xEDB88320) started at crc, no final inversion.
uint32_t checkCrc(uint32_t crc, const uint8_t *p, size_t n);

// Encrypted region of a payload of length L by frame kind: offset and size (size 0: none).
void encryptionRegion(uint8_t kind, uint32_t length, uint32_t &offset, uint32_t &size);

} // namespace recordfile
