// The recording, motion and log pages of the real client under Xvfb against the fake
// ZV recorder, driven with pointer events by run_settings_pages.py.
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

using searchtest::NetnsLab;

// Starts the page driver under a virtual display and hands back its JSON summary. An empty object
// stands for a driver that did not start, did not end in time or printed no usable summary, so the
// caller has to test for empty before it reads any key.
QJsonObject runSettingsPages(const QString &work, const QString &netns, const QString &shots) {
    QProcess run;
    // Only standard error is forwarded: it shows up in the test's own output, while standard
    // output stays readable here for the summary.
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -a xvfb-run picks a free display number itself, so runs side by side do not collide.
    run.start("xvfb-run", QStringList{"-a", "-s", "-screen 0 1280x800x24",
                                      qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                                      appTestDir() + "/run_settings_pages.py", velmoranBin(), work + "/home", shots,
                                      "--netns", netns, "--zv-fake",
                                      appTestDir() + "/../../zvnet/tests/fake/zv_backend_device.py"});
    if (!run.waitForStarted(10000))
        return {};
    // After 150 seconds the run is killed, then waited for, so that QProcess is not destroyed with
    // its child still running.
    if (!run.waitForFinished(150000)) {
        run.kill();
        run.waitForFinished(5000);
        return {};
    }
    QJsonObject result;
    // Other output is skipped and the last line that begins with a brace wins, even over an
    // earlier one that parsed.
    for (const QByteArray &line : run.readAllStandardOutput().split('\n'))
        if (line.startsWith('{'))
            result = QJsonDocument::fromJson(line).object();
    return result;
}

TEST(ClientSettingsPages, RecordingMotionAndLogPagesReadAndWriteTheRecorder) {
    std::string why;
    std::unique_ptr<NetnsLab> lab = NetnsLab::create(1, &why);
    if (!lab)
        GTEST_SKIP() << "skipped: " << why;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString shots = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-settings-pages");
    // Screenshots of an earlier run go first; otherwise the existence checks at the end could pass
    // on old files.
    QDir(shots).removeRecursively();
    const QJsonObject r = runSettingsPages(work.path(), QString::fromStdString(lab->clientNs()), shots);
    ASSERT_FALSE(r.isEmpty()) << "no summary from the page driver";
    ASSERT_FALSE(r.contains("failed")) << r["failed"].toString().toStdString() << "\n"
                                       << QJsonDocument(r).toJson().toStdString();
    // The default of -999 makes a missing exit code fail, where a plain toInt() would read it as
    // 0.
    EXPECT_EQ(r["exit"].toInt(-999), 0);
    // The log newest first, in the locale's own time text (C under the driver).
    const QJsonArray times = r["log_times"].toArray();
    ASSERT_EQ(times.size(), 3);
    EXPECT_TRUE(times[0].toString().contains("Jan  7")) << times[0].toString().toStdString();
    EXPECT_TRUE(times[2].toString().contains("Jan  5")) << times[2].toString().toStdString();
    EXPECT_TRUE(r["log_save_enabled"].toBool());
    EXPECT_EQ(r["record_channels"].toArray(), (QJsonArray{"Channel 1", "Channel 2", "All cameras"}));
    EXPECT_EQ(r["record_saved"].toString(), "The settings were written");
    EXPECT_GE(r["record_writes"].toInt(), 1);
    EXPECT_EQ(r["motion_saved"].toString(), "The settings were written");
    // Channel 0 with the e-mail notice switched on, channel 1 as read.
    EXPECT_EQ(r["motion_writes"].toArray(), (QJsonArray{QJsonArray{2, 1, 1}, QJsonArray{3, 0, 0}}));
    EXPECT_FALSE(r["password_in_log"].toBool());
    for (const char *shot : {"settings-logs.png", "settings-recording.png", "settings-motion-grid.png",
                             "settings-motion.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1Char('/') + QLatin1String(shot))) << shot;
}

} // namespace
