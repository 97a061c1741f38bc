// The LAN search's broadcast receiver on device datagrams: the input is a run of
// datagrams, each a sender byte (one of four addresses), a two-byte length and as
// many bytes as that says (or as remain). A deal pass may come after any datagram;
// every frame handed on is checked against its header and read through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/proto/frame_header.h"
#include "core/servers/broadcast.h"

namespace {

volatile uint8_t g_sink = 0;

void OnFrame(CBroadcast *, void *frame, int length, void *, void *) {
    if (length < int(OptrinetFrameHeader::kSize) || length > CBroadcast::kSenderBufferSize)
        std::abort();
    const auto *bytes = static_cast<const uint8_t *>(frame);
    if (int64_t(OptrinetFrameHeader::kSize) + OptrinetFrameHeader::ReadDataLength(bytes) != length)
        std::abort();
    uint8_t s = 0;
    for (int i = 0; i < length; ++i)
        s ^= bytes[i];
    g_sink = s;
}

// Deal passes until one hands nothing on; each pass consumes a frame, so the
// bound is never reached by a sound receiver.
void Deal(CBroadcast &receiver, std::vector<char> &scratch) {
    for (int i = 0; i < 4096; ++i)
        if (receiver.OnDealData(0, 1, scratch.data(), int(scratch.size())) != 0)
            return;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kSenders[] = {"192.168.1.10", "192.168.1.11", "10.0.0.255", ""};
    if (size < 1)
        return 0;
    // The deal thread's buffer, or one smaller than the sender's own buffer.
    static std::vector<char> large(1 << 20), small(4096);
    std::vector<char> &scratch = data[0] & 1 ? small : large;
    CBroadcast receiver;
    receiver.SetCallback(&OnFrame, nullptr);
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t control = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at)
            length = size - at;
        const char *peer = control & 4 ? nullptr : kSenders[control & 3];
        receiver.OnData(0, 1, reinterpret_cast<const char *>(data + at), int(length), peer);
        at += length;
        if (control & 8)
            Deal(receiver, scratch);
    }
    Deal(receiver, scratch);
    return 0;
}
