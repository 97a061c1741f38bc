// The device HTTP API login against a python fake device: stages, the challenge, the
// heartbeat and its fallback, dropped connections, the event-check body and logout.
#include "base/io_context_pool.h"
#include "http_test_util.h"
#include "httpapi/conn_http_or_https.h"
#include "wait_until.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <condition_variable>
#include <future>

namespace {
using namespace std::chrono_literals;
namespace asio = boost::asio;
using boost::system::error_code;

asio::io_context &io() {
    return zvnet::io_context_pool::instance().get_io_context();
}

// One reply as the owner's callback received it. The body is copied into a string because the
// callback only gets a pointer and a length.
struct reply {
    unsigned status;
    int stage;
    std::string body, cookie, token;
};

// Both callbacks append to a list under m and then notify cv, so a test thread can wait for a
// state that the library's I/O thread produces. Tests that read the lists directly take m
// themselves.
class owner : public zvnet::http_login_owner {
public:
    void LoginStatusFunc(int code, const error_code &, const std::string &msg, const void *info) override {
        std::lock_guard<std::mutex> lock(m);
        closes.push_back({code, msg});
        EXPECT_EQ(info, nullptr);
        cv.notify_all();
    }
    bool LoginStatusFunc(unsigned status, const char *body, size_t len, int stage, const std::string &cookie,
                         const std::string &token, uint8_t *out) override {
        std::lock_guard<std::mutex> lock(m);
        replies.push_back({status, stage, std::string(body, len), cookie, token});
        // With set_switch on, the device-info stage hands a 1 back through out.
        // SwitchByteAndEventBodyWithoutKeys then expects the event checks on the /API/switch/
        // path.
        if (stage == zvnet::stage_device_info && set_switch)
            *out = 1;
        cv.notify_all();
        // A 200 is always accepted. Another status is accepted too unless refuse_errors is set, so
        // by default it is the connection that decides what an error reply leads to.
        return status == 200 || !refuse_errors;
    }
    // Waits until pred holds (under the lock) or the limit passes.
    template <class P> bool wait(P pred, std::chrono::seconds limit = 15s) {
        std::unique_lock<std::mutex> lock(m);
        return testsupport::wait_until(
            cv, lock, [&] { return pred(); }, limit);
    }
    // Takes no lock, so the caller must hold m; the predicates given to wait() run with it held.
    // Only replies with status 200 count: a 404 to a heartbeat adds nothing to count(6).
    int count(int stage) const {
        int n = 0;
        for (const auto &r : replies)
            n += r.stage == stage && r.status == 200;
        return n;
    }
    std::mutex m;
    std::condition_variable cv;
    // In order of arrival. Heartbeat replies (stage 6) mix with those of the main connection, so
    // neighbours need not belong to the same connection.
    std::vector<reply> replies;
    std::vector<std::pair<int, std::string>> closes;
    bool set_switch = false;
    bool refuse_errors = false;
};

// Keeps the order of the log, so index 0 of the result is the first request the fake logged for
// that path.
std::vector<Json::Value> with_path(const std::vector<Json::Value> &all, const std::string &path) {
    std::vector<Json::Value> out;
    for (const auto &r : all)
        if (r["path"].asString() == path)
            out.push_back(r);
    return out;
}

class HttpApiLogin : public ::testing::Test {
protected:
    // The pool must run before the first on_io, which blocks until an I/O thread has executed its
    // function.
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }
    void TearDown() override { stop(); }

    void start(const std::vector<std::string> &fake_args, const std::string &user = "admin",
               const std::string &pwd = "pw123", bool https = false) {
        // The fake comes first because its port is known only once it has printed it. Assigning
        // srv_ also ends the server of an earlier start in the same test.
        srv_ = std::make_unique<http_test::fake_server>("httpapi_fake.py", fake_args);
        zvnet::conn_desc d;
        d.ip = "127.0.0.1";
        d.port = static_cast<uint32_t>(srv_->port());
        d.user = user;
        d.password = pwd;
        d.protocol = https ? "https" : "http";
        d.oem_type = "K04";
        // The connection is created, configured and started in one step on the I/O thread, so none
        // of its handlers can run there before the interval is set.
        http_test::on_io([&] {
            conn_ = std::make_shared<zvnet::conn_http_or_https>(owner_, io(), https);
            // Short enough for several heartbeats to arrive well within the 15 seconds that wait()
            // allows.
            conn_->set_heartbeat_interval(200ms);
            conn_->start(d);
        });
    }
    // A second call finds conn_ empty and does nothing, so tests may stop early and TearDown can
    // still call it. Never call it with owner_->m held: a callback waiting for m would block the
    // I/O thread while on_io waits for that same thread.
    void stop() {
        http_test::on_io([&] {
            if (conn_)
                conn_->stop();
            conn_.reset();
        });
    }

    std::shared_ptr<owner> owner_ = std::make_shared<owner>();
    std::unique_ptr<http_test::fake_server> srv_;
    std::shared_ptr<zvnet::conn_http_or_https> conn_;
};

TEST_F(HttpApiLogin, DigestLoginRunsEveryStageThenEventsAndHeartbeats) {
    // The fake answers three event checks and holds the fourth, which leaves a request pending
    // when the connection is stopped.
    start({"--challenge", "digest", "--hold-events-after", "3"});
    ASSERT_TRUE(owner_->wait([&] { return owner_->count(5) >= 3 && owner_->count(6) >= 3; }))
        << "replies: " << owner_->replies.size();
    {
        // The block ends the lock before stop() is called further down.
        std::lock_guard<std::mutex> lock(owner_->m);
        EXPECT_TRUE(owner_->closes.empty());
        // The owner saw each stage in order, the answered 401 not among them.
        std::vector<int> main_stages;
        // Heartbeats run beside the main sequence and are skipped, and repeats in a row collapse.
        // Stages 1, 2, 3, 4, 5, 6, 5, 5 therefore give 1, 2, 3, 4, 5.
        for (const auto &r : owner_->replies)
            if (r.stage != 6 && (main_stages.empty() || main_stages.back() != r.stage))
                main_stages.push_back(r.stage);
        EXPECT_EQ(main_stages, (std::vector<int>{1, 2, 3, 4, 5}));
        for (const auto &r : owner_->replies)
            EXPECT_NE(r.status, 401u);
        EXPECT_EQ(owner_->replies.back().cookie, "id=1; path=/");
        EXPECT_EQ(owner_->replies.back().token, "csrf-77");
    }
    // Stop once the held event check is on the wire: a stop while a request is still being
    // written closes without a logout.
    for (int i = 0; i < 300 && with_path(http_test::json_lines(srv_->log()), "/API/Event/Check").size() < 4;
         ++i)
        std::this_thread::sleep_for(10ms);
    // The fake may log the request before the client has handled the end of its own write. The
    // pause covers that gap, so that stop() sends the logout.
    std::this_thread::sleep_for(50ms);
    stop();
    auto all = http_test::json_lines(srv_->log());
    auto logins = with_path(all, "/API/Web/Login");
    // The first login goes out bare and draws the 401; the second carries the digest answer.
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_FALSE(logins[0]["headers"].isMember("Authorization"));
    const std::string auth = logins[1]["headers"]["Authorization"].asString();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(auth.rfind("Digest username=\"admin\"", 0), 0u) << auth;
    EXPECT_NE(auth.find("uri=\"/API/Web/Login\""), std::string::npos);
    EXPECT_NE(logins[0]["conn"], logins[1]["conn"]); // the answered login goes on a new connection
    // The "K04" given in start() appears as the number 4.
    EXPECT_EQ(logins[1]["body"].asString(), "{\n\t\"data\" : \n\t{\n\t\t\"oem_type\" : 4\n\t}\n}");

    for (const auto &r : all) {
        const auto &h = r["headers"];
        EXPECT_EQ(r["method"].asString(), "POST");
        EXPECT_EQ(h["User-Agent"].asString(), "Boost.Beast/266");
        EXPECT_EQ(h["Content-Type"].asString(), "application/json");
        // The Host header holds the address alone, without the port the fake listens on.
        EXPECT_EQ(h["Host"].asString(), "127.0.0.1");
        EXPECT_TRUE(h.isMember("Content-Length"));
        const std::string path = r["path"].asString();
        // These two requests precede the cookie and the token, which the login yields. Every other
        // request must carry both and no longer an Authorization header.
        if (path != "/API/Login/Range" && path != "/API/Web/Login") {
            EXPECT_EQ(h["Cookie"].asString(), "id=1; path=/") << path;
            EXPECT_EQ(h["X-csrftoken"].asString(), "csrf-77") << path;
            EXPECT_FALSE(h.isMember("Authorization")) << path;
        }
    }
    auto events = with_path(all, "/API/Event/Check");
    ASSERT_GE(events.size(), 3u);
    // The first check has no earlier reply to build on, so its data is empty. The second takes
    // reader_id, sequence and lap_number from the first reply and adds the two subscribe flags.
    EXPECT_EQ(events[0]["body"].asString(), "{\"version\":\"1.0\",\"data\":{}}");
    EXPECT_EQ(events[1]["body"].asString(),
              "{\"version\":\"1.0\",\"data\":{\"reader_id\":\"r1\",\"sequence\":1,\"lap_number\":3,"
              "\"subscribe_record_sign\":true,\"subscribe_intelligence\":true}}");
    for (const auto &e : events)
        EXPECT_EQ(e["conn"], logins[1]["conn"]); // kept alive on the main connection

    auto beats = with_path(all, "/API/Login/Heartbeat");
    ASSERT_GE(beats.size(), 3u);
    EXPECT_EQ(beats[0]["body"].asString(), "{\"data\":{\"keep_alive\":true}}");
    // Heartbeats use a connection of their own, not the one of the answered login, and the check
    // on beats[1] shows that it is kept between beats.
    EXPECT_NE(beats[0]["conn"], logins[1]["conn"]);
    EXPECT_GE(beats[0]["t"].asDouble(), logins[1]["t"].asDouble());
    EXPECT_EQ(beats[1]["conn"], beats[0]["conn"]);

    // The fake writes some entries only when a connection ends, so the logout is polled for rather
    // than looked up in the log read above.
    ASSERT_TRUE(srv_->log_with("/API/Web/Logout").find("/API/Web/Logout") != std::string::npos);
    std::lock_guard<std::mutex> lock(owner_->m);
    EXPECT_TRUE(owner_->closes.empty()); // stop reports nothing
}

TEST_F(HttpApiLogin, LoginWithoutChallengeAndOverHttps) {
    const std::string dir = http_test::make_temp_dir("hapi");
    // The key pair has to exist before start(), because the fake gets both paths on its command
    // line.
    ASSERT_EQ(http_test::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/k.pem -out " +
                             dir + "/c.pem -days 1 -subj /CN=device >/dev/null 2>&1"),
              0);
    start({"--challenge", "none", "--cert", dir + "/c.pem", "--key", dir + "/k.pem"}, "admin", "pw123", true);
    ASSERT_TRUE(owner_->wait([&] { return owner_->count(5) >= 1 && owner_->count(6) >= 1; }));
    stop();
    // Without a challenge no request, the login included, may carry credentials in an
    // Authorization header.
    for (const auto &r : http_test::json_lines(srv_->log()))
        EXPECT_FALSE(r["headers"].isMember("Authorization"));
    http_test::run("rm -rf " + dir);
}

TEST_F(HttpApiLogin, HeartbeatFallsBackAfter404AndSurvives) {
    start({"--heartbeat-404"});
    // The heartbeat path answers 404 here, and count() takes only status 200, so the three stage 6
    // replies must come from the fallback path.
    ASSERT_TRUE(owner_->wait([&] { return owner_->count(6) >= 3 && owner_->count(5) >= 2; }));
    stop();
    auto all = http_test::json_lines(srv_->log());
    auto first = with_path(all, "/API/Login/Heartbeat");
    auto fallback = with_path(all, "/API/SystemConfig/General/Get");
    // One 404 is enough: the heartbeat path is not tried again, and later beats stay on the
    // fallback, which opens another connection and sends an empty body.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_GE(fallback.size(), 3u);
    EXPECT_NE(fallback[0]["conn"], first[0]["conn"]);
    EXPECT_EQ(fallback[0]["body"].asString(), "");
    std::lock_guard<std::mutex> lock(owner_->m);
    EXPECT_TRUE(owner_->closes.empty());
}

TEST_F(HttpApiLogin, FallbackThatFailsTooEndsTheConnection) {
    start({"--heartbeat-404", "--general-404"});
    ASSERT_TRUE(owner_->wait([&] { return !owner_->closes.empty(); }));
    std::lock_guard<std::mutex> lock(owner_->m);
    // When both paths fail, the owner gets exactly one close, with code 3 and an empty message.
    EXPECT_EQ(owner_->closes[0], (std::pair<int, std::string>{3, ""}));
    EXPECT_EQ(owner_->closes.size(), 1u);
}

TEST_F(HttpApiLogin, FailuresReportCodeThreeWithTheirMessage) {
    struct Case {
        std::vector<std::string> args;
        const char *user, *pwd;
        const char *msg;
        unsigned last_status; // last reply the owner saw before the end, 0 for none checked
    } cases[] = {
        {{"--drop-event", "3"}, "admin", "pw123", "on_read err", 0},
        {{"--no-token"}, "admin", "pw123", "cookie or token empty", 0},
        {{}, "admin", "wrong", "", 401}, // the second 401 reaches the owner
        {{}, "", "", "", 401},           // no user: the first 401 reaches the owner
        {{"--challenge", "basic"}, "admin", "wrong", "", 401},
    };
    for (const auto &c : cases) {
        // A new owner per case starts with empty lists; otherwise closes[0] would still be the
        // result of the case before.
        owner_ = std::make_shared<owner>();
        start(c.args, c.user, c.pwd);
        ASSERT_TRUE(owner_->wait([&] { return !owner_->closes.empty(); })) << c.msg;
        {
            std::lock_guard<std::mutex> lock(owner_->m);
            EXPECT_EQ(owner_->closes[0].first, 3);
            EXPECT_EQ(owner_->closes[0].second, c.msg);
            // The last reply is checked only where the case names a status. A refused login must
            // have reached the owner as stage 2 before the close.
            if (c.last_status) {
                ASSERT_FALSE(owner_->replies.empty());
                EXPECT_EQ(owner_->replies.back().status, c.last_status);
                EXPECT_EQ(owner_->replies.back().stage, 2);
            }
        }
        // Runs after the lock's block has ended, and drops this connection before the next start()
        // replaces conn_ and the server.
        stop();
    }
}

TEST_F(HttpApiLogin, ConnectionClosedByEveryReplyIsOpenedAgain) {
    start({"--close"});
    ASSERT_TRUE(owner_->wait([&] { return owner_->count(5) >= 2 && owner_->count(6) >= 2; }));
    stop();
    auto all = http_test::json_lines(srv_->log());
    // The fake closes after each reply, so two requests next to each other in the log can never
    // share a connection, whichever path they belong to.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_NE(all[i]["conn"], all[i - 1]["conn"]);
}

TEST_F(HttpApiLogin, SwitchByteAndEventBodyWithoutKeys) {
    // Set before start(), because the callback reads it on the I/O thread once the device-info
    // reply arrives.
    owner_->set_switch = true;
    start({"--no-event-keys", "2"});
    ASSERT_TRUE(owner_->wait([&] { return owner_->count(5) >= 4; }));
    stop();
    auto all = http_test::json_lines(srv_->log());
    // With the switch byte set, the plain path must not be used even once, not even for the first
    // check.
    EXPECT_TRUE(with_path(all, "/API/Event/Check").empty());
    auto events = with_path(all, "/API/switch/Event/Check");
    ASSERT_GE(events.size(), 4u);
    // Reply 2 lacked the keys: request 3 repeats the body built from reply 1.
    EXPECT_EQ(events[2]["body"], events[1]["body"]);
    // Reply 3 holds the keys again, so request 4 gets a newly built body.
    EXPECT_NE(events[3]["body"], events[2]["body"]);
}

TEST_F(HttpApiLogin, UnreachableDevice) {
    owner_ = std::make_shared<owner>();
    zvnet::conn_desc d;
    d.ip = "127.0.0.1";
    // free_port() has closed its socket again, so nothing listens there and the connect fails. The
    // fixture's start() is bypassed since it would launch a fake server.
    d.port = static_cast<uint32_t>(http_test::free_port());
    d.protocol = "http";
    http_test::on_io([&] {
        conn_ = std::make_shared<zvnet::conn_http_or_https>(owner_, io(), false);
        conn_->start(d);
    });
    ASSERT_TRUE(owner_->wait([&] { return !owner_->closes.empty(); }));
    std::lock_guard<std::mutex> lock(owner_->m);
    // A failed connect has its own message, unlike a connection lost later, which reports "on_read
    // err".
    EXPECT_EQ(owner_->closes[0].second, "on_connect err");
}

TEST(HttpApiBodies, EventCheckBodyRewrite) {
    using zvnet::conn_http_or_https;
    // The three members are carried over as they stand in the reply, wrapped with the version, and
    // the two flags are added before the closing braces.
    EXPECT_EQ(conn_http_or_https::next_event_body("{\"reader_id\":\"a1\",\"sequence\":5,\"lap_number\":2}"),
              "{\"version\":\"1.0\",\"data\":{\"reader_id\":\"a1\",\"sequence\":5,\"lap_number\":2,"
              "\"subscribe_record_sign\":true,\"subscribe_intelligence\":true}}");
    // The last reader_id counts; no closing brace runs to the end.
    EXPECT_EQ(conn_http_or_https::next_event_body(
                  "\"reader_id\":1,\"reader_id\":\"b\",\"sequence\":1,\"lap_number\":9"),
              "{\"version\":\"1.0\",\"data\":{\"reader_id\":\"b\",\"sequence\":1,\"lap_number\":9"
              ",\"subscribe_record_sign\":true,\"subscribe_intelligence\":true}}");
    // An empty result means that no body could be built. Here sequence is missing; in the next
    // case it stands before reader_id, and the keys must come in the order reader_id, sequence,
    // lap_number.
    EXPECT_EQ(conn_http_or_https::next_event_body("{\"reader_id\":\"a\",\"lap_number\":2}"), "");
    EXPECT_EQ(conn_http_or_https::next_event_body("{\"sequence\":1,\"reader_id\":\"a\",\"lap_number\":2}"),
              "");
    // The names alone do not count as keys without their quotes.
    EXPECT_EQ(conn_http_or_https::next_event_body("reader_id sequence lap_number"), "");
    // A reader_id of 200 characters is too long: the result is empty, not a shortened body.
    EXPECT_EQ(conn_http_or_https::next_event_body("{\"reader_id\":\"" + std::string(200, 'x') +
                                                  "\",\"sequence\":1,\"lap_number\":2}"),
              "");
}

TEST(HttpApiBodies, LoginBody) {
    zvnet::conn_desc d;
    d.oem_type = "M03";
    // With no terminal info and an oem_type that yields no number, data is null rather than an
    // empty object.
    EXPECT_EQ(zvnet::conn_http_or_https::login_body(d), "{\n\t\"data\" : null\n}");
    // "default" adds no oem_type member, so the terminal info stands alone in data.
    d.oem_type = "default";
    d.remote_terminal_info = "pc-1";
    EXPECT_EQ(zvnet::conn_http_or_https::login_body(d),
              "{\n\t\"data\" : \n\t{\n\t\t\"remote_terminal_info\" : \"pc-1\"\n\t}\n}");
    // The suffix matters: "K04-1" gives 12, while plain "K04" gives 4 in the digest test above.
    d.oem_type = "K04-1";
    // d is reused from the case before, so the terminal info must be cleared or it would appear in
    // the body as well.
    d.remote_terminal_info.clear();
    EXPECT_EQ(zvnet::conn_http_or_https::login_body(d),
              "{\n\t\"data\" : \n\t{\n\t\t\"oem_type\" : 12\n\t}\n}");
}

} // namespace
