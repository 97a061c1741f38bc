/*
 * Stands between the backend and the library's functions: callers fetch the table with
 * morvikExports and call through a member. Start calls return a handle that the matching control
 * and stop calls take. What counts as failure differs between entries, and the error code is
 * fetched by a separate call afterwards.
 */
#pragma once
// The Morvik library's calls, one entry per ordinal, in one process-wide table.
// Every call of the backend goes through it, so a test can replace a single entry
// and put the library's own back with resetMorvikExports. Entries are written only
// while no backend runs and read without a lock.
#include "platform/morvik/morvik.h"

namespace vsdk {
namespace morvik {

struct MorvikExports {
    int32_t (*init)(MORVIK_DisconnectCallBack, uint32_t);                                             // 1
    bool (*cleanup)();                                                                                // 2
    // Read directly after a failed call and before any clean-up such as stopRealPlay, so the
    // clean-up cannot replace the code being reported.
    int32_t (*getLastError)();                                                                        // 3
    bool (*setConnectTime)(int32_t, int32_t);                                                         // 4
    int32_t (*login)(const char *, int32_t, const char *, const char *, void *, int32_t *, int32_t);  // 5
    bool (*logout)(int32_t);                                                                          // 7
    void (*setMessageCallback)(MORVIK_MessageCallBack, uint32_t);                                     // 8
    bool (*setupAlarmChan)(int32_t);                                                                  // 9
    bool (*closeAlarmChan)(int32_t);                                                                  // 10
    // Archive availability treats a result of zero or less as failure.
    int32_t (*getDevConfig)(int32_t, uint32_t, int32_t, void *, uint32_t, int32_t *, int32_t);        // 11
    int32_t (*setDevConfig)(int32_t, uint32_t, int32_t, const void *, uint32_t, int32_t);             // 12
    bool (*findDvrLog)(int32_t, const void *, void *, uint32_t, int32_t);                             // 14
    // Only a negative result is a failure, so 0 is a usable handle; playBackByTime and
    // getFileByTime fail with 0 instead.
    int32_t (*realPlay)(int32_t, const void *);                                                       // 15
    bool (*stopRealPlay)(int32_t, int32_t);                                                           // 16
    // The last argument comes back to the callback. Live play passes a registry id, not a pointer,
    // so a late frame finds no context once the id is removed.
    bool (*setRealDataCallback)(int32_t, MORVIK_DataCallBack, int64_t);                               // 19
    bool (*delRealDataCallback)(int32_t, MORVIK_DataCallBack, int64_t);                               // 21
    int32_t (*findFileByTime)(int32_t, const void *, void *, int32_t);                                // 23
    bool (*stopPlayBack)(int32_t);                                                                    // 28
    // The second argument is the action: 0 pauses, 1 resumes, 3 speeds up, 4 slows down. The third
    // is the speed step without its sign, so step -2 is sent as action 4, value 2.
    bool (*playBackControl)(int32_t, int32_t, int32_t, int32_t);                                      // 29
    bool (*stopGetFile)(int32_t);                                                                     // 32
    int32_t (*getDownloadPos)(int32_t);                                                               // 33
    int32_t (*upgrade)(int32_t, const char *, int32_t, MORVIK_UpgradeCallBack, int64_t);              // 34
    int32_t (*closeUpgrade)(int32_t);                                                                 // 36
    bool (*ptzControl)(int32_t, int32_t, int32_t, int32_t, int32_t);                                  // 37
    bool (*controlDvr)(int32_t, int32_t, int32_t);                                                    // 39
    int32_t (*searchDevice)(int32_t, void *, int32_t, int32_t);                                       // 87
    // Frames may arrive before this returns, so the first one can supply the handle.
    int32_t (*playBackByTime)(int32_t, const void *, MORVIK_DataCallBack, int64_t, int64_t, int64_t); // 99
    // Export passes a null path and writes the frames from the data callback itself; position -1
    // marks the download's end.
    int32_t (*getFileByTime)(int32_t, const void *, const char *, int32_t, MORVIK_DownloadPosCallBack,
                             int64_t,
                             MORVIK_DataCallBack); // 105
};

MorvikExports &morvikExports();
void resetMorvikExports();

} // namespace morvik
} // namespace vsdk
