/*
 * Runs the client through a Python script under a virtual X display and judges the whole session
 * afterwards from one JSON object that the script prints to standard output.
 */
#include "client_pages_support.h"
#include "test_app.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The real client under Xvfb: main window up (screenshot not blank), two restarts
// through exit code -100, a clean end with 0, the log file kept across runs and
// the configuration saved.
TEST(ClientWindow, StartsRestartsAndShutsDown) {
    // Declared before the process object, so it is destroyed after it: the home directory and the
    // screenshot path outlive the run.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString shot = work.filePath("main-window.png");
    QProcess run;
    // Standard error goes straight to the test's own, which leaves only standard output to be
    // searched for the result.
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start("xvfb-run", clientpages::xvfbRunArgs("-screen 0 1280x800x24") +
                              QStringList{qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                                          appTestDir() + "/Pages/run_client.py", velmoranBin(),
                                          work.filePath("home"), shot});
    ASSERT_TRUE(run.waitForStarted(10000));
    if (!run.waitForFinished(150000)) {
        run.kill();
        run.waitForFinished(5000);
        FAIL() << "client run did not end";
    }
    const QByteArray out = run.readAllStandardOutput();
    QJsonObject result;
    // The last line starting with a brace wins; if it does not parse, the result is empty and the
    // assertion below stops the test.
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith('{'))
            result = QJsonDocument::fromJson(line).object();
    ASSERT_FALSE(result.isEmpty()) << out.toStdString();
    // The default of -999 keeps a missing exit code from passing as 0.
    EXPECT_EQ(result["exit"].toInt(-999), 0);
    EXPECT_EQ(result["shown"].toInt(), 3);
    EXPECT_GT(result["colors"].toInt(), 8) << "the screenshot shows a drawn window";
    // One start plus two restarts gives 3; a log truncated at each start would hold only 1.
    EXPECT_EQ(result["log_started"].toInt(), 3);
    EXPECT_EQ(result["log_terminated"].toInt(), 3);
    EXPECT_EQ(result["log_res0"].toInt(), 1);
    EXPECT_TRUE(result["config_saved"].toBool());
    // "HH:mm:ss.zzz [thread] function() message"
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d+\\] .*\\(\\) Application started$")
                    .match(result["log_sample"].toString())
                    .hasMatch())
        << result["log_sample"].toString().toStdString();
}

} // namespace
