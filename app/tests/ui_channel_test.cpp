// Controllers made with a UI channel of their own: their waits and messages reach it,
// with no application object in between.
#include "Controllers/smartwizardcontroller.h"
#include "SettingsController/SettingsController.h"
#include "Utils/DeviceSettings.h"
#include "Utils/UiChannel.h"
#include "smartwizard_support.h"
#include "test_app.h"

#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Every call as one line; calls come from pool threads too.
class RecordingUi : public UiChannel {
public:
    void showMessage(const QString &message, const Dialog::Context &) override { note("msg:" + message); }
    void showDialog(const QString &source, const Dialog::Context &) override { note("dialog:" + source); }
    void showWait(const QString &message, const Dialog::Context &, const QString &, bool) override {
        note("wait:" + message);
    }
    void showUncanceledWait(const QString &message, const QString &) override { note("wait:" + message); }
    void setWaitMessage(const QString &message) override { note("set:" + message); }
    void closeWait() override { note(QStringLiteral("close")); }
    void logoutDevice() override { note(QStringLiteral("logout")); }
    void resumeArchivePlayback() override { note(QStringLiteral("resume")); }
    QString chooseFile(const QString &, const QString &, const QString &, bool) override { return QString(); }
    QStringList calls() {
        QMutexLocker l(&lock);
        return lines;
    }

private:
    void note(const QString &line) {
        QMutexLocker l(&lock);
        lines.append(line);
    }
    QMutex lock;
    QStringList lines;
};

TEST(UiChannelOfItsOwn, SettingsPagesReportThroughTheChannelTheyWereGiven) {
    testApp();
    RecordingUi ui;
    SettingsController controller(ui);
    controller.FillUserManager(); // no device: the read is refused at once
    controller.waitForJobs();
    EXPECT_EQ(
        ui.calls(),
        (QStringList{"wait:" + qtTrId(""),
                     "msg:" + qtTrId("devices.settings.user_management.notifications.error"), "close"}));
}

TEST(UiChannelOfItsOwn, TheWizardsCloseWaitGoesToItsChannel) {
    RecordingUi ui;
    Utils::setWizardCloseWaitMs(1); // no row to wait for: the shortest bound
    SmartWizardStageModels stages;
    stages.ui = &ui;
    {
        wizard_test::Wizard wizard(stages);
        wizard.controller->closeSmartWizard();
        ASSERT_TRUE(wizard_test::spinUntil([&] { return ui.calls().size() == 2; }, 3000))
            << ui.calls().join('|').toStdString();
    }
    Utils::setWizardCloseWaitMs(0);
    EXPECT_EQ(ui.calls(), (QStringList{"wait:" + qtTrId("wizards.common.awaiting_wizard_interrupt"),
                                       QStringLiteral("close")}));
}

} // namespace
