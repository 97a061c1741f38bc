/*
 * Opens one record file or a list of them in a player instance and passes the player's messages on
 * to the caller as JSON. start() ends an earlier session, reads the whole JSON, creates the
 * instance and its window, opens the list and only then registers callbacks and begins play. Seeks
 * and play modes work on the handle start() leaves in play_ and fail without one. The player calls
 * back through static functions that recover the session from their user pointer and report only
 * while it runs. stop() destroys the instance before it forgets the caller's callbacks. The free
 * functions turn texts and player answers into codes.
 */
#include "sessions/local_playback.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "sessions/player_setup.h"
#include "sessions/preview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace zvwrapper {

namespace {

// Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
bool leap_year(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Start's log text and answer for an open answer other than 0.
struct open_answer {
    // The text goes to the log only; the code beside it is what start() returns.
    const char *error;
    int start;
};
// The caller must deal with 0 first: here it would fall into the default and become an unknown
// error, like each value not listed.
open_answer open_failure(int result) {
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
    case -7:
        return {"zv_decode_failed", ZV_DECODE_FAILED};
    case -8:
        return {"zv_frame_check_crc_failed", ZV_FRAME_CHECK_FAILED};
    default:
        return {"zv_unknown_error", ZV_UNKNOWN_ERROR};
    }
}

// These texts reach the caller as the value of "status", so rewording one changes what the caller
// has to compare with. An unlisted code is still reported, as "unknown error".
const char *play_message_text(int code) {
    switch (code) {
    case 1:
        return "net file not enough";
    case 11:
        return "file play end";
    case 21:
        return "create decoder failed";
    case 31:
        return "file create failed";
    case 32:
        return "file write failed";
    case 34:
        return "fisheye frame";
    case 35:
        return "normal frame";
    case 36:
        return "decode failed";
    case 37:
        return "check crc failed";
    case 38:
        return "need password";
    default:
        return "unknown error";
    }
}

} // namespace

// Counts whole days since 1970 and then adds the time of day. "1970-01-02 00:00:01" gives 1 day,
// 86401 seconds and so 86401000000.
int64_t parse_play_time(const char *text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // All six numbers must be read. Text after the seconds is ignored, so "10:20:30.5" counts as
    // 30 seconds.
    if (!text || std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return -1;
    static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 64-bit throughout: times after 2038 do not wrap.
    int64_t days = 0;
    for (int64_t y = 1970; y < year; ++y)
        days += leap_year(y) ? 366 : 365;
    // Adds the full months before the given one: for March 2024 that is 31 + 29 = 60 days. The
    // bound of 12 keeps the index inside the table whatever month the text names.
    for (int m = 1; m < month && m <= 12; ++m)
        days += (m == 2 && leap_year(year)) ? 29 : month_days[m - 1];
    // Days count from 1, so the first of a month adds nothing.
    days += int64_t(day) - 1;
    const int64_t seconds = days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
    return seconds * 1000000;
}

// The text must match exactly, case and spaces included. No entry has mode 0, which leaves 0 free
// to mean that nothing matched.
int play_mode_code(const std::string &text) {
    static const struct {
        const char *text;
        int mode;
    } modes[] = {{"normal", 1},          {"pause", 3},           {"single frame", 48},
                 {"16 times slower", 7}, {"8 times slower", 6},  {"4 times slower", 5},
                 {"2 times slower", 4},  {"2 times faster", 16}, {"4 times faster", 17},
                 {"8 times faster", 18}, {"16 times faster", 19}};
    for (const auto &m : modes)
        if (text == m.text)
            return m.mode;
    return 0;
}

// Shares the table of start() but merges two rows: -7 and -8 both become ZV_UNKNOWN_ERROR, while
// -2 to -6 keep their own codes.
int file_query_result(int open_result) {
    if (open_result == 0)
        return ZV_OK;
    const int start = open_failure(open_result).start;
    // Decode and frame-check failures are not told apart by the queries.
    return start == ZV_DECODE_FAILED || start == ZV_FRAME_CHECK_FAILED ? ZV_UNKNOWN_ERROR : start;
}

local_playback::local_playback() : base_instance(nullptr, kind_local_playback, "local_playback", nullptr) {}

// The stop has to happen here: in the base destructor a virtual call would no longer reach this
// class's override.
local_playback::~local_playback() {
    stop();
}

int local_playback::start(const zv_local_playback_start_param &block) {
    // Comes before the JSON is read, so a start with unreadable JSON also ends the playback that
    // was running.
    stop();
    Json::Value root;
    if (!parse_json_text(block.json, root)) {
        wrapper_log("[:] call <local_playback start> error:zv_parse_json_error\n");
        return ZV_PARSE_JSON_ERROR;
    }
    // Every typed read comes first: one the JSON library refuses fails the start before
    // anything is opened.
    const int32_t cached = root["cached decoded frame"].asInt();
    const bool disable_hw = root["disable hardware decode"].asBool();
    const bool sync_play = root["sync play"].asBool();
    const std::string file_name = root["file name"].asString();
    const std::string password = root["password"].asString();
    struct element {
        std::string path;
        uint64_t begin, end;
    };
    std::vector<element> elements;
    // "file name" wins; the list is looked at only when the name is empty. A single file gets 0
    // for both its begin and its end.
    if (file_name.empty()) {
        const Json::Value &list = root["file list"];
        // A missing list is null, passes here and is answered further down as empty. Other types
        // throw the JSON library's own error, so they leave start() the same way as a refused
        // typed read; an object would otherwise be walked member by member.
        if (!list.isNull() && !list.isArray())
            throw Json::LogicError("\"file list\" is not an array");
        for (const Json::Value &e : list)
            elements.push_back({e["path"].asString(), e["begin time"].asUInt64(), e["end time"].asUInt64()});
    } else {
        elements.push_back({file_name, 0, 0});
    }

    cached_decoded_frame_ = cached;
    disable_hardware_decode_ = disable_hw;
    sync_play_ = sync_play;
    auto &lib = calls();
    play_ = lib.ZVPlayCreatePlayInstance(ZVPLAY_LOCAL_FILE);
    if (!play_) {
        wrapper_log("[:] call <local_playback start> result:fail\n");
        return ZV_FAIL;
    }
    cb_.status = block.status_cb;
    cb_.user = block.user;

    ZVPlayWndParam wnd;
    std::memset(&wnd, 0, sizeof wnd);
    wnd.disableHardwareDecode = disable_hw ? 1 : 0;
    lib.ZVPlaySetPlayWndEx(play_, block.window, &wnd);

    if (elements.empty()) {
        wrapper_log("[:] call <local_playback start> result:\"file list\" is empty\n");
        return ZV_FAIL;
    }
    // The nothrow form turns a lack of memory into a null that is answered with ZV_FAIL instead of
    // an exception.
    auto *items = new (std::nothrow) ZVPlayFileListItem[elements.size()];
    if (!items) {
        wrapper_log("[:] call <local_playback start> result:new failed\n");
        return ZV_FAIL;
    }
    std::memset(items, 0, sizeof(ZVPlayFileListItem) * elements.size());
    for (size_t k = 0; k < elements.size(); ++k) {
        copy_text_field(items[k].path, sizeof items[k].path, elements[k].path);
        items[k].beginUs = int64_t(elements[k].begin);
        items[k].endUs = int64_t(elements[k].end);
        // One password serves the whole list, so it is repeated in each item.
        copy_text_field(items[k].password, sizeof items[k].password, password);
    }
    ZVPlayFileList list;
    std::memset(&list, 0, sizeof list);
    list.items = items;
    list.count = int32_t(elements.size());
    const int opened = lib.ZVPlayNewOpenPlayFileListExV1(play_, &list);
    delete[] items; // the player keeps its own copy
    // The instance is not destroyed on this path: play_ stays set, and the next stop() releases
    // it.
    if (opened != 0) {
        const open_answer a = open_failure(opened);
        wrapper_log("[:] call <local_playback start> error:%s\n", a.error);
        return a.start;
    }

    lib.ZVPlaySetCallbackMessageEx(play_, &local_playback::on_play_message, this);
    if (block.draw_cb)
        lib.ZVPlayRegisterSdkwrapperDrawCallback(play_, block.draw_cb, block.user);
    // Zoom reports go through on_zoom because the player's record must first become JSON text; the
    // draw callback above is handed to the player directly with the caller's own pointer.
    if (block.zoom_cb) {
        cb_.zoom = block.zoom_cb;
        register_zoom_report(play_, &local_playback::on_zoom, this);
    }
    register_player_callbacks(play_, block.user, block.player_callbacks);
    if (!sync_play_)
        lib.ZVPlayStartPlay(play_);
    running_ = true;
    wrapper_log("[:] call <local_playback start> result:success\n");
    return ZV_OK;
}

int local_playback::stop() {
    // Both are tested because a start that failed after creating the instance leaves play_ set
    // without ever having been running.
    if (!running() && !play_)
        return ZV_OK;
    // Cleared before the player is stopped, so a message arriving during the calls below is
    // dropped and not passed to the caller.
    running_ = false;
    if (play_) {
        // Once destroyed, the player calls nothing of this session any more.
        auto &lib = calls();
        lib.ZVPlayStopPlay(play_);
        lib.ZVPlayDestroyPlayInstance(play_);
        play_ = nullptr;
    }
    cb_ = caller_callbacks{};
    // "sync play" stays: a dissolved group stops its members but owns them until it stops.
    decoded_.flush();
    cached_decoded_frame_ = 0;
    wrapper_log("[:] call <local_playback stop> result:success\n");
    return ZV_OK;
}

void *local_playback::get_decoded_frame() {
    return decoded_.pop();
}

// A negative time can only mean unreadable text here, so it must be refused before the cast to
// unsigned, which would turn -1 into a huge position.
int local_playback::seek_by_time(const char *date_time) {
    if (!play_)
        return ZV_FAIL;
    const int64_t us = parse_play_time(date_time);
    if (us < 0)
        return ZV_FAIL;
    return calls().ZVPlaySetCurPlayedTimeEX(play_, uint64_t(us)) == 0 ? ZV_OK : ZV_FAIL;
}

// The handle is tested before the JSON, so without an instance the answer is ZV_FAIL even for bad
// JSON. The player's own answer is not looked at: ZV_OK means the text was known and its mode was
// passed on.
int apply_play_mode(ZVPlayHandle play, const char *json) {
    if (!play)
        return ZV_FAIL;
    Json::Value root;
    if (!parse_json_text(json, root))
        return ZV_PARSE_JSON_ERROR;
    const int mode = play_mode_code(root["operation type"].asString());
    if (!mode)
        return ZV_FAIL;
    calls().ZVPlaySetPlayMode(play, mode);
    return ZV_OK;
}

int local_playback::set_play_mode(const char *json) {
    return apply_play_mode(play_, json);
}

int local_playback::seek_by_key_frame_index(uint32_t index) {
    if (!play_)
        return ZV_FAIL;
    return calls().ZVPlaySeekByKeyFrameIndex(play_, int(index)) == 0 ? ZV_OK : ZV_FAIL;
}

// The session pointer is the one start() registered. The scope object lives until the function
// ends, so it also covers the call into the caller's code.
void local_playback::on_play_message(int code, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<local_playback>();
    if (!s)
        return;
    const zv_status_callback status = s->cb_.status;
    if (!s->running() || !status)
        return;
    Json::Value v;
    v["status"] = play_message_text(code);
    // The caller gets a pointer into this local string, valid only until its callback returns.
    const std::string written = write_json(v);
    status(written.c_str(), s->cb_.user);
}

void local_playback::on_zoom(const void *info, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<local_playback>();
    if (!s)
        return;
    if (!info)
        return;
    // The text is made before the running test, which keeps that test close to the call it guards.
    const std::string text = zoom_report_json(info);
    if (s->running() && s->cb_.zoom)
        s->cb_.zoom(text.c_str(), s->cb_.user);
}

} // namespace zvwrapper
