/*
 * Fills a table of function pointers with the library's own ZLNET_ entry points and hands out one
 * shared, writable copy of it. libraryExports builds a fresh table by value, and zlvuzeviExports
 * keeps one in a function-local static and returns it by reference, so an assignment to a field is
 * seen by the whole process. resetZlvuzeviExports assigns a newly built table over that same
 * object, so a reference obtained earlier stays valid and sees the restored entries.
 */
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"

namespace vsdk {
namespace zlvuzevi {
namespace {

ZlvuzeviExports libraryExports() {
    // The struct has no default initialisers, so a pointer left unassigned here would hold an
    // indeterminate value; a new field needs its line in this function too.
    ZlvuzeviExports e;
    e.init = &::ZLNET_Init;
    e.cleanup = &::ZLNET_Cleanup;
    e.logout = &::ZLNET_Logout;
    e.pausePlayBack = &::ZLNET_PausePlayBack;
    e.stopPlayBack = &::ZLNET_StopPlayBack;
    e.fastPlayBack = &::ZLNET_FastPlayBack;
    e.slowPlayBack = &::ZLNET_SlowPlayBack;
    e.stopDownload = &::ZLNET_StopDownload;
    e.ptzControl = &::ZLNET_PTZControl;
    e.sendUpgrade = &::ZLNET_SendUpgrade;
    e.closeUpgrade = &::ZLNET_CloseUpgrade;
    e.rebootDevice = &::ZLNET_RebootDev;
    e.queryDevState = &::ZLNET_QueryDevState;
    e.controlDevice = &::ZLNET_ControlDevice;
    e.startUpgrade = &::ZLNET_StartUpgradeEx;
    e.setDownloadMode = &::ZLNET_SetDownloadMode;
    e.queryRecordFile = &::ZLNET_QueryRecordFile;
    e.playBackByTime = &::ZLNET_PlayBackByTimeEx;
    e.downloadByTime = &::ZLNET_DownloadByTimeEx;
    e.setRealDataCallback = &::ZLNET_SetRealDataCallBackEx;
    e.realPlay = &::ZLNET_RealPlayEx;
    e.stopRealPlay = &::ZLNET_StopRealPlay;
    e.getLastError = &::ZLNET_GetLastError;
    e.listenAlarm = &::ZLNET_F6_ListenAlarm;
    e.setMessageCallback = &::ZLNET_SetDevMessCallBack;
    e.stopListen = &::ZLNET_StopListen;
    e.login = &::ZLNET_LoginEx;
    e.getDevConfig = &::ZLNET_GetDevConfig;
    e.setDevConfig = &::ZLNET_SetDevConfig;
    e.queryUserInfo = &::ZLNET_QueryUserInfoEx;
    e.operateUserInfo = &::ZLNET_OperateUserInfoEx;
    e.getChannelNames = &::ZLNET_QueryChannelName;
    e.startSearchIpc = &::ZLNET_StartSearchIPC;
    e.setSearchIpcCallback = &::ZLNET_SetSearchIPCCallBack;
    e.setChannelNames = &::ZLNET_SetupChannelName;
    e.getDigitalChannelState = &::ZLNET_QueryDigitalChannelState;
    e.setDigitalChannels = &::ZLNET_SetDigitalChannelConfig;
    e.getDigitalChannels = &::ZLNET_GetDigitalChannelConfig;
    return e;
}

} // namespace

ZlvuzeviExports &zlvuzeviExports() {
    // The language runs this initialiser once even when threads race to the first call.
    static ZlvuzeviExports table = libraryExports();
    return table;
}

void resetZlvuzeviExports() {
    zlvuzeviExports() = libraryExports();
}

} // namespace zlvuzevi
} // namespace vsdk
