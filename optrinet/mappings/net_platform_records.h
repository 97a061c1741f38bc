/*
 * Holds the flat structs that the platform exchanges fill from JSON or read when JSON is built.
 * Texts are fixed char arrays inside the record, so a record owns no outside memory and can be
 * copied as a block. The static_asserts tie each struct to a byte size, padding included.
 */
#pragma once
// The "NetPlat." family: the access settings of the outside surveillance platforms a
// device reports to (MegaNet, XinWang, ShiSou, VVEye, KaiNeng), and one platform-like
// record that no command reaches.
#include "mappings/mapping_conventions.h"

struct NetPlatMegaConfig {
    bool Enable;
    bool NetMEnable;
    uint32_t ServerIP; // "0x%08X"
    int32_t ServerPort;
    char DeviceId[32];
    char UserName[24];
    char Passwd[32];
    int32_t MaxCon;
    int32_t VideoPort;
    int32_t AudioPort;
    int32_t MsgPort;
    int32_t UpdatePort;
};
struct NetPlatXinWangConfig {
    bool Enable;
    bool SyncTime;
    bool SubStream;
    uint32_t ServerIP;
    int32_t ServerPort;
    int32_t DownLoadPort;
    char Passwd[32];
    char SID[32];
};
// One flag byte, three padding bytes, a 204-byte server and 128 bytes of SID make 336.
// NetPlatVVEyeConfig reaches the same size because its second flag takes one of the padding bytes.
struct NetPlatShiSouConfig {
    bool Enable;
    RemoteServer Server;
    char SID[128];
};
struct NetPlatVVEyeConfig {
    bool Enable;
    bool CorpEnable;
    RemoteServer Server;
    char DeviceName[128];
};
static_assert(mapping::plainRecord<NetPlatMegaConfig>(120) &&
                  mapping::plainRecord<NetPlatXinWangConfig>(80) &&
                  mapping::plainRecord<NetPlatShiSouConfig>(336) &&
                  mapping::plainRecord<NetPlatVVEyeConfig>(336),
              "platform records");

struct KaiNengUserInfo {
    char UserName[16];
    char UserAddr[128];
    char UserAttr[16];
    char BelongUnit[64];
    char BelongUnitPhone[16];
    char PoliceUnit[64];
    char PoliceUnitAddr[128];
    char PoliceUnitPhone[16];
    char PolicePhone[4][16];
    char PolOrCenPhone[2][16];
    char FTP[64];
    char EMail[64];
    uint32_t PoliceIP; // "0x%08X"
    int32_t HttpPort;
};
// Bytes carried as signed numbers.
struct KaiNengDevInfo {
    // As a signed number, a byte of 200 appears as -56; values up to 127 look the same either way.
    uint8_t ProbeNum1;
    uint8_t ProbeNum2;
    uint8_t ProbeType;
    uint8_t GuardType;
    int32_t AlarmTime;
    int32_t GuardArea;
    uint8_t RemConAddr[4][4];
    uint8_t LinDevAddr[6][4];
    uint8_t ProbeAddr[10][4];
    // Starts at 92 and takes 27 bytes, so one padding byte rounds the record to 120.
    char GuardTime[3][9];
};
struct KaiNengLinkInfo {
    uint8_t Link[10][7];
};
// The parts add up to 680 + 120 + 70 = 870; two bytes of tail padding bring it to 872, a multiple
// of four.
struct NetPlatKaiNengConfig {
    KaiNengUserInfo UserInfo;
    KaiNengDevInfo DevInfo;
    KaiNengLinkInfo LinkInfo;
};
static_assert(mapping::plainRecord<KaiNengUserInfo>(680) && mapping::plainRecord<KaiNengDevInfo>(120) &&
                  mapping::plainRecord<KaiNengLinkInfo>(70) &&
                  mapping::plainRecord<NetPlatKaiNengConfig>(872) &&
                  offsetof(KaiNengDevInfo, GuardTime) == 92,
              "KaiNeng records");

// Reached by no command; the serial number's length is ours.
struct NetPlatServerUrlConfig {
    // Only bool and char members, so there is no padding: 1 + 64 + 16 + 16 + 16 + 64 = 177.
    bool Enable;
    char ServerUrl[64];
    char DevID[16];
    char Password[16];
    char DevModel[16];
    char SerialNo[64];
};
static_assert(mapping::plainRecord<NetPlatServerUrlConfig>(177), "NetPlatServerUrlConfig");

// The three KaiNeng parts are listed as well as the whole, since the whole calls the exchange of
// each part.
OPTRINET_MAPPING_EXCHANGE(NetPlatMegaConfig)
OPTRINET_MAPPING_EXCHANGE(NetPlatXinWangConfig)
OPTRINET_MAPPING_EXCHANGE(NetPlatShiSouConfig)
OPTRINET_MAPPING_EXCHANGE(NetPlatVVEyeConfig)
OPTRINET_MAPPING_EXCHANGE(KaiNengUserInfo)
OPTRINET_MAPPING_EXCHANGE(KaiNengDevInfo)
OPTRINET_MAPPING_EXCHANGE(KaiNengLinkInfo)
OPTRINET_MAPPING_EXCHANGE(NetPlatKaiNengConfig)
OPTRINET_MAPPING_EXCHANGE(NetPlatServerUrlConfig)
