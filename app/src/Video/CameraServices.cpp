#include "Video/CameraServices.h"

#include "MainController/MainController.h"

namespace {

// Signals of the main controller reach QML queued, whichever thread emits them.
class MainControllerServices : public CameraServices {
public:
    void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                  bool cancelEnabled) override {
        emit MainController::instance()->showWait(message, context, textColor, cancelEnabled);
    }
    void setWaitMessage(const QString &message) override {
        emit MainController::instance()->setWaitMessage(message);
    }
    void closeWait() override { emit MainController::instance()->closeWait(); }
    void showMessage(const QString &message, const Dialog::Context &context) override {
        emit MainController::instance()->showMessage(message, context);
    }
    void showDialog(const QString &source, const Dialog::Context &context) override {
        emit MainController::instance()->showDialog(source, context);
    }
    void resumeArchivePlayback() override { emit MainController::instance()->resumeArchivePlayback(); }
};

} // namespace

CameraServices &CameraServices::mainController() {
    static MainControllerServices services;
    return services;
}
