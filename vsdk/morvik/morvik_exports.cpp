/*
 * Builds the table of library calls on first use and hands out that same object from then on.
 * libraryExports returns a fresh table by value, morvikExports keeps one copy of it, and
 * resetMorvikExports overwrites that copy in place, so references obtained earlier stay valid and
 * see the restored entries.
 */
#include "vsdk/morvik/morvik_exports.h"

namespace vsdk {
namespace morvik {
namespace {

MorvikExports libraryExports() {
    // The members have no initialisers, so an entry added to the struct but not assigned here
    // would hold an indeterminate pointer.
    MorvikExports e;
    e.init = &::MORVIK_Init;
    e.cleanup = &::MORVIK_Cleanup;
    e.getLastError = &::MORVIK_GetLastError;
    e.setConnectTime = &::MORVIK_SetConnectTime;
    e.login = &::MORVIK_Login;
    e.logout = &::MORVIK_Logout;
    e.setMessageCallback = &::MORVIK_SetDVRMessCallBack;
    e.setupAlarmChan = &::MORVIK_SetupAlarmChan;
    e.closeAlarmChan = &::MORVIK_CloseAlarmChan;
    e.getDevConfig = &::MORVIK_GetDevConfig;
    e.setDevConfig = &::MORVIK_SetDevConfig;
    e.findDvrLog = &::MORVIK_FindDVRLog;
    e.realPlay = &::MORVIK_RealPlay;
    e.stopRealPlay = &::MORVIK_StopRealPlay;
    e.setRealDataCallback = &::MORVIK_SetRealDataCallBack;
    e.delRealDataCallback = &::MORVIK_DelRealDataCallBack;
    e.findFileByTime = &::MORVIK_FindFileByTime;
    e.stopPlayBack = &::MORVIK_StopPlayBack;
    e.playBackControl = &::MORVIK_PlayBackControl;
    e.stopGetFile = &::MORVIK_StopGetFile;
    e.getDownloadPos = &::MORVIK_GetDownloadPos;
    e.upgrade = &::MORVIK_Upgrade;
    e.closeUpgrade = &::MORVIK_CloseUpgradeHandle;
    e.ptzControl = &::MORVIK_PTZControl;
    e.controlDvr = &::MORVIK_ControlDVR;
    e.searchDevice = &::MORVIK_SearchDevice;
    e.playBackByTime = &::MORVIK_PlayBackByTime;
    e.getFileByTime = &::MORVIK_GetFileByTime;
    return e;
}

} // namespace

MorvikExports &morvikExports() {
    // Initialised once, even when several threads race to make the first call.
    static MorvikExports table = libraryExports();
    return table;
}

void resetMorvikExports() {
    morvikExports() = libraryExports();
}

} // namespace morvik
} // namespace vsdk
