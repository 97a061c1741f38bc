#pragma once
// The family-independent functions: the backend factory, default ports, the SDK
// type guessed from a port, device-kind names and the PC's time-zone code.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vsdk/api/VSDK_types.h"

class BaseSdkInterface;

namespace vsdk {

// Makes a backend, not logged in, for one SDK type.
using SdkBackendMaker = std::function<std::unique_ptr<BaseSdkInterface>(int sdkType)>;

// The family backends (and the tests' backend) register themselves here; a type
// without a maker has no backend. Thread-safe.
void registerSdkBackend(int sdkType, SdkBackendMaker maker);
void unregisterSdkBackend(int sdkType);

} // namespace vsdk

// A new backend for the SDK type, owned by the caller; null when the type has none.
std::unique_ptr<BaseSdkInterface> createSdkInterface(int sdkType);

int defaultPortBySdkType(int sdkType);
int sdkTypeByPort(uint16_t port);
std::string deviceKindName(int kind);
int currentTimeZoneCode();
void fillSystemTimeInfo(VSDK_SystemTimeInfo *info);

namespace vsdk {
// The code of a UTC offset in minutes (14 for any offset without a code).
int timeZoneCodeForOffset(int offsetMinutes);
} // namespace vsdk
