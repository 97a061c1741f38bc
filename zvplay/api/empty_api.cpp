// Exports kept for callers of the interface that have no behaviour in this library.
#include "ZVPlay.h"

extern "C" {

// Gives a set of exported names a body that ignores its arguments and answers a fixed number, or
// nothing for the void ones. Two macros generate the definitions, so the lists below need just a
// name and an answer. No handle is looked up and no state is read, so a live handle and a null one
// get the same answer.
#define ZVPLAY_EMPTY_INT(name, value)                                                                        \
    ZVPLAY_API int name(...) {                                                                               \
        return value;                                                                                        \
    }
// With C linkage the parameter list is no part of the exported symbol, so the name alone
// identifies the function.
#define ZVPLAY_EMPTY_VOID(name)                                                                              \
    ZVPLAY_API void name(...) {}

// ZVPlaySetPlayVolume(h, 50) answers -1 even for a live handle, while ZVPlaySetPlayVolume_s(h, 50)
// reaches the instance.
ZVPLAY_EMPTY_INT(ZVPlayCapturePictureBuf, -1)
ZVPLAY_EMPTY_INT(ZVPlayCapturePictureCallUser, -1)
ZVPLAY_EMPTY_INT(ZVPlayDelPlayWnd, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetAudioCaptureInfo, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetCurrentFrameNo, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetImageiBpp, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetLastError, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetListFrameNum, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetMicMute, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetMicPlayVolume, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetPlayVolume, -1)
ZVPLAY_EMPTY_INT(ZVPlayGetTotalFrames, -1)
ZVPLAY_EMPTY_INT(ZVPlayHardwareStretch, -1)
ZVPLAY_EMPTY_INT(ZVPlayImageCallback, -1)
ZVPLAY_EMPTY_INT(ZVPlayOpenPlayFileList, -1)
ZVPLAY_EMPTY_INT(ZVPlayRefreshImage, -1)
ZVPLAY_EMPTY_INT(ZVPlayRegisterDecCallback, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetHardWareDecode, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetMicMute, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetMicPlayVolume, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetMute, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetPlayPicSize, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetPlayVolume, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetPlayVolume_bysoft, -1)
ZVPLAY_EMPTY_INT(ZVPlaySetRenderEffect, -1)

ZVPLAY_EMPTY_INT(ZVPlayGetMute, 0)
ZVPLAY_EMPTY_INT(ZVPlayGetPlayWnd, 0)
ZVPLAY_EMPTY_INT(ZVPlayRePaint, 0)
ZVPLAY_EMPTY_INT(ZVShowWaterMark, 0)

ZVPLAY_EMPTY_VOID(ZVPlaySetRenderStatus)
ZVPLAY_EMPTY_VOID(ZVUseWaterMarkDecorder)

} // extern "C"
