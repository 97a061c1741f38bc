#pragma once
// A tunnel to a device named by its address or P2P id, and the P2P status check and kit
// set-up, all through ZVNet's P2P services; none needs a device object.
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvwrapper {

// The record of ZVNetStartP2PTunnel (it crosses into ZVNet: layout fixed).
struct ZVNetP2PTunnelStatus;
using p2p_tunnel_callback = void (*)(const ZVNetP2PTunnelStatus *status);
struct ZVNetP2PTunnelParam {
    const char *ip_or_id;
    int32_t port;
    int32_t p2p_type;
    const char *id_server;
    p2p_tunnel_callback callback;
    void *user;
    uint8_t oem_type;
    uint8_t protocol_bits;
    uint8_t api_version_check;
    uint8_t reserved[253];
};
static_assert(sizeof(ZVNetP2PTunnelParam) == 296 && offsetof(ZVNetP2PTunnelParam, port) == 8 &&
                  offsetof(ZVNetP2PTunnelParam, p2p_type) == 12 &&
                  offsetof(ZVNetP2PTunnelParam, id_server) == 16 &&
                  offsetof(ZVNetP2PTunnelParam, callback) == 24 &&
                  offsetof(ZVNetP2PTunnelParam, user) == 32 &&
                  offsetof(ZVNetP2PTunnelParam, oem_type) == 40 &&
                  offsetof(ZVNetP2PTunnelParam, protocol_bits) == 41 &&
                  offsetof(ZVNetP2PTunnelParam, api_version_check) == 42,
              "ZVNetP2PTunnelParam");

// What ZVNet hands to the tunnel callback.
struct ZVNetP2PTunnelStatus {
    int32_t state;
    uint8_t spare4[12];
    void *user;
    uint8_t spare24[40];
    const char *real_address;
    uint32_t real_port;
    uint8_t spare76[4];
    const char *protocol;
    const char *ip;
    uint32_t port;
};
static_assert(offsetof(ZVNetP2PTunnelStatus, user) == 16 &&
                  offsetof(ZVNetP2PTunnelStatus, real_address) == 64 &&
                  offsetof(ZVNetP2PTunnelStatus, real_port) == 72 &&
                  offsetof(ZVNetP2PTunnelStatus, protocol) == 80 &&
                  offsetof(ZVNetP2PTunnelStatus, ip) == 88 && offsetof(ZVNetP2PTunnelStatus, port) == 96,
              "ZVNetP2PTunnelStatus");

class p2p_tunnel : public base_instance {
public:
    p2p_tunnel();
    ~p2p_tunnel() override;

    // 0, -1 when ZVNet gives no tunnel, -3 for JSON that does not read.
    int start(const char *json, zv_status_callback callback, void *user);
    int stop() override;

    static void on_status(const ZVNetP2PTunnelStatus *status);
    // The tunnel request of a start JSON; its texts point into ip_or_id and server.
    static ZVNetP2PTunnelParam tunnel_param(const Json::Value &root, int base_port,
                                            const std::string &ip_or_id, const std::string &server);

private:
    void *tunnel_ = nullptr;
    zv_status_callback callback_ = nullptr;
    void *user_ = nullptr;
    int port_ = 0;
    std::string id_server_;
};

// {"p2p id", "p2p type", "time out"}: 0 when ZVNet checked and the id is online.
int check_p2p_status(const char *json, zv_status_callback callback, void *user);
// {"p2p type"}: 0 when ZVNet readied that kind's kit.
int init_p2p_resource(const char *json);

} // namespace zvwrapper
