#pragma once
// The host's IPv4 interfaces, in place of the adapter and route tables of the
// original platform. Read only: nothing here changes the host's network.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Ipv4Interface {
    std::string name;       // kernel name, e.g. "eth0"
    unsigned index = 0;     // kernel interface index
    uint32_t address = 0;   // network byte order
    uint32_t netmask = 0;   // network byte order
    uint32_t broadcast = 0; // network byte order; 0 when the interface has none
    bool up = false;
    bool loopback = false;
    bool canBroadcast = false;
};

// Every IPv4 address of every interface, in the order the kernel lists them.
// An interface with two addresses appears twice. Empty when the list cannot be read.
std::vector<Ipv4Interface> listIpv4Interfaces();

// Dotted text of an address in network byte order.
std::string ipv4ToString(uint32_t address);

} // namespace platform
