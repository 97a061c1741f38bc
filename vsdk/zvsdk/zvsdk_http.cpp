/*
 * Sends a POST and waits for the answer by running a private Boost.Asio context on the calling
 * thread. webPost makes up to two rounds: when the first gets a 401 and a user name is set, it
 * builds an authorization value from the challenge and posts again on a new connection. Each round
 * goes through exchange, whose resolve, connect, write and read handlers start one another and
 * leave the outcome in an Exchange.
 */
#include "vsdk/zvsdk/zvsdk_http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>

#include "http/http_auth.h"
#include "vsdk/util/vsdk_utils.h"

namespace vsdk {
namespace zv {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Clock = std::chrono::steady_clock;

std::string text(beast::string_view v) {
    return std::string(v.data(), v.size());
}

// A default error code means success, so done is what tells a completed round from one whose
// handlers never reported.
struct Exchange {
    http::response<http::string_body> response;
    boost::system::error_code error;
    bool done = false;
};

// One request on a fresh connection; runs the context until it ends, the deadline
// passes or stop is set.
void exchange(const WebRequest &rq, const std::string &authorization, Clock::time_point deadline,
              const std::atomic<bool> *stop, Exchange &out) {
    // Declared first so that it is destroyed last: the resolver and the stream both use it.
    asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    beast::flat_buffer buffer;
    http::request<http::string_body> req(http::verb::post, rq.path, 11);
    req.set(http::field::host, rq.host + ":" + std::to_string(rq.port));
    req.set(http::field::connection, "close");
    // set replaces a field of the same name, so a caller's header overrides Host or Connection
    // above, and the last of two equal names wins.
    for (const auto &h : rq.headers)
        req.set(h.first, h.second);
    if (!authorization.empty())
        req.set(http::field::authorization, authorization);
    if (rq.hasBody)
        req.body() = rq.body;
    // Must follow the body: it derives Content-Length from it.
    req.prepare_payload();
    http::response_parser<http::string_body> parser;
    // A body over 16 MiB ends the read with an error, so webPost returns false.
    parser.body_limit(16 * 1024 * 1024);

    auto finish = [&out](boost::system::error_code ec) {
        out.error = ec;
        out.done = true;
    };
    // Covers connect, write and read but not the name lookup, which the loop below has to end
    // itself.
    stream.expires_at(deadline);
    resolver.async_resolve(
        rq.host, std::to_string(rq.port),
        [&](boost::system::error_code ec, tcp::resolver::results_type results) {
            if (ec)
                return finish(ec);
            stream.async_connect(results, [&](boost::system::error_code ec, const tcp::endpoint &) {
                if (ec)
                    return finish(ec);
                http::async_write(stream, req, [&](boost::system::error_code ec, std::size_t) {
                    if (ec)
                        return finish(ec);
                    http::async_read(stream, buffer, parser, [&](boost::system::error_code ec, std::size_t) {
                        if (!ec)
                            out.response = parser.release();
                        finish(ec);
                    });
                });
            });
        });
    bool cancelled = false;
    // The handlers hold references to this function's locals, so even after a cancel the loop runs
    // on until the context has no work left.
    while (!io.stopped()) {
        io.run_for(std::chrono::milliseconds(50));
        // The extra second lets the stream's own time-out report first.
        const bool late = Clock::now() > deadline + std::chrono::seconds(1);
        if (!cancelled && ((stop && stop->load()) || late)) {
            // The resolver may still be busy; both go.
            resolver.cancel();
            stream.cancel();
            cancelled = true;
        }
    }
    if (!out.done)
        finish(asio::error::operation_aborted);
}

} // namespace

std::string WebReply::header(const std::string &name) const {
    const std::string wanted = vsdk::toLower(name);
    for (const auto &h : headers)
        if (vsdk::toLower(h.first) == wanted)
            return h.second;
    return {};
}

bool webPost(const WebRequest &request, WebReply &reply, const std::atomic<bool> *stop) {
    reply = WebReply();
    // Both rounds share this deadline: with 30000 ms, a first round of 10 s leaves 20 s for the
    // second.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs);
    std::string authorization;
    for (int round = 0; round < 2; ++round) {
        Exchange ex;
        exchange(request, authorization, deadline, stop, ex);
        if (ex.error) {
            reply.error = stop && stop->load() ? std::string("stopped") : ex.error.message();
            return false;
        }
        reply.status = static_cast<int>(ex.response.result_int());
        reply.body = ex.response.body();
        reply.headers.clear();
        // Copied as text because the response dies with this round; repeated names stay separate
        // entries.
        for (const auto &field : ex.response)
            reply.headers.emplace_back(text(field.name_string()), text(field.value()));
        if (reply.status != 401 || round > 0 || request.user.empty())
            return true;
        const std::string challenge = text(ex.response[http::field::www_authenticate]);
        // Without a usable challenge the 401 already in reply stands as the answer.
        if (!::zv::build_authorization(request.user, request.password, challenge, "POST", request.host,
                                       request.path, authorization))
            return true;
    }
    return true;
}

} // namespace zv
} // namespace vsdk
