// Device bytes that reach the servers: a LAN search reply and a network
// configuration reply (whole datagrams, header and scrambled body), and the body of
// an alarm-centre report (1508). The first input byte picks the parser; the rest is
// the packet. Every record handed on is read through, so an overread shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/servers/lan_search.h"
#include "core/servers/net_servers.h"

namespace {

volatile uint8_t g_sink = 0;

void Touch(const char *data, int32_t length) {
    if (length < 0)
        std::abort();
    uint8_t s = 0;
    for (int32_t i = 0; i < length; ++i)
        s ^= uint8_t(data[i]);
    g_sink = s;
}

int32_t OnReport(int64_t, char *data, int32_t length, void *) {
    Touch(data, length);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t pick = data[0] % 3;
    std::vector<char> packet(data + 1, data + size);
    packet.push_back('\0'); // the buffer's room behind a datagram, as the receiver leaves it
    const int length = int(size - 1);
    if (pick == 0) {
        std::vector<char> results(4 * 1024);
        int32_t returned = 0;
        LanSearch::Context context;
        context.buffer = results.data();
        context.size = int32_t(results.size());
        context.returned = &returned;
        LanSearch::Instance().OnLanSearchReply(packet.data(), length, &context);
        LanSearch::Instance().OnLanSearchReply(packet.data(), length, &context); // the same MAC again
        if (returned < 0 || returned > context.size)
            std::abort();
        Touch(results.data(), returned);
    } else if (pick == 1) {
        LanSearch::Context context;
        LanSearch::Instance().OnConfigOverNetReply(packet.data(), length, &context);
    } else {
        static CAlarmCenterSvr *server = [] {
            auto *s = new CAlarmCenterSvr; // never started: only its parser is used
            s->SetCallback(reinterpret_cast<void *>(&OnReport), nullptr);
            return s;
        }();
        server->OnMessage(0, 1, packet.data(), length);
    }
    return 0;
}
