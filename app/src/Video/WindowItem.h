#pragma once
// One extra video window: where it is, how it is shown, whether it is open, its number
// among the extra windows, the tiles it shows (a grid or markers on a map picture) and
// the height of its alarm log. GUI thread only; the video windows controller owns it.
#include "DeviceTree/DeviceTree_Items.h"

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWindow>

#include <mutex>

class WindowItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QRect windowGeometry READ getWindowGeometry WRITE setWindowGeometry NOTIFY windowGeometryChanged)
    Q_PROPERTY(
        QWindow::Visibility windowState READ getWindowState WRITE setWindowState NOTIFY windowStateChanged)
    Q_PROPERTY(bool windowEnabled READ getWindowEnabled WRITE setWindowEnabled NOTIFY windowEnabledChanged)
    Q_PROPERTY(DeviceTree::View view READ getView WRITE setView NOTIFY windowViewChanged)
    Q_PROPERTY(int windowNumber READ getWindowNumber WRITE setWindowNumber NOTIFY windowNumberChanged)
    Q_PROPERTY(QString videoMapImageBase64 READ getVideoMapImageBase64 WRITE setVideoMapImageBase64 NOTIFY
                   videoMapImageBase64Changed)
    Q_PROPERTY(WindowType windowType READ getWindowType WRITE setWindowType NOTIFY windowTypeChanged)
    Q_PROPERTY(
        int windowLogHeight READ getWindowLogHeight WRITE setWindowLogHeight NOTIFY windowLogHeightChanged)

public:
    enum WindowType { Splitter = 0, VideoMap = 1, Unknown = 2 };
    Q_ENUM(WindowType)

    WindowItem();
    ~WindowItem() override;

    QRect getWindowGeometry() const { return windowGeometry; }
    void setWindowGeometry(const QRect &value);
    QWindow::Visibility getWindowState() const { return windowState; }
    void setWindowState(QWindow::Visibility value);
    bool getWindowEnabled() const { return windowEnabled; }
    void setWindowEnabled(bool value);
    // A copy with copies of the tiles.
    DeviceTree::View getView() const { return view; }
    void setView(const DeviceTree::View &value);
    // The tiles in place, for the controller's own reads (no copy).
    const DeviceTree::View &viewRef() const { return view; }
    int getWindowNumber() const { return windowNumber; }
    void setWindowNumber(int value);
    QString getVideoMapImageBase64() const { return videoMapImageBase64; }
    void setVideoMapImageBase64(const QString &value);
    WindowType getWindowType() const { return windowType; }
    void setWindowType(WindowType value);
    int getWindowLogHeight() const { return windowLogHeight; }
    void setWindowLogHeight(int value);
    int getWindowID() const { return windowID; }
    void setWindowID(int value) { windowID = value; }
    // Taken around every write of the view's tiles (the owner's pool tasks read them).
    void setViewLock(std::mutex *lock) { viewLock = lock; }

    // Tile accessors of the map page. An index without a tile, or a plain grid tile
    // without map fields, reads as (0, 0) / an empty rectangle / false and is not written.
    Q_INVOKABLE QPointF getChannelCoord(int index) const;
    Q_INVOKABLE void setChannelCoord(int index, QPointF point);
    Q_INVOKABLE QRectF getVideoWindowRect(int index) const;
    Q_INVOKABLE void setVideoWindowRect(int index, QRectF point);
    Q_INVOKABLE bool getVideoWindowState(int index) const;
    Q_INVOKABLE void setVideoWindowState(int index, bool state);
    Q_INVOKABLE int size() const { return view.childCount(); }
    // Loads a picture (a path or a "file:///" URL) and keeps it as Base64 of its PNG form.
    Q_INVOKABLE void setVideoMapImage(QString filePath);

signals:
    void windowGeometryChanged(QRect value);
    void windowStateChanged(QWindow::Visibility value);
    void windowEnabledChanged(bool windowEnabledChanged);
    void windowViewChanged(DeviceTree::View windoView);
    void windowNumberChanged(int value);
    void videoMapImageBase64Changed(QString value);
    void windowTypeChanged(WindowType value);
    void windowLogHeightChanged(int value);

private:
    DeviceTree::ViewChannelExt *tile(int index) const;
    std::unique_lock<std::mutex> lockView();

    QRect windowGeometry;
    QWindow::Visibility windowState = QWindow::Hidden;
    bool windowEnabled = false;
    DeviceTree::View view;
    int windowNumber = 0;
    QString videoMapImageBase64;
    int windowID = 0;
    WindowType windowType = Splitter;
    int windowLogHeight = 0;
    std::mutex *viewLock = nullptr;
};
