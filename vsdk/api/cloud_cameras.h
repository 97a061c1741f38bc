#pragma once
// Cloud camera identities of live-play user data. A camera object that plays a
// cloud camera registers its user-data pointer with the camera's cloud id before
// it starts a live play and unregisters it before it goes; the integrator looks
// the id up here instead of reading it out of the caller's object.
#include <cstdint>

namespace vsdk {

void registerCloudCamera(const void *userData, int64_t cloudCameraId);
void unregisterCloudCamera(const void *userData);
bool findCloudCamera(const void *userData, int64_t &cloudCameraId);

} // namespace vsdk
