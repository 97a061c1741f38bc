// Per-instance exports: each is a call of one slot of the instance behind the handle.
// A null or unknown handle answers -1 (0 for ZVPlayGetCurPlayedTime, ZVPlayGetMute_s and
// ZVPlayGetKeyFrameCount; false for ZVPlayWindowInZoomStatus).
#include "ZVPlay.h"

#include "api/guard.h"

#include <cstring>

using namespace zvplay;

extern "C" {

// Carries C calls to methods of CPlayInstance. An export hands withInstance its own name, the
// handle, a fallback answer and a lambda; withInstance looks the handle up, runs the lambda on the
// instance found and returns its result. The same path turns a thrown exception into a diagnostic
// line plus the fallback, so the answer alone does not tell a failed lookup from an exception. The
// lambdas capture by reference, which holds because they run before withInstance returns. Later
// exports also check pointers, fill parameter blocks or copy results out around that call.
ZVPLAY_API int ZVPlaySetNetPlayBufNum(ZVPlayHandle h, int n) {
    return withInstance("ZVPlaySetNetPlayBufNum", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetNetPlayBufNum(n); });
}

ZVPLAY_API int ZVPlayGetNetPlayBufNum(ZVPlayHandle h) {
    return withInstance("ZVPlayGetNetPlayBufNum", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetNetPlayBufNum(); });
}

ZVPLAY_API int ZVPlaySetPlayWnd(ZVPlayHandle h, ZVPlayWindow window) {
    return withInstance("ZVPlaySetPlayWnd", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetPlayWnd(window); });
}

// param goes through without a null test, so what null means is decided by SetPlayWndEx.
// ZVPlayStartlocalrecordFileEx differs: it refuses null before the lookup.
ZVPLAY_API int ZVPlaySetPlayWndEx(ZVPlayHandle h, ZVPlayWindow window, const ZVPlayWndParam *param) {
    return withInstance("ZVPlaySetPlayWndEx", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetPlayWndEx(window, param); });
}

ZVPLAY_API int ZVPlayStartPlay(ZVPlayHandle h) {
    return withInstance("ZVPlayStartPlay", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.StartPlay(); });
}

ZVPLAY_API int ZVPlayStopPlay(ZVPlayHandle h) {
    return withInstance("ZVPlayStopPlay", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.StopPlay(); });
}

ZVPLAY_API int ZVPlayInputNetFrame(ZVPlayHandle h, const void *frame, int size) {
    return withInstance("ZVPlayInputNetFrame", h, int(-1), [&](CPlayInstance &play) -> int {
        // The C signature takes untyped memory while the slot takes bytes, hence the cast. A null
        // frame and a zero or negative size are passed on as they are.
        return play.InputNetFrame(static_cast<const uint8_t *>(frame), size);
    });
}

// enable reaches the slot as the int it came as, so a 2 stays a 2. ZVPlaySetMute_s, in contrast,
// folds its flag to a bool first.
ZVPLAY_API int ZVPlaySetCushionRange(ZVPlayHandle h, int enable, int ms) {
    return withInstance("ZVPlaySetCushionRange", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetCushionRange(enable, ms); });
}

ZVPLAY_API int ZVPlaySetCallbackMessage(ZVPlayHandle h, ZVPlayWindow window, int message, void *user) {
    return withInstance("ZVPlaySetCallbackMessage", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.SetCallbackMessage(window, message, user);
    });
}

// user is not read here, just handed over beside the callback. A null callback is passed on too,
// unlike in ZVPlayRegisterSetAudioDbCallback.
ZVPLAY_API int ZVPlaySetCallbackMessageEx(ZVPlayHandle h, ZVPlayMessageCallback callback, void *user) {
    return withInstance("ZVPlaySetCallbackMessageEx", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.SetCallbackMessageEx(callback, user);
    });
}

// Has a slot of its own although the callback type is the same as in ZVPlaySetCallbackMessageEx,
// so the compiler will not notice if the two slots are mixed up.
ZVPLAY_API int ZVPlaySetCrossDayCallbackMessageEx(ZVPlayHandle h, ZVPlayMessageCallback callback,
                                                  void *user) {
    return withInstance("ZVPlaySetCrossDayCallbackMessageEx", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.SetCrossDayCallbackMessageEx(callback, user);
    });
}

// Shares the SetPlayMode slot with ZVPlaySetPlayModeEx and fixes the second argument at 0.
// ZVPlaySetPlayMode(h, 2) and ZVPlaySetPlayModeEx(h, 2, 0) therefore differ just in the name a
// diagnostic line would show, and a change to the slot affects both.
ZVPLAY_API int ZVPlaySetPlayMode(ZVPlayHandle h, int mode) {
    return withInstance("ZVPlaySetPlayMode", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetPlayMode(mode, 0); });
}

ZVPLAY_API int ZVPlaySetPlayModeEx(ZVPlayHandle h, int mode, int extra) {
    return withInstance("ZVPlaySetPlayModeEx", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetPlayMode(mode, extra); });
}

ZVPLAY_API int ZVPlayGetPlayMode(ZVPlayHandle h) {
    return withInstance("ZVPlayGetPlayMode", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetPlayMode(); });
}

// With an unknown handle the lambda does not run, so width and height keep whatever they held;
// check the answer before using them. ZVPlayGetPlayFileTimeRange behaves differently and writes
// zeros in that case.
ZVPLAY_API int ZVPlayGetPlayPicSize(ZVPlayHandle h, int *width, int *height) {
    return withInstance("ZVPlayGetPlayPicSize", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetPlayPicSize(width, height); });
}

ZVPLAY_API int ZVPlayCapturePicture(ZVPlayHandle h, const char *path) {
    return withInstance("ZVPlayCapturePicture", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.CapturePicture(path); });
}

ZVPLAY_API int ZVPlayCapturePictureToBuf(ZVPlayHandle h, ZVPlayPictureBufCallback callback, void *user,
                                         int format) {
    return withInstance("ZVPlayCapturePictureToBuf", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.CapturePictureToBuf(callback, user, format);
    });
}

ZVPLAY_API int ZVPlayCapturePictureEx(ZVPlayHandle h, const char **path) {
    return withInstance("ZVPlayCapturePictureEx", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.CapturePictureEx(path); });
}

ZVPLAY_API int64_t ZVPlayGetCurPlayedTime(ZVPlayHandle h) {
    // The fallback sets the return type of the whole withInstance call. With a plain 0 it would be
    // int, and a time above 2147483647 would be narrowed on its way out, so the 64-bit cast has to
    // stay.
    return withInstance("ZVPlayGetCurPlayedTime", h, int64_t(int64_t(0)),
                        [&](CPlayInstance &play) -> int64_t { return play.GetCurPlayedTime(); });
}

// timeUs is unsigned, so a caller that passes -1 hands the slot 18446744073709551615. No range is
// checked here.
ZVPLAY_API int ZVPlaySetCurPlayedTime(ZVPlayHandle h, uint64_t timeUs) {
    return withInstance("ZVPlaySetCurPlayedTime", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetCurPlayedTime(timeUs); });
}

// Calls a separate slot rather than SetCurPlayedTime with an option, so a change made in one of
// the two exports does not carry over to the other.
ZVPLAY_API int ZVPlaySetCurPlayedTimeEX(ZVPlayHandle h, uint64_t timeUs) {
    return withInstance("ZVPlaySetCurPlayedTimeEX", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetCurPlayedTimeEX(timeUs); });
}

ZVPLAY_API int ZVPlayOpenSound(ZVPlayHandle h) {
    return withInstance("ZVPlayOpenSound", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.OpenSound(); });
}

ZVPLAY_API int ZVPlayCloseSound(ZVPlayHandle h) {
    return withInstance("ZVPlayCloseSound", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.CloseSound(); });
}

// The value goes to the slot unclamped. The suffix matters to callers: the export without _s has
// an empty body and answers -1.
ZVPLAY_API int ZVPlaySetPlayVolume_s(ZVPlayHandle h, int volume) {
    return withInstance("ZVPlaySetPlayVolume_s", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetPlayVolume(volume); });
}

ZVPLAY_API int ZVPlayGetPlayVolume_s(ZVPlayHandle h) {
    return withInstance("ZVPlayGetPlayVolume_s", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetPlayVolume(); });
}

ZVPLAY_API int ZVPlaySetMute_s(ZVPlayHandle h, int mute) {
    // Folds the C int to a bool: 0 gives false, while 1, 2 and -1 all give true.
    return withInstance("ZVPlaySetMute_s", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetMute(mute != 0); });
}

// The fallback is 0, so a caller cannot tell an unknown handle from an instance whose GetMute
// answers 0.
ZVPLAY_API int ZVPlayGetMute_s(ZVPlayHandle h) {
    return withInstance("ZVPlayGetMute_s", h, int(0),
                        [&](CPlayInstance &play) -> int { return play.GetMute(); });
}

// The third argument is unnamed and dropped: the slot gets nullptr in its place whatever the
// caller passed. Just path and y have an effect.
ZVPLAY_API int ZVPlayOpenPlayFile(ZVPlayHandle h, const char *path, const void *, int y) {
    return withInstance("ZVPlayOpenPlayFile", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.OpenPlayFile(path, nullptr, y); });
}

ZVPLAY_API int ZVPlayNewOpenPlayFileListExV1(ZVPlayHandle h, const ZVPlayFileList *list) {
    return withInstance("ZVPlayNewOpenPlayFileListExV1", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.NewOpenPlayFileListExV1(list); });
}

// list is untyped, so the compiler cannot catch a wrong structure; it has to match what
// NewOpenPlayFileListEx reads. ZVPlayNewOpenPlayFileListExV1 takes a typed ZVPlayFileList and goes
// to a different slot.
ZVPLAY_API int ZVPlayNewOpenPlayFileListEx(ZVPlayHandle h, const void *list) {
    return withInstance("ZVPlayNewOpenPlayFileListEx", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.NewOpenPlayFileListEx(list); });
}

// items is untyped and carries no length of its own, so count is the one statement of its size.
// Neither is checked before the slot gets them.
ZVPLAY_API int ZVPlayOpenPlayFileListEx(ZVPlayHandle h, const void *items, int count) {
    return withInstance("ZVPlayOpenPlayFileListEx", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.OpenPlayFileListEx(items, count); });
}

ZVPLAY_API int ZVPlayClosePlayFile(ZVPlayHandle h) {
    return withInstance("ZVPlayClosePlayFile", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.ClosePlayFile(); });
}

// Uses the same slot as ZVPlayStartDualTalk but passes the caller's own block, null included. The
// other export builds a local block from 16 bytes, so from there the slot gets a non-null pointer.
ZVPLAY_API int ZVPlayStartDualTalk_V1(ZVPlayHandle h, const ZVPlayDualTalkParam *param) {
    return withInstance("ZVPlayStartDualTalk_V1", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.StartDualTalk(param); });
}

ZVPLAY_API int ZVPlayStopDualTalk(ZVPlayHandle h) {
    return withInstance("ZVPlayStopDualTalk", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.StopDualTalk(); });
}

ZVPLAY_API int ZVPlayRegisterSetDualCallback(ZVPlayHandle h, ZVPlayTalkCallback callback, void *user) {
    return withInstance("ZVPlayRegisterSetDualCallback", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.RegisterSetDualCallback(callback, user);
    });
}

ZVPLAY_API int ZVPlaySendDualTalkData(ZVPlayHandle h, const void *data, int length) {
    return withInstance("ZVPlaySendDualTalkData", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SendDualTalkData(data, length); });
}

ZVPLAY_API int ZVPlaySetOsdString(ZVPlayHandle h, int index, const void *osd) {
    return withInstance("ZVPlaySetOsdString", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetOsdString(index, osd); });
}

ZVPLAY_API int ZVPlayRemoveOsdstring(ZVPlayHandle h, int index) {
    return withInstance("ZVPlayRemoveOsdstring", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.RemoveOsdString(index); });
}

// No size travels with records, so the caller must supply room for as much as GetAllOsdString may
// write.
ZVPLAY_API int ZVPlayGetAllOsdstring(ZVPlayHandle h, void *records, void *used) {
    return withInstance("ZVPlayGetAllOsdstring", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetAllOsdString(records, used); });
}

// Same slot as ZVPlayRegisterDrawFun_s, with extra fixed at 0. Both exports therefore act on the
// same registration slot, not on two independent ones.
ZVPLAY_API int ZVPlayRegisterDrawFun(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user) {
    return withInstance("ZVPlayRegisterDrawFun", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.RegisterDrawFun(callback, user, 0); });
}

ZVPLAY_API int ZVPlayRegisterDrawFun_s(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user, int extra) {
    return withInstance("ZVPlayRegisterDrawFun_s", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.RegisterDrawFun(callback, user, extra);
    });
}

// The order is left, right, top, bottom, not the left, top, right, bottom of a Windows RECT. All
// four are ints, so a mix-up compiles without complaint: a 640 by 480 area at the origin is 0,
// 640, 0, 480.
ZVPLAY_API int ZVPlayAdjustViewArea(ZVPlayHandle h, int left, int right, int top, int bottom) {
    return withInstance("ZVPlayAdjustViewArea", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.AdjustViewArea(left, right, top, bottom);
    });
}

ZVPLAY_API int ZVPlayStartlocalrecordFileEx(ZVPlayHandle h, const ZVPlayRecordParam *param) {
    // Refused before the lookup, so a null param answers -1 even for a live handle, and the slot
    // gets a non-null param from this export.
    if (!param)
        return -1;
    return withInstance("ZVPlayStartlocalrecordFileEx", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.StartLocalRecordFileEx(param); });
}

ZVPLAY_API int ZVPlayGetPosImage(ZVPlayHandle h, int64_t a, void *b) {
    // The slot takes three arguments but the C signature offers two; the middle one is nullptr on
    // each call made from here.
    return withInstance("ZVPlayGetPosImage", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetPosImage(a, nullptr, b); });
}

// user stands before progress, the reverse of registering exports such as ZVPlayRegisterDrawFun.
// ZVPlay264ToAviStart forwards here, so a change to this body changes that export as well.
ZVPLAY_API int ZVPlayConvertFileStart(ZVPlayHandle h, const char *source, const char *target, void *user,
                                      ZVPlayProgressCallback progress) {
    return withInstance("ZVPlayConvertFileStart", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.ConvertFileStart(source, target, user, progress);
    });
}

ZVPLAY_API int ZVPlayConvertFileStop(ZVPlayHandle h) {
    return withInstance("ZVPlayConvertFileStop", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.ConvertFileStop(); });
}

ZVPLAY_API int ZVPlaySetCapturePictureCallback(ZVPlayHandle h, int format,
                                               ZVPlayCapturePictureCallback callback, void *user) {
    return withInstance("ZVPlaySetCapturePictureCallback", h, int(-1), [&](CPlayInstance &play) -> int {
        // The export takes format first and the slot takes it last, so the arguments are reordered
        // here. ZVPlayCapturePictureToBuf needs no such step, because its C signature already ends
        // with format.
        return play.SetCapturePictureCallback(callback, user, format);
    });
}

ZVPLAY_API int ZVPlayGetFrameRate(ZVPlayHandle h) {
    return withInstance("ZVPlayGetFrameRate", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetFrameRate(); });
}

ZVPLAY_API int ZVPlayGetBitRate(ZVPlayHandle h) {
    return withInstance("ZVPlayGetBitRate", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.GetBitRate(); });
}

ZVPLAY_API int ZVPlayFishSetMode(ZVPlayHandle h, int mode) {
    return withInstance("ZVPlayFishSetMode", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.FishSetMode(mode); });
}

// param is untyped and goes on as it came, so a wrong structure shows up neither at compile time
// nor here.
ZVPLAY_API int ZVPlayFishControl(ZVPlayHandle h, const void *param) {
    return withInstance("ZVPlayFishControl", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.FishControl(param); });
}

ZVPLAY_API int ZVPlayClearFrameBuffer(ZVPlayHandle h) {
    return withInstance("ZVPlayClearFrameBuffer", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.ClearFrameBuffer(); });
}

ZVPLAY_API int ZVPlayClearTime(ZVPlayHandle h) {
    return withInstance("ZVPlayClearTime", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.ClearTime(); });
}

ZVPLAY_API int ZVPlayRegisterBeforeRenderCallback(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user) {
    return withInstance("ZVPlayRegisterBeforeRenderCallback", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.RegisterBeforeRenderCallback(callback, user);
    });
}

ZVPLAY_API int ZVPlayWindowInZoomStatus(ZVPlayHandle h) {
    // The slot's result is turned into exactly 1 or 0 for C callers. The fallback 0 means an
    // unknown handle reads the same as a window that is not zoomed.
    return withInstance("ZVPlayWindowInZoomStatus", h, int(0),
                        [&](CPlayInstance &play) -> int { return play.WindowInZoomStatus() ? 1 : 0; });
}

// The fallback is 0 rather than -1, so a caller that loops from 0 up to the count makes no pass
// for an unknown handle.
ZVPLAY_API int ZVPlayGetKeyFrameCount(ZVPlayHandle h) {
    return withInstance("ZVPlayGetKeyFrameCount", h, int(0),
                        [&](CPlayInstance &play) -> int { return play.GetKeyFrameCount(); });
}

// index is not compared with ZVPlayGetKeyFrameCount here; a negative or too large one reaches the
// slot unchanged.
ZVPLAY_API int ZVPlaySeekByKeyFrameIndex(ZVPlayHandle h, int index) {
    return withInstance("ZVPlaySeekByKeyFrameIndex", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SeekByKeyFrameIndex(index); });
}

ZVPLAY_API int ZVPlayRegisterSdkwrapperDrawCallback(ZVPlayHandle h, ZVPlayDrawCallback callback, void *user) {
    return withInstance("ZVPlayRegisterSdkwrapperDrawCallback", h, int(-1), [&](CPlayInstance &play) -> int {
        return play.RegisterSdkwrapperDrawCallback(callback, user);
    });
}

ZVPLAY_API int ZVPlayUploadPictureFromMemory(ZVPlayHandle h, const void *data, int size) {
    return withInstance("ZVPlayUploadPictureFromMemory", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.UploadPictureFromMemory(data, size); });
}

ZVPLAY_API int ZVPlayDeletePicture(ZVPlayHandle h, int slot) {
    return withInstance("ZVPlayDeletePicture", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.DeletePicture(slot); });
}

ZVPLAY_API int ZVPlaySetColor(ZVPlayHandle h, const float *rgb) {
    return withInstance("ZVPlaySetColor", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.SetColor(rgb); });
}

// lines and count are passed on without being checked against each other, so the caller's array
// has to cover what count claims. The same holds for the rectangle and circle exports below.
ZVPLAY_API int ZVPlayDrawLine(ZVPlayHandle h, const float *lines, int count) {
    return withInstance("ZVPlayDrawLine", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.DrawLine(lines, count); });
}

ZVPLAY_API int ZVPlayDrawRect(ZVPlayHandle h, const float *rects, int count) {
    return withInstance("ZVPlayDrawRect", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.DrawRect(rects, count); });
}

ZVPLAY_API int ZVPlayDrawSolidRect(ZVPlayHandle h, const float *rects, int count, float alpha) {
    return withInstance("ZVPlayDrawSolidRect", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.DrawSolidRect(rects, count, alpha); });
}

ZVPLAY_API int ZVPlayDrawHollowCircle(ZVPlayHandle h, const float *circles, int count) {
    return withInstance("ZVPlayDrawHollowCircle", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.DrawHollowCircle(circles, count); });
}

ZVPLAY_API int ZVPlayDrawText(ZVPlayHandle h, const char *text, const float *rect) {
    return withInstance("ZVPlayDrawText", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.DrawText(text, rect); });
}

// slot is an argument of the picture call, as in ZVPlayDeletePicture, and has nothing to do with
// the callable that withInstance names slot.
ZVPLAY_API int ZVPlayDrawPicture(ZVPlayHandle h, int slot, const float *rect, float alpha) {
    return withInstance("ZVPlayDrawPicture", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.DrawPicture(slot, rect, alpha); });
}

ZVPLAY_API int ZVPlayRegisterPictureCallback(ZVPlayHandle h, const ZVPlayPictureCallbackParam *param) {
    return withInstance("ZVPlayRegisterPictureCallback", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.RegisterPictureCallback(param); });
}

ZVPLAY_API int ZVPlayRegisterManyCallbacks(ZVPlayHandle h, const ZVPlayManyCallbacks *callbacks) {
    return withInstance("ZVPlayRegisterManyCallbacks", h, int(-1),
                        [&](CPlayInstance &play) -> int { return play.RegisterManyCallbacks(callbacks); });
}

// ---- Exports that check or reshape their arguments ----

ZVPLAY_API int ZVPlayGetFrameInfo(ZVPlayHandle h, ZVPlayFrameInfo *info) {
    // Answers -1 before any lookup, so the slot gets a non-null info from this export.
    if (!info)
        return -1;
    // The bare -1 makes the return type int, which is why this lambda needs no written return
    // type; whatever it returns must convert to int.
    return withInstance("ZVPlayGetFrameInfo", h, -1,
                        [&](CPlayInstance &play) { return play.GetFrameInfo(info); });
}

ZVPLAY_API int ZVPlayGetNetFrameInfo(ZVPlayHandle h, ZVPlayFrameInfo *info) {
    if (!info)
        return -1;
    return withInstance("ZVPlayGetNetFrameInfo", h, -1,
                        [&](CPlayInstance &play) { return play.GetNetFrameInfo(info); });
}

ZVPLAY_API int ZVPlayRegisterSetAudioDbCallback(ZVPlayHandle h, ZVPlayAudioDbCallback callback, void *user) {
    // A null user is refused along with a null callback, which is stricter than the other
    // registering exports. A null callback never gets to the slot from here, so this export cannot
    // be used to clear a registration.
    if (!callback || !user)
        return -1;
    return withInstance("ZVPlayRegisterSetAudioDbCallback", h, -1,
                        [&](CPlayInstance &play) { return play.RegisterSetAudioDbCallback(callback, user); });
}

// The C signature returns nothing, so both the slot's answer and the -1 fallback are dropped. An
// exception still leaves a diagnostic line, but withInstance writes none for an unknown handle.
ZVPLAY_API void ZVPlayRenderActualProportion(ZVPlayHandle h, int mode) {
    withInstance("ZVPlayRenderActualProportion", h, -1,
                 [&](CPlayInstance &play) { return play.RenderActualProportion(mode); });
}

ZVPLAY_API void ZVPlayClearFlagEx(ZVPlayHandle h, int flags) {
    withInstance("ZVPlayClearFlagEx", h, -1, [&](CPlayInstance &play) { return play.ClearFlagEx(flags); });
}

ZVPLAY_API void ZVPlaySetZoomCallback(ZVPlayHandle h, const ZVPlayZoomCallbackParam *param) {
    // Null means that nothing is called, so it does not clear an earlier callback.
    if (!param)
        return;
    withInstance("ZVPlaySetZoomCallback", h, -1,
                 [&](CPlayInstance &play) { return play.SetZoomCallback(param); });
}

ZVPLAY_API int ZVPlayAddSyncPlayInstance(ZVPlayHandle h, ZVPlayHandle member) {
    return withInstance("ZVPlayAddSyncPlayInstance", h, -1, [&](CPlayInstance &play) {
        // Only a live instance of ours becomes a member; the group checks its type.
        auto ref = instanceHandles().find(member);
        // &*ref turns the lookup result into the plain pointer the slot takes, and ref stays in
        // scope until the slot has returned. An unknown h answers -1 earlier, before member is
        // looked up at all.
        return ref ? play.AddSyncPlayInstance(&*ref) : -1;
    });
}

// member must still resolve, so a handle already destroyed answers -1. No call is needed before a
// destroy, because ZVPlayDestroyPlayInstance takes the instance out of its group through
// LeaveSyncGroup.
ZVPLAY_API int ZVPlayDelSyncPlayInstance(ZVPlayHandle h, ZVPlayHandle member) {
    return withInstance("ZVPlayDelSyncPlayInstance", h, -1, [&](CPlayInstance &play) {
        auto ref = instanceHandles().find(member);
        return ref ? play.DelSyncPlayInstance(&*ref) : -1;
    });
}

ZVPLAY_API int ZVPlayGetPlayFileTimeRange(ZVPlayHandle h, uint64_t *beginUs, uint64_t *endUs) {
    // The locals start at 0 because the lambda does not run for an unknown handle: the caller then
    // gets -1 with 0 and 0 instead of indeterminate values. They also let either output pointer be
    // null, since the slot writes to the locals and not through the caller's pointers.
    uint64_t begin = 0, end = 0;
    const int r = withInstance("ZVPlayGetPlayFileTimeRange", h, -1,
                               [&](CPlayInstance &play) { return play.GetPlayFileTimeRange(&begin, &end); });
    // Copied whatever the slot answered: a failing slot leaves zeros.
    if (beginUs)
        *beginUs = begin;
    if (endUs)
        *endUs = end;
    return r;
}

ZVPLAY_API int ZVPlayStoplocalrecord(ZVPlayHandle h, uint64_t *beginUs, uint64_t *endUs) {
    // Local results keep the stop independent of the output pointers: with both null the slot is
    // still called and just the times are lost. For an unknown handle the caller gets -1 and two
    // zeros.
    uint64_t begin = 0, end = 0;
    const int r = withInstance("ZVPlayStoplocalrecord", h, -1,
                               [&](CPlayInstance &play) { return play.StopLocalRecord(&begin, &end); });
    if (beginUs)
        *beginUs = begin;
    if (endUs)
        *endUs = end;
    return r;
}

ZVPLAY_API int ZVPlayStartlocalrecord(ZVPlayHandle h, const char *name, int a, int b) {
    ZVPlayLocalRecordParam block;
    // Clears the whole block first, so any field not set below reaches the slot as 0 instead of
    // stack contents.
    std::memset(&block, 0, sizeof block);
    // Just the pointer is stored; the text stays the caller's and has to remain valid for the
    // length of the call.
    block.path = name;
    block.notRead = a;
    block.decodeSide = b;
    // block lives on this stack frame, so StartLocalRecord must not keep its address after it
    // returns.
    return withInstance("ZVPlayStartlocalrecord", h, -1,
                        [&](CPlayInstance &play) { return play.StartLocalRecord(&block); });
}

// Takes a block the caller has filled and uses the same slot as ZVPlayStartlocalrecord, which
// builds one from three arguments. Unlike there, null is possible and is refused.
ZVPLAY_API int ZVPlayStartlocalrecordFile(ZVPlayHandle h, const ZVPlayLocalRecordParam *param) {
    if (!param)
        return -1;
    return withInstance("ZVPlayStartlocalrecordFile", h, -1,
                        [&](CPlayInstance &play) { return play.StartLocalRecord(param); });
}

ZVPLAY_API int ZVPlayCreatePicbylocalFile(ZVPlayHandle h, const void *names) {
    if (!names)
        return -1;
    return withInstance("ZVPlayCreatePicbylocalFile", h, -1,
                        [&](CPlayInstance &play) { return play.CreatePicByLocalFile(names); });
}

ZVPLAY_API int ZVPlaySwitchRecordFile(ZVPlayHandle h, const char *name, int a, int b) {
    ZVPlaySwitchRecordParam block;
    // Zeroed for the same reason as in ZVPlayStartlocalrecord: a field added to the structure
    // later arrives as 0 until it is set here.
    std::memset(&block, 0, sizeof block);
    block.path = name;
    block.value8 = a;
    block.value12 = b;
    return withInstance("ZVPlaySwitchRecordFile", h, -1,
                        [&](CPlayInstance &play) { return play.SwitchRecordFile(&block); });
}

// Same slot as ZVPlaySwitchRecordFile, but param is the caller's and is not tested, so from here
// SwitchRecordFile can receive null.
ZVPLAY_API int ZVPlaySwitchRecordFileV1(ZVPlayHandle h, const ZVPlaySwitchRecordParam *param) {
    return withInstance("ZVPlaySwitchRecordFileV1", h, -1,
                        [&](CPlayInstance &play) { return play.SwitchRecordFile(param); });
}

// Reads p as four 32-bit values, 16 bytes in all, and lays them over the start of the larger
// parameter block. Whatever lies beyond byte 16 stays 0.
ZVPLAY_API int ZVPlayStartDualTalk(ZVPlayHandle h, const int32_t *p) {
    ZVPlayDualTalkParam block;
    std::memset(&block, 0, sizeof block);
    // Null p is accepted: the copy is skipped and the slot gets an all-zero block. A non-null p
    // must point to at least 16 readable bytes.
    if (p)
        std::memcpy(&block, p, 16);
    return withInstance("ZVPlayStartDualTalk", h, -1,
                        [&](CPlayInstance &play) { return play.StartDualTalk(&block); });
}

ZVPLAY_API int ZVPlay264ToAviStart(ZVPlayHandle h, const char *source, const char *target, void *user,
                                   ZVPlayProgressCallback progress) {
    // Forwards to the export, not to the slot, so a diagnostic line from this call carries the
    // name ZVPlayConvertFileStart.
    return ZVPlayConvertFileStart(h, source, target, user, progress);
}

ZVPLAY_API int ZVPlay264ToAviStop(ZVPlayHandle h) {
    return ZVPlayConvertFileStop(h);
}

} // extern "C"
