/* ZVPlay: the ZV family's player library. Plain C interface.
 * Play instances are made by type and reached through their handle; every export
 * catches its own failures: none throws. Records are little-endian, pointers 8 bytes;
 * callers zero a record before they fill it. Per-instance exports answer -1 for a null
 * or unknown handle and for an operation the instance's class does not offer. */
#ifndef ZVPLAY_H
#define ZVPLAY_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZVPLAY_BUILDING)
#define ZVPLAY_API __attribute__((visibility("default")))
#else
#define ZVPLAY_API
#endif

#ifdef __cplusplus
extern "C" {
/* The do-nothing exports accept and ignore any arguments. */
#define ZVPLAY_ANY_ARGS ...
#else
#define ZVPLAY_ANY_ARGS
#endif

typedef void *ZVPlayHandle;     /* a play instance */
typedef void *ZVPlayRecordFile; /* a record file made by ZVPlayCreateRecordFile */
typedef void *ZVPlayWindow;     /* a window (message receiver or output surface), or null */

/* Instance types of ZVPlayCreatePlayInstance. */
enum ZVPlayInstanceType {
    ZVPLAY_LOCAL_FILE = 0,
    ZVPLAY_NET_FILE = 1,
    ZVPLAY_NET_STREAM = 2,
    ZVPLAY_DUAL_TALK = 3,
    ZVPLAY_SYNC_PLAY = 4,
    ZVPLAY_DECODE = 6,
    ZVPLAY_LOCAL_FILE_THUMBNAIL = 7
};

/* Message codes, posted to the message window (wParam the code, lParam the user value)
 * or passed to the message callback. */
enum ZVPlayMessage {
    ZVPLAY_MSG_MORE_DATA = 1,
    ZVPLAY_MSG_PLAY_END = 11,
    ZVPLAY_MSG_RESOURCES_SHORTAGE = 21,
    ZVPLAY_MSG_RECORD_NOT_CREATED = 31,
    ZVPLAY_MSG_RECORD_WRITE_FAILED = 32,
    ZVPLAY_MSG_LEFT_SYNC_GROUP = 33,
    ZVPLAY_MSG_FISHEYE_PICTURE = 34,
    ZVPLAY_MSG_NORMAL_PICTURE = 35,
    ZVPLAY_MSG_FILE_NOT_DECODED = 36,
    ZVPLAY_MSG_FILE_CHECK_FAILED = 37
};

typedef void (*ZVPlayMessageCallback)(int code, void *user);
/* Encoded talk frame (frame header and payload), valid only during the call. */
typedef void (*ZVPlayTalkCallback)(int size, const void *frame, void *user);
/* Captured sound level 0..100, then 0, then the user value. */
typedef void (*ZVPlayAudioDbCallback)(int recordLevel, int playLevel, void *user);
/* Conversion progress 0..100; 100 once the target is finished. A conversion that ends
 * without its target reports ZVPLAY_CONVERT_FAILED (the target could not be written or
 * finished) or ZVPLAY_CONVERT_STOPPED (ZVPlayConvertFileStop half-way) instead, last,
 * and leaves no target file. */
typedef void (*ZVPlayProgressCallback)(int percent, void *user);
enum { ZVPLAY_CONVERT_FAILED = -1, ZVPLAY_CONVERT_STOPPED = -2 };
/* Picture of ZVPlayCapturePictureToBuf, valid only during the call. */
typedef void (*ZVPlayPictureBufCallback)(const void *data, size_t size, int format, void *user);
/* Decoded picture of ZVPlaySetCapturePictureCallback, valid only during the call. */
typedef int (*ZVPlayCapturePictureCallback)(const void *picture, int size, int64_t timeUs, void *user);
/* Renderer hooks whose records belong to the renderers. */
typedef void (*ZVPlayDrawCallback)(void *context, void *user);
/* Audio hooks of ZVPlayManyCallbacks: records of a 40-byte frame header, a 32-bit byte
 * count at offset 44 and the bytes from offset 48. */
typedef int (*ZVPlayAudioDecodeCallback)(const void *input, void *output, void *user);
typedef int (*ZVPlayAudioPlayCallback)(const void *pcm, void *user);

/* 280 bytes: three texts kept in the settings. */
typedef struct ZVPlayInfo {
    const char *text1;
    const char *text2;
    const char *text3;
    uint8_t reserved[256];
} ZVPlayInfo;

/* 276 bytes. */
typedef struct ZVPlayFrameInfo {
    int32_t frameRate;
    int32_t bitRate;
    int32_t width;
    int32_t height;
    int32_t codec;
    int32_t smartKeyFrame; /* 1 when either of the last two key frames was 'V' */
    uint8_t reserved[252];
} ZVPlayFrameInfo;

/* 260 bytes, for ZVPlaySetPlayWndEx. */
typedef struct ZVPlayWndParam {
    int32_t renderer;
    uint8_t disableHardwareDecode;
    uint8_t renderDecoder;
    uint8_t reserved[254];
} ZVPlayWndParam;

/* 2024 bytes, copied whole into the instance. */
typedef struct ZVPlayManyCallbacks {
    void *user;
    void *videoDecode;
    void *render;
    ZVPlayAudioDecodeCallback audioDecode;
    ZVPlayAudioPlayCallback audioPlay;
    uint8_t reserved[1984];
} ZVPlayManyCallbacks;

/* Older local record block of ZVPlayStartlocalrecord and ZVPlayStartlocalrecordFile. */
typedef struct ZVPlayLocalRecordParam {
    uint64_t reserved0;
    const char *path;
    const char *picturePath;
    int32_t notRead;
    uint8_t reserved28[12];
    int32_t decodeSide;
    uint8_t reserved44[236];
} ZVPlayLocalRecordParam;

/* 280 bytes, for ZVPlayStartlocalrecordFileEx. */
typedef struct ZVPlayRecordParam {
    const char *path;
    const char *picturePath;
    int32_t maxFileMiB;
    int32_t reserved20;
    const void *backInfo; /* 512 bytes, or null */
    const char *password;
    uint8_t reserved[240];
} ZVPlayRecordParam;

/* 264 bytes, for ZVPlaySwitchRecordFileV1. */
typedef struct ZVPlaySwitchRecordParam {
    const char *path;
    int32_t value8;
    int32_t value12;
    const char *password;
    uint8_t reserved[240];
} ZVPlaySwitchRecordParam;

/* 280 bytes, for ZVPlayStartDualTalk_V1. */
typedef struct ZVPlayDualTalkParam {
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t format; /* 1 G.711 A-law, 10 AAC LC, 36..39 G.726 16..40 kbit/s */
    uint8_t reserved12[8];
    int32_t externalCapture;
    int32_t duplex;     /* 1 full, 2 half */
    int32_t echoCancel; /* 1 system, 2 own */
    uint8_t reserved[248];
} ZVPlayDualTalkParam;

/* 376 bytes, for ZVPlayGetFileInfo. */
typedef struct ZVPlayFileInfo {
    char path[256];
    int64_t beginUs;
    int64_t endUs;
    uint8_t untouched[4];
    uint32_t backInfoValue;
    uint8_t backInfoData[96];
} ZVPlayFileInfo;

/* 1376 bytes. */
typedef struct ZVPlayFileListItem {
    char path[1024];
    int64_t beginUs;
    int64_t endUs;
    uint64_t carried[2];
    char password[64];
    uint8_t reserved[256];
} ZVPlayFileListItem;

/* 272 bytes. */
typedef struct ZVPlayFileList {
    ZVPlayFileListItem *items;
    int32_t count;
    uint8_t reserved[260];
} ZVPlayFileList;

typedef struct ZVPlayPictureCallbackParam {
    void *callback;
    void *user;
    const void *bmp;
    uint32_t bmpSize;
} ZVPlayPictureCallbackParam;

/* 80 bytes. */
typedef struct ZVPlayZoomCallbackParam {
    void *callback;
    void *user;
    uint8_t reserved[64];
} ZVPlayZoomCallbackParam;

/* ---- Library ---- */
ZVPLAY_API int ZVPlayInitPlayLib(int mode, int reserved, const char *dir);
ZVPLAY_API int ZVPlayDeinitPlayLib(void);
ZVPLAY_API void ZVPlayInitLog(const char *path);
ZVPLAY_API void ZVPlayRegisterPlayInfo(const ZVPlayInfo *info);
ZVPLAY_API ZVPlayHandle ZVPlayCreatePlayInstance(unsigned type);
ZVPLAY_API ZVPlayHandle ZVPlayCreatePlayInstanceEx(unsigned type);
ZVPLAY_API int ZVPlayDestroyPlayInstance(ZVPlayHandle handle);
ZVPLAY_API int ZVPlayClearFlag(int flags);
ZVPLAY_API int ZVPlaySetMaxHardwareDecodeNumber(int n);
ZVPLAY_API int ZVPlayGetSDKVesion(char *buf);
ZVPLAY_API int ZVPlayGetFileInfo(ZVPlayFileInfo *info);
ZVPLAY_API int ZVPlayFishGetChnNums(int a, int b, int c, int d);
ZVPLAY_API int ZVPlayNSynchroRePaint(void);

/* ---- Record files ---- */
ZVPLAY_API ZVPlayRecordFile ZVPlayCreateRecordFile(const char *path);
/* frame: frame header and payload, size bytes in all. 0 written; -1 refused, or a write
   failed (then every later frame is refused too). */
ZVPLAY_API int ZVPlayInputRecordFile(ZVPlayRecordFile file, const void *frame, int size);
/* 0; -1 when the file could not be finished (a write failed, a full disk). */
ZVPLAY_API int ZVPlayDestroyRecordFile(ZVPlayRecordFile file);

/* ---- Exports without effect ---- */
ZVPLAY_API int ZVPlayCapturePictureBuf(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayCapturePictureCallUser(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayDelPlayWnd(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetAudioCaptureInfo(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetCurrentFrameNo(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetImageiBpp(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetLastError(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetListFrameNum(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetMicMute(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetMicPlayVolume(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetPlayVolume(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetTotalFrames(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayHardwareStretch(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayImageCallback(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayOpenPlayFileList(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayRefreshImage(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayRegisterDecCallback(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetHardWareDecode(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetMicMute(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetMicPlayVolume(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetMute(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetPlayPicSize(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetPlayVolume(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetPlayVolume_bysoft(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlaySetRenderEffect(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetMute(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayGetPlayWnd(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVPlayRePaint(ZVPLAY_ANY_ARGS);
ZVPLAY_API int ZVShowWaterMark(ZVPLAY_ANY_ARGS);
ZVPLAY_API void ZVPlaySetRenderStatus(ZVPLAY_ANY_ARGS);
ZVPLAY_API void ZVUseWaterMarkDecorder(ZVPLAY_ANY_ARGS);

/* ---- Per instance ---- */
ZVPLAY_API int ZVPlaySetNetPlayBufNum(ZVPlayHandle h, int n);
ZVPLAY_API int ZVPlayGetNetPlayBufNum(ZVPlayHandle h);
ZVPLAY_API int ZVPlaySetPlayWnd(ZVPlayHandle h, ZVPlayWindow window);
ZVPLAY_API int ZVPlaySetPlayWndEx(ZVPlayHandle h, ZVPlayWindow window, const ZVPlayWndParam *param);
ZVPLAY_API int ZVPlayStartPlay(ZVPlayHandle h);
ZVPLAY_API int ZVPlayStopPlay(ZVPlayHandle h);
/* frame: frame header and payload, size bytes in all; copied. */
ZVPLAY_API int ZVPlayInputNetFrame(ZVPlayHandle h, const void *frame, int size);
ZVPLAY_API int ZVPlaySetCushionRange(ZVPlayHandle h, int enable, int ms);
ZVPLAY_API int ZVPlaySetCallbackMessage(ZVPlayHandle h, ZVPlayWindow window, int message, void *user);
ZVPLAY_API int ZVPlaySetCallbackMessageEx(ZVPlayHandle h, ZVPlayMessageCallback callback, void *user);
ZVPLAY_API int ZVPlaySetCrossDayCallbackMessageEx(ZVPlayHandle h, ZVPlayMessageCallback callback, void *user);
ZVPLAY_API int ZVPlaySetPlayMode(ZVPlayHandle h, int mode);
ZVPLAY_API int ZVPlaySetPlayModeEx(ZVPlayHandle h, int mode, int extra);
ZVPLAY_API int ZVPlayGetPlayMode(ZVPlayHandle h);
ZVPLAY_API int ZVPlayGetPlayPicSize(ZVPlayHandle h, int *width, int *height);
ZVPLAY_API int ZVPlayCapturePicture(ZVPlayHandle h, const char *path);
ZVPLAY_API int ZVPlayCapturePictureToBuf(ZVPlayHandle h, ZVPlayPictureBufCallback callback, void *user,
                                         int format);
ZVPLAY_API int ZVPlayCapturePictureEx(ZVPlayHandle h, const char **path);
ZVPLAY_API int64_t ZVPlayGetCurPlayedTime(ZVPlayHandle h);
ZVPLAY_API int ZVPlaySetCurPlayedTime(ZVPlayHandle h, uint64_t timeUs);
ZVPLAY_API int ZVPlaySetCurPlayedTimeEX(ZVPlayHandle h, uint64_t timeUs);
ZVPLAY_API int ZVPlayOpenSound(ZVPlayHandle h);
ZVPLAY_API int ZVPlayCloseSound(ZVPlayHandle h);
ZVPLAY_API int ZVPlaySetPlayVolume_s(ZVPlayHandle h, int volume);
ZVPLAY_API int ZVPlayGetPlayVolume_s(ZVPlayHandle h);
ZVPLAY_API int ZVPlaySetMute_s(ZVPlayHandle h, int mute);
ZVPLAY_API int ZVPlayGetMute_s(ZVPlayHandle h);
ZVPLAY_API int ZVPlayOpenPlayFile(ZVPlayHandle h, const char *path, const void *x, int y);
ZVPLAY_API int ZVPlayNewOpenPlayFileListExV1(ZVPlayHandle h, const ZVPlayFileList *list);
ZVPLAY_API int ZVPlayNewOpenPlayFileListEx(ZVPlayHandle h, const void *list);
ZVPLAY_API int ZVPlayOpenPlayFileListEx(ZVPlayHandle h, const void *items, int count);
ZVPLAY_API int ZVPlayClosePlayFile(ZVPlayHandle h);
ZVPLAY_API int ZVPlayGetPlayFileTimeRange(ZVPlayHandle h, uint64_t *beginUs, uint64_t *endUs);
ZVPLAY_API int ZVPlayStartDualTalk(ZVPlayHandle h, const int32_t *p);
ZVPLAY_API int ZVPlayStartDualTalk_V1(ZVPlayHandle h, const ZVPlayDualTalkParam *param);
ZVPLAY_API int ZVPlayStopDualTalk(ZVPlayHandle h);
ZVPLAY_API int ZVPlayRegisterSetDualCallback(ZVPlayHandle h, ZVPlayTalkCallback callback, void *user);
ZVPLAY_API int ZVPlaySendDualTalkData(ZVPlayHandle h, const void *data, int length);
ZVPLAY_API int ZVPlayRegisterSetAudioDbCallback(ZVPlayHandle h, ZVPlayAudioDbCallback callback, void *user);
ZVPLAY_API int ZVPlayAddSyncPlayInstance(ZVPlayHandle h, ZVPlayHandle member);
ZVPLAY_API int ZVPlayDelSyncPlayInstance(ZVPlayHandle h, ZVPlayHandle member);
ZVPLAY_API int ZVPlaySetOsdString(ZVPlayHandle h, int index, const void *osd);
ZVPLAY_API int ZVPlayRemoveOsdstring(ZVPlayHandle h, int index);
ZVPLAY_API int ZVPlayGetAllOsdstring(ZVPlayHandle h, void *records, void *used);
ZVPLAY_API int ZVPlayRegisterDrawFun(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user);
ZVPLAY_API int ZVPlayRegisterDrawFun_s(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user, int extra);
ZVPLAY_API int ZVPlayAdjustViewArea(ZVPlayHandle h, int left, int right, int top, int bottom);
ZVPLAY_API void ZVPlayRenderActualProportion(ZVPlayHandle h, int mode);
ZVPLAY_API int ZVPlayStartlocalrecord(ZVPlayHandle h, const char *name, int a, int b);
ZVPLAY_API int ZVPlayStartlocalrecordFile(ZVPlayHandle h, const ZVPlayLocalRecordParam *param);
ZVPLAY_API int ZVPlayStartlocalrecordFileEx(ZVPlayHandle h, const ZVPlayRecordParam *param);
ZVPLAY_API int ZVPlayCreatePicbylocalFile(ZVPlayHandle h, const void *names);
ZVPLAY_API int ZVPlayStoplocalrecord(ZVPlayHandle h, uint64_t *beginUs, uint64_t *endUs);
ZVPLAY_API int ZVPlaySwitchRecordFile(ZVPlayHandle h, const char *name, int a, int b);
ZVPLAY_API int ZVPlaySwitchRecordFileV1(ZVPlayHandle h, const ZVPlaySwitchRecordParam *param);
ZVPLAY_API int ZVPlayGetPosImage(ZVPlayHandle h, int64_t a, void *b);
ZVPLAY_API int ZVPlayConvertFileStart(ZVPlayHandle h, const char *source, const char *target, void *user,
                                      ZVPlayProgressCallback progress);
ZVPLAY_API int ZVPlayConvertFileStop(ZVPlayHandle h);
ZVPLAY_API int ZVPlay264ToAviStart(ZVPlayHandle h, const char *source, const char *target, void *user,
                                   ZVPlayProgressCallback progress);
ZVPLAY_API int ZVPlay264ToAviStop(ZVPlayHandle h);
ZVPLAY_API int ZVPlaySetCapturePictureCallback(ZVPlayHandle h, int format,
                                               ZVPlayCapturePictureCallback callback, void *user);
ZVPLAY_API int ZVPlayGetFrameRate(ZVPlayHandle h);
ZVPLAY_API int ZVPlayGetBitRate(ZVPlayHandle h);
ZVPLAY_API int ZVPlayFishSetMode(ZVPlayHandle h, int mode);
ZVPLAY_API int ZVPlayFishControl(ZVPlayHandle h, const void *param);
ZVPLAY_API int ZVPlayClearFrameBuffer(ZVPlayHandle h);
ZVPLAY_API int ZVPlayClearTime(ZVPlayHandle h);
ZVPLAY_API void ZVPlayClearFlagEx(ZVPlayHandle h, int flags);
ZVPLAY_API int ZVPlayRegisterBeforeRenderCallback(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user);
ZVPLAY_API int ZVPlayWindowInZoomStatus(ZVPlayHandle h);
ZVPLAY_API int ZVPlayGetKeyFrameCount(ZVPlayHandle h);
ZVPLAY_API int ZVPlaySeekByKeyFrameIndex(ZVPlayHandle h, int index);
ZVPLAY_API int ZVPlayRegisterSdkwrapperDrawCallback(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user);
ZVPLAY_API int ZVPlayUploadPictureFromMemory(ZVPlayHandle h, const void *data, int size);
ZVPLAY_API int ZVPlayDeletePicture(ZVPlayHandle h, int slot);
ZVPLAY_API int ZVPlaySetColor(ZVPlayHandle h, const float *rgb);
ZVPLAY_API int ZVPlayDrawLine(ZVPlayHandle h, const float *lines, int count);
ZVPLAY_API int ZVPlayDrawRect(ZVPlayHandle h, const float *rects, int count);
ZVPLAY_API int ZVPlayDrawSolidRect(ZVPlayHandle h, const float *rects, int count, float alpha);
ZVPLAY_API int ZVPlayDrawHollowCircle(ZVPlayHandle h, const float *circles, int count);
ZVPLAY_API int ZVPlayDrawText(ZVPlayHandle h, const char *text, const float *rect);
ZVPLAY_API int ZVPlayDrawPicture(ZVPlayHandle h, int slot, const float *rect, float alpha);
ZVPLAY_API int ZVPlayRegisterPictureCallback(ZVPlayHandle h, const ZVPlayPictureCallbackParam *param);
ZVPLAY_API void ZVPlaySetZoomCallback(ZVPlayHandle h, const ZVPlayZoomCallbackParam *param);
ZVPLAY_API int ZVPlayGetFrameInfo(ZVPlayHandle h, ZVPlayFrameInfo *info);
ZVPLAY_API int ZVPlayGetNetFrameInfo(ZVPlayHandle h, ZVPlayFrameInfo *info);
ZVPLAY_API int ZVPlayRegisterManyCallbacks(ZVPlayHandle h, const ZVPlayManyCallbacks *callbacks);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZVPLAY_H */
