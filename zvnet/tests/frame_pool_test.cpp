#include "base/frame.h"
#include "base/io_context_pool.h"
#include "base/p2p_tunnel.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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
        ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_NE(done.get(), std::this_thread::get_id());
        EXPECT_EQ(ran.load(), 100);
        // Run-and-wait: inline on the I/O thread, posted from elsewhere.
        EXPECT_TRUE(pool.run_and_wait([&] { return pool.on_io_thread(0); }));
        EXPECT_FALSE(pool.on_io_thread(0));
        // Stop lets queued work finish.
        auto timer = std::make_shared<boost::asio::steady_timer>(pool.get_io_context(), std::chrono::milliseconds(50));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(pool.stop());
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(pool.running());
    const int at_stop = t->ticks.load();
    EXPECT_GT(at_stop, 0);
    // The next start runs what was left queued, and stops cleanly once it is cancelled.
    ASSERT_TRUE(pool.start());
    for (int i = 0; i < 100 && t->ticks.load() == at_stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(t->ticks.load(), at_stop);
    pool.run_and_wait([&] { t->timer.cancel(); });
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(pool.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(250));
    pool.set_drain_limit(std::chrono::milliseconds(5000));
}

TEST(IoContextPool, ReleaseFromAnIoThreadIsRefusedWithoutBlocking) {
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    auto &pool = zvnet::io_context_pool::instance();
    std::promise<int> result;
    auto fut = result.get_future();
    boost::asio::post(pool.get_io_context(), [&] { result.set_value(zvnet::frame_release()); });
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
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
    EXPECT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(pool.stop());
}

TEST(P2PTunnels, TypesMapToSingletons) {
    EXPECT_EQ(zvnet::tunnel_for_type(3), nullptr);
    EXPECT_EQ(zvnet::tunnel_for_type(0), nullptr);
    EXPECT_EQ(zvnet::tunnel_for_type(2), zvnet::CTutkP2PTunnel::Instance());
    EXPECT_EQ(zvnet::tunnel_for_type(24), zvnet::CZVP2PTunnel::Instance());
    // 7 then 5: one VV tunnel, keeping the type it was created with.
    zvnet::CP2PTunnel *vv = zvnet::tunnel_for_type(7);
    EXPECT_EQ(zvnet::tunnel_for_type(5), vv);
    EXPECT_EQ(zvnet::CVVSeeP2PTunnel::Instance(5)->vv_type(), 7);
    EXPECT_FALSE(vv->initialised()); // no vendor library here
    zvnet::P2PTunnelRequest req{};
    EXPECT_EQ(vv->StartGetIPAndPortCopy(&req), 0);
    EXPECT_EQ(vv->StopGetIPAndPort(99), 1);
    EXPECT_EQ(zvnet::CShangYunP2PTunnel_V2::Instance()->StartGetIPAndPortCopy(&req), 0);
}

} // namespace
