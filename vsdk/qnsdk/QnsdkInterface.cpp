/*
 * Holds the login session of one Optrinet device and plugs this backend into the VSDK. install()
 * registers the factory and the library hooks; initSdk() sets the disconnect and alarm callbacks
 * once for the whole library, not per session. login() checks the credentials, obtains a handle,
 * then opens the face subscription and the alarm channel on it. endLogin() takes all of this down
 * while the handle is still valid, and serves both logout() and the destructor. loginHandle ties
 * the steps together: 0 means no session, and it is atomic because library threads read it too.
 */
#include "vsdk/qnsdk/QnsdkInterface.h"

#include <vector>

#include "OptrinetAPI.h"
#include "vsdk/api/result_guard.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/qnsdk/qnsdk_records.h"
#include "vsdk/util/vsdk_log.h"

using vsdk::vsdkTrace;

namespace {
// A user name or password must fit the library's 32-byte field with its terminator:
// a longer one is refused, never cut (a cut password could log in as someone else's).
constexpr size_t kCredentialField = 32;
} // namespace

// The factory keeps a reference to services, so services must outlive the registration and every
// backend created through it.
void QnsdkInterface::install(vsdk::BackendServices &services) {
    eventServices.install(services);
    vsdk::registerSdkBackend(VSDK_SDK_QNSDK,
                             [&services](int) { return std::make_unique<QnsdkInterface>(services); });
    vsdk::setSdkFamilyHooks(vsdk::SdkFamily::Optrinet,
                            {&QnsdkInterface::initSdk, &QnsdkInterface::releaseSdk});
}

QnsdkInterface::QnsdkInterface(vsdk::BackendServices &services) : services_(services) {}

QnsdkInterface::~QnsdkInterface() {
    VSDK_Result ignored{};
    endLogin(ignored);
}

bool QnsdkInterface::initSdk(VSDK_Result *result) {
    if (!Optrinet_Init(&QnsdkInterface::disconnectCallback, nullptr, 0)) {
        BaseSdkInterface::setResult(result, VSDK_ERR_SDK_INIT);
        return false;
    }
    Optrinet_SetDVRMessCallBack(&QnsdkInterface::alarmsCallback, nullptr);
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    return true;
}

bool QnsdkInterface::releaseSdk(VSDK_Result *result) {
    if (!Optrinet_Cleanup()) {
        BaseSdkInterface::setResult(result, VSDK_ERR_SDK_CLEANUP);
        return false;
    }
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    return true;
}

bool QnsdkInterface::login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!info) {
        local.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    // The person client does not use the library handle, so the person slots can work even when
    // the login below is refused.
    makePersonDb(info); // every attempt, refused ones too
    clearDeviceInfo();
    if (info->userName.size() >= kCredentialField || info->password.size() >= kCredentialField) {
        local.code = VSDK_ERR_PASSWORD;
        return false;
    }
    // Port 0 asks for the default; a successful login writes the port really used back into info.
    const int port = info->port == 0 ? vsdk::qnsdk::kDefaultPort : info->port;
    std::vector<uint8_t> devInfo(vsdk::qnsdk::kDeviceInfoSize, 0);
    static_assert(sizeof(_OPTRINET_DEVICEINFO) == vsdk::qnsdk::kDeviceInfoSize, "device information record");
    int32_t error = 0;
    loginHandle = Optrinet_Login(info->host.c_str(), static_cast<uint16_t>(port), info->userName.c_str(),
                                 info->password.c_str(),
                                 reinterpret_cast<_OPTRINET_DEVICEINFO *>(devInfo.data()), &error, 0);
    vsdkTrace("\nQnsdkInterface LoginID = " + std::to_string(loginHandle.load()) + "\n");
    // The handle alone does not decide: error is judged with it, so a failed login can still carry
    // a nonzero handle, which is logged out before it is forgotten.
    if (!vsdk::qnsdk::loginSucceeded(loginHandle, error)) {
        vsdkTrace("\nQnsdkInterface LoginID = 0, error\n");
        if (loginHandle != 0)
            Optrinet_Logout(loginHandle);
        loginHandle = 0;
        faceMonitor = 0;
        local = VSDK_Result{vsdk::qnsdk::loginErrorCode(error), error, 0};
        return false;
    }
    deviceInfo = vsdk::qnsdk::deviceInfoOf(devInfo.data());
    info->port = port;
    faceMonitor = Optrinet_StartReceiveFaceMonitor(loginHandle, 0, vsdk::qnsdk::kFaceMonitorStart.data());
    // The user pointer carries the login handle as a number, not an address; endLogin() passes the
    // same value when it removes the callback. A failure here is only traced, and the login
    // stands.
    const uint8_t set = Optrinet_SetFaceMonitorCallBack(faceMonitor, &QnsdkInterface::faceMonitorCallback,
                                                        reinterpret_cast<void *>(loginHandle.load()));
    if (!set)
        vsdkTrace("Device: Optrinet_SetFaceMonitorCallBack failed with code " + std::to_string(set) + "\n");
    Optrinet_SetupAlarmChan(loginHandle);
    return true;
}

// Without a session this returns true at once, so a logout followed by the destructor releases
// nothing twice.
bool QnsdkInterface::endLogin(VSDK_Result &local) {
    if (loginHandle == 0)
        return true;
    stopAllLivePlays();
    stopAllArchivePlays();
    stopAllExports();
    Optrinet_CloseAlarmChan(loginHandle);
    if (faceMonitor != 0) {
        Optrinet_DeleteFaceMonitorCallBack(faceMonitor, &QnsdkInterface::faceMonitorCallback,
                                           reinterpret_cast<void *>(loginHandle.load()));
        faceMonitor = 0;
    }
    if (!Optrinet_Logout(loginHandle))
        local = VSDK_Result{VSDK_ERR_LOGOUT, 0, 0};
    // The handle is cleared even when the library refuses the logout, so the refusal is reported
    // once and not retried.
    loginHandle = 0;
    return local.code == VSDK_SUCCESS;
}

bool QnsdkInterface::logout(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    return endLogin(guard.local());
}

// The return value is the answer; the result says success even for an unsupported capability.
bool QnsdkInterface::getSupported(int capability, VSDK_Result *result) {
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    return vsdk::qnsdk::supportedCapability(capability);
}

bool QnsdkInterface::checkUserAccess(int, VSDK_Result *result) {
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    return true;
}

bool QnsdkInterface::hasSdkLoginId(uint64_t nativeLoginHandle) {
    // One load serves both tests, so a logout in between cannot mix two values. A query for 0 does
    // not match a backend without a session.
    const int64_t handle = loginHandle.load();
    return handle != 0 && nativeLoginHandle == static_cast<uint64_t>(handle);
}

bool QnsdkInterface::doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *, VSDK_Result *) {
    return false;
}
bool QnsdkInterface::doArchiveVideoStopExport(VSDK_ExportInfoInternal *, VSDK_Result *) {
    return false;
}
