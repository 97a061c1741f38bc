// The wizard's preview window in the real client under Xvfb: the LAN search of a test
// network namespace finds a fake ZV recorder, the typed pair logs in, and the row's
// preview plays four channels of the device's clip into a 2 by 2 grid of views.
#include "client_pages_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using clientpages::ClientPages;
using clientpages::zvFake;

TEST_F(ClientPages, WizardPreviewPlaysTheRecordersFourChannels) {
    // The recorder answers the search from the device's namespace and names an address on
    // the loopback of the client's namespace, where its fake ZV side listens.
    const std::string deviceIp = "127.0.0.1";
    if (!runInLab(
            "wizard-preview", {"--device-ip", QString::fromStdString(deviceIp), "--zv-fake", zvFake()},
            R"([{"mac": "aa:00:00:00:00:07", "ip": ")" + deviceIp +
                R"(", "fields": {"DEVICE_CONFIG": {"DEVICE_TYPE": 1, "DEVICE_MODEL": "NVR-007", "FIRMWARE_BOARD": "B1", "FIRMWARE_MODULES": "M2", "FIRMWARE_STAMP": "S3", "FIRMWARE_DATE": "2024-05-17"}, "SUPPORTED_SDK": [{"UDID": 7, "DATA": {"PORT": 9988}}]}}])"))
        return;
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-wizard-preview");
    EXPECT_EQ(r["status"].toString(), "Ready");
    EXPECT_EQ(r["views"].toInt(), 4) << "a recorder's 2 by 2 grid";
    // Channels 0 to 3, each on the second stream.
    EXPECT_EQ(r["preview_requests"].toArray(),
              (QJsonArray{QJsonArray{0, 1}, QJsonArray{1, 1}, QJsonArray{2, 1}, QJsonArray{3, 1}}));
    const QJsonArray diffs = r["view_diffs"].toArray();
    const QJsonArray contrast = r["view_contrast"].toArray();
    ASSERT_EQ(diffs.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(diffs[i].toDouble(99), 12.0) << "view " << i << " shows the clip";
        EXPECT_GT(contrast[i].toDouble(), 20.0) << "view " << i << " is not blank";
    }
    EXPECT_EQ(r["preview_opens"].toInt(), 4) << "closing the window starts nothing new";
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(shots + "/wizard-preview.png"));
}

} // namespace
