#pragma once
// One asynchronous media-port connection to a device: login (login block and
// SRP-6a), protection of every message, dispatch, heartbeat and silence watch, and
// the pending requests and subscriptions of the request layer. Lives on one I/O
// thread; every handler holds a strong reference.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio.hpp>

#include "proto/byte_buffer.h"
#include "proto/media_msg.h"
#include "srp6/zv_srp6_client.h"

namespace zvnet {

// The parts of the connection description the media connection reads.
struct media_conn_desc {
    std::string log_dev;
    std::string ip;
    uint16_t port = 0;
    std::string user;
    std::string password;
    int oem_type_int = 0;
    uint8_t login_flag_byte = 0;
    uint32_t reply_word160 = 0;
    std::string remote_terminal_info;
    bool media_disabled = false;
    bool tunnel_type_24 = false;
    bool auto_reconnect = true;
};

// Timings; tests shorten them. The defaults are the device protocol's.
struct media_conn_settings {
    int tick_ms = 1000;
    int silent_ticks_max = 15;
    int heartbeat_ticks = 5;
    int default_request_timeout_ms = 25000;
    int long_request_timeout_ms = 30000; // temporary parameters and JSON queries
};

// What the connection reports to the object that owns it (on the I/O thread).
class conn_media_owner {
public:
    virtual ~conn_media_owner() = default;
    virtual void on_media_status(unsigned code, const boost::system::error_code &ec, const char *text) = 0;
    virtual void on_media_login(const uint8_t *payload, uint32_t size, int protect_mode) = 0;
    virtual void on_device_report(uint16_t sub, const uint8_t *payload, uint32_t size) = 0;
    virtual int login_state() const = 0;
    virtual bool stopped() const = 0;
};

class conn_media : public std::enable_shared_from_this<conn_media> {
public:
    // How a request's reply is handled: (header, payload) -> result; called once for
    // waited requests, for every reply of a subscription, and with a null header when
    // the request is cancelled.
    using reply_handler = std::function<uint32_t(const MediaMsgHead *, const uint8_t *)>;
    enum class request_kind { waited, no_reply, subscription };

    struct timeout_task {
        bool done = false;
        uint32_t seq = 0;
        request_kind kind = request_kind::waited;
        uint16_t main = 0;
        bool keep = false; // a subscription that takes every reply
        // A subscription's: cleared when it ends (its stop, the connection's), so a
        // reply its handler is handing out call by call stops there.
        std::shared_ptr<std::atomic<bool>> live;
        std::promise<uint32_t> result;
        reply_handler handler;
        std::unique_ptr<boost::asio::steady_timer> timer;
    };

    static std::shared_ptr<conn_media> create(conn_media_owner *owner, boost::asio::io_context &io,
                                              media_conn_settings settings = {});
    ~conn_media();

    void start(const media_conn_desc &desc);
    void stop();

    // On the I/O thread. The promise gets the result: the waited reply's, 1 for a
    // message without reply, the seq for a subscription, 0 on failure.
    // A subscription's handler may read `live` (made here when null) to learn that it ended.
    void send_request(std::promise<uint32_t> result, uint16_t main, uint16_t sub, std::string payload,
                      request_kind kind, int timeout_ms, reply_handler handler, bool keep = false,
                      std::shared_ptr<std::atomic<bool>> live = nullptr);
    // Ends a subscription, also one whose reply is being delivered right now (its stop
    // from its own callback): nothing more of it reaches a callback.
    void remove_subscription(uint32_t seq);

    int link_state() const { return link_state_; }
    const media_conn_settings &settings() const { return settings_; }
    bool closing() const { return closing_; }
    int protect_mode() const { return protect_mode_; }
    size_t pending_count() const { return pending_.size(); }

    // Packs one message (header with extra words, payload) under the current mode;
    // returns the seq used, 0 on failure.
    uint32_t pack(const MediaMsgHead &h, const uint8_t *payload, ByteBuffer &out, bool heartbeat = false);
    void write(ByteBuffer buf);

private:
    conn_media(conn_media_owner *owner, boost::asio::io_context &io, media_conn_settings s);

    void arm_timer();
    void on_timer(const boost::system::error_code &ec);
    void do_connect();
    void on_read(const boost::system::error_code &ec, size_t n);
    void start_read();
    bool parse_buffer();
    bool dispatch(const MediaMsgHead &h, const uint8_t *payload);
    bool on_login_reply(const MediaMsgHead &h, const uint8_t *payload);
    bool on_srp(const MediaMsgHead &h, const uint8_t *payload);
    void refuse(uint16_t ack, const uint8_t *payload, uint32_t size);
    bool send_simple(uint16_t main, uint16_t sub, const std::string &payload);
    bool send_first_login();
    bool send_login_block(bool with_credentials, bool long_form);
    void do_write();
    void close(const boost::system::error_code &ec, const char *text);
    void cancel_all();
    void status(unsigned code, const boost::system::error_code &ec = {}, const char *text = "");
    void complete(const std::shared_ptr<timeout_task> &t, const MediaMsgHead *h, const uint8_t *payload);

    conn_media_owner *owner_;
    boost::asio::io_context &io_;
    media_conn_settings settings_;
    bool closing_ = false;
    std::string p2p_prefix_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ip::tcp::resolver::results_type endpoints_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer read_timer_;
    bool timer_armed_ = false;
    media_conn_desc desc_;
    uint32_t silent_ticks_ = 0;
    uint32_t heartbeat_ticks_ = 0;
    int login_state_ = 2;
    bool reconnect_requested_ = false;
    bool mode_fixed_ = false;
    int protect_mode_ = kProtectScrambled;
    int requested_mode_ = kProtectScrambled;
    int link_state_ = 0;
    bool read_in_progress_ = false;
    bool write_in_progress_ = false;
    std::deque<ByteBuffer> write_queue_;
    ByteBuffer recv_;
    bool heartbeat_sent_ = false;
    int unanswered_heartbeats_ = 0;
    uint32_t msg_counter_ = 0;
    uint32_t seal_counter_ = 0;
    int read_state_ = -1;
    zv_srp6_client srp_;
    std::map<uint32_t, std::shared_ptr<timeout_task>> pending_;
    std::map<uint32_t, std::shared_ptr<timeout_task>> subscriptions_;
    // Subscriptions whose handler runs now, innermost last; a reply that was its last
    // has already left subscriptions_.
    std::vector<std::shared_ptr<timeout_task>> delivering_;
};

} // namespace zvnet
