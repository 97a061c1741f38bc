#include "platform/net_interfaces.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

TEST(NetInterfaces, ListsTheLoopbackAddress) {
    const auto list = platform::listIpv4Interfaces();
    bool found = false;
    for (const auto &iface : list) {
        if (iface.address == htonl(INADDR_LOOPBACK)) {
            found = true;
            EXPECT_TRUE(iface.loopback);
            EXPECT_TRUE(iface.up);
            EXPECT_NE(iface.index, 0u);
            EXPECT_EQ(iface.netmask, htonl(0xff000000u));
        }
    }
    EXPECT_TRUE(found);
}

TEST(NetInterfaces, FormatsDottedText) {
    EXPECT_EQ(platform::ipv4ToString(htonl(0xc0a80101u)), "192.168.1.1");
    EXPECT_EQ(platform::ipv4ToString(0xffffffffu), "255.255.255.255");
}

} // namespace
