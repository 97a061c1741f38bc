#pragma once
// Built-in defaults of the layer, filled by static initialisation and read-only
// afterwards (read from any thread without a lock).
#include <string>
#include <unordered_map>
#include <vector>

namespace vsdk {

// The VSDK-side defaults the cloud client reads: firmwareVendor, apiServer,
// oldApiHost, updateFirmWaresUrl. Host names are deployment settings, given at
// build time (VELMORAN_API_SERVER, VELMORAN_OLD_API_HOST, VELMORAN_FIRMWARE_SERVER).
const std::unordered_map<std::string, std::string> &defaultConfigTable();

// SDK type -> default port, and port -> SDK type (first pair of a port wins).
const std::unordered_map<int, int> &defaultPortTable();
const std::unordered_map<int, int> &sdkTypeByPortTable();

// Kind 1 and 2 of a device: "DVR", "IP Camera".
const std::vector<std::string> &deviceKindNames();

} // namespace vsdk
