#include "Video/CameraServices.h"

#include "Utils/DeviceSettings.h"
#include "Utils/UiChannel.h"

namespace {

// The program's UI channel (MainController's signals, queued to QML from any thread).
class ProgramServices : public CameraServices {
public:
    void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                  bool cancelEnabled) override {
        UiChannel::program().showWait(message, context, textColor, cancelEnabled);
    }
    void setWaitMessage(const QString &message) override { UiChannel::program().setWaitMessage(message); }
    void closeWait() override { UiChannel::program().closeWait(); }
    void showMessage(const QString &message, const Dialog::Context &context) override {
        UiChannel::program().showMessage(message, context);
    }
    void showDialog(const QString &source, const Dialog::Context &context) override {
        UiChannel::program().showDialog(source, context);
    }
    void resumeArchivePlayback() override { UiChannel::program().resumeArchivePlayback(); }
    int streamLostWaitMs() const override { return Utils::streamLostWaitMs(); }
};

} // namespace

CameraServices &CameraServices::mainController() {
    // Never destroyed: a library thread may still report into it while the program exits.
    static auto *services = new ProgramServices;
    return *services;
}
