#pragma once
// Where the device tasks plug in: per task kind the worker bodies, and per synchronous
// exchange its operation. The exports reach those tasks only through this table; a
// kind with nothing registered cannot start (its export answers null or 0). Live
// preview, record play and talk bring their own workers and do not look here.
#include "tasks/task_base.h"

#include <functional>
#include <memory>

namespace zvnet {

struct task_impl {
    // The kind's workers in queueing order (the receive worker first where there are two).
    task_worker_body workers[task_base::max_workers];
};

// Replaces the kind's entry; null removes it.
void register_task_impl(task_kind kind, std::shared_ptr<const task_impl> impl);
std::shared_ptr<const task_impl> find_task_impl(task_kind kind);

// Queues the kind's registered workers on the task; false (nothing queued) when the
// kind has no entry or the entry has no first worker. A worker that cannot be queued
// after the first leaves the others to the stop.
bool queue_task_workers(task_base &task);

enum class sync_kind : int { capture, query_log, import_param, export_backup };
constexpr int sync_kind_count = 4;
const char *sync_socket_name(sync_kind kind);

// One exchange on the calling thread over the caller's stack wrapper; 0 on failure.
using sync_operation =
    std::function<int(ZVNetConnection &conn, ZVSyncSocketWrapper &link, const void *record)>;
void register_sync_operation(sync_kind kind, sync_operation op);
sync_operation find_sync_operation(sync_kind kind);

// Runs the kind's exchange the way the synchronous exports do: a wrapper with the
// kind's name on this stack, the operation, the wrapper closed. 0 with nothing registered.
int run_sync_operation(sync_kind kind, const std::shared_ptr<ZVNetConnection> &conn, const void *record);

// A device reply code on a task's or exchange's own link: 50 and 51 become the calling
// thread's last error (0xE1010052, 0xE1010051). True when it was one of them.
bool note_device_refusal(uint16_t ack);

} // namespace zvnet
