/*
 * Implements the base cloud client, which answers without sending anything, and the process-wide
 * slot for the factory that replaces it. The requests ignore their arguments and return
 * noCloudService; the firmware query instead reports through its record and a false result.
 * setFactory() fills the slot and create() reads it, both under the slot's mutex.
 */
#include "vsdk/api/ApiCloud.h"

#include <mutex>

namespace {
// Function-local, so a factory may be installed from another static initialiser.
struct FactorySlot {
    std::mutex lock; // guards factory
    ApiCloud::Factory factory;
};
// Initialising a local static is thread-safe, so concurrent first calls get the same slot and
// mutex.
FactorySlot &factorySlot() {
    static FactorySlot slot;
    return slot;
}
} // namespace

int ApiCloud::login(VSDK_CLOUD_tokenInfo &, const VSDK_CLOUD_secureLoginRequest &) {
    return noCloudService;
}
int ApiCloud::getToken() {
    return noCloudService;
}
int ApiCloud::checkToken() {
    return noCloudService;
}
int ApiCloud::updateUserPassword(const VSDK_CLOUD_passwordInfo *) {
    return noCloudService;
}
int ApiCloud::registrationRequest(const VSDK_CLOUD_new_user_info *) {
    return noCloudService;
}
int ApiCloud::registrationConfirmation(const VSDK_CLOUD_confirmationInfo *) {
    return noCloudService;
}
int ApiCloud::recoveryRequest(const std::string &) {
    return noCloudService;
}
int ApiCloud::recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *) {
    return noCloudService;
}
int ApiCloud::accessDevice(CloudAccessReply &, const CloudAccessRequest &) {
    return noCloudService;
}
int ApiCloud::extAccessDevice(CloudAccessReply &, const std::string &, const CloudAccessRequest &) {
    return noCloudService;
}
int ApiCloud::probeDevice(VSDK_GeneralDeviceInfo *, const std::string &) {
    return noCloudService;
}
int ApiCloud::getCloudConfiguration(uint64_t, bool *) {
    return noCloudService;
}
int ApiCloud::getDeviceList(VSDK_CLOUD_userDeviceList *, VSDK_CLOUD_tokenInfo *) {
    return noCloudService;
}
int ApiCloud::getCloudLinks(int32_t, std::string *) {
    return noCloudService;
}
int ApiCloud::getPrivateStream(int32_t, std::string &) {
    return noCloudService;
}
int ApiCloud::getWebStream(uint64_t, std::string *) {
    return noCloudService;
}
int ApiCloud::getTimeline(VSDK_CLOUD_ArchiveSearchInfo, std::vector<int32_t> *) {
    return noCloudService;
}
int ApiCloud::getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest, std::vector<CloudVideoFragment> *) {
    return noCloudService;
}
int ApiCloud::getVideoPlaybackExtURL(VSDK_CLOUD_getVideoPlaybackExtRequest,
                                     VSDK_CLOUD_getVideoPlaybackExtResponse &) {
    return noCloudService;
}
int ApiCloud::downloadVideoArchive(VSDK_CLOUD_getVideoPlaybackURLRequest, std::string *) {
    return noCloudService;
}
bool ApiCloud::getLastFirmware(VSDK_FirmwareVersionInfo *info, const std::string &) {
    // The bool result cannot carry an error code, so the reason goes into the record; its other
    // fields keep their values.
    if (info)
        info->status = 8;
    return false;
}

std::unique_ptr<ApiCloud> ApiCloud::create() {
    Factory f;
    {
        // The factory is copied here and called after the lock is released: the mutex is not
        // recursive, so a factory that calls setFactory() or create() would otherwise deadlock.
        FactorySlot &slot = factorySlot();
        std::lock_guard<std::mutex> lock(slot.lock);
        f = slot.factory;
    }
    // Calling an empty std::function would throw. A factory that returns null also falls through
    // to the base class, so the result is never null.
    if (f) {
        if (auto cloud = f())
            return cloud;
    }
    return std::make_unique<ApiCloud>();
}

void ApiCloud::setFactory(Factory newFactory) {
    FactorySlot &slot = factorySlot();
    std::lock_guard<std::mutex> lock(slot.lock);
    slot.factory = std::move(newFactory);
}
