#pragma once
// The object behind a device handle: its connection, record store, remote tests,
// device-level callbacks and the map of the sessions started on it. Logout and
// destruction stop every such session first.
#include "ZVSDKWrapper.h"
#include "device/device_connection.h"
#include "device/param_remote_test.h"
#include "device/record_info_table.h"
#include "params/param_base.h"
#include "sessions/base_instance.h"

#include <json/json.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zvwrapper {

class wrapper_device {
public:
    wrapper_device();
    ~wrapper_device();
    wrapper_device(const wrapper_device &) = delete;
    wrapper_device &operator=(const wrapper_device &) = delete;

    device_connection &connection() { return connection_; }
    record_info_table &records() { return records_; }
    ZVNetConnection *net_handle() const { return connection_.net_handle(); }
    bool supports_reverse_playback() const { return connection_.supports_reverse_playback(); }
    uint8_t fast_playback_kind() const { return connection_.fast_playback_kind(); }
    // The new record-detail search: "ControlBit2" bit 7 on the media port, else the HTTP ability.
    bool supports_new_record_detail() const;

    // Stops and frees every session of the map, then logs the connection out. The stops
    // run outside the device lock; a stop export of one of those sessions meanwhile waits
    // for it (or is refused from inside a callback). A second logout waits for the first,
    // or answers -1 from inside a callback.
    int logout();
    // Logs out first; the record store takes the login's address and port whatever the result.
    int login(const zv_login_param &block);
    // The stop path of a session of this device: out of the map, then stopped and freed
    // (a synchronised member is only marked); 0 also when the map no longer holds it,
    // once a logout that is stopping it has done so.
    int remove_session(base_instance *session);
    void unregister_session(base_instance *session);
    bool has_session(base_instance *session);
    // A callback of one of its sessions (or of a group member it ends) runs on a thread
    // other than the caller's: what its logout would wait for.
    bool callbacks_elsewhere();
    // A device-level result to the caller's remote test or message callback.
    void report_json(int code, int kind, const Json::Value &value);

    // Makes a session with this device, starts it, and on a 0 answer registers it;
    // otherwise deletes it (its destructor runs its stop) and answers null.
    template <class S, class... CtorArgs, class... StartArgs>
    S *start_session(std::tuple<CtorArgs...> ctor, StartArgs &&...start);
    // Whether a session of that kind is in the map (one face alarm report per device).
    bool has_session_of_kind(int32_t kind);
    void register_session(base_instance *session);

    // The records a parameter page keeps for this device; made on first use. The page's
    // own lock guards what is inside. Shared: a login drops the map while a page of
    // another thread may still be using its state.
    std::shared_ptr<page_state> param_state(int message_id);

    int remote_test(int kind, const Json::Value &request, zv_report_callback callback, void *user);
    void set_message_callback(zv_report_callback callback, void *user);

    // {"term", "channel"}: 1 when the device or channel can (may) do it, 0 otherwise, also
    // for an unknown term or a request that does not read.
    int has_ability(const char *json) const;
    int has_authority(const char *json) const;

private:
    // The destruction's waits for a logout on another thread (refusable false) as well.
    int log_out(bool refusable);
    // A session a logout has stopped (or marked): out of the set, and its waiters woken.
    void done_stopping(base_instance *session);
    // Under the member lock: each member forgets this device and is let go; the list empties.
    void release_members(std::vector<base_instance *> &members);
    bool media_ability(const std::string &term, uint64_t channel) const;
    bool http_ability(const std::string &term, uint64_t channel) const;

    record_info_table records_;
    device_connection connection_;
    std::mutex lock_; // the session map and the two fields below; taken before any session's lock
    std::map<base_instance *, base_instance *> sessions_;
    // Sessions a logout took out of the map and is stopping (or marking, for a group's
    // member), outside the lock; a stop export of one of them waits on stopped_cv_ until it
    // is done, and so does a second logout.
    std::set<base_instance *> stopping_;
    bool logging_out_ = false;
    std::condition_variable stopped_cv_;
    // Group members stopped through this device: out of the map but still streaming for
    // their group; a logout ends their network side before the connection goes, outside
    // the locks, with each member held meanwhile.
    std::set<base_instance *> group_members_;
    std::mutex param_lock_; // the map below, not the states in it
    std::map<int, std::shared_ptr<page_state>> param_states_;
    std::unique_ptr<CParamRemoteTest> remote_test_;
    zv_report_callback remote_test_callback_ = nullptr;
    void *remote_test_user_ = nullptr;
    zv_report_callback message_callback_ = nullptr;
    void *message_user_ = nullptr;
};

template <class S, class... CtorArgs, class... StartArgs>
S *wrapper_device::start_session(std::tuple<CtorArgs...> ctor, StartArgs &&...start) {
    started_session<S> session(
        std::apply([this](auto &&...a) { return new S(this, a...); }, std::move(ctor)));
    if (session->start(std::forward<StartArgs>(start)...) != 0)
        return nullptr; // stopped and retired: what the start opened goes
    register_session(session.get());
    return session.release();
}

} // namespace zvwrapper
