/*
 * Two long-running alarm workers of a logged-in connection. The first repeats passes until it is
 * stopped or out of tries; a pass either opens a media-port link and turns its frames into
 * reports, or polls the device HTTP API one POST after another. The second is a pair of loops on
 * one link: the receiver opens and closes it and the sender drains a queue onto it. Those two
 * share the queue and the idle count under the task's lock, and link_up tells the sender whether
 * there is a link to write to. Callbacks to the caller go through the task's gate.
 */
#include "tasks/alarm_tasks.h"

#include "base/io_context_pool.h"
#include "net/frame_assembler.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/job_link.h"
#include "tasks/task_frame.h"
#include "tasks/tasks.h"

#include <json/json.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace zvnet {
namespace {

constexpr uint16_t kAlarmMain = 71;
constexpr uint32_t kAlarmStreamType = 5;
constexpr uint16_t kParamOpenMain = 282;
constexpr uint16_t kParamMain = 283;
constexpr uint16_t kHeartbeatMain = 32;
constexpr uint32_t kParamOpenSize = 264;
constexpr int kRecvBuffer = 0x100000;
constexpr const char *kHttpTag = "/API/AI/processAlarm/Get";
constexpr const char *kMediaLogTag = "[normal]/API/AI/processAlarm/Get";
// Heartbeats that may go out with nothing at all received in between before the parameter link is
// taken for dead.
constexpr int kSilentHeartbeats = 4;
// In bytes, header included; a message of exactly this size still goes out in one go.
constexpr size_t kPieceAbove = 102400;
constexpr int kPieceLen = 1024;
constexpr int kKillAlarmLink = 150;
constexpr int kKillParamLink = 151;

// Looks a key up without inserting it, which operator[] would do. The value must be an object, so
// callers test isObject() first.
const Json::Value *member(const Json::Value &v, const char *key) {
    return v.find(key, key + std::strlen(key));
}

// A steady clock, so setting the system time neither delays a heartbeat nor sets one off early.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Sorts one answer into refused, empty or delivered. For example {"data":{"PlateInfo":{}}} is
// delivered with type 7 and the inner object as text, while {"data":{}} is empty. The outputs
// count only for a delivered answer, though text may have been written before a refusal.
http_alarm_answer read_http_alarm(const std::string &answer, std::string &text, uint32_t &type) {
    if (answer.size() > kMediaMsgMaxSize)
        return http_alarm_answer::refused;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value v;
    std::string errors;
    if (!reader->parse(answer.data(), answer.data() + answer.size(), &v, &errors) || !v.isObject())
        return http_alarm_answer::refused;
    const Json::Value *data = member(v, "data");
    if (!data)
        return http_alarm_answer::refused;
    if ((data->isArray() || data->isObject()) && data->empty())
        return http_alarm_answer::empty;
    // The default writer indents, so the text can be longer than the answer it came from; that is
    // why the size is tested a second time.
    text = Json::writeString(Json::StreamWriterBuilder(), *data);
    if (text.size() > kMediaMsgMaxSize)
        return http_alarm_answer::refused;
    // Data that is not an object, such as an array or a number, keeps this type. Within an object
    // the first key found decides, in the order face, object, plate.
    type = http_alarm_other;
    if (data->isObject()) {
        if (member(*data, "FaceInfo"))
            type = http_alarm_face;
        else if (member(*data, "SnapedObjInfo"))
            type = http_alarm_object;
        else if (member(*data, "PlateInfo"))
            type = http_alarm_plate;
    }
    return http_alarm_answer::delivered;
}

} // namespace zvnet

using namespace zvnet;

// ---- smart alarms ----

namespace {

// The status callback is optional. The code is 1 when a pass has started to work and 2 when it has
// ended; a pass that fails before its 1 sends no 2 either.
void alarm_status(callback_gate &g, const ZVNetAlarmRequestParam &p, int code) {
    if (p.status_cb)
        g.pass([&] { reinterpret_cast<ZVNetAlarmStatusCallback>(p.status_cb)(code, p.user_data); });
}

void alarm_data(callback_gate &g, const ZVNetAlarmRequestParam &p, const void *data, unsigned size,
                const void *info) {
    // Unlike the status callback, data_cb is a must: it is called without being tested first.
    g.pass([&] { reinterpret_cast<ZVNetAlarmDataCallback>(p.data_cb)(data, size, info, p.user_data); });
}

// A whole frame: 'I' frames carry one report after the 40-byte head; the head's last
// 8 bytes go with it.
void hand_out_alarm(callback_gate &g, const ZVNetAlarmRequestParam &p, const uint8_t *frame, size_t len) {
    // A frame that is only a head has no report in it. With 100 bytes, the callback gets 60 bytes
    // of report from offset 40, and bytes 32 to 39 of the head as info.
    if (len <= kFrameHeadLen || frame[4] != 'I')
        return;
    // Both pointers lead into the assembler's own frame; nothing is copied for the callback.
    alarm_data(g, p, frame + kFrameHeadLen, unsigned(len - kFrameHeadLen), frame + 32);
}

} // namespace

// Returns whether polling may go on, not whether an alarm was handed out: an empty answer gives
// true as well.
bool ZVNetAlarmRequestTask::DeliverHttpAlarm(const std::string &answer) {
    std::string text;
    uint32_t type = 0;
    switch (read_http_alarm(answer, text, type)) {
    case http_alarm_answer::refused:
        return false;
    case http_alarm_answer::empty:
        return true;
    case http_alarm_answer::delivered:
        break;
    }
    // The size leaves out the terminating zero. Text and type are locals here, so the callback
    // must copy what it wants to keep.
    alarm_data(gate, param, text.c_str(), unsigned(text.size()), &type);
    return true;
}

// Each turn of the outer loop waits for a login and then runs one pass. The passes return when
// their link or polling cycle ends, and the loop decides whether another follows.
void ZVNetAlarmRequestTask::Run() {
    const job_settings js = get_job_settings();
    auto reply = std::make_unique<MediaMsgBuffer>();
    auto pack = std::make_unique<MediaPackRecord>();
    FrameAssembler assembler;
    ZVNetConnection &conn = connection();

    // The life of one media-port link: open it, send the request, hand out frames until something
    // ends it. A link that cannot be opened or is refused costs a pause but no try.
    auto media_pass = [&] {
        uint8_t payload[12];
        wr32(payload, 0);
        wr32(payload + 4, kAlarmStreamType);
        wr32(payload + 8, conn.login_info().reply_word160);
        const MediaMsgHead head = task_request_head(conn, kAlarmMain, 0, sizeof payload);
        job_link_options o;
        o.send_timeout_ms = js.alarm_send_timeout_ms;
        o.recv_timeout_ms = js.alarm_recv_timeout_ms;
        o.recv_buffer = kRecvBuffer;
        o.connect_timeout_ms = js.connect_timeout_ms;
        // One copy of the login data serves the whole pass, so the tunnel type and the protection
        // mode come from the same login.
        const conn_desc d = conn.login_info();
        job_reply r;
        if (open_task_link(*this, o))
            r = request_on_link(socket(), head, payload, *reply, d.tunnel_type_24, kMediaLogTag);
        // The outcome is already in r, so the message can be released before success and failure
        // part.
        reply->Release();
        if (!r.ok()) {
            kill_socket(kKillAlarmLink);
            if (running.load())
                stop_event.wait(js.alarm_link_retry_wait_ms);
            return;
        }
        link_up.store(1);
        alarm_status(gate, param, 1);
        // The protection mode decides the framing: with GCM the socket delivers whole frames,
        // otherwise packets that the assembler has to join.
        const bool whole_frames = d.protect_mode == kProtectGcm;
        while (running.load() && conn.logged_in()) {
            if (whole_frames) {
                uint16_t marker = 0;
                // In this mode a failed receive costs a try whatever its cause; there is no look
                // at errno as in the packet mode below.
                if (!socket().RecvFrame(assembler, &marker, nullptr)) {
                    retries.fetch_sub(1);
                    break;
                }
                // Only marker 0 goes on as a frame; other markers are passed over and the link
                // stays up.
                if (marker == 0)
                    hand_out_alarm(gate, param, assembler.frame(), assembler.frame_length());
                continue;
            }
            // Cleared first, because the test after a failure reads 0 as an orderly close and an
            // old value would hide that.
            errno = 0;
            if (!socket().RecvPackedMsg(*pack)) {
                // The device closed the link (no socket error): that counts as a try.
                if (errno == 0)
                    retries.fetch_sub(1);
                break;
            }
            // 1 means that this packet completed a frame; until then there is nothing to hand out.
            if (assembler.AddPacket(*pack) == 1)
                hand_out_alarm(gate, param, assembler.frame(), assembler.frame_length());
        }
        link_up.store(0);
        alarm_status(gate, param, 2);
        kill_socket(kKillAlarmLink);
    };

    // One polling cycle over HTTP. It leaves the count of tries alone, so on this road the worker
    // goes on until it is stopped or the login wait gives up.
    auto http_pass = [&] {
        io_context_pool &pool = io_context_pool::instance();
        // The exchange runs on the I/O thread: without it polling could never end.
        if (!pool.running() || pool.on_io_thread(0)) {
            stop_event.wait(js.alarm_link_retry_wait_ms);
            return;
        }
        // Taken anew for each cycle, so a new login brings its own cookie and token.
        const conn_desc d = conn.login_info();
        zv::http_request_settings s;
        s.host = d.ip;
        s.port = int32_t(d.port);
        s.log_address = d.log_dev;
        s.p2p_debug = d.tunnel_type_24 ? 1 : 0;
        http->set_request_in_loop(s);
        http->cookie = d.cookie;
        http->csrf_token = d.csrf_token;
        // A stop that came before the client was set up found nothing to stop.
        if (!running.load()) {
            http->stop(kHttpTag);
            return;
        }
        alarm_status(gate, param, 1);
        // There is no pause between two polls of a cycle. It ends on a failed, non-200 or refused
        // answer, on a stop, or when the login is gone.
        for (;;) {
            zv::http_post_param req;
            req.target = kHttpTag;
            req.https = d.protocol == "https" ? 1 : 0;
            std::string answer;
            http->post(
                req,
                [&](boost::system::error_code result, boost::system::error_code,
                    const zv::http_response &res) {
                    // Any other outcome leaves the answer empty, which ends the cycle below. The
                    // handler writes to a local by reference, so it has to have run by the time
                    // post returns.
                    if (!result && res.result_int() == 200)
                        answer = res.body();
                },
                false);
            if (answer.empty() || !DeliverHttpAlarm(answer))
                break;
            if (stop_event.isSet() || !conn.logged_in())
                break;
        }
        http->stop(kHttpTag);
        alarm_status(gate, param, 2);
        // A device that refuses at once would otherwise be asked again and again.
        if (running.load())
            stop_event.wait(js.alarm_http_retry_wait_ms);
    };

    while (running.load() && retries.load() > 0) {
        kill_socket(kKillAlarmLink);
        // The login wait can last long, so both the login and the stop flag are tested again after
        // it.
        if (!wait_for_login(*this, nullptr) || !conn.logged_in() || !running.load())
            break;
        // Chosen for each pass, since a new login may call for the other road.
        if (session_road(conn) == task_road::media_port)
            media_pass();
        else
            http_pass();
    }
    assembler.Release();
}

// ---- the alarm parameter channel ----

void ZVNetAlarmParamTask::ReceiveLoop() {
    // Owns the link of the parameter channel: opens it, passes its messages on, and opens it again
    // after a loss. SendLoop works beside it on the same socket.
    const job_settings js = get_job_settings();
    ZVNetConnection &conn = connection();
    auto status = [this](int code) {
        if (param.status_cb)
            gate.pass([&] { param.status_cb(code, param.user_data); });
    };
    auto reply = std::make_unique<MediaMsgBuffer>();
    job_link_options o;
    o.send_timeout_ms = js.alarm_send_timeout_ms;
    o.recv_timeout_ms = js.alarm_param_recv_timeout_ms;
    o.recv_buffer = kRecvBuffer;
    o.connect_timeout_ms = js.connect_timeout_ms;
    auto retries_left = [this] {
        std::lock_guard<std::mutex> l(lock());
        return retries > 0;
    };
    while (running.load() && retries_left()) {
        kill_socket(kKillParamLink);
        {
            std::lock_guard<std::mutex> l(lock());
            // A fresh start for the new link: messages queued for the old one are thrown away, and
            // its unanswered heartbeats must not count against the new one.
            idle_count = 0;
            send_queue.clear();
        }
        if (!wait_for_login(*this, nullptr) || !conn.logged_in() || !running.load())
            break;
        uint8_t payload[kParamOpenSize] = {};
        wr32(payload, kParamOpenSize);
        wr32(payload + 4, conn.login_info().reply_word160);
        const MediaMsgHead head = task_request_head(conn, kParamOpenMain, 0, kParamOpenSize);
        job_reply r;
        if (open_task_link(*this, o))
            r = request_on_link(socket(), head, payload, *reply);
        reply->Release();
        if (!r.ok()) {
            // A failed opening or a refusal costs no try, only the pause.
            kill_socket(kKillParamLink);
            if (running.load())
                stop_event.wait(js.alarm_link_retry_wait_ms);
            continue;
        }
        // Set only after the device accepted the request, so that SendLoop cannot write a queued
        // message ahead of the opening exchange.
        link_up.store(1);
        status(1);
        while (running.load() && conn.logged_in()) {
            {
                std::lock_guard<std::mutex> l(lock());
                // SendLoop adds one per heartbeat and any received message sets the count back to
                // 0. At 4 the link is given up and opened again, without costing a try.
                if (idle_count >= kSilentHeartbeats)
                    break;
            }
            errno = 0;
            if (!socket().RecvMsg(*reply)) {
                // A time-out only means that the device was quiet. Going round again brings the
                // idle count above into play, which is what ends a silent link.
                if (last_receive_timed_out() && running.load())
                    continue;
                std::lock_guard<std::mutex> l(lock());
                --retries;
                break;
            }
            {
                std::lock_guard<std::mutex> l(lock());
                // Whatever its kind, a message proves that the link is alive.
                idle_count = 0;
            }
            const MediaMsgHead h = reply->header();
            // Messages of other kinds have done their work by resetting the count. The payload
            // belongs to reply, so the release has to come after the callback.
            if (h.main == kParamMain)
                gate.pass([&] { param.data_cb(reply->payload(), h.size, param.user_data); });
            reply->Release();
        }
        reply->Release();
        // Lowered before the socket is killed, so SendLoop stops taking the link for usable first.
        link_up.store(0);
        status(2);
        kill_socket(kKillParamLink);
    }
}

// Wakes on the semaphore or after the wait time, queues a heartbeat when one is due, then empties
// the queue. The same path thus carries heartbeats and queued messages in order.
void ZVNetAlarmParamTask::SendLoop() {
    const job_settings js = get_job_settings();
    ZVNetConnection &conn = connection();
    int64_t last_beat = now_ms();
    while (running.load()) {
        send_sem.wait(js.alarm_send_wait_ms);
        if (!running.load())
            break;
        // Tested once per wake-up, so a beat can be late by up to one wait: with a wait of 300 ms
        // and a beat of 1000 ms, an idle loop beats after about 1200 ms.
        if (now_ms() - last_beat >= int64_t(js.alarm_heartbeat_ms)) {
            last_beat = now_ms();
            std::vector<uint8_t> beat(kMediaHeadLen);
            MediaMsgHead h;
            h.main = kHeartbeatMain;
            h.seq = next_media_request_seq();
            h.Write(beat.data());
            // The message and its count change under one lock, as the receiver clears both
            // together.
            std::lock_guard<std::mutex> l(lock());
            send_queue.push_back(std::move(beat));
            ++idle_count;
        }
        // One message is taken per turn and sent with the lock released, so a slow send holds up
        // neither the receiver nor whoever queues.
        for (;;) {
            std::vector<uint8_t> msg;
            {
                std::lock_guard<std::mutex> l(lock());
                if (send_queue.empty())
                    break;
                msg = std::move(send_queue.front());
                send_queue.pop_front();
            }
            // Taken while the link is down: dropped.
            if (!running.load() || !link_up.load())
                continue;
            // The low two bits of the first byte carry the protection in force at sending time,
            // not at queueing time. With protection 2, 0x55 becomes 0x56. A queued message must
            // hold at least a whole header.
            msg[0] = uint8_t((msg[0] & ~3u) | (conn.protection() & 3u));
            // Large messages are cut up and paced only on a login by id without server; otherwise
            // both extra arguments are 0.
            const bool pieces = msg.size() > kPieceAbove && conn.id_login_without_server();
            socket().SendMsg(msg.data(), msg.data() + kMediaHeadLen, false, pieces ? kPieceLen : 0,
                             pieces ? int(js.alarm_piece_pause_ms) : 0);
        }
    }
}
