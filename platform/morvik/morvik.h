#pragma once
// Stand-in of the Morvik device library: the calls the Morvik backend makes, one C
// function per ordinal of the vendor library (ordinal in the comment), with the
// vendor's call shapes. It speaks a small framed protocol of its own over TCP to a
// device (in this tree: the Python fake recorder of the tests).
//
// Handles are int32 and never 0; every call checks its handle. Callbacks run on a
// dispatch thread of the login they belong to; a callback may call back into the
// library (stop its own download, pause its own playback): the stop then returns
// without waiting for the callback it is called from.
//
// Failure injection and journal: VELMORAN_MORVIK_CONTROL names a file of
// "key value" lines, read again at every call:
//   journal <path>     one line per call is appended (never a password)
//   fail.<ordinal> <e> that call fails at once with last error e, nothing is sent
//   port.<n> <m>       a login to port n connects to port m instead
#include <cstdint>

#if defined(MORVIK_BUILDING)
#define MORVIK_API extern "C" __attribute__((visibility("default")))
#else
#define MORVIK_API extern "C"
#endif

// Errors given by MORVIK_GetLastError (and by the login's error out-parameter).
enum MorvikError : int32_t {
    MORVIK_NOERROR = 0,
    MORVIK_ERR_NOT_INIT = -10001,
    MORVIK_ERR_BAD_DATA = -10002,   // a reply shorter than its record, or malformed
    MORVIK_ERR_BAD_HANDLE = -10003, // unknown handle or bad argument
    MORVIK_ERR_BUSY = -10004,       // refused from inside one of the login's own callbacks
    MORVIK_ERR_NO_ANSWER = -10005,  // no answer within the wait
    MORVIK_ERR_REBOOT = -11401,     // taken, the device must reboot
    MORVIK_ERR_CONNECT = -11307,    // the device cannot be reached
};

// The result record of MORVIK_SearchDevice.
constexpr uint32_t MORVIK_IPC_SEARCH_SIZE = 143364;

// The header handed with every live, playback and download frame (72 bytes).
struct MORVIK_PacketInfo {
    int32_t nPacketType; // 10 audio, other values video frame types
    int32_t reserved4;
    const uint8_t *pPacketBuffer;                         // 8
    uint32_t dwPacketSize;                                // 16
    int32_t nEncodeType;                                  // 20: 2 H.264, 3 MJPEG, 5 H.265
    int32_t nYear, nMonth, nDay, nHour, nMinute, nSecond; // 24..44
    uint32_t dwTimeStamp;                                 // 48
    uint32_t dwTimeStampHigh;                             // 52
    uint32_t dwFrameNum;                                  // 56
    int32_t dwFrameRate;                                  // 60
    uint16_t uWidth;                                      // 64
    uint16_t uHeight;                                     // 66
    uint32_t reserved68;
};
static_assert(sizeof(MORVIK_PacketInfo) == 72, "packet header is 72 bytes");

typedef void (*MORVIK_DisconnectCallBack)(int32_t loginId, char *address, int32_t port, uint32_t user);
typedef bool (*MORVIK_MessageCallBack)(int32_t loginId, char *message, uint32_t length);
typedef bool (*MORVIK_DataCallBack)(int32_t handle, const MORVIK_PacketInfo *packet, int64_t user);
typedef void (*MORVIK_DownloadPosCallBack)(int32_t handle, int32_t total, int32_t position, int64_t user);
typedef void (*MORVIK_UpgradeCallBack)(int32_t loginId, int32_t upgradeHandle, int32_t total, int32_t sent,
                                       int64_t user);

MORVIK_API int32_t MORVIK_Init(MORVIK_DisconnectCallBack callback, uint32_t user); // 1: >= 1 ok
MORVIK_API bool MORVIK_Cleanup();                                                  // 2
MORVIK_API int32_t MORVIK_GetLastError();                                          // 3
MORVIK_API bool MORVIK_SetConnectTime(int32_t waitMs, int32_t tries);              // 4
MORVIK_API int32_t MORVIK_Login(const char *host, int32_t port, const char *user, const char *password,
                                void *deviceInfo832, int32_t *error, int32_t socketKind);  // 5: 0 failed
MORVIK_API bool MORVIK_Logout(int32_t loginId);                                            // 7
MORVIK_API void MORVIK_SetDVRMessCallBack(MORVIK_MessageCallBack callback, uint32_t user); // 8
MORVIK_API bool MORVIK_SetupAlarmChan(int32_t loginId);                                    // 9
MORVIK_API bool MORVIK_CloseAlarmChan(int32_t loginId);                                    // 10
MORVIK_API int32_t MORVIK_GetDevConfig(int32_t loginId, uint32_t command, int32_t channel, void *buffer,
                                       uint32_t size, int32_t *returned, int32_t waitMs); // 11: > 0 ok
MORVIK_API int32_t MORVIK_SetDevConfig(int32_t loginId, uint32_t command, int32_t channel, const void *buffer,
                                       uint32_t size, int32_t waitMs); // 12: > 0 ok
MORVIK_API bool MORVIK_FindDVRLog(int32_t loginId, const void *condition, void *result, uint32_t size,
                                  int32_t waitMs);                          // 14
MORVIK_API int32_t MORVIK_RealPlay(int32_t loginId, const void *request24); // 15: < 0 failed
MORVIK_API bool MORVIK_StopRealPlay(int32_t playHandle, int32_t reserved);  // 16
MORVIK_API bool MORVIK_SetRealDataCallBack(int32_t playHandle, MORVIK_DataCallBack callback,
                                           int64_t user); // 19
MORVIK_API bool MORVIK_DelRealDataCallBack(int32_t playHandle, MORVIK_DataCallBack callback,
                                           int64_t user); // 21
MORVIK_API int32_t MORVIK_FindFileByTime(int32_t loginId, const void *request152, void *result46340,
                                         int32_t waitMs);    // 23: nonzero ok
MORVIK_API bool MORVIK_StopPlayBack(int32_t playbackHandle); // 28
MORVIK_API bool MORVIK_PlayBackControl(int32_t playbackHandle, int32_t action, int32_t value,
                                       int32_t reserved);         // 29
MORVIK_API bool MORVIK_StopGetFile(int32_t downloadHandle);       // 32
MORVIK_API int32_t MORVIK_GetDownloadPos(int32_t downloadHandle); // 33
MORVIK_API int32_t MORVIK_Upgrade(int32_t loginId, const char *filePath, int32_t kind,
                                  MORVIK_UpgradeCallBack callback, int64_t user); // 34: 0 failed
MORVIK_API int32_t MORVIK_CloseUpgradeHandle(int32_t upgradeHandle);              // 36: nonzero ok
MORVIK_API bool MORVIK_PTZControl(int32_t loginId, int32_t channel, int32_t command, int32_t stop,
                                  int32_t speed);                                 // 37
MORVIK_API bool MORVIK_ControlDVR(int32_t loginId, int32_t kind, int32_t waitMs); // 39
// 87: 1 ok. result holds MORVIK_IPC_SEARCH_SIZE bytes: the count at 0, then up to
// 256 entries of 560 bytes from 4.
MORVIK_API int32_t MORVIK_SearchDevice(int32_t loginId, void *result, int32_t kind, int32_t waitMs);
MORVIK_API int32_t MORVIK_PlayBackByTime(int32_t loginId, const void *request100,
                                         MORVIK_DataCallBack callback, int64_t user, int64_t reserved1,
                                         int64_t reserved2); // 99: 0 failed
MORVIK_API int32_t MORVIK_GetFileByTime(int32_t loginId, const void *request168, const char *savedFile,
                                        int32_t mode, MORVIK_DownloadPosCallBack posCallback, int64_t user,
                                        MORVIK_DataCallBack dataCallback); // 105: 0 failed
// By name: the device form of a password (hex of its SHA-256, cut to 32 characters)
// into out, which holds at least 33 bytes.
MORVIK_API char *MORVIK_EncryptPassword(char *out, const char *password);
