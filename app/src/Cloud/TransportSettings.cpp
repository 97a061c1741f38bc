/*
 * Keeps one process-wide set of transport settings behind a mutex and hands it out by value, so a
 * reader's copy stays whole while another thread replaces the set.
 */
#include "Cloud/TransportSettings.h"

#include "vsdk/util/vsdk_utils.h"

#include <mutex>

namespace Cloud {
namespace {

struct Slot {
    std::mutex lock; // guards value
    TransportSettings value = defaultTransportSettings();
};

// Built on first use, so the defaults do not depend on the order of static initialisation.
Slot &slot() {
    static Slot s;
    return s;
}

} // namespace

TransportSettings defaultTransportSettings() {
    TransportSettings s;
    s.apiServer = vsdk::defaultConfigValue("apiServer");
    s.oldApiHost = vsdk::defaultConfigValue("oldApiHost");
    s.updateFirmWaresUrl = vsdk::defaultConfigValue("updateFirmWaresUrl");
    s.firmwareVendor = vsdk::defaultConfigValue("firmwareVendor");
    return s;
}

TransportSettings transportSettings() {
    Slot &s = slot();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.value;
}

void setTransportSettings(const TransportSettings &settings) {
    Slot &s = slot();
    std::lock_guard<std::mutex> lock(s.lock);
    s.value = settings;
}

} // namespace Cloud
