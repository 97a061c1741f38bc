#pragma once
// Where the cloud client sends its requests and how long it waits. The values start
// as the built-in settings of the VSDK layer (apiServer, oldApiHost,
// updateFirmWaresUrl, firmwareVendor), a 30-second time-out and the archive
// downloader's one-second pause; tests point them at loopback servers and shorten
// the waits.
#include <chrono>
#include <string>

namespace Cloud {

struct TransportSettings {
    std::string apiServer;          // HTTPS origin of the cloud's web API, no trailing '/'
    std::string oldApiHost;         // host of the older login and streaming service
    std::string updateFirmWaresUrl; // the firmware server's latest-firmware address
    std::string firmwareVendor;     // empty: no vendorName parameter
    std::chrono::milliseconds timeout{30000};
    // Pause before the archive downloader asks again while the cloud prepares a file.
    std::chrono::milliseconds archiveRetryWait{1000};
};

// The built-in values.
TransportSettings defaultTransportSettings();

// A copy of the current values; safe on any thread.
TransportSettings transportSettings();

// Replaces the values for every client made afterwards (tests).
void setTransportSettings(const TransportSettings &settings);

} // namespace Cloud
