// The wizard's operating-mode stage against the scripted VSDK backend: which row is the
// recorder, the statuses every path ends the rows in, the table the read fills, the
// record the write sends, and the login handed back when the recorder must restart.
#include "Controllers/smartwizardoperatingmode.h"
#include "smartwizard_support.h"
#include "vsdk/tests/session_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

namespace {

using vsdk_test::SlotScript;
using vsdk_test::TestDevices;
using wizard_test::LogCapture;
using wizard_test::spinUntil;
using wizard_test::twoModes;
using Model = SmartWizardDeviceModel;

// The device type given to the login. It shows up as the "7@" in front of each address in the
// expected attempts.
constexpr int kType = 7;

// type decides the row's part in the stage: a checked row of type 1 can be the recorder, while the
// tests use 2 and 5 for other devices. All rows share one distinctive password, so ReadPaths can
// search the log for it.
SmartWizardDeviceModelItem device(const char *mac, const char *ip, int type, bool checked = true) {
    return wizard_test::row(mac, ip, type, QStringLiteral("Mode-secret-71"), kType, checked);
}

// Scripted logins are keyed by this address with its port, so it has to match the text after the
// "@" in the attempts.
std::string connectOf(const char *ip) {
    return std::string(ip) + ":34567";
}

// Two modes: 4 IP at 1080P and 8 AHD at 1080N, then 8 AHD at 1080N only; the device runs mode 0.
class WizardOperatingMode : public vsdk_test::SessionTest {
protected:
    // The wizard is a member with an initializer, so it already exists when SetUp runs. The stage
    // under test is only then given the wizard's device model, which it must have before any read
    // or write.
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        modes.setDeviceModel(wizard->model.get());
    }
    void TearDown() override {
        // The wizard goes before the base fixture takes the session layer down, so its controller
        // does not outlive the backend it uses.
        wizard.reset();
        SessionTest::TearDown();
    }
    void add(const SmartWizardDeviceModelItem &item) { wizard->model->appendItem(item); }
    // An address that was not scripted here fails to log in and its row ends in
    // CONNECTION_TIMEOUT, which the LoginFails cases rely on.
    void loginWorks(const char *ip) { TestDevices::scriptLogin(connectOf(ip), kType, VSDK_Result{}); }
    // The jobs run on a thread of their own; their reports arrive by queued calls.
    bool read() {
        // The join makes shown readable here without a lock. The row statuses are queued to this
        // thread and change only in processEvents(), so a test must not look at them earlier. True
        // means the table was filled and the dialog should open.
        bool shown = false;
        std::thread([&] { shown = modes.getOperatingModeSettings(wizard->controller.get()); }).join();
        QCoreApplication::processEvents();
        return shown;
    }
    // Runs like read(). The result is null unless the device asks for a restart; then it is a
    // login that is still open, and the caller has to log it out.
    void *write(int *row, VSDK_Result *result) {
        void *handle = nullptr;
        std::thread([&] {
            handle = modes.setOperatingModeSettings(wizard->controller.get(), row, result);
        }).join();
        QCoreApplication::processEvents();
        return handle;
    }
    int status(int row) { return wizard->model->item(row).status; }
    // Session calls only: a login is not among them and is seen through TestDevices::attempts()
    // instead.
    std::vector<std::string> calls() { return TestDevices::sessionCalls(); }

    // The controller works on stage models of its own, as the client's.
    std::unique_ptr<wizard_test::Wizard> wizard =
        std::make_unique<wizard_test::Wizard>(wizard_test::OwnStageModels{});
    // This stage is driven directly by the tests. The controller has its own in wizard->modes,
    // which the last test uses.
    SmartWizardOperatingMode modes;
};

// Only the recorder is contacted; the other row is finished at once. The recorder stays in
// GET_OPERATION_MODE because the user still has to choose a mode.
TEST_F(WizardOperatingMode, ReadFillsTheTableAndKeepsTheRecorderWaiting) {
    add(device("aa:00:00:00:00:01", "10.1.0.1", 2));
    add(device("aa:00:00:00:00:02", "10.1.0.2", 1));
    loginWorks("10.1.0.2");
    // Mode 1 is current, so a table that simply checked its first row would fail below.
    TestDevices::setOperatingModes(twoModes(1));

    EXPECT_TRUE(read());
    EXPECT_EQ(modes.getRecorderRow(), 1);
    EXPECT_EQ(status(0), Model::NO_ERRORS);
    EXPECT_EQ(status(1), Model::GET_OPERATION_MODE);
    EXPECT_EQ(TestDevices::attempts(), (std::vector<std::string>{"7@10.1.0.2:34567"}));
    EXPECT_EQ(TestDevices::credentialsTried(), (std::vector<std::string>{"admin/Mode-secret-71"}));
    // The login is closed once the record is read, so none is held open while the dialog is up.
    // The write logs in again.
    EXPECT_EQ(calls(), (std::vector<std::string>{"getSupported", "getOperatingModeSettings", "logout"}));

    OperatingModeModel &table = modes.operatingModeModel();
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.getColumnCount(), 2);
    EXPECT_EQ(table.getCurrentMode(), 1);
    EXPECT_EQ(table.headerData(0, Qt::Horizontal, 259).toString(), QStringLiteral("1080P (IP)"));
    EXPECT_EQ(table.headerData(0, Qt::Horizontal, 260).toString(), QStringLiteral("1080N (AHD)"));
    EXPECT_EQ(table.data(table.index(0, 0), 259), QVariant(4));
    EXPECT_EQ(table.data(table.index(1, 0), 260), QVariant(8));
}

// Rows as "type:checked", the scripted device, and the statuses the read ends them in.
struct ReadCase {
    const char *name;
    std::vector<SmartWizardDeviceModelItem> rows;
    // Maps the name of a session call to the scripted answer. Calls not named here keep the
    // backend's normal behaviour.
    std::map<std::string, SlotScript> scripts;
    bool loginOk;
    // One status per row, in row order.
    std::vector<int> statuses;
    std::vector<std::string> attempts;
    std::vector<std::string> calls;
    const char *logLine;
};

void PrintTo(const ReadCase &c, std::ostream *out) {
    *out << c.name;
}

// The fixture already derives from a GoogleTest class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ReadPaths : public WizardOperatingMode, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadPaths, EndsTheRowsWithoutADialog) {
    const ReadCase &c = GetParam();
    for (const auto &row : c.rows)
        add(row);
    // Scripts and logins must be in place before read(), which runs the whole session before it
    // returns.
    for (const auto &s : c.scripts)
        TestDevices::scriptSessions(s.first, s.second);
    if (c.loginOk)
        for (const auto &row : c.rows)
            loginWorks(row.ip.toLatin1().constData());
    // A readable record is set in every case, so a false result comes from the rows or the scripts
    // and not from a lack of modes.
    TestDevices::setOperatingModes(twoModes());
    LogCapture log;

    EXPECT_FALSE(read());
    std::vector<int> statuses;
    for (int r = 0; r < wizard->model->rowCount(); ++r)
        statuses.push_back(status(r));
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(TestDevices::attempts(), c.attempts);
    EXPECT_EQ(calls(), c.calls);
    // logLine needs to be only a part of the log, which may hold other lines.
    EXPECT_TRUE(log.text().contains(QLatin1String(c.logLine))) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QLatin1String("Mode-secret-71")));
}

// The call returns false with these two numbers in its result. ReadRefused expects both in the
// log, as "error 65 7".
const SlotScript kRefused{false, VSDK_Result{65, 7}};

// A recorder that is the only row counts as no recorder and is not contacted. An unchecked
// recorder is left in WAITING while the checked rows beside it finish. A failed login leaves no
// session calls, not even a logout, whereas both failures after the login still log out. A device
// without operating modes is no error, so its row ends in NO_ERRORS; a refused read ends in
// WRITE_CONFIG_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Wizard, ReadPaths,
    ::testing::Values(ReadCase{"RecorderAlone",
                               {device("aa:01", "10.2.0.1", 1)},
                               {},
                               true,
                               {Model::NO_ERRORS},
                               {},
                               {},
                               "Do not found NVR"},
                      ReadCase{"NoCheckedRecorder",
                               {device("aa:01", "10.2.0.1", 2), device("aa:02", "10.2.0.2", 1, false),
                                device("aa:03", "10.2.0.3", 5)},
                               {},
                               true,
                               {Model::NO_ERRORS, Model::WAITING, Model::NO_ERRORS},
                               {},
                               {},
                               "Do not found NVR"},
                      ReadCase{"LoginFails",
                               {device("aa:01", "10.2.0.1", 2), device("aa:02", "10.2.0.2", 1)},
                               {},
                               false,
                               {Model::NO_ERRORS, Model::CONNECTION_TIMEOUT},
                               {"7@10.2.0.2:34567"},
                               {},
                               "VSDK_login() error:"},
                      ReadCase{"NotSupported",
                               {device("aa:01", "10.2.0.1", 2), device("aa:02", "10.2.0.2", 1)},
                               {{"getSupported", SlotScript{false, {}}}},
                               true,
                               {Model::NO_ERRORS, Model::NO_ERRORS},
                               {"7@10.2.0.2:34567"},
                               {"getSupported", "logout"},
                               "Do not support"},
                      ReadCase{"ReadRefused",
                               {device("aa:01", "10.2.0.1", 2), device("aa:02", "10.2.0.2", 1)},
                               {{"getOperatingModeSettings", kRefused}},
                               true,
                               {Model::NO_ERRORS, Model::WRITE_CONFIG_ERROR},
                               {"7@10.2.0.2:34567"},
                               {"getSupported", "getOperatingModeSettings", "logout"},
                               "VSDK_getOperatingModeSettings error 65 7"}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// The last checked recorder in row order wins. Both logins would work, so the single attempt shows
// a choice and not a fallback after a failure.
TEST_F(WizardOperatingMode, TwoCheckedRecordersTheLaterIsConfigured) {
    add(device("aa:01", "10.3.0.1", 1));
    add(device("aa:02", "10.3.0.2", 2));
    add(device("aa:03", "10.3.0.3", 1));
    loginWorks("10.3.0.1");
    loginWorks("10.3.0.3");
    TestDevices::setOperatingModes(twoModes());
    EXPECT_TRUE(read());
    EXPECT_EQ(modes.getRecorderRow(), 2);
    EXPECT_EQ(TestDevices::attempts(), (std::vector<std::string>{"7@10.3.0.3:34567"}));
    EXPECT_EQ(status(0), Model::GET_OPERATION_MODE); // reported first, then left to the later one
    EXPECT_EQ(status(2), Model::GET_OPERATION_MODE);
}

// After a read of two modes with mode 0 current: the user's choice, the device's
// answers, what is written and how the recorder row ends.
struct WriteCase {
    // The name becomes part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char *name;
    int check;        // the row the dialog checks; -1: the read's own choice
    bool clearChecks; // the table has no checked row at all
    std::map<std::string, SlotScript> scripts;
    // Applies to the write only; the read before it always gets a working login.
    bool loginOk;
    // The final status of the recorder, row 1.
    int status;
    std::vector<std::string> calls; // of the write's session
    // Whether the record reached the device, even if it was then refused: WriteRefused has true
    // here.
    bool written;
};

void PrintTo(const WriteCase &c, std::ostream *out) {
    *out << c.name;
}

class WritePaths : public WizardOperatingMode, public ::testing::WithParamInterface<WriteCase> {};

// A write depends on the read before it, which finds the recorder row and fills the table the
// choice is taken from.
TEST_P(WritePaths, EndsTheRecorderRow) {
    const WriteCase &c = GetParam();
    add(device("aa:01", "10.4.0.1", 2));
    add(device("aa:02", "10.4.0.2", 1));
    loginWorks("10.4.0.2");
    TestDevices::setOperatingModes(twoModes(0));
    ASSERT_TRUE(read());
    // Forgets the read's calls and scripts, so calls() holds the write's session alone. The login
    // and the modes have to be scripted again for the same reason.
    TestDevices::reset();
    if (c.loginOk)
        loginWorks("10.4.0.2");
    TestDevices::setOperatingModes(twoModes(0));
    // Scripted only after the read, because a refused getOperatingModeSettings would otherwise
    // stop the read and never reach the write.
    for (const auto &s : c.scripts)
        TestDevices::scriptSessions(s.first, s.second);
    OperatingModeModel &table = modes.operatingModeModel();
    // With two unchecked rows getCurrentMode() gives 2, which is no mode of the device, so nothing
    // may be written.
    if (c.clearChecks) // a table whose record named no current mode
        table.setModes({OperatingModeRow{}, OperatingModeRow{}}, {}, {});
    if (c.check >= 0)
        table.setData(table.index(c.check, 0), true, OperatingModeModel::CheckedRole);

    // An odd starting value shows that the write stores the recorder's row itself. It does so in
    // every case, including a failed login.
    int row = -7;
    VSDK_Result result{};
    // None of these cases asks for a restart, so no open login is handed back.
    EXPECT_EQ(write(&row, &result), nullptr);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(status(1), c.status);
    EXPECT_EQ(status(0), Model::NO_ERRORS);
    EXPECT_EQ(calls(), c.calls);
    const auto written = TestDevices::writtenOperatingModes();
    // An ASSERT, because written[0] is read below and must exist.
    ASSERT_EQ(written.size(), c.written ? 1u : 0u);
    // Each case that writes has checked row 1, so the expected record is the device's own with
    // mode 1 current.
    if (c.written) {
        // Only the current mode changes; the rest goes back as the device sent it.
        const VSDK_OperatingModeSettings expected = twoModes(1);
        EXPECT_EQ(written[0].currentMode, 1);
        EXPECT_EQ(written[0].modeCount, expected.modeCount);
        // The sizes are asserted before the loops index both lists side by side; a shorter list
        // would otherwise be read past its end.
        ASSERT_EQ(written[0].modes.size(), expected.modes.size());
        for (size_t m = 0; m < expected.modes.size(); ++m) {
            EXPECT_EQ(written[0].modes[m].maxPlayChannel, expected.modes[m].maxPlayChannel);
            ASSERT_EQ(written[0].modes[m].formats.size(), expected.modes[m].formats.size());
            for (size_t f = 0; f < expected.modes[m].formats.size(); ++f) {
                EXPECT_EQ(written[0].modes[m].formats[f].format, expected.modes[m].formats[f].format);
                EXPECT_EQ(written[0].modes[m].formats[f].analogChannels,
                          expected.modes[m].formats[f].analogChannels);
                EXPECT_EQ(written[0].modes[m].formats[f].ipChannels, expected.modes[m].formats[f].ipChannels);
            }
        }
    }
}

// The write first reads the record again and sends that back, so a refused re-read ends the
// session before anything is written. In AlreadyCurrent the checked row is 0 and the device
// already runs mode 0, so the set call is skipped. Every session that was opened ends in a logout,
// also after a refusal.
INSTANTIATE_TEST_SUITE_P(
    Wizard, WritePaths,
    ::testing::Values(WriteCase{"AppliedAtOnce",
                                1,
                                false,
                                {},
                                true,
                                Model::NO_ERRORS,
                                {"getOperatingModeSettings", "setOperatingModeSettings", "logout"},
                                true},
                      WriteCase{"AlreadyCurrent",
                                -1,
                                false,
                                {},
                                true,
                                Model::NO_ERRORS,
                                {"getOperatingModeSettings", "logout"},
                                false},
                      // Left in GET_OPERATION_MODE the stage and the wizard's close would wait for ever.
                      WriteCase{"NoCheckedRow",
                                -1,
                                true,
                                {},
                                true,
                                Model::NO_ERRORS,
                                {"getOperatingModeSettings", "logout"},
                                false},
                      WriteCase{"LoginFails", 1, false, {}, false, Model::CONNECTION_TIMEOUT, {}, false},
                      WriteCase{"ReReadRefused",
                                1,
                                false,
                                {{"getOperatingModeSettings", kRefused}},
                                true,
                                Model::WRITE_CONFIG_ERROR,
                                {"getOperatingModeSettings", "logout"},
                                false},
                      WriteCase{"WriteRefused",
                                1,
                                false,
                                {{"setOperatingModeSettings", kRefused}},
                                true,
                                Model::WRITE_CONFIG_ERROR,
                                {"getOperatingModeSettings", "setOperatingModeSettings", "logout"},
                                true}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// Neither row is of type 1, so the read finds no recorder. The write then reports row -1, which
// replaces the 3 set here, and returns null without trying a login.
TEST_F(WizardOperatingMode, WriteWithoutARecorderContactsNoDevice) {
    add(device("aa:01", "10.5.0.1", 2));
    add(device("aa:02", "10.5.0.2", 2));
    EXPECT_FALSE(read());
    int row = 3;
    VSDK_Result result{};
    EXPECT_EQ(write(&row, &result), nullptr);
    EXPECT_EQ(row, -1);
    EXPECT_TRUE(TestDevices::attempts().empty());
}

TEST_F(WizardOperatingMode, RestartAnswerHandsBackTheOpenLogin) {
    add(device("aa:01", "10.6.0.1", 2));
    add(device("aa:02", "10.6.0.2", 1));
    loginWorks("10.6.0.2");
    TestDevices::setOperatingModes(twoModes(0));
    ASSERT_TRUE(read());
    // The call succeeds, returning true, and the restart request is carried only by the result
    // code. Code that looks at the return value alone would miss it.
    TestDevices::scriptSessions("setOperatingModeSettings",
                                SlotScript{true, VSDK_Result{VSDK_ERR_REBOOT, 0}});
    modes.operatingModeModel().setData(modes.operatingModeModel().index(1, 0), true,
                                       OperatingModeModel::CheckedRole);
    // Nothing is reset in this test, so the read's three calls are still listed. Their number
    // marks where the write's calls begin.
    const size_t before = calls().size();

    int row = -1;
    VSDK_Result result{};
    void *handle = write(&row, &result);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(result.code, VSDK_ERR_REBOOT);
    EXPECT_EQ(status(1), Model::GET_OPERATION_MODE); // the caller reboots and waits
    // The handle is the login id cast to a pointer, so it is turned back through uintptr_t and
    // must not be dereferenced.
    const auto loginId = VSDK_LoginId(reinterpret_cast<uintptr_t>(handle));
    ASSERT_NE(TestDevices::backendOf(loginId), nullptr); // still open
    const std::vector<std::string> all = calls();
    // There is no logout after the set call: the session is left for the caller to reboot the
    // device with.
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()),
              (std::vector<std::string>{"getOperatingModeSettings", "setOperatingModeSettings"}));
    VSDK_Result out{};
    // The test stands in for the caller here and closes the login it was given. A true result also
    // confirms that the id was still valid.
    EXPECT_TRUE(VSDK_logout(loginId, &out));
}

// The controller's side: the rows it marks, the dialog, and the reboot through the same login.
TEST_F(WizardOperatingMode, ControllerShowsTheDialogAndRebootsOnRestartAnswer) {
    // The controller fills and reads this stage and not the fixture's modes, so the table has to
    // be checked and edited through it.
    SmartWizardOperatingMode &shared = wizard->modes;
    SmartWizardController &controller = *wizard->controller;
    controller.setSearching(false);
    add(device("aa:01", "10.7.0.1", 2));
    add(device("aa:02", "10.7.0.2", 1));
    loginWorks("10.7.0.2");
    TestDevices::setOperatingModes(twoModes(0));
    TestDevices::scriptSessions("setOperatingModeSettings",
                                SlotScript{true, VSDK_Result{VSDK_ERR_REBOOT, 0}});
    // Both spies are attached before the controller starts, so no signal can be missed.
    QSignalSpy dialog(&controller, &SmartWizardController::showDialogOperationMode);
    QSignalSpy stage(&controller, &SmartWizardController::setCurrentStateInprogress);

    controller.getOperatingMode();
    // The read runs in the background, so the test spins until the dialog signal arrives. The
    // statuses and the table are checked only after that.
    ASSERT_TRUE(spinUntil([&] { return dialog.size() == 1; }, 5000));
    EXPECT_EQ(status(0), Model::NO_ERRORS);
    EXPECT_EQ(status(1), Model::GET_OPERATION_MODE);
    EXPECT_EQ(shared.operatingModeModel().getCurrentMode(), 0);

    shared.operatingModeModel().setData(shared.operatingModeModel().index(1, 0), true,
                                        OperatingModeModel::CheckedRole);
    // Started after the read, so the captured text covers the write and the reboot.
    LogCapture log;
    controller.setOperatingMode();
    // Checked without spinning: the stage is announced before setOperatingMode() returns.
    ASSERT_EQ(stage.size(), 1);
    EXPECT_EQ(stage[0][0].toString(), QStringLiteral("OPERATING MODE"));
    ASSERT_TRUE(spinUntil([&] { return status(1) == Model::REBOOTING; }, 5000));
    // The wait for REBOOTING has to come first. Until the write makes its first call, the last
    // call listed is still the read's logout, and this condition would hold too early.
    ASSERT_TRUE(spinUntil([&] { return !calls().empty() && calls().back() == "logout"; }, 5000));
    const std::vector<std::string> all = calls();
    // The read leaves three calls and the write four, so stepping back four stays inside the list.
    // A single logout after rebootDevice shows that the reboot went through the write's own login.
    const std::vector<std::string> tail(all.end() - 4, all.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"getOperatingModeSettings", "setOperatingModeSettings",
                                              "rebootDevice", "logout"}));
    // The backend notes its logout before the layer lets it go.
    EXPECT_TRUE(spinUntil([] { return TestDevices::liveBackends() == 0; }, 5000));
    // The log line may come after the status change, so it is waited for as well.
    EXPECT_TRUE(spinUntil([&] { return log.text().contains(QLatin1String("Start rebooting aa:02")); }, 2000));
    ASSERT_EQ(TestDevices::writtenOperatingModes().size(), 1u);
    EXPECT_EQ(TestDevices::writtenOperatingModes()[0].currentMode, 1);
}

} // namespace
