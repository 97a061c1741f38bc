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

// A payload of 4-byte big-endian lengths, each followed by that many bytes, back into Annex B:
// 00 00 00 01 over every length. A payload that already begins with 00 00 00 01, or whose
// lengths do not tile it exactly, is left as it is (false).
bool RestoreStartCodes(uint8_t *payload, size_t length);
} // namespace recordfile
