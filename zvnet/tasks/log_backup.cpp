/*
 * Runs the log query, configuration backup and configuration import as blocking exchanges on the
 * caller's thread. Log and backup share answered_exchange, which opens the link, sends one request
 * and hands the answer to the callback; the import sends two messages on one link, an announce and
 * then the data. Each path that opened the link releases the reply buffer and kills the socket
 * before it returns.
 */
#include "tasks/log_backup.h"

#include "base/library_thread.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/job_link.h"
#include "tasks/task_frame.h"
#include "tasks/task_interface.h"

#include <cstring>
#include <memory>
#include <vector>

namespace zvnet {
namespace {

constexpr uint16_t kLogMain = 328;
constexpr uint16_t kImportMain = 414;
constexpr uint16_t kBackupMain = 415;
constexpr size_t kLogQueryLen = 24;
constexpr size_t kImportHeadLen = 40;
constexpr int kRecvBuffer = 1048576;
constexpr int kKillExchange = 160;

job_link_options exchange_options(bool big_buffer) {
    const job_settings js = get_job_settings();
    job_link_options o;
    o.send_timeout_ms = js.send_timeout_ms;
    o.recv_timeout_ms = js.exchange_recv_timeout_ms;
    o.recv_buffer = big_buffer ? kRecvBuffer : 0;
    o.connect_timeout_ms = js.connect_timeout_ms;
    return o;
}

// Login handle, 0, then the rest.
std::vector<uint8_t> handle_payload(const ZVNetConnection &conn, const void *rest, size_t rest_len) {
    // A log query gives 8 + 24 = 32 bytes: the handle at 0, zeros at 4 to 7 and the query from 8.
    std::vector<uint8_t> p(8 + rest_len, 0);
    wr32(p.data(), conn.login_info().reply_word160);
    if (rest_len)
        std::memcpy(p.data() + 8, rest, rest_len);
    return p;
}

// One request with its answer handed to the callback; the device's result word, or
// -1 when no answer of the request came.
int answered_exchange(ZVNetConnection &conn, ZVSyncSocketWrapper &link, uint16_t main,
                      const std::vector<uint8_t> &payload, ZVNetDataCallback cb, void *user) {
    if (!open_exchange_link(conn, link, exchange_options(true)))
        return -1;
    auto reply = std::make_unique<MediaMsgBuffer>();
    const MediaMsgHead head = task_request_head(conn, main, 0, uint32_t(payload.size()));
    const job_reply r = request_on_link(link, head, payload.data(), *reply);
    // A refusal is kept apart from silence: ack 50 returns 50, a missing or mismatched reply
    // returns -1.
    int result = r.accepted ? int(r.ack) : -1;
    if (r.ok() && cb) {
        const library_thread_scope answering;
        // The payload lives in the reply buffer, which is released right after, so the callback
        // must copy what it wants to keep. An empty answer arrives as null with length 0.
        cb(r.size ? reply->payload() : nullptr, r.size, user);
    }
    reply->Release();
    link.KillSocket(kKillExchange);
    return result;
}

} // namespace

int ZVNetQueryLogOverMedia(ZVNetConnection &conn, ZVSyncSocketWrapper &link, const ZVNetQueryLogParam &p) {
    if (!conn.logged_in() || !p.query || !p.result_cb)
        return 0;
    return answered_exchange(conn, link, kLogMain, handle_payload(conn, p.query, kLogQueryLen), p.result_cb,
                             p.user_data) == 0
               ? 1
               : 0;
}

int ZVNetExportBackupOverMedia(ZVNetConnection &conn, ZVSyncSocketWrapper &link,
                               const ZVNetExportBackupParam &p) {
    if (!conn.logged_in())
        return 0;
    const int result =
        answered_exchange(conn, link, kBackupMain, handle_payload(conn, nullptr, 0), p.data_cb, p.user_data);
    // Without a callback nobody received the backup, so even result 0 counts as failure.
    if (result == 0)
        return p.data_cb ? 1 : 0;
    return result == 50 ? 2 : 0;
}

int ZVNetImportParamOverMedia(ZVNetConnection &conn, ZVSyncSocketWrapper &link,
                              const ZVNetImportParam &record) {
    const uint32_t n = record.data_len;
    if (!conn.logged_in() || int32_t(n) < 0 || n > kMediaMsgMaxSize)
        return 0;
    if (!open_exchange_link(conn, link, exchange_options(false)))
        return 0;
    auto reply = std::make_unique<MediaMsgBuffer>();
    const std::vector<uint8_t> announce = handle_payload(conn, nullptr, 0);
    MediaMsgHead head = task_request_head(conn, kImportMain, 0, uint32_t(announce.size()));
    const job_reply r = request_on_link(link, head, announce.data(), *reply);
    reply->Release();
    if (!r.ok()) {
        link.KillSocket(kKillExchange);
        return r.accepted && r.ack == 50 ? 2 : 0;
    }
    std::vector<uint8_t> data(kImportHeadLen + n);
    // Copies 40 + n bytes starting at the record itself, so the data must follow the 40-byte head
    // in the same block of memory. The first word then becomes the total: n = 100 gives 140.
    std::memcpy(data.data(), &record, data.size());
    wr32(data.data(), uint32_t(data.size()));
    // The announce's head is reused with only the size changed, so the data message carries the
    // same main and sequence number, and the reply must match both.
    head.size = uint32_t(data.size());
    uint8_t h[kMediaHeadLen];
    head.Write(h);
    int result = 0;
    if (link.SendMsg(h, data.data(), false) && link.RecvMsg(*reply)) {
        const MediaMsgHead rh = reply->header();
        if (rh.main == kImportMain && rh.sub == 0 && rh.seq == head.seq) {
            note_device_refusal(rh.ack);
            result = rh.ack == 0 ? 1 : 0;
        }
    }
    reply->Release();
    link.KillSocket(kKillExchange);
    return result;
}

} // namespace zvnet
