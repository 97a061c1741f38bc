#pragma once
// The one object every VSDK export reaches: sessions, the cloud client, timeouts.
//
// Locks, in order: apiMutex (held for the whole of every locking export), then
// loginMapLock (held only around lookups, insertions and removals of loginMap,
// never across a backend call). Native library callbacks read loginMap under
// loginMapLock alone and never wait for apiMutex.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "vsdk/api/ApiCloud.h"
#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/BaseSdkInterface.h"

class SdkIntegrator {
public:
    // Slot positions (not the public indices of VSDK_setTimeout).
    enum TimeoutSlot {
        ConfigReplyTimeout = 0,
        CloudAccessTimeout = 1,
        LoginTimeout = 2,
        ZvLoginTimeout = 3,
        UnusedTimeout4 = 4,
        FailedLoginPause = 5,
        LanScanTimeout = 6,
        UnusedTimeout7 = 7,
        MacScanTimeout = 8,
    };
    static constexpr int timeoutSlotCount = 9;
    using Timeouts = std::array<std::atomic<int>, timeoutSlotCount>;

    static SdkIntegrator &instance();
    // Read by backends and workers without any lock.
    static Timeouts &timeouts();
    static int timeoutDefault(int slot);

    ~SdkIntegrator();
    SdkIntegrator(const SdkIntegrator &) = delete;
    SdkIntegrator &operator=(const SdkIntegrator &) = delete;

    bool init(VSDK_Result *out);
    bool cleanup(VSDK_Result *out);
    bool setTimeout(int index, int milliseconds, VSDK_Result *out);
    bool getTimeout(int index, int *milliseconds, VSDK_Result *out);

    // The cloud switch. No lock.
    bool initCloud(const char *accessCode);
    bool cloudEnabled() const { return cloudEnabled_.load(); }
    // The code VSDK_InitCloud compares with: a setting whose default is given at
    // build time (VELMORAN_CLOUD_ACCESS_CODE) or by the environment variable of the
    // same name.
    void setCloudAccessCode(std::string code);

    // --- session map (reader-writer lock of its own)
    // The backend of a login id, or null. Callers hold apiMutex, so the backend
    // cannot be removed while they use it.
    BaseSdkInterface *findBackend(VSDK_LoginId loginId);
    // Files a logged-in backend under a new id from the 64-bit counter and returns it.
    VSDK_LoginId storeSession(std::unique_ptr<BaseSdkInterface> backend);
    // Takes a session out of the map; null when the id names none.
    std::unique_ptr<BaseSdkInterface> removeSession(VSDK_LoginId loginId);
    size_t sessionCount();

    std::mutex &apiLock() { return apiMutex; }
    ApiCloud *cloud() { return cloud_.get(); }

private:
    SdkIntegrator();
    void cleanupBody(VSDK_Result &local, bool &ok);

    std::mutex apiMutex;
    std::mutex decoderMutex;
    bool initialised = false; // guarded by apiMutex

    std::shared_mutex loginMapLock; // guards loginMap and nextLoginId
    std::unordered_map<VSDK_LoginId, std::unique_ptr<BaseSdkInterface>> loginMap;
    // Ids are never reused: a stale id cannot reach a later session.
    VSDK_LoginId nextLoginId = 1;

    Timeouts timeouts_;
    std::atomic<bool> cloudEnabled_{false};
    std::mutex accessCodeLock; // guards accessCode
    std::string accessCode;
    std::unique_ptr<ApiCloud> cloud_; // guarded by apiMutex
};
