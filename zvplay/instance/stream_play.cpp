// CNetStreamPlay: construction, the message target, the window, sound and callback
// set-up slots and the statistics. Input is in input/stream_input.cpp; decoding, pacing
// and display in display/stream_display.cpp.
#include "instance/stream_play.h"

#include "capture/picture_writer.h"
#include "core/settings.h"

#include "frame_head.h"

#include "platform/window_message.h"

#include <libyuv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace zvplay;

namespace {
// The capture routine of rendered captures: the picture as drawn to each request's path,
// then each distinct waiting event set once.
void renderedCapture(void *, const uint8_t *picture, CaptureList &requests) {
    std::vector<platform::AutoResetEvent *> set;
    for (const auto &r : requests) {
        if (!r)
            continue;
        SavePictureFile(picture, r->path);
        if (r->event && std::find(set.begin(), set.end(), r->event.get()) == set.end()) {
            set.push_back(r->event.get());
            r->event->set();
        }
    }
}

uint8_t *makeBlankPicture() {
    uint8_t *p = AllocDisplayPicture(32, 32);
    if (!p)
        return nullptr;
    std::memcpy(p, "ZVFm", 4);
    p[4] = 'I';
    p[5] = 1;
    recordfile::wr16(p + 32, 32);
    recordfile::wr16(p + 34, 32);
    p[36] = 25;
    const DecodedPicture &d = pictureOf(p);
    std::memset(d.y, 0, 32 * 32);
    std::memset(d.u, 128, 16 * 16);
    std::memset(d.v, 128, 16 * 16);
    return p;
}
} // namespace

CNetStreamPlay::CNetStreamPlay(int type, int capacity, bool paced)
    : CPlayInstance(type), capacity_(capacity), paced_(paced), host_(renderedCapture, this),
      blankPicture_(makeBlankPicture()) {
    std::lock_guard<std::mutex> lock(mutex_);
    reset();
}

CNetStreamPlay::~CNetStreamPlay() {
    StopPlay();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reset();
    }
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        if (currentPicture_ != placeholderPicture_)
            FreeDisplayPicture(currentPicture_);
        FreeDisplayPicture(placeholderPicture_);
        currentPicture_ = placeholderPicture_ = nullptr;
    }
    FreeDisplayPicture(blankPicture_);
    for (uint8_t *p : sparePictures_)
        FreeDisplayPicture(p);
    audio_.Release();
}

void CNetStreamPlay::sendMessage(int code) {
    ZVPlayWindow window;
    int number;
    void *user;
    ZVPlayMessageCallback callback;
    void *callbackUser;
    {
        std::lock_guard<std::mutex> lock(messageMutex_);
        window = messageWindow_;
        number = messageNumber_;
        user = messageUser_;
        callback = messageCallback_;
        callbackUser = messageCallbackUser_;
    }
    if (window)
        platform::PostMessageA(window, uint32_t(number), uintptr_t(code), reinterpret_cast<intptr_t>(user));
    else if (callback)
        callback(code, callbackUser);
}

bool CNetStreamPlay::hasOutput() {
    return outputWindow_ || outputPicture_;
}

int CNetStreamPlay::queueCapacity() {
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

bool CNetStreamPlay::pacedByTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paced_;
}

int CNetStreamPlay::SetNetPlayBufNum(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (n > kDefaultCapacity)
        capacity_ = n;
    return 0;
}

int CNetStreamPlay::GetNetPlayBufNum() {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(frames_.size());
}

int CNetStreamPlay::SetCallbackMessage(ZVPlayWindow window, int message, void *user) {
    std::lock_guard<std::mutex> lock(messageMutex_);
    messageWindow_ = window;
    messageNumber_ = message;
    messageUser_ = user;
    return 0;
}

int CNetStreamPlay::SetCallbackMessageEx(ZVPlayMessageCallback callback, void *user) {
    {
        std::lock_guard<std::mutex> lock(messageMutex_);
        messageCallback_ = callback;
        messageCallbackUser_ = user;
    }
    host_.SetMessageCallback(callback, user);
    return 0;
}

int CNetStreamPlay::SetCushionRange(int enable, int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (enable) {
        paced_ = true;
        cushionMs_ = ms < 100 ? 100 : ms > 5000 ? 5000 : ms;
    } else {
        paced_ = false;
    }
    return 0;
}

int CNetStreamPlay::SetPlayWnd(ZVPlayWindow window) {
    host_.BindWindow(window, nullptr);
    outputWindow_ = window != nullptr;
    std::lock_guard<std::mutex> lock(holderMutex_);
    holder_.setWindow(window);
    return 0;
}

int CNetStreamPlay::SetPlayWndEx(ZVPlayWindow window, const ZVPlayWndParam *param) {
    {
        std::lock_guard<std::mutex> lock(holderMutex_);
        if (param && param->disableHardwareDecode)
            holder_.setHardwareAllowed(false);
        if (param && param->renderDecoder && window)
            holder_.setRenderDecoderWanted(true);
        holder_.setWindow(window);
    }
    host_.BindWindow(window, param);
    outputWindow_ = window != nullptr;
    return 0;
}

int CNetStreamPlay::RegisterManyCallbacks(const ZVPlayManyCallbacks *callbacks) {
    if (!callbacks)
        return -1;
    {
        std::lock_guard<std::mutex> lock(holderMutex_);
        holder_.setCallbacks(*callbacks);
    }
    host_.SetManyCallbacks(*callbacks);
    audio_.setCallbacks(*callbacks);
    return 0;
}

namespace {
// A placeholder picture from a 24-bit uncompressed BMP whose rows (padded to 4 bytes)
// lie inside the given bytes; null otherwise.
uint8_t *placeholderFrom(const uint8_t *bmp, uint32_t size) {
    if (!bmp || size < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return nullptr;
    int32_t width, height;
    std::memcpy(&width, bmp + 18, 4);
    std::memcpy(&height, bmp + 22, 4);
    const uint32_t offset = recordfile::rd32(bmp + 10);
    const uint16_t planes = recordfile::rd16(bmp + 26), bits = recordfile::rd16(bmp + 28);
    const uint32_t compression = recordfile::rd32(bmp + 30);
    if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384 || planes == 0 ||
        bits != 24 || compression != 0)
        return nullptr;
    const int rows = height < 0 ? -height : height;
    const uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    if (offset > size || stride * uint64_t(rows) > uint64_t(size) - offset)
        return nullptr;
    uint8_t *p = AllocDisplayPicture(width, rows);
    if (!p)
        return nullptr;
    const DecodedPicture &d = pictureOf(p);
    // A positive height means bottom-up rows: libyuv flips them with a negative height.
    libyuv::RGB24ToI420(bmp + offset, int(stride), d.y, d.yStride, d.u, d.uvStride, d.v, d.uvStride, width,
                        height > 0 ? -rows : rows);
    std::memcpy(p, "ZVFm", 4);
    p[4] = 'I';
    p[5] = 1;
    recordfile::wr16(p + 32, uint16_t(width));
    recordfile::wr16(p + 34, uint16_t(rows));
    p[36] = 25;
    return p;
}
} // namespace

int CNetStreamPlay::RegisterPictureCallback(const ZVPlayPictureCallbackParam *param) {
    uint8_t *old = nullptr;
    uint8_t *fresh = nullptr;
    if (param) {
        host_.SetPictureCallback(reinterpret_cast<PictureCallback>(param->callback), param->user);
        outputPicture_ = param->callback != nullptr;
        if (param->bmp && param->bmpSize)
            fresh = placeholderFrom(static_cast<const uint8_t *>(param->bmp), param->bmpSize);
    }
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        old = placeholderPicture_;
        if (old && currentPicture_ == old)
            currentPicture_ = nullptr; // taken off the display before it goes
        placeholderPicture_ = fresh;
        retireShown(old);
    }
    FreeDisplayPicture(old);
    return 0;
}

int CNetStreamPlay::FishSetMode(int mode) {
    return host_.SetFishMode(mode);
}

int CNetStreamPlay::GetPlayPicSize(int *width, int *height) {
    host_.GetPictureSize(width, height);
    return 0;
}

void CNetStreamPlay::OnMonitorsChanged(const MonitorList &) {
    host_.OnMonitorsChanged();
}

int64_t CNetStreamPlay::GetCurPlayedTime() {
    std::lock_guard<std::mutex> lock(timeMutex_);
    return int64_t(playedTime_);
}

int CNetStreamPlay::ClearTime() {
    std::lock_guard<std::mutex> lock(timeMutex_);
    playedTime_ = 0;
    frameInfo_ = ZVPlayFrameInfo{};
    netInfo_ = ZVPlayFrameInfo{};
    frameWindow_ = Window{};
    netWindow_ = Window{};
    return 0;
}

int CNetStreamPlay::GetFrameRate() {
    std::lock_guard<std::mutex> lock(timeMutex_);
    return frameInfo_.frameRate;
}

int CNetStreamPlay::GetBitRate() {
    std::lock_guard<std::mutex> lock(timeMutex_);
    return frameInfo_.bitRate;
}

int CNetStreamPlay::GetFrameInfo(ZVPlayFrameInfo *info) {
    if (!info)
        return -1;
    std::lock_guard<std::mutex> lock(timeMutex_);
    *info = frameInfo_;
    return 0;
}

int CNetStreamPlay::GetNetFrameInfo(ZVPlayFrameInfo *info) {
    if (!info)
        return -1;
    std::lock_guard<std::mutex> lock(timeMutex_);
    *info = ZVPlayFrameInfo{};
    info->frameRate = netInfo_.frameRate;
    info->bitRate = netInfo_.bitRate;
    return 0;
}

int CNetStreamPlay::ClearFlagEx(int) {
    return 0;
}

int CNetStreamPlay::OpenSound() {
    // The audio output is made with the first audio frame; opening lets frames reach it.
    soundOpen_ = true;
    return 0;
}

int CNetStreamPlay::CloseSound() {
    if (soundOpen_.exchange(false)) {
        audio_.Stop();
        audio_.resetStored();
    }
    return 0;
}

int CNetStreamPlay::SetPlayVolume(int volume) {
    return audio_.SetVolume(volume);
}

int CNetStreamPlay::GetPlayVolume() {
    return audio_.GetVolume();
}

int CNetStreamPlay::SetMute(bool mute) {
    return audio_.SetMute(mute);
}

int CNetStreamPlay::GetMute() {
    return audio_.GetMute();
}

CNetFilePlay::~CNetFilePlay() = default;
CDecodePlay::~CDecodePlay() = default;
