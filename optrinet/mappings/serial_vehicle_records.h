/*
 * Defines the serial, vehicle and PTZ state records as plain structs with fixed layouts, then
 * declares their JSON exchanges. Larger records embed the smaller ones by value, so a size change
 * in one moves the fields of those that contain it. The static_asserts pin the sizes and turn such
 * a shift into a compile error.
 */
#pragma once
// The serial ports, the PTZ and RS-485 protocols per channel, the vehicle recorder's
// alarm inputs, delays, GPS time sync and boot mode, and the PTZ state records.
#include "mappings/mapping_conventions.h"

// Four words carried as "Attribute" [word 3, parity name of word 2, word 0, word 1].
struct CommAttribute {
    int32_t words[4]; // word 2 is the parity, ParityNames
};
struct CommConfig {
    char ProtocolName[32];
    int32_t PortNo;
    CommAttribute Attribute;
};
struct CommConfigAll {
    CommConfig ports[2];
};
// The 32-byte name, three integers and 16 bytes of attributes make 60 bytes, and 32 channels of
// them the 1920 asserted for both all-channel records.
struct CONFIG_PTZ {
    char ProtocolName[32];
    int32_t DeviceNo;
    int32_t NumberInMatrixs;
    int32_t PortNo;
    CommAttribute Attribute;
};
struct PTZConfigAll {
    CONFIG_PTZ channels[mapping::kChannels];
};
struct RS485ConfigAll {
    CONFIG_PTZ channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<CommAttribute>(16) && mapping::plainRecord<CommConfig>(52) &&
                  mapping::plainRecord<CommConfigAll>(104) && mapping::plainRecord<CONFIG_PTZ>(60) &&
                  mapping::plainRecord<PTZConfigAll>(1920) && mapping::plainRecord<RS485ConfigAll>(1920),
              "serial records");

// The two bools are followed by two bytes of padding, which brings the record to 20 bytes and the
// 16 inputs to 320.
struct CarInputConfig {
    int32_t StatusType;
    bool Exist;
    bool Enable;
    int32_t InputType;
    int32_t Addr;
    int32_t SensorType;
};
struct CarInputExchangeConfig {
    CarInputConfig inputs[16];
};
struct CarDelayTimeConfig {
    bool StartDelayEnable;
    bool CloseDelayEnable;
    int32_t TimeStartDelay;
    int32_t TimeCloseDelay;
};
struct CarGPSTimingConfig {
    bool Enable;
    int32_t TimeChange;
    int32_t UpdatePeriod;
};
// Two delays and the reserved bytes make 32. With the 4 bytes of BootType in front,
// TimingWorkConfig starts at offset 36, as asserted below; a new field here should be taken out of
// reserved.
struct CarSparkWorkConfig {
    int32_t BootDelayMinute;
    int32_t ShutDelayMinute;
    uint8_t reserved[24];
};
struct CarTimingWorkConfig {
    TimeSection WorkSection1;
    TimeSection WorkSection2;
};
struct SDK_CarBootTypeConfig {
    int32_t BootType;
    CarSparkWorkConfig SparkWortConfig; // the device's spelling
    CarTimingWorkConfig TimingWorkConfig;
    // The tail completes the size: 36 bytes before the timing part, 56 for its two sections and
    // these 80 give 172.
    uint8_t reserved[80];
};
static_assert(mapping::plainRecord<CarInputConfig>(20) && mapping::plainRecord<CarInputExchangeConfig>(320) &&
                  mapping::plainRecord<CarDelayTimeConfig>(12) &&
                  mapping::plainRecord<CarGPSTimingConfig>(12) &&
                  mapping::plainRecord<SDK_CarBootTypeConfig>(172) &&
                  offsetof(SDK_CarBootTypeConfig, TimingWorkConfig) == 36,
              "vehicle records");

// Reached by no command.
struct PtzRunState {
    bool Running;
    int32_t LineID;
};
struct PtzPresetState {
    bool Enable;
    int32_t PresetID;
};
struct PtzStateConfig {
    PtzRunState TourState;
    PtzRunState PatternState;
    PtzRunState ScanState;
    PtzRunState PanonState;
    PtzPresetState PresetState;
    PtzPresetState PoweroffState;
};
// Enable takes 4 bytes with its padding, and 32 channels of 48 bytes follow, giving 1540.
struct PtzStateConfigAll {
    bool Enable;
    PtzStateConfig PtzState[mapping::kChannels];
};
static_assert(mapping::plainRecord<PtzRunState>(8) && mapping::plainRecord<PtzPresetState>(8) &&
                  mapping::plainRecord<PtzStateConfig>(48) && mapping::plainRecord<PtzStateConfigAll>(1540),
              "PTZ state records");

// C++ wants a specialization declared before any use that would instantiate it, so a new record
// needs its line here as well as a definition.
OPTRINET_MAPPING_EXCHANGE(CommAttribute)
OPTRINET_MAPPING_EXCHANGE(CommConfig)
OPTRINET_MAPPING_EXCHANGE(CommConfigAll)
OPTRINET_MAPPING_EXCHANGE(CONFIG_PTZ)
OPTRINET_MAPPING_EXCHANGE(PTZConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(PTZConfigAll)
OPTRINET_MAPPING_EXCHANGE(RS485ConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(RS485ConfigAll)
OPTRINET_MAPPING_EXCHANGE(CarInputConfig)
OPTRINET_MAPPING_EXCHANGE(CarInputExchangeConfig)
OPTRINET_MAPPING_EXCHANGE(CarDelayTimeConfig)
OPTRINET_MAPPING_EXCHANGE(CarGPSTimingConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_CarBootTypeConfig)
OPTRINET_MAPPING_EXCHANGE(PtzRunState)
OPTRINET_MAPPING_EXCHANGE(PtzPresetState)
OPTRINET_MAPPING_EXCHANGE(PtzStateConfig)
OPTRINET_MAPPING_EXCHANGE(PtzStateConfigAll)
