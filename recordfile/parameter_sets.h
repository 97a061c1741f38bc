#pragma once
// Decoder configuration records (avcC and hvcC contents) from the parameter sets of an
// Annex B byte run.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace recordfile {
// Empty when the run lacks a set the record needs. H.265: VPS, SPS and PPS only; SEI
// units are not parameter sets and stay in the samples.
std::vector<uint8_t> BuildAvcConfigurationRecord(const uint8_t *data, size_t length);
std::vector<uint8_t> BuildHevcConfigurationRecord(const uint8_t *data, size_t length);

// The parameter-set units of an Annex B run (H.264 SPS and PPS; H.265 VPS, SPS and PPS),
// each behind 00 00 00 01; what a record is later built from, without the picture.
std::vector<uint8_t> ParameterSetUnits(const uint8_t *data, size_t length, bool hevc);

// A payload of 4-byte big-endian lengths, each followed by that many bytes, back into Annex B:
// 00 00 00 01 over every length. A payload that already begins with 00 00 00 01, or whose
// lengths do not tile it exactly, is left as it is (false).
bool RestoreStartCodes(uint8_t *payload, size_t length);
} // namespace recordfile
