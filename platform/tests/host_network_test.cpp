/*
 * Checks the route table and resolver parsers on fixed texts, then reads the addresses and routes
 * of the running machine. Only that last test depends on the host, so it asks for no more than a
 * loopback address and a readable route table.
 */
#include "platform/host_network.h"

#include <gtest/gtest.h>

namespace {

TEST(HostNetwork, RouteTableText) {
    const std::string text =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0100A8C0\t0003\t0\t0\t25\t00000000\t0\t0\t0\n"
        "eth1\t00000000\tFE01A8C0\t0003\t0\t0\t10\t00000000\t0\t0\t0\n"
        "broken line\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const auto routes = platform::parseRouteTable(text);
    // Of five lines, the heading and the broken one are skipped without ending the parse.
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0].gateway, 0x0100A8C0u); // 192.168.0.1 in network order
    EXPECT_EQ(routes[1].metric, 10u);
    EXPECT_EQ(routes[2].mask, 0x00FFFFFFu);
    EXPECT_EQ(routes[2].interfaceName, "eth0");
}

TEST(HostNetwork, ResolvConfText) {
    const auto servers = platform::parseResolvConf(
        "# comment\nsearch example.com\nnameserver 192.168.0.1\n  nameserver\t8.8.8.8  \n"
        "nameserver ::1\nnameserver bogus\nnameserver 192.168.0.1\n");
    // Order and the duplicate are kept; the IPv6 address and the malformed entry are dropped.
    EXPECT_EQ(servers, (std::vector<std::string>{"192.168.0.1", "8.8.8.8", "192.168.0.1"}));
}

TEST(HostNetwork, LoopbackIsListed) {
    std::vector<platform::Ipv4AdapterAddress> addresses;
    ASSERT_TRUE(platform::readIpv4Addresses(addresses));
    bool loopback = false;
    for (const auto &a : addresses)
        loopback |= a.address == 0x0100007Fu && a.mask == 0x000000FFu && a.interfaceIndex != 0;
    EXPECT_TRUE(loopback);
    std::vector<platform::Ipv4Route> routes;
    EXPECT_TRUE(platform::readIpv4Routes(routes));
}

} // namespace
