// The wizard's preview window in the real client under Xvfb: the LAN search of a test
// network namespace finds a fake ZV recorder, the typed pair logs in, and the row's
// preview plays four channels of the device's clip into a 2 by 2 grid of views.
#include "lab.h"
#include "test_app.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using searchtest::FakeDevice;
using searchtest::NetnsLab;

TEST(ClientPages, WizardPreviewPlaysTheRecordersFourChannels) {
    std::string why;
    std::unique_ptr<NetnsLab> lab = NetnsLab::create(1, &why);
    if (!lab)
        GTEST_SKIP() << "skipped: " << why;
    // The recorder answers the search from the device's namespace and names an address on
    // the loopback of the client's namespace, where its fake ZV side listens.
    const std::string deviceIp = "127.0.0.1";
    FakeDevice search;
    ASSERT_TRUE(search.start(lab->deviceNs(),
                             R"([{"mac": "aa:00:00:00:00:07", "ip": ")" + deviceIp +
                                 R"(", "fields": {"DEVICE_CONFIG": {"DEVICE_TYPE": 1, "DEVICE_MODEL": "NVR-007", "FIRMWARE_BOARD": "B1", "FIRMWARE_MODULES": "M2", "FIRMWARE_STAMP": "S3", "FIRMWARE_DATE": "2024-05-17"}, "SUPPORTED_SDK": [{"UDID": 7, "DATA": {"PORT": 9988}}]}}])",
                             {"--lifetime", "120"}, &why))
        << why;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString shots = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-wizard-preview");
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start("xvfb-run",
              QStringList{"-a", "-s", "-screen 0 1280x800x24", qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                          appTestDir() + "/run_client_pages.py", "wizard-preview", velmoranBin(), work.path() + "/home",
                          shots, "--netns", QString::fromStdString(lab->clientNs()), "--device-ip", QString::fromStdString(deviceIp),
                          "--zv-fake", appTestDir() + "/../../zvnet/tests/fake/zv_backend_device.py"});
    ASSERT_TRUE(run.waitForStarted(10000));
    if (!run.waitForFinished(150000)) {
        run.kill();
        run.waitForFinished(5000);
        FAIL() << "the page driver did not end";
    }
    QJsonObject r;
    for (const QByteArray &line : run.readAllStandardOutput().split('\n'))
        if (line.startsWith('{'))
            r = QJsonDocument::fromJson(line).object();
    ASSERT_FALSE(r.isEmpty()) << "no summary from the page driver";
    ASSERT_FALSE(r.contains("failed")) << r["failed"].toString().toStdString() << "\n"
                                       << QJsonDocument(r).toJson().toStdString();
    EXPECT_EQ(r["exit"].toInt(-999), 0);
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
