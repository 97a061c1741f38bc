#pragma once
// Stand-in of the zlvuzevi device library: the calls the zlvuzevi backend makes,
// one C function per ordinal of the vendor library (ordinal in the comment). Every
// call returns int32: 0 is failure and ZLNET_GetLastError then tells why; other
// values are success or a handle. It speaks a small framed protocol of its own over
// TCP to a device (in this tree: the Python fake recorder of the tests).
//
// Handles are int32 and never 0; every call checks its handle. Callbacks run on a
// dispatch thread of the login they belong to; a callback may call back into the
// library (stop its own real play, remove its own data callback): the call then
// returns without waiting for the callback it is called from.
//
// Failure injection and journal: VELMORAN_ZLVUZEVI_CONTROL names a file of
// "key value" lines, read again at every call:
//   journal <path>     one line per call is appended (never a password)
//   fail.<ordinal> <e> that call fails at once with last error e, nothing is sent
//   port.<n> <m>       a login to port n connects to port m instead
#include <cstdint>

#if defined(ZLVUZEVI_BUILDING)
#define ZLNET_API extern "C" __attribute__((visibility("default")))
#else
#define ZLNET_API extern "C"
#endif

// Last errors. 100-108 are the login's; a device may answer others of its own.
enum ZlnetError : int32_t {
    ZLNET_NOERROR = 0,
    ZLNET_ERR_NOT_INIT = 1,
    ZLNET_ERR_BAD_HANDLE = 4, // unknown handle or bad argument
    ZLNET_ERR_BUSY = 5,       // refused from inside one of the login's own callbacks
    ZLNET_ERR_BAD_DATA = 6,   // a reply shorter than its record, or malformed
    ZLNET_ERR_PASSWORD = 100,
    ZLNET_ERR_USER = 101,
    ZLNET_ERR_TIMEOUT = 102, // no answer within the wait
    ZLNET_ERR_CONNECT = 107, // the device cannot be reached
    ZLNET_ERR_CLOSED = 108,  // the connection ended while waiting
};

// Record sizes of the calls below.
constexpr uint32_t ZLNET_LOGIN_INPUT_SIZE = 676;
constexpr uint32_t ZLNET_LOGIN_OUTPUT_SIZE = 172;
constexpr uint32_t ZLNET_DEVICE_INFO_SIZE = 7924;
constexpr uint32_t ZLNET_LISTEN_PARAM_SIZE = 1296;
constexpr uint32_t ZLNET_DIGITAL_CHANNELS_SIZE = 450564;
constexpr uint32_t ZLNET_ALARM_MESSAGE_SIZE = 64; // int32 channel at 0, int32 state at 12
constexpr uint32_t ZLNET_FRAME_PARAM_SIZE = 48;   // video or audio frame parameters

constexpr uint32_t ZLNET_PLAYBACK_RECORD_SIZE = 576; // playback- and download-by-time record
constexpr uint32_t ZLNET_RECORD_QUERY_SIZE = 592;
constexpr uint32_t ZLNET_RECORD_ENTRY_SIZE = 196;
constexpr uint32_t ZLNET_PLAY_DATA_SIZE = 88;   // frame parameters at 0, data at 72, size at 80
constexpr uint32_t ZLNET_DOWNLOAD_PATH_AT = 60; // char[260] in the download record
constexpr uint32_t ZLNET_DOWNLOAD_PATH_SIZE = 260;

// The playback- and download-by-time record, passed by value.
struct ZLNET_TimeRecord {
    uint8_t bytes[ZLNET_PLAYBACK_RECORD_SIZE];
};
static_assert(sizeof(ZLNET_TimeRecord) == ZLNET_PLAYBACK_RECORD_SIZE, "the time record is 576 bytes");

constexpr uint32_t ZLNET_USER_INFO_SIZE = 497792; // 200 user entries of 2112 bytes from 75132
constexpr uint32_t ZLNET_USER_ENTRY_SIZE = 2112;
constexpr uint32_t ZLNET_CHANNEL_NAMES_SIZE = 8328; // change flags from 8, 128 names of 64 bytes from 136
constexpr uint32_t ZLNET_DIGITAL_STATE_SIZE = 40964;
constexpr uint32_t ZLNET_IPC_SEARCH_RESULT_SIZE = 264; // state at 0, address at 4, port at 132, name at 136

// Kinds of ZLNET_ControlDevice.
enum ZlnetControl : int32_t { ZLNET_CTRL_DISK = 2, ZLNET_CTRL_RESTOREDEFAULT = 110 };

// Data kinds of the real-data callback.
enum ZlnetDataKind : uint32_t { ZLNET_DATA_VIDEO = 1, ZLNET_DATA_AUDIO = 4 };

// record: ZLNET_PLAY_DATA_SIZE bytes (the frame parameters, then the data pointer
// at 72 and the data size at 80); valid during the call only.
typedef void (*ZLNET_PlayDataCallBack)(int32_t playbackHandle, uint32_t dataKind, const uint8_t *record,
                                       int64_t reserved, int64_t user);
typedef void (*ZLNET_DownloadPosCallBack)(int32_t downloadHandle, uint32_t totalSize, uint32_t downloadedSize,
                                          int32_t index, int64_t reserved, int64_t user);
// total -1 with sent 0-100: the device's own upgrade percentage; total 0 with sent -1:
// done and rebooting; sent -2: failed.
typedef void (*ZLNET_UpgradeCallBack)(int32_t loginHandle, int32_t upgradeHandle, int32_t totalSize,
                                      int32_t sentSize, int64_t user);
// One camera found by ZLNET_StartSearchIPC (ZLNET_IPC_SEARCH_RESULT_SIZE bytes).
typedef void (*ZLNET_SearchIPCCallBack)(const uint8_t *result, int64_t user);
typedef void (*ZLNET_DisconnectCallBack)(int32_t loginHandle);
// message: the alarm message record (ZLNET_ALARM_MESSAGE_SIZE bytes).
typedef int32_t (*ZLNET_MessageCallBack)(int32_t loginHandle, const char *message);
// frameParam: ZLNET_FRAME_PARAM_SIZE bytes of video or audio parameters, by kind.
typedef void (*ZLNET_RealDataCallBackEx)(int32_t realHandle, uint32_t dataKind, const uint8_t *data,
                                         uint32_t size, const uint8_t *frameParam, int64_t user);

ZLNET_API int32_t ZLNET_Init(ZLNET_DisconnectCallBack callback, int64_t user); // 1
ZLNET_API int32_t ZLNET_Cleanup();                                             // 2
ZLNET_API int32_t ZLNET_Logout(int32_t loginHandle);                           // 6
ZLNET_API int32_t ZLNET_SetRealDataCallBackEx(int32_t realHandle, ZLNET_RealDataCallBackEx callback,
                                              int64_t user, uint32_t flags); // 81
ZLNET_API int32_t ZLNET_RealPlayEx(int32_t loginHandle, int32_t channel, int32_t reserved,
                                   int32_t playType);     // 88: 2 main stream, 3 sub stream
ZLNET_API int32_t ZLNET_StopRealPlay(int32_t realHandle); // 89
ZLNET_API int32_t ZLNET_GetLastError();                   // 90
ZLNET_API int32_t ZLNET_F6_ListenAlarm(int32_t loginHandle, const void *param1296); // 446
ZLNET_API int32_t ZLNET_SetDevMessCallBack(int32_t loginHandle, ZLNET_MessageCallBack callback,
                                           int64_t user); // 447
ZLNET_API int32_t ZLNET_StopListen(int32_t loginHandle);  // 456
// input676 and output172 as their sizes above; deviceInfo7924 is filled on success.
ZLNET_API int32_t ZLNET_LoginEx(const void *input676, void *output172, void *deviceInfo7924,
                                int32_t waitMs);                                          // 486
ZLNET_API int32_t ZLNET_GetDigitalChannelConfig(int32_t loginHandle, void *record450564); // 567

ZLNET_API int32_t ZLNET_PausePlayBack(int32_t playbackHandle, int32_t pause); // 24: 1 pause, 0 resume
ZLNET_API int32_t ZLNET_StopPlayBack(int32_t playbackHandle);                 // 26
ZLNET_API int32_t ZLNET_FastPlayBack(int32_t playbackHandle);                 // 27
ZLNET_API int32_t ZLNET_SlowPlayBack(int32_t playbackHandle);                 // 28
ZLNET_API int32_t ZLNET_StopDownload(int32_t downloadHandle);                 // 33
ZLNET_API int32_t ZLNET_PTZControl(int32_t loginHandle, int32_t channel, int32_t command, int32_t speed1,
                                   uint8_t speed2, int32_t reserved, int32_t stop); // 41
ZLNET_API int32_t ZLNET_SendUpgrade(int32_t upgradeHandle);                         // 49
ZLNET_API int32_t ZLNET_CloseUpgrade(int32_t upgradeHandle);                        // 50
ZLNET_API int32_t ZLNET_RebootDev(int32_t loginHandle);                             // 79
// 83: kind 1 or 4; *returned gets the bytes the device sent (at most size).
ZLNET_API int32_t ZLNET_QueryDevState(int32_t loginHandle, int32_t kind, void *buffer, int32_t size,
                                      int32_t *returned, int32_t waitMs);
// 102: kind ZLNET_CTRL_DISK (12-byte record) or ZLNET_CTRL_RESTOREDEFAULT (4 bytes).
ZLNET_API int32_t ZLNET_ControlDevice(int32_t loginHandle, int32_t kind, const void *record, int32_t waitMs);
// 121: sends the file's size; ZLNET_SendUpgrade sends the file, the progress comes
// through the callback.
ZLNET_API int32_t ZLNET_StartUpgradeEx(int32_t loginHandle, int32_t kind, const char *filePath,
                                       ZLNET_UpgradeCallBack callback, int64_t user);
ZLNET_API int32_t ZLNET_SetDownloadMode(int32_t loginHandle, int32_t mode); // 169
// 459: *count gets the device's count of entries, which may exceed what fitted in size.
ZLNET_API int32_t ZLNET_QueryRecordFile(int32_t loginHandle, const void *query592, void *results,
                                        int32_t size, int32_t *count, int32_t waitMs);
// 460
ZLNET_API int32_t ZLNET_PlayBackByTimeEx(int32_t loginHandle, ZLNET_TimeRecord record, int64_t reserved1,
                                         int64_t reserved2, ZLNET_PlayDataCallBack callback, int64_t user);
// 562: the download goes to the work file named in the record (char[260] at 60).
ZLNET_API int32_t ZLNET_DownloadByTimeEx(int32_t loginHandle, ZLNET_TimeRecord record,
                                         ZLNET_DownloadPosCallBack callback, int64_t user);

// 72 / 73: size must be the command's record size; channel -1 for device-wide records.
ZLNET_API int32_t ZLNET_GetDevConfig(int32_t loginHandle, int32_t command, int32_t channel, void *buffer,
                                     uint32_t size, uint32_t *returned, int32_t waitMs);
ZLNET_API int32_t ZLNET_SetDevConfig(int32_t loginHandle, int32_t command, int32_t channel,
                                     const void *buffer, uint32_t size, int32_t waitMs);
ZLNET_API int32_t ZLNET_QueryUserInfoEx(int32_t loginHandle, void *record497792, int32_t waitMs); // 124
// 125: kind 6 changes a password; both entries ZLNET_USER_ENTRY_SIZE bytes.
ZLNET_API int32_t ZLNET_OperateUserInfoEx(int32_t loginHandle, int32_t kind, const void *newEntry,
                                          const void *oldEntry, int32_t waitMs);
ZLNET_API int32_t ZLNET_QueryChannelName(int32_t loginHandle, void *record);             // 325
ZLNET_API int32_t ZLNET_StartSearchIPC(int32_t loginHandle, int32_t kind, int32_t mode); // 389
// 390: one callback for the process; a null callback ends the delivery, and when it
// returns no earlier callback runs any more (unless called from one).
ZLNET_API int32_t ZLNET_SetSearchIPCCallBack(ZLNET_SearchIPCCallBack callback, int64_t user);
ZLNET_API int32_t ZLNET_SetupChannelName(int32_t loginHandle, const void *record);              // 413
ZLNET_API int32_t ZLNET_QueryDigitalChannelState(int32_t loginHandle, void *record40964);       // 485
ZLNET_API int32_t ZLNET_SetDigitalChannelConfig(int32_t loginHandle, const void *record450564); // 566
