/*
 * Answers each slot for the classes that don't offer it. No body here reads its arguments, writes
 * through a pointer, keeps a callback or touches type_, so a call that falls through to a default
 * has no effect beyond its return value. A derived class changes a slot by overriding it, as
 * CDualTalk and CSyncPlay do for the few they need. The defaults share no state and depend on no
 * order of calls.
 */
#include "instance/play_instance.h"

// The default answers: -1, but 0 for slots 16 and 65, nothing for 19 and 85, false for
// 45, 46 and 64.
CPlayInstance::~CPlayInstance() = default;

int CPlayInstance::SetNetPlayBufNum(int) {
    return -1;
}
int CPlayInstance::SetPlayWnd(ZVPlayWindow) {
    return -1;
}
// CDualTalk keeps this answer: talk is started through StartDualTalk, not here.
int CPlayInstance::StartPlay() {
    return -1;
}
int CPlayInstance::StopPlay() {
    return -1;
}
// CSyncPlay keeps this answer, so a frame given to the group itself is refused.
int CPlayInstance::InputNetFrame(const uint8_t *, int) {
    return -1;
}
int CPlayInstance::SetCushionRange(int, int) {
    return -1;
}
int CPlayInstance::SetCallbackMessage(ZVPlayWindow, int, void *) {
    return -1;
}
int CPlayInstance::SetCallbackMessageEx(ZVPlayMessageCallback, void *) {
    return -1;
}
int CPlayInstance::SetCrossDayCallbackMessageEx(ZVPlayMessageCallback, void *) {
    return -1;
}
int CPlayInstance::SetPlayMode(int, int) {
    return -1;
}
int CPlayInstance::GetPlayMode() {
    return -1;
}
// Neither size is written, so the caller's variables keep what they held; the return value has to
// be checked before they are used.
int CPlayInstance::GetPlayPicSize(int *, int *) {
    return -1;
}
int CPlayInstance::CapturePicture(const char *) {
    return -1;
}
int CPlayInstance::CapturePictureToBuf(ZVPlayPictureBufCallback, void *, int) {
    return -1;
}
int CPlayInstance::CapturePictureEx(const char **) {
    return -1;
}
// A stopped CSyncPlay returns 0 as well, so the value alone doesn't tell a class without a play
// time from one that isn't playing.
int64_t CPlayInstance::GetCurPlayedTime() {
    return 0;
}
int CPlayInstance::SetCurPlayedTime(uint64_t) {
    return -1;
}
int CPlayInstance::SetCurPlayedTimeEX(uint64_t) {
    return -1;
}
// A virtual function that isn't pure needs a body even when nothing calls it, or the program won't
// link.
void CPlayInstance::ReservedSlot19() {}
int CPlayInstance::OpenSound() {
    return -1;
}
int CPlayInstance::CloseSound() {
    return -1;
}
int CPlayInstance::SetPlayVolume(int) {
    return -1;
}
int CPlayInstance::GetPlayVolume() {
    return -1;
}
int CPlayInstance::SetMute(bool) {
    return -1;
}
// The result is an int and not a bool, so -1 can be told from 0 and 1. A caller that only tests
// for non-zero would take -1 for muted.
int CPlayInstance::GetMute() {
    return -1;
}
int CPlayInstance::OpenPlayFile(const char *, const char *, int) {
    return -1;
}
int CPlayInstance::NewOpenPlayFileListExV1(const ZVPlayFileList *) {
    return -1;
}
int CPlayInstance::NewOpenPlayFileListEx(const void *) {
    return -1;
}
int CPlayInstance::OpenPlayFileListEx(const void *, int) {
    return -1;
}
int CPlayInstance::ClosePlayFile() {
    return -1;
}
int CPlayInstance::GetPlayFileTimeRange(uint64_t *, uint64_t *) {
    return -1;
}
int CPlayInstance::StartDualTalk(const ZVPlayDualTalkParam *) {
    return -1;
}
int CPlayInstance::StopDualTalk() {
    return -1;
}
int CPlayInstance::RegisterSetDualCallback(ZVPlayTalkCallback, void *) {
    return -1;
}
// CDualTalk also answers -1 for null or empty data, so the code alone doesn't show whether the
// class lacks the slot or refused the call.
int CPlayInstance::SendDualTalkData(const void *, int) {
    return -1;
}
int CPlayInstance::AddSyncPlayInstance(CPlayInstance *) {
    return -1;
}
int CPlayInstance::DelSyncPlayInstance(CPlayInstance *) {
    return -1;
}
int CPlayInstance::SetOsdString(int, const void *) {
    return -1;
}
int CPlayInstance::RemoveOsdString(int) {
    return -1;
}
int CPlayInstance::GetAllOsdString(void *, void *) {
    return -1;
}
int CPlayInstance::RegisterDrawFun(ZVPlayDrawCallback, void *, int) {
    return -1;
}
int CPlayInstance::AdjustViewArea(int, int, int, int) {
    return -1;
}
int CPlayInstance::ReservedSlot43() {
    return -1;
}
int CPlayInstance::RenderActualProportion(int) {
    return -1;
}
// -1 would be no use here: converted to bool it becomes true.
bool CPlayInstance::ReservedSlot45() {
    return false;
}
bool CPlayInstance::ReservedSlot46() {
    return false;
}
int CPlayInstance::StartLocalRecord(const ZVPlayLocalRecordParam *) {
    return -1;
}
int CPlayInstance::StartLocalRecordFileEx(const ZVPlayRecordParam *) {
    return -1;
}
int CPlayInstance::CreatePicByLocalFile(const void *) {
    return -1;
}
int CPlayInstance::StopLocalRecord(uint64_t *, uint64_t *) {
    return -1;
}
int CPlayInstance::SwitchRecordFile(const ZVPlaySwitchRecordParam *) {
    return -1;
}
int CPlayInstance::GetPosImage(int64_t, void *, void *) {
    return -1;
}
// The progress callback is not called, so a caller mustn't wait for it after a -1.
int CPlayInstance::ConvertFileStart(const char *, const char *, void *, ZVPlayProgressCallback) {
    return -1;
}
int CPlayInstance::ConvertFileStop() {
    return -1;
}
int CPlayInstance::SetCapturePictureCallback(ZVPlayCapturePictureCallback, void *, int) {
    return -1;
}
int CPlayInstance::GetFrameRate() {
    return -1;
}
int CPlayInstance::GetBitRate() {
    return -1;
}
int CPlayInstance::FishSetMode(int) {
    return -1;
}
int CPlayInstance::FishControl(const void *) {
    return -1;
}
int CPlayInstance::ClearFrameBuffer() {
    return -1;
}
int CPlayInstance::ClearTime() {
    return -1;
}
int CPlayInstance::ClearFlagEx(int) {
    return -1;
}
int CPlayInstance::RegisterBeforeRenderCallback(ZVPlayDrawCallback, void *) {
    return -1;
}
bool CPlayInstance::WindowInZoomStatus() {
    return false;
}
// With 0 rather than -1, a count used as a loop bound or a size simply means no key frames and
// needs no check of its own.
int CPlayInstance::GetKeyFrameCount() {
    return 0;
}
int CPlayInstance::SeekByKeyFrameIndex(int) {
    return -1;
}
int CPlayInstance::RegisterSdkwrapperDrawCallback(ZVPlayDrawCallback, void *) {
    return -1;
}
int CPlayInstance::UploadPictureFromMemory(const void *, int) {
    return -1;
}
int CPlayInstance::DeletePicture(int) {
    return -1;
}
int CPlayInstance::SetColor(const float *) {
    return -1;
}
int CPlayInstance::DrawLine(const float *, int) {
    return -1;
}
int CPlayInstance::DrawRect(const float *, int) {
    return -1;
}
int CPlayInstance::DrawSolidRect(const float *, int, float) {
    return -1;
}
int CPlayInstance::DrawHollowCircle(const float *, int) {
    return -1;
}
int CPlayInstance::DrawText(const char *, const float *) {
    return -1;
}
int CPlayInstance::DrawPicture(int, const float *, float) {
    return -1;
}
int CPlayInstance::RegisterPictureCallback(const ZVPlayPictureCallbackParam *) {
    return -1;
}
int CPlayInstance::SetZoomCallback(const ZVPlayZoomCallbackParam *) {
    return -1;
}
int CPlayInstance::RegisterSetAudioDbCallback(ZVPlayAudioDbCallback, void *) {
    return -1;
}
int CPlayInstance::GetFrameInfo(ZVPlayFrameInfo *) {
    return -1;
}
int CPlayInstance::GetNetFrameInfo(ZVPlayFrameInfo *) {
    return -1;
}
int CPlayInstance::RegisterManyCallbacks(const ZVPlayManyCallbacks *) {
    return -1;
}
int CPlayInstance::SetPlayWndEx(ZVPlayWindow, const ZVPlayWndParam *) {
    return -1;
}
int CPlayInstance::GetNetPlayBufNum() {
    return -1;
}
// Does nothing, so the change can be passed to any instance without asking its type first.
void CPlayInstance::OnMonitorsChanged(const zvplay::MonitorList &) {}
