/*
 * Opens short-lived media-port links for job tasks and exchanges and sends the request that starts
 * each. A caller takes its timings from the shared settings, opens the link with open_task_link or
 * open_exchange_link, then calls request_on_link and checks the job_reply before it reads the
 * reply buffer.
 */
#include "tasks/job_link.h"

#include "session/connection.h"

#include <mutex>

namespace zvnet {
namespace {

std::mutex g_settings_mutex;
job_settings g_settings; // guarded by g_settings_mutex

bool configure(ZVSyncSocketWrapper &s, const job_link_options &o) {
    // Timeouts and buffer size go in before the connect, so they already hold for the first
    // message; if one cannot be set, the open fails.
    if (!s.SetSendTimeout(int(o.send_timeout_ms)) || !s.SetRecvTimeout(int(o.recv_timeout_ms)))
        return false;
    if (o.recv_buffer > 0 && !s.SetRecvBufSize(o.recv_buffer))
        return false;
    return s.Connect_(int(o.connect_timeout_ms)) != 0;
}

// Call-site numbers of the kill-socket log lines.
constexpr int kKillOpenFailed = 120;

} // namespace

void set_job_settings(const job_settings &s) {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    g_settings = s;
}

job_settings get_job_settings() {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    return g_settings;
}

bool open_task_link(task_base &t, const job_link_options &o) {
    ZVNetConnection &conn = t.connection();
    ZVSyncSocketWrapper &s = t.socket();
    ZVNetConnection::login_snapshot login;
    {
        std::lock_guard<std::mutex> l(t.socket_lock());
        login = conn.snapshot_login();
        if (!login.logged_in || !t.running.load() || t.stop_event.isSet())
            return false;
        t.set_link_generation(login.generation);
        const conn_desc &d = login.desc;
        if (!s.Socket(d.ip.c_str(), uint16_t(d.port), d.log_dev.c_str(), 1))
            return false;
    }
    // Runs outside the lock, as the connect may block up to connect_timeout_ms. A logout followed
    // by a new login in that time would still look logged in; only the changed generation shows
    // that this link belongs to the old login.
    if (!configure(s, o) || conn.login_generation() != login.generation || !t.running.load()) {
        t.kill_socket(kKillOpenFailed);
        return false;
    }
    return true;
}

bool open_exchange_link(ZVNetConnection &conn, ZVSyncSocketWrapper &s, const job_link_options &o) {
    if (!conn.logged_in())
        return false;
    const conn_desc d = conn.login_info();
    if (!s.Socket(d.ip.c_str(), uint16_t(d.port), d.log_dev.c_str(), 1))
        return false;
    if (!configure(s, o) || !conn.logged_in()) {
        s.KillSocket(kKillOpenFailed);
        return false;
    }
    return true;
}

job_reply request_on_link(ZVSyncSocketWrapper &s, const MediaMsgHead &head, const uint8_t *payload,
                          MediaMsgBuffer &reply, bool p2p, const char *log_tag) {
    job_reply r;
    uint8_t h[kMediaHeadLen];
    head.Write(h);
    if (!s.Request(h, payload, reply, p2p, log_tag))
        return r;
    const MediaMsgHead rh = reply.header();
    // ack and size are filled in even when the reply belongs to another request, so callers test
    // accepted or ok() first.
    r.accepted = rh.main == head.main && rh.sub == head.sub && rh.seq == head.seq;
    r.ack = rh.ack;
    r.size = rh.size;
    return r;
}

} // namespace zvnet
