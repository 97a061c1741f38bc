#pragma once
// What every task object shares, as its export and its stop sequence see it: the
// counted reference to the connection, the task's own media link, the flags, the
// stop and end events, the lock and the workers. Task handles given to callers are
// kept in a registry, so a stale or foreign handle is refused instead of used.
#include "ZVNet.h"
#include "net/media_login_source.h"
#include "net/media_socket.h"
#include "platform/sync.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zvnet {

enum class task_kind : int {
    preview,
    playback,
    talk,
    upgrade,
    download,
    thumbnail,
    channel_thumbnail,
    timing,
    picture,
    async_capture,
    alarm,
    alarm_param,
};
constexpr int task_kind_count = 12;

// The socket wrapper's name tag of a kind ("capture" for pictures).
const char *task_socket_name(task_kind kind);

// Timings of the tasks; the defaults are the device's. Tests shorten them. A task
// takes a copy when it is made.
struct task_settings {
    // How long a stop sleeps on a connection that is not logged in, after it signalled
    // the worker's end event itself.
    uint32_t logged_out_stop_wait_ms = 1500;
    // Media-port links of the stream tasks.
    uint32_t connect_timeout_ms = 5000;
    uint32_t preview_send_timeout_ms = 5000;
    uint32_t preview_recv_timeout_ms = 15000;
    uint32_t preview_recv_timeout_oem9_ms = 30000;
    uint32_t playback_send_timeout_ms = 5000;
    uint32_t playback_recv_timeout_ms = 15000;
    uint32_t talk_open_send_timeout_ms = 3000;
    uint32_t talk_open_recv_timeout_ms = 5000;
    uint32_t talk_send_timeout_ms = 5000;
    uint32_t talk_recv_timeout_ms = 15000;
    // Waits before the next attempt: after a device reply, after a failure.
    uint32_t retry_after_reply_ms = 2000;
    uint32_t retry_after_failure_ms = 1000;
    // The HTTP-API session wait looks at its flags this often.
    uint32_t http_wait_slice_ms = 5000;
    // Half-duplex talk heartbeat, and the sender's longest sleep.
    uint32_t talk_heartbeat_ms = 5000;
};
void set_task_settings(const task_settings &s);
task_settings get_task_settings();

// The next value of the process-wide media request counter (the first is 1).
uint32_t next_media_request_seq();

// The connection's media login as a task's link reads it, through the counted reference.
class connection_login final : public media_login_source {
public:
    explicit connection_login(std::shared_ptr<ZVNetConnection> conn) : conn_(std::move(conn)) {}
    bool read_media_login(media_login_info &out) const override;

private:
    std::shared_ptr<ZVNetConnection> conn_;
};

class task_base;
using task_worker_body = std::function<void(task_base &)>;

class task_base : public std::enable_shared_from_this<task_base> {
public:
    static constexpr int max_workers = 2;

    task_base(task_kind kind, std::shared_ptr<ZVNetConnection> conn);
    virtual ~task_base();
    task_base(const task_base &) = delete;
    task_base &operator=(const task_base &) = delete;

    task_kind kind() const { return kind_; }
    ZVNetConnection &connection() const { return *conn_; }
    const std::shared_ptr<ZVNetConnection> &connection_ref() const { return conn_; }
    ZVSyncSocketWrapper &socket() { return socket_; }
    std::mutex &lock() { return lock_; }

    // Runs body as a long work item holding a reference to the task; when it returns,
    // the worker's end event is signalled. False when it could not be queued.
    bool queue_worker(int index, task_worker_body body);
    // Blocks until every queued worker has returned and let go of the task, then closes
    // the link. Where it cannot wait (see cannot_wait) it returns, and the workers'
    // references keep the task until they leave.
    void join_workers();
    // True on a thread that runs one of this task's workers.
    bool on_own_worker() const;
    // A stop on one of the task's own workers (from its callback), or on the I/O
    // thread the workers wait on (a stream client's or the connection's callback),
    // would wait for itself.
    bool cannot_wait() const;
    int workers_queued() const;
    bool worker_queued(int index) const { return (queued_mask_.load() >> index) & 1; }
    // Waits for the end event of a worker that was queued (one never queued has none).
    void wait_worker_end(int index);

    // Waits for the connection's login, giving up when the stop event comes or the
    // time passes; true when logged in.
    bool wait_login(uint32_t timeout_ms);
    // Makes a call blocked on the task's link fail at once (both directions shut
    // down), under the socket lock. The descriptor itself is closed by join_workers,
    // once no worker can be inside a call on it, so its number is never reused under a
    // worker; a worker's next socket replaces (and closes) it under the same lock.
    void kill_socket(int line);
    // Held by a worker around creating its socket, so that a stop either finds the
    // socket to kill or is seen by the worker before it creates one.
    std::mutex &socket_lock() { return socket_mutex_; }
    // Under the socket lock, as the link is made: the login it belongs to.
    void set_link_generation(uint64_t generation) { link_generation_ = generation; }
    // From the connection at a change of login: a link of another login is shut down,
    // so a worker blocked on it goes back to waiting for the login at once.
    void shut_stale_link(uint64_t current);

    platform::ManualResetEvent &end_event(int worker) { return end_events_[size_t(worker) % max_workers]; }

    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    platform::ManualResetEvent stop_event;

private:
    struct worker_latch {
        std::mutex mutex;
        std::condition_variable cv;
        int outstanding = 0;                  // guarded by mutex
        std::thread::id threads[max_workers]; // guarded by mutex
    };

    const task_kind kind_;
    const std::shared_ptr<ZVNetConnection> conn_;
    connection_login login_;
    ZVSyncSocketWrapper socket_;
    std::mutex lock_;
    std::mutex socket_mutex_;
    std::array<platform::ManualResetEvent, max_workers> end_events_;
    std::shared_ptr<worker_latch> latch_;
    std::atomic<int> queued_{0};
    std::atomic<unsigned> queued_mask_{0};
    std::atomic<int> kill_line_{0};
    uint64_t link_generation_ = 0; // guarded by socket_mutex_
};

// Notifies a caller the way the records ask: the window message first, then the callback.
void post_status(void *hwnd, uint32_t msg_id, int code, void *user, ZVNetStatusCallback cb);

// ---- the registry of live task handles ----
void register_task(const void *handle, std::shared_ptr<task_base> task);
// The live task of that kind behind the handle, or null (stale, foreign, another kind).
std::shared_ptr<task_base> find_task(const void *handle, task_kind kind);
// Takes the task out of the registry; null when it was not a live task of that kind.
std::shared_ptr<task_base> take_task(const void *handle, task_kind kind);
// True when the handle is a live task of any kind.
bool is_live_task(const void *handle);
size_t live_task_count();

template <class T> std::shared_ptr<T> find_task_as(const void *handle, task_kind kind) {
    return std::static_pointer_cast<T>(find_task(handle, kind));
}
template <class T> std::shared_ptr<T> take_task_as(const void *handle, task_kind kind) {
    return std::static_pointer_cast<T>(take_task(handle, kind));
}

} // namespace zvnet
