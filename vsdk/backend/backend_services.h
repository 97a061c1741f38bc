#pragma once
// What a family's backends ask of the integrator above them. The integrator makes one
// for each device family and hands it to the family's install(); the family's factory
// entry gives it to every backend it makes, and the family library's callbacks, which
// carry only a native handle, reach it through the family's ServicesSlot. It lives as
// long as the integrator, so it outlives every backend.
#include <atomic>
#include <cstdint>
#include <string>

#include "vsdk/api/VSDK_types.h"

namespace vsdk {

// The waits a backend passes to its library, as the client set them (VSDK_setTimeout).
enum class BackendTimeout {
    ConfigReply,      // a device's answer to a settings query
    Login,            // a login of the Morvik and zlvuzevi libraries
    ZvLogin,          // a ZV-family connection's login
    FailedLoginPause, // the pause after a failed login, and after a factory reset
};

class BackendServices {
public:
    // In milliseconds. No lock: a change reaches the next call that asks.
    virtual int timeoutMs(BackendTimeout which) = 0;
    // The login whose backend of this family holds the library's native login handle;
    // 0 when none does. Takes the session map's reader lock only, never the API lock,
    // so the library's callback threads may ask.
    virtual VSDK_LoginId loginIdOf(uint64_t nativeHandle) = 0;
    // The cloud relay of a hardware-id device's service port: false when the cloud gave
    // none. Runs a cloud request on the calling thread.
    virtual bool cloudRelay(uint64_t hardwareId, uint16_t devicePort, std::string &host, int32_t &port) = 0;

protected:
    ~BackendServices() = default;
};

// The services a family was installed with, for the library's callbacks. Written by
// install() on the caller's thread, read on the library's threads.
class ServicesSlot {
public:
    void install(BackendServices &services) { services_.store(&services); }
    // 0 before the family was installed.
    VSDK_LoginId loginIdOf(uint64_t nativeHandle) const {
        BackendServices *services = services_.load();
        return services ? services->loginIdOf(nativeHandle) : 0;
    }

private:
    std::atomic<BackendServices *> services_{nullptr};
};

} // namespace vsdk
