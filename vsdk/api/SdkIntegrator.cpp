#include "vsdk/api/SdkIntegrator.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/qnsdk/QnsdkInterface.h"
#include "vsdk/rtsp/RtspSdkInterface.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

#ifndef VELMORAN_CLOUD_ACCESS_CODE
#define VELMORAN_CLOUD_ACCESS_CODE "velmoran-cloud"
#endif

using vsdk::ResultGuard;

namespace {

constexpr int timeoutDefaults[SdkIntegrator::timeoutSlotCount] = {10000, 5000, 10000, 30000, 3000,
                                                                  100,   3000, 3000,  3000};
// Public index of VSDK_setTimeout / VSDK_getTimeout -> slot.
constexpr int publicTimeoutSlots[] = {0, 2, 3, 5, 6, 7, 8};
constexpr int publicTimeoutCount = sizeof publicTimeoutSlots / sizeof publicTimeoutSlots[0];

// Compares without stopping at the first difference.
bool sameSecret(const std::string &a, const std::string &b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One library step; its outcome is left in local. A step that fails without a
// code still reports 8; an exception counts as a failure of that step only.
bool runLibraryStep(const vsdk::SdkLibraryHook &hook, VSDK_Result &local, int failureCode) {
    bool ok = false;
    local = VSDK_Result{};
    try {
        ok = hook && hook(&local);
    } catch (...) {
        ok = false;
    }
    if (ok)
        local = VSDK_Result{};
    else if (local.code == 0)
        local = VSDK_Result{failureCode, 0, 0};
    return ok;
}

// Takes the lock; inside a live frame callback, refuses instead once the callback's
// backend has a stop waiting for it: the holder may be that stop.
template <class Lock> void lockBesideLiveStop(Lock &lock) {
    const BaseSdkInterface *backend = vsdk::CallbackScope::backendOf(vsdk::CallbackKind::liveFrame);
    if (!backend) {
        lock.lock();
        return;
    }
    while (!lock.try_lock()) {
        if (backend->liveStopWaiting())
            throw LiveCallbackRefusal();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

SdkIntegrator &SdkIntegrator::instance() {
    static SdkIntegrator integrator;
    return integrator;
}

SdkIntegrator::Timeouts &SdkIntegrator::timeouts() {
    return instance().timeouts_;
}

int SdkIntegrator::timeoutDefault(int slot) {
    return slot >= 0 && slot < timeoutSlotCount ? timeoutDefaults[slot] : 0;
}

SdkIntegrator::SdkIntegrator() {
    // The tables the destructor still uses must outlive this object, so they are
    // built before it is complete.
    vsdk::sdkFamilyHooks(vsdk::SdkFamily::Optrinet);
    createSdkInterface(-1);
    BaseSdkInterface::archivePlayLock();
    BaseSdkInterface::exportLock();
    BaseSdkInterface::firmwareLock();
    BaseSdkInterface::forgetAlarmTimestamps(0);
    // The family backends of this build: factory entries and library hooks, each
    // family with its services.
    QnsdkInterface::install(backendServices(vsdk::SdkFamily::Optrinet));
    MorvikInterface::install(backendServices(vsdk::SdkFamily::Morvik));
    ZlvuzeviInterface::install(backendServices(vsdk::SdkFamily::Zlvuzevi));
    ZvsdkInterface::install(backendServices(vsdk::SdkFamily::Zv));
    RtspSdkInterface::install();
    for (int i = 0; i < timeoutSlotCount; ++i)
        timeouts_[static_cast<size_t>(i)].store(timeoutDefaults[i]);
    const char *env = std::getenv("VELMORAN_CLOUD_ACCESS_CODE");
    accessCode = (env && *env) ? env : VELMORAN_CLOUD_ACCESS_CODE;
    setSdkSearchHost(&searchHost_);
    vsdk::vsdkLog("VSDK instance created");
}

SdkIntegrator::SearchHost::SearchHost(SdkIntegrator &owner)
    : owner_(owner), worker_([&owner] { return owner.timeouts_[LanScanTimeout].load(); }) {}

int SdkIntegrator::SearchHost::scanByMacTimeoutMs() {
    return owner_.timeouts_[MacScanTimeout].load();
}

SdkIntegrator::~SdkIntegrator() {
    clearSdkSearchHost(&searchHost_);
    try {
        // A scan still running reads the timeouts; it ends before anything goes.
        searchHost_.stopWorker();
        std::lock_guard<std::mutex> lock(apiMutex);
        std::unique_lock<std::shared_mutex> gate(sessionGate);
        if (initialised) {
            VSDK_Result local{};
            bool ok = false;
            cleanupBody(local, ok);
            initialised = false;
        }
        vsdk::vsdkLog("VSDK instance destroyed");
    } catch (...) {
    }
}

std::unique_lock<std::mutex> SdkIntegrator::lockApi() {
    std::unique_lock<std::mutex> lock(apiMutex, std::defer_lock);
    lockBesideLiveStop(lock);
    return lock;
}

std::shared_lock<std::shared_mutex> SdkIntegrator::shareSessionGate() {
    std::shared_lock<std::shared_mutex> gate(sessionGate, std::defer_lock);
    lockBesideLiveStop(gate);
    return gate;
}

bool SdkIntegrator::init(VSDK_Result *out) {
    std::unique_lock<std::mutex> lock = lockApi();
    std::unique_lock<std::shared_mutex> gate(sessionGate); // no login in flight meanwhile
    ResultGuard guard(out, [this](VSDK_Result &) { initialised = true; });
    VSDK_Result &local = guard.local();
    // A new client on every call; the one it displaces is released at once.
    std::shared_ptr<ApiCloud> fresh = ApiCloud::create();
    {
        std::lock_guard<std::mutex> cl(cloudLock);
        cloud_ = std::move(fresh);
    }
    if (initialised) {
        local = VSDK_Result{VSDK_ERR_ALREADY_INITIALISED, 0, 0};
        return false;
    }
    bool all = true;
    for (int f = 0; f < vsdk::sdkFamilyCount; ++f)
        all = runLibraryStep(vsdk::sdkFamilyHooks(static_cast<vsdk::SdkFamily>(f)).initSdk, local,
                             VSDK_ERR_SDK_INIT) &&
              all;
    // A library's own statics are made by its start, after this object, and go
    // before it at exit. A cleanup still due then runs from an exit handler that
    // comes before them, while the libraries can still be released.
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(&SdkIntegrator::cleanupAtExit); });
    return all;
}

void SdkIntegrator::cleanupAtExit() {
    try {
        instance().cleanup(nullptr);
    } catch (...) {
    }
}

void SdkIntegrator::cleanupBody(VSDK_Result &local, bool &ok) {
    // Backends are destroyed without their logout; their destructors end the
    // native sessions. The map lock is not held while they run.
    std::unordered_map<VSDK_LoginId, Session> sessions;
    {
        std::unique_lock<std::shared_mutex> mapLock(loginMapLock);
        sessions.swap(loginMap);
    }
    for (auto &entry : sessions)
        BaseSdkInterface::forgetAlarmTimestamps(entry.first);
    sessions.clear();

    ok = true;
    for (int f = 0; f < vsdk::sdkFamilyCount; ++f)
        ok = runLibraryStep(vsdk::sdkFamilyHooks(static_cast<vsdk::SdkFamily>(f)).cleanupSdk, local,
                            VSDK_ERR_SDK_CLEANUP) &&
             ok;
    {
        std::lock_guard<std::mutex> cl(cloudLock);
        cloud_.reset();
    }
    for (int i = 0; i < timeoutSlotCount; ++i)
        timeouts_[static_cast<size_t>(i)].store(timeoutDefaults[i]);
    vsdk::vsdkTrace(std::string("\nCleanup sdk res ") + (ok ? "1" : "0") + "\n");
}

bool SdkIntegrator::cleanup(VSDK_Result *out) {
    // Before the integrator's lock: the callback's thread may hold a lock its callers wait for.
    if (vsdk::CallbackScope::insideAny()) {
        // Every backend goes, with the library thread or lock of the callback running here.
        vsdk::vsdkLog("SdkIntegrator::cleanup() refused inside a device callback");
        ResultGuard refused(out);
        refused.local() = VSDK_Result{VSDK_ERR_SDK_CLEANUP, 0, 0};
        return false;
    }
    std::lock_guard<std::mutex> lock(apiMutex);
    if (ArchiveFramePacer::recordInCallback()) {
        // Every backend goes, with the archive play whose callback runs here.
        vsdk::vsdkLog("SdkIntegrator::cleanup() refused inside an archive frame callback");
        ResultGuard refused(out);
        refused.local() = VSDK_Result{VSDK_ERR_SDK_CLEANUP, 0, 0};
        return false;
    }
    // Logins in flight end first (each within its own deadline): their backends use the
    // libraries this releases.
    std::unique_lock<std::shared_mutex> gate(sessionGate);
    ResultGuard guard(out, [this](VSDK_Result &) { initialised = false; });
    if (!initialised) {
        guard.local() = VSDK_Result{VSDK_ERR_NOT_INITIALISED, 0, 0};
        return false;
    }
    bool ok = false;
    cleanupBody(guard.local(), ok);
    return ok;
}

bool SdkIntegrator::setTimeout(int index, int milliseconds, VSDK_Result *out) {
    std::unique_lock<std::mutex> lock = lockApi();
    ResultGuard guard(out);
    if (index < 0 || index >= publicTimeoutCount) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    timeouts_[static_cast<size_t>(publicTimeoutSlots[index])].store(milliseconds);
    return true;
}

bool SdkIntegrator::getTimeout(int index, int *milliseconds, VSDK_Result *out) {
    std::unique_lock<std::mutex> lock = lockApi();
    ResultGuard guard(out);
    if (!milliseconds || index < 0 || index >= publicTimeoutCount) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    *milliseconds = timeouts_[static_cast<size_t>(publicTimeoutSlots[index])].load();
    return true;
}

bool SdkIntegrator::initCloud(const char *code) {
    bool match = false;
    if (code) {
        std::lock_guard<std::mutex> lock(accessCodeLock);
        match = !accessCode.empty() && sameSecret(accessCode, code);
    }
    cloudEnabled_.store(match);
    return match;
}

void SdkIntegrator::setCloudAccessCode(std::string code) {
    std::lock_guard<std::mutex> lock(accessCodeLock);
    accessCode = std::move(code);
}

BaseSdkInterface *SdkIntegrator::findBackend(VSDK_LoginId loginId, uint32_t *sdkType) {
    std::shared_lock<std::shared_mutex> lock(loginMapLock);
    const auto it = loginMap.find(loginId);
    if (it == loginMap.end())
        return nullptr;
    if (sdkType)
        *sdkType = it->second.sdkType;
    return it->second.backend.get();
}

bool SdkIntegrator::hasSession(VSDK_LoginId loginId) {
    std::shared_lock<std::shared_mutex> lock(loginMapLock);
    const auto it = loginMap.find(loginId);
    return it != loginMap.end() && it->second.backend;
}

VSDK_LoginId SdkIntegrator::storeSession(std::unique_ptr<BaseSdkInterface> backend, uint32_t sdkType) {
    if (!backend)
        return 0;
    std::unique_lock<std::shared_mutex> lock(loginMapLock);
    const VSDK_LoginId id = nextLoginId++;
    loginMap.emplace(id, Session{std::move(backend), sdkType});
    return id;
}

std::unique_ptr<BaseSdkInterface> SdkIntegrator::removeSession(VSDK_LoginId loginId) {
    std::unique_lock<std::shared_mutex> lock(loginMapLock);
    const auto it = loginMap.find(loginId);
    if (it == loginMap.end())
        return nullptr;
    std::unique_ptr<BaseSdkInterface> backend = std::move(it->second.backend);
    loginMap.erase(it);
    return backend;
}

size_t SdkIntegrator::sessionCount() {
    std::shared_lock<std::shared_mutex> lock(loginMapLock);
    return loginMap.size();
}

std::shared_ptr<ApiCloud> SdkIntegrator::cloud() {
    std::lock_guard<std::mutex> lock(cloudLock);
    return cloud_;
}

VSDK_LoginId SdkIntegrator::findNative(uint64_t nativeHandle, const std::vector<uint32_t> &types) {
    std::shared_lock<std::shared_mutex> lock(loginMapLock);
    for (const auto &entry : loginMap) {
        bool typeMatches = false;
        for (uint32_t t : types)
            typeMatches = typeMatches || entry.second.sdkType == t;
        if (typeMatches && entry.second.backend && entry.second.backend->hasSdkLoginId(nativeHandle))
            return entry.first;
    }
    return 0;
}

VSDK_LoginId SdkIntegrator::findMorvikLoginId(uint64_t nativeHandle) {
    return findNative(nativeHandle, {VSDK_SDK_MORVIK});
}

VSDK_LoginId SdkIntegrator::findZlvuzeviLoginId(uint64_t nativeHandle) {
    return findNative(nativeHandle, {VSDK_SDK_ZLVUZEVI});
}

VSDK_LoginId SdkIntegrator::findQnsdkLoginId(uint64_t nativeHandle) {
    return findNative(nativeHandle, {VSDK_SDK_QNSDK});
}

VSDK_LoginId SdkIntegrator::findZvsdkLoginId(uint64_t nativeHandle) {
    return findNative(nativeHandle, {VSDK_SDK_ZVSDK, VSDK_SDK_ZVSDK_2});
}

vsdk::BackendServices &SdkIntegrator::backendServices(vsdk::SdkFamily family) {
    return familyServices_[static_cast<size_t>(family)];
}

SdkIntegrator::FamilyServices::FamilyServices(SdkIntegrator &owner, std::vector<uint32_t> sdkTypes)
    : owner_(owner), sdkTypes_(std::move(sdkTypes)) {}

int SdkIntegrator::FamilyServices::timeoutMs(vsdk::BackendTimeout which) {
    TimeoutSlot slot = ConfigReplyTimeout;
    switch (which) {
    case vsdk::BackendTimeout::ConfigReply:
        slot = ConfigReplyTimeout;
        break;
    case vsdk::BackendTimeout::Login:
        slot = LoginTimeout;
        break;
    case vsdk::BackendTimeout::ZvLogin:
        slot = ZvLoginTimeout;
        break;
    case vsdk::BackendTimeout::FailedLoginPause:
        slot = FailedLoginPause;
        break;
    }
    return owner_.timeouts_[static_cast<size_t>(slot)].load();
}

VSDK_LoginId SdkIntegrator::FamilyServices::loginIdOf(uint64_t nativeHandle) {
    return owner_.findNative(nativeHandle, sdkTypes_);
}

bool SdkIntegrator::FamilyServices::cloudRelay(uint64_t hardwareId, uint16_t devicePort, std::string &host,
                                               int32_t &port) {
    // A client of its own: the relay needs no login.
    std::unique_ptr<ApiCloud> cloud = ApiCloud::create();
    CloudAccessRequest request;
    request.connectionFlag = 1;
    request.devicePort = devicePort;
    request.hardwareId = hardwareId;
    request.timeoutMs = owner_.timeouts_[CloudAccessTimeout].load();
    CloudAccessReply reply;
    if (cloud->accessDevice(reply, request) != 0)
        return false;
    host = reply.serverAddress;
    port = reply.serverPort;
    return true;
}
