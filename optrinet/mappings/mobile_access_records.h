/*
 * Defines the in-memory shape of the connection and messaging settings, then puts the exchanged
 * types through the mapping macros at the end. Two kinds of record stand side by side: a few hold
 * std::string or std::vector members or start from default values, while the rest are flat structs
 * of numbers and fixed char arrays without initialisers. The flat ones are tied to exact byte
 * sizes by the static_asserts, so a member or array length that changes the size stops the build.
 */
#pragma once
// The remaining network configurations: mobile data, the NetMobile server, UPnP,
// Wi-Fi, RTSP, DAS and local platform servers, short and multimedia messages, the
// interface order, GodEye, the digital-channel manager's display, NAT, VPN, the
// point-of-sale overlay, and the device's own LAN search (its result list and its
// request). Net3GConfig, NetWifiConfig and the list own their texts; the others are
// the callers' buffers.
#include "exchange/local_search.h" // LocalSearchInfo
#include "exchange/server_records.h"
#include "mappings/mapping_conventions.h"

#include <string>
#include <vector>

// The string members make the size depend on the standard library, so this record takes no part in
// the size checks below. An untouched one is disabled, with type 0 and empty texts.
struct Net3GConfig {
    bool Enable = false;
    int32_t NetType = 0; // NetTypeNames
    std::string APN;
    std::string DialNum;
    std::string UserName;
    std::string Password;
    uint32_t DialIP = 0;
};
struct NetWifiConfig {
    bool Enable = false;
    std::string SSID;
    int32_t Channel = 0;
    std::string NetType;
    std::string EncrypType;
    std::string Auth;
    int32_t KeyType = 0;
    std::string Keys;
    uint32_t HostIP = 0;
    uint32_t Submask = 0;
    uint32_t GateWay = 0;
};
// devices.size() is the count; no separate number has to be kept in step, unlike NetCount in
// NetOrderConfig.
struct NetCommonConfigList {
    std::vector<NetCommonConfig> devices; // in the reply's order
};

struct NetMobileConfig {
    bool Enable;
    RemoteServer Server;
};
struct NetUPnPConfig {
    bool Enable;
    bool State;
    int32_t HTTPPort;
    int32_t MediaPort;
    int32_t MobilePort;
};
// The two flags and two padding bytes fill the first 4 bytes, and two servers of 204 bytes follow:
// 4 + 408 = 412.
struct NetRTSPConfig {
    bool IsServer;
    bool IsClient;
    RemoteServer Server;
    RemoteServer Client;
};
struct NetDASConfig {
    bool Enable;
    char ServerAddr[64];
    int32_t Port;
    char UserName[64];
    char Password[64];
    char DeviceID[64];
};
// PhoneNum runs from byte 1 to 49, then three padding bytes put SendTimes at 52, which gives 56 in
// all.
struct NetShortMsgCfg {
    bool Enable;
    char PhoneNum[3][16];
    int32_t SendTimes;
};
struct NetMultimediaMsgCfg {
    bool Enable;
    char PhoneNum[3][16];
    char GateWayDomain[40];
    int32_t GateWayPort;
    char MmscDomain[40];
    int32_t MmscPort;
};
static_assert(mapping::plainRecord<NetMobileConfig>(208) && mapping::plainRecord<NetUPnPConfig>(16) &&
                  mapping::plainRecord<NetRTSPConfig>(412) && mapping::plainRecord<NetDASConfig>(264) &&
                  mapping::plainRecord<NetShortMsgCfg>(56) && mapping::plainRecord<NetMultimediaMsgCfg>(140),
              "mobile and messaging records");

struct NetOrderItem {
    int32_t NetType;
    int32_t NetOrder;
};
// Three NetOrder slots exist whatever NetCount says, so a loop over them has to stop at 3 as well
// as at the count.
struct NetOrderConfig {
    bool Enable;
    int32_t NetCount;
    NetOrderItem NetOrder[3];
    uint8_t reserved[32];
};
struct NetLocalSdkPlatformConfig {
    // An int32_t, unlike the bool flags of the neighbouring records. As a bool it would still
    // leave 144 bytes, since padding would fill the gap, so the size alone would not show the
    // change.
    int32_t Enable;
    int32_t ISP;
    char ServerName[32];
    char ID[32];
    char UserName[32];
    char Password[32];
    uint32_t Address;
    int32_t port;
};
struct NetGodEyeConfig {
    bool Enable;
    char MainServerName[64];
    int32_t MainPort;
    char ExServerName[64];
    int32_t ExPort;
};
struct NetDigManagerShowConfig {
    int32_t DigManagerShow; // DigManagerShowNames
};
struct NetNatConfig {
    bool NatEnable;
    int32_t QDeyeMTU;
    char Addr[64];
    int32_t Port;
    uint32_t DnsServer1;
    uint32_t DnsServer2;
};
struct NetVPNConfig {
    bool Enable;
    uint32_t ServiceIp;
    char UserName[64];
    char Password[64];
    uint32_t addr;
    char ServerName[64];
    int32_t port;
};
struct NetPosConfig {
    bool Enable;
    int32_t Devtype;  // PosDevTypeNames
    int32_t Protocol; // TcpUdpNames
    int32_t Port;
    bool SnapEnable;
    int32_t StartLine;
    int32_t WordEncodeType; // PosWordEncodeNames
    bool KeyWordEnable;
    // These 64 bytes start at offset 29, right after KeyWordEnable, and end at 93; HideTime
    // follows at 96.
    char SearchWrod[4][16]; // the device's spelling
    int32_t HideTime;
    uint8_t reserved[4];
};
struct NetPosConfigAll {
    // The asserted sizes fix the channel count: 3328 / 104 = 32.
    NetPosConfig channels[mapping::kChannels]; // no null test
};
static_assert(mapping::plainRecord<NetOrderConfig>(64) &&
                  mapping::plainRecord<NetLocalSdkPlatformConfig>(144) &&
                  mapping::plainRecord<NetGodEyeConfig>(140) &&
                  mapping::plainRecord<NetDigManagerShowConfig>(4) &&
                  mapping::plainRecord<NetNatConfig>(84) && mapping::plainRecord<NetVPNConfig>(208) &&
                  mapping::plainRecord<LocalSearchInfo>(4) && mapping::plainRecord<NetPosConfig>(104) &&
                  mapping::plainRecord<NetPosConfigAll>(3328),
              "access records");

// NetPosConfigAll is the one type listed twice, the second time under the _COUNT macro.
// NetOrderItem has no line because it is only a part of NetOrderConfig.
OPTRINET_MAPPING_EXCHANGE(Net3GConfig)
OPTRINET_MAPPING_EXCHANGE(NetWifiConfig)
OPTRINET_MAPPING_EXCHANGE(NetCommonConfigList)
OPTRINET_MAPPING_EXCHANGE(NetMobileConfig)
OPTRINET_MAPPING_EXCHANGE(NetUPnPConfig)
OPTRINET_MAPPING_EXCHANGE(NetRTSPConfig)
OPTRINET_MAPPING_EXCHANGE(NetDASConfig)
OPTRINET_MAPPING_EXCHANGE(NetShortMsgCfg)
OPTRINET_MAPPING_EXCHANGE(NetMultimediaMsgCfg)
OPTRINET_MAPPING_EXCHANGE(NetOrderConfig)
OPTRINET_MAPPING_EXCHANGE(NetLocalSdkPlatformConfig)
OPTRINET_MAPPING_EXCHANGE(NetGodEyeConfig)
OPTRINET_MAPPING_EXCHANGE(NetDigManagerShowConfig)
OPTRINET_MAPPING_EXCHANGE(NetNatConfig)
OPTRINET_MAPPING_EXCHANGE(NetVPNConfig)
OPTRINET_MAPPING_EXCHANGE(NetPosConfig)
OPTRINET_MAPPING_EXCHANGE(NetPosConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(NetPosConfigAll)
