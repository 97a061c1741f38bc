/*
 * Gives settings-page tests a device whose answers they set and whose writes they can inspect.
 * PageBackend passes each overridden call to the scripted base, which decides whether it succeeds,
 * and exchanges the data with the process's single PageDevice under its lock. RecordPagesTest
 * registers that backend, logs in and drives the controller; answered() turns a page's
 * asynchronous read or write into one bool. The free functions build sample records, several with
 * values that differ by day or channel, so a mix-up shows in a comparison.
 */
#pragma once
// The device side of the recording, motion, camera-names, operating-mode and log pages:
// the scripted VSDK backend answering their records and keeping every record written,
// and a fixture with a settings controller logged in to it.
#include "SettingsController/SettingsController.h"
#include "fake_ui_channel.h"
#include "test_app.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/tests/session_fixture.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace settings_pages {

using vsdk_test::ScriptedBackend;
using vsdk_test::TestDevices;

// The device side of the pages: what the records read, and every record written.
struct PageDevice {
    std::mutex lock; // guards everything below
    VSDK_RecordSettings record;
    std::vector<VSDK_RecordSettings> writtenRecords;
    VSDK_MotionSettings motion;
    std::vector<VSDK_MotionSettings> writtenMotion;
    VSDK_LogList logs;
    std::vector<VSDK_LogQuery> logQueries;
    static PageDevice &get() {
        static PageDevice d;
        return d;
    }
    void reset() {
        std::lock_guard<std::mutex> l(lock);
        record = VSDK_RecordSettings();
        writtenRecords.clear();
        motion = VSDK_MotionSettings();
        writtenMotion.clear();
        logs.clear();
        logQueries.clear();
    }
};

class PageBackend : public ScriptedBackend {
public:
    using ScriptedBackend::ScriptedBackend;
    bool getRecordSettings(VSDK_RecordSettings *s, VSDK_Result *result) override {
        if (!ScriptedBackend::getRecordSettings(s, result))
            return false;
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        *s = PageDevice::get().record;
        return true;
    }
    // The record is kept before the base call decides, so a refused write is in writtenRecords
    // too. PageDevice::record stays as it was: a later read still gives what the test put there.
    bool setRecordSettings(VSDK_RecordSettings *s, VSDK_Result *result) override {
        {
            std::lock_guard<std::mutex> l(PageDevice::get().lock);
            PageDevice::get().writtenRecords.push_back(*s);
        }
        return ScriptedBackend::setRecordSettings(s, result);
    }
    bool getVideoMotionSettings(VSDK_MotionSettings *s, VSDK_Result *result) override {
        if (!ScriptedBackend::getVideoMotionSettings(s, result))
            return false;
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        *s = PageDevice::get().motion;
        return true;
    }
    // A write the device takes becomes what it reads next.
    bool setVideoMotionSettings(VSDK_MotionSettings *s, VSDK_Result *result) override {
        // Copied before the base call gets the pointer, so what is kept is what the caller sent
        // even if the base changes s.
        const VSDK_MotionSettings copy = *s;
        if (!ScriptedBackend::setVideoMotionSettings(s, result))
            return false;
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        // Reached after an accepted write, so unlike writtenRecords this list leaves refused
        // writes out.
        PageDevice::get().writtenMotion.push_back(copy);
        PageDevice::get().motion = copy;
        return true;
    }
    bool getLogs(VSDK_LogQuery *q, VSDK_LogList *logs, VSDK_Result *result) override {
        {
            std::lock_guard<std::mutex> l(PageDevice::get().lock);
            PageDevice::get().logQueries.push_back(*q);
        }
        if (!ScriptedBackend::getLogs(q, logs, result))
            return false;
        // The stored list is returned whole, whatever the query asks for; a test that wants
        // filtered logs has to put them in filtered.
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        *logs = PageDevice::get().logs;
        return true;
    }
};

// qWait runs the event loop, so queued signals and posted results arrive during the wait; a plain
// sleep would hold them back. The condition is tried once more after the deadline.
template <class Pred> inline bool settle(Pred pred, int ms = 8000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(10);
    return pred();
}

struct UiSpy {
    explicit UiSpy(test_ui::UiSignals *ui)
        : waits(ui, &test_ui::UiSignals::showUncanceledWait), closes(ui, &test_ui::UiSignals::closeWait),
          messages(ui, &test_ui::UiSignals::showMessage), logouts(ui, &test_ui::UiSignals::logoutDevice) {}
    QStringList texts() const {
        QStringList out;
        for (const auto &m : messages)
            out << m[0].toString();
        return out;
    }
    QSignalSpy waits, closes, messages, logouts;
};

inline VSDK_RecordPeriod period(int bh, int bm, int eh, int em, bool regular, bool motion = false,
                                bool alarm = false) {
    VSDK_RecordPeriod p;
    p.start.hour = uint8_t(bh);
    p.start.minute = uint8_t(bm);
    p.end.hour = uint8_t(eh);
    p.end.minute = uint8_t(em);
    p.regular = regular;
    p.motion = motion;
    p.alarm = alarm;
    return p;
}

// A record of n channels, each in mode 2 with four periods a day.
inline VSDK_RecordSettings recordOf(int channels) {
    VSDK_RecordSettings s;
    for (int c = 0; c < channels; ++c) {
        VSDK_ChannelRecordSettings &ch = s.channels[c];
        ch.recordMode = 2;
        ch.recordOption = 1;
        // The first period starts at the hour of the day's index, so day 3 runs from 03:00 to
        // 12:30 and no two days are alike. The second, 13:00 to 24:00, is for motion, and the last
        // two stay as constructed.
        for (int day = 0; day < 7; ++day)
            ch.weekSchedule[day] = {period(day, 0, 12, 30, true), period(13, 0, 24, 0, false, true),
                                    VSDK_RecordPeriod(), VSDK_RecordPeriod()};
    }
    return s;
}

// Logs a controller in to a freshly reset PageDevice for each test. fakeUi is declared before the
// controller that is built on it, and so is destroyed after it.
class RecordPagesTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        for (int t : TestDevices::types)
            vsdk::registerSdkBackend(t, [](int type) { return std::make_unique<PageBackend>(type); });
        PageDevice::get().reset();
        const VSDK_LoginId id = loginAs(7, "10.0.0.1:34567");
        ASSERT_NE(id, 0u);
        controller.initDeviceSettings(id);
    }
    // Both kinds of jobs are waited for first, so a late one can't reach the login after
    // SessionTest has taken it down or add a program call after the check.
    void TearDown() override {
        controller.alarmSettingsManager().waitForJobs();
        controller.waitForJobs();
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        SessionTest::TearDown();
    }
    // A page call of the controller to its end: what the page heard (settingsRead or
    // settingsWritten), or the call's own answer when it asked nothing of the device.
    template <class Call> bool answered(Call call) {
        // The spies exist before the call, so an answer signalled from inside it is caught as
        // well.
        QSignalSpy reads(&controller, &SettingsController::settingsRead);
        QSignalSpy writes(&controller, &SettingsController::settingsWritten);
        const bool asked = call();
        if (!settle([&] { return !controller.readingSettings() && !controller.writingSettings(); })) {
            ADD_FAILURE() << "the page's call never ended";
            return false;
        }
        // With both signals heard, the read's answer wins, and the last one counts when there are
        // several.
        if (!reads.isEmpty())
            return reads.last()[0].toBool();
        if (!writes.isEmpty())
            return writes.last()[0].toBool();
        return asked;
    }
    bool page(bool (SettingsController::*call)()) {
        return answered([&] { return (controller.*call)(); });
    }
    // Chosen by the return type of the pointer. Such a call has no answer of its own, so the
    // lambda supplies true and the outcome is dropped.
    void page(void (SettingsController::*call)()) {
        answered([&] {
            (controller.*call)();
            return true;
        });
    }
    void setRecord(const VSDK_RecordSettings &s) {
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        PageDevice::get().record = s;
    }
    // With nothing written the answer is a default record, so an empty list and a written default
    // record look alike here.
    VSDK_RecordSettings lastWrittenRecord() {
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        return PageDevice::get().writtenRecords.empty() ? VSDK_RecordSettings()
                                                        : PageDevice::get().writtenRecords.back();
    }
    void setMotion(const VSDK_MotionSettings &s) {
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        PageDevice::get().motion = s;
    }
    std::vector<VSDK_MotionSettings> writtenMotion() {
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        return PageDevice::get().writtenMotion;
    }
    void setLogs(VSDK_LogList logs) {
        std::lock_guard<std::mutex> l(PageDevice::get().lock);
        PageDevice::get().logs = std::move(logs);
    }

    test_ui::FakeUiChannel fakeUi;
    SettingsController controller{fakeUi};
};

inline VSDK_MotionSettings motionOf(int channels) {
    VSDK_MotionSettings s;
    s.channels.resize(size_t(channels));
    for (int c = 0; c < channels; ++c) {
        VSDK_ChannelMotionSettings &m = s.channels[size_t(c)];
        m.motionEnabled = true;
        m.sensitivity = 3;
        m.regionEnabled = true;
        m.regionRows = 18;
        m.regionColumns = 22;
        m.regionMasks[0] = 1;
        m.alarmSchedule = true;
        // The start again follows the day's index: day 2 runs from 02:00 to 23:00, for alarm
        // recording.
        for (int day = 0; day < 7; ++day)
            m.schedulePeriods.push_back(period(day, 0, 23, 0, false, false, true));
        // Channel 0 alone has its PTZ settings active, though each channel carries a full list
        // with one link per channel.
        m.activePTZSettings = c == 0;
        m.ptzLinks.assign(size_t(channels), VSDK_MotionPtzLink{1, 5});
        m.recordChannels[c] = 1;
    }
    return s;
}

inline VSDK_OperatingModeSettings twoModes() {
    VSDK_OperatingModeSettings s;
    // modeCount has to agree with the entries put in modes below. The first mode has two inner
    // rows and the second one, so the two can be told apart.
    s.modeCount = 2;
    s.currentMode = 0;
    s.modes = {VSDK_OperatingMode{16, {{3, 0, 4}, {10, 8, 0}}}, VSDK_OperatingMode{8, {{10, 8, 0}}}};
    return s;
}

// source lands in userName. Month and time are fixed, so day 5 gives 2024-03-05 07:08:09.
inline VSDK_LogRecord logRecord(const char *type, int day, const char *source, const char *info) {
    VSDK_LogRecord r;
    r.type = type;
    r.time.year = 2024;
    r.time.month = 3;
    r.time.day = uint8_t(day);
    r.time.hour = 7;
    r.time.minute = 8;
    r.time.second = 9;
    r.userName = source;
    r.info = info;
    return r;
}

} // namespace settings_pages
