/*
 * Runs one live stream per distinct preview request and passes its frames and status codes to the
 * subscribers that share it. Subscribe joins a running task with an equal key or creates one and
 * queues Run on a worker. Run waits for the login, opens the stream over the media port or HTTP
 * and receives until it ends, then repeats while autoreconnect is set. The worker walks a snapshot
 * of the subscriber list, so no list lock is held during callbacks. The last Unsubscribe stops the
 * worker.
 */
#include "tasks/preview_task.h"

#include "base/log.h"
#include "base/settings.h"
#include "platform/window_message.h"
#include "session/connection.h"

#include <algorithm>
#include <unordered_map>

using zvnet::task_road;

namespace {

constexpr int kKillPreview = 100;
constexpr uint16_t kPreviewMain = 71;
constexpr int kPreviewRecvBuffer = 0x40000;
constexpr uint32_t kBigFramePixels = 8294399; // above: 3840 x 2160 and more
constexpr uint8_t kOemLongWait = 9;

std::mutex g_subs_mutex;
// Keyed by the subscriber's address, which is the handle Subscribe returns. This reference keeps
// the subscriber, and through it the task, alive until Unsubscribe; the connection's list holds
// only weak ones.
std::unordered_map<const void *, std::shared_ptr<ZVNetPreviewSubscriber>>
    g_subscribers; // guarded by g_subs_mutex

// A code for one subscriber alone: its window, else its status callback.
void report_to(const ZVNetPreviewParam &p, int code) {
    if (p.hwnd)
        platform::PostMessageA(p.hwnd, p.msg_id, uintptr_t(code), intptr_t(p.user_data));
    else if (p.status_cb)
        p.status_cb(code, p.user_data);
}

const char *stream_type_text(uint8_t type) {
    switch (type) {
    case 0:
        return "main stream";
    case 2:
        return "mobile stream";
    case 4:
        return "zero stream";
    default:
        return "sub stream";
    }
}

// The factors are 16 bits each, so the product fits: 65535 x 65535 = 4294836225 stays below 2^32.
uint32_t frame_pixels(const uint8_t *f) {
    return uint32_t(zvnet::rd16(f + 32)) * zvnet::rd16(f + 34);
}

} // namespace

// Starts that agree in these six fields share one stream; window, callbacks and user data may
// differ.
ZVNetPreviewTask::stream_key ZVNetPreviewTask::key_of(const ZVNetPreviewParamV1 &p) {
    return stream_key{p.base.channel, p.base.type,     p.base.content,
                      p.base.timepos, p.base.protocol, p.base.autoreconnect};
}

ZVNetPreviewTask::ZVNetPreviewTask(std::shared_ptr<ZVNetConnection> conn, const ZVNetPreviewParamV1 &first)
    : task_base(zvnet::task_kind::preview, conn), key(key_of(first)), first_param(first),
      settings(zvnet::get_task_settings()), autoreconnect(first.base.autoreconnect), http(conn),
      subs_(std::make_shared<const list>()) {}

ZVNetPreviewTask::~ZVNetPreviewTask() = default;

// A list never changes once it is published, so callers can walk it without the lock while add and
// remove put new lists in its place.
std::shared_ptr<const ZVNetPreviewTask::list> ZVNetPreviewTask::snapshot() const {
    std::lock_guard<std::mutex> l(subs_mutex_);
    return subs_;
}

void ZVNetPreviewTask::add(std::shared_ptr<ZVNetPreviewSubscriber> s) {
    std::lock_guard<std::mutex> l(subs_mutex_);
    auto next = std::make_shared<list>(*subs_);
    next->push_back(std::move(s));
    subs_ = std::move(next);
}

// A snapshot taken earlier may still hold the removed subscriber; its gate, closed by Unsubscribe,
// is what stops further calls.
void ZVNetPreviewTask::remove(const ZVNetPreviewSubscriber *s) {
    std::lock_guard<std::mutex> l(subs_mutex_);
    auto next = std::make_shared<list>(*subs_);
    next->erase(std::remove_if(next->begin(), next->end(), [s](const auto &p) { return p.get() == s; }),
                next->end());
    subs_ = std::move(next);
}

size_t ZVNetPreviewTask::subscriber_count() const {
    return snapshot()->size();
}

// ---- notifications ----

void ZVNetPreviewTask::LogStatus(const char *what) const {
    if (!zvnet::log_enabled(zvnet::gEnablePreviewStatus))
        return;
    const std::string dev = connection().login_info().log_dev;
    zvnet::LogPrintTimestamped("%s preview=%p protocol=%u, channel=%u, type=%u, content=%u, timepos:%u, "
                               "autoreconnect=%d %s\n",
                               dev.c_str(), static_cast<const void *>(this), unsigned(key.protocol),
                               unsigned(key.channel), unsigned(key.type), unsigned(key.content),
                               unsigned(key.timepos), autoreconnect.load(), what);
}

// Each subscriber is told through one channel: its window, else its status callback, else the
// connection's own notification. report_to lacks that last step.
void ZVNetPreviewTask::Notify(int code, const char *name) {
    if (name)
        LogStatus(name);
    const auto subs = snapshot();
    for (const auto &s : *subs)
        s->gate.pass([&] {
            // A live code has reached this subscriber, so HandOut no longer needs to replay the
            // opening codes for it.
            s->joined_running = false;
            const ZVNetPreviewParam &p = s->param.base;
            if (p.hwnd)
                platform::PostMessageA(p.hwnd, p.msg_id, uintptr_t(code), intptr_t(p.user_data));
            else if (p.status_cb)
                p.status_cb(code, p.user_data);
            else
                zvnet::notify_connection(connection(), code);
        });
}

// ---- the worker ----

void ZVNetPreviewTask::Run() {
    // One pass is one attempt at the stream. The road is asked anew each time, since the session
    // can be a different one after a new login.
    for (;;) {
        if (!zvnet::wait_for_login(*this,
                                   [this] { Notify(zvnet::preview_wait_login, "ZVNetMsgPreviewWaitLogin"); }))
            break;
        if (zvnet::session_road(connection()) == task_road::media_port) {
            Notify(zvnet::preview_open_stream, "ZVNetMsgPreviewOpenStream");
            if (OpenStream()) {
                Notify(zvnet::preview_open_success, "ZVNetMsgPreviewOpenStreamSuccess");
                ReceiveFrames();
                Notify(zvnet::preview_stream_closed, "ZVNetMsgPreviewStreamClosed");
            } else {
                Notify(zvnet::preview_open_fail, "ZVNetMsgPreviewOpenStreamFail");
                if (autoreconnect.load())
                    stop_event.wait(settings.retry_after_failure_ms);
            }
        } else {
            HttpPass();
        }
        if (!autoreconnect.load() || stop_event.isSet())
            break;
    }
    // The HTTP client outlives single passes so that HttpPass can restart it. It must be gone
    // before the task is, as its callbacks hold the raw task pointer.
    if (stream_) {
        stream_->stop("zv_net_stop_preview");
        stream_.reset();
    }
}

bool ZVNetPreviewTask::OpenStream() {
    first_frame_seen_ = false;
    // Handle and protection both come from the snapshot passed in, so they belong to one login
    // even if the connection logs in again meanwhile.
    auto build = [this](const ZVNetConnection::login_snapshot &login) {
        zvnet::media_request req;
        req.payload.resize(12);
        uint8_t *payload = req.payload.data();
        zvnet::wr32(payload, uint32_t(key.channel));
        payload[4] = key.type;
        payload[5] = key.content;
        payload[6] = key.timepos;
        payload[7] = 0;
        zvnet::wr32(payload + 8, login.desc.reply_word160);
        req.head = zvnet::task_request_head(login.protection, kPreviewMain, 0, uint32_t(req.payload.size()));
        return req;
    };

    zvnet::media_open_options o;
    o.send_timeout_ms = int(settings.preview_send_timeout_ms);
    o.recv_timeout_ms = int(zvnet::GetSdkSettings().p2p_server_info.oem_kind == kOemLongWait
                                ? settings.preview_recv_timeout_oem9_ms
                                : settings.preview_recv_timeout_ms);
    o.recv_buffer = kPreviewRecvBuffer;
    o.connect_timeout_ms = int(settings.connect_timeout_ms);
    o.log_tag = "[normal]preview_ch_" + std::to_string(key.channel);
    if (!reply_)
        reply_ = std::make_unique<zvnet::MediaMsgBuffer>();
    const zvnet::media_open_result r = zvnet::open_media_stream(*this, build, *reply_, o);
    if (r.ok()) {
        sealed_ = r.login.desc.protect_mode == zvnet::kProtectGcm;
        return true;
    }
    // A known refusal is reported with its own code here; Run then adds the general open failure.
    switch (r.result) {
    case 65:
        Notify(zvnet::preview_max_previews, "ZVNetMsgPreviewMaxPrevNumErr");
        break;
    case 322:
        Notify(zvnet::preview_device_playback, "ZVNetMsgRecordPlayDevicePlayback");
        break;
    case 68:
        Notify(zvnet::preview_no_bandwidth, "ZVNetMsgNoBandWidth");
        break;
    case 408:
    case 50:
        Notify(zvnet::preview_no_auth, "ZVNetMsgNoPreviewAuth");
        break;
    case 409:
        Notify(zvnet::preview_activate_failed, "ZVMetMsgPreviewActivateFaile");
        break;
    default:
        break;
    }
    // A device that answered gets a longer pause: this wait plus the one in Run after a failed
    // open. Without a reply only Run's wait applies. A stop ends either early.
    if (r.replied && autoreconnect.load())
        stop_event.wait(settings.retry_after_reply_ms);
    return false;
}

void ZVNetPreviewTask::ReceiveFrames() {
    // Before the first key frame there is nothing to decode P frames from, so they count as lost.
    lost_ = true;
    last_number_ = 0;
    if (sealed_)
        ReceiveSealedFrames();
    else
        ReceivePacks();
    kill_socket(kKillPreview);
    assembler_.Release();
}

void ZVNetPreviewTask::ReceivePacks() {
    if (!pack_)
        pack_ = std::make_unique<zvnet::MediaPackRecord>();
    zvnet::MediaPackRecord &pack = *pack_;
    bool complete = false;
    for (;;) {
        if (!socket().RecvPackedMsg(pack))
            break;
        const zvnet::MediaPackHead h = pack.head();
        // The test comes before AddPacket, which may write this pack over the finished frame.
        // Example: the last pack of frame 5 sets complete; the first pack of frame 6 sends 5 out
        // and is then added itself.
        if (complete && h.pack_type == 0) {
            const uint8_t *data = pack.data();
            // A completed frame goes out when the next frame's head arrives. Any other
            // frame data would be written over it in the area, so it is dropped then.
            if (h.pack_size >= zvnet::kFrameHeadLen && zvnet::frame_tagged(data))
                HandOut(assembler_.frame(), assembler_.frame_length(), data);
            complete = false;
        }
        if (assembler_.AddPacket(pack) == 1)
            complete = true;
        if (stop_event.isSet() || !connection().logged_in())
            break;
    }
}

// Whole frames arrive here, so each goes out at once and there is no next head to look at: HandOut
// gets null and cannot mark a gap after a key frame.
void ZVNetPreviewTask::ReceiveSealedFrames() {
    bool first = true;
    for (;;) {
        uint16_t marker = 0;
        uint32_t encrypted_len = 0;
        if (!socket().RecvFrame(assembler_, &marker, &encrypted_len))
            break;
        if (marker == 0 && assembler_.frame_length() >= zvnet::kFrameHeadLen) {
            if (first) {
                first = false;
                zvnet::DebugPrint("[%s ch:%d this:%p] [normal]preview_ch_%d, recv encrypt_frame:%d\n",
                                  connection().login_info().log_dev.c_str(), key.channel,
                                  static_cast<void *>(this), key.channel, encrypted_len != 0 ? 1 : 0);
            }
            uint8_t *f = assembler_.frame();
            if (zvnet::frame_tagged(f))
                HandOut(f, size_t(zvnet::frame_payload(f)) + zvnet::kFrameHeadLen, nullptr);
        }
        if (stop_event.isSet() || !connection().logged_in())
            break;
    }
}

// Checks the numbering first, then serves the subscribers. A gap is only logged or marked in the
// frame; no frame is dropped because of it.
void ZVNetPreviewTask::HandOut(uint8_t *frame, size_t size, const uint8_t *next) {
    if (!first_frame_seen_) {
        first_frame_seen_ = true;
        Notify(zvnet::preview_frame_arrive, "ZVNetMsgPreviewNetworkFrameArrive");
    }
    const char kind = char(frame[4]);
    const uint32_t number = zvnet::frame_number(frame);
    bool big = false;
    // A key frame restarts the count, so a gap before it is forgotten. The next head is compared
    // by number: after key frame 41, a 'V' frame 45 gives 4 and sets bit 0 of byte 7, while 42
    // gives 1 and leaves it alone.
    if (kind == 'I') {
        lost_ = false;
        last_number_ = number;
        const uint32_t pixels = frame_pixels(frame);
        // Only a change of size is reported: 3840 x 2160 = 8294400 is above the limit and sets big
        // once; further key frames of that size do not.
        if (pixels != last_key_pixels_) {
            last_key_pixels_ = pixels;
            big = pixels > kBigFramePixels;
        }
        // The key point after it can only be decoded from this frame.
        if (next && next[4] == 'V' && zvnet::frame_number(next) - number > 1)
            frame[7] |= 1;
    } else if (kind == 'P') {
        // After frame 5, a P frame 7 differs from 5 + 1 and sets lost_. It stays set until the
        // next key frame, so P frames 8 and 9 are logged too although their numbers follow on.
        if (lost_ || number != last_number_ + 1) {
            if (zvnet::log_enabled(zvnet::gEnablePreviewStatus))
                zvnet::LogPrintTimestamped("%s ======lost frame: preview=%p channel:%d FrameNo:%d",
                                           connection().login_info().log_dev.c_str(),
                                           static_cast<void *>(this), key.channel, int(number));
            lost_ = true;
        }
        last_number_ = number;
    }
    const int frame_size = int(size);
    const auto subs = snapshot();
    for (const auto &s : *subs)
        s->gate.pass([&] {
            const ZVNetPreviewParam &p = s->param.base;
            // This subscriber joined a stream that was already open and missed its opening codes;
            // it gets them now, before its first frame.
            if (s->joined_running) {
                report_to(p, zvnet::preview_open_success);
                report_to(p, zvnet::preview_frame_arrive);
                s->joined_running = false;
            }
            if (big)
                report_to(p, zvnet::preview_4k_frame);
            if (!p.frame_cb)
                return;
            // Decoding can only start at a key frame, so such a subscriber gets no frames before
            // the first 'I'.
            if (s->wait_key_frame) {
                if (kind != 'I')
                    return;
                s->wait_key_frame = false;
            }
            p.frame_cb(frame, frame_size, p.user_data);
        });
}

void ZVNetPreviewTask::HttpPass() {
    zvnet::http_api_session::start_data sd;
    if (!http.begin(sd)) {
        Notify(zvnet::preview_stream_closed, "ZVNetMsgPreviewStreamClosed");
        // No key: the next pass waits a little instead of asking again at once.
        if (autoreconnect.load())
            stop_event.wait(settings.retry_after_failure_ms);
        return;
    }
    Json::Value doc(Json::objectValue);
    zvnet::put_session_keys(doc, sd, connection());
    doc["auto connect"] = false;
    bool started;
    std::string text;
    // The first pass sends the full description of the stream and sets the callbacks; later passes
    // reuse the client and send only the session keys and the auto connect flag.
    if (!stream_) {
        doc["version"] = sd.version_v0 ? "v0" : "v1";
        doc["channel"] = key.channel;
        doc["stream type"] = stream_type_text(key.type);
        text = zvnet::write_document(doc);
        stream_ = std::make_unique<zv::zv_live_client_wrapper>();
        zv::stream_start_info info;
        info.document = text.c_str();
        info.status_cb = &ZVNetPreviewTask::OnStreamStatus;
        info.data_cb = &ZVNetPreviewTask::OnStreamData;
        info.user = this;
        started = stream_->start_stream(info) == zv::wrapper_ok;
        if (!started)
            stream_.reset();
    } else {
        text = zvnet::write_document(doc);
        started = stream_->start_reset(text.c_str()) == zv::wrapper_ok;
    }
    // The text contains session keys, so it is erased rather than just freed.
    zvnet::wipe(text);
    if (started)
        http.wait(*this, settings.http_wait_slice_ms);
    else
        http.session_running.store(false);
    Notify(zvnet::preview_stream_closed, "ZVNetMsgPreviewStreamClosed");
    // A stream that could not start is not waited for until a stop: the next pass
    // tries again after a short wait.
    if (!started && autoreconnect.load())
        stop_event.wait(settings.retry_after_failure_ms);
}

void ZVNetPreviewTask::OnStreamStatus(const char *text, void *user) {
    auto *t = static_cast<ZVNetPreviewTask *>(user);
    if (!t->http.on_status(text))
        return;
    t->LogStatus(text);
    const auto subs = t->snapshot();
    for (const auto &s : *subs)
        s->gate.pass([&] {
            if (s->param.json_status_cb)
                s->param.json_status_cb(text, s->param.base.user_data);
        });
}

bool ZVNetPreviewTask::OnStreamData(const uint8_t *frame, int size, void *user) {
    auto *t = static_cast<ZVNetPreviewTask *>(user);
    // Frames go straight to the callbacks here, without HandOut's numbering, key-frame and size
    // handling.
    const auto subs = t->snapshot();
    for (const auto &s : *subs)
        s->gate.pass([&] {
            if (s->param.base.frame_cb)
                s->param.base.frame_cb(frame, size, s->param.base.user_data);
        });
    return true; // the live stream never waits for its consumers
}

// ---- start and stop ----

void ZVNetPreviewTask::stop() {
    // The order counts: with autoreconnect and running cleared first, the worker does not begin
    // another pass once it is woken. The event ends its waits, the kill breaks a blocked receive
    // and cancel_fetch covers the HTTP side; the wait for its end comes after all of these.
    autoreconnect.store(0);
    running.store(false);
    stop_event.set();
    kill_socket(kKillPreview);
    http.cancel_fetch();
    wait_worker_end(0);
    join_workers();
}

ZVNetPreviewSubscriber *ZVNetPreviewTask::Subscribe(const std::shared_ptr<ZVNetConnection> &conn,
                                                    const ZVNetPreviewParamV1 &param) {
    if (param.base.protocol == 1) {
        // The datagram transport never got past its first step on the devices: refused.
        zvnet::LogPrint(zvnet::log_err, zvnet::log_cat_live,
                        "ZVNetStartPreview: channel %d, the datagram transport (protocol 1) is not offered\n",
                        param.base.channel);
        return nullptr;
    }
    auto sub = std::make_shared<ZVNetPreviewSubscriber>();
    sub->param = param;
    const stream_key k = key_of(param);
    {
        // Held over both search and creation, so two equal starts at the same time cannot both
        // find nothing and make two tasks.
        std::lock_guard<std::mutex> l(conn->preview_list_mutex);
        auto &tasks = conn->preview_list;
        tasks.erase(std::remove_if(tasks.begin(), tasks.end(), [](const auto &w) { return w.expired(); }),
                    tasks.end());
        std::shared_ptr<ZVNetPreviewTask> task;
        for (const auto &w : tasks) {
            auto c = w.lock();
            if (c && c->key == k && c->running.load()) {
                task = std::move(c);
                break;
            }
        }
        if (task) {
            sub->task = task;
            sub->joined_running = task->subscriber_count() > 0;
            task->add(sub);
        } else {
            task = std::make_shared<ZVNetPreviewTask>(conn, param);
            sub->task = task;
            // Added before the worker is queued, so that the first codes already find a receiver.
            task->add(sub);
            task->http.key_fetcher.Reset();
            task->running.store(true);
            if (!task->queue_worker(0,
                                    [](zvnet::task_base &t) { static_cast<ZVNetPreviewTask &>(t).Run(); })) {
                task->remove(sub.get()); // nothing was queued: both go with their last reference
                return nullptr;
            }
            tasks.push_back(task);
        }
    }
    // Taken only after the list lock is released. Unsubscribe never holds both either, so the two
    // functions cannot deadlock on this pair.
    std::lock_guard<std::mutex> l(g_subs_mutex);
    g_subscribers.emplace(sub.get(), sub);
    return sub.get();
}

bool ZVNetPreviewTask::Unsubscribe(const void *conn, const void *subscriber) {
    std::shared_ptr<ZVNetPreviewSubscriber> sub;
    {
        std::lock_guard<std::mutex> l(g_subs_mutex);
        auto it = g_subscribers.find(subscriber);
        // The connection is compared, never used: it may be gone while its task lives.
        if (it == g_subscribers.end() || it->second->task->connection_ref().get() != conn)
            return false;
        // Taken out under the lock, so a second call with the same handle finds nothing and
        // returns false.
        sub = std::move(it->second);
        g_subscribers.erase(it);
    }
    auto task = sub->task;
    bool last = false;
    {
        ZVNetConnection &c = task->connection();
        std::lock_guard<std::mutex> l(c.preview_list_mutex);
        // Removal, count and the cleared running flag form one step under the list lock: a
        // concurrent Subscribe either joins before it and keeps the task going, or finds running
        // false and passes the task over.
        task->remove(sub.get());
        if (task->subscriber_count() == 0) {
            last = true;
            // A start from now on makes a task of its own.
            task->running.store(false);
            auto &tasks = c.preview_list;
            tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                                       [&](const auto &w) {
                                           auto p = w.lock();
                                           return !p || p == task;
                                       }),
                        tasks.end());
        }
    }
    // Waits for a callback of this subscriber in progress on another thread; from
    // inside its own callback it only marks the gate.
    sub->gate.close();
    // Done outside the list lock, because stop() waits for the worker to end and would hold up
    // other starts and stops on this connection.
    if (last)
        task->stop();
    return true;
}

namespace zvnet {

// The shared pointer keeps the subscriber valid for the caller even if it is unsubscribed right
// after.
std::shared_ptr<ZVNetPreviewSubscriber> find_preview_subscriber(const void *handle) {
    std::lock_guard<std::mutex> l(g_subs_mutex);
    auto it = g_subscribers.find(handle);
    return it == g_subscribers.end() ? nullptr : it->second;
}

size_t live_preview_subscriber_count() {
    std::lock_guard<std::mutex> l(g_subs_mutex);
    return g_subscribers.size();
}

} // namespace zvnet
