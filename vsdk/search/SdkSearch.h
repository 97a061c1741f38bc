#pragma once
// The search methods of the VSDK layer's integrator, and what they borrow from it:
// its lock, its scan worker, two of its timeouts and its cloud switch.
#include "vsdk/search/SdkSearchWorker.h"
#include "vsdk/search/VSDK_search.h"

#include <mutex>

// The integrator installs itself with setSdkSearchHost at start-up and removes
// itself (null) before it is destroyed; until then a built-in host with the
// layer's defaults (scan 3000 ms, scan by MAC 3000 ms, cloud switch off) answers.
class SdkSearchHost {
public:
    virtual ~SdkSearchHost() = default;
    virtual std::mutex &apiMutex() = 0;
    virtual SdkSearchWorker &searchWorker() = 0;
    // Length of a scan by MAC address (public timeout index 6).
    virtual int scanByMacTimeoutMs() = 0;
    virtual bool cloudEnabled() = 0;
};

void setSdkSearchHost(SdkSearchHost *host);
// Removes host only if it is still the one installed (a later host stays).
void clearSdkSearchHost(SdkSearchHost *host);
SdkSearchHost *sdkSearchHost();

// The library's answer r to a command as a result code: 0 stays 0, 1-5 become
// 44-48, anything else (-1 for a socket failure) 1.
int32_t searchCommandCode(int r);

// The operations behind the VSDK_search_ exports; callers hold the host's apiMutex.
namespace SdkSearch {
bool search_startScan(SdkSearchHost &host, const VSDK_Search_ScanParams *params, VSDK_Result &result);
bool search_stopScan(SdkSearchHost &host, VSDK_Result &result);
bool search_startScanByMAC(SdkSearchHost &host, VSDK_Search_MacQuery *query, VSDK_Result &result);
bool search_enableDHCP(const VSDK_Search_DeviceAccess *access, VSDK_Result &result);
bool search_reboot(const VSDK_Search_DeviceAccess *access, VSDK_Result &result);
bool search_setNetworkConfig(const VSDK_Search_DeviceAccess *access, const VSDK_Search_NetworkConfig *config,
                             VSDK_Result &result);
} // namespace SdkSearch
