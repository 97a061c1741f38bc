/*
 * Lays out the service settings as flat structs whose sizes the static_asserts check while
 * compiling. Single records hold one service; the types ending in ALL or All wrap a fixed array of
 * such records, so the entry count is part of the type and no length is stored. The exchanges
 * named at the end fill these structs from JSON or build JSON from them, while the server block
 * shared by many of them comes from the included server records.
 */
#pragma once
// The network services: address filter, multicast, PPPoE, dynamic DNS, FTP, the HTTP
// interface, the advanced image settings, NTP, e-mail, DHCP, alarm servers, DNS and
// the active-registration servers. The common settings (NetCommonConfig) live with
// the LAN search records in exchange/server_records.h.
#include "exchange/server_records.h"
#include "mappings/mapping_conventions.h"

// The two lists have no count beside them, so the number of entries in use cannot be read from a
// separate field. Size: 4 + 256 + 256 = 516.
struct NetIPFilterConfig {
    bool Enable;
    uint32_t Banned[64]; // all 64 carried, "0x%08X" each
    uint32_t Trusted[64];
};
struct SDK_NetMultiCastConfig {
    bool Enable;
    RemoteServer Server;
};
struct SDK_NetPPPoEConfig {
    bool Enable;
    RemoteServer Server;
    uint32_t HostIP;
};
// Two flags and two 64-byte texts end at byte 130; two padding bytes put Server at 132, and its
// 204 bytes make 336.
struct SDK_NetDDNSConfig {
    bool Enable;
    bool Online;
    char DDNSKey[64];
    char HostName[64];
    RemoteServer Server;
};
struct SDK_NetDDNSConfigALL {
    SDK_NetDDNSConfig entries[5]; // no null test: every element read
};
// Directory ends at 4 + 204 + 260 = 468, already a multiple of four, so MaxFileLen follows without
// a gap.
struct SDK_FtpServerConfig {
    bool Enable;
    RemoteServer Server;
    char Directory[260];
    int32_t MaxFileLen;
};
static_assert(mapping::plainRecord<NetIPFilterConfig>(516) &&
                  mapping::plainRecord<SDK_NetMultiCastConfig>(208) &&
                  mapping::plainRecord<SDK_NetPPPoEConfig>(212) &&
                  mapping::plainRecord<SDK_NetDDNSConfig>(336) &&
                  mapping::plainRecord<SDK_NetDDNSConfigALL>(1680) &&
                  mapping::plainRecord<SDK_FtpServerConfig>(472),
              "network service records");

// Sixteen int32_t members, nine texts of 128 bytes and one of 32 give 64 + 1152 + 32 = 1248. There
// is no padding, as every text length is a multiple of four.
struct _SDK_HTTPAPI_CONFIG_S {
    int32_t CaptureEnabled;
    char CaptureAddress[128];
    int32_t CaptureType;
    int32_t FaceInfo;
    int32_t CompareInfo;
    int32_t FacePicture;
    int32_t BackgroundPicture;
    int32_t PersonPhoto;
    int32_t IDPhoto;
    int32_t ResendTimes;
    int32_t RegisterEnabled;
    char RegisterAddress[128];
    int32_t HeartbeatEnabled;
    char HeartbeatAddress[128];
    int32_t HeartbeatInterval;
    char ActivelyAddress[128];
    char ReportAddress[128];
    int32_t CentralConnection;
    char CentralAddress[128];
    int32_t SignCheck;
    int32_t OperationType;
    char VerifyAddress[128];
    char NotifyAddress[128];
    char HistoryAddress[128];
    int32_t HTTPVersion;
    char DeviceId[32];
};
struct SDK_NetSeniorSet {
    // Fourteen int32_t, 56 bytes. Swapping two of them would keep the size and pass the check
    // below, yet move both values for code that relies on their offsets.
    int32_t MaxAgc, AutoMaxDGainExLevel, AutoMaxDGainEx, AutoMaxAGainEx, AutoExposureEx, ExpTimeMax, AutoAwb,
        AwbRed, AwbGreen, AwBblue, AntiFog, AntiFalseColor, AntiDIS, Rotate;
};
struct NetEnableConfig {
    bool Enable;
};
struct SDK_NetNTPConfig {
    bool Enable;
    RemoteServer Server;
    int32_t UpdatePeriod;
    int32_t TimeZone;
    int32_t TimeZoneConversionMode;
    int32_t RtcEnble;
};
// UseSSL is a single byte at 208, so the texts after it start at the odd offset 209 and end at
// 465. Three padding bytes then lead to Schedule at 468, which the offsetof check below holds in
// place.
struct SDK_NetEmailConfig {
    bool Enable;
    RemoteServer MailServer;
    bool UseSSL;
    char SendAddr[32];
    char Recievers[5][32];
    char Title[64];
    TimeSection Schedule[2];
};
static_assert(mapping::plainRecord<_SDK_HTTPAPI_CONFIG_S>(1248) &&
                  mapping::plainRecord<SDK_NetSeniorSet>(56) && mapping::plainRecord<NetEnableConfig>(1) &&
                  mapping::plainRecord<SDK_NetNTPConfig>(224) &&
                  mapping::plainRecord<SDK_NetEmailConfig>(524) &&
                  offsetof(SDK_NetEmailConfig, Schedule) == 468,
              "service records");

// Nothing here needs alignment, so an entry takes 33 bytes and four of them 132, with no gaps
// between.
struct NetDHCPConfig {
    bool Enable;
    char Interface[32];
};
struct NetDHCPConfigAll {
    NetDHCPConfig entries[4];
};
struct NetAlarmServerConfig {
    bool Enable;
    char Protocol[64];
    RemoteServer Server;
    // These two flags sit at 272 and 273. Two bytes of tail padding bring the entry to 276, so
    // that the next array element starts aligned.
    bool Alarm;
    bool Log;
};
struct NetAlarmServerConfigAll {
    NetAlarmServerConfig entries[5];
};
struct NetDNSConfig {
    uint32_t Address;
    uint32_t SpareAddress;
};
// ARSPKey ends at 65 and is padded to 68 for Interval; URL, Server and HttpPort then follow
// without gaps up to 344.
struct NetARSPConfig {
    bool Enable;
    char ARSPKey[64];
    int32_t Interval;
    char URL[64];
    RemoteServer Server;
    int32_t HttpPort;
};
struct NetARSPConfigAll {
    NetARSPConfig entries[5];
};
static_assert(mapping::plainRecord<NetDHCPConfig>(33) && mapping::plainRecord<NetDHCPConfigAll>(132) &&
                  mapping::plainRecord<NetAlarmServerConfig>(276) &&
                  mapping::plainRecord<NetAlarmServerConfigAll>(1380) &&
                  mapping::plainRecord<NetDNSConfig>(8) && mapping::plainRecord<NetARSPConfig>(344) &&
                  mapping::plainRecord<NetARSPConfigAll>(1720),
              "entry tables");

// Single entries and their tables are listed separately, as each has its own exchange. A new
// record needs its struct, its line here and its exchange body.
OPTRINET_MAPPING_EXCHANGE(NetIPFilterConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_NetMultiCastConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_NetPPPoEConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_NetDDNSConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_NetDDNSConfigALL)
OPTRINET_MAPPING_EXCHANGE(SDK_FtpServerConfig)
OPTRINET_MAPPING_EXCHANGE(_SDK_HTTPAPI_CONFIG_S)
OPTRINET_MAPPING_EXCHANGE(SDK_NetSeniorSet)
OPTRINET_MAPPING_EXCHANGE(NetEnableConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_NetNTPConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_NetEmailConfig)
OPTRINET_MAPPING_EXCHANGE(NetDHCPConfig)
OPTRINET_MAPPING_EXCHANGE(NetDHCPConfigAll)
OPTRINET_MAPPING_EXCHANGE(NetAlarmServerConfig)
OPTRINET_MAPPING_EXCHANGE(NetAlarmServerConfigAll)
OPTRINET_MAPPING_EXCHANGE(NetDNSConfig)
OPTRINET_MAPPING_EXCHANGE(NetARSPConfig)
OPTRINET_MAPPING_EXCHANGE(NetARSPConfigAll)
