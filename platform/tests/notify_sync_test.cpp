/*
 * Exercises message delivery, events, the semaphore and the work-item pool across threads. Events
 * and a semaphore tell a test that another thread has reached a given point, mostly with waits of
 * up to five seconds, so that a lost wake-up fails a check instead of hanging the run. Handlers
 * and work items capture the test's locals by reference, so on the passing path a test
 * unregisters, joins or waits for them before those locals go.
 */
#include "platform/sync.h"
#include "platform/window_message.h"
#include "platform/work_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(WindowMessage, DeliversInOrderWithTheValuesPosted) {
    std::mutex m;
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> got;
    platform::ManualResetEvent all;
    constexpr int kCount = 2000;
    platform::HWND w = platform::registerMessageReceiver([&](uint32_t msg, uintptr_t wp, intptr_t lp) {
        std::lock_guard<std::mutex> lock(m);
        got.emplace_back(msg, wp, lp);
        // Set after the last append, so once the wait returns the test can read the vector without
        // the mutex: nothing more is posted to this receiver.
        if (got.size() == kCount)
            all.set();
    });
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(platform::PostMessageA(w, 0x400 + 1, uintptr_t(i), intptr_t(-i)));
    ASSERT_TRUE(all.wait(5000));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(got[size_t(i)], std::make_tuple(0x401u, uintptr_t(i), intptr_t(-i)));
    EXPECT_TRUE(platform::unregisterMessageReceiver(w));
    // Stale and foreign handles are refused, never followed.
    EXPECT_FALSE(platform::PostMessageA(w, 1, 2, 3));
    EXPECT_FALSE(platform::unregisterMessageReceiver(w));
    EXPECT_FALSE(platform::PostMessageA(nullptr, 1, 2, 3));
    // A real, non-null address that was never handed out as a handle; it has to fail the lookup
    // like any unknown value.
    int local = 0;
    EXPECT_FALSE(platform::PostMessageA(&local, 1, 2, 3));
    platform::HWND w2 = platform::registerMessageReceiver({});
    EXPECT_NE(w2, w); // handles are not reused
    EXPECT_TRUE(platform::unregisterMessageReceiver(w2));
}

// The first message holds its handler until release is set, so 100 posts within a second show that
// posting doesn't wait for handling.
TEST(WindowMessage, SlowReceiverNeverBlocksThePoster) {
    platform::ManualResetEvent release, entered;
    std::atomic<int> seen{0};
    platform::HWND w = platform::registerMessageReceiver([&](uint32_t, uintptr_t, intptr_t) {
        entered.set();
        release.wait(5000);
        ++seen;
    });
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        platform::PostMessageA(w, 1, 0, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Unregistering from the receiver's own handler is refused rather than deadlocking.
    std::atomic<int> self_result{-1};
    // Declared before the handler that captures it by reference; the message is posted only after
    // the assignment, so the handler reads the finished handle.
    platform::HWND w2 = nullptr;
    platform::ManualResetEvent done;
    w2 = platform::registerMessageReceiver([&](uint32_t, uintptr_t, intptr_t) {
        self_result = platform::unregisterMessageReceiver(w2) ? 1 : 0;
        done.set();
    });
    platform::PostMessageA(w2, 1, 0, 0);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(self_result.load(), 0);
    // The refusal left the receiver registered, so the same call from this thread now succeeds.
    EXPECT_TRUE(platform::unregisterMessageReceiver(w2));
    // The first message is being handled; the rest are still queued.
    ASSERT_TRUE(entered.wait(5000));
    // Must come before unregistering, which joins the delivery thread and would otherwise sit out
    // the handler's own five-second wait.
    release.set();
    EXPECT_TRUE(platform::unregisterMessageReceiver(w)); // pending messages are dropped
    // The join lets the handler in progress finish, so at least one is counted; how many more ran
    // before the queue was cleared depends on timing.
    EXPECT_GE(seen.load(), 1);
}

TEST(Sync, ManualResetEventStaysSetUntilReset) {
    platform::ManualResetEvent e;
    EXPECT_FALSE(e.wait(10));
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        e.set();
    });
    EXPECT_TRUE(e.wait(5000));
    t.join();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0)); // still set for every waiter
    e.reset();
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(0));
}

TEST(Sync, AutoResetEventLetsOneWaiterPassPerSet) {
    platform::AutoResetEvent e;
    EXPECT_FALSE(e.wait(10));
    e.set();
    e.set(); // no count: two sets before a wait are one
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        e.set();
    });
    EXPECT_TRUE(e.wait(5000));
    t.join();
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

// Repeated 200 times because the risky moment is short: the waiter can wake and destroy the event
// while the setter is still on its way out of set().
TEST(Sync, ManualResetEventMayBeDestroyedByTheWaiterItReleased) {
    for (int i = 0; i < 200; ++i) {
        auto e = std::make_unique<platform::ManualResetEvent>();
        std::thread t([raw = e.get()] { raw->set(); });
        e->wait();
        e.reset(); // the setter may still be inside set()
        t.join();
    }
}

TEST(Sync, SemaphoreCountsAndCaps) {
    platform::Semaphore s(0, 3);
    EXPECT_FALSE(s.wait(10));
    EXPECT_TRUE(s.release(2));
    // The count is 2, and 2 + 2 = 4 exceeds 3, so the whole release is refused; releasing 1
    // afterwards still fits and gives 3.
    EXPECT_FALSE(s.release(2)); // would pass the maximum
    EXPECT_FALSE(s.release(0));
    EXPECT_TRUE(s.release(1));
    EXPECT_EQ(s.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
}

TEST(WorkItems, RunConcurrentlyAndAreJoined) {
    platform::WorkItemPool pool;
    platform::Semaphore started(0, 100);
    platform::ManualResetEvent go;
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(pool.queue([&] {
            started.release();
            go.wait(5000);
            ++finished;
        }));
    // Each item blocks on go right after its release, so eight starts can be counted only if eight
    // items run at once.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(started.wait(5000)); // long items each get their own thread
    EXPECT_EQ(pool.running(), 8u);
    EXPECT_FALSE(pool.waitAll(20ms));
    go.set();
    EXPECT_TRUE(pool.waitAll(5s));
    EXPECT_EQ(finished.load(), 8);
    EXPECT_EQ(pool.running(), 0u);
    EXPECT_FALSE(pool.queue({}));
    ASSERT_TRUE(pool.queue([] { throw 1; })); // an escaping exception ends only its item
    EXPECT_TRUE(pool.waitAll(5s));
    EXPECT_TRUE(platform::QueueLongWorkItem([] {}));
    EXPECT_TRUE(platform::longWorkItems().waitAll(5s));
}

} // namespace
