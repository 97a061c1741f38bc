#pragma once
// The adapter over the VVSee tunnel library ("libt2u" in p2p/x64/VV beside the
// library) with its two agents, t2u_ and t2u2_, each registered with its own server.
#include "p2p/vendor_tunnel.h"

namespace zvnet {

// Filled by port_status; the remote address may come unterminated.
struct vv_port_status {
    uint8_t bytes[88];
};
struct vv_port_fields {
    std::string remote_ip;
    uint32_t remote_port = 0, proxy = 0, bandwidth = 0, remote_nat = 0, local_nat = 0, remote_version = 0;
    float loss_rate = 0;
};
vv_port_fields read_vv_port_status(const uint8_t *status, size_t length);

class CVVSeeP2PTunnel : public p2p_vendor_tunnel {
public:
    static CVVSeeP2PTunnel *Instance();
    // The session layer's accessor (5 "vv", 7 "zvvv"): the same instance; the type
    // is kept and has no effect.
    static CVVSeeP2PTunnel *Instance(int p2p_type);
    CVVSeeP2PTunnel() = default;
    ~CVVSeeP2PTunnel() override;

    int Init(const char *module_path) override;
    int UnInit() override;
    int StartGetIPAndPort(const P2PTunnelRequest *request) override;
    int StopGetIPAndPort(int request) override;
    int BackgroundDestroy() override;
    int CheckDeviceOnline(const P2POnlineQuery *query, P2POnlineResult *result) override;

    int vv_type() const { return vv_type_.load(); }
    bool custom_server() const { return custom_server_ != 0; }
    // Pause between agent-status checks and between port_status polls (200 ms).
    void set_poll_interval_ms(int ms) { poll_ms_ = ms; }

    struct agent {
        void (*init)(const char *, int, const char *) = nullptr;
        void (*exit)() = nullptr;
        int (*status)() = nullptr;
        int (*query)(const char *) = nullptr;
        int (*query_ex)(const char *, uint16_t *, int, char *, int) = nullptr;
        int (*add_port)(const char *, uint16_t, uint16_t) = nullptr;
        int (*del_port)(uint16_t) = nullptr;
        int (*port_status)(uint16_t, void *) = nullptr;
    };

private:
    void run_worker(const p2p_work &w) override; // GetPortFromIDVVSee
    // Agent 2 for types 5 and 20, else agent 1.
    const agent &agent_for(int p2p_type) const {
        return (p2p_type == 5 || p2p_type == 20) ? agents2_ : agents1_;
    }
    // Maps device_port to a fresh local port; 0 on failure.
    uint16_t map_port(const p2p_work &w, const agent &a, uint16_t device_port, vv_port_status &st);

    void *library_ = nullptr;
    agent agents1_, agents2_;
    uint32_t custom_server_ = 0;
    std::atomic<int> vv_type_{0};
    int poll_ms_ = 200;
};

} // namespace zvnet
