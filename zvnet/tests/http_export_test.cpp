// The generic HTTP client behind ZVNetStartHttpClient: URL handling, start failures,
// the result JSON for each outcome, session values passed back, stop before the reply.
#include "base/io_context_pool.h"
#include "base/log.h"
#include "http/http_export_core.h"
#include "http_test_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <future>

namespace {
using namespace std::chrono_literals;

TEST(HttpExportUrl, CredentialsInTheUrlAreNotLogged) {
    zvnet::http_url u;
    ASSERT_TRUE(zvnet::parse_http_url("http://admin:s3cret@192.0.2.7:81/a?b#c", u));
    EXPECT_EQ(u.log_text, "http://192.0.2.7:81/a?b#c");
    EXPECT_EQ(u.host, "192.0.2.7");
    ASSERT_TRUE(zvnet::parse_http_url("http://h/x@y", u));
    EXPECT_EQ(u.log_text, "http://h/x@y");
}

TEST(HttpExportUrl, PartsOfTheUrl) {
    struct Case {
        const char *url;
        bool ok, tls;
        const char *host;
        int port;
        const char *target;
    } cases[] = {
        {"http://192.0.2.7/API/Login/Range", true, false, "192.0.2.7", 80, "/API/Login/Range"},
        {"https://192.0.2.7/x", true, true, "192.0.2.7", 443, "/x"},
        {"HTTP://192.0.2.7/x", true, true, "192.0.2.7", 443, "/x"},
        {"ftp://h:21/x", true, true, "h", 21, "/x"},
        {"http://h:8080/a/b?c=1&d=%20#frag", true, false, "h", 8080, "/a/b?c=1&d=%20"},
        {"http://h/a?#f", true, false, "h", 80, "/a"},
        {"http://h", true, false, "h", 80, "/"},
        {"http://h//a/", true, false, "h", 80, "//a/"},
        {"//", true, true, "", 443, "/"}, // no scheme, no host: TLS, and the resolve fails later
        {"http://[::1]:81/v6", true, false, "::1", 81, "/v6"},
        {"http://h:65536/x", false, false, "", 0, ""},
        {"http://h:123456789012/x", false, false, "", 0, ""},
        {"http://a b/x", false, false, "", 0, ""},
        {"http://h/%zz", false, false, "", 0, ""},
    };
    for (const auto &c : cases) {
        zvnet::http_url u;
        ASSERT_EQ(zvnet::parse_http_url(c.url, u), c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(u.tls, c.tls) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.target, c.target) << c.url;
    }
}

struct sink {
    std::promise<std::string> json;
    std::atomic<int> calls{0};
};

void on_result(const ZVNetHttpClientResult *r) {
    auto *s = static_cast<sink *>(r->user);
    if (s->calls++ == 0)
        s->json.set_value(r->json);
}

class HttpExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }

    ZVNetHttpClientParam param(const std::string &path, sink &s) {
        url_ = "http://127.0.0.1:" + std::to_string(srv_.port()) + path;
        ZVNetHttpClientParam p{};
        p.url = url_.c_str();
        p.callback = on_result;
        p.user = &s;
        p.io_timeout = 5;
        return p;
    }

    Json::Value run(const ZVNetHttpClientParam &p, sink &s, std::string *raw = nullptr) {
        CHttpClient *h = zvnet::start_http_client(&p);
        EXPECT_NE(h, nullptr);
        auto f = s.json.get_future();
        Json::Value v;
        if (f.wait_for(testsupport::scaled(20s)) == std::future_status::ready) {
            std::string text = f.get();
            if (raw)
                *raw = text;
            std::istringstream in(text);
            Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr);
        } else {
            ADD_FAILURE() << "no result";
        }
        zvnet::stop_http_client(&h);
        EXPECT_EQ(h, nullptr);
        return v;
    }

    std::string last_request() {
        std::string log = srv_.log();
        if (!log.empty() && log.back() == '\n')
            log.pop_back();
        auto pos = log.rfind('\n');
        return pos == std::string::npos ? log : log.substr(pos + 1);
    }

    http_test::fake_server srv_{"http_fake.py"};
    std::string url_;
};

TEST_F(HttpExport, StartFailuresLeaveNothing) {
    sink s;
    EXPECT_EQ(zvnet::start_http_client(nullptr), nullptr);
    auto p = param("/ok", s);
    p.url = nullptr;
    EXPECT_EQ(zvnet::start_http_client(&p), nullptr);
    p = param("/ok", s);
    p.callback = nullptr;
    EXPECT_EQ(zvnet::start_http_client(&p), nullptr);
    p.callback = on_result;
    p.url = "http://a b/";
    EXPECT_EQ(zvnet::start_http_client(&p), nullptr);
    zvnet::stop_http_client(nullptr);
    CHttpClient *none = nullptr;
    zvnet::stop_http_client(&none);
    CHttpClient *foreign = reinterpret_cast<CHttpClient *>(&s);
    zvnet::stop_http_client(&foreign); // not a handle of ours: ignored
    EXPECT_EQ(foreign, reinterpret_cast<CHttpClient *>(&s));
    // A window for a stray callback: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.calls, 0);
}

TEST_F(HttpExport, ResultJsonForEachOutcome) {
    struct Case {
        const char *path;
        const char *status;
        unsigned code;
        const char *body;
    } cases[] = {
        {"/ok", "success", 200, "hello"},
        {"/empty", "unknown error", 200, ""},
        {"/missing", "fail", 404, ""},
        {"/basic", "generate_auth_err", 0, ""}, // 401 without credentials
    };
    for (const auto &c : cases) {
        sink s;
        auto v = run(param(c.path, s), s);
        EXPECT_EQ(v["status"].asString(), c.status) << c.path;
        EXPECT_EQ(v["http_code"].asUInt(), c.code) << c.path;
        EXPECT_EQ(v["http_body"].asString(), c.body) << c.path;
        EXPECT_FALSE(v.isMember("token")) << c.path;
        EXPECT_FALSE(v.isMember("cookie")) << c.path;
        EXPECT_EQ(s.calls, 1);
    }
    sink s;
    std::string raw;
    run(param("/missing", s), s, &raw);
    EXPECT_EQ(raw, "{\n\t\"http_body\" : \"\",\n\t\"http_code\" : 404,\n\t\"status\" : \"fail\"\n}");
}

TEST_F(HttpExport, GetPostAndTheRequestTarget) {
    sink a;
    auto p = param("/echo?q=1#dropped", a);
    run(p, a);
    auto r = last_request();
    EXPECT_NE(r.find("\"method\": \"GET\", \"path\": \"/echo?q=1\""), std::string::npos) << r;
    sink b;
    p = param("/echo", b);
    p.method = 1; // POST with null post data: empty body
    run(p, b);
    r = last_request();
    EXPECT_NE(r.find("\"method\": \"POST\""), std::string::npos) << r;
    EXPECT_NE(r.find("[\"Content-Length\", \"0\"]"), std::string::npos) << r;
    sink c;
    p = param("/echo", c);
    p.method = 1;
    p.post_data = "{\"k\":2}";
    p.burn_token = "b1";
    p.order_device_id = 9;
    run(p, c);
    r = last_request();
    EXPECT_NE(r.find("\"body\": \"{\\\"k\\\":2}\""), std::string::npos) << r;
    EXPECT_NE(r.find("[\"x-burn-token\", \"b1\"]"), std::string::npos) << r;
    EXPECT_NE(r.find("[\"x_order_device_id\", \"9\"]"), std::string::npos) << r;
}

TEST_F(HttpExport, LoginSessionValuesGoBackOut) {
    sink a;
    auto login = run(param("/login", a), a);
    ASSERT_EQ(login["token"].asString(), "tok-42");
    ASSERT_EQ(login["cookie"].asString(), "session=abc123; path=/");
    sink b;
    auto p = param("/echo", b);
    const std::string cookie = login["cookie"].asString(), token = login["token"].asString();
    p.cookie = cookie.c_str();
    p.csrf_token = token.c_str();
    run(p, b);
    auto r = last_request();
    EXPECT_NE(r.find("[\"Cookie\", \"session=abc123; path=/\"]"), std::string::npos) << r;
    EXPECT_NE(r.find("[\"X-csrftoken\", \"tok-42\"]"), std::string::npos) << r;
}

TEST_F(HttpExport, CredentialsAnswerAChallengeUnlessASessionIsGiven) {
    sink a;
    auto p = param("/digest", a);
    p.user_name = "admin";
    p.password = "secret";
    EXPECT_EQ(run(p, a)["status"].asString(), "success");
    sink b;
    p = param("/digest", b);
    p.user_name = "admin";
    p.password = "secret";
    p.cookie = "c";
    p.csrf_token = "t";
    EXPECT_EQ(run(p, b)["status"].asString(), "generate_auth_err");
}

TEST_F(HttpExport, StopBeforeTheReplyMeansNoCallback) {
    sink s;
    auto p = param("/silent", s);
    CHttpClient *h = zvnet::start_http_client(&p);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(testsupport::wait_threads_idle()) << "the request never came to wait for its answer";
    auto t0 = std::chrono::steady_clock::now();
    zvnet::stop_http_client(&h);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(h, nullptr);
    // A window for a late callback: what is checked is that none comes.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s.calls, 0);
}

TEST_F(HttpExport, StopFromInsideTheCallback) {
    struct self_stopping {
        CHttpClient *h = nullptr;
        std::promise<void> done;
    } ctx;
    std::string url = "http://127.0.0.1:" + std::to_string(srv_.port()) + "/ok";
    ZVNetHttpClientParam p{};
    p.url = url.c_str();
    p.user = &ctx;
    p.callback = [](const ZVNetHttpClientResult *r) {
        auto *c = static_cast<self_stopping *>(r->user);
        while (!__atomic_load_n(&c->h, __ATOMIC_ACQUIRE))
            std::this_thread::yield();
        zvnet::stop_http_client(&c->h); // on the I/O thread: runs inline
        c->done.set_value();
    };
    CHttpClient *h = zvnet::start_http_client(&p);
    ASSERT_NE(h, nullptr);
    __atomic_store_n(&ctx.h, h, __ATOMIC_RELEASE);
    ASSERT_EQ(ctx.done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ctx.h, nullptr);
}

} // namespace
