#pragma once
// Human motion and line-crossing detection, the daily network check schedule, the
// Wi-Fi client connection with its scan list and state, and the platform access.
#include "mappings/face_capture_records.h"
#include "mappings/smart_detection_records.h"

// "SmartDetection.HumanMotionDetect": callers pass 404 bytes, of which the record's
// fields fill the first 396; the last 8 are the caller's.
struct SmartHumanMotionDetectConfig {
    int32_t Enable;
    int32_t Sensitivity; // a JSON integer here, hex text in the line-crossing record
    SmartRect16 MDArea[4];
    int32_t Direction;
    uint8_t reserved1[4];
    int32_t Output;
    mapping::WeekRanges FaceTime; // "FaceTime1", "FaceTime2", day 0
    bool ShowHuman;
    int32_t VoiceIndex;
    uint8_t reserved2[8];
};
constexpr int32_t kHumanMotionCarried = 396;
static_assert(mapping::plainRecord<SmartHumanMotionDetectConfig>(404) &&
                  offsetof(SmartHumanMotionDetectConfig, FaceTime) == 52 &&
                  offsetof(SmartHumanMotionDetectConfig, reserved2) == kHumanMotionCarried,
              "SmartHumanMotionDetectConfig");

// "SmartDetection.HumanCrossLine" and "SmartDetection.FaceCrossLine".
struct SmartHumanCrossLineConfig {
    bool Enable;
    uint32_t Sensitivity; // "0x%08X"
    int32_t x0, y0, x1, y1;
    int32_t Direction;
    int32_t Duration;
    bool AudioAlarmoutEnable;
    bool WhiteLightAlarmEnable;
    mapping::WeekRanges FaceTime;
    int32_t VoiceIndex;
    bool ShowHuman;
};
static_assert(mapping::plainRecord<SmartHumanCrossLineConfig>(380) &&
                  offsetof(SmartHumanCrossLineConfig, FaceTime) == 36 &&
                  offsetof(SmartHumanCrossLineConfig, ShowHuman) == 376,
              "SmartHumanCrossLineConfig");

struct NetCheckInfoConfig {
    mapping::WeekRanges CheckTimeList; // ranges 0 and 1 of each day, "CheckTime1/2"
    char WeekFlag[8];
};
static_assert(mapping::plainRecord<NetCheckInfoConfig>(344), "NetCheckInfoConfig");

struct NetWIFIScanInfo {
    int32_t WFCertify;
    int32_t WFEnc;
    char Ssid[36];
};
constexpr int kWifiScanEntries = 100;
// Its addresses are lower-case hex texts, unlike the upper-case hex of the others.
struct NetWIFIConnectConfig {
    bool Enable;
    bool Dhcp;
    bool WIFIConnectStat;
    char SSIDName[36];
    char PswText[65];
    int32_t AuthType;
    int32_t EncType;
    uint32_t HostIP;
    uint32_t Submask;
    uint32_t GateWay;
    char MAC[32];
    int32_t ScanListNum;
    NetWIFIScanInfo ScanList[kWifiScanEntries]; // the first ScanListNum carried
};
struct NetWIFIConnectStat {
    bool WIFIConnectStat;
};
struct NetPlatformConfig {
    bool Enable;
    char ServerUrl[67];
    int32_t ServerPort;
    char DeviceID[32];
    char Username[32];
    char Password[32];
};
static_assert(mapping::plainRecord<NetWIFIScanInfo>(44) && mapping::plainRecord<NetWIFIConnectConfig>(4560) &&
                  offsetof(NetWIFIConnectConfig, AuthType) == 104 &&
                  offsetof(NetWIFIConnectConfig, ScanList) == 160 &&
                  mapping::plainRecord<NetWIFIConnectStat>(1) &&
                  mapping::plainRecord<NetPlatformConfig>(168) &&
                  offsetof(NetPlatformConfig, ServerPort) == 68,
              "Wi-Fi and platform records");

OPTRINET_MAPPING_EXCHANGE(SmartHumanMotionDetectConfig)
OPTRINET_MAPPING_EXCHANGE(SmartHumanCrossLineConfig)
OPTRINET_MAPPING_EXCHANGE(NetCheckInfoConfig)
OPTRINET_MAPPING_EXCHANGE(NetWIFIScanInfo)
OPTRINET_MAPPING_EXCHANGE(NetWIFIConnectConfig)
OPTRINET_MAPPING_EXCHANGE(NetWIFIConnectStat)
OPTRINET_MAPPING_EXCHANGE(NetPlatformConfig)
