#pragma once
// The PC's own IPv4 network, read from the kernel, in place of the IP Helper API:
// routes from /proc/net/route, adapter addresses from getifaddrs, DNS servers from
// /etc/resolv.conf. Addresses are in network order (first octet in the least
// significant byte), as the kernel and the client keep them.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Ipv4Route {
    std::string interfaceName;
    unsigned interfaceIndex = 0;
    uint32_t destination = 0;
    uint32_t gateway = 0;
    uint32_t mask = 0;
    uint32_t metric = 0;
};

struct Ipv4AdapterAddress {
    std::string interfaceName;
    unsigned interfaceIndex = 0;
    uint32_t address = 0;
    uint32_t mask = 0;
};

// Parses the text of /proc/net/route (header line first); malformed lines are skipped.
std::vector<Ipv4Route> parseRouteTable(const std::string &text);
// The routes of this network namespace; false when the table cannot be read.
bool readIpv4Routes(std::vector<Ipv4Route> &routes);

// Every IPv4 address of every adapter, in the kernel's order.
bool readIpv4Addresses(std::vector<Ipv4AdapterAddress> &addresses);

// The IPv4 "nameserver" entries of a resolv.conf text, in order, as dotted texts.
std::vector<std::string> parseResolvConf(const std::string &text);
// The same for a file (default /etc/resolv.conf); empty when it cannot be read.
std::vector<std::string> readDnsServers(const std::string &path = "/etc/resolv.conf");

} // namespace platform
