// Random bytes into the JSON stream client's frame splitter and dispatcher, clear (v1)
// and sealed, for the stream kinds that resynchronise; the callbacks read every byte a
// frame head claims.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/debug_output.h"
#include "stream/client_wrapper.h"
#include "stream/stream_clients.h"

namespace {

bool on_data(const uint8_t *frame, int length, void *) {
    if (frame && length > 0) {
        uint32_t payload;
        std::memcpy(&payload, frame + 12, 4);
        volatile uint8_t last = frame[length - 1];
        volatile uint8_t claimed = frame[40 + payload - 1];
        (void)last;
        (void)claimed;
    }
    return true;
}

void on_status(const char *, void *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        platform::setDebugSink([](const std::string &) {});
        return true;
    }();
    (void)quiet;
    // The client never starts: nothing runs on this context.
    static boost::asio::io_context io;
    static zv::zv_remote_playback_client_wrapper owner;
    if (size < 2)
        return 0;
    const uint8_t sel = data[0];
    owner.client.reset();
    owner.conn.set_key("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 64);
    owner.conn.id = "fuzz";
    owner.conn.v1 = (sel & 1) != 0;
    owner.session_id.clear();
    owner.check_id.clear();
    owner.data_cb = &on_data;
    owner.status_cb = &on_status;
    owner.notice_0 = (sel & 8) != 0;
    owner.speed = (sel & 16) ? -1 : 1;
    owner.synced = (sel & 2) == 0;
    owner.last_number = owner.synced ? 0 : 5;
    owner.last_time = owner.last_nonp_time = owner.synced ? 0 : 1000000;

    // One client of each kind, its per-connection state cleared for every input.
    static const std::shared_ptr<zv::stream_client> live = std::make_shared<zv::live_client>(io, &owner);
    static const std::shared_ptr<zv::stream_client> playback =
        std::make_shared<zv::remote_playback_client>(io, &owner);
    zv::stream_client *c = (sel & 4) ? playback.get() : live.get();
    c->reset();
    c->half_duplex = (sel & 32) != 0;

    // Fed in two pieces, as two reads would bring them.
    zvnet::ByteBuffer in;
    const size_t cut = 1 + (size - 1) * (sel >> 6) / 4;
    in.Append(data + 1, cut - 1);
    if (c->unpacker(in) == 0) {
        in.Append(data + cut, size - cut);
        c->unpacker(in);
    }
    return 0;
}
