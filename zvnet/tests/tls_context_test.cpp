// The two TLS client contexts against openssl s_server at each protocol version.
#include "http/http_client.h"
#include "tls/tls_context.h"
#include "tls_test_util.h"
#include "wait_until.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <gtest/gtest.h>

#include <future>

namespace {
using namespace std::chrono_literals;
namespace asio = boost::asio;
using boost::system::error_code;

// Handshake through ctx; the negotiated version ("TLSv1.2") or "fail".
std::string handshake(asio::ssl::context &ctx, int port) {
    asio::io_context io;
    asio::ssl::stream<asio::ip::tcp::socket> s(io, ctx);
    // Only a completed handshake overwrites this, so a refused connection, a failed handshake and
    // a timeout all come back as "fail".
    std::string out = "fail";
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    s.next_layer().async_connect(ep, [&](const error_code &ec) {
        // Returning without starting another operation leaves io with no work, so run_for ends at
        // once.
        if (ec)
            return;
        s.async_handshake(asio::ssl::stream_base::client, [&](const error_code &hec) {
            if (!hec)
                out = SSL_get_version(s.native_handle());
        });
    });
    // Returns as soon as no handler is pending; the full 10 s pass only when the peer stalls.
    io.run_for(10s);
    return out;
}

struct Version {
    const char *name;
    std::vector<std::string> flags;
    const char *general; // what ssl_client_context negotiates
    const char *tls12;   // what ssl_client_context_tls12 negotiates
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const Version &v, std::ostream *os) {
    *os << v.name;
}

class TlsContexts : public ::testing::TestWithParam<Version> {};

TEST_P(TlsContexts, NegotiatesTheExpectedVersion) {
    const auto &v = GetParam();
    // One server faces both contexts, so the two results differ only through the client's
    // settings.
    http_test::tls_server server(v.flags);
    EXPECT_EQ(handshake(zvnet::ssl_client_context(), server.port()), v.general);
    EXPECT_EQ(handshake(zvnet::ssl_client_context_tls12(), server.port()), v.tls12);
}

const std::vector<std::string> kLegacy{"-cipher", "DEFAULT:@SECLEVEL=0"};
// Takes a by value, so kLegacy stays unchanged: {"-tls1"} becomes {"-tls1", "-cipher",
// "DEFAULT:@SECLEVEL=0"}.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 1.0 row fails even for the general context, whose no_tlsv1 option rules out 1.0 although its
// minimum version is TLS1_VERSION. In the last row the server offers 1.2 and 1.3, and each client
// gets the highest version it allows. The names become test name suffixes, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, TlsContexts,
                         ::testing::Values(Version{"tls1_0", with({"-tls1"}, kLegacy), "fail", "fail"},
                                           Version{"tls1_1", with({"-tls1_1"}, kLegacy), "TLSv1.1", "fail"},
                                           Version{"tls1_2", {"-tls1_2"}, "TLSv1.2", "TLSv1.2"},
                                           Version{"tls1_3", {"-tls1_3"}, "TLSv1.3", "fail"},
                                           Version{"tls1_2_and_1_3", {}, "TLSv1.3", "TLSv1.2"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Compares addresses: repeated calls must return the same object, and the two functions different
// ones.
TEST(TlsContextsIdentity, EachIsMadeOnce) {
    EXPECT_EQ(&zvnet::ssl_client_context(), &zvnet::ssl_client_context());
    EXPECT_EQ(&zvnet::ssl_client_context_tls12(), &zvnet::ssl_client_context_tls12());
    EXPECT_NE(&zvnet::ssl_client_context(), &zvnet::ssl_client_context_tls12());
    EXPECT_EQ(SSL_CTX_get_verify_mode(zvnet::ssl_client_context().native_handle()), SSL_VERIFY_NONE);
    EXPECT_EQ(SSL_CTX_get_verify_mode(zvnet::ssl_client_context_tls12().native_handle()), SSL_VERIFY_NONE);
}

// The HTTP client speaks TLS 1.2 only: a self-signed 1.2 device works, a 1.3-only one not.
TEST(HttpClientTls, SelfSignedTls12DeviceAnswers) {
    zvnet::io_context_pool::instance().start();
    for (bool only13 : {false, true}) {
        http_test::tls_server server(only13 ? std::vector<std::string>{"-tls1_3"}
                                            : std::vector<std::string>{});
        auto c = std::make_shared<zv::http_get_client>("tls");
        zv::http_request_settings s;
        s.host = "127.0.0.1";
        s.port = server.port();
        c->set_request_in_loop(s);
        zv::http_post_param p;
        p.target = "/";
        p.https = 1;
        p.io_timeout = 5;
        // Made anew in each pass, because a promise can be fulfilled only once.
        std::promise<std::pair<error_code, std::string>> done;
        auto f = done.get_future();
        c->post_async(std::move(p), [&](error_code r, error_code, const zv::http_response &resp) {
            done.set_value({r, resp.body()});
        });
        // Must be an ASSERT: without a result, f.get() below would block.
        ASSERT_EQ(f.wait_for(testsupport::scaled(20s)), std::future_status::ready);
        auto [r, body] = f.get();
        if (only13) {
            EXPECT_EQ(r, zv::make_error_code(zv::http_err::handshake_err));
        } else {
            EXPECT_FALSE(r) << r.message();
            // The status page is matched literally, including both spaces before the colon.
            EXPECT_NE(body.find("Protocol  : TLSv1.2"), std::string::npos) << body;
        }
        c->stop("test");
    }
}

} // namespace
