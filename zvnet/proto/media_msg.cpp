/*
 * Fills the fixed little-endian records that accompany media messages and frees a receive record's
 * overflow block.
 */
#include "proto/media_msg.h"

#include <cstdlib>

namespace zvnet {

void WriteLoginExtension(uint8_t *p) {
    std::memset(p, 0, kLoginExtensionLen);
    wr32(p, kLoginExtensionLen);
    std::memcpy(p + 4, "TEDD", 4);
    wr32(p + 8, 7);
}

// p needs 272 bytes; the memset supplies the zeros at 12-15 and from 28 on.
void WriteGcmSealHeader(uint8_t *p, uint32_t counter, uint32_t enc_len, uint32_t mode) {
    std::memset(p, 0, kGcmSealLen);
    wr32(p, kGcmSealLen);
    wr32(p + 4, counter);
    wr32(p + 8, enc_len);
    std::memcpy(p + 16, "TEDDV1  ", 8);
    wr32(p + 24, mode);
}

std::string BuildP2pDebugPrefix(const std::string &text) {
    std::string out("ZVP2PMSG", 8);
    uint8_t len[4];
    // The length counts the NUL: "abc" stores 4 and makes a 16-byte record.
    wr32(len, uint32_t(text.size() + 1));
    out.append(reinterpret_cast<const char *>(len), 4);
    out.append(text);
    out.push_back('\0');
    return out;
}

void MediaMsgBuffer::Release() {
    std::free(overflow);
    // With overflow null, payload() points inline again and a repeated Release does nothing.
    overflow = nullptr;
    overflow_len = 0;
}

} // namespace zvnet
