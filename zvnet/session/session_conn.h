#pragma once
// One connection's orchestrator on its I/O thread: address resolution, the device
// connection for the resolved protocol, the login results, the status reports and a
// one-second supervision tick that turns silence into timeouts and retries.
#include "conn/conn_desc.h"
#include "httpapi/conn_http_or_https.h"
#include "media/conn_media.h"
#include "resolve/session_p2p.h"

#include <boost/asio.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace zvnet {

// What the session needs of the connection handle that owns it.
class session_conn_owner {
public:
    virtual ~session_conn_owner() = default;
    virtual bool running() const = 0;
    // 0 not logged in, 1 logged in, 2 the device wants its first-login setup.
    virtual void SetLoginState(int state, const conn_desc &desc) = 0;
    virtual void set_channel_names(std::vector<std::string> names) = 0;
};

// Supervision timings; tests shorten them.
struct session_conn_settings {
    int tick_ms = 1000;
    uint32_t resolve_ticks_max = 15;
    uint32_t connect_ticks_max = 15;
    uint32_t retry_ticks = 5;
    uint32_t attempts_max = 5;
    media_conn_settings media;
    std::chrono::milliseconds http_heartbeat{10000};
};

class session_conn;

// Holds the device connection of the resolved protocol.
class session_conn_impl {
public:
    session_conn_impl(session_conn *owner, boost::asio::io_context &io);
    ~session_conn_impl();
    void start();
    void stop();

    conn_desc desc;
    std::shared_ptr<conn_media> media;
    std::shared_ptr<conn_http_or_https> http;

private:
    session_conn *owner_;
    boost::asio::io_context &io_;
};

class session_conn : public std::enable_shared_from_this<session_conn>,
                     public p2p_owner,
                     public http_login_owner,
                     public conn_media_owner {
public:
    static constexpr size_t kChannelNames = 256;

    session_conn(session_conn_owner *owner, boost::asio::io_context &io, std::string desc_json,
                 conn_desc desc, session_conn_settings settings = {});
    ~session_conn() override;
    session_conn(const session_conn &) = delete;
    session_conn &operator=(const session_conn &) = delete;

    // All on the I/O thread.
    void start();
    void stop();

    // Resolver results.
    void on_success(const std::string &msg, const p2p_addr_result &addr, bool automatic) override;
    void on_fail(const std::string &msg) override;

    // Status report of a connection object.
    void LoginStatusFunc(int code, const boost::system::error_code &ec, const std::string &msg,
                         const void *info) override;
    // One HTTP stage reply; false fails the HTTP connection.
    bool LoginStatusFunc(unsigned http_status, const char *body, size_t length, int stage,
                         const std::string &cookie, const std::string &csrf_token, uint8_t *out) override;

    // Media connection reports.
    void on_media_status(unsigned code, const boost::system::error_code &ec, const char *text) override;
    void on_media_login(const uint8_t *payload, uint32_t size, int protect_mode) override;
    // Device reports (and the forbidden-address answer, 113) go to the message callback.
    void on_device_report(uint16_t sub, const uint8_t *payload, uint32_t size) override;
    int login_state() const override { return login_state_; }
    bool stopped() const override { return stopped_; }

    // Copies the device information block when logged in; false otherwise.
    bool read_dev_info(uint8_t *out, size_t out_size, size_t &copied) const;
    // The active media connection, or null.
    std::shared_ptr<conn_media> media() const { return impl_ ? impl_->media : nullptr; }
    const conn_desc &desc() const { return desc_; }
    const session_conn_settings &settings() const { return settings_; }
    boost::asio::io_context &io() const { return io_; }

private:
    friend class session_conn_impl;
    void arm_timer();
    void on_timer();
    void report(unsigned code, const char *msg, const void *info);
    void deliver(unsigned code, const void *info);
    void fail_line(const char *msg);
    void stop_p2p();
    void start_p2p();
    void stop_impl();
    void start_impl();

    session_conn_owner *owner_;
    bool stopped_ = false;
    boost::asio::io_context &io_;
    std::string desc_json_;
    conn_desc desc_;
    session_conn_settings settings_;
    std::shared_ptr<session_p2p> p2p_;
    std::shared_ptr<session_conn_impl> impl_;
    uint32_t attempts_ = 0;
    boost::asio::steady_timer tick_timer_;
    bool resolving_ = false;
    uint32_t resolve_ticks_ = 0;
    bool connecting_ = false;
    uint32_t connect_ticks_ = 0;
    // The current attempt's connection object reported more than its connect (a
    // link, a login step, a refusal).
    bool attempt_answered_ = false;
    bool retry_wait_ = false;
    uint32_t retry_ticks_ = 0;
    bool addr_known_ = false;
    int login_state_ = 0;
    dev_info dev_info_;
    std::string dev_info_text_;
};

// The status code of a failed HTTP reply (not 200).
unsigned http_failure_status(unsigned http_status, const char *body, size_t length);

} // namespace zvnet
