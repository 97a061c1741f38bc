#include "device/wrapper_device.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"

#include <vector>

namespace zvwrapper {

wrapper_device::wrapper_device() : remote_test_(std::make_unique<CParamRemoteTest>(this)) {}

wrapper_device::~wrapper_device() {
    log_out(false);
    remote_test_.reset();
    // The map, the connection and the record store go in member order.
}

int wrapper_device::logout() {
    return log_out(true);
}

int wrapper_device::log_out(bool refusable) {
    {
        std::unique_lock<std::mutex> lock(lock_);
        // A logout on another thread may be waiting for the very callback this one comes
        // from (the connection's stop waits for its reports, a session's for its own): not
        // waited for there.
        if (logging_out_ && refusable && caller_callback_scope::active()) {
            wrapper_log("[%s] call <logout> error:refused inside a callback, another logout runs\n",
                        connection_.name().c_str());
            return ZV_FAIL;
        }
        // One logout at a time: the connection goes only once every session of the map is
        // stopped, whichever logout stops it.
        stopped_cv_.wait(lock, [&] { return !logging_out_; });
        logging_out_ = true;
    }
    // Sessions to stop and free; group members to mark; every member whose network side
    // ends here (the marked ones and those stopped through the device before).
    std::vector<base_instance *> stopping, marking, members;
    // Whatever throws from here on, the members are let go and the next logout and the
    // waiting stops go on.
    struct logout_end {
        wrapper_device &d;
        std::vector<base_instance *> &members;
        ~logout_end() {
            d.release_members(members);
            std::lock_guard<std::mutex> lock(d.lock_);
            d.stopping_.clear();
            d.logging_out_ = false;
            d.stopped_cv_.notify_all();
        }
    } end{*this, members};
    {
        std::lock_guard<std::mutex> hold(member_device_lock());
        std::lock_guard<std::mutex> lock(lock_);
        for (auto &entry : sessions_) {
            base_instance *s = entry.second;
            wrapper_log("[%s] call <logout_clear_instance> name:%s\n", connection_.name().c_str(),
                        s->class_name().c_str());
            (s->group_owned() ? marking : stopping).push_back(s); // a member's group owns it now
            stopping_.insert(s);
        }
        sessions_.clear();
        members.assign(group_members_.begin(), group_members_.end());
        members.insert(members.end(), marking.begin(), marking.end());
        group_members_.clear();
        // Held, their group frees none of them and they start no network side until the
        // logout let them go.
        for (base_instance *s : members)
            hold_member(s);
    }
    // Outside the locks, all of it: a stop waits for the session's callbacks, and one
    // running on another thread may call an export that takes them.
    for (base_instance *s : marking) {
        s->mark_device_gone();
        done_stopping(s);
    }
    for (base_instance *s : stopping) {
        s->stop();
        retire_session(s);
        done_stopping(s);
    }
    // A member's network side ends before the connection goes, and the member forgets the
    // device, which may be destroyed before the group stops it.
    for (base_instance *s : members)
        s->stop_sync_member();
    release_members(members);
    records_.clear();
    return connection_.logout();
}

void wrapper_device::done_stopping(base_instance *session) {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_.erase(session);
    stopped_cv_.notify_all();
}

void wrapper_device::release_members(std::vector<base_instance *> &members) {
    std::lock_guard<std::mutex> hold(member_device_lock());
    for (base_instance *s : members) {
        s->detach_device();
        release_member(s);
    }
    members.clear();
}

int wrapper_device::login(const zv_login_param &block) {
    if (logout() != 0)
        return ZV_FAIL;
    {
        // Pages kept for the previous login must not be written to whatever this one reaches.
        std::lock_guard<std::mutex> lock(param_lock_);
        param_states_.clear();
    }
    int result;
    try {
        result = connection_.login(block);
    } catch (...) {
        records_.set_identity(connection_.login_address(), connection_.login_port());
        throw;
    }
    records_.set_identity(connection_.login_address(), connection_.login_port());
    return result;
}

bool wrapper_device::supports_new_record_detail() const {
    if (connection_.is_media_login())
        return connection_.supports_new_record_detail();
    return connection_.device_http_abilities()[2] != 0;
}

int wrapper_device::remove_session(base_instance *session) {
    if (!session)
        return 0;
    // A member is held before it leaves the map, under the member lock (taken first): a
    // group stopping on another thread frees it only once it is let go.
    const bool member = session->group_owned();
    std::unique_lock<std::mutex> hold(member_device_lock(), std::defer_lock);
    if (member)
        hold.lock();
    std::unique_lock<std::mutex> lock(lock_);
    if (sessions_.erase(session) == 0) {
        if (hold.owns_lock())
            hold.unlock();
        if (!stopping_.count(session))
            return 0;
        // A logout on another thread is stopping it. That logout may be waiting for the
        // very callback this call comes from (of its sessions, or of its connection, whose
        // stop waits for its reports): refused inside any callback, as inside the session's own.
        if (caller_callback_scope::active()) {
            wrapper_log("[%s] call <%s stop> error:refused inside a callback, its logout stops it\n",
                        connection_.name().c_str(), session->class_name().c_str());
            return ZV_FAIL;
        }
        // Elsewhere the stop returns once the logout has stopped it: no callback after.
        stopped_cv_.wait(lock, [&] { return !stopping_.count(session); });
        return 0;
    }
    if (member) {
        // Its network side stays for its group, which a logout ends.
        group_members_.insert(session);
        hold_member(session);
    }
    lock.unlock();
    if (hold.owns_lock())
        hold.unlock();
    // Outside the locks: the session's callbacks may take them while it stops, and a
    // member's reporting callbacks hold its session lock, which marking it waits for.
    if (member) {
        session->mark_device_gone();
        std::lock_guard<std::mutex> again(member_device_lock());
        release_member(session);
        return 0;
    }
    session->stop();
    retire_session(session);
    return 0;
}

void wrapper_device::unregister_session(base_instance *session) {
    std::lock_guard<std::mutex> lock(lock_);
    sessions_.erase(session);
    group_members_.erase(session);
}

bool wrapper_device::has_session(base_instance *session) {
    std::lock_guard<std::mutex> lock(lock_);
    return sessions_.count(session) != 0;
}

bool wrapper_device::callbacks_elsewhere() {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto &entry : sessions_)
        if (entry.second->callbacks_elsewhere() > 0)
            return true;
    for (base_instance *s : group_members_)
        if (s->callbacks_elsewhere() > 0)
            return true;
    return false;
}

bool device_call_refused(wrapper_device *device, const char *operation, bool frees_device) {
    if (!device)
        return false;
    const char *why = nullptr;
    if (session_callback_scope::inside_device(device))
        why = "refused inside a callback of its session";
    else if (frees_device && device->connection().inside_own_callback())
        why = "refused inside a callback of the device";
    else if (caller_callback_scope::active() && device->callbacks_elsewhere())
        why = "refused inside a callback, a callback of its session runs elsewhere";
    if (!why)
        return false;
    wrapper_log("[:] call <%s> error:%s\n", operation, why);
    return true;
}

bool wrapper_device::has_session_of_kind(int32_t kind) {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto &entry : sessions_)
        if (entry.second->kind() == kind)
            return true;
    return false;
}

void wrapper_device::register_session(base_instance *session) {
    std::lock_guard<std::mutex> lock(lock_);
    sessions_.emplace(session, session);
}

void wrapper_device::report_json(int code, int kind, const Json::Value &value) {
    const caller_callback_scope in;
    if (kind == 7 && remote_test_callback_) {
        const std::string text = write_json(value);
        remote_test_callback_(code, text.c_str(), remote_test_user_);
    } else if (code == 35 && kind == 5 && message_callback_) {
        const std::string text = write_json(value);
        message_callback_(35, text.c_str(), message_user_);
    }
}

int wrapper_device::remote_test(int kind, const Json::Value &request, zv_report_callback callback,
                                void *user) {
    remote_test_callback_ = callback;
    remote_test_user_ = user;
    return remote_test_->run(kind, request) > 0 ? 0 : -1;
}

std::shared_ptr<page_state> wrapper_device::param_state(int message_id) {
    std::lock_guard<std::mutex> lock(param_lock_);
    std::shared_ptr<page_state> &state = param_states_[message_id];
    if (!state)
        state = std::make_shared<page_state>();
    return state;
}

void wrapper_device::set_message_callback(zv_report_callback callback, void *user) {
    message_callback_ = callback;
    message_user_ = user;
}

} // namespace zvwrapper
