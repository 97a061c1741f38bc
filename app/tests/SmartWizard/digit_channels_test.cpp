// The wizard's IP-channel stage against the scripted VSDK backend: the table of analog
// and IP rows, the camera proposals, the read's login attempts and statuses, and the
// entries and names the write sends to the recorder and to each chosen camera.
#include "Controllers/smartwizarddigitchannelmodel.h"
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
using Model = SmartWizardDeviceModel;
using Channels = SmartWizardDigitChannelModel;

// The password is built from the MAC, so each device gets its own: "aa:02" gives "pw-aa:02". The
// write test uses this to tell which camera's credentials landed in which recorder entry, and the
// failure test searches the log for the shared "pw-aa" prefix.
SmartWizardDeviceModelItem device(const char *mac, const char *ip, int type, int udid = 7,
                                  bool checked = true) {
    return wizard_test::row(mac, ip, type, QString::fromLatin1("pw-") + QString::fromLatin1(mac), udid,
                            checked);
}

std::string connectOf(const SmartWizardDeviceModelItem &item) {
    return (item.ip + QLatin1Char(':') + QString::number(item.port)).toStdString();
}

// A recorder with 2 analog and 3 IP channels, the entries as the device holds them.
VSDK_DigitalChannelDecorderConfig recorderChannels(int ip = 3) {
    // Every field gets a recognisable value, so after a write the tests can tell an entry that was
    // filled for a camera from one that kept its old content. Address ends and channel numbers
    // depend on the index: entry 3 ends in 103 and has channel 43.
    VSDK_DigitalChannelDecorderConfig c;
    c.channelOffset = 2;
    for (int i = 0; i < ip; ++i) {
        VSDK_DigitalChannelEntry e;
        e.enable = 1;
        e.userName = "old";
        e.password = "old-pw";
        e.ipAddress[0] = 192;
        e.ipAddress[3] = uint8_t(100 + i);
        e.protocol = 1;
        e.port = 554;
        e.configName = "cfg";
        e.streamType = 1;
        e.status = 2;
        e.channel = 40 + i;
        e.macAddress = "mac-" + std::to_string(i);
        c.channels.push_back(e);
    }
    return c;
}

// Drives the stage model directly, with a real wizard behind it for the device rows and the
// controller. read() and write() work on the fixture's own `channels`, while the controller uses
// `wizard->channels`; a test that goes through the controller must look at the latter.
class WizardDigitChannels : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        channels.setDeviceModel(wizard->model.get());
        TestDevices::setDigitalChannels(recorderChannels());
        // One name per table row: two analog channels, matching the channelOffset of 2, then the
        // three IP channels.
        TestDevices::setSessionChannelNames({"A1", "A2", "IP1", "IP2", "IP3"});
    }
    void TearDown() override {
        // The wizard goes first, while the scripted session environment it works against is still
        // in place.
        wizard.reset();
        SessionTest::TearDown();
    }
    // Rows are numbered in the order of these calls, and status() relies on that. With loginOk
    // false no login is scripted for the address, which is how the retry test makes the attempts
    // fail.
    void add(const SmartWizardDeviceModelItem &item, bool loginOk = true) {
        wizard->model->appendItem(item);
        if (loginOk)
            TestDevices::scriptLogin(connectOf(item), item.udid, VSDK_Result{});
    }
    bool read() {
        bool shown = false;
        // The read runs on a worker thread. join() makes `shown` final before it is returned, and
        // the event loop turn afterwards delivers what the worker queued for this thread. As this
        // thread is blocked in join(), the read must not wait for it.
        std::thread([&] { shown = channels.getDigitalChannelSettings(wizard->controller.get()); }).join();
        QCoreApplication::processEvents();
        return shown;
    }
    void write() {
        // Returning from here does not mean that the rows are finished: the tests still spin until
        // the statuses arrive.
        std::thread([&] { channels.setDigitalChannelSettingsThread(wizard->controller.get()); }).join();
        QCoreApplication::processEvents();
    }
    int status(int row) { return wizard->model->item(row).status; }
    QVariant cell(int row, int role) { return channels.data(channels.index(row, 0), role); }

    // The controller works on stage models of its own, as the client's.
    std::unique_ptr<wizard_test::Wizard> wizard =
        std::make_unique<wizard_test::Wizard>(wizard_test::OwnStageModels{});
    // Separate from `wizard->channels`; SetUp connects it to the same device rows.
    Channels channels;
};

TEST_F(WizardDigitChannels, ReadShowsAnalogThenIpRowsAndProposesCameras) {
    add(device("aa:01", "10.8.0.1", 2));
    add(device("aa:02", "10.8.0.2", 1));
    add(device("aa:03", "10.8.0.3", 2, 7, false));
    add(device("aa:04", "10.8.0.4", 3));
    ASSERT_TRUE(read());
    EXPECT_EQ(status(1), Model::GET_DIGITAL_SETTINGS);
    EXPECT_EQ(status(0), Model::GET_DIGITAL_SETTINGS);
    // The unchecked camera is left out altogether: its row stays waiting and its address is
    // missing from the camera list below.
    EXPECT_EQ(status(2), Model::WAITING);

    ASSERT_EQ(channels.rowCount(), 5);
    EXPECT_EQ(channels.columnCount(), 3);
    const QVariantList cameras{QStringLiteral("10.8.0.1"), QStringLiteral("10.8.0.4")};
    EXPECT_EQ(channels.getDigitalCameralist(), cameras);
    // Role 257 is the row number counted from 1, 258 the camera list, the same for every row, and
    // 260 whether the row is analog, which holds for rows 0 and 1 as channelOffset is 2.
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(cell(r, 257), QVariant(QString::number(r + 1)));
        EXPECT_EQ(cell(r, 258).toList(), cameras);
        EXPECT_EQ(cell(r, 260), QVariant(r < 2)) << r;
    }
    EXPECT_EQ(cell(2, 259), QVariant(QStringLiteral("IP1")));
    EXPECT_FALSE(cell(0, 261).isValid());
    EXPECT_FALSE(channels.data(QModelIndex(), 257).isValid());
    EXPECT_EQ(channels.roleNames().value(258), QByteArray("cameraIProle"));

    // Proposals: an unassigned IP channel proposes the camera at its own position.
    EXPECT_EQ(channels.getDigitalCameraIndex(0), -1);
    // Row 2 is IP position 0 and proposes camera 0; row 3 is position 1 and proposes camera 1. Row
    // 4 is position 2, but there are only two cameras, so it gets -1, as does row 5 beyond the
    // table.
    EXPECT_EQ(channels.getDigitalCameraIndex(2), 0);
    EXPECT_EQ(channels.getDigitalCameraIndex(3), 1);
    EXPECT_EQ(channels.getDigitalCameraIndex(4), -1);
    EXPECT_EQ(channels.getDigitalCameraIndex(5), -1);
    // An explicit choice replaces the missing proposal. Camera 0 is accepted although row 2
    // already proposes it.
    channels.setDigitalCameraIndex(4, 0);
    channels.setDigitalCameraIndex(1, 1); // analog: ignored
    EXPECT_EQ(channels.getDigitalCameraIndex(4), 0);

    EXPECT_TRUE(channels.setData(channels.index(0, 0), QStringLiteral("Door"), 259));
    EXPECT_EQ(cell(0, 259), QVariant(QStringLiteral("Door")));
    // The number role cannot be edited, and names are refused just outside both ends of the table,
    // at -1 and 5.
    EXPECT_FALSE(channels.setData(channels.index(0, 0), QStringLiteral("x"), 257));
    EXPECT_FALSE(channels.setChannelName(-1, QStringLiteral("x")));
    EXPECT_FALSE(channels.setChannelName(5, QStringLiteral("x")));

    // A second read starts again from an empty camera list.
    ASSERT_TRUE(read());
    // If the list were not cleared, it would now hold four addresses.
    EXPECT_EQ(channels.getDigitalCameralist(), cameras);
}

TEST_F(WizardDigitChannels, ReadRetriesTheLoginTenTimes) {
    add(device("aa:01", "10.9.0.1", 2));
    add(device("aa:02", "10.9.0.2", 1), false);
    EXPECT_FALSE(read());
    // Ten is the count for all devices together, so the camera, whose login is scripted to
    // succeed, was not tried during the read. Its row also keeps the reading status when the
    // recorder times out.
    EXPECT_EQ(TestDevices::attempts().size(), 10u);
    EXPECT_EQ(status(1), Model::CONNECTION_TIMEOUT);
    EXPECT_EQ(status(0), Model::GET_DIGITAL_SETTINGS);
}

// One way a read can go: the recorder's device kind, the session calls scripted to fail, and the
// outcome. `shown` is what read() returns and `status` is where the recorder's row ends.
struct ReadFailure {
    const char *name;
    uint32_t kind;
    std::map<std::string, SlotScript> scripts;
    bool shown;
    int status;
};

// Found by googletest through argument-dependent lookup, so a failing case is reported by name
// instead of as raw bytes.
void PrintTo(const ReadFailure &c, std::ostream *out) {
    *out << c.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class DigitReadPaths : public WizardDigitChannels, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(DigitReadPaths, RecorderRowStatus) {
    const ReadFailure &c = GetParam();
    add(device("aa:01", "10.10.0.1", 2));
    add(device("aa:02", "10.10.0.2", 1));
    TestDevices::setDeviceKind("10.10.0.2:34567", c.kind);
    for (const auto &s : c.scripts)
        TestDevices::scriptSessions(s.first, s.second);
    EXPECT_EQ(read(), c.shown);
    EXPECT_EQ(status(1), c.status);
    EXPECT_EQ(TestDevices::liveBackends(), 0); // logged out on every path
}

// The codes 65 and 3 are what the write failure test expects to find in the log line.
const SlotScript kRefused{false, VSDK_Result{65, 3}};

// The same refusal ends differently by device kind. An unsupported answer stops kind 1 but not
// kind 2, and a refused channel read stops kind 5 while kind 2 still shows the table. The last
// argument turns the case name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Wizard, DigitReadPaths,
    ::testing::Values(
        ReadFailure{"NotSupportedRecorder",
                    1,
                    {{"getSupported", SlotScript{false, {}}}},
                    false,
                    Model::NOT_SUPPORTED},
        ReadFailure{"NotSupportedAnswerIgnoredForOtherKinds",
                    2,
                    {{"getSupported", SlotScript{false, {}}}},
                    true,
                    Model::GET_DIGITAL_SETTINGS},
        ReadFailure{"ReadRefusedRecorder",
                    5,
                    {{"getDigitalChannelSettings", kRefused}},
                    false,
                    Model::WRITE_CONFIG_ERROR},
        ReadFailure{"ReadRefusedOtherKind",
                    2,
                    {{"getDigitalChannelSettings", kRefused}},
                    true,
                    Model::GET_DIGITAL_SETTINGS},
        ReadFailure{"NamesRefused", 1, {{"getChannelsInfo", kRefused}}, false, Model::WRITE_CONFIG_ERROR}),
    [](const ::testing::TestParamInfo<ReadFailure> &info) { return std::string(info.param.name); });

TEST_F(WizardDigitChannels, WriteSendsEntriesByCameraAndNames) {
    add(device("aa:01", "10.11.0.1", 1, 7));  // recorder
    add(device("aa:02", "10.11.0.2", 2, 7));  // same family: native protocol, recorder's port
    add(device("aa:03", "10.11.0.3", 2, 1));  // ONVIF, 8899
    add(device("aa:04", "10.11.0.4", 2, 14)); // ONVIF, 80
    add(device("aa:05", "10.11.0.5", 2, 7));  // chosen on no channel
    ASSERT_TRUE(read());
    // The recorder gains a fourth IP channel between read and write. Four entries are expected in
    // the write, so it must start from the recorder's present configuration and not from the three
    // entries read earlier.
    TestDevices::setDigitalChannels(recorderChannels(4));
    // Channels: IP0 <- camera 0 (.2), IP1 <- camera 1 (.3), IP2 <- camera 2 (.4); the read had three.
    channels.setDigitalCameraIndex(2, 0);
    channels.setDigitalCameraIndex(3, 1);
    channels.setDigitalCameraIndex(4, 2);
    // Row 3 is IP channel 1, so this name has to reach both the recorder and the camera chosen
    // there, 10.11.0.3.
    channels.setChannelName(3, QStringLiteral("Gate"));
    write();
    ASSERT_TRUE(spinUntil(
        [&] {
            return status(1) == Model::NO_ERRORS && status(2) == Model::NO_ERRORS &&
                   status(3) == Model::NO_ERRORS && status(0) == Model::NO_ERRORS;
        },
        5000));
    EXPECT_EQ(status(4), Model::NO_ERRORS);

    const auto written = TestDevices::writtenDigitalChannels();
    ASSERT_EQ(written.size(), 1u);
    const VSDK_DigitalChannelDecorderConfig &c = written[0];
    ASSERT_EQ(c.channels.size(), 4u);
    EXPECT_EQ(c.channelOffset, 2);
    struct Expect {
        uint8_t enable;
        const char *user, *password;
        uint8_t last;
        int32_t protocol, port;
        const char *configName;
        int32_t streamType;
    };
    // For a chosen camera the credentials, address, protocol and port are replaced, and configName
    // and streamType are cleared. The fourth entry has no camera and differs from what was read
    // only in `enable`; its address still ends in 100 + 3.
    const Expect expected[] = {
        {1, "admin", "pw-aa:02", 2, 0, 34567, "", 0},
        {1, "admin", "pw-aa:03", 3, 1, 8899, "", 0},
        {1, "admin", "pw-aa:04", 4, 1, 80, "", 0},
        {0, "old", "old-pw", 103, 1, 554, "cfg", 1}, // no camera: only disabled
    };
    for (size_t i = 0; i < 4; ++i) {
        const VSDK_DigitalChannelEntry &e = c.channels[i];
        const Expect &x = expected[i];
        EXPECT_EQ(e.enable, x.enable) << i;
        EXPECT_EQ(e.userName, x.user) << i;
        EXPECT_EQ(e.password, x.password) << i;
        if (x.enable) {
            EXPECT_EQ((std::vector<int>{e.ipAddress[0], e.ipAddress[1], e.ipAddress[2], e.ipAddress[3]}),
                      (std::vector<int>{10, 11, 0, x.last}))
                << i;
        } else {
            EXPECT_EQ(e.ipAddress[3], x.last);
        }
        EXPECT_EQ(e.protocol, x.protocol) << i;
        EXPECT_EQ(e.port, x.port) << i;
        EXPECT_EQ(e.configName, x.configName) << i;
        EXPECT_EQ(e.streamType, x.streamType) << i;
        // Read back untouched.
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.channel, int32_t(40 + i));
        EXPECT_EQ(e.macAddress, "mac-" + std::to_string(i));
    }

    // Keyed by device, so a later write to the same address would replace an earlier one here.
    std::map<std::string, std::vector<std::string>> names;
    for (const auto &w : TestDevices::writtenChannelNames())
        names[w.first] = w.second;
    // The recorder receives the whole table, analog names included, while a camera gets a single
    // name, that of its channel.
    EXPECT_EQ(names["10.11.0.1:34567"], (std::vector<std::string>{"A1", "A2", "IP1", "Gate", "IP3"}));
    EXPECT_EQ(names["10.11.0.2:34567"], (std::vector<std::string>{"IP1"}));
    EXPECT_EQ(names["10.11.0.3:34567"], (std::vector<std::string>{"Gate"}));
    EXPECT_EQ(names["10.11.0.4:34567"], (std::vector<std::string>{"IP3"}));
    // The camera on no channel keeps its own name.
    EXPECT_EQ(names.count("10.11.0.5:34567"), 0u);
    // The recorder and the three chosen cameras.
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(WizardDigitChannels, WriteFailuresEndTheRows) {
    add(device("aa:01", "10.12.0.1", 1));
    add(device("aa:02", "10.12.0.2", 2));
    ASSERT_TRUE(read());
    channels.setDigitalCameraIndex(2, 0);
    TestDevices::scriptSessions("setDigitalChannelSettings", kRefused);
    // Must exist before write() to catch its messages. The log has to name the failed call and its
    // codes without showing a device password.
    LogCapture log;
    write();
    ASSERT_TRUE(spinUntil([&] { return status(0) == Model::WRITE_CONFIG_ERROR; }, 5000));
    EXPECT_TRUE(log.text().contains(QLatin1String("VSDK_setDigitalChannelSettings error 65 3")));
    EXPECT_FALSE(log.text().contains(QLatin1String("pw-aa")));
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

TEST_F(WizardDigitChannels, ControllerShowsTheDialogOrEndsRowsInError) {
    SmartWizardController &controller = *wizard->controller;
    // The controller fills this model, not the fixture's `channels`.
    SmartWizardDigitChannelModel &shared = wizard->channels;
    controller.setSearching(false);
    add(device("aa:01", "10.13.0.1", 1));
    add(device("aa:02", "10.13.0.2", 2));
    QSignalSpy dialog(&controller, &SmartWizardController::showDialogDigitalChannels);
    controller.getDigitalChannels();
    ASSERT_TRUE(spinUntil([&] { return dialog.size() == 1; }, 5000));
    EXPECT_EQ(shared.rowCount(), 5);

    // Created after the read, so it counts only what the write announces. The size is checked
    // without spinning because the signal comes before the call returns.
    QSignalSpy stage(&controller, &SmartWizardController::setCurrentStateInprogress);
    controller.setDigitalChannelSettings();
    ASSERT_EQ(stage.size(), 1);
    EXPECT_EQ(stage[0][0].toString(), QStringLiteral("GET DIGITAL SETTINGS"));
    ASSERT_TRUE(
        spinUntil([&] { return status(0) == Model::NO_ERRORS && status(1) == Model::NO_ERRORS; }, 5000));

    // With the names refused, the controller puts both rows in error, the camera's too, and the
    // dialog count stays at the one from the first read.
    TestDevices::scriptSessions("getChannelsInfo", kRefused);
    controller.getDigitalChannels();
    ASSERT_TRUE(spinUntil(
        [&] { return status(0) == Model::WRITE_CONFIG_ERROR && status(1) == Model::WRITE_CONFIG_ERROR; },
        5000));
    EXPECT_EQ(dialog.size(), 1);
}

TEST(WizardDigitAddress, FourNumbersUpTo255Only) {
    struct Case {
        const char *text;
        bool ok;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {"10.0.0.1", true, {10, 0, 0, 1}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"256.0.0.1", false, {}},
        {"10.0.0", false, {}},
        {"10.0.0.1.5", false, {}},
        {"10..0.1", false, {}},
        {"-1.0.0.1", false, {}},
        {"a.b.c.d", false, {}},
        {" 10.0.0.1", false, {}},
        {"1000.0.0.1", false, {}},
        {"", false, {}},
    };
    for (const Case &c : cases) {
        // Filled with 9s to show that a rejected address leaves the output alone, even when its
        // first numbers are valid, as in "10.0.0".
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(Channels::parseAddress(QString::fromLatin1(c.text), out), c.ok) << c.text;
        const std::vector<int> got{out[0], out[1], out[2], out[3]};
        const std::vector<int> untouched{9, 9, 9, 9};
        EXPECT_EQ(got, c.ok ? c.bytes : untouched) << c.text;
    }
}

} // namespace
