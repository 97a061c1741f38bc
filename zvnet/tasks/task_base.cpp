/*
 * Runs the shared life of a task, from its workers to the registry that callers' handles are
 * looked up in. Each worker is a long work item that owns a reference to the task, while a
 * separately counted latch records who is still inside. Shutting the link down wakes a worker
 * blocked on it; joining then waits for the latch and closes the link, so the two belong in that
 * order. Settings, registry, latch and socket each have a mutex of their own.
 */
#include "tasks/task_base.h"

#include "base/io_context_pool.h"
#include "base/library_thread.h"
#include "base/log.h"
#include "platform/window_message.h"
#include "platform/work_items.h"
#include "session/connection.h"

#include <algorithm>
#include <chrono>
#include <sys/socket.h>
#include <unordered_map>

namespace zvnet {
namespace {

std::mutex g_settings_mutex;
task_settings g_settings;

std::atomic<uint32_t> g_request_seq{0};

std::mutex g_tasks_mutex;
std::unordered_map<const void *, std::shared_ptr<task_base>> g_tasks; // guarded by g_tasks_mutex

// Indexed by the number of the task_kind, so the order has to follow the enum: picture is 8 and
// gives "capture".
constexpr const char *kSocketNames[task_kind_count] = {
    "preview",           "playback", "talk",    "upgrade",       "download", "thumbnail",
    "channel_thumbnail", "timing",   "capture", "async_capture", "alarm",    "alarm_param",
};

// The login wait looks at the stop event this often.
constexpr uint32_t kLoginWaitSliceMs = 20;

} // namespace

const char *task_socket_name(task_kind kind) {
    const int i = int(kind);
    return i >= 0 && i < task_kind_count ? kSocketNames[i] : "empty";
}

void set_task_settings(const task_settings &s) {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    g_settings = s;
}

task_settings get_task_settings() {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    return g_settings;
}

// fetch_add gives the value before the addition, hence the + 1: the first call turns 0 into 1.
// After 4294967295 the counter wraps and hands out 0.
uint32_t next_media_request_seq() {
    return g_request_seq.fetch_add(1) + 1;
}

bool connection_login::read_media_login(media_login_info &out) const {
    if (!conn_)
        return false;
    // One copy for all three fields, so they come from a single read of the login.
    const conn_desc d = conn_->login_info();
    out.user = d.user;
    out.password = d.password;
    out.protect_mode = d.protect_mode;
    return true;
}

// socket_ keeps a pointer to login_, and login_ copies conn_, so the members must stay declared in
// that order. The connection gets a plain pointer that owns nothing, which is why the destructor
// has to take it back.
task_base::task_base(task_kind kind, std::shared_ptr<ZVNetConnection> conn)
    : kind_(kind), conn_(std::move(conn)), login_(conn_), socket_(&login_, task_socket_name(kind)),
      latch_(std::make_shared<worker_latch>()) {
    if (conn_)
        conn_->add_task(this);
}

task_base::~task_base() {
    if (conn_)
        conn_->remove_task(this);
}

// The task must already be owned by a shared_ptr, because the work item takes its reference
// through shared_from_this; a constructor cannot call this.
bool task_base::queue_worker(int index, task_worker_body body) {
    if (!body || index < 0 || index >= max_workers)
        return false;
    {
        // Counted before the item is queued, so a join that comes before the worker has started
        // still waits for it.
        std::lock_guard<std::mutex> l(latch_->mutex);
        ++latch_->outstanding;
    }
    // Clears the signal of an earlier run on this index, which would otherwise let wait_worker_end
    // return at once.
    end_event(index).reset();
    auto latch = latch_;
    // Captures the latch and not the task: when this runs the worker has dropped its reference,
    // and the task may be gone.
    auto done = [latch, index] {
        std::lock_guard<std::mutex> l(latch->mutex);
        latch->threads[index] = std::thread::id();
        --latch->outstanding;
        latch->cv.notify_all();
    };
    // The worker holds the task while it runs; it lets go before it reports itself
    // done, so the stop that waited for it frees the task on its own thread.
    const bool ok = platform::QueueLongWorkItem(
        [self = shared_from_this(), index, body = std::move(body), done, latch]() mutable {
            const library_thread_scope ours;
            {
                std::lock_guard<std::mutex> l(latch->mutex);
                latch->threads[index] = std::this_thread::get_id();
            }
            // An exception must not skip the steps below: without the event and the count going
            // down, a waiting stop would never return.
            try {
                body(*self);
            } catch (...) {
                LogPrint(log_err, log_cat_wrapper, "%s worker ended by an exception\n",
                         task_socket_name(self->kind()));
            }
            // Comes before the reference is dropped, so wait_worker_end may return while the
            // worker still holds the task; join_workers waits for the later step.
            self->end_event(index).set();
            // Whatever the body captured is released here too, before the latch reports the worker
            // gone.
            body = nullptr;
            self.reset();
            done();
        });
    if (!ok) {
        // No worker will run, so the count taken above is given back here.
        done();
        return false;
    }
    // Set after the item was accepted, so wait_worker_end does not wait for an event nobody will
    // signal. Neither value goes down when a worker ends: both tell what was queued, not what is
    // running. Index 1 sets bit value 2.
    queued_.fetch_add(1);
    queued_mask_.fetch_or(1u << index);
    return true;
}

void task_base::wait_worker_end(int index) {
    if (worker_queued(index) && !cannot_wait())
        end_event(index).wait();
}

bool task_base::cannot_wait() const {
    if (on_own_worker())
        return true;
    io_context_pool &pool = io_context_pool::instance();
    return pool.running() && pool.on_io_thread(0);
}

// A slot without a running worker holds the default id, which matches no running thread.
bool task_base::on_own_worker() const {
    std::lock_guard<std::mutex> l(latch_->mutex);
    for (const std::thread::id &id : latch_->threads)
        if (id == std::this_thread::get_id())
            return true;
    return false;
}

void task_base::join_workers() {
    if (cannot_wait())
        return;
    {
        std::unique_lock<std::mutex> l(latch_->mutex);
        latch_->cv.wait(l, [this] { return latch_->outstanding == 0; });
    }
    // Passes on the line given to the last kill_socket, or 0 when there was none.
    socket_.KillSocket(kill_line_.load());
}

void task_base::kill_socket(int line) {
    std::lock_guard<std::mutex> l(socket_mutex_);
    kill_line_.store(line);
    const int fd = socket_.handle();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// A link made under generation 3 is shut when the current one is 4, and left alone when it is
// still 3.
void task_base::shut_stale_link(uint64_t current) {
    std::lock_guard<std::mutex> l(socket_mutex_);
    const int fd = socket_.handle();
    if (fd >= 0 && link_generation_ != current)
        ::shutdown(fd, SHUT_RDWR);
}

int task_base::workers_queued() const {
    return queued_.load();
}

bool task_base::wait_login(uint32_t timeout_ms) {
    // A steady clock, so setting the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (stop_event.isSet())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as nothing left. With a timeout of 0 this simply
        // reports the present state.
        if (left.count() <= 0)
            return conn_->logged_in();
        // Short slices let the stop event be seen while waiting: 50 ms is waited as at most 20, 20
        // and then the rest.
        if (conn_->wait_login(uint32_t(std::min<int64_t>(left.count(), kLoginWaitSliceMs))) &&
            conn_->logged_in())
            return true;
    }
}

// Either way of notifying may be absent, and both are used when both are given. A negative code is
// widened with its sign, so -1 reaches the window with all bits set.
void post_status(void *hwnd, uint32_t msg_id, int code, void *user, ZVNetStatusCallback cb) {
    if (hwnd)
        platform::PostMessageA(hwnd, msg_id, uintptr_t(code), intptr_t(user));
    if (cb)
        cb(code, user);
}

// Registering a handle again replaces its entry. The task must not be null, since lookups read its
// kind unchecked.
void register_task(const void *handle, std::shared_ptr<task_base> task) {
    std::lock_guard<std::mutex> l(g_tasks_mutex);
    g_tasks[handle] = std::move(task);
}

namespace {

// The task of that kind behind the handle, optionally taken out of the registry.
std::shared_ptr<task_base> lookup_task(const void *handle, task_kind kind, bool take) {
    if (!handle)
        return nullptr;
    // Finding and erasing happen under one lock, so of two stops with the same handle one gets the
    // task and the other null.
    std::lock_guard<std::mutex> l(g_tasks_mutex);
    auto it = g_tasks.find(handle);
    if (it == g_tasks.end() || it->second->kind() != kind)
        return nullptr;
    // This reference outlives the erase, so the task is not destroyed while the registry is
    // locked.
    auto t = it->second;
    if (take)
        g_tasks.erase(it);
    return t;
}

} // namespace

std::shared_ptr<task_base> find_task(const void *handle, task_kind kind) {
    return lookup_task(handle, kind, false);
}

std::shared_ptr<task_base> take_task(const void *handle, task_kind kind) {
    return lookup_task(handle, kind, true);
}

// The answer can be out of date once the lock is released; use find_task to hold on to the task.
bool is_live_task(const void *handle) {
    std::lock_guard<std::mutex> l(g_tasks_mutex);
    return g_tasks.count(handle) != 0;
}

size_t live_task_count() {
    std::lock_guard<std::mutex> l(g_tasks_mutex);
    return g_tasks.size();
}

} // namespace zvnet
