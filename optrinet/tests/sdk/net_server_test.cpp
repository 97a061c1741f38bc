// The listener registry: one server of a kind, started and stopped through it.
#include <gtest/gtest.h>

#include <atomic>

#include "core/sdk/net_server.h"

namespace {

// Namespace-scope counters, because Make is passed as a plain function pointer and has no user
// argument through which to report a call.
std::atomic<int> made{0}, freed{0};
std::atomic<bool> failStart{false};

// Starts with one reference, the maker's, and deletes itself when the last is given back, so it
// has to live on the heap.
struct Server : CNetServer {
    std::atomic<int32_t> refs{1};
    void *callback = nullptr;
    bool Start(int32_t port) override { return !failStart && port >= 0; }
    void SetCallback(void *cb, void *) override { callback = cb; }
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override {
        // The count is kept in a local because the object may be deleted before the return;
        // reading refs again there would touch freed memory.
        const int32_t left = --refs;
        if (left == 0) {
            ++freed;
            delete this;
        }
        return left;
    }
    void HeartbeatTick() override {}
};

CNetServer *Make(int32_t, ISessionHost *) {
    ++made;
    return new Server;
}

TEST(NetServerMapTest, OneServerOfAKind) {
    NetServerMap map;
    int tag = 0;
    EXPECT_FALSE(map.StartNetServer(kNetServerAlarmCenter, 1, &tag, nullptr, nullptr))
        << "no maker: no server";
    map.SetMaker(&Make);
    EXPECT_EQ(map.FindNetServer(), nullptr);
    EXPECT_TRUE(map.StartNetServer(kNetServerAlarmCenter, 1, &tag, nullptr, nullptr));
    EXPECT_FALSE(map.StartNetServer(kNetServerAlarmCenter, 1, &tag, nullptr, nullptr));
    EXPECT_EQ(made.load(), 1) << "a running kind is refused before anything is made";
    EXPECT_EQ(map.FindNetServer(), nullptr) << "only the active-registration kind is found";
    EXPECT_TRUE(map.StartNetServer(kNetServerActiveRegistration, 2, &tag, nullptr, nullptr));
    CNetServer *found = map.FindNetServer();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<Server *>(found)->callback, &tag);
    // Gives back the reference that came with the lookup; otherwise the count could not reach zero
    // when the map lets go.
    found->Release();
    EXPECT_TRUE(map.StartNetServer(7, 3, &tag, nullptr, nullptr)) << "an unknown kind starts nothing";
    // One for each started kind: kind 7 reported success without calling the maker.
    EXPECT_EQ(made.load(), 2);

    EXPECT_TRUE(map.StopNetServer(kNetServerAlarmCenter));
    EXPECT_FALSE(map.StopNetServer(kNetServerAlarmCenter));
    // The alarm server alone is gone; the active-registration one is still running.
    EXPECT_EQ(freed.load(), 1);
    failStart = true;
    EXPECT_FALSE(map.StartNetServer(kNetServerAlarmCenter, 1, &tag, nullptr, nullptr));
    EXPECT_EQ(freed.load(), 2) << "a server that cannot start is released";
    failStart = false;
}

} // namespace
