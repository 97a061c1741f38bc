/*
 * Runs the real client on a virtual display through a Python driver and judges it by the JSON
 * summary on the driver's standard output and by two screenshots. Both the client's home and the
 * screenshots lie in one temporary directory, so nothing saved by an earlier run can reach the
 * tree. The checks on the summary come only after the driver has ended.
 */
#include "test_app.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The device tree in the real client under Xvfb: a folder and a device added with the
// pointer appear in the tree, are saved, and are there again after a restart.
TEST(DeviceTreeClient, AddedItemsSurviveARestart) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString shot1 = work.filePath("tree-added.png");
    const QString shot2 = work.filePath("tree-restarted.png");
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24",
                           qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                           appTestDir() + "/run_client_tree.py", velmoranBin(), work.filePath("home"), shot1,
                           shot2});
    ASSERT_TRUE(run.waitForStarted(10000));
    if (!run.waitForFinished(150000)) {
        run.kill();
        run.waitForFinished(5000);
        FAIL() << "client run did not end";
    }
    const QByteArray out = run.readAllStandardOutput();
    QJsonObject result;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith('{'))
            result = QJsonDocument::fromJson(line).object();
    ASSERT_FALSE(result.isEmpty()) << out.toStdString();
    EXPECT_EQ(result["exit"].toInt(-999), 0);
    EXPECT_TRUE(result["shown_first"].toBool());
    EXPECT_EQ(result["buttons"].toInt(), 2);
    EXPECT_EQ(result["folder_added"].toInt(), 1);
    EXPECT_EQ(result["device_added"].toInt(), 1);
    const QJsonArray trees = result["trees"].toArray();
    // The size is asserted before indexing: the first tree has to be empty, the second has to hold
    // both added items.
    ASSERT_EQ(trees.size(), 2);
    EXPECT_EQ(trees[0].toString(), QString());
    EXPECT_EQ(trees[1].toString(), QStringLiteral("Folder 1|Camera 2"));
    EXPECT_TRUE(QFile::exists(shot1));
    EXPECT_TRUE(QFile::exists(shot2));
    // The temporary directory is deleted with the test, so a wanted screenshot is copied out;
    // QFile::copy does not overwrite, hence the remove before it.
    const QString keep = qEnvironmentVariable("VELMORAN_SCREENSHOT_OUT");
    if (!keep.isEmpty()) {
        QFile::remove(keep + ".tree.png");
        QFile::copy(shot2, keep + ".tree.png");
    }
}

} // namespace
