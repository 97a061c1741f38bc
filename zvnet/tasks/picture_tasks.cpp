// The picture fetch task (main 277: the pictures of the answer frame by frame, with
// the progress messages of record play) and the timing task (main 721: one reply
// payload, or null).
#include "net/frame_assembler.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/job_link.h"
#include "tasks/record_play_task.h"
#include "tasks/task_frame.h"
#include "tasks/tasks.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace zvnet;

namespace {

constexpr uint16_t kPictureMain = 277;
constexpr uint16_t kTimingMain = 721;
constexpr uint8_t kPackNoData = 2;
constexpr uint8_t kPackEnd = 3;
constexpr int kPictureRecvBuffer = 0x100000;
constexpr int kTimingRecvBuffer = 4096;
constexpr size_t kLoginHandleAt = 32;
constexpr int kKillPictureRound = 140;
constexpr int kKillTimingDone = 141;

// The message of a device refusal; 0 for refusals that have none.
uint16_t refusal_message(uint16_t ack) {
    switch (ack) {
    case 322:
        return record_play_device_playback;
    case 325:
        return record_play_hdd_format;
    case 68:
        return record_play_no_bandwidth;
    case 50:
    case 407:
        return record_play_no_auth;
    case 360:
        return record_play_modify_hdd;
    case 409:
        return record_play_activate_failed;
    default:
        return 0;
    }
}

// The login and the running flag are checked again after the wait because either can change before
// it returns.
bool ready(task_base &t) {
    return wait_for_login(t, nullptr) && t.connection().logged_in() && t.running.load();
}

} // namespace

// Each round opens a fresh link, sends the request and reads packs until the device reports no
// data or the end. Either report ends the task; a lost link or a refusal leads to another round
// while attempts last. record_play_closed is the last message on every way out.
void ZVNetPictureTask::Run() {
    const job_settings js = get_job_settings();
    auto message = [this](uint16_t code) {
        if (msg_cb)
            gate.pass([&] { msg_cb(code, user_data); });
    };
    auto reply = std::make_unique<MediaMsgBuffer>();
    auto pack = std::make_unique<MediaPackRecord>();
    FrameAssembler assembler;
    job_link_options o;
    o.send_timeout_ms = js.send_timeout_ms;
    o.recv_timeout_ms = js.picture_recv_timeout_ms;
    o.recv_buffer = kPictureRecvBuffer;
    o.connect_timeout_ms = js.connect_timeout_ms;
    // The body is the record as given, never more than the copy holds, with the
    // connection's login handle in its place.
    std::array<uint8_t, picture_request_max> body = request;
    wr32(body.data() + kLoginHandleAt, reply_word160);
    // The record's first word is its own length: a claim of 100 in a record of 80 bytes sends 80.
    const uint32_t body_len = std::min<uint32_t>(rd32(request.data()), uint32_t(request_len));
    while (attempts > 0) {
        kill_socket(kKillPictureRound);
        if (!ready(*this))
            break;
        // Counted only once the login is there, so waiting for it uses up no attempt. With
        // attempts = 3 there are at most three rounds and two pauses.
        --attempts;
        const MediaMsgHead head = task_request_head(connection(), kPictureMain, 0, body_len);
        job_reply r;
        if (open_task_link(*this, o))
            r = request_on_link(socket(), head, body.data(), *reply);
        // The result fields were copied into r, so the buffer can go before they are tested.
        reply->Release();
        if (!r.ok()) {
            kill_socket(kKillPictureRound);
            if (running.load() && attempts > 0) {
                if (r.accepted)
                    if (const uint16_t m = refusal_message(r.ack))
                        message(m);
                stop_event.wait(js.round_retry_wait_ms);
            }
            continue;
        }
        bool answered = false;
        while (running.load() && connection().logged_in()) {
            if (!socket().RecvPackedMsg(*pack))
                break;
            const MediaPackHead h = pack->head();
            if (h.pack_type == kPackNoData || h.pack_type == kPackEnd) {
                message(h.pack_type == kPackNoData ? record_play_no_data : record_play_range_end);
                answered = true;
                break;
            }
            // Without a data callback the packs are still read, so that the end message is
            // reached.
            if (assembler.AddPacket(*pack) != 1 || assembler.frame_length() < kFrameHeadLen || !data_cb)
                continue;
            const uint8_t *f = assembler.frame();
            PictureFrameInfo info{};
            // Points into the assembler's buffer, which later packs overwrite, so it is valid only
            // during the callback.
            info.data = f + kFrameHeadLen;
            // The smaller length wins: a head claiming 5000 bytes with only 1000 assembled behind
            // it gives 1000.
            info.length =
                std::min<uint32_t>(frame_payload(f), uint32_t(assembler.frame_length() - kFrameHeadLen));
            info.kind = f[5] == 5 ? 5 : 1;
            info.time_us = frame_time_us(f);
            gate.pass([&] { data_cb(&info, user_data); });
        }
        kill_socket(kKillPictureRound);
        // If the link broke instead, the next round sends the same request from the start, so
        // pictures already delivered can come again.
        if (answered)
            break;
    }
    assembler.Release();
    message(record_play_closed);
    stop_event.set();
}

// One request, one result: the callback gets the reply payload, or null when the login, link or
// request failed. There is no retry.
void ZVNetTimingTask::Run() {
    const job_settings js = get_job_settings();
    auto cb = reinterpret_cast<ZVNetTimingCallback>(callback);
    bool delivered = false;
    auto reply = std::make_unique<MediaMsgBuffer>();
    kill_socket(kKillTimingDone);
    if (ready(*this)) {
        // The block's first word is its length, capped by the bytes held, so a non-empty block
        // needs at least 4 bytes.
        const uint32_t size =
            block.empty() ? 0 : std::min<uint32_t>(rd32(block.data()), uint32_t(block.size()));
        const MediaMsgHead head = task_request_head(connection(), kTimingMain, 0, size);
        job_link_options o;
        o.send_timeout_ms = js.send_timeout_ms;
        o.recv_timeout_ms = js.timing_recv_timeout_ms;
        o.recv_buffer = kTimingRecvBuffer;
        o.connect_timeout_ms = js.connect_timeout_ms;
        if (open_task_link(*this, o)) {
            const job_reply r =
                request_on_link(socket(), head, block.empty() ? nullptr : block.data(), *reply);
            if (r.ok()) {
                delivered = true;
                if (cb)
                    gate.pass([&] { cb(reply->payload(), user_data); });
            }
        }
    }
    reply->Release();
    kill_socket(kKillTimingDone);
    if (!delivered && cb)
        gate.pass([&] { cb(nullptr, user_data); });
    // Set last, so whoever waits on it finds the final callback already made.
    stop_event.set();
}
