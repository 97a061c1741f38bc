/*
 * Runs the session as a chain of asynchronous steps: resolve once, then for each of two streams
 * connect, write an optional debug block, shake hands for HTTPS and exchange requests. send_stage
 * picks the request from stage_ and queues its number, and handle_main_reply uses that number to
 * decide what the reply means and what follows. A good login reply fills the cookie and token in
 * desc_, which both streams then send, and opens the heartbeat stream. Handlers hold the stream
 * they began on and give up when its slot holds another one. Errors go through fail, which tells
 * the owner and stops the session.
 */
#include "httpapi/conn_http_or_https.h"

#include "base/log.h"
#include "http/http_auth.h"
#include "probe/dbg_block.h"
#include "tls/tls_context.h"

#include <json/json.h>

namespace zvnet {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// Each connect, debug block, handshake and request write sets this limit afresh, so a slow opening
// may take several times 15 seconds in total.
constexpr std::chrono::seconds kStepLimit(15);
constexpr std::chrono::seconds kReadLimit(30);
constexpr std::chrono::seconds kLogoutLimit(3);
// The prefix opens two objects and the suffix closes both. The suffix starts with a comma, so the
// text put between them must be non-empty and must not bring its own closing brace.
const char kEventPrefix[] = "{\"version\":\"1.0\",\"data\":{";
const char kEventSuffix[] = ",\"subscribe_record_sign\":true,\"subscribe_intelligence\":true}}";

// OEM code texts that carry an oem_type number in the login body.
int oem_number(const std::string &code) {
    // The whole text has to match, so "K04-1" gives 12 and is not taken for "K04". A code outside
    // the table gives -1, and login_body then leaves the key out.
    static const struct {
        const char *code;
        int number;
    } table[] = {{"R02", 2}, {"K04", 4}, {"T06", 6}, {"H07", 7}, {"S08", 8}, {"B11", 11}, {"K04-1", 12}};
    for (const auto &e : table)
        if (code == e.code)
            return e.number;
    return -1;
}

} // namespace

// Stage 2 is the one stage with two names: once a 401 has been answered, the repeated login is
// called stage_login_second. Unknown numbers get a fixed text, so the result can go into a debug
// block without a null check.
const char *http_stage_name(int stage, bool challenge_answered) {
    switch (stage) {
    case stage_login_range:
        return "stage_login_range";
    case stage_login:
        return challenge_answered ? "stage_login_second" : "stage_login_first";
    case stage_device_info:
        return "stage_device_info";
    case stage_channel_info:
        return "stage_channel_info";
    case stage_event_check:
        return "stage_event_check";
    case stage_heart_beat:
        return "stage_heart_beat";
    case stage_private_key:
        return "stage_private_key";
    default:
        return "stage_unknown";
    }
}

// The https flag given here holds until start, which sets it again from the protocol in the
// description.
conn_http_or_https::conn_http_or_https(std::weak_ptr<http_login_owner> owner, asio::io_context &io,
                                       bool https)
    : owner_(std::move(owner)), io_(io), https_(https), resolver_(io), heartbeat_timer_(io) {
    LogPrint(log_info, log_kind_, "===[ip:null, this:%p]: create conn_http_or_https\n",
             static_cast<void *>(this));
}

conn_http_or_https::~conn_http_or_https() {
    LogPrint(log_info, log_kind_, "===[ip:null, this:%p]: destroy conn_http_or_https\n",
             static_cast<void *>(this));
}

std::string conn_http_or_https::login_body(const conn_desc &d) {
    Json::Value root(Json::objectValue);
    // JsonCpp turns a null value into an object when the first key is written. Without an OEM
    // number and terminal info the body therefore carries a null "data", not an empty object.
    Json::Value data(Json::nullValue);
    const int oem = oem_number(d.oem_type);
    if (oem >= 0)
        data["oem_type"] = Json::UInt(oem);
    if (!d.remote_terminal_info.empty())
        data["remote_terminal_info"] = d.remote_terminal_info;
    root["data"] = data;
    Json::StreamWriterBuilder b; // tab indentation and line breaks
    return Json::writeString(b, root);
}

// Cuts the text from the quote before the last reader_id up to the brace after lap_number and
// wraps it again. From {"data":{"reader_id":"a","sequence":3,"lap_number":1}} the piece
// "reader_id":"a","sequence":3,"lap_number":1 is kept as it stands. The search is plain text, so
// the three keys must come in this order.
std::string conn_http_or_https::next_event_body(const std::string &body) {
    const size_t reader = body.rfind("reader_id");
    if (reader == std::string::npos)
        return std::string();
    const size_t sequence = body.find("sequence", reader + 9);
    if (sequence == std::string::npos)
        return std::string();
    const size_t lap = body.find("lap_number", sequence + 8);
    if (lap == std::string::npos)
        return std::string();
    const size_t open = body.rfind('"', reader);
    if (open == std::string::npos)
        return std::string();
    // The 10 skips the word lap_number itself. If no brace follows, the piece runs to the end of
    // the reply.
    size_t end = body.find('}', lap + 10);
    if (end == std::string::npos)
        end = body.size();
    std::string out = kEventPrefix + body.substr(open, end - open) + kEventSuffix;
    // Prefix and suffix take 86 characters, so a cut piece of more than 169 gives an empty result
    // and the caller goes on with its last body.
    if (out.size() > 255)
        return std::string();
    return out;
}

void conn_http_or_https::start(const conn_desc &description) {
    // Cookie and token are emptied in the copy, because prepare would otherwise send them with the
    // first request and drop the Authorization field. This session has to earn its own pair from
    // the login reply.
    desc_ = description;
    desc_.cookie.clear();
    desc_.csrf_token.clear();
    https_ = desc_.protocol == "https";
    auto self = shared_from_this();
    async_io::resolve(
        resolver_, desc_.ip, std::to_string(desc_.port),
        [self](const error_code &ec, tcp::resolver::results_type r) { self->on_resolve(ec, r); });
}

void conn_http_or_https::on_resolve(const error_code &ec, tcp::resolver::results_type results) {
    if (stopped_)
        return;
    if (ec)
        return fail(ec, "on_resolve err");
    // Kept for the whole session: each later opening of either stream connects to these endpoints
    // without resolving again.
    endpoints_ = std::move(results);
    open_stream(which::main);
}

// Fills an empty slot and starts the connect. Callers that reopen a connection close it first,
// since a stream still in the slot would be used again as it is.
void conn_http_or_https::open_stream(which w) {
    auto &s = slot(w);
    if (!s) {
        try {
            // The TLS stream type serves plain HTTP too. In that case the handshake is skipped and
            // all traffic goes to the TCP layer beneath it.
            s = std::make_shared<stream_type>(io_, ssl_client_context());
        } catch (const std::exception &) {
            s.reset();
        }
        if (!s)
            return fail(error_code(), "stream is null");
    }
    if (w == which::main) {
        // Built anew for each opening, because the stage named in it changes: after an answered
        // 401 it reads stage_login_second where the first attempt had stage_login_first.
        build_dbg_block(main_dbg_, desc_.tunnel_type_24, conn_kind(),
                        http_stage_name(stage_, challenge_answered_));
        // Set from here until the stream is ready, so that a logout meanwhile closes the stream
        // instead of writing on one that is not connected.
        busy_ = true;
    } else {
        build_dbg_block(heartbeat_dbg_, desc_.tunnel_type_24, conn_kind(), "stage_heart_beat");
        heartbeat_ready_ = false;
    }
    auto stream = s;
    beast::get_lowest_layer(*stream).expires_after(kStepLimit);
    auto self = shared_from_this();
    async_io::connect(
        beast::get_lowest_layer(*stream), endpoints_,
        [self, w, stream](const error_code &ec, const tcp::endpoint &) { self->on_connect(w, stream, ec); });
}

void conn_http_or_https::on_connect(which w, const stream_ptr &s, const error_code &ec) {
    if (stopped_ || slot(w) != s)
        return; // stopped, or a stream closed meanwhile
    if (ec) {
        desc_.cookie.clear();
        desc_.csrf_token.clear();
        return fail(ec, "on_connect err");
    }
    const std::string &dbg = w == which::main ? main_dbg_ : heartbeat_dbg_;
    if (dbg.empty())
        return after_dbg(w, s);
    beast::get_lowest_layer(*s).expires_after(kStepLimit);
    auto self = shared_from_this();
    // Goes to the TCP layer even for HTTPS, so the peer gets these bytes in the clear ahead of the
    // TLS handshake.
    async_io::write(beast::get_lowest_layer(*s), asio::buffer(dbg),
                    [self, w, s](const error_code &wec, size_t) {
                        if (self->stopped_ || self->slot(w) != s)
                            return;
                        if (wec)
                            return self->fail(wec, "write p2p_zv_dbg_msg err");
                        self->after_dbg(w, s);
                    });
}

void conn_http_or_https::after_dbg(which w, const stream_ptr &s) {
    if (!https_)
        return stream_ready(w, s);
    beast::get_lowest_layer(*s).expires_after(kStepLimit);
    auto self = shared_from_this();
    async_io::handshake(*s, [self, w, s](const error_code &ec) {
        if (self->stopped_ || self->slot(w) != s)
            return;
        if (ec) {
            self->desc_.cookie.clear();
            self->desc_.csrf_token.clear();
            return self->fail(ec, "on_handshake err");
        }
        self->stream_ready(w, s);
    });
}

// Both streams arrive here once they can carry requests. The main one sends whatever stage_ asks
// for. The heartbeat one sends its first heartbeat with a reply expected, which starts its read
// loop.
void conn_http_or_https::stream_ready(which w, const stream_ptr &) {
    if (w == which::main) {
        busy_ = false;
        send_stage();
    } else {
        send_heartbeat(true);
    }
}

void conn_http_or_https::close_stream(which w) {
    auto &s = slot(w);
    if (!s)
        return;
    error_code ignored;
    auto &sock = beast::get_lowest_layer(*s).socket();
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
    // Emptying the slot is what makes handlers still outstanding on the closed socket return
    // without reporting an error.
    s.reset();
    // The queued stages belong to replies that can no longer arrive. Left in place, they would be
    // paired with the replies of the next stream.
    if (w == which::main)
        main_stages_.clear();
    else
        heartbeat_stages_.clear();
}

// The request object is reused, so a field set earlier stays until it is replaced. That is how the
// Authorization value from make_authorization reaches the repeated login.
void conn_http_or_https::prepare(request_type &req, const std::string &target, std::string body) {
    req.method(http::verb::post);
    req.version(11);
    req.target(target);
    req.set(http::field::host, desc_.ip);
    req.set(http::field::user_agent, "Boost.Beast/266");
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
    req.content_length(req.body().size());
    // Once both values exist they stand for the login, and the Authorization field is taken out.
    if (!desc_.cookie.empty() && !desc_.csrf_token.empty()) {
        req.set(http::field::cookie, desc_.cookie);
        req.set("X-csrftoken", desc_.csrf_token);
        req.erase(http::field::authorization);
    }
}

void conn_http_or_https::write(const stream_ptr &s, request_type &req, async_io::io_handler done) {
    if (https_)
        async_io::write(*s, req, std::move(done));
    else
        async_io::write(beast::get_lowest_layer(*s), req, std::move(done));
}

void conn_http_or_https::read(const stream_ptr &s, response_type &res, async_io::io_handler done) {
    auto &buf = s == main_ ? main_buf_ : heartbeat_buf_;
    // Starts from an empty message so that no field or body of the previous reply mixes with this
    // one.
    res = response_type();
    res.version(11);
    res.result(http::status::ok);
    beast::get_lowest_layer(*s).expires_after(kReadLimit);
    if (https_)
        async_io::read(*s, buf, res, std::move(done));
    else
        async_io::read(beast::get_lowest_layer(*s), buf, res, std::move(done));
}

// ---- main connection --------------------------------------------------------------------

void conn_http_or_https::send_stage() {
    // stage_ moves on before the reply is there, so the next call sends the following request
    // whether the stream was kept or reopened. While the login reply is awaited, for example,
    // stage_ is already 3 and the queue holds 2.
    const int stage = stage_;
    std::string target, body;
    switch (stage) {
    case stage_login_range:
        target = "/API/Login/Range";
        stage_ = stage_login;
        break;
    case stage_login:
        target = "/API/Web/Login";
        body = login_body(desc_);
        stage_ = stage_device_info;
        break;
    case stage_device_info:
        target = "/API/Login/DeviceInfo/Get";
        stage_ = stage_channel_info;
        break;
    case stage_channel_info:
        target = "/API/Login/ChannelInfo/Get";
        stage_ = stage_event_check;
        break;
    default:
        // The owner sets this byte through the pointer that report hands it, so a change takes
        // effect from the next event check.
        target = switch_event_check_ ? "/API/switch/Event/Check" : "/API/Event/Check";
        body = event_body_; // kept: a reply without the event keys reuses the last good body
        stage_ = stage_event_check;
        break;
    }
    prepare(main_req_, target, std::move(body));
    main_stages_.push_back(stage);
    auto s = main_;
    beast::get_lowest_layer(*s).expires_after(kStepLimit);
    busy_ = true;
    auto self = shared_from_this();
    write(s, main_req_, [self, s](const error_code &ec, size_t) {
        // Covers the write alone: while the reply is awaited a logout may still be written, since
        // a read and a write can run side by side but two writes cannot.
        self->busy_ = false;
        if (self->stopped_ || self->main_ != s)
            return;
        if (ec) {
            self->desc_.cookie.clear();
            self->desc_.csrf_token.clear();
            return self->fail(ec, "on_write err");
        }
        self->read(s, self->main_res_,
                   [self, s](const error_code &rec, size_t) { self->on_main_read(s, rec); });
    });
}

void conn_http_or_https::on_main_read(const stream_ptr &s, const error_code &ec) {
    if (stopped_ || main_ != s)
        return;
    if (ec)
        return fail(ec, "on_read err");
    // Zero matches no stage, so a reply without a queued request is passed to the owner and gets
    // no special handling.
    int stage = 0;
    if (!main_stages_.empty()) {
        stage = main_stages_.front();
        main_stages_.pop_front();
    }
    handle_main_reply(stage);
}

void conn_http_or_https::handle_main_reply(int stage) {
    const unsigned status = main_res_.result_int();
    const bool keep = main_res_.keep_alive();
    // Without both values no later request could carry the login, so a 200 lacking either one ends
    // the session.
    if (status == 200 && stage == stage_login) {
        auto cookie = main_res_.find(http::field::set_cookie);
        auto token = main_res_.find("X-csrftoken");
        if (cookie == main_res_.end() || token == main_res_.end() || cookie->value().empty() ||
            token->value().empty()) {
            close_stream(which::main);
            return fail(error_code(), "cookie or token empty");
        }
        desc_.cookie = std::string(cookie->value());
        desc_.csrf_token = std::string(token->value());
        close_stream(which::heartbeat);
        open_stream(which::heartbeat);
        // open_stream can fail at once when no stream can be made, and that has already stopped
        // the session.
        if (stopped_)
            return;
    }
    if (status == 200 && stage == stage_event_check) {
        if (main_res_.body().empty()) {
            close_stream(which::main);
            return fail(error_code(), "event_check empty");
        }
        std::string next = next_event_body(main_res_.body());
        if (!next.empty())
            event_body_ = std::move(next);
    }
    // One challenge is answered per session. An answered one goes back to the login stage on a new
    // stream and is not reported. A second 401, or one that cannot be answered, is reported like
    // other replies and ends the session below.
    if (status == 401 && !challenge_answered_) {
        const std::string challenge(main_res_[http::field::www_authenticate]);
        if (make_authorization(challenge)) {
            challenge_answered_ = true;
            stage_ = stage_login;
            close_stream(which::main);
            return open_stream(which::main);
        }
    }
    if (!report(status, main_res_, stage)) {
        // The owner may call stop from inside the report, so stopped_ is looked at again before
        // the streams are touched.
        if (stopped_)
            return;
        close_stream(which::main);
        desc_.cookie.clear();
        desc_.csrf_token.clear();
        return fail(error_code(), "");
    }
    if (stopped_)
        return;
    // A status other than 200 ends the session even when the owner returned true.
    if (status == 200 && keep) {
        send_stage();
    } else if (status == 200) {
        close_stream(which::main);
        open_stream(which::main);
    } else {
        close_stream(which::main);
        desc_.cookie.clear();
        desc_.csrf_token.clear();
        fail(error_code(), "");
    }
}

bool conn_http_or_https::make_authorization(const std::string &challenge) {
    // An Authorization field already on the request means these credentials were just refused, so
    // sending them again would gain nothing.
    if (desc_.user.empty() || !main_req_[http::field::authorization].empty())
        return false;
    // The value goes on the login request that is sent next, so it is computed for that
    // request's path even when another request drew the challenge.
    std::string value;
    if (!zv::build_authorization(desc_.user, desc_.password, challenge, "POST",
                                 std::string(main_req_[http::field::host]), "/API/Web/Login", value))
        return false;
    main_req_.set(http::field::authorization, value);
    return true;
}

// ---- heartbeat connection -----------------------------------------------------------------

void conn_http_or_https::send_heartbeat(bool expect_reply) {
    auto s = heartbeat_;
    if (!s)
        return;
    if (heartbeat_mode_ == 1)
        prepare(heartbeat_req_, "/API/SystemConfig/General/Get", std::string());
    else
        prepare(heartbeat_req_, "/API/Login/Heartbeat", "{\"data\":{\"keep_alive\":true}}");
    heartbeat_stages_.push_back(stage_heart_beat);
    beast::get_lowest_layer(*s).expires_after(kStepLimit);
    heartbeat_writing_ = true;
    auto self = shared_from_this();
    write(s, heartbeat_req_, [self, s, expect_reply](const error_code &ec, size_t) {
        // A late completion from a closed stream must not clear the flag of the write running on
        // its successor.
        if (self->heartbeat_ == s)
            self->heartbeat_writing_ = false;
        if (self->stopped_ || self->heartbeat_ != s)
            return;
        if (ec) {
            self->desc_.cookie.clear();
            self->desc_.csrf_token.clear();
            return self->fail(ec, "on_write err");
        }
        // True for the first heartbeat of a stream. Later ones come from the timer, while the read
        // loop started here is already waiting for their replies.
        if (expect_reply) {
            self->heartbeat_ready_ = true;
            self->read_heartbeat(s);
        }
    });
}

void conn_http_or_https::read_heartbeat(const stream_ptr &s) {
    auto self = shared_from_this();
    read(s, heartbeat_res_, [self, s](const error_code &ec, size_t) { self->on_heartbeat_read(s, ec); });
}

void conn_http_or_https::on_heartbeat_read(const stream_ptr &s, const error_code &ec) {
    if (stopped_ || heartbeat_ != s)
        return;
    if (ec)
        return fail(ec, "on_read err");
    int stage = 0;
    if (!heartbeat_stages_.empty()) {
        stage = heartbeat_stages_.front();
        heartbeat_stages_.pop_front();
    }
    const unsigned status = heartbeat_res_.result_int();
    const bool keep = heartbeat_res_.keep_alive();
    if (status == 200) {
        // Started by the first good reply and then armed by its own ticks, so it carries on across
        // a reopened stream.
        if (!timer_started_) {
            timer_started_ = true;
            arm_heartbeat_timer();
        }
        if (!report(status, heartbeat_res_, stage)) {
            if (stopped_)
                return;
            close_stream(which::heartbeat);
            desc_.cookie.clear();
            desc_.csrf_token.clear();
            return fail(error_code(), "");
        }
        if (stopped_)
            return;
        if (keep) {
            read_heartbeat(s);
        } else {
            close_stream(which::heartbeat);
            open_stream(which::heartbeat);
        }
        return;
    }
    // The device lacks the heartbeat path. The switch to the other path lasts for the rest of the
    // session, so a 404 there ends it.
    if (status == 404 && stage == stage_heart_beat && heartbeat_mode_ == 2) {
        heartbeat_mode_ = 1;
        close_stream(which::heartbeat);
        return open_stream(which::heartbeat);
    }
    report(status, heartbeat_res_, stage);
    if (stopped_)
        return;
    close_stream(which::heartbeat);
    desc_.cookie.clear();
    desc_.csrf_token.clear();
    fail(error_code(), "");
}

void conn_http_or_https::arm_heartbeat_timer() {
    timer_armed_ = true;
    heartbeat_timer_.expires_after(heartbeat_interval_);
    auto self = shared_from_this();
    // The error is ignored because a cancelled wait comes from stop, and the tick ends on stopped_
    // anyway.
    async_io::wait(heartbeat_timer_, [self](const error_code &) { self->on_heartbeat_tick(); });
}

void conn_http_or_https::on_heartbeat_tick() {
    timer_armed_ = false;
    if (stopped_ || !heartbeat_)
        return; // the timer ends for good
    // While the heartbeat connection is being opened again its own first heartbeat is
    // on the way: this tick sends nothing rather than write on an unconnected stream.
    if (heartbeat_ready_ && !heartbeat_writing_)
        send_heartbeat(false);
    arm_heartbeat_timer();
}

// ---- reports and the end ------------------------------------------------------------------

bool conn_http_or_https::report(unsigned status, const response_type &res, int stage) {
    // An owner that no longer exists counts as a refusal, which ends the connection.
    auto owner = owner_.lock();
    if (!owner)
        return false;
    const auto &body = res.body();
    return owner->LoginStatusFunc(status, body.data(), body.size(), stage, desc_.cookie, desc_.csrf_token,
                                  &switch_event_check_);
}

// Clearing the pair first means that the logout inside stop sends nothing for a failed session.
// After stop has run the owner pointer is empty, so code 3 is not reported again.
void conn_http_or_https::fail(const error_code &ec, const char *msg) {
    desc_.cookie.clear();
    desc_.csrf_token.clear();
    if (!stopped_)
        if (auto owner = owner_.lock())
            owner->LoginStatusFunc(3, ec, msg, nullptr);
    stop();
}

void conn_http_or_https::logout() {
    if (logout_done_) {
        close_stream(which::main);
        return;
    }
    logout_done_ = true;
    // A logout request needs a connected stream with no write under way and a login to end. In
    // other cases the stream is just closed.
    if (!main_ || desc_.cookie.empty() || desc_.csrf_token.empty() || busy_)
        return close_stream(which::main);
    prepare(main_req_, "/API/Web/Logout", std::string());
    auto s = main_;
    beast::get_lowest_layer(*s).expires_after(kLogoutLimit);
    busy_ = true;
    auto self = shared_from_this();
    write(s, main_req_, [self, s](const error_code &, size_t) {
        // No reply is awaited: the stream closes whatever the outcome.
        self->busy_ = false;
        error_code ignored;
        auto &sock = beast::get_lowest_layer(*s).socket();
        sock.shutdown(tcp::socket::shutdown_both, ignored);
        sock.close(ignored);
        if (self->main_ == s)
            self->main_.reset();
    });
}

void conn_http_or_https::stop() {
    if (stopped_)
        return;
    // Keeps the object alive to the end of this function. It also means stop cannot be called from
    // the destructor, where no shared pointer is left to take.
    auto self = shared_from_this();
    // Set before anything is cancelled, so the handlers that the cancelling wakes return at once.
    stopped_ = true;
    owner_.reset();
    resolver_.cancel();
    logout();
    close_stream(which::heartbeat);
    if (timer_armed_)
        heartbeat_timer_.cancel();
}

} // namespace zvnet
