/*
 * Declares the function-pointer table through which the backend reaches the library, with its
 * accessor and its reset. Callers fetch the table by reference and call through a field, as in
 * zlvuzeviExports().getLastError(), so a replacement stored in a field takes effect from the next
 * call through it. In the media code a return of 0 means failure, both for calls that open
 * something and return its handle and for calls that act on one, and the reason is then fetched
 * with getLastError.
 */
#pragma once
// The zlvuzevi library's calls, one entry per ordinal, in one process-wide table.
// Every call of the backend goes through it, so a test can replace a single entry
// and put the library's own back with resetZlvuzeviExports. Entries are written
// only while no backend runs and read without a lock.
#include "platform/zlvuzevi/zlvuzevi.h"

namespace vsdk {
namespace zlvuzevi {

// Each field's type has to match the library's prototype, because the table is filled by taking
// addresses: a mismatch stops the build instead of corrupting a call. The fields are assigned by
// name, so their order carries no meaning and does not follow the ordinals.
struct ZlvuzeviExports {
    int32_t (*init)(ZLNET_DisconnectCallBack, int64_t);                                      // 1
    int32_t (*cleanup)();                                                                    // 2
    int32_t (*logout)(int32_t);                                                              // 6
    // The second argument is 1 to pause and 0 to resume.
    int32_t (*pausePlayBack)(int32_t, int32_t);                                              // 24
    int32_t (*stopPlayBack)(int32_t);                                                        // 26
    int32_t (*fastPlayBack)(int32_t);                                                        // 27
    int32_t (*slowPlayBack)(int32_t);                                                        // 28
    int32_t (*stopDownload)(int32_t);                                                        // 33
    int32_t (*ptzControl)(int32_t, int32_t, int32_t, int32_t, uint8_t, int32_t, int32_t);    // 41
    int32_t (*sendUpgrade)(int32_t);                                                         // 49
    int32_t (*closeUpgrade)(int32_t);                                                        // 50
    int32_t (*rebootDevice)(int32_t);                                                        // 79
    // The int64_t comes back to the callback as its user value; a null callback takes the current
    // one off.
    int32_t (*setRealDataCallback)(int32_t, ZLNET_RealDataCallBackEx, int64_t, uint32_t);    // 81
    int32_t (*realPlay)(int32_t, int32_t, int32_t, int32_t);                                 // 88
    int32_t (*stopRealPlay)(int32_t);                                                        // 89
    // It takes no handle, so read it straight after the call that failed, before another library
    // call can replace the value.
    int32_t (*getLastError)();                                                               // 90
    int32_t (*queryDevState)(int32_t, int32_t, void *, int32_t, int32_t *, int32_t);         // 83
    int32_t (*controlDevice)(int32_t, int32_t, const void *, int32_t);                       // 102
    int32_t (*startUpgrade)(int32_t, int32_t, const char *, ZLNET_UpgradeCallBack, int64_t); // 121
    int32_t (*setDownloadMode)(int32_t, int32_t);                                            // 169
    int32_t (*listenAlarm)(int32_t, const void *);                                           // 446
    int32_t (*setMessageCallback)(int32_t, ZLNET_MessageCallBack, int64_t);                  // 447
    int32_t (*stopListen)(int32_t);                                                          // 456
    // The fourth argument is the size of the entry buffer in bytes, while the fifth receives a
    // number of entries.
    int32_t (*queryRecordFile)(int32_t, const void *, void *, int32_t, int32_t *, int32_t);  // 459
    int32_t (*playBackByTime)(int32_t, ZLNET_TimeRecord, int64_t, int64_t, ZLNET_PlayDataCallBack,
                              int64_t);                                                        // 460
    int32_t (*login)(const void *, void *, void *, int32_t);                                   // 486
    int32_t (*getDevConfig)(int32_t, int32_t, int32_t, void *, uint32_t, uint32_t *, int32_t); // 72
    int32_t (*setDevConfig)(int32_t, int32_t, int32_t, const void *, uint32_t, int32_t);       // 73
    int32_t (*queryUserInfo)(int32_t, void *, int32_t);                                        // 124
    int32_t (*operateUserInfo)(int32_t, int32_t, const void *, const void *, int32_t);         // 125
    int32_t (*getChannelNames)(int32_t, void *);                                               // 325
    int32_t (*startSearchIpc)(int32_t, int32_t, int32_t);                                      // 389
    int32_t (*setSearchIpcCallback)(ZLNET_SearchIPCCallBack, int64_t);                         // 390
    int32_t (*setChannelNames)(int32_t, const void *);                                         // 413
    int32_t (*getDigitalChannelState)(int32_t, void *);                                        // 485
    int32_t (*setDigitalChannels)(int32_t, const void *);                                      // 566
    // The time record goes by value, as in playBackByTime, but its layout differs: the start time
    // lies at byte 12 here and at byte 8 there.
    int32_t (*downloadByTime)(int32_t, ZLNET_TimeRecord, ZLNET_DownloadPosCallBack, int64_t);  // 562
    int32_t (*getDigitalChannels)(int32_t, void *);                                            // 567
};

ZlvuzeviExports &zlvuzeviExports();
void resetZlvuzeviExports();

} // namespace zlvuzevi
} // namespace vsdk
