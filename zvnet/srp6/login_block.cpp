/*
 * Builds the login request for the media port and recognises login main codes in messages. The OEM
 * type picks the code that goes into the header. The nine codes it can yield are the nine the
 * recogniser accepts, so the two switches have to change together.
 */
#include "srp6/login_block.h"

#include <cstring>

#include "proto/media_msg.h"

namespace zvnet {

uint16_t LoginMainForOemType(int oem_type) {
    switch (oem_type) {
    case 1:
        return 617;
    case 3:
        return 619;
    case 4:
        return 622;
    case 6:
        return 624;
    case 7:
        return 627;
    case 8:
        return 629;
    case 11:
        return 637;
    case 12:
        return 638;
    default:
        return 31;
    }
}

bool IsLoginMain(uint16_t main) {
    switch (main) {
    case 31:
    case 617:
    case 619:
    case 622:
    case 624:
    case 627:
    case 629:
    case 637:
    case 638:
        return true;
    default:
        return false;
    }
}

std::string BuildLoginBlock(uint32_t login_value, int oem_type, uint8_t option_byte, const std::string &user,
                            const std::string &password, bool long_form) {
    std::string out(long_form ? kLoginBlockLong : kLoginBlockShort, '\0');
    auto *p = reinterpret_cast<uint8_t *>(&out[0]);
    MediaMsgHead h;
    h.main = LoginMainForOemType(oem_type);
    h.size = uint32_t(out.size() - kMediaHeadLen);
    h.Write(p);
    // Both text slots are 36 bytes (16 to 51, 52 to 87); copying at most 35 leaves a closing zero.
    std::memcpy(p + 16, user.data(), user.size() < 35 ? user.size() : 35);
    std::memcpy(p + 52, password.data(), password.size() < 35 ? password.size() : 35);
    wr32(p + 88, login_value);
    // OEM type 2 with option byte 3 gives 0x03000007.
    uint32_t flags = 0x5u | (oem_type == 2 ? 0x2u : 0u) | (uint32_t(option_byte) << 24);
    wr32(p + 92, flags);
    if (long_form)
        WriteLoginExtension(p + 96);
    return out;
}

} // namespace zvnet
