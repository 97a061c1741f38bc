#pragma once
// Stand-in for the P2P vendor libraries that the original loads at run time. They
// cannot be had here: every load reports "not available" and nothing is loaded.
#include <string>

namespace platform {

enum class P2PVendor { Tutk, VVSee, ZV };

// Loads the vendor's library from the given folder; false when not available.
bool loadP2PVendorLibrary(P2PVendor vendor, const std::string &folder);

} // namespace platform
