#pragma once
// The one object every VSDK export reaches: sessions, the cloud client, timeouts.
// It is the layer's composition root: it installs each family's backend with the
// services that family's backends ask of it, and nothing below it reaches it.
//
// Locks, in order: apiMutex (held for the whole of every locking export but the
// logins), then sessionGate, then loginMapLock (held only around lookups, insertions
// and removals of loginMap, never across a backend call). A login holds no apiMutex:
// a device that takes the connection and never answers holds up its own login only,
// not every other login and call. Its new backend is its own until it is filed; the
// logins in flight hold sessionGate shared, and init, cleanup and the destructor take
// it exclusive, so the libraries are never set up or released under one. Native
// library callbacks read loginMap under loginMapLock alone and never wait for apiMutex.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "vsdk/api/ApiCloud.h"
#include "vsdk/api/CloudOperations.h"
#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/backend_services.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/backend/vsdk_internal_types.h"
#include "vsdk/firmware/FirmwareBundle.h"
#include "vsdk/search/SdkSearch.h"

struct LiveCallbackRefusal : std::runtime_error {
    LiveCallbackRefusal()
        : std::runtime_error(
              "refused inside a live frame callback: a stop of the session's plays waits for it") {}
};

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

    // --- sessions
    bool login(VSDK_LoginInfo *info, VSDK_Result *out);
    bool loginExt(VSDK_LoginExtInfo *info, VSDK_Result *out);
    bool logout(VSDK_LoginId loginId, VSDK_Result *out);
    bool getLastLoginInfo(VSDK_LoginId loginId, VSDK_LoginInfo *out);
    bool probeDevice(const std::string &hardwareId, VSDK_GeneralDeviceInfo *out);

    // A shared internal record from a copy of the caller's record, parsed.
    static VSDK_LoginInfoInternalPtr prepareLoginInfo(const VSDK_LoginInfo &info);
    static void parseConnectStr(VSDK_LoginInfoInternal &info);
    // With sessionGate held shared (not apiMutex): a backend of the record's type logs
    // in with the record and is filed on success; `local` receives the outcome.
    bool loginWithType(const VSDK_LoginInfoInternalPtr &info, VSDK_Result &local);
    bool loginAutoDetect(const VSDK_LoginInfoInternalPtr &info, VSDK_Result &local);
    // The cloud relay lookup of a hardware-id login: 0, or result code 12, 13 or 14.
    int cloudAccessForLogin(VSDK_LoginInfoInternal &info);
    // The cloud's record of a hardware id; status 0 when the cloud answered, 4 when not.
    VSDK_GeneralDeviceInfo probeSdkType(const VSDK_LoginInfoInternal &info, int &status);
    // Under apiMutex: where a firmware upgrade of the record's device is sent.
    void reopenCloudAccess(VSDK_FirmwareUpgradeInfo &upgrade);
    // Under apiMutex: the bundle unpacked under workDir, or null.
    std::unique_ptr<InputFile> unpackFirmware(const std::string &workDir, const std::string &bundlePath);

    // --- session map (reader-writer lock of its own)
    // The backend of a login id, or null. Callers hold apiMutex, so the backend
    // cannot be removed while they use it.
    BaseSdkInterface *findBackend(VSDK_LoginId loginId, uint32_t *sdkType = nullptr);
    bool hasSession(VSDK_LoginId loginId);
    // Files a logged-in backend under a new id from the 64-bit counter and returns it.
    VSDK_LoginId storeSession(std::unique_ptr<BaseSdkInterface> backend, uint32_t sdkType);
    // Takes a session out of the map; null when the id names none.
    std::unique_ptr<BaseSdkInterface> removeSession(VSDK_LoginId loginId);
    size_t sessionCount();

    // Native-handle lookups for the family libraries' callback threads: loginMap's
    // reader lock only, never apiMutex. 0 when no session holds the handle.
    VSDK_LoginId findMorvikLoginId(uint64_t nativeHandle);
    VSDK_LoginId findZlvuzeviLoginId(uint64_t nativeHandle);
    VSDK_LoginId findQnsdkLoginId(uint64_t nativeHandle);
    VSDK_LoginId findZvsdkLoginId(uint64_t nativeHandle);

    // What the family's backends were installed with (a test installs a family again with it).
    vsdk::BackendServices &backendServices(vsdk::SdkFamily family);

    std::mutex &apiLock() { return apiMutex; }
    // apiMutex for an export. From inside a live frame callback whose backend has a
    // stop waiting for that callback (holding apiMutex), it throws
    // LiveCallbackRefusal instead of waiting for ever; exportCall turns that into a
    // failed call.
    std::unique_lock<std::mutex> lockApi();
    // sessionGate shared, for a login; refused inside a live frame callback as lockApi.
    std::shared_lock<std::shared_mutex> shareSessionGate();
    // The integrator's cloud client (made by init, released by cleanup), or null.
    std::shared_ptr<ApiCloud> cloud();
    // The VSDK_CLOUD_ exports: registries of cloud players and downloaders.
    CloudOperations &cloudOperations() { return cloudOperations_; }

private:
    SdkIntegrator();
    // Run by exit when a VSDK_cleanup is still due.
    static void cleanupAtExit();
    void cleanupBody(VSDK_Result &local, bool &ok);

    std::mutex apiMutex;
    bool initialised = false; // guarded by apiMutex
    // Shared by each login in flight, exclusive for init, cleanup and the destructor.
    std::shared_mutex sessionGate;

    struct Session {
        std::unique_ptr<BaseSdkInterface> backend;
        uint32_t sdkType = 0; // the type it logged in with: picks the family's lookups
    };
    VSDK_LoginId findNative(uint64_t nativeHandle, const std::vector<uint32_t> &types);

    // One family's side of the integrator: its timeouts, the lookups of its native
    // handles among the sessions of its SDK types, and the cloud relay.
    class FamilyServices final : public vsdk::BackendServices {
    public:
        FamilyServices(SdkIntegrator &owner, std::vector<uint32_t> sdkTypes);
        int timeoutMs(vsdk::BackendTimeout which) override;
        VSDK_LoginId loginIdOf(uint64_t nativeHandle) override;
        bool cloudRelay(uint64_t hardwareId, uint16_t devicePort, std::string &host, int32_t &port) override;

    private:
        SdkIntegrator &owner_;
        const std::vector<uint32_t> sdkTypes_;
    };
    // By SdkFamily. Declared before the session map: the backends use them until they go.
    std::array<FamilyServices, vsdk::sdkFamilyCount> familyServices_{{
        {*this, {VSDK_SDK_QNSDK}},
        {*this, {VSDK_SDK_MORVIK}},
        {*this, {VSDK_SDK_ZLVUZEVI}},
        {*this, {VSDK_SDK_ZVSDK, VSDK_SDK_ZVSDK_2}},
    }};

    std::shared_mutex loginMapLock; // guards loginMap and nextLoginId
    std::unordered_map<VSDK_LoginId, Session> loginMap;
    // Ids are never reused: a stale id cannot reach a later session.
    VSDK_LoginId nextLoginId = 1;

    Timeouts timeouts_;
    std::atomic<bool> cloudEnabled_{false};
    std::mutex accessCodeLock; // guards accessCode
    std::string accessCode;
    std::mutex cloudLock; // guards cloud_ (read without apiMutex by VSDK_probeDevice)
    std::shared_ptr<ApiCloud> cloud_;
    // What the cloud operations borrow: the lock and the cloud client.
    class CloudSide final : public CloudHost {
    public:
        explicit CloudSide(SdkIntegrator &owner) : owner_(owner) {}
        std::unique_lock<std::mutex> lockApi() override { return owner_.lockApi(); }
        std::shared_ptr<ApiCloud> cloud() override { return owner_.cloud(); }

    private:
        SdkIntegrator &owner_;
    };
    CloudSide cloudSide_{*this};
    // Left alone by cleanup; its players and downloaders hold the client they use.
    CloudOperations cloudOperations_{cloudSide_};

    // What the search exports borrow: the lock, the scan worker, the scan
    // timeouts and the cloud switch. Installed by the constructor, removed first
    // thing in the destructor; the worker is joined before the members it reads go.
    class SearchHost final : public SdkSearchHost {
    public:
        explicit SearchHost(SdkIntegrator &owner);
        std::mutex &apiMutex() override { return owner_.apiMutex; }
        SdkSearchWorker &searchWorker() override { return worker_; }
        int scanByMacTimeoutMs() override;
        bool cloudEnabled() override { return owner_.cloudEnabled(); }
        void stopWorker() { worker_.stop(); }

    private:
        SdkIntegrator &owner_;
        SdkSearchWorker worker_;
    };
    SearchHost searchHost_{*this};
};
