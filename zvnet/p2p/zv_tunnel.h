#pragma once
// The adapter over the device maker's own P2P agent, "ZVP2PLibrary" in p2p/x64/ZV
// beside the library: sessions by device id, one port mapping per session.
#include "p2p/vendor_tunnel.h"

#include <map>

namespace zvnet {

// The records the agent takes and fills (little-endian, 64-bit pointers).
struct zv_agent_init_record {
    const char *json;
    uint8_t zero[272];
};
struct zv_agent_session_record {
    const char *json;
    int32_t request;
    int32_t zero0;
    void (*callback)(void);
    void *tunnel;
    uint8_t zero[256];
};
struct zv_agent_status_record {
    uint32_t size; // 20
    uint8_t mode;  // 0 P2P, 1 relay, 2 LAN
    uint8_t pad[3];
    uint32_t support_flags, find_flags, app_flags;
};
static_assert(sizeof(zv_agent_init_record) == 280, "init record layout");
static_assert(sizeof(zv_agent_session_record) == 288, "session record layout");
static_assert(offsetof(zv_agent_session_record, tunnel) == 24, "session record layout");
static_assert(sizeof(zv_agent_status_record) == 20, "status record layout");

// "https", "http", "media" or "auto" for a request's protocol flags.
std::string zv_protocol_text(uint32_t flags);
// The init document: "log_name" and, with a router text, "zv iot router".
std::string zv_init_json(const std::string &log_folder, const std::string &iot_router);
// The session and online-check texts, with the device id quoted by the JSON writer.
std::string zv_session_json(const std::string &id);
std::string zv_online_json(const std::string &id, int timeout_ms);

class CZVP2PTunnel : public p2p_vendor_tunnel {
public:
    static CZVP2PTunnel *Instance();
    CZVP2PTunnel() = default;
    ~CZVP2PTunnel() override;

    int Init(const char *module_path) override;
    int UnInit() override;
    int StartGetIPAndPort(const P2PTunnelRequest *request) override;
    int StopGetIPAndPort(int request) override;
    int BackgroundDestroy() override;
    int CheckDeviceOnline(const P2POnlineQuery *query, P2POnlineResult *result) override;

private:
    void run_worker(const p2p_work &w) override; // GetPortFromIDZV
    const char *message(int code) const;

    // Requests whose worker is in a mapping or status call now; true once a stop came
    // for one: its worker destroys the session when its call has returned.
    std::map<int, bool> in_call_; // guarded by map_lock_

    void *library_ = nullptr;
    void *init_ = nullptr;
    int (*init_v1_)(const zv_agent_init_record *) = nullptr;
    int (*uninit_)(void *) = nullptr;
    const char *(*error_code_message_)(int) = nullptr;
    void *set_log_level_ = nullptr;
    void *(*create_session_)(const char *) = nullptr;
    void *(*create_session_v1_)(const zv_agent_session_record *) = nullptr;
    int (*destroy_session_)(void *) = nullptr;
    int (*start_connect_)(void *, const char *) = nullptr;
    void *stop_connect_ = nullptr;
    int (*start_port_mapping_)(void *, const char *) = nullptr;
    void *stop_port_mapping_ = nullptr;
    int (*status_)(void *, zv_agent_status_record *) = nullptr;
    int (*check_device_online_)(const char *) = nullptr;
};

} // namespace zvnet
