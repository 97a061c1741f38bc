// The wizard controller against the scripted VSDK backend: the login attempts with the
// typed and the factory pairs, the row channel and pending, the close job, and adding
// the chosen devices to the saved device tree with their QR codes.
#include "Config/Config.h"
#include "Config/PassThroughHooks.h"
#include "Controllers/swadddevicetotree.h"
#include "DeviceTree/DeviceTree_Manager.h"
#include "Utils/DeviceSettings.h"
#include "smartwizard_support.h"
#include "vsdk/tests/session_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

using vsdk_test::TestDevices;
using wizard_test::LogCapture;
using wizard_test::spinUntil;
using Model = SmartWizardDeviceModel;

// Used as the udid of every item made by found() and as the type each login script is registered
// under; it comes back as the "7@" prefix of recorded attempts and as the udid in the saved tree.
constexpr int kType = 7;
// A string distinctive enough that finding it in a log can only mean that the password itself was
// written there.
const char *kTyped = "Typed-secret-4411";

// Builds a row as a scan would list it, not yet checked. Login and password are not set, so
// whatever a test later reads there came from the login attempts or from the test itself.
SmartWizardDeviceModelItem found(const char *mac, const char *ip, int port = 34567, int type = 2) {
    SmartWizardDeviceModelItem item;
    item.mac = QString::fromLatin1(mac);
    item.ip = QString::fromLatin1(ip);
    item.port = port;
    item.udid = kType;
    item.deviceType = type;
    item.status = Model::WAITING;
    return item;
}

std::string connect(const SmartWizardDeviceModelItem &item) {
    return (item.ip + QLatin1Char(':') + QString::number(item.port)).toStdString();
}

// Holds one complete wizard for each test. Tests drive the controller directly or through
// scanEvent() and read the results from the model, the proxy and the signals.
class WizardController : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
    }
    void TearDown() override {
        // The close wait is a global setting, not a part of the wizard, so a bound set by one test
        // would otherwise carry over to the next.
        Utils::setWizardCloseWaitMs(0);
        // The controller has to go before the base class takes down the session that its logins
        // use.
        wizard.reset();
        SessionTest::TearDown();
    }
    SmartWizardController &controller() { return *wizard->controller; }
    SmartWizardDeviceModel &model() { return *wizard->model; }
    // Scan events as the layer's search thread delivers them.
    void scanEvent(VSDK_Search_ScanEvent event, const SmartWizardDeviceModelItem *item = nullptr) {
        VSDK_Search_DeviceInfo info;
        // Without an item the record stays blank and the callback gets a null pointer, which is
        // how started and finished events are sent.
        if (item) {
            info.macAddress = item->mac.toStdString();
            info.ipAddress = item->ip.toStdString();
            info.port = item->port;
            info.udid = item->udid;
            info.deviceType = item->deviceType;
            // The network values are the same for all devices, so a test can check that they reach
            // the row without passing them in.
            info.netmask = "255.255.255.0";
            info.gateway = "10.0.0.254";
            info.dns1 = "10.0.0.53";
            info.dns2 = "8.8.8.8";
        }
        SmartWizardController *target = &controller();
        // A real second thread makes the controller cross threads as in a live scan. Joining it at
        // once keeps info, which lives on this stack, valid for the whole callback, and makes
        // consecutive calls post their events in call order.
        std::thread([&] {
            SmartWizardController::vsdkCallback(event, item ? &info : nullptr, target);
        }).join();
    }

    std::unique_ptr<wizard_test::Wizard> wizard = std::make_unique<wizard_test::Wizard>();
};

// Checks how the list of pairs is put together. Without a typed name the typed password is dropped
// and only the two factory pairs remain; with a name, even an empty password counts, and the typed
// pair goes first, giving three.
TEST_F(WizardController, FactoryPairsAreASettingTriedAfterTheTypedPair) {
    const SmartWizardController::Credentials defaults = controller().getDefaultCredentials();
    ASSERT_EQ(defaults.size(), 2);
    EXPECT_EQ(defaults[0], qMakePair(Utils::factoryUserName(), QString()));
    EXPECT_EQ(defaults[1], qMakePair(Utils::factoryUserName(), QStringLiteral("qorvu")));
    EXPECT_EQ(Utils::factoryUserName(), QStringLiteral("admin"));
    EXPECT_EQ(SmartWizardController::attemptList(QString(), QStringLiteral("ignored"), defaults), defaults);
    EXPECT_EQ(SmartWizardController::attemptList(QStringLiteral("u"), QString(), defaults),
              (SmartWizardController::Credentials{{"u", ""}, defaults[0], defaults[1]}));
    // The state after construction.
    EXPECT_TRUE(controller().isSearching());
    // Pending is true although there are no rows yet; the close test with nothing to wait for
    // depends on this starting value.
    EXPECT_TRUE(controller().isPending());
    EXPECT_FALSE(controller().getHasChecked());
    EXPECT_EQ(controller().getStageIndex(), 0);
}

// Each row ends with the first pair that worked, with the last pair after every pair
// was refused, or after the first attempt that failed in any other way.
TEST_F(WizardController, LoginAttemptsEndOnTheFirstAnswerThatIsNoRefusal) {
    // The first number decides how the attempts go on: 17 moves to the next pair, while 0 and 18
    // both end the run, the first as a success and the second as CONNECTION_TIMEOUT.
    const VSDK_Result refused{17, 0, 0}, accepted{0, 0, 0}, noAnswer{18, 110, 0};
    struct Case {
        const char *name;
        const char *typed;
        std::function<void(const std::string &)> script;
        int status;
        // The pairs in the order they were sent, each written as name/password, so "admin/" is the
        // factory name with an empty password.
        std::vector<std::string> tried;
        // The pair that must be left in the row afterwards. It is the last one tried, even when
        // that one was refused.
        const char *login, *password;
    } cases[] = {
        {"no name typed, empty factory password works",
         "",
         [&](const std::string &c) { TestDevices::scriptLogin(c, kType, accepted); },
         Model::NO_ERRORS,
         {"admin/"},
         "admin",
         ""},
        {"typed pair refused, the second factory pair works",
         "user",
         [&](const std::string &c) {
             // This is the answer for any pair at the address; the next call makes an exception
             // for one pair only. The typed pair and the empty factory password are therefore
             // refused before "qorvu" is accepted.
             TestDevices::scriptLogin(c, kType, refused);
             TestDevices::scriptLoginFor(c, kType, "admin", "qorvu", accepted);
         },
         Model::NO_ERRORS,
         {std::string("user/") + kTyped, "admin/", "admin/qorvu"},
         "admin",
         "qorvu"},
        {"typed pair works",
         "user",
         [&](const std::string &c) {
             TestDevices::scriptLogin(c, kType, refused);
             // Accepting the first pair in the list shows that the factory pairs are not sent once
             // a login has worked.
             TestDevices::scriptLoginFor(c, kType, "user", kTyped, accepted);
         },
         Model::NO_ERRORS,
         {std::string("user/") + kTyped},
         "user",
         kTyped},
        {"every pair refused, name typed",
         "user",
         [&](const std::string &c) { TestDevices::scriptLogin(c, kType, refused); },
         Model::WRONG_LOGIN_OR_PASSWORD,
         {std::string("user/") + kTyped, "admin/", "admin/qorvu"},
         "admin",
         "qorvu"},
        {"every pair refused, no name typed",
         "",
         [&](const std::string &c) { TestDevices::scriptLogin(c, kType, refused); },
         Model::WRONG_LOGIN_OR_PASSWORD,
         {"admin/", "admin/qorvu"},
         "admin",
         "qorvu"},
        {"no answer after a wait",
         "user",
         [&](const std::string &c) { TestDevices::scriptLogin(c, kType, noAnswer, 200); },
         Model::CONNECTION_TIMEOUT,
         {std::string("user/") + kTyped},
         "user",
         kTyped},
        {"nothing listens",
         "",
         [](const std::string &) {},
         Model::CONNECTION_TIMEOUT,
         {"admin/"},
         "admin",
         ""},
    };
    // Captures across all the cases, because the log checks after the loop need both accepted and
    // refused logins.
    LogCapture log;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts and recorded attempts belong to one case; left over from the previous one, they
        // would spoil the exact comparison of the pairs tried.
        TestDevices::reset();
        const SmartWizardDeviceModelItem item =
            found("aa:00:00:00:00:01", ("10.0.0." + std::to_string(++n)).c_str());
        c.script(connect(item));
        model().clear();
        // The row has to exist first: the result of the attempts is matched to it by MAC, and the
        // wait below looks at row 0.
        controller().addItem(item);
        controller().tryLogins(item, SmartWizardController::attemptList(
                                         QString::fromLatin1(c.typed), QString::fromLatin1(kTyped),
                                         controller().getDefaultCredentials()));
        ASSERT_TRUE(spinUntil([&] { return !model().item(0).inProgress; }, 3000));
        // Still one row, so the result updated the row that was there instead of adding a second
        // one.
        ASSERT_EQ(model().rowCount(), 1);
        const SmartWizardDeviceModelItem row = model().item(0);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(TestDevices::credentialsTried(), c.tried);
        EXPECT_EQ(row.login, QString::fromLatin1(c.login));
        EXPECT_EQ(row.password, QString::fromLatin1(c.password));
        EXPECT_EQ(TestDevices::liveBackends(), 0) << "a successful login is closed again";
        for (const std::string &attempt : TestDevices::attempts())
            EXPECT_EQ(attempt, "7@" + connect(item));
    }
    const QString text = log.text();
    // These two lines prove that logins of both outcomes were captured; without them the two
    // checks for missing passwords would also pass on an empty log.
    EXPECT_TRUE(text.contains(QStringLiteral("VSDK_login Error true 0 0")));
    EXPECT_TRUE(text.contains(QStringLiteral("VSDK_login Error false 17 0")));
    EXPECT_FALSE(text.contains(QLatin1String(kTyped)));
    EXPECT_FALSE(text.contains(QStringLiteral("qorvu")));
}

TEST_F(WizardController, SuccessfulCheckReadsDhcpAndProbesTheCloudWithTheSwitchOff) {
    const SmartWizardDeviceModelItem item = found("aa:00:00:00:00:07", "10.0.0.7");
    TestDevices::scriptLogin(connect(item), kType, VSDK_Result{});
    SmartWizardDeviceModelItem result;
    // A value the callback is not expected to deliver, so a callback that never ran cannot pass
    // for success.
    int code = -1;
    SmartWizardDeviceModelItem asked = item;
    asked.login = QStringLiteral("admin");
    // A value left from an earlier check, to show that the check clears the field when it learns
    // nothing new.
    asked.firmwareId = QStringLiteral("stale");
    // Called without a controller or a row. The results are read right after the call with no
    // event loop in between, so the callback must have run before checkConnection() returns.
    SmartWizardController::checkConnection(asked, [&](SmartWizardDeviceModelItem r, VSDK_Error e) {
        result = r;
        code = e;
    });
    EXPECT_EQ(code, 0); // the logout's
    EXPECT_EQ(result.status, Model::NO_ERRORS);
    EXPECT_FALSE(result.dhcp);
    EXPECT_TRUE(result.firmwareId.isEmpty()); // no probe answer with protocol 2 or more
    const VSDK_LoginInfoInternal record = TestDevices::lastLoginRecord();
    EXPECT_EQ(record.extraConnection, 1);
    EXPECT_EQ(record.userName, "admin");
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

// The protocol number is the gate: at 1 the id is empty even though every other field is filled,
// at 2 it is built. A default record gives an empty id as well.
TEST(WizardFirmwareId, BuiltFromTheProbeFromProtocolTwoOn) {
    VSDK_GeneralDeviceInfo info;
    info.udid = 14;
    info.firmwareBoard = "B1";
    info.cloudModuleName = "zvcloud";
    info.firmwareStamp = "S1";
    info.firmwareDate = "2021-03-04";
    info.cloudProtocol = 1;
    EXPECT_EQ(SmartWizardController::firmwareIdOf(info), QString());
    // Each value follows its letter, separated by dots, and the date loses its dashes:
    // "2021-03-04" becomes "20210304".
    info.cloudProtocol = 2;
    EXPECT_EQ(SmartWizardController::firmwareIdOf(info),
              QStringLiteral("U.14.B.B1.C.zvcloud.S.S1.D.20210304"));
    EXPECT_EQ(SmartWizardController::firmwareIdOf(VSDK_GeneralDeviceInfo()), QString());
}

// The search thread only posts: rows, searching and pending change on the GUI thread,
// pending is left alone while the scan runs and follows the rows after its end.
TEST_F(WizardController, ScanEventsReachTheGuiThreadInOrder) {
    const SmartWizardDeviceModelItem slow = found("aa:00:00:00:00:0b", "10.0.0.11");
    const SmartWizardDeviceModelItem quick = found("aa:00:00:00:00:0c", "10.0.0.12");
    // Each refused pair costs this delay, which keeps the row unfinished when the scan ends. The
    // quick device answers without a delay, so the two can be told apart.
    TestDevices::scriptLogin(connect(slow), kType, VSDK_Result{17, 0, 0}, int(scaledMs(500)));
    TestDevices::scriptLogin(connect(quick), kType, VSDK_Result{});
    QSignalSpy searchingSpy(&controller(), &SmartWizardController::searchingChanged);
    QSignalSpy pendingSpy(&controller(), &SmartWizardController::pendingChanged);
    LogCapture log;

    scanEvent(VSDK_SEARCH_SCAN_STARTED);
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, &slow);
    SmartWizardDeviceModelItem again = slow;
    // The MAC is the identity of a row and is compared without regard to case, so this find must
    // not add a third row.
    again.mac = again.mac.toUpper();
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, &again); // the same device in other letters
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, &quick);
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, nullptr); // no record: ignored
    EXPECT_EQ(model().rowCount(), 0) << "nothing before the GUI thread runs";
    EXPECT_EQ(searchingSpy.size(), 0);

    // Four found events give two rows: the repeated MAC falls on the slow device's row and the
    // event without a record adds nothing.
    ASSERT_TRUE(spinUntil([&] { return model().rowCount() == 2; }, 3000));
    EXPECT_TRUE(controller().isSearching());
    EXPECT_EQ(model().item(0).netmask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(model().item(0).dns1, QStringLiteral("10.0.0.53"));
    EXPECT_EQ(model().item(0).udid, kType);

    // The quick login may already have ended here, and even that must not have touched pending.
    EXPECT_EQ(pendingSpy.size(), 0) << "left alone while the scan runs";
    scanEvent(VSDK_SEARCH_SCAN_FINISHED); // the slow device's first attempt still runs
    ASSERT_TRUE(spinUntil([&] { return !controller().isSearching(); }, 2000));
    EXPECT_TRUE(controller().isPending());
    // The quick device's answer may follow at once (its login does not wait for the
    // slow one's): pending then changes again, still true.
    EXPECT_GE(pendingSpy.size(), 1);
    ASSERT_TRUE(spinUntil([&] { return !controller().isPending(); }, 8000));
    // Each entry is MAC=status. 0 is NO_ERRORS for the accepted login; 101 is what the slow device
    // ends with once its pairs have all been refused.
    EXPECT_EQ(wizard_test::statuses(model()), (QStringList{"aa:00:00:00:00:0b=101", "aa:00:00:00:00:0c=0"}));
    EXPECT_GE(pendingSpy.size(), 2);
    // One signal for the start and one for the end. Searching was already true from construction,
    // so the start is announced without a change of value.
    EXPECT_EQ(searchingSpy.size(), 2);
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("VELMORAN_SEARCH_STARTED")));
    EXPECT_TRUE(text.contains(QStringLiteral("FINISHED")));
    EXPECT_TRUE(text.contains(QStringLiteral("m_pending =  false"))) << text.toStdString();

    // A result that arrives after the list was cleared adds its device again. The find in
    // other letters ran a login of its own, which can end after the rows were final: the
    // three logins end first, so none of them lands beside the late result.
    const auto loginsEnded = [&] { return log.text().split(QLatin1Char('\n')).count(QStringLiteral("END")); };
    ASSERT_TRUE(spinUntil([&] { return loginsEnded() == 3; }, 8000)) << loginsEnded();
    // The condition is never true, so this simply runs the event loop for 100 ms and lets the
    // posted results land.
    spinUntil([] { return false; }, 100); // their results, posted right after
    // Only the rows are removed here; the search itself is not reset. That is why the late result
    // is still accepted, unlike after clean(), which the next test covers.
    model().clear();
    SmartWizardDeviceModelItem late = quick;
    late.status = Model::NO_ERRORS;
    // Queued and called by name, the way a result arrives from another thread. Qt copies the
    // argument into the event, so addItem has to stay invokable and the item type known to the
    // meta-object system.
    QMetaObject::invokeMethod(&controller(), "addItem", Qt::QueuedConnection,
                              Q_ARG(SmartWizardDeviceModelItem, late));
    ASSERT_TRUE(spinUntil([&] { return model().containsMac(late); }, 1000));
    EXPECT_EQ(model().rowCount(), 1);
}

// What an earlier search still has on its way (a queued scan event, a login that ends
// later) never lands in the list once it was reset for the next one.
TEST_F(WizardController, LateAnswersOfAnEarlierSearchAreDropped) {
    const SmartWizardDeviceModelItem slow = found("aa:00:00:00:00:31", "10.0.0.31");
    const SmartWizardDeviceModelItem queued = found("aa:00:00:00:00:32", "10.0.0.32");
    // Long enough for the login to be still running when the list is reset; it would succeed, so a
    // row appearing later would be plainly visible.
    TestDevices::scriptLogin(connect(slow), kType, VSDK_Result{}, 600);
    TestDevices::scriptLogin(connect(queued), kType, VSDK_Result{});
    scanEvent(VSDK_SEARCH_SCAN_STARTED);
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, &slow);
    ASSERT_TRUE(spinUntil([&] { return model().rowCount() == 1; }, 2000)); // its login runs
    // From here to clean() the event loop does not run, so both this find and the end of the scan
    // are still queued when the reset happens.
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, &queued);
    scanEvent(VSDK_SEARCH_SCAN_FINISHED);

    controller().clean();           // the list is reset before the queued events run
    controller().waitForScanLane(); // its stop has returned: no event of that scan comes after
    // The logins run on the global thread pool. Waiting for it guarantees that the slow login has
    // already posted its result, so the next line delivers everything there is to drop.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000)); // the slow login has ended
    QCoreApplication::processEvents();
    EXPECT_EQ(model().rowCount(), 0) << wizard_test::statuses(model()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(controller().isSearching()) << "the earlier search's end is not this one's";
    // The single attempt is the slow device's, begun before the reset. The queued device had a
    // script that would have accepted it, yet was not asked.
    EXPECT_EQ(TestDevices::attempts().size(), 1u) << "no login for a device of the earlier search";

    // The next search's own events still arrive.
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, &queued);
    ASSERT_TRUE(spinUntil(
        [&] { return model().rowCount() == 1 && model().item(0).status == Model::NO_ERRORS; }, 3000));
}

// Counts the notifications exactly. Adding an item whose MAC is already listed updates that row,
// which is how a finished check reports its status.
TEST_F(WizardController, RowUpdatesRecomputePendingButStayQuietWhileClosing) {
    QSignalSpy pendingSpy(&controller(), &SmartWizardController::pendingChanged);
    controller().addItem(found("aa:00:00:00:00:01", "10.0.0.1"));
    controller().addItem(found("aa:00:00:00:00:02", "10.0.0.2"));
    SmartWizardDeviceModelItem done = model().item(0);
    done.status = Model::NO_ERRORS;
    controller().addItem(done); // while searching: pending untouched
    EXPECT_TRUE(controller().isPending());
    EXPECT_EQ(pendingSpy.size(), 0);

    scanEvent(VSDK_SEARCH_SCAN_FINISHED);
    ASSERT_TRUE(spinUntil([&] { return !controller().isSearching(); }, 2000));
    // The second row is still WAITING, and one unfinished row is enough to keep pending true.
    EXPECT_TRUE(controller().isPending());
    controller().addItem(done); // unchanged value, still notified
    // One signal came from the end of the scan and one from the repeated row: after the search
    // every row update notifies, whether or not pending changes.
    EXPECT_EQ(pendingSpy.size(), 2);
    SmartWizardDeviceModelItem second = model().item(1);
    second.status = Model::CONNECTION_TIMEOUT;
    controller().addItem(second);
    EXPECT_FALSE(controller().isPending());
    EXPECT_EQ(pendingSpy.size(), 3);

    // setItemStatus goes through the same channel, once per checked row.
    controller().select(0, true);
    // Only the first row is checked, so only that one goes to RESETTING. This is an unfinished
    // status and turns pending on again after it had become false.
    controller().setItemStatus(Model::RESETTING);
    EXPECT_TRUE(controller().isPending());
    EXPECT_EQ(pendingSpy.size(), 4);
    EXPECT_FALSE(controller().isAllItemStatusOk());
    // The unchecked second row still holds CONNECTION_TIMEOUT, and it does not count as an error
    // here.
    EXPECT_FALSE(controller().isItemErrors());
}

TEST_F(WizardController, SelectionKeepsTheRecorderAndCameraFlags) {
    // All three share one address and port and still become three rows, because only the MAC tells
    // rows apart. Types 1 and 5 are recorders, type 2 is a camera.
    for (auto [mac, type] : {std::pair<const char *, int>{"aa:00:00:00:00:01", 1},
                             {"aa:00:00:00:00:02", 2},
                             {"aa:00:00:00:00:03", 5}}) {
        SmartWizardDeviceModelItem item = found(mac, "10.0.0.1", 1, type);
        item.status = Model::NO_ERRORS;
        controller().addItem(item);
    }
    QSignalSpy dvr(&controller(), &SmartWizardController::showDVRChanged);
    QSignalSpy checked(&controller(), &SmartWizardController::hasCheckedChanged);
    controller().select(0, true); // proxy rows in MAC order
    EXPECT_FALSE(controller().getShowDVR());
    EXPECT_TRUE(controller().getHasChecked());
    controller().select(1, true);
    // The flag needs both: the type-1 recorder alone left it false, and checking a camera beside
    // it turns it on.
    EXPECT_TRUE(controller().getShowDVR());
    controller().select(2, true); // a type-5 recorder replaces the type-1 one and does not count
    EXPECT_FALSE(controller().getShowDVR());
    // Both signals come once for each select(), even when the value stays as it was; hasChecked,
    // for one, is true from the first call on.
    EXPECT_EQ(dvr.size(), 3);
    EXPECT_EQ(checked.size(), 3);
    controller().selectAll(false);
    EXPECT_TRUE(controller().getHasChecked()); // the recorder stays
    EXPECT_EQ(controller().getNetworkConfig(0).size(), 7);
    // Row 3 is one past the last of the three rows and gives an empty list instead of failing.
    EXPECT_TRUE(controller().getNetworkConfig(3).isEmpty());
}

// The search runs while the start page asks for the mode: rows it listed before the
// choice follow it.
TEST_F(WizardController, TheModeChosenAfterTheSearchHidesTheRecordersAlreadyListed) {
    for (auto [mac, type] : {std::pair<const char *, int>{"aa:00:00:00:00:01", 1},
                             {"aa:00:00:00:00:02", 2},
                             {"aa:00:00:00:00:03", 5}}) {
        SmartWizardDeviceModelItem item = found(mac, "10.0.0.1", 1, type);
        item.status = Model::NO_ERRORS;
        controller().addItem(item);
    }
    ASSERT_EQ(wizard->proxy->rowCount(), 3);
    // Types 1 and 5 disappear from the proxy and leave the camera ending in 02. The rows are
    // hidden, not removed, so switching back brings all three into view again.
    controller().setIsShowDVR(false);
    EXPECT_EQ(wizard->proxy->rowCount(), 1);
    EXPECT_EQ(wizard->proxy->index(0, 0).data(SmartWizardDeviceModel::MacRole).toString(),
              "aa:00:00:00:00:02");
    controller().setIsShowDVR(true);
    EXPECT_EQ(wizard->proxy->rowCount(), 3);
}

TEST_F(WizardController, CloseWaitsForRunningLoginsThenResets) {
    const SmartWizardDeviceModelItem item = found("aa:00:00:00:00:21", "10.0.0.21");
    // The login is still running when the window is closed, and the close job has to wait for it
    // to end.
    TestDevices::scriptLogin(connect(item), kType, VSDK_Result{}, 1500);
    scanEvent(VSDK_SEARCH_SCAN_STARTED);
    scanEvent(VSDK_SEARCH_DEVICE_FOUND, &item);
    scanEvent(VSDK_SEARCH_SCAN_FINISHED);
    ASSERT_TRUE(spinUntil([&] { return !controller().isSearching() && model().rowCount() == 1; }, 2000));
    // Checked row, stage and filter are all moved away from their starting values, so that the
    // checks at the end can tell a real reset from an untouched wizard.
    controller().select(0, true);
    controller().setStageIndex(4);
    controller().showOnlyChecked(true);

    QSignalSpy waitShown(wizard->ui.emitted(), &test_ui::UiSignals::showUncanceledWait);
    QSignalSpy waitClosed(wizard->ui.emitted(), &test_ui::UiSignals::closeWait);
    QElapsedTimer clock;
    clock.start();
    controller().closeSmartWizard();
    ASSERT_EQ(waitShown.size(), 1);
    EXPECT_TRUE(waitShown.at(0).at(1).toString().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return waitClosed.size() == 1; }, 6000));
    // The bound is below the 1500 ms of the login because the login began before the clock was
    // started.
    EXPECT_GE(clock.elapsed(), 1000) << "the login had to end first";
    EXPECT_EQ(model().rowCount(), 0);
    // The reset brings back the state after construction, in which searching and pending are both
    // true, so the wizard is ready for the next search.
    EXPECT_TRUE(controller().isSearching());
    EXPECT_TRUE(controller().isPending());
    EXPECT_FALSE(controller().getHasChecked());
    EXPECT_EQ(controller().getStageIndex(), 0);
    EXPECT_FALSE(wizard->proxy->getShowOnlyChecked());
    EXPECT_FALSE(controller().isClosing());
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

TEST_F(WizardController, CloseWithNothingToWaitForAndWithARowThatNeverEnds) {
    QSignalSpy waitClosed(wizard->ui.emitted(), &test_ui::UiSignals::closeWait);
    QElapsedTimer clock;
    clock.start();
    controller().closeSmartWizard(); // pending true from construction: one look after a second
    ASSERT_TRUE(spinUntil([&] { return waitClosed.size() == 1; }, 4000));
    EXPECT_GE(clock.elapsed(), 900);
    // Only upper bounds are scaled for slow machines; a lower bound holds at any speed.
    EXPECT_LT(clock.elapsed(), scaledMs(3000));

    // A stage status nothing will change: the bound ends the wait and the rows go.
    Utils::setWizardCloseWaitMs(1500);
    SmartWizardDeviceModelItem stuck = found("aa:00:00:00:00:31", "10.0.0.31");
    stuck.status = Model::REBOOTING;
    controller().addItem(stuck);
    scanEvent(VSDK_SEARCH_SCAN_FINISHED);
    // The end of the scan has to be processed first: pending then follows the rows, and REBOOTING
    // keeps it true.
    ASSERT_TRUE(spinUntil([&] { return controller().isPending() && !controller().isSearching(); }, 2000));
    QSignalSpy pendingSpy(&controller(), &SmartWizardController::pendingChanged);
    clock.restart();
    controller().closeSmartWizard();
    ASSERT_TRUE(spinUntil([&] { return waitClosed.size() == 2; }, 6000));
    // Slightly under the 1500 ms bound, to allow for timer rounding.
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), scaledMs(4500));
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_GE(pendingSpy.size(), 1); // the close job's own re-checks
}

// ---- adding to the tree -------------------------------------------------------------------

class WizardTree : public WizardController {
protected:
    void SetUp() override {
        // Everything below writes into this folder, so the setup stops here if it could not be
        // created.
        ASSERT_TRUE(home.isValid());
        WizardController::SetUp();
        // The client's own wiring: the configuration carries the tree, and every edit of
        // the tree writes the file at once.
        config.setHost(&host);
        tree.model().setSaveConfig([this] { config.saveToFile(configFile()); });
        SmartWizardStageModels stages;
        // The wizard only gets pointers to these models. They are members of this derived fixture
        // and are destroyed before the base's wizard member, so TearDown() must have reset the
        // wizard by then.
        stages.tree = &tree;
        stages.qrCodes = &codes;
        // Replaces the plain wizard that the base fixture built without stage models.
        wizard = std::make_unique<wizard_test::Wizard>(stages);
    }
    void TearDown() override {
        WizardController::TearDown(); // the wizard's jobs end before the tree goes
        tree.model().setSaveConfig(nullptr);
        // The host is declared after the configuration and the tree, so it is destroyed before
        // them. Detaching it, and the save callback above, keeps either from reaching a host that
        // is gone.
        config.setHost(nullptr);
    }
    QString configFile() const { return home.filePath(QStringLiteral("config.dat")); }
    // The devices of the saved configuration file, read back by a reader of its own.
    QJsonArray savedTree() {
        Config reader;
        PassThroughConfigHost readerHost(reader);
        reader.setHost(&readerHost);
        EXPECT_TRUE(reader.loadFromFile(configFile()));
        // The pass-through host keeps the devices as plain JSON, so this shows what is in the file
        // and not what the live tree holds. The cast relies on that host's tree being of this
        // type.
        return static_cast<PassThroughDeviceTree &>(readerHost.deviceTree()).items();
    }
    void addRows(const QList<std::pair<int, bool>> &rows) {
        int n = 0;
        for (auto [type, checked] : rows) {
            ++n;
            SmartWizardDeviceModelItem item = found(
                QStringLiteral("aa:bb:cc:00:00:%1").arg(n, 2, 10, QLatin1Char('0')).toLatin1().constData(),
                ("10.0.1." + std::to_string(n)).c_str(), 8000 + n, type);
            item.status = Model::NO_ERRORS;
            item.checked = checked;
            item.login = QStringLiteral("admin");
            item.password = QStringLiteral("Pw-%1").arg(n);
            controller().addItem(item);
        }
    }
    QStringList qrCodes() {
        QStringList out;
        // Role 257 is Qt::UserRole + 1, under which the model hands out the text of each code.
        for (int r = 0; r < codes.rowCount(); ++r)
            out.append(codes.data(codes.index(r), 257).toString());
        return out;
    }
    // The configuration's view of the tree is the tree itself, as in the client.
    struct TreeHost : PassThroughConfigHost {
        TreeHost(Config &config, DeviceTree::Manager &tree) : PassThroughConfigHost(config), tree(tree) {}
        DeviceTreeHooks &deviceTree() override { return tree; }
        DeviceTree::Manager &tree;
    };
    QTemporaryDir home;
    // The order of the declarations matters: the tree takes a pointer to the configuration, and
    // the host refers to both.
    Config config;
    DeviceTree::Manager tree{&config};
    TreeHost host{config, tree};
    SwShowDeviceQrCode codes;
};

TEST_F(WizardTree, CheckedCamerasAreAddedInRowOrderWithOneCodeEach) {
    // The second row is not checked, so rows 1, 3 and 4 are expected, and their numbers show up in
    // the addresses, ports and passwords below.
    addRows({{2, true}, {4, false}, {3, true}, {5, true}});
    QSignalSpy added(&controller(), &SmartWizardController::addNewDevice);
    controller().addDeviceToTree();
    ASSERT_TRUE(spinUntil([&] { return added.size() == 3; }, 3000));
    for (int i = 0; i < 3; ++i) {
        const QModelIndex index = added.at(i).at(0).toModelIndex();
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.row(), i);
        // The signal carries an index of the tree's own model, not of the wizard's list, and its
        // row is the place where the device was appended.
        EXPECT_EQ(index.model(), tree.getDeviceTreeModel());
    }
    const QJsonArray saved = savedTree();
    ASSERT_EQ(saved.size(), 3);
    // Types 2 and 3 are both saved as "IPC", while type 5 has no name of its own here and is saved
    // as "Unknown".
    const struct {
        const char *address;
        int port;
        const char *type;
        int udid;
        const char *password;
    } expected[] = {{"10.0.1.1", 8001, "IPC", 7, "Pw-1"},
                    {"10.0.1.3", 8003, "IPC", 7, "Pw-3"},
                    {"10.0.1.4", 8004, "Unknown", 7, "Pw-4"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject d = saved[i].toObject()[QStringLiteral("Device")].toObject();
        ASSERT_FALSE(d.isEmpty()) << QJsonDocument(saved[i].toObject()).toJson().toStdString();
        EXPECT_EQ(d[QStringLiteral("address")].toString(), QLatin1String(expected[i].address));
        EXPECT_EQ(d[QStringLiteral("mediaPort")].toInt(), expected[i].port);
        EXPECT_EQ(d[QStringLiteral("deviceType")].toString(), QLatin1String(expected[i].type));
        EXPECT_EQ(d[QStringLiteral("udid")].toInt(), expected[i].udid);
        EXPECT_EQ(d[QStringLiteral("connectionType")].toString(), QStringLiteral("IP"));
        EXPECT_EQ(d[QStringLiteral("login")].toString(), QStringLiteral("admin"));
        EXPECT_EQ(d[QStringLiteral("password")].toString(), QLatin1String(expected[i].password));
    }
    // The fields are separated by semicolons and end with login, password and the MAC without
    // colons. The first field is 1 for the type-2 camera and 2 for types 3 and 5.
    EXPECT_EQ(qrCodes(), (QStringList{"1;1;1;admin;Pw-1;aabbcc000001", "2;1;1;admin;Pw-3;aabbcc000003",
                                      "2;1;1;admin;Pw-4;aabbcc000004"}));

    // Added again: a second node, nothing is compared.
    controller().addDeviceToTree();
    // The spy keeps the first three signals, so three more make six.
    ASSERT_TRUE(spinUntil([&] { return added.size() == 6; }, 3000));
    EXPECT_EQ(savedTree().size(), 6);
}

TEST_F(WizardTree, ACheckedRecorderIsAddedAlone) {
    // The recorder stands third among checked cameras, so taking simply the first checked row
    // would give the wrong address.
    addRows({{2, true}, {2, true}, {1, true}, {2, true}});
    QSignalSpy added(&controller(), &SmartWizardController::addNewDevice);
    controller().addDeviceToTree();
    ASSERT_TRUE(spinUntil([&] { return added.size() == 1; }, 3000));
    // Runs the event loop a little longer, since a camera wrongly added after the recorder would
    // only show up now.
    spinUntil([] { return false; }, 200); // nothing more comes
    EXPECT_EQ(added.size(), 1);
    const QJsonArray saved = savedTree();
    ASSERT_EQ(saved.size(), 1);
    const QJsonObject d = saved[0].toObject()[QStringLiteral("Device")].toObject();
    EXPECT_EQ(d[QStringLiteral("address")].toString(), QStringLiteral("10.0.1.3"));
    EXPECT_EQ(d[QStringLiteral("deviceType")].toString(), QStringLiteral("DVR"));
    const QStringList codes = qrCodes();
    ASSERT_EQ(codes.size(), 1);

    // The mobile application's reading of the code.
    QProcess reader;
    // The interpreter can be replaced through the environment; the script then reads the code from
    // its standard input.
    reader.start(qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                 {appTestDir() + QStringLiteral("/SmartWizard/qr_payload.py")});
    ASSERT_TRUE(reader.waitForStarted(5000));
    reader.write(codes[0].toUtf8() + "\n");
    // Closing the channel signals the end of input, so a script that reads to the end can finish
    // before the wait below runs out.
    reader.closeWriteChannel();
    ASSERT_TRUE(reader.waitForFinished(10000));
    const QJsonObject read = QJsonDocument::fromJson(reader.readAllStandardOutput().trimmed()).object();
    EXPECT_EQ(read[QStringLiteral("kind")].toString(), QStringLiteral("recorder"));
    EXPECT_EQ(read[QStringLiteral("login")].toString(), QStringLiteral("admin"));
    EXPECT_EQ(read[QStringLiteral("password")].toString(), QStringLiteral("Pw-3"));
    // The code carries only aabbcc000003; the reader puts back the colons and uses capital
    // letters.
    EXPECT_EQ(read[QStringLiteral("mac")].toString(), QStringLiteral("AA:BB:CC:00:00:03"));
}

} // namespace
