#include "client_pages_support.h"
#include "test_app.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The real client under Xvfb through run_start_notices.py: what its start tells the user,
// with what is left on disk after each run. Screenshots in artefacts/start-notices-<scenario>.
class StartNoticesPage : public ::testing::Test {
protected:
    QJsonObject runScenario(const QString &scenario) {
        EXPECT_TRUE(work.isValid());
        const QString shots =
            QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/start-notices-") + scenario;
        QDir(shots).removeRecursively();
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start("xvfb-run", clientpages::xvfbRunArgs("-screen 0 1280x800x24 -nocursor") +
                                  QStringList{qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                                              appTestDir() + "/Pages/run_start_notices.py", scenario,
                                              velmoranBin(), work.filePath("home"), shots});
        return clientpages::driverSummary(run);
    }
    static std::string text(const QJsonValue &v) {
        return v.isObject() ? QJsonDocument(v.toObject()).toJson().toStdString()
                            : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
    }

    QTemporaryDir work;
};

// A key file others can read, and a config.dat that is no configuration.
TEST_F(StartNoticesPage, KeyModeAndUnreadableFileAreExplainedAndNothingIsLost) {
    const QJsonObject r = runScenario("config");
    ASSERT_FALSE(r.isEmpty()) << "no summary from the driver";
    const std::string all = text(r);
    ASSERT_FALSE(r.contains("failed")) << r.value("failed").toString().toStdString() << "\n" << all;

    const QJsonObject first = r["first"].toObject(), open = r["key-open"].toObject(),
                      mended = r["key-mended"].toObject(), unreadable = r["unreadable"].toObject(),
                      again = r["again"].toObject();
    for (const QJsonObject &one : {first, open, mended, unreadable, again})
        EXPECT_EQ(one["exit"].toInt(-999), 0) << all;
    EXPECT_EQ(first["key_mode"].toInt(), 0600);
    EXPECT_EQ(first["config_mode"].toInt(), 0600);
    EXPECT_TRUE(first["messages"].toArray().isEmpty()) << all;

    // The key others can read: named with its mode and the mend; no copy, and the file
    // the key sealed is left as it was (no save could seal it anew).
    const QString key = r["key"].toString();
    const QString keyText = open["text"].toString();
    EXPECT_TRUE(keyText.contains(key) && keyText.contains("mode 0644") &&
                keyText.contains("chmod 600 " + key))
        << keyText.toStdString();
    EXPECT_EQ(open["messages"].toArray().size(), 1) << all;
    EXPECT_TRUE(open["config_unchanged"].toBool());
    EXPECT_TRUE(open["beside"].toArray().isEmpty()) << all;
    EXPECT_EQ(open["key_mode"].toInt(), 0644) << "the client does not change the user's file";
    // Long, with paths: the text and its button inside the message's frame.
    for (const QJsonObject &shown : {open, unreadable})
        EXPECT_EQ(text(shown["framed"]), "[true,true]");

    // Mended: the sealed file reads again, quietly.
    EXPECT_TRUE(mended["messages"].toArray().isEmpty()) << all;
    EXPECT_TRUE(mended["beside"].toArray().isEmpty()) << all;

    // No configuration at all: kept once under a new name, private, byte for byte, and
    // the message says where.
    ASSERT_EQ(unreadable["beside"].toArray().size(), 1) << all;
    const QString kept = unreadable["kept_path"].toString();
    EXPECT_TRUE(QFileInfo(kept).fileName().startsWith("config_unreadable_")) << kept.toStdString();
    EXPECT_TRUE(unreadable["text"].toString().contains(kept)) << unreadable["text"].toString().toStdString();
    EXPECT_TRUE(unreadable["kept_same"].toBool());
    EXPECT_EQ(unreadable["kept_mode"].toInt(), 0600);
    EXPECT_TRUE(unreadable["config_replaced"].toBool())
        << "the client went on with its defaults and saved them";
    EXPECT_EQ(unreadable["config_mode"].toInt(), 0600);

    EXPECT_TRUE(again["messages"].toArray().isEmpty()) << all;
    EXPECT_EQ(again["beside"].toArray().size(), 1) << all;
    EXPECT_TRUE(again["kept_same"].toBool());
}

// The update question names the address it would open, one on another host is never
// offered (nor does it bring the update button), and the question fits its frame.
TEST_F(StartNoticesPage, UpdateQuestionShowsTheAddressAndNoOtherHostIsOffered) {
    const QJsonObject r = runScenario("update");
    ASSERT_FALSE(r.isEmpty()) << "no summary from the driver";
    const std::string all = text(r);
    ASSERT_FALSE(r.contains("failed")) << r.value("failed").toString().toStdString() << "\n" << all;
    const QJsonObject foreign = r["foreign"].toObject(), offer = r["offer"].toObject();
    EXPECT_EQ(foreign["exit"].toInt(-999), 0) << all;
    EXPECT_EQ(offer["exit"].toInt(-999), 0) << all;

    EXPECT_FALSE(foreign["choice_shown"].toBool()) << all;
    EXPECT_FALSE(foreign["update_button"].toBool()) << all;

    EXPECT_TRUE(offer["text"].toString().contains(r["offered"].toString())) << all;
    EXPECT_EQ(text(offer["framed"]), "[true,true]");
    EXPECT_TRUE(offer["update_button"].toBool()) << "No leaves the offer on its button";
}

} // namespace
