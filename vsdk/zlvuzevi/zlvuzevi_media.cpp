// ZlvuzeviInterface: live video.
#include <cstring>
#include <shared_mutex>

#include "vsdk/backend/ArchiveFramePacer.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using vsdk::zlvuzevi::zlvuzeviExports;

namespace {

int32_t readI32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t addressOf(const void *p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Six int32 fields year, month, day, hour, minute, second from at.
void readDateTime(const uint8_t *at, VSDK_DateTime &t) {
    t.year = static_cast<uint16_t>(readI32(at));
    t.month = static_cast<uint8_t>(readI32(at + 4));
    t.day = static_cast<uint8_t>(readI32(at + 8));
    t.hour = static_cast<uint8_t>(readI32(at + 12));
    t.minute = static_cast<uint8_t>(readI32(at + 16));
    t.second = static_cast<uint8_t>(readI32(at + 20));
}

int32_t codecOf(uint8_t encodeType) {
    switch (encodeType) {
    case 5:
        return 7; // MJPEG
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
        return 27; // H.264
    case 11:
        return 173; // H.265
    default:
        return 0;
    }
}

int32_t frameTypeOf(uint8_t deviceType) {
    switch (deviceType) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 6;
    default:
        return 0;
    }
}

int32_t sampleRateOf(uint8_t index) {
    static constexpr int32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    return index < sizeof rates / sizeof rates[0] ? rates[index] : 0;
}

} // namespace

void ZlvuzeviInterface::convertVideo(const uint8_t *param, VSDK_FrameInfo &frame, uint32_t &lastRate,
                                     uint64_t &clockMs, int speedStep) {
    frame.isAudio = false;
    frame.frameNumber = static_cast<uint32_t>(readI32(param + 40));
    uint32_t rate = param[2];
    if (rate == 0)
        rate = lastRate != 0 ? lastRate : 25;
    frame.frameRate = static_cast<int32_t>(scaleBySpeed(rate, speedStep));
    clockMs += frameIntervalMs(static_cast<uint32_t>(frame.frameRate));
    frame.timestampMs = clockMs;
    frame.width = readI32(param + 4);
    frame.height = readI32(param + 8);
    readDateTime(param + 12, frame.dateTime);
    frame.codecId = codecOf(param[0]);
    frame.frameType = frameTypeOf(param[1]);
    lastRate = rate;
}

void ZlvuzeviInterface::convertAudio(const uint8_t *param, VSDK_FrameInfo &frame, uint64_t clockMs) {
    frame.isAudio = true;
    frame.frameNumber = static_cast<uint32_t>(readI32(param + 36));
    frame.sampleRate = sampleRateOf(param[2]);
    frame.timestampMs = clockMs;
    frame.bitsPerSample = param[3];
    frame.channels = param[1];
    readDateTime(param + 8, frame.dateTime);
}

bool ZlvuzeviInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    vsdkLog("ZlvuzeviInterface::doLiveVideoPlay ");
    const int32_t playType = info->stream != 0 ? 3 : 2;
    vsdkTrace("playType " + std::to_string(playType) + "\n");
    const int32_t real = zlvuzeviExports().realPlay(loginHandle, info->channel, 0, playType);
    vsdkTrace("sdkPlayHandle " + std::to_string(real) + "\n");
    if (real == 0) {
        setResult(result, VSDK_ERR_LIVE_OPEN, zlvuzeviExports().getLastError());
        return false;
    }
    auto context = std::make_shared<LiveCallbackContext>();
    context->playHandle = info->playHandle;
    context->channel = info->channel;
    context->stream = info->stream;
    context->callback = info->callback;
    context->userData = info->userData;
    context->nativePlayHandle = real;
    context->backend = this;
    const int32_t id = CallbackContextRegistry::instance().addLive(context);
    const int32_t rc = zlvuzeviExports().setRealDataCallback(real, &ZlvuzeviInterface::liveVideoCallback, id, 18);
    if (rc == 0) {
        const int32_t error = zlvuzeviExports().getLastError();
        zlvuzeviExports().stopRealPlay(real);
        CallbackContextRegistry::instance().remove(id);
        setResult(result, VSDK_ERR_LIVE_CALLBACK, error);
        return false;
    }
    vsdkTrace("ZLNET_SetRealDataCallBackEx " + std::to_string(rc) + "\n");
    info->nativeHandle = static_cast<uint64_t>(real);
    info->backendWord1 = static_cast<uint64_t>(static_cast<uint32_t>(id));
    return true;
}

// The hot path: no log line, copy or allocation per frame; the library's buffer is
// handed on as it is.
void ZlvuzeviInterface::liveVideoCallback(int32_t realHandle, uint32_t dataKind, const uint8_t *data, uint32_t size,
                                          const uint8_t *param, int64_t user) {
    std::shared_ptr<LiveCallbackContext> context =
        CallbackContextRegistry::instance().findLive(static_cast<int32_t>(user));
    if (!context || !context->backend) {
        vsdkLog("ZlvuzeviInterface::liveVideoCallback() invalid internalPlayInfo: " +
                toHexString(static_cast<uint64_t>(user)));
        return;
    }
    if (context->nativePlayHandle != realHandle) {
        vsdkLog("ZlvuzeviInterface::liveVideoCallback() invalid lRealHandle: " + std::to_string(realHandle));
        return;
    }
    if (!param)
        return;
    std::shared_lock<std::shared_mutex> lock(context->backend->livePlayLock());
    VSDK_FrameInfo frame;
    frame.data = data;
    frame.size = size;
    if (dataKind == ZLNET_DATA_VIDEO) {
        uint32_t lastRate = static_cast<uint32_t>(context->lastFrameRate);
        convertVideo(param, frame, lastRate, context->clockMs, 0);
        context->lastFrameRate = static_cast<int32_t>(lastRate);
    } else if (dataKind == ZLNET_DATA_AUDIO) {
        convertAudio(param, frame, context->clockMs);
    } else {
        vsdkLog("ZlvuzeviInterface::liveVideoCallback() invalid dwDataType: " + std::to_string(dataKind));
        return;
    }
    if (context->callback)
        context->callback(context->playHandle, &frame, context->userData);
}

bool ZlvuzeviInterface::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("ZlvuzeviInterface::doLiveVideoStop() playInfo: " + toHexString(addressOf(info)));
    const int32_t real = static_cast<int32_t>(info->nativeHandle);
    bool ok = true;
    // The library waits out a frame in delivery, so the context can go afterwards.
    if (zlvuzeviExports().setRealDataCallback(real, nullptr, 0, 0) == 0) {
        setResult(result, VSDK_ERR_LIVE_CALLBACK_REMOVE, zlvuzeviExports().getLastError());
        ok = false;
    }
    if (zlvuzeviExports().stopRealPlay(real) == 0) {
        setResult(result, VSDK_ERR_LIVE_CLOSE, zlvuzeviExports().getLastError());
        ok = false;
    }
    CallbackContextRegistry::instance().remove(static_cast<int32_t>(static_cast<uint32_t>(info->backendWord1)));
    return ok;
}

bool ZlvuzeviInterface::doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *, VSDK_Result *) {
    return true;
}

bool ZlvuzeviInterface::doArchiveVideoStopExport(VSDK_ExportInfoInternal *, VSDK_Result *) {
    return true;
}
