#pragma once
// What the alarm, snapshot, thumbnail, picture, timing, log and backup exchanges
// share: their timings (the device's defaults; tests shorten them), the opening of
// a short media-port link of their own and the one request that starts it. Unlike
// the stream tasks' open, the reply stays whole in the caller's buffer: these
// exchanges read their answer from it.
#include "net/media_socket.h"
#include "proto/media_msg.h"
#include "tasks/task_base.h"

#include <cstdint>
#include <string>

namespace zvnet {

struct job_settings {
    uint32_t connect_timeout_ms = 5000;
    // Snapshot, thumbnails, picture fetch, log, backup and import links.
    uint32_t send_timeout_ms = 5000;
    uint32_t capture_recv_timeout_ms = 15000;
    uint32_t thumbnail_recv_timeout_ms = 5000;
    uint32_t picture_recv_timeout_ms = 5000;
    uint32_t exchange_recv_timeout_ms = 15000;
    uint32_t timing_recv_timeout_ms = 35000;
    // Thumbnails and picture fetch: the pause after a failed round.
    uint32_t round_retry_wait_ms = 1000;
    // Alarm polling and the alarm parameter channel.
    uint32_t alarm_send_timeout_ms = 3000;
    uint32_t alarm_recv_timeout_ms = 30000;
    uint32_t alarm_param_recv_timeout_ms = 5000;
    uint32_t alarm_link_retry_wait_ms = 10000;
    uint32_t alarm_http_retry_wait_ms = 1000;
    uint32_t alarm_heartbeat_ms = 5000;
    uint32_t alarm_send_wait_ms = 5000;
    // The pause between the pieces of a large parameter message.
    uint32_t alarm_piece_pause_ms = 5;
};
void set_job_settings(const job_settings &s);
job_settings get_job_settings();

struct job_link_options {
    uint32_t send_timeout_ms = 5000;
    uint32_t recv_timeout_ms = 15000;
    int recv_buffer = 0; // 0 leaves the system's size
    uint32_t connect_timeout_ms = 5000;
};

// The task's own link to the connection's media address: made under the socket lock
// only while the connection is logged in, the task runs and no stop came, so a stop
// either kills it or is seen first. False (the socket killed) when anything fails or
// the login went meanwhile.
bool open_task_link(task_base &t, const job_link_options &o);
// The same for an exchange on the caller's thread, on its stack wrapper.
bool open_exchange_link(ZVNetConnection &conn, ZVSyncSocketWrapper &s, const job_link_options &o);

struct job_reply {
    bool accepted = false; // a reply with the request's main, sub and sequence number
    uint16_t ack = 0;      // its result word
    bool ok() const { return accepted && ack == 0; }
    uint32_t size = 0; // payload bytes, at reply.payload()
};

// Sends the request on the open link and reads its reply into the buffer.
job_reply request_on_link(ZVSyncSocketWrapper &s, const MediaMsgHead &head, const uint8_t *payload,
                          MediaMsgBuffer &reply, bool p2p = false, const char *log_tag = nullptr);

} // namespace zvnet
