#pragma once
// The adapter over the TUTK kit ("P2PTunnelAPIs", "IOTCAPIs" and "RDTAPIs" in
// p2p/x64/TK beside the library): a free session, a parallel connect with the
// tunnel's authentication, one port mapping per request.
#include "p2p/vendor_tunnel.h"

#include <condition_variable>

namespace zvnet {

// Filled by IOTC_Session_Check_Ex; texts may come unterminated.
struct tutk_session_info {
    uint8_t bytes[156];
};
struct tutk_session_fields {
    uint8_t mode = 0;
    std::string remote_ip;
    uint16_t remote_port = 0;
    uint32_t version = 0;
    uint16_t vendor_id = 0, product_id = 0, group_id = 0;
    uint8_t local_nat = 0, remote_nat = 0;
};
tutk_session_fields read_tutk_session_info(const uint8_t *info, size_t length);

// Online-check statuses of the kit's completion codes and of its immediate refusals.
int tutk_online_status(int callback_code);
int tutk_refusal_status(int immediate_code);

class CTutkP2PTunnel : public p2p_vendor_tunnel {
public:
    static CTutkP2PTunnel *Instance();
    CTutkP2PTunnel();
    ~CTutkP2PTunnel() override;

    int Init(const char *module_path) override;
    int UnInit() override;
    int StartGetIPAndPort(const P2PTunnelRequest *request) override;
    int StopGetIPAndPort(int request) override;
    int BackgroundDestroy() override;
    int CheckDeviceOnline(const P2POnlineQuery *query, P2POnlineResult *result) override;

    // The kit's wait of an online check beyond the query's time-out (5000 ms).
    void set_online_grace_ms(int ms) { online_grace_ms_ = ms; }

private:
    void run_worker(const p2p_work &w) override; // GetPortFromIDTutk
    static void online_done(int result, void *user);

    void *tunnel_lib_ = nullptr, *iotc_lib_ = nullptr, *rdt_lib_ = nullptr;
    uint8_t auth_[128] = {};
    int online_grace_ms_ = 5000;

    int (*session_check_ex_)(int, void *) = nullptr;
    int (*agent_initialize_)(int) = nullptr;
    void (*agent_deinitialize_)() = nullptr;
    void *agent_connect_ = nullptr, *agent_disconnect_ = nullptr, *agent_connect_stop_ = nullptr;
    int (*port_mapping_)(int, uint16_t, uint16_t) = nullptr;
    void (*stop_port_mapping_)(int) = nullptr;
    int (*abort_)(int) = nullptr;
    int (*get_free_session_)() = nullptr;
    int (*connect_parallel_)(const char *, int, const void *, int, int *) = nullptr;
    void (*connect_stop_parallel_)(const char *, int) = nullptr;
    int (*check_online_)(const char *, int, void (*)(int, void *), void *) = nullptr;
    void (*set_region_)(int) = nullptr;
    int (*set_connection_option_)(const void *) = nullptr;
    void (*setup_p2p_timeout_)(int) = nullptr;
    void *agent_log_path_ = nullptr, *iotc_log_path_ = nullptr, *rdt_log_path_ = nullptr;
};

} // namespace zvnet
