#pragma once
// Decoder configuration records (avcC and hvcC contents) from the parameter sets of an
// Annex B byte run.
#include <cstddef>
#include <cstdint>

namespace recordfile {
constexpr size_t kConfigRecordMax = 1024;

// out holds kConfigRecordMax bytes; outLength 0 means there is no record.
void BuildAvcConfigurationRecord(const uint8_t *data, size_t length, uint8_t *out, size_t &outLength);
void BuildHevcConfigurationRecord(const uint8_t *data, size_t length, uint8_t *out, size_t &outLength);
} // namespace recordfile
