#include "vsdk/api/ApiCloud.h"

#include <mutex>

namespace {
// Function-local, so a factory may be installed from another static initialiser.
struct FactorySlot {
    std::mutex lock; // guards factory
    ApiCloud::Factory factory;
};
FactorySlot &factorySlot() {
    static FactorySlot slot;
    return slot;
}
} // namespace

int ApiCloud::accessDevice(CloudAccessReply &, const CloudAccessRequest &) {
    return noCloudService;
}
int ApiCloud::extAccessDevice(CloudAccessReply &, const std::string &, const CloudAccessRequest &) {
    return noCloudService;
}
int ApiCloud::probeDevice(VSDK_GeneralDeviceInfo *, const std::string &) {
    return noCloudService;
}
int ApiCloud::getPrivateStream(int32_t, std::string &) {
    return noCloudService;
}
bool ApiCloud::getLastFirmware(VSDK_FirmwareVersionInfo *info, const std::string &) {
    if (info)
        info->status = 8;
    return false;
}

std::unique_ptr<ApiCloud> ApiCloud::create() {
    Factory f;
    {
        FactorySlot &slot = factorySlot();
        std::lock_guard<std::mutex> lock(slot.lock);
        f = slot.factory;
    }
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
