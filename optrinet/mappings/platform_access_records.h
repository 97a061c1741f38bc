/*
 * Lays out the records that the exchange functions fill from JSON or write to it. The eight plain
 * ones are handed to callers byte for byte, so their sizes and key offsets are checked at compile
 * time. BaiduCloudCfg holds vectors and cannot be copied as bytes; its reader places the fields at
 * fixed offsets instead.
 */
#pragma once
// The outside platforms a device registers with or reports to (C7, network
// keyboard, SPVMN, PMS, KaCong, heartbeat, monitoring platform, the P2P services,
// the cloud service), and the device list of the local search. The LAN search
// record itself (SDK_CONFIG_NET_COMMON_V2) lives in exchange/server_records.h.
#include "exchange/local_search.h" // NetSearchDeviceList
#include "exchange/server_records.h"
#include "mappings/mapping_conventions.h"

#include <vector>

struct NetC7PlatformConfig {
    char ServerAddr[64];
    int32_t ServerPort;
    char PUID[32];
    char Password[32];
    char Status[124];
};
struct NetKeyboardConfig {
    bool Enable;
    // Seven bytes after the one-byte Enable end at 8, so ListenPort follows without padding.
    char TransProtocol[7];
    int32_t ListenPort;
    char ParserProtocol[32];
    int32_t deviceAddr;
};
struct NetSPVMNConfig {
    bool bCsEnable;
    char szCsIP[65];
    int16_t sCsPort; // 16 bits, as the device keeps it
    int16_t sUdpPort;
    char szServerNo[64];
    char szServerDn[64];
    char szDeviceNO[64];
    // The 66 bytes bring the next field to a multiple of four: 66 for flag and address, 4 for the
    // ports, 3 * 64 for the texts and 66 here make 328.
    char szConnPass[66];
    int32_t iHsIntervalTime;
    int32_t iRsAgedTime;
    // 32 texts of 64 bytes run from 336 to 2384; the 128 bytes of CamreaLevel then put Alarmid at
    // 2512.
    char Camreaid[32][64];
    int32_t CamreaLevel[32];
    char Alarmid[32][64];
    int32_t AlarmLevel[32];
    uint32_t uiAlarmStateGpinEnable;
    uint32_t uiAlarmStateLoseEnable;
    uint32_t uiAlarmStateMotionEnable;
    uint32_t uiAlarmStateBlindEnable;
    uint32_t uiAlarmStatePerformanceEnable;
    uint32_t uiAlarmStateConnectEnable;
};
static_assert(mapping::plainRecord<NetC7PlatformConfig>(256) && mapping::plainRecord<NetKeyboardConfig>(48) &&
                  mapping::plainRecord<NetSPVMNConfig>(4712) && offsetof(NetSPVMNConfig, sCsPort) == 66 &&
                  offsetof(NetSPVMNConfig, iHsIntervalTime) == 328 &&
                  offsetof(NetSPVMNConfig, Alarmid) == 2512 &&
                  offsetof(NetSPVMNConfig, uiAlarmStateGpinEnable) == 4688,
              "platform records");

struct NetPMSConfig {
    bool Enable;
    char ServName[67];
    int32_t Port;
    char BoxID[152];
};
struct NetKaCongConfig {
    bool Enable;
    char ServerName[67];
    int32_t Port;
    char Username[64];
    char Password[64];
};
struct NetQDHeartBeatConfig {
    bool Enable;
    // Spells out the gap after Enable, so that Interval sits at 4.
    uint8_t reserved[3];
    int32_t Interval;
    char ServerName[64];
    int32_t Port;
    char Username[64];
    char Password[88];
};
struct NetMonitorPlatformConfig {
    int32_t Enable;
    char ServerName[64];
    int32_t Port;
    uint8_t reserved[24];
    char AgentId[128];
    char Type[128];
};
// "NetWork.AnjuP2P" and "NetWork.TUTKIOTC".
struct NetP2PServerConfig {
    // Enable and Port stand together ahead of the texts here, and ID comes before Username; the
    // exchange goes by key and is not affected.
    int32_t Enable;
    int32_t Port;
    char ServerName[64];
    char ID[64];
    char Username[64];
    char Password[192];
};
// For NetMonitorPlatformConfig: 4 + 64 + 4 + 24 reserved bytes put AgentId at 96, and two texts of
// 128 end at 352.
static_assert(mapping::plainRecord<NetPMSConfig>(224) && mapping::plainRecord<NetKaCongConfig>(200) &&
                  mapping::plainRecord<NetQDHeartBeatConfig>(228) &&
                  mapping::plainRecord<NetMonitorPlatformConfig>(352) &&
                  offsetof(NetMonitorPlatformConfig, AgentId) == 96 &&
                  mapping::plainRecord<NetP2PServerConfig>(392),
              "platform server records");

// The library's own form; the reply and set paths rebuild the callers' 1716 bytes.
struct BaiduCloudCfg {
    // Each field has its own initial value, so a record declared without braces also starts out
    // empty.
    bool Enable = false;
    char APIKey[128] = {};
    char SecretKey[128] = {};
    char AuthorizationCode[128] = {};
    char accessToken[128] = {};
    char refreshToken[128] = {};
    char deviceID[128] = {};
    char userCode[128] = {};
    char qrcodeUrl[128] = {};
    char streamID[128] = {};
    char describe[128] = {};
    int32_t state = 0;
    SDK_SYSTEM_TIME refreshTime = {};
    std::vector<int32_t> channelMain;
    std::vector<int32_t> channelExtra;
    int32_t recordFileMode = 0;
    int32_t recordFileSize = 0;
    int32_t recordFileTime = 0;
    char reserved[128] = {}; // copied by the rebuilds only
};

// The nine records named here are the ones whose exchange platform_access_mappings.cpp defines;
// the two lists are kept in step.
OPTRINET_MAPPING_EXCHANGE(NetC7PlatformConfig)
OPTRINET_MAPPING_EXCHANGE(NetKeyboardConfig)
OPTRINET_MAPPING_EXCHANGE(NetSPVMNConfig)
OPTRINET_MAPPING_EXCHANGE(NetPMSConfig)
OPTRINET_MAPPING_EXCHANGE(NetKaCongConfig)
OPTRINET_MAPPING_EXCHANGE(NetQDHeartBeatConfig)
OPTRINET_MAPPING_EXCHANGE(NetMonitorPlatformConfig)
OPTRINET_MAPPING_EXCHANGE(NetP2PServerConfig)
OPTRINET_MAPPING_EXCHANGE(BaiduCloudCfg)
