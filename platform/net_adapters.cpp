/*
 * Lists the host's IPv4 addresses as dotted text, either from its running interfaces or by
 * resolving its own name. Both functions walk a list allocated by the C library, keep the first of
 * equal addresses in list order and free the list. A failed system call gives an empty vector.
 */
#include "platform/net_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {
std::string dotted(const sockaddr_in *a) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return buf;
}
} // namespace

std::vector<std::string> ipv4AdapterAddresses() {
    std::vector<std::string> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test comes first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        std::string a = dotted(reinterpret_cast<const sockaddr_in *>(i->ifa_addr));
        if (a != "127.0.0.1" && std::find(out.begin(), out.end(), a) == out.end())
            out.push_back(a);
    }
    freeifaddrs(list);
    return out;
}

std::vector<std::string> hostNameIPv4Addresses() {
    std::vector<std::string> out;
    char name[1024] = {};
    // One byte is held back so that a truncated name still ends in zero.
    if (gethostname(name, sizeof name - 1) != 0)
        return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Fixing one socket type keeps getaddrinfo from repeating each address per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0)
        return out;
    for (addrinfo *r = res; r; r = r->ai_next) {
        std::string a = dotted(reinterpret_cast<const sockaddr_in *>(r->ai_addr));
        if (std::find(out.begin(), out.end(), a) == out.end())
            out.push_back(a);
    }
    freeaddrinfo(res);
    return out;
}

} // namespace platform
