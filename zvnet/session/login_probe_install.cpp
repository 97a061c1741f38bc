/*
 * Builds the login message that protocol detection sends to try a media port, and registers its
 * builder with the resolution code.
 */
#include "session/login_probe_install.h"

#include "proto/media_msg.h"
#include "proto/scramble.h"
#include "resolve/login_probe.h"
#include "srp6/login_block.h"

namespace zvnet {

std::string media_login_probe(int oem_type_int) {
    std::string msg = BuildLoginBlock(0, oem_type_int, 0, std::string(), std::string(), true);
    if (msg.size() != kLoginBlockLong)
        return std::string();
    auto *p = reinterpret_cast<uint8_t *>(&msg[0]);
    p[0] = uint8_t((p[0] & ~3u) | kFlagsScrambled);
    wr32(p + 12, 0); // seq stays 0: the probe is never packed
    // Scrambling starts at byte 2, so the flags stay readable; set every header field before this.
    MediaScrambleEncode(p + 2, kMediaHeadLen - 2);
    MediaScrambleEncode(p + kMediaHeadLen, kLoginBlockLong - kMediaHeadLen);
    return msg;
}

void install_media_login_probe() {
    set_login_probe_builder(&media_login_probe);
}

} // namespace zvnet
