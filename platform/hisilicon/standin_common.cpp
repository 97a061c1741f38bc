#include "platform/hisilicon/standin_common.h"

#include <cstring>
#include <mutex>

namespace histandin {
namespace {

struct Switches {
    std::mutex mutex; // guards everything below
    int refuseCreate = 0;
    int failDecode = 0;
    int version = 2000;
    int needMore = 0;
    int created = 0;
    int destroyed = 0;
    std::vector<uint8_t> lastCreate;

    int *slot(int key) {
        switch (key) {
        case HI_STANDIN_REFUSE_CREATE:
            return &refuseCreate;
        case HI_STANDIN_FAIL_DECODE:
            return &failDecode;
        case HI_STANDIN_VERSION:
            return &version;
        case HI_STANDIN_NEED_MORE:
            return &needMore;
        case HI_STANDIN_CREATED:
            return &created;
        case HI_STANDIN_DESTROYED:
            return &destroyed;
        default:
            return nullptr;
        }
    }
};

Switches &switches() {
    static Switches s;
    return s;
}

} // namespace

bool takeFault(int key) {
    Switches &s = switches();
    std::lock_guard<std::mutex> lock(s.mutex);
    int *v = s.slot(key);
    if (!v || *v == 0)
        return false;
    if (*v > 0)
        --*v;
    return true;
}

int setting(int key) {
    Switches &s = switches();
    std::lock_guard<std::mutex> lock(s.mutex);
    int *v = s.slot(key);
    return v ? *v : 0;
}

void countCreated() {
    std::lock_guard<std::mutex> lock(switches().mutex);
    ++switches().created;
}

void countDestroyed() {
    std::lock_guard<std::mutex> lock(switches().mutex);
    ++switches().destroyed;
}

void recordCreate(const void *block, size_t size) {
    Switches &s = switches();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint8_t *p = static_cast<const uint8_t *>(block);
    s.lastCreate.assign(p, p + size);
}

AvDecoder::~AvDecoder() {
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

bool AvDecoder::open(AVCodecID codec) {
    const AVCodec *dec = avcodec_find_decoder(codec);
    if (!dec)
        return false;
    ctx_ = avcodec_alloc_context3(dec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_)
        return false;
    // One thread and no reordering delay: a picture for every access unit, as the
    // vendor libraries give it.
    ctx_->thread_count = 1;
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    return avcodec_open2(ctx_, dec, nullptr) == 0;
}

bool AvDecoder::decode(const uint8_t *data, size_t size, Planes &out) {
    if (!ctx_ || !data || size == 0 || size > (1u << 28))
        return false;
    // libavcodec reads a little past the end of its input.
    padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), data, size);
    std::memset(padded_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = padded_.data();
    packet_->size = int(size);
    const int sent = avcodec_send_packet(ctx_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0 && sent != AVERROR(EAGAIN))
        return false;
    av_frame_unref(frame_);
    if (avcodec_receive_frame(ctx_, frame_) < 0)
        return false;
    out.y = frame_->data[0];
    out.u = frame_->data[1];
    out.v = frame_->data[2];
    out.yStride = uint32_t(frame_->linesize[0]);
    out.uvStride = uint32_t(frame_->linesize[1]);
    out.width = uint32_t(frame_->width);
    out.height = uint32_t(frame_->height);
    switch (frame_->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        // Every second chroma row makes 4:2:0.
        out.uvStride *= 2;
        return true;
    default:
        return false;
    }
}

} // namespace histandin

HI_EXPORT int HiStandInControl(int key, int value) {
    using namespace histandin;
    Switches &s = switches();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (key == HI_STANDIN_RESET) {
        s.refuseCreate = s.failDecode = s.needMore = s.created = s.destroyed = 0;
        s.version = 2000;
        s.lastCreate.clear();
        return 0;
    }
    int *v = s.slot(key);
    if (!v)
        return -1;
    const int old = *v;
    if (value != -2)
        *v = value;
    return old;
}

HI_EXPORT int HiStandInLastCreate(void *out, uint32_t size) {
    using namespace histandin;
    Switches &s = switches();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!out || s.lastCreate.empty())
        return 0;
    const size_t n = std::min<size_t>(size, s.lastCreate.size());
    std::memcpy(out, s.lastCreate.data(), n);
    return int(s.lastCreate.size());
}
