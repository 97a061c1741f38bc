#pragma once
// The serial ports ("Uart.Comm") and the RS-485 protocol per channel ("Uart.RS485"):
// the ports the transparent serial channel switches to "Transparent" and back.
#include "mappings/mapping_conventions.h"

// Four words carried as the array "Attribute" in another order: element 0 is word 3,
// 1 word 2 (the parity, ParityNames), 2 word 0 and 3 word 1.
struct CommAttribute {
    int32_t words[4];
};
static_assert(mapping::plainRecord<CommAttribute>(16), "CommAttribute");

struct CommConfig {
    char ProtocolName[32];
    int32_t PortNo;
    CommAttribute Attribute;
};
static_assert(mapping::plainRecord<CommConfig>(52), "CommConfig");

// Both ports; the array is read element by element, nulls as empty ports.
struct CommConfigAll {
    CommConfig ports[2];
};
static_assert(mapping::plainRecord<CommConfigAll>(104), "CommConfigAll");

struct CONFIG_PTZ {
    char ProtocolName[32];
    int32_t DeviceNo;
    int32_t NumberInMatrixs;
    int32_t PortNo;
    CommAttribute Attribute;
};
static_assert(mapping::plainRecord<CONFIG_PTZ>(60) && offsetof(CONFIG_PTZ, Attribute) == 44, "CONFIG_PTZ");

struct RS485ConfigAll {
    CONFIG_PTZ channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<RS485ConfigAll>(1920), "RS485ConfigAll");

OPTRINET_MAPPING_EXCHANGE(CommAttribute)
OPTRINET_MAPPING_EXCHANGE(CommConfig)
OPTRINET_MAPPING_EXCHANGE(CommConfigAll)
OPTRINET_MAPPING_EXCHANGE(CONFIG_PTZ)
OPTRINET_MAPPING_EXCHANGE(RS485ConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(RS485ConfigAll)
