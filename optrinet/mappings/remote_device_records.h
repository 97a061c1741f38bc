#pragma once
// The remote devices a recorder shows on its channels, in their three generations,
// the channel-mode capabilities and the channel states. The second and third
// generations hold lists; the reply and set paths rebuild them to the callers'
// fixed buffers.
#include "mappings/mapping_conventions.h"

#include <vector>

struct NetDecorderConfig {
    bool Enable;
    char UserName[64];
    char PassWord[64];
    char IPAddress[64];
    int32_t Protocol; // TcpUdpNames
    int32_t Port;
    int32_t Channel;
    int32_t Interval;
};
struct NetDecorderConfigAll {
    NetDecorderConfig channels[mapping::kChannels]; // no null test
};
static_assert(mapping::plainRecord<NetDecorderConfig>(212) &&
                  mapping::plainRecord<NetDecorderConfigAll>(6784),
              "NetDecorderConfig");

struct NetDecorderConfigAll_V2 {
    std::vector<NetDecorderConfig> channels[mapping::kChannels];
};

struct NetDecorderDevice_V3 {
    bool Enable;
    char UserName[64];
    char PassWord[64];
    char IPAddress[128];
    int32_t Protocol; // DigitalProtocolNames
    int32_t Port;
    int32_t Channel;
    int32_t Interval;
    char ConfName[64];
    int32_t DevType;    // DigitalDevTypeNames
    int32_t StreamType; // DigitalStreamTypeNames
    char MainRtspUrl[128];
    char SubRtspUrl[128];
};
static_assert(mapping::plainRecord<NetDecorderDevice_V3>(604) &&
                  offsetof(NetDecorderDevice_V3, Protocol) == 260,
              "NetDecorderDevice_V3");

struct NetDecorderConfig_V3 {
    bool Enable;
    int32_t ConnType; // ConnTypeNames
    int32_t TourIntv;
    uint32_t SingleConnId;
    bool EnCheckTime;
    std::vector<NetDecorderDevice_V3> Decoder;
};
struct NetDecorderConfigAll_V3 {
    NetDecorderConfig_V3 channels[mapping::kChannels];
};

// Sixteen signed channel counts by resolution; the last 16 bytes are the device's.
struct ChnResolutionCaps {
    int8_t counts[16];
    uint8_t reserved[16];
};
struct ChnModeCaps {
    ChnResolutionCaps digital; // the "DigitalCap..." keys
    ChnResolutionCaps analog;  // the "AnalogCap..." keys
};
struct NetDecorderChnModeConfig {
    int32_t TotalChnsModeNum; // all 32 modes carried whatever it says
    ChnModeCaps TotalChnsMode[mapping::kChannels];
    int32_t CurChnsMode;
};
constexpr int kChannelModes = 23;
struct ChnModeCapsTable {
    ChnResolutionCaps units[kChannelModes * 4]; // unit j of mode m is unit 4m + j
};
struct PreHVRCapModeConfig {
    ChnModeCaps PreHVRCapMode;
};
struct NetDecorderChnStatus {
    char ChnName[64];
    char MaxRes[50];
    char CurRes[50];
    char Status[50];
};
struct NetDecorderChnStatusAll {
    NetDecorderChnStatus channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<ChnResolutionCaps>(32) && mapping::plainRecord<ChnModeCaps>(64) &&
                  mapping::plainRecord<NetDecorderChnModeConfig>(2056) &&
                  mapping::plainRecord<ChnModeCapsTable>(2944) &&
                  mapping::plainRecord<PreHVRCapModeConfig>(64) &&
                  mapping::plainRecord<NetDecorderChnStatus>(214) &&
                  mapping::plainRecord<NetDecorderChnStatusAll>(6848),
              "channel mode and state records");

OPTRINET_MAPPING_EXCHANGE(NetDecorderConfig)
OPTRINET_MAPPING_EXCHANGE(NetDecorderConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(NetDecorderConfigAll)
OPTRINET_MAPPING_EXCHANGE(NetDecorderConfigAll_V2)
OPTRINET_MAPPING_EXCHANGE(NetDecorderDevice_V3)
OPTRINET_MAPPING_EXCHANGE(NetDecorderConfig_V3)
OPTRINET_MAPPING_EXCHANGE(NetDecorderConfigAll_V3)
OPTRINET_MAPPING_EXCHANGE_COUNT(NetDecorderConfigAll_V3)
OPTRINET_MAPPING_EXCHANGE(NetDecorderChnModeConfig)
OPTRINET_MAPPING_EXCHANGE(ChnModeCapsTable)
OPTRINET_MAPPING_EXCHANGE(PreHVRCapModeConfig)
OPTRINET_MAPPING_EXCHANGE(NetDecorderChnStatus)
OPTRINET_MAPPING_EXCHANGE(NetDecorderChnStatusAll)
