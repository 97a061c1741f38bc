/*
 * Runs one two-way talk by joining a ZVNet talk link to a talk instance of the player. start reads
 * the JSON, creates the play instance, opens the link and only then starts the player's talk; stop
 * closes the link first and the player after it. Recorded frames go from on_record_data to the
 * link, and the device's audio goes from on_net_audio through the caller's filter to the player.
 * send_lock_ covers the link handle, while lock_ covers the calls that report statuses and levels
 * to the caller.
 */
#include "sessions/talk.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/wrapper_device.h"

#include <cstdio>
#include <cstring>

namespace zvwrapper {

namespace {

// The match is exact: "g726 asf" without a rate equals the 32 variant, and an empty or unknown
// text gives 1 rather than an error.
uint32_t audio_format_code(const std::string &text) {
    if (text == "aac lc")
        return 10;
    if (text == "g726 asf 40")
        return 39;
    if (text == "g726 asf" || text == "g726 asf 32")
        return 38;
    if (text == "g726 asf 24")
        return 37;
    if (text == "g726 asf 16")
        return 36;
    return 1;
}

// memcpy needs no alignment and writes in the machine's byte order; at + 4 must stay within the
// block.
void put32(uint8_t *block, size_t at, uint32_t v) {
    std::memcpy(block + at, &v, 4);
}

} // namespace

talk::talk(wrapper_device *device)
    : base_instance(device, kind_talk, "talk", device->connection().name().c_str()),
      net_(device->net_handle()) {}

talk::~talk() {
    stop();
}

int talk::start(const char *json, zv_status_callback callback, void *user, zv_frame_filter audio_filter) {
    // Restarting first closes the earlier link and player, so their handles are not overwritten
    // while open.
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <talk start> error:zv_parse_json_error\n", device_name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    // Every typed read before anything opens: one the JSON library refuses fails the start.
    const bool enable_db = root["enable db"].asBool();
    const bool aec = root["enable aec"].asBool();
    const bool zv_aec = root["enable zv aec"].asBool();
    const bool disable_record = root["disable record"].asBool();
    const uint32_t channel = root["channel"].asUInt();
    const std::string mode = root["talk mode"].asString();
    int32_t sample_rate = root["sample rate"].asInt();
    const uint32_t format = audio_format_code(root["audio format"].asString());
    // A missing "sample rate" reads as 0 and so becomes 8000.
    if (sample_rate == 0)
        sample_rate = 8000;

    auto &lib = calls();
    play_ = lib.ZVPlayCreatePlayInstance(ZVPLAY_DUAL_TALK);
    if (!play_)
        return ZV_FAIL;
    callback_ = callback;
    audio_filter_ = audio_filter;
    user_ = user;
    enable_db_ = enable_db;

    // The three mode bytes of ZVNet and whether the session counts as duplex.
    uint8_t new_mode = 1, full_duplex = 0, analogue = 0;
    // Any other mode text, the empty one included, keeps new_mode 1 and duplex false, which gives
    // talk_kind 2 and echo_kind 0 below.
    bool duplex = false;
    if (mode == "full duplex") {
        full_duplex = 1;
        duplex = true;
    } else if (mode == "old mode") {
        new_mode = 0;
        duplex = true;
    } else if (mode == "analogue audio") {
        new_mode = 0;
        analogue = 1;
        duplex = true;
    }
    const uint32_t talk_kind = duplex ? 1 : 2;
    // In a duplex mode "enable zv aec" wins: with both flags set echo_kind is 2, with only "enable
    // aec" it is 1.
    const uint32_t echo_kind = duplex && zv_aec ? 2 : duplex && aec ? 1 : 0;
    const bool echo_duplex = duplex && (aec || zv_aec);

    ZVNetDualtalkParam param;
    std::memset(&param, 0, sizeof param);
    param.audio_cb = &talk::on_net_audio;
    param.user_data = this;
    param.mode1 = new_mode;
    param.mode2 = full_duplex;
    param.mode3 = analogue;
    param.channel = int32_t(channel);
    param.status_cb = &talk::on_net_status;
    param.json_status_cb = &talk::on_net_json_status;

    // Running first: ZVNet's first statuses already pass.
    running_ = true;
    ZVNetDualtalkTask *handle = lib.ZVNetStartDualtalk(net_, &param);
    if (!handle) {
        // play_ stays set on this path; stop still releases it because its early return tests
        // play_ as well.
        running_ = false;
        wrapper_log("[%s] call <talk start> result:fail\n", device_name().c_str());
        return ZV_FAIL;
    }
    {
        std::lock_guard<std::mutex> lock(send_lock_);
        talk_handle_ = handle;
    }
    lib.ZVPlayRegisterSetDualCallback(play_, &talk::on_record_data, this);
    lib.ZVPlayRegisterSetAudioDbCallback(play_, &talk::on_audio_level, this);

    // The record is filled by byte offset, so what is not written, such as the word at 16, stays
    // 0. The last write ends at byte 32, which the record must hold.
    uint8_t block[sizeof(ZVPlayDualTalkParam)] = {};
    put32(block, 0, uint32_t(sample_rate));
    put32(block, 4, 16);
    put32(block, 8, format);
    put32(block, 12, echo_duplex ? 0 : 1);
    put32(block, 20, disable_record ? 1 : 0);
    put32(block, 24, talk_kind);
    put32(block, 28, echo_kind);
    ZVPlayDualTalkParam player;
    std::memcpy(&player, block, sizeof player);
    const int answer = lib.ZVPlayStartDualTalk_V1(play_, &player);
    const int rc = answer == 0 ? ZV_OK : answer == -4 ? ZV_TALK_FORMAT_REFUSED : ZV_FAIL;
    wrapper_log("[%s] call <talk start> result:%s\n", device_name().c_str(),
                rc == ZV_OK ? "success" : "fail");
    return rc;
}

int talk::stop() {
    if (!running() && !talk_handle_ && !play_)
        return ZV_OK;
    // Cleared first, so that callbacks arriving while the link closes find running() false and
    // return.
    running_ = false;
    auto &lib = calls();
    ZVNetDualtalkTask *handle;
    {
        // From here on no microphone buffer is sent on this handle.
        std::lock_guard<std::mutex> lock(send_lock_);
        handle = talk_handle_;
        talk_handle_ = nullptr;
    }
    // Runs after send_lock_ is released: on_record_data takes that lock, and a stop that waited
    // for it while holding the lock would not end.
    if (handle)
        lib.ZVNetStopDualtalk(&handle);
    if (play_) {
        lib.ZVPlayStopDualTalk(play_);
        lib.ZVPlayDestroyPlayInstance(play_);
        play_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        callback_ = nullptr;
        user_ = nullptr;
        enable_db_ = false;
    }
    wrapper_log("[%s] call <talk stop> result:success\n", device_name().c_str());
    return ZV_OK;
}

// The link is tested only to refuse data while no talk is open; the data itself goes to the
// player, not to the link.
int talk::send_record_data(const void *data, int length) {
    {
        std::lock_guard<std::mutex> lock(send_lock_);
        if (!talk_handle_)
            return ZV_FAIL;
    }
    if (!data)
        return ZV_FAIL;
    // The player copies as many bytes as the length says.
    if (!buffer_count_fits(length, 1)) {
        wrapper_log("[%s] call <talk send_record_data> error:bad length %d\n", device_name().c_str(), length);
        return ZV_BAD_ARGUMENT;
    }
    calls().ZVPlaySendDualTalkData(play_, data, length);
    return ZV_OK;
}

void talk::on_net_audio(const void *frame, unsigned size, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<talk>();
    if (!s)
        return;
    if (!s->running() || !s->play_)
        return;
    const zv_frame_filter filter = s->audio_filter_;
    // Without a filter each frame is played; with one, only an answer of exactly 1 lets it
    // through.
    if (!filter || filter(frame, int(size), s->user_) == 1)
        calls().ZVPlayInputNetFrame(s->play_, frame, int(size));
}

void talk::on_net_status(int code, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<talk>();
    if (!s)
        return;
    if (!s->running() || !s->callback_)
        return;
    const char *text = code == 350                            ? "talk close"
                       : uint32_t(code) == ZVNetEDualtalkBusy ? "talk busy"
                                                              : nullptr;
    if (!text)
        return;
    Json::Value status;
    status["status"] = text;
    const std::string written = write_json(status);
    // callback_ is tested again under lock_, since stop may have cleared it after the unlocked
    // test above.
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->callback_)
        s->callback_(written.c_str(), s->user_);
}

void talk::on_net_json_status(const char *json, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<talk>();
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && s->callback_ && json)
        s->callback_(json, s->user_);
}

void talk::on_record_data(int length, const void *data, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<talk>();
    if (!s)
        return;
    if (!s->running())
        return;
    // The player hands the whole frame, its 40-byte head included; ZVNet takes the head
    // and the payload's length, and sends the head and that many bytes after it.
    constexpr int kFrameHead = 40;
    if (!data || length < kFrameHead)
        return;
    std::lock_guard<std::mutex> lock(s->send_lock_);
    if (s->talk_handle_) {
        // A 360-byte frame is sent with its head and a payload length of 320.
        const ZVNetDualtalkFrame frame{static_cast<const uint8_t *>(data), length - kFrameHead};
        calls().ZVNetSendDualtalkData(s->talk_handle_, &frame);
    }
}

void talk::on_audio_level(int record_level, int play_level, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<talk>();
    if (!s)
        return;
    // The fixed text is 28 characters and two ints take at most 11 each, so 50 and the terminator
    // fit.
    char text[64];
    std::snprintf(text, sizeof text, "{\"record db\": %d, \"play db\": %d}", record_level, play_level);
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && s->enable_db_ && s->callback_)
        s->callback_(text, s->user_);
}

} // namespace zvwrapper
