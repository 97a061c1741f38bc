#include "base/frame.h"
#include "base/io_context_pool.h"
#include "base/p2p_tunnel.h"
#include "http/http_client.h"
#include "net_fake_device.h"
#include "p2p/tutk_tunnel.h"
#include "p2p/vv_tunnel.h"
#include "p2p/zv_tunnel.h"
#include "session/connection.h"
#include "wait_until.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(IoContextPool, HandlersRunOnOneThreadAcrossRestarts) {
    auto &pool = zvnet::io_context_pool::instance();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(pool.start());
        EXPECT_FALSE(pool.start()); // no second set of threads
        std::atomic<int> ran{0};
        std::promise<std::thread::id> where;
        auto done = where.get_future();
        for (int i = 0; i < 100; ++i)
            boost::asio::post(pool.get_io_context(), [&] { ++ran; });
        boost::asio::post(pool.get_io_context(), [&] { where.set_value(std::this_thread::get_id()); });
        ASSERT_EQ(done.wait_for(testsupport::scaled(std::chrono::seconds(5))), std::future_status::ready);
        EXPECT_NE(done.get(), std::this_thread::get_id());
        EXPECT_EQ(ran.load(), 100);
        // Run-and-wait: inline on the I/O thread, posted from elsewhere.
        EXPECT_TRUE(pool.run_and_wait([&] { return pool.on_io_thread(0); }));
        EXPECT_FALSE(pool.on_io_thread(0));
        // Stop lets queued work finish.
        auto timer =
            std::make_shared<boost::asio::steady_timer>(pool.get_io_context(), std::chrono::milliseconds(50));
        std::atomic<bool> fired{false};
        timer->async_wait([&, timer](const boost::system::error_code &) { fired = true; });
        EXPECT_TRUE(pool.stop());
        EXPECT_TRUE(fired.load());
        EXPECT_FALSE(pool.stop());
    }
}

// A host that leaves a connection running keeps a timer re-arming forever: the
// release must still return, and a later start must run the pool again.
struct ticker : std::enable_shared_from_this<ticker> {
    explicit ticker(boost::asio::io_context &io) : timer(io) {}
    void arm() {
        timer.expires_after(std::chrono::milliseconds(20));
        timer.async_wait([self = shared_from_this()](const boost::system::error_code &ec) {
            if (!ec) {
                ++self->ticks;
                self->arm();
            }
        });
    }
    boost::asio::steady_timer timer;
    std::atomic<int> ticks{0};
};

TEST(IoContextPool, ReleaseEndsWorkThatNeverDrains) {
    auto &pool = zvnet::io_context_pool::instance();
    pool.set_drain_limit(std::chrono::milliseconds(300));
    ASSERT_TRUE(pool.start());
    auto t = std::make_shared<ticker>(pool.get_io_context());
    boost::asio::post(pool.get_io_context(), [t] { t->arm(); });
    ASSERT_TRUE(testsupport::wait_until([&] { return t->ticks.load() > 0; }, std::chrono::seconds(5)));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(pool.stop());
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(pool.running());
    const int at_stop = t->ticks.load();
    EXPECT_GT(at_stop, 0);
    // The next start runs a fresh context: the ticker of the ended run stays still,
    // and the new run drains at once.
    ASSERT_TRUE(pool.start());
    EXPECT_NE(&pool.get_io_context(), &t->timer.get_executor().context());
    EXPECT_FALSE(pool.serves(static_cast<boost::asio::io_context &>(t->timer.get_executor().context())));
    EXPECT_TRUE(pool.serves(pool.get_io_context()));
    // Two of its periods: a tick of the old run would show in this window.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(t->ticks.load(), at_stop);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(pool.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(250));
    pool.set_drain_limit(std::chrono::milliseconds(5000));
}

// A restart must run nothing of the run before: a handler still queued when the
// release gave up waiting would otherwise run after the next init, into objects the
// host has freed since.
TEST(IoContextPool, HandlersLeftAtAReleaseNeverRunAfterTheNextInit) {
    auto &pool = zvnet::io_context_pool::instance();
    pool.set_drain_limit(std::chrono::milliseconds(150));
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    auto client = std::make_shared<zv::http_post_client>("previous run");
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> busy;
    // The I/O thread is still inside a handler when the drain limit passes, so the
    // one behind it is still queued when the context stops.
    boost::asio::post(pool.get_io_context(), [&busy] {
        busy.set_value();
        // Busy past the drain limit: the work the release gives up on.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    boost::asio::post(pool.get_io_context(), [ran] { ran->store(true); });
    busy.get_future().wait();
    EXPECT_EQ(zvnet::frame_release(), 0);
    EXPECT_FALSE(ran->load());

    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    // In order: had the old handler stayed queued, it would run before this one.
    EXPECT_TRUE(pool.run_and_wait([] { return true; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ran->load());
    // An object of the ended run is still stopped without waiting for its old context.
    auto stopped = std::async(std::launch::async, [client] { client->stop("previous run"); });
    EXPECT_EQ(stopped.wait_for(testsupport::scaled(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_EQ(zvnet::frame_release(), 0);
    pool.set_drain_limit(std::chrono::milliseconds(5000));
}

struct status_log {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes; // guarded by m
    static void on_status(int code, void *user) {
        auto *s = static_cast<status_log *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->codes.push_back(code);
        s->cv.notify_all();
    }
    bool wait_code(int code) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); },
            std::chrono::seconds(15));
    }
    size_t count() {
        std::lock_guard<std::mutex> l(m);
        return codes.size();
    }
};

// A host that releases the library with a connection still logged in: the release
// gives up on the connection's pending reads, and after the next init the old
// session neither reports its device's end nor takes requests.
TEST(IoContextPool, AConnectionLeftAtAReleaseIsSilentAfterTheNextInit) {
    auto &pool = zvnet::io_context_pool::instance();
    pool.set_drain_limit(std::chrono::milliseconds(200));
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    status_log log;
    std::shared_ptr<ZVNetConnection> conn;
    {
        zvtest::FakeDevice dev({"--srp", "4", "--wire", "1"});
        ASSERT_TRUE(dev.ok());
        ZVNetConnectionParamV1 p{};
        p.base.address = "127.0.0.1";
        p.base.port = dev.port();
        p.base.user = "admin";
        p.base.password = "secret";
        p.base.user_data = &log;
        p.base.status_cb = &status_log::on_status;
        p.protocol = 1;
        p.has_real_protocol = 1;
        conn = zvnet::make_connection();
        ASSERT_TRUE(conn->Start(p, true));
        ASSERT_TRUE(log.wait_code(101));
        EXPECT_EQ(zvnet::frame_release(), 0);
    } // the device goes: its link ends while no run is there to see it
    const size_t at_release = log.count();
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    // A window for a late report of the old session: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log.count(), at_release);
    auto sent = std::async(std::launch::async, [conn] { return conn->SendMessage(1200, 0, "x"); });
    ASSERT_EQ(sent.wait_for(testsupport::scaled(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_FALSE(sent.get());
    conn->Stop(false);
    zvnet::unregister_connection(conn.get());
    EXPECT_EQ(log.count(), at_release);
    EXPECT_EQ(zvnet::frame_release(), 0);
    pool.set_drain_limit(std::chrono::milliseconds(5000));
}

TEST(IoContextPool, ReleaseFromAnIoThreadIsRefusedWithoutBlocking) {
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    auto &pool = zvnet::io_context_pool::instance();
    std::promise<int> result;
    auto fut = result.get_future();
    boost::asio::post(pool.get_io_context(), [&] { result.set_value(zvnet::frame_release()); });
    ASSERT_EQ(fut.wait_for(testsupport::scaled(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_EQ(fut.get(), -1);
    EXPECT_TRUE(pool.running());
    EXPECT_EQ(zvnet::frame_release(), 0);
    EXPECT_FALSE(pool.running());
}

TEST(IoContextPool, AThrowingHandlerDoesNotEndTheThread) {
    auto &pool = zvnet::io_context_pool::instance();
    ASSERT_TRUE(pool.start());
    boost::asio::post(pool.get_io_context(), [] { throw std::runtime_error("boom"); });
    std::promise<void> after;
    auto fut = after.get_future();
    boost::asio::post(pool.get_io_context(), [&] { after.set_value(); });
    EXPECT_EQ(fut.wait_for(testsupport::scaled(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_TRUE(pool.stop());
}

TEST(P2PTunnels, TypesMapToSingletons) {
    EXPECT_EQ(zvnet::tunnel_for_type(3), nullptr);
    EXPECT_EQ(zvnet::tunnel_for_type(0), nullptr);
    EXPECT_EQ(zvnet::tunnel_for_type(2), zvnet::CTutkP2PTunnel::Instance());
    EXPECT_EQ(zvnet::tunnel_for_type(24), zvnet::CZVP2PTunnel::Instance());
    // Both VV accessors give one instance, which keeps the type last given.
    zvnet::CP2PTunnel *vv = zvnet::tunnel_for_type(7);
    EXPECT_EQ(zvnet::tunnel_for_type(5), vv);
    EXPECT_EQ(zvnet::CVVSeeP2PTunnel::Instance(), vv);
    EXPECT_EQ(zvnet::CVVSeeP2PTunnel::Instance(7)->vv_type(), 7);
    EXPECT_FALSE(vv->initialised()); // no agent library beside this program
    EXPECT_EQ(zvnet::CShangYunP2PTunnel_V2::Instance(), zvnet::CShangYunP2PTunnel_V2::Instance());
    EXPECT_EQ(zvnet::CStubP2PTunnel::Instance(), zvnet::CStubP2PTunnel::Instance());
}

} // namespace
