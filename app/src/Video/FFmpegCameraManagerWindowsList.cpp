/*
 * Makes a window's camera manager when its number is first asked for, then gives the same one
 * back. The map owns the managers, so callers get plain pointers they must not delete. One mutex
 * covers lookups and creation, so two threads asking at once cannot make two managers for a
 * window.
 */
#include "Video/FFmpegCameraManagerWindowsList.h"

#include "Video/FFmpegCameraManager.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QThread>

FFmpegCameraManagerWindowsList *FFmpegCameraManagerWindowsList::instance() {
    static FFmpegCameraManagerWindowsList list;
    return &list;
}

FFmpegCameraManagerWindowsList::~FFmpegCameraManagerWindowsList() = default;

FFmpegCameraManager *FFmpegCameraManagerWindowsList::getManager(int windowIndex) {
    std::lock_guard<std::mutex> lock(mutex);
    auto &slot = managers[windowIndex];
    if (!slot) {
        slot = std::make_shared<FFmpegCameraManager>();
        // A first request from the device worker's thread still gives a manager that
        // QML and the cameras' reports reach on the GUI thread.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && slot->thread() != app->thread())
            slot->moveToThread(app->thread());
        // Without this the QML engine could garbage-collect an object the shared pointer also
        // frees.
        QQmlEngine::setObjectOwnership(slot.get(), QQmlEngine::CppOwnership);
    }
    return slot.get();
}

FFmpegCameraManager *FFmpegCameraManagerWindowsList::getMainManager() {
    // No lock here: getManager takes the mutex, and std::mutex cannot be locked twice by one
    // thread.
    return getManager(0);
}

QList<int> FFmpegCameraManagerWindowsList::windowIds() {
    std::lock_guard<std::mutex> lock(mutex);
    QList<int> ids;
    for (const auto &entry : managers)
        ids.append(entry.first);
    return ids;
}

int FFmpegCameraManagerWindowsList::getWindowsIDByManager(FFmpegCameraManager *manager) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &entry : managers)
        if (entry.second.get() == manager)
            return entry.first;
    // 0 is a real window, so an unknown or null manager gives -1.
    return -1;
}
