/*
 * Turns the kernel's interface list into plain records that outlive it, one per IPv4 address, and
 * formats such addresses as text. Interfaces that are down or loopback are kept and flagged, so
 * the caller does the filtering.
 */
#include "platform/net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::vector<Ipv4Interface> listIpv4Interfaces() {
    std::vector<Ipv4Interface> result;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs *it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        Ipv4Interface iface;
        iface.name = it->ifa_name ? it->ifa_name : "";
        iface.index = if_nametoindex(iface.name.c_str());
        iface.address = reinterpret_cast<const sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr;
        if (it->ifa_netmask)
            iface.netmask = reinterpret_cast<const sockaddr_in *>(it->ifa_netmask)->sin_addr.s_addr;
        iface.up = (it->ifa_flags & IFF_UP) != 0;
        iface.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        iface.canBroadcast = (it->ifa_flags & IFF_BROADCAST) != 0;
        // The broadcast address shares its storage with a point-to-point peer's address, so the
        // flag must be checked before it is read.
        if (iface.canBroadcast && it->ifa_broadaddr)
            iface.broadcast = reinterpret_cast<const sockaddr_in *>(it->ifa_broadaddr)->sin_addr.s_addr;
        result.push_back(std::move(iface));
    }
    freeifaddrs(list);
    return result;
}

std::string ipv4ToString(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    if (!inet_ntop(AF_INET, &in, text, sizeof text))
        return {};
    return text;
}

} // namespace platform
