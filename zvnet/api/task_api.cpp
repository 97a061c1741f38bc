// Task exports: each start builds its task around a counted reference to the
// connection and hands it to the kind's workers; each stop wakes and joins the
// workers before the task is freed. Task handles are looked up in a registry, so a
// stale or foreign handle is refused instead of used.
#include "ZVNet.h"
#include "api/guard.h"
#include "base/log.h"
#include "session/connection.h"
#include "tasks/dualtalk_task.h"
#include "tasks/preview_task.h"
#include "tasks/record_play_task.h"
#include "tasks/task_interface.h"
#include "tasks/tasks.h"

#include <cstddef>
#include <cstring>

using zvnet::export_guard;
using zvnet::export_guard_void;
using zvnet::task_kind;

// These asserts pin the records that callers fill in across the C boundary. A field that is added,
// moved or resized stops the build here, where otherwise the library would read a caller's record
// at the wrong offsets. Any deliberate change to a record needs its numbers changed in the same
// step.
static_assert(sizeof(ZVNetPreviewParam) == 56, "ZVNetPreviewParam layout");
static_assert(offsetof(ZVNetPreviewParam, protocol) == 8, "ZVNetPreviewParam layout");
static_assert(offsetof(ZVNetPreviewParam, msg_id) == 40, "ZVNetPreviewParam layout");
static_assert(offsetof(ZVNetPreviewParam, status_cb) == 48, "ZVNetPreviewParam layout");
// The V1 preview record holds the plain 56-byte one as its base member, which leaves 264 of its
// 320 bytes that a plain preview caller never supplies.
static_assert(sizeof(ZVNetPreviewParamV1) == 320, "ZVNetPreviewParamV1 layout");
// The three playback records have 64, 80 and 352 bytes. Their sizes matter beyond the layout
// itself: start_record_play copies the shorter ones over the front of the longest, so each must
// stay a byte-for-byte prefix of ZVNetRecordPlayParamV2. The asserts check sizes and some offsets,
// not that matching fields line up.
static_assert(sizeof(ZVNetRecordPlayParam) == 64, "ZVNetRecordPlayParam layout");
static_assert(offsetof(ZVNetRecordPlayParam, frame_cb) == 24, "ZVNetRecordPlayParam layout");
static_assert(offsetof(ZVNetRecordPlayParam, options) == 60, "ZVNetRecordPlayParam layout");
static_assert(sizeof(ZVNetRecordPlayParamEx) == 80, "ZVNetRecordPlayParamEx layout");
static_assert(sizeof(ZVNetRecordPlayParamV2) == 352, "ZVNetRecordPlayParamV2 layout");
// Offset 88 lies past the 80 bytes of ZVNetRecordPlayParamEx, so end2 can be non-zero only when
// the caller used the V2 record.
static_assert(offsetof(ZVNetRecordPlayParamV2, end2) == 88, "ZVNetRecordPlayParamV2 layout");
static_assert(sizeof(ZVNetDualtalkParam) == 56, "ZVNetDualtalkParam layout");
static_assert(offsetof(ZVNetDualtalkParam, mode1) == 28, "ZVNetDualtalkParam layout");
static_assert(offsetof(ZVNetDualtalkParam, channel) == 32, "ZVNetDualtalkParam layout");
static_assert(offsetof(ZVNetDualtalkParam, json_status_cb) == 48, "ZVNetDualtalkParam layout");
// The two upgrade records follow the same prefix rule through start_upgrade. The short one ends at
// byte 32 and camera_mask sits at 40, so a short record can't reach it.
static_assert(sizeof(ZVNetRemoteUpgradeParam) == 32, "ZVNetRemoteUpgradeParam layout");
static_assert(sizeof(ZVNetRemoteUpgradeParamEx) == 80, "ZVNetRemoteUpgradeParamEx layout");
static_assert(offsetof(ZVNetRemoteUpgradeParamEx, camera_mask) == 40, "ZVNetRemoteUpgradeParamEx layout");
// For this record only offsets are pinned, not the size, so a field appended at its end passes
// these checks while one inserted before password does not.
static_assert(offsetof(ZVNetDownloadByFileParam, item_kind) == 8, "ZVNetDownloadByFileParam layout");
static_assert(offsetof(ZVNetDownloadByFileParam, count) == 32, "ZVNetDownloadByFileParam layout");
static_assert(offsetof(ZVNetDownloadByFileParam, max_file_mib) == 56, "ZVNetDownloadByFileParam layout");
static_assert(offsetof(ZVNetDownloadByFileParam, option) == 72, "ZVNetDownloadByFileParam layout");
static_assert(offsetof(ZVNetDownloadByFileParam, password) == 96, "ZVNetDownloadByFileParam layout");
static_assert(sizeof(ZVNetDownloadByTimeParam) == 584, "ZVNetDownloadByTimeParam layout");
static_assert(offsetof(ZVNetDownloadByTimeParam, value1) == 288, "ZVNetDownloadByTimeParam layout");
static_assert(offsetof(ZVNetDownloadByTimeParam, value2) == 296, "ZVNetDownloadByTimeParam layout");
static_assert(offsetof(ZVNetDownloadByTimeParam, max_file_mib) == 320, "ZVNetDownloadByTimeParam layout");
static_assert(offsetof(ZVNetDownloadByTimeParam, password) == 360, "ZVNetDownloadByTimeParam layout");
static_assert(offsetof(ZVNetThumbnailsParam, folder) == 32, "ZVNetThumbnailsParam layout");
static_assert(offsetof(ZVNetThumbnailsParam, format) == 40, "ZVNetThumbnailsParam layout");
static_assert(offsetof(ZVNetGetPictureParam, user_data) == 24, "ZVNetGetPictureParam layout");
static_assert(offsetof(ZVNetAlarmParamJson, length) == 8, "ZVNetAlarmParamJson layout");
static_assert(sizeof(ZVNetCaptureParam) == 288, "ZVNetCaptureParam layout");
// With file_name at 16 and format at 276, at most 260 bytes are available for the name, and the
// name buffer can't grow without moving format and value1.
static_assert(offsetof(ZVNetCaptureParam, file_name) == 16, "ZVNetCaptureParam layout");
static_assert(offsetof(ZVNetCaptureParam, format) == 276, "ZVNetCaptureParam layout");
static_assert(offsetof(ZVNetCaptureParam, value1) == 280, "ZVNetCaptureParam layout");
static_assert(offsetof(ZVNetQueryLogParam, result_cb) == 16, "ZVNetQueryLogParam layout");
static_assert(sizeof(ZVNetImportParam) == 40, "ZVNetImportParam layout");
static_assert(offsetof(ZVNetExportBackupParam, data_cb) == 8, "ZVNetExportBackupParam layout");

namespace {

// Builds the task on the live connection and runs its start step; a refused start
// frees the half-built task (nothing of it was queued) and answers null.
template <class T, class Start> T *start_task(ZVNetConnection *handle, const void *record, Start &&start) {
    // This check has to come before start runs: most callers' lambdas dereference the same record
    // they pass here and don't test it themselves.
    if (!record)
        return nullptr;
    // Turns the caller's raw handle into a counted reference, which the task is then built around.
    // A handle that yields no connection ends the start before any task exists.
    auto conn = zvnet::find_connection(handle);
    if (!conn)
        return nullptr;
    auto task = std::make_shared<T>(conn);
    if (!start(*task)) {
        // The count decides how a refused task goes away. If start had already queued workers when
        // it answered false, Stop runs first, while this function still holds its reference; with
        // a count of zero the task is simply dropped on return.
        if (task->workers_queued() > 0)
            task->Stop();
        return nullptr;
    }
    // Registration comes last, so a refused start leaves no registry entry to withdraw. The raw
    // address is the key and the shared pointer goes in with it.
    zvnet::register_task(task.get(), task);
    // The local reference ends here. The caller gets only the bare address, which serves as the
    // handle for later lookups and for the matching stop call.
    return task.get();
}

// Common body of the task stops, with three outcomes. A task of the expected kind is stopped and
// the caller's pointer cleared; a live task of another kind is logged and left alone; an unknown
// handle is logged and cleared. T comes from the handle argument but kind is passed separately, so
// each export must name the kind that belongs to its task type.
template <class T> void stop_task(const char *name, T **handle, task_kind kind) {
    // A second stop through the same variable ends here without a log line, since the first one
    // set it to null.
    if (!handle || !*handle)
        return;
    auto task = zvnet::take_task_as<T>(*handle, kind);
    if (!task) {
        // The failed take alone doesn't say why it failed, so this second lookup separates a live
        // task of the wrong kind from a handle that is not known at all.
        if (zvnet::is_live_task(*handle)) {
            // A live task of another kind stays the caller's.
            LogPrint(zvnet::log_err, zvnet::log_cat_wrapper, "%s: not a %s task\n", name,
                     zvnet::task_socket_name(kind));
            // Returns without touching *handle: clearing it could lose the caller's only pointer
            // to a task that is still running and still needs its own stop call.
            return;
        }
        // Nothing live stands behind this value, so it is cleared and a repeated call with the
        // same variable becomes a no-op.
        LogPrint(zvnet::log_err, zvnet::log_cat_wrapper, "%s: unknown task handle\n", name);
        *handle = nullptr;
        return;
    }
    // Stop comes before the reference is released and before the caller's pointer is cleared. Once
    // the caller sees null, the workers have therefore been joined. The call blocks for as long as
    // that takes.
    task->Stop();
    task.reset(); // the workers let go of it before the stop returned
    *handle = nullptr;
}

// Lets one Start serve the three playback records. The caller's record is laid over the front of a
// zeroed V2 record, so every field it lacks reads as zero. A plain record fills bytes 0 to 63 and
// leaves 288 at zero; an Ex record fills 80 and leaves 272. The record arrives untyped and len is
// not checked, so len must be the true size of the caller's record and no more than 352.
ZVNetRecordPlayTask *start_record_play(ZVNetConnection *conn, const void *record, size_t len) {
    return start_task<ZVNetRecordPlayTask>(conn, record, [&](ZVNetRecordPlayTask &t) {
        ZVNetRecordPlayParamV2 v2{};
        // Only len bytes are read. Treating a 64-byte plain record as a V2 one through a cast
        // would read 288 bytes past its end. The null test in start_task has already passed when
        // this lambda runs.
        std::memcpy(&v2, record, len);
        return t.Start(v2);
    });
}

// Same widening as start_record_play, for two upgrade records: a plain one fills 32 of the 80
// bytes, and the remaining 48, camera_mask among them, stay zero. The same demand on len applies.
ZVNetUpgradeTask *start_upgrade(ZVNetConnection *conn, const void *record, size_t len) {
    return start_task<ZVNetUpgradeTask>(conn, record, [&](ZVNetUpgradeTask &t) {
        ZVNetRemoteUpgradeParamEx ex{};
        std::memcpy(&ex, record, len);
        return t.Start(ex);
    });
}

// Preview doesn't go through start_task, because the caller receives a subscriber made by
// Subscribe and not a task of its own. For the same reason its stop uses Unsubscribe in place of
// stop_task. Both preview exports meet here with a V1 record.
ZVNetPreviewSubscriber *start_preview(ZVNetConnection *handle, const ZVNetPreviewParamV1 &param) {
    auto conn = zvnet::find_connection(handle);
    return conn ? ZVNetPreviewTask::Subscribe(conn, param) : nullptr;
}

} // namespace

extern "C" {

// ---- preview ----
ZVNET_API ZVNetPreviewSubscriber *ZVNetStartPreview(ZVNetConnection *conn, const ZVNetPreviewParam *param) {
    // The lambda spells out its return type because one branch returns nullptr and the other a
    // subscriber pointer; the compiler can't deduce a single type from the two.
    return export_guard("ZVNetStartPreview", static_cast<ZVNetPreviewSubscriber *>(nullptr),
                        [&]() -> ZVNetPreviewSubscriber * {
                            if (!param)
                                return nullptr;
                            // Zeroed first and then given the caller's record as base, so the
                            // fields that only V1 callers can set read as zero.
                            ZVNetPreviewParamV1 v1{};
                            v1.base = *param;
                            return start_preview(conn, v1);
                        });
}

ZVNET_API ZVNetPreviewSubscriber *ZVNetStartPreviewV1(ZVNetConnection *conn,
                                                      const ZVNetPreviewParamV1 *param) {
    // The caller's V1 record goes on by reference with no widening. A null record answers null
    // before the connection is looked up.
    return export_guard(
        "ZVNetStartPreviewV1", static_cast<ZVNetPreviewSubscriber *>(nullptr),
        [&]() -> ZVNetPreviewSubscriber * { return param ? start_preview(conn, *param) : nullptr; });
}

// Unlike the task stops, this one also needs the connection, since a subscriber is removed from
// the connection it belongs to. If conn is null, nothing happens and *handle keeps its value.
ZVNET_API void ZVNetStopPreview(ZVNetConnection *conn, ZVNetPreviewSubscriber **handle) {
    export_guard_void("ZVNetStopPreview", [&] {
        if (!conn || !handle || !*handle)
            return;
        if (!ZVNetPreviewTask::Unsubscribe(conn, *handle)) {
            LogPrint(zvnet::log_err, zvnet::log_cat_wrapper, "ZVNetStopPreview: unknown subscriber handle\n");
            // Asked only after Unsubscribe has failed. A subscriber that is still live keeps the
            // caller's pointer intact; one that is found nowhere falls through to the line that
            // clears it, as a successful stop does.
            if (zvnet::find_preview_subscriber(*handle))
                return; // a live subscriber of another connection stays the caller's
        }
        *handle = nullptr;
    });
}

// ---- playback ----
ZVNET_API ZVNetRecordPlayTask *ZVNetStartRecordPlay(ZVNetConnection *conn,
                                                    const ZVNetRecordPlayParam *param) {
    // The record loses its type on the way to start_record_play, so the size given here must be
    // that of this export's own parameter type.
    return export_guard("ZVNetStartRecordPlay", static_cast<ZVNetRecordPlayTask *>(nullptr),
                        [&] { return start_record_play(conn, param, sizeof(ZVNetRecordPlayParam)); });
}

ZVNET_API ZVNetRecordPlayTask *ZVNetStartRecordPlayEx(ZVNetConnection *conn,
                                                      const ZVNetRecordPlayParamEx *param) {
    return export_guard("ZVNetStartRecordPlayEx", static_cast<ZVNetRecordPlayTask *>(nullptr),
                        [&] { return start_record_play(conn, param, sizeof(ZVNetRecordPlayParamEx)); });
}

ZVNET_API ZVNetRecordPlayTask *ZVNetStartRecordPlayV2(ZVNetConnection *conn,
                                                      const ZVNetRecordPlayParamV2 *param) {
    // Copies all 352 bytes, so no field is left at its zero default.
    return export_guard("ZVNetStartRecordPlayV2", static_cast<ZVNetRecordPlayTask *>(nullptr),
                        [&] { return start_record_play(conn, param, sizeof(ZVNetRecordPlayParamV2)); });
}

ZVNET_API void ZVNetReqRecordData(ZVNetRecordPlayTask *task) {
    export_guard_void("ZVNetReqRecordData", [&] {
        // The lookup checks both handle and kind, and leaves the task registered. A handle that
        // doesn't match is ignored without a log entry, unlike in stop_task, so the caller gets no
        // sign that the request went nowhere.
        if (auto t = zvnet::find_task_as<ZVNetRecordPlayTask>(task, task_kind::playback))
            t->RequestData();
    });
}

ZVNET_API void ZVNetStopRecordPlay(ZVNetRecordPlayTask **handle) {
    export_guard_void("ZVNetStopRecordPlay",
                      [&] { stop_task("ZVNetStopRecordPlay", handle, task_kind::playback); });
}

// ---- talk ----
ZVNET_API ZVNetDualtalkTask *ZVNetStartDualtalk(ZVNetConnection *conn, const ZVNetDualtalkParam *param) {
    return export_guard("ZVNetStartDualtalk", static_cast<ZVNetDualtalkTask *>(nullptr), [&] {
        // Dereferencing param inside the lambda relies on start_task, which runs the lambda only
        // after it has found the record non-null. The other starts written this way depend on the
        // same order.
        return start_task<ZVNetDualtalkTask>(conn, param,
                                             [&](ZVNetDualtalkTask &t) { return t.Start(*param); });
    });
}

// A null frame is dropped before the lookup, and a handle that isn't a talk task is ignored. The
// function returns nothing, so neither case is reported to the caller.
ZVNET_API void ZVNetSendDualtalkData(ZVNetDualtalkTask *task, const ZVNetDualtalkFrame *frame) {
    export_guard_void("ZVNetSendDualtalkData", [&] {
        if (!frame)
            return;
        if (auto t = zvnet::find_task_as<ZVNetDualtalkTask>(task, task_kind::talk))
            t->SendData(*frame);
    });
}

ZVNET_API void ZVNetStopDualtalk(ZVNetDualtalkTask **handle) {
    export_guard_void("ZVNetStopDualtalk", [&] { stop_task("ZVNetStopDualtalk", handle, task_kind::talk); });
}

// ---- upgrade ----
ZVNET_API ZVNetUpgradeTask *ZVNetStartRemoteUpgrade(ZVNetConnection *conn,
                                                    const ZVNetRemoteUpgradeParam *param) {
    return export_guard("ZVNetStartRemoteUpgrade", static_cast<ZVNetUpgradeTask *>(nullptr),
                        [&] { return start_upgrade(conn, param, sizeof(ZVNetRemoteUpgradeParam)); });
}

ZVNET_API ZVNetUpgradeTask *ZVNetStartRemoteUpgradeEx(ZVNetConnection *conn,
                                                      const ZVNetRemoteUpgradeParamEx *param) {
    // The full 80 bytes are copied, which makes this the upgrade start that can carry a
    // camera_mask.
    return export_guard("ZVNetStartRemoteUpgradeEx", static_cast<ZVNetUpgradeTask *>(nullptr),
                        [&] { return start_upgrade(conn, param, sizeof(ZVNetRemoteUpgradeParamEx)); });
}

ZVNET_API void ZVNetStopRemoteUpgrade(ZVNetUpgradeTask **handle) {
    export_guard_void("ZVNetStopRemoteUpgrade",
                      [&] { stop_task("ZVNetStopRemoteUpgrade", handle, task_kind::upgrade); });
}

// ---- download ----
ZVNET_API ZVNetDownloadTask *ZVNetStartDownloadByFile(ZVNetConnection *conn,
                                                      const ZVNetDownloadByFileParam *param) {
    return export_guard("ZVNetStartDownloadByFile", static_cast<ZVNetDownloadTask *>(nullptr), [&] {
        // StartByFile takes the pointer itself where most starts take a reference; it is still
        // never null here, because start_task has tested it.
        return start_task<ZVNetDownloadTask>(conn, param,
                                             [&](ZVNetDownloadTask &t) { return t.StartByFile(param); });
    });
}

ZVNET_API ZVNetDownloadTask *ZVNetStartDownloadByTime(ZVNetConnection *conn,
                                                      const ZVNetDownloadByTimeParam *param) {
    return export_guard("ZVNetStartDownloadByTime", static_cast<ZVNetDownloadTask *>(nullptr), [&] {
        return start_task<ZVNetDownloadTask>(conn, param,
                                             [&](ZVNetDownloadTask &t) { return t.StartByTime(param); });
    });
}

// Stops downloads begun by file and by time alike: both starts create the same task type, and it
// is registered under one kind.
ZVNET_API void ZVNetStopDownloadFile(ZVNetDownloadTask **handle) {
    export_guard_void("ZVNetStopDownloadFile",
                      [&] { stop_task("ZVNetStopDownloadFile", handle, task_kind::download); });
}

// ---- thumbnails ----
ZVNET_API ZVNetPlaybackThumbnailTask *
ZVNetStartGetPlaybackThumbnails(ZVNetConnection *conn, const ZVNetPlaybackThumbnailsParam *param) {
    return export_guard("ZVNetStartGetPlaybackThumbnails", static_cast<ZVNetPlaybackThumbnailTask *>(nullptr),
                        [&] {
                            return start_task<ZVNetPlaybackThumbnailTask>(
                                conn, param, [&](ZVNetPlaybackThumbnailTask &t) { return t.Start(*param); });
                        });
}

ZVNET_API void ZVNetStopGetPlaybackThumbnails(ZVNetPlaybackThumbnailTask **handle) {
    export_guard_void("ZVNetStopGetPlaybackThumbnails",
                      [&] { stop_task("ZVNetStopGetPlaybackThumbnails", handle, task_kind::thumbnail); });
}

// Channel thumbnails have a task type and a kind separate from playback thumbnails, so each needs
// its own stop. A handle passed to the other one by a cast is refused as a live task of another
// kind.
ZVNET_API ZVNetChannelThumbnailTask *
ZVNetStartGetChannelThumbnails(ZVNetConnection *conn, const ZVNetChannelThumbnailsParam *param) {
    return export_guard("ZVNetStartGetChannelThumbnails", static_cast<ZVNetChannelThumbnailTask *>(nullptr),
                        [&] {
                            return start_task<ZVNetChannelThumbnailTask>(
                                conn, param, [&](ZVNetChannelThumbnailTask &t) { return t.Start(*param); });
                        });
}

ZVNET_API void ZVNetStopGetChannelThumbnails(ZVNetChannelThumbnailTask **handle) {
    export_guard_void("ZVNetStopGetChannelThumbnails", [&] {
        stop_task("ZVNetStopGetChannelThumbnails", handle, task_kind::channel_thumbnail);
    });
}

// ---- timing ----
ZVNET_API ZVNetTimingTask *ZVNetStartTiming(ZVNetConnection *conn, const ZVNetTimingParam *param) {
    return export_guard("ZVNetStartTiming", static_cast<ZVNetTimingTask *>(nullptr), [&] {
        return start_task<ZVNetTimingTask>(conn, param, [&](ZVNetTimingTask &t) { return t.Start(*param); });
    });
}

ZVNET_API void ZVNetStopTiming(ZVNetTimingTask **handle) {
    export_guard_void("ZVNetStopTiming", [&] { stop_task("ZVNetStopTiming", handle, task_kind::timing); });
}

// ---- capture ----
ZVNET_API ZVNetAsyncCaptureTask *ZVNetAsyncCapture(ZVNetConnection *conn, const ZVNetCaptureParam *param) {
    // Takes the same record as ZVNetCapture, but answers with a task handle that has to be given
    // to ZVNetStopCapture, where ZVNetCapture answers with an int and leaves nothing to stop.
    return export_guard("ZVNetAsyncCapture", static_cast<ZVNetAsyncCaptureTask *>(nullptr), [&] {
        return start_task<ZVNetAsyncCaptureTask>(conn, param,
                                                 [&](ZVNetAsyncCaptureTask &t) { return t.Start(*param); });
    });
}

ZVNET_API void ZVNetStopCapture(ZVNetAsyncCaptureTask **handle) {
    export_guard_void("ZVNetStopCapture",
                      [&] { stop_task("ZVNetStopCapture", handle, task_kind::async_capture); });
}

// ---- pictures ----
ZVNET_API ZVNetPictureTask *ZVNetStartGetPicture(ZVNetConnection *conn, const ZVNetGetPictureParam *param) {
    return export_guard("ZVNetStartGetPicture", static_cast<ZVNetPictureTask *>(nullptr), [&] {
        return start_task<ZVNetPictureTask>(conn, param,
                                            [&](ZVNetPictureTask &t) { return t.Start(*param); });
    });
}

ZVNET_API void ZVNetStopGetPicture(ZVNetPictureTask **handle) {
    export_guard_void("ZVNetStopGetPicture",
                      [&] { stop_task("ZVNetStopGetPicture", handle, task_kind::picture); });
}

// ---- alarms ----
ZVNET_API ZVNetAlarmRequestTask *ZVNetStartAlarmRequestInfo(ZVNetConnection *conn,
                                                            const ZVNetAlarmRequestParam *param) {
    return export_guard("ZVNetStartAlarmRequestInfo", static_cast<ZVNetAlarmRequestTask *>(nullptr), [&] {
        return start_task<ZVNetAlarmRequestTask>(conn, param,
                                                 [&](ZVNetAlarmRequestTask &t) { return t.Start(*param); });
    });
}

ZVNET_API void ZVNetStopAlarmRequestInfo(ZVNetAlarmRequestTask **handle) {
    export_guard_void("ZVNetStopAlarmRequestInfo",
                      [&] { stop_task("ZVNetStopAlarmRequestInfo", handle, task_kind::alarm); });
}

ZVNET_API ZVNetAlarmParamTask *ZVNetStartAlarmParamInfo(ZVNetConnection *conn,
                                                        const ZVNetAlarmParamInfoParam *param) {
    return export_guard("ZVNetStartAlarmParamInfo", static_cast<ZVNetAlarmParamTask *>(nullptr), [&] {
        return start_task<ZVNetAlarmParamTask>(conn, param,
                                               [&](ZVNetAlarmParamTask &t) { return t.Start(*param); });
    });
}

// Sends a message through a task that ZVNetStartAlarmParamInfo returned, so it is of use only
// between that start and its stop. Null messages and handles of another kind are dropped silently.
ZVNET_API void ZVNetSendAlarmParamJson(ZVNetAlarmParamTask *task, const ZVNetAlarmParamJson *message) {
    export_guard_void("ZVNetSendAlarmParamJson", [&] {
        if (!message)
            return;
        if (auto t = zvnet::find_task_as<ZVNetAlarmParamTask>(task, task_kind::alarm_param))
            t->SendJson(*message);
    });
}

ZVNET_API void ZVNetStopAlarmParamInfo(ZVNetAlarmParamTask **handle) {
    export_guard_void("ZVNetStopAlarmParamInfo",
                      [&] { stop_task("ZVNetStopAlarmParamInfo", handle, task_kind::alarm_param); });
}

// ---- synchronous exchanges ----
ZVNET_API int ZVNetCapture(ZVNetConnection *conn, const ZVNetCaptureParam *param) {
    return export_guard("ZVNetCapture", 0, [&] {
        // The synchronous exchanges create no task and register nothing. The result of the
        // connection lookup and the caller's record are passed on untested, so run_sync_operation
        // has to cope with null in either. The sync_kind must fit the record type it is paired
        // with.
        return zvnet::run_sync_operation(zvnet::sync_kind::capture, zvnet::find_connection(conn), param);
    });
}

ZVNET_API int ZVNetQueryLog(ZVNetConnection *conn, const ZVNetQueryLogParam *param) {
    return export_guard("ZVNetQueryLog", 0, [&] {
        return zvnet::run_sync_operation(zvnet::sync_kind::query_log, zvnet::find_connection(conn), param);
    });
}

ZVNET_API int ZVNetRemoteParamImportNew(ZVNetConnection *conn, const ZVNetImportParam *param) {
    return export_guard("ZVNetRemoteParamImportNew", 0, [&] {
        return zvnet::run_sync_operation(zvnet::sync_kind::import_param, zvnet::find_connection(conn), param);
    });
}

ZVNET_API int ZVNetExportBackupNew(ZVNetConnection *conn, const ZVNetExportBackupParam *param) {
    return export_guard("ZVNetExportBackupNew", 0, [&] {
        return zvnet::run_sync_operation(zvnet::sync_kind::export_backup, zvnet::find_connection(conn),
                                         param);
    });
}

} // extern "C"
