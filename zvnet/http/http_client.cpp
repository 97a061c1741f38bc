/*
 * Sends HTTP and HTTPS requests for a client whose work runs on an io_context of the pool. A
 * request enters through post(), which blocks, or post_async(), is resolved and connected where
 * needed, then written and read, and ends in callback_data or callback_fail, which run the stored
 * completion and wake a blocked caller. http_client keeps settings, endpoints and the current
 * connection; private_client runs the steps of one connection and answers a 401.
 * set_request_in_loop turns the client on and stop() turns it off. There is one slot for a
 * completion, so a request has to finish before the next is started.
 */
#include "http/http_client.h"

#include "base/async_io.h"
#include "base/io_context_pool.h"
#include "base/log.h"
#include "http/http_auth.h"
#include "probe/dbg_block.h"
#include "tls/tls_context.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>

#include <cstring>
#include <future>
#include <type_traits>

namespace zv {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace async_io = zvnet::async_io;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// Polled targets: their info lines would flood the log.
bool is_silent(const std::string &target) {
    return target == "/API/Event/Check" || target == "/API/AI/processAlarm/Get";
}

// Replies that carry keys: their bodies stay out of the log.
bool is_secret(const std::string &target) {
    return target == "/API/Web/Get_Private_Key";
}

const char *dbg_or_empty(const char *dbg) {
    return dbg && *dbg ? dbg : "empty";
}

// Completions that are called without a reply get this: status 200 and an empty body. They have to
// look at the error code first, as the status says nothing then.
http_response make_placeholder() {
    http_response r;
    r.version(11);
    r.result(beast_http::status::ok);
    return r;
}

} // namespace

// ---- http_client ----------------------------------------------------------------------

template <class Q, class S>
http_client<Q, S>::http_client(const char *msg)
    : io_(zvnet::io_context_pool::instance().get_io_context()), resolver_(io_),
      log_kind_(zvnet::log_cat_http_cli), placeholder_response_(make_placeholder()) {
    zvnet::LogPrint(zvnet::log_info, log_kind_, "===[ip:null, this:%p]: create http_client, msg:%s\n",
                    static_cast<void *>(this), msg ? msg : "null");
}

template <class Q, class S> http_client<Q, S>::~http_client() {
    zvnet::LogPrint(zvnet::log_info, log_kind_, "===[ip:%s, this:%p]: destroy http_client\n", log_ip(),
                    static_cast<void *>(this));
}

template <class Q, class S> const char *http_client<Q, S>::log_ip() const {
    return settings_.log_address.empty() ? settings_.host.c_str() : settings_.log_address.c_str();
}

template <class Q, class S> template <class F> void http_client<Q, S>::run_in_loop(F &&f) {
    // No thread runs a context of an ended run, nor any before the library starts:
    // nothing else touches the client then, and waiting would never end.
    if (io_.get_executor().running_in_this_thread() || !zvnet::io_context_pool::instance().serves(io_)) {
        f();
        return;
    }
    // The promise is shared by both threads because fut.wait() can return while the loop thread is
    // still inside set_value, and the promise must outlive that call.
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    asio::post(io_, [f = std::forward<F>(f), done]() mutable {
        f();
        done->set_value();
    });
    fut.wait();
}

template <class Q, class S>
void http_client<Q, S>::set_request_in_loop(const http_request_settings &settings) {
    // The call returns once the settings are in place, so a post() that follows sees them. It also
    // turns a stopped client on again. Endpoints already resolved stay; after a change of host,
    // post() with re_resolve drops them.
    auto self = this->shared_from_this();
    run_in_loop([self, settings] {
        self->settings_ = settings;
        // The log names the host, never user information written in front of it.
        if (self->settings_.log_address.empty())
            self->settings_.log_address = zvnet::HideUserInfo(settings.host);
        self->running_ = true;
    });
}

template <class Q, class S>
void http_client<Q, S>::post(http_post_param &request, http_response_callback completion, bool re_resolve) {
    // The defaults are written back into the caller's record. post_async sets none itself; there
    // private_client's constructor applies the same 5 and 15 seconds.
    if (request.connect_timeout == 0)
        request.connect_timeout = 5;
    if (request.io_timeout == 0)
        request.io_timeout = 15;
    // Target and body are moved out of the caller's request, so both have to be filled again
    // before it is used for another post.
    http_post_param req;
    req.target = std::move(request.target);
    req.body = std::move(request.body);
    req.https = request.https;
    req.connect_timeout = request.connect_timeout;
    req.io_timeout = request.io_timeout;
    std::memcpy(req.dbg_msg, request.dbg_msg, sizeof req.dbg_msg);
    req.dbg_msg[sizeof req.dbg_msg - 1] = '\0';

    if (io_.get_executor().running_in_this_thread()) {
        // Waiting here would wait for this very thread: refuse instead of hanging.
        zvnet::LogPrint(zvnet::log_err, log_kind_, "===[ip:%s, this:%p]: post:%s called on the I/O thread\n",
                        log_ip(), static_cast<void *>(this), req.target.c_str());
        if (completion)
            completion(make_error_code(http_err::app_stopped), placeholder_error_, placeholder_response_);
        return;
    }
    if (!zvnet::io_context_pool::instance().serves(io_)) {
        zvnet::LogPrint(zvnet::log_err, log_kind_, "===[ip:%s, this:%p]: post:%s, library not running\n",
                        log_ip(), static_cast<void *>(this), req.target.c_str());
        if (completion)
            completion(make_error_code(http_err::app_stopped), placeholder_error_, placeholder_response_);
        return;
    }
    // The waiter is shared with the loop, which may still be unlocking its mutex when this
    // function returns.
    auto w = std::make_shared<waiter>();
    auto self = this->shared_from_this();
    asio::post(io_, [self, w, req = std::move(req), cb = std::move(completion), re_resolve]() mutable {
        self->post_task(std::move(w), std::move(req), std::move(cb), re_resolve);
    });
    std::unique_lock<std::mutex> lock(w->mutex);
    // The flag makes an early signal count: if the request completes before this thread waits, the
    // predicate is already true. The wait has no limit of its own and depends on the request
    // reaching its completion.
    w->cv.wait(lock, [&] { return w->signalled; });
}

template <class Q, class S>
void http_client<Q, S>::post_task(std::shared_ptr<waiter> w, http_post_param req, http_response_callback cb,
                                  bool re_resolve) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiter_ = std::move(w);
    }
    callback_ = std::move(cb);
    // With endpoints_ empty, post_in_loop resolves again and does not reuse an open connection;
    // connect_socket then replaces it.
    if (re_resolve && !endpoints_.empty())
        endpoints_ = tcp::resolver::results_type();
    if (running_) {
        post_in_loop(std::move(req));
        return;
    }
    if (!is_silent(req.target))
        zvnet::LogPrint(
            zvnet::log_info, log_kind_,
            "===[ip:%s, this:%p]: start post(%d):%s, dbg_msg:%s, result:closed because app stopped\n",
            log_ip(), static_cast<void *>(this), req.https, req.target.c_str(), dbg_or_empty(req.dbg_msg));
    callback_fail(http_err::app_stopped, placeholder_error_, req.target);
}

template <class Q, class S>
void http_client<Q, S>::post_async(http_post_param request, http_response_callback completion) {
    auto self = this->shared_from_this();
    // dispatch runs the lambda at once when called on the loop thread and queues it otherwise. A
    // completion can therefore start the next request with post_async, whereas post() refuses
    // there.
    asio::dispatch(io_, [self, req = std::move(request), cb = std::move(completion)]() mutable {
        self->callback_ = std::move(cb);
        if (self->running_) {
            self->post_in_loop(std::move(req));
            return;
        }
        if (!is_silent(req.target))
            zvnet::LogPrint(
                zvnet::log_info, self->log_kind_,
                "===[ip:%s, this:%p]: start post(%d):%s, dbg_msg:%s, result:closed because app stopped\n",
                self->log_ip(), static_cast<void *>(self.get()), req.https, req.target.c_str(),
                dbg_or_empty(req.dbg_msg));
        self->callback_fail(http_err::app_stopped, self->placeholder_error_, req.target);
    });
}

template <class Q, class S> void http_client<Q, S>::post_in_loop(http_post_param req) {
    const bool silent = is_silent(req.target);
    auto line = [&](const char *what) {
        if (!silent)
            zvnet::LogPrint(zvnet::log_info, log_kind_,
                            "===[ip:%s, this:%p]: start post(%d):%s, dbg_msg:%s, %s\n", log_ip(),
                            static_cast<void *>(this), req.https, req.target.c_str(),
                            dbg_or_empty(req.dbg_msg), what);
    };
    // An open connection is reused if it matches the request's scheme; it takes over target and
    // body but keeps the timeouts it was made with. Failing that, known endpoints spare the lookup
    // and a new connection is made.
    if (!endpoints_.empty() && conn_ && conn_->https_ == (req.https != 0)) {
        line("send_request");
        conn_->target_ = std::move(req.target);
        conn_->body_ = std::move(req.body);
        conn_->send_request();
    } else if (!endpoints_.empty()) {
        line("connect_socket");
        connect_socket(std::move(req));
    } else {
        line("async_resolve");
        auto self = this->shared_from_this();
        async_io::resolve(
            resolver_, settings_.host, std::to_string(settings_.port),
            [self, req = std::move(req)](const error_code &ec, tcp::resolver::results_type results) mutable {
                self->on_resolve(ec, std::move(results), std::move(req));
            });
    }
}

template <class Q, class S>
void http_client<Q, S>::on_resolve(const error_code &ec, tcp::resolver::results_type results,
                                   http_post_param req) {
    // stop() may have run during the lookup. It has then taken the completion already, and this
    // call just writes a log line.
    if (!running_)
        return callback_fail(http_err::app_stopped, placeholder_error_, req.target);
    if (ec)
        return callback_fail(http_err::resolve_err, ec, req.target);
    endpoints_ = std::move(results);
    connect_socket(std::move(req));
}

template <class Q, class S> void http_client<Q, S>::connect_socket(http_post_param req) {
    // Stopping the old connection reports nothing, so callback_, which by now belongs to the new
    // request, stays in place. The local pointer keeps the object alive while its stop() clears
    // conn_.
    if (conn_) {
        auto old = conn_;
        old->stop();
        conn_.reset();
    }
    const std::string target = req.target;
    std::shared_ptr<conn_type> conn;
    try {
        conn = std::make_shared<conn_type>(this->shared_from_this(), std::move(req),
                                           std::is_same<Q, beast_http::string_body>::value);
    } catch (const std::exception &) {
        return callback_fail(http_err::new_err, placeholder_error_, target);
    }
    // The connection holds the client and conn_ holds the connection. private_client::stop()
    // breaks this circle, so a client with a live connection is not destroyed before that.
    conn_ = conn;
    // shared_from_this() works only once make_shared has finished, so the anchor cannot be armed
    // in the constructor.
    conn->arm_anchor();
    conn->connect();
}

template <class Q, class S> void http_client<Q, S>::stop(const char *msg) {
    zvnet::LogPrint(zvnet::log_info, log_kind_, "===[ip:null, this:%p]: stop http client, msg:%s\n",
                    static_cast<void *>(this), msg ? msg : "null");
    auto self = this->shared_from_this();
    run_in_loop([self] { self->stop_in_loop(); });
}

template <class Q, class S> void http_client<Q, S>::stop_in_loop() {
    // This goes first: the completion called by callback_fail may start another request, which
    // then has to fail as stopped instead of connecting.
    running_ = false;
    callback_fail(http_err::app_stopped, placeholder_error_, "null");
    if (conn_) {
        auto c = conn_;
        c->stop();
        conn_.reset();
    }
}

// Taking the pointer out under the lock means a waiter is signalled once; after a request from
// post_async there is normally none, and nothing happens.
template <class Q, class S> void http_client<Q, S>::signal_waiter() {
    std::shared_ptr<waiter> w;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        w = std::move(waiter_);
    }
    if (w) {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->signalled = true;
        w->cv.notify_all();
    }
}

template <class Q, class S>
void http_client<Q, S>::callback_fail(http_err result, const error_code &cause, const std::string &target) {
    int send_to_app = 0;
    if (callback_) {
        // Moved out before the call because the completion may start the next request and store
        // its own callback, which clearing afterwards would wipe. Once callback_ is empty, a later
        // failure of the same request is just logged, with send_to_app 0.
        auto cb = std::move(callback_);
        callback_ = nullptr;
        cb(make_error_code(result), cause, placeholder_response_);
        signal_waiter();
        send_to_app = 1;
    }
    if (zvnet::log_category_enabled(log_kind_)) {
        const std::string cause_text = cause.message();
        zvnet::LogPrint(zvnet::log_err, log_kind_,
                        "===[ip:%s, this:%p]: stop post:%s, callback fail:%s===<%d-%s>, send_to_app:%d\n",
                        log_ip(), static_cast<void *>(this), target.c_str(),
                        http_category().message(int(result)).c_str(), cause.value(), cause_text.c_str(),
                        send_to_app);
    }
}

template <class Q, class S>
void http_client<Q, S>::callback_data(const http_response &response, const error_code &code,
                                      const std::string &target) {
    int send_to_app = 0;
    if (callback_) {
        auto cb = std::move(callback_);
        callback_ = nullptr;
        // A reply passed to this method is a success whatever its status: a 404 arrives with
        // operation_success, and the completion has to read the status itself.
        cb(make_error_code(http_err::operation_success), code, response);
        signal_waiter();
        send_to_app = 1;
    }
    const unsigned status = response.result_int();
    // The quiet targets are quiet for status 200 only; other replies are logged, with up to 255
    // characters of the body.
    if (status == 200) {
        if (!is_silent(target))
            zvnet::LogPrint(zvnet::log_info, log_kind_,
                            "===[ip:%s, this:%p]: stop post:%s, callback data:%u===<%zu>, send_to_app:%d\n",
                            log_ip(), static_cast<void *>(this), target.c_str(), status,
                            response.body().size(), send_to_app);
    } else if (zvnet::log_category_enabled(log_kind_)) {
        const std::string head = response.body().empty() ? "empty body"
                                 : is_secret(target)     ? "body withheld"
                                                         : response.body().substr(0, 255);
        zvnet::LogPrint(zvnet::log_err, log_kind_,
                        "===[ip:%s, this:%p]: stop post:%s, callback data:%u===<%s>, send_to_app:%d\n",
                        log_ip(), static_cast<void *>(this), target.c_str(), status, head.c_str(),
                        send_to_app);
    }
}

// ---- private_client -------------------------------------------------------------------

template <class Q, class S>
private_client<Q, S>::private_client(std::shared_ptr<client_type> client, http_post_param request,
                                     bool is_post)
    : client_(std::move(client)), target_(std::move(request.target)), body_(std::move(request.body)),
      https_(request.https != 0), is_post_(is_post),
      dbg_text_(request.dbg_msg[0]
                    ? std::string(request.dbg_msg, strnlen(request.dbg_msg, sizeof request.dbg_msg))
                    : std::string()),
      first_(client_->io_, zvnet::ssl_client_context_tls12()),
      second_(client_->io_, zvnet::ssl_client_context_tls12()), anchor_(client_->io_),
      connect_timeout_(request.connect_timeout ? request.connect_timeout : 5),
      io_timeout_(request.io_timeout ? request.io_timeout : 15) {}

template <class Q, class S> void private_client<Q, S>::arm_anchor() {
    // Keeps the connection alive with a wait that does not expire by itself: the handler's self is
    // released when stop() cancels the timer, also while the connection sits idle between
    // requests.
    auto self = this->shared_from_this();
    anchor_.cancel();
    anchor_.expires_at(asio::steady_timer::time_point::max());
    async_io::wait(anchor_, [self](const error_code &) {});
}

template <class Q, class S> void private_client<Q, S>::connect() {
    if (attempts_ == 1) {
        // The first stream is left behind: close it before the second attempt starts.
        error_code ignored;
        beast::get_lowest_layer(first_).socket().close(ignored);
        // Bytes left over from the first connection would otherwise be parsed as the start of the
        // second one's reply.
        buffer_.consume(buffer_.size());
    }
    // At most two attempts are made, the second after a 401 that closed the first connection,
    // because generate_authorization refuses another challenge. A TLS stream cannot carry a new
    // session once used, hence a separate second stream.
    ++attempts_;
    // The flag marks a pending connect or handshake as well as a read. stop() uses it to tell
    // whether a cancelled operation will still come back.
    reading_ = true;
    tcp().expires_after(std::chrono::seconds(connect_timeout_));
    auto self = this->shared_from_this();
    async_io::connect(tcp(), client_->endpoints_,
                      [self](const error_code &ec, const tcp::endpoint &) { self->on_connect(ec); });
}

template <class Q, class S> void private_client<Q, S>::on_connect(const error_code &ec) {
    reading_ = false;
    if (!step_ok(ec, http_err::connect_timeout, http_err::connect_err))
        return;
    // The debug block goes out as plain bytes ahead of the TLS handshake or the request. prefix_
    // is a member because the buffer merely points to it and it must last until the write
    // completes.
    if (client_->settings_.p2p_debug && !target_.empty()) {
        zvnet::build_dbg_block(prefix_, true, target_, dbg_text_, "%s, dgb_msg:%s");
        auto self = this->shared_from_this();
        async_io::write(tcp().socket(), asio::buffer(prefix_), [self](const error_code &wec, std::size_t) {
            if (self->stopped_)
                return;
            if (wec)
                return self->fail(http_err::write_err, wec);
            self->after_prefix();
        });
        return;
    }
    after_prefix();
}

template <class Q, class S> void private_client<Q, S>::after_prefix() {
    if (!https_)
        return send_request();
    // No new expiry is set, so the handshake shares the deadline of connect(): after 2 seconds of
    // connecting, 3 of the default 5 are left. Reaching it is reported as handshake_err, like
    // other handshake failures.
    reading_ = true;
    auto self = this->shared_from_this();
    async_io::handshake(stream(), [self](const error_code &ec) { self->on_handshake(ec); });
}

template <class Q, class S> void private_client<Q, S>::on_handshake(const error_code &ec) {
    reading_ = false;
    if (!step_ok(ec, http_err::handshake_err, http_err::handshake_err))
        return;
    send_request();
}

// Serves the first send, the repeat after a 401 and later requests on a kept connection. request_
// persists between them, which is how the header set by generate_authorization gets sent.
template <class Q, class S> void private_client<Q, S>::send_request() {
    request_.method(is_post_ ? beast_http::verb::post : beast_http::verb::get);
    request_.target(target_);
    request_.version(11);
    request_.set(beast_http::field::host, client_->settings_.host);
    request_.set(beast_http::field::user_agent, "Boost.Beast/266");
    // empty_body has no string to assign, so this branch must not be compiled for it.
    if constexpr (std::is_same<Q, beast_http::string_body>::value) {
        request_.body() = body_;
        request_.content_length(body_.size());
    }
    request_.set(beast_http::field::content_type, "application/json");
    if (!client_->cookie.empty() && !client_->csrf_token.empty()) {
        request_.set(beast_http::field::cookie, client_->cookie);
        request_.set("X-csrftoken", client_->csrf_token);
    }
    if (!client_->burn_token.empty())
        request_.set("x-burn-token", client_->burn_token);
    if (client_->order_device_id != 0)
        request_.set("x_order_device_id", std::to_string(client_->order_device_id));

    writing_ = true;
    tcp().expires_after(std::chrono::seconds(io_timeout_));
    auto self = this->shared_from_this();
    auto done = [self](const error_code &ec, std::size_t) { self->on_write(ec); };
    if (https_)
        async_io::write(stream(), request_, std::move(done));
    else
        async_io::write(tcp(), request_, std::move(done));
}

template <class Q, class S> void private_client<Q, S>::on_write(const error_code &ec) {
    writing_ = false;
    if (!step_ok(ec, http_err::write_timeout, http_err::write_err))
        return;
    reading_ = true;
    // response_ still holds the previous reply, a 401 for example, and reading needs an empty
    // message. buffer_ is kept, as it may hold bytes beyond the last message.
    response_ = beast_http::response<S>();
    response_.version(11);
    response_.result(beast_http::status::ok);
    // Writing and reading have a limit each. With the defaults that allows 5 + 15 + 15 = 35
    // seconds for connect, write and read, and another 30 if a 401 is answered on the same
    // connection.
    tcp().expires_after(std::chrono::seconds(io_timeout_));
    auto self = this->shared_from_this();
    auto done = [self](const error_code &rec, std::size_t) { self->on_read(rec); };
    if (https_)
        async_io::read(stream(), buffer_, response_, std::move(done));
    else
        async_io::read(tcp(), buffer_, response_, std::move(done));
}

template <class Q, class S> void private_client<Q, S>::on_read(const error_code &ec) {
    reading_ = false;
    if (!step_ok(ec, http_err::read_timeout, http_err::read_err))
        return;
    handle_response(ec);
}

template <class Q, class S> void private_client<Q, S>::handle_response(const error_code &ec) {
    const unsigned status = response_.result_int();
    // A 401 is answered here first, without the completion hearing of it. If the server keeps the
    // stream open, the request is repeated on it with the new authorization header; otherwise
    // connect() opens another one.
    if (status == 401) {
        const std::string challenge(response_[beast_http::field::www_authenticate]);
        if (!generate_authorization(challenge))
            return fail(http_err::generate_auth_err, placeholder_error_);
        if (response_.keep_alive())
            send_request();
        else
            connect();
        return;
    }
    // A 200 with keep-alive leaves the connection open for reuse; a 404 closes it even if the
    // server would keep it open.
    const bool close = !(status == 200 && response_.keep_alive());
    // stop() drops the references held by the timer and by conn_, while response_ and target_ are
    // still needed for the report.
    auto self = this->shared_from_this();
    // Closed before the report, so a request the completion starts at once opens a fresh
    // connection instead of writing on this one.
    if (close)
        stop();
    client_->callback_data(response_, ec, target_);
}

template <class Q, class S> bool private_client<Q, S>::generate_authorization(const std::string &challenge) {
    const auto &settings = client_->settings_;
    if (settings.user.empty() || settings.password.empty())
        return false;
    // A header already present means the server has turned it down; answering again could go on
    // without end.
    if (!request_[beast_http::field::authorization].empty())
        return false; // one challenge per connection
    std::string value;
    if (!build_authorization(settings.user, settings.password, challenge, is_post_ ? "POST" : "GET",
                             std::string(request_[beast_http::field::host]), target_, value))
        return false;
    request_.set(beast_http::field::authorization, value);
    return true;
}

template <class Q, class S>
bool private_client<Q, S>::step_ok(const error_code &ec, http_err on_timeout, http_err on_error) {
    // The order matters: a stopped connection stays silent although its cancelled operation
    // arrives here with an error, and a client turned off reports app_stopped before the error
    // itself is looked at.
    if (stopped_)
        return false;
    if (!client_->running_) {
        fail(http_err::app_stopped, placeholder_error_);
        return false;
    }
    if (ec) {
        fail(ec == beast::error::timeout ? on_timeout : on_error, ec);
        return false;
    }
    return true;
}

template <class Q, class S> void private_client<Q, S>::fail(http_err result, const error_code &cause) {
    // After stop() the completion has been dealt with or belongs to a newer request, so nothing
    // may be reported.
    if (!stopped_)
        client_->callback_fail(result, cause, target_);
    stop();
}

template <class Q, class S> void private_client<Q, S>::stop() {
    if (stopped_)
        return;
    auto self = this->shared_from_this();
    // Set before the cancel calls, so that the handlers they release find the connection stopped.
    stopped_ = true;
    error_code ignored;
    anchor_.cancel();
    if (client_->conn_.get() == this)
        client_->conn_.reset();
    tcp().cancel();
    if (reading_ || writing_)
        return; // the cancelled operation completes, finds us stopped and reports nothing
    // An idle TLS connection ends with a close notification, limited by io_timeout_; the handler's
    // self keeps the stream alive until that is done.
    if (https_) {
        tcp().expires_after(std::chrono::seconds(io_timeout_));
        async_io::shutdown(stream(), [self](const error_code &) {
            // end of stream is the normal end; any other error is a shutdown failure
            // that nobody is told about, the connection being stopped already
        });
    } else {
        tcp().socket().shutdown(tcp::socket::shutdown_both, ignored); // not-connected is fine
    }
}

// The templates are defined in this .cpp, so the pairs listed here are the ones that link.
// string_body requests are sent as POST and empty_body ones as GET; another body type needs its
// own two lines.
template class http_client<beast_http::string_body, beast_http::string_body>;
template class http_client<beast_http::empty_body, beast_http::string_body>;
template class private_client<beast_http::string_body, beast_http::string_body>;
template class private_client<beast_http::empty_body, beast_http::string_body>;

} // namespace zv
