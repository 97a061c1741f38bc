// CNetStreamPlay: construction, the message target, the window, sound and callback
// set-up slots and the statistics. Its input is in stream_play_input.cpp; decoding,
// pacing and display in stream_play_work.cpp; captures, recording and overlays in
// stream_play_capture.cpp.
#include "instance/stream_play.h"

#include "capture/picture_writer.h"
#include "core/own_work.h"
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

} // namespace

CNetStreamPlay::CNetStreamPlay(int type, int capacity, bool paced)
    : CPlayInstance(type), input_(capacity), host_(renderedCapture, this), paced_(paced) {
    std::lock_guard<std::mutex> lock(mutex_);
    reset();
}

CNetStreamPlay::~CNetStreamPlay() {
    StopPlay();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reset();
    }
    audio_.Release();
}

bool CNetStreamPlay::pacedByTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paced_;
}

int CNetStreamPlay::SetNetPlayBufNum(int n) {
    input_.queue.raiseCapacity(n);
    return 0;
}

int CNetStreamPlay::GetNetPlayBufNum() {
    return int(input_.queue.size());
}

int CNetStreamPlay::SetCallbackMessage(ZVPlayWindow window, int message, void *user) {
    messages_.setWindow(window, message, user);
    return 0;
}

int CNetStreamPlay::SetCallbackMessageEx(ZVPlayMessageCallback callback, void *user) {
    messages_.setCallback(callback, user);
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
    decoder_.setWindow(window);
    return 0;
}

int CNetStreamPlay::SetPlayWndEx(ZVPlayWindow window, const ZVPlayWndParam *param) {
    decoder_.setWindow(window, param);
    host_.BindWindow(window, param);
    outputWindow_ = window != nullptr;
    return 0;
}

int CNetStreamPlay::RegisterManyCallbacks(const ZVPlayManyCallbacks *callbacks) {
    if (!callbacks)
        return -1;
    decoder_.setCallbacks(*callbacks);
    host_.SetManyCallbacks(*callbacks);
    audio_.setCallbacks(*callbacks);
    return 0;
}

namespace {
// A placeholder picture from a 24-bit uncompressed BMP whose rows (padded to 4 bytes)
// lie inside the given bytes; empty otherwise.
PictureRef placeholderFrom(const uint8_t *bmp, uint32_t size) {
    if (!bmp || size < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return {};
    int32_t width, height;
    std::memcpy(&width, bmp + 18, 4);
    std::memcpy(&height, bmp + 22, 4);
    const uint32_t offset = recordfile::rd32(bmp + 10);
    const uint16_t planes = recordfile::rd16(bmp + 26), bits = recordfile::rd16(bmp + 28);
    const uint32_t compression = recordfile::rd32(bmp + 30);
    if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384 || planes == 0 ||
        bits != 24 || compression != 0)
        return {};
    const int rows = height < 0 ? -height : height;
    const uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    if (offset > size || stride * uint64_t(rows) > uint64_t(size) - offset)
        return {};
    PictureRef picture = PictureRef::allocate(width, rows);
    uint8_t *p = picture.get();
    if (!p)
        return {};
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
    return picture;
}
} // namespace

int CNetStreamPlay::RegisterPictureCallback(const ZVPlayPictureCallbackParam *param) {
    PictureRef fresh;
    if (param) {
        host_.SetPictureCallback(reinterpret_cast<PictureCallback>(param->callback), param->user);
        outputPicture_ = param->callback != nullptr;
        if (param->bmp && param->bmpSize)
            fresh = placeholderFrom(static_cast<const uint8_t *>(param->bmp), param->bmpSize);
    }
    // A picture being drawn stays until the drawing is done with it.
    display_.replacePlaceholder(std::move(fresh));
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
    return int64_t(stats_.playedTime());
}

int CNetStreamPlay::ClearTime() {
    stats_.clear();
    return 0;
}

int CNetStreamPlay::GetFrameRate() {
    return stats_.shown().frameRate;
}

int CNetStreamPlay::GetBitRate() {
    return stats_.shown().bitRate;
}

int CNetStreamPlay::GetFrameInfo(ZVPlayFrameInfo *info) {
    if (!info)
        return -1;
    *info = stats_.shown();
    return 0;
}

int CNetStreamPlay::GetNetFrameInfo(ZVPlayFrameInfo *info) {
    if (!info)
        return -1;
    const ZVPlayFrameInfo received = stats_.received();
    *info = ZVPlayFrameInfo{};
    info->frameRate = received.frameRate;
    info->bitRate = received.bitRate;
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
    {
        std::unique_lock<std::mutex> lock(soundGate_);
        if (!soundOpen_.exchange(false))
            return 0;
        // A frame a decode item plays now ends first, unless this is its own callback.
        if (!OwnWork::inside(static_cast<CPlayInstance *>(this)))
            soundIdle_.wait(lock, [this] { return soundPlaying_ == 0; });
    }
    audio_.Stop();
    audio_.resetStored();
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
