#pragma once
// One-shot probes: resolve one host, connect, optionally send the P2P debug record,
// send one request, read one reply, hand the outcome to the owner and close.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <memory>
#include <string>

namespace zvnet {

// Which checker asked (ctx_*) and what is probed (target_*).
enum probe_kind : int {
    ctx_check_cgi = 1,
    ctx_check_ddns = 2,
    ctx_check_id = 3,
    target_cgi = 5,
    target_ddns = 6,
    target_id = 7,
    target_media = 8,
    target_orvane = 9,
    target_login_range = 10,
    target_auto = 13,
};
const char *probe_kind_name(int kind);

// Longest reply a TCP probe collects while looking for the blank line.
constexpr size_t kProbeReplyMax = 64 * 1024;

class probe_session;

// The checker behind a probe; it receives the probe's single result.
class probe_owner {
public:
    virtual ~probe_owner() = default;
    virtual void on_probe_result(int ctx_kind, int target_kind, const std::shared_ptr<probe_session> &session,
                                 const boost::asio::ip::tcp::endpoint &remote,
                                 const boost::system::error_code &ec, int status, const char *text,
                                 size_t length) = 0;
};

// Hands a probe's result to its owner; dropped when the owner is gone.
void handle_ip_callback(const std::weak_ptr<probe_owner> &owner, int ctx_kind, int target_kind,
                        const std::shared_ptr<probe_session> &session,
                        const boost::asio::ip::tcp::endpoint &remote, const boost::system::error_code &ec,
                        int status, const char *text, size_t length);

class probe_session : public std::enable_shared_from_this<probe_session> {
public:
    virtual ~probe_session() = default;
    // Ends the probe; nothing is delivered afterwards.
    virtual void stop() = 0;
    int ctx_kind() const { return ctx_kind_; }
    int target_kind() const { return target_kind_; }

protected:
    probe_session(std::weak_ptr<probe_owner> owner, boost::asio::io_context &io, int ctx_kind,
                  int target_kind, bool send_dbg)
        : owner_(std::move(owner)), io_(io), ctx_kind_(ctx_kind), target_kind_(target_kind),
          send_dbg_(send_dbg) {}
    // Delivers once; every path stops the session afterwards.
    void deliver(const boost::system::error_code &ec, int status, const char *text, size_t length);
    void deliver_fail(const char *what, const boost::system::error_code &ec);
    // The shared start of every step's completion: true when the step may go on; false when
    // stopped (silent) or when the step failed (delivered as what).
    bool step_ok(const char *what, const boost::system::error_code &ec);

    std::weak_ptr<probe_owner> owner_;
    boost::asio::io_context &io_;
    const int log_kind_ = 11;
    const int ctx_kind_;
    const int target_kind_;
    const bool send_dbg_;
    bool stopped_ = false;
    bool delivered_ = false;
    std::string dbg_block_;
    boost::asio::ip::tcp::endpoint endpoint_;
};

// Raw text request; the reply is read up to the first blank line, or once into 2048
// bytes for media targets. One 5 s deadline for the resolve, 15 s for every later step.
class session_simple_tcp : public probe_session {
public:
    session_simple_tcp(std::weak_ptr<probe_owner> owner, boost::asio::io_context &io, int ctx_kind,
                       int target_kind, bool send_dbg = false);
    ~session_simple_tcp() override;
    void start(const std::string &host, int port, std::string request);
    void stop() override;

private:
    void arm_deadline(std::chrono::seconds s);
    void on_deadline();
    void on_resolve(const boost::system::error_code &ec,
                    boost::asio::ip::tcp::resolver::results_type results);
    void on_connect(const boost::system::error_code &ec, const boost::asio::ip::tcp::endpoint &ep);
    void write_request();
    void on_write(const boost::system::error_code &ec);
    void on_read(const boost::system::error_code &ec, size_t n);
    std::shared_ptr<session_simple_tcp> self() {
        return std::static_pointer_cast<session_simple_tcp>(shared_from_this());
    }

    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer deadline_;
    bool deadline_armed_ = false;
    bool waiting_ = false; // a wait on deadline_ is outstanding
    std::string request_;
    std::string reply_;
};

// The steps the HTTP and HTTPS probes share: resolve, connect, the optional debug record,
// then one request and its reply, 15 s per step. Stream is the transport (plain or TLS
// over a beast::tcp_stream); the HTTPS probe puts its handshake in after_connect().
template <class Stream, class RequestBody> class http_probe_base : public probe_session {
public:
    void stop() override;

protected:
    template <class... StreamArgs>
    http_probe_base(std::weak_ptr<probe_owner> owner, boost::asio::io_context &io, int ctx_kind,
                    int target_kind, bool send_dbg, StreamArgs &&...stream_args);
    // Sets the request line and headers, then resolves host.
    void begin(const std::string &host, int port, boost::beast::http::verb method, const std::string &target);
    // Runs once connected and past the debug record; continues with send_request().
    virtual void after_connect() = 0;
    void send_request();
    boost::beast::tcp_stream &tcp() { return boost::beast::get_lowest_layer(stream_); }
    std::shared_ptr<http_probe_base> base_self() {
        return std::static_pointer_cast<http_probe_base>(shared_from_this());
    }

    boost::asio::ip::tcp::resolver resolver_;
    Stream stream_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<RequestBody> request_;
    boost::beast::http::response<boost::beast::http::string_body> response_;

private:
    void on_resolve(const boost::system::error_code &ec,
                    boost::asio::ip::tcp::resolver::results_type results);
    void on_connect(const boost::system::error_code &ec, const boost::asio::ip::tcp::endpoint &ep);
};
// Both are built in probe_session.cpp.
extern template class http_probe_base<boost::beast::tcp_stream, boost::beast::http::string_body>;
extern template class http_probe_base<boost::beast::ssl_stream<boost::beast::tcp_stream>,
                                      boost::beast::http::empty_body>;

// One HTTP/1.1 request (POST for "/API/Login/Range", else GET), 15 s per step.
class session_simple_http
    : public http_probe_base<boost::beast::tcp_stream, boost::beast::http::string_body> {
public:
    session_simple_http(std::weak_ptr<probe_owner> owner, boost::asio::io_context &io, int ctx_kind,
                        int target_kind, bool send_dbg = false);
    void start(const std::string &host, int port, const char *target);

private:
    void after_connect() override { send_request(); }
};

// The same over TLS (general client context); always GET, no body.
class session_simple_https : public http_probe_base<boost::beast::ssl_stream<boost::beast::tcp_stream>,
                                                    boost::beast::http::empty_body> {
public:
    session_simple_https(std::weak_ptr<probe_owner> owner, boost::asio::io_context &io, int ctx_kind,
                         int target_kind, bool send_dbg = false);
    ~session_simple_https() override;
    void start(const std::string &host, int port, const char *target);

private:
    void after_connect() override;
};

} // namespace zvnet
