// Logins and sessions: the connection string, the choice of backend (given,
// asked of the cloud, or detected), the cloud relay, logout, and the exports.
#include <stdexcept>

#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/api/result_guard.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::ResultGuard;

namespace {

constexpr int detectionOrder[] = {1, 3, 6, 7, 4, 9};

// The numeric form of a hardware id, or false when it has none.
bool hardwareIdNumber(const std::string &text, uint64_t &out) {
    try {
        out = static_cast<uint64_t>(vsdk::hwidToNumber(text));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The search of "(.+):(\d+)$" (ECMAScript) by hand: the last colon, only digits after
// it to the end, and at least one character before it on its line ("." takes no line
// break). std::regex backtracks over a long text in quadratic time and recursion deep
// enough to overflow the stack.
bool splitHostPort(const std::string &text, std::string &host, std::string &digits) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size())
        return false;
    for (size_t i = colon + 1; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    const size_t lineBreak = colon == 0 ? std::string::npos : text.find_last_of("\r\n", colon - 1);
    const size_t start = lineBreak == std::string::npos ? 0 : lineBreak + 1;
    if (start == colon)
        return false;
    host = text.substr(start, colon - start);
    digits = text.substr(colon + 1);
    return true;
}

} // namespace

VSDK_LoginInfoInternalPtr SdkIntegrator::prepareLoginInfo(const VSDK_LoginInfo &info) {
    auto internal = std::make_shared<VSDK_LoginInfoInternal>(info);
    parseConnectStr(*internal);
    return internal;
}

void SdkIntegrator::parseConnectStr(VSDK_LoginInfoInternal &info) {
    if (info.loginKind != 0)
        return;
    if (vsdk::isHardwareId(info.connectStr)) {
        info.loginKind = 2;
        info.hardwareId = info.connectStr;
        return;
    }
    info.loginKind = 1;
    std::string host, digits;
    if (splitHostPort(info.connectStr, host, digits)) {
        info.host = std::move(host);
        // Port digits beyond the int range name no port.
        try {
            const long long port = std::stoll(digits);
            info.port = port <= INT32_MAX ? static_cast<int>(port) : 0;
        } catch (const std::out_of_range &) {
            info.port = 0;
        }
    } else {
        info.host = info.connectStr;
    }
}

VSDK_GeneralDeviceInfo SdkIntegrator::probeSdkType(const VSDK_LoginInfoInternal &info, int &status) {
    VSDK_GeneralDeviceInfo general;
    status = VSDK_ERR_ALREADY_REGISTERED; // 4: no answer
    std::shared_ptr<ApiCloud> client = cloud();
    if (!client)
        return general;
    VSDK_GeneralDeviceInfo answer;
    if (client->probeDevice(&answer, info.hardwareId) == 0) {
        general = answer;
        status = 0;
    }
    return general;
}

int SdkIntegrator::cloudAccessForLogin(VSDK_LoginInfoInternal &info) {
    CloudAccessRequest request;
    request.connectionFlag = info.extraConnection;
    request.devicePort = static_cast<uint16_t>(defaultPortBySdkType(static_cast<int>(info.sdkType)));
    request.hardwareId = static_cast<uint64_t>(vsdk::hwidToNumber(info.hardwareId)); // throws: code 5
    request.timeoutMs = timeouts_[CloudAccessTimeout].load();
    CloudAccessReply reply;
    const int answer = ApiCloud::create()->accessDevice(reply, request); // a client of its own
    if (answer == 0) {
        info.host = reply.serverAddress;
        info.port = reply.serverPort;
        return 0;
    }
    if (answer == 2 || answer == 4000)
        return VSDK_ERR_CLOUD_NOT_REGISTERED;
    if (answer == 3 || answer == 4001)
        return VSDK_ERR_CLOUD_OFFLINE;
    return VSDK_ERR_CLOUD_ACCESS;
}

bool SdkIntegrator::loginWithType(const VSDK_LoginInfoInternalPtr &info, VSDK_Result &local) {
    std::unique_ptr<BaseSdkInterface> backend = createSdkInterface(static_cast<int>(info->sdkType));
    if (!backend) {
        local = VSDK_Result{VSDK_ERR_NO_BACKEND, 0, 0};
        return false;
    }
    if (cloudEnabled() && info->loginKind == 2) {
        const int outcome = cloudAccessForLogin(*info);
        if (outcome != 0) {
            local = VSDK_Result{outcome, 0, 0};
            info->sdkType = 0;
            return false;
        }
    }
    const bool ok = backend->login(info, &local);
    // A failure reported without a code still fails; a code reported with success
    // is no session either.
    if (!ok && local.code == 0)
        local.code = VSDK_ERR_LOGIN;
    if (local.code != 0)
        return false;
    info->loginId = storeSession(std::move(backend), info->sdkType);
    return true;
}

bool SdkIntegrator::loginAutoDetect(const VSDK_LoginInfoInternalPtr &info, VSDK_Result &local) {
    std::vector<int> candidates;
    const int guess = sdkTypeByPort(static_cast<uint16_t>(info->port));
    if (guess != 0)
        candidates.push_back(guess);
    for (int type : detectionOrder)
        if (type != guess)
            candidates.push_back(type);
    for (int type : candidates) {
        info->sdkType = static_cast<uint32_t>(type);
        local = VSDK_Result{};
        if (loginWithType(info, local))
            return true;
        if (local.code == VSDK_ERR_LOGIN_CREDENTIALS)
            return false; // wrong credentials end the detection at once
    }
    info->sdkType = 0;
    return false;
}

bool SdkIntegrator::login(VSDK_LoginInfo *info, VSDK_Result *out) {
    if (!info) {
        if (out)
            *out = VSDK_Result{VSDK_ERR_BAD_ARGUMENT, 0, 0};
        return false;
    }
    const VSDK_LoginInfoInternalPtr internal = prepareLoginInfo(*info);
    // No apiMutex: a device that never answers holds up only this login.
    std::shared_lock<std::shared_mutex> gate = shareSessionGate();
    ResultGuard guard(out, [&](VSDK_Result &) { *info = internal->callerPart(); });
    vsdk::vsdkTrace("\nconnectStr " + vsdk::traceableConnectStr(internal->connectStr) + "\n");
    if (internal->sdkType == 0 && internal->loginKind == 2) {
        int status = 0;
        const VSDK_GeneralDeviceInfo probed = probeSdkType(*internal, status);
        if (!probed.deviceModel.empty() && probed.udid != 0)
            internal->sdkType = static_cast<uint32_t>(probed.udid);
    }
    if (internal->sdkType != 0)
        return loginWithType(internal, guard.local());
    return loginAutoDetect(internal, guard.local());
}

bool SdkIntegrator::loginExt(VSDK_LoginExtInfo *info, VSDK_Result *out) {
    if (!info) {
        if (out)
            *out = VSDK_Result{VSDK_ERR_BAD_ARGUMENT, 0, 0};
        return false;
    }
    std::shared_lock<std::shared_mutex> gate = shareSessionGate(); // as VSDK_login: no apiMutex
    VSDK_LoginInfoInternalPtr internal;
    ResultGuard guard(out, [&](VSDK_Result &) {
        info->loginId = internal ? internal->loginId : 0;
        if (internal)
            info->sdkType = internal->sdkType;
    });
    uint64_t number = 0;
    if (!hardwareIdNumber(info->hardwareId, number)) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT; // no numeric form: nothing to ask the cloud
        return false;
    }
    CloudAccessRequest request;
    request.devicePort = info->port;
    request.hardwareId = number;
    request.timeoutMs = timeouts_[CloudAccessTimeout].load();
    request.deviceAddress = info->deviceAddress;
    CloudAccessReply reply;
    if (std::shared_ptr<ApiCloud> client = cloud()) {
        // Its status is not examined: a failed request leaves the relay empty and
        // the backend's login to it fails.
        if (client->extAccessDevice(reply, info->clientKey, request) != 0)
            reply = CloudAccessReply();
    }
    VSDK_LoginInfo login;
    login.loginId = 0;
    login.sdkType = info->sdkType;
    login.connectStr = reply.serverAddress + ":" + std::to_string(reply.serverPort);
    login.userName = info->userName;
    login.password = info->password;
    login.extraConnection = info->extraConnection;
    internal = prepareLoginInfo(login);
    return loginWithType(internal, guard.local());
}

bool SdkIntegrator::logout(VSDK_LoginId loginId, VSDK_Result *out) {
    using vsdk::CallbackKind;
    using vsdk::CallbackScope;
    if (CallbackScope::insideSession(nullptr, loginId) || CallbackScope::inside(CallbackKind::liveFrame) ||
        CallbackScope::inside(CallbackKind::exportProgress)) {
        // Refused before the integrator's lock: the callback's thread may hold a lock
        // that a caller of that lock waits for, and the logout would wait for it.
        vsdk::vsdkLog("SdkIntegrator::logout() refused inside a callback of the session: " +
                      vsdk::toHexString(loginId));
        ResultGuard refused(out);
        refused.local().code = VSDK_ERR_LOGOUT;
        return false;
    }
    std::unique_lock<std::mutex> lock = lockApi();
    std::unique_ptr<BaseSdkInterface> backend;
    ResultGuard guard(out, [&](VSDK_Result &) { backend.reset(); });
    const VSDK_ArchivePlayInfoInternal *inCallback = ArchiveFramePacer::recordInCallback();
    if (inCallback && inCallback->backend && inCallback->backend == findBackend(loginId)) {
        // The logout would stop the archive play whose callback is running here.
        vsdk::vsdkLog("SdkIntegrator::logout() refused inside a frame callback of the session: " +
                      vsdk::toHexString(loginId));
        guard.local().code = VSDK_ERR_LOGOUT;
        return false;
    }
    if (CallbackScope::insideSession(findBackend(loginId), loginId)) {
        // The logout would wait for the callback running here (its lock or its
        // library thread); the session stays, and the caller hears it.
        vsdk::vsdkLog("SdkIntegrator::logout() refused inside a callback of the session: " +
                      vsdk::toHexString(loginId));
        guard.local().code = VSDK_ERR_LOGOUT;
        return false;
    }
    backend = removeSession(loginId);
    if (!backend) {
        vsdk::vsdkLog("SdkIntegrator::logout() invalid loginId: " + vsdk::toHexString(loginId));
        guard.local().code = VSDK_ERR_INVALID_LOGIN_ID;
        return false;
    }
    // The repeat filter forgets the login, so its table does not grow with every session.
    BaseSdkInterface::forgetAlarmTimestamps(loginId);
    return backend->logout(guard.ptr());
}

bool SdkIntegrator::getLastLoginInfo(VSDK_LoginId loginId, VSDK_LoginInfo *out) {
    std::unique_lock<std::mutex> lock = lockApi();
    BaseSdkInterface *backend = findBackend(loginId);
    if (!backend || !out)
        return false;
    VSDK_Result unused;
    return backend->GetLastLoginInfo(out, &unused);
}

bool SdkIntegrator::probeDevice(const std::string &hardwareId, VSDK_GeneralDeviceInfo *out) {
    if (!out)
        return false;
    std::shared_ptr<ApiCloud> client = cloud();
    if (!client)
        return false;
    VSDK_GeneralDeviceInfo answer = *out;
    if (client->probeDevice(&answer, hardwareId) != 0)
        return false;
    *out = answer;
    return true;
}

void SdkIntegrator::reopenCloudAccess(VSDK_FirmwareUpgradeInfo &upgrade) {
    const VSDK_LoginInfoInternalPtr internal = prepareLoginInfo(upgrade.loginInfo);
    std::string host = internal->host;
    int port = 80;
    uint64_t number = 0;
    if (internal->loginKind == 2) {
        host = internal->connectStr;
        std::shared_ptr<ApiCloud> client = cloud();
        if (client && hardwareIdNumber(internal->hardwareId, number)) {
            CloudAccessRequest request;
            request.connectionFlag = internal->extraConnection;
            request.devicePort = 80;
            request.hardwareId = number;
            request.timeoutMs = timeouts_[CloudAccessTimeout].load();
            CloudAccessReply reply;
            if (client->accessDevice(reply, request) == 0) {
                host = reply.serverAddress;
                port = reply.serverPort;
            }
        }
    }
    upgrade.targetHost = host;
    upgrade.targetPort = static_cast<uint16_t>(port);
}

// ------------------------------------------------------------------ exports

using vsdk::exportCall;

VSDK_API bool VSDK_login(VSDK_LoginInfo *info, VSDK_Result *result) {
    return exportCall(result, false, [&] { return SdkIntegrator::instance().login(info, result); });
}

VSDK_API bool VSDK_loginExt(VSDK_LoginExtInfo *info, VSDK_Result *result) {
    return exportCall(result, false, [&] { return SdkIntegrator::instance().loginExt(info, result); });
}

VSDK_API bool VSDK_logout(VSDK_LoginId loginId, VSDK_Result *result) {
    return exportCall(result, false, [&] { return SdkIntegrator::instance().logout(loginId, result); });
}

VSDK_API bool VSDK_GetLastLoginInfo(VSDK_LoginId loginId, VSDK_LoginInfo *out) {
    return exportCall(nullptr, false,
                      [&] { return SdkIntegrator::instance().getLastLoginInfo(loginId, out); });
}

VSDK_API bool VSDK_probeDevice(std::string hardwareId, VSDK_GeneralDeviceInfo *out) {
    return exportCall(nullptr, false, [&] { return SdkIntegrator::instance().probeDevice(hardwareId, out); });
}

VSDK_API int VSDK_getDefaultPortByUDID(int sdkType) {
    return exportCall(nullptr, 0,
                      [&] { return static_cast<int>(static_cast<uint16_t>(defaultPortBySdkType(sdkType))); });
}
