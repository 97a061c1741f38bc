// The network, time, storage and log pages of the settings in the real client under
// Xvfb (run_settings_device.py), against the fake ZV recorder on the loopback of a test
// network namespace: what a page shows is what the recorder served, and what a save
// writes is what was typed, every byte the page does not edit sent back as served.
#include "client_pages_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using clientpages::ClientPages;
using clientpages::strings;
using clientpages::zvFake;

TEST_F(ClientPages, SettingsNetworkTimeStorageAndLogSaveReachTheRecorderFieldByField) {
    if (!runInLab("settings-device", {"--zv-fake", zvFake()}))
        return;
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-settings-device");
    const QString written = QStringLiteral("The settings were written");

    // Network: the served record shown, DHCP switched off and five addresses typed; the
    // save sends the DHCP state and then the addresses, nothing else of the record changed.
    EXPECT_EQ(r["net_shown"].toObject(), (QJsonObject{{"ip", "127.0.0.1"},
                                                      {"mask", "255.0.0.0"},
                                                      {"gateway", "127.0.0.254"},
                                                      {"dns1", "127.0.0.53"},
                                                      {"dns2", "127.0.0.54"}}));
    EXPECT_TRUE(r["net_dhcp_shown"].toBool());
    EXPECT_EQ(r["net_message"].toString(), written);
    EXPECT_GE(r["net_writes"].toInt(), 2) << "the DHCP state, then the addresses";
    EXPECT_EQ(r["net_written"].toObject(), (QJsonObject{{"ip", "10.20.30.40"},
                                                        {"mask", "255.255.252.0"},
                                                        {"gateway", "10.20.28.1"},
                                                        {"dns1", "9.9.9.9"},
                                                        {"dns2", "1.0.0.1"},
                                                        {"mode", 2}}));
    EXPECT_TRUE(r["net_same_size"].toBool());
    EXPECT_EQ(r["net_other_bytes_changed"].toArray(), QJsonArray());

    // Time: 31.12.2025 23:58 shown; 05.03.2024 07:08 with daylight saving written, the
    // zone and NTP as read.
    const QStringList shown = strings(r["time_shown"]);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"31.12.2025", "23:58"}));
    EXPECT_EQ(r["time_message"].toString(), written);
    EXPECT_EQ(r["time_writes"].toInt(), 1);
    const QJsonObject t = r["time_written"].toObject();
    EXPECT_EQ(t["year"].toInt() % 2000, 24);
    EXPECT_EQ(t["month"].toInt(), 3);
    EXPECT_EQ(t["day"].toInt(), 5);
    EXPECT_EQ(t["hour"].toInt(), 7);
    EXPECT_EQ(t["minute"].toInt(), 8);
    EXPECT_EQ(t["dst"].toInt(), 1);
    EXPECT_EQ(t["use_ntp"].toInt(-1), 0);
    EXPECT_EQ(t["zone"].toInt(), 15) << "the zone as the recorder served it";
    EXPECT_TRUE(r["time_same_size"].toBool());

    // Storage: two disks listed; the second ticked is the one formatted.
    EXPECT_EQ(r["disks_shown"].toInt(), 2);
    EXPECT_EQ(r["format_masks"].toArray(), QJsonArray{2}) << "disk 1 alone";

    // The saved log: newest first, four ";"-separated fields a line, the time in the
    // file's own fixed form.
    const QStringList lines = strings(r["log_file"]);
    ASSERT_GE(lines.size(), 3) << lines.join("|").toStdString();
    for (int i = 0; i < 3; ++i) {
        const QStringList fields = lines[i].trimmed().split(';');
        ASSERT_EQ(fields.size(), 4) << lines[i].toStdString();
        EXPECT_EQ(fields[0], QString("0%1.01.2026 07:08:09").arg(7 - i)) << lines[i].toStdString();
        EXPECT_EQ(fields.mid(1),
                  (QStringList{"CONFIG", (QStringList{"third", "second", "first"})[i], "SYSTEM_SETUP"}))
            << lines[i].toStdString();
    }
    // The GUI thread's stalls while the pages read and write: none of them waits on the
    // recorder there.
    RecordProperty("stalls_ms",
                   QJsonDocument(r["stalls"].toArray()).toJson(QJsonDocument::Compact).toStdString());
    clientpages::expectStallsUnder(r["stalls"], "on the network, time, storage or log page");
    EXPECT_FALSE(r["password_in_log"].toBool());
    for (const char *shot :
         {"settings-network.png", "settings-time.png", "settings-storage.png", "settings-logs-saved.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1Char('/') + QLatin1String(shot))) << shot;
}

} // namespace

namespace {

// The Wi-Fi page of a Morvik IP camera (run_settings_wifi.py): what the camera holds is
// shown with the networks it sees; a search lists them again, a click takes one's name,
// and the save writes the Wi-Fi record with the typed values and every other field as
// the camera gave it, then the Wi-Fi interface's DHCP flag, the other interfaces
// untouched.
TEST_F(ClientPages, SettingsWifiSaveReachesTheCameraFieldByField) {
    if (!runInLab("settings-wifi", {}))
        return;
    EXPECT_EQ(r["shown"].toObject(),
              (QJsonObject{
                  {"ip", "10.0.0.5"}, {"mask", "255.255.0.0"}, {"gateway", "10.0.0.1"}, {"name", "home"}}));
    EXPECT_EQ(r["shown_on"].toArray(), (QJsonArray{true, true})) << "Wi-Fi on, its DHCP on";
    EXPECT_EQ(strings(r["networks"]), (QStringList{"Office", "Cafe", "Depot"}));
    EXPECT_EQ(strings(r["networks_again"]), (QStringList{"Office", "Cafe", "Depot"}));
    EXPECT_GE(r["scans"].toInt(), 2) << "the read's list and the search's";
    EXPECT_EQ(r["message"].toString(), "The settings were written");

    const QJsonArray wifi = r["wifi_writes"].toArray();
    ASSERT_EQ(wifi.size(), 1) << QJsonDocument(wifi).toJson().toStdString();
    EXPECT_EQ(wifi[0].toObject(), (QJsonObject{{"channel_arg", -1},
                                               {"size", 284},
                                               {"enable", 1},
                                               {"ssid", "Depot"},
                                               {"padding", QJsonArray{0, 0, 0}},
                                               {"wifi_channel", 6},
                                               {"net_type", "Infra"},
                                               {"encryption", "AES"},
                                               {"auth", "WPA2PSK"},
                                               {"key_type", 1},
                                               {"password_sent", true},
                                               {"ip", "192.168.50.20"},
                                               {"mask", "255.255.255.0"},
                                               {"gateway", "192.168.50.1"}}))
        << QJsonDocument(wifi[0].toObject()).toJson().toStdString();
    const QJsonArray dhcp = r["dhcp_writes"].toArray();
    ASSERT_EQ(dhcp.size(), 1) << QJsonDocument(dhcp).toJson().toStdString();
    EXPECT_EQ(dhcp[0].toObject(),
              (QJsonObject{
                  {"channel_arg", -1},
                  {"size", 165},
                  {"entries", QJsonArray{QJsonArray{0, "eth0"}, QJsonArray{1, "eth1"}, QJsonArray{0, "wlan0"},
                                         QJsonArray{0, "ppp0"}, QJsonArray{1, "usb0"}}}}))
        << QJsonDocument(dhcp[0].toObject()).toJson().toStdString();
    clientpages::expectStallsUnder(r["stalls"], "on the Wi-Fi page");
    EXPECT_FALSE(r["password_in_log"].toBool());
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-settings-wifi/");
    for (const char *shot : {"settings-wifi.png", "settings-wifi-typed.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1String(shot))) << shot;
}

} // namespace

namespace {

// The firmware page's automatic upgrade (run_settings_firmware.py): the fake firmware
// server names a newer bundle for the camera, the page fetches it once into the
// firmware cache (the bundle as served), the camera receives the image it holds whole,
// and the end of the upgrade shows its message.
TEST_F(ClientPages, SettingsFirmwareUpgradeFetchesTheBundleAndTheCameraReceivesItsImage) {
    if (!runInLab("settings-firmware", {"--zv-fake", zvFake()}))
        return;
    EXPECT_EQ(r["message"].toString(), "Firmware upgrade complete");
    const QJsonObject server = r["firmware_server"].toObject();
    EXPECT_EQ(server["queries"].toArray().size(), 1) << QJsonDocument(server).toJson().toStdString();
    EXPECT_EQ(strings(server["downloads"]), QStringList{"/fw/IPC62.B1.S3.20240630V2.0.1.bin"});
    ASSERT_EQ(strings(r["cached"]).size(), 1);
    EXPECT_TRUE(strings(r["cached"])[0].endsWith(
        "/Rigsmith/Firmwares/IPC62.B1.S3.20240630V2/IPC62.B1.S3.20240630V2.vbi"))
        << strings(r["cached"])[0].toStdString();
    EXPECT_EQ(strings(r["cached_md5"]), QStringList{r["bundle_md5"].toString()});
    const QJsonArray upgrades = r["upgrades"].toArray();
    ASSERT_EQ(upgrades.size(), 1) << QJsonDocument(upgrades).toJson().toStdString();
    EXPECT_EQ(upgrades[0].toObject()["received"].toInt(), r["image_size"].toInt());
    EXPECT_EQ(upgrades[0].toObject()["sha1"].toString(), r["image_sha1"].toString());
    RecordProperty("stalls_ms",
                   QJsonDocument(r["stalls"].toArray()).toJson(QJsonDocument::Compact).toStdString());
    clientpages::expectStallsUnder(r["stalls"], "during the upgrade");
    EXPECT_FALSE(r["password_in_log"].toBool());
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-settings-firmware/");
    for (const char *shot : {"settings-firmware.png", "settings-firmware-done.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1String(shot))) << shot;
}

// The automatic upgrade while the firmware server takes the question and never answers
// (run_settings_firmware.py): the wait covers the page, the GUI thread does not stall
// meanwhile, and once the client's (shortened) time-out has passed the user is told the
// service cannot be reached; nothing is downloaded or sent to the camera.
TEST_F(ClientPages, SettingsFirmwareSilentServerKeepsTheGuiResponsiveAndSaysSo) {
    if (!runInLab("settings-firmware-silent", {"--zv-fake", zvFake()}))
        return;
    EXPECT_TRUE(r["waiting"].toString().startsWith("Downloading")) << r["waiting"].toString().toStdString();
    EXPECT_EQ(r["message"].toString(), "The firmware server cannot be reached");
    const int timeout = r["timeout_ms"].toInt();
    EXPECT_GE(r["answer_after_ms"].toInt(), timeout / 2) << "the question was held, not refused";
    EXPECT_LT(r["answer_after_ms"].toInt(), 4 * timeout);
    const QJsonObject server = r["firmware_server"].toObject();
    EXPECT_EQ(server["queries"].toArray().size(), 1) << QJsonDocument(server).toJson().toStdString();
    EXPECT_TRUE(server["downloads"].toArray().isEmpty());
    EXPECT_EQ(r["upgrades"].toInt(), 0);
    EXPECT_TRUE(r["button_after"].toBool()) << "the page can ask again";
    RecordProperty("stalls_ms",
                   QJsonDocument(r["stalls"].toArray()).toJson(QJsonDocument::Compact).toStdString());
    clientpages::expectStallsUnder(r["stalls"], "while the server was silent");
    EXPECT_FALSE(r["password_in_log"].toBool());
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-settings-firmware-silent/");
    for (const char *shot : {"settings-firmware-waiting.png", "settings-firmware-silent.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1String(shot))) << shot;
}

} // namespace
