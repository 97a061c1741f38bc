/*
 * Runs a live stream from ZVNet into a player: frames enter at on_net_frame, pass the caller's
 * filter and go on to the play instance. Start opens the player first and the network last, and
 * stop takes them down in the opposite order, so the player is there for as long as frames can
 * arrive. Status texts are reported under the session lock, which stop also takes to clear the
 * callbacks; frames and zoom reports go without it. A stream type switch replaces the subscriber
 * and keeps the player.
 */
#include "sessions/preview.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/wrapper_device.h"
#include "sessions/player_setup.h"

#include <cstdlib>
#include <cstring>

namespace zvwrapper {

// The match is exact, and an unlisted text, empty or misspelt, gives 0, so it plays the main
// stream without an error.
uint8_t stream_type_code(const std::string &text) {
    if (text == "sub stream")
        return 1;
    if (text == "mobile stream")
        return 2;
    if (text == "zero stream" || text == "zero channel stream")
        return 4;
    return 0;
}

preview::preview(wrapper_device *device)
    : base_instance(device, kind_preview, "preview", device->connection().name().c_str()),
      net_(device->net_handle()) {}

preview::~preview() {
    stop();
}

int preview::start(const zv_preview_start_param &block) {
    stop();
    Json::Value root;
    if (!parse_start_json(block.json, root, device_name(), "preview start"))
        return ZV_PARSE_JSON_ERROR;
    // Every typed read comes first: one the JSON library refuses fails the start before
    // anything is opened.
    const int32_t cached = root["cached decoded frame"].asInt();
    const bool disable_hw = root["disable hardware decode"].asBool();
    const uint8_t type = stream_type_code(root["stream type"].asString());
    const uint32_t channel = root["channel"].asUInt();
    const bool auto_connect = root["auto connect"].asBool();

    cached_decoded_frame_ = cached;
    disable_hardware_decode_ = disable_hw ? 1 : 0;
    auto &lib = calls();
    play_ = lib.ZVPlayCreatePlayInstance(ZVPLAY_NET_STREAM);
    if (!play_)
        return ZV_FAIL;
    cb_.status = block.status_cb;
    cb_.filter = block.frame_filter;
    cb_.user = block.user;
    lib.ZVPlaySetCallbackMessageEx(play_, &preview::on_play_message, this);

    ZVPlayWndParam wnd;
    std::memset(&wnd, 0, sizeof wnd);
    wnd.disableHardwareDecode = uint8_t(disable_hardware_decode_);
    // A picture callback wins over the window: with one set, the player gets no window even if the
    // caller gave both.
    lib.ZVPlaySetPlayWndEx(play_, block.picture_cb ? nullptr : block.window, &wnd);
    lib.ZVPlaySetCushionRange(play_, 1, 200);
    if (block.draw_cb)
        lib.ZVPlayRegisterSdkwrapperDrawCallback(play_, block.draw_cb, block.user);
    if (block.zoom_cb) {
        cb_.zoom = block.zoom_cb;
        register_zoom_report(play_, &preview::on_zoom, this);
    }
    uint8_t picture_block[272] = {};
    auto *picture = reinterpret_cast<ZVPlayPictureCallbackParam *>(picture_block);
    // One registration carries both the picture callback and the caller's bitmap buffer, and
    // either alone is enough to make it.
    bool register_picture = false;
    if (block.picture_cb) {
        picture->callback = reinterpret_cast<void *>(block.picture_cb);
        picture->user = block.user;
        register_picture = true;
    }
    if (block.bmp && block.bmp_size) {
        picture->bmp = block.bmp;
        picture->bmpSize = block.bmp_size;
        register_picture = true;
    }
    if (register_picture)
        lib.ZVPlayRegisterPictureCallback(play_, picture);
    register_player_callbacks(play_, block.user, block.player_callbacks);
    // The player is started before the subscription exists, so the first frame finds it running.
    lib.ZVPlayStartPlay(play_);

    // Kept as a member because switch_stream_type changes only the type in it and subscribes again
    // with the rest as it stands.
    std::memset(&param_, 0, sizeof param_);
    param_.base.channel = int32_t(channel);
    param_.base.type = type;
    param_.base.autoreconnect = auto_connect ? 1 : 0;
    param_.base.frame_cb = &preview::on_net_frame;
    param_.base.user_data = this;
    param_.base.status_cb = &preview::on_net_status;
    param_.json_status_cb = &preview::on_net_json_status;
    channel_ = int32_t(channel);
    preview_handle_ = lib.ZVNetStartPreviewV1(net_, &param_);
    // If ZVNet gave no subscriber, the play instance stays open while running_ is false; the next
    // start, a stop or the destructor takes it down, since stop tests play_ as well.
    running_ = preview_handle_ != nullptr;
    wrapper_log("[%s ch:%d] call <preview start> result:%s\n", device_name().c_str(), channel_,
                preview_handle_ ? "success" : "fail");
    return preview_handle_ ? ZV_OK : ZV_FAIL;
}

// Also clears up a start that got only part of the way: the running flag, the subscriber or the
// player is each enough to go through the teardown. With none of them it returns at once, so
// repeated calls do no harm.
int preview::stop() {
    if (!running() && !preview_handle_ && !play_)
        return ZV_OK;
    // Cleared first, so callbacks that enter during the teardown turn back at their running test.
    running_ = false;
    auto &lib = calls();
    if (preview_handle_) {
        // Once this returns ZVNet calls nothing of this session any more.
        lib.ZVNetStopPreview(net_, &preview_handle_);
        preview_handle_ = nullptr;
    }
    if (play_) {
        lib.ZVPlayStopPlay(play_);
        lib.ZVPlayDestroyPlayInstance(play_);
        play_ = nullptr;
    }
    {
        // A status report under way holds this lock, so it ends before its function and user
        // pointers are cleared.
        std::lock_guard<std::mutex> lock(lock_);
        cb_ = caller_callbacks{};
    }
    decoded_.flush();
    cached_decoded_frame_ = 0;
    wrapper_log("[%s ch:%d] call <preview stop> result:success\n", device_name().c_str(), channel_);
    return ZV_OK;
}

void *preview::get_decoded_frame() {
    return decoded_.pop();
}

int preview::switch_stream_type(const char *json) {
    if (!preview_handle_ || !play_)
        return ZV_FAIL;
    Json::Value root;
    if (!parse_json_text(json, root))
        return ZV_PARSE_JSON_ERROR;
    const uint8_t type = stream_type_code(root["stream type"].asString());
    if (type == param_.base.type)
        return ZV_OK;
    // The resubscription waits for the frames under way.
    if (wait_refused(this, "preview switch_stream_type"))
        return ZV_FAIL;
    // Changed only after each refusal above, so a call that fails there leaves param_ describing
    // the stream that still plays.
    param_.base.type = type;
    auto &lib = calls();
    lib.ZVNetStopPreview(net_, &preview_handle_);
    preview_handle_ = nullptr;
    // The old subscriber is gone by now, so none of its frames can enter the buffer between this
    // and the new stream.
    lib.ZVPlayClearFrameBuffer(play_);
    lib.ZVPlayClearFlagEx(play_, 1);
    preview_handle_ = lib.ZVNetStartPreviewV1(net_, &param_);
    return preview_handle_ ? ZV_OK : ZV_FAIL;
}

// The hot path: no lock and no copy; the play instance outlives ZVNet's last call.
int preview::on_net_frame(const uint8_t *frame, int size, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<preview>();
    if (!s)
        return 1;
    if (!s->running() || !s->play_)
        return 1;
    const zv_frame_filter filter = s->cb_.filter;
    // Without a filter each frame goes in. With one, only the answer 1 lets the frame through and
    // any other value drops it; ZVNet gets 1 either way.
    if (!filter || filter(frame, size, s->cb_.user) == 1)
        calls().ZVPlayInputNetFrame(s->play_, frame, size);
    return 1;
}

namespace {
// An unlisted code gives the empty text, which on_net_status takes as nothing to report. The texts
// reach the caller letter for letter, so changing one changes what a caller may be matching.
const char *net_status_text(int code) {
    switch (code) {
    case 201:
        return "start open stream";
    case 202:
        return "open stream success";
    case 203:
        return "open stream failed";
    case 204:
        return "preivew closed";
    case 208:
        return "max preivew number";
    case 209:
        return "network frame arrieved";
    case 306:
        return "device playback";
    case 308:
        return "not enough bandwidth";
    case 309:
        return "no authority";
    case 323:
        return "preview active failed";
    case 326:
        return "4k frame";
    default:
        return "";
    }
}
} // namespace

void preview::on_net_status(int code, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<preview>();
    if (!s)
        return;
    if (!s->running() || !s->cb_.status)
        return;
    const char *text = net_status_text(code);
    // Running and the callback are tested again under the lock, because a stop may have cleared
    // both since the test above.
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && *text && s->cb_.status)
        s->report_status(text);
}

void preview::on_net_json_status(const char *json, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<preview>();
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && json && s->cb_.status)
        s->cb_.status(json, s->cb_.user);
}

void preview::on_play_message(int code, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<preview>();
    if (!s)
        return;
    // An unlisted player code is reported as "unknown error", while an unlisted network code stays
    // silent.
    const char *text = code == 21   ? "create decoder failed"
                       : code == 34 ? "fisheye frame"
                       : code == 35 ? "normal frame"
                                    : "unknown error";
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && s->cb_.status)
        s->report_status(text);
}

// Reads 24 bytes as six 32-bit integers. The memcpy makes alignment irrelevant, but info must not
// be null; both on_zoom callbacks test that before they call.
std::string zoom_report_json(const void *info) {
    int32_t v[6];
    std::memcpy(v, info, sizeof v);
    Json::Value zoom;
    zoom["picture width"] = v[0];
    zoom["picture height"] = v[1];
    zoom["zoom left"] = v[2];
    zoom["zoom top"] = v[3];
    zoom["zoom width"] = v[4];
    zoom["zoom height"] = v[5];
    return write_json(zoom);
}

void preview::on_zoom(const void *info, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<preview>();
    if (!s)
        return;
    if (!info)
        return;
    const std::string text = zoom_report_json(info);
    if (s->running() && s->cb_.zoom)
        s->cb_.zoom(text.c_str(), s->cb_.user);
}

void preview::report_status(const char *text) {
    Json::Value status;
    status["status"] = text;
    // The text lives only until the callback returns, so a receiver that needs it later has to
    // copy it.
    const std::string written = write_json(status);
    cb_.status(written.c_str(), cb_.user);
}

} // namespace zvwrapper
