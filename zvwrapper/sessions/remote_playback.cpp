/*
 * Plays a device's recordings: a ZVNet record task delivers frames, on_net_frame puts them through
 * the caller's filter into the player, and the player's message 1 asks for more. Stream switches,
 * seeks and some speed changes replace the task while the player stays, with param_ carrying the
 * range and options across. With sync play, start leaves the task to start_sync_member.
 * teardown_lock_ covers ending and replacing, handle_lock_ the task handle, and lock_ the reports
 * to the caller; teardown_lock_ is taken before handle_lock_ where both are held.
 */
#include "sessions/remote_playback.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/wrapper_device.h"
#include "sessions/local_playback.h"
#include "sessions/player_setup.h"
#include "sessions/preview.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace zvwrapper {

namespace {

// needs_restart compares these: moving between two known groups can call for a new network task,
// while group_none, which modes 3 and 48 get, takes no part in that test.
enum mode_group { group_none, group_forward, group_fast, group_reverse };

mode_group group_of(int mode) {
    switch (mode) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 16:
        return group_forward;
    case 17:
    case 18:
    case 19:
        return group_fast;
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
        return group_reverse;
    default:
        return group_none;
    }
}

// Main, sub and mobile; any other text plays the main stream.
uint8_t remote_stream_type(const std::string &text) {
    const uint8_t type = stream_type_code(text);
    // This cuts off 4, the zero channel's code and the one value above 2 that stream_type_code can
    // give.
    return type <= 2 ? type : 0;
}

ZVNetDateTime to_date_time(const time_block &t) {
    ZVNetDateTime d{};
    d.year = t.year;
    d.month = t.month;
    d.day = t.day;
    d.hour = t.hour;
    d.minute = t.minute;
    d.second = t.second;
    return d;
}

const char *net_status_text(int code) {
    switch (code) {
    case 300:
        return "preivew closed";
    case 301:
        return "record no data";
    case 302:
        return "";
    case 303:
        return "start open stream";
    case 304:
        return "open stream success";
    case 305:
        return "open stream failed";
    case 306:
        return "device playback";
    case 307:
        return "hdd format";
    case 308:
        return "not enough bandwidth";
    case 309:
        return "record I frame end";
    case 310:
        return "no authority";
    case 311:
        return "modify hdd";
    case 323:
        return "preview active failed";
    case 324:
        return "network frame arrieved";
    case 325:
        return "max playback number";
    default:
        return "unknown error";
    }
}

// Codes 1 and 33 do not reach this table, since on_play_message acts on them itself and returns.
const char *play_message_text(int code) {
    switch (code) {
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
    default:
        return "unknown error";
    }
}

} // namespace

// play_mode_code is asked first, and its 0 sends the text on to the reverse names. A 0 from here
// means neither knew it, and set_play_mode then fails.
int remote_play_mode_code(const std::string &text) {
    if (const int mode = play_mode_code(text))
        return mode;
    static const struct {
        const char *text;
        int mode;
    } reverse[] = {{"1 times reverse", 50},
                   {"2 times reverse", 51},
                   {"4 times reverse", 52},
                   {"8 times reverse", 53},
                   {"16 times reverse", 54}};
    for (const auto &r : reverse)
        if (text == r.text)
            return r.mode;
    return 0;
}

remote_playback::remote_playback(wrapper_device *device)
    : base_instance(device, kind_remote_playback, "remote_playback", device->connection().name().c_str()),
      net_(device->net_handle()) {}

remote_playback::~remote_playback() {
    stop();
}

int remote_playback::start(const zv_remote_playback_start_param &block) {
    stop();
    Json::Value root;
    if (!parse_start_json(block.json, root, device_name(), "remote_playback start"))
        return ZV_PARSE_JSON_ERROR;
    // Every typed read comes first: one the JSON library refuses fails the start before
    // anything is opened.
    const int32_t cached = root["cached decoded frame"].asInt();
    const bool disable_hw = root["disable hardware decode"].asBool();
    const bool sync_play = root["sync play"].asBool();
    const uint32_t channel = root["channel"].asUInt();
    const uint8_t stream_type = remote_stream_type(root["stream type"].asString());
    const std::string begin_text = root["begin time"].asString();
    const std::string end_text = root["end time"].asString();
    const uint32_t record_type = root["record type"].asUInt();

    cached_decoded_frame_ = cached;
    disable_hardware_decode_ = disable_hw;
    sync_play_ = sync_play;
    {
        std::lock_guard<std::mutex> lock(lock_);
        cb_.status = block.status_cb;
        cb_.filter = block.frame_filter;
        cb_.user = block.user;
    }
    auto &lib = calls();
    play_ = lib.ZVPlayCreatePlayInstance(ZVPLAY_NET_FILE);
    if (!play_)
        return ZV_FAIL;
    channel_ = channel;
    lib.ZVPlaySetCallbackMessageEx(play_, &remote_playback::on_play_message, this);
    ZVPlayWndParam wnd;
    std::memset(&wnd, 0, sizeof wnd);
    wnd.disableHardwareDecode = disable_hw ? 1 : 0;
    lib.ZVPlaySetPlayWndEx(play_, block.window, &wnd);
    if (block.draw_cb)
        lib.ZVPlayRegisterSdkwrapperDrawCallback(play_, block.draw_cb, block.user);
    if (block.zoom_cb) {
        cb_.zoom = block.zoom_cb;
        register_zoom_report(play_, &remote_playback::on_zoom, this);
    }
    register_player_callbacks(play_, block.user, block.player_callbacks);
    // A sync member's player is left unstarted here, as its network side is further down.
    if (!sync_play_)
        lib.ZVPlayStartPlay(play_);

    std::memset(&param_, 0, sizeof param_);
    // The range counts only when both texts are given; with either one empty, begin and end stay
    // zero. A text that does not parse fails the start with the player already open, and the next
    // stop or start takes that down.
    if (!begin_text.empty() && !end_text.empty()) {
        time_block begin{}, end{};
        if (parse_date_time_text(begin_text.c_str(), &begin) != 0 ||
            parse_date_time_text(end_text.c_str(), &end) != 0)
            return ZV_FAIL;
        // The second pair gets the same values here only; later seeks and resumes move the range
        // in ex.base alone.
        param_.ex.base.begin = param_.begin2 = to_date_time(begin);
        param_.ex.base.end = param_.end2 = to_date_time(end);
    }
    param_.ex.base.channel = int32_t(channel);
    param_.ex.base.record_type = int32_t(record_type);
    param_.ex.base.frame_cb = &remote_playback::on_net_frame;
    param_.ex.base.status_cb = &remote_playback::on_net_status;
    param_.ex.base.user_data = this;
    // Of the option bytes, 0 is the stream type and 1 the frame mode from device_frame_mode, zero
    // at a fresh start. Bytes 2 and 3 mark a mode change and a reposition, and start_network sets
    // them in its own copy.
    param_.ex.base.options[0] = stream_type;
    param_.json_status_cb = &remote_playback::on_net_json_status;

    if (sync_play_) {
        // The network side waits for the group.
        running_ = true;
        wrapper_log("[%s ch:%d] call <remote_playback start> result:success\n", device_name().c_str(),
                    int(channel_));
        return ZV_OK;
    }
    {
        // Running before ZVNet starts: its first status and frames may come at once.
        std::lock_guard<std::mutex> lock(handle_lock_);
        running_ = true;
        playback_ = lib.ZVNetStartRecordPlayV2(net_, &param_);
        // Records what the running task was started with, because device_frame_mode gives this
        // value back for modes 3 and 48.
        frame_mode_in_use_ = param_.ex.base.options[1];
        // Takes back the early running flag if ZVNet gave no task.
        running_ = playback_ != nullptr;
    }
    wrapper_log("[%s ch:%d] call <remote_playback start> result:%s\n", device_name().c_str(), int(channel_),
                running() ? "success" : "fail");
    return running() ? ZV_OK : ZV_FAIL;
}

// The order matters: running_ goes first, under the session lock, so no new status or zoom report
// begins; then the network task ends, then the player it feeds, and last the callbacks both of
// them used. The remaining fields are reset for the next start.
int remote_playback::stop() {
    {
        // A stop that comes in while another thread is tearing down waits here until that thread
        // lets go of the lock.
        std::lock_guard<std::mutex> teardown(teardown_lock_);
        std::lock_guard<std::mutex> lock(handle_lock_);
        if (!running() && !play_ && !playback_)
            return ZV_OK;
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        running_ = false;
    }
    // Used for each session, in a group or not: it is just stop_network under the teardown lock.
    stop_sync_member();
    {
        std::lock_guard<std::mutex> lock(teardown_lock_);
        // The player may be gone already, as message 33 destroys it without a stop.
        if (play_) {
            // Once destroyed, the player calls nothing of this session any more.
            auto &lib = calls();
            lib.ZVPlayStopPlay(play_);
            lib.ZVPlayDestroyPlayInstance(play_);
            play_ = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        cb_ = caller_callbacks{};
    }
    decoded_.flush();
    // Mode 1 agrees with the next start's zeroed options, since device_frame_mode gives 0 for it
    // whatever the device's kind.
    current_mode_ = 1;
    frame_mode_in_use_ = 0;
    sync_play_ = false;
    reverse_active_ = false;
    cached_decoded_frame_ = 0;
    wrapper_log("[%s ch:%d] call <remote_playback stop> result:success\n", device_name().c_str(),
                int(channel_));
    return ZV_OK;
}

void *remote_playback::get_decoded_frame() {
    return decoded_.pop();
}

// Hands the caller the teardown lock to hold over a whole restart, so a stop cannot come between
// the old task and the new one. On false the caller returns before it has changed anything.
bool remote_playback::take_teardown(std::unique_lock<std::mutex> &teardown) {
    teardown = std::unique_lock<std::mutex>(teardown_lock_, std::defer_lock);
    // The restart waits for the callbacks under way.
    if (wait_refused(this, "remote_playback restart"))
        return false;
    // A stop on another thread holds it while it waits for this session's callbacks.
    if (session_callback_scope::inside(this))
        return teardown.try_lock();
    // This thread is not inside one of the session's callbacks, so a stop that holds the lock is
    // not waiting for it and blocking is allowed.
    teardown.lock();
    return true;
}

void remote_playback::stop_network() {
    ZVNetRecordPlayTask *task;
    {
        std::lock_guard<std::mutex> lock(handle_lock_);
        // Taking the handle out under the lock means that of two threads only one gets the task to
        // stop, and that request_more_frame finds null from here on.
        task = std::exchange(playback_, nullptr);
    }
    // Once this returns ZVNet calls nothing of this session any more. It waits for the
    // task's callbacks, which may ask for more data meanwhile: not under the handle lock.
    if (task)
        calls().ZVNetStopRecordPlay(&task);
}

// The network goes first, or late frames of the old task could refill the buffer just cleared. The
// player stays open and play_ is used untested, so callers check it beforehand and hold the
// teardown lock.
void remote_playback::stop_network_and_clear() {
    stop_network();
    auto &lib = calls();
    lib.ZVPlayClearFrameBuffer(play_);
    lib.ZVPlayClearFlagEx(play_, 1);
}

// Moves the begin time to the played position so that the next task goes on from there; the end is
// not touched. A position of 0, or a time gmtime_r cannot convert, keeps the old begin. Rounding
// is to the nearest second: 1499999 gives second 1 and 1500000 gives second 2.
void remote_playback::resume_from(int64_t played_us) {
    if (played_us == 0)
        return;
    // The device's clock read as UTC, rounded to the second.
    const time_t seconds = time_t((played_us + 500000) / 1000000);
    std::tm t{};
    if (!gmtime_r(&seconds, &t))
        return;
    ZVNetDateTime &begin = param_.ex.base.begin;
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    begin.year = uint16_t(t.tm_year + 1900);
    begin.month = uint8_t(t.tm_mon + 1);
    begin.day = uint8_t(t.tm_mday);
    begin.hour = uint8_t(t.tm_hour);
    begin.minute = uint8_t(t.tm_min);
    begin.second = uint8_t(t.tm_sec);
    begin.reserved = 0;
}

// Overwrites the handle, so the old task must have been stopped; callers do that through
// stop_network_and_clear and still hold the teardown lock. On failure the player stays open
// without a task, and a later switch or seek is refused.
int remote_playback::start_network(uint8_t mode_change, uint8_t reposition) {
    // The flag bytes go only to this start; ZVNet keeps its own copy.
    ZVNetRecordPlayParamV2 copy = param_;
    copy.ex.base.options[2] = mode_change;
    copy.ex.base.options[3] = reposition;
    // Held across the start, so a request for more data that comes in meanwhile waits for the new
    // handle instead of finding null.
    std::lock_guard<std::mutex> lock(handle_lock_);
    playback_ = calls().ZVNetStartRecordPlayV2(net_, &copy);
    frame_mode_in_use_ = copy.ex.base.options[1];
    return playback_ ? ZV_OK : ZV_FAIL;
}

int remote_playback::switch_stream_type(const char *json) {
    {
        // Let go again before the restart, because callbacks need this lock in request_more_frame
        // and the restart waits for those callbacks.
        std::lock_guard<std::mutex> lock(handle_lock_);
        if (!playback_ || !play_)
            return ZV_FAIL;
    }
    Json::Value root;
    if (!parse_json_text(json, root))
        return ZV_PARSE_JSON_ERROR;
    const uint8_t type = remote_stream_type(root["stream type"].asString());
    if (type == param_.ex.base.options[0])
        return ZV_OK;
    std::unique_lock<std::mutex> teardown;
    if (!take_teardown(teardown))
        return ZV_FAIL;
    param_.ex.base.options[0] = type;
    stop_network_and_clear();
    // A switch goes on from where the player is, so the position comes from the player and not
    // from the begin time of the last start.
    resume_from(calls().ZVPlayGetCurPlayedTime(play_));
    return start_network(0, 0);
}

int remote_playback::seek_by_time(const char *date_time) {
    wrapper_device *dev = device();
    {
        std::lock_guard<std::mutex> lock(handle_lock_);
        if (!playback_ || !play_ || !dev)
            return ZV_FAIL;
    }
    time_block t{};
    if (parse_date_time_text(date_time, &t) != 0)
        return ZV_FAIL;
    std::unique_lock<std::mutex> teardown;
    if (!take_teardown(teardown))
        return ZV_FAIL;
    param_.ex.base.begin = to_date_time(t);
    // Only the time of day changes and the end date stays: with an end of 10:30 from the start, a
    // seek lets playback run on to 23:59:59 of that same day.
    param_.ex.base.end.hour = 23;
    param_.ex.base.end.minute = 59;
    param_.ex.base.end.second = 59;
    stop_network_and_clear();
    // Of the three restarts only the seek clears the player's time; the other two read it to
    // resume.
    calls().ZVPlayClearTime(play_);
    param_.ex.base.options[1] = uint8_t(device_frame_mode(current_mode_, dev->fast_playback_kind()));
    return start_network(0, 1);
}

// Takes one of two ways. If the device can go on sending as it does, only the player is told; if
// not, the task is replaced from the played position with a new frame mode. On a device of kind 2,
// going from 1 to 16 stays in the forward group and changes the player alone, while going from 1
// to 17 starts a new task with frame mode 2.
int remote_playback::set_play_mode(const char *json) {
    wrapper_device *dev = device();
    if (!play_ || !dev)
        return ZV_FAIL;
    Json::Value root;
    if (!parse_json_text(json, root))
        return ZV_PARSE_JSON_ERROR;
    const int mode = remote_play_mode_code(root["operation type"].asString());
    if (!mode)
        return ZV_FAIL;
    if (group_of(mode) == group_reverse && !dev->supports_reverse_playback())
        return ZV_NO_REVERSE_PLAY;
    auto &lib = calls();
    const int kind = dev->fast_playback_kind();
    if (!needs_restart(mode, current_mode_, kind)) {
        // Mode 3 is not remembered, so the next change is compared with the mode that was set
        // before it.
        if (mode != 3)
            current_mode_ = mode;
        lib.ZVPlaySetPlayMode(play_, to_player_mode(mode));
        return ZV_OK;
    }
    std::unique_lock<std::mutex> teardown;
    if (!take_teardown(teardown))
        return ZV_FAIL;
    if (mode != 3)
        current_mode_ = mode;
    stop_network_and_clear();
    const int64_t played = lib.ZVPlayGetCurPlayedTime(play_);
    lib.ZVPlaySetPlayMode(play_, to_player_mode(mode));
    resume_from(played);
    // Kept in param_ so that a later stream switch, which leaves this byte alone, asks for the
    // same frame mode.
    param_.ex.base.options[1] = uint8_t(device_frame_mode(mode, kind));
    return start_network(1, 0);
}

// Gives the frame mode to ask the device for, which depends on its kind: mode 18 gives 4 for kind
// 2, 1 for kind 1 and 0 for kind 0. Modes 3 and 48 answer with what the task already uses, so they
// bring no frame mode of their own.
int remote_playback::device_frame_mode(int mode, int kind) const {
    if (mode == 3 || mode == 48)
        return frame_mode_in_use_;
    if (kind == 1 && (mode == 17 || mode == 18 || mode == 19))
        return 1;
    if (kind == 2) {
        switch (mode) {
        case 17:
            return 2;
        case 18:
            return 4;
        case 19:
            return 5;
        // Both share one frame mode, so the player alone makes the difference between them:
        // to_player_mode gives it 1 and 16.
        case 50:
        case 51:
            return 20;
        case 52:
            return 21;
        case 53:
            return 22;
        case 54:
            return 23;
        default:
            break;
        }
    }
    return 0;
}

// The tests run in order. The same mode, or a move between 50 and 51, needs no restart. On kinds
// above 0 a change between two known groups does, and on kind 2 so does any other move within the
// fast or the reverse group. What is left depends on the frame modes. So 17 to 18 restarts on kind
// 2, but not on kind 1, where both give frame mode 1.
bool remote_playback::needs_restart(int new_mode, int current_mode, int kind) const {
    if (new_mode == current_mode || (new_mode == 50 && current_mode == 51) ||
        (new_mode == 51 && current_mode == 50))
        return false;
    const mode_group g_new = group_of(new_mode), g_cur = group_of(current_mode);
    if (kind > 0 && g_new != group_none && g_cur != group_none && g_new != g_cur)
        return true;
    if (kind == 2 && g_new == g_cur && (g_new == group_reverse || g_new == group_fast))
        return true;
    return device_frame_mode(current_mode, kind) != device_frame_mode(new_mode, kind);
}

// More than a mapping: entering reverse sends the player mode 50 and leaving it sends 2, with
// reverse_active_ remembering which side it is on. It therefore needs an open player, and has to
// run before its result is set as the play mode.
int remote_playback::to_player_mode(int mode) {
    if (mode == 3 || mode == 48)
        return mode;
    if (group_of(mode) == group_reverse) {
        if (!reverse_active_) {
            calls().ZVPlaySetPlayMode(play_, 50);
            reverse_active_ = true;
        }
        static const int forward_speed[] = {1, 16, 17, 18, 19};
        // group_of lets only 50 to 54 in here, so the index runs from 0 to 4: mode 53 takes entry
        // 3, which is 18.
        return forward_speed[mode - 50];
    }
    if (reverse_active_) {
        calls().ZVPlaySetPlayMode(play_, 2);
        reverse_active_ = false;
    }
    return mode;
}

int remote_playback::start_sync_member() {
    // A logout waits until the record play started, then stops it with the others.
    std::lock_guard<std::mutex> members(member_device_lock());
    // Its device logged out, or a logout is ending its part: the connection the record
    // play would run on goes.
    if (!device() || member_held(this))
        return ZV_FAIL;
    // Taken after the member lock and held over the test and the start together, so two calls
    // cannot both find the handle empty.
    std::lock_guard<std::mutex> lock(handle_lock_);
    // A second start would leave the first network side running with nobody to stop it.
    if (playback_)
        return ZV_OK;
    playback_ = calls().ZVNetStartRecordPlayV2(net_, &param_);
    frame_mode_in_use_ = param_.ex.base.options[1];
    return playback_ ? ZV_OK : ZV_FAIL;
}

int remote_playback::stop_sync_member() {
    // A second stop on another thread returns only once this one has.
    std::lock_guard<std::mutex> teardown(teardown_lock_);
    stop_network();
    return ZV_OK;
}

void remote_playback::leave_sync_group() {
    std::unique_lock<std::mutex> members(member_device_lock());
    // A logout ending its part outside the locks is done with it first.
    wait_member_released(members, this);
    // Out of its device for good: a dissolved group keeps it past its device's destruction.
    if (wrapper_device *dev = device())
        dev->unregister_session(this);
    detach_device();
}

// Silences the session but closes nothing: the task and the player stay for a later stop. Unless
// it is called from one of the session's own callbacks, no filter call is under way once it
// returns and none can begin, because on_net_frame tests running_ again under filter_lock_ before
// it counts itself in.
int remote_playback::mark_device_gone() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        running_ = false;
    }
    // A frame filter already past its test ends before this returns; not when this is
    // asked from inside one, which would wait for itself.
    if (!session_callback_scope::inside(this)) {
        std::unique_lock<std::mutex> l(filter_lock_);
        filter_done_.wait(l, [&] { return filter_calls_ == 0; });
    }
    return ZV_OK;
}

int remote_playback::request_more_frame() {
    // Keeps stop_network from taking the task away while the request is being made.
    std::lock_guard<std::mutex> lock(handle_lock_);
    if (!playback_)
        return ZV_FAIL;
    calls().ZVNetReqRecordData(playback_);
    return ZV_OK;
}

// The hot path: no lock and no copy. A stop ends ZVNet's task before the play instance goes.
int remote_playback::on_net_frame(const uint8_t *frame, int size, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback>();
    if (!s)
        return 0;
    if (!s->running() || !s->play_)
        return 0;
    if (const zv_frame_filter filter = s->cb_.filter) {
        {
            // Counted: a group member's device stops only its running flag, and waits for
            // a filter under way.
            std::lock_guard<std::mutex> l(s->filter_lock_);
            // Tested again under this lock because mark_device_gone may have cleared the flag
            // since the first test. Once the count is raised, it waits for this call.
            if (!s->running())
                return 0;
            ++s->filter_calls_;
        }
        // Runs without filter_lock_, so a slow filter does not block others on it; the count alone
        // keeps mark_device_gone waiting.
        const int answer = filter(frame, size, s->cb_.user);
        {
            std::lock_guard<std::mutex> l(s->filter_lock_);
            if (--s->filter_calls_ == 0)
                s->filter_done_.notify_all();
        }
        // The filter's 2 is answered to ZVNet with 0, just as a full player queue is. Its 1 passes
        // the frame to the player, and any other value drops the frame while ZVNet gets 1.
        if (answer == 2)
            return 0;
        if (answer != 1)
            return 1;
    }
    // A full queue holds the device back until the player asks for more.
    return calls().ZVPlayInputNetFrame(s->play_, frame, size) == int(0x8007000E) ? 0 : 1;
}

void remote_playback::on_net_status(int code, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback>();
    if (!s)
        return;
    const char *text = net_status_text(code);
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && *text && s->cb_.status)
        s->report_status(text);
}

void remote_playback::on_net_json_status(const char *json, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback>();
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && json && s->cb_.status)
        s->cb_.status(json, s->cb_.user);
}

void remote_playback::on_play_message(int code, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback>();
    if (!s)
        return;
    // The counterpart of the 0 that on_net_frame gives for a full queue: the player has room
    // again, and the task is asked to go on.
    if (code == 1) {
        s->request_more_frame();
        return;
    }
    if (code == 33) {
        // Out of its group: the network side and the player go; the group still owns the session.
        s->stop_sync_member();
        // Taken only after stop_sync_member has returned, since that locks the same mutex and a
        // thread cannot take it twice.
        std::lock_guard<std::mutex> lock(s->teardown_lock_);
        // A stop on another thread may have destroyed the player between the two locks.
        if (s->play_) {
            auto &lib = calls();
            lib.ZVPlayStopPlay(s->play_);
            lib.ZVPlayDestroyPlayInstance(s->play_);
            s->play_ = nullptr;
        }
        return;
    }
    const char *text = play_message_text(code);
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && s->cb_.status)
        s->report_status(text);
}

void remote_playback::on_zoom(const void *info, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<remote_playback>();
    if (!s)
        return;
    if (!info)
        return;
    // Built before the lock is taken, so only the flag test and the caller's callback run under
    // it.
    const std::string text = zoom_report_json(info);
    // Under the session lock: a group member's player goes on after its device stopped it.
    std::lock_guard<std::mutex> lock(s->lock_);
    if (s->running() && s->cb_.zoom)
        s->cb_.zoom(text.c_str(), s->cb_.user);
}

// Unlike the preview's report, this one names the channel, as in {"channel":3,"status":"open
// stream success"}. The callback is not tested here, so the caller must hold lock_ and have
// checked it.
void remote_playback::report_status(const char *text) {
    Json::Value status;
    status["channel"] = Json::UInt(channel_);
    status["status"] = text;
    const std::string written = write_json(status);
    cb_.status(written.c_str(), cb_.user);
}

} // namespace zvwrapper
