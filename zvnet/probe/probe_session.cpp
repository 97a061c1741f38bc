/*
 * Runs short-lived connection probes, over raw TCP, HTTP or HTTPS, and reports each outcome to a
 * weakly held owner. A probe goes through resolve, connect, an optional debug record, a TLS
 * handshake for HTTPS, request and reply, with each step started from the handler of the one
 * before. The handlers hold a shared pointer, which keeps the probe alive while an operation is
 * pending. They pass through step_ok, so the first error ends the probe, and deliver and stop see
 * to it that the owner hears at most one result.
 */
#include "probe/probe_session.h"

#include "base/async_io.h"
#include "base/io_context_pool.h"
#include "base/log.h"
#include "probe/dbg_block.h"
#include "tls/tls_context.h"

#include <cstring>

namespace zvnet {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {
// Limit for a single step, set anew as the probe moves on, so a probe of several steps may take
// longer than this in total.
constexpr std::chrono::seconds kStep(15);
}

// The names also go out in the debug record, so changing one changes what is sent.
const char *probe_kind_name(int kind) {
    switch (kind) {
    case ctx_check_cgi:
        return "ctx_check_cgi";
    case ctx_check_ddns:
        return "ctx_check_ddns";
    case ctx_check_id:
        return "ctx_check_id";
    case target_cgi:
        return "target_cgi";
    case target_ddns:
        return "target_ddns";
    case target_id:
        return "target_id";
    case target_media:
        return "target_media";
    case target_orvane:
        return "target_orvane";
    case target_login_range:
        return "target_login_range";
    case target_auto:
        return "target_auto";
    default:
        return "unknown";
    }
}

// The owner is locked only for the length of the call; if it is already gone, the result is
// dropped.
void handle_ip_callback(const std::weak_ptr<probe_owner> &owner, int ctx_kind, int target_kind,
                        const std::shared_ptr<probe_session> &session, const tcp::endpoint &remote,
                        const error_code &ec, int status, const char *text, size_t length) {
    if (auto o = owner.lock())
        o->on_probe_result(ctx_kind, target_kind, session, remote, ec, status, text, length);
}

// Later calls, and calls after a stop, report nothing. keep holds the probe through the callback
// even if the owner lets go of it there, which matters because text may point into the probe's own
// reply buffer.
void probe_session::deliver(const error_code &ec, int status, const char *text, size_t length) {
    auto keep = shared_from_this();
    if (!delivered_ && !stopped_) {
        delivered_ = true;
        // Stopped first so that an owner that drops or replaces us meets a finished probe.
        auto owner = owner_;
        // This clears owner_, which is why the callback below uses the copy.
        stop();
        handle_ip_callback(owner, ctx_kind_, target_kind_, keep, endpoint_, ec, status, text, length);
        return;
    }
    stop();
}

void probe_session::deliver_fail(const char *what, const error_code &ec) {
    deliver(ec, 0, what, std::strlen(what));
}

// The stopped test comes first because stop makes pending operations finish with an error, and
// that error must not be reported as a probe failure.
bool probe_session::step_ok(const char *what, const error_code &ec) {
    if (stopped_)
        return false;
    if (ec) {
        deliver_fail(what, ec);
        return false;
    }
    return true;
}

// ---- session_simple_tcp ---------------------------------------------------------------

session_simple_tcp::session_simple_tcp(std::weak_ptr<probe_owner> owner, asio::io_context &io, int ctx_kind,
                                       int target_kind, bool send_dbg)
    : probe_session(std::move(owner), io, ctx_kind, target_kind, send_dbg), resolver_(io), socket_(io),
      deadline_(io) {
    zvnet::LogPrint(zvnet::log_info, log_kind_, "===[ip:null, this:%p]: create session_simple_tcp\n",
                    static_cast<void *>(this));
}

session_simple_tcp::~session_simple_tcp() {
    zvnet::LogPrint(zvnet::log_info, log_kind_, "===[ip:null, this:%p]: destroy session_simple_tcp\n",
                    static_cast<void *>(this));
}

// The request and the debug record are kept in members because the asynchronous writes refer to
// their bytes until they complete. Resolving gets 5 seconds, the later steps kStep.
void session_simple_tcp::start(const std::string &host, int port, std::string request) {
    build_dbg_block(dbg_block_, send_dbg_, "simple_tcp", probe_kind_name(target_kind_));
    request_ = std::move(request);
    auto s = self();
    async_io::resolve(resolver_, host, std::to_string(port),
                      [s](const error_code &ec, tcp::resolver::results_type r) { s->on_resolve(ec, r); });
    arm_deadline(std::chrono::seconds(5));
}

// At most one wait is pending at a time, tracked by waiting_. A further call only moves the expiry
// and leaves it to the pending handler to wait again.
void session_simple_tcp::arm_deadline(std::chrono::seconds s) {
    deadline_armed_ = true;
    deadline_.expires_after(s); // cancels an outstanding wait, whose handler waits again
    if (waiting_)
        return;
    waiting_ = true;
    auto me = self();
    async_io::wait(deadline_, [me](const error_code &) {
        me->waiting_ = false;
        me->on_deadline();
    });
}

// Runs for expired and cancelled waits alike and tells them apart by the clock. Example: armed at
// 0 s for 5 s, and the resolve ends at 1 s, which moves the expiry to 16 s. The cancelled wait
// arrives here at about 1 s, finds time left and waits again.
void session_simple_tcp::on_deadline() {
    deadline_armed_ = false;
    if (stopped_)
        return;
    if (std::chrono::steady_clock::now() < deadline_.expiry()) {
        deadline_armed_ = true;
        waiting_ = true;
        auto me = self();
        async_io::wait(deadline_, [me](const error_code &) {
            me->waiting_ = false;
            me->on_deadline();
        });
        return;
    }
    // A timeout carries no error code: the owner sees status 0 and the text "timeout", whose
    // length is the 7.
    deliver(error_code(), 0, "timeout", 7);
}

void session_simple_tcp::on_resolve(const error_code &ec, tcp::resolver::results_type results) {
    if (!step_ok("resolve err", ec))
        return;
    arm_deadline(kStep);
    auto s = self();
    async_io::connect(socket_, results,
                      [s](const error_code &cec, const tcp::endpoint &ep) { s->on_connect(cec, ep); });
}

void session_simple_tcp::on_connect(const error_code &ec, const tcp::endpoint &ep) {
    if (!step_ok("connect err", ec))
        return;
    endpoint_ = ep;
    arm_deadline(kStep);
    // An empty block means the record is switched off, so the request is written first.
    if (dbg_block_.empty())
        return write_request();
    auto s = self();
    async_io::write(socket_, asio::buffer(dbg_block_), [s](const error_code &wec, size_t) {
        if (!s->step_ok("write p2p_zv_dbg_msg err", wec))
            return;
        s->arm_deadline(kStep);
        s->write_request();
    });
}

void session_simple_tcp::write_request() {
    auto s = self();
    async_io::write(socket_, asio::buffer(request_), [s](const error_code &ec, size_t) { s->on_write(ec); });
}

void session_simple_tcp::on_write(const error_code &ec) {
    if (!step_ok("write err", ec))
        return;
    arm_deadline(kStep);
    auto s = self();
    // A media target is read with a single receive, without looking for an end mark. For the other
    // targets the reply counts as complete at the blank line that ends an HTTP header, with
    // kProbeReplyMax as the limit.
    if (target_kind_ == target_media) {
        reply_.assign(2048, '\0');
        async_io::receive(socket_, asio::buffer(reply_),
                          [s](const error_code &rec, size_t n) { s->on_read(rec, n); });
    } else {
        reply_.clear();
        async_io::read_until(socket_, reply_, kProbeReplyMax, "\r\n\r\n",
                             [s](const error_code &rec, size_t n) { s->on_read(rec, n); });
    }
}

void session_simple_tcp::on_read(const error_code &ec, size_t) {
    if (!step_ok("read err", ec))
        return;
    // The 200 is fixed and not parsed from the reply, so it only says that something was read. A
    // media reply is handed over as the whole 2048-byte buffer, with zero bytes behind the
    // received data.
    deliver(ec, 200, reply_.data(), reply_.size());
}

// May be called repeatedly. Closing the socket ends the pending operation, whose handler then sees
// stopped_ and lets go of its shared pointer.
void session_simple_tcp::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    owner_.reset();
    error_code ignored;
    resolver_.cancel();
    if (socket_.is_open()) {
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    // Without the cancel the pending wait would keep the probe alive until its expiry.
    if (deadline_armed_)
        deadline_.cancel();
}

// ---- http_probe_base ------------------------------------------------------------------

template <class Stream, class RequestBody>
template <class... StreamArgs>
http_probe_base<Stream, RequestBody>::http_probe_base(std::weak_ptr<probe_owner> owner, asio::io_context &io,
                                                      int ctx_kind, int target_kind, bool send_dbg,
                                                      StreamArgs &&...stream_args)
    : probe_session(std::move(owner), io, ctx_kind, target_kind, send_dbg), resolver_(io),
      stream_(io, std::forward<StreamArgs>(stream_args)...) {
    response_.result(http::status::ok);
    response_.version(11);
}

// Fills the request before resolving; it stays in a member because send_request uses it only after
// the connection stands. Errors from here on reach the owner through the handlers, not the caller.
template <class Stream, class RequestBody>
void http_probe_base<Stream, RequestBody>::begin(const std::string &host, int port, http::verb method,
                                                 const std::string &target) {
    request_.version(11);
    request_.method(method);
    request_.target(target);
    request_.set(http::field::host, host);
    request_.set(http::field::user_agent, "Boost.Beast/266");
    auto s = base_self();
    async_io::resolve(resolver_, host, std::to_string(port),
                      [s](const error_code &ec, tcp::resolver::results_type r) { s->on_resolve(ec, r); });
}

template <class Stream, class RequestBody>
void http_probe_base<Stream, RequestBody>::on_resolve(const error_code &ec,
                                                      tcp::resolver::results_type results) {
    if (!step_ok("resolve err", ec))
        return;
    // The stream's own timer does the work of the TCP probe's deadline: when it runs out, the
    // pending operation fails and step_ok reports that step's text. It starts here, so it does not
    // cover the resolve.
    tcp().expires_after(kStep);
    auto s = base_self();
    async_io::connect(tcp(), results,
                      [s](const error_code &cec, const tcp::endpoint &ep) { s->on_connect(cec, ep); });
}

template <class Stream, class RequestBody>
void http_probe_base<Stream, RequestBody>::on_connect(const error_code &ec, const tcp::endpoint &ep) {
    if (!step_ok("connect err", ec))
        return;
    endpoint_ = ep;
    if (dbg_block_.empty())
        return after_connect();
    tcp().expires_after(kStep);
    auto s = base_self();
    // The debug record goes raw on the TCP layer, ahead of any TLS.
    async_io::write(tcp(), asio::buffer(dbg_block_), [s](const error_code &wec, size_t) {
        if (!s->step_ok("write p2p_zv_dbg_msg err", wec))
            return;
        s->after_connect();
    });
}

// Writes and reads go through stream_, encrypted for HTTPS, while the time limit is set on the TCP
// layer below. An HTTP error status is still a delivered result: a 404 arrives with a clear error
// code, status 404 and its body.
template <class Stream, class RequestBody> void http_probe_base<Stream, RequestBody>::send_request() {
    tcp().expires_after(kStep);
    auto s = base_self();
    async_io::write(stream_, request_, [s](const error_code &ec, size_t) {
        if (!s->step_ok("write err", ec))
            return;
        s->tcp().expires_after(kStep);
        async_io::read(s->stream_, s->buffer_, s->response_, [s](const error_code &rec, size_t) {
            if (!s->step_ok("read err", rec))
                return;
            const auto &body = s->response_.body();
            s->deliver(rec, static_cast<int>(s->response_.result_int()), body.data(), body.size());
        });
    });
}

// Acts on the TCP socket directly, so an HTTPS probe ends without a TLS closing exchange. There is
// no separate timer to cancel.
template <class Stream, class RequestBody> void http_probe_base<Stream, RequestBody>::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    owner_.reset();
    error_code ignored;
    resolver_.cancel();
    auto &sock = tcp().socket();
    if (sock.is_open()) {
        sock.shutdown(tcp::socket::shutdown_both, ignored);
        sock.close(ignored);
    }
}

// The member definitions are in this source file, so a new pair of stream and body types needs its
// own line here to link.
template class http_probe_base<beast::tcp_stream, http::string_body>;
template class http_probe_base<beast::ssl_stream<beast::tcp_stream>, http::empty_body>;

// ---- session_simple_http --------------------------------------------------------------

session_simple_http::session_simple_http(std::weak_ptr<probe_owner> owner, asio::io_context &io, int ctx_kind,
                                         int target_kind, bool send_dbg)
    : http_probe_base(std::move(owner), io, ctx_kind, target_kind, send_dbg) {}

// Only the exact path "/API/Login/Range" is sent as POST; the same path with a query added would
// go as GET. A null target becomes an empty one.
void session_simple_http::start(const std::string &host, int port, const char *target) {
    build_dbg_block(dbg_block_, send_dbg_, "simple_http", probe_kind_name(target_kind_));
    const std::string t = target ? target : "";
    begin(host, port, t == "/API/Login/Range" ? http::verb::post : http::verb::get, t);
}

// ---- session_simple_https -------------------------------------------------------------

session_simple_https::session_simple_https(std::weak_ptr<probe_owner> owner, asio::io_context &io,
                                           int ctx_kind, int target_kind, bool send_dbg)
    : http_probe_base(std::move(owner), io, ctx_kind, target_kind, send_dbg, ssl_client_context()) {
    zvnet::LogPrint(zvnet::log_info, log_kind_, "===[ip:null, this:%p]: create session_simple_https\n",
                    static_cast<void *>(this));
}

session_simple_https::~session_simple_https() {
    zvnet::LogPrint(zvnet::log_info, log_kind_, "===[ip:null, this:%p]: destroy session_simple_https\n",
                    static_cast<void *>(this));
}

// The method is GET whatever the target, and the request type has no body.
void session_simple_https::start(const std::string &host, int port, const char *target) {
    build_dbg_block(dbg_block_, send_dbg_, "simple_https", probe_kind_name(target_kind_));
    begin(host, port, http::verb::get, target ? target : "");
}

// The handshake gets a time limit of its own and must finish before send_request, because stream_
// can carry the request only once the TLS session is set up.
void session_simple_https::after_connect() {
    tcp().expires_after(kStep);
    auto s = std::static_pointer_cast<session_simple_https>(shared_from_this());
    async_io::handshake(stream_, [s](const error_code &ec) {
        if (!s->step_ok("handshake err", ec))
            return;
        s->send_request();
    });
}

} // namespace zvnet
