#pragma once
// LAN search by UDP broadcast on port 36125: devices answer message 1530 with their
// network identity (1531); each is listed once, by its MAC text, and whether it said
// it encrypts is remembered until the next search. One search at a time: the state
// (MAC map, reply record, socket table) exists once.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/servers/broadcast.h"
#include "exchange/server_records.h"
#include "platform/sync.h"

class LanSearch {
public:
    static constexpr int kPort = 36125;
    static constexpr int kMaxSockets = 20;

    // The caller's result buffer and the returned size a search fills.
    struct Context {
        char *buffer = nullptr;
        int32_t size = 0;
        int32_t *returned = nullptr;
        platform::ManualResetEvent event;
        int32_t result = 0;
    };

    static LanSearch &Instance();

    // 1 when the search ran its wait; -10002 for a null buffer or returned size;
    // -10007 when no broadcast socket opened.
    int32_t SearchDevice(char *buffer, int32_t size, int32_t *returned, int32_t waitMs);
    // Changes a device's network configuration by broadcast (command 40, a 276-byte
    // NetCommonConfig): 0, -10002, -10007, -10005 or the device's refusal.
    int32_t SetConfigOverNet(int32_t command, int32_t headerByte, const void *config, int32_t size,
                             int32_t waitMs);
    // Whether the device of the MAC text said, in the last search, that it encrypts.
    bool CheckEncrypt(const char *mac);

    // The reply handler of each search socket: -1 without room for a record, 0 for a
    // packet without 0xFF, else 1.
    int OnLanSearchReply(char *packet, int length, Context *context);

    // The network-configuration change's reply handler.
    int OnConfigOverNetReply(char *packet, int length, Context *context);

private:
    static void OnConfigPacket(CBroadcast *, void *frame, int length, void *, void *user);
    static void OnSearchPacket(CBroadcast *, void *frame, int length, void *, void *user);

    std::mutex operationLock_; // one search at a time, over the fields below
    std::array<std::unique_ptr<CBroadcast>, kMaxSockets> sockets_;

    std::mutex searchLock_; // guards the map, the record and the caller's buffer
    std::map<std::string, bool> encrypted_;
    SDK_CONFIG_NET_COMMON_V2 record_{};
};
