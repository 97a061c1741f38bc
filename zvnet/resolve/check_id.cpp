/*
 * Asks an ID server for a device's addresses and ports and hands one reachable address to the
 * session. The reply comes as tagged text over HTTP or as lines over plain TCP, and both are
 * parsed into the same answer. A single address is passed on directly; with a local and a remote
 * one, on_reply lets two TCP connects race and race_done takes the first that succeeds. stop()
 * runs before the result is handed over, so later completions are ignored.
 */
#include "base/log.h"
#include "resolve/session_p2p.h"

#include <boost/asio/post.hpp>

#include <cstdlib>

namespace zvnet {
namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// Text between the first open tag and the next close tag after it.
std::string between(const std::string &body, const std::string &open, const std::string &close) {
    // A missing open or close tag gives an empty string, which the callers treat as an absent
    // value.
    const size_t a = body.find(open);
    if (a == std::string::npos)
        return std::string();
    const size_t start = a + open.size();
    const size_t b = body.find(close, start);
    if (b == std::string::npos)
        return std::string();
    return body.substr(start, b - start);
}

// Text after the key up to the next line end.
std::string line_value(const std::string &body, const std::string &key) {
    const size_t a = body.find(key);
    if (a == std::string::npos)
        return std::string();
    const size_t start = a + key.size();
    const size_t b = body.find("\r\n", start);
    // Unlike a missing close tag in between(), a missing line end is accepted: the value then runs
    // to the end of the body.
    return body.substr(start, b == std::string::npos ? std::string::npos : b - start);
}

// Leading spaces and a sign accepted; stops at the first non-digit; kept as 16 bits.
uint16_t port_value(const std::string &text) {
    // Empty text gives 0, which on_reply treats as no port for HTTP. Larger numbers wrap: 70000
    // becomes 4464.
    return static_cast<uint16_t>(std::strtol(text.c_str(), nullptr, 10));
}

} // namespace

check_id::check_id(session_p2p *back, asio::io_context &io)
    : back_(back), io_(io), timer_(io), sockets_{tcp::socket(io), tcp::socket(io)} {
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: create check_id\n",
             static_cast<void *>(this));
}

check_id::~check_id() {
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: destroy check_id\n",
             static_cast<void *>(this));
}

check_id::answer check_id::parse_http(const std::string &body) {
    answer a;
    a.local_ip = between(body, "<LocalIP>", "</LocalIP>");
    a.remote_ip = between(body, "<RemoteIP>", "</RemoteIP>");
    a.http_port = port_value(between(body, "<HttpPort>", "</HttpPort>"));
    a.media_port = port_value(between(body, "<MediaPort>", "</MediaPort>"));
    return a;
}

check_id::answer check_id::parse_tcp(const std::string &body) {
    answer a;
    // remote_ip stays empty in this format, so a TCP reply never leads to a race.
    a.local_ip = line_value(body, "IP: ");
    a.http_port = port_value(line_value(body, "WEB_PORT: "));
    a.media_port = port_value(line_value(body, "STREAM_PORT: "));
    return a;
}

void check_id::start(const std::string &host, int port, const std::string &request) {
    auto self = shared_from_this();
    // The port selects the protocol. On 7026 the request is the complete text to send, on other
    // ports it is the path of an HTTP request.
    if (port == 7026) {
        tcp_ = std::make_shared<session_simple_tcp>(self, io_, ctx_check_id, target_orvane);
        tcp_->start(host, port, request);
    } else {
        http_ = std::make_shared<session_simple_http>(self, io_, ctx_check_id, target_id);
        http_->start(host, port, request.c_str());
    }
}

void check_id::on_probe_result(int ctx_kind, int target_kind, const std::shared_ptr<probe_session> &,
                               const tcp::endpoint &, const error_code &, int status, const char *text,
                               size_t length) {
    if (ctx_kind != ctx_check_id)
        return;
    // A failed probe (status 0) has no addresses and so fails below.
    on_reply(target_kind == target_orvane, status == 0 ? std::string() : std::string(text, length));
}

void check_id::on_reply(bool tcp_reply, const std::string &body) {
    if (stopped_ || !back_)
        return;
    answer_ = tcp_reply ? parse_tcp(body) : parse_http(body);
    if (http_) {
        http_->stop();
        http_.reset();
    }
    if (tcp_) {
        tcp_->stop();
        tcp_.reset();
    }
    // One address and the HTTP port are the minimum; a media port of 0 is passed on as it is.
    if ((answer_.local_ip.empty() && answer_.remote_ip.empty()) || answer_.http_port == 0) {
        answer_.http_port = answer_.media_port = 0;
        session_p2p *back = back_;
        stop();
        return back->report_fail("handle_ip_callback fail");
    }
    if (answer_.local_ip.empty() || answer_.remote_ip.empty()) {
        const std::string address = answer_.local_ip.empty() ? answer_.remote_ip : answer_.local_ip;
        // Copies keep the arguments valid even if the session drops this object during the call.
        session_p2p *back = back_;
        const answer a = answer_;
        stop();
        return back->on_address(address, a.http_port, a.media_port);
    }
    // Both: the local address first, the remote one a second later.
    race_address_[0] = answer_.local_ip;
    race_address_[1] = answer_.remote_ip;
    // The local address gets a second's lead, so it wins when both can be reached quickly.
    race_connect(0);
    timer_armed_ = true;
    timer_.expires_after(std::chrono::seconds(1));
    auto self = shared_from_this();
    timer_.async_wait([self](const error_code &) {
        self->timer_armed_ = false;
        // Enough to catch a cancelled wait, since only stop() cancels the timer and it sets
        // stopped_ first.
        if (self->stopped_)
            return;
        if (!self->race_address_[1].empty())
            self->race_connect(1);
    });
}

void check_id::race_connect(int which) {
    error_code ec;
    const auto addr = asio::ip::make_address(race_address_[which], ec);
    if (ec) {
        // Not an address literal: counts as a failed attempt.
        auto self = shared_from_this();
        // Posted rather than called, so that race_done runs after race_connect has returned, just
        // as with a real connect.
        asio::post(io_, [self, which, ec] { self->race_done(which, ec); });
        return;
    }
    auto self = shared_from_this();
    // The connect only tests whether the address can be reached; stop() closes the socket again.
    // The HTTP port is tried even when a media port is known.
    sockets_[which].async_connect(tcp::endpoint(addr, answer_.http_port),
                                  [self, which](const error_code &cec) { self->race_done(which, cec); });
}

void check_id::race_done(int which, const error_code &ec) {
    if (stopped_ || !back_)
        return;
    if (ec) {
        // An empty entry marks a failed attempt. If the local one fails early, the remote entry is
        // still filled and the timer starts it at its usual time.
        race_address_[which].clear();
        if (!race_address_[1 - which].empty())
            return; // the other attempt decides
        // Both failed: reported with the empty address, so the attempt fails further on.
    }
    session_p2p *back = back_;
    const std::string address = race_address_[which];
    const answer a = answer_;
    // Closing the sockets aborts the slower connect, and stopped_ makes its completion return at
    // once.
    stop();
    back->on_address(address, a.http_port, a.media_port);
}

void check_id::stop() {
    if (stopped_)
        return;
    // Set first because closing the sockets completes pending connects with an error, which must
    // not count as a failed attempt.
    stopped_ = true;
    back_ = nullptr;
    if (timer_armed_)
        timer_.cancel();
    error_code ignored;
    for (auto &s : sockets_)
        s.close(ignored);
    if (http_) {
        http_->stop();
        http_.reset();
    }
    if (tcp_) {
        tcp_->stop();
        tcp_.reset();
    }
}

} // namespace zvnet
