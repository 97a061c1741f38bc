#pragma once
// The exports that do more than call one manager: the device log in pages, the
// record mode's read-modify-write, the machine and log operations, and the
// configuration calls through the configuration manager. Failures are the calling
// thread's last error in sdk.
#include <cstdint>

#include "commands/device_config.h"

class CDvrDevice;
class ISdkServices;

constexpr int32_t kLogPageSize = 20484; // a count and 128 records of 160 bytes
constexpr int32_t kLogRecordSize = 160;
constexpr int32_t kLogRecordsMax = 128;
constexpr int32_t kRecordConfigCommand = 43;
constexpr int32_t kRecordConfigSize = 1360; // one channel
constexpr int32_t kRecordChannels = 32;

// True when the last query returned a value above 0; a wrong size records -11000.
bool FindDVRLogPaged(ISdkServices &sdk, Cdeviceconfig &config, CDvrDevice *device, void *condition,
                     void *result, int32_t size);
// Sets the record mode of one channel (0..31) or all (-1). A failed read returns
// false and sends nothing, so the device's configuration is never overwritten with
// a record that was not read.
bool StartDVRRecord(ISdkServices &sdk, Cdeviceconfig &config, CDvrDevice *device, int32_t channel,
                    int32_t mode);
// The machine and log operations by kind (0 to 8); any other kind sends nothing and
// fails with -10002.
bool ControlDVR(ISdkServices &sdk, Cdeviceconfig &config, CDvrDevice *device, int32_t kind, int32_t waitMs,
                const void *extra);
