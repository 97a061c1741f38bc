#include "vsdk/api/CloudMedia.h"

#include <mutex>

namespace {

// Function-local, so the cloud client may install it from a static initialiser.
struct FactorySlot {
    std::mutex lock; // guards factory
    CloudMediaFactory factory;
};

FactorySlot &slot() {
    static FactorySlot s;
    return s;
}

} // namespace

void setCloudMediaFactory(CloudMediaFactory factory) {
    FactorySlot &s = slot();
    std::lock_guard<std::mutex> lock(s.lock);
    s.factory = std::move(factory);
}

CloudMediaFactory cloudMediaFactory() {
    FactorySlot &s = slot();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.factory;
}
