#pragma once
// The layer's own records behind the caller's ones.
#include <cstdint>
#include <memory>
#include <string>

#include "vsdk/api/VSDK_types.h"

// The layer's copy of one login, shared between the integrator and the backend
// (which may keep it for the whole session).
struct VSDK_LoginInfoInternal : VSDK_LoginInfo {
    uint32_t loginKind = 0; // 0 not parsed yet, 1 host and port, 2 hardware id
    std::string host;       // host part, the whole text without port, or the relay address
    std::string hardwareId; // connectStr of a kind-2 login
    int port = 0;           // 0 when none

    VSDK_LoginInfoInternal() = default;
    explicit VSDK_LoginInfoInternal(const VSDK_LoginInfo &info) : VSDK_LoginInfo(info) {}
    // The six caller-visible fields.
    VSDK_LoginInfo callerPart() const { return static_cast<const VSDK_LoginInfo &>(*this); }
};

using VSDK_LoginInfoInternalPtr = std::shared_ptr<VSDK_LoginInfoInternal>;

namespace vsdk {
// Text form for log lines: every field but the password.
std::string loginInfoText(const VSDK_LoginInfo &info);
} // namespace vsdk
