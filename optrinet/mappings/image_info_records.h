/*
 * Fixes the memory layout that the image and device mappings read and fill. The structs are plain
 * data, and the assertions on their sizes stop the build when a field is added, removed or
 * resized. Lists are a count followed by a fixed array whose length is a named constant, which the
 * mapping also uses as its bound. The macros at the end declare the exchange specialisations, so
 * code including this header calls those and not the general template.
 */
#pragma once
// Small device configurations: two opaque image data blocks, the on-screen display
// switches, low frame rate, exposure, white balance, storage formatting (its disk
// list and its request, both "Storage.format") and the device's identity,
// registration and basic hardware records.
#include "mappings/face_capture_records.h"

struct QuanTuEncryptConfig {
    char Array[512];
};
struct QuanTuMemoryConfig {
    int32_t type;
    int32_t len; // carried as given, never a bound
    char data[32768];
};
struct OSDSwitchConfig {
    int32_t title0;
    int32_t title1;
    int32_t title2;
    int32_t title3;
    int32_t day;
    int32_t week;
    int32_t time;
    int32_t bitRate;
    int32_t connectNum;
};
struct SmartLowFrameConfig {
    int32_t lowFrameEnable;
};
struct ExposureMsConfig {
    int32_t msMode;
};
struct ExposureMuitConfig {
    char exMuitAddr[128];
};
struct AwbAutoModeConfig {
    int32_t AwbMode;
    int32_t AutoAwb;
    int32_t AwBblue;
    int32_t AwbRed;
    int32_t AwbGreen;
};
// The sizes follow from the fields without padding: nine int32_t make 36 bytes, and two int32_t
// before 32768 characters make 32776.
static_assert(mapping::plainRecord<QuanTuEncryptConfig>(512) &&
                  mapping::plainRecord<QuanTuMemoryConfig>(32776) &&
                  mapping::plainRecord<OSDSwitchConfig>(36) && mapping::plainRecord<SmartLowFrameConfig>(4) &&
                  mapping::plainRecord<ExposureMsConfig>(4) &&
                  mapping::plainRecord<ExposureMuitConfig>(128) &&
                  mapping::plainRecord<AwbAutoModeConfig>(20),
              "image records");

struct StorageFormatDisk {
    int32_t DiskType;
    int32_t AllCapability;
    int32_t FreeCapability;
    int32_t SdNumber;
    // Brings an element to 32 bytes, the stride of AllInfo; shortening it would move each disk
    // after the first.
    uint8_t reserved[16];
};
// Both the array length and the limit passed to the mapping, so changing it changes the record
// size asserted below.
constexpr int kFormatDisks = 8;
constexpr int kFormatRequests = 12;
struct StorageFormatInfo {
    int32_t DiskNum;
    StorageFormatDisk AllInfo[kFormatDisks]; // the first DiskNum carried
};
struct StorageFormatRequest {
    int32_t SdCount;
    int32_t SdNumber[kFormatRequests]; // the first SdCount carried, each as {"num"}
};
// 260 is the count plus eight disks of 32 bytes, and 52 is the count plus twelve integers.
static_assert(mapping::plainRecord<StorageFormatInfo>(260) && mapping::plainRecord<StorageFormatRequest>(52),
              "storage format records");

struct SystemDeviceInfo {
    char DeviceName[64];
    char DeviceId[64];
    int32_t ManuFacturer;
    char Param1[64];
    char Param2[256];
    char Param3[256];
    char Param4[64]; // under "telecom"
    char Param5[64]; // under "telecom"
};
struct NetMagicBaseInfo {
    int32_t AutoConfSnNo;
    char RegHttpsAddr[128];
    int32_t RegHttpsPort;
    char SnNo[20];
    char SnNoPass[32];
    char HardwareVersion[32];
    char FirmwareVersion[32];
    char SoftwareVersion[32];
};
struct NetBasicInfo {
    int32_t CupType;
    int32_t SenserType;
    int32_t CameraLens;
    bool EleZoomLens;
    bool LineDhcpEnable;
    // The two flags end at byte 14, so two padding bytes precede this field and put it at 16, as
    // asserted below.
    int32_t DeviceId;
    uint32_t HostIP; // "0x%08X"
    char MAC[32];
    char UUID[32];
};
static_assert(mapping::plainRecord<SystemDeviceInfo>(836) && mapping::plainRecord<NetMagicBaseInfo>(284) &&
                  mapping::plainRecord<NetBasicInfo>(88) && offsetof(NetBasicInfo, DeviceId) == 16,
              "device information records");

// An explicit specialisation has to be declared before its first use in each source file that uses
// it. StorageFormatDisk needs its own line because exchangeElements calls its mapping for each
// disk.
OPTRINET_MAPPING_EXCHANGE(QuanTuEncryptConfig)
OPTRINET_MAPPING_EXCHANGE(QuanTuMemoryConfig)
OPTRINET_MAPPING_EXCHANGE(OSDSwitchConfig)
OPTRINET_MAPPING_EXCHANGE(SmartLowFrameConfig)
OPTRINET_MAPPING_EXCHANGE(ExposureMsConfig)
OPTRINET_MAPPING_EXCHANGE(ExposureMuitConfig)
OPTRINET_MAPPING_EXCHANGE(AwbAutoModeConfig)
OPTRINET_MAPPING_EXCHANGE(StorageFormatDisk)
OPTRINET_MAPPING_EXCHANGE(StorageFormatInfo)
OPTRINET_MAPPING_EXCHANGE(StorageFormatRequest)
OPTRINET_MAPPING_EXCHANGE(SystemDeviceInfo)
OPTRINET_MAPPING_EXCHANGE(NetMagicBaseInfo)
OPTRINET_MAPPING_EXCHANGE(NetBasicInfo)
