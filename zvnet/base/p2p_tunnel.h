#pragma once
// The P2P tunnels the frame and the address resolution reach: process-wide
// singletons over vendor libraries. The mapping workers come with the media and
// device tasks; without a vendor library a tunnel stays uninitialised and every
// operation answers its failure value.
#include "ZVNet.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zvnet {

struct P2PTunnelResult;
using P2PTunnelCallback = void (*)(uint16_t local_port, const P2PTunnelResult *result);

// Zero-filled by the caller.
struct P2PTunnelRequest {
    char device_id[64];
    uint16_t device_port;
    uint8_t p2p_type;
    uint8_t alone;          // the tunnel marks its log lines " alone_p2p"
    uint8_t pad0[4];
    void *context;          // handed back unchanged in the result
    P2PTunnelCallback callback;
    uint32_t protocol_bits; // 1 auto, 2 http, 8 https, 0x40 media
    uint8_t pad1[4];
};
static_assert(sizeof(P2PTunnelRequest) == 96, "P2PTunnelRequest layout");
static_assert(offsetof(P2PTunnelRequest, device_port) == 64, "P2PTunnelRequest layout");
static_assert(offsetof(P2PTunnelRequest, p2p_type) == 66, "P2PTunnelRequest layout");
static_assert(offsetof(P2PTunnelRequest, alone) == 67, "P2PTunnelRequest layout");
static_assert(offsetof(P2PTunnelRequest, context) == 72, "P2PTunnelRequest layout");
static_assert(offsetof(P2PTunnelRequest, callback) == 80, "P2PTunnelRequest layout");
static_assert(offsetof(P2PTunnelRequest, protocol_bits) == 88, "P2PTunnelRequest layout");

// Valid only during the callback.
struct P2PTunnelResult {
    void *context;
    uint8_t p2p_mode; // 0 p2p, 1 relay, 2 lan
    uint8_t pad0[3];
    uint32_t connection;
    uint16_t vid;
    uint16_t pid;
    uint16_t gid;
    uint8_t pad1[6];
    uint32_t protocol_bits; // 2 http, 8 https, 0x40 media
    uint8_t pad2[4];
};
static_assert(offsetof(P2PTunnelResult, p2p_mode) == 8, "P2PTunnelResult layout");
static_assert(offsetof(P2PTunnelResult, connection) == 12, "P2PTunnelResult layout");
static_assert(offsetof(P2PTunnelResult, vid) == 16, "P2PTunnelResult layout");
static_assert(offsetof(P2PTunnelResult, pid) == 18, "P2PTunnelResult layout");
static_assert(offsetof(P2PTunnelResult, gid) == 20, "P2PTunnelResult layout");
static_assert(offsetof(P2PTunnelResult, protocol_bits) == 28, "P2PTunnelResult layout");

class CP2PTunnel {
public:
    virtual ~CP2PTunnel() = default;
    // -1 when not initialised or an argument is null; else 0 with *status 0 online,
    // -15 offline, or left at -1 when the vendor library gives no answer.
    virtual int CheckDeviceOnline(const ZVNetP2POnlineQuery *query, int *status);
    // Connection number of the new mapping (from 1), or 0 when no worker could start.
    virtual int StartGetIPAndPortCopy(const P2PTunnelRequest *request);
    // Unknown numbers are ignored; returns 1.
    virtual int StopGetIPAndPort(int connection);

    bool initialised() const { return initialised_.load(); }
    void set_initialised(bool on) { initialised_ = on; }

protected:
    std::atomic<bool> initialised_{false};
};

class CTutkP2PTunnel : public CP2PTunnel {
public:
    static CTutkP2PTunnel *Instance();
};

class CZVP2PTunnel : public CP2PTunnel {
public:
    static CZVP2PTunnel *Instance();
};

class CVVSeeP2PTunnel : public CP2PTunnel {
public:
    // Created for the given VV type (5 "vv", 7 "zvvv") on first use; keeps that type.
    static CVVSeeP2PTunnel *Instance(int vv_type);
    int vv_type() const { return vv_type_; }

private:
    explicit CVVSeeP2PTunnel(int vv_type) : vv_type_(vv_type) {}
    int vv_type_;
};

// Its operations do nothing: no mapping is ever started.
class CShangYunP2PTunnel_V2 : public CP2PTunnel {
public:
    static CShangYunP2PTunnel_V2 *Instance();
    int StartGetIPAndPortCopy(const P2PTunnelRequest *) override { return 0; }
    int StopGetIPAndPort(int) override { return 1; }
};

// The tunnel of a numeric P2P type (2 TUTK, 5 or 7 VV, 24 ZV), created on first
// use; null for any other type (nothing is created).
CP2PTunnel *tunnel_for_type(int p2p_type);

} // namespace zvnet
