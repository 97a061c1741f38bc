/*
 * Keeps two process-wide tables indexed by kind, one for task workers and one for synchronous
 * exchanges, both behind a single mutex. Registration fills a slot; queueing a task or running an
 * exchange copies the slot out and works on the copy. The mutex is thus held just for the table
 * access, not while workers are queued or an operation runs.
 */
#include "tasks/task_interface.h"

#include "base/last_error.h"
#include "session/connection.h"

#include <array>
#include <mutex>

namespace zvnet {
namespace {

std::mutex g_impl_mutex;
std::array<std::shared_ptr<const task_impl>, task_kind_count> g_impls; // guarded by g_impl_mutex
std::array<sync_operation, sync_kind_count> g_sync_ops;                // guarded by g_impl_mutex

// Indexed by the value of sync_kind, so the order must follow the enum: export_backup is 3 and
// gives "export".
constexpr const char *kSyncNames[sync_kind_count] = {"capture", "query_log", "import", "export"};

// Call-site number of the stack wrapper's close in its kill-socket log line.
constexpr int kSyncCloseLine = 1;

} // namespace

void register_task_impl(task_kind kind, std::shared_ptr<const task_impl> impl) {
    const int i = int(kind);
    if (i < 0 || i >= task_kind_count)
        return;
    std::lock_guard<std::mutex> l(g_impl_mutex);
    // May destroy the replaced entry with the mutex held, so its destructor must not call back
    // into these tables.
    g_impls[size_t(i)] = std::move(impl);
}

std::shared_ptr<const task_impl> find_task_impl(task_kind kind) {
    const int i = int(kind);
    if (i < 0 || i >= task_kind_count)
        return nullptr;
    std::lock_guard<std::mutex> l(g_impl_mutex);
    return g_impls[size_t(i)];
}

bool queue_task_workers(task_base &task) {
    // This shared pointer keeps the entry alive while its bodies are read, even if another thread
    // replaces it meanwhile.
    auto impl = find_task_impl(task.kind());
    if (!impl || !impl->workers[0])
        return false;
    if (!task.queue_worker(0, impl->workers[0]))
        return false;
    for (int i = 1; i < task_base::max_workers; ++i)
        if (impl->workers[i])
            task.queue_worker(i, impl->workers[i]);
    return true;
}

const char *sync_socket_name(sync_kind kind) {
    const int i = int(kind);
    return i >= 0 && i < sync_kind_count ? kSyncNames[i] : "empty";
}

void register_sync_operation(sync_kind kind, sync_operation op) {
    const int i = int(kind);
    if (i < 0 || i >= sync_kind_count)
        return;
    std::lock_guard<std::mutex> l(g_impl_mutex);
    g_sync_ops[size_t(i)] = std::move(op);
}

sync_operation find_sync_operation(sync_kind kind) {
    const int i = int(kind);
    if (i < 0 || i >= sync_kind_count)
        return nullptr;
    std::lock_guard<std::mutex> l(g_impl_mutex);
    return g_sync_ops[size_t(i)];
}

int run_sync_operation(sync_kind kind, const std::shared_ptr<ZVNetConnection> &conn, const void *record) {
    if (!conn || !record)
        return 0;
    sync_operation op = find_sync_operation(kind);
    if (!op)
        return 0;
    // The wrapper is given this object's address, so it is declared first and destroyed last.
    connection_login login(conn);
    ZVSyncSocketWrapper link(&login, sync_socket_name(kind));
    const int result = op(*conn, link, record);
    link.KillSocket(kSyncCloseLine);
    return result;
}

// False does not mean success: 0 and, say, 49 both return it and leave the last error untouched.
bool note_device_refusal(uint16_t ack) {
    if (ack == 50) {
        set_last_error(ZVNetENoRight);
        return true;
    }
    if (ack == 51) {
        set_last_error(ZVNetERequestRefused);
        return true;
    }
    return false;
}

} // namespace zvnet
