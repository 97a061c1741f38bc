// The SDK object's login by address (the P2P logins go through it).
#include "core/sdk/sdk_manager.h"

#include <cstring>

#include <openssl/crypto.h>

#include "OptrinetAPI.h"
#include "core/sdk/login.h"
#include "core/sdk/sdk_errors.h"
#include "core/util/text_convert.h"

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
        // Copied under the lock, so that the connect below runs without it and a
        // SetLocalBindAddress meanwhile cannot change the values in use.
        std::lock_guard<std::mutex> l(bindLock_);
        std::memcpy(bind, bindAddress_, sizeof bind);
        bindPort = bindPort_;
    }
    CDvrDevice *device =
        try_connect_dvr(*this, loginPath, address, port, userUtf8, password, &CSdkManager::OnDeviceEvent,
                        this, error, ConnectTimeoutMs(), ConnectAttempts(), bind, bindPort, socketKind);
    // Wiped before the null check, so a failed connect leaves no user name on the stack either.
    OPENSSL_cleanse(userUtf8, sizeof userUtf8);
    if (!device)
        return nullptr;
    if (info) {
        // A failed query does not fail the login: both channel counts then come from the session's
        // own channel number.
        if (QueryDeviceInfo(device, info) < 0) {
            info->VideoInChannel = device->getChannelNum();
            info->AlarmInChannel = device->getChannelNum();
        } else {
            device->SetBuildTime(info->BuildTime);
        }
        device->SetVideoInChannel(info->VideoInChannel);
    }
    // The same copy the connect used, even if the setting has changed since.
    device->SetBindAddress(bind, bindPort);
    // The returned pointer carries no reference of its own; Logout, for one, looks it up in the
    // device list before using it.
    device->device_DecRef();
    return device;
}
