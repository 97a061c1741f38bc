#include "platform/p2p_vendor.h"

#include "platform/debug_output.h"

namespace platform {

bool loadP2PVendorLibrary(P2PVendor vendor, const std::string &) {
    static const char *const names[] = {"TUTK", "VVSee", "ZV P2P"};
    debugOutput(std::string("P2P vendor library not available: ") + names[int(vendor)] + "\n");
    return false;
}

} // namespace platform
