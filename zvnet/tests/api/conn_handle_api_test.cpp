// Connection handles through the exports: logins over the media port and the HTTP
// API against the fake devices, status order, device information, restart, and
// refusal of null, stale and foreign handles. (The window path is tested inside the
// library, whose message receivers a test program cannot reach.)
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct statuses {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes; // status callbacks
    int http_login = 0;

    void add(std::vector<int> &v, int code) {
        std::lock_guard<std::mutex> l(m);
        v.push_back(code);
        cv.notify_all();
    }
    static void on_status(int code, void *user) {
        static_cast<statuses *>(user)->add(static_cast<statuses *>(user)->codes, code);
    }
    static void on_http(int status, const char *, const char *, void *user) {
        auto *s = static_cast<statuses *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->http_login = status;
        s->cv.notify_all();
    }
    template <class P> bool wait(P pred, std::chrono::milliseconds limit = 15s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(cv, l, pred, limit);
    }
    bool wait_code(int code) {
        return wait([&] { return std::count(codes.begin(), codes.end(), code) > 0; });
    }
    std::vector<int> seen() {
        std::lock_guard<std::mutex> l(m);
        return codes;
    }
};

class ConnHandleApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZVNetInit(), 1); }
    static void TearDownTestSuite() { EXPECT_EQ(ZVNetRelease(), 0); }
    void TearDown() override { ZVNetConnectionStop(&h_); }
    ZVNetConnectionParamV1 param(int port, uint8_t protocol) {
        ZVNetConnectionParamV1 p{};
        p.base.address = "127.0.0.1";
        p.base.port = port;
        p.base.user = "admin";
        p.base.password = "secret";
        p.base.user_data = &st_;
        p.base.status_cb = &statuses::on_status;
        p.protocol = protocol;
        p.has_real_protocol = 1;
        p.http_login_cb = &statuses::on_http;
        return p;
    }

    statuses st_;
    ZVNetConnection *h_ = nullptr;
};

TEST_F(ConnHandleApi, MediaPortLoginReportsInOrderOnBothPaths) {
    zvtest::FakeDevice dev({"--srp", "4", "--wire", "1"});
    ASSERT_TRUE(dev.ok());
    auto p = param(dev.port(), 1);
    h_ = ZVNetConnectionStartV1(&p);
    ASSERT_NE(h_, nullptr);
    uint8_t info[4096];
    EXPECT_EQ(ZVNetGetDevInfo(h_, info, sizeof info), 0); // not logged in yet (or just now)
    ASSERT_TRUE(st_.wait_code(101)) << ::testing::PrintToString(st_.seen());
    auto codes = st_.seen();
    EXPECT_EQ(codes.front(), 156);
    EXPECT_EQ(codes.back(), 101);
    std::memset(info, 0xEE, sizeof info);
    EXPECT_EQ(ZVNetGetDevInfo(h_, info, 8), 1);
    EXPECT_EQ(info[8], 0xEE); // no more than asked
    EXPECT_EQ(ZVNetGetDevInfoEx(h_, info, sizeof info), 1);
}

TEST_F(ConnHandleApi, HttpApiLoginFillsTheHttpRecord) {
    zvtest::FakeDevice dev({"--announce", "--channels", "3"}, "fake/conn_http_device.py");
    ASSERT_TRUE(dev.ok());
    auto p = param(dev.port(), 2);
    h_ = ZVNetConnectionStartV1(&p);
    ASSERT_NE(h_, nullptr);
    ASSERT_TRUE(st_.wait([&] { return st_.http_login != 0; })) << ::testing::PrintToString(st_.seen());
    EXPECT_EQ(st_.http_login, 151);
    ZVNetHttpDevInfo rec;
    // The whole record is written: a size said to be below it (or negative) is refused
    // and the buffer stays as it was.
    for (int size : {-1, INT32_MIN, 0, 1, int(sizeof rec) - 1}) {
        SCOPED_TRACE(size);
        std::memset(&rec, 0xEE, sizeof rec);
        EXPECT_EQ(ZVNetGetHttpDevInfo(h_, &rec, size), 0);
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(&rec)[64], 0xEE);
    }
    std::memset(&rec, 0, sizeof rec);
    ASSERT_EQ(ZVNetGetHttpDevInfo(h_, &rec, sizeof rec), 1);
    EXPECT_STREQ(rec.ip, "127.0.0.1");
    EXPECT_EQ(rec.port, int(dev.port()));
    EXPECT_EQ(rec.is_https, 0);
    EXPECT_STREQ(rec.protocol, "http");
    EXPECT_STREQ(rec.cookie, "sid=42; path=/");
    EXPECT_STREQ(rec.csrf_token, "tok-9");
    EXPECT_EQ(rec.channel_num, 3);
    uint8_t info[2048];
    EXPECT_EQ(ZVNetGetDevInfo(h_, info, sizeof info), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(info) + 80), "00:11:22:33:44:55");
}

TEST_F(ConnHandleApi, ResetReportsFourBeforeTheNewAttempt) {
    zvtest::FakeDevice dev({"--srp", "4", "--wire", "1"});
    ASSERT_TRUE(dev.ok());
    auto p = param(dev.port(), 1);
    h_ = ZVNetConnectionStartV1(&p);
    ASSERT_TRUE(st_.wait_code(101));
    const size_t before = st_.seen().size();
    ZVNetResetConnection(h_);
    ASSERT_TRUE(st_.wait([&] { return std::count(st_.codes.begin(), st_.codes.end(), 101) == 2; }));
    auto codes = st_.seen();
    ASSERT_GT(codes.size(), before + 1);
    EXPECT_EQ(codes[before], 4);
    EXPECT_EQ(codes[before + 1], 156);
}

TEST_F(ConnHandleApi, NullStaleAndForeignHandlesAreRefused) {
    EXPECT_EQ(ZVNetConnectionStartV1(nullptr), nullptr);
    EXPECT_EQ(ZVNetConnectionStart(nullptr), nullptr);
    auto p = param(1, 1);
    p.base.user = nullptr;
    EXPECT_EQ(ZVNetConnectionStartV1(&p), nullptr);
    ZVNetConnection *none = nullptr;
    ZVNetConnectionStop(nullptr);
    ZVNetConnectionStop(&none);
    // A handle that was never started, then freed: every later call refuses it.
    int dummy = 1;
    ZVNetConnection *h = ZVNetStartSavePasword(&dummy);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZVNetStartSavePasword(nullptr), nullptr);
    uint8_t buf[16];
    EXPECT_EQ(ZVNetGetDevInfo(h, buf, sizeof buf), 0); // never logs in
    EXPECT_EQ(ZVNetSetAutoReconect(h, 1), 1);
    ZVNetConnection *stale = h;
    ZVNetStopSavePasword(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ZVNetSetAutoReconect(stale, 1), 0);
    EXPECT_EQ(ZVNetGetDevInfo(stale, buf, sizeof buf), 0);
    ZVNetResetConnection(stale);
    ZVNetConnectionStop(&stale);
    EXPECT_EQ(stale, nullptr);
    // A pointer that never was a handle.
    auto *foreign = reinterpret_cast<ZVNetConnection *>(&dummy);
    EXPECT_EQ(ZVNetSetAutoReconect(foreign, 0), 0);
    ZVNetHttpDevInfo rec{};
    EXPECT_EQ(ZVNetGetHttpDevInfo(foreign, &rec, sizeof rec), 0);
    ZVNetConnectionStop(&foreign);
    void *value = &dummy;
    EXPECT_EQ(ZVNetSetIPAndPort(&value), 1);
    value = nullptr;
    EXPECT_EQ(ZVNetSetIPAndPort(&value), 0);
    EXPECT_EQ(ZVNetSetIPAndPort(nullptr), 0);
}

// A status callback that stops its own connection must not crash or deadlock.
// The first status can arrive before the start has returned the handle, so the
// callback waits (bounded) until the test has published it.
struct self_stop {
    std::atomic<ZVNetConnection *> published{nullptr};
    ZVNetConnection *h = nullptr;
    std::atomic<bool> done{false};
    static void on_status(int code, void *user) {
        auto *s = static_cast<self_stop *>(user);
        if (code != 156 || s->done.load())
            return;
        for (int i = 0; i < 200 && !s->published.load(); ++i)
            std::this_thread::sleep_for(10ms);
        s->h = s->published.load();
        ZVNetConnectionStop(&s->h);
        s->done = true;
    }
};

TEST_F(ConnHandleApi, CallbackMayStopItsOwnConnection) {
    zvtest::FakeDevice dev({"--srp", "4", "--wire", "1"});
    ASSERT_TRUE(dev.ok());
    self_stop s;
    auto p = param(dev.port(), 1);
    p.base.user_data = &s;
    p.base.status_cb = &self_stop::on_status;
    ZVNetConnection *started = ZVNetConnectionStartV1(&p);
    ASSERT_NE(started, nullptr);
    s.published = started;
    for (int i = 0; i < 200 && !s.done; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(s.done);
    EXPECT_EQ(s.h, nullptr);
    // The handle is gone: a second stop through the old value is refused quietly.
    ZVNetConnectionStop(&started);
    // A window for a late status of the stopped connection: none may come.
    std::this_thread::sleep_for(200ms);
}

} // namespace
