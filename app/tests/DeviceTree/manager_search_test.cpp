// The LAN search list: credentials, restarts that never mix two searches, and the
// reachability and login tests, over a scan and a device table played by the test.
#include "DeviceTree/DeviceTree_Manager.h"
#include "DeviceTree/DeviceTree_SearchModel.h"
#include "DeviceTree/DeviceTree_SearchProxyModel.h"
#include "devicetree_test_support.h"
#include "test_app.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <thread>

using namespace DeviceTree;

namespace {

// Drives the search model and its proxy against a scan and a device table that live in the
// fixture. Starting a search stores the model's callbacks, so each test decides when, and from
// which thread, a device or the end of a scan is reported. Reports wait in the event queue until
// settle() runs it. Connection and login tests run on other threads and leave their traces in
// pinged and tried, which are read after answered(). Closing the gate holds those fake devices,
// which shows what the model does while an answer is outstanding.
Device found(const QString &address, int port = 0) {
    Device device;
    device.setAddress(address);
    device.setMediaPort(port);
    device.setUdid(UDID::Enum(1));
    return device;
}

class SearchTest : public ::testing::Test {
protected:
    SearchTest() {
        testApp();
        SearchModel::Backend backend;
        // Each start adds one entry to all three lists, so index n belongs to search n + 1. The
        // hooks of a replaced search stay callable, which lets a test deliver late results.
        backend.start = [this](const QString &login, const QString &password, SearchModel::Found f,
                               SearchModel::Finished done) {
            starts.append({login, password});
            foundHooks.push_back(std::move(f));
            finishedHooks.push_back(std::move(done));
        };
        backend.stop = [this] { ++stops; };
        // Runs on the thread that does the asking. The address is recorded after the gate, so a
        // held ping leaves no trace yet.
        backend.ping = [this](const QString &address, int timeout) {
            gate.pass();
            pinged.append(address);
            EXPECT_EQ(timeout, 2000);
            return address == QStringLiteral("10.0.0.1");
        };
        model.setBackend(backend);
        DeviceSdk sdk;
        sdk.login = [this](VSDK_LoginInfo *info, VSDK_Result *result) {
            gate.pass();
            tried.append(
                QString::fromStdString(info->connectStr + " " + info->userName + "/" + info->password));
            const bool ok = info->password == "good";
            if (result)
                result->code = ok ? 0 : 1;
            // Set for a refused login too, so a model that logged out after a refusal would show
            // up in logouts.
            info->loginId = 5;
            return ok;
        };
        sdk.logout = [this](VSDK_LoginId id, VSDK_Result *) {
            // Adds 1 only when the id handed out by login comes back.
            logouts += id == 5;
            return true;
        };
        model.setDeviceSdk(sdk);
    }
    // Several passes, so that events queued while earlier ones are handled get their turn too.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The tests asked so far have asked their devices and their answers are in.
    void answered() {
        // The wait has to come first: answers queued after the events were processed would stay
        // untaken.
        model.waitForTests();
        settle();
    }
    Root root;
    SearchModel model{nullptr, &root};
    // Declared after the model it wraps, and so destroyed before it.
    SearchProxyModel proxy{&model};
    QVector<QPair<QString, QString>> starts;
    std::vector<SearchModel::Found> foundHooks;
    std::vector<SearchModel::Finished> finishedHooks;
    int stops = 0, logouts = 0;
    QStringList pinged, tried;
    // Closed: the devices take their time to answer.
    DeviceGate gate;
};

TEST_F(SearchTest, CredentialListKeepsPairsOnly) {
    // Of the four entries, those with one and three strings are dropped. Pairs a/1 and b/2 remain,
    // in order, and the scan starts with the first.
    model.startSearch(
        {QVariantList{"a", "1"}, QVariantList{"x"}, QVariantList{"p", "q", "r"}, QVariantList{"b", "2"}});
    ASSERT_EQ(model.credentials().size(), 2);
    EXPECT_EQ(model.credentials()[1].first, QStringLiteral("b"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0], qMakePair(QStringLiteral("a"), QStringLiteral("1")));
    model.startSearch({});
    // With no credentials the scan still starts, with an empty login and password.
    EXPECT_EQ(starts[1], qMakePair(QString(), QString()));
}

TEST_F(SearchTest, DevicesArriveInOrderFromTheScanThread) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy foundSpy(&model, &SearchModel::deviceFound);
    QSignalSpy proxyFound(&proxy, &SearchProxyModel::deviceFound);
    QSignalSpy finished(&proxy, &SearchProxyModel::searchFinished);
    model.startSearch({});
    std::thread scan([&] {
        foundHooks[0](found("10.0.0.1"), 1);
        foundHooks[0](found("10.0.0.2"), 2);
        finishedHooks[0](true, 2);
    });
    // After the join all three reports have been made, so the zero rows below mean they are queued
    // and not merely late.
    scan.join();
    EXPECT_EQ(model.rowCount(), 0); // nothing until the GUI thread takes it
    settle();
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(foundSpy.count(), 2);
    // The signal carries the new row's index and the number the scan gave with the device: row 1
    // and number 2 for the second one.
    EXPECT_EQ(foundSpy[1][0].toModelIndex().row(), 1);
    EXPECT_EQ(foundSpy[1][1].toInt(), 2);
    EXPECT_TRUE(proxyFound[0][0].toModelIndex().isValid());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(model.isSearching());
    EXPECT_EQ(proxy.rowCount(), 2);
}

TEST_F(SearchTest, RestartStopsTheFirstAndDropsItsResults) {
    model.startSearch({});
    foundHooks[0](found("10.0.0.1"), 1);
    settle();
    ASSERT_EQ(model.rowCount(), 1);
    foundHooks[0](found("10.0.0.9"), 2); // queued before the restart, taken after it
    model.startSearch({});
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(model.rowCount(), 0);
    QSignalSpy finished(&model, &SearchModel::searchFinished);
    // The end of the first scan, reported after the restart, must not end the second: no signal,
    // and the model is still searching.
    finishedHooks[0](true, 2);
    foundHooks[1](found("10.0.0.2"), 1);
    settle();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.itemAsDevice(model.index(0, 0)).address(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(model.isSearching());
}

TEST_F(SearchTest, ConnectionTestPingsEachDevice) {
    model.startSearch({});
    foundHooks[0](found("10.0.0.1"), 1);
    foundHooks[0](found("10.0.0.2"), 2);
    settle();
    // An invalid index asks no device.
    model.testConnection(QModelIndex());
    answered();
    EXPECT_TRUE(pinged.isEmpty());
    proxy.testConnectionAll();
    answered();
    EXPECT_EQ(pinged, (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_TRUE(model.itemAsDevice(model.index(0, 0)).connValid());
    EXPECT_FALSE(model.itemAsDevice(model.index(1, 0)).connValid());
}

TEST_F(SearchTest, LoginTestTriesTheDevicesOwnPairOrTheListInOrder) {
    // The first device has no login of its own, so the list is tried until a pair works: a/bad,
    // b/good, and c is not reached. The second has one, so mine/bad is its single attempt.
    model.startSearch({QVariantList{"a", "bad"}, QVariantList{"b", "good"}, QVariantList{"c", "bad"}});
    foundHooks[0](found("10.0.0.1", 9000), 1);
    Device own = found("10.0.0.2");
    own.setLogin(QStringLiteral("mine"));
    own.setPassword(QStringLiteral("bad"));
    foundHooks[0](own, 2);
    settle();
    // Created once both rows are in, so it counts the changes made by the tests alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.testLogin(model.index(0, 0));
    answered();
    EXPECT_EQ(tried, (QStringList{"10.0.0.1:9000 a/bad", "10.0.0.1:9000 b/good"}));
    const Device first = model.itemAsDevice(model.index(0, 0));
    EXPECT_TRUE(first.loginValid());
    EXPECT_EQ(first.login(), QStringLiteral("b"));
    // One accepted login, one logout; the refused a/bad adds none.
    EXPECT_EQ(logouts, 1);
    tried.clear();
    model.testLogin(model.index(1, 0));
    answered();
    EXPECT_EQ(tried, QStringList{"10.0.0.2 mine/bad"});
    EXPECT_FALSE(model.itemAsDevice(model.index(1, 0)).loginValid());
    // Each test: once as it begins (the row is testing), once with its answer.
    EXPECT_EQ(changed.count(), 4);
}

// A device that takes its time holds up no caller: each test returns at once, its row is
// testing until the answer (one test of a kind a row at a time), and the answer of a row
// whose list was replaced by a new search is dropped.
TEST_F(SearchTest, TestsAskOffTheCallersThreadAndAnAnswerForARowThatWentIsDropped) {
    // The explicit QVariant keeps the pair nested; a braced list holding one list could otherwise
    // be taken as a copy of the inner list.
    model.startSearch(QVariantList{QVariant(QVariantList{"a", "good"})});
    foundHooks[0](found("10.0.0.1"), 1);
    foundHooks[0](found("10.0.0.2"), 2);
    settle();
    gate.close();
    QElapsedTimer asked;
    asked.start();
    model.testLogin(model.index(0, 0));
    // Dropped because the same test is already running on this row, which is why tried holds one
    // entry later.
    model.testLogin(model.index(0, 0));
    proxy.testConnection(proxy.index(1, 0));
    EXPECT_LT(asked.elapsed(), 1000) << "a test waited for its device";
    EXPECT_TRUE(model.isTesting(model.index(0, 0)));
    EXPECT_TRUE(proxy.isTesting(proxy.index(1, 0)));
    EXPECT_FALSE(model.isTesting(QModelIndex()));
    gate.open();
    answered();
    EXPECT_NE(gate.lastThread(), std::this_thread::get_id());
    EXPECT_EQ(tried, QStringList{"10.0.0.1 a/good"});
    EXPECT_FALSE(model.isTesting(model.index(0, 0)));
    EXPECT_FALSE(model.isTesting(model.index(1, 0)));
    EXPECT_TRUE(model.itemAsDevice(model.index(0, 0)).loginValid());
    EXPECT_EQ(pinged, QStringList{"10.0.0.2"});

    // 10.0.0.2 does not answer the echo and takes the pair: neither may reach its new row.
    gate.close();
    model.testLogin(model.index(1, 0));
    model.testConnection(model.index(1, 0));
    model.startSearch(QVariantList{QVariant(QVariantList{"a", "good"})});
    // The same address again, now in the new list, so an answer matched by address alone would
    // land on this row.
    foundHooks[1](found("10.0.0.2"), 1);
    settle();
    gate.open();
    answered();
    const Device again = model.itemAsDevice(model.index(0, 0));
    // The held ping answers false and the held login would store "a"; a valid connection and an
    // empty login show that neither arrived.
    EXPECT_TRUE(again.connValid()) << "the answer for the replaced list landed";
    EXPECT_TRUE(again.login().isEmpty()) << "the answer for the replaced list landed";
    EXPECT_FALSE(model.isTesting(model.index(0, 0)));
}

TEST_F(SearchTest, NoWorkingPairLeavesTheLastOneTried) {
    model.startSearch({QVariantList{"a", "x"}, QVariantList{"c", "y"}});
    foundHooks[0](found("10.0.0.3"), 1);
    settle();
    model.testLoginAll();
    answered();
    const Device device = model.itemAsDevice(model.index(0, 0));
    EXPECT_FALSE(device.loginValid());
    // Both a/x and c/y are refused; the row keeps c, the last pair tried, marked as not valid.
    EXPECT_EQ(device.login(), QStringLiteral("c"));
}

TEST(SearchManager, WizardListIsPublishedUnderItsName) {
    testApp();
    Manager manager(nullptr);
    EXPECT_EQ(manager.searchProxyModel().rowCount(), 0);
    QSignalSpy finished(&manager.searchProxyModel(), &SearchProxyModel::searchFinished);
    // Without a scan behind it a search ends at once, empty.
    manager.searchProxyModel().startSearch({});
    // Stops once the signal is seen and gives up after five rounds, so a missing signal fails the
    // count instead of hanging.
    for (int i = 0; i < 5 && finished.isEmpty(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

} // namespace
