#pragma once
// The process-wide settings record the start-up exports fill. Written by the init
// exports before any connection starts and read later without a lock.
#include "ZVNet.h"

#include <cstddef>
#include <cstdint>
#include <string>

static_assert(sizeof(ZVNetLogConfig) == 344, "ZVNetLogConfig layout");
static_assert(offsetof(ZVNetLogConfig, gEnableNetErr) == 256, "ZVNetLogConfig layout");
static_assert(offsetof(ZVNetLogConfig, gEnableConnStatus) == 258, "ZVNetLogConfig layout");
static_assert(offsetof(ZVNetLogConfig, gEnablePreviewStatus) == 261, "ZVNetLogConfig layout");
static_assert(offsetof(ZVNetLogConfig, gEnableRemoteParamImportStatus) == 267, "ZVNetLogConfig layout");
static_assert(offsetof(ZVNetLogConfig, gEnableHttpStreamHeartBeatStatus) == 270, "ZVNetLogConfig layout");
static_assert(offsetof(ZVNetLogConfig, reserved) == 271, "ZVNetLogConfig layout");
static_assert(offsetof(ZVNetLogConfig, log_folder) == 336, "ZVNetLogConfig layout");

static_assert(sizeof(ZVNetP2PServerInfo) == 528, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, main_port) == 128, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, second_server) == 132, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, second_port) == 260, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, oem_kind) == 264, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, region) == 265, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, disable_tutk_p2p) == 266, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, iot_router) == 296, "ZVNetP2PServerInfo layout");
static_assert(offsetof(ZVNetP2PServerInfo, reserved2) == 304, "ZVNetP2PServerInfo layout");

static_assert(sizeof(ZVNetP2POnlineQuery) == 72, "ZVNetP2POnlineQuery layout");
static_assert(offsetof(ZVNetP2POnlineQuery, timeout_ms) == 64, "ZVNetP2POnlineQuery layout");
static_assert(offsetof(ZVNetP2POnlineQuery, p2p_type) == 68, "ZVNetP2POnlineQuery layout");

namespace zvnet {

struct ZVNetSettings {
    // Ends in a path separator; empty at start; written only while empty.
    char log_folder[256] = {};
    uint8_t tutk_many_connections = 0;
    // Copy of the caller's record with the pointer field cleared.
    ZVNetP2PServerInfo p2p_server_info{};
    std::string iot_router;
    // From ZVNet.ini (section "P2P"); empty by default. The TUTK tunnel sends the user
    // and password with every connect; the VV agents register with the default
    // servers (port 8000) when no VV main server is given.
    std::string tutk_auth_user, tutk_auth_password;
    std::string vv_default_p2p_server, vv_default_nat_server;
};

// Created on first use, lives until the process exits.
ZVNetSettings &GetSdkSettings();

// Copies folder text into the settings' log folder when it is still empty:
// at most max_chars characters, then the separator. No effect on empty text.
void set_log_folder_once(const char *folder, size_t max_chars, char separator);

} // namespace zvnet
