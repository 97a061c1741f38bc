// Exports kept for callers of the interface that have no behaviour in this library.
#include "ZVNet.h"

extern "C" {

// The bare ellipsis accepts whatever arguments a caller passes, and none are read. With C linkage
// the exported name carries no parameter types, so callers that declare a full parameter list can
// still link to it.
#define ZVNET_EMPTY_VOID(name)                                                                               \
    ZVNET_API void name(...) {}
// Works like the void form, but answers with the fixed value given at each use.
#define ZVNET_EMPTY_INT(name, value)                                                                         \
    ZVNET_API int name(...) {                                                                                \
        return value;                                                                                        \
    }

// These return nothing, so a caller gets no sign that the call had no effect.
ZVNET_EMPTY_VOID(ZVNetAlarmSubscribe)
ZVNET_EMPTY_VOID(ZVNetHttpReqDev)
ZVNET_EMPTY_VOID(ZVNetHttpReqDevStop)
ZVNET_EMPTY_VOID(ZVNetInitLX2PPath)
ZVNET_EMPTY_VOID(ZVNetP2PEnterBackgroundDestroy)
ZVNET_EMPTY_VOID(ZVNetReplayIFrameData)
ZVNET_EMPTY_VOID(ZVNetReplayRecordData)
ZVNET_EMPTY_VOID(ZVNetReposIFrameData)
ZVNET_EMPTY_VOID(ZVNetReposRecordData)
ZVNET_EMPTY_VOID(ZVNetReqRecordPlayCtrol)
ZVNET_EMPTY_VOID(ZVNetReverseRecordData)
ZVNET_EMPTY_VOID(ZVNetSetEncription)
ZVNET_EMPTY_VOID(ZVNetStopCaptureIFrame)
ZVNET_EMPTY_VOID(ZVNetStopDownloadPicture)
ZVNET_EMPTY_VOID(ZVNetStopDownloadRecord)
ZVNET_EMPTY_VOID(ZVNetStopP2PTunnel)

ZVNET_EMPTY_INT(ZVNetExportBackup, 0)
ZVNET_EMPTY_INT(ZVNetForceIFrame, 0)
ZVNET_EMPTY_INT(ZVNetGetPreviewBitRate, 0)
ZVNET_EMPTY_INT(ZVNetHttpReqDevStart, 0)
ZVNET_EMPTY_INT(ZVNetRemoteParamImport, 0)
ZVNET_EMPTY_INT(ZVNetSetDevInfo, 0)
ZVNET_EMPTY_INT(ZVNetStartCaptureIFrame, 0)
ZVNET_EMPTY_INT(ZVNetStartDownloadPictureEx, 0)
ZVNET_EMPTY_INT(ZVNetStartDownloadRecord, 0)
ZVNET_EMPTY_INT(ZVNetStartDownloadRecordEx, 0)
ZVNET_EMPTY_INT(ZVNetStartNewDownloadRecordEx, 0)
ZVNET_API void *ZVNetStartP2PTunnel(...) {
    // Written out because the macro returns int, while a caller of this export expects a
    // full-width null pointer.
    return nullptr;
}

// This group answers -1 instead of 0, so keep an export in its group: a caller may tell the two
// values apart.
ZVNET_EMPTY_INT(ZVNetPausePreview, -1)
ZVNET_EMPTY_INT(ZVNetPauseRecordPlay, -1)
ZVNET_EMPTY_INT(ZVNetRegisterP2PProcessCallback, -1)
ZVNET_EMPTY_INT(ZVNetResumePreview, -1)
ZVNET_EMPTY_INT(ZVNetResumeRecordPlay, -1)

} // extern "C"
