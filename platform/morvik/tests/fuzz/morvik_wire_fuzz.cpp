// Any bytes as what the stand-in reads from its device: a frame head, then a frame
// push whose payload is read to its last byte (ASan sees one that reaches past).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/morvik/morvik_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= morvik_wire::kHeadSize) {
        morvik_wire::Head head;
        volatile bool ok = morvik_wire::parseHead(reinterpret_cast<const char *>(data), head);
        (void)ok;
    }
    const std::string body(reinterpret_cast<const char *>(data), size);
    MORVIK_PacketInfo packet{};
    int32_t stream = 0;
    if (!morvik_wire::framePacket(body, stream, packet))
        return 0;
    unsigned sum = 0;
    for (uint32_t i = 0; i < packet.dwPacketSize; ++i)
        sum += packet.pPacketBuffer[i];
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
