#pragma once
// Helpers of the video tests: clips made by ffmpeg at test time and cut into packets
// by libavformat (the VSDK media helpers), ffmpeg's own decode of the same clip as
// the oracle, and the decoder's pictures and planes collected as packed bytes.
#include "media_test_support.h"

#include "Video/MediaPacket.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VelmoranH264Decoder.h"
#include "Video/VideoStreamView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace videotest {

using mediatest::Packet;
using mediatest::TempDir;

struct Clip {
    std::string path;
    int width = 0;
    int height = 0;
    int codecId = 0;
    std::vector<Packet> packets;
};

// frames pictures of ffmpeg's test pattern as "h264", "hevc" (no B-frames: one picture per
// packet at once) or "mjpeg" (yuvj422p, as cameras send it).
inline Clip makeClip(const TempDir &dir, const std::string &codec, int width, int height, int frames,
                     int gop = 5) {
    Clip clip;
    clip.width = width;
    clip.height = height;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // testsrc2 rounds odd sizes down; testsrc keeps them.
    const std::string source = (width % 2 || height % 2) ? "testsrc" : "testsrc2";
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", source + "=size=" + size + ":rate=25", "-frames:v", std::to_string(frames)};
    if (codec == "h264") {
        clip.path = dir / (codec + size + ".h264");
        clip.codecId = 27;
        args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0",
                                 "-g", std::to_string(gop), "-f", "h264"});
    } else if (codec == "hevc") {
        clip.path = dir / (codec + size + ".hevc");
        clip.codecId = 173;
        args.insert(args.end(),
                    {"-pix_fmt", "yuv420p", "-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                     "bframes=0:log-level=error:keyint=" + std::to_string(gop), "-f", "hevc"});
    } else {
        clip.path = dir / (codec + size + ".mkv");
        clip.codecId = 7;
        args.insert(args.end(), {"-pix_fmt", "yuvj422p", "-c:v", "mjpeg", "-q:v", "3", "-f", "matroska"});
    }
    args.push_back(clip.path);
    mediatest::makeMedia(args);
    clip.packets = mediatest::readPackets(clip.path);
    return clip;
}

// ffmpeg's decode of every picture, each packed (rgb24: w * 3 per line; yuv420p:
// the three planes with (w + 1) / 2 x (h + 1) / 2 chroma).
inline std::vector<std::vector<uint8_t>> ffmpegFrames(const TempDir &dir, const Clip &clip,
                                                      const std::string &pixfmt,
                                                      const std::vector<std::string> &filters = {}) {
    const std::string out = dir / ("oracle-" + pixfmt + std::to_string(std::hash<std::string>()(clip.path)) +
                                   std::to_string(filters.size()) + ".raw");
    std::vector<std::string> args = {"ffmpeg",   "-v", "error", "-y",
                                     "-threads", "1",  "-i",    "file:" + clip.path};
    args.insert(args.end(), filters.begin(), filters.end());
    args.insert(args.end(), {"-pix_fmt", pixfmt, "-f", "rawvideo", "file:" + out});
    const auto r = mediatest::run(args);
    EXPECT_TRUE(r.succeeded()) << vsdk::media::commandLineText(args) << r.errorTail;
    const auto bytes = mediatest::readFile(out);
    const size_t cw = size_t(clip.width + 1) / 2, ch = size_t(clip.height + 1) / 2;
    const size_t frameSize = pixfmt == "rgb24" ? size_t(clip.width) * clip.height * 3
                                               : size_t(clip.width) * clip.height + 2 * cw * ch;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + frameSize));
    return frames;
}

// Packed rgb24 bytes of a picture or a screenshot (32-bit forms read pixel by pixel:
// Qt's own conversion of large images runs on its thread pool).
inline std::vector<uint8_t> packedRgb(const QImage &image) {
    std::vector<uint8_t> out;
    if (image.isNull())
        return out;
    out.reserve(size_t(image.width()) * image.height() * 3);
    switch (image.format()) {
    case QImage::Format_RGB888:
        for (int y = 0; y < image.height(); ++y) {
            const uchar *line = image.constScanLine(y);
            out.insert(out.end(), line, line + image.width() * 3);
        }
        return out;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: // opaque pictures only
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                out.push_back(uint8_t(qRed(line[x])));
                out.push_back(uint8_t(qGreen(line[x])));
                out.push_back(uint8_t(qBlue(line[x])));
            }
        }
        return out;
    default:
        return packedRgb(image.convertToFormat(QImage::Format_RGB32));
    }
}

inline std::vector<uint8_t> packedPlanes(const OpenGLVideoStreamView &view) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 3; ++i) {
        const QByteArray p = view.plane(i);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Difference {
    int maxAbs = 0;
    double meanAbs = 0;
    double psnr = 0;
    double over8 = 0; // share of values off by more than 8 levels
};

inline Difference compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) {
        d.maxAbs = 256;
        return d;
    }
    double sum = 0, squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.maxAbs = std::max(d.maxAbs, e);
        d.over8 += e > 8 ? 1 : 0;
        sum += e;
        squares += double(e) * e;
    }
    d.meanAbs = sum / double(a.size());
    d.over8 /= double(a.size());
    const double mse = squares / double(a.size());
    d.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

inline void PrintTo(const Difference &d, std::ostream *os) {
    *os << "max " << d.maxAbs << " mean " << d.meanAbs << " psnr " << d.psnr << " over 8: " << d.over8;
}

// One packet of the clip as the camera hands it over (bytes not copied).
inline MediaPacket mediaPacket(const Clip &clip, size_t index) {
    MediaPacket p;
    const Packet &packet = clip.packets[index];
    p.data =
        QByteArray::fromRawData(reinterpret_cast<const char *>(packet.data.data()), int(packet.data.size()));
    p.width = clip.width;
    p.height = clip.height;
    p.codecId = clip.codecId;
    p.frameType = packet.key ? 1 : 3;
    p.frameCounter = qint64(index);
    return p;
}

inline void feed(VelmoranH264Decoder &decoder, const Clip &clip, size_t from = 0, size_t to = SIZE_MAX) {
    for (size_t i = from; i < std::min(to, clip.packets.size()); ++i)
        decoder.addPacket(mediaPacket(clip, i));
}

// Runs the event loop until pred() holds or the time is up.
inline bool spinUntil(const std::function<bool()> &pred, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The decoder's output, collected on the video thread as it is emitted.
struct Collected {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
    std::vector<std::vector<uint8_t>> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(frames);
    }
    void add(std::vector<uint8_t> frame) {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(std::move(frame));
    }
};

inline QMetaObject::Connection collectRgb(VelmoranH264Decoder &decoder, Collected &out) {
    return QObject::connect(
        &decoder.videoThread(), &VideoThread::imageReady, &decoder.videoThread(),
        [&out](QImage image) { out.add(packedRgb(image)); }, Qt::DirectConnection);
}

inline QMetaObject::Connection collectPlanes(VelmoranH264Decoder &decoder, OpenGLVideoStreamView &view,
                                             Collected &out) {
    return QObject::connect(
        &decoder.videoThread(), &VideoThread::yuv420PFrameReady, &decoder.videoThread(),
        [&out, &view] { out.add(packedPlanes(view)); }, Qt::DirectConnection);
}

// A decoder slower than its feeder: the video thread held on its first picture until
// release(), then slowed to one picture every slowMs. Each painted picture is kept,
// with the largest queue (packets and bytes) the thread had behind it.
class SlowDecoder {
public:
    SlowDecoder(VelmoranH264Decoder &decoder, int slowMs) : thread(decoder.videoThread()), slowMs(slowMs) {
        connection = QObject::connect(
            &thread, &VideoThread::imageReady, &thread, [this](QImage image) { picture(image); },
            Qt::DirectConnection);
    }
    ~SlowDecoder() {
        release();
        QObject::disconnect(connection);
        // A picture already on its way in finishes with this object still here.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (inside.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    // Until the thread is held on its first picture.
    bool held(int ms = 20000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !frames.empty(); });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
    std::vector<std::vector<uint8_t>> pictures() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    int maxQueued() {
        std::lock_guard<std::mutex> lock(mutex);
        return mostQueued;
    }

private:
    void picture(const QImage &image) {
        ++inside;
        std::vector<uint8_t> packed = packedRgb(image);
        const int queued = thread.queuedPackets();
        {
            std::unique_lock<std::mutex> lock(mutex);
            frames.push_back(std::move(packed));
            mostQueued = std::max(mostQueued, queued);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        if (slowMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs)); // the slow decoder itself
        --inside;
    }
    VideoThread &thread;
    const int slowMs;
    QMetaObject::Connection connection;
    std::atomic<int> inside{0};
    std::mutex mutex; // guards frames, mostQueued, released
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> frames;
    int mostQueued = 0;
    bool released = false;
};

// The index of the oracle's picture that equals picture exactly, or -1.
inline int indexIn(const std::vector<std::vector<uint8_t>> &oracle, const std::vector<uint8_t> &picture) {
    for (size_t i = 0; i < oracle.size(); ++i)
        if (oracle[i] == picture)
            return int(i);
    return -1;
}

// Pointer input sent straight to a window (QTest's mouse helpers assume a
// QApplication whenever Qt Widgets is linked, as it is here).
inline void sendMouse(QWindow *window, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(window->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

inline void drag(QWindow *window, QPoint from, QPoint to) {
    sendMouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

inline void doubleClick(QWindow *window, QPoint at) {
    sendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, at, Qt::NoButton);
    sendMouse(window, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    sendMouse(window, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

inline void wheel(QWindow *window, QPointF at, int delta) {
    QWheelEvent event(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
}

// Log lines of every thread, kept while the object lives.
class LogCapture {
public:
    LogCapture() {
        {
            std::lock_guard<std::mutex> lock(installed());
            current() = this;
        }
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous);
        // A camera thread may be inside the handler now: it must be done with this
        // capture before the capture goes.
        std::lock_guard<std::mutex> lock(installed());
        current() = nullptr;
    }
    int count(const QString &text) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QStringList all() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    static LogCapture *&current() {
        static LogCapture *instance = nullptr;
        return instance;
    }
    // Guards current() and keeps a capture alive while a line is added to it.
    static std::mutex &installed() {
        static std::mutex m;
        return m;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) {
        std::lock_guard<std::mutex> guard(installed());
        if (LogCapture *self = current()) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->lines << message;
        }
    }
    QtMessageHandler previous = nullptr;
    std::mutex mutex;
    QStringList lines;
};

} // namespace videotest
