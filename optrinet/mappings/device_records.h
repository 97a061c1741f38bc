/*
 * Declares the device records in two kinds that must be handled differently. The first kind is
 * flat, with fixed arrays and offsets pinned by one static_assert; it has no default values, so a
 * local one holds indeterminate bytes until the caller clears it. The second kind, from
 * DigitalLoginConfig on, owns std::string or std::vector members or contains one that does; it
 * starts out empty or zero and must be copied and destroyed as a C++ object, never cleared with
 * memset.
 */
#pragma once
// Device records no command of the library requests or sends, mapped for callers
// that exchange them themselves. The last text of a flat record has no size of the
// device's; ours are fixed here.
#include "exchange/server_records.h"
#include "mappings/mapping_conventions.h"
#include "mappings/remote_device_records.h"

#include <string>
#include <vector>

// The first five texts take 64 + 12 + 128 + 64 + 64 = 332 bytes, which is where acme starts.
struct NetAsidConfig {
    char command[64];
    char type[12];
    char asid[128];
    char username[64];
    char passwd[64];
    char acme[128];
};
struct NetNIP2Config {
    int32_t Enable;
    int32_t NIP2Enable;
};
struct NetEnablePortConfig {
    int32_t Enable;
    int32_t Port;
};
struct NetWifiModeConfig {
    int32_t AutoSwitchAPMode;
};
struct ConsumerDeviceOptions {
    bool CheckX1Remote;
    bool KeyAudioTip;
};
struct OsdTextEntry {
    int32_t Index;
    int32_t xPosition;
    int32_t yPosition;
    int32_t Channel;
    char String[128];
};
struct ConsumerAlarmDevice {
    char DevID[16];
    char DevType[16];
    char DevName[32];
};
// bEnable is padded to four bytes, so ServerAddr starts at 12 and ServerPort at 76.
struct NetDataReportConfig {
    bool bEnable;
    int32_t SerialType;
    int32_t ServerType;
    char ServerAddr[64];
    int32_t ServerPort;
    int32_t ReportTime;
};
struct NetServerAccountConfig {
    bool bEnable;
    char UserName[64];
    // The odd width of 67 closes the gap left by the one-byte bEnable: 1 + 64 + 67 = 132, so Port
    // is aligned without padding.
    char Password[67];
    int32_t Port;
    char ServerAddr[64];
    char Describe[64];
};
struct AlarmReportConfig {
    bool Enable;
    int32_t IntervalTime;
    char AlarmType[64];
};
// Cmd and Arg1 take 4 + 16 bytes, so Arg2 starts at 20.
struct RemoteDevCommand {
    int32_t Cmd; // RemoteDevCmdNames
    char Arg1[16];
    char Arg2[16];
};
struct NetIPv6Config {
    bool Enable;
    char LocalLinkAddress[32];
    char Address[64];
    // As with the 67-byte password above, 1 + 32 + 64 + 67 = 164 puts Prefix on a four-byte
    // boundary without padding.
    char Gateway[67];
    int32_t Prefix;
};
struct NetOnlineUpgradeConfig {
    int8_t Enable;
    // 63 bytes plus the one-byte Enable make 64, so ServerPort is aligned directly behind the
    // text.
    char ServerAddr[63];
    int32_t ServerPort;
    int32_t CheckFirmMode; // CheckFirmModeNames ("StratUp": the device's spelling)
    int8_t AutoUpgrade;
    int8_t AutoUpgradeImp;
    int8_t IgnoreAllVersion;
    int8_t IgnoreCurVersion;
    // Four one-byte flags at 72 to 75 come before it, which places it at 76 without padding.
    uint32_t IgnoreCurTime; // "0x%08X"
    int8_t JustImpVersion;
};
// The address and port pairs repeat a stride of 68 bytes from NatIP at 516 to FtpIP at 788, and
// FtpPassword lands at 920. Resizing an earlier text moves everything behind it.
struct NetRelayPlatformConfig {
    int32_t Enable;
    char DevID[64];
    char DevKey[64];
    char ManufacturerNo[64];
    char Mode[64];
    char GroupAddr[128];
    char ProvinceAddr[128];
    char NatIP[64];
    int32_t NatPort;
    char BackupNatIP[64];
    int32_t BackupNatPort;
    char TurnIP[64];
    int32_t TurnPort;
    char BackupTurnIP[64];
    int32_t BackupTurnPort;
    char FtpIP[64];
    int32_t FtpPort;
    char FtpAccount[64];
    char FtpPassword[64];
};
// Some records are checked by their full size, others only by the offset of a late field. For the
// latter, such as RemoteDevCommand, the length of the last text can change without tripping the
// assert, but nothing in front of it can.
static_assert(
    mapping::plainRecord<NetAsidConfig>(460) && offsetof(NetAsidConfig, acme) == 332 &&
        mapping::plainRecord<NetNIP2Config>(8) && mapping::plainRecord<NetEnablePortConfig>(8) &&
        mapping::plainRecord<NetWifiModeConfig>(4) && mapping::plainRecord<ConsumerDeviceOptions>(2) &&
        mapping::plainRecord<OsdTextEntry>(144) && mapping::plainRecord<ConsumerAlarmDevice>(64) &&
        mapping::plainRecord<NetDataReportConfig>(84) && offsetof(NetDataReportConfig, ServerPort) == 76 &&
        offsetof(NetServerAccountConfig, Port) == 132 && offsetof(NetServerAccountConfig, Describe) == 200 &&
        offsetof(AlarmReportConfig, AlarmType) == 8 && offsetof(RemoteDevCommand, Arg2) == 20 &&
        mapping::plainRecord<NetIPv6Config>(168) && offsetof(NetOnlineUpgradeConfig, IgnoreCurTime) == 76 &&
        offsetof(NetOnlineUpgradeConfig, JustImpVersion) == 80 &&
        offsetof(NetRelayPlatformConfig, FtpPassword) == 920,
    "device records without a command");

struct DigitalLoginConfig {
    std::string UserName;
    std::string Password;
    int32_t EncryptType = 0;
};
// Netcfg is a flat record and is zeroed by its initialiser, while LoginCfg sets itself up through
// its own members. A login missing from the JSON therefore leaves these starting values in a fresh
// record.
struct DigitalDeviceConfig {
    int32_t Channel = 0;
    int32_t devtype = 0; // DigitalDevTypeNames
    NetCommonConfig Netcfg = {};
    DigitalLoginConfig LoginCfg;
};
struct DeviceCredentialInfo {
    std::string DevName;
    std::string DevType;
    int32_t ID = 0;
    std::string Secret;
    std::string License;
};
// The {} initialisers make both address arrays start as empty texts.
struct FileServerConfig {
    char ServerAddr[16] = {};
    int32_t Port = 0;
    std::string RootDir;
    char DownloadIP[16] = {};
    std::string DowloadPath; // the device's spelling
};
// Wrapping the vector gives this bare JSON array a type of its own to specialise the exchange on.
struct NetStringList {
    std::vector<std::string> texts; // the value itself is the array
};
struct NetDecorderDeviceList {
    std::vector<NetDecorderDevice_V3> Decoder;
};
// Elements are flat ConsumerAlarmDevice records stored by value, so pointers to them become
// invalid when the vector grows.
struct ConsumerAlarmDevList {
    std::vector<ConsumerAlarmDevice> devices; // "ConsumerAlarmDevList"
};

OPTRINET_MAPPING_EXCHANGE(NetAsidConfig)
OPTRINET_MAPPING_EXCHANGE(NetNIP2Config)
OPTRINET_MAPPING_EXCHANGE(NetEnablePortConfig)
OPTRINET_MAPPING_EXCHANGE(NetWifiModeConfig)
OPTRINET_MAPPING_EXCHANGE(ConsumerDeviceOptions)
OPTRINET_MAPPING_EXCHANGE(OsdTextEntry)
OPTRINET_MAPPING_EXCHANGE(ConsumerAlarmDevice)
OPTRINET_MAPPING_EXCHANGE(NetDataReportConfig)
OPTRINET_MAPPING_EXCHANGE(NetServerAccountConfig)
OPTRINET_MAPPING_EXCHANGE(AlarmReportConfig)
OPTRINET_MAPPING_EXCHANGE(RemoteDevCommand)
OPTRINET_MAPPING_EXCHANGE(NetIPv6Config)
OPTRINET_MAPPING_EXCHANGE(NetOnlineUpgradeConfig)
OPTRINET_MAPPING_EXCHANGE(NetRelayPlatformConfig)
OPTRINET_MAPPING_EXCHANGE(DigitalLoginConfig)
OPTRINET_MAPPING_EXCHANGE(DigitalDeviceConfig)
OPTRINET_MAPPING_EXCHANGE(DeviceCredentialInfo)
OPTRINET_MAPPING_EXCHANGE(FileServerConfig)
OPTRINET_MAPPING_EXCHANGE(NetStringList)
OPTRINET_MAPPING_EXCHANGE(NetDecorderDeviceList)
OPTRINET_MAPPING_EXCHANGE(ConsumerAlarmDevList)
