#include "base/p2p_tunnel.h"

#include "base/settings.h"
#include "platform/p2p_vendor.h"

namespace zvnet {

namespace {
// Sets the tunnel's initialised flag from its vendor library's load.
template <class T> T *init_once(T *tunnel, platform::P2PVendor vendor) {
    const char *folder = GetSdkSettings().log_folder;
    tunnel->set_initialised(platform::loadP2PVendorLibrary(vendor, folder));
    return tunnel;
}
} // namespace

int CP2PTunnel::CheckDeviceOnline(const ZVNetP2POnlineQuery *query, int *status) {
    if (!initialised() || !query || !status)
        return -1;
    *status = -1; // no vendor library to answer
    return 0;
}

int CP2PTunnel::StartGetIPAndPortCopy(const P2PTunnelRequest *request) {
    if (!initialised() || !request)
        return 0;
    return 0;
}

int CP2PTunnel::StopGetIPAndPort(int) { return 1; }

CTutkP2PTunnel *CTutkP2PTunnel::Instance() {
    static CTutkP2PTunnel *tunnel = init_once(new CTutkP2PTunnel, platform::P2PVendor::Tutk);
    return tunnel;
}

CZVP2PTunnel *CZVP2PTunnel::Instance() {
    static CZVP2PTunnel *tunnel = init_once(new CZVP2PTunnel, platform::P2PVendor::ZV);
    return tunnel;
}

CVVSeeP2PTunnel *CVVSeeP2PTunnel::Instance(int vv_type) {
    static CVVSeeP2PTunnel *tunnel = init_once(new CVVSeeP2PTunnel(vv_type), platform::P2PVendor::VVSee);
    return tunnel;
}

CShangYunP2PTunnel_V2 *CShangYunP2PTunnel_V2::Instance() {
    static CShangYunP2PTunnel_V2 tunnel;
    return &tunnel;
}

CP2PTunnel *tunnel_for_type(int p2p_type) {
    switch (p2p_type) {
    case 2: return CTutkP2PTunnel::Instance();
    case 5: return CVVSeeP2PTunnel::Instance(5);
    case 7: return CVVSeeP2PTunnel::Instance(7);
    case 24: return CZVP2PTunnel::Instance();
    default: return nullptr;
    }
}

} // namespace zvnet
