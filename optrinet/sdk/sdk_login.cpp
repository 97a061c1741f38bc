// The SDK object's logins: by address (and the P2P paths through it) and the
// session of a device that registered itself.
#include "sdk/sdk_manager.h"

#include <cstring>
#include <ctime>
#include <new>

#include <openssl/crypto.h>

#include "OptrinetAPI.h"
#include "core/sdk/login.h"
#include "core/sdk/net_server.h"
#include "core/sdk/sdk_errors.h"
#include "core/sdk/text_convert.h"
#include "core/util/settings.h"

// Returns nullptr on failure. The early refusals set the last error and leave *error untouched;
// from then on try_connect_dvr is given the error pointer. A null info skips the information
// query, and a failed query does not fail the login.
CDvrDevice *CSdkManager::Login(const char *address, uint16_t port, const char *user, const char *password,
                               _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t, int32_t socketKind,
                               int32_t loginPath) {
    if (!initialised_.load()) {
        SetLastError(OPTRINET_NOT_INITIALISED);
        return nullptr;
    }
    if (!address || !user || !password || std::strlen(user) > kLoginUserMax ||
        std::strlen(address) > CDvrDevice::kAddressMax) {
        SetLastError(OPTRINET_BAD_ARGUMENT);
        return nullptr;
    }
    char userUtf8[130] = {};
    LocalToUtf8(user, -1, userUtf8, sizeof userUtf8);
    char bind[60];
    int32_t bindPort;
    {
        // Address and port are copied together so that they belong to the same setting, and the
        // lock is released before the connect, which may wait through several attempts.
        std::lock_guard<std::mutex> l(bindLock_);
        std::memcpy(bind, bindAddress_, sizeof bind);
        bindPort = bindPort_;
    }
    CDvrDevice *device =
        try_connect_dvr(loginPath, address, port, userUtf8, password, &CSdkManager::OnDeviceEvent, this,
                        error, ConnectTimeoutMs(), ConnectAttempts(), bind, bindPort, socketKind);
    // Wiped before the null test so that a failed login clears the name too. Unlike a plain
    // memset, this call is not optimised away.
    OPENSSL_cleanse(userUtf8, sizeof userUtf8);
    if (!device)
        return nullptr;
    if (info) {
        if (QueryDeviceInfo(device, info) < 0) {
            // Without an answer, both counts fall back on the device's own channel number, and no
            // build time is set.
            info->VideoInChannel = device->getChannelNum();
            info->AlarmInChannel = device->getChannelNum();
        } else {
            device->SetBuildTime(info->BuildTime);
        }
        device->SetVideoInChannel(info->VideoInChannel);
    }
    device->SetBindAddress(bind, bindPort);
    device->device_DecRef();
    return device;
}

int32_t CSdkManager::QueryDeviceInfo(CDvrDevice *device, _OPTRINET_DEVICEINFO *info) {
    if (!device || !info)
        return OPTRINET_BAD_ARGUMENT;
    uint32_t returned = 0;
    QueryRequest request;
    request.messageId = 1020;
    request.name = "SystemInfo";
    request.channel = -1;
    request.data = info;
    request.size = int32_t(sizeof *info);
    request.returnedSize = &returned;
    request.timeoutMs = int32_t(OptrinetSettings().systemInfoWaitMs.load());
    const int32_t r = config_->Query(device, request);
    // These two words come from the login, so they are written after the query and replace
    // whatever it left there. On failure they are not set.
    if (r >= 0) {
        const DeviceLoginInfo login = device->LoginInfo();
        info->DeviceType = login.DeviceType;
        info->SmartDevType = login.SmartDevType;
    }
    return r;
}

// Takes over the connection and returns the device pointer as the handle, or 0 on failure. A null
// deviceInfo skips the query, the clock and the bind address.
int64_t CSdkManager::AcceptActiveDevice(std::unique_ptr<ISocketInterface> connection,
                                        const DeviceLoginInfo &login, uint32_t sessionId,
                                        _OPTRINET_DEVICEINFO *deviceInfo, CNetServer *server) {
    if (!connection)
        return 0;
    // Kept as a raw pointer because connection is empty once the device has taken it over.
    ISocketInterface *main = connection.get();
    CDvrDevice *device =
        new (std::nothrow) CDvrDevice(0, login, std::move(connection), "", "", 0, "", "",
                                      &CSdkManager::OnDeviceEvent, this, kOptrinetSocketAccepted);
    if (!device) { // the allocation failed before the connection was handed over
        connection->Close();
        return 0;
    }
    // The device is in no table yet, so closing the socket and dropping the reference is enough
    // here.
    if (!sendActiveRigResponse(main, sessionId, true, 1009)) {
        main->Close();
        device->device_DecRef();
        return 0;
    }
    device->SetParam(CDvrDevice::kParamSessionId, &sessionId);
    device->SendKeepAlive(20, 30);
    main->EnableIdleCheck(true);
    AttachSession(main, device);
    AddDevice(device);
    if (server)
        server->AddSession(sessionId, device);
    if (deviceInfo) {
        // Stricter than Login: without an answer the whole session is undone, including its
        // entries in the device table and the server.
        if (QueryDeviceInfo(device, deviceInfo) < 0) {
            // Detached first, so that the socket no longer calls into a device being taken down.
            main->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
            main->Close();
            RemoveDevice(device);
            if (server)
                server->RemoveSession(sessionId);
            device->device_DecRef();
            return 0;
        }
        device->SetBuildTime(deviceInfo->BuildTime);
        // The device clock follows the computer's local time, sent without waiting.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        SDK_SYSTEM_TIME clock{};
        // std::tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 0 becomes year
        // 2000, month 1.
        clock.year = local.tm_year + 1900;
        clock.month = local.tm_mon + 1;
        clock.day = local.tm_mday;
        clock.hour = local.tm_hour;
        clock.minute = local.tm_min;
        clock.second = local.tm_sec;
        // The result is ignored, so a clock that cannot be set does not cost the session.
        config_->SetDevConfig(device, 107, 0, &clock, int32_t(sizeof clock), 0);
        std::lock_guard<std::mutex> l(bindLock_);
        device->SetBindAddress(bindAddress_, bindPort_);
    }
    return reinterpret_cast<int64_t>(device);
}
