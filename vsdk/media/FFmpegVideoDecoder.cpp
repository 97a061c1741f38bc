/*
 * Decodes compressed video on a thread of its own and hands the pictures to the caller's
 * callbacks. init builds the codec context, the reusable picture and the scaler, then starts the
 * thread; sendPacket copies frames into a queue; the thread takes them out in order, decodes them
 * and delivers the results. The queue and the running flag are shared under queueMutex, while the
 * codec objects carry no lock and belong to the thread as long as it runs. That is why both init
 * and stop join the thread before they touch those objects.
 */
#include "vsdk/media/FFmpegVideoDecoder.h"

#include <cstring>
#include <exception>
#include <string>

#include "vsdk/media/media_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

using vsdk::media::ffmpegErrorText;
using vsdk::media::mediaLog;

FFmpegVideoDecoder::FFmpegVideoDecoder(const VSDK_DecoderInfo &info)
    : frameCallback(info.frameCallback), yuvCallback(info.yuvCallback), userData(info.userData) {}

FFmpegVideoDecoder::~FFmpegVideoDecoder() {
    stop();
}

void FFmpegVideoDecoder::init(int w, int h, int codec, const uint8_t *extraData, int extraSize) {
    // The old thread has to be joined and its objects freed first: the members below are written
    // without a lock, and the thread started at the end reads them the same way.
    stop();
    if (w <= 0 || h <= 0 || av_image_check_size(unsigned(w), unsigned(h), 0, nullptr) < 0) {
        // The RGB buffer is made for this size: a nonsense size is refused, not allocated.
        mediaLog("Decoder size refused: " + std::to_string(w) + "x" + std::to_string(h));
        return;
    }
    width = w;
    height = h;
    const AVCodec *decoder = avcodec_find_decoder(static_cast<AVCodecID>(codec));
    codecContext = avcodec_alloc_context3(decoder);
    if (!codecContext)
        throw std::bad_alloc();
    codecContext->width = w;
    codecContext->height = h;
    codecContext->pix_fmt = AV_PIX_FMT_YUV420P;
    if (extraData && extraSize > 0) {
        // libavcodec frees this block together with the context, so it must come from the
        // av_malloc family. The zeroed padding is there because bitstream readers may read past
        // the end of the data.
        codecContext->extradata =
            static_cast<uint8_t *>(av_mallocz(size_t(extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codecContext->extradata)
            throw std::bad_alloc();
        std::memcpy(codecContext->extradata, extraData, size_t(extraSize));
        codecContext->extradata_size = extraSize;
    }
    // A codec that is unknown or does not open is only logged. The thread starts all the same, and
    // each packet sent to it then fails in avcodec_send_packet and is logged there.
    if (!decoder || avcodec_open2(codecContext, decoder, nullptr) < 0)
        mediaLog("Codec error!");

    picture = av_frame_alloc();
    // Built for 4:2:0 input of the expected size; deliver swaps it when a picture turns out to
    // have another size or pixel format.
    scaler = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                            nullptr);
    if (!picture)
        throw std::bad_alloc();
    {
        // Must be set before the thread starts: decodeThread leaves its loop as soon as it finds
        // running false.
        std::lock_guard<std::mutex> lock(queueMutex);
        running = true;
    }
    thread = std::thread(&FFmpegVideoDecoder::decodeThread, this);
}

void FFmpegVideoDecoder::sendPacket(const VSDK_FrameInfo &frame) {
    // av_new_packet takes the size as an int, so anything above INT32_MAX is dropped before the
    // cast.
    if (frame.isAudio || !frame.data || frame.size == 0 || frame.size > uint32_t(INT32_MAX))
        return;
    if (!isRunning())
        return;
    // The caller may reuse its frame as soon as we return: the data is copied into a
    // padded packet the decoder can reference without copying again.
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        throw std::bad_alloc();
    if (av_new_packet(packet, static_cast<int>(frame.size)) < 0) {
        av_packet_free(&packet);
        throw std::bad_alloc();
    }
    std::memcpy(packet->data, frame.data, frame.size);
    packet->flags = AV_PKT_FLAG_KEY;
    {
        // stop may have run since the check above, so running is looked at again under the lock.
        // Only a packet that was queued changes owner; setting the pointer to null then turns the
        // av_packet_free below into a no-op, and otherwise that call frees the copy.
        std::lock_guard<std::mutex> lock(queueMutex);
        if (running) {
            queue.push_back(packet);
            packet = nullptr;
        }
    }
    av_packet_free(&packet);
    wake.notify_all();
}

// May be called repeatedly or before any init. It must not run on the decode thread, which cannot
// join itself. Packets still queued are thrown away, not decoded.
void FFmpegVideoDecoder::stop() {
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        wasRunning = running;
        running = false;
        for (AVPacket *p : queue)
            av_packet_free(&p);
        queue.clear();
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
        if (wasRunning)
            mediaLog("FFmpegVideoDecoder[THREADS] stopped");
    }
    // Only after the join, since the thread uses these objects without a lock.
    release();
}

// Accepts members that are already null. The first two calls reset their pointers themselves;
// sws_freeContext gets only a copy, so scaler is cleared by hand, or the next use would pick up a
// freed context.
void FFmpegVideoDecoder::release() {
    av_frame_free(&picture);
    avcodec_free_context(&codecContext); // closes it and frees its extra data
    sws_freeContext(scaler);
    scaler = nullptr;
}

bool FFmpegVideoDecoder::isRunning() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return running;
}

// False when no thread was started, because an empty std::thread has an id that no running thread
// shares.
bool FFmpegVideoDecoder::onDecodeThread() const {
    return thread.get_id() == std::this_thread::get_id();
}

size_t FFmpegVideoDecoder::queuedFrames() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return queue.size();
}

void FFmpegVideoDecoder::deliver(AVFrame *pic, std::vector<uint8_t> &rgb) {
    // The YUV callback is told the width and height given to init, so a picture of another size
    // would be described wrongly and is not passed on. The RGB path below rescales it instead.
    const bool sameSize = pic->width == width && pic->height == height;
    if (yuvCallback && sameSize && pic->data[0] && pic->data[1] && pic->data[2])
        yuvCallback(pic->data[0], pic->data[1], pic->data[2], pic->linesize[0], width, height, userData);
    if (!frameCallback)
        return;
    // A picture of another size or format gets a scaler of its own, always onto the
    // buffer of the size the decoder was set up for.
    scaler = sws_getCachedContext(scaler, pic->width, pic->height, static_cast<AVPixelFormat>(pic->format),
                                  width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler)
        return;
    // RGB24 is a single packed plane without row padding: at 1920x1080 a row takes 5760 bytes and
    // the buffer 6220800, which is what decodeThread allocates.
    uint8_t *dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int dstLines[4] = {width * 3, 0, 0, 0};
    if (sws_scale(scaler, pic->data, pic->linesize, 0, pic->height, dst, dstLines) <= 0)
        return;
    frameCallback(rgb.data(), static_cast<int64_t>(rgb.size()), width, height, userData);
}

void FFmpegVideoDecoder::decodeThread() {
    try {
        std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, 0);
        for (;;) {
            AVPacket *packet = nullptr;
            {
                std::unique_lock<std::mutex> lock(queueMutex);
                // Waking with running false wins over a filled queue, so stop never waits for a
                // backlog to be decoded.
                wake.wait(lock, [this] { return !queue.empty() || !running; });
                if (!running)
                    break;
                packet = queue.front();
                queue.pop_front();
            }
            // The decoder keeps its own reference to the data, so the packet can be freed at once.
            // The loop below drains the finished pictures before the next send, which keeps the
            // decoder ready to accept input.
            const int rc = avcodec_send_packet(codecContext, packet);
            av_packet_free(&packet);
            if (rc < 0) {
                mediaLog("err" + std::to_string(rc) + " err_s" + ffmpegErrorText(rc));
                continue;
            }
            // Every picture the packet completes is handed on (a decoder with
            // reordering may finish none or, after a gap, more than one).
            while (avcodec_receive_frame(codecContext, picture) == 0) {
                deliver(picture, rgb);
                av_frame_unref(picture);
            }
        }
        mediaLog("END");
    } catch (const std::exception &e) {
        mediaLog(std::string("decoder thread ended: ") + e.what());
    } catch (...) {
        mediaLog("decoder thread ended");
    }
}
