#pragma once
// Every video window's camera manager, by window number (0 the main window, else the
// extra window's ID), made at the first request and kept until program exit. Used from
// the GUI thread and from the device worker's thread.
#include <QList>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>

#include "Video/FFmpegCameraManager.h"

class FFmpegCameraManagerWindowsList : public QObject {
    Q_OBJECT
public:
    static FFmpegCameraManagerWindowsList *instance();

    Q_INVOKABLE FFmpegCameraManager *getManager(int windowIndex);
    Q_INVOKABLE FFmpegCameraManager *getMainManager();
    Q_INVOKABLE int getWindowsIDByManager(FFmpegCameraManager *manager);
    // The windows whose manager has been made, in ascending order.
    QList<int> windowIds();

private:
    FFmpegCameraManagerWindowsList() = default;
    ~FFmpegCameraManagerWindowsList() override;

    std::mutex mutex; // guards managers
    std::map<int, std::shared_ptr<FFmpegCameraManager>> managers;
};
