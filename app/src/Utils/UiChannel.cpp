#include "Utils/UiChannel.h"

#include <mutex>
#include <shared_mutex>

namespace {

// Held shared for every forwarded call: installProgram waits for the calls in flight, so
// a channel is never used after it was removed (and destroyed) on another thread.
std::shared_mutex &installLock() {
    // Never destroyed, as the channel below: calls from library threads can come during exit.
    static auto *lock = new std::shared_mutex;
    return *lock;
}
UiChannel *installed = nullptr; // guarded by installLock()

// Runs fn with the installed channel, if any.
template <class Fn> void forward(Fn fn) {
    std::shared_lock<std::shared_mutex> lock(installLock());
    if (installed)
        fn(*installed);
}

class ProgramChannel : public UiChannel {
public:
    void showMessage(const QString &message, const Dialog::Context &context) override {
        forward([&](UiChannel &c) { c.showMessage(message, context); });
    }
    void showDialog(const QString &source, const Dialog::Context &context) override {
        forward([&](UiChannel &c) { c.showDialog(source, context); });
    }
    void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                  bool cancelEnabled) override {
        forward([&](UiChannel &c) { c.showWait(message, context, textColor, cancelEnabled); });
    }
    void showUncanceledWait(const QString &message, const QString &textColor) override {
        forward([&](UiChannel &c) { c.showUncanceledWait(message, textColor); });
    }
    void setWaitMessage(const QString &message) override {
        forward([&](UiChannel &c) { c.setWaitMessage(message); });
    }
    void closeWait() override {
        forward([&](UiChannel &c) { c.closeWait(); });
    }
    void logoutDevice() override {
        forward([&](UiChannel &c) { c.logoutDevice(); });
    }
    void resumeArchivePlayback() override {
        forward([&](UiChannel &c) { c.resumeArchivePlayback(); });
    }
    QString chooseFile(const QString &title, const QString &startPath, const QString &filter,
                       bool forSaving) override {
        QString chosen;
        forward([&](UiChannel &c) { chosen = c.chooseFile(title, startPath, filter, forSaving); });
        return chosen;
    }
};

} // namespace

void UiChannel::showMessageId(const char *id) {
    showMessage(qtTrId(id), Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
}

UiChannel &UiChannel::program() {
    static auto *channel = new ProgramChannel;
    return *channel;
}

void UiChannel::installProgram(UiChannel *channel) {
    std::unique_lock<std::shared_mutex> lock(installLock());
    installed = channel;
}
