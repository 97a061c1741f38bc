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
    const QString shots = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-settings-device");
    const QString written = QStringLiteral("The settings were written");

    // Network: the served record shown, DHCP switched off and five addresses typed; the
    // save sends the DHCP state and then the addresses, nothing else of the record changed.
    EXPECT_EQ(r["net_shown"].toObject(), (QJsonObject{{"ip", "127.0.0.1"}, {"mask", "255.0.0.0"},
                                                      {"gateway", "127.0.0.254"}, {"dns1", "127.0.0.53"},
                                                      {"dns2", "127.0.0.54"}}));
    EXPECT_TRUE(r["net_dhcp_shown"].toBool());
    EXPECT_EQ(r["net_message"].toString(), written);
    EXPECT_GE(r["net_writes"].toInt(), 2) << "the DHCP state, then the addresses";
    EXPECT_EQ(r["net_written"].toObject(), (QJsonObject{{"ip", "10.20.30.40"}, {"mask", "255.255.252.0"},
                                                        {"gateway", "10.20.28.1"}, {"dns1", "9.9.9.9"},
                                                        {"dns2", "1.0.0.1"}, {"mode", 2}}));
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
        EXPECT_EQ(fields.mid(1), (QStringList{"CONFIG", (QStringList{"third", "second", "first"})[i], "SYSTEM_SETUP"}))
            << lines[i].toStdString();
    }
    // The GUI thread's stalls while the pages read and write, kept with the result: the
    // network, time and storage pages still read the device on the GUI thread, so they
    // are not bounded here until those reads move off it.
    RecordProperty("stalls_ms", QJsonDocument(r["stalls"].toArray()).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_FALSE(r["password_in_log"].toBool());
    for (const char *shot : {"settings-network.png", "settings-time.png", "settings-storage.png",
                             "settings-logs-saved.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1Char('/') + QLatin1String(shot))) << shot;
}

} // namespace
