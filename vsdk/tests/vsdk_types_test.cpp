#include "vsdk/api/VSDK.h"

#include <cstddef>
#include <gtest/gtest.h>

// The byte layouts callers and backends rely on.
TEST(VsdkTypes, FixedLayouts) {
    EXPECT_EQ(sizeof(VSDK_DateTime), 10u);
    EXPECT_EQ(offsetof(VSDK_DateTime, month), 2u);
    EXPECT_EQ(offsetof(VSDK_DateTime, day), 3u);
    EXPECT_EQ(offsetof(VSDK_DateTime, hour), 5u);
    EXPECT_EQ(offsetof(VSDK_DateTime, second), 7u);
    EXPECT_EQ(offsetof(VSDK_DateTime, reserved8), 8u);
    EXPECT_EQ(sizeof(VSDK_DeviceIpInfo), 20u);
    EXPECT_EQ(sizeof(VSDK_StorageDisk), 32u);
    EXPECT_EQ(sizeof(VSDK_STD_Status), 8u);
}

TEST(VsdkTypes, Defaults) {
    VSDK_Result r;
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.subcode, 0);
    EXPECT_EQ(r.flag, 0);
    VSDK_GeneralDeviceInfo g;
    EXPECT_EQ(g.firmwareDate, "2000-01-01");
    EXPECT_EQ(g.udid, 0);
    EXPECT_EQ(VSDK_ERR_MOTION_SETTINGS, 66);
    EXPECT_EQ(VSDK_ERR_LOGIN_CREDENTIALS, 17);
}
