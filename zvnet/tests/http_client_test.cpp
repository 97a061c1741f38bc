// The asynchronous HTTP client against a python http.server fake: keep-alive reuse seen
// from the server's side, reconnects, the 401 resend, header layout, time limits, stop.
#include "http/http_client.h"
#include "http_test_util.h"
#include "platform/debug_output.h"
#include "probe/dbg_block.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <future>

namespace {
using namespace std::chrono_literals;
using boost::system::error_code;

struct outcome {
    error_code result;
    error_code cause;
    unsigned status = 0;
    std::string body;
    std::string header(const char *name) const { return std::string(resp[name]); }
    zv::http_response resp;
};

template <class C> outcome run_async(const std::shared_ptr<C> &client, zv::http_post_param p) {
    auto pr = std::make_shared<std::promise<outcome>>();
    auto f = pr->get_future();
    client->post_async(std::move(p), [pr](error_code r, error_code cause, const zv::http_response &resp) {
        pr->set_value(outcome{r, cause, resp.result_int(), resp.body(), resp});
    });
    if (f.wait_for(testsupport::scaled(20s)) != std::future_status::ready) {
        ADD_FAILURE() << "no completion";
        return outcome{};
    }
    return f.get();
}

zv::http_post_param req(const std::string &target, const std::string &body = std::string(), uint32_t io = 5) {
    zv::http_post_param p;
    p.target = target;
    p.body = body;
    p.io_timeout = io;
    p.connect_timeout = 5;
    return p;
}

std::string header_of(const Json::Value &r, const std::string &name) {
    for (const auto &h : r["headers"])
        if (strcasecmp(h[0].asCString(), name.c_str()) == 0)
            return h[1].asString();
    return "<absent>";
}

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }
    void SetUp() override { srv_ = std::make_unique<http_test::fake_server>("http_fake.py"); }
    void TearDown() override {
        for (auto &s : stops_)
            s();
    }

    template <class C> std::shared_ptr<C> client(const std::string &user = "", const std::string &pwd = "") {
        auto c = std::make_shared<C>("test");
        zv::http_request_settings s;
        s.host = "127.0.0.1";
        s.port = srv_->port();
        s.user = user;
        s.password = pwd;
        c->set_request_in_loop(s);
        stops_.push_back([c] { c->stop("test end"); });
        return c;
    }

    std::unique_ptr<http_test::fake_server> srv_;
    std::vector<std::function<void()>> stops_;
};

TEST_F(HttpClientTest, KeepAliveReusesOneConnection) {
    auto c = client<zv::http_get_client>();
    for (int i = 0; i < 5; ++i) {
        auto o = run_async(c, req("/ok"));
        ASSERT_FALSE(o.result) << o.result.message();
        EXPECT_EQ(o.status, 200u);
        EXPECT_EQ(o.body, "hello");
    }
    auto seen = http_test::json_lines(srv_->log());
    ASSERT_EQ(seen.size(), 5u);
    for (const auto &r : seen) {
        EXPECT_EQ(r["conn"].asInt(), seen[0]["conn"].asInt());
        EXPECT_EQ(r["method"].asString(), "GET");
        EXPECT_EQ(header_of(r, "User-Agent"), "Boost.Beast/266");
        EXPECT_EQ(header_of(r, "Content-Type"), "application/json");
        EXPECT_EQ(header_of(r, "Content-Length"), "<absent>");
        EXPECT_EQ(header_of(r, "Host"), "127.0.0.1");
    }
}

TEST_F(HttpClientTest, ClosingRepliesOpenANewConnectionEachTime) {
    auto c = client<zv::http_get_client>();
    for (const char *target : {"/close", "/http10", "/missing", "/ok"}) {
        auto o = run_async(c, req(target));
        ASSERT_FALSE(o.result) << target << ": " << o.result.message();
    }
    auto seen = http_test::json_lines(srv_->log());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0]["conn"], seen[1]["conn"]);
    EXPECT_NE(seen[1]["conn"], seen[2]["conn"]);
    EXPECT_NE(seen[2]["conn"], seen[3]["conn"]); // a 404 closes too
}

TEST_F(HttpClientTest, NotFoundIsReportedWithTheResponse) {
    auto c = client<zv::http_get_client>();
    auto o = run_async(c, req("/missing"));
    EXPECT_EQ(o.result.value(), 0);
    EXPECT_EQ(o.result.category().name(), std::string("http_err_category"));
    EXPECT_EQ(o.status, 404u);
    EXPECT_EQ(o.body, "nope");
}

TEST_F(HttpClientTest, PostHeadersAndSessionValues) {
    auto c = client<zv::http_post_client>();
    ASSERT_FALSE(run_async(c, req("/echo")).result); // empty body
    c->cookie = "session=1";
    c->csrf_token = "tok";
    c->burn_token = "burn";
    c->order_device_id = 42;
    ASSERT_FALSE(run_async(c, req("/echo", "{\"a\":1}")).result);
    c->burn_token.clear(); // the header stays on this kept-alive connection
    c->csrf_token.clear(); // cookie alone is not sent, but the earlier value stays too
    ASSERT_FALSE(run_async(c, req("/echo")).result);

    auto seen = http_test::json_lines(srv_->log());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["method"].asString(), "POST");
    EXPECT_EQ(header_of(seen[0], "Content-Length"), "0");
    EXPECT_EQ(header_of(seen[0], "Cookie"), "<absent>");
    EXPECT_EQ(header_of(seen[0], "x-burn-token"), "<absent>");
    EXPECT_EQ(header_of(seen[0], "x_order_device_id"), "<absent>");
    EXPECT_EQ(seen[1]["body"].asString(), "{\"a\":1}");
    EXPECT_EQ(header_of(seen[1], "Content-Length"), "7");
    EXPECT_EQ(header_of(seen[1], "Cookie"), "session=1");
    EXPECT_EQ(header_of(seen[1], "X-csrftoken"), "tok");
    EXPECT_EQ(header_of(seen[1], "x-burn-token"), "burn");
    EXPECT_EQ(header_of(seen[1], "x_order_device_id"), "42");
    EXPECT_EQ(header_of(seen[2], "x-burn-token"), "burn");
    EXPECT_EQ(seen[2]["conn"], seen[0]["conn"]);
}

TEST_F(HttpClientTest, ChallengeAnsweredOnceOnTheSameConnection) {
    auto c = client<zv::http_get_client>("admin", "secret");
    auto o = run_async(c, req("/basic"));
    ASSERT_FALSE(o.result) << o.result.message();
    EXPECT_EQ(o.status, 200u);
    EXPECT_EQ(o.body, "authed");
    auto seen = http_test::json_lines(srv_->log());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(header_of(seen[0], "Authorization"), "<absent>");
    EXPECT_EQ(header_of(seen[1], "Authorization"), "Basic YWRtaW46c2VjcmV0");
    EXPECT_EQ(seen[0]["conn"], seen[1]["conn"]);
}

TEST_F(HttpClientTest, ChallengeThatClosesReconnects) {
    auto c = client<zv::http_get_client>("admin", "secret");
    auto o = run_async(c, req("/basic-close"));
    ASSERT_FALSE(o.result) << o.result.message();
    EXPECT_EQ(o.body, "authed");
    auto seen = http_test::json_lines(srv_->log());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0]["conn"], seen[1]["conn"]);
}

TEST_F(HttpClientTest, DigestChallengeOfThePostClient) {
    auto c = client<zv::http_post_client>("admin", "secret");
    auto o = run_async(c, req("/digest", "{}"));
    ASSERT_FALSE(o.result) << o.result.message();
    EXPECT_EQ(o.body, "authed");
}

TEST_F(HttpClientTest, UnanswerableChallenges) {
    struct Case {
        const char *user, *pwd;
    } cases[] = {{"", ""}, {"admin", ""}, {"admin", "wrong"}};
    for (const auto &k : cases) {
        auto c = client<zv::http_get_client>(k.user, k.pwd);
        auto o = run_async(c, req("/basic"));
        EXPECT_EQ(o.result, zv::make_error_code(zv::http_err::generate_auth_err)) << k.user << "/" << k.pwd;
        EXPECT_EQ(o.cause.value(), 0);
        EXPECT_EQ(o.status, 200u); // the placeholder
        EXPECT_TRUE(o.body.empty());
    }
}

TEST_F(HttpClientTest, RequestBeforeSettingsIsRefused) {
    auto c = std::make_shared<zv::http_get_client>("early");
    auto o = run_async(c, req("/ok"));
    EXPECT_EQ(o.result, zv::make_error_code(zv::http_err::app_stopped));
    EXPECT_EQ(o.cause.value(), 0);
    EXPECT_EQ(o.status, 200u);
    EXPECT_TRUE(http_test::json_lines(srv_->log()).empty());
}

TEST_F(HttpClientTest, SilentDeviceTimesOutOnRead) {
    auto c = client<zv::http_get_client>();
    auto t0 = std::chrono::steady_clock::now();
    auto o = run_async(c, req("/silent", "", 1));
    EXPECT_EQ(o.result, zv::make_error_code(zv::http_err::read_timeout));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST_F(HttpClientTest, ClosedPortFailsToConnect) {
    auto c = std::make_shared<zv::http_get_client>("closed");
    zv::http_request_settings s;
    s.host = "127.0.0.1";
    s.port = http_test::free_port();
    c->set_request_in_loop(s);
    auto o = run_async(c, req("/ok"));
    EXPECT_EQ(o.result, zv::make_error_code(zv::http_err::connect_err));
    EXPECT_TRUE(o.cause);
    c->stop("test");
}

TEST_F(HttpClientTest, StopWakesABlockedPost) {
    auto c = client<zv::http_post_client>();
    std::promise<error_code> got;
    auto f = got.get_future();
    std::thread poster([&] {
        auto p = req("/silent", "", 30);
        c->post(
            p, [&](error_code r, error_code, const zv::http_response &) { got.set_value(r); }, false);
    });
    ASSERT_TRUE(testsupport::wait_threads_idle()) << "the post never came to wait for its answer";
    c->stop("test");
    ASSERT_EQ(f.wait_for(testsupport::scaled(10s)), std::future_status::ready);
    EXPECT_EQ(f.get(), zv::make_error_code(zv::http_err::app_stopped));
    poster.join();
    // After stop every request is refused at once.
    EXPECT_EQ(run_async(c, req("/ok")).result, zv::make_error_code(zv::http_err::app_stopped));
}

TEST_F(HttpClientTest, BlockingPostFillsDefaultsAndCompletes) {
    auto c = client<zv::http_post_client>();
    zv::http_post_param p;
    p.target = "/ok";
    std::string body;
    c->post(
        p,
        [&](error_code r, error_code, const zv::http_response &resp) {
            if (!r)
                body = resp.body();
        },
        true);
    EXPECT_EQ(p.connect_timeout, 5u);
    EXPECT_EQ(p.io_timeout, 15u);
    EXPECT_EQ(body, "hello");
}

TEST(HttpClientDebugPrefix, WrittenRawBeforeTheRequest) {
    zvnet::io_context_pool::instance().start();
    http_test::fake_server srv("probe_fake.py", {"--mode", "http"});
    auto c = std::make_shared<zv::http_post_client>("dbg");
    zv::http_request_settings s;
    s.host = "127.0.0.1";
    s.port = srv.port();
    s.p2p_debug = 1;
    c->set_request_in_loop(s);
    auto o = run_async(c, req("/API/Web/Get_Private_Key"));
    ASSERT_FALSE(o.result) << o.result.message();
    c->stop("test");

    std::string expect("ZVP2PMSG\x28\0\0\0/API/Web/Get_Private_Key, dgb_msg:empty", 51);
    expect.push_back('\0');
    ASSERT_EQ(expect.size(), 52u);
    const std::string hex = http_test::to_hex(expect);
    auto log = srv.log_with("\"" + hex + "504f5354"); // then "POST"
    EXPECT_NE(log.find("\"" + hex + "504f5354"), std::string::npos) << log;
}

TEST(HttpErrCategory, MessagesOfEveryCode) {
    const auto &cat = zv::http_category();
    EXPECT_STREQ(cat.name(), "http_err_category");
    const char *names[] = {"operation_success", "operation_fail",    "unknown_err",     "scheme_err",
                           "resolve_err",       "connect_err",       "connect_timeout", "handshake_err",
                           "write_err",         "write_timeout",     "read_err",        "read_timeout",
                           "shutdown_err",      "generate_auth_err", "new_err",         "app_stopped"};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cat.message(-i), names[i]) << -i;
    EXPECT_EQ(cat.message(7), "unknown_err");
    EXPECT_EQ(cat.message(-16), "unknown_err");
    EXPECT_FALSE(zv::make_error_code(zv::http_err::operation_success));
    EXPECT_TRUE(zv::make_error_code(zv::http_err::app_stopped));
}

} // namespace

namespace {

// With the HTTP category on: the lines the client writes for reuse and reconnect, and no
// credential in any of them.
TEST_F(HttpClientTest, LogLinesShowReuseAndCarryNoCredential) {
    std::mutex m;
    std::vector<std::string> lines;
    platform::setDebugSink([&](const std::string &l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    });
    zvnet::gEnableHttpStatus = true;
    {
        auto c = client<zv::http_get_client>("admin", "secret");
        ASSERT_FALSE(run_async(c, req("/basic")).result);
        ASSERT_FALSE(run_async(c, req("/ok")).result);
        ASSERT_FALSE(run_async(c, req("/API/Event/Check")).result); // silent target: 404, err line only
        c->stop("done");
    }
    zvnet::gEnableHttpStatus = false;
    platform::setDebugSink(nullptr);
    std::lock_guard<std::mutex> lock(m);
    std::string all;
    for (const auto &l : lines)
        all += l;
    EXPECT_NE(all.find("async_resolve"), std::string::npos) << all;
    EXPECT_NE(all.find("/ok, dbg_msg:empty, send_request"), std::string::npos) << all;
    EXPECT_NE(all.find("callback data:200===<5>, send_to_app:1"), std::string::npos) << all;
    EXPECT_EQ(all.find("start post(0):/API/Event/Check"), std::string::npos) << all;
    EXPECT_NE(all.find("stop post:/API/Event/Check, callback data:404"), std::string::npos) << all;
    EXPECT_NE(all.find("stop http client, msg:done"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos);
    EXPECT_EQ(all.find("YWRtaW46c2VjcmV0"), std::string::npos);
}

} // namespace
