#pragma once
// The device's answers to system-information queries: the device information
// ("SystemInfo"), disks ("StorageInfo"), the channels' working state ("WorkState"),
// the access points it sees ("WifiAP"), the maker ("OEMInfo") and the GPS, Wi-Fi,
// mobile-network and DAS connection states.
#include "OptrinetAPI.h"
#include "mappings/mapping_conventions.h"

#include <string>

// _OPTRINET_DEVICEINFO lives in the C API; its device-type and last words belong
// to the login, never to the text.
OPTRINET_MAPPING_EXCHANGE(_OPTRINET_DEVICEINFO)

struct StoragePartitionInformation {
    int32_t DirverType;
    bool IsCurrent;
    uint32_t TotalSpace;  // hex text
    uint32_t RemainSpace; // hex text
    int32_t Status;
    int32_t LogicSerialNo;
    SDK_SYSTEM_TIME NewStartTime;
    SDK_SYSTEM_TIME NewEndTime;
    SDK_SYSTEM_TIME OldStartTime;
    SDK_SYSTEM_TIME OldEndTime;
};
static_assert(mapping::plainRecord<StoragePartitionInformation>(152), "StoragePartitionInformation");
struct StorageDeviceInformation {
    int32_t PlysicalNo;
    int32_t PartNumber;
    StoragePartitionInformation Partition[2];
};
static_assert(mapping::plainRecord<StorageDeviceInformation>(312), "StorageDeviceInformation");
constexpr int kStorageDevices = 8;
// The disks are the reply's array itself: its length is the count, at most 8.
struct StorageDeviceInformationAll {
    int32_t count;
    StorageDeviceInformation disks[kStorageDevices];
};
static_assert(mapping::plainRecord<StorageDeviceInformationAll>(2500), "StorageDeviceInformationAll");

struct ChannelWorkState {
    bool Record;
    int32_t Bitrate;
};
struct WorkStateInfo {
    ChannelWorkState ChannelState[mapping::kChannels];
    int32_t VideoMotion; // the five of "AlarmState"
    int32_t VideoBlind;
    int32_t VideoLoss;
    int32_t AlarmIn;
    int32_t AlarmOut;
};
static_assert(mapping::plainRecord<WorkStateInfo>(276), "WorkStateInfo");

struct NetWifiDevice {
    std::string SSID;
    int32_t RSSI; // RSSINames
    int32_t Channel;
    std::string NetType;
    std::string EncrypType;
    std::string Auth;
};
struct NetWifiDeviceAll {
    int32_t Numbers;
    NetWifiDevice WifiAP[mapping::kChannels];
};

struct OEMInfo {
    int32_t OEMID;
    std::string Name;
    std::string Telephone;
    std::string Address;
};

struct GPSCoordinate {
    int32_t Degree;
    uint8_t Direction;
};
struct GPSStatusInfo {
    int32_t PositoningStatus; // PositioningStatusNames
    GPSCoordinate Longitude;
    GPSCoordinate Latitude;
};
static_assert(mapping::plainRecord<GPSStatusInfo>(20), "GPSStatusInfo");
struct WifiStatusInfo {
    int32_t ConnectStatus; // ConnectStatusNames
    int32_t Strength;
};
static_assert(mapping::plainRecord<WifiStatusInfo>(8), "WifiStatusInfo");
struct WirelessStatusInfo {
    int32_t ConnectStatus; // ConnectStatusNames
    int32_t Strength;
};
static_assert(mapping::plainRecord<WirelessStatusInfo>(8), "WirelessStatusInfo");
struct DASStatusInfo {
    int32_t ConnectStatus; // ConnectStatusNames
};
static_assert(mapping::plainRecord<DASStatusInfo>(4), "DASStatusInfo");

// Reached by no command.
struct BrandInfoConfig {
    char BrandInfo[64];
    char RevSpace[32];
    char FirmwareVersion[32];
    char HardwareId[32];
    int32_t Port;
};
static_assert(mapping::plainRecord<BrandInfoConfig>(164), "BrandInfoConfig");

OPTRINET_MAPPING_EXCHANGE(StoragePartitionInformation)
OPTRINET_MAPPING_EXCHANGE(StorageDeviceInformation)
OPTRINET_MAPPING_EXCHANGE(StorageDeviceInformationAll)
OPTRINET_MAPPING_EXCHANGE(ChannelWorkState)
OPTRINET_MAPPING_EXCHANGE(WorkStateInfo)
OPTRINET_MAPPING_EXCHANGE(NetWifiDevice)
OPTRINET_MAPPING_EXCHANGE(NetWifiDeviceAll)
OPTRINET_MAPPING_EXCHANGE(OEMInfo)
OPTRINET_MAPPING_EXCHANGE(GPSCoordinate)
OPTRINET_MAPPING_EXCHANGE(GPSStatusInfo)
OPTRINET_MAPPING_EXCHANGE(WifiStatusInfo)
OPTRINET_MAPPING_EXCHANGE(WirelessStatusInfo)
OPTRINET_MAPPING_EXCHANGE(DASStatusInfo)
OPTRINET_MAPPING_EXCHANGE(BrandInfoConfig)
