#pragma once
// The ZVNet exports the ZV backend calls, bound by name into one process-wide
// table. Every call of the backend goes through it, so a test can replace a single
// entry (a library start or a device-information copy that fails) and put the
// library's own back with resetZvNetExports.
//
// Entries are written only while no backend runs (start-up, tests between logins)
// and read without a lock.
#include <cstddef>
#include <cstdint>

#include "ZVNet.h"

namespace vsdk {
namespace zv {

// Callback forms of the blocks below (ZVNet calls them while the query runs).
using ZvBlockCallback = void (*)(const void *block, void *user);
// Smart-report subscription: report bytes, their count, the road's info pointer.
using ZvAlarmDataCallback = void (*)(const void *data, unsigned size, const void *info, void *user);
using ZvAlarmStatusCallback = void (*)(int code, void *user);

// The 64-byte block of ZVNetQueryParam: the device's head and each element go to
// the callbacks with the user value.
struct ZvParamBlock {
    uint32_t type = 0; // 0: page code
    uint32_t reserved4 = 0;
    const void *request = nullptr; // 8: self-sized request, or none
    uint32_t headSize = 0;         // 16
    uint32_t reserved20 = 0;
    ZvBlockCallback headCallback = nullptr; // 24
    uint32_t elementSize = 0;               // 32
    uint32_t reserved36 = 0;
    ZvBlockCallback elementCallback = nullptr; // 40
    void *user = nullptr;                      // 48
    uint32_t timeoutMs = 0;                    // 56: 0 = the library's default
    uint32_t reserved60 = 0;
};
static_assert(sizeof(ZvParamBlock) == 64, "ZVNetQueryParam block is 64 bytes");
static_assert(offsetof(ZvParamBlock, headCallback) == 24 && offsetof(ZvParamBlock, elementSize) == 32 &&
                  offsetof(ZvParamBlock, user) == 48 && offsetof(ZvParamBlock, timeoutMs) == 56,
              "ZVNetQueryParam block layout");

// The Ex block of ZVNetQueryParamEx: the answer fills a self-sized record in place.
struct ZvParamExBlock {
    uint32_t type = 0; // 0
    uint32_t reserved4 = 0;
    const void *request = nullptr; // 8
    void *record = nullptr;        // 16: first u32 set to the record's size
    uint32_t recordSize = 0;       // 24
    uint32_t reserved28 = 0;
    void *items = nullptr;  // 32
    uint32_t itemSize = 0;  // 40
    uint32_t maxItems = 0;  // 44
    uint32_t timeoutMs = 0; // 48
    uint32_t reserved52 = 0;
    uint64_t reserved56 = 0;
};
static_assert(sizeof(ZvParamExBlock) == 64, "ZVNetQueryParamEx block is 64 bytes");
static_assert(offsetof(ZvParamExBlock, record) == 16 && offsetof(ZvParamExBlock, recordSize) == 24 &&
                  offsetof(ZvParamExBlock, timeoutMs) == 48,
              "ZVNetQueryParamEx block layout");

// Result callback of a remote test: test code, data, size, user value.
using ZvRemoteTestCallback = void (*)(int code, const void *data, int size, void *user);

// The 48-byte block of ZVNetRemoteTest.
struct ZvRemoteTestBlock {
    uint16_t code = 0; // 0: test code
    uint8_t reserved2[6] = {};
    const void *request = nullptr; // 8
    uint32_t requestSize = 0;      // 16
    uint32_t reserved20 = 0;
    void *user = nullptr;                    // 24
    ZvRemoteTestCallback callback = nullptr; // 32
    uint32_t interval = 0;                   // 40
    uint32_t reserved44 = 0;
};
static_assert(sizeof(ZvRemoteTestBlock) == 48, "ZVNetRemoteTest block is 48 bytes");
static_assert(offsetof(ZvRemoteTestBlock, request) == 8 && offsetof(ZvRemoteTestBlock, requestSize) == 16 &&
                  offsetof(ZvRemoteTestBlock, user) == 24 && offsetof(ZvRemoteTestBlock, callback) == 32 &&
                  offsetof(ZvRemoteTestBlock, interval) == 40,
              "ZVNetRemoteTest block layout");

// ZVNetPTZControl reads a 44-byte record; the device takes its first three u32.
constexpr size_t kPtzRecordSize = 44;

// ZVNetQueryLog sends 24 bytes of the query: the 22-byte log request and 2 zero bytes.
constexpr size_t kLogRequestSize = 22;
constexpr size_t kLogQuerySent = 24;

// The 192-byte request of ZVNetQueryRecordEx (search kind 101: the recordings of a
// channel between two times); the callback gets each found recording.
struct ZvRecordQuery {
    uint32_t kind = 101;     // 0
    uint32_t channel = 0;    // 4
    ZVNetDateTime begin{};   // 8
    ZVNetDateTime end{};     // 16
    int32_t recordType = -1; // 24: -1 all types
    uint8_t reserved28[116] = {};
    ZVNetListItemCallback callback = nullptr; // 144
    uint8_t reserved152[8] = {};
    void *user = nullptr;         // 160
    uint8_t reserved168[24] = {}; // 168 must stay 0
};
static_assert(sizeof(ZvRecordQuery) == 192, "ZVNetQueryRecordEx request is 192 bytes");
static_assert(offsetof(ZvRecordQuery, begin) == 8 && offsetof(ZvRecordQuery, recordType) == 24 &&
                  offsetof(ZvRecordQuery, callback) == 144 && offsetof(ZvRecordQuery, user) == 160,
              "ZVNetQueryRecordEx request layout");

struct ZvNetExports {
    int (*init)();
    int (*release)();
    unsigned (*getLastError)();
    ZVNetConnection *(*connectionStart)(const ZVNetConnectionParam *param);
    void (*connectionStop)(ZVNetConnection **handle);
    int (*getDevInfo)(ZVNetConnection *handle, void *buffer, int size);
    int (*queryParam)(ZVNetConnection *handle, void *block);
    int (*queryParamEx)(ZVNetConnection *handle, void *block);
    int (*setParam)(ZVNetConnection *handle, void *block);
    int (*queryTemporaryParam)(ZVNetConnection *handle, void *block);
    ZVNetAlarmRequestTask *(*startAlarmRequestInfo)(ZVNetConnection *handle,
                                                    const ZVNetAlarmRequestParam *param);
    void (*stopAlarmRequestInfo)(ZVNetAlarmRequestTask **handle);
    // Live preview and record play.
    ZVNetPreviewSubscriber *(*startPreview)(ZVNetConnection *handle, const ZVNetPreviewParam *param);
    void (*stopPreview)(ZVNetConnection *handle, ZVNetPreviewSubscriber **preview);
    ZVNetRecordPlayTask *(*startRecordPlayEx)(ZVNetConnection *handle, const ZVNetRecordPlayParamEx *param);
    void (*stopRecordPlay)(ZVNetRecordPlayTask **play);
    void (*reqRecordData)(ZVNetRecordPlayTask *play);
    int (*pauseRecordPlay)(ZVNetRecordPlayTask *play);
    int (*resumeRecordPlay)(ZVNetRecordPlayTask *play);
    // Device report acknowledgements.
    void (*simpleCmd)(ZVNetConnection *handle, void *record);
    // Record download by time (archive export) and the remote firmware upgrade.
    ZVNetDownloadTask *(*startDownloadByTime)(ZVNetConnection *handle, const ZVNetDownloadByTimeParam *param);
    void (*stopDownloadFile)(ZVNetDownloadTask **task);
    ZVNetUpgradeTask *(*startRemoteUpgradeEx)(ZVNetConnection *handle,
                                              const ZVNetRemoteUpgradeParamEx *param);
    void (*stopRemoteUpgrade)(ZVNetUpgradeTask **task);
    // Remote tests (the 48-byte block below) and PTZ commands (the 44-byte record).
    int (*remoteTest)(ZVNetConnection *handle, void *block);
    int (*ptzControl)(ZVNetConnection *handle, int command, void *record);
    // The device log (one reply to the callback) and the record search by time.
    int (*queryLog)(ZVNetConnection *handle, const ZVNetQueryLogParam *param);
    int (*queryRecordEx)(ZVNetConnection *handle, void *record);
};

// The table the backend calls through.
ZvNetExports &zvnetExports();
// Every entry back to the library's own export of that name.
void resetZvNetExports();

} // namespace zv
} // namespace vsdk
