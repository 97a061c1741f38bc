#include "vsdk/zvsdk/zvnet_exports.h"

namespace vsdk {
namespace zv {
namespace {

ZvNetExports libraryExports() {
    ZvNetExports e;
    e.init = &::ZVNetInit;
    e.release = &::ZVNetRelease;
    e.getLastError = &::ZVNetGetLastError;
    e.connectionStart = &::ZVNetConnectionStart;
    e.connectionStop = &::ZVNetConnectionStop;
    e.getDevInfo = &::ZVNetGetDevInfo;
    e.queryParam = &::ZVNetQueryParam;
    e.queryParamEx = &::ZVNetQueryParamEx;
    e.startAlarmRequestInfo = &::ZVNetStartAlarmRequestInfo;
    e.stopAlarmRequestInfo = &::ZVNetStopAlarmRequestInfo;
    e.simpleCmd = &::ZVNetSimpleCmd;
    return e;
}

} // namespace

ZvNetExports &zvnetExports() {
    static ZvNetExports table = libraryExports();
    return table;
}

void resetZvNetExports() {
    zvnetExports() = libraryExports();
}

} // namespace zv
} // namespace vsdk
