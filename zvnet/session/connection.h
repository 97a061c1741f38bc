#pragma once
// The object behind a connection handle: the caller's parameters, the login state
// and event, the login information and the session of the current start. Handles
// live in a registry, so every export can tell a live handle from a stale or foreign
// pointer, and tasks keep a counted reference that outlives a stop.
#include "ZVNet.h"
#include "base/callback_gate.h"
#include "conn/conn_desc.h"
#include "platform/sync.h"
#include "session/session_conn.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ZVNetPreviewTask;
namespace zvnet {
class task_base;
}

struct ZVNetConnection : zvnet::session_conn_owner, std::enable_shared_from_this<ZVNetConnection> {
public:
    ZVNetConnection();
    ~ZVNetConnection() override;
    ZVNetConnection(const ZVNetConnection &) = delete;
    ZVNetConnection &operator=(const ZVNetConnection &) = delete;

    // fresh: copy the record and its texts; otherwise start from the stored copy.
    bool Start(const ZVNetConnectionParamV1 &param, bool fresh);
    void Stop(bool restart);
    void Reset();

    bool running() const override { return running_.load(); }
    void SetLoginState(int state, const zvnet::conn_desc &desc) override;
    void set_channel_names(std::vector<std::string> names) override;

    bool logged_in() const { return logged_in_.load(); }
    bool wait_login(uint32_t timeout_ms) const { return login_event_.wait(timeout_ms); }
    void set_auto_reconnect(uint8_t on) { auto_reconnect_.store(on); }
    int auto_reconnect() const { return auto_reconnect_.load(); }
    zvnet::conn_desc login_info() const;
    uint8_t protection() const;

    // The number of the current login: it moves on at every change of the login state,
    // so a task can tell the login its link was opened on from the one now current.
    uint64_t login_generation() const { return generation_.load(); }
    // What a task's open reads of the login, all taken at one moment.
    struct login_snapshot {
        uint64_t generation = 0;
        bool logged_in = false;
        uint8_t protection = 0;
        zvnet::conn_desc desc;
    };
    login_snapshot snapshot_login() const;
    // Tasks whose links a change of login shuts; a task is in this list for its whole life.
    void add_task(zvnet::task_base *t);
    void remove_task(zvnet::task_base *t);

    // Both run the session step on the first I/O thread and wait for it.
    bool GetDevInfo(void *buffer, int size);
    bool GetHttpDevInfo(void *record);
    // One request on the media-port link by the mode table; 0 when not logged in over
    // the media port. Waited modes block until the reply or the deadline.
    uint32_t SendRequest(uint8_t *record, uint16_t main, int mode, uint16_t sub,
                         zvnet::conn_media::reply_handler handler = nullptr);
    // Ends a subscription: no reply for it reaches a callback afterwards.
    void CancelRequest(uint32_t id);
    // One message without reply on the media-port link; false when not sent.
    bool SendMessage(uint16_t main, uint16_t sub, std::string payload);
    // Names of the channels of a 256-bit mask as JSON strings, comma-separated; 0 when
    // a channel of the mask has no name.
    int ChannelListText(const uint32_t mask[8], std::string &out) const;
    // The name of a channel as the channel list gave it; empty when it has none.
    std::string channel_name(uint32_t index) const;
    // The session of the current start (I/O thread only).
    std::shared_ptr<zvnet::session_conn> session() const { return session_; }

    // Session timings for the next start; tests shorten them.
    static void set_session_settings(const zvnet::session_conn_settings &s);

    // ---- what the tasks read ----
    // The u32 at byte 160 of the last accepted media login's device information.
    uint32_t reply_word160() const;
    // Logged in by device ID with no ID-server address (large messages go in pieces).
    bool id_login_without_server() const;
    // The callbacks of this connection's record searches over the HTTP API, which run on
    // threads of their own: the connection's stop closes the gate.
    zvnet::callback_gate &search_callbacks() { return search_callbacks_; }
    // The shared preview tasks of this connection; only the preview task keeps them.
    std::mutex preview_list_mutex;
    // Weak: the subscribers own a context, and a context holds its connection.
    std::vector<std::weak_ptr<ZVNetPreviewTask>> preview_list; // guarded by preview_list_mutex

private:
    void report_restart();
    // Shuts every task link made on another login than the current one.
    void shut_stale_links();

    mutable std::mutex mutex_;
    uint8_t protection_ = 0;
    std::atomic<uint8_t> logged_in_{0};
    std::atomic<uint64_t> generation_{0}; // written under mutex_
    platform::ManualResetEvent login_event_;
    zvnet::conn_desc login_;
    std::atomic<bool> running_{false};
    std::shared_ptr<zvnet::session_conn> session_; // I/O thread only
    std::string device_id_;
    std::string connect_address_;
    std::atomic<int> auto_reconnect_{0};
    ZVNetConnectionParamV1 stored_{};
    std::string address_, user_, password_, id_server_, remote_info_;
    std::array<std::string, zvnet::session_conn::kChannelNames> channel_names_;
    // Taken after mutex_ is released, before a task's socket lock.
    std::mutex tasks_mutex_;
    std::vector<zvnet::task_base *> tasks_; // guarded by tasks_mutex_
    zvnet::callback_gate search_callbacks_;
};

namespace zvnet {

// A registered handle's counted reference, or null for anything else.
std::shared_ptr<ZVNetConnection> find_connection(const void *handle);
// A new registered handle.
std::shared_ptr<ZVNetConnection> make_connection();
// Takes the handle out of the registry; its reference, or null when it was not there.
std::shared_ptr<ZVNetConnection> unregister_connection(const void *handle);

} // namespace zvnet
