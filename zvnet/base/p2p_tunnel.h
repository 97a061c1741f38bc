#pragma once
// The P2P tunnels: process-wide adapters over vendor agent libraries that map one
// TCP port of a device, found by its id, to a local port on 127.0.0.1. This is the
// interface the session layer and the exports use, with the records they exchange,
// the local-port bookkeeping, the port query of a mapped device and the two adapters
// that do nothing. The vendor adapters live in p2p/.
#include "ZVNet.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvnet {

struct P2PMappingInfo;
struct P2PMappingInfoEx;
// Local port 0: the mapping failed.
using P2PMappingCallback = void (*)(uint16_t local_port, const P2PMappingInfo *info);
using P2PMappingCallbackEx = void (*)(uint16_t local_port, const P2PMappingInfoEx *info);

// Protocol flag bits of requests and of the ZV agent's status.
enum p2p_protocol_flag : uint32_t {
    p2p_flag_auto = 1,
    p2p_flag_http = 2,
    p2p_flag_http_only = 4,
    p2p_flag_https = 8,
    p2p_flag_https_only = 0x10,
    p2p_flag_telnet = 0x20,
    p2p_flag_media = 0x40,
};

// What the session layer hands to StartGetIPAndPortCopy; zero-filled by the caller.
struct P2PMappingRequest {
    char device_id[64];   // NUL-padded; 64 characters without a terminator
    uint16_t device_port; // 0: the TUTK and VV adapters learn the media port themselves
    uint8_t p2p_type;
    uint8_t alone; // " alone_p2p" in the log prefix
    uint8_t pad0[4];
    void *user; // handed back unchanged in P2PMappingInfo
    P2PMappingCallback callback;
    uint32_t protocol_flags;
    uint8_t pad1[4];
};
static_assert(sizeof(P2PMappingRequest) == 96, "P2PMappingRequest layout");
static_assert(offsetof(P2PMappingRequest, device_port) == 64, "P2PMappingRequest layout");
static_assert(offsetof(P2PMappingRequest, p2p_type) == 66, "P2PMappingRequest layout");
static_assert(offsetof(P2PMappingRequest, alone) == 67, "P2PMappingRequest layout");
static_assert(offsetof(P2PMappingRequest, user) == 72, "P2PMappingRequest layout");
static_assert(offsetof(P2PMappingRequest, callback) == 80, "P2PMappingRequest layout");
static_assert(offsetof(P2PMappingRequest, protocol_flags) == 88, "P2PMappingRequest layout");

// The argument of StartGetIPAndPort: the request with a second callback (used only
// when the first is null) and an owner kept alive while the request runs.
struct P2PTunnelRequest {
    char device_id[64] = {};
    uint16_t device_port = 0;
    uint8_t p2p_type = 0;
    uint8_t alone = 0;
    void *user = nullptr;
    P2PMappingCallback callback = nullptr;
    P2PMappingCallbackEx callback_ex = nullptr;
    uint32_t protocol_flags = 0;
    std::shared_ptr<void> owner;
};

// Valid only during the callback.
struct P2PMappingInfo {
    void *user;
    uint8_t mode; // 0 direct P2P, 1 relay, 2 LAN
    uint8_t pad0[3];
    uint32_t request;                         // the request number StartGetIPAndPort returned
    uint16_t vendor_id, product_id, group_id; // TUTK
    uint8_t pad1[2];
    uint32_t support_flags, find_flags, app_flags; // ZV: protocol flag sets
    uint8_t pad2[4];
};
static_assert(offsetof(P2PMappingInfo, mode) == 8, "P2PMappingInfo layout");
static_assert(offsetof(P2PMappingInfo, request) == 12, "P2PMappingInfo layout");
static_assert(offsetof(P2PMappingInfo, vendor_id) == 16, "P2PMappingInfo layout");
static_assert(offsetof(P2PMappingInfo, group_id) == 20, "P2PMappingInfo layout");
static_assert(offsetof(P2PMappingInfo, support_flags) == 24, "P2PMappingInfo layout");
static_assert(offsetof(P2PMappingInfo, find_flags) == 28, "P2PMappingInfo layout");
static_assert(offsetof(P2PMappingInfo, app_flags) == 32, "P2PMappingInfo layout");

struct P2PMappingInfoEx {
    P2PMappingInfo info{};
    std::shared_ptr<void> owner; // empty
    uint8_t reserved[256] = {};
};

// One request of a vendor adapter's table.
struct P2PMappingEntry {
    uint8_t alone = 0;
    char id[33] = {}; // the first 32 characters of the device id, for log lines
    int request = 0;
    std::shared_ptr<void> owner;
    void *session = nullptr; // ZV agent session
    uint16_t local_port = 0; // 0: none
    uint8_t p2p_type = 0;    // VV: the agent's type
    int free_session = -1;   // TUTK numbers, -1 = none
    int connected_session = -1;
    int mapping_index = -1;
};

using P2POnlineQuery = ZVNetP2POnlineQuery;
using P2POnlineResult = ZVNetP2POnlineResult;

class CP2PTunnel {
public:
    CP2PTunnel() = default;
    virtual ~CP2PTunnel();
    CP2PTunnel(const CP2PTunnel &) = delete;
    CP2PTunnel &operator=(const CP2PTunnel &) = delete;

    // Loads the vendor library from the folder of module_path (null: the folder of
    // this library); 1 when initialised (also when it already was), else 0.
    virtual int Init(const char *module_path) = 0;
    virtual int UnInit() = 0;
    // Copies the record and starts it; the request number, 0 when not started.
    virtual int StartGetIPAndPortCopy(const P2PMappingRequest *request);
    virtual int StartGetIPAndPort(const P2PTunnelRequest *request) = 0;
    // Unknown numbers are ignored; 1, or 0 when the vendor's stop work could not be queued.
    virtual int StopGetIPAndPort(int request) = 0;
    // Uninitialises the agent and unloads the library; 1.
    virtual int BackgroundDestroy() = 0;
    // 0 when asked (status in the result: 0 online, -15 offline, -1 unknown), -1 when
    // not initialised, an argument is null or the kit refused the question.
    virtual int CheckDeviceOnline(const P2POnlineQuery *query, P2POnlineResult *result);

    bool initialised() const { return initialised_.load(); }

    // A free local port from 10000 to 60000 (never 50000, never one recorded as used
    // or taken on the host), recorded as used.
    static uint16_t GetRandomLocalPort(CP2PTunnel *tunnel);
    // Forgets the first equal used port; nothing for 0 or an unknown port.
    static void ReleaseLocalPort(CP2PTunnel *tunnel, uint16_t port);
    // The device's media port learned through a mapping of its port 50000, or 0.
    static uint16_t TestMappedPort(uint16_t local_port);
    // The next request number (1, 2, 3 ... across all tunnels).
    static int NextRequestNumber();

    std::vector<uint16_t> used_ports() const;

protected:
    std::atomic<uint32_t> initialised_{0};

private:
    mutable std::mutex ports_lock_;
    std::vector<uint16_t> used_ports_; // guarded by ports_lock_
};

// Its operations do nothing: a start returns 0 and nothing is ever called back.
class CShangYunP2PTunnel_V2 : public CP2PTunnel {
public:
    static CShangYunP2PTunnel_V2 *Instance();
    int Init(const char *) override { return 0; }
    int UnInit() override { return 0; }
    int StartGetIPAndPortCopy(const P2PMappingRequest *) override { return 0; }
    int StartGetIPAndPort(const P2PTunnelRequest *) override { return 0; }
    int StopGetIPAndPort(int) override { return 0; }
    int BackgroundDestroy() override { return 0; }
};

class CStubP2PTunnel : public CP2PTunnel {
public:
    static CStubP2PTunnel *Instance();
    int Init(const char *) override { return 0; }
    int UnInit() override { return 0; }
    int StartGetIPAndPortCopy(const P2PMappingRequest *) override { return 0; }
    int StartGetIPAndPort(const P2PTunnelRequest *) override { return 0; }
    int StopGetIPAndPort(int) override { return 0; }
    int BackgroundDestroy() override { return 0; }
};

// The tunnel of a numeric P2P type (2 TUTK, 5 or 7 VV, 24 ZV), created on first
// use; null for any other type (nothing is created).
CP2PTunnel *tunnel_for_type(int p2p_type);

// "auto, http, ..." of a protocol flag set, in the log order.
std::string protocol_flag_names(uint32_t flags);

// The media port of a 16-byte port query reply (first byte 1), else 0.
uint16_t parse_port_query_reply(const uint8_t *reply, size_t length);

// The folder of a module path (null: the folder of the ZVNet code), without separator.
std::string module_folder(const char *module_path);

} // namespace zvnet
