#pragma once
// The main window's channel as the controllers, models and workers see it: messages,
// dialogs, the wait overlay and the few page requests that go through the window.
// MainController implements it by emitting its signals, which reach QML queued, so
// every call may come from any thread. Each object is handed its channel when it is
// made; tests hand in a recording one.
#include "Utils/Dialog.h"

#include <QString>

class UiChannel {
public:
    virtual ~UiChannel() = default;

    virtual void showMessage(const QString &message, const Dialog::Context &context) = 0;
    virtual void showDialog(const QString &source, const Dialog::Context &context) = 0;
    virtual void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                          bool cancelEnabled) = 0;
    virtual void showUncanceledWait(const QString &message, const QString &textColor) = 0;
    virtual void setWaitMessage(const QString &message) = 0;
    virtual void closeWait() = 0;
    // The device whose settings are open is gone: the window logs it out.
    virtual void logoutDevice() = 0;
    // The video page plays the archive on after an export.
    virtual void resumeArchivePlayback() = 0;

    // A file chooser (one to save to with forSaving) at startPath showing the files of
    // filter; the chosen file, or an empty text. GUI thread only: it runs a dialog.
    virtual QString chooseFile(const QString &title, const QString &startPath, const QString &filter,
                               bool forSaving) = 0;

    // A message by its text id, translated, with an empty context.
    void showMessageId(const char *id);

    // The program's channel for objects made without one: it forwards to the channel
    // the application object installed and drops the calls while none is installed.
    static UiChannel &program();
    // Installed by the application object for its life time (nullptr removes it).
    static void installProgram(UiChannel *channel);
};
