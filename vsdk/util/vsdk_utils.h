#pragma once
// Free functions shared by the layer, its backends and the cloud client. No state
// of their own; safe on any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "vsdk/api/VSDK_types.h"

namespace vsdk {

// --- Base64
// OpenSSL's Base64 filter without line breaks; empty when nothing decodes.
std::string base64Decode(const std::string &text);
std::string base64Encode(const std::string &bytes);
// The layer's own encoder (standard alphabet, '=' padding, no line breaks).
std::string base64EncodeBytes(const uint8_t *bytes, int length);

// --- date and time
int64_t dateTimeToTime64(const VSDK_DateTime &dt);   // local time; -1 when not representable
std::string formatDateTime(const VSDK_DateTime &dt); // "DD.MM.YYYY HH:MM:SS"
bool isEmptyDateTime(const VSDK_DateTime &dt);
// Texts of the form "%d-%d-%dT%d:%d:%d"; fields that do not parse count as 0.
bool isEarlierDateTime(std::string a, std::string b);
int timeOfDaySeconds(std::string text);
std::string zeroPad2(int value);

// --- texts
std::string toLower(const std::string &text);
std::string toUpper(const std::string &text);
bool containsWhitespace(const std::string &text);
std::vector<std::string> splitString(const std::string &text, const std::string &delimiter);
std::vector<std::string> splitByChar(const std::string &text, char separator);
std::string lastPathComponent(const std::string &path);
std::string toHexString(uint64_t value); // "0x" + 16 upper-case hex digits
std::string exportFileExtension(int format);
// A connection string or address for a log line: whatever lies between the scheme
// ("rtsp://", or the start of the text) and the last "@" shows as "***", so user
// information never reaches a log, whatever characters its password holds.
std::string traceableConnectStr(const std::string &text);

// --- hardware ids
std::vector<std::string> splitMacText(std::string text);
bool isHardwareId(std::string text);
// Throws std::invalid_argument("invalid stoll argument") or
// std::out_of_range("stoll argument out of range"); exports catch both.
int64_t hwidToNumber(std::string text);

// --- IPv4
void parseIpv4Bytes(uint8_t out[4], const char *text);

// --- files
bool fileExists(const std::string &path);
int32_t fileSize(const std::string &path); // -1 when stat fails; saturates at INT32_MAX
std::string vsdkTempPath();                // throws std::filesystem::filesystem_error
uintmax_t removeVsdkTempDirectory();       // throws std::filesystem::filesystem_error

// --- defaults
std::string defaultConfigValue(std::string key);

} // namespace vsdk
