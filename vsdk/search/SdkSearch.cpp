/*
 * Implements the exported LAN search calls. Each export passes a lambda to runExport, which picks
 * the current host, takes that host's lock, runs the matching SdkSearch function on a local result
 * and copies that result to the caller. Scans run on the host's worker thread, whereas the search
 * by MAC and the device commands call the library directly and keep the lock until it answers.
 */
#include "vsdk/search/SdkSearch.h"

#include "VSDKSearch.h"
#include "vsdk/search/search_log.h"

#include <atomic>

using vsdksearchglue::searchTrace;

namespace {

// Changes ASCII letters only and ignores the locale; other bytes pass through unchanged.
std::string lower(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

class DefaultSearchHost final : public SdkSearchHost {
public:
    std::mutex &apiMutex() override { return mutex_; }
    SdkSearchWorker &searchWorker() override { return worker_; }
    int scanByMacTimeoutMs() override { return 3000; }
    bool cloudEnabled() override { return false; }

private:
    std::mutex mutex_;
    SdkSearchWorker worker_{[] { return 3000; }};
};

// Not owned. The atomic protects the pointer and not the object, so a host has to outlive the
// calls that have already loaded it.
std::atomic<SdkSearchHost *> g_host{nullptr};

SdkSearchHost &currentHost() {
    if (SdkSearchHost *host = g_host.load())
        return *host;
    // Built on the first call that finds no host installed; the language makes this initialisation
    // thread-safe.
    static DefaultSearchHost fallback;
    return fallback;
}

// Keeps the library's raw answer in subcode beside the mapped code: r = 3 gives subcode 3 and code
// 46.
bool commandResult(int r, VSDK_Result &result) {
    result.subcode = r;
    result.code = searchCommandCode(r);
    return result.code == VSDK_SUCCESS;
}

// One export: the host's lock for the whole call, the caller's record written
// once at the end, before the lock is released; nothing thrown gets out.
template <typename Body> bool runExport(VSDK_Result *callerResult, Body body) {
    VSDK_Result local;
    bool ok = false;
    try {
        SdkSearchHost &host = currentHost();
        std::lock_guard<std::mutex> lock(host.apiMutex());
        // A throwing body is caught while the lock is still held, so whatever it had already
        // stored in local reaches the caller with only the code replaced.
        try {
            ok = body(host, local);
        } catch (...) {
            local.code = VSDK_ERR_SEARCH_LIB_CODE;
            ok = false;
        }
        if (callerResult)
            *callerResult = local;
        return ok;
    } catch (...) {
        // Locking failed: nothing ran.
    }
    if (callerResult) {
        *callerResult = VSDK_Result{};
        callerResult->code = VSDK_ERR_SEARCH_LIB_CODE;
    }
    return false;
}

} // namespace

void setSdkSearchHost(SdkSearchHost *host) {
    g_host.store(host);
}

void clearSdkSearchHost(SdkSearchHost *host) {
    // On a mismatch the exchange writes the installed pointer into host, which is only this
    // function's parameter, so nothing else changes.
    g_host.compare_exchange_strong(host, nullptr);
}

SdkSearchHost *sdkSearchHost() {
    return g_host.load();
}

int32_t searchCommandCode(int r) {
    if (r == 0)
        return VSDK_SUCCESS;
    if (r >= 1 && r <= 5)
        return VSDK_ERR_SEARCH_DEVICE_1 + (r - 1);
    return VSDK_ERR_SEARCH_LIB_CODE;
}

namespace SdkSearch {

bool search_startScan(SdkSearchHost &host, const VSDK_Search_ScanParams *params, VSDK_Result &result) {
    searchTrace("SdkIntegrator::search_startScan ");
    // Checked before the worker is reached, because start ends the running scan first; a bad
    // argument therefore leaves that scan alone.
    if (!params || !params->callback) {
        result.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    return host.searchWorker().start(*params, result);
}

bool search_stopScan(SdkSearchHost &host, VSDK_Result &result) {
    return host.searchWorker().stopScan(result);
}

bool search_startScanByMAC(SdkSearchHost &host, VSDK_Search_MacQuery *query, VSDK_Result &result) {
    // The cloud switch is tested before the argument, so with the switch off even a null query
    // yields VSDK_ERR_MAC_SCAN_CLOUD.
    if (!host.cloudEnabled()) {
        result.code = VSDK_ERR_MAC_SCAN_CLOUD;
        return false;
    }
    if (!query) {
        result.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    const std::string answer = start_scan_by_mac(host.scanByMacTimeoutMs(), lower(query->mac));
    // An empty answer shares its code with the switched-off cloud; an answer that cannot be used
    // gets its code from parseDeviceJSON.
    if (answer.empty()) {
        result.code = VSDK_ERR_MAC_SCAN_CLOUD;
        return false;
    }
    return SdkSearchWorker::parseDeviceJSON(answer, query->device, &result);
}

bool search_enableDHCP(const VSDK_Search_DeviceAccess *access, VSDK_Result &result) {
    if (!access) {
        result.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    // parseDeviceJSON reports MAC addresses in upper case and the library is given lower case, so
    // callers can pass a found address straight back.
    return commandResult(enable_dhcp(lower(access->mac), access->login, access->password), result);
}

bool search_reboot(const VSDK_Search_DeviceAccess *access, VSDK_Result &result) {
    if (!access) {
        result.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    const bool ok = commandResult(reboot(lower(access->mac), access->login, access->password), result);
    // Set only on success; after a failure the flag keeps its default.
    if (ok)
        result.flag = 1;
    return ok;
}

bool search_setNetworkConfig(const VSDK_Search_DeviceAccess *access, const VSDK_Search_NetworkConfig *config,
                             VSDK_Result &result) {
    if (!access || !config) {
        result.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    return commandResult(change_config(lower(access->mac), access->login, access->password, config->ipAddress,
                                       config->netmask, config->gateway, config->dns1, config->dns2),
                         result);
}

} // namespace SdkSearch

VSDK_API bool VSDK_search_startScan(const VSDK_Search_ScanParams *params, VSDK_Result *result) {
    searchTrace("VSDK_search_startScan ");
    // Capturing by reference is sound because runExport finishes the lambda before it returns.
    return runExport(result, [&](SdkSearchHost &host, VSDK_Result &local) {
        return SdkSearch::search_startScan(host, params, local);
    });
}

VSDK_API bool VSDK_search_stopScan(VSDK_Result *result) {
    return runExport(result, [&](SdkSearchHost &host, VSDK_Result &local) {
        return SdkSearch::search_stopScan(host, local);
    });
}

VSDK_API bool VSDK_search_startScanByMAC(VSDK_Search_MacQuery *query, VSDK_Result *result) {
    return runExport(result, [&](SdkSearchHost &host, VSDK_Result &local) {
        return SdkSearch::search_startScanByMAC(host, query, local);
    });
}

VSDK_API bool VSDK_search_enableDHCP(const VSDK_Search_DeviceAccess *access, VSDK_Result *result) {
    return runExport(result, [&](SdkSearchHost &, VSDK_Result &local) {
        return SdkSearch::search_enableDHCP(access, local);
    });
}

VSDK_API bool VSDK_search_reboot(const VSDK_Search_DeviceAccess *access, VSDK_Result *result) {
    return runExport(
        result, [&](SdkSearchHost &, VSDK_Result &local) { return SdkSearch::search_reboot(access, local); });
}

VSDK_API bool VSDK_search_setNetworkConfig(const VSDK_Search_DeviceAccess *access,
                                           const VSDK_Search_NetworkConfig *config, VSDK_Result *result) {
    return runExport(result, [&](SdkSearchHost &, VSDK_Result &local) {
        return SdkSearch::search_setNetworkConfig(access, config, local);
    });
}
