#pragma once
// LAN search family of the VSDK API: a background scan reporting each device found
// through a callback, a blocking search by MAC address, and the LAN-only DHCP,
// reboot and network commands.
#include "vsdk/api/VSDK_types.h"

#include <cstdint>
#include <string>

// One device found.
struct VSDK_Search_DeviceInfo {
    int32_t udid = 0;
    int32_t deviceType = 0;
    std::string model;
    std::string firmwareVersion;
    std::string firmwareDate = "2000-01-01";
    bool wired = true;
    std::string macAddress;
    std::string ipAddress;
    int32_t port = 0;
    std::string netmask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    bool valid = false;
};

enum VSDK_Search_ScanEvent : int32_t {
    VSDK_SEARCH_SCAN_STARTED = 0,
    VSDK_SEARCH_SDK_SCAN_STARTED = 1, // never raised by this layer
    VSDK_SEARCH_DEVICE_FOUND = 2,
    VSDK_SEARCH_SCAN_FINISHED = 3,
};

// Runs on the scan thread. device is null for events 0 and 3 and valid only during
// the call. It must not call VSDK functions: the layer may be waiting for this thread.
typedef void (*VSDK_Search_Callback)(VSDK_Search_ScanEvent event, VSDK_Search_DeviceInfo *device,
                                     void *userData);

struct VSDK_Search_ScanParams {
    std::string login;    // kept, not used
    std::string password; // kept, not used
    VSDK_Search_Callback callback = nullptr;
    void *userData = nullptr;
    bool flag = false; // kept, not used
};

struct VSDK_Search_MacQuery {
    std::string mac;               // in
    VSDK_Search_DeviceInfo device; // out
};

struct VSDK_Search_DeviceAccess {
    std::string mac;
    std::string login;
    std::string password;
};

struct VSDK_Search_NetworkConfig {
    std::string ipAddress;
    std::string netmask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
};

VSDK_API bool VSDK_search_startScan(const VSDK_Search_ScanParams *params, VSDK_Result *result);
VSDK_API bool VSDK_search_stopScan(VSDK_Result *result);
VSDK_API bool VSDK_search_startScanByMAC(VSDK_Search_MacQuery *query, VSDK_Result *result);
VSDK_API bool VSDK_search_enableDHCP(const VSDK_Search_DeviceAccess *access, VSDK_Result *result);
VSDK_API bool VSDK_search_reboot(const VSDK_Search_DeviceAccess *access, VSDK_Result *result);
VSDK_API bool VSDK_search_setNetworkConfig(const VSDK_Search_DeviceAccess *access,
                                           const VSDK_Search_NetworkConfig *config, VSDK_Result *result);
