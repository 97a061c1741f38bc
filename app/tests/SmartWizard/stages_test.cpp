// The wizard's configuring stages against the scripted VSDK backend: the records every
// stage writes, the statuses each path ends a row in, the reboot wait's bound when the
// device never returns, the static-address choice and the page's small reads.
#include "Controllers/smartwizardoperatingmode.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "smartwizard_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/tests/session_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

namespace {

using vsdk_test::SlotScript;
using vsdk_test::TestDevices;
using wizard_test::LogCapture;
using wizard_test::spinUntil;
using Model = SmartWizardDeviceModel;

// Rows made by device() and logins scripted by loginWorks() share this type. A script is
// registered for a connect string together with a type, so the two have to agree for a stage's
// login to succeed.
constexpr int kType = 7;
// The new passwords used further down contain "secret" as well, so one search of the captured log
// for that word covers the old and the new password at once.
const char *const kPassword = "Stage-secret-48";

// Builds a checked row of type 2 unless told otherwise. The stages work on checked rows, so a test
// that wants a bystander passes false for the last argument.
SmartWizardDeviceModelItem device(const char *mac, const char *ip, int type = 2, bool checked = true) {
    return wizard_test::row(mac, ip, type, QString::fromLatin1(kPassword), kType, checked);
}

// The connect string is the key under which the backend files login scripts, channel counts and
// the records written, so tests use it both to prepare a device and to find what was sent to it.
std::string connectOf(const char *ip) {
    return std::string(ip) + ":34567";
}

// Each test adds rows, scripts what their devices answer, starts one stage on the controller and
// calls settle() before it reads statuses and the backend's records. Stages run as jobs beside the
// test's thread, so anything read earlier is an intermediate state and has to be awaited with
// spinUntil() unless the stage sets it before returning.
class WizardStages : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        // A device that restarts is looked for at once and given up after a short bound.
        Utils::setWizardRebootSleepMs(20);
        // With a scan timeout of 150 ms (timeout 6, the one TearDown() restores from
        // MacScanTimeout) and a sleep of 20 ms, a pass of the reboot wait takes about 170 ms, so
        // this limit leaves room for roughly four passes.
        Utils::setWizardRebootLimitMs(600);
        VSDK_setTimeout(6, 150, nullptr);
        wizard = std::make_unique<wizard_test::Wizard>(wizard_test::OwnStageModels{});
        SmartWizardController *target = wizard->controller.get();
        // The scan-finished event is raised from a second thread, as a callback from outside the
        // GUI thread would be. Joining before processEvents() means that whatever the callback
        // queued for this thread is already waiting when the events are run.
        std::thread([&] {
            SmartWizardController::vsdkCallback(VSDK_SEARCH_SCAN_FINISHED, nullptr, target);
        }).join();
        QCoreApplication::processEvents();
    }
    // The wizard goes first because ending its controller waits for the jobs, which may still read
    // the values put back below. Those values are process-wide, so leaving one of them set would
    // change the tests that run afterwards.
    void TearDown() override {
        wizard.reset();
        Utils::setWizardRebootSleepMs(0);
        Utils::setWizardRebootLimitMs(0);
        Utils::setPingFunction(nullptr);
        VSDK_setTimeout(6, SdkIntegrator::timeoutDefault(SdkIntegrator::MacScanTimeout), nullptr);
        SessionTest::TearDown();
    }
    SmartWizardController &controller() { return *wizard->controller; }
    SmartWizardDeviceModel &model() { return *wizard->model; }
    void add(const SmartWizardDeviceModelItem &item) { model().appendItem(item); }
    // An address without such a script cannot be logged in to, and its row ends in
    // CONNECTION_TIMEOUT. Tests leave the call out on purpose to get an unreachable device.
    void loginWorks(const char *ip) { TestDevices::scriptLogin(connectOf(ip), kType, VSDK_Result{}); }
    // Waits until every checked row ended, then for the jobs themselves (the controller's
    // end waits for them), so the session log is complete.
    void settle(int timeoutMs = 10000) {
        // Unchecked rows are passed over, since a stage does not move them on. On a timeout the
        // message lists the statuses of the rows, which shows the one that got stuck.
        EXPECT_TRUE(spinUntil(
            [&] {
                for (int r = 0; r < model().rowCount(); ++r)
                    if (model().item(r).checked && model().item(r).inProgress)
                        return false;
                return true;
            },
            timeoutMs))
            << wizard_test::statuses(model()).join(QLatin1Char(' ')).toStdString();
        // After this the controller is gone, so controller() must not be used again in the test
        // unless a new wizard is made. The model belongs to the wizard and stays readable, and
        // signal spies keep what they recorded. The events run next deliver what the last jobs
        // queued.
        wizard->controller.reset();
        QCoreApplication::processEvents();
    }
    int status(int row) { return model().item(row).status; }
    // The session log holds the calls made after a successful login, in order, and ends each
    // session with "logout". A failed login leaves nothing in it.
    std::vector<std::string> calls() { return TestDevices::sessionCalls(); }

    std::unique_ptr<wizard_test::Wizard> wizard;
};

// --- recording and motion --------------------------------------------------------------------

TEST_F(WizardStages, AllDayAndMotionOnlyRecordingWriteFourPeriodsADayOnEveryChannel) {
    for (const bool allDay : {true, false}) {
        SCOPED_TRACE(allDay ? "all day" : "motion only");
        // settle() destroys the controller at the end of a pass, so the next pass needs a new
        // wizard, whose model also starts without the previous row. The backend is reset too, or
        // the second pass would find two written records instead of one.
        TestDevices::reset();
        wizard = std::make_unique<wizard_test::Wizard>();
        std::thread([&] {
            SmartWizardController::vsdkCallback(VSDK_SEARCH_SCAN_FINISHED, nullptr, wizard->controller.get());
        }).join();
        add(device("aa:00:00:00:00:01", "10.3.0.1", 1));
        loginWorks("10.3.0.1");
        TestDevices::setChannelCount(connectOf("10.3.0.1"), 4);
        QSignalSpy stage(&controller(), &SmartWizardController::setCurrentStateInprogress);
        controller().setWriteMode(allDay);
        // No events have been processed since the call, so the signal must have been emitted
        // before setWriteMode() returned.
        ASSERT_EQ(stage.size(), 1);
        EXPECT_EQ(stage.at(0).at(0).toString(), QStringLiteral("WRITE MODE"));
        settle();
        EXPECT_EQ(status(0), Model::NO_ERRORS);
        const auto written = TestDevices::writtenRecordSettings();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].first, connectOf("10.3.0.1"));
        const VSDK_RecordSettings &settings = written[0].second;
        ASSERT_EQ(settings.channels.size(), 4u);
        // Counted in the innermost loop, so that an empty schedule cannot slip through with its
        // checks never run.
        int periods = 0;
        for (const auto &channel : settings.channels) {
            EXPECT_TRUE(channel.second.preRecord);
            EXPECT_FALSE(channel.second.redundancy);
            EXPECT_EQ(channel.second.recordOption, 0);
            EXPECT_EQ(channel.second.recordMode, 2);
            ASSERT_EQ(channel.second.weekSchedule.size(), 7u);
            for (const auto &day : channel.second.weekSchedule) {
                ASSERT_EQ(day.second.size(), 4u);
                for (const VSDK_RecordPeriod &p : day.second) {
                    ++periods;
                    EXPECT_EQ(p.start.hour, 0);
                    EXPECT_EQ(p.start.minute, 0);
                    EXPECT_EQ(p.end.hour, 24);
                    EXPECT_EQ(p.end.minute, 0);
                    // This flag alone tells the two modes apart. Motion and alarm recording stay
                    // on in both, and all four periods of a day span 0:00 to 24:00.
                    EXPECT_EQ(p.regular, allDay ? 1 : 0);
                    EXPECT_EQ(p.motion, 1);
                    EXPECT_EQ(p.alarm, 1);
                }
            }
        }
        // 4 channels times 7 days times 4 periods.
        EXPECT_EQ(periods, 112);
        EXPECT_EQ(calls(), (std::vector<std::string>{"getSupported", "setRecordSettings", "logout"}));
    }
}

TEST_F(WizardStages, MotionStageMarksTheWholeGridAndRecordsEachChannelOnItself) {
    add(device("aa:00:00:00:00:01", "10.3.0.1", 1));
    add(device("aa:00:00:00:00:02", "10.3.0.2", 1));
    loginWorks("10.3.0.1");
    loginWorks("10.3.0.2");
    TestDevices::setChannelCount(connectOf("10.3.0.1"), 4);
    TestDevices::setChannelCount(connectOf("10.3.0.2"), 70); // more than the record's 64 flags
    controller().setMotionSettings();
    settle();
    EXPECT_EQ(status(0), Model::NO_ERRORS);
    EXPECT_EQ(status(1), Model::NO_ERRORS);
    const auto written = TestDevices::writtenMotionSettings();
    ASSERT_EQ(written.size(), 2u);
    // The two devices are told apart by connect string and not by position, so the test holds
    // whichever job writes first.
    for (const auto &w : written) {
        const std::vector<VSDK_ChannelMotionSettings> &channels = w.second.channels;
        ASSERT_EQ(channels.size(), w.first == connectOf("10.3.0.1") ? 4u : 70u);
        for (size_t c = 0; c < channels.size(); ++c) {
            const VSDK_ChannelMotionSettings &m = channels[c];
            EXPECT_TRUE(m.motionEnabled);
            EXPECT_EQ(m.sensitivity, 2);
            EXPECT_TRUE(m.regionEnabled);
            EXPECT_EQ(m.regionRows, 64);
            EXPECT_EQ(m.regionColumns, 32);
            // The 32 low bits are set, as many as regionColumns, so each mask selects a full row
            // of the grid.
            for (uint64_t mask : m.regionMasks)
                ASSERT_EQ(mask, 0xFFFFFFFFull);
            EXPECT_FALSE(m.alarmSchedule);
            EXPECT_TRUE(m.schedulePeriods.empty());
            EXPECT_FALSE(m.activePTZSettings);
            EXPECT_TRUE(m.ptzLinks.empty());
            EXPECT_FALSE(m.sendEmailEnable);
            // Channel 5 has flag 5 set and the other 63 clear. On the recorder with 70 channels,
            // channels 64 to 69 have no flag of their own, so all 64 must be clear: the index must
            // neither wrap round nor write past the array.
            for (size_t flag = 0; flag < 64; ++flag)
                ASSERT_EQ(m.recordChannels[flag], flag == c ? 1 : 0) << "channel " << c << " flag " << flag;
        }
    }
}

// The outcome of one recording or motion job by what the device does.
struct RecordCase {
    const char *name;
    // Chooses the stage: true runs setMotionSettings(), false runs setWriteMode(true).
    bool motion;
    // False leaves the address without a login script, so the job ends before it has a session.
    bool loginOk;
    // Answers by the name of the session call. Calls not listed here keep the backend's default
    // answer, which succeeds in these cases.
    std::map<std::string, SlotScript> scripts;
    int32_t channels;
    int status;
    // The complete session log, so an additional call fails the case just as a missing one does.
    std::vector<std::string> calls;
    // The sum of the channels in the records that reached the backend. A refused write counts too,
    // because the backend notes the record before the refusal matters: RecordingRefused expects 4,
    // not 0.
    size_t channelsWritten;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const RecordCase &c, std::ostream *out) {
    *out << c.name;
}

class RecordPaths : public WizardStages, public ::testing::WithParamInterface<RecordCase> {};

// Runs one device through the chosen stage and compares three things: the status its row ends in,
// the calls made and the channels sent. The status alone would not do, since NO_ERRORS is also the
// outcome when nothing was written.
TEST_P(RecordPaths, EndTheRow) {
    const RecordCase &c = GetParam();
    add(device("aa:00:00:00:00:01", "10.4.0.1"));
    if (c.loginOk)
        loginWorks("10.4.0.1");
    TestDevices::setChannelCount(connectOf("10.4.0.1"), c.channels);
    for (const auto &s : c.scripts)
        TestDevices::scriptSessions(s.first, s.second);
    if (c.motion)
        controller().setMotionSettings();
    else
        controller().setWriteMode(true);
    settle();
    EXPECT_EQ(status(0), c.status);
    EXPECT_EQ(calls(), c.calls);
    size_t written = 0;
    if (c.motion)
        for (const auto &w : TestDevices::writtenMotionSettings())
            written += w.second.channels.size();
    else
        for (const auto &w : TestDevices::writtenRecordSettings())
            written += w.second.channels.size();
    EXPECT_EQ(written, c.channelsWritten);
}

// A call that fails with a result code. Stages that write settings turn it into
// WRITE_CONFIG_ERROR, while a refused getStorageInfo ends the row in STORAGE_NOT_FOUND.
const SlotScript kRefused{false, VSDK_Result{61, 9}};

// Two outcomes are easy to misread. When getSupported fails, the job skips the write and still
// ends with NO_ERRORS. A channel count of 0 or below does not skip it: the record is sent with an
// empty channel list, so -3 must not be turned into a huge unsigned size.
INSTANTIATE_TEST_SUITE_P(
    Wizard, RecordPaths,
    ::testing::Values(
        RecordCase{"RecordingLoginFails", false, false, {}, 4, Model::CONNECTION_TIMEOUT, {}, 0},
        RecordCase{"NoRecordSettings",
                   false,
                   true,
                   {{"getSupported", SlotScript{false, {}}}},
                   4,
                   Model::NO_ERRORS,
                   {"getSupported", "logout"},
                   0},
        RecordCase{"RecordingRefused",
                   false,
                   true,
                   {{"setRecordSettings", kRefused}},
                   4,
                   Model::WRITE_CONFIG_ERROR,
                   {"getSupported", "setRecordSettings", "logout"},
                   4},
        RecordCase{"NegativeChannelCountWritesNone",
                   false,
                   true,
                   {},
                   -3,
                   Model::NO_ERRORS,
                   {"getSupported", "setRecordSettings", "logout"},
                   0},
        RecordCase{"MotionLoginFails", true, false, {}, 4, Model::CONNECTION_TIMEOUT, {}, 0},
        RecordCase{"MotionRefused",
                   true,
                   true,
                   {{"setVideoMotionSettings", kRefused}},
                   2,
                   Model::WRITE_CONFIG_ERROR,
                   {"setVideoMotionSettings", "logout"},
                   2},
        RecordCase{"CameraWithoutChannels",
                   true,
                   true,
                   {},
                   0,
                   Model::NO_ERRORS,
                   {"setVideoMotionSettings", "logout"},
                   0}));

// --- password, time, storage -----------------------------------------------------------------

TEST_F(WizardStages, NewPasswordIsKeptByTheRowsThatTookItAndNeverLogged) {
    add(device("aa:00:00:00:00:01", "10.5.0.1"));
    add(device("aa:00:00:00:00:02", "10.5.0.2")); // cannot be reached
    // This device's login is scripted below like the first one's, so its row can stay untouched
    // only because it is unchecked.
    add(device("aa:00:00:00:00:03", "10.5.0.3", 2, false));
    loginWorks("10.5.0.1");
    loginWorks("10.5.0.3");
    LogCapture log;
    QSignalSpy stage(&controller(), &SmartWizardController::setCurrentStateInprogress);
    controller().changePassword(QStringLiteral("New-secret-99"));
    settle();
    ASSERT_EQ(stage.size(), 1);
    EXPECT_EQ(stage.at(0).at(0).toString(), QStringLiteral("CHANGE PASSWORD"));
    EXPECT_EQ(status(0), Model::NO_ERRORS);
    EXPECT_EQ(model().item(0).password, QStringLiteral("New-secret-99"));
    EXPECT_EQ(status(1), Model::CONNECTION_TIMEOUT);
    // The row keeps the old password because the device never took the new one. Storing the new
    // one would lock the later stages out of it.
    EXPECT_EQ(model().item(1).password, QString::fromLatin1(kPassword));
    EXPECT_EQ(status(2), Model::WAITING); // unchecked: untouched
    const auto changed = TestDevices::changedPasswords();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], (std::pair<std::string, std::string>{connectOf("10.5.0.1"), "New-secret-99"}));
    EXPECT_FALSE(log.text().contains(QLatin1String("secret")));
}

TEST_F(WizardStages, ARefusedPasswordKeepsTheOldOne) {
    add(device("aa:00:00:00:00:01", "10.5.0.1"));
    loginWorks("10.5.0.1");
    // The codes 56 and 3 come back in the expected log line below, which shows that the device's
    // own result is reported and not a general failure.
    TestDevices::scriptSessions("changePassword", SlotScript{false, VSDK_Result{56, 3}});
    LogCapture log;
    controller().changePassword(QStringLiteral("Newer-secret-7"));
    settle();
    EXPECT_EQ(status(0), Model::WRITE_CONFIG_ERROR);
    EXPECT_EQ(model().item(0).password, QString::fromLatin1(kPassword));
    EXPECT_EQ(calls(), (std::vector<std::string>{"changePassword", "logout"}));
    EXPECT_TRUE(log.text().contains(QLatin1String("VSDK_changePassword() error: 56 3")))
        << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QLatin1String("secret")));
}

TEST_F(WizardStages, TimeStageWritesTheDialogsDateTimeZoneAndFlags) {
    add(device("aa:00:00:00:00:01", "10.6.0.1"));
    loginWorks("10.6.0.1");
    QSignalSpy stage(&controller(), &SmartWizardController::setCurrentStateInprogress);
    // The date is written day first: "05.03.2024" must arrive as day 5 of month 3. Both numbers
    // are valid months, so a swapped order would go through unnoticed if they were equal.
    controller().setTimeSettings({true, 2, QStringLiteral("05.03.2024"), QStringLiteral("07:45"), true, 27});
    settle();
    ASSERT_EQ(stage.size(), 1);
    EXPECT_EQ(stage.at(0).at(0).toString(), QStringLiteral("SET TIME"));
    EXPECT_EQ(status(0), Model::NO_ERRORS);
    const auto written = TestDevices::writtenTimeSettings();
    ASSERT_EQ(written.size(), 1u);
    const VSDK_TimeSettings &t = written[0].second;
    EXPECT_EQ(t.ntpEnabled, 1);
    EXPECT_EQ(t.ntpServer, 2);
    EXPECT_EQ(t.daylightSaving, 1);
    EXPECT_EQ(t.timeZone, 27);
    EXPECT_EQ(t.deviceTime.year, 2024);
    EXPECT_EQ(t.deviceTime.month, 3);
    EXPECT_EQ(t.deviceTime.day, 5);
    EXPECT_EQ(t.deviceTime.hour, 7);
    EXPECT_EQ(t.deviceTime.minute, 45);
    // The dialog gives hours and minutes only, so the seconds are written as 0 and the reserved
    // fields are cleared as well.
    EXPECT_EQ(t.deviceTime.second, 0);
    EXPECT_EQ(t.deviceTime.reserved4, 0);
    EXPECT_EQ(t.deviceTime.reserved8, 0);
}

TEST_F(WizardStages, TimeRefusedAndLoginFailedEndTheRows) {
    add(device("aa:00:00:00:00:01", "10.6.0.1"));
    add(device("aa:00:00:00:00:02", "10.6.0.2"));
    loginWorks("10.6.0.1");
    TestDevices::scriptSessions("SetTimeAndTimeSettings", kRefused);
    controller().setTimeSettings(
        {false, 0, QStringLiteral("01.01.2025"), QStringLiteral("00:00"), false, 14});
    settle();
    EXPECT_EQ(status(0), Model::WRITE_CONFIG_ERROR);
    EXPECT_EQ(status(1), Model::CONNECTION_TIMEOUT);
    // Both entries come from the first device. The second failed at its login and so opened no
    // session.
    EXPECT_EQ(calls(), (std::vector<std::string>{"SetTimeAndTimeSettings", "logout"}));
}

struct StorageCase {
    const char *name;
    std::vector<int> disks; // disk numbers the device lists
    std::map<std::string, SlotScript> scripts;
    int status;
    // The disk arguments of the format calls in the order they were made, including a call that
    // was refused.
    std::vector<int> formatted;
};

void PrintTo(const StorageCase &c, std::ostream *out) {
    *out << c.name;
}

class StoragePaths : public WizardStages, public ::testing::WithParamInterface<StorageCase> {};

// The device lists the disks of the case, the stage formats them one after another, and the
// arguments it used are compared in order. Whatever the outcome, the session must end with a
// logout, or the device would keep a login open.
TEST_P(StoragePaths, FormatEveryDiskInOrderOrStop) {
    const StorageCase &c = GetParam();
    add(device("aa:00:00:00:00:01", "10.7.0.1", 1));
    loginWorks("10.7.0.1");
    std::vector<VSDK_StorageDisk> disks;
    for (int n : c.disks) {
        VSDK_StorageDisk d;
        d.diskNumber = n;
        disks.push_back(d);
    }
    TestDevices::setSessionDisks(disks);
    for (const auto &s : c.scripts)
        TestDevices::scriptSessions(s.first, s.second);
    controller().formatStorage();
    settle();
    EXPECT_EQ(status(0), c.status);
    std::vector<int> formatted;
    for (const auto &f : TestDevices::formattedDisks())
        formatted.push_back(f.second);
    EXPECT_EQ(formatted, c.formatted);
    EXPECT_EQ(calls().back(), "logout");
}

// The format calls count from 0 while the listed disk numbers start at 1, so disks 1 and 2 give 0
// and 1. In FormatFails the first refusal ends the job: disk 0 was tried and disk 1 is not
// reached. A refused disk list ends the same way as an empty one.
INSTANTIATE_TEST_SUITE_P(
    Wizard, StoragePaths,
    ::testing::Values(
        StorageCase{"TwoDisks", {1, 2}, {}, Model::NO_ERRORS, {0, 1}},
        StorageCase{"NoDisk", {}, {}, Model::STORAGE_NOT_FOUND, {}},
        StorageCase{"NoDiskList", {1}, {{"getStorageInfo", kRefused}}, Model::STORAGE_NOT_FOUND, {}},
        StorageCase{"FormatFails", {1, 2}, {{"formatStorage", kRefused}}, Model::WRITE_CONFIG_ERROR, {0}}));

// --- reset and the reboot wait ---------------------------------------------------------------

TEST_F(WizardStages, AResetDeviceThatNeverReturnsEndsAfterTheLimitWithoutSpinning) {
    add(device("aa:00:00:00:00:01", "10.8.0.1"));
    add(device("aa:00:00:00:00:02", "10.8.0.2"));
    loginWorks("10.8.0.1"); // the second cannot be reached at all
    TestDevices::scriptSessions("resetDevice",
                                SlotScript{false, VSDK_Result{3, 0}}); // not offered: rebooted all the same
    LogCapture log;
    QElapsedTimer clock;
    // Started before the stage, so the elapsed time covers the whole wait and cannot fall below
    // the 600 ms limit if the limit is honoured.
    clock.start();
    controller().resetDevice();
    // REBOOTING is a passing state that the final status replaces, so it has to be caught before
    // settle().
    EXPECT_TRUE(spinUntil([&] { return status(0) == Model::REBOOTING; }, 3000));
    settle();
    EXPECT_EQ(status(0), Model::CONNECTION_TIMEOUT);
    EXPECT_EQ(status(1), Model::CONNECTION_TIMEOUT);
    EXPECT_GE(clock.elapsed(), 600);
    // The refused reset is still followed by the reboot, within the same session. The unreachable
    // second device adds no call.
    EXPECT_EQ(calls(), (std::vector<std::string>{"resetDevice", "rebootDevice", "logout"}));
    // The cloud switch is off: every scan by MAC fails at once, yet each pass takes the scan time.
    const int passes = int(log.text().count(QStringLiteral("TRY CONNECT timeElapsed sec")));
    // A pass takes about 150 ms of scan time and 20 ms of sleep, so 600 ms give around four. The
    // bounds leave room for a slow machine, while a loop that did not wait after a failed scan
    // would log far more than six.
    EXPECT_GE(passes, 2);
    EXPECT_LE(passes, 6);
    EXPECT_TRUE(log.text().contains(QLatin1String("Start rebooting aa:00:00:00:00:01")));
    EXPECT_TRUE(log.text().contains(QLatin1String("device not found")));
}

TEST_F(WizardStages, EndingTheControllerStopsARebootWait) {
    // With a sleep of a minute the job is sure to be inside its wait when the controller ends.
    // Finishing within the two scaled seconds below is then possible only if the destructor wakes
    // the sleeping job instead of waiting for it.
    Utils::setWizardRebootSleepMs(60000);
    add(device("aa:00:00:00:00:01", "10.8.0.1"));
    loginWorks("10.8.0.1");
    controller().resetDevice();
    EXPECT_TRUE(spinUntil([&] { return status(0) == Model::REBOOTING; }, 3000));
    QElapsedTimer clock;
    clock.start();
    wizard->controller.reset();
    EXPECT_LT(clock.elapsed(), scaledMs(2000));
}

TEST_F(WizardStages, ModeNeedingARestartIsFollowedByTheRebootWait) {
    // The operating-mode object is a member of the wizard, and the test ticks a mode in its model
    // just as the dialog would.
    SmartWizardOperatingMode *modes = &wizard->modes;
    add(device("aa:00:00:00:00:01", "10.9.0.1", 2));
    add(device("aa:00:00:00:00:02", "10.9.0.2", 1));
    loginWorks("10.9.0.2");
    VSDK_OperatingModeSettings two;
    two.modeCount = 2;
    two.modes.resize(2);
    two.modes[0].formats = {{3, 0, 4}};
    two.modes[1].formats = {{10, 8, 0}};
    TestDevices::setOperatingModes(two);
    // The call itself succeeds, but its result carries code 55, and this is the answer after which
    // the row is expected to reboot.
    TestDevices::scriptSessions("setOperatingModeSettings", SlotScript{true, VSDK_Result{55, 0}});
    QSignalSpy dialog(&controller(), &SmartWizardController::showDialogOperationMode);
    controller().getOperatingMode();
    // The modes are read from the device by a job, so the model has nothing to tick until the
    // dialog is announced.
    ASSERT_TRUE(spinUntil([&] { return dialog.size() == 1; }, 5000));
    modes->operatingModeModel().setData(modes->operatingModeModel().index(1, 0), true,
                                        OperatingModeModel::CheckedRole);
    controller().setOperatingMode();
    EXPECT_TRUE(spinUntil([&] { return status(1) == Model::REBOOTING; }, 3000));
    settle();
    EXPECT_EQ(status(1), Model::CONNECTION_TIMEOUT);
    const auto c = calls();
    // The log also holds the calls that read and wrote the modes, so only its end is compared. The
    // size check keeps c.end() - 2 inside the vector.
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(c.end() - 2, c.end()),
              (std::vector<std::string>{"rebootDevice", "logout"}));
}

// --- static address --------------------------------------------------------------------------

bool answersAt101(const QString &address, int) {
    // Stands in for the ping. True means that somebody answers, so the address counts as taken.
    return address.endsWith(QLatin1String(".101"));
}

TEST_F(WizardStages, StaticAddressesSkipAnsweringOnesAndLeaveADeviceWithoutOneOnDhcp) {
    Utils::setPingFunction(answersAt101);
    add(device("aa:00:00:00:00:01", "10.10.0.1"));
    add(device("aa:00:00:00:00:02", "10.10.0.2"));
    add(device("aa:00:00:00:00:03", "10.10.0.3"));
    for (const char *ip : {"10.10.0.1", "10.10.0.2", "10.10.0.3"})
        loginWorks(ip);
    QSignalSpy stage(&controller(), &SmartWizardController::setCurrentStateInprogress);
    // The range is given in another network: only its host parts count.
    controller().setStaticIP({QStringLiteral("10.99.1.100"), QStringLiteral("10.99.1.102"),
                              QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.0"),
                              QStringLiteral("192.168.1.53"), QStringLiteral("8.8.4.4")});
    EXPECT_EQ(status(0), Model::APPLYING_STATIC_IP); // set at once, on the GUI thread
    ASSERT_EQ(stage.size(), 1);
    EXPECT_EQ(stage.at(0).at(0).toString(), QStringLiteral("STATIC IP"));
    settle();
    // Both devices with an address were rebooted and never came back; the third was not touched.
    EXPECT_EQ(status(0), Model::CONNECTION_TIMEOUT);
    EXPECT_EQ(status(1), Model::CONNECTION_TIMEOUT);
    EXPECT_EQ(status(2), Model::WRITE_CONFIG_ERROR);
    const auto dhcp = TestDevices::writtenDhcp();
    // The third device has no entry at all: without a free address its DHCP setting is left alone.
    // For the others false switches DHCP off before the fixed address is written.
    ASSERT_EQ(dhcp.size(), 2u);
    EXPECT_FALSE(dhcp[0].second);
    // Keyed by connect string, so the comparison does not depend on which of the two jobs wrote
    // first.
    std::map<std::string, std::string> addresses;
    for (const auto &w : TestDevices::writtenIpInfo()) {
        const VSDK_DeviceIpInfo &i = w.second;
        // Five dotted addresses of at most 15 characters and four slashes make 79 characters,
        // which fits with room for the terminator.
        char text[128];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d/%d.%d.%d.%d/%d.%d.%d.%d/%d.%d.%d.%d/%d.%d.%d.%d",
                      i.address[0], i.address[1], i.address[2], i.address[3], i.mask[0], i.mask[1], i.mask[2],
                      i.mask[3], i.gateway[0], i.gateway[1], i.gateway[2], i.gateway[3], i.dns1[0], i.dns1[1],
                      i.dns1[2], i.dns1[3], i.dns2[0], i.dns2[1], i.dns2[2], i.dns2[3]);
        addresses[w.first] = text;
    }
    EXPECT_EQ(addresses,
              (std::map<std::string, std::string>{
                  {connectOf("10.10.0.1"), "192.168.1.100/255.255.255.0/192.168.1.1/192.168.1.53/8.8.4.4"},
                  {connectOf("10.10.0.2"), "192.168.1.102/255.255.255.0/192.168.1.1/192.168.1.53/8.8.4.4"}}));
    EXPECT_EQ(TestDevices::attempts().size(), 2u); // the third device was not even logged in to
}

TEST_F(WizardStages, AnAddressThatIsNotFourNumbersTouchesNoDevice) {
    // Nothing answers, so the range has free addresses in plenty and the failure can come only
    // from the DNS address, whose last part, 300, exceeds 255.
    Utils::setPingFunction([](const QString &, int) { return false; });
    add(device("aa:00:00:00:00:01", "10.10.0.1"));
    loginWorks("10.10.0.1");
    controller().setStaticIP({QStringLiteral("192.168.1.100"), QStringLiteral("192.168.1.110"),
                              QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.0"),
                              QStringLiteral("192.168.1.300"), QStringLiteral("8.8.8.8")});
    settle();
    EXPECT_EQ(status(0), Model::WRITE_CONFIG_ERROR);
    // The addresses are checked before the login, so a bad one cannot leave a device half
    // configured, with DHCP off and no address written.
    EXPECT_TRUE(TestDevices::attempts().empty());
    EXPECT_TRUE(TestDevices::writtenIpInfo().empty());
}

TEST_F(WizardStages, StaticAddressRefusalsEndTheRowWithoutAReboot) {
    Utils::setPingFunction([](const QString &, int) { return false; });
    add(device("aa:00:00:00:00:01", "10.11.0.1"));
    loginWorks("10.11.0.1");
    TestDevices::scriptSessions("setDeviceIpInfo", kRefused);
    controller().setStaticIP({QStringLiteral("192.168.1.100"), QStringLiteral("192.168.1.110"),
                              QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.0"),
                              QStringLiteral("192.168.1.1"), QStringLiteral("8.8.8.8")});
    settle();
    EXPECT_EQ(status(0), Model::WRITE_CONFIG_ERROR);
    // DHCP was already switched off when the address was refused. The job then logs out without
    // rebootDevice, and the row ends at once instead of entering the reboot wait.
    EXPECT_EQ(calls(), (std::vector<std::string>{"setDhcpState", "setDeviceIpInfo", "logout"}));
}

// --- the network popup and the page's reads ---------------------------------------------------

TEST_F(WizardStages, PopupSavedUnchangedSendsNothingAndChecksTheTypedCredentials) {
    SmartWizardDeviceModelItem item = device("aa:00:00:00:00:01", "10.12.0.1");
    // These values equal the ones the popup sends back below, field for field. Changing one of
    // them on one side only would turn this into a test of changed settings.
    item.netmask = QStringLiteral("255.255.0.0");
    item.gateway = QStringLiteral("10.12.0.254");
    item.dns1 = QStringLiteral("10.12.0.53");
    item.dns2 = QStringLiteral("8.8.8.8");
    // Starting from NO_ERRORS makes the WAITING checked right after the call a change made by
    // setNetworkConfig() itself, before any job reports.
    item.status = Model::NO_ERRORS;
    add(item);
    // The device accepts this pair and no other is scripted, while the row still holds kPassword,
    // so a good login proves that the typed name and password were used.
    TestDevices::scriptLoginFor(connectOf("10.12.0.1"), kType, "operator", "typed-pw", VSDK_Result{});
    controller().setNetworkConfig(0, {QStringLiteral("10.12.0.1"), QStringLiteral("255.255.0.0"),
                                      QStringLiteral("10.12.0.254"), QStringLiteral("10.12.0.53"),
                                      QStringLiteral("8.8.8.8"), QStringLiteral("operator"),
                                      QStringLiteral("typed-pw")});
    EXPECT_EQ(status(0), Model::WAITING);
    settle();
    EXPECT_EQ(status(0), Model::NO_ERRORS);
    EXPECT_EQ(model().item(0).login, QStringLiteral("operator"));
    EXPECT_EQ(TestDevices::credentialsTried(), (std::vector<std::string>{"operator/typed-pw"}));
}

TEST_F(WizardStages, SystemConfigIsEmptyWithNothingCheckedElseTheRangeOfThePcsNetwork) {
    add(device("aa:00:00:00:00:01", "10.13.0.1", 2, false));
    EXPECT_TRUE(controller().getSystemConfig().isEmpty());
    model().select(0, true);
    const QVariantList config = controller().getSystemConfig();
    ASSERT_EQ(config.size(), 6);
    const quint32 gateway = Utils::ipToNumber(config.at(0).toString());
    const quint32 mask = Utils::ipToNumber(config.at(1).toString());
    EXPECT_EQ(config.at(4).toString(), Utils::ipToString((gateway & mask) + 2));
    EXPECT_EQ(config.at(5).toString(), Utils::ipToString(((gateway & mask) | ~mask) - 1));
}

TEST_F(WizardStages, LocalTimeIsTheZoneTheDateAndTheTime) {
    const QVariantList now = controller().getLocalSystemTime();
    ASSERT_EQ(now.size(), 3);
    // Just the range and the form are checked, since the values change with the clock and the
    // machine's zone. Date and time have the form that setTimeSettings() takes, such as
    // "05.03.2024" and "07:45".
    EXPECT_GE(now.at(0).toInt(), 0);
    EXPECT_LE(now.at(0).toInt(), 33);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"))
                    .match(now.at(1).toString())
                    .hasMatch())
        << now.at(1).toString().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(now.at(2).toString()).hasMatch());
}

// Both functions are static and work on strings alone, so the test needs neither the fixture nor
// the backend.
TEST(WizardFirmwareDate, TrailingDigitsOfTheIdentityAndTheAnswersForm) {
    // The digits are taken from the end back to the first character that is not one, so the 7, 9,
    // 1 and 2 earlier in the identity do not get into the date.
    EXPECT_EQ(SmartWizardController::firmwareDateOf(QStringLiteral("U.7.B.N9.C.M1.S.S2.D.20240517")),
              QStringLiteral("20240517"));
    EXPECT_EQ(SmartWizardController::firmwareDateOf(QString()), QString());
    // Dropping the dashes gives the same eight-digit form as firmwareDateOf(), so dates from the
    // two sources can be compared directly.
    EXPECT_EQ(SmartWizardController::firmwareDigits(QStringLiteral("2024-05-17")),
              QStringLiteral("20240517"));
}

} // namespace
