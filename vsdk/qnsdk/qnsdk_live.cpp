// QnsdkInterface: live video over OptrinetAPI's plays and its frame (V2) callback.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "OptrinetAPI.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/qnsdk/QnsdkInterface.h"
#include "vsdk/qnsdk/qnsdk_records.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;

// Opens the play first, then registers a context, then asks for frames. Each failure undoes what
// was done before it, so a false return leaves neither an open play nor a registered context.
bool QnsdkInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Any non-zero stream number asks for 1: streams 1 and 2 both open the same one.
    const int32_t client[4] = {info->channel, info->stream != 0 ? 1 : 0, 0, 0};
    const OptrinetHandle play = Optrinet_RealPlay(loginHandle, client);
    vsdkTrace("\nQNsdk sdkPlayHandle " + std::to_string(play) + "\n");
    // Only a negative handle is a failure; 0 is accepted as a play.
    if (play < 0) {
        setResult(result, VSDK_ERR_LIVE_OPEN);
        return false;
    }
    // The library hands back a registry id, not the play record: a stale id finds
    // nothing, and the record is never touched from the library's thread.
    auto context = std::make_shared<LiveCallbackContext>();
    // The context is filled completely before it is registered, because from then on a look-up can
    // return it to another thread.
    context->playHandle = info->playHandle;
    context->channel = info->channel;
    context->stream = info->stream;
    context->callback = info->callback;
    context->userData = info->userData;
    context->nativePlayHandle = play;
    context->backend = this;
    // Registration has to come before the callback is set: the first frame may arrive at once and
    // must find its context by this id.
    const int32_t id = CallbackContextRegistry::instance().addLive(context);
    info->nativeHandle = static_cast<uint64_t>(play);
    // Going through uint32_t keeps a negative id from being sign-extended into the 64-bit word.
    // doLiveVideoStop reverses the casts to get the same id back, which it needs to name the
    // callback and the context.
    info->backendWord1 = static_cast<uint64_t>(static_cast<uint32_t>(id));
    const bool set =
        Optrinet_SetRealDataCallBack_V2(play, &QnsdkInterface::liveVideoCallback,
                                        reinterpret_cast<void *>(static_cast<intptr_t>(id))) != 0;
    vsdkTrace("\nQNsdk set bool " + std::to_string(set ? 1 : 0) + "\n");
    if (!set) {
        Optrinet_StopRealPlay(play);
        CallbackContextRegistry::instance().remove(id);
        setResult(result, VSDK_ERR_LIVE_CALLBACK);
        return false;
    }
    return true;
}

// Runs all three steps, whatever the earlier ones answered, so a failed callback removal still
// closes the play and drops the context. A null record counts as already stopped.
bool QnsdkInterface::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("QnsdkInterface::doLiveVideoStop() playInfo: " + toHexString(info->playHandle));
    const OptrinetHandle play = static_cast<OptrinetHandle>(info->nativeHandle);
    const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(info->backendWord1));
    int32_t code = VSDK_SUCCESS;
    // The library waits out a frame in delivery before it lets go, so the context can
    // go afterwards.
    const bool removed =
        Optrinet_DelRealDataCallBack_V2(play, &QnsdkInterface::liveVideoCallback,
                                        reinterpret_cast<void *>(static_cast<intptr_t>(id))) != 0;
    vsdkTrace("QNSdk del bool " + std::to_string(removed ? 1 : 0) + "\n");
    if (!removed)
        code = VSDK_ERR_LIVE_CALLBACK_REMOVE;
    const bool stopped = Optrinet_StopRealPlay(play) != 0;
    vsdkTrace("QNSdk stop bool " + std::to_string(stopped ? 1 : 0) + "\n");
    // A failed close replaces the removal's code, so when both fail the caller sees
    // VSDK_ERR_LIVE_CLOSE.
    if (!stopped)
        code = VSDK_ERR_LIVE_CLOSE;
    CallbackContextRegistry::instance().remove(id);
    // The result is written only on failure; after a clean stop it keeps whatever the caller put
    // there.
    if (code != VSDK_SUCCESS)
        setResult(result, code);
    return code == VSDK_SUCCESS;
}

// The hot path: one registry look-up, the live map's lock shared and the field copy;
// the frame's data is handed on where the library keeps it.
int32_t QnsdkInterface::liveVideoCallback(int64_t play, const void *frame, void *user) {
    // The shared pointer keeps the context alive to the end of this call, even if its id is
    // removed from the registry meanwhile.
    const std::shared_ptr<LiveCallbackContext> context =
        CallbackContextRegistry::instance().findLive(static_cast<int32_t>(reinterpret_cast<intptr_t>(user)));
    if (!context || !context->backend) {
        vsdkLog("QnsdkInterface::liveVideoCallback() invalid internalPlayInfo: " +
                toHexString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user))));
        return 0;
    }
    // The frame must come from the play this context was made for; otherwise it would reach the
    // client under another play's handle.
    if (context->nativePlayHandle != play) {
        vsdkLog("QnsdkInterface::liveVideoCallback() invalid lRealHandle: " + std::to_string(play));
        return 0;
    }
    if (!frame)
        return 0;
    // Held until the client's callback has returned, so whoever takes this lock exclusively waits
    // for the frame. Shared holders do not block one another.
    std::shared_lock<std::shared_mutex> lock(context->backend->livePlayLock());
    vsdk::CallbackScope scope(vsdk::CallbackKind::liveFrame, context->backend);
    // The record lives on this stack and its data pointer leads into the library's memory, so the
    // client must copy what it wants to keep before returning.
    VSDK_FrameInfo out;
    vsdk::qnsdk::fillFrameInfo(static_cast<const uint8_t *>(frame), out, context->lastFrameRate,
                               context->clockMs);
    // The frame was converted before this test, so the play's rate and clock advance even when no
    // callback is set.
    if (context->callback)
        context->callback(context->playHandle, &out, context->userData);
    return 0;
}
