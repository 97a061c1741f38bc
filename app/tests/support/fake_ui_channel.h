#pragma once
// A UI channel for controllers made without the application object. Every call is kept
// as one line ("msg:<text>", "dialog:<source>", "wait:<text>", "uwait:<text>",
// "set:<text>", "close", "logout", "resume", "choose:<title>") and emitted once more as a
// signal of the same name and arguments as the application object's, so a test can spy
// on it as on the window's channel, and a page can take it as its "mainController".
// While it lives it is also the program's channel, under its own log: an object that was
// not handed the fake and falls back to the program's channel shows up in
// programCalls(). Calls come from pool threads too.
#include "Utils/Dialog.h"
#include "Utils/UiChannel.h"

#include <QDir>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

namespace test_ui {

// The window's signals, emitted in the caller's thread, and what the pages ask of it.
class UiSignals : public QObject {
    Q_OBJECT
public:
    explicit UiSignals(UiChannel &owner) : owner(owner) {
        qRegisterMetaType<Dialog::Context>("Dialog::Context");
        qRegisterMetaType<Dialog::ContextId::Enum>("Dialog::ContextId::Enum");
    }
    Q_INVOKABLE QString fromNativeSeparators(const QString &path) const {
        return QDir::fromNativeSeparators(path);
    }
    Q_INVOKABLE QString chooseFile(const QString &title, const QString &startPath, const QString &filter,
                                   bool forSaving) {
        return owner.chooseFile(title, startPath, filter, forSaving);
    }
signals:
    void showMessage(QString message, Dialog::Context context);
    void showDialog(QString source, Dialog::Context context);
    void showWait(QString message, Dialog::Context context, QString textColor, bool cancelEnabled);
    void showUncanceledWait(QString message, QString textColor);
    void setWaitMessage(QString message);
    void closeWait();
    void logoutDevice();
    void resumeArchivePlayback();

private:
    UiChannel &owner;
};

class FakeUiChannel : public UiChannel {
public:
    FakeUiChannel() { UiChannel::installProgram(&program); }
    ~FakeUiChannel() override { UiChannel::installProgram(nullptr); }
    FakeUiChannel(const FakeUiChannel &) = delete;
    FakeUiChannel &operator=(const FakeUiChannel &) = delete;

    void showMessage(const QString &message, const Dialog::Context &context) override {
        note("msg:" + message);
        emit signals_.showMessage(message, context);
    }
    void showDialog(const QString &source, const Dialog::Context &context) override {
        note("dialog:" + source);
        emit signals_.showDialog(source, context);
    }
    void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                  bool cancelEnabled) override {
        note("wait:" + message);
        emit signals_.showWait(message, context, textColor, cancelEnabled);
    }
    void showUncanceledWait(const QString &message, const QString &textColor) override {
        note("uwait:" + message);
        emit signals_.showUncanceledWait(message, textColor);
    }
    void setWaitMessage(const QString &message) override {
        note("set:" + message);
        emit signals_.setWaitMessage(message);
    }
    void closeWait() override {
        note(QStringLiteral("close"));
        emit signals_.closeWait();
    }
    void logoutDevice() override {
        note(QStringLiteral("logout"));
        emit signals_.logoutDevice();
    }
    void resumeArchivePlayback() override {
        note(QStringLiteral("resume"));
        emit signals_.resumeArchivePlayback();
    }
    // Answers with the file set in chosen (empty: the chooser was cancelled).
    QString chooseFile(const QString &title, const QString &, const QString &, bool) override {
        note("choose:" + title);
        std::lock_guard<std::mutex> l(lock);
        return chosen;
    }

    UiSignals *emitted() { return &signals_; }
    QStringList calls() const {
        std::lock_guard<std::mutex> l(lock);
        return lines;
    }
    // What reached the program's channel instead, in the same form.
    QStringList programCalls() const {
        std::lock_guard<std::mutex> l(lock);
        return fallback;
    }

private:
    // Keeps the lines only: nothing it sees reaches the test's spies.
    class Program : public UiChannel {
    public:
        explicit Program(FakeUiChannel &owner) : owner(owner) {}
        void showMessage(const QString &message, const Dialog::Context &) override { note("msg:" + message); }
        void showDialog(const QString &source, const Dialog::Context &) override { note("dialog:" + source); }
        void showWait(const QString &message, const Dialog::Context &, const QString &, bool) override {
            note("wait:" + message);
        }
        void showUncanceledWait(const QString &message, const QString &) override {
            note("uwait:" + message);
        }
        void setWaitMessage(const QString &message) override { note("set:" + message); }
        void closeWait() override { note(QStringLiteral("close")); }
        void logoutDevice() override { note(QStringLiteral("logout")); }
        void resumeArchivePlayback() override { note(QStringLiteral("resume")); }
        QString chooseFile(const QString &title, const QString &, const QString &, bool) override {
            note("choose:" + title);
            return QString();
        }

    private:
        void note(const QString &line) {
            std::lock_guard<std::mutex> l(owner.lock);
            owner.fallback.append(line);
        }
        FakeUiChannel &owner;
    };

    void note(const QString &line) {
        std::lock_guard<std::mutex> l(lock);
        lines.append(line);
    }
    UiSignals signals_{*this};
    // A std::mutex: ThreadSanitizer sees its hand-over, not that of a contended QMutex.
    mutable std::mutex lock;
    QStringList lines;
    QStringList fallback;
    QString chosen;
    Program program{*this};
};

} // namespace test_ui
