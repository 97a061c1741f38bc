#include "tasks/tasks.h"

#include "base/io_context_pool.h"
#include "base/zv_frame_head.h"
#include "media/media_requests.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/task_interface.h"
#include "tasks/thumbnail_tasks.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using zvnet::get_task_settings;
using zvnet::task_base;

namespace {

// Call-site numbers of the stops' kill-socket log lines.
enum kill_line : int {
    kKillUpgrade = 103,
    kKillDownload = 104,
    kKillThumbnail = 105,
    kKillChannelThumbnail = 106,
    kKillTiming = 107,
    kKillPicture = 108,
    kKillCapture = 109,
    kKillAlarm = 110,
    kKillAlarmParam = 111,
};

constexpr int kStopReleases = 5;
constexpr uint16_t kAlarmParamMain = 283;
constexpr const char *kAlarmHttpTag = "/API/AI/processAlarm/Get";
constexpr size_t kDownloadTimeRead = 368;
constexpr size_t kDownloadRequestHead = 24; // the request payload before its items

int queued(task_base &t) {
    return zvnet::queue_task_workers(t) ? 1 : 0;
}

// A logged-in connection: the killed socket or the stop event ends the worker, so its
// end event comes. Otherwise the worker may be parked on the login wait: signal the
// event in its place and give it the settled time. The caller still joins it.
void wait_end_or_linger(task_base &t, int worker) {
    if (t.connection().logged_in()) {
        t.wait_worker_end(worker);
        return;
    }
    t.end_event(worker).set();
    std::this_thread::sleep_for(std::chrono::milliseconds(get_task_settings().logged_out_stop_wait_ms));
}

// A stop from inside one of the task's callbacks cannot wait for the worker, which goes
// on once the callback returns: from then on nothing reaches the caller. A stop from
// elsewhere lets the worker's last reports through and closes the gate after the join.
void close_gate_early(task_base &t, zvnet::callback_gate &gate) {
    if (t.cannot_wait())
        gate.close();
}

// The stop of the kinds that only clear the flag and kill the socket.
void stop_simple(task_base &t, int line) {
    const bool was_running = t.running.exchange(false);
    t.stop_event.set();
    t.kill_socket(line);
    if (was_running)
        wait_end_or_linger(t, 0);
    t.join_workers();
}

} // namespace

// ---- upgrade ----
int ZVNetUpgradeTask::Start(const ZVNetRemoteUpgradeParamEx &p) {
    if (!p.base.path)
        return 0;
    path = p.base.path;
    param = p;
    param.base.path = path.c_str();
    cancel.store(false);
    running.store(true);
    return queued(*this);
}

void ZVNetUpgradeTask::Stop() {
    gate.close();
    {
        std::lock_guard<std::mutex> l(lock());
        cancel.store(true);
        kill_socket(kKillUpgrade);
    }
    running.store(false);
    stop_event.set();
    wait_worker_end(0);
    join_workers();
}

// ---- download ----
void ZVNetDownloadTask::copy_common(const uint8_t *back, const char *pass) {
    if (back)
        std::memcpy(back_info.data(), back, back_info.size());
    password = pass ? pass : "";
}

int ZVNetDownloadTask::StartByFile(const ZVNetDownloadByFileParam *p) {
    if (!p || !p->items || !p->names || p->count <= 0)
        return 0;
    size_t item_size;
    if (p->item_kind == 1)
        item_size = 28;
    else if (p->item_kind == 2)
        item_size = 48;
    else
        return 0;
    // The items go to the device in one request: no more than its message carries.
    if (size_t(p->count) > (zvnet::kMediaMsgMaxSize - kDownloadRequestHead) / item_size)
        return 0;
    const size_t n = size_t(p->count);
    const auto *src = static_cast<const uint8_t *>(p->items);
    items.assign(src, src + n * item_size);
    names.assign(p->names, p->names + n * zvnet::download_name_len);
    copy_common(p->back_info, p->password);
    by_time = false;
    by_file_param = *p;
    by_file_param.items = items.data();
    by_file_param.names = names.data();
    by_file_param.back_info = p->back_info ? back_info.data() : nullptr;
    by_file_param.password = p->password ? password.c_str() : nullptr;
    http.key_fetcher.Reset();
    running.store(true);
    return queued(*this);
}

int ZVNetDownloadTask::StartByTime(const ZVNetDownloadByTimeParam *p) {
    if (!p)
        return 0;
    static_assert(kDownloadTimeRead <= sizeof(ZVNetDownloadByTimeParam), "download record");
    std::memcpy(&by_time_param, p, kDownloadTimeRead);
    by_time_param.file_name[sizeof by_time_param.file_name - 1] = 0;
    copy_common(p->back_info, p->password);
    by_time = true;
    by_time_param.back_info = p->back_info ? back_info.data() : nullptr;
    by_time_param.password = p->password ? password.c_str() : nullptr;
    http.key_fetcher.Reset();
    running.store(true);
    return queued(*this);
}

void ZVNetDownloadTask::Stop() {
    gate.close();
    http.cancel_fetch();
    stop_simple(*this, kKillDownload);
}

// ---- thumbnails ----
bool zvnet::thumbnail_job::copy_from(const ZVNetThumbnailsParam &p, size_t item_slot) {
    if (!p.folder || std::strlen(p.folder) > zvnet::thumbnail_folder_max || !*p.folder)
        return false;
    // The items go to the device in one request: no more than its message carries.
    if (p.count < 0 || size_t(p.count) > zvnet::kMediaMsgMaxSize / item_slot || (p.count > 0 && !p.items))
        return false;
    // The first item's size is the size of every item; one larger than the slot
    // would not fit it.
    const uint32_t size =
        p.count > 0 ? zvnet::rd32(static_cast<const uint8_t *>(p.items)) : uint32_t(item_slot);
    if (size < 4 || size > item_slot)
        return false;
    if (!zvnet::CreateDirectoryPath(p.folder))
        return false;
    slot = item_slot;
    items.assign(size_t(p.count) * slot, 0);
    const auto *src = static_cast<const uint8_t *>(p.items);
    for (int32_t i = 0; i < p.count; ++i)
        std::memcpy(&items[size_t(i) * slot], src + size_t(i) * size, size);
    folder = p.folder;
    count = p.count;
    picture_cb = p.picture_cb;
    user_data = p.user_data;
    format = p.format;
    return true;
}

int ZVNetPlaybackThumbnailTask::Start(const ZVNetPlaybackThumbnailsParam &p) {
    if (!job.copy_from(p, zvnet::record_item_slot))
        return 0;
    attempts = 3;
    items_done = 0;
    running.store(true);
    return queued(*this);
}

void ZVNetPlaybackThumbnailTask::Stop() {
    close_gate_early(*this, gate);
    const bool was_running = running.exchange(false);
    stop_event.set();
    kill_socket(kKillThumbnail);
    if (was_running)
        wait_end_or_linger(*this, 0);
    picture_event.set();
    wait_worker_end(1);
    join_workers();
    gate.close();
}

int ZVNetChannelThumbnailTask::Start(const ZVNetChannelThumbnailsParam &p) {
    if (!job.copy_from(p, zvnet::channel_item_slot))
        return 0;
    attempts = 3;
    items_done = 0;
    running.store(true);
    return queued(*this);
}

void ZVNetChannelThumbnailTask::Stop() {
    close_gate_early(*this, gate);
    stop_simple(*this, kKillChannelThumbnail);
    gate.close();
}

// ---- timing ----
int ZVNetTimingTask::Start(const ZVNetTimingParam &p) {
    callback = p.callback;
    user_data = p.user_data;
    if (p.block) {
        const auto *src = static_cast<const uint8_t *>(p.block);
        // The size field is all we know of the record: one larger than a media message
        // can carry is no record of ours, and copying it would read far past it.
        const uint32_t size = zvnet::rd32(src);
        if (size > zvnet::kMediaMsgMaxSize)
            return 0;
        const size_t len = std::max<size_t>(size, 4);
        block.assign(src, src + len);
    }
    running.store(true);
    return queued(*this);
}

void ZVNetTimingTask::Stop() {
    close_gate_early(*this, gate);
    stop_simple(*this, kKillTiming);
    gate.close();
}

// ---- capture ----
int ZVNetAsyncCaptureTask::Start(const ZVNetCaptureParam &p) {
    param = p;
    running.store(true);
    return queued(*this);
}

void ZVNetAsyncCaptureTask::Stop() {
    running.store(false);
    kill_socket(kKillCapture);
    stop_event.set();
    wait_worker_end(0);
    join_workers();
}

// ---- pictures ----
int ZVNetPictureTask::Start(const ZVNetGetPictureParam &p) {
    if (p.request) {
        const auto *src = static_cast<const uint8_t *>(p.request);
        request_len = std::min<size_t>(std::max<size_t>(zvnet::rd32(src), 4), zvnet::picture_request_max);
        std::memcpy(request.data(), src, request_len);
    }
    reply_word160 = connection().reply_word160();
    data_cb = p.data_cb;
    msg_cb = p.msg_cb;
    user_data = p.user_data;
    attempts = 3;
    running.store(true);
    return queued(*this);
}

void ZVNetPictureTask::Stop() {
    close_gate_early(*this, gate);
    stop_simple(*this, kKillPicture);
    gate.close();
}

// ---- alarm polling ----
ZVNetAlarmRequestTask::ZVNetAlarmRequestTask(std::shared_ptr<ZVNetConnection> c)
    : task_base(zvnet::task_kind::alarm, std::move(c)) {}

ZVNetAlarmRequestTask::~ZVNetAlarmRequestTask() = default;

int ZVNetAlarmRequestTask::Start(const ZVNetAlarmRequestParam &p) {
    retries.store(0x7FFFFFFF);
    link_up.store(0);
    if (!p.data_cb)
        return 0;
    param.data_cb = p.data_cb;
    param.status_cb = p.status_cb;
    param.user_data = p.user_data;
    running.store(true);
    if (http && zvnet::io_context_pool::instance().running())
        http->stop(kAlarmHttpTag);
    http = std::make_shared<zv::http_post_client>(kAlarmHttpTag);
    return queued(*this);
}

void ZVNetAlarmRequestTask::Stop() {
    close_gate_early(*this, gate);
    running.store(false);
    link_up.store(0);
    stop_event.set();
    // The client's stop runs on the I/O thread; without one there is nothing under way.
    if (http && zvnet::io_context_pool::instance().running())
        http->stop(kAlarmHttpTag);
    kill_socket(kKillAlarm);
    wait_worker_end(0);
    join_workers();
    gate.close();
}

// ---- alarm parameters ----
int ZVNetAlarmParamTask::Start(const ZVNetAlarmParamInfoParam &p) {
    if (!p.data_cb)
        return 0;
    param = p;
    running.store(true);
    return queued(*this);
}

void ZVNetAlarmParamTask::SendJson(const ZVNetAlarmParamJson &m) {
    // Never past the text's terminator, whatever the length says.
    std::string text;
    if (!running.load() || !link_up.load() || (m.length > 0 && !m.json) ||
        !zvnet::JsonRequestBytes(reinterpret_cast<const uint8_t *>(m.json), uint32_t(m.length), text))
        return;
    const uint32_t len = uint32_t(text.size());
    zvnet::MediaMsgHead h;
    h.main = kAlarmParamMain;
    h.size = len;
    h.seq = zvnet::next_media_request_seq();
    std::vector<uint8_t> msg(zvnet::kMediaHeadLen + len);
    h.Write(msg.data());
    if (len)
        std::memcpy(msg.data() + zvnet::kMediaHeadLen, text.data(), len);
    {
        std::lock_guard<std::mutex> l(lock());
        send_queue.push_back(std::move(msg));
    }
    send_sem.release(1);
}

void ZVNetAlarmParamTask::Stop() {
    close_gate_early(*this, gate);
    running.store(false);
    stop_event.set();
    kill_socket(kKillAlarmParam);
    wait_worker_end(0);
    for (int i = 0; i < kStopReleases; ++i)
        send_sem.release(1);
    wait_worker_end(1);
    join_workers();
    gate.close();
    std::lock_guard<std::mutex> l(lock());
    send_queue.clear();
}
