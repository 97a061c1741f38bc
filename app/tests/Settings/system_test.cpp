// The network, Wi-Fi, time and storage pages of the device settings over the scripted
// VSDK device: what the pages show, the records written to the device byte by byte, the
// waits and messages on the UI channel's signals, and the refusals.
#include "Utils/DeviceSettings.h"
#include "qt_waits.h"
#include "settings_pages_support.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/tests/session_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstring>

namespace {

using namespace settingspages;
using vsdk_test::SlotScript;
using vsdk_test::TestDevices;

// Logs a controller in to a scripted device for each test. Tests fill the DeviceBook with what the
// device should answer, drive the controller or a real page, then compare the UI events and the
// records the book kept. Because reads and writes run on the pool, a test waits with settle() for
// an expected event, and with jobsEnded() before it claims that nothing else happened.
class SettingsSystemTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        // UiLog receives Dialog::Context through queued connections, and Qt can store an argument
        // in a queued call only when it knows the type.
        qRegisterMetaType<Dialog::Context>("Dialog::Context");
        SessionTest::SetUp();
        // The book is shared by the whole process, so what an earlier test left would otherwise be
        // read by this one. It is cleared before the login, after which the device can be asked.
        DeviceBook::get().reset();
        for (int t : TestDevices::types)
            vsdk::registerSdkBackend(t, [](int type) { return std::make_unique<PageBackend>(type); });
        SettingsController::Hooks h;
        h.rootType = [] { return 1; };
        controller = std::make_unique<SettingsController>(fakeUi);
        controller->setHooks(h);
        controller->initDeviceSettings(loginAs(7, "10.0.0.1:34567"));
        // A borrowed pointer, used to script answers and count calls; the fixture does not own the
        // backend.
        device = TestDevices::backendOf(controller->loginId());
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // Page jobs use the controller, so they end before it is destroyed. The program calls are
        // checked after that, which also covers a call made during its destruction.
        if (controller)
            controller->waitForPageJobs();
        controller.reset();
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        // This wait is a process-wide setting that the storage test raises; put back to 0 here, it
        // does not slow down the tests that follow.
        Utils::setFormatSettleWaitMs(0);
        SessionTest::TearDown();
    }
    static DeviceBook &book() { return DeviceBook::get(); }
    // Every job the pages started has ended and what it posted is delivered: nothing more
    // comes of what the test asked.
    void jobsEnded() {
        // Ended jobs may have posted results to the GUI thread, so delivery comes last. The second
        // wait covers page jobs begun while the first wait and the pool check ran. The ASSERT
        // leaves this helper alone: the calling test goes on after a failure.
        controller->waitForPageJobs();
        ASSERT_TRUE(qtwaits::poolIdle());
        controller->waitForPageJobs();
        qtwaits::deliverPosted();
    }
    // Scripts the named slot to refuse with a fixed result. A test that wants the slot to accept
    // again scripts it anew, as the refusal tests do with setDhcpState and setWIFIsettings.
    static void fail(vsdk_test::ScriptedBackend *d, const char *slot) {
        d->script(slot, {false, VSDK_Result{3, 9, 0}, 0});
    }

    // Declared before the controller, which is built on it, and so destroyed after it.
    test_ui::FakeUiChannel fakeUi;
    std::unique_ptr<SettingsController> controller;
    vsdk_test::ScriptedBackend *device = nullptr;
};

// --- network ---------------------------------------------------------------------------

TEST_F(SettingsSystemTest, NetworkHolderReadsAndWritesDottedTexts) {
    {
        // The lock is confined to this block. getDhcpState and getDeviceIpInfo take it on a pool
        // thread, so holding it into the wait below would keep the read from ending.
        std::lock_guard<std::mutex> l(book().lock);
        book().dhcp = true;
        book().ip = VSDK_DeviceIpInfo{
            {192, 168, 1, 10}, {255, 255, 255, 0}, {192, 168, 1, 1}, {8, 8, 8, 8}, {1, 1, 1, 1}};
    }
    // The reads run on the pool: the holder comes back at once, the values and the
    // bindings' signals with the closing of the wait.
    UiLog read(fakeUi.emitted());
    // networkSettings() starts a read each time it is called and returns the holder;
    // networkHolder() gives the same object without being used to start anything. The refusal test
    // relies on the difference to look at the values after a failed read.
    auto *holder = qobject_cast<NetworkSettings *>(controller->networkSettings());
    ASSERT_EQ(holder, &controller->networkHolder());
    QSignalSpy gateway(holder, &NetworkSettings::defaultGatewayChanged);
    ASSERT_TRUE(settle([&] { return read.events.contains("close"); }));
    EXPECT_EQ(read.events, (QStringList{"uwait:", "close"}));
    ASSERT_EQ(gateway.count(), 1);
    EXPECT_EQ(gateway[0][0].toString(), "192.168.1.1");
    EXPECT_TRUE(holder->isDHCPenable());
    EXPECT_EQ(holder->ipAdress(), "192.168.1.10");
    EXPECT_EQ(holder->subnetMask(), "255.255.255.0");
    EXPECT_EQ(holder->DNS2(), "1.1.1.1");

    QSignalSpy changed(holder, &NetworkSettings::ipAdressChanged);
    // Leading zeros are read as decimal, so 010 becomes 10 and not the octal 8. The getter builds
    // its text from the stored bytes, whereas the signal carries the text as it was typed.
    holder->setIpAdress(QStringLiteral("192.168.001.010"));
    EXPECT_EQ(holder->ipAdress(), "192.168.1.10");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "192.168.001.010");

    // Refused texts keep the bytes and refuse the save; a good text clears the refusal.
    const struct {
        const char *text;
        bool ok;
    } cases[] = {{"10.0.0.1", true}, {"10.0.0.256", false},    {"10.0.0", false},    {"10.0.0.1.2", false},
                 {"10..0.1", false}, {"a.b.c.d", false},       {" 10.0.0.1", false}, {"-1.0.0.1", false},
                 {"0.0.0.0", true},  {"255.255.255.255", true}};
    for (const auto &c : cases) {
        holder->setDefaultGateway(QStringLiteral("192.168.1.1"));
        holder->setDefaultGateway(QString::fromLatin1(c.text));
        EXPECT_EQ(holder->addressesValid(), c.ok) << c.text;
        EXPECT_EQ(holder->defaultGateway(),
                  c.ok ? QString::fromLatin1(c.text) : QStringLiteral("192.168.1.1"))
            << c.text;
    }
}

TEST_F(SettingsSystemTest, NetworkPageSavesDhcpThenTheAddressRecord) {
    UiLog opened(fakeUi.emitted());
    PageWindow w(*controller, fakeUi.emitted(), QStringLiteral("PageNetworkSettings"));
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    // The page's first read must be in before anything is typed, or its values would arrive later
    // and replace the typed ones.
    ASSERT_TRUE(settle([&] { return opened.events.contains("close"); })) << "the page's read is in";
    // The book was reset and no address was put in it, so the page shows the device's default
    // record.
    EXPECT_EQ(w.get("networkAddress", "text").toString(), "0.0.0.0");
    w.set("networkDhcp", "checked", true);
    w.set("networkAddress", "text", QStringLiteral("192.168.001.010"));
    w.set("networkMask", "text", QStringLiteral("255.255.255.0"));
    w.set("networkGateway", "text", QStringLiteral("192.168.1.1"));
    w.set("networkDns1", "text", QStringLiteral("8.8.4.4"));
    w.set("networkDns2", "text", QStringLiteral("9.9.9.9"));
    w.shot(QStringLiteral("network"));
    // A second log, made after the opening read has closed, so that it holds the events of the
    // save alone.
    UiLog ui(fakeUi.emitted());
    w.click("networkSave");
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    EXPECT_EQ(ui.events,
              (QStringList{"uwait:", "close", msg("devices.settings.config.write_config_success")}));
    std::lock_guard<std::mutex> l(book().lock);
    EXPECT_EQ(book().dhcpWrites, std::vector<bool>{true});
    ASSERT_EQ(book().ipWrites.size(), 1u) << "sent with DHCP on as well";
    const uint8_t expected[20] = {192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1, 8, 8, 4, 4, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(&book().ipWrites[0], expected, 20), 0);
    std::vector<std::string> calls = device->calls();
    // Calls made before the page's first read, such as those of the login, are cut off. If
    // getDhcpState was not called at all, the whole list is erased and the comparison below fails.
    calls.erase(calls.begin(), std::find(calls.begin(), calls.end(), "getDhcpState"));
    EXPECT_EQ(calls, (std::vector<std::string>{"getDhcpState", "getDeviceIpInfo", "setDhcpState",
                                               "setDeviceIpInfo"}));
}

TEST_F(SettingsSystemTest, NetworkRefusalsShowTheirMessageAndSendNoMore) {
    UiLog opened(fakeUi.emitted());
    PageWindow w(*controller, fakeUi.emitted(), QStringLiteral("PageNetworkSettings"));
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    ASSERT_TRUE(settle([&] { return opened.events.contains("close"); })) << "the page's read is in";
    UiLog ui(fakeUi.emitted());
    // A bad address: nothing is sent, no overlay.
    w.set("networkAddress", "text", QStringLiteral("192.168.1.300"));
    w.click("networkSave");
    ASSERT_TRUE(settle([&] { return !ui.events.isEmpty(); }));
    // The exact list and the zero count mean something only once no job can add to them; settle()
    // above returns at the first event.
    jobsEnded();
    EXPECT_EQ(ui.events, QStringList{msg("devices.settings.config.write_config_error")});
    EXPECT_EQ(device->callCount("setDhcpState"), 0);

    // DHCP refused: one error, no address write.
    ui.events.clear();
    // The DHCP state is sent first and its refusal ends the save. The address typed next is good,
    // so the message can't come from the address check.
    fail(device, "setDhcpState");
    w.set("networkAddress", "text", QStringLiteral("192.168.1.30"));
    w.click("networkSave");
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    jobsEnded();
    EXPECT_EQ(ui.events, (QStringList{"uwait:", "close", msg("devices.settings.config.write_config_error")}));
    EXPECT_EQ(device->callCount("setDeviceIpInfo"), 0);

    // The address write refused after the DHCP state went through.
    ui.events.clear();
    // A default script lets the DHCP state through again, so this save gets as far as the address
    // record.
    device->script("setDhcpState", SlotScript{});
    fail(device, "setDeviceIpInfo");
    w.click("networkSave");
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    EXPECT_EQ(ui.events.last(), msg("devices.settings.config.write_config_error"));
    // A total over the whole test: the bad address and the refused DHCP state did not reach this
    // call, so the single one belongs to this save.
    EXPECT_EQ(device->callCount("setDeviceIpInfo"), 1);

    // Both reads refused: two messages, the holder keeps what it had.
    ui.events.clear();
    // The two reads are independent: a refused DHCP read does not stop the address read, and each
    // failure brings its own message after the one overlay.
    fail(device, "getDhcpState");
    fail(device, "getDeviceIpInfo");
    controller->networkSettings();
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 4; }));
    EXPECT_EQ(ui.events, (QStringList{"uwait:", "close", msg("devices.settings.config.read_config_error"),
                                      msg("devices.settings.config.read_config_error")}));
    // This address was typed earlier and its write was refused, yet the holder still has it:
    // neither a failed write nor a failed read resets the fields.
    EXPECT_EQ(controller->networkHolder().ipAdress(), "192.168.1.30");
}

// --- Wi-Fi -----------------------------------------------------------------------------

VSDK_WifiSettings deviceWifi() {
    // The three addresses differ from one another, so a page that mixed up address, mask and
    // gateway would show it. The network count stays at its default unless a test calls
    // setNetworks.
    VSDK_WifiSettings s;
    s.enabled = true;
    s.dhcp = false;
    std::strcpy(s.networkName, "office");
    std::strcpy(s.password, "wifi-secret");
    const uint8_t a[4] = {10, 1, 2, 3}, m[4] = {255, 255, 0, 0}, g[4] = {10, 1, 0, 1};
    std::memcpy(s.address, a, 4);
    std::memcpy(s.mask, m, 4);
    std::memcpy(s.gateway, g, 4);
    return s;
}

// All 32 entries are filled whatever the count says, so a test can change networkCount afterwards
// and still find names behind it. The signal level runs from 1 to 5 and starts over: entry 1 has
// 2, entry 4 has 5 and entry 5 has 1 again.
void setNetworks(VSDK_WifiSettings &s, int count, const char *prefix) {
    s.networkCount = count;
    for (int i = 0; i < 32; ++i) {
        std::snprintf(s.networks[i].name, sizeof s.networks[i].name, "%s%d", prefix, i);
        s.networks[i].signalLevel = 1 + i % 5;
    }
}

TEST_F(SettingsSystemTest, WifiReadFillsThePageInOrderAndAClickPicksANetwork) {
    {
        std::lock_guard<std::mutex> l(book().lock);
        book().wifi = deviceWifi();
        setNetworks(book().wifi, 3, "net-");
        // A name that fills its whole field without a NUL is read within the field.
        std::memset(book().wifi.networks[2].name, 'x', 32);
    }
    WifiSettings &wifi = controller->wifiSettings();
    QStringList order;
    // Makes a slot that adds its name to order. These connections are direct when the signal is
    // emitted on the GUI thread, so order shows the sequence of emission; UiLog's queued ones are
    // delivered a turn later and could not show how closing and field signals interleave.
    auto note = [&order](const char *name) { return [&order, name] { order << QString::fromLatin1(name); }; };
    QObject::connect(fakeUi.emitted(), &test_ui::UiSignals::closeWait, &wifi, note("close"));
    QObject::connect(&wifi, &WifiSettings::isWIFIenableChanged, &wifi, note("isWIFIenableChanged"));
    QObject::connect(&wifi, &WifiSettings::isDHCPenableChanged, &wifi, note("isDHCPenableChanged"));
    QObject::connect(&wifi, &WifiSettings::wifiIPadressChanged, &wifi, note("wifiIPadressChanged"));
    QObject::connect(&wifi, &WifiSettings::subnetMaskChanged, &wifi, note("subnetMaskChanged"));
    QObject::connect(&wifi, &WifiSettings::defaultGatewayChanged, &wifi, note("defaultGatewayChanged"));
    QObject::connect(&wifi, &WifiSettings::networkTitleChanged, &wifi, note("networkTitleChanged"));
    QObject::connect(&wifi, &WifiSettings::passwordChanged, &wifi, note("passwordChanged"));
    QObject::connect(&wifi, &WifiSettings::refreshWIFI, &wifi, note("refreshWIFI"));
    UiLog ui(fakeUi.emitted());
    PageWindow w(*controller, fakeUi.emitted(), QStringLiteral("PageWifiSettings"));
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    // refreshWIFI is the last signal of a read, so the whole sequence can be compared once it is
    // there.
    ASSERT_TRUE(settle([&] { return order.contains("refreshWIFI"); }));
    EXPECT_EQ(order, (QStringList{"close", "isWIFIenableChanged", "isDHCPenableChanged",
                                  "wifiIPadressChanged", "subnetMaskChanged", "defaultGatewayChanged",
                                  "networkTitleChanged", "passwordChanged", "refreshWIFI"}));
    // The log hears the same closing through a queued connection, so it needs a wait of its own.
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 2; }));
    EXPECT_EQ(ui.events, (QStringList{"uwait:", "close"}));
    EXPECT_TRUE(w.get("wifiEnabled", "checked").toBool());
    EXPECT_EQ(w.get("wifiAddress", "text").toString(), "10.1.2.3");
    EXPECT_EQ(w.get("wifiMask", "text").toString(), "255.255.0.0");
    EXPECT_EQ(w.get("wifiGateway", "text").toString(), "10.1.0.1");
    EXPECT_EQ(w.get("wifiNetworkName", "text").toString(), "office");
    EXPECT_EQ(w.get("wifiPassword", "text").toString(), "wifi-secret");

    ScanWifi &list = controller->wifiScanModel();
    ASSERT_EQ(list.rowCount(), 3);
    // Pages bind to these names, so a change here breaks their delegates without a compile error.
    // The numbers follow Qt::UserRole, which is 256.
    EXPECT_EQ(list.roleNames(), (QHash<int, QByteArray>{{257, "SSID"}, {258, "RSSI_SINGNAL"}}));
    EXPECT_EQ(list.data(list.index(1), 257).toString(), "net-1");
    // From setNetworks: 1 + 1 % 5 gives 2 for entry 1.
    EXPECT_EQ(list.data(list.index(1), 258).toInt(), 2);
    EXPECT_EQ(list.data(list.index(2), 257).toString(), QString(32, QLatin1Char('x')));
    EXPECT_FALSE(list.data(list.index(1), Qt::DisplayRole).isValid());
    // Three networks make rows 0 to 2, so row 3 yields an invalid value instead of an entry of the
    // record that lies beyond the count.
    EXPECT_FALSE(list.data(list.index(3), 257).isValid());

    // A click copies the name, empties the password and highlights the row.
    ASSERT_TRUE(settle([&] { return w.child("wifiNetwork:1") != nullptr; }));
    // The view creates its delegates on its own schedule, which is why the row is waited for
    // before it is clicked.
    w.click("wifiNetwork:1");
    EXPECT_EQ(w.get("wifiNetworkName", "text").toString(), "net-1");
    EXPECT_EQ(w.get("wifiPassword", "text").toString(), "");
    EXPECT_TRUE(list.isIndexHighlighted(1));
    w.shot(QStringLiteral("wifi"));
    // Not while the Wi-Fi switch is off.
    w.set("wifiEnabled", "checked", false);
    // The row is looked up again after the switch goes off: it must still exist for the click to
    // be a real attempt, and the name must stay that of row 1.
    ASSERT_TRUE(settle([&] { return w.child("wifiNetwork:0") != nullptr; }));
    w.click("wifiNetwork:0");
    EXPECT_EQ(w.get("wifiNetworkName", "text").toString(), "net-1");
    // -1 stands for no highlighted row.
    list.setHighlightedIndex(-1);
    EXPECT_FALSE(list.isIndexHighlighted(1));
}

TEST_F(SettingsSystemTest, WifiCountIsBoundedAndAScanReplacesOnlyTheList) {
    {
        std::lock_guard<std::mutex> l(book().lock);
        book().wifi = deviceWifi();
        book().wifi.networkCount = 1000; // more than the record holds
        setNetworks(book().scan, 2, "scan-");
        // Overrides the count that setNetworks set and leaves the names in place, so an empty list
        // can come from the count alone.
        book().scan.networkCount = -5;
    }
    WifiSettings &wifi = controller->wifiSettings();
    ScanWifi &list = controller->wifiScanModel();
    UiLog ui(fakeUi.emitted());
    wifi.getWifiSettings();
    // The reported 1000 is cut to the 32 entries the record has room for; row 31 is the last one
    // that may be read.
    ASSERT_TRUE(settle([&] { return list.rowCount() == 32; }));
    EXPECT_TRUE(list.data(list.index(31), 257).isValid());

    // A negative count from a scan shows nothing.
    wifi.wifiScan();
    // The list had 32 rows before, so reaching 0 shows that the scan's result was taken and its -5
    // treated as none.
    ASSERT_TRUE(settle([&] { return list.rowCount() == 0; }));
    {
        std::lock_guard<std::mutex> l(book().lock);
        book().scan.networkCount = 2;
    }
    // The scan runs without the overlay; the list stays empty until it has finished and
    // the fields typed meanwhile stay.
    device->script("wifiScan", {true, VSDK_Result{}, 300});
    // Emptied by hand so that rows seen later can have come from this scan alone.
    list.clearModel();
    // Earlier scans are in the count already, so the wait below looks for one more than this
    // number.
    const int scans = device->callCount("wifiScan");
    wifi.wifiScan();
    wifi.setNetworkTitle(QStringLiteral("typed"));
    // Once the call is counted the device has the request but, with the scripted 300, has not
    // answered yet. That is the moment at which the list must still be empty.
    ASSERT_TRUE(settle([&] { return device->callCount("wifiScan") == scans + 1; }))
        << "the scan is at the device";
    EXPECT_EQ(list.rowCount(), 0);
    ASSERT_TRUE(settle([&] { return list.rowCount() == 2; }));
    EXPECT_EQ(list.data(list.index(0), 257).toString(), "scan-0");
    // The title was typed while the scan was on its way: a scan brings a list of networks and
    // leaves the other fields alone.
    EXPECT_EQ(wifi.networkTitle(), "typed");
    // Both events belong to the full read at the start; the two scans since then added none.
    EXPECT_EQ(ui.events, (QStringList{"uwait:", "close"}));

    // A failed scan after a clear leaves the list empty, and shows nothing.
    fail(device, "wifiScan");
    list.clearModel();
    wifi.wifiScan();
    jobsEnded();
    EXPECT_EQ(list.rowCount(), 0);
    // Still the two events of the first read: a refused scan shows neither an overlay nor a
    // message.
    EXPECT_EQ(ui.events.size(), 2);
}

TEST_F(SettingsSystemTest, WifiWriteSendsNulTerminatedTextsAndRefusesBadAddresses) {
    WifiSettings &wifi = controller->wifiSettings();
    UiLog ui(fakeUi.emitted());
    wifi.setWIFIenable(true);
    wifi.setDHCPenable(false);
    wifi.setWifiIPadress(QStringLiteral("192.168.010.020"));
    wifi.setSubnetMask(QStringLiteral("255.255.255.0"));
    wifi.setDefaultGateway(QStringLiteral("192.168.10.1"));
    // Both texts are longer than their fields of 36 and 128 bytes. One byte is kept for the
    // closing NUL, so 35 and 127 characters remain.
    const QString longName(40, QLatin1Char('n'));
    wifi.setNetworkTitle(longName);
    wifi.setPassword(QString(200, QLatin1Char('p')));
    EXPECT_EQ(wifi.networkTitle(), longName.left(35));
    EXPECT_EQ(wifi.password(), QString(127, QLatin1Char('p')));
    // Shorter texts follow the long ones on purpose: bytes left over from the long name or
    // password would show in the comparison of the whole fields below.
    wifi.setNetworkTitle(QStringLiteral("home"));
    wifi.setPassword(QStringLiteral("pw"));
    wifi.setWifiSettings();
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    EXPECT_EQ(ui.events,
              (QStringList{"uwait:", "close", msg("devices.settings.config.write_config_success")}));
    {
        std::lock_guard<std::mutex> l(book().lock);
        ASSERT_EQ(book().wifiWrites.size(), 1u);
        const VSDK_WifiSettings &sent = book().wifiWrites[0];
        EXPECT_TRUE(sent.enabled);
        EXPECT_FALSE(sent.dhcp);
        // An array initialised from a shorter literal is zero-filled to its end, so the comparison
        // covers the text, its NUL and the unused bytes after it.
        char name[36] = "home";
        EXPECT_EQ(std::memcmp(sent.networkName, name, sizeof name), 0) << "a shorter name clears the rest";
        char password[128] = "pw";
        EXPECT_EQ(std::memcmp(sent.password, password, sizeof password), 0);
        // Address, mask and gateway lie one after the other at offsets 0, 4 and 8; the typed
        // 010.020 must arrive as 10, 20.
        const uint8_t addresses[12] = {192, 168, 10, 20, 255, 255, 255, 0, 192, 168, 10, 1};
        EXPECT_EQ(std::memcmp(sent.address, addresses, 4), 0);
        EXPECT_EQ(std::memcmp(sent.mask, addresses + 4, 4), 0);
        EXPECT_EQ(std::memcmp(sent.gateway, addresses + 8, 4), 0);
    }

    // Refused by the device: the write error only.
    ui.events.clear();
    fail(device, "setWIFIsettings");
    wifi.setWifiSettings();
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    jobsEnded();
    // On a refusal the message comes before the closing, the reverse of a successful write.
    EXPECT_EQ(ui.events, (QStringList{"uwait:", msg("devices.settings.config.write_config_error"), "close"}));

    // A bad address: the message, nothing sent.
    ui.events.clear();
    // With three parts instead of four the text is refused before the device is asked, so no
    // overlay opens either.
    wifi.setSubnetMask(QStringLiteral("255.255.255"));
    wifi.setWifiSettings();
    ASSERT_TRUE(settle([&] { return !ui.events.isEmpty(); }));
    jobsEnded();
    EXPECT_EQ(ui.events, QStringList{msg("devices.settings.config.write_config_error")});
    // The accepted write and the one the device refused; the bad mask added none.
    EXPECT_EQ(device->callCount("setWIFIsettings"), 2);

    // A refused read still refreshes the page.
    ui.events.clear();
    fail(device, "getWIFIsettings");
    QSignalSpy refreshed(&wifi, &WifiSettings::refreshWIFI);
    wifi.getWifiSettings();
    // refreshWIFI comes after a failed read as well, so a page that waits for it is not left
    // hanging.
    ASSERT_TRUE(settle([&] { return refreshed.count() == 1; }));
    EXPECT_EQ(ui.events, (QStringList{"uwait:", msg("devices.settings.config.read_config_error"), "close"}));

    // What the failed read left is not written back: the message, nothing sent, until a
    // read succeeds.
    ui.events.clear();
    // The mask is good again, so the refusal that follows can come from nothing but the failed
    // read.
    wifi.setSubnetMask(QStringLiteral("255.255.255.0"));
    wifi.setWifiSettings();
    ASSERT_TRUE(settle([&] { return !ui.events.isEmpty(); }));
    jobsEnded();
    EXPECT_EQ(ui.events, QStringList{msg("devices.settings.config.write_config_error")});
    EXPECT_EQ(device->callCount("setWIFIsettings"), 2);
    // Both slots were scripted to refuse earlier; each has to accept again before the read and the
    // write can succeed.
    device->script("getWIFIsettings", {true, VSDK_Result{}, 0});
    device->script("setWIFIsettings", {true, VSDK_Result{}, 0});
    wifi.getWifiSettings();
    // One refresh came from the failed read, the second from this one. From here on the settings
    // may be written.
    ASSERT_TRUE(settle([&] { return refreshed.count() == 2; }));
    ui.events.clear();
    wifi.setWifiSettings();
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    EXPECT_EQ(ui.events,
              (QStringList{"uwait:", "close", msg("devices.settings.config.write_config_success")}));
    // The third call is this write; the one made after the failed read did not get to the device.
    EXPECT_EQ(device->callCount("setWIFIsettings"), 3);
}

// --- time ------------------------------------------------------------------------------

TEST_F(SettingsSystemTest, TimeTextsAndRecordFields) {
    // No read has been made, so the texts come from an empty record. Day and month are padded to
    // two digits and the year is not, which gives 00.00.0.
    TimeSettings &t = controller->timeSettings();
    EXPECT_EQ(t.systemDate(), "00.00.0");
    EXPECT_EQ(t.systemTime(), "00:00");
    t.setSystemDate(QStringLiteral("1.2.2025"));
    EXPECT_EQ(t.systemDate(), "01.02.2025");
    // The day is 7, the month is not a number and the year is missing, so both of those become 0.
    t.setSystemDate(QStringLiteral("7.x"));
    EXPECT_EQ(t.systemDate(), "07.00.0") << "missing or non-numeric parts store 0";
    t.setSystemTime(QStringLiteral("9:5"));
    EXPECT_EQ(t.systemTime(), "09:05");
    // Indexes 0 to 2 are kept; anything outside, on either side, falls back to 0.
    for (const auto &c : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 0}, {-1, 0}}) {
        t.setNtpServerName(c.first);
        EXPECT_EQ(t.ntpServerName(), c.second) << c.first;
    }
    t.setTimeZone(33);
    EXPECT_EQ(t.timeZone(), 33);
}

TEST_F(SettingsSystemTest, TimePageReadsShowsTheZoneOfItsCodeAndWritesTheRecord) {
    {
        std::lock_guard<std::mutex> l(book().lock);
        VSDK_TimeSettings &d = book().time;
        d.daylightSaving = 1;
        // The zone code is also the row in the page's list: 18 must show GMT+03:30. The list has
        // 34 rows, for codes 0 to 33.
        d.timeZone = 18;
        d.ntpEnabled = 0;
        d.ntpServer = 2;
        d.deviceTime.year = 2024;
        d.deviceTime.month = 3;
        d.deviceTime.day = 5;
        d.deviceTime.hour = 7;
        d.deviceTime.minute = 8;
        d.deviceTime.second = 9;
    }
    UiLog ui(fakeUi.emitted());
    PageWindow w(*controller, fakeUi.emitted(), QStringLiteral("PageTimeSettings"));
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    // Before the read is in, the page shows the date of an empty record, so the expected date
    // itself is the sign that the values have arrived.
    ASSERT_TRUE(settle([&] { return w.get("timeDate", "text").toString() == "05.03.2024"; }));
    EXPECT_EQ(w.get("timeTime", "text").toString(), "07:08");
    EXPECT_EQ(w.get("timeZone", "currentText").toString(), "GMT+03:30");
    EXPECT_EQ(w.get("timeZone", "count").toInt(), 34);
    EXPECT_EQ(w.get("timeNtpServer", "currentIndex").toInt(), 2);
    EXPECT_TRUE(w.get("timeDst", "checked").toBool());
    // The log hears the overlay through a queued connection: it may come a turn after the page.
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 2; }));
    EXPECT_EQ(ui.events, (QStringList{"uwait:", "close"}));
    // Each code shows its own zone.
    const std::vector<std::pair<int, const char *>> zones = {
        {0, "GMT-12:00"},  {8, "GMT-04:30"},  {14, "GMT"},      {17, "GMT+03:00"},
        {19, "GMT+04:00"}, {23, "GMT+05:45"}, {33, "GMT+13:00"}};
    // Picks rows from both ends and the middle, with half-hour and quarter-hour zones among them,
    // so a row missing or added in the list shifts at least one text.
    for (const auto &z : zones) {
        w.set("timeZone", "currentIndex", z.first);
        EXPECT_EQ(w.get("timeZone", "currentText").toString(), z.second) << z.first;
    }
    w.set("timeZone", "currentIndex", 21);
    w.set("timeDate", "text", QStringLiteral("31.12.2025"));
    w.set("timeTime", "text", QStringLiteral("23:59"));
    w.set("timeDst", "checked", false);
    w.set("timeNtpServer", "currentIndex", 1);
    w.shot(QStringLiteral("time"));
    EXPECT_TRUE(w.get("timeSave", "enabled").toBool());
    ui.events.clear();
    w.click("timeSave");
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    EXPECT_EQ(ui.events,
              (QStringList{"uwait:", "close", msg("devices.settings.config.write_config_success")}));
    {
        std::lock_guard<std::mutex> l(book().lock);
        ASSERT_EQ(book().timeWrites.size(), 1u);
        const VSDK_TimeSettings &s = book().timeWrites[0];
        EXPECT_EQ(s.daylightSaving, 0);
        EXPECT_EQ(s.timeZone, 21);
        EXPECT_EQ(s.ntpEnabled, 0);
        EXPECT_EQ(s.ntpServer, 1);
        // The year is stored low byte first: 0xE9, 0x07 is 0x07E9, or 2025. The page offers hours
        // and minutes, so the 9 seconds are those of the time read from the device.
        const uint8_t when[10] = {0xE9, 0x07, 12, 31, 0, 23, 59, 9, 0, 0}; // seconds kept
        EXPECT_EQ(std::memcmp(&s.deviceTime, when, 10), 0);
    }

    // A date the validator refuses keeps Save off.
    w.set("timeDate", "text", QStringLiteral("32.01.2025"));
    EXPECT_FALSE(w.get("timeSave", "enabled").toBool());

    // Refusals: the read keeps the record, the write shows its error only.
    ui.events.clear();
    fail(device, "GetTimeAndTimeSettings");
    fail(device, "SetTimeAndTimeSettings");
    TimeSettings &t = controller->timeSettings();
    QSignalSpy zone(&t, &TimeSettings::timeZoneChanged);
    t.getTimeSettings();
    // The signal is sent after a refused read too, so it serves as the end of the read. Waiting
    // for it keeps the write below from mixing its events with those of the read.
    ASSERT_TRUE(settle([&] { return zone.count() == 1; }));
    // Still the zone that was picked and saved above, not a cleared record.
    EXPECT_EQ(t.timeZone(), 21);
    t.setTimeSettings();
    // Three events for the read and three for the write, each with its message ahead of the
    // closing.
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 6; }));
    jobsEnded();
    EXPECT_EQ(ui.events, (QStringList{"uwait:", msg("devices.settings.config.read_config_error"), "close",
                                      "uwait:", msg("devices.settings.config.write_config_error"), "close"}));
}

TEST_F(SettingsSystemTest, DetectedZoneRefreshesDateAndTimeOnlyWithoutNtp) {
    TimeSettings &t = controller->timeSettings();
    QSignalSpy zone(&t, &TimeSettings::timeZoneChanged), date(&t, &TimeSettings::systemDateChanged),
        time(&t, &TimeSettings::systemTimeChanged);
    VSDK_SystemTimeInfo now;
    // Asked of the layer directly, as the value that the page's own detection has to match.
    ASSERT_TRUE(VSDK_GetSystemtimeAndTimezone(controller->loginId(), &now));
    t.setNTPenable(true);
    // This call does its work before it returns, so the counts are checked without a wait.
    t.getLocalSystemTime();
    EXPECT_EQ(zone.count(), 1);
    EXPECT_EQ(date.count(), 0);
    EXPECT_EQ(time.count(), 0);
    EXPECT_EQ(t.timeZone(), now.timeZone);
    // The record takes the detected date even with NTP on. What the switch holds back is the pair
    // of date and time signals.
    EXPECT_EQ(t.record().deviceTime.year, now.dateTime.year);
    t.setNTPenable(false);
    t.getLocalSystemTime();
    EXPECT_EQ(zone.count(), 2);
    EXPECT_EQ(date.count(), 1);
    EXPECT_EQ(time.count(), 1);

    // A login the layer does not know: unchanged, signalled all the same.
    t.setTimeZone(99);
    VSDK_logout(controller->loginId(), nullptr);
    t.getLocalSystemTime();
    EXPECT_EQ(t.timeZone(), 99);
    EXPECT_EQ(zone.count(), 3);
}

// --- storage ---------------------------------------------------------------------------

VSDK_StorageDisk disk(int number, int partition, int state, double total = 931.5, double free = 100.25) {
    // The partition argument is stored in kind. reserved gets a value that differs by disk and
    // from the other fields, so it could not pass for one of them if it were shown by mistake.
    VSDK_StorageDisk d;
    d.diskNumber = number;
    d.kind = partition;
    d.reserved = 40 + number;
    d.state = state;
    d.totalSize = total;
    d.freeSize = free;
    return d;
}

TEST_F(SettingsSystemTest, StorageRowsStatusTextsAndOneTickedRow) {
    // The last two entries are the odd ones: a disk number of -1, and a state of 7 that has no
    // text of its own.
    device->setDisks({disk(1, 1, 0), disk(2, 1, 1), disk(3, 2, 2), disk(-1, 1, 0), disk(4, 1, 7)});
    UiLog read(fakeUi.emitted());
    controller->getStorageInfo();
    StorageTableModel &m = controller->storageManager().model();
    ASSERT_TRUE(settle([&] { return m.rowCount() == 5; }));
    ASSERT_TRUE(settle([&] { return read.events.size() == 2; }));
    EXPECT_EQ(read.events, (QStringList{"uwait:", "close"})) << "the device is read behind the wait";
    EXPECT_EQ(m.columnCount(), 5);
    // Roles run from 257, checked, to 262, freeSize. The tests below use the numbers: 258 disk
    // number, 259 kind, 260 status text, 261 total size.
    EXPECT_EQ(m.roleNames().value(257), "checked");
    EXPECT_EQ(m.roleNames().value(262), "freeSize");
    EXPECT_EQ(m.data(m.index(1, 0), 258).toInt(), 2);
    EXPECT_EQ(m.data(m.index(1, 3), 258).toInt(), 2) << "every column alike";
    EXPECT_EQ(m.data(m.index(2, 0), 259).toInt(), 2);
    EXPECT_DOUBLE_EQ(m.data(m.index(0, 0), 261).toDouble(), 931.5);
    EXPECT_DOUBLE_EQ(m.data(m.index(0, 0), 262).toDouble(), 100.25);
    // State 0 reads as ok, 1 as error and 2 as full. Row 3 is ok because a negative disk number
    // gives a row of zeros, state included; the 7 of row 4 counts as an error.
    const char *texts[] = {"devices.settings.storage.status.ok", "devices.settings.storage.status.error",
                           "devices.settings.storage.status.full", "devices.settings.storage.status.ok",
                           "devices.settings.storage.status.error"};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(m.data(m.index(r, 0), 260).toString(), qtTrId(texts[r])) << r;
    EXPECT_EQ(m.data(m.index(3, 0), 258).toInt(), 0) << "a negative disk number gives a row of zeros";
    EXPECT_DOUBLE_EQ(m.data(m.index(3, 0), 261).toDouble(), 0);
    EXPECT_FALSE(m.data(m.index(0, 0), 263).isValid());

    QSignalSpy any(&m, &StorageTableModel::anySelected);
    // Returns the values signalled since the last call and empties the spy, so each check sees the
    // effect of its own steps.
    auto flags = [&] {
        QList<bool> out;
        for (const auto &a : any)
            out << a[0].toBool();
        any.clear();
        return out;
    };
    m.selectStorage(0, true);
    m.selectStorage(1, true);
    // Each tick signals twice, first false as the old selection is cleared and then true for the
    // new row. Two ticks therefore give false, true, false, true.
    EXPECT_EQ(flags(), (QList<bool>{false, true, false, true}));
    EXPECT_EQ(m.getSelectedStorageIndex(), 1);
    EXPECT_FALSE(m.data(m.index(0, 0), 257).toBool());
    m.selectStorage(1, false);
    EXPECT_EQ(flags(), (QList<bool>{false, false}));
    // Five rows are numbered 0 to 4, so 5 and -1 are both out of range: no signal is sent and the
    // selection stays as it was.
    m.selectStorage(5, true);
    m.selectStorage(-1, true);
    EXPECT_TRUE(flags().isEmpty());
    EXPECT_EQ(m.getSelectedStorageIndex(), -1);
    // setData ticks a row without clearing the others, unlike selectStorage. With rows 0 and 2
    // both ticked there is no single selection, and the index is -1.
    EXPECT_TRUE(m.setData(m.index(0, 0), true, 257));
    EXPECT_TRUE(m.setData(m.index(2, 0), true, 257));
    // Disk number and the like can't be edited through the model, so a role other than 257 is
    // refused.
    EXPECT_FALSE(m.setData(m.index(2, 0), true, 258));
    EXPECT_EQ(m.getSelectedStorageIndex(), -1) << "two ticked rows";

    // A list that comes back after the device's settings were opened anew is not shown;
    // its wait closes all the same.
    device->setDisks({disk(9, 1, 0)});
    UiLog late(fakeUi.emitted());
    controller->getStorageInfo();
    // The login is the same one, so a late answer can't be recognised by its login id: opening the
    // settings anew is enough to make it stale.
    controller->initDeviceSettings(controller->loginId());
    ASSERT_TRUE(settle([&] { return late.events.contains("close"); }));
    // The device was asked a second time, so the unchanged rows mean that the answer was dropped,
    // not that no read took place.
    EXPECT_EQ(device->callCount("getStorageInfo"), 2);
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.data(m.index(0, 0), 258).toInt(), 1);

    // A failed read keeps the rows.
    fail(device, "getStorageInfo");
    // Called on the manager itself, the read runs before it returns and its result is the return
    // value; no wait is needed.
    EXPECT_FALSE(controller->storageManager().getStorageInfo(controller->loginId()));
    EXPECT_EQ(m.rowCount(), 5);
}

TEST_F(SettingsSystemTest, StoragePageFormatsTheTickedDiskAndReadsTheListAgain) {
    // Long enough to be measured below; TearDown sets it back.
    Utils::setFormatSettleWaitMs(300);
    device->setDisks({disk(1, 1, 0), disk(2, 1, 2)});
    PageWindow w(*controller, fakeUi.emitted(), QStringLiteral("PageStorageManagement"));
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    ASSERT_TRUE(settle([&] { return w.child("storageTick:1") != nullptr; }));
    EXPECT_EQ(w.get("storageStatus:1", "text").toString(), qtTrId("devices.settings.storage.status.full"));
    EXPECT_EQ(device->callCount("getStorageInfo"), 1);
    // The box ticks the row; the button follows the selection.
    EXPECT_FALSE(w.get("storageFormat", "enabled").toBool());
    w.set("storageTick:1", "checked", true);
    // Setting checked from code does not emit toggled, which Qt Quick Controls keeps for a user's
    // action. The signal is sent by hand, as the page acts on it.
    QMetaObject::invokeMethod(w.child("storageTick:1"), "toggled");
    EXPECT_EQ(controller->storageManager().model().getSelectedStorageIndex(), 1);
    EXPECT_TRUE(w.get("storageFormat", "enabled").toBool());
    w.shot(QStringLiteral("storage"));

    UiLog ui(fakeUi.emitted());
    QSignalSpy formatted(&controller->storageManager(), &StorageManager::storageFormated);
    QElapsedTimer clock;
    // Started before the click, so that the whole settle wait falls inside the measured time.
    clock.start();
    w.click("storageFormat");
    // The tick is cleared as soon as the format starts, which also turns the button off and keeps
    // a second click from starting another one.
    EXPECT_EQ(controller->storageManager().model().getSelectedStorageIndex(), -1);
    EXPECT_FALSE(w.get("storageTick:1", "checked").toBool());
    EXPECT_FALSE(w.get("storageFormat", "enabled").toBool());
    ASSERT_TRUE(settle([&] { return formatted.count() == 1; }));
    EXPECT_GE(clock.elapsed(), 300) << "the overlay stays after the device's answer";
    {
        std::lock_guard<std::mutex> l(book().lock);
        // Row 1 holds disk number 2, so the 1 that was sent shows that the position goes to the
        // device and not the number.
        EXPECT_EQ(book().formats, std::vector<int>{1}) << "the list position, kept after the untick";
    }
    ASSERT_TRUE(settle([&] { return device->callCount("getStorageInfo") == 2; }))
        << "the page read the list again";
    // The format's wait, then the read's own.
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 4; })) << ui.events.join('|').toStdString();
    EXPECT_EQ(ui.events, (QStringList{"uwait:" + qtTrId("devices.settings.storage.formatting"), "close",
                                      "uwait:", "close"}));

    // Nothing ticked: nothing starts. A refused format: the error after the overlay.
    EXPECT_FALSE(controller->storageManager().formatStorage());
    // The log was left running from the first format, so it is emptied to hold the events of the
    // refused one alone.
    ui.events.clear();
    fail(device, "formatStorage");
    // The rows are ticked through the model here; after the first format nothing is selected, and
    // formatStorage() would return false.
    controller->storageManager().model().selectStorage(0, true);
    ASSERT_TRUE(controller->storageManager().formatStorage());
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    jobsEnded();
    EXPECT_EQ(ui.events, (QStringList{"uwait:" + qtTrId("devices.settings.storage.formatting"), "close",
                                      msg("devices.settings.storage.status.error")}));
    // Still the one signal of the first format: a refused one does not send storageFormated.
    EXPECT_EQ(formatted.count(), 1);
}

} // namespace
