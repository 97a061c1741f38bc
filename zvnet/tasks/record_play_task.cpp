/*
 * Plays a recorded time range from a device and hands its frames to the caller's callback. Start
 * stores the request and queues a worker, which waits for a login, picks a road and makes pass
 * after pass until run is cleared. On the media port that worker receives while a second one sends
 * queued messages; on the HTTP road a stream client calls back with frames. A callback result of 0
 * holds the stream and RequestData lets it go on. request_lock guards the request state and
 * queue_lock the queue; where both are held, request_lock is taken first.
 */
#include "tasks/record_play_task.h"

#include "base/log.h"
#include "platform/window_message.h"
#include "session/connection.h"
#include "tasks/task_interface.h"

#include <cstring>
#include <ctime>

using zvnet::task_road;

namespace {

constexpr int kKillPlayback = 101;
constexpr int kKillPlaybackSend = 112;
constexpr uint16_t kOpenMain = 121;
constexpr uint16_t kDataMain = 122;
constexpr uint16_t kDataRequestSub = 121;
constexpr uint16_t kHoldSub = 122;
constexpr uint16_t kControlMain = 124;
constexpr uint16_t kKeepAliveMain = 32;
constexpr int kPlaybackRecvBuffer = 0x10000;
constexpr int kRequestFrameCount = 200;
constexpr int32_t kSenderWakeAtClose = 100;
constexpr int32_t kSenderWakeAtStop = 5;

// Packet kinds (kind byte on the packet road, marker word on the whole-frame road).
enum pack_kind : int {
    kind_repos = 1,
    kind_no_data = 2,
    kind_range_end = 4,
    kind_repos_other = 7,
    kind_no_bandwidth = 68,
};

bool key_frame_mode(int m) {
    return m >= 1 && m <= 9;
}
bool reverse_mode(int m) {
    return m >= 20 && m <= 26;
}

std::string time_text(uint64_t us) {
    std::string s;
    zvnet::FormatDateTimeUs(us, s);
    return s;
}

} // namespace

namespace zvnet {

const char *play_mode_name(int mode) {
    static const char *const kForward[] = {"normal",   "I continuous", "I skip 1", "I skip 2", "I skip 3",
                                           "I skip 4", "I skip 5",     "I skip 6", "I skip 7", "I skip 8"};
    static const char *const kReverse[] = {"reverse I continuous", "reverse I skip 1", "reverse I skip 2",
                                           "reverse I skip 3",     "reverse I skip 4", "reverse I skip 5",
                                           "reverse I skip 6"};
    if (mode >= 0 && mode <= 9)
        return kForward[mode];
    if (mode >= 10 && mode <= 19)
        return "empty";
    if (reverse_mode(mode))
        return kReverse[mode - 20];
    return "err msg";
}

// The sign gives the direction: forward mode 3 gives 3, while reverse modes run from 20, giving
// -1, to 26, giving -7. A mode outside both ranges gives 0, like normal play.
int play_mode_speed(int mode) {
    if (mode >= 0 && mode <= 9)
        return mode;
    if (reverse_mode(mode))
        return 19 - mode;
    return 0;
}

} // namespace zvnet

ZVNetRecordPlayTask::ZVNetRecordPlayTask(std::shared_ptr<ZVNetConnection> c)
    : task_base(zvnet::task_kind::playback, c), settings(zvnet::get_task_settings()), http(c) {}

ZVNetRecordPlayTask::~ZVNetRecordPlayTask() = default;

// All state is set before the worker is queued, because Run may read it at once on another thread.
// The result is 1 when the worker was queued and 0 when not.
int ZVNetRecordPlayTask::Start(const ZVNetRecordPlayParamV2 &p) {
    param = p;
    resume_us_ = 0;
    run.store(true);
    {
        std::lock_guard<std::mutex> l(queue_lock);
        accepting = false;
    }
    {
        std::lock_guard<std::mutex> l(request_lock);
        // Counts the first request as outstanding, so ReceiveFrames sends it as soon as a link is
        // open.
        data_requested = true;
        end_of_data = false;
    }
    last_head_.fill(0);
    mode_switch_marker_ = p.ex.base.options[2];
    seek_marker_ = p.ex.base.options[3];
    http.key_fetcher.Reset();
    running.store(true);
    return queue_worker(0, [](zvnet::task_base &t) { static_cast<ZVNetRecordPlayTask &>(t).Run(); }) ? 1 : 0;
}

// ---- notifications ----

void ZVNetRecordPlayTask::LogLine(const char *what) {
    if (zvnet::log_enabled(zvnet::gEnableRecordPlayStatus))
        zvnet::LogPrintTimestamped("%s ch:%d recordplay=%p %s\n", conn().login_info().log_dev.c_str(),
                                   param.ex.base.channel, static_cast<void *>(this), what);
}

// Each notification has one receiver: the window while no stop is set, else the status callback,
// else the connection, which also hears nothing after a stop. With both a window and a callback
// given, the closing notice of a stop goes to the callback.
void ZVNetRecordPlayTask::Notify(int code, const char *name) {
    LogLine(name);
    const ZVNetRecordPlayParam &b = param.ex.base;
    gate_.pass([&] {
        if (b.hwnd && !stop_event.isSet())
            platform::PostMessageA(b.hwnd, b.msg_id, uintptr_t(code), intptr_t(b.user_data));
        else if (b.status_cb)
            b.status_cb(code, b.user_data);
        else if (!stop_event.isSet())
            zvnet::notify_connection(conn(), code);
    });
}

bool ZVNetRecordPlayTask::FrameCallback(const uint8_t *frame, int size, int &result) {
    // Preset so that a missing callback or a closed gate reads as going on, not as a hold.
    result = 1;
    const ZVNetRecordPlayParam &b = param.ex.base;
    if (!b.frame_cb)
        return false;
    return gate_.pass([&] { result = b.frame_cb(frame, size, b.user_data); });
}

// Runs the frame callback with request_lock released, so the callback can call RequestData, which
// takes that lock, without deadlock. callback_thread_ is set before the release and cleared after
// the lock is back, so other threads can tell that a callback is out. The relock sits in a
// destructor so that it also happens when the callback throws.
void ZVNetRecordPlayTask::FrameCallbackLocked(std::unique_lock<std::mutex> &l, const uint8_t *frame, int size,
                                              int &result) {
    struct relock {
        std::unique_lock<std::mutex> &l;
        std::thread::id &in_callback;
        ~relock() {
            l.lock();
            in_callback = std::thread::id();
        }
    } again{l, callback_thread_};
    callback_thread_ = std::this_thread::get_id();
    l.unlock();
    FrameCallback(frame, size, result);
}

// ---- queued messages and data requests ----

bool ZVNetRecordPlayTask::QueueMessage(uint16_t main, uint16_t sub, const uint8_t *payload, uint32_t size) {
    queued_msg m;
    if (size > m.bytes.size() - zvnet::kMediaHeadLen)
        return false;
    zvnet::task_request_head(conn(), main, sub, size).Write(m.bytes.data());
    if (size)
        std::memcpy(m.bytes.data() + zvnet::kMediaHeadLen, payload, size);
    std::lock_guard<std::mutex> l(queue_lock);
    if (!accepting)
        return false;
    queue.push_back(m);
    queue_sem.release(1);
    return true;
}

// Needs request_lock held. After a range end no request goes out until a frame, a reposition or a
// new start clears end_of_data.
void ZVNetRecordPlayTask::SendRequestLocked() {
    if (end_of_data)
        return;
    data_requested = true;
    QueueMessage(kDataMain, kDataRequestSub, nullptr, 0);
}

// Sends the request that another thread made during a callback. It runs after the callback's own
// result is handled, so a hold and a request leave in that order; the other way round, the late
// hold would stop the data just asked for.
void ZVNetRecordPlayTask::TakePendingLocked() {
    if (!request_pending_)
        return;
    request_pending_ = false;
    SendRequestLocked();
}

void ZVNetRecordPlayTask::RequestData() {
    if (!running.load())
        return;
    if (road_.load() == int(task_road::http_api)) {
        if (!http.frames_arriving.load())
            return;
        std::shared_ptr<zv::stream_client> c;
        {
            std::lock_guard<std::mutex> l(client_mutex_);
            c = client_;
        }
        // A consumer that held the stream with 0 resumes it here.
        if (c)
            c->request_more_outside();
        return;
    }
    std::lock_guard<std::mutex> l(request_lock);
    // Only another thread's request waits for the callback to end. One made inside the callback is
    // queued at once, and a result of 0 from that same callback then holds the stream again.
    if (callback_thread_ != std::thread::id() && callback_thread_ != std::this_thread::get_id())
        request_pending_ = true;
    else
        SendRequestLocked();
}

// ---- the worker ----

void ZVNetRecordPlayTask::Run() {
    // Each pass chooses its road anew after the login, and a lost stream leads straight into the
    // next pass. The loop ends when run is cleared or the wait for a login gives up.
    while (run.load()) {
        if (!zvnet::wait_for_login(
                *this, [this] { Notify(zvnet::record_play_wait_login, "ZVNetMsgRecordPlayWaitLogin"); }))
            break;
        if (zvnet::session_road(conn()) != task_road::media_port) {
            road_.store(int(task_road::http_api));
            HttpPass();
            continue;
        }
        road_.store(int(task_road::media_port));
        Notify(zvnet::record_play_open_stream, "ZVNetMsgRecordPlayOpenStream");
        if (!OpenStream()) {
            Notify(zvnet::record_play_open_fail, "ZVNetMsgRecordPlayOpenStreamFail");
            if (run.load())
                stop_event.wait(settings.retry_after_failure_ms);
            continue;
        }
        Notify(zvnet::record_play_open_success, "ZVNetMsgRecordPlayOpenStreamSuccess");
        const bool sender =
            queue_worker(1, [](zvnet::task_base &t) { static_cast<ZVNetRecordPlayTask &>(t).RunSender(); });
        {
            std::lock_guard<std::mutex> l(queue_lock);
            accepting = sender;
        }
        bool control_queued = false;
        const ZVNetRecordPlayParam &b = param.ex.base;
        const int mode = b.options[1];
        // The play mode travels as the sub number. It is queued before ReceiveFrames queues the
        // first data request, and the queue keeps its order, so the mode is sent first. Normal
        // play, mode 0, sends no control message.
        if (key_frame_mode(mode)) {
            control_queued = QueueMessage(kControlMain, uint16_t(mode), nullptr, 0);
            zvnet::DebugPrint("===zv control remote playback channel:%d, msg:%s, ret:%d\n", b.channel,
                              zvnet::play_mode_name(mode), control_queued ? 1 : 0);
        } else if (reverse_mode(mode)) {
            uint8_t range[16];
            std::memcpy(range, &b.begin, 8);
            std::memcpy(range + 8, &b.end, 8);
            control_queued = QueueMessage(kControlMain, uint16_t(mode), range, sizeof range);
            zvnet::DebugPrint(
                "===zv control remote playback channel:%d, msg:%s, begin:%s, end:%s, result:%d\n", b.channel,
                zvnet::play_mode_name(mode), zvnet::date_time_text(b.begin).c_str(),
                zvnet::date_time_text(b.end).c_str(), control_queued ? 1 : 0);
        }
        if (sender)
            ReceiveFrames(control_queued);
        else
            kill_socket(kKillPlayback);
        Notify(zvnet::record_play_closed, "ZVNetMsgRecordPlayClosed");
        {
            // The closing order matters: accepting goes false before the wakes, so the sender
            // leaves on its next wake without sending what is left. Waiting for its end keeps it
            // off the socket and queue of the next pass.
            std::lock_guard<std::mutex> l(queue_lock);
            accepting = false;
        }
        {
            std::lock_guard<std::mutex> l(request_lock);
            // The next link starts with no request made, so its ReceiveFrames has to send one even
            // if this stream was held.
            data_requested = true;
        }
        queue_sem.release(kSenderWakeAtClose);
        if (sender)
            end_event(1).wait();
        {
            std::lock_guard<std::mutex> l(queue_lock);
            queue.clear();
        }
        // Uses up leftover permits. One left over would wake the next pass's sender, which could
        // find accepting still false and quit at once.
        while (queue_sem.wait(0)) {
        }
        if (!sender && run.load())
            stop_event.wait(settings.retry_after_failure_ms);
    }
    {
        std::lock_guard<std::mutex> l(client_mutex_);
        client_.reset();
    }
    if (stream_) {
        stream_->stop("zv_net_stop_playback");
        stream_.reset();
    }
}

bool ZVNetRecordPlayTask::OpenStream() {
    first_frame_seen_ = false;
    ZVNetRecordPlayParam &b = param.ex.base;
    // Layout: session word at 0, channel at 4, record type at 8, begin at 12, end at 20,
    // options[0] at 28, open_option at 64. The other bytes stay zero.
    uint8_t payload[68] = {};
    zvnet::wr32(payload + 4, uint32_t(b.channel));
    zvnet::wr32(payload + 8, uint32_t(b.record_type));
    {
        std::lock_guard<std::mutex> l(queue_lock);
        if (resume_us_ != 0) {
            // The next open goes on from the last key frame handed out.
            const time_t s = time_t(resume_us_ / 1000000);
            // Whole seconds in UTC: 3,725,900,000 microseconds become 3725 s, a time of 01:02:05.
            // Dropping the fraction makes the new range begin at or before the key frame, not
            // after it.
            std::tm tm{};
            gmtime_r(&s, &tm);
            b.begin.year = uint16_t(tm.tm_year + 1900);
            b.begin.month = uint8_t(tm.tm_mon + 1);
            b.begin.day = uint8_t(tm.tm_mday);
            b.begin.hour = uint8_t(tm.tm_hour);
            b.begin.minute = uint8_t(tm.tm_min);
            b.begin.second = uint8_t(tm.tm_sec);
            b.begin.reserved = 0;
            resume_us_ = 0;
        }
        std::memcpy(payload + 12, &b.begin, 8);
        std::memcpy(payload + 20, &b.end, 8);
    }
    // Bytes 16 to 18 belong to the begin time copied to 12. Only the payload changes, so b.begin
    // stays whole for the range message in Run.
    if (reverse_mode(b.options[1])) {
        payload[16] = 0;
        payload[17] = 0;
        payload[18] = 0;
    }
    payload[28] = b.options[0];
    zvnet::wr32(payload + 64, param.ex.open_option);
    // The session word goes in with the login the link is opened on.
    auto build = [&payload](const ZVNetConnection::login_snapshot &login) {
        zvnet::media_request req;
        req.payload.assign(payload, payload + sizeof payload);
        zvnet::wr32(req.payload.data(), login.desc.reply_word160);
        req.head = zvnet::task_request_head(login.protection, kOpenMain, 0, uint32_t(req.payload.size()));
        return req;
    };
    if (zvnet::log_enabled(zvnet::gEnableRecordPlayStatus))
        zvnet::LogPrintTimestamped("open record %u:%u:%u\n", payload[16], payload[17], payload[18]);
    if (!run.load())
        return false;

    zvnet::media_open_options o;
    o.send_timeout_ms = int(settings.playback_send_timeout_ms);
    o.recv_timeout_ms = int(settings.playback_recv_timeout_ms);
    o.recv_buffer = kPlaybackRecvBuffer;
    o.connect_timeout_ms = int(settings.connect_timeout_ms);
    o.log_tag = "[normal]playback_ch_" + std::to_string(b.channel);
    o.still_wanted = [this] { return run.load(); };
    if (!reply_)
        reply_ = std::make_unique<zvnet::MediaMsgBuffer>();
    const zvnet::media_open_result r = zvnet::open_media_stream(*this, build, *reply_, o);
    if (r.ok()) {
        // Taken from the login the link was opened with, as the connection may have logged in
        // again since. It decides which receive call ReceiveFrames uses.
        sealed_ = r.login.desc.protect_mode == zvnet::kProtectGcm;
        ZVNetDateTime from, to;
        std::memcpy(&from, payload + 12, 8);
        std::memcpy(&to, payload + 20, 8);
        zvnet::DebugPrint("===zv start remote playback channel:%d, begin:%s, end:%s\n", b.channel,
                          zvnet::date_time_text(from).c_str(), zvnet::date_time_text(to).c_str());
        return true;
    }
    // The listed refusals other than 69 clear run and end the task. Result 69 and unlisted results
    // leave it set, and Run tries again after the retry wait. Run adds the open-fail notice in
    // both cases.
    bool ends = true;
    switch (r.result) {
    case 50:
    case 407:
        Notify(zvnet::record_play_no_auth, "ZVNetMsgNoPlaybackAuth");
        break;
    case 68:
        Notify(zvnet::record_play_no_bandwidth, "ZVNetMsgNoBandWidth");
        break;
    case 69:
        Notify(zvnet::record_play_over_max, "ZVNetMsgOverMaxPlaybackNum");
        ends = false; // the device may free a playback: try again
        break;
    case 322:
        Notify(zvnet::record_play_device_playback, "ZVNetMsgRecordPlayDevicePlayback");
        break;
    case 325:
        Notify(zvnet::record_play_hdd_format, "ZVNetMsgRecordPlayHDDFormat");
        break;
    case 360:
        Notify(zvnet::record_play_modify_hdd, "ZVNetMsgIsModifyHdd");
        break;
    case 409:
        Notify(zvnet::record_play_activate_failed, "ZVMetMsgPreviewActivateFaile");
        break;
    default:
        ends = false;
        break;
    }
    if (ends)
        run.store(false);
    return false;
}

// Receives until the link fails, stays silent too long or is stopped. Silence counts only while
// data is requested: after the opening request the count is 1, the first silence asks again and
// makes it 2, and the second ends the stream. Once something has arrived the count restarts at 0,
// so the third silence in a row ends it.
void ZVNetRecordPlayTask::ReceiveFrames(bool control_queued) {
    (void)control_queued; // every confirmation is handled alike, prompted or not
    int timeouts = 0;
    {
        std::lock_guard<std::mutex> l(request_lock);
        if (data_requested) {
            SendRequestLocked();
            timeouts = 1;
        }
    }
    int log_next = 1;
    bool is_repos = false;
    const bool whole_frames = sealed_;
    if (!pack_ && !whole_frames)
        pack_ = std::make_unique<zvnet::MediaPackRecord>();
    bool first_sealed = true;

    auto on_kind = [&](int kind) {
        switch (kind) {
        case kind_repos:
        case kind_repos_other:
            LogLine("Repos OK");
            is_repos = true;
            Reposition();
            log_next = 1;
            break;
        case kind_no_data:
            Notify(zvnet::record_play_no_data, "ZVNetMsgRecordPlayNoData");
            EndNotice();
            break;
        case kind_range_end:
            zvnet::DebugPrint("===zv file_end remote playback channel:%d, type:%c, time:%s\n",
                              param.ex.base.channel, last_head_[4] ? char(last_head_[4]) : '0',
                              time_text(zvnet::frame_time_us(last_head_.data())).c_str());
            Notify(zvnet::record_play_range_end, "ZVNetMsgRecordPlayIFrameEnd");
            EndNotice();
            break;
        case kind_no_bandwidth:
            Notify(zvnet::record_play_no_bandwidth, "ZVNetMsgNoBandWidth");
            break;
        default:
            break;
        }
    };
    auto hand_out = [&](const uint8_t *f, size_t size) {
        if (log_next > 0 && f[4] != 'A') {
            zvnet::DebugPrint("===zv receive remote playback channel:%d, %s, is_repos:%d, type:%c, no:%d, "
                              "time:%lld\n",
                              param.ex.base.channel, time_text(zvnet::frame_time_us(f)).c_str(),
                              is_repos ? 1 : 0, char(f[4]), int(zvnet::frame_number(f)),
                              (long long)zvnet::frame_time_us(f));
            is_repos = false;
            --log_next;
        }
        HandOut(f, size);
    };

    for (;;) {
        errno = 0;
        uint16_t marker = 0;
        uint32_t encrypted_len = 0;
        const bool got = whole_frames ? socket().RecvFrame(assembler_, &marker, &encrypted_len) != 0
                                      : socket().RecvPackedMsg(*pack_) != 0;
        if (!got) {
            if (!zvnet::last_receive_timed_out() || stop_event.isSet() || timeouts > 1)
                break;
            std::lock_guard<std::mutex> l(request_lock);
            if (data_requested) {
                // Still nothing for the request: ask again, and give up after the next silence.
                SendRequestLocked();
                ++timeouts;
            } else {
                // A held stream may stay silent for long: a keep-alive goes out and the timeout
                // count is left alone.
                QueueMessage(kKeepAliveMain, 0, nullptr, 0);
            }
            continue;
        }
        if (whole_frames) {
            on_kind(marker);
            // A nonzero marker is a notice, not a frame. The length test comes first because the
            // payload size is then read from the frame's head.
            if (marker == 0 && assembler_.frame_length() >= zvnet::kFrameHeadLen) {
                if (first_sealed) {
                    first_sealed = false;
                    zvnet::DebugPrint("[%s ch:%d this:%p] [normal]playback_ch_%d, recv encrypt_frame:%d\n",
                                      conn().login_info().log_dev.c_str(), param.ex.base.channel,
                                      static_cast<void *>(this), param.ex.base.channel,
                                      encrypted_len != 0 ? 1 : 0);
                }
                const uint8_t *f = assembler_.frame();
                if (param.ex.base.frame_cb)
                    hand_out(f, size_t(zvnet::frame_payload(f)) + zvnet::kFrameHeadLen);
            }
        } else {
            on_kind(pack_->head().pack_type);
            if (assembler_.AddPacket(*pack_) == 1 && param.ex.base.frame_cb)
                hand_out(assembler_.frame(), assembler_.frame_length());
        }
        timeouts = 0;
        if (stop_event.isSet() || !conn().logged_in())
            break;
    }
    kill_socket(kKillPlayback);
    assembler_.Release();
}

void ZVNetRecordPlayTask::HandOut(const uint8_t *frame, size_t size) {
    if (!first_frame_seen_) {
        first_frame_seen_ = true;
        Notify(zvnet::record_play_frame_arrive, "ZVNetMsgRecordPlayNetworkFrameArrive");
        // One marker per open goes before the first frame: a copied head passed with size 0, whose
        // word at 8 is 0 for a mode switch and 1 for a seek. If both are pending, the mode switch
        // goes now and the seek stays pending.
        if (mode_switch_marker_ || seek_marker_) {
            uint8_t marker[zvnet::kFrameHeadLen] = {};
            std::memcpy(marker, frame, 7); // tag, kind, codec, attr
            marker[7] = frame[7] & 0x81;
            zvnet::wr32(marker + 8, mode_switch_marker_ ? 0 : 1);
            if (mode_switch_marker_)
                mode_switch_marker_ = 0;
            else
                seek_marker_ = 0;
            int ignored;
            std::unique_lock<std::mutex> l(request_lock);
            FrameCallbackLocked(l, marker, 0, ignored);
            TakePendingLocked();
        }
    }
    std::memcpy(last_head_.data(), frame, zvnet::kFrameHeadLen);
    // Only these two types move the resume point, so a reopen starts from the second of such a
    // frame. It is set before the callback runs, whatever the callback then returns.
    if (frame[4] == 'I' || frame[4] == 'V')
        resume_us_ = zvnet::frame_time_us(frame);
    std::unique_lock<std::mutex> l(request_lock);
    end_of_data = false;
    int result = 1;
    FrameCallbackLocked(l, frame, int(size), result);
    // One hold per request: the flag goes false with the first 0, so frames still under way that
    // also return 0 send no second hold.
    if (result == 0 && data_requested) {
        QueueMessage(kDataMain, kHoldSub, nullptr, 0);
        data_requested = false;
    }
    TakePendingLocked();
}

void ZVNetRecordPlayTask::EndNotice() {
    std::unique_lock<std::mutex> l(request_lock);
    int result = 1;
    FrameCallbackLocked(l, nullptr, 0, result);
    if (result == 0)
        QueueMessage(kDataMain, kHoldSub, nullptr, 0);
    // Set before the pending request is taken, which SendRequestLocked then drops. With
    // data_requested false, later silences bring keep-alives instead of requests and do not end
    // the stream.
    end_of_data = true;
    data_requested = false;
    TakePendingLocked(); // dropped: the range has ended
}

// Forgets the old position once the device confirms a new one; a resume point kept from before
// would send a reopen back to the old place. data_requested is set without sending a request, so a
// following silence makes ReceiveFrames ask.
void ZVNetRecordPlayTask::Reposition() {
    last_head_.fill(0);
    std::lock_guard<std::mutex> l(request_lock);
    resume_us_ = 0;
    data_requested = true;
    end_of_data = false;
}

void ZVNetRecordPlayTask::RunSender() {
    for (;;) {
        // A permit can come without a message when the stream closes or the task stops; accepting
        // and stop_event then tell the sender to leave.
        queue_sem.wait();
        queued_msg m;
        bool have = false;
        {
            std::lock_guard<std::mutex> l(queue_lock);
            if (!accepting)
                break;
            if (!queue.empty()) {
                m = queue.front();
                queue.pop_front();
                have = true;
            }
        }
        if (!have) {
            if (stop_event.isSet())
                break;
            continue;
        }
        const zvnet::MediaMsgHead h = zvnet::MediaMsgHead::Read(m.bytes.data());
        if (zvnet::log_enabled(zvnet::gEnableRecordPlayStatus))
            zvnet::LogPrintTimestamped("%s ch:%d, recordplay=%p SendMsg type=%u, subtype=%u\n",
                                       conn().login_info().log_dev.c_str(), param.ex.base.channel,
                                       static_cast<void *>(this), unsigned(h.main), unsigned(h.sub));
        if (!socket().SendMsg(m.bytes.data(), m.bytes.data() + zvnet::kMediaHeadLen, false)) {
            // The receiver then fails too, and the stream closes.
            kill_socket(kKillPlaybackSend);
            break;
        }
        if (stop_event.isSet())
            break;
    }
}

// ---- the HTTP-API road ----

void ZVNetRecordPlayTask::HttpPass() {
    http.frames_arriving.store(false);
    zvnet::http_api_session::start_data sd;
    if (!http.begin(sd)) {
        Notify(zvnet::record_play_closed, "ZVNetMsgRecordPlayClosed");
        // No key: the next pass waits a little instead of asking again at once.
        if (run.load())
            stop_event.wait(settings.retry_after_failure_ms);
        return;
    }
    const ZVNetRecordPlayParam &b = param.ex.base;
    Json::Value doc(Json::objectValue);
    zvnet::put_session_keys(doc, sd, conn());
    bool started;
    std::string text;
    // A stream kept from an earlier pass restarts with the session keys only; range, stream type
    // and speed were given at its first start. client_ is emptied meanwhile and published again
    // after a successful start.
    if (stream_) {
        {
            std::lock_guard<std::mutex> l(client_mutex_);
            client_.reset();
        }
        text = zvnet::write_document(doc);
        started = stream_->start_reset(text.c_str()) == zv::wrapper_ok;
    } else {
        doc["version"] = sd.version_v0 ? "v0" : "v1";
        doc["channel"] = b.channel;
        doc["stream type"] = b.options[0] == 0   ? "main stream"
                             : b.options[0] == 2 ? "mobile stream"
                                                 : "sub stream";
        doc["record type"] = b.record_type;
        doc["begin time"] = zvnet::date_time_text(b.begin);
        doc["end time"] = zvnet::date_time_text(b.end);
        doc["original begin time"] = zvnet::date_time_text(param.begin2);
        doc["original end time"] = zvnet::date_time_text(param.end2);
        doc["speed control"] = zvnet::play_mode_speed(b.options[1]);
        doc["request frame count"] = kRequestFrameCount;
        text = zvnet::write_document(doc);
        stream_ = std::make_unique<zv::zv_remote_playback_client_wrapper>();
        zv::stream_start_info info;
        // Points into text, which has to stay unchanged until start_stream returns. It is wiped
        // afterwards because it contains the session keys.
        info.document = text.c_str();
        info.status_cb = &ZVNetRecordPlayTask::OnStreamStatus;
        info.data_cb = &ZVNetRecordPlayTask::OnStreamData;
        info.user = this;
        if (mode_switch_marker_) {
            info.notice_0 = 1;
            mode_switch_marker_ = 0;
        } else if (seek_marker_) {
            info.notice_1 = 1;
            seek_marker_ = 0;
        }
        started = stream_->start_stream(info) == zv::wrapper_ok;
        // Dropped so that the next pass builds the full document again instead of resetting a
        // stream that did not start.
        if (!started)
            stream_.reset();
    }
    zvnet::wipe(text);
    if (started) {
        {
            std::lock_guard<std::mutex> l(client_mutex_);
            client_ = stream_->client;
        }
        http.wait(*this, settings.http_wait_slice_ms);
    } else {
        http.session_running.store(false);
    }
    Notify(zvnet::record_play_closed, "ZVNetMsgRecordPlayClosed");
    // A stream that could not start is not waited for until a stop.
    if (!started && run.load())
        stop_event.wait(settings.retry_after_failure_ms);
}

void ZVNetRecordPlayTask::OnStreamStatus(const char *text, void *user) {
    auto *t = static_cast<ZVNetRecordPlayTask *>(user);
    if (!t->http.on_status(text))
        return;
    t->LogLine(text);
    const ZVNetRecordPlayParamV2 &p = t->param;
    t->gate_.pass([&] {
        if (p.json_status_cb)
            p.json_status_cb(text, p.ex.base.user_data);
    });
}

bool ZVNetRecordPlayTask::OnStreamData(const uint8_t *frame, int size, void *user) {
    auto *t = static_cast<ZVNetRecordPlayTask *>(user);
    // Without a callback or with the gate closed this stays 1 and the client goes on. A 0 from the
    // callback returns false, and the stream is held until RequestData resumes it.
    int result = 1;
    t->FrameCallback(frame, size, result);
    return result != 0;
}

// ---- stop ----

void ZVNetRecordPlayTask::Stop() {
    // The flags go first, so a worker woken by the event, the closed link or the permits finds run
    // false and starts no further pass.
    http.frames_arriving.store(false);
    run.store(false);
    running.store(false);
    stop_event.set();
    kill_socket(kKillPlayback);
    http.cancel_fetch();
    queue_sem.release(kSenderWakeAtStop);
    // Where the stop cannot wait for the workers, nothing more reaches the caller.
    if (cannot_wait())
        gate_.close();
    wait_worker_end(0);
    join_workers();
    {
        std::lock_guard<std::mutex> l(queue_lock);
        queue.clear();
    }
    // Where the stop can wait, the gate closes only after the workers have ended, so the closing
    // notice can still reach the status callback.
    gate_.close();
}
