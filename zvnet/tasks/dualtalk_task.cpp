/*
 * Runs a two-way audio talk with a device through two workers. The receiver waits for the login,
 * picks the road, opens the talk and hands arriving audio to the caller's callback. On the media
 * port, SendData copies the caller's frames into a queue that the sender drains, adding heartbeats
 * when the talk is half duplex; the open flag and the framing are shared under queue_lock. On the
 * HTTP-API road a stream client carries both directions and the queue stays unused. Start must
 * come first, and Stop shuts the entrances, wakes both workers and waits for them before it drops
 * queued frames.
 */
#include "tasks/dualtalk_task.h"

#include "base/log.h"
#include "platform/window_message.h"
#include "session/connection.h"
#include "stream/stream_clients.h"

#include <chrono>
#include <cstdio>
#include <cstring>

using zvnet::task_road;

namespace {

// Reasons handed to kill_socket: 102 when Stop cuts the link, 113 when the sender's own send
// fails.
constexpr int kKillTalk = 102;
constexpr int kKillTalkSend = 113;
// Stop releases these permits so that the sender wakes at once instead of sleeping out its
// heartbeat interval.
constexpr int32_t kSenderWakeAtStop = 5;
constexpr uint8_t kHeartbeatKind = 6;
constexpr uint16_t kHeartbeatMain = 6;

// The steady clock keeps a change of the system time from bringing a heartbeat forward or holding
// it back.
int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ZVNetDualtalkTask::ZVNetDualtalkTask(std::shared_ptr<ZVNetConnection> c)
    : task_base(zvnet::task_kind::talk, c), settings(zvnet::get_task_settings()), http(c) {}

ZVNetDualtalkTask::~ZVNetDualtalkTask() = default;

// The analogue flag wins over the others, and full duplex counts only for a talk to a channel.
// With mode1 = 1 and mode2 = 1 the result is 143; a nonzero mode3 makes it 145 whatever the others
// are.
uint16_t ZVNetDualtalkTask::open_main() const {
    if (analogue)
        return 145;
    if (to_channel)
        return full_duplex ? 143 : 142;
    return 141;
}

// Request 141 carries the login handle alone in 4 bytes. The others carry four 32-bit words: the
// payload's own length of 16, the handle, the channel and a zero.
std::vector<uint8_t> ZVNetDualtalkTask::open_payload(uint32_t login_handle) const {
    if (open_main() == 141) {
        std::vector<uint8_t> p(4);
        zvnet::wr32(p.data(), login_handle);
        return p;
    }
    std::vector<uint8_t> p(16);
    zvnet::wr32(p.data(), 16);
    zvnet::wr32(p.data() + 4, login_handle);
    zvnet::wr32(p.data() + 8, uint32_t(param.channel));
    zvnet::wr32(p.data() + 12, 0);
    return p;
}

// The parameters and mode flags are set before a worker is queued, because both workers read them
// without a lock. user_data is kept as given and passed to the callbacks, so it must stay valid
// until Stop has returned. Worker 1 is the sender and worker 0 the receiver; Stop waits on the
// same numbers.
int ZVNetDualtalkTask::Start(const ZVNetDualtalkParam &p) {
    param = p;
    to_channel = p.mode1 != 0;
    full_duplex = p.mode2 != 0;
    analogue = p.mode3 != 0;
    http.key_fetcher.Reset();
    running.store(true);
    if (!queue_worker(1, [](zvnet::task_base &t) { static_cast<ZVNetDualtalkTask &>(t).RunSender(); }))
        return 0;
    if (!queue_worker(0, [](zvnet::task_base &t) { static_cast<ZVNetDualtalkTask &>(t).RunReceiver(); }))
        return 0;
    return 1;
}

// ---- notifications ----

void ZVNetDualtalkTask::LogLine(const char *what) {
    if (zvnet::log_enabled(zvnet::gEnableDualtalkStatus))
        zvnet::LogPrintTimestamped("%s dualtalk=%p %s\n", connection().login_info().log_dev.c_str(),
                                   static_cast<void *>(this), what);
}

// Takes the first route that is set: callback, window, then connection. Only the last two are
// skipped once stopping is set, so the closing notice can still reach status_cb while the gate is
// open.
void ZVNetDualtalkTask::Notify(int code, const char *name) {
    LogLine(name);
    gate_.pass([&] {
        if (param.status_cb)
            param.status_cb(code, param.user_data);
        else if (param.hwnd && !stopping.load())
            platform::PostMessageA(param.hwnd, param.msg_id, uintptr_t(uint32_t(code)),
                                   intptr_t(param.user_data));
        else if (!stopping.load())
            zvnet::notify_connection(connection(), code);
    });
}

// ---- the receiver ----

void ZVNetDualtalkTask::RunReceiver() {
    // One attempt: the login first, or the stop.
    while (!stop_event.isSet() && !wait_login(1000)) {
    }
    // The wait above ends on a login or on a stop, and both can hold together, so both are tested
    // again. This exit sends no closed notice.
    if (!connection().logged_in() || stopping.load()) {
        EndTalk();
        return;
    }
    if (zvnet::session_road(connection()) != task_road::media_port) {
        // Stored before the talk starts, because SendData reads it to choose between the stream
        // client and the queue.
        road_.store(int(task_road::http_api));
        HttpTalk();
        EndTalk();
        return;
    }
    road_.store(int(task_road::media_port));
    // Builds the request from the login snapshot it is given, so handle and protection belong to
    // the same login. The payload comes first because the head holds its size.
    auto build = [this](const ZVNetConnection::login_snapshot &login) {
        zvnet::media_request req;
        req.payload = open_payload(login.desc.reply_word160);
        req.head = zvnet::task_request_head(login.protection, open_main(), 0, uint32_t(req.payload.size()));
        return req;
    };
    zvnet::media_open_options o;
    o.send_timeout_ms = int(settings.talk_open_send_timeout_ms);
    o.recv_timeout_ms = int(settings.talk_open_recv_timeout_ms);
    o.connect_timeout_ms = int(settings.connect_timeout_ms);
    o.log_tag = "[normal]talk_ch_" + std::to_string(param.channel);
    o.still_wanted = [this] { return !stopping.load(); };
    reply_ = std::make_unique<zvnet::MediaMsgBuffer>();
    const zvnet::media_open_result r = zvnet::open_media_stream(*this, build, *reply_, o);
    const zvnet::conn_desc &d = r.login.desc;
    reply_.reset();
    if (r.ok()) {
        // The open used its own timeouts; these replace them for the running talk. If either can't
        // be set, the talk goes straight to the closing steps.
        if (socket().SetSendTimeout(int(settings.talk_send_timeout_ms)) &&
            socket().SetRecvTimeout(int(settings.talk_recv_timeout_ms))) {
            {
                // The framing is published together with open under one lock, so a frame accepted
                // by SendData is sent in the framing this open settled on.
                std::lock_guard<std::mutex> l(queue_lock);
                encrypted = r.encrypted;
                whole_frames = d.protect_mode == zvnet::kProtectGcm;
                open = true;
            }
            if (whole_frames)
                ReceiveSealedFrames();
            else
                ReceivePacks();
            assembler_.Release();
        }
    } else if (r.accepted && r.result == 20) {
        // A busy device gives two notices: this one, then the closed notice below.
        Notify(int(zvnet::dualtalk_busy), "ZVNetEDualtalkBusy");
    }
    // Once the talk has ended nothing is sent any more: audio handed in later is dropped.
    {
        std::lock_guard<std::mutex> l(queue_lock);
        open = false;
    }
    Notify(int(zvnet::dualtalk_closed), "ZVNetMsgDualtalkClosed");
    EndTalk();
}

// client_ is dropped under its lock before the stream is stopped, so later SendData calls find no
// client. A call that already copied the pointer keeps the client alive until it returns. stream_
// needs no lock because only the receiver's thread uses it.
void ZVNetDualtalkTask::EndTalk() {
    {
        std::lock_guard<std::mutex> l(client_mutex_);
        client_.reset();
    }
    if (stream_) {
        stream_->stop("zv_net_stop_talk");
        stream_.reset();
    }
}

// Collects packs until AddPacket returns 1 for a complete frame, then delivers that frame. The
// stop and login tests come after a receive, so a blocked receive is ended by kill_socket or its
// timeout.
void ZVNetDualtalkTask::ReceivePacks() {
    pack_ = std::make_unique<zvnet::MediaPackRecord>();
    for (;;) {
        if (!socket().RecvPackedMsg(*pack_))
            break;
        // Packs are read even when the device's audio isn't wanted; they are then dropped, and
        // heartbeats are only logged.
        if (device_audio_wanted()) {
            if (assembler_.AddPacket(*pack_) == 1 && param.audio_cb)
                gate_.pass([&] {
                    param.audio_cb(assembler_.frame(), unsigned(assembler_.frame_length()), param.user_data);
                });
        } else if (pack_->head().pack_type == kHeartbeatKind) {
            std::fputs("======recv TalkPassthroughHeart\n", stdout);
        }
        if (stopping.load() || !connection().logged_in())
            break;
    }
    pack_.reset();
}

void ZVNetDualtalkTask::ReceiveSealedFrames() {
    bool first = true;
    for (;;) {
        uint16_t marker = 0;
        uint32_t encrypted_len = 0;
        if (!socket().RecvFrame(assembler_, &marker, &encrypted_len))
            break;
        if (device_audio_wanted()) {
            // Only marker 0 counts as audio, and a frame shorter than its head is skipped because
            // the payload length is read from that head.
            if (marker == 0 && assembler_.frame_length() >= zvnet::kFrameHeadLen) {
                if (first) {
                    first = false;
                    zvnet::DebugPrint("[%s ch:%d this:%p] [normal]talk_ch_%d, recv encrypt_frame:%d\n",
                                      connection().login_info().log_dev.c_str(), param.channel,
                                      static_cast<void *>(this), param.channel, encrypted_len != 0 ? 1 : 0);
                }
                const uint8_t *f = assembler_.frame();
                const unsigned size = unsigned(zvnet::frame_payload(f) + zvnet::kFrameHeadLen);
                if (param.audio_cb)
                    gate_.pass([&] { param.audio_cb(f, size, param.user_data); });
            }
        } else if (marker == kHeartbeatKind) {
            std::fputs("======recv TalkPassthroughHeart\n", stdout);
        }
        if (stopping.load() || !connection().logged_in())
            break;
    }
}

// ---- the sender ----

void ZVNetDualtalkTask::RunSender() {
    // The semaphore wait ends on a queued frame or after one heartbeat interval, so the interval
    // is measured from mark, not from the wait. With an interval of 5000 ms and frames waking the
    // loop at 3000 and 6000, the heartbeat falls due at 6000 and the next at 11000.
    int64_t mark = now_ms();
    bool first_sealed = true;
    for (;;) {
        queue_sem.wait(settings.talk_heartbeat_ms);
        const int64_t now = now_ms();
        std::vector<uint8_t> frame;
        bool have = false, due = false, is_open, whole, enc;
        {
            // Frame and flags are taken under the lock and sent after it is released, so a slow
            // link doesn't hold up SendData.
            std::lock_guard<std::mutex> l(queue_lock);
            if (!queue.empty()) {
                frame = std::move(queue.front());
                queue.pop_front();
                have = true;
            }
            // mark moves on even if no heartbeat goes out because the talk is full duplex or not
            // yet open, so missed beats don't pile up.
            if (now - mark >= int64_t(settings.talk_heartbeat_ms)) {
                due = true;
                mark = now;
            }
            is_open = open;
            whole = whole_frames;
            enc = encrypted;
        }
        if (have && !stopping.load()) {
            bool sent;
            if (!whole) {
                sent = socket().SendPackedFrame(frame.data(), frame.size()) != 0;
            } else {
                if (first_sealed) {
                    first_sealed = false;
                    zvnet::DebugPrint("[%s ch:%d this:%p] [normal]talk_ch_%d, send encrypt_frame:%d\n",
                                      connection().login_info().log_dev.c_str(), param.channel,
                                      static_cast<void *>(this), param.channel, enc ? 1 : 0);
                }
                sent = socket().SendSealedFrame(frame.data(), frame.size(), enc) != 0;
            }
            if (!sent) {
                // Killing the socket also breaks the receiver's blocking receive, and the receiver
                // then closes the talk and reports it.
                kill_socket(kKillTalkSend);
                break;
            }
        }
        if (due && half_duplex() && !stopping.load() && is_open) {
            bool sent;
            if (!whole) {
                // In pack framing a heartbeat is a bare pack head, all zero but for the kind in
                // byte 1.
                uint8_t beat[zvnet::kPackHeadLen] = {};
                beat[1] = kHeartbeatKind;
                sent = socket().Send(beat, sizeof beat) != 0;
            } else {
                // Byte 0 stays 0: the protection bits are not copied into the heartbeat.
                zvnet::MediaMsgHead h;
                h.main = kHeartbeatMain;
                h.seq = zvnet::next_media_request_seq();
                uint8_t head[zvnet::kMediaHeadLen];
                h.Write(head);
                sent = socket().SendMsg(head, nullptr, false) != 0;
            }
            if (!sent) {
                kill_socket(kKillTalkSend);
                break;
            }
        }
        if (stopping.load())
            break;
    }
}

// f.length counts the payload only, so the caller's buffer must hold kFrameHeadLen more bytes. A
// length of 160 reads kFrameHeadLen + 160 bytes, and a length of 0 sends the head alone.
void ZVNetDualtalkTask::SendData(const ZVNetDualtalkFrame &f) {
    // The length is the caller's: a frame larger than a message carries is no frame of
    // ours, and copying it would read far past the caller's bytes.
    if (!f.frame || f.length < 0 || uint32_t(f.length) > zvnet::kMediaMsgMaxSize - zvnet::kFrameHeadLen)
        return;
    const size_t total = zvnet::kFrameHeadLen + size_t(f.length);
    if (road_.load() == int(task_road::http_api)) {
        if (!http.frames_arriving.load())
            return;
        std::shared_ptr<zv::stream_client> c;
        {
            // The pointer is copied under the lock and used outside it, so a long send doesn't
            // block EndTalk.
            std::lock_guard<std::mutex> l(client_mutex_);
            c = client_;
        }
        if (c)
            c->send_outside(f.frame, total);
        return;
    }
    {
        // Cheap refusal before the copy: nothing is queued while the talk is not open.
        std::lock_guard<std::mutex> l(queue_lock);
        if (!open)
            return;
    }
    std::vector<uint8_t> copy(f.frame, f.frame + total);
    std::lock_guard<std::mutex> l(queue_lock);
    // Tested again because the copy was made without the lock and the talk may have closed
    // meanwhile.
    if (!open)
        return;
    queue.push_back(std::move(copy));
    queue_sem.release(1);
}

// ---- the HTTP-API road ----

void ZVNetDualtalkTask::HttpTalk() {
    http.frames_arriving.store(false);
    zvnet::http_api_session::start_data sd;
    if (!http.begin(sd)) {
        Notify(int(zvnet::dualtalk_closed), "ZVNetMsgDualtalkClosed");
        return;
    }
    Json::Value doc(Json::objectValue);
    zvnet::put_session_keys(doc, sd, connection());
    doc["version"] = sd.version_v0 ? "v0" : "v1";
    doc["channel"] = Json::UInt(uint32_t(param.channel));
    doc["half duplex"] = half_duplex();
    std::string text = zvnet::write_document(doc);
    stream_ = std::make_unique<zv::zv_talk_client_wrapper>();
    auto client = zv::create_client(zv::tcp_client::kind_talk, stream_.get());
    // A missing client or one of another kind gives null here, leaves started false and ends the
    // talk below.
    auto *talk = dynamic_cast<zv::talk_client *>(client.get());
    bool started = false;
    if (talk) {
        stream_->client = client;
        zv::stream_start_info info;
        info.document = text.c_str();
        info.status_cb = &ZVNetDualtalkTask::OnStreamStatus;
        info.data_cb = &ZVNetDualtalkTask::OnStreamData;
        info.user = this;
        started = (to_channel ? talk->start_outside(info) : talk->start_outside_whole_device(info)) == 0;
    }
    // The text holds the session keys, so it is wiped whether or not the start succeeded. The
    // start call must therefore be done with info.document when it returns.
    zvnet::wipe(text);
    if (started) {
        {
            // Published only after a successful start, so SendData can't reach a client that isn't
            // running.
            std::lock_guard<std::mutex> l(client_mutex_);
            client_ = stream_->client;
        }
        http.wait(*this, settings.http_wait_slice_ms);
    } else {
        // A talk that could not start ends now; nothing would end the wait but a stop.
        http.session_running.store(false);
        stream_.reset();
    }
    Notify(int(zvnet::dualtalk_closed), "ZVNetMsgDualtalkClosed");
}

void ZVNetDualtalkTask::OnStreamStatus(const char *text, void *user) {
    auto *t = static_cast<ZVNetDualtalkTask *>(user);
    // The client holds a plain pointer to this task. EndTalk stops the stream on the receiver's
    // thread, and Stop waits for that worker.
    if (!t->http.on_status(text))
        return;
    t->LogLine(text);
    t->gate_.pass([&] {
        if (t->param.json_status_cb)
            t->param.json_status_cb(text, t->param.user_data);
    });
}

bool ZVNetDualtalkTask::OnStreamData(const uint8_t *frame, int size, void *user) {
    auto *t = static_cast<ZVNetDualtalkTask *>(user);
    if (frame && size > 0 && t->param.audio_cb)
        t->gate_.pass([&] { t->param.audio_cb(frame, unsigned(size), t->param.user_data); });
    return true;
}

// ---- stop ----

void ZVNetDualtalkTask::Stop() {
    // The entrances close first, so SendData takes nothing new. stopping is set before the
    // wake-ups below, so that a woken worker sees it and leaves its loop.
    http.frames_arriving.store(false);
    {
        std::lock_guard<std::mutex> l(queue_lock);
        open = false;
    }
    stopping.store(true);
    running.store(false);
    stop_event.set();
    kill_socket(kKillTalk);
    http.cancel_fetch();
    queue_sem.release(kSenderWakeAtStop);
    // Where waiting isn't possible, callbacks are shut off before the waits. Otherwise the gate
    // stays open through them, so the receiver's closed notice can still get out.
    if (cannot_wait())
        gate_.close();
    wait_worker_end(1);
    wait_worker_end(0);
    join_workers();
    {
        // Cleared only after the waits for both workers, since the sender takes frames from this
        // queue.
        std::lock_guard<std::mutex> l(queue_lock);
        queue.clear();
    }
    gate_.close();
}
