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

#include <atomic>
#include <chrono>
#include <thread>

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

// A channel whose call takes a while; its end tells whether a call was still inside.
class SlowUi : public RecordingUi {
public:
    explicit SlowUi(std::atomic<int> &overlaps) : overlaps(overlaps) {}
    ~SlowUi() override {
        if (inside.load())
            ++overlaps;
    }
    void showMessage(const QString &, const Dialog::Context &) override {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside = false;
    }

private:
    std::atomic<bool> inside{false};
    std::atomic<int> &overlaps;
};

// Another thread calls the program's channel while one channel after another is
// installed, removed and destroyed: removing waits for the call in flight.
TEST(ProgramChannel, ARemovedChannelIsNoLongerInUseWhenRemovalReturns) {
    std::atomic<bool> stop{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> calls{0};
    std::thread caller([&] {
        while (!stop) {
            UiChannel::program().showMessage(QStringLiteral("m"), Dialog::Context());
            ++calls;
        }
    });
    for (int round = 0; round < 40; ++round) {
        auto ui = std::make_unique<SlowUi>(overlaps);
        UiChannel::installProgram(ui.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        UiChannel::installProgram(nullptr);
        ui.reset();
    }
    stop = true;
    caller.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(calls.load(), 0);
}

} // namespace
