#pragma once
// The alarm report a device sends to the alarm-centre server (message 1508): the
// whole document is the record. Read only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/exchange_al.h"
#include "exchange/json_exchanger.h"

struct AlarmCenterMsg {
    uint32_t Address;
    int32_t Channel;
    int32_t Type;   // AlarmCenterTypeNames
    int32_t Status; // AlarmCenterStatusNames
    SDK_SYSTEM_TIME StartTime;
    std::string Event;
    std::string SerialID;
    std::string Descrip;
};

template <>
void TExchangeAL<AlarmCenterMsg>::exchange(Json::Value &value, AlarmCenterMsg *record, int direction);

// One device's network identity as its LAN search reply (message 1531, member
// "NetWork.NetCommon") carries it. Plain: callers zero it as bytes.
struct SDK_CONFIG_NET_COMMON_V2 {
    char HostName[64];
    uint32_t HostIP;
    uint32_t Submask;
    uint32_t GateWay;
    int32_t HttpPort;
    int32_t TCPPort;
    int32_t SSLPort;
    int32_t UDPPort;
    int32_t TCPMaxConn;
    int32_t MonMode; // MonModeNames
    int32_t MaxBps;
    int32_t TransferPlan; // TransferPlanNames
    bool UseHSDownLoad;
    char MAC[32];
    char SN[35];
    int32_t ChannelNum;
    int32_t DeviceType;
    char UserName[64];
    char PassWd[64];
    char KernelVer[64];
    char WebVer[64];
    char IPV6Addr[64];
    char AlgorithmVer[64];
    char ModelVer[64];
    char Customer[64];
    char PlatformVersion[64];
    char Param2[64];
    uint32_t SubIP;
};
static_assert(sizeof(SDK_CONFIG_NET_COMMON_V2) == 828 && offsetof(SDK_CONFIG_NET_COMMON_V2, MAC) == 109 &&
                  offsetof(SDK_CONFIG_NET_COMMON_V2, ChannelNum) == 176 &&
                  offsetof(SDK_CONFIG_NET_COMMON_V2, SubIP) == 824,
              "the 828-byte search record");

template <>
void TExchangeAL<SDK_CONFIG_NET_COMMON_V2>::exchange(Json::Value &value, SDK_CONFIG_NET_COMMON_V2 *record,
                                                     int direction);

// The common network settings ("NetWork.NetCommon"); written alone as the body of
// the network-configuration broadcast. Plain, 276 bytes.
struct NetCommonConfig {
    char HostName[64];
    uint32_t HostIP;
    uint32_t Submask;
    uint32_t GateWay;
    int32_t HttpPort;
    int32_t TCPPort;
    int32_t SSLPort;
    int32_t UDPPort;
    int32_t TCPMaxConn;
    int32_t MonMode; // MonModeNames
    int32_t MaxBps;
    int32_t TransferPlan; // TransferPlanNames
    bool UseHSDownLoad;
    char MAC[32];
    char UserName[64];
    char PassWd[64];
    int32_t SubIpEnable;
};
static_assert(sizeof(NetCommonConfig) == 276, "the 276-byte network record");

template <>
void TExchangeAL<NetCommonConfig>::exchange(Json::Value &value, NetCommonConfig *record, int direction);
