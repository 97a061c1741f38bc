#pragma once
// Stand-in for the adapter list and the host-name lookup of the original platform.
#include <string>
#include <vector>

namespace platform {

// Every IPv4 unicast address of every adapter that is up, in dotted form, except
// "127.0.0.1" (from getifaddrs).
std::vector<std::string> ipv4AdapterAddresses();

// The IPv4 addresses the host name resolves to; empty when it does not resolve.
std::vector<std::string> hostNameIPv4Addresses();

} // namespace platform
