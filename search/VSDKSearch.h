#pragma once
// libVSDKSearch: finds devices on the local network by UDP broadcast and sends them
// network, DHCP and reboot commands. Every call blocks the calling thread until it
// is done; the library starts no threads.
#include <string>

#if defined(VSDKSEARCH_BUILDING)
#define VSDKSEARCH_API __attribute__((visibility("default")))
#else
#define VSDKSEARCH_API
#endif

// Gets the JSON text of one answer and the user pointer given to start_scan.
using VSDKSearchCallback = void (*)(std::string json, void *user);

// Broadcasts a scan and hands every answer to callback (on the calling thread) until
// timeoutMs has passed or stop_scan is called. A null callback sends nothing.
VSDKSEARCH_API void start_scan(int timeoutMs, void *user, VSDKSearchCallback callback);

// The first answer of the device with this MAC address, or "".
VSDKSEARCH_API std::string start_scan_by_mac(int timeoutMs, std::string mac);

// The device's answer to the firmware query, unread, or "".
VSDKSEARCH_API std::string get_firmware(int timeoutMs, std::string mac);

// Commands: the device's ERROR_CODE (0 done), 5 when no valid answer came within
// 5000 ms, -1 when the reply socket could not be used.
VSDKSEARCH_API int reboot(std::string mac, std::string login, std::string password);
VSDKSEARCH_API int enable_dhcp(std::string mac, std::string login, std::string password);
VSDKSEARCH_API int change_config(std::string mac, std::string login, std::string password, std::string ip,
                                 std::string mask, std::string gateway, std::string dns1, std::string dns2);

// Ends every scan that is running now, at its next 500 ms slice.
VSDKSEARCH_API void stop_scan();
