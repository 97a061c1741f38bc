// The connection orchestrator against the fake devices: media-port and HTTP-API
// logins, the order of the statuses reported and the reply interpretation.
#include "session/session_conn.h"

#include "http_test_util.h"
#include "net_fake_device.h"
#include "platform/window_message.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using zvnet::session_conn;

namespace {

// Collects what a session reports, both as its owner and as the target of the plain callbacks,
// which find it through the user pointer. The callbacks write while the test thread reads, so the
// lists are guarded by m. Only on_status signals cv; a test that waits for a login result or a
// message has to poll.
struct recorder : zvnet::session_conn_owner {
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes;
    std::vector<int> login_states;
    std::vector<std::string> names;
    int http_login = 0;
    std::string http_dev_info;
    std::vector<unsigned short> message_types;

    bool running() const override { return true; }
    void SetLoginState(int state, const zvnet::conn_desc &) override {
        std::lock_guard<std::mutex> l(m);
        login_states.push_back(state);
    }
    void set_channel_names(std::vector<std::string> n) override {
        std::lock_guard<std::mutex> l(m);
        names = std::move(n);
    }
    uint32_t info_word0 = 0;
    uint16_t info_vid = 0;
    static void on_status(int code, const void *info, void *user) {
        auto *r = static_cast<recorder *>(user);
        std::lock_guard<std::mutex> l(r->m);
        // These three codes bring a record along. It is copied during the callback, the first four
        // bytes and the two at offset 8, so the test can compare the values later without keeping
        // the pointer.
        if (info && (code == 121 || code == 122 || code == 127)) {
            std::memcpy(&r->info_word0, info, 4);
            std::memcpy(&r->info_vid, static_cast<const uint8_t *>(info) + 8, 2);
        }
        r->codes.push_back(code);
        // Pushed under the same lock as the code, so that an index into codes is also valid in
        // times; ms_from_to depends on this.
        r->times.push_back(std::chrono::steady_clock::now());
        r->cv.notify_all();
    }
    std::vector<std::chrono::steady_clock::time_point> times; // of codes
    // Milliseconds from the first code a to the next code b after it; -1 when missing.
    long long ms_from_to(int a, int b) const {
        std::lock_guard<std::mutex> l(m);
        auto i = std::find(codes.begin(), codes.end(), a);
        // The search starts behind a, so an earlier b does not count. If a is missing, j is also
        // left at the end and the result is -1.
        auto j = i == codes.end() ? i : std::find(i + 1, codes.end(), b);
        if (j == codes.end())
            return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(times[size_t(j - codes.begin())] -
                                                                     times[size_t(i - codes.begin())])
            .count();
    }
    static void on_http_login(int status, const char *dev, const char *, void *user) {
        auto *r = static_cast<recorder *>(user);
        std::lock_guard<std::mutex> l(r->m);
        r->http_login = status;
        r->http_dev_info = dev ? dev : "";
    }
    static void on_message(unsigned short type, const char *, int, void *user) {
        auto *r = static_cast<recorder *>(user);
        std::lock_guard<std::mutex> l(r->m);
        r->message_types.push_back(type);
    }
    // The predicate reads the lists directly with m held. It must not call seen, wait_code or
    // ms_from_to, which lock the same non-recursive mutex.
    template <class P> bool wait(P pred, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(cv, l, pred, limit);
    }
    // Searches all codes recorded so far, so one that arrived before the call ends the wait at
    // once.
    bool wait_code(int code, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); }, limit);
    }
    std::vector<int> seen() const {
        std::lock_guard<std::mutex> l(m);
        return codes;
    }
};

// Runs one io_context on one thread and creates, uses and destroys the session there through
// on_io. The test thread only starts things and waits for what the recorder collects. The work
// guard keeps run() from returning while nothing is queued.
class ConnSession : public ::testing::Test {
protected:
    void SetUp() override {
        thread_ = std::thread([this] { io_.run(); });
    }
    // The order matters: the session is stopped and dropped while the I/O thread still runs, since
    // on_io needs that thread. Only then are the guard released, the context stopped and the
    // thread joined, which must happen before the std::thread member is destroyed.
    void TearDown() override {
        on_io([&] {
            if (conn_)
                conn_->stop();
            conn_.reset();
        });
        guard_.reset();
        io_.stop();
        thread_.join();
    }
    // Posts f and blocks until it has run, for ten seconds at most. Not for use on the I/O thread
    // itself: it is the only one serving io_, so f could not begin while the caller waits.
    void on_io(std::function<void()> f) {
        std::promise<void> done;
        boost::asio::post(io_, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait_for(10s);
    }
    // Builds the JSON and the conn_desc from the same parameters, as the session takes both. It
    // returns once the session's start() has returned, not when the login is done, so tests wait
    // for a status code afterwards.
    void start(const char *address, int port, uint8_t protocol, bool auto_reconnect = false,
               zvnet::session_conn_settings s = {}, void *window = nullptr) {
        ZVNetConnectionParamV1 p{};
        p.base.address = address;
        p.base.port = port;
        p.base.user = "admin";
        p.base.password = "secret";
        p.base.user_data = &rec_;
        p.base.hwnd = window;
        p.base.msg_id = kMsg;
        p.base.auto_reconnect = auto_reconnect;
        p.base.message_cb = &recorder::on_message;
        p.protocol = protocol;
        p.has_real_protocol = 1;
        p.status_ex_cb = &recorder::on_status;
        p.http_login_cb = &recorder::on_http_login;
        zvnet::conn_desc d;
        zvnet::fill_conn_desc(d, p);
        std::string json = zvnet::build_conn_json(p);
        on_io([&] {
            conn_ = std::make_shared<session_conn>(&rec_, io_, json, d, s);
            conn_->start();
        });
    }

    static constexpr uint32_t kMsg = 0x0400 + 17;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
        boost::asio::make_work_guard(io_);
    std::thread thread_;
    // Declared before conn_, and so destroyed after it: the session holds a pointer to the
    // recorder as its owner and as user data.
    recorder rec_;
    std::shared_ptr<session_conn> conn_;
};

TEST_F(ConnSession, MediaPortLoginReportsDirectAddressThenLoggedIn) {
    zvtest::FakeDevice dev({"--srp", "4", "--wire", "1"});
    ASSERT_TRUE(dev.ok());
    std::mutex wm;
    std::vector<std::pair<int, intptr_t>> posted;
    // The receiver keeps only messages with the number given as msg_id at the start.
    platform::HWND window = platform::registerMessageReceiver([&](uint32_t msg, uintptr_t w, intptr_t l) {
        std::lock_guard<std::mutex> g(wm);
        if (msg == kMsg)
            posted.emplace_back(int(w), l);
    });
    start("127.0.0.1", dev.port(), 1, false, {}, window);
    ASSERT_TRUE(rec_.wait_code(101)) << ::testing::PrintToString(rec_.seen());
    auto codes = rec_.seen();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 156);
    EXPECT_EQ(codes.back(), 101);
    // The window gets the same codes in the same order, the user value as lParam.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> g(wm);
            if (posted.size() >= codes.size())
                break;
        }
        std::this_thread::sleep_for(20ms);
    }
    platform::unregisterMessageReceiver(window);
    ASSERT_GE(posted.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(posted[i].first, codes[i]);
        EXPECT_EQ(posted[i].second, intptr_t(&rec_));
    }
    uint8_t info[2048];
    size_t n = 0;
    bool ok = false;
    // Read on the I/O thread, where the session does its work, instead of from the test thread.
    on_io([&] { ok = conn_->read_dev_info(info, sizeof info, n); });
    EXPECT_TRUE(ok);
    EXPECT_GT(n, 0u);
    std::lock_guard<std::mutex> l(rec_.m);
    EXPECT_EQ(rec_.login_states.back(), 1);
}

TEST_F(ConnSession, HttpApiLoginFillsDeviceInfoAndChannelNames) {
    // The device offers 300 channels, more than the 256 names expected below, so the last name
    // kept is cam255.
    http_test::fake_server dev("conn_http_device.py", {"--channels", "300"});
    start("127.0.0.1", dev.port(), 2);
    ASSERT_TRUE(rec_.wait_code(156));
    // Polled for up to 5 s, because on_http_login stores its result without signalling cv.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> l(rec_.m);
            if (rec_.http_login)
                break;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::lock_guard<std::mutex> l(rec_.m);
    EXPECT_EQ(rec_.http_login, 151);
    EXPECT_NE(rec_.http_dev_info.find("00:11:22:33:44:55"), std::string::npos);
    // Has to be an ASSERT, because names[255] is read below.
    ASSERT_EQ(rec_.names.size(), 256u);
    EXPECT_EQ(rec_.names[0], "cam0");
    EXPECT_EQ(rec_.names[255], "cam255");
    ASSERT_FALSE(rec_.login_states.empty());
    EXPECT_EQ(rec_.login_states.back(), 1);
    // The login JSON went to the message callback.
    ASSERT_FALSE(rec_.message_types.empty());
    EXPECT_EQ(rec_.message_types.front(), 0xFFE0);
}

TEST_F(ConnSession, LoginRangeRefusalsMapToTheirStatus) {
    struct Case {
        std::vector<std::string> args;
        // With status 400 the body decides: black_ip gives 162, and a body that is not JSON gives
        // the general 155. For 404 and 500 the status alone is enough, as their body here is just
        // "x".
        int code;
    } cases[] = {
        {{"--range-status", "400", "--range-body", R"({"error_code":"black_ip"})"}, 162},
        {{"--range-status", "400", "--range-body", "not json"}, 155},
        {{"--range-status", "404", "--range-body", "x"}, 161},
        {{"--range-status", "500", "--range-body", "x"}, 105},
        {{"--first-login"}, 154},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        http_test::fake_server dev("conn_http_device.py", c.args);
        // wait_code searches the whole list, so codes left from the previous case must go before
        // the next session starts.
        rec_.codes.clear();
        start("127.0.0.1", dev.port(), 2);
        EXPECT_TRUE(rec_.wait_code(c.code)) << ::testing::PrintToString(rec_.seen());
        // The session ends before the fake server of this case goes out of scope, so the loss of
        // the server is not reported into the next case.
        on_io([&] {
            conn_->stop();
            conn_.reset();
        });
    }
}

// The next attempt after a failed one: where nothing listened (a device restarting)
// the pause starts at once; an attempt the device answered with a refusal first sits
// out its time-out, so wrong credentials are not tried more often.
TEST_F(ConnSession, AnAttemptNobodyAnsweredPausesAtOnceARefusedOneAfterItsTimeOut) {
    zvnet::session_conn_settings s;
    s.tick_ms = 50; // pause 250 ms, attempt time-out 800 ms
    zvtest::FakeDevice refusing({"--srp", "0", "--wire", "1", "--password", "other"});
    ASSERT_TRUE(refusing.ok());
    int closed_port = 0;
    {
        // Binding with port 0 lets the system pick a free port, and getsockname reads back which
        // one. Once the socket is closed, a connection to that port finds no listener.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        closed_port = ntohs(a.sin_port);
        ::close(fd); // nothing listens there now
    }
    struct Case {
        const char *what;
        int port;
        int refusal; // a code the attempt reports before it ends, or 0
        // Bounds on the time from the first attempt's end to the next attempt. Without a listener
        // only the 250 ms pause applies, and 700 stays below the 800 ms time-out, so sitting that
        // out would fail. After a refusal time-out and pause add up to about 1050 ms, and the
        // minimum of 900 rules out a pause alone.
        long long min_ms, max_ms;
    } cases[] = {
        {"nothing listening", closed_port, 0, 150, 700},
        {"wrong password", refusing.port(), 102, 900, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> l(rec_.m);
            // Both lists are cleared together, because ms_from_to uses positions found in codes to
            // index times.
            rec_.codes.clear();
            rec_.times.clear();
        }
        start("127.0.0.1", c.port, 1, true, s);
        // The first attempt's end (3), then the next attempt (0).
        ASSERT_TRUE(rec_.wait(
            [&] {
                auto lost = std::find(rec_.codes.begin(), rec_.codes.end(), 3);
                // The search for 0 begins at the 3, so a 0 reported by the first attempt does not
                // end the wait.
                return lost != rec_.codes.end() && std::find(lost, rec_.codes.end(), 0) != rec_.codes.end();
            },
            10s))
            << ::testing::PrintToString(rec_.seen());
        on_io([&] {
            conn_->stop();
            conn_.reset();
        });
        if (c.refusal) {
            // The result is -1 when the refusal is missing or came only after the 3, so this also
            // checks the order.
            EXPECT_GE(rec_.ms_from_to(c.refusal, 3), 0) << ::testing::PrintToString(rec_.seen());
        }
        const long long gap = rec_.ms_from_to(3, 0);
        EXPECT_GE(gap, c.min_ms) << ::testing::PrintToString(rec_.seen());
        EXPECT_LE(gap, c.max_ms) << ::testing::PrintToString(rec_.seen());
    }
}

// Status 400 is split by the error_code text; an unknown text, a value that is not a string, or an
// empty body all fall back to 155. A 401 gives the same 104 as verify_failed, and 503 gives 105
// whatever its body.
TEST(ConnSessionStatus, FailedHttpRepliesTable) {
    struct Case {
        unsigned status;
        const char *body;
        unsigned code;
    } cases[] = {
        {400, R"({"error_code":"login_failed_or_block"})", 153},
        {400, R"({"error_code":"illegal_param"})", 155},
        {400, R"({"error_code":"verify_failed"})", 104},
        {400, R"({"error_code":"have_login"})", 159},
        {400, R"({"error_code":"device_reboot"})", 163},
        {400, R"({"error_code":"other"})", 155},
        {400, R"({"error_code":7})", 155},
        {400, "", 155},
        {401, "", 104},
        {404, "", 161},
        {503, "{}", 105},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zvnet::http_failure_status(c.status, c.body, strlen(c.body)), c.code) << c.status << c.body;
}

TEST_F(ConnSession, UnusableResolutionReportsFailureWithoutConnecting) {
    start("127.0.0.1", 0, 1); // port 0: the resolver stays silent
    // Everything happens in one handler on the I/O thread, so no other handler of the session can
    // run between clearing the codes and handing in the result.
    on_io([&] {
        auto before = conn_->media();
        EXPECT_FALSE(before);
        rec_.codes.clear();
        zvnet::p2p_addr_result r;
        r.ip = "127.0.0.1";
        r.port = 9000;
        // Address and port are filled in, but the protocol is still "auto" rather than a concrete
        // one. The session reports status 2 and creates no media connection.
        r.protocol = "auto";
        conn_->on_success("x", r, false);
        EXPECT_EQ(conn_->media(), before); // no new connection object
    });
    EXPECT_EQ(rec_.seen(), std::vector<int>{2});
}

TEST_F(ConnSession, RelayTunnelReportsItsInfoRecord) {
    // Port 0 again keeps the resolver quiet, so the result handed to on_success below is the only
    // one.
    start("127.0.0.1", 0, 1);
    on_io([&] {
        zvnet::p2p_addr_result r;
        r.ip = "127.0.0.1";
        r.port = 1;
        r.protocol = "none";
        // A result that came through a tunnel with p2p_mode 1 is reported as 122, one of the codes
        // whose record on_status copies. The vid set here must come back from offset 8 of that
        // record.
        r.through_tunnel = true;
        r.p2p_mode = 1;
        r.vid = 0x1234;
        rec_.codes.clear();
        conn_->on_success("x", r, false);
    });
    EXPECT_EQ(rec_.seen(), std::vector<int>{122});
    EXPECT_EQ(rec_.info_word0, 136u);
    EXPECT_EQ(rec_.info_vid, 0x1234);
}

} // namespace
