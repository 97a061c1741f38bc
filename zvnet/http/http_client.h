#pragma once
// Asynchronous JSON requests to one device's HTTP(S) API. All network work runs on the
// library's first I/O thread; the client keeps the resolved endpoints and reuses a
// connection the device keeps alive. A connection answers one 401 challenge.
#include "http/http_err.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zv {

namespace beast_http = boost::beast::http;

struct http_request_settings {
    std::string host;
    int32_t port = 0;
    std::string user;
    std::string password;
    std::string log_address; // shown in log lines; host when empty
    uint8_t p2p_debug = 0;   // 1: a P2P debug record after every TCP connect
};

struct http_post_param {
    std::string target;
    std::string body;
    uint8_t https = 0;
    uint32_t connect_timeout = 0; // seconds, connect and TLS handshake together; 0 = 5
    uint32_t io_timeout = 0;      // seconds, the write and again the read; 0 = 15
    char dbg_msg[256] = {};
};

using http_response = beast_http::response<beast_http::string_body>;

// (result of http_err_category, cause of the failed step, response). Called at most once
// per request, on the I/O thread. With a failure the response is an empty placeholder.
using http_response_callback =
    std::function<void(boost::system::error_code, boost::system::error_code, const http_response &)>;

template <class ReqBody, class ResBody> class private_client;

template <class ReqBody, class ResBody>
class http_client : public std::enable_shared_from_this<http_client<ReqBody, ResBody>> {
public:
    explicit http_client(const char *msg);
    ~http_client();
    http_client(const http_client &) = delete;
    http_client &operator=(const http_client &) = delete;

    // Copies the settings and starts accepting requests (runs on the I/O thread; waits).
    void set_request_in_loop(const http_request_settings &settings);
    // Blocks until the completion has run. Never call it on the I/O thread.
    void post(http_post_param &request, http_response_callback completion, bool re_resolve);
    void post_async(http_post_param request, http_response_callback completion);
    // Completes a request under way with "app_stopped" and drops the connection (waits).
    void stop(const char *msg);

    // Session headers; written by the caller only while no request is under way.
    std::string cookie;
    std::string csrf_token;
    std::string burn_token;
    int32_t order_device_id = 0;

private:
    friend class private_client<ReqBody, ResBody>;
    using conn_type = private_client<ReqBody, ResBody>;
    struct waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool signalled = false;
    };

    template <class F> void run_in_loop(F &&f);
    void post_task(std::shared_ptr<waiter> w, http_post_param req, http_response_callback cb,
                   bool re_resolve);
    void post_in_loop(http_post_param req);
    void on_resolve(const boost::system::error_code &ec, boost::asio::ip::tcp::resolver::results_type results,
                    http_post_param req);
    void connect_socket(http_post_param req);
    void stop_in_loop();
    void callback_fail(http_err result, const boost::system::error_code &cause, const std::string &target);
    void callback_data(const http_response &response, const boost::system::error_code &code,
                       const std::string &target);
    void signal_waiter();
    const char *log_ip() const;

    boost::asio::io_context &io_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ip::tcp::resolver::results_type endpoints_;
    bool running_ = false;
    http_request_settings settings_;
    http_response_callback callback_;
    std::shared_ptr<waiter> waiter_; // guarded by mutex_
    std::mutex mutex_;
    const int log_kind_;
    std::shared_ptr<conn_type> conn_;
    const boost::system::error_code placeholder_error_;
    const http_response placeholder_response_;
};

// One TCP connection of a client; it owns its client and the client owns it while it is
// the current connection, so the pair lives until stop.
template <class ReqBody, class ResBody>
class private_client : public std::enable_shared_from_this<private_client<ReqBody, ResBody>> {
public:
    using client_type = http_client<ReqBody, ResBody>;
    using stream_type = boost::beast::ssl_stream<boost::beast::tcp_stream>;

    private_client(std::shared_ptr<client_type> client, http_post_param request, bool is_post);

    void arm_anchor();
    void connect();
    void send_request();
    void stop();

private:
    friend class http_client<ReqBody, ResBody>;
    stream_type &stream() { return attempts_ <= 1 ? first_ : second_; }
    boost::beast::tcp_stream &tcp() { return boost::beast::get_lowest_layer(stream()); }
    void on_connect(const boost::system::error_code &ec);
    void after_prefix();
    void on_handshake(const boost::system::error_code &ec);
    void on_write(const boost::system::error_code &ec);
    void on_read(const boost::system::error_code &ec);
    void handle_response(const boost::system::error_code &ec);
    bool generate_authorization(const std::string &challenge);
    void fail(http_err result, const boost::system::error_code &cause);
    // The shared start of every step's completion: true when the step may go on; false when
    // stopped (silent), or the client stopped or the step failed (reported once).
    bool step_ok(const boost::system::error_code &ec, http_err on_timeout, http_err on_error);

    std::shared_ptr<client_type> client_;
    std::string target_;
    std::string body_;
    bool https_;
    bool is_post_;
    std::string dbg_text_;
    std::string prefix_;
    int attempts_ = 0;
    stream_type first_;
    stream_type second_;
    boost::beast::flat_buffer buffer_;
    beast_http::request<ReqBody> request_;
    beast_http::response<ResBody> response_;
    bool reading_ = false;
    bool writing_ = false;
    bool stopped_ = false;
    boost::asio::steady_timer anchor_;
    const boost::system::error_code placeholder_error_;
    uint32_t connect_timeout_;
    uint32_t io_timeout_;
};

using http_post_client = http_client<beast_http::string_body, beast_http::string_body>;
using http_get_client = http_client<beast_http::empty_body, beast_http::string_body>;

extern template class http_client<beast_http::string_body, beast_http::string_body>;
extern template class http_client<beast_http::empty_body, beast_http::string_body>;
extern template class private_client<beast_http::string_body, beast_http::string_body>;
extern template class private_client<beast_http::empty_body, beast_http::string_body>;

} // namespace zv
