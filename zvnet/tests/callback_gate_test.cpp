// The gate every callback to a caller passes: a close from another thread waits for the
// callbacks in progress and none starts after it; a close from inside a callback, from
// two callbacks at once, or on an I/O thread a callback waits for, returns at once.
#include "base/callback_gate.h"
#include "base/io_context_pool.h"
#include "test_time.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvnet::callback_gate;

// True when f returned within the (scaled) limit; f then runs on in the background.
template <class F> bool returns_within(F f, std::chrono::milliseconds limit, std::future<void> &done) {
    done = std::async(std::launch::async, std::move(f));
    return done.wait_for(zvtest::scaled(limit)) == std::future_status::ready;
}

TEST(CallbackGate, ACloseFromAnotherThreadWaitsForTheCallbacksInProgressAndNoneStartsAfterIt) {
    for (int round = 0; round < 20; ++round) {
        callback_gate gate;
        std::atomic<int> inside{0}, after{0};
        std::atomic<bool> closed{false}, go{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t)
            callers.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                while (gate.pass([&] {
                    if (closed.load())
                        ++after;
                    ++inside;
                    std::this_thread::sleep_for(100us);
                    --inside;
                })) {
                }
            });
        go = true;
        std::this_thread::sleep_for(2ms);
        gate.close();
        closed = true;
        EXPECT_EQ(inside.load(), 0) << "a callback still ran when the close returned";
        for (auto &c : callers)
            c.join();
        EXPECT_EQ(after.load(), 0) << "a callback started after the close returned";
        EXPECT_TRUE(gate.closed());
        EXPECT_FALSE(gate.pass([] { ADD_FAILURE() << "ran through a closed gate"; }));
    }
}

// The close that waited is the last word: the owner frees the gate at once, while the
// callback it waited for is only just leaving (AddressSanitizer sees a late touch).
TEST(CallbackGate, TheGateMayBeFreedAsSoonAsTheCloseThatWaitedReturned) {
    for (int round = 0; round < 200; ++round) {
        auto gate = std::make_unique<callback_gate>();
        std::atomic<bool> in{false};
        std::thread caller([&, g = gate.get()] { g->pass([&] { in = true; }); });
        while (!in.load())
            std::this_thread::yield();
        gate->close();
        gate.reset();
        caller.join();
    }
}

TEST(CallbackGate, ACloseFromInsideOneOfItsCallbacksMarksItAndReturns) {
    callback_gate gate;
    std::future<void> done;
    int ran = 0;
    EXPECT_TRUE(returns_within(
        [&] {
            gate.pass([&] {
                ++ran;
                // Nested: a callback that reaches the caller from inside another one.
                gate.pass([&] {
                    ++ran;
                    gate.close();
                });
                EXPECT_FALSE(gate.pass([&] { ++ran; }));
            });
        },
        3000ms, done));
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(gate.closed());
    done.wait();
}

// Two callbacks of one task on two threads, each stopping the task: neither waits for
// the other.
TEST(CallbackGate, TwoCallbacksThatCloseTheirGateAtOnceBothReturn) {
    callback_gate gate;
    std::atomic<int> in{0};
    auto closer = [&] {
        gate.pass([&] {
            ++in;
            while (in.load() < 2)
                std::this_thread::yield();
            gate.close();
        });
    };
    auto a = std::async(std::launch::async, closer), b = std::async(std::launch::async, closer);
    const auto limit = zvtest::scaled(3000ms);
    EXPECT_EQ(a.wait_for(testsupport::scaled(limit)), std::future_status::ready)
        << "the two closes wait for each other";
    EXPECT_EQ(b.wait_for(testsupport::scaled(limit)), std::future_status::ready)
        << "the two closes wait for each other";
}

// A callback that waits for a close running on an I/O thread (a stop issued from a
// callback of the connection): that close must not wait for the callback in turn. A
// close elsewhere still waits for it.
TEST(CallbackGate, ACloseOnAnIoThreadWaitsForNoCallbackAndOneElsewhereStillDoes) {
    zvnet::io_context_pool &pool = zvnet::io_context_pool::instance();
    const bool started = pool.start();
    callback_gate gate;
    std::promise<void> closed;
    std::future<void> closed_f = closed.get_future();
    bool returned = false;
    gate.pass([&] {
        boost::asio::post(pool.get_io_context(), [&] {
            gate.close();
            closed.set_value();
        });
        returned = closed_f.wait_for(zvtest::scaled(3000ms)) == std::future_status::ready;
    });
    EXPECT_TRUE(returned) << "the close on the I/O thread waited for the callback that waits for it";
    closed_f.wait();
    EXPECT_FALSE(gate.pass([] {}));

    callback_gate other;
    std::atomic<bool> in{false}, leave{false};
    std::thread caller([&] {
        other.pass([&] {
            in = true;
            while (!leave.load())
                std::this_thread::yield();
        });
    });
    while (!in.load())
        std::this_thread::yield();
    std::future<void> done;
    EXPECT_FALSE(returns_within([&] { other.close(); }, 100ms, done)) << "a close returned under a callback";
    leave = true;
    done.wait();
    caller.join();
    if (started)
        pool.stop();
}

} // namespace
