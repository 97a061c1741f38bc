/*
 * Keeps the table of extra video windows, edits the tiles in their views and turns the table into
 * JSON and back. An edit runs one way: find the window by ID, copy its view, change the copy, fit
 * the square grid to the tile count, store the copy, then save and refresh the counts. Window
 * numbers run from 1 and give the order of the windows, while the table itself is ordered by ID.
 * Changes to the table happen under the mutex, and items that leave it are released after
 * unlocking. Saving, connecting and asking a device for its channels go through replaceable
 * service functions.
 */
#include "Video/VideoWindowsController.h"

#include "DeviceTree/DeviceTree_Loader.h"
#include "Video/FFmpegCamera.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QRandomGenerator64>
#include <QThreadPool>
#include <QtDebug>

#include <cmath>

namespace {

// Until the program sets its own: nothing saved, connected or dropped.
VideoWindowsController::Services standInServices() {
    VideoWindowsController::Services s;
    s.saveConfig = [] {};
    s.connectView = [](const DeviceTree::View &, int) {};
    s.disconnectItem = [](int) {};
    // The one default that does real work: a device can be asked for its channels even before the
    // program has set its services.
    s.channelCount = &VideoWindowsController::askChannelCount;
    return s;
}

// What a device may report as its channels (the grid's largest): a count beyond it is
// no device's.
constexpr int kMaxDeviceChannels = 64;

// A missing key, a value that is no number and a fraction such as 12.5 all read as 0.
int readInt(const QJsonObject &object, const char *key) {
    return object.value(QLatin1String(key)).toInt(0);
}

} // namespace

// Built on the first call, and as a QObject it belongs to the thread that makes that call. Queued
// calls such as onChannelCount run there, so the first call has to come from the GUI thread.
VideoWindowsController *VideoWindowsController::instance() {
    static VideoWindowsController controller;
    return &controller;
}

VideoWindowsController::VideoWindowsController()
    : programServices(standInServices()), services(programServices) {
    // Queued calls by method name copy their arguments through the meta-type system; without these
    // registrations such a call fails at run time, not when compiling.
    qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
    qRegisterMetaType<VSDK_LoginId>("VSDK_LoginId");
    qRegisterMetaType<QList<QString>>("QList<QString>");
    qRegisterMetaType<FFmpegCamera *>("FFmpegCamera*");
    qRegisterMetaType<DeviceTree::View>("DeviceTree::View");
    qRegisterMetaType<DeviceTree::Device>("DeviceTree::Device");
}

VideoWindowsController::~VideoWindowsController() {
    // No camera thread outlives the program's end: map windows left open stop here.
    for (auto &window : cameras)
        for (auto &tile : window.second)
            if (tile.second && !stopCamera(*tile.second))
                if (std::shared_ptr<PreviewGate> gate = gateOf(tile.second.get())) {
                    // At the program's end the play in flight is waited for.
                    std::unique_lock<std::mutex> lock(gate->lock);
                    // The play may have returned between stopCamera's answer and this lock. The
                    // predicate is tested before sleeping, so a wake-up that has already passed is
                    // not waited for.
                    gate->idle.wait(lock, [&] { return !gate->inFlight; });
                }
}

void VideoWindowsController::setProgramServices(Services given) {
    programServices = standInServices();
    setServices(std::move(given));
    programServices = services;
}

// Each empty member falls back to the program's own, whatever an earlier call had put there; an
// entirely empty set therefore restores the program's services.
void VideoWindowsController::setServices(Services given) {
    const Services &defaults = programServices;
    services.saveConfig = given.saveConfig ? std::move(given.saveConfig) : defaults.saveConfig;
    services.connectView = given.connectView ? std::move(given.connectView) : defaults.connectView;
    services.disconnectItem =
        given.disconnectItem ? std::move(given.disconnectItem) : defaults.disconnectItem;
    services.channelCount = given.channelCount ? std::move(given.channelCount) : defaults.channelCount;
}

// --- table -------------------------------------------------------------------------

WindowItem *VideoWindowsController::find(int windowID) const {
    // Keys are unsigned, so an ID of -1 is looked up as 4294967295. Every insertion casts the same
    // way. The pointer returned is borrowed and lasts only while the table or another holder keeps
    // the item.
    const auto it = windows.find(quint32(windowID));
    return it == windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<WindowItem> VideoWindowsController::makeItem() {
    auto item = std::make_shared<WindowItem>();
    // Items reach QML through getWindowItem and have no parent. Without this the QML engine could
    // take one over and delete it while the shared pointer still owns it.
    QQmlEngine::setObjectOwnership(item.get(), QQmlEngine::CppOwnership);
    // The item locks this mutex for its own view writes, and std::mutex is not recursive: setView
    // must never be called with the mutex held.
    item->setViewLock(&mutex);
    return item;
}

WindowItem *VideoWindowsController::getWindowItem(int windowIndex) {
    return find(windowIndex);
}

int VideoWindowsController::gridSize(int tiles) {
    if (tiles <= 0)
        return 1;
    // Subtracting 1 first keeps exact squares at their own size: 4 tiles give floor(1.73) + 1 = 2,
    // so 4 cells; 5 tiles give 2 + 1 = 3, so 9.
    const int side = int(std::floor(std::sqrt(double(tiles - 1)))) + 1;
    return side * side;
}

void VideoWindowsController::setWindowCount(int value) {
    if (windowCount == value)
        return;
    // Changes the property only, not the table; the next refreshCount overwrites it with the
    // table's size.
    windowCount = value;
    emit windowCountChanged();
}

void VideoWindowsController::setIsFull(bool value) {
    if (isFull == value)
        return;
    // Both properties share this one notify signal.
    isFull = value;
    emit windowCountChanged();
}

void VideoWindowsController::refreshCount() {
    windowCount = int(windows.size());
    isFull = windowCount > 3;
    // Emitted even when neither value changed, unlike in the two setters.
    emit windowCountChanged();
}

void VideoWindowsController::saveNow() {
    // A change made while the configuration is being read (it holds its lock) reaches
    // the file with the next save.
    if (loading || !services.saveConfig)
        return;
    services.saveConfig();
}

void VideoWindowsController::windowUpdated() {
    saveNow();
    refreshCount();
}

// Draws until the ID is free, then answers -1 if four windows already exist. Nothing is reserved:
// the ID stays free until createWindowItem uses it.
int VideoWindowsController::generateWindowID() {
    qint32 id = 0;
    do {
        // 32 bits of the 64-bit generator; the absolute value wraps, so INT_MIN stays.
        const quint32 drawn = static_cast<QRandomGenerator *>(QRandomGenerator64::global())->generate();
        id = qint32(drawn);
        if (id < 0)
            id = qint32(0u - drawn);
    } while (windows.count(quint32(id)) != 0);
    return windows.size() < 4 ? id : -1;
}

void VideoWindowsController::createWindowItem(int windowID, QRect geometry) {
    std::shared_ptr<WindowItem> item = makeItem();
    item->setView(DeviceTree::View());
    item->setWindowState(QWindow::Windowed);
    item->setWindowEnabled(true);
    item->setWindowGeometry(geometry);
    item->setWindowID(windowID);
    // Counted before the insertion: with two windows in the table the new one becomes number 3.
    item->setWindowNumber(int(windows.size()) + 1);
    std::shared_ptr<WindowItem> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An unknown ID creates an empty slot here, so replaced stays null and tells a new window
        // from one that takes over an existing ID.
        auto &slot = windows[quint32(windowID)];
        replaced = std::move(slot);
        slot = item;
    }
    if (replaced) // its number was counted twice: the new one takes the old one's
        item->setWindowNumber(replaced->getWindowNumber());
    replaced.reset();
    windowUpdated();
}

// An unknown ID returns before anything is saved or signalled.
void VideoWindowsController::deleteWindowItem(int windowID) {
    std::shared_ptr<WindowItem> removed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = windows.find(quint32(windowID));
        if (it == windows.end())
            return;
        removed = std::move(it->second);
        windows.erase(it);
    }
    // Read before the reset, which may destroy the item.
    const int number = removed->getWindowNumber();
    removed.reset();
    // Closes the gap so that numbers stay consecutive, which indexToID relies on: after number 2
    // of four goes, 3 becomes 2 and 4 becomes 3.
    for (auto &entry : windows)
        if (entry.second->getWindowNumber() > number)
            entry.second->setWindowNumber(entry.second->getWindowNumber() - 1);
    // Sent once the window has left the table, so a handler that looks the ID up finds nothing.
    emit windowRemoved(windowID);
    saveNow();
    refreshCount();
}

void VideoWindowsController::enableWindowItem(int windowID, bool state) {
    WindowItem *item = find(windowID);
    if (!item)
        return;
    item->setWindowEnabled(state);
    windowUpdated();
}

void VideoWindowsController::emitWindowShowForeground(int windowI) {
    emit windowShowForeground(windowI);
}

// The index counts from 0 and window numbers from 1, so index 0 finds number 1. The search walks
// the whole table because its order is by ID.
int VideoWindowsController::indexToID(int index) {
    if (index < 0 || index >= int(windows.size()))
        return -1;
    for (const auto &entry : windows)
        if (entry.second->getWindowNumber() == index + 1)
            return entry.second->getWindowID();
    return -1;
}

// --- views -------------------------------------------------------------------------

DeviceTree::ViewChannelExt *VideoWindowsController::newTile(const DeviceTree::Device &device, int channel,
                                                            int position) {
    auto *tile = new DeviceTree::ViewChannelExt;
    tile->setDevice(device);
    tile->setChannelID(channel);
    tile->setName(QString());
    tile->setPosition(position);
    return tile;
}

void VideoWindowsController::storeView(WindowItem &item, const DeviceTree::View &view) {
    item.setView(view);
}

void VideoWindowsController::addViewItem(int windowID, DeviceTree::Device item) {
    WindowItem *window = find(windowID);
    if (!window)
        return;
    // Works on a copy; the window's view changes only in storeView. Each position is the child
    // count before the append: with 3 tiles present, a device of 2 channels gets positions 3 and
    // 4, and the 5 tiles get a grid of 9.
    DeviceTree::View view = window->getView();
    for (int i = 0; i < item.channelCount(); ++i)
        view.appendChild(newTile(item, i, view.childCount()));
    view.setViewType(gridSize(view.childCount()));
    storeView(*window, view);
    saveNow();
    refreshCount();
}

void VideoWindowsController::addDeviceChannels(int windowID, DeviceTree::Device item) {
    if (!find(windowID))
        return;
    if (item.udid() != DeviceTree::UDID::UNDEFINED) {
        addViewItem(windowID, item);
        emit viewItemAdded(windowID);
        return;
    }
    // The task captures the device and the service function by value, so a later setServices does
    // not affect a question already under way. It leaves the windows table alone and hands its
    // answer to the GUI thread through the queued call.
    QThreadPool::globalInstance()->start([this, windowID, item, ask = services.channelCount] {
        const int count = ask ? ask(item) : -1;
        QMetaObject::invokeMethod(this, "onChannelCount", Qt::QueuedConnection, Q_ARG(int, windowID),
                                  Q_ARG(DeviceTree::Device, item), Q_ARG(int, count));
    });
}

void VideoWindowsController::onChannelCount(int windowID, DeviceTree::Device item, int count) {
    // The window may have gone meanwhile: addViewItem then changes nothing.
    if (count > 0)
        item.setChannelCount(qMin(count, kMaxDeviceChannels));
    addViewItem(windowID, item);
    if (find(windowID))
        emit viewItemAdded(windowID);
}

void VideoWindowsController::addViewItem(int windowID, DeviceTree::View item) {
    WindowItem *window = find(windowID);
    if (!window)
        return;
    DeviceTree::View view = window->getView();
    for (int i = 0; i < item.childCount(); ++i) {
        const auto *source = dynamic_cast<const DeviceTree::ViewChannel *>(item.child(i));
        if (!source)
            continue;
        // The source tile stays with the given view, so the window gets its own copy. Positions
        // continue from the tiles already there, and skipped children leave no gap.
        auto *tile = new DeviceTree::ViewChannelExt(*source);
        tile->setName(QString());
        tile->setPosition(view.childCount());
        view.appendChild(tile);
    }
    view.setViewType(gridSize(view.childCount()));
    storeView(*window, view);
    saveNow();
    refreshCount();
}

void VideoWindowsController::setViewItem(int windowID, DeviceTree::View item) {
    WindowItem *window = find(windowID);
    if (!window)
        return;
    // Starts from an empty view, so the window's former tiles are replaced. Names and positions
    // are not reassigned here, as addViewItem does.
    DeviceTree::View view;
    for (int i = 0; i < item.childCount(); ++i)
        if (const auto *source = dynamic_cast<const DeviceTree::ViewChannel *>(item.child(i)))
            view.appendChild(new DeviceTree::ViewChannelExt(*source));
    // The grid window lays its tiles out by the view's size: it gets the square that
    // holds them, as the other edits give.
    view.setViewType(gridSize(view.childCount()));
    storeView(*window, view);
    saveNow();
    refreshCount();
}

void VideoWindowsController::setViewItem(int windowID, DeviceTree::Device item) {
    if (!find(windowID))
        return;
    DeviceTree::View temporary;
    for (int i = 0; i < item.channelCount(); ++i)
        temporary.appendChild(newTile(item, i, i));
    temporary.setViewType(gridSize(temporary.childCount()));
    setViewItem(windowID, temporary);
    // The other overload has made its own copies, so these temporary tiles are no longer needed.
    temporary.clear();
}

void VideoWindowsController::move(int windowIDsrc, int windowIDdst, int position) {
    WindowItem *source = find(windowIDsrc);
    WindowItem *target = find(windowIDdst);
    if (!source || !target)
        return;
    DeviceTree::View from = source->getView();
    // Taken from the copy: where there is no child at this position, the return below leaves both
    // windows as they were.
    DeviceTree::Item *taken = from.takeChild(position);
    if (!taken)
        return;
    if (source == target) {
        // Within one window the tile goes to the end (two copies would duplicate it).
        if (auto *tile = dynamic_cast<DeviceTree::ViewChannel *>(taken))
            tile->setPosition(from.childCount());
        from.appendChild(taken);
        from.setViewType(gridSize(from.childCount()));
        source->setView(from);
        windowUpdated();
        return;
    }
    DeviceTree::View to = target->getView();
    if (auto *tile = dynamic_cast<DeviceTree::ViewChannel *>(taken))
        tile->setPosition(to.childCount());
    to.appendChild(taken);
    // Both grids are fitted anew: moving one of 5 tiles to a window with 4 shrinks the source from
    // 9 cells to 4 and grows the target from 4 to 9.
    from.setViewType(gridSize(from.childCount()));
    to.setViewType(gridSize(to.childCount()));
    source->setView(from);
    target->setView(to);
    windowUpdated();
}

// --- grid windows ------------------------------------------------------------------

void VideoWindowsController::connectWindowView(int windowID) {
    WindowItem *window = find(windowID);
    if (!window || !services.connectView)
        return;
    services.connectView(window->getView(), windowID);
}

// Does not look the window up, so a connection can still be dropped after its window has left the
// table.
void VideoWindowsController::disconnectWindowView(int windowID) {
    if (services.disconnectItem)
        services.disconnectItem(windowID);
}

void VideoWindowsController::reconnectWindowView(int windowID) {
    // The old connection goes first, since both calls use the same windowID. For an unknown window
    // only this half takes effect.
    disconnectWindowView(windowID);
    connectWindowView(windowID);
}

// --- configuration -----------------------------------------------------------------

bool VideoWindowsController::load(const QJsonArray &array) {
    // Holds back saveNow until the end, so that reading the configuration does not write it again.
    loading = true;
    // Filled aside and swapped in whole, so a pool task that holds the mutex sees the old table or
    // the new one, never a half-read mix.
    Table loaded;
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject element = array.at(i).toObject();
        std::shared_ptr<WindowItem> item = makeItem();
        item->setWindowEnabled(element.value(QLatin1String("enabled")).toBool(false));
        const QJsonObject geometry = element.value(QLatin1String("windowGeometry")).toObject();
        qDebug().noquote() << "windowGeometry" << QJsonDocument(geometry).toJson(QJsonDocument::Compact);
        item->setWindowGeometry(QRect(readInt(geometry, "x"), readInt(geometry, "y"),
                                      readInt(geometry, "width"), readInt(geometry, "height")));
        item->setWindowState(QWindow::Visibility(readInt(element, "windowState")));
        item->setWindowLogHeight(readInt(element, "windowLogHeight"));
        // The loader reads the element's first key, "View" in the sorted order; anything
        // else (no "View", null, another item) leaves the window with an empty view.
        DeviceTree::Root scratch;
        DeviceTree::Loader(&scratch).load(QJsonArray{element});
        const auto *view = dynamic_cast<const DeviceTree::View *>(scratch.child(0));
        // Copied before scratch is cleared, because view points into it.
        item->setView(view ? *view : DeviceTree::View());
        scratch.clear();
        item->setWindowID(readInt(element, "windowID"));
        item->setWindowType(WindowItem::WindowType(readInt(element, "windowType")));
        // Numbers come from the order in the array; they are not stored as a value of their own.
        item->setWindowNumber(i + 1);
        item->setVideoMapImageBase64(element.value(QLatin1String("videoMapImageBase64")).toString());
        loaded[quint32(item->getWindowID())] = item;
        WindowItem *raw = item.get();
        // Connected after the fields are filled, so the setters above do not trigger
        // windowUpdated. From here on, changes to the item save the configuration.
        connect(raw, &WindowItem::windowStateChanged, this, &VideoWindowsController::windowUpdated);
        connect(raw, &WindowItem::windowEnabledChanged, this, &VideoWindowsController::windowUpdated);
        connect(raw, &WindowItem::windowGeometryChanged, this, &VideoWindowsController::windowUpdated);
        connect(raw, &WindowItem::windowViewChanged, this, &VideoWindowsController::windowUpdated);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        windows.swap(loaded);
    }
    // After the swap this holds the former windows, which are let go outside the mutex.
    loaded.clear();
    refreshCount();
    // Still under the loading flag: changes that directly called handlers make to the windows are
    // not saved.
    emit resetConfig();
    loading = false;
    return true;
}

QJsonArray VideoWindowsController::save() {
    std::vector<WindowItem *> sorted;
    for (const auto &entry : windows)
        sorted.push_back(entry.second.get());
    // load numbers windows by their place in the array, so writing in number order preserves the
    // numbering. With ID 900 as number 1 and ID 15 as number 2, the table yields 15 first, but the
    // array starts with 900.
    std::stable_sort(sorted.begin(), sorted.end(), [](const WindowItem *a, const WindowItem *b) {
        return a->getWindowNumber() < b->getWindowNumber();
    });
    QJsonArray out;
    for (WindowItem *item : sorted) {
        const QRect g = item->getWindowGeometry();
        QJsonObject object;
        object.insert(QStringLiteral("enabled"), item->getWindowEnabled());
        object.insert(QStringLiteral("windowGeometry"), QJsonObject{{QStringLiteral("x"), g.left()},
                                                                    {QStringLiteral("y"), g.top()},
                                                                    {QStringLiteral("width"), g.width()},
                                                                    {QStringLiteral("height"), g.height()}});
        object.insert(QStringLiteral("windowState"), int(item->getWindowState()));
        DeviceTree::Root scratch;
        // The loader writes whole trees, so a copy of the view is hung under a temporary root and
        // its "View" value is picked out of the result.
        scratch.appendChild(new DeviceTree::View(item->viewRef()));
        QJsonArray written;
        DeviceTree::Loader(&scratch).save(written);
        scratch.clear();
        // A view the loader skips (too many tiles) is written as null.
        const QJsonValue view =
            written.isEmpty() ? QJsonValue() : written.at(0).toObject().value(QLatin1String("View"));
        // Inserting an undefined value would remove the key from a QJsonObject; null keeps "View"
        // in the file, and load turns it into an empty view.
        object.insert(QStringLiteral("View"), view.isUndefined() ? QJsonValue() : view);
        object.insert(QStringLiteral("windowID"), item->getWindowID());
        object.insert(QStringLiteral("videoMapImageBase64"), item->getVideoMapImageBase64());
        object.insert(QStringLiteral("windowType"), int(item->getWindowType()));
        object.insert(QStringLiteral("windowLogHeight"), item->getWindowLogHeight());
        out.append(object);
    }
    return out;
}
