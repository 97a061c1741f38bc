/*
 * Draws text, lines, rectangles and pictures with QPainter straight into pixels the caller owns.
 * Text needs a Qt GUI application: ensureGuiApplication starts an offscreen one on its own thread
 * or accepts one that exists, and the text calls return without drawing when there is none. A
 * DeviceContext opens its painter on first use and keeps it until it is destroyed, so a font or
 * pen set by one call stays for later ones.
 */
#include "platform/render/gdi_canvas.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// The Qt host: a GUI application of the offscreen platform, made and ended on its thread.
class GuiHost {
public:
    static GuiHost &instance() {
        static GuiHost host;
        return host;
    }
    bool ready() {
        std::unique_lock<std::mutex> lock(mutex_);
        started_.wait(lock, [this] { return started_flag_; });
        return gui_;
    }

private:
    GuiHost() {
        // Qt allows one application object, so an existing one is accepted as it is; a plain
        // QCoreApplication leaves gui_ false. No thread is started then, and the destructor has
        // nothing to join.
        if (QCoreApplication::instance()) {
            started_flag_ = true;
            gui_ = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
            return;
        }
        thread_ = std::thread([this] { run(); });
        // Waited for here: Qt's own statics are then made before this object is complete,
        // and so outlive it at exit, when the application goes.
        std::unique_lock<std::mutex> lock(mutex_);
        started_.wait(lock, [this] { return started_flag_; });
    }
    ~GuiHost() {
        if (!thread_.joinable())
            return;
        {
            // Set under the mutex so that run cannot miss it between testing quit_ and going to
            // sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        quit_cv_.notify_all();
        thread_.join();
    }
    void run() {
        // Static because QGuiApplication keeps references to argc and argv for its whole life.
        static int argc = 3;
        static char name[] = "zvplay", option[] = "-platform", platformName[] = "offscreen";
        static char *argv[] = {name, option, platformName, nullptr};
        QGuiApplication app(argc, argv);
        std::unique_lock<std::mutex> lock(mutex_);
        gui_ = true;
        started_flag_ = true;
        started_.notify_all();
        // No event loop runs; the thread sleeps here just to keep the application alive, and gives
        // up the mutex so that the waiting constructor can go on.
        quit_cv_.wait(lock, [this] { return quit_; });
    }

    std::mutex mutex_; // guards the flags below
    std::condition_variable started_, quit_cv_;
    bool started_flag_ = false, gui_ = false, quit_ = false;
    std::thread thread_;
};

// Asks without starting the host, so drawing does not create an application by itself.
bool guiPresent() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// GDI weights (100..900) to Qt's scale.
int qtWeight(int weight) {
    static const int gdi[] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    static const int qt[] = {0, 0, 12, 25, 50, 57, 63, 75, 81, 87, 99};
    if (weight <= 0)
        return QFont::Normal;
    // Interpolates between neighbouring table entries: 450 lies between 400 and 500, so it gives
    // 50 + 7 * 50 / 100 = 53 in whole numbers.
    for (int i = 1; i < 11; ++i)
        if (weight <= gdi[i])
            return qt[i - 1] + (qt[i] - qt[i - 1]) * (weight - gdi[i - 1]) / (gdi[i] - gdi[i - 1]);
    return 99;
}

QColor qcolor(gdi::Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

} // namespace

bool ensureGuiApplication() {
    return GuiHost::instance().ready();
}

namespace gdi {

std::unique_ptr<Image> Image::fromMemory(const uint8_t *data, size_t size) {
    // loadFromData is given an int length, so larger sizes are refused before the cast.
    if (!data || size == 0 || size > size_t(INT32_MAX))
        return nullptr;
    auto image = std::make_unique<QImage>();
    if (!image->loadFromData(data, int(size)) || image->isNull())
        return nullptr;
    std::unique_ptr<Image> out(new Image);
    out->image_ = std::move(image);
    return out;
}

Image::~Image() = default;
int Image::width() const {
    return image_->width();
}
int Image::height() const {
    return image_->height();
}

// The QImage wraps the caller's pixels without copying them, and RGB32 ignores their top byte.
DeviceContext::DeviceContext(uint32_t *pixels, int width, int height, int stride)
    : width_(width), height_(height),
      image_(std::make_unique<QImage>(reinterpret_cast<uchar *>(pixels), width, height, stride,
                                      QImage::Format_RGB32)) {}

DeviceContext::~DeviceContext() {
    if (painter_)
        painter_->end();
}

QPainter &DeviceContext::painter() {
    if (!painter_)
        painter_ = std::make_unique<QPainter>(image_.get());
    return *painter_;
}

void DeviceContext::setBkModeTransparent() {
    transparent_ = true;
}

void DeviceContext::setTextColor(uint8_t r, uint8_t g, uint8_t b) {
    text_[0] = r;
    text_[1] = g;
    text_[2] = b;
}

// The character set is not used. Zero height gives 16 pixels and a negative one counts by its
// size, so -12 and 12 choose the same font.
void DeviceContext::selectFont(int height, int width, int weight, int, const std::string &face) {
    if (!guiPresent())
        return;
    QFont font(QString::fromLatin1(face.c_str()));
    font.setPixelSize(height == 0 ? 16 : (height < 0 ? -height : height));
    font.setWeight(qtWeight(weight));
    if (width > 0) {
        // An average width asks for a narrower or wider face: Qt stretches it.
        const QFontMetrics metrics(font);
        // Measured before stretching: a wanted width of 6 against a natural 8 gives a stretch of
        // 75 percent.
        const int natural = metrics.averageCharWidth();
        if (natural > 0)
            font.setStretch(qBound(1, width * 100 / natural, 4000));
    }
    // Stays on the painter until the next selectFont or drawString, which sets its own font.
    painter().setFont(font);
}

void DeviceContext::drawText(const char *ansi, size_t length, const Rect &rect) {
    if (!guiPresent() || !ansi || length == 0)
        return;
    QPainter &p = painter();
    p.setPen(QColor(text_[0], text_[1], text_[2]));
    p.setBackgroundMode(transparent_ ? Qt::TransparentMode : Qt::OpaqueMode);
    // QRect's corner points are inclusive, hence the - 1: edges 0 and 100 become 0 and 99, still
    // 100 pixels wide.
    p.drawText(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)),
               Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(ansi, int(length)));
}

void DeviceContext::drawLine(Color pen, float penWidth, float x1, float y1, float x2, float y2) {
    QPainter &p = painter();
    p.setPen(QPen(qcolor(pen), penWidth));
    p.drawLine(QLineF(x1, y1, x2, y2));
}

void DeviceContext::drawRectangle(Color pen, float penWidth, float x, float y, float w, float h) {
    QPainter &p = painter();
    p.setPen(QPen(qcolor(pen), penWidth));
    // Outline only; the stroke is centred on the edge, so half the pen width falls outside.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x, y, w, h));
}

void DeviceContext::fillRectangle(Color brush, float x, float y, float w, float h) {
    painter().fillRect(QRectF(x, y, w, h), qcolor(brush));
}

void DeviceContext::drawString(const char16_t *text, size_t length, const std::string &family, float sizePx,
                               const RectF &rect, Color brush) {
    if (!guiPresent() || !text || length == 0)
        return;
    QPainter &p = painter();
    QFont font(QString::fromStdString(family));
    font.setPixelSize(int(sizePx + 0.5f));
    p.setFont(font);
    p.setPen(qcolor(brush));
    p.drawText(QRectF(rect.x, rect.y, rect.width, rect.height),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromUtf16(text, int(length)));
}

void DeviceContext::drawImage(const Image &image, const RectF &dest) {
    QPainter &p = painter();
    // This hint stays on for later drawing, unlike in the overload below, which restores the
    // painter.
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(dest.x, dest.y, dest.width, dest.height), image.image());
}

void DeviceContext::drawImage(const Image &image, const RectF &dest, float alpha) {
    QPainter &p = painter();
    // Saved and restored so that the opacity does not carry over to later calls.
    p.save();
    p.setOpacity(qBound(0.0, double(alpha), 1.0));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(dest.x, dest.y, dest.width, dest.height), image.image(),
                QRectF(0, 0, image.width(), image.height()));
    p.restore();
}

} // namespace gdi
} // namespace platform
