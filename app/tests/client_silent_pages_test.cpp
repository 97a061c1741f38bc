// The real client's buttons that ask a device or the cloud, each against a peer that
// takes the question and never answers (run_silent_pages.py): the row or the form shows
// at once that it waits, the GUI thread never waits with it, and the refusal shows when
// the client gives up.
#include "client_pages_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using clientpages::ClientPages;
using clientpages::expectStallsUnder;
using clientpages::loopback;
using clientpages::strings;
using clientpages::timeFactor;
using clientpages::zvFake;

// The stalls of a run beside its result, for whoever reads the test's output.
void recordStalls(const QJsonValue &stalls) {
    ::testing::Test::RecordProperty("stalls",
                                    QJsonDocument(stalls.toArray()).toJson(QJsonDocument::Compact).toStdString());
}

// The search page's Test connection, Test login and add to the tree, and a new search
// and Stop while a login waits.
TEST_F(ClientPages, SearchPageTestsAndAddOfASilentDeviceLeaveTheWindowAnswering) {
    const QString recorder = QString::fromStdString(NetnsLab::deviceAddress(1));
    const QString camera = QStringLiteral("10.201.1.9"); // on the lab's link, held by nobody
    const std::string devices =
        R"([{"mac": "aa:00:00:00:00:01", "ip": ")" + recorder.toStdString() +
        R"(", "fields": {"DEVICE_CONFIG": {"DEVICE_TYPE": 1, "DEVICE_MODEL": "NVR-001", "FIRMWARE_BOARD": "B1",
            "FIRMWARE_MODULES": "M2", "FIRMWARE_STAMP": "S3", "FIRMWARE_DATE": "2024-05-17"}}},
           {"mac": "aa:00:00:00:00:02", "ip": ")" +
        camera.toStdString() + R"("}])";
    if (!runInLab("search-silent", {"--device-ip", recorder, "--camera-ip", camera}, devices))
        return;
    EXPECT_EQ(strings(r["found"]), (QStringList{recorder + ":34567  Recorder", camera + ":34567  Camera"}));
    EXPECT_TRUE(r["login_waiting"].toBool()) << "the row did not show that its login test waits";
    EXPECT_LT(r["login_waiting_after_s"].toDouble(99), 2.0 * timeFactor());
    EXPECT_TRUE(r["ping_waiting"].toBool());
    EXPECT_EQ(r["ping_state"].toString(), "no answer");
    EXPECT_TRUE(r["login_still_waiting"].toBool()) << "the echo test waited behind the login";
    EXPECT_EQ(r["login_state"].toString(), "login refused");
    EXPECT_GE(r["login_s"].toDouble(), 2.0) << "the answer never came: the login gave up";
    EXPECT_TRUE(r["add_waiting"].toBool());
    EXPECT_TRUE(r["add_window_answers"].toBool());
    EXPECT_TRUE(r["added"].toBool()) << "the recorder never reached the tree";
    EXPECT_EQ(strings(r["tree_rows"]), QStringList{"/" + recorder});
    EXPECT_TRUE(r["stop_enabled"].toBool());
    EXPECT_TRUE(r["search_ended"].toBool());
    for (const QString &state : strings(r["states_after"]))
        EXPECT_EQ(state, "") << "an answer for the list that went landed on the new one";
    recordStalls(r["stalls"]);
    expectStallsUnder(r["stalls"], "while the search page asked devices that never answer");
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// The device form's Test login: the form left while a silent recorder's test waits, and
// opened again for a recorder that answers, shows that recorder's answer only.
TEST_F(ClientPages, DeviceFormTestOfASilentDeviceAnswersOnlyItsOwnForm) {
    if (!run("dialog-silent", {"--zv-fake", zvFake(), "--device-ip", loopback(251)}))
        return;
    EXPECT_TRUE(r["silent_waiting"].toBool());
    EXPECT_TRUE(r["left"].toBool()) << "the form could not be left while its test waited";
    // The second form's test began while the first one still waited (a slowed build may
    // take longer to fill the form than the login waits: the case then checks less).
    if (timeFactor() == 1) {
        EXPECT_LT(r["second_after_s"].toDouble(99), r["silent_s"].toDouble());
        EXPECT_TRUE(r["good_waiting"].toBool());
    }
    EXPECT_EQ(r["good_result"].toString(), "The device accepted the login");
    EXPECT_EQ(r["silent_result"].toString(), "Connection error");
    EXPECT_GE(r["silent_s"].toDouble(), 2.0) << "the answer never came: the login gave up";
    EXPECT_GE(r["accepted"].toInt(), 2) << "the device took the connections";
    recordStalls(r["stalls"]);
    expectStallsUnder(r["stalls"], "while the device form tested a device that never answers");
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// The cloud tree page: a camera group asked of a cloud that never answers.
TEST_F(ClientPages, CloudGroupOfASilentCloudLoadsInThePageAndTheWindowAnswers) {
    if (!run("cloud-silent", {}))
        return;
    EXPECT_TRUE(strings(r["top_rows"]).contains("/Office"));
    EXPECT_TRUE(r["loading"].toBool()) << "the page did not show that the group loads";
    EXPECT_TRUE(r["asked"].toBool());
    EXPECT_FALSE(r["overlay"].toBool()) << "the whole window waited for the cloud";
    EXPECT_EQ(strings(r["path"]), QStringList{"cloudPath:Office"});
    EXPECT_TRUE(r["window_answers"].toBool());
    EXPECT_TRUE(r["still_loading"].toBool());
    EXPECT_EQ(r["refusal"].toString(), "Connection error");
    EXPECT_GE(r["gave_up_s"].toDouble(), 3.0);
    EXPECT_EQ(strings(r["rows_after"]), QStringList());
    EXPECT_TRUE(strings(r["home_rows"]).contains("/Office"));
    EXPECT_EQ(r["refusal_after"].toString(), "");
    recordStalls(r["stalls"]);
    expectStallsUnder(r["stalls"], "while a silent cloud was asked for a camera group");
    EXPECT_FALSE(r["password_in_log"].toBool());
}

} // namespace
