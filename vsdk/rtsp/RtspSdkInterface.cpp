/*
 * Serves live video through two runners, each paired with its own address slot. setUrl stores an
 * address first, and the next doLiveVideoPlay hands it to a free runner, so an address has to be
 * set before the play it is meant for. Stopping a play frees its runner and its address together,
 * while logout and destruction end both runners before anything else.
 */
#include "vsdk/rtsp/RtspSdkInterface.h"

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

void RtspSdkInterface::install() {
    for (int type : {VSDK_SDK_RTSP, VSDK_SDK_THERMO})
        vsdk::registerSdkBackend(type, [](int) { return std::make_unique<RtspSdkInterface>(); });
}

RtspSdkInterface::~RtspSdkInterface() {
    // Done here and not left to the base destructor: once this body has finished, virtual calls no
    // longer reach this class's overrides.
    stopRunners();
    stopAllLivePlays();
    stopAllArchivePlays();
    stopAllExports();
}

void RtspSdkInterface::stopRunners() {
    firstRunner.end();
    secondRunner.end();
}

void RtspSdkInterface::setUrl(const std::string &url) {
    // With both slots empty, addresses A and B land in firstUrl and secondUrl, the same order in
    // which doLiveVideoPlay tries the runners.
    if (firstUrl.empty())
        firstUrl = url;
    else
        secondUrl = url;
}

bool RtspSdkInterface::login(VSDK_LoginInfoInternalPtr, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    clearDeviceInfo();
    return true;
}

bool RtspSdkInterface::logout(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    stopRunners();
    stopAllLivePlays();
    stopAllArchivePlays();
    stopAllExports();
    return true;
}

bool RtspSdkInterface::GetLastLoginInfo(VSDK_LoginInfo *, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    return false;
}

bool RtspSdkInterface::getSupported(int capability, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    return capability == 1;
}

bool RtspSdkInterface::checkUserAccess(int, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    return false;
}

bool RtspSdkInterface::hasSdkLoginId(uint64_t) {
    return false;
}

bool RtspSdkInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    // A runner stays with its play until that play stops, even when its read has
    // ended by itself; a third play has no runner and is refused.
    if (!firstRunner.play()) {
        firstRunner.begin(firstUrl, info);
        return true;
    }
    if (!secondRunner.play()) {
        secondRunner.begin(secondUrl, info);
        return true;
    }
    vsdk::vsdkLog("RtspSdkInterface::doLiveVideoPlay() both runners busy");
    guard.local().code = VSDK_ERR_LIVE_OPEN;
    return false;
}

// A free runner's play() is null as well, so without the info checks a null info would match it
// and erase an address still waiting for its play.
bool RtspSdkInterface::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    // Only the stopped play's runner and address go; the other view keeps playing.
    if (info && firstRunner.play() == info) {
        firstRunner.end();
        firstUrl.clear();
    } else if (info && secondRunner.play() == info) {
        secondRunner.end();
        secondUrl.clear();
    }
    // Also true when info belongs to neither runner, so stopping a play twice succeeds.
    return true;
}

bool RtspSdkInterface::doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    vsdk::vsdkLog("RtspSdkInterface::DoArchiveVideoStop() playInfo: " +
                  vsdk::toHexString(reinterpret_cast<uintptr_t>(info)));
    stopRunners();
    return true;
}

bool RtspSdkInterface::doArchiveVideoStopExport(VSDK_ExportInfoInternal *, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    return false;
}
