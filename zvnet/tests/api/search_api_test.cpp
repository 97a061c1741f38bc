#include "ZVNet.h"

#include <gtest/gtest.h>

namespace {

int count_calls(const SearchDevRsp *, void *user) {
    ++*static_cast<int *>(user);
    return 0;
}

TEST(ZVNetSearchApi, BadArgumentsAreRefusedWithoutEffect) {
    ZVNetSearchDev(nullptr);
    ZVNetSearchDevPoint2Point(nullptr);
    EXPECT_EQ(ZVNetStartSearchDevice(nullptr), nullptr);
    EXPECT_EQ(ZVNetSetNewDevInfoEx(nullptr), 0);
    EXPECT_EQ(ZVNetSetNewDevInfo(nullptr), 0);
    ZVNetStopSearchDevice(nullptr);
    ZVNetSearchDevice *none = nullptr;
    ZVNetStopSearchDevice(&none);
    // A handle that is not one of ours is left alone.
    int fake = 0;
    auto *foreign = reinterpret_cast<ZVNetSearchDevice *>(&fake);
    ZVNetStopSearchDevice(&foreign);
    EXPECT_EQ(foreign, reinterpret_cast<ZVNetSearchDevice *>(&fake));

    int calls = 0;
    ZVNetStartSearchDeviceParam p{};
    p.callback = &count_calls;
    p.user = &calls;
    EXPECT_EQ(ZVNetStartSearchDevice(&p), nullptr); // library not started
    ZVNetSearchDevPoint2PointParam r{};
    r.callback = &count_calls;
    r.user = &calls;
    std::snprintf(r.first_addr, sizeof r.first_addr, "10.0.0.9");
    std::snprintf(r.last_addr, sizeof r.last_addr, "10.0.0.1");
    ZVNetSearchDevPoint2Point(&r); // end before start: only the end call, at once
    EXPECT_EQ(calls, 1);
}

} // namespace
