#pragma once
// Access to a ZV device's parameter pages as the configuration slots share it:
// the page codes and sizes, the write and temporary-query blocks of ZVNet, the
// per-call queries and the write with its answer rule.
//
// Threads: called from the slots only (the VSDK call's thread under the
// integrator's lock); the collections are filled by ZVNet's thread while the
// caller waits in the query.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vsdk/zvsdk/zvnet_exports.h"
#include "vsdk/zvsdk/zvsdk_pages.h"

namespace vsdk {
namespace zv {

constexpr uint32_t kPageNetworkBase = 511;  // self-sized, 460 bytes
constexpr uint32_t kPageTime = 524;         // self-sized, 292 bytes
constexpr uint32_t kPageIpChannels = 530;   // 528-byte channel records
constexpr uint32_t kPageWifi = 532;         // self-sized, 72 bytes
constexpr uint32_t kPageChannelNames = 573; // 1696-byte channel records
constexpr uint32_t kTempIpcSearch = 310;    // temporary query, 408-byte found devices

constexpr size_t kNetworkBaseSize = 460;
constexpr size_t kTimeRecordSize = 292;
constexpr size_t kIpChannelSize = 528;
constexpr size_t kWifiRecordSize = 72;
constexpr size_t kChannelNameRecordSize = 1696;
constexpr size_t kFoundDeviceSize = 408;

// The 32-byte block of ZVNetSetParam: a self-sized head and/or count elements laid
// end to end, each starting with its own u32 size.
struct ZvSetParamBlock {
    uint32_t type = 0; // 0: page code
    uint32_t reserved4 = 0;
    const void *head = nullptr;     // 8
    const void *elements = nullptr; // 16
    uint32_t count = 0;             // 24
    uint32_t timeoutMs = 0;         // 28: 0 = the library's default
};
static_assert(sizeof(ZvSetParamBlock) == 32, "ZVNetSetParam block is 32 bytes");
static_assert(offsetof(ZvSetParamBlock, elements) == 16 && offsetof(ZvSetParamBlock, timeoutMs) == 28,
              "ZVNetSetParam block layout");

// The block of ZVNetQueryTemporaryParam: request bytes out, elements to the callback.
struct ZvTemporaryParamBlock {
    uint32_t mainType = 0;                   // 0
    uint32_t subType = 0;                    // 4
    const void *request = nullptr;           // 8
    void *output = nullptr;                  // 16
    uint32_t requestSize = 0;                // 24
    uint32_t paramSize = 0;                  // 28
    ZvBlockCallback paramCallback = nullptr; // 32
    uint32_t itemSize = 0;                   // 40
    uint32_t reserved44 = 0;
    ZvBlockCallback itemCallback = nullptr; // 48
    void *user = nullptr;                   // 56
};
static_assert(sizeof(ZvTemporaryParamBlock) == 64, "ZVNetQueryTemporaryParam block is 64 bytes");
static_assert(offsetof(ZvTemporaryParamBlock, paramCallback) == 32 &&
                  offsetof(ZvTemporaryParamBlock, itemCallback) == 48 &&
                  offsetof(ZvTemporaryParamBlock, user) == 56,
              "ZVNetQueryTemporaryParam block layout");

// The timeout a call of the page passes: the configuration-reply timeout (the
// client's, which the backend reads) for pages 503, 511 and 532, else 0 (ZVNet's default).
uint32_t pageTimeoutMs(uint32_t page, int configReplyMs);

// Each call below passes pageTimeoutMs(page, configReplyMs).
// Callback query of a head-and-list page into the collection; channelSelection
// sends the all-channels request. True when the device answered.
bool queryList(ZVNetConnection *handle, uint32_t page, ZvPageCollection &collection, bool channelSelection,
               int configReplyMs);
// Ex query of a self-sized record: sized and zeroed here, filled in place. ZVNet's answer.
int queryRecord(ZVNetConnection *handle, uint32_t page, std::vector<uint8_t> &record, size_t size,
                int configReplyMs);
// Write of a page: the head (or none) and the elements (or none) laid end to end.
// ZVNet's answer: 1 applied, 2 refused for lack of rights, 0 failed.
int writePage(ZVNetConnection *handle, uint32_t page, const uint8_t *head,
              const std::vector<std::vector<uint8_t>> &elements, int configReplyMs);
// Only an applied write counts: a refusal for lack of rights is a failure.
inline bool writeApplied(int answer) {
    return answer == 1;
}

// The text of a fixed-width field: up to its first zero byte, never past its end.
std::string fieldText(const uint8_t *field, size_t width);
// Copies at most width bytes of text into the field and zero-fills the rest.
void putFieldText(uint8_t *field, size_t width, const std::string &text);

} // namespace zv
} // namespace vsdk
