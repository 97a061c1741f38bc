#pragma once
// Decodes one tile's video: packets queue from the frame callback, the thread decodes
// them with libavcodec, maps the luma through the brightness and contrast table,
// saves a requested snapshot, and hands each picture to the bound view: RGB QImages
// to a VideoStreamView, the decoder's 4:2:0 picture itself (a reference, no copy) to
// an OpenGLVideoStreamView.
//
// Threads: init/deinit/start/stop/addPacket/setOutput from the decoder (under its
// mutex); setBrightness, setContrast and saveSnapshot from any thread; the rest on
// this thread. Lock order: decoder mutex, then queueMutex or outputMutex; outputMutex
// before a view's frame mutex; snapshotMutex alone.
#include "Video/IVideoStreamView.h"

#include <QImage>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

class OpenGLVideoStreamView;
class VideoStreamView;
struct AVBufferPool;
struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class VideoThread : public QThread {
    Q_OBJECT

public:
    static constexpr int snapshotWaitMs = 5000;
    static constexpr size_t maxSpares = 16;
    static constexpr int spinUs = 20;
    // The queue's bound: about two seconds of a 25 fps stream, and its bytes. Live
    // play drops to stay under it (admitLive); every other feeder waits for room.
    static constexpr int maxQueuedPackets = 50;
    static constexpr qint64 maxQueuedBytes = 32 * 1024 * 1024;

    explicit VideoThread(QObject *parent = nullptr);
    ~VideoThread() override;

    void init(int width, int height, AVCodecID codecId, const uchar *extradata, uint size);
    void startThread();
    void stopThread();
    void deinit();
    // Takes the packet: queued while running, freed otherwise; waits for room while the
    // queue is at its bound. Hands back in spares the packets this thread is done with
    // (buffers kept), for the caller to refill.
    void addPacket(AVPacket *packet, std::vector<AVPacket *> *spares = nullptr);
    // Live: whether the next video packet (size bytes) is to be queued. Once the queue
    // is at its bound the picture has fallen behind for good: what is queued is dropped,
    // and so is every packet up to the next key frame, which starts the decoder afresh;
    // the tile stays current and the queue's memory flat. Every packet dropped counts.
    bool admitLive(bool keyFrame, int size);
    // Until a packet of size bytes fits under the bound, or the thread is stopped: the
    // paced roads (archive and cloud play) wait for the decoder and lose nothing.
    void waitForRoom(int size);
    void setOutput(IVideoStreamView *view);
    void setBrightness(int percent);
    void setContrast(int percent);
    // The stored offset (-127..128) and factor (-1..1); 0 leaves the picture unchanged.
    int brightness() const;
    float contrast() const;
    // Asks for a JPEG of the next picture; with wait, answers whether it was saved
    // within snapshotWaitMs. Without wait it answers false at once.
    bool saveSnapshot(const QString &path, bool wait);

    int queuedPackets() const;
    qint64 queuedBytes() const;
    // Packets live play dropped because the decoder fell behind (admitLive).
    quint64 droppedPackets() const { return droppedCount.load(); }
    int outputType() const;
    // Pictures decoded since construction, shown or not.
    quint64 decodedPictures() const { return pictureCount.load(); }
    // Packets taken from the queue that gave no picture (no decoder, a broken packet,
    // or, with reordering, one whose picture comes with a later packet).
    quint64 undecodedPackets() const { return undecodedCount.load(); }

    static int brightnessOffset(int percent);
    static float contrastFactor(int percent);
    // v -> clamp(clamp(v * contrast + v) + brightness), in single precision, truncated.
    static void buildLumaTable(int brightness, float contrast, uint8_t table[256]);

signals:
    void imageReady(QImage image);
    void yuv420PFrameReady();
    void setAspectRatioSignal(IVideoStreamView::ASPECT_RATIO ratio);

protected:
    void run() override;

private:
    struct Planes {
        const uint8_t *data[4] = {nullptr, nullptr, nullptr, nullptr};
        int linesize[4] = {0, 0, 0, 0};
        int width = 0;
        int height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
    };

    void decode(AVPacket *packet, int brightnessValue, float contrastValue);
    void present(AVFrame *picture, int brightnessValue, float contrastValue);
    // The mapped luma in a buffer of the pool, which planes then point into; null
    // when no buffer could be had (planes unchanged).
    AVBufferRef *adjustLuma(Planes &planes, int brightnessValue, float contrastValue);
    bool toRgb(const Planes &planes, QImage &target);
    bool toYuv420(const Planes &planes, Planes &out);
    QImage *nextPicture(int width, int height);
    void serveSnapshot(const Planes &planes);
    // May take over picture's references (the OpenGL view keeps them) and adjusted.
    void deliver(AVFrame *picture, const Planes &planes, AVBufferRef *&adjusted);

    // Set up by init, freed by deinit; used by the thread only between start and stop.
    AVCodecContext *codecContext = nullptr; // null: no decoder for the codec, packets are dropped
    AVFrame *frame = nullptr;
    SwsContext *rgbScaler = nullptr; // follows each picture's size and format
    SwsContext *yuvScaler = nullptr; // other formats to 4:2:0 for the OpenGL view
    AVFrame *yuvFrame = nullptr;
    AVFrame *handoff = nullptr;       // a converted picture's reference on its way to the view
    AVBufferPool *lumaPool = nullptr; // adjusted luma planes, reused once the view lets go
    size_t lumaPoolSize = 0;
    uint8_t lumaTable[256];
    int tableBrightness = 0;
    float tableContrast = 0;
    bool tableBuilt = false;
    std::array<QImage, 3> pictures; // reused once the view has let go of them
    std::atomic<quint64> pictureCount{0};
    std::atomic<quint64> undecodedCount{0};
    size_t nextReplaced = 0;

    // Whether the queue has no room for a packet of size bytes; with queueMutex held.
    bool fullLocked(int size) const;

    // guards queue, queueBytes, donePackets, running, waitingForKey, flushDecoder,
    // roomWaiters, brightnessOffsetValue, contrastFactorValue
    mutable std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::condition_variable roomCondition; // a packet left the queue, or the thread stops
    std::deque<AVPacket *> queue;
    qint64 queueBytes = 0;
    int roomWaiters = 0;
    bool waitingForKey = false; // live: dropping up to the next key frame
    bool flushDecoder = false;  // the next packet follows a drop: the decoder starts afresh
    std::atomic<quint64> droppedCount{0};
    std::vector<AVPacket *> donePackets; // decoded, buffers kept for reuse (at most maxSpares)
    bool running = false;
    std::atomic<size_t> queuedCount{0}; // queue.size(), read without the lock while spinning
    int brightnessOffsetValue = 0;
    float contrastFactorValue = 0;

    mutable std::mutex outputMutex; // guards the binding; held while planes are copied into the view
    int outputTypeValue = -1;       // 0 OpenGL view, 1 painted view, -1 none bound yet
    OpenGLVideoStreamView *glView = nullptr;
    VideoStreamView *paintedView = nullptr;
    QMetaObject::Connection outputConnection;
    QMetaObject::Connection aspectConnection;

    std::mutex snapshotMutex; // guards the request and its result
    std::condition_variable snapshotDone;
    std::atomic<bool> snapshotRequested{false};
    QString snapshotPath;
    quint64 snapshotTicket = 0; // requests made
    quint64 snapshotServed = 0; // requests answered
    bool snapshotSaved = false;
};
