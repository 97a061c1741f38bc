#include "Video/VideoThread.h"

#include "Utils/UiChannel.h"
#include "Utils/Utils.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VideoStreamView.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// swscale's vector code writes whole words past a line's last pixel: lines of a
// multiple of 64 bytes and a padded tail keep it inside the picture's buffer.
QImage makePicture(int width, int height) {
    if (width <= 0 || height <= 0 || width > (INT_MAX - 64) / 3)
        return QImage();
    const int bytesPerLine = (width * 3 + 63) & ~63;
    if (qint64(bytesPerLine) * height > qint64(INT_MAX) - 64)
        return QImage();
    auto *data = static_cast<uchar *>(av_malloc(size_t(bytesPerLine) * size_t(height) + 64));
    if (!data)
        return QImage();
    return QImage(
        data, width, height, bytesPerLine, QImage::Format_RGB888, [](void *p) { av_free(p); }, data);
}

QString errorText(int code) {
    char text[1024] = {0};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

} // namespace

VideoThread::VideoThread(QObject *parent) : QThread(parent) {
    IVideoStreamView::registerMetaType();
}

VideoThread::~VideoThread() {
    qDebug() << "~VideoThread 1/3";
    {
        std::unique_lock<std::mutex> lock(outputMutex);
        disconnect(outputConnection);
        disconnect(aspectConnection);
    }
    // The decoder stops us first; this only covers an owner that did not.
    if (isRunning())
        stopThread();
    deinit();
    qDebug() << "~VideoThread 3/3";
}

int VideoThread::brightnessOffset(int percent) {
    return percent == 50 ? 0 : int(percent * 255.0 / 100 - 127.0);
}

float VideoThread::contrastFactor(int percent) {
    return percent == 50 ? 0.0f : float(percent * 2.0 / 100 - 1.0);
}

void VideoThread::buildLumaTable(int brightness, float contrast, uint8_t table[256]) {
    const float offset = float(brightness);
    for (int v = 0; v < 256; ++v) {
        float t = float(v) * contrast + float(v);
        t = std::clamp(t, 0.0f, 255.0f);
        t = t + offset;
        t = std::clamp(t, 0.0f, 255.0f);
        table[v] = uint8_t(int(t));
    }
}

void VideoThread::init(int width, int height, AVCodecID codecId, const uchar *extradata, uint size) {
    deinit();
    qDebug().nospace() << "Codec ID " << int(codecId);
    const AVCodec *decoder = avcodec_find_decoder(codecId);
    qDebug().nospace() << "Codec avcodec_find_decoder " << static_cast<const void *>(decoder);
    if (decoder) {
        qDebug().nospace() << "Codec codec id " << int(decoder->id);
        qDebug().nospace() << "Codec codec name " << decoder->name;
    }
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (decoder) {
            codecContext = avcodec_alloc_context3(decoder);
            if (codecContext) {
                codecContext->width = width;
                codecContext->height = height;
                codecContext->pix_fmt = AV_PIX_FMT_YUV420P;
                if (extradata && size > 0 && size < uint(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
                    // Decoders read past the end in words: the copy is padded; the
                    // context owns it and frees it with itself.
                    codecContext->extradata =
                        static_cast<uint8_t *>(av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
                    if (codecContext->extradata) {
                        std::memcpy(codecContext->extradata, extradata, size);
                        codecContext->extradata_size = int(size);
                    }
                }
                if (avcodec_open2(codecContext, decoder, nullptr) < 0)
                    qDebug() << "Codec error!";
            }
        } else {
            // No decoder for this id: the thread runs and drops what it is given.
            qDebug() << "Codec error!";
        }
        frame = av_frame_alloc();
        brightnessOffsetValue = 0;
        contrastFactorValue = 0;
    }
    emit setAspectRatioSignal(width == 1080 && height == 1920 ? IVideoStreamView::TALL_9_16
                                                              : IVideoStreamView::WIDE_16_9);
}

void VideoThread::startThread() {
    std::unique_lock<std::mutex> lock(queueMutex);
    running = true;
    waitingForKey = false;
    flushDecoder = false;
    start(QThread::InheritPriority);
}

void VideoThread::stopThread() {
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        running = false;
        queueCondition.notify_one();
        roomCondition.notify_all(); // a feeder waiting for room goes on (and is refused)
    }
    // Logged unlocked: a message handler may take locks of its own.
    qDebug() << "WAITIINH";
    wait();
    std::deque<AVPacket *> left;
    std::vector<AVPacket *> spare;
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        left.swap(queue);
        queueBytes = 0;
        queuedCount.store(0, std::memory_order_relaxed);
        spare.swap(donePackets);
    }
    for (AVPacket *packet : spare)
        av_packet_free(&packet);
    while (!left.empty()) {
        qDebug().nospace() << "pkts count " << left.size();
        AVPacket *packet = left.front();
        left.pop_front();
        av_packet_free(&packet);
    }
}

void VideoThread::deinit() {
    std::unique_lock<std::mutex> lock(queueMutex);
    av_frame_free(&frame);
    av_frame_free(&yuvFrame);
    av_frame_free(&handoff);
    // Buffers a view still holds outlive the pool and the decoder: FFmpeg frees them
    // when their last reference goes.
    av_buffer_pool_uninit(&lumaPool);
    lumaPoolSize = 0;
    avcodec_free_context(&codecContext); // closes it and frees its extradata
    sws_freeContext(rgbScaler);
    rgbScaler = nullptr;
    sws_freeContext(yuvScaler);
    yuvScaler = nullptr;
    tableBuilt = false;
    // A stopped tile keeps no pictures of its own (a view may still hold the last one).
    for (QImage &picture : pictures)
        picture = QImage();
}

void VideoThread::addPacket(AVPacket *packet, std::vector<AVPacket *> *spares) {
    if (!packet)
        return;
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (spares && !donePackets.empty()) {
            spares->insert(spares->end(), donePackets.begin(), donePackets.end());
            donePackets.clear();
        }
        if (running && fullLocked(packet->size)) {
            ++roomWaiters;
            roomCondition.wait(lock, [&] { return !running || !fullLocked(packet->size); });
            --roomWaiters;
        }
        if (running) {
            // The thread waits only on an empty queue: a wake for every packet of a
            // queue it has not emptied yet would be a system call for nothing.
            const bool wasEmpty = queue.empty();
            queue.push_back(packet);
            queueBytes += packet->size;
            queuedCount.store(queue.size(), std::memory_order_relaxed);
            lock.unlock();
            if (wasEmpty)
                queueCondition.notify_one();
            return;
        }
    }
    av_packet_free(&packet);
}

bool VideoThread::fullLocked(int size) const {
    // A packet larger than the byte bound still goes into an empty queue.
    return !queue.empty() && (queue.size() >= size_t(maxQueuedPackets) || queueBytes + size > maxQueuedBytes);
}

bool VideoThread::admitLive(bool keyFrame, int size) {
    std::deque<AVPacket *> dropped;
    size_t count = 0;
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (waitingForKey) {
            if (!keyFrame) {
                ++droppedCount;
                return false;
            }
            waitingForKey = false;
            flushDecoder = true;
            return true;
        }
        if (!running || !fullLocked(size))
            return true;
        dropped.swap(queue);
        queueBytes = 0;
        queuedCount.store(0, std::memory_order_relaxed);
        count = dropped.size() + (keyFrame ? 0 : 1);
        droppedCount += count;
        waitingForKey = !keyFrame;
        flushDecoder = keyFrame;
        // Their buffers serve the packets to come, as the thread's own do.
        while (!dropped.empty() && donePackets.size() < maxSpares) {
            AVPacket *packet = dropped.back();
            dropped.pop_back();
            donePackets.push_back(packet);
        }
    }
    qDebug().nospace() << "Video decoder behind: " << count << " packets dropped, the picture goes on from "
                       << (keyFrame ? "this" : "the next") << " key frame";
    for (AVPacket *packet : dropped)
        av_packet_free(&packet);
    return keyFrame;
}

void VideoThread::waitForRoom(int size) {
    std::unique_lock<std::mutex> lock(queueMutex);
    if (!running || !fullLocked(size))
        return;
    ++roomWaiters;
    roomCondition.wait(lock, [&] { return !running || !fullLocked(size); });
    --roomWaiters;
}

int VideoThread::queuedPackets() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    return int(queue.size());
}

qint64 VideoThread::queuedBytes() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    return queueBytes;
}

void VideoThread::setOutput(IVideoStreamView *view) {
    std::unique_lock<std::mutex> lock(outputMutex);
    disconnect(outputConnection);
    disconnect(aspectConnection);
    glView = nullptr;
    paintedView = nullptr;
    if (!view)
        return;
    outputTypeValue = view->getType();
    if (outputTypeValue == 1) {
        if (auto *painted = dynamic_cast<VideoStreamView *>(view)) {
            paintedView = painted;
            outputConnection = connect(this, &VideoThread::imageReady, painted, &VideoStreamView::imageReady);
            aspectConnection =
                connect(this, &VideoThread::setAspectRatioSignal, painted, &VideoStreamView::setAspectRatio);
        }
    } else if (outputTypeValue == 0) {
        if (auto *gl = dynamic_cast<OpenGLVideoStreamView *>(view)) {
            glView = gl;
            outputConnection =
                connect(this, &VideoThread::yuv420PFrameReady, gl, &OpenGLVideoStreamView::YUV420PFrameReady);
            aspectConnection =
                connect(this, &VideoThread::setAspectRatioSignal, gl, &OpenGLVideoStreamView::setAspectRatio);
        }
    }
}

int VideoThread::outputType() const {
    std::unique_lock<std::mutex> lock(outputMutex);
    return outputTypeValue;
}

void VideoThread::setBrightness(int percent) {
    std::unique_lock<std::mutex> lock(queueMutex);
    brightnessOffsetValue = brightnessOffset(percent);
}

void VideoThread::setContrast(int percent) {
    std::unique_lock<std::mutex> lock(queueMutex);
    contrastFactorValue = contrastFactor(percent);
}

int VideoThread::brightness() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    return brightnessOffsetValue;
}

float VideoThread::contrast() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    return contrastFactorValue;
}

bool VideoThread::saveSnapshot(const QString &path, bool wait) {
    std::unique_lock<std::mutex> lock(snapshotMutex);
    snapshotPath = path;
    const quint64 ticket = ++snapshotTicket;
    snapshotRequested = true;
    if (!wait)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(snapshotWaitMs);
    if (!snapshotDone.wait_until(lock, deadline, [&] { return snapshotServed >= ticket; }))
        return false; // still pending: the next picture serves it
    return snapshotSaved;
}

void VideoThread::run() {
    // A decoded packet goes back with its buffer in the same visit to the lock that
    // takes the next one; the camera's thread refills it (no allocation per frame).
    AVPacket *done = nullptr;
    for (;;) {
        AVPacket *packet = nullptr;
        int brightnessValue = 0;
        float contrastValue = 0;
        bool flush = false;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            if (done) {
                if (donePackets.size() < maxSpares) {
                    donePackets.push_back(done);
                    done = nullptr;
                }
            }
            if (queue.empty() && running) {
                // A short spin before sleeping: a stream that comes faster than it
                // decodes is taken without a wake-up (a system call) per packet.
                lock.unlock();
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinUs);
                while (queuedCount.load(std::memory_order_relaxed) == 0 &&
                       std::chrono::steady_clock::now() < until)
                    spinPause();
                lock.lock();
            }
            while (queue.empty() && running)
                queueCondition.wait(lock);
            if (!running)
                break;
            packet = queue.front();
            queue.pop_front();
            queueBytes -= packet->size;
            queuedCount.store(queue.size(), std::memory_order_relaxed);
            brightnessValue = brightnessOffsetValue;
            contrastValue = contrastFactorValue;
            flush = flushDecoder;
            flushDecoder = false;
            // Woken only when someone waits: no system call per packet otherwise.
            if (roomWaiters > 0)
                roomCondition.notify_all();
        }
        av_packet_free(&done); // no room among the spares
        // After a drop: what the decoder holds of the pictures before is of no use.
        if (flush && codecContext)
            avcodec_flush_buffers(codecContext);
        decode(packet, brightnessValue, contrastValue);
        done = packet;
    }
    av_packet_free(&done);
    qDebug() << "END";
}

void VideoThread::decode(AVPacket *packet, int brightnessValue, float contrastValue) {
    if (!codecContext || !frame) {
        ++undecodedCount;
        return;
    }
    const int rc = avcodec_send_packet(codecContext, packet);
    if (rc < 0) {
        ++undecodedCount;
        qDebug().nospace().noquote() << "err " << rc << " err_s " << errorText(rc);
        return;
    }
    // Every picture the packet completes is shown; a low-delay stream gives one.
    bool gave = false;
    while (avcodec_receive_frame(codecContext, frame) == 0) {
        gave = true;
        present(frame, brightnessValue, contrastValue);
        av_frame_unref(frame);
    }
    if (!gave)
        ++undecodedCount;
}

void VideoThread::present(AVFrame *picture, int brightnessValue, float contrastValue) {
    if (picture->width <= 0 || picture->height <= 0 || !picture->data[0])
        return;
    Planes planes;
    for (int i = 0; i < 4; ++i) {
        planes.data[i] = picture->data[i];
        planes.linesize[i] = picture->linesize[i];
    }
    planes.width = picture->width;
    planes.height = picture->height;
    planes.format = AVPixelFormat(picture->format);
    AVBufferRef *adjusted = nullptr;
    if (brightnessValue != 0 || contrastValue != 0)
        adjusted = adjustLuma(planes, brightnessValue, contrastValue);
    if (snapshotRequested.load())
        serveSnapshot(planes);
    deliver(picture, planes, adjusted);
    av_buffer_unref(&adjusted);
    ++pictureCount;
}

// The decoder still references its pictures: the mapping goes into our own buffer.
AVBufferRef *VideoThread::adjustLuma(Planes &planes, int brightnessValue, float contrastValue) {
    if (!tableBuilt || brightnessValue != tableBrightness || contrastValue != tableContrast) {
        buildLumaTable(brightnessValue, contrastValue, lumaTable);
        tableBrightness = brightnessValue;
        tableContrast = contrastValue;
        tableBuilt = true;
    }
    const int w = planes.width;
    const int h = planes.height;
    // Lines and start aligned as FFmpeg's own planes are, so the scaler takes the
    // same (vector) path it takes for the decoder's pictures.
    const int line = (w + 63) & ~63;
    const size_t size = size_t(line) * size_t(h) + 128;
    if (!lumaPool || lumaPoolSize != size) {
        av_buffer_pool_uninit(&lumaPool);
        lumaPool = av_buffer_pool_init(size, nullptr);
        lumaPoolSize = lumaPool ? size : 0;
    }
    AVBufferRef *buffer = lumaPool ? av_buffer_pool_get(lumaPool) : nullptr;
    if (!buffer)
        return nullptr;
    uint8_t *base = buffer->data + ((64 - (reinterpret_cast<uintptr_t>(buffer->data) & 63)) & 63);
    for (int row = 0; row < h; ++row) {
        const uint8_t *src = planes.data[0] + qint64(row) * planes.linesize[0];
        uint8_t *dst = base + size_t(row) * size_t(line);
        for (int x = 0; x < w; ++x)
            dst[x] = lumaTable[src[x]];
    }
    planes.data[0] = base;
    planes.linesize[0] = line;
    return buffer;
}

bool VideoThread::toRgb(const Planes &planes, QImage &target) {
    rgbScaler = sws_getCachedContext(rgbScaler, planes.width, planes.height, planes.format, planes.width,
                                     planes.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!rgbScaler || target.isNull())
        return false;
    uint8_t *dst[4] = {target.bits(), nullptr, nullptr, nullptr};
    int dstLines[4] = {int(target.bytesPerLine()), 0, 0, 0};
    return sws_scale(rgbScaler, planes.data, planes.linesize, 0, planes.height, dst, dstLines) > 0;
}

bool VideoThread::toYuv420(const Planes &planes, Planes &out) {
    yuvScaler =
        sws_getCachedContext(yuvScaler, planes.width, planes.height, planes.format, planes.width,
                             planes.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!yuvScaler)
        return false;
    // The view may still hold the last converted picture: that one is left to it.
    if (!yuvFrame || yuvFrame->width != planes.width || yuvFrame->height != planes.height ||
        av_frame_is_writable(yuvFrame) == 0) {
        av_frame_free(&yuvFrame);
        yuvFrame = av_frame_alloc();
        if (!yuvFrame)
            return false;
        yuvFrame->format = AV_PIX_FMT_YUV420P;
        yuvFrame->width = planes.width;
        yuvFrame->height = planes.height;
        if (av_frame_get_buffer(yuvFrame, 0) < 0) {
            av_frame_free(&yuvFrame);
            return false;
        }
    }
    if (sws_scale(yuvScaler, planes.data, planes.linesize, 0, planes.height, yuvFrame->data,
                  yuvFrame->linesize) <= 0)
        return false;
    out = Planes();
    for (int i = 0; i < 3; ++i) {
        out.data[i] = yuvFrame->data[i];
        out.linesize[i] = yuvFrame->linesize[i];
    }
    out.width = planes.width;
    out.height = planes.height;
    out.format = AV_PIX_FMT_YUV420P;
    return true;
}

// A picture the views no longer hold is written again; one still shown is left alone.
QImage *VideoThread::nextPicture(int width, int height) {
    for (QImage &picture : pictures) {
        if (picture.isNull() || picture.isDetached()) {
            if (picture.width() != width || picture.height() != height)
                picture = makePicture(width, height);
            return picture.isNull() ? nullptr : &picture;
        }
    }
    QImage &replaced = pictures[nextReplaced++ % pictures.size()];
    replaced = makePicture(width, height);
    return replaced.isNull() ? nullptr : &replaced;
}

void VideoThread::serveSnapshot(const Planes &planes) {
    std::unique_lock<std::mutex> lock(snapshotMutex);
    if (!snapshotRequested.exchange(false))
        return;
    const QString path = snapshotPath;
    const quint64 ticket = snapshotTicket;
    QImage picture = makePicture(planes.width, planes.height);
    bool saved = false;
    bool diskFull = false;
    if (toRgb(planes, picture)) {
        const QDir dir = QFileInfo(path).absoluteDir();
        if (!dir.exists())
            dir.mkpath(dir.absolutePath());
        qDebug().noquote() << "Saving snapshot:" << path;
        // Whole or not at all: a disk that fills leaves no half picture under the name.
        QSaveFile file(path);
        saved = file.open(QIODevice::WriteOnly) && picture.save(&file, "jpg", -1) && Utils::commitWhole(file);
        if (!saved) {
            diskFull = file.error() == QFileDevice::ResourceError;
            qDebug().noquote() << "Error saving snapshot:" << file.errorString();
        }
    } else {
        qDebug() << "Error saving snapshot: no picture";
    }
    if (saved)
        UiChannel::program().showMessage(qtTrId("common.messages.photos.make_snapshot.success") + "\n\n" +
                                             QDir::toNativeSeparators(path),
                                         Dialog::Context());
    else
        UiChannel::program().showMessage(qtTrId(diskFull ? "common.messages.photos.make_snapshot.disk_full"
                                                         : "common.messages.photos.make_snapshot.failed") +
                                             "\n\n" + QDir::toNativeSeparators(path),
                                         Dialog::Context());
    snapshotSaved = saved;
    snapshotServed = ticket;
    snapshotDone.notify_all();
}

void VideoThread::deliver(AVFrame *picture, const Planes &planes, AVBufferRef *&adjusted) {
    QImage shown;
    bool handed = false;
    {
        std::unique_lock<std::mutex> lock(outputMutex);
        if (outputTypeValue == 0 && glView) {
            // The view keeps references to the planes it is given, not copies: the
            // decoder's picture itself, with the mapped luma in place of its own.
            if (planes.format == AV_PIX_FMT_YUV420P) {
                if (adjusted) {
                    picture->data[0] = const_cast<uint8_t *>(planes.data[0]);
                    picture->linesize[0] = planes.linesize[0];
                    av_buffer_unref(&picture->opaque_ref); // freed with the picture
                    picture->opaque_ref = adjusted;
                    adjusted = nullptr;
                }
                handed = glView->setFrame(picture);
            } else {
                Planes yuv;
                if (!handoff)
                    handoff = av_frame_alloc();
                if (handoff && toYuv420(planes, yuv) && av_frame_ref(handoff, yuvFrame) == 0) {
                    handed = glView->setFrame(handoff);
                    av_frame_unref(handoff);
                }
            }
        } else if (outputTypeValue == 1 && paintedView) {
            QImage *image = nextPicture(planes.width, planes.height);
            if (image && toRgb(planes, *image))
                shown = *image;
        }
    }
    // Emitted outside the lock: a directly connected receiver may rebind the output.
    if (handed)
        emit yuv420PFrameReady();
    else if (!shown.isNull())
        emit imageReady(shown);
}
