// Random bytes into the media receive paths: sealed frames, packs (stream and
// datagram) with reassembly, whole messages under every protection mode, and the
// sealed-message openers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "net/frame_assembler.h"
#include "net/media_socket.h"
#include "platform/debug_output.h"
#include "proto/media_seal.h"

using namespace zvnet;

namespace {

// Holds a connected socket pair: the wrapper under test reads one end, and the constructor plays
// the device on the other by queueing the whole input. If socketpair fails, w stays null, so
// callers check it before use.
struct Pair {
    int peer = -1;
    std::unique_ptr<ZVSyncSocketWrapper> w;
    Pair(int type, const uint8_t *data, size_t n, int mode) {
        int sv[2];
        if (socketpair(AF_UNIX, type, 0, sv) != 0)
            return;
        peer = sv[1];
        w = std::make_unique<ZVSyncSocketWrapper>(nullptr, "fuzz");
        w->AttachHandle(sv[0], type == SOCK_STREAM);
        // Everything is queued before the first read: a drained socket fails at once.
        w->SetNonblocking(1);
        w->set_protect_mode(mode);
        // Fixed key and IV bytes, cut to eight bits, keep a run repeatable: the same input always
        // meets the same keys.
        for (size_t i = 0; i < zv_srp6_client::kAreaLen; ++i) {
            w->srp().key_area[i] = uint8_t(i * 13 + 5);
            w->srp().iv_area[i] = uint8_t(i * 7 + 3);
        }
        w->srp().key_len_selector = 4;
        if (type == SOCK_STREAM) {
            if (n && write(peer, data, n) < 0) {
            }
            // Ends the stream after the queued bytes, while peer stays open until the destructor
            // closes it.
            shutdown(peer, SHUT_WR);
        } else {
            // Datagrams of the lengths that the first bytes name.
            size_t off = 0;
            for (int k = 0; k < 8 && off < n; ++k) {
                // One byte names a length from 1 to 16321 in steps of 64: 0 gives 1, 2 gives 129.
                // The next check cuts it to what is left of the input.
                size_t len = (size_t(data[off]) << 6) + 1;
                ++off;
                if (len > n - off)
                    len = n - off;
                // Nobody reads yet, so a blocking send on a full queue would hang; a refused
                // datagram ends the queueing instead.
                if (send(peer, data + off, len, MSG_DONTWAIT) < 0)
                    break;
                off += len;
            }
            close(peer);
            // Marks the descriptor as closed so that the destructor does not close it a second
            // time.
            peer = -1;
        }
    }
    ~Pair() {
        if (peer >= 0)
            close(peer);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        platform::setDebugSink([](const std::string &) {});
        return true;
    }();
    (void)quiet;
    if (size < 2)
        return 0;
    // Bits 0-2 pick the receive path and bits 4-5 the protection mode: 0x31 runs case 1 with
    // modes[3], which is 4.
    const uint8_t sel = data[0];
    const int modes[4] = {0, 1, 2, 4};
    const int mode = modes[(sel >> 4) & 3];
    data += 1;
    size -= 1;
    switch (sel & 7) {
    case 0: {
        Pair p(SOCK_STREAM, data, size, mode);
        if (!p.w)
            return 0;
        FrameAssembler a;
        uint16_t inner_main;
        uint32_t len;
        for (int i = 0; i < 16 && p.w->RecvFrame(a, &inner_main, &len); ++i) {
            // Touching the last byte of the frame makes a length beyond its buffer show up.
            volatile uint8_t sink = a.frame()[a.frame_length() - 1];
            (void)sink;
        }
        break;
    }
    case 1:
    case 2: {
        Pair p((sel & 7) == 1 ? SOCK_STREAM : SOCK_DGRAM, data, size, mode);
        if (!p.w)
            return 0;
        // One assembler serves all packs of the input, so pieces of a frame can build up across
        // loop turns.
        FrameAssembler a;
        auto pack = std::make_unique<MediaPackRecord>();
        for (int i = 0; i < 64 && p.w->RecvPackedMsg(*pack); ++i) {
            if (a.AddPacket(*pack)) {
                volatile uint8_t sink = a.frame()[a.frame_length() - 1];
                (void)sink;
            }
        }
        break;
    }
    case 3:
    case 4: {
        Pair p((sel & 7) == 3 ? SOCK_STREAM : SOCK_DGRAM, data, size, mode);
        if (!p.w)
            return 0;
        auto m = std::make_unique<MediaMsgBuffer>();
        for (int i = 0; i < 8 && p.w->RecvMsg(*m); ++i) {
            const MediaMsgHead h = m->header();
            // An empty message has no last byte, and size - 1 would wrap round.
            if (h.size) {
                volatile uint8_t sink = m->payload()[h.size - 1];
                (void)sink;
            }
        }
        break;
    }
    default: {
        // The openers on their own, over a copy sized exactly to the input.
        uint8_t key[1024], iv[1024];
        for (int i = 0; i < 1024; ++i) {
            key[i] = uint8_t(i);
            iv[i] = uint8_t(255 - i);
        }
        const SealKeys keys{key, iv, 4};
        std::vector<uint8_t> body(data, data + size);
        const uint8_t head[16] = {0, 0, 0, 0, 0x13, 0x27};
        OpenedInner o;
        // Selectors 5 and 7 take the OFB opener, 6 the GCM one.
        const OpenStatus st = (sel & 1) ? OpenOfb(head, 16, body.data(), body.size(), keys, o)
                                        : OpenGcm(head, 16, body.data(), body.size(), keys, o);
        if (st == OpenStatus::kOk && o.length) {
            // The opened part is addressed by offset and length inside body, so its last byte must
            // still lie in that vector.
            volatile uint8_t sink = body[o.offset + o.length - 1];
            (void)sink;
        }
        break;
    }
    }
    return 0;
}
