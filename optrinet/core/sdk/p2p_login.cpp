// The SDK object's P2P logins: through the service's mapped port into its login.
#include "core/sdk/sdk_manager.h"

#include <cstring>
#include <string>

#include "core/sdk/login.h"
#include "core/sdk/p2p.h"
#include "core/sdk/sdk_errors.h"

namespace {

// The login channel of a P2P mapping.
constexpr int kLoginChannel = 1;

// The listed login-path-1 session of the identifier with a reference, or null.
CDvrDevice *FindP2PSession(CSdkManager &sdk, const std::string &identifier) {
    CDvrDevice *found = nullptr;
    // ListedDevices hands over a reference with each session, so the loop runs on after a match
    // and gives back all but the returned one; the caller must release that.
    for (CDvrDevice *d : sdk.ListedDevices()) {
        if (!found && d->LoginPath() == 1 && d->P2PIdentifier() == identifier && d->P2PLocalPort() != 0)
            found = d;
        else
            d->device_DecRef();
    }
    return found;
}

} // namespace

// A login to an identifier that already has a path 1 session shares that session's mapped port;
// otherwise AddPort maps one. Login then runs against the port.
CDvrDevice *CSdkManager::LoginP2P(const char *identifier, const char *user, const char *password,
                                  _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketKind) {
    P2PService &p2p = P2PService::Instance();
    auto fail = [&](int32_t code) -> CDvrDevice * {
        SetLastError(code);
        if (error)
            *error = code;
        return nullptr;
    };
    if (!p2p.Available()) {
        SetLastError(OPTRINET_NOT_INITIALISED);
        return nullptr;
    }
    if (!identifier || !user || !password || std::strlen(user) > kLoginUserMax)
        return fail(OPTRINET_BAD_ARGUMENT);
    // State gives -1 without a service, so that case also ends here with -11005.
    if (p2p.State() != 2)
        return fail(-11005);
    uint16_t port = 0;
    if (CDvrDevice *other = FindP2PSession(*this, identifier)) {
        // The port is copied while the reference still keeps the session alive.
        port = uint16_t(other->P2PLocalPort());
        other->device_DecRef();
    } else {
        const int32_t rc = p2p.AddPort(identifier, kLoginChannel, &port);
        if (rc != 0) {
            if (error)
                *error = rc;
            return nullptr;
        }
    }
    // Path 1 lets FindP2PSession match this session later and makes Logout give the mapped port
    // back.
    return Login(identifier, port, user, password, info, error, 0, socketKind, 1);
}

// The record must hold at least 68 bytes: 64 for the identifier, then a 32-bit flag. With the flag
// set, a listed session is returned as it is, and an unlisted identifier goes to Login with path
// 2. With the flag zero the result is null and -11307, listed or not.
CDvrDevice *CSdkManager::LoginP2PV2(const void *record, uint16_t port, const char *user, const char *password,
                                    _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketKind) {
    if (!record) {
        SetLastError(OPTRINET_BAD_ARGUMENT);
        return nullptr;
    }
    const char *text = static_cast<const char *>(record);
    const std::string identifier(text, strnlen(text, 64));
    int32_t usable = 0;
    // Copied bytewise, as the record may have any alignment.
    std::memcpy(&usable, text + 64, sizeof usable);
    CDvrDevice *found = nullptr;
    for (CDvrDevice *d : ListedDevices()) {
        if (!found && identifier == d->OpenedWith())
            found = d;
        else
            d->device_DecRef();
    }
    if (found) {
        found->device_DecRef(); // the device list keeps it
        if (usable)
            return found;
    } else if (usable) {
        return Login(text, port, user, password, info, error, 0, socketKind, 2);
    }
    if (error)
        *error = -11307;
    return nullptr;
}
