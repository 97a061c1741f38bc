// The records that come back through a P2P mapping or from an agent library: the
// device's port query reply, the TUTK session details and the VV port status (texts
// that may come unterminated), and the protocol flag sets the ZV agent reports.
#include "base/p2p_tunnel.h"
#include "p2p/tutk_tunnel.h"
#include "p2p/vv_tunnel.h"
#include "p2p/zv_tunnel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Copies of exactly the input's length, so a read past it is caught.
    std::vector<uint8_t> buf(data, data + size);
    (void)zvnet::parse_port_query_reply(buf.data(), buf.size());
    const auto t = zvnet::read_tutk_session_info(buf.data(), buf.size());
    if (t.remote_ip.size() > 47)
        __builtin_trap();
    const auto v = zvnet::read_vv_port_status(buf.data(), buf.size());
    if (v.remote_ip.size() > 20)
        __builtin_trap();
    if (size >= 4) {
        uint32_t flags;
        std::memcpy(&flags, data, 4);
        (void)zvnet::protocol_flag_names(flags);
        (void)zvnet::zv_protocol_text(flags);
        const std::string text(reinterpret_cast<const char *>(data + 4), size - 4);
        (void)zvnet::zv_init_json(text, text);
    }
    return 0;
}
