/*
 * Fills one process-wide table with the ZVNet library's own functions and hands it out by
 * reference. The first zvnetExports call builds it, and later calls share that object, so an entry
 * written through the reference stays in force until resetZvNetExports overwrites it.
 */
#include "vsdk/zvsdk/zvnet_exports.h"

namespace vsdk {
namespace zv {
namespace {

ZvNetExports libraryExports() {
    // The fields have no default values, so a field added to ZvNetExports needs its line here or
    // it holds an indeterminate pointer.
    ZvNetExports e;
    e.init = &::ZVNetInit;
    e.release = &::ZVNetRelease;
    e.getLastError = &::ZVNetGetLastError;
    e.connectionStart = &::ZVNetConnectionStart;
    e.connectionStop = &::ZVNetConnectionStop;
    e.getDevInfo = &::ZVNetGetDevInfo;
    e.queryParam = &::ZVNetQueryParam;
    e.queryParamEx = &::ZVNetQueryParamEx;
    e.setParam = &::ZVNetSetParam;
    e.queryTemporaryParam = &::ZVNetQueryTemporaryParam;
    e.startAlarmRequestInfo = &::ZVNetStartAlarmRequestInfo;
    e.stopAlarmRequestInfo = &::ZVNetStopAlarmRequestInfo;
    e.startPreview = &::ZVNetStartPreview;
    e.stopPreview = &::ZVNetStopPreview;
    e.startRecordPlayEx = &::ZVNetStartRecordPlayEx;
    e.stopRecordPlay = &::ZVNetStopRecordPlay;
    e.reqRecordData = &::ZVNetReqRecordData;
    // The library declares these two without a parameter list.
    e.pauseRecordPlay = [](ZVNetRecordPlayTask *play) { return ::ZVNetPauseRecordPlay(play); };
    e.resumeRecordPlay = [](ZVNetRecordPlayTask *play) { return ::ZVNetResumeRecordPlay(play); };
    e.simpleCmd = &::ZVNetSimpleCmd;
    e.startDownloadByTime = &::ZVNetStartDownloadByTime;
    e.stopDownloadFile = &::ZVNetStopDownloadFile;
    e.startRemoteUpgradeEx = &::ZVNetStartRemoteUpgradeEx;
    e.stopRemoteUpgrade = &::ZVNetStopRemoteUpgrade;
    e.remoteTest = &::ZVNetRemoteTest;
    e.ptzControl = &::ZVNetPTZControl;
    e.queryLog = &::ZVNetQueryLog;
    e.queryRecordEx = &::ZVNetQueryRecordEx;
    return e;
}

} // namespace

ZvNetExports &zvnetExports() {
    static ZvNetExports table = libraryExports();
    return table;
}

void resetZvNetExports() {
    // Assigns into the existing table instead of replacing it, so references taken earlier stay
    // valid and see the restored entries.
    zvnetExports() = libraryExports();
}

} // namespace zv
} // namespace vsdk
