/*
 * Connects task kinds and blocking exchanges to the functions that carry them out. A task kind
 * gets one or two worker bodies, each a member function wrapped as a plain function on task_base;
 * an exchange gets a lambda that receives its request as an untyped pointer and turns it back into
 * its own record type. install_job_tasks only fills the registry and starts no work itself.
 */
#include "tasks/job_install.h"

#include "tasks/capture.h"
#include "tasks/log_backup.h"
#include "tasks/task_interface.h"
#include "tasks/tasks.h"

namespace zvnet {
namespace {

// Body is a template argument, so each instance is a plain function without captured state. The
// cast is unchecked: T must be the class of the task registered under that kind.
template <class T, void (T::*Body)()> void run_body(task_base &t) {
    (static_cast<T &>(t).*Body)();
}

void install(task_kind kind, task_worker_body first, task_worker_body second = nullptr) {
    auto impl = std::make_shared<task_impl>();
    impl->workers[0] = std::move(first);
    impl->workers[1] = std::move(second);
    register_task_impl(kind, std::move(impl));
}

} // namespace

void install_job_tasks() {
    // The argument order fixes the worker index: ReceiveLoop is worker 0, SaveLoop worker 1.
    install(task_kind::thumbnail,
            run_body<ZVNetPlaybackThumbnailTask, &ZVNetPlaybackThumbnailTask::ReceiveLoop>,
            run_body<ZVNetPlaybackThumbnailTask, &ZVNetPlaybackThumbnailTask::SaveLoop>);
    install(task_kind::channel_thumbnail,
            run_body<ZVNetChannelThumbnailTask, &ZVNetChannelThumbnailTask::Run>);
    install(task_kind::timing, run_body<ZVNetTimingTask, &ZVNetTimingTask::Run>);
    install(task_kind::picture, run_body<ZVNetPictureTask, &ZVNetPictureTask::Run>);
    install(task_kind::async_capture, run_body<ZVNetAsyncCaptureTask, &ZVNetAsyncCaptureTask::Run>);
    install(task_kind::alarm, run_body<ZVNetAlarmRequestTask, &ZVNetAlarmRequestTask::Run>);
    install(task_kind::alarm_param, run_body<ZVNetAlarmParamTask, &ZVNetAlarmParamTask::ReceiveLoop>,
            run_body<ZVNetAlarmParamTask, &ZVNetAlarmParamTask::SendLoop>);

    // The request is cast without a check, so a caller must pair each sync_kind with the record
    // type named in its lambda.
    register_sync_operation(sync_kind::capture,
                            [](ZVNetConnection &c, ZVSyncSocketWrapper &link, const void *r) {
                                CaptureContext ctx(c, link);
                                return ZVNetCaptureOverMedia(ctx, *static_cast<const ZVNetCaptureParam *>(r));
                            });
    register_sync_operation(
        sync_kind::query_log, [](ZVNetConnection &c, ZVSyncSocketWrapper &link, const void *r) {
            return ZVNetQueryLogOverMedia(c, link, *static_cast<const ZVNetQueryLogParam *>(r));
        });
    register_sync_operation(
        sync_kind::export_backup, [](ZVNetConnection &c, ZVSyncSocketWrapper &link, const void *r) {
            return ZVNetExportBackupOverMedia(c, link, *static_cast<const ZVNetExportBackupParam *>(r));
        });
    register_sync_operation(
        sync_kind::import_param, [](ZVNetConnection &c, ZVSyncSocketWrapper &link, const void *r) {
            return ZVNetImportParamOverMedia(c, link, *static_cast<const ZVNetImportParam *>(r));
        });
}

} // namespace zvnet
