/*
 * Runs two jobs on local files through ZVPlay: pictures taken from a recording, and conversion of
 * a file. Each session owns one play instance, made in start and destroyed in stop. A start
 * refused after the instance was made leaves it in the member, and the next start, a stop or the
 * destructor releases it. Results come back through static callbacks that find the session again
 * and drop what arrives while it is not running.
 */
#include "sessions/local_files.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"

#include <cstring>
#include <memory>

namespace zvwrapper {

namespace {
// Pairs the name written to the log with the code start returns.
struct open_answer {
    const char *error;
    int start;
};
// Expects a failed result: 0 would be answered as an unknown error, like any code outside -2 to
// -6.
open_answer thumbnail_open_failure(int result) {
    switch (result) {
    case -2:
        return {"zv_file_not_found", ZV_FILE_NOT_FOUND};
    case -3:
        return {"zv_file_access_error", ZV_FILE_ACCESS_ERROR};
    case -4:
        return {"zv_need_input_password", ZV_NEED_PASSWORD};
    case -5:
        return {"zv_foreign_mp4_file", ZV_FOREIGN_MP4_FILE};
    case -6:
        return {"zv_unknown_mp4_file", ZV_UNKNOWN_MP4_FILE};
    default:
        return {"zv_unknown_error", ZV_UNKNOWN_ERROR};
    }
}
} // namespace

local_playback_thumbnails::local_playback_thumbnails()
    : base_instance(nullptr, kind_local_playback_thumbnails, "local_playback_thumbnails", nullptr) {}

local_playback_thumbnails::~local_playback_thumbnails() {
    stop();
}

int local_playback_thumbnails::start(const char *json, zv_thumbnail_callback callback, void *user) {
    // Also destroys the instance a refused open left behind, which play_ would otherwise lose.
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[:] call <local_playback_thumbnails start> error:zv_parse_json_error\n");
        return ZV_PARSE_JSON_ERROR;
    }
    // Typed reads first: one the JSON library refuses fails before anything opens.
    const int picture_type = root["picture type"].asString() == "png" ? 1 : 2;
    const std::string file_name = root["file name"].asString();
    // A key that is absent reads as an empty text, not as an error.
    const std::string password = root["password"].asString();
    auto &lib = calls();
    play_ = lib.ZVPlayCreatePlayInstance(ZVPLAY_LOCAL_FILE_THUMBNAIL);
    if (!play_) {
        wrapper_log("[:] call <local_playback_thumbnails start> result:fail\n");
        return ZV_FAIL;
    }
    picture_cb_ = callback;
    user_ = user;
    auto item = std::make_unique<ZVPlayFileListItem>();
    // Zeroed so that the fields not set below hold no stray values.
    std::memset(item.get(), 0, sizeof *item);
    copy_text_field(item->path, sizeof item->path, file_name);
    copy_text_field(item->password, sizeof item->password, password);
    ZVPlayFileList list;
    std::memset(&list, 0, sizeof list);
    // list holds just the address, so item must live until the open has returned.
    list.items = item.get();
    list.count = 1;
    const int opened = lib.ZVPlayNewOpenPlayFileListExV1(play_, &list);
    // play_ stays set with running_ false: stop() then still has an instance to destroy.
    if (opened != 0) {
        const open_answer a = thumbnail_open_failure(opened);
        wrapper_log("[:] call <local_playback_thumbnails start> error:%s\n", a.error);
        return a.start;
    }
    // The picture type is 1 for exactly "png" and 2 for another text or none.
    lib.ZVPlaySetCapturePictureCallback(play_, picture_type, &local_playback_thumbnails::on_picture, this);
    // The player's messages reach nothing of the caller's.
    lib.ZVPlaySetCallbackMessageEx(
        play_, [](int, void *) {}, this);
    lib.ZVPlayStartPlay(play_);
    running_ = true;
    wrapper_log("[:] call <local_playback_thumbnails start> result:success\n");
    return ZV_OK;
}

int local_playback_thumbnails::stop() {
    if (!running() && !play_)
        return ZV_OK;
    // Pictures still coming in are dropped from here on; the pointers below are cleared after the
    // player has stopped.
    running_ = false;
    if (play_) {
        auto &lib = calls();
        lib.ZVPlayStopPlay(play_);
        lib.ZVPlayDestroyPlayInstance(play_);
        // Null marks the instance as gone, so a second stop() returns early.
        play_ = nullptr;
    }
    picture_cb_ = nullptr;
    user_ = nullptr;
    wrapper_log("[:] call <local_playback_thumbnails stop> result:success\n");
    return ZV_OK;
}

int local_playback_thumbnails::input_local_playback_time(int64_t milliseconds) {
    if (!running() || !play_)
        return ZV_FAIL;
    // ZVPlay is given thousandths of a millisecond: 1500 becomes 1500000.
    return calls().ZVPlaySetCurPlayedTime(play_, uint64_t(milliseconds) * 1000) == 0 ? ZV_OK : ZV_FAIL;
}

int local_playback_thumbnails::on_picture(const void *picture, int size, int64_t, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<local_playback_thumbnails>();
    if (!s)
        return 0;
    const zv_thumbnail_callback callback = s->picture_cb_;
    if (!s->running() || !picture || size == 0 || !callback)
        return 0;
    // The caller's answer is handed back to ZVPlay, which gets 0 for a dropped picture. The third
    // argument is a fixed 0, not ZVPlay's own value.
    return callback(picture, size, 0, s->user_);
}

convert_file_type::convert_file_type()
    : base_instance(nullptr, kind_convert_file_type, "convert_file_type", nullptr) {}

convert_file_type::~convert_file_type() {
    stop();
}

int convert_file_type::start(const char *json, zv_status_callback progress, void *user) {
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[:] call <convert_file_type start> error:zv_parse_json_error\n");
        return ZV_PARSE_JSON_ERROR;
    }
    const std::string source = root["source file"].asString();
    const std::string target = root["target file"].asString();
    progress_cb_ = progress;
    user_ = user;
    auto &lib = calls();
    convert_play_ = lib.ZVPlayCreatePlayInstance(ZVPLAY_LOCAL_FILE);
    // Running before the worker starts: its first report must not be lost.
    running_ = true;
    // Without an instance nothing is called and -1 makes the start fail.
    const int rc = convert_play_ ? lib.ZVPlayConvertFileStart(convert_play_, source.c_str(), target.c_str(),
                                                              this, &convert_file_type::on_progress)
                                 : -1;
    running_ = rc == 0;
    wrapper_log("[:] call <convert_file_type start> result:%s\n", rc == 0 ? "success" : "fail");
    // A refused start's play instance goes with the session's stop.
    return rc == 0 ? ZV_OK : ZV_FAIL;
}

int convert_file_type::stop() {
    if (!running() && !convert_play_)
        return ZV_OK;
    // Cleared before the wait below, so progress reported while the worker ends is dropped.
    running_ = false;
    if (convert_play_) {
        auto &lib = calls();
        // Waits for the conversion worker: no progress arrives after it.
        lib.ZVPlayConvertFileStop(convert_play_);
        lib.ZVPlayDestroyPlayInstance(convert_play_);
        convert_play_ = nullptr;
    }
    user_ = nullptr;
    progress_cb_ = nullptr;
    wrapper_log("[:] call <convert_file_type stop> result:success\n");
    return ZV_OK;
}

void convert_file_type::on_progress(int progress, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<convert_file_type>();
    if (!s)
        return;
    const zv_status_callback callback = s->progress_cb_;
    if (!s->running() || !callback)
        return;
    Json::Value v;
    v["progress"] = progress;
    // For 42 the caller gets an object with "progress" set to 42; the text is valid until the
    // callback returns.
    const std::string written = write_json(v);
    callback(written.c_str(), s->user_);
}

} // namespace zvwrapper
