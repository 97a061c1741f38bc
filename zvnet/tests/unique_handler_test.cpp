// The one handler type the sessions' asynchronous steps are handed as: it calls the lambda
// with the operation's arguments, keeps a session-sized lambda inside itself (so a step
// allocates nothing more than before) and a larger one on the heap, and destroys what it
// holds exactly once, whether called, moved, overwritten or dropped uncalled.
#include "base/async_io.h"
#include "base/unique_handler.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <array>
#include <memory>

namespace {

using boost::system::error_code;
using zvnet::unique_handler;

// A callable that tells where it lives, and keeps its owner's count of live copies.
template <size_t Pad> struct where_am_i {
    std::shared_ptr<int> owner;
    std::array<char, Pad> pad{};
    const void *operator()(const error_code &, std::size_t) { return this; }
};
using session_sized = where_am_i<2 * sizeof(std::shared_ptr<int>)>; // three shared pointers' worth
using oversized = where_am_i<256>;                                  // a request carried along
using where_handler = unique_handler<const void *(const error_code &, std::size_t)>;

TEST(UniqueHandler, ASessionSizedLambdaStaysInsideAndALargerOneOnTheHeap) {
    struct row {
        const char *name;
        bool inline_expected;
        where_handler (*make)(std::shared_ptr<int>);
    };
    const row rows[] = {
        {"session sized", true,
         [](std::shared_ptr<int> o) { return where_handler(session_sized{std::move(o)}); }},
        {"oversized", false, [](std::shared_ptr<int> o) { return where_handler(oversized{std::move(o)}); }},
    };
    for (const auto &r : rows) {
        auto owner = std::make_shared<int>(0);
        auto first = r.make(owner);
        const void *before = first(error_code(), 0);
        auto second = std::move(first);
        EXPECT_FALSE(first) << r.name;
        const void *after = second(error_code(), 0);
        // Kept inside, the lambda moves with the handler; on the heap it stays where it is.
        EXPECT_EQ(before != after, r.inline_expected) << r.name;
        EXPECT_EQ(owner.use_count(), 2) << r.name << ": one live copy, in the handler";
        second = where_handler();
        EXPECT_EQ(owner.use_count(), 1) << r.name << ": overwriting destroyed it";
    }
}

TEST(UniqueHandler, CallsWithTheArgumentsAndDestroysWhatItHoldsOnce) {
    auto owner = std::make_shared<int>(0);
    error_code seen;
    std::size_t count = 0;
    {
        auto token = std::make_unique<int>(7); // move-only captures are fine
        zvnet::async_io::io_handler h(
            [owner, t = std::move(token), &seen, &count](const error_code &ec, std::size_t n) {
                seen = ec;
                count = n + static_cast<std::size_t>(*t);
            });
        zvnet::async_io::io_handler other([owner](const error_code &, std::size_t) {});
        EXPECT_EQ(owner.use_count(), 3);
        other = std::move(h); // the other's lambda goes, h's moves over
        EXPECT_EQ(owner.use_count(), 2);
        other(boost::asio::error::operation_aborted, 5);
        EXPECT_EQ(owner.use_count(), 2) << "a call leaves the lambda to its handler's end";
    }
    EXPECT_EQ(seen, boost::asio::error::operation_aborted);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(owner.use_count(), 1);

    unique_handler<int(int)> twice([](int x) { return 2 * x; });
    EXPECT_EQ(twice(21), 42);
    EXPECT_FALSE(unique_handler<int(int)>());
}

TEST(UniqueHandler, AStepThatNeverRunsLetsItsSessionGoWithTheContext) {
    auto session = std::make_shared<int>(0);
    std::weak_ptr<int> watch = session;
    {
        boost::asio::io_context io;
        boost::asio::steady_timer timer(io, std::chrono::hours(1));
        zvnet::async_io::wait(timer, [session](const error_code &) { ADD_FAILURE() << "the wait ran"; });
        session.reset();
        EXPECT_FALSE(watch.expired()) << "the pending wait keeps its session";
    }
    EXPECT_TRUE(watch.expired()) << "the context's end destroyed the wait's handler";
}

} // namespace
