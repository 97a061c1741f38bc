#include "sessions/sync_playback.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "sessions/local_playback.h"

#include <algorithm>

namespace zvwrapper {

sync_playback::sync_playback() : base_instance(nullptr, kind_sync_playback, "sync_playback", nullptr) {}

sync_playback::~sync_playback() {
    stop();
}

void sync_playback::accept(base_instance *session) {
    // One entry per session: the list is what the group frees.
    if (std::find(members_.begin(), members_.end(), session) == members_.end())
        members_.push_back(session);
    membership_.insert(session);
    session->set_group(this);
}

int sync_playback::start(const zv_sync_playback_start_param *block) {
    // Members of a dissolved group stay in the list; the group that starts now frees them.
    stop_group(true);
    auto &lib = calls();
    play_ = lib.ZVPlayCreatePlayInstance(ZVPLAY_SYNC_PLAY);
    if (!play_ || !block || !block->sessions || block->count <= 0 ||
        !buffer_count_fits(block->count, sizeof *block->sessions)) {
        wrapper_log("[:] call <sync_playback start> result:fail\n");
        return ZV_FAIL;
    }
    status_ = block->status_cb;
    user_ = block->user;
    std::vector<base_instance *> joining;
    for (int32_t k = 0; k < block->count; ++k) {
        auto *s = static_cast<base_instance *>(block->sessions[k]);
        // A remote playback not prepared with "sync play" already streams on its own: a
        // second network side would run beside it.
        if (!s || !s->play_handle() || (s->device() && !s->is_sync_member())) {
            for (base_instance *j : joining)
                accept(j);
            wrapper_log("[:] call <sync_playback start> result:fail\n");
            return ZV_FAIL;
        }
        lib.ZVPlayAddSyncPlayInstance(play_, s->play_handle());
        joining.push_back(s);
    }
    lib.ZVPlaySetCallbackMessageEx(play_, &sync_playback::on_play_message, this);
    lib.ZVPlayStartPlay(play_);
    // The network sides start once the group plays its members: a member that is not
    // playing refuses frames, and those would be lost.
    for (base_instance *s : joining) {
        if (s->device() && s->start_sync_member() != 0) {
            wrapper_log("[:] call <sync_playback start> result:fail\n");
            return ZV_FAIL;
        }
        accept(s);
    }
    running_ = true;
    wrapper_log("[:] call <sync_playback start> result:success\n");
    return ZV_OK;
}

int sync_playback::stop_group(bool keep_members) {
    if (!running() && !play_) {
        // A dissolved group still owns the members it stopped.
        if (!keep_members) {
            for (base_instance *s : members_)
                retire_session(s);
            members_.clear();
        }
        membership_.clear();
        return ZV_OK;
    }
    running_ = false;
    for (base_instance *s : members_)
        if (s->device())
            s->stop_sync_member();
    auto &lib = calls();
    if (play_) {
        lib.ZVPlayStopPlay(play_);
        for (base_instance *s : members_) {
            s->stop();
            s->leave_sync_group();
            if (!keep_members)
                retire_session(s);
        }
        lib.ZVPlayDestroyPlayInstance(play_);
        play_ = nullptr;
    }
    if (!keep_members)
        members_.clear();
    membership_.clear();
    wrapper_log("[:] call <sync_playback stop> result:success\n");
    return ZV_OK;
}

int sync_playback::callbacks_elsewhere() const {
    int n = base_instance::callbacks_elsewhere();
    for (const base_instance *s : members_)
        n += s->callbacks_elsewhere();
    return n;
}

int sync_playback::seek_by_time(const char *date_time) {
    if (!play_)
        return ZV_FAIL;
    for (base_instance *s : members_)
        s->seek_by_time(date_time);
    return ZV_OK;
}

int sync_playback::set_play_mode(const char *json) {
    return apply_play_mode(play_, json);
}

int sync_playback::add_session(base_instance *session) {
    if (!session || !session->device())
        return ZV_FAIL;
    // Only a session prepared with "sync play" waits for a group to start its network side.
    if (!session->is_sync_member())
        return ZV_FAIL;
    if (play_) {
        calls().ZVPlayAddSyncPlayInstance(play_, session->play_handle());
        session->start_sync_member();
        accept(session);
        return ZV_OK;
    }
    void *sessions[1] = {session};
    zv_sync_playback_start_param block{};
    block.sessions = sessions;
    block.count = 1;
    return start(&block);
}

int sync_playback::del_session(base_instance *session) {
    if (!session || !session->device())
        return ZV_FAIL;
    // A removal that leaves fewer than two members dissolves the group.
    const size_t left = membership_.size() - membership_.count(session);
    if (left < 2) {
        // That stops every member: not from inside a callback of one of them (or the group's).
        if (session_callback_scope::inside(this)) {
            wrapper_log(
                "[:] call <sync_playback del_session> error:refused inside a callback of the group\n");
            return ZV_FAIL;
        }
        if (wait_refused(this, "sync_playback del_session"))
            return ZV_FAIL;
        stop_group(true);
        return ZV_OK;
    }
    calls().ZVPlayDelSyncPlayInstance(play_, session->play_handle());
    membership_.erase(session);
    return ZV_OK;
}

void sync_playback::on_play_message(int code, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<sync_playback>();
    if (!s)
        return;
    const char *text = code == 11   ? "file play end"
                       : code == 21 ? "create decoder failed"
                       : code == 31 ? "file create failed"
                       : code == 32 ? "file write failed"
                                    : "unknown error";
    if (!s->running() || !s->status_)
        return;
    Json::Value v;
    v["channel"] = Json::UInt(0xFFFFFFFFu);
    v["status"] = text;
    const std::string written = write_json(v);
    s->status_(written.c_str(), s->user_);
}

} // namespace zvwrapper
