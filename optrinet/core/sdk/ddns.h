#pragma once
// The DDNS query: which devices a DDNS server knows for an account or a device
// identifier. One TCP connection of its own per call; no shared state, no login.
#include <cstddef>
#include <cstdint>
#include <string>

struct OptrinetDDNSQuery {
    int32_t mode; // non-zero: by user name and password; 0: by device identifier
    char server[64];
    uint16_t port;
    uint16_t reserved;
    char name[16]; // user name or device identifier
    char password[64];
};
static_assert(offsetof(OptrinetDDNSQuery, server) == 4 && offsetof(OptrinetDDNSQuery, port) == 68 &&
                  offsetof(OptrinetDDNSQuery, name) == 72 && offsetof(OptrinetDDNSQuery, password) == 88,
              "the caller's query layout");

struct OptrinetDDNSDevice {
    char DeviceID[64];
    char Alias[64];
    char DeviceIP[64];
    char LanIP[64];
    int32_t WebPort;
    int32_t MediaPort;
    int32_t MobilePort;
    int32_t UPNPWebPort;
    int32_t UPNPMediaPort;
    int32_t UPNPMobilePort;
    int32_t ChannelNum;
    int32_t Status;
    char UserName[64];
    char Password[32];
};
static_assert(sizeof(OptrinetDDNSDevice) == 384, "384-byte DDNS record");

enum OptrinetDDNSError : int32_t {
    kDDNSNoSocket = -11600,
    kDDNSConnectFailed = -11601,
    kDDNSNoAddress = -11602,
    kDDNSSendFailed = -11603,
    kDDNSBadReply = -11604,
    kDDNSNoReply = -11605,
    kDDNSWaitFailed = -11606,
    kDDNSConnectionEnded = -11607,
};

// The request: the 16-byte big-endian header and the XML text.
std::string BuildDDNSRequest(const OptrinetDDNSQuery &query);
// Fills devices[*count] onwards from the reply's XML text (after its header) while
// *count stays below length; a count below 0 writes nothing.
void ParseDDNSReply(const char *text, size_t size, OptrinetDDNSDevice *devices, int32_t length,
                    int32_t *count);
// 1, or a code of OptrinetDDNSError.
int32_t GetDDNSInfo(const OptrinetDDNSQuery &query, OptrinetDDNSDevice *devices, int32_t length,
                    int32_t *count);
