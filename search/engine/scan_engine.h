#pragma once
// The requesting side of the LAN search exchange: sockets, sending, waiting for
// answers. Every call works on the calling thread and closes what it opened.
#include "engine/protocol.h"
#include "platform/net_interfaces.h"

#include <functional>
#include <string>
#include <vector>

namespace vsdksearch {

using ScanCallback = void (*)(std::string json, void *user);
using InterfaceList = std::function<std::vector<platform::Ipv4Interface>()>;

// Where requests go and answers come from. The library's exports use the
// defaults; tests point them at loopback or at a namespace of their own.
struct Settings {
    uint32_t commandAddress = 0xffffffffu; // network byte order; limited broadcast
    uint16_t commandPort = SEARCH_COMMAND_PORT;
    uint16_t replyPort = SEARCH_REPLY_PORT;
    // The interfaces a broadcast is sent through, one datagram each; empty means
    // one send the kernel routes.
    InterfaceList interfaces;
    int commandTimeoutMs = 5000;
    int sliceMs = 500;
};

// Defaults: the up, broadcast-capable, non-loopback IPv4 interfaces of the host.
const Settings &default_settings();
std::vector<platform::Ipv4Interface> broadcast_interfaces();

enum class ScanKind { Scan, ScanByMac, GetFirmware };

// Sends the request of `kind` and collects answers for timeoutMs. With firstAnswer
// the first answer is returned; otherwise each answer goes to callback and "" is returned.
std::string scan_request(const Settings &settings, int timeoutMs, void *user, ScanCallback callback,
                         ScanKind kind, bool firstAnswer, const std::string &mac);

// Commands 5, 7 and 9: the answer's ERROR_CODE, 5 without a valid answer, -1 when
// the reply socket cannot be used.
int send_device_command(const Settings &settings, int32_t command, const std::string &text);
int reboot_device(const Settings &settings, const std::string &mac, const std::string &login,
                  const std::string &password);
int enable_device_dhcp(const Settings &settings, const std::string &mac, const std::string &login,
                       const std::string &password);
// The MAC text is lower-cased for this command only.
int change_device_config(const Settings &settings, std::string mac, const std::string &login,
                         const std::string &password, const std::string &ip, const std::string &mask,
                         const std::string &gateway, const std::string &dns1, const std::string &dns2);

// Ends every scan that is running now, at its next slice; later scans are not affected.
void stop_scan_all();

} // namespace vsdksearch
