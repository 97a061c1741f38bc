/*
 * Keeps one process-wide table from user-data pointers to cloud camera ids; registering,
 * unregistering and lookup each hold its mutex throughout, and the pointers serve only as keys and
 * are never dereferenced.
 */
#include "vsdk/api/cloud_cameras.h"

#include <mutex>
#include <unordered_map>

namespace vsdk {
namespace {

struct CameraTable {
    std::mutex lock; // guards ids
    std::unordered_map<const void *, int64_t> ids;
};

CameraTable &cameraTable() {
    static CameraTable table;
    return table;
}

} // namespace

void registerCloudCamera(const void *userData, int64_t cloudCameraId) {
    if (!userData)
        return;
    CameraTable &t = cameraTable();
    std::lock_guard<std::mutex> lock(t.lock);
    // Registering the same pointer again replaces its id.
    t.ids[userData] = cloudCameraId;
}

void unregisterCloudCamera(const void *userData) {
    CameraTable &t = cameraTable();
    std::lock_guard<std::mutex> lock(t.lock);
    t.ids.erase(userData);
}

// On a miss cloudCameraId keeps the value the caller gave it.
bool findCloudCamera(const void *userData, int64_t &cloudCameraId) {
    CameraTable &t = cameraTable();
    std::lock_guard<std::mutex> lock(t.lock);
    const auto it = t.ids.find(userData);
    if (it == t.ids.end())
        return false;
    cloudCameraId = it->second;
    return true;
}

} // namespace vsdk
