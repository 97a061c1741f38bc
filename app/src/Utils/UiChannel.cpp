#include "Utils/UiChannel.h"

#include <atomic>

namespace {

std::atomic<UiChannel *> installed{nullptr};

class ProgramChannel : public UiChannel {
public:
    void showMessage(const QString &message, const Dialog::Context &context) override {
        if (UiChannel *c = installed.load())
            c->showMessage(message, context);
    }
    void showDialog(const QString &source, const Dialog::Context &context) override {
        if (UiChannel *c = installed.load())
            c->showDialog(source, context);
    }
    void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                  bool cancelEnabled) override {
        if (UiChannel *c = installed.load())
            c->showWait(message, context, textColor, cancelEnabled);
    }
    void showUncanceledWait(const QString &message, const QString &textColor) override {
        if (UiChannel *c = installed.load())
            c->showUncanceledWait(message, textColor);
    }
    void setWaitMessage(const QString &message) override {
        if (UiChannel *c = installed.load())
            c->setWaitMessage(message);
    }
    void closeWait() override {
        if (UiChannel *c = installed.load())
            c->closeWait();
    }
    void logoutDevice() override {
        if (UiChannel *c = installed.load())
            c->logoutDevice();
    }
    void resumeArchivePlayback() override {
        if (UiChannel *c = installed.load())
            c->resumeArchivePlayback();
    }
    QString chooseFile(const QString &title, const QString &startPath, const QString &filter,
                       bool forSaving) override {
        UiChannel *c = installed.load();
        return c ? c->chooseFile(title, startPath, filter, forSaving) : QString();
    }
};

} // namespace

void UiChannel::showMessageId(const char *id) {
    showMessage(qtTrId(id), Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
}

UiChannel &UiChannel::program() {
    static ProgramChannel channel;
    return channel;
}

void UiChannel::installProgram(UiChannel *channel) {
    installed.store(channel);
}
