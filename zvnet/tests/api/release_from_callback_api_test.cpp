// ZVNetRelease called from inside each kind of callback of the library (a connection's
// status on the I/O thread and its restart's inside the reset, on the caller's thread; a
// preview's frames and an upgrade's progress on task workers; a record search's items;
// the older LAN search's end on its worker or inside the export; a synchronous
// exchange's answer on the caller's thread) answers -1 at once, writes its log line and
// leaves everything running; a release from the host's own thread afterwards still works.
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "../test_time.h"
#include "api_test_sink.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using zvtest::login_wait;

constexpr const char *kRefusedLine = "ZVNetRelease: refused inside a callback of the library";

// The first call of the callback releases; what it answered and how long it took.
struct release_probe {
    std::mutex m;
    std::condition_variable cv;
    bool done = false; // guarded by m
    int answer = 0;
    long long took_ms = 0;
    std::atomic<int> calls{0};

    void call() {
        ++calls;
        {
            std::lock_guard<std::mutex> l(m);
            if (done)
                return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const int r = ZVNetRelease();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                .count();
        std::lock_guard<std::mutex> l(m);
        if (done)
            return;
        done = true;
        answer = r;
        took_ms = ms;
        cv.notify_all();
    }
    bool wait(std::chrono::milliseconds t) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return done; }, t);
    }
    static release_probe *of(void *u) { return static_cast<release_probe *>(u); }
    static void status(int, void *u) { of(u)->call(); }
    static void restart_status(int code, void *u) {
        if (code == 4)
            of(u)->call();
    }
    static int frame(const uint8_t *, int, void *u) {
        of(u)->call();
        return 1;
    }
    static void progress(unsigned short, uintptr_t, void *u) { of(u)->call(); }
    static void item(const void *, void *u, int) { of(u)->call(); }
    static void data(const void *, unsigned, void *u) { of(u)->call(); }
    static int device(const SearchDevRsp *, void *u) {
        of(u)->call();
        return 0;
    }
};

// The older LAN search over a range of addresses: nobody answers on 127.0.0.1, so its
// worker ends with the end call; a range that ends before it starts is refused and the
// end call comes inside the export, on the caller's thread.
void range_search(release_probe &p, const char *first, const char *last) {
    ZVNetSearchDevPoint2PointParam q{};
    q.callback = &release_probe::device;
    q.user = &p;
    std::snprintf(q.first_addr, sizeof q.first_addr, "%s", first);
    std::snprintf(q.last_addr, sizeof q.last_addr, "%s", last);
    q.wait_ms = 50;
    ZVNetSearchDevPoint2Point(&q);
}

class ReleaseFromCallback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/zvnet_release_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        // The log file before the library starts: the refusals are written there.
        ZVNetLogConfig log{};
        std::snprintf(log.log_path, sizeof log.log_path, "%s/ZVNet.txt", dir);
        ZVNetInitLog(&log);
        ASSERT_EQ(ZVNetInit(), 1);
        dev_ = new zvtest::FakeDevice({"--srp", "4", "--frames", "400", "--fps", "100"});
        ASSERT_TRUE(dev_->ok());
        login_.in = false;
        h_ = Connect(&login_, &login_wait::on_status);
        ASSERT_NE(h_, nullptr);
        ASSERT_TRUE(login_.wait());
    }
    static void TearDownTestSuite() {
        ZVNetConnectionStop(&h_);
        delete dev_;
        dev_ = nullptr;
        EXPECT_EQ(ZVNetRelease(), 0) << "the host's own release still works";
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static ZVNetConnection *Connect(void *user, ZVNetStatusCallback status) {
        return zvtest::connect_fake(dev_->port(), 1, user, status);
    }
    static size_t RefusalsLogged() {
        std::ifstream f(dir_ + "/ZVNet.txt");
        std::stringstream all;
        all << f.rdbuf();
        const std::string text = all.str();
        size_t n = 0;
        for (size_t at = text.find(kRefusedLine); at != std::string::npos;
             at = text.find(kRefusedLine, at + 1))
            ++n;
        return n;
    }
    // The library still serves: a waited request on the connection is answered.
    static bool StillServes() {
        uint8_t rec[64] = {};
        const uint32_t main = 1200; // the fake's echo
        char answer[16] = {};
        const char *payload = "ping";
        void *pp = const_cast<char *>(payload), *ap = answer;
        std::memcpy(rec, &main, 4);
        std::memcpy(rec + 8, &pp, 8);
        const uint32_t len = 4, room = sizeof answer;
        std::memcpy(rec + 16, &len, 4);
        std::memcpy(rec + 24, &ap, 8);
        std::memcpy(rec + 32, &room, 4);
        return ZVNetReqControl(h_, rec) == 1 && std::string(answer) == "ping";
    }

    static std::string dir_;
    static zvtest::FakeDevice *dev_;
    static ZVNetConnection *h_;
    static login_wait login_;
};

std::string ReleaseFromCallback::dir_;
zvtest::FakeDevice *ReleaseFromCallback::dev_ = nullptr;
ZVNetConnection *ReleaseFromCallback::h_ = nullptr;
login_wait ReleaseFromCallback::login_{101};

TEST_F(ReleaseFromCallback, RefusedAtOnceFromEveryKindOfCallback) {
    struct Case {
        const char *name;
        // Starts what calls the probe back; the returned function ends it.
        std::function<std::function<void()>(release_probe &)> start;
    } cases[] = {
        {"connection status (I/O thread)",
         [](release_probe &p) -> std::function<void()> {
             ZVNetConnection *c = Connect(&p, &release_probe::status);
             return [c]() mutable { ZVNetConnectionStop(&c); };
         }},
        {"connection restart status (caller's thread)",
         [](release_probe &p) -> std::function<void()> {
             ZVNetConnection *c = Connect(&p, &release_probe::restart_status);
             std::thread([c] { ZVNetResetConnection(c); }).join();
             return [c]() mutable { ZVNetConnectionStop(&c); };
         }},
        {"preview frame (task worker)",
         [](release_probe &p) -> std::function<void()> {
             ZVNetPreviewParam v{};
             v.frame_cb = &release_probe::frame;
             v.user_data = &p;
             ZVNetPreviewSubscriber *s = ZVNetStartPreview(h_, &v);
             return [s]() mutable { ZVNetStopPreview(h_, &s); };
         }},
        {"upgrade progress (task worker)",
         [](release_probe &p) -> std::function<void()> {
             ZVNetRemoteUpgradeParam u{};
             u.path = "/nonexistent/zvnet-release-firmware.bin";
             u.progress_cb = &release_probe::progress;
             u.user_data = &p;
             u.option1 = 3;
             ZVNetUpgradeTask *t = ZVNetStartRemoteUpgrade(h_, &u);
             return [t]() mutable { ZVNetStopRemoteUpgrade(&t); };
         }},
        {"search item (I/O thread)",
         [](release_probe &p) -> std::function<void()> {
             uint8_t r[512] = {};
             const uint32_t channel = 0x100, kind = 1;
             void *cb = reinterpret_cast<void *>(&release_probe::item), *user = &p;
             std::memcpy(r, &channel, 4);
             std::memcpy(r + 104, &kind, 4);
             std::memcpy(r + 112, &cb, 8);
             std::memcpy(r + 120, &user, 8);
             const int id = ZVNetAsyncQueryRecordFileByDay(h_, r);
             return [id] { ZVNetAsyncQueryRecordFileStop(h_, id); };
         }},
        {"older search's end (search worker)",
         [](release_probe &p) -> std::function<void()> {
             range_search(p, "127.0.0.1", "127.0.0.1");
             return [] {};
         }},
        {"refused older search's end (caller's thread)",
         [](release_probe &p) -> std::function<void()> {
             std::thread([&p] { range_search(p, "127.0.0.2", "127.0.0.1"); }).join();
             return [] {};
         }},
        {"log answer (caller's thread)",
         [](release_probe &p) -> std::function<void()> {
             static uint8_t query[24] = {};
             ZVNetQueryLogParam q{};
             q.query = query;
             q.user_data = &p;
             q.result_cb = &release_probe::data;
             std::thread([q] { ZVNetQueryLog(h_, &q); }).join();
             return [] {};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logged = RefusalsLogged();
        release_probe probe;
        std::function<void()> end = c.start(probe);
        ASSERT_TRUE(probe.wait(zvtest::scaled(15s))) << "the callback never came";
        EXPECT_EQ(probe.answer, -1);
        EXPECT_LT(probe.took_ms, zvtest::scaled(500ms).count()) << "not refused at once";
        if (std::string(c.name).rfind("preview", 0) == 0) {
            // Nothing was torn down: the frames go on.
            const int seen = probe.calls.load();
            for (int i = 0; i < 500 && probe.calls.load() < seen + 10; ++i)
                std::this_thread::sleep_for(10ms * zvtest::time_factor());
            EXPECT_GE(probe.calls.load(), seen + 10);
        }
        end();
        EXPECT_TRUE(StillServes());
        EXPECT_EQ(RefusalsLogged(), logged + 1);
    }
}

} // namespace
