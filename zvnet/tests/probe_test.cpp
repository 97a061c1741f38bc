// One-shot TCP, HTTP and HTTPS probes against raw TCP and http.server fakes and
// openssl s_server.
#include "base/io_context_pool.h"
#include "base/log.h"
#include "http_test_util.h"
#include "probe/dbg_block.h"
#include "probe/probe_session.h"
#include "tls_test_util.h"
#include "wait_until.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>

namespace {
using namespace std::chrono_literals;
namespace asio = boost::asio;
using boost::system::error_code;

// Holds copies of the callback's arguments, so the test thread can read them later. status starts
// at -1, which no test here expects, so the default result from a timed-out wait() fails the
// status checks as well.
struct result {
    int ctx = 0, target = 0, status = -1;
    std::string text;
    error_code ec;
    int port = 0;
};

// The first delivery completes the promise and later ones are merely counted, because a second
// set_value would throw std::future_error. Tests that look for extra or late deliveries read
// calls.
class recorder : public zvnet::probe_owner {
public:
    void on_probe_result(int ctx, int target, const std::shared_ptr<zvnet::probe_session> &,
                         const asio::ip::tcp::endpoint &ep, const error_code &ec, int status,
                         const char *text, size_t len) override {
        ++calls;
        if (calls == 1)
            done.set_value(result{ctx, target, status, std::string(text, len), ec, ep.port()});
    }
    // Blocks the test thread until the first delivery. It works once per recorder, since
    // get_future throws the second time, so a test that needs several results makes a recorder for
    // each. On a timeout it records a failure and returns a default result.
    result wait(std::chrono::seconds limit = 25s) {
        auto f = done.get_future();
        if (f.wait_for(testsupport::scaled(limit)) != std::future_status::ready) {
            ADD_FAILURE() << "no probe result";
            return result{};
        }
        return f.get();
    }
    std::promise<result> done;
    std::atomic<int> calls{0};
};

class Probe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }
    // session_ is null when a test built its sessions by hand. After a test that stopped its
    // session itself this is a second stop(), which the session has to accept.
    void TearDown() override {
        http_test::on_io([&] {
            if (session_)
                session_->stop();
            session_.reset();
        });
    }
    // Puts the fixture's owner and a pool context in front of the caller's arguments. s is filled
    // by reference and used right after on_io, so on_io must have run the lambda before it
    // returns. session_ keeps the latest session for TearDown; a second make() in one test would
    // displace the first.
    template <class S, class... A> std::shared_ptr<S> make(A &&...a) {
        std::shared_ptr<S> s;
        http_test::on_io([&] {
            s = std::make_shared<S>(owner_, zvnet::io_context_pool::instance().get_io_context(),
                                    std::forward<A>(a)...);
        });
        session_ = s;
        return s;
    }
    std::shared_ptr<recorder> owner_ = std::make_shared<recorder>();
    std::shared_ptr<zvnet::probe_session> session_;
};

// The record is 8 bytes of tag, a 4-byte little-endian length, the text and a closing zero. Here
// the text has 10 + 10 + 12 = 32 characters, the length field counts the zero too and holds 33
// (0x21), and the whole is 8 + 4 + 32 + 1 = 45 bytes.
TEST(DbgBlock, LayoutAndLimits) {
    std::string b;
    zvnet::build_dbg_block(b, true, "simple_tcp", zvnet::probe_kind_name(zvnet::target_media));
    std::string text = "simple_tcp, dbg_msg:target_media";
    ASSERT_EQ(b.size(), 45u);
    EXPECT_EQ(b.substr(0, 8), "ZVP2PMSG");
    EXPECT_EQ(b.substr(8, 4), std::string("\x21\0\0\0", 4));
    EXPECT_EQ(b.substr(12, 32), text);
    EXPECT_EQ(b[44], '\0');
    zvnet::build_dbg_block(b, true, "", "");
    EXPECT_EQ(b.substr(12), std::string("empty, dbg_msg:empty") + '\0');
    // The full text would be 400 + 10 + 1 = 411 characters; it is cut to 254, and the other 13
    // bytes are the 12 in front and the closing zero.
    zvnet::build_dbg_block(b, true, std::string(400, 'x'), "d");
    EXPECT_EQ(b.size(), 254u + 13u);
    zvnet::build_dbg_block(b, false, "simple_tcp", "x");
    EXPECT_TRUE(b.empty());
    EXPECT_STREQ(zvnet::probe_kind_name(4), "unknown");
    EXPECT_STREQ(zvnet::probe_kind_name(10), "target_login_range");
}

TEST_F(Probe, TcpReadsUpToTheBlankLineAcrossSegments) {
    http_test::fake_server srv("probe_fake.py", {"--mode", "idserver"});
    auto s = make<zvnet::session_simple_tcp>(zvnet::ctx_check_id, zvnet::target_id);
    http_test::on_io([&] { s->start("127.0.0.1", srv.port(), "GET /id?x=1 HTTP/1.1\r\n\r\n"); });
    auto r = owner_->wait();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.ctx, zvnet::ctx_check_id);
    EXPECT_EQ(r.target, zvnet::target_id);
    EXPECT_EQ(r.port, srv.port());
    // TAIL lies past the blank line: bytes already read beyond the end of the header are passed
    // on, not cut off.
    EXPECT_EQ(r.text, "HTTP/1.1 200 OK\r\nX-Id: 7\r\n\r\nTAIL");
    // Without the flag nothing precedes the request.
    auto log = srv.log_with(http_test::to_hex("GET /id"));
    // The quote in front ties the match to the start of the logged string, so a record sent before
    // the request would make the search fail.
    EXPECT_NE(log.find("\"" + http_test::to_hex("GET /id?x=1")), std::string::npos) << log;
}

// For a media target the session hands over its whole 2048-byte buffer, zeros after the ten bytes
// of the answer, with status 200 although that answer has no HTTP status line.
TEST_F(Probe, TcpMediaTargetDeliversTheWholeBufferAfterTheDebugRecord) {
    http_test::fake_server srv("probe_fake.py", {"--mode", "media"});
    auto s = make<zvnet::session_simple_tcp>(zvnet::ctx_check_cgi, zvnet::target_media, true);
    http_test::on_io([&] { s->start("127.0.0.1", srv.port(), "LOGIN"); });
    auto r = owner_->wait();
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(r.text.size(), 2048u);
    EXPECT_EQ(r.text.substr(0, 10), "0123456789");
    EXPECT_EQ(r.text.find_first_not_of('\0', 10), std::string::npos);
    std::string block;
    zvnet::build_dbg_block(block, true, "simple_tcp", "target_media");
    auto log = srv.log_with(http_test::to_hex(block) + http_test::to_hex("LOGIN"));
    EXPECT_NE(log.find("\"" + http_test::to_hex(block) + http_test::to_hex("LOGIN") + "\""),
              std::string::npos)
        << log;
}

TEST_F(Probe, TcpFailuresAreDeliveredOnce) {
    auto s = make<zvnet::session_simple_tcp>(zvnet::ctx_check_id, zvnet::target_id);
    http_test::on_io([&] { s->start("127.0.0.1", http_test::free_port(), "x"); });
    auto r = owner_->wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "connect err");
    EXPECT_TRUE(r.ec);
    // A window for a second delivery: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(owner_->calls, 1);
}

TEST_F(Probe, TcpReplyWithoutBlankLineIsBounded) {
    // A peer that streams bytes without ever ending its header must not grow the buffer
    // without limit: the read fails once the bound is reached.
    asio::io_context io;
    asio::ip::tcp::acceptor acc(io, {asio::ip::make_address("127.0.0.1"), 0});
    const int port = acc.local_endpoint().port();
    std::atomic<bool> reported{false};
    std::thread peer([&] {
        asio::ip::tcp::socket sock(io);
        acc.accept(sock);
        std::string junk(4096, 'a');
        error_code ec;
        // The error_code form of write matters: if the probe closes its end early, the loop ends,
        // where an exception leaving the thread would call std::terminate.
        for (size_t sent = 0; sent < zvnet::kProbeReplyMax * 2 && !ec; sent += junk.size())
            asio::write(sock, asio::buffer(junk), ec);
        // Open until the result is in: the end of the link is no cause of the failure.
        testsupport::wait_until([&] { return reported.load(); }, 25s);
    });
    auto s = make<zvnet::session_simple_tcp>(zvnet::ctx_check_id, zvnet::target_id);
    http_test::on_io([&] { s->start("127.0.0.1", port, "q\r\n\r\n"); });
    auto r = owner_->wait();
    // Releases the peer from its wait; without it join() below could block until the 25 s limit.
    reported = true;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "read err");
    // The checks before this are EXPECTs, which go on after a failure. An ASSERT there would
    // return with the thread still joinable, and its destructor would end the process.
    peer.join();
}

TEST_F(Probe, StopBeforeTheAnswerDeliversNothing) {
    http_test::fake_server srv("probe_fake.py", {"--mode", "silent"});
    auto s = make<zvnet::session_simple_tcp>(zvnet::ctx_check_id, zvnet::target_id);
    http_test::on_io([&] { s->start("127.0.0.1", srv.port(), "q\r\n\r\n"); });
    ASSERT_TRUE(testsupport::wait_threads_idle()) << "the probe never came to wait for its answer";
    http_test::on_io([&] { s->stop(); });
    // A window for a late result: what is checked is that none comes.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(owner_->calls, 0);
}

TEST_F(Probe, ResultForAGoneOwnerIsDropped) {
    http_test::fake_server srv("probe_fake.py", {"--mode", "idserver"});
    auto s = make<zvnet::session_simple_tcp>(zvnet::ctx_check_id, zvnet::target_id);
    // The session must not own its owner: once owner_ and keep are reset, weak has to be expired,
    // which a shared_ptr kept inside the session would prevent. The session itself lives on
    // through s and session_.
    std::weak_ptr<recorder> weak = owner_;
    auto keep = owner_;
    http_test::on_io([&] { s->start("127.0.0.1", srv.port(), "q\r\n\r\n"); });
    owner_.reset();
    keep.reset(); // the checker is gone before the answer
    EXPECT_TRUE(weak.expired());
    // The device logs its link once its whole answer is out; then the probe has taken it
    // when its threads wait again. Nothing to observe but the absence of a crash.
    EXPECT_NE(srv.log_with("hex").find("hex"), std::string::npos);
    EXPECT_TRUE(testsupport::wait_threads_idle());
}

// The method follows from the target, not from an argument of start(): the login range target is
// sent as POST, the CGI target below as GET.
TEST_F(Probe, HttpLoginRangeIsPostedAndStatusesPassThrough) {
    http_test::fake_server srv("http_fake.py");
    auto s = make<zvnet::session_simple_http>(zvnet::ctx_check_cgi, zvnet::target_login_range);
    http_test::on_io([&] { s->start("127.0.0.1", srv.port(), "/API/Login/Range"); });
    auto r = owner_->wait();
    EXPECT_EQ(r.status, 404); // an HTTP error status is a result, not a failure
    auto log = srv.log_with("/API/Login/Range");
    EXPECT_NE(log.find("\"method\": \"POST\", \"path\": \"/API/Login/Range\""), std::string::npos) << log;
    EXPECT_NE(log.find("[\"User-Agent\", \"Boost.Beast/266\"]"), std::string::npos) << log;

    // A second recorder is needed because the first has used up its promise. s2 is built by hand
    // to get that owner, so TearDown does not stop it.
    auto owner2 = std::make_shared<recorder>();
    std::shared_ptr<zvnet::session_simple_http> s2;
    http_test::on_io([&] {
        s2 = std::make_shared<zvnet::session_simple_http>(owner2,
                                                          zvnet::io_context_pool::instance().get_io_context(),
                                                          zvnet::ctx_check_cgi, zvnet::target_cgi);
        s2->start("127.0.0.1", srv.port(), "/basic");
    });
    auto r2 = owner2->wait();
    EXPECT_EQ(r2.status, 401);
    EXPECT_EQ(r2.text, "who?");
    EXPECT_NE(srv.log_with("\"GET\", \"path\": \"/basic\"").find("\"GET\", \"path\": \"/basic\""),
              std::string::npos);
}

TEST_F(Probe, HttpsThroughTheGeneralContext) {
    for (const char *flag : {"-tls1_1", "-tls1_3"}) {
        std::vector<std::string> flags{flag};
        // OpenSSL 3 allows TLS 1.1 at security level 0 only, so the server is lowered for this
        // round.
        if (std::string(flag) == "-tls1_1")
            flags.insert(flags.end(), {"-cipher", "DEFAULT:@SECLEVEL=0"});
        http_test::tls_server server(flags);
        auto owner = std::make_shared<recorder>();
        std::shared_ptr<zvnet::session_simple_https> s;
        http_test::on_io([&] {
            s = std::make_shared<zvnet::session_simple_https>(
                owner, zvnet::io_context_pool::instance().get_io_context(), zvnet::ctx_check_cgi,
                zvnet::target_login_range, false);
            s->start("127.0.0.1", server.port(), "/");
        });
        auto r = owner->wait();
        EXPECT_EQ(r.status, 200) << flag << " " << r.text;
        // The page from s_server names the negotiated protocol. flag[6] is the last character, 1
        // in -tls1_1 and 3 in -tls1_3, which makes the expected text end in TLSv1.1 or TLSv1.3.
        EXPECT_NE(r.text.find(std::string("Protocol  : TLSv1.") + (flag[6] == '1' ? "1" : "3")),
                  std::string::npos)
            << r.text;
    }
}

TEST_F(Probe, HttpsAgainstAPlainServerFailsTheHandshake) {
    http_test::fake_server srv("http_fake.py");
    auto s = make<zvnet::session_simple_https>(zvnet::ctx_check_cgi, zvnet::target_login_range, false);
    http_test::on_io([&] { s->start("127.0.0.1", srv.port(), "/API/Login/Range"); });
    auto r = owner_->wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "handshake err");
}

// Asked to, both HTTP probes put the debug record raw in front of everything else, the
// TLS handshake included; without the flag nothing precedes the request.
TEST_F(Probe, HttpAndHttpsSendTheDebugRecordFirstOnlyWhenAsked) {
    http_test::fake_server plain("probe_fake.py", {"--mode", "http"});
    http_test::fake_server tls("probe_tls_fake.py");
    // target is both the request path and the key for finding the case's log lines, so it must
    // differ per case: both servers live through the whole loop.
    struct Case {
        bool https;
        bool dbg;
        const char *target;
    };
    const Case cases[] = {
        {false, false, "/plain0"}, {false, true, "/plain1"}, {true, false, "/tls0"}, {true, true, "/tls1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        auto owner = std::make_shared<recorder>();
        std::shared_ptr<zvnet::probe_session> s;
        http_test::on_io([&] {
            auto &io = zvnet::io_context_pool::instance().get_io_context();
            if (c.https) {
                auto p = std::make_shared<zvnet::session_simple_https>(owner, io, zvnet::ctx_check_cgi,
                                                                       zvnet::target_cgi, c.dbg);
                p->start("127.0.0.1", tls.port(), c.target);
                s = p;
            } else {
                auto p = std::make_shared<zvnet::session_simple_http>(owner, io, zvnet::ctx_check_cgi,
                                                                      zvnet::target_cgi, c.dbg);
                p->start("127.0.0.1", plain.port(), c.target);
                s = p;
            }
        });
        const result r = owner->wait();
        EXPECT_EQ(r.status, 200) << r.text;
        EXPECT_EQ(r.text, "ok");
        EXPECT_EQ(r.ctx, zvnet::ctx_check_cgi);
        EXPECT_EQ(r.target, zvnet::target_cgi);
        http_test::on_io([&] { s->stop(); });

        std::string block;
        zvnet::build_dbg_block(block, c.dbg, c.https ? "simple_https" : "simple_http", "target_cgi");
        EXPECT_EQ(block.empty(), !c.dbg);
        const std::string request = http_test::to_hex(std::string("GET ") + c.target + " HTTP/1.1\r\n");
        bool seen = false;
        const auto &server = c.https ? tls : plain;
        for (const Json::Value &line : http_test::json_lines(server.log_with(http_test::to_hex(c.target)))) {
            // rfind(x, 0) == 0 means "starts with". The TLS fake logs what came before the
            // handshake apart from the request, so prefix must equal the record, or be empty
            // without the flag.
            if (c.https && line["request"].asString().rfind(request, 0) == 0) {
                seen = true;
                EXPECT_EQ(line["prefix"].asString(), http_test::to_hex(block));
            } else if (!c.https && line["hex"].asString().find(request) != std::string::npos) {
                seen = true;
                // For plain HTTP the record and the request are in one string. An empty block
                // demands the request at the very first byte, so one check serves both cases.
                EXPECT_EQ(line["hex"].asString().rfind(http_test::to_hex(block) + request, 0), 0u);
            }
        }
        // Without seen, a log with no matching line would pass, as neither check in the loop would
        // run.
        EXPECT_TRUE(seen) << "the request never reached the server";
    }
}

} // namespace
