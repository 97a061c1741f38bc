#pragma once
// One login session over a device's HTTP(S) JSON API: login range, login (one
// challenge answered), device and channel information, then endless event checks on
// the main connection, and a web-session heartbeat on a second connection.
#include "base/async_io.h"
#include "conn/conn_desc.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace zvnet {

// Request stages; the number also names the request in log texts and debug blocks.
enum http_stage : int {
    stage_login_range = 1,
    stage_login = 2,
    stage_device_info = 3,
    stage_channel_info = 4,
    stage_event_check = 5,
    stage_heart_beat = 6,
    stage_private_key = 7,
};
const char *http_stage_name(int stage, bool challenge_answered);

// What the connection reports to (the connection state machine implements it).
class http_login_owner {
public:
    virtual ~http_login_owner() = default;
    // Code form: only code 3 (connection closed), with the failed step's error and message.
    virtual void LoginStatusFunc(int code, const boost::system::error_code &ec, const std::string &msg,
                                 const void *info) = 0;
    // HTTP form: every reply read; out points to the switch byte (event-check path).
    // False ends the connection.
    virtual bool LoginStatusFunc(unsigned http_status, const char *body, size_t length, int stage,
                                 const std::string &cookie, const std::string &csrf_token, uint8_t *out) = 0;
};

class conn_http_or_https : public std::enable_shared_from_this<conn_http_or_https> {
public:
    conn_http_or_https(std::weak_ptr<http_login_owner> owner, boost::asio::io_context &io, bool https);
    ~conn_http_or_https();
    conn_http_or_https(const conn_http_or_https &) = delete;
    conn_http_or_https &operator=(const conn_http_or_https &) = delete;

    // On the I/O thread. The outcome arrives through the owner.
    void start(const conn_desc &description);
    void stop();

    // Heartbeat period (10 s); tests shorten it.
    void set_heartbeat_interval(std::chrono::milliseconds interval) { heartbeat_interval_ = interval; }

    // The login body for a description: {"data": ...} in the styled JSON layout.
    static std::string login_body(const conn_desc &description);
    // The next event-check body from an event-check reply; empty when the reply lacks
    // the keys (the caller then keeps its last body).
    static std::string next_event_body(const std::string &reply);

private:
    using stream_type = boost::beast::ssl_stream<boost::beast::tcp_stream>;
    using stream_ptr = std::shared_ptr<stream_type>;
    using request_type = boost::beast::http::request<boost::beast::http::string_body>;
    using response_type = boost::beast::http::response<boost::beast::http::string_body>;
    enum class which { main, heartbeat };

    stream_ptr &slot(which w) { return w == which::main ? main_ : heartbeat_; }
    void on_resolve(const boost::system::error_code &ec,
                    boost::asio::ip::tcp::resolver::results_type results);
    void open_stream(which w);
    void on_connect(which w, const stream_ptr &s, const boost::system::error_code &ec);
    void after_dbg(which w, const stream_ptr &s);
    void stream_ready(which w, const stream_ptr &s);
    void close_stream(which w);
    void prepare(request_type &req, const std::string &target, std::string body);
    void write(const stream_ptr &s, request_type &req, async_io::io_handler done);
    void read(const stream_ptr &s, response_type &res, async_io::io_handler done);

    void send_stage();
    void on_main_read(const stream_ptr &s, const boost::system::error_code &ec);
    void handle_main_reply(int stage);
    bool make_authorization(const std::string &challenge);

    void send_heartbeat(bool expect_reply);
    void read_heartbeat(const stream_ptr &s);
    void on_heartbeat_read(const stream_ptr &s, const boost::system::error_code &ec);
    void arm_heartbeat_timer();
    void on_heartbeat_tick();

    bool report(unsigned status, const response_type &res, int stage);
    void fail(const boost::system::error_code &ec, const char *msg);
    void logout();
    const char *conn_kind() const { return https_ ? "conn_https" : "conn_http"; }

    std::weak_ptr<http_login_owner> owner_;
    boost::asio::io_context &io_;
    const int log_kind_ = 11;
    bool stopped_ = false;
    bool https_;
    std::string main_dbg_;
    std::string heartbeat_dbg_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ip::tcp::resolver::results_type endpoints_;
    stream_ptr main_;
    stream_ptr heartbeat_;
    bool busy_ = false;
    int stage_ = stage_login_range;
    std::deque<int> main_stages_;
    std::deque<int> heartbeat_stages_;
    request_type main_req_;
    response_type main_res_;
    boost::beast::flat_buffer main_buf_;
    request_type heartbeat_req_;
    response_type heartbeat_res_;
    boost::beast::flat_buffer heartbeat_buf_;
    conn_desc desc_;
    uint8_t switch_event_check_ = 0;
    std::string event_body_ = "{\"version\":\"1.0\",\"data\":{}}";
    bool challenge_answered_ = false;
    bool logout_done_ = false;
    int heartbeat_mode_ = 2;       // 2 heartbeat path, 1 fallback path
    bool heartbeat_ready_ = false; // connected and its first heartbeat written
    bool heartbeat_writing_ = false;
    bool timer_started_ = false;
    bool timer_armed_ = false;
    boost::asio::steady_timer heartbeat_timer_;
    std::chrono::milliseconds heartbeat_interval_{10000};
};

} // namespace zvnet
