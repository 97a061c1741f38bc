/*
 * Keeps one set of fault switches, counters and the last creation block behind a mutex, and wraps
 * libavcodec so that it hands out one picture a call. The control functions at the end change or
 * read the set, which the decoder libraries consult through the small helpers. An AvDecoder must
 * be opened first; decode then feeds it a unit, receiveAll queues the finished frames and give
 * lends out the front one. Frames circulate between the spare, ready and shown places instead of
 * being allocated for each picture. The decoder itself takes no lock.
 */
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

    // Takes no lock itself: the caller must hold the mutex for as long as it uses the pointer.
    // Null means the key has no stored value, as with HI_STANDIN_RESET.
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
    // A positive count runs down, so 2 makes two calls fail and the third pass. A negative one is
    // left alone and applies until it is changed.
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

// Each frame sits in just one of shown_, ready_ and spare_, so it is freed once. The libavcodec
// free calls accept null pointers, which lets a decoder whose open failed be destroyed too.
AvDecoder::~AvDecoder() {
    avcodec_free_context(&ctx_);
    av_frame_free(&shown_);
    for (AVFrame *f : ready_)
        av_frame_free(&f);
    for (AVFrame *f : spare_)
        av_frame_free(&f);
    av_packet_free(&packet_);
}

bool AvDecoder::open(AVCodecID codec) {
    const AVCodec *dec = avcodec_find_decoder(codec);
    if (!dec)
        return false;
    ctx_ = avcodec_alloc_context3(dec);
    packet_ = av_packet_alloc();
    if (!ctx_ || !packet_)
        return false;
    // One thread, as the vendor libraries decode on the caller's.
    ctx_->thread_count = 1;
    return avcodec_open2(ctx_, dec, nullptr) == 0;
}

// The frame leaves the pool, so the caller must put it in ready_ or back in spare_, or it leaks.
AVFrame *AvDecoder::spare() {
    if (spare_.empty())
        return av_frame_alloc();
    AVFrame *f = spare_.back();
    spare_.pop_back();
    return f;
}

bool AvDecoder::receiveAll() {
    // A decoder with this many pictures waiting is not being drained: the oldest go.
    constexpr size_t kMostReady = 32;
    for (;;) {
        AVFrame *f = spare();
        if (!f)
            return false;
        const int r = avcodec_receive_frame(ctx_, f);
        if (r < 0) {
            spare_.push_back(f);
            // EAGAIN (more input wanted) and EOF (fully drained) are the normal ends of the loop;
            // other codes are real errors.
            return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
        }
        ready_.push_back(f);
        if (ready_.size() > kMostReady) {
            av_frame_unref(ready_.front());
            spare_.push_back(ready_.front());
            ready_.pop_front();
        }
    }
}

void AvDecoder::dropReady() {
    for (AVFrame *f : ready_) {
        av_frame_unref(f);
        spare_.push_back(f);
    }
    ready_.clear();
}

int AvDecoder::give(Planes &out) {
    if (ready_.empty())
        return 0;
    // The last picture is recycled only once another is there to replace it, which keeps its
    // planes valid in the meantime.
    if (shown_) {
        av_frame_unref(shown_);
        spare_.push_back(shown_);
    }
    shown_ = ready_.front();
    ready_.pop_front();
    const AVFrame *frame = shown_;
    out.y = frame->data[0];
    out.u = frame->data[1];
    out.v = frame->data[2];
    out.yStride = uint32_t(frame->linesize[0]);
    out.uvStride = uint32_t(frame->linesize[1]);
    out.width = uint32_t(frame->width);
    out.height = uint32_t(frame->height);
    out.pts = uint64_t(frame->pts);
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return 1;
    // A 4:2:2 picture has chroma rows for every luma row. With 1080 rows and a chroma stride of
    // 960, the doubled stride of 1920 makes a 4:2:0 reader's 540 rows land on rows 0, 2, 4 and so
    // on.
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        // Every second chroma row makes 4:2:0.
        out.uvStride *= 2;
        return 1;
    // The picture has already left the queue, so an unsupported format costs this call and does
    // not block the pictures behind it.
    default:
        return -1;
    }
}

int AvDecoder::decode(const uint8_t *data, size_t size, uint64_t pts, Planes &out) {
    // The limit of 268435456 bytes keeps the size within the int that the packet holds.
    if (!ctx_ || !data || size == 0 || size > (1u << 28))
        return -1;
    // libavcodec reads a little past the end of its input.
    padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), data, size);
    std::memset(padded_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = padded_.data();
    packet_->size = int(size);
    packet_->pts = int64_t(pts);
    int sent = avcodec_send_packet(ctx_, packet_);
    // Full: what it has is taken first, then the packet goes in; none is dropped.
    if (sent == AVERROR(EAGAIN) && receiveAll())
        sent = avcodec_send_packet(ctx_, packet_);
    // The packet only borrowed padded_, whose memory may move at the next resize, so the pointer
    // is not left in it.
    packet_->data = nullptr;
    packet_->size = 0;
    // Done even after a failed send, so pictures that did come out are queued for a later call
    // although this one answers -1.
    const bool received = receiveAll();
    if (sent < 0 || !received)
        return -1;
    return give(out);
}

int AvDecoder::drain(Planes &out) {
    if (!ctx_)
        return -1;
    // Pictures already queued go first. With 2 queued and 3 still inside libavcodec, the third
    // call sends the null packet, queues those 3 and returns the first; the sixth finds nothing
    // and returns 0. The flush is needed because a decoder that has reached its end accepts no
    // packets until then.
    if (ready_.empty()) {
        avcodec_send_packet(ctx_, nullptr);
        receiveAll();
        avcodec_flush_buffers(ctx_);
    }
    return give(out);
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
    // The old value is returned even when it is replaced. An unknown key answers -1, which is also
    // what a switch set to -1 reads as.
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
    // The full size is returned even if fewer bytes were copied, so a caller with a small buffer
    // can tell that the block was cut.
    return int(s.lastCreate.size());
}
