/*
 * Wraps an inner media message in an outer header and a seal block and protects it in place, and
 * undoes that on receipt. SealOfb puts a SHA-1 check text into the seal block and then runs
 * AES-128-OFB over the whole body; SealGcm leaves the seal block readable and encrypts just the
 * inner message with AES-256-GCM. OpenOfb and OpenGcm range-check the lengths read from the body
 * before using them as offsets, then let InnerLength bound the inner message.
 */
#include "proto/media_seal.h"

#include <cstring>

#include "proto/media_cipher.h"
#include "proto/media_msg.h"

namespace zvnet {
namespace {

void WriteOuter(uint8_t *msg, uint32_t size, uint32_t counter) {
    MediaMsgHead outer;
    outer.main = kSealedMain;
    outer.size = size;
    outer.seq = counter;
    outer.Write(msg);
}

// Length of a complete inner message starting at p within avail bytes, or 0.
size_t InnerLength(const uint8_t *p, size_t avail) {
    if (avail < kMediaHeadLen)
        return 0;
    const size_t hl = MediaHeadLength(p[0]);
    // Summed in 64 bits, since a length near the 32-bit maximum would wrap where size_t has 32
    // bits and then pass the range test.
    const uint64_t total = uint64_t(hl) + rd32(p + 8);
    if (hl > avail || total > avail)
        return 0;
    return size_t(total);
}

} // namespace

size_t SealOfb(uint8_t *msg, size_t inner_len, uint32_t counter, const SealKeys &keys) {
    if (!keys.key_area || !keys.iv_area || inner_len < kMediaHeadLen)
        return 0;
    // With the 400-byte seal block, an inner message of 100 bytes gives a body of 500; with the
    // 16-byte outer header 516 is returned.
    const uint64_t body_len = uint64_t(kOfbSealLen) + inner_len;
    if (body_len > kMediaMsgMaxSize)
        return 0;
    WriteOuter(msg, uint32_t(body_len), counter);
    uint8_t *seal = msg + kMediaHeadLen;
    // The hash covers the block from byte 144 on, and the bytes after the check text are sent too,
    // so neither may keep old buffer contents.
    std::memset(seal, 0, kOfbSealLen);
    wr32(seal, kOfbSealLen);
    wr32(seal + 4, counter);
    uint8_t *inner = seal + kOfbSealLen;
    // Cleared before hashing, so that the digest matches the bytes the receiver gets after
    // decryption.
    inner[0] &= uint8_t(~3u);
    char hex[41];
    // Bytes 8 to 143 stay out of the hash because the digest text is stored there afterwards.
    if (!Sha1Hex({{seal, 8}, {seal + 144, kOfbSealLen - 144}, {inner, inner_len}}, hex))
        return 0;
    std::memcpy(seal + 8, hex, sizeof hex);
    if (!Aes128OfbInPlace(keys.key_area, keys.iv_area, seal, size_t(body_len)))
        return 0;
    return kMediaHeadLen + size_t(body_len);
}

size_t SealGcm(uint8_t *msg, size_t inner_len, uint32_t counter, const SealKeys &keys) {
    if (!keys.key_area || inner_len < kMediaHeadLen)
        return 0;
    const uint64_t body_len = uint64_t(kGcmSealLen) + inner_len + kGcmOverhead;
    if (body_len > kMediaMsgMaxSize)
        return 0;
    // Both headers must be final before the encryption, as the tag covers them as additional data.
    WriteOuter(msg, uint32_t(body_len), counter);
    uint8_t *seal = msg + kMediaHeadLen;
    WriteGcmSealHeader(seal, counter, uint32_t(inner_len + kGcmOverhead), 4);
    uint8_t *inner = seal + kGcmSealLen;
    inner[0] &= uint8_t(~3u);
    // A selector other than 4 hands the cipher a length it refuses.
    const size_t key_len = keys.key_len_selector == 4 ? 32 : 1024;
    const size_t n = Aes256GcmEncrypt(keys.key_area, key_len, inner, inner_len, inner,
                                      inner_len + kGcmOverhead, {{msg, kMediaHeadLen}, {seal, kGcmSealLen}});
    if (n == 0)
        return 0;
    return kMediaHeadLen + size_t(body_len);
}

OpenStatus OpenOfb(const uint8_t *head, size_t head_len, uint8_t *body, size_t size, const SealKeys &keys,
                   OpenedInner &out) {
    (void)head;
    (void)head_len;
    if (!keys.key_area || !keys.iv_area || !body)
        return OpenStatus::kDecrypt;
    if (!Aes128OfbInPlace(keys.key_area, keys.iv_area, body, size))
        return OpenStatus::kDecrypt;
    if (size < 4)
        return OpenStatus::kBadBlock;
    // The block length is itself encrypted, so it can be read only after the body has been
    // decrypted.
    const uint32_t block = rd32(body);
    // The block must hold its check text and leave room for an inner header.
    if (block < 144 || uint64_t(block) + kMediaHeadLen > size)
        return OpenStatus::kBadBlock;
    const size_t inner_len = InnerLength(body + block, size - block);
    if (inner_len == 0)
        return OpenStatus::kInnerRange;
    char hex[41];
    // Hashes the same three ranges as SealOfb. The lower bound of 144 on block keeps the second
    // length from wrapping below zero.
    if (!Sha1Hex({{body, 8}, {body + 144, size_t(block) - 144}, {body + block, inner_len}}, hex))
        return OpenStatus::kDigest;
    if (std::memcmp(body + 8, hex, sizeof hex) != 0)
        return OpenStatus::kDigest;
    out.offset = block;
    out.length = inner_len;
    out.flag = false;
    return OpenStatus::kOk;
}

OpenStatus OpenGcm(const uint8_t *head, size_t head_len, uint8_t *body, size_t size, const SealKeys &keys,
                   OpenedInner &out) {
    if (!body || size < kGcmSealLen)
        return OpenStatus::kBadBlock;
    const uint32_t block = rd32(body);
    // Counts the cipher overhead too: with 28 bytes of it, a value of 128 stands for 100 bytes of
    // inner message.
    const uint32_t enc = rd32(body + 8);
    // The authenticated seal block and the encrypted part must both lie in the body.
    if (block < kGcmSealLen || enc <= kGcmOverhead || uint64_t(block) + enc > size)
        return OpenStatus::kBadBlock;
    const size_t key_len = keys.key_len_selector == 4 ? 32 : 1024;
    uint8_t *part = body + block;
    const size_t n = Aes256GcmDecrypt(keys.key_area, key_len, part, enc, part, enc - kGcmOverhead,
                                      {{head, head_len}, {body, kGcmSealLen}});
    if (n == 0)
        return OpenStatus::kDecrypt;
    const size_t inner_len = InnerLength(part, n);
    if (inner_len == 0)
        return OpenStatus::kInnerRange;
    out.offset = block;
    out.length = inner_len;
    // Byte 28 lies in the part of the seal block covered by the tag, so it is taken over only
    // after decryption succeeded.
    out.flag = body[28] != 0;
    return OpenStatus::kOk;
}

} // namespace zvnet
