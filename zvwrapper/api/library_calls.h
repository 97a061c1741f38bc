/*
 * Holds one function pointer for each library entry in use, starting out on the real ZVNet or
 * ZVPlay function, so a default-built table works without setup. Wrapper code fetches the shared
 * table by reference through calls() and calls its members, so a changed entry takes effect from
 * the next call on. The pointers are plain and unlocked, so no entry may change while another
 * thread could be calling through it. The table only forwards: the order of calls, such as
 * ZVNetInit first and ZVNetRelease last, is up to the callers.
 */
#pragma once
// Every ZVNet and ZVPlay entry the wrapper calls goes through this table, so a test can
// replace one entry and read what the wrapper handed to it.
#include "ZVNet.h"
#include "ZVPlay.h"

namespace zvwrapper {

// Most entries are bound directly, so a library prototype that no longer matches fails the build
// here and not at run time. The few bound through a lambda accept whatever converts.
struct library_calls {
    // The :: is needed because each member carries the name of its function. Inside the struct the
    // bare name would find the member itself.
    int (*ZVNetInit)() = ::ZVNetInit;
    int (*ZVNetRelease)() = ::ZVNetRelease;
    void (*ZVNetInitLog)(const ZVNetLogConfig *) = ::ZVNetInitLog;
    // init_v1 calls this after ZVNetInit, at most once per initialisation, and not at all when no
    // P2P option was given. The record points at a text owned by init_v1, so a test replacement
    // has to copy that text to look at it later.
    void (*ZVNetInitP2PServerInfo)(const ZVNetP2PServerInfo *) = ::ZVNetInitP2PServerInfo;
    // The export passes a bool, so the int is 0 or 1. A result of 0 becomes ZV_OK and any other
    // ZV_FAIL.
    int (*ZVNetEnableTutkManyConnection)(int) = ::ZVNetEnableTutkManyConnection;
    // A lambda without captures converts to a plain function pointer. This one also drops whatever
    // the library function returns.
    void (*ZVNetP2PEnterBackgroundDestroy)() = [] { ::ZVNetP2PEnterBackgroundDestroy(); };
    // The lambda gives the entry untyped pointers whatever the library declares. The callback's
    // signature is therefore not checked, and the caller has to get it right.
    int (*ZVNetRegisterP2PProcessCallback)(void *, void *) = [](void *cb, void *user) {
        return ::ZVNetRegisterP2PProcessCallback(cb, user);
    };
    void (*ZVNetSearchDev)(const ZVNetSearchDevParam *) = ::ZVNetSearchDev;
    void (*ZVNetSearchDevPoint2Point)(const ZVNetSearchDevPoint2PointParam *) = ::ZVNetSearchDevPoint2Point;
    ZVNetSearchDevice *(*ZVNetStartSearchDevice)(const ZVNetStartSearchDeviceParam *) =
        ::ZVNetStartSearchDevice;
    // Takes the address of the caller's handle, so the library is able to change that variable.
    // The caller must pass the variable that holds the handle, not a passing copy.
    void (*ZVNetStopSearchDevice)(ZVNetSearchDevice **) = ::ZVNetStopSearchDevice;
    int (*ZVNetSetNewDevInfoEx)(const ZVNetNewDevInfoEx *) = ::ZVNetSetNewDevInfoEx;
    // The record is untyped, so its size is the caller's duty: zv_send_simple_command hands over
    // 24 bytes. Nothing comes back, so a failed send cannot be reported from here.
    void (*ZVNetSimpleCmd)(ZVNetConnection *, void *) = ::ZVNetSimpleCmd;
    void (*ZVNetConnectionStop)(ZVNetConnection **) = ::ZVNetConnectionStop;
    ZVNetConnection *(*ZVNetConnectionStartV1)(const ZVNetConnectionParamV1 *) = ::ZVNetConnectionStartV1;
    void (*ZVNetResetConnection)(ZVNetConnection *) = ::ZVNetResetConnection;
    int (*ZVNetGetDevInfo)(ZVNetConnection *, void *, int) = ::ZVNetGetDevInfo;
    int (*ZVNetGetHttpDevInfo)(ZVNetConnection *, ZVNetHttpDevInfo *, int) = ::ZVNetGetHttpDevInfo;
    int (*ZVNetAsyncStartQueryParamJson)(ZVNetConnection *, void *) = ::ZVNetAsyncStartQueryParamJson;
    int (*ZVNetAsyncStartSetParamJson)(ZVNetConnection *, void *) = ::ZVNetAsyncStartSetParamJson;
    // Names the request by an int and not by a task handle, so the connection has to be passed
    // along with it.
    void (*ZVNetAsyncStopQueryParamJson)(ZVNetConnection *, int) = ::ZVNetAsyncStopQueryParamJson;
    // This entry and the other parameter calls take the record as void *. A wrong record type
    // compiles without a word, unlike with the typed entries around them.
    int (*ZVNetQueryParam)(ZVNetConnection *, void *) = ::ZVNetQueryParam;
    int (*ZVNetQueryDefaultParam)(ZVNetConnection *, void *, int) = ::ZVNetQueryDefaultParam;
    int (*ZVNetSetParam)(ZVNetConnection *, void *) = ::ZVNetSetParam;
    // Face reports and parameters, the start-up wizard record, the device log, P2P.
    ZVNetAlarmRequestTask *(*ZVNetStartAlarmRequestInfo)(ZVNetConnection *, const ZVNetAlarmRequestParam *) =
        ::ZVNetStartAlarmRequestInfo;
    void (*ZVNetStopAlarmRequestInfo)(ZVNetAlarmRequestTask **) = ::ZVNetStopAlarmRequestInfo;
    ZVNetAlarmParamTask *(*ZVNetStartAlarmParamInfo)(ZVNetConnection *, const ZVNetAlarmParamInfoParam *) =
        ::ZVNetStartAlarmParamInfo;
    void (*ZVNetSendAlarmParamJson)(ZVNetAlarmParamTask *,
                                    const ZVNetAlarmParamJson *) = ::ZVNetSendAlarmParamJson;
    void (*ZVNetStopAlarmParamInfo)(ZVNetAlarmParamTask **) = ::ZVNetStopAlarmParamInfo;
    // Has the same type as ZVNetQueryParam, so the compiler does not notice if the two are
    // exchanged. The same holds for the two default-parameter queries.
    int (*ZVNetQueryParamEx)(ZVNetConnection *, void *) = ::ZVNetQueryParamEx;
    int (*ZVNetQueryDefaultParamEx)(ZVNetConnection *, void *, int) = ::ZVNetQueryDefaultParamEx;
    int (*ZVNetQueryLog)(ZVNetConnection *, const ZVNetQueryLogParam *) = ::ZVNetQueryLog;
    // The handle comes back as void *, so the type gives no help in keeping it apart from other
    // handles. It belongs with ZVNetStopP2PTunnel below.
    void *(*ZVNetStartP2PTunnel)(const void *) = [](const void *param) {
        return ::ZVNetStartP2PTunnel(param);
    };
    void (*ZVNetStopP2PTunnel)(void **) = [](void **handle) { ::ZVNetStopP2PTunnel(handle); };
    // The query is read-only, and the answer is written to the second record, which the caller
    // provides and which must stay alive during the call.
    int (*ZVNetCheckP2POnlineStatus)(const ZVNetP2POnlineQuery *,
                                     ZVNetP2POnlineResult *) = ::ZVNetCheckP2POnlineStatus;
    int (*ZVNetInitP2P)(int) = ::ZVNetInitP2P;
    int (*ZVNetPTZControl)(ZVNetConnection *, int, void *) = ::ZVNetPTZControl;
    int (*ZVNetCapture)(ZVNetConnection *, const ZVNetCaptureParam *) = ::ZVNetCapture;
    ZVNetPreviewSubscriber *(*ZVNetStartPreviewV1)(ZVNetConnection *,
                                                   const ZVNetPreviewParamV1 *) = ::ZVNetStartPreviewV1;
    // Needs the connection as well as the address of the subscriber, so a preview has to be
    // stopped while its connection still exists. The dual talk stop below takes only its task.
    void (*ZVNetStopPreview)(ZVNetConnection *, ZVNetPreviewSubscriber **) = ::ZVNetStopPreview;
    ZVNetDualtalkTask *(*ZVNetStartDualtalk)(ZVNetConnection *,
                                             const ZVNetDualtalkParam *) = ::ZVNetStartDualtalk;
    void (*ZVNetSendDualtalkData)(ZVNetDualtalkTask *, const ZVNetDualtalkFrame *) = ::ZVNetSendDualtalkData;
    void (*ZVNetStopDualtalk)(ZVNetDualtalkTask **) = ::ZVNetStopDualtalk;
    // Remote playback.
    ZVNetRecordPlayTask *(*ZVNetStartRecordPlayV2)(ZVNetConnection *,
                                                   const ZVNetRecordPlayParamV2 *) = ::ZVNetStartRecordPlayV2;
    void (*ZVNetReqRecordData)(ZVNetRecordPlayTask *) = ::ZVNetReqRecordData;
    void (*ZVNetStopRecordPlay)(ZVNetRecordPlayTask **) = ::ZVNetStopRecordPlay;
    // Record searches.
    ZVRecordSearchV1Handle *(*ZVNetAsyncQueryRecordFileByMonthV1)(
        ZVNetConnection *, const ZVNetQueryRecordFileByMonthParam *) = ::ZVNetAsyncQueryRecordFileByMonthV1;
    ZVRecordSearchV1Handle *(*ZVNetAsyncQueryRecordFileByDayV1)(
        ZVNetConnection *, const ZVNetQueryRecordFileByDayParam *) = ::ZVNetAsyncQueryRecordFileByDayV1;
    // The search handle is passed by value, so the caller's variable still holds the old pointer
    // afterwards. The caller has to clear it, or a second stop would use it again.
    void (*ZVNetAsyncQueryRecordFileStopV1)(ZVNetConnection *,
                                            ZVRecordSearchV1Handle *) = ::ZVNetAsyncQueryRecordFileStopV1;
    // Record downloads.
    ZVNetDownloadTask *(*ZVNetStartDownloadByFile)(ZVNetConnection *, const ZVNetDownloadByFileParam *) =
        ::ZVNetStartDownloadByFile;
    ZVNetDownloadTask *(*ZVNetStartDownloadByTime)(ZVNetConnection *, const ZVNetDownloadByTimeParam *) =
        ::ZVNetStartDownloadByTime;
    // Serves both starts above, because by file and by time give the same task type.
    void (*ZVNetStopDownloadFile)(ZVNetDownloadTask **) = ::ZVNetStopDownloadFile;
    // Playback thumbnails, their deletion, firmware upgrades, the HTTP client and the
    // configuration transfer.
    int (*ZVNetAsyncQueryRecordFileByDay)(ZVNetConnection *, void *) = ::ZVNetAsyncQueryRecordFileByDay;
    // Ends the older day query by its int, while the V1 searches above are ended by handle. A
    // query must be stopped by the entry of its own family.
    void (*ZVNetAsyncQueryRecordFileStop)(ZVNetConnection *, int) = ::ZVNetAsyncQueryRecordFileStop;
    ZVNetPlaybackThumbnailTask *(*ZVNetStartGetPlaybackThumbnails)(
        ZVNetConnection *, const ZVNetPlaybackThumbnailsParam *) = ::ZVNetStartGetPlaybackThumbnails;
    void (*ZVNetStopGetPlaybackThumbnails)(ZVNetPlaybackThumbnailTask **) = ::ZVNetStopGetPlaybackThumbnails;
    int (*ZVNetRemoteTestEx)(ZVNetConnection *, void *) = ::ZVNetRemoteTestEx;
    // Wants the connection, an untyped record and an int, so whoever starts a remote test has to
    // keep what the stop will need.
    void (*ZVNetRemoteTestStopEx)(ZVNetConnection *, void *, int) = ::ZVNetRemoteTestStopEx;
    ZVNetUpgradeTask *(*ZVNetStartRemoteUpgradeEx)(ZVNetConnection *, const ZVNetRemoteUpgradeParamEx *) =
        ::ZVNetStartRemoteUpgradeEx;
    void (*ZVNetStopRemoteUpgrade)(ZVNetUpgradeTask **) = ::ZVNetStopRemoteUpgrade;
    CHttpClient *(*ZVNetStartHttpClient)(const ZVNetHttpClientParam *) = ::ZVNetStartHttpClient;
    // No connection appears in this pair: the client is started from its param alone and stopped
    // through the address of its pointer.
    void (*ZVNetStopHttpClient)(CHttpClient **) = ::ZVNetStopHttpClient;
    int (*ZVNetRemoteParamImportNew)(ZVNetConnection *,
                                     const ZVNetImportParam *) = ::ZVNetRemoteParamImportNew;
    int (*ZVNetExportBackupNew)(ZVNetConnection *, const ZVNetExportBackupParam *) = ::ZVNetExportBackupNew;

    // init_v1 calls this right after ZVNetInit and does not look at the result, so a failure here
    // does not show in the answer of the initialisation.
    int (*ZVPlayInitPlayLib)(int, int, const char *) = ::ZVPlayInitPlayLib;
    int (*ZVPlayDeinitPlayLib)() = ::ZVPlayDeinitPlayLib;
    // Declared as text, but init_log passes the address of its 520-byte play_log_config. A test
    // replacement has to cast the pointer back to read more than the path at offset 0.
    void (*ZVPlayInitLog)(const char *) = ::ZVPlayInitLog;
    // The record's texts belong to strings local to init_v1 and are gone soon after the call. A
    // test replacement that keeps them must copy the characters.
    void (*ZVPlayRegisterPlayInfo)(const ZVPlayInfo *) = ::ZVPlayRegisterPlayInfo;
    int (*ZVPlaySetMaxHardwareDecodeNumber)(int) = ::ZVPlaySetMaxHardwareDecodeNumber;
    int (*ZVPlayStopPlay)(ZVPlayHandle) = ::ZVPlayStopPlay;
    // Separate from ZVPlayStopPlay, and it takes the handle by value, so the caller's variable
    // still holds the old handle afterwards and must not be used again.
    int (*ZVPlayDestroyPlayInstance)(ZVPlayHandle) = ::ZVPlayDestroyPlayInstance;
    // Source of the handle that the other per-instance entries take as their first argument.
    ZVPlayHandle (*ZVPlayCreatePlayInstance)(unsigned) = ::ZVPlayCreatePlayInstance;
    // The untyped pointer is handed over together with the callback. What it points to has to live
    // as long as the callback can still run.
    int (*ZVPlaySetCallbackMessageEx)(ZVPlayHandle, ZVPlayMessageCallback,
                                      void *) = ::ZVPlaySetCallbackMessageEx;
    int (*ZVPlaySetPlayWndEx)(ZVPlayHandle, ZVPlayWindow, const ZVPlayWndParam *) = ::ZVPlaySetPlayWndEx;
    int (*ZVPlaySetCushionRange)(ZVPlayHandle, int, int) = ::ZVPlaySetCushionRange;
    int (*ZVPlayRegisterSdkwrapperDrawCallback)(ZVPlayHandle, ZVPlayDrawCallback,
                                                void *) = ::ZVPlayRegisterSdkwrapperDrawCallback;
    void (*ZVPlaySetZoomCallback)(ZVPlayHandle, const ZVPlayZoomCallbackParam *) = ::ZVPlaySetZoomCallback;
    int (*ZVPlayRegisterPictureCallback)(ZVPlayHandle, const ZVPlayPictureCallbackParam *) =
        ::ZVPlayRegisterPictureCallback;
    int (*ZVPlayRegisterManyCallbacks)(ZVPlayHandle,
                                       const ZVPlayManyCallbacks *) = ::ZVPlayRegisterManyCallbacks;
    int (*ZVPlayStartPlay)(ZVPlayHandle) = ::ZVPlayStartPlay;
    // The data is untyped and comes with an int, so the compiler checks neither the kind of data
    // nor that the int fits it.
    int (*ZVPlayInputNetFrame)(ZVPlayHandle, const void *, int) = ::ZVPlayInputNetFrame;
    int (*ZVPlayClearFrameBuffer)(ZVPlayHandle) = ::ZVPlayClearFrameBuffer;
    void (*ZVPlayClearFlagEx)(ZVPlayHandle, int) = ::ZVPlayClearFlagEx;
    int (*ZVPlayStartDualTalk_V1)(ZVPlayHandle, const ZVPlayDualTalkParam *) = ::ZVPlayStartDualTalk_V1;
    int (*ZVPlayStopDualTalk)(ZVPlayHandle) = ::ZVPlayStopDualTalk;
    int (*ZVPlayRegisterSetDualCallback)(ZVPlayHandle, ZVPlayTalkCallback,
                                         void *) = ::ZVPlayRegisterSetDualCallback;
    int (*ZVPlayRegisterSetAudioDbCallback)(ZVPlayHandle, ZVPlayAudioDbCallback,
                                            void *) = ::ZVPlayRegisterSetAudioDbCallback;
    // Same parameter types as ZVPlayInputNetFrame, so exchanging the two compiles. Only the name
    // keeps talk data apart from stream frames.
    int (*ZVPlaySendDualTalkData)(ZVPlayHandle, const void *, int) = ::ZVPlaySendDualTalkData;

    // The controls of a session's play instance.
    int (*ZVPlayOpenSound)(ZVPlayHandle) = ::ZVPlayOpenSound;
    int (*ZVPlayCloseSound)(ZVPlayHandle) = ::ZVPlayCloseSound;
    int (*ZVPlaySetPlayVolume_s)(ZVPlayHandle, int) = ::ZVPlaySetPlayVolume_s;
    int (*ZVPlayGetPlayVolume_s)(ZVPlayHandle) = ::ZVPlayGetPlayVolume_s;
    int (*ZVPlaySetMute_s)(ZVPlayHandle, int) = ::ZVPlaySetMute_s;
    int (*ZVPlayStartlocalrecordFileEx)(ZVPlayHandle,
                                        const ZVPlayRecordParam *) = ::ZVPlayStartlocalrecordFileEx;
    int (*ZVPlaySwitchRecordFileV1)(ZVPlayHandle,
                                    const ZVPlaySwitchRecordParam *) = ::ZVPlaySwitchRecordFileV1;
    // Gives back two 64-bit values through pointers of the same type, so swapped arguments go
    // unnoticed by the compiler.
    int (*ZVPlayStoplocalrecord)(ZVPlayHandle, uint64_t *, uint64_t *) = ::ZVPlayStoplocalrecord;
    int (*ZVPlayCapturePicture)(ZVPlayHandle, const char *) = ::ZVPlayCapturePicture;
    // The int follows the untyped pointer here, while in most registrations of this table that
    // pointer is the last argument.
    int (*ZVPlayCapturePictureToBuf)(ZVPlayHandle, ZVPlayPictureBufCallback, void *,
                                     int) = ::ZVPlayCapturePictureToBuf;
    // A bare float pointer carries no length, so the caller has to know how many values the
    // library reads. The same goes for the drawing entries below.
    int (*ZVPlaySetColor)(ZVPlayHandle, const float *) = ::ZVPlaySetColor;
    int (*ZVPlayDrawLine)(ZVPlayHandle, const float *, int) = ::ZVPlayDrawLine;
    int (*ZVPlayDrawRect)(ZVPlayHandle, const float *, int) = ::ZVPlayDrawRect;
    int (*ZVPlayDrawSolidRect)(ZVPlayHandle, const float *, int, float) = ::ZVPlayDrawSolidRect;
    int (*ZVPlayDrawHollowCircle)(ZVPlayHandle, const float *, int) = ::ZVPlayDrawHollowCircle;
    int (*ZVPlayDrawText)(ZVPlayHandle, const char *, const float *) = ::ZVPlayDrawText;
    int (*ZVPlayUploadPictureFromMemory)(ZVPlayHandle, const void *, int) = ::ZVPlayUploadPictureFromMemory;
    int (*ZVPlayDeletePicture)(ZVPlayHandle, int) = ::ZVPlayDeletePicture;
    int (*ZVPlayDrawPicture)(ZVPlayHandle, int, const float *, float) = ::ZVPlayDrawPicture;
    int (*ZVPlayFishSetMode)(ZVPlayHandle, int) = ::ZVPlayFishSetMode;
    int (*ZVPlayFishControl)(ZVPlayHandle, const void *) = ::ZVPlayFishControl;
    void (*ZVPlayRenderActualProportion)(ZVPlayHandle, int) = ::ZVPlayRenderActualProportion;
    int (*ZVPlayAdjustViewArea)(ZVPlayHandle, int, int, int, int) = ::ZVPlayAdjustViewArea;
    // The two results are written through int pointers, so the caller passes two live variables
    // and should look at them only after checking the returned int.
    int (*ZVPlayGetPlayPicSize)(ZVPlayHandle, int *, int *) = ::ZVPlayGetPlayPicSize;
    int (*ZVPlayGetFrameInfo)(ZVPlayHandle, ZVPlayFrameInfo *) = ::ZVPlayGetFrameInfo;
    // Same type as ZVPlayGetFrameInfo and the same result record, so a mix-up compiles and shows
    // only in the values.
    int (*ZVPlayGetNetFrameInfo)(ZVPlayHandle, ZVPlayFrameInfo *) = ::ZVPlayGetNetFrameInfo;
    // Signed, while the two setters of the played time take uint64_t. A negative result passed
    // straight on would turn into a huge time: -1 becomes 18446744073709551615. Check the sign
    // before using it as a position.
    int64_t (*ZVPlayGetCurPlayedTime)(ZVPlayHandle) = ::ZVPlayGetCurPlayedTime;

    // Record files: local playback, its seeks and play modes, and the file queries.
    int (*ZVPlayOpenPlayFile)(ZVPlayHandle, const char *, const void *, int) = ::ZVPlayOpenPlayFile;
    int (*ZVPlayNewOpenPlayFileListExV1)(ZVPlayHandle,
                                         const ZVPlayFileList *) = ::ZVPlayNewOpenPlayFileListExV1;
    int (*ZVPlayClosePlayFile)(ZVPlayHandle) = ::ZVPlayClosePlayFile;
    int (*ZVPlayGetPlayFileTimeRange)(ZVPlayHandle, uint64_t *, uint64_t *) = ::ZVPlayGetPlayFileTimeRange;
    int (*ZVPlayGetKeyFrameCount)(ZVPlayHandle) = ::ZVPlayGetKeyFrameCount;
    int (*ZVPlaySeekByKeyFrameIndex)(ZVPlayHandle, int) = ::ZVPlaySeekByKeyFrameIndex;
    int (*ZVPlaySetCurPlayedTimeEX)(ZVPlayHandle, uint64_t) = ::ZVPlaySetCurPlayedTimeEX;
    int (*ZVPlaySetPlayMode)(ZVPlayHandle, int) = ::ZVPlaySetPlayMode;
    // Has the same type as ZVPlaySetCurPlayedTimeEX above, so the compiler accepts either one in
    // place of the other.
    int (*ZVPlaySetCurPlayedTime)(ZVPlayHandle, uint64_t) = ::ZVPlaySetCurPlayedTime;
    int (*ZVPlaySetCapturePictureCallback)(ZVPlayHandle, int, ZVPlayCapturePictureCallback,
                                           void *) = ::ZVPlaySetCapturePictureCallback;
    // The untyped pointer comes before the callback here, the other way round from
    // ZVPlaySetCapturePictureCallback above. The two const char * arguments can also be exchanged
    // without a compile error.
    int (*ZVPlayConvertFileStart)(ZVPlayHandle, const char *, const char *, void *,
                                  ZVPlayProgressCallback) = ::ZVPlayConvertFileStart;
    int (*ZVPlayConvertFileStop)(ZVPlayHandle) = ::ZVPlayConvertFileStop;
    int (*ZVPlayWindowInZoomStatus)(ZVPlayHandle) = ::ZVPlayWindowInZoomStatus;

    // Remote playback restarts and synchronised groups.
    int (*ZVPlayClearTime)(ZVPlayHandle) = ::ZVPlayClearTime;
    // Both arguments are play handles of one type, so their order is not checked.
    // ZVPlayDelSyncPlayInstance takes the same pair, which lets a caller undo an add with the same
    // two arguments.
    int (*ZVPlayAddSyncPlayInstance)(ZVPlayHandle, ZVPlayHandle) = ::ZVPlayAddSyncPlayInstance;
    int (*ZVPlayDelSyncPlayInstance)(ZVPlayHandle, ZVPlayHandle) = ::ZVPlayDelSyncPlayInstance;
};

// The table in use; tests change single entries and put the table back afterwards.
library_calls &calls();

} // namespace zvwrapper
