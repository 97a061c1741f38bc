// The asynchronous media-port connection against the Python fake device: logins
// (SRP-6a sealed, plain after the credential-free refusal, wrong password),
// heartbeats, silence, requests with replies, timeouts, ack 50, garbage and drops.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "media/conn_media.h"
#include "media/media_requests.h"
#include "net_fake_device.h"
#include "wait_until.h"

using namespace zvnet;
using namespace std::chrono_literals;

namespace {

// Records what the connection reports from the I/O thread so that the test thread can wait for it.
// m_ guards the codes, the text and the mode, and cv_ is signalled on each status and login. Code
// 3 counts as the close, and just its text is kept.
class Owner : public conn_media_owner {
public:
    void on_media_status(unsigned code, const boost::system::error_code &, const char *text) override {
        std::lock_guard<std::mutex> l(m_);
        codes_.push_back(code);
        if (code == 3)
            close_text_ = text ? text : "";
        cv_.notify_all();
    }
    void on_media_login(const uint8_t *payload, uint32_t size, int mode) override {
        std::lock_guard<std::mutex> l(m_);
        // The size is tested first, so byte 6 is not read from a reply that is too short.
        logged_in_ = size >= 8 && payload[6] == 'Z';
        mode_ = mode;
        state_ = 1;
        cv_.notify_all();
    }
    void on_device_report(uint16_t, const uint8_t *, uint32_t) override {}
    int login_state() const override { return state_; }
    bool stopped() const override { return false; }

    // A close also ends the wait, so a refused login fails at once instead of using up the limit;
    // the check after the wait tells the two apart.
    bool WaitLogin(std::chrono::milliseconds t = 10s) {
        std::unique_lock<std::mutex> l(m_);
        return testsupport::wait_until(
                   cv_, l, [&] { return logged_in_ || closed(); }, t) &&
               logged_in_;
    }
    bool WaitClose(std::chrono::milliseconds t = 10s) {
        std::unique_lock<std::mutex> l(m_);
        return testsupport::wait_until(
            cv_, l, [&] { return closed(); }, t);
    }
    std::vector<unsigned> codes() {
        std::lock_guard<std::mutex> l(m_);
        return codes_;
    }
    std::string close_text() {
        std::lock_guard<std::mutex> l(m_);
        return close_text_;
    }
    int mode() {
        std::lock_guard<std::mutex> l(m_);
        return mode_;
    }

private:
    // Needs m_ held by the caller, as the wait predicates do. The mutex is not recursive, so
    // locking it here would deadlock.
    bool closed() const {
        for (unsigned c : codes_)
            if (c == 3)
                return true;
        return false;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<unsigned> codes_;
    std::string close_text_;
    bool logged_in_ = false;
    // Stays -1 until a login is reported, which no mode expected by the tests equals.
    int mode_ = -1;
    int state_ = 0;
};

// One I/O thread owned (and joined) by the fixture.
class MediaSession : public ::testing::Test {
protected:
    // The device comes first because its port goes into the description. A failed ASSERT_TRUE
    // returns from this function alone, not from the test that called it.
    void Start(std::vector<std::string> dev_args, const std::string &password = "secret",
               media_conn_settings s = FastSettings()) {
        dev_ = std::make_unique<zvtest::FakeDevice>(dev_args);
        ASSERT_TRUE(dev_->ok());
        conn_ = conn_media::create(&owner_, io_, s);
        media_conn_desc d;
        d.log_dev = "test";
        d.ip = "127.0.0.1";
        d.port = dev_->port();
        d.user = "admin";
        d.password = password;
        // Calls on the connection are posted so that they run on the I/O thread; this one waits in
        // the queue until the thread starts below. The captured shared_ptr keeps the connection
        // alive until the handler has run.
        boost::asio::post(io_, [c = conn_, d] { c->start(d); });
        thread_ = std::thread([this] { io_.run(); });
    }
    static media_conn_settings FastSettings() {
        media_conn_settings s;
        s.tick_ms = 100; // heartbeat every 0.6 s, silence after 1.6 s
        return s;
    }
    void TearDown() override {
        if (conn_)
            boost::asio::post(io_, [c = conn_] { c->stop(); });
        guard_.reset();
        io_.stop();
        // The thread uses io_ and owner_, and destroying a joinable std::thread ends the program,
        // so it is joined before the members go. When the device did not come up there is no
        // thread to join.
        if (thread_.joinable())
            thread_.join();
    }
    // A request made from this (non-I/O) thread, waited with a bound.
    uint32_t Request(uint16_t main, const std::string &payload, int timeout_ms = 3000,
                     std::string *reply = nullptr,
                     conn_media::request_kind kind = conn_media::request_kind::waited) {
        std::promise<uint32_t> p;
        auto f = p.get_future();
        // Shared with the reply callback, which may still run after this function has given up
        // waiting.
        auto out = std::make_shared<std::string>();
        // A promise can only be moved, so the handler is mutable to pass it on.
        boost::asio::post(io_, [c = conn_, p = std::move(p), main, payload, timeout_ms, out, kind]() mutable {
            c->send_request(std::move(p), main, 0, payload, kind, timeout_ms,
                            [out](const MediaMsgHead *h, const uint8_t *pl) {
                                if (h && pl)
                                    out->assign(reinterpret_cast<const char *>(pl), h->size);
                                return 1u;
                            });
        });
        // 0xDEAD stands apart from the results 0, 1 and 2 that the tests expect, so an unfinished
        // promise cannot pass for one of them.
        if (f.wait_for(testsupport::scaled(10s)) != std::future_status::ready)
            return 0xDEAD;
        const uint32_t r = f.get();
        if (reply)
            *reply = *out;
        return r;
    }

    // Members are destroyed in reverse order, so conn_ gives up its reference before owner_ and
    // io_, which it was created with, go away.
    boost::asio::io_context io_;
    // Keeps run() from returning while no handler is queued; TearDown releases it.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
        boost::asio::make_work_guard(io_);
    std::thread thread_;
    Owner owner_;
    std::unique_ptr<zvtest::FakeDevice> dev_;
    std::shared_ptr<conn_media> conn_;
};

} // namespace

class MediaSessionSrp : public MediaSession, public ::testing::WithParamInterface<const char *> {};

TEST_P(MediaSessionSrp, LoginSealsEveryRequest) {
    Start({"--srp", GetParam(), "--wire", "1"});
    ASSERT_TRUE(owner_.WaitLogin());
    EXPECT_EQ(owner_.mode(), std::atoi(GetParam()));
    std::string reply;
    // Too long for a 16-bit length, and likely to arrive over several reads that have to be
    // joined.
    const std::string big(200000, 'q');
    EXPECT_EQ(Request(1200, "hello", 3000, &reply), 1u);
    EXPECT_EQ(reply, "hello");
    EXPECT_EQ(Request(1200, big, 3000, &reply), 1u);
    EXPECT_EQ(reply, big);
}

INSTANTIATE_TEST_SUITE_P(Modes, MediaSessionSrp, ::testing::Values("2", "4"));

TEST_F(MediaSession, PlainDeviceGetsTheCredentialLoginAfterOneReconnect) {
    Start({"--srp", "0", "--wire", "1"});
    ASSERT_TRUE(owner_.WaitLogin());
    const auto codes = owner_.codes();
    // resolve/connect twice, the plain login announced once
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0u), 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 100u), 1);
    // Without sealing, the reported mode is the device's wire mode, here 1.
    EXPECT_EQ(owner_.mode(), 1);
}

TEST_F(MediaSession, WrongPasswordEndsInARefusal) {
    Start({"--srp", "4"}, "wrong");
    ASSERT_TRUE(owner_.WaitClose());
    const auto codes = owner_.codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 104u), codes.end());
    EXPECT_EQ(owner_.close_text(), "unpacker error");
}

// A challenge whose B is 0 mod N is a login failure (104), as a wrong device proof
// is; had the client sent its proof, the fake's ack 66 would show as 108.
class MediaSessionForgedB : public MediaSession, public ::testing::WithParamInterface<const char *> {};

TEST_P(MediaSessionForgedB, IsALoginFailureWithoutAProof) {
    Start({"--srp", "4", "--forged-b", GetParam()});
    ASSERT_TRUE(owner_.WaitClose());
    const auto codes = owner_.codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 104u), codes.end()) << ::testing::PrintToString(codes);
    EXPECT_EQ(std::find(codes.begin(), codes.end(), 108u), codes.end());
    // The mode is still -1 if no login was reported, so this rules out a login that reached
    // sealing mode 4.
    EXPECT_NE(owner_.mode(), 4);
}

INSTANTIATE_TEST_SUITE_P(Values, MediaSessionForgedB, ::testing::Values("zero", "n", "2n"));

TEST_F(MediaSession, HeartbeatsKeepTheLinkAlive) {
    Start({"--srp", "4"});
    ASSERT_TRUE(owner_.WaitLogin());
    std::this_thread::sleep_for(2500ms); // beyond the silence limit: the time is what is tested
    std::string reply;
    // At one beat per 0.6 s, four fit into 2.5 s (0.6, 1.2, 1.8 and 2.4). The device returns a
    // 4-byte count, and asking for two leaves room for a slow machine.
    ASSERT_EQ(Request(1205, "", 3000, &reply), 1u);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_GE(rd32(reinterpret_cast<const uint8_t *>(reply.data())), 2u);
    EXPECT_FALSE(owner_.WaitClose(10ms));
}

TEST_F(MediaSession, RequestOutcomes) {
    Start({"--srp", "4"});
    ASSERT_TRUE(owner_.WaitLogin());
    EXPECT_EQ(Request(1201, "x", 300), 0u); // never answered: the deadline ends it
    EXPECT_EQ(Request(1202, "x"), 2u);      // ack 50
    EXPECT_EQ(Request(1999, "x"), 0u);      // other non-zero ack
    EXPECT_EQ(Request(1200, "x", 0, nullptr, conn_media::request_kind::no_reply), 1u);
    // Back-to-back requests complete their own promises.
    std::string a, b;
    // The echo of the no_reply request above may still come in, and its "x" must not end up as the
    // answer to this one.
    EXPECT_EQ(Request(1200, "first", 3000, &a), 1u);
    EXPECT_EQ(Request(1200, "second", 3000, &b), 1u);
    EXPECT_EQ(a, "first");
    EXPECT_EQ(b, "second");
}

TEST_F(MediaSession, GarbageClosesAndCancelsPendingRequests) {
    Start({"--srp", "4"});
    ASSERT_TRUE(owner_.WaitLogin());
    std::promise<uint32_t> p;
    auto f = p.get_future();
    boost::asio::post(io_, [c = conn_, p = std::move(p)]() mutable {
        // The device leaves 1201 unanswered, and the 20 s deadline lies far beyond the wait below,
        // so the 0 has to come from the close.
        c->send_request(std::move(p), 1201, 0, "wait", conn_media::request_kind::waited, 20000, nullptr);
    });
    EXPECT_EQ(Request(1203, "x"), 0u);
    ASSERT_EQ(f.wait_for(testsupport::scaled(5s)), std::future_status::ready);
    EXPECT_EQ(f.get(), 0u);
    ASSERT_TRUE(owner_.WaitClose());
    EXPECT_EQ(owner_.close_text(), "unpacker error");
    EXPECT_EQ(Request(1200, "after"), 0u); // not logged in any more: 0 at once
}

TEST_F(MediaSession, DroppedLinkAndSilenceAreReported) {
    Start({"--srp", "4"});
    ASSERT_TRUE(owner_.WaitLogin());
    EXPECT_EQ(Request(1204, "x"), 0u);
    ASSERT_TRUE(owner_.WaitClose());
    EXPECT_EQ(owner_.close_text(), "start session error");
}

TEST_F(MediaSession, SilentDeviceIsClosedByTheReadTimer) {
    Start({"--mute"});
    ASSERT_TRUE(owner_.WaitClose(5s));
    EXPECT_EQ(owner_.close_text(), "read timer time out");
}

TEST_F(MediaSession, ModeTableRequestCopiesTheReplyIntoTheCallerBuffer) {
    Start({"--srp", "4"});
    ASSERT_TRUE(owner_.WaitLogin());
    const char question[] = "mode three";
    // Five echoed bytes fit and the sixth stays zero as the terminator, which lets the buffer be
    // read as a string.
    char answer[6] = {};
    std::vector<uint8_t> R(64, 0);
    const void *q = question;
    void *a = answer;
    wr16(R.data() + 4, 7);
    std::memcpy(R.data() + 8, &q, sizeof q);
    wr32(R.data() + 16, 10);
    std::memcpy(R.data() + 24, &a, sizeof a);
    wr32(R.data() + 32, 5); // room for five bytes only
    wr32(R.data() + 36, 3000);
    std::promise<uint32_t> p;
    auto f = p.get_future();
    // R and answer are used on the I/O thread, so both must live until the promise is fulfilled.
    boost::asio::post(io_, [c = conn_, p = std::move(p), &R]() mutable {
        SendModeRequest(*c, std::move(p), R.data(), 1200, 3, 0);
    });
    ASSERT_EQ(f.wait_for(testsupport::scaled(5s)), std::future_status::ready);
    EXPECT_EQ(f.get(), 1u);
    EXPECT_EQ(std::string(answer), "mode ");
}

TEST_F(MediaSession, RequestBeforeLoginFailsAtOnce) {
    Start({"--srp", "4"});
    // Start does not wait for the login, so this request is queued right behind start().
    EXPECT_EQ(Request(1200, "early"), 0u);
}

// Modes without a timeout of their own wait the session's defaults, which tests shorten.
TEST_F(MediaSession, FixedDeadlinesComeFromTheSettings) {
    media_conn_settings s = FastSettings();
    s.default_request_timeout_ms = 300;
    s.long_request_timeout_ms = 900;
    Start({"--srp", "4"}, "secret", s);
    ASSERT_TRUE(owner_.WaitLogin());
    static const char stall[] = "stall";
    // min_ms lies 50 ms below the shortened deadlines, 250 for 300 and 850 for 900. Modes 9 and 21
    // use the default one, 16 and 8 the long one.
    struct Case {
        int mode;
        uint16_t main;
        int min_ms;
    } cases[] = {{9, 111, 250}, {21, 111, 250}, {16, 1500, 850}, {8, 1600, 850}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<uint8_t> R(256, 0);
        const void *text = stall;
        wr16(R.data(), 101);
        wr32(R.data() + 4, 0xEE04); // the query the device never answers
        if (c.mode == 21) {
            // Mode 21 has its query number at offset 0, so it replaces the 101 written above.
            wr32(R.data(), 0xEE04);
            wr32(R.data() + 104, 1);
        }
        if (c.mode == 16 || c.mode == 8) {
            // Modes 16 and 8 send a text instead of a query: the pointer at 8 and the length 5 at
            // 16 or 24. The query number at offset 4 is cleared for them.
            wr32(R.data(), c.main);
            wr32(R.data() + 4, 0);
            std::memcpy(R.data() + 8, &text, sizeof text);
            wr32(R.data() + (c.mode == 16 ? 16 : 24), 5);
        }
        std::promise<uint32_t> p;
        auto f = p.get_future();
        const auto t0 = std::chrono::steady_clock::now();
        boost::asio::post(io_, [c = conn_, p = std::move(p), &R, m = c.mode, main = c.main]() mutable {
            SendModeRequest(*c, std::move(p), R.data(), main, m, m == 16 || m == 8 ? 0 : rd16(R.data()));
        });
        ASSERT_EQ(f.wait_for(testsupport::scaled(5s)), std::future_status::ready);
        EXPECT_EQ(f.get(), 0u);
        const auto took = std::chrono::steady_clock::now() - t0;
        // A request that fails at once also gives 0, so the lower bound is what proves that the
        // deadline was waited for.
        EXPECT_GE(took, std::chrono::milliseconds(c.min_ms));
        EXPECT_LT(took, 3s);
    }
    // Every deadline took its entry out of the pending map (read on the I/O thread).
    std::promise<size_t> left;
    auto lf = left.get_future();
    boost::asio::post(io_, [c = conn_, &left] { left.set_value(c->pending_count()); });
    ASSERT_EQ(lf.wait_for(testsupport::scaled(5s)), std::future_status::ready);
    EXPECT_EQ(lf.get(), 0u);
}
