/*
 * Holds two process-wide settings, the adapter list and the decode device, behind one mutex.
 * Getters return copies, so a caller's value stays unchanged when another thread sets a new one;
 * each setter replaces its whole setting.
 */
#include "platform/graphics_adapters.h"

#include <mutex>

namespace platform {
namespace {
std::mutex mutex; // guards the two settings below
GraphicsAdapterList adapters;
HardwareDecodeDevice device;
} // namespace

GraphicsAdapterList graphicsAdapters() {
    std::lock_guard<std::mutex> lock(mutex);
    return adapters;
}

void setGraphicsAdapters(GraphicsAdapterList list) {
    std::lock_guard<std::mutex> lock(mutex);
    adapters = std::move(list);
}

HardwareDecodeDevice hardwareDecodeDevice() {
    std::lock_guard<std::mutex> lock(mutex);
    return device;
}

void setHardwareDecodeDevice(HardwareDecodeDevice d) {
    std::lock_guard<std::mutex> lock(mutex);
    device = std::move(d);
}

} // namespace platform
