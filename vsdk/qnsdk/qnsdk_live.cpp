// QnsdkInterface: live video over OptrinetAPI's plays and its frame (V2) callback.
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "OptrinetAPI.h"
#include "vsdk/qnsdk/QnsdkInterface.h"
#include "vsdk/qnsdk/qnsdk_records.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;

namespace {

// The frame callback's user value is the play record, which the library hands back
// as it got it. This index of the plays this family started (record -> backend) lets
// a frame find its backend's live map without touching the record first; a value
// it does not hold is dropped.
struct LiveIndex {
    std::shared_mutex lock; // guards plays; held shared while a frame is delivered
    std::unordered_map<const void *, QnsdkInterface *> plays;
};

LiveIndex &liveIndex() {
    static LiveIndex *index = new LiveIndex; // outlives every backend and library thread
    return *index;
}

void indexPlay(const void *record, QnsdkInterface *backend) {
    LiveIndex &index = liveIndex();
    std::unique_lock<std::shared_mutex> lock(index.lock);
    index.plays[record] = backend;
}

void forgetPlay(const void *record) {
    LiveIndex &index = liveIndex();
    std::unique_lock<std::shared_mutex> lock(index.lock);
    index.plays.erase(record);
}

} // namespace

bool QnsdkInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    const int32_t client[4] = {info->channel, info->stream != 0 ? 1 : 0, 0, 0};
    const OptrinetHandle play = Optrinet_RealPlay(loginHandle, client);
    vsdkTrace("\nQNsdk sdkPlayHandle " + std::to_string(play) + "\n");
    if (play < 0) {
        setResult(result, VSDK_ERR_LIVE_OPEN);
        return false;
    }
    // Known before the first frame can come.
    info->nativeHandle = static_cast<uint64_t>(play);
    indexPlay(info, this);
    const bool set = Optrinet_SetRealDataCallBack_V2(play, &QnsdkInterface::liveVideoCallback, info) != 0;
    vsdkTrace("\nQNsdk set bool " + std::to_string(set ? 1 : 0) + "\n");
    if (!set) {
        Optrinet_StopRealPlay(play);
        forgetPlay(info);
        setResult(result, VSDK_ERR_LIVE_CALLBACK);
        return false;
    }
    return true;
}

bool QnsdkInterface::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("QnsdkInterface::doLiveVideoStop() playInfo: " + toHexString(info->playHandle));
    const OptrinetHandle play = static_cast<OptrinetHandle>(info->nativeHandle);
    int32_t code = VSDK_SUCCESS;
    // The library waits out a frame in delivery to this record before it lets go.
    const bool removed = Optrinet_DelRealDataCallBack_V2(play, &QnsdkInterface::liveVideoCallback, info) != 0;
    vsdkTrace("QNSdk del bool " + std::to_string(removed ? 1 : 0) + "\n");
    if (!removed)
        code = VSDK_ERR_LIVE_CALLBACK_REMOVE;
    const bool stopped = Optrinet_StopRealPlay(play) != 0;
    vsdkTrace("QNSdk stop bool " + std::to_string(stopped ? 1 : 0) + "\n");
    if (!stopped)
        code = VSDK_ERR_LIVE_CLOSE;
    forgetPlay(info);
    if (code != VSDK_SUCCESS)
        setResult(result, code);
    return code == VSDK_SUCCESS;
}

// The hot path: two shared locks, two look-ups and the field copy; the frame's data
// is handed on where the library keeps it.
int32_t QnsdkInterface::liveVideoCallback(int64_t play, const void *frame, void *user) {
    LiveIndex &index = liveIndex();
    std::shared_lock<std::shared_mutex> indexLock(index.lock);
    const auto found = index.plays.find(user);
    QnsdkInterface *backend = found == index.plays.end() ? nullptr : found->second;
    std::shared_lock<std::shared_mutex> lock;
    VSDK_LivePlayInfoInternal *info = nullptr;
    if (backend) {
        lock = std::shared_lock<std::shared_mutex>(backend->livePlayLock());
        info = backend->findLivePlayInfo(reinterpret_cast<uint64_t>(user));
    }
    if (!info) {
        vsdkLog("QnsdkInterface::liveVideoCallback() invalid internalPlayInfo: " +
                toHexString(reinterpret_cast<uint64_t>(user)));
        return 0;
    }
    if (static_cast<int64_t>(info->nativeHandle) != play) {
        vsdkLog("QnsdkInterface::liveVideoCallback() invalid lRealHandle: " + std::to_string(play));
        return 0;
    }
    if (!frame)
        return 0;
    VSDK_FrameInfo out;
    int32_t lastRate = static_cast<int32_t>(info->lastFrameRate);
    vsdk::qnsdk::fillFrameInfo(static_cast<const uint8_t *>(frame), out, lastRate, info->clockMs);
    info->lastFrameRate = static_cast<uint32_t>(lastRate);
    if (info->callback)
        info->callback(info->playHandle, &out, info->userData);
    return 0;
}
