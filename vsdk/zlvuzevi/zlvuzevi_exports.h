#pragma once
// The zlvuzevi library's calls, one entry per ordinal, in one process-wide table.
// Every call of the backend goes through it, so a test can replace a single entry
// and put the library's own back with resetZlvuzeviExports. Entries are written
// only while no backend runs and read without a lock.
#include "platform/zlvuzevi/zlvuzevi.h"

namespace vsdk {
namespace zlvuzevi {

struct ZlvuzeviExports {
    int32_t (*init)(ZLNET_DisconnectCallBack, int64_t);                                   // 1
    int32_t (*cleanup)();                                                                 // 2
    int32_t (*logout)(int32_t);                                                           // 6
    int32_t (*setRealDataCallback)(int32_t, ZLNET_RealDataCallBackEx, int64_t, uint32_t); // 81
    int32_t (*realPlay)(int32_t, int32_t, int32_t, int32_t);                              // 88
    int32_t (*stopRealPlay)(int32_t);                                                     // 89
    int32_t (*getLastError)();                                                            // 90
    int32_t (*listenAlarm)(int32_t, const void *);                                        // 446
    int32_t (*setMessageCallback)(int32_t, ZLNET_MessageCallBack, int64_t);               // 447
    int32_t (*stopListen)(int32_t);                                                       // 456
    int32_t (*login)(const void *, void *, void *, int32_t);                              // 486
    int32_t (*getDigitalChannels)(int32_t, void *);                                       // 567
};

ZlvuzeviExports &zlvuzeviExports();
void resetZlvuzeviExports();

} // namespace zlvuzevi
} // namespace vsdk
