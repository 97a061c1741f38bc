#pragma once
// What a camera worker needs of the rest of the client: the main window's wait
// overlay, messages and dialogs, and the wall clock of its minute reports. The
// program hands every camera mainController(), which forwards to MainController's
// signals; tests hand in their own. Calls come from the camera's worker, the GUI
// thread and the VSDK layer's threads, so implementations must be thread-safe.
#include "Utils/Dialog.h"

#include <QDateTime>
#include <QString>

class CameraServices {
public:
    virtual ~CameraServices() = default;

    virtual void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                          bool cancelEnabled) = 0;
    virtual void setWaitMessage(const QString &message) = 0;
    virtual void closeWait() = 0;
    virtual void showMessage(const QString &message, const Dialog::Context &context) = 0;
    virtual void showDialog(const QString &source, const Dialog::Context &context) = 0;
    // Asks the video page to play the archive on after an export.
    virtual void resumeArchivePlayback() = 0;
    // Local date and time.
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // How long a live stream may deliver no video frame before its tile is marked
    // offline (CameraErrors::STREAM_LOST).
    virtual int streamLostWaitMs() const { return 3000; }

    // The program's services: MainController's signals and the system clock.
    static CameraServices &mainController();
};
