/*
 * Turns the kernel's route table, the interface address list and the resolver configuration into
 * plain vectors of IPv4 entries. For routes and DNS servers a reader loads the whole file into a
 * string and hands it to a parser that can equally be given any other text. No state is kept
 * between calls.
 */
#include "platform/host_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

namespace platform {

std::vector<Ipv4Route> parseRouteTable(const std::string &text) {
    std::vector<Ipv4Route> routes;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, dest, gateway, flags, refCnt, use, metric, mask;
        // Eight columns are needed, up to the mask; later ones are ignored, and a blank or short
        // line is skipped.
        if (!(fields >> name >> dest >> gateway >> flags >> refCnt >> use >> metric >> mask))
            continue;
        try {
            Ipv4Route route;
            route.interfaceName = name;
            // The kernel prints the in-memory value, so the hex text is network order.
            route.destination = static_cast<uint32_t>(std::stoul(dest, nullptr, 16));
            route.gateway = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
            route.metric = static_cast<uint32_t>(std::stoul(metric, nullptr, 10));
            // On a little-endian machine 00FFFFFF is stored as the bytes FF FF FF 00, a 24-bit
            // mask in network order.
            route.mask = static_cast<uint32_t>(std::stoul(mask, nullptr, 16));
            // Asked of the running system rather than read from the text; it is 0 when no
            // interface has that name now.
            route.interfaceIndex = if_nametoindex(name.c_str());
            routes.push_back(route);
        } catch (const std::exception &) {
            // A line that is not numbers is not a route.
        }
    }
    return routes;
}

bool readIpv4Routes(std::vector<Ipv4Route> &routes) {
    std::ifstream file("/proc/net/route");
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    // Replaced only after the file has opened, so a failure leaves the caller's list as it was.
    routes = parseRouteTable(text.str());
    return true;
}

bool readIpv4Addresses(std::vector<Ipv4AdapterAddress> &addresses) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    addresses.clear();
    for (const ifaddrs *it = list; it; it = it->ifa_next) {
        // Interfaces without an address have a null pointer here, and the family must be checked
        // before the cast to sockaddr_in below. An interface with two IPv4 addresses gives two
        // entries.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        Ipv4AdapterAddress entry;
        entry.interfaceName = it->ifa_name ? it->ifa_name : "";
        entry.interfaceIndex = if_nametoindex(entry.interfaceName.c_str());
        entry.address = reinterpret_cast<const sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr;
        if (it->ifa_netmask)
            entry.mask = reinterpret_cast<const sockaddr_in *>(it->ifa_netmask)->sin_addr.s_addr;
        addresses.push_back(entry);
    }
    freeifaddrs(list);
    return true;
}

std::vector<std::string> parseResolvConf(const std::string &text) {
    std::vector<std::string> servers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string keyword, value;
        if (!(fields >> keyword >> value) || keyword != "nameserver")
            continue;
        in_addr parsed{};
        // Only a complete dotted IPv4 address passes, so IPv6 servers and host names are left out.
        if (inet_pton(AF_INET, value.c_str(), &parsed) == 1)
            servers.push_back(value);
    }
    return servers;
}

std::vector<std::string> readDnsServers(const std::string &path) {
    std::ifstream file(path);
    // An unreadable file and one without IPv4 servers look the same to the caller.
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parseResolvConf(text.str());
}

} // namespace platform
