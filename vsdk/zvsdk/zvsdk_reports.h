#pragma once
// The pure halves of the ZV backend's report handling: device reports and smart
// (analytics) reports in, JSON values, decoded pictures and event texts out. Nothing
// here calls ZVNet or the client; every length read from a report is checked in
// 64 bits against the bytes that are there before it is used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vsdk {
namespace zv {

// What the report handling reads of the 1232-byte device-information block.
struct ZvDeviceFacts {
    uint8_t kind = 0;             // low four bits of byte 5 (4: IP camera; 3 and 6: recorders)
    uint8_t channelCount = 0;     // byte 166
    bool extendedRecords = false; // bit 2 of byte 247: alarm records in the 616-byte layout
};
ZvDeviceFacts deviceFactsOf(const uint8_t *devInfo);

// The JSON value a device report builds and the name it is logged under; false when
// the type builds none (unknown and ignored types, or not for this kind of device).
// Type 287 (a JSON text the device sends as it is) is not handled here.
bool buildDeviceReport(const ZvDeviceFacts &facts, uint16_t type, const uint8_t *data, size_t size,
                       std::string &name, nlohmann::json &value);

// A value as compact JSON text. Device texts need not be UTF-8: bytes that are not
// are replaced, so writing never throws.
std::string compactJson(const nlohmann::json &value);

// One decoded item of a binary smart report.
struct SmartSnapRecord {
    int32_t channel = 0;
    uint32_t snapId = 0;
    uint32_t startTime = 0; // seconds since 1970, the device's fields taken as UTC
    uint32_t endTime = 0;
    uint8_t kind = 0;
    uint8_t subKind = 0;
    uint8_t objectType = 0;
    std::string faceImage, bodyImage, objectImageA, objectImageB, sceneImage;
    // No picture of its own: the report's background picture is its scene.
    bool sceneIsBackground = false;
};

struct SmartReport {
    std::vector<SmartSnapRecord> faces;   // kind 0, in report order
    std::vector<SmartSnapRecord> objects; // every other kind, in report order
    std::string background;               // shared by the records marked sceneIsBackground
};

// False when the report is ignored (too short, version below 2) or dropped (a block
// that does not fit, an item header shorter than its own length word).
bool decodeSmartReport(const uint8_t *data, size_t size, SmartReport &out);
uint8_t smartObjectType(uint8_t kind, uint8_t subKind);

// Event and debug texts of smart records; background64 is the Base64 of the
// report's background picture (used by records marked sceneIsBackground).
std::string faceEventText(const SmartSnapRecord &r, const std::string &background64);
std::string humanEventText(const SmartSnapRecord &r, const std::string &background64);
std::string objectDebugText(const SmartSnapRecord &r, const std::string &background64);

// One record of a people-counting report.
struct CrossCount {
    uint32_t in = 0, out = 0, totalIn = 0, totalOut = 0;
};
// The well-formed records of a counting report, at most its record count.
std::vector<CrossCount> decodeCrossCountReport(const uint8_t *data, size_t size);
std::string crossCountEventText(int64_t in, int64_t out, int64_t totalIn, int64_t totalOut);

// {"data":{},"source":"<name>"}
std::string emptyEventText(const std::string &eventName);

} // namespace zv
} // namespace vsdk
