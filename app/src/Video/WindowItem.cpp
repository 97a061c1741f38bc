/*
 * Keeps the state of one extra window and announces changes by signal. A setter stores the value
 * before it emits, so a receiver that reads back gets the new one. Pool tasks read the view's
 * tiles, so replacing the view or editing a tile holds the lock from lockView(), while the getters
 * on the GUI thread go without. Tile edits emit nothing; setView() is what announces the view.
 */
#include "Video/WindowItem.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

WindowItem::WindowItem() : QObject(nullptr) {}

WindowItem::~WindowItem() {
    view.clear();
}

void WindowItem::setWindowGeometry(const QRect &value) {
    // Ends the loop of a two-way binding: a receiver that writes the same value back returns here
    // without a second signal.
    if (windowGeometry == value)
        return;
    windowGeometry = value;
    emit windowGeometryChanged(value);
}

void WindowItem::setWindowState(QWindow::Visibility value) {
    if (windowState == value)
        return;
    windowState = value;
    emit windowStateChanged(value);
}

void WindowItem::setWindowEnabled(bool value) {
    if (windowEnabled == value)
        return;
    windowEnabled = value;
    emit windowEnabledChanged(value);
}

// Always emits: a loaded window saves on every view write, also an unchanged one.
void WindowItem::setView(const DeviceTree::View &value) {
    // Given viewRef() itself, there is nothing to copy and only the signal goes out. The lock ends
    // with this block, before the emit: a receiver that edits a tile takes the same non-recursive
    // mutex and would hang.
    if (&value != &view) {
        DeviceTree::View copy(value); // copied outside the lock
        std::unique_lock<std::mutex> lock = lockView();
        view = copy;
    }
    emit windowViewChanged(view);
}

void WindowItem::setWindowNumber(int value) {
    if (windowNumber == value)
        return;
    windowNumber = value;
    emit windowNumberChanged(value);
}

void WindowItem::setVideoMapImageBase64(const QString &value) {
    if (videoMapImageBase64 == value)
        return;
    videoMapImageBase64 = value;
    emit videoMapImageBase64Changed(value);
}

void WindowItem::setWindowType(WindowType value) {
    if (windowType == value)
        return;
    windowType = value;
    emit windowTypeChanged(value);
}

// Always emits, as the view does.
void WindowItem::setWindowLogHeight(int value) {
    windowLogHeight = value;
    emit windowLogHeightChanged(value);
}

// The caller holds the lock as long as it keeps the returned object. With no mutex set the object
// is empty and locks nothing.
std::unique_lock<std::mutex> WindowItem::lockView() {
    return viewLock ? std::unique_lock<std::mutex>(*viewLock) : std::unique_lock<std::mutex>();
}

DeviceTree::ViewChannelExt *WindowItem::tile(int index) const {
    // child() answers null outside the list; a plain grid tile has no map fields.
    return dynamic_cast<DeviceTree::ViewChannelExt *>(view.child(index));
}

QPointF WindowItem::getChannelCoord(int index) const {
    const DeviceTree::ViewChannelExt *t = tile(index);
    return t ? QPointF(double(t->x()), double(t->y())) : QPointF(0, 0);
}

void WindowItem::setChannelCoord(int index, QPointF point) {
    std::unique_lock<std::mutex> lock = lockView();
    if (DeviceTree::ViewChannelExt *t = tile(index)) {
        // Narrowed to float: 0.1 reads back as about 0.1000000015.
        t->setX(float(point.x()));
        t->setY(float(point.y()));
    }
}

QRectF WindowItem::getVideoWindowRect(int index) const {
    const DeviceTree::ViewChannelExt *t = tile(index);
    if (!t)
        return QRectF();
    return QRectF(double(t->videoWindowX()), double(t->videoWindowY()), double(t->videoWindowW()),
                  double(t->videoWindowH()));
}

void WindowItem::setVideoWindowRect(int index, QRectF point) {
    std::unique_lock<std::mutex> lock = lockView();
    if (DeviceTree::ViewChannelExt *t = tile(index)) {
        t->setVideoWindowX(float(point.left()));
        t->setVideoWindowY(float(point.top()));
        t->setVideoWindowW(float(point.width()));
        t->setVideoWindowH(float(point.height()));
    }
}

bool WindowItem::getVideoWindowState(int index) const {
    const DeviceTree::ViewChannelExt *t = tile(index);
    return t && t->videoWindowVisible();
}

void WindowItem::setVideoWindowState(int index, bool state) {
    std::unique_lock<std::mutex> lock = lockView();
    if (DeviceTree::ViewChannelExt *t = tile(index))
        t->setVideoWindowVisible(state);
}

void WindowItem::setVideoMapImage(QString filePath) {
    // Noted before the prefix goes: a plain relative path that fails to load must not be retried
    // from the root.
    const bool wasUrl = filePath.contains(QLatin1String("file:///"));
    filePath.remove(QStringLiteral("file:///"));
    QImage image(filePath);
    // "file:///home/..." loses the root's slash with the prefix (a Windows URL keeps its
    // drive letter): the local path is the rest with the slash put back.
    if (image.isNull() && wasUrl && !filePath.startsWith(QLatin1Char('/')))
        image = QImage(QLatin1Char('/') + filePath);
    // An unreadable file leaves the earlier picture in place and emits nothing.
    if (image.isNull())
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so it is named here.
    image.save(&buffer, "png");
    videoMapImageBase64 = QString::fromLatin1(bytes.toBase64());
    emit videoMapImageBase64Changed(videoMapImageBase64);
}
