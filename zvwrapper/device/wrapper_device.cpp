#include "device/wrapper_device.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"

#include <vector>

namespace zvwrapper {

wrapper_device::wrapper_device() : remote_test_(std::make_unique<CParamRemoteTest>(this)) {}

wrapper_device::~wrapper_device() {
    logout();
    remote_test_.reset();
    // The map, the connection and the record store go in member order.
}

int wrapper_device::logout() {
    std::vector<base_instance *> stopping;
    {
        std::unique_lock<std::mutex> lock(lock_);
        // One logout at a time: the connection goes only once every session of the map is
        // stopped, whichever logout stops it.
        stopped_cv_.wait(lock, [&] { return !logging_out_; });
        logging_out_ = true;
        for (auto &entry : sessions_) {
            base_instance *s = entry.second;
            wrapper_log("[%s] call <logout_clear_instance> name:%s\n", connection_.name().c_str(),
                        s->class_name().c_str());
            if (s->group_owned()) {
                s->mark_device_gone(); // its synchronised group owns it now
                group_members_.insert(s);
            } else {
                stopping.push_back(s);
                stopping_.insert(s);
            }
        }
        sessions_.clear();
    }
    // Whatever throws from here on, the next logout and the waiting stops go on.
    struct logout_end {
        wrapper_device &d;
        ~logout_end() {
            std::lock_guard<std::mutex> lock(d.lock_);
            d.stopping_.clear();
            d.logging_out_ = false;
            d.stopped_cv_.notify_all();
        }
    } end{*this};
    // Outside the device lock: a stop waits for the session's callbacks, and one running on
    // another thread may call an export that takes the lock.
    for (base_instance *s : stopping) {
        s->stop();
        delete s;
        std::lock_guard<std::mutex> lock(lock_);
        stopping_.erase(s);
        stopped_cv_.notify_all();
    }
    {
        // The connection goes: a member's network side ends first, and the member forgets
        // the device, which may be destroyed before the group stops it. A member leaving
        // or starting on another thread holds the member lock while it uses the device.
        std::lock_guard<std::mutex> members(member_device_lock());
        std::lock_guard<std::mutex> lock(lock_);
        for (base_instance *s : group_members_) {
            s->stop_sync_member();
            s->detach_device();
        }
        group_members_.clear();
    }
    records_.clear();
    return connection_.logout();
}

int wrapper_device::login(const zv_login_param &block) {
    logout();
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
    {
        std::unique_lock<std::mutex> lock(lock_);
        if (sessions_.erase(session) == 0) {
            if (!stopping_.count(session))
                return 0;
            // A logout on another thread is stopping it. That logout may be waiting for the
            // very callback this call comes from: refused there, as inside the session's own.
            if (session_callback_scope::inside_device(this)) {
                wrapper_log("[%s] call <%s stop> error:refused inside a callback, its logout stops it\n",
                            connection_.name().c_str(), session->class_name().c_str());
                return ZV_FAIL;
            }
            // Elsewhere the stop returns once the logout has stopped it: no callback after.
            stopped_cv_.wait(lock, [&] { return !stopping_.count(session); });
            return 0;
        }
        // A member moves to the members' set in the same step: a group stopping on another
        // thread frees it only once it is out of both.
        if (session->group_owned()) {
            session->mark_device_gone();
            group_members_.insert(session);
            return 0;
        }
    }
    // Outside the lock: the session's callbacks may take it while it stops.
    session->stop();
    delete session;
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
    if (kind == 7 && remote_test_callback_) {
        const std::string text = write_json(value);
        remote_test_callback_(code, text.c_str(), remote_test_user_);
    } else if (code == 35 && kind == 5 && message_callback_) {
        const std::string text = write_json(value);
        message_callback_(35, text.c_str(), message_user_);
    }
}

int wrapper_device::remote_test(int kind, const Json::Value &request, zv_report_callback callback, void *user) {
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
