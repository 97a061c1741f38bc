// The real client's buttons that ask a device or the cloud, each against a peer that
// takes the question and never answers (run_silent_pages.py, run_silent_devices.py): the
// row, the form or the page shows at once that it waits, the GUI thread never waits with
// it, and the refusal shows when the client gives up.
#include "client_pages_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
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
    ::testing::Test::RecordProperty(
        "stalls", QJsonDocument(stalls.toArray()).toJson(QJsonDocument::Compact).toStdString());
}

// The client's own waits for a silent peer (4 s for the cloud here, 5 to 10 s for a
// device's questions) are not stretched in a slowed build, whose driver steps take
// longer than they: what a page shows while it waits is checked at full speed only.
bool clientKeepsPace() {
    return timeFactor() == 1;
}

// What every run ends with: its stalls kept and under the bound, no password in the log.
void expectAnsweringRun(const QJsonObject &r, const char *what) {
    recordStalls(r["stalls"]);
    expectStallsUnder(r["stalls"], what);
    EXPECT_FALSE(r["password_in_log"].toBool());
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
    if (r["stop_missed"].toBool()) {
        EXPECT_GT(timeFactor(), 1) << "the scan ended before Stop could be clicked";
    }
    EXPECT_TRUE(r["search_ended"].toBool());
    for (const QString &state : strings(r["states_after"]))
        EXPECT_EQ(state, "") << "an answer for the list that went landed on the new one";
    expectAnsweringRun(r, "while the search page asked devices that never answer");
}

// The device form's Test login: the form left while a silent recorder's test waits, and
// opened again for a recorder that answers, shows that recorder's answer only.
TEST_F(ClientPages, DeviceFormTestOfASilentDeviceAnswersOnlyItsOwnForm) {
    if (!run("dialog-silent", {"--zv-fake", zvFake(), "--device-ip", loopback(251)}))
        return;
    EXPECT_TRUE(r["silent_waiting"].toBool());
    EXPECT_TRUE(r["left"].toBool()) << "the form could not be left while its test waited";
    // The second form's test began while the first one still waited (a slowed build may
    // take longer to fill the form than the login waits).
    if (clientKeepsPace()) {
        EXPECT_LT(r["second_after_s"].toDouble(99), r["silent_s"].toDouble());
        EXPECT_LT(r["good_answer_s"].toDouble(99), r["silent_s"].toDouble())
            << "the answering recorder's test waited behind the silent one";
        EXPECT_TRUE(r["good_waiting"].toBool()) << "the form showed neither a wait nor its answer";
    }
    EXPECT_EQ(r["good_result"].toString(), "The device accepted the login");
    EXPECT_EQ(r["silent_result"].toString(), "Connection error");
    EXPECT_GE(r["silent_s"].toDouble(), 2.0) << "the answer never came: the login gave up";
    EXPECT_GE(r["accepted"].toInt(), 2) << "the device took the connections";
    expectAnsweringRun(r, "while the device form tested a device that never answers");
}

// The cloud tree page: a camera group asked of a cloud that never answers.
TEST_F(ClientPages, CloudGroupOfASilentCloudLoadsInThePageAndTheWindowAnswers) {
    if (!run("cloud-silent", {}))
        return;
    EXPECT_TRUE(strings(r["top_rows"]).contains("/Office"));
    EXPECT_TRUE(r["asked"].toBool());
    EXPECT_FALSE(r["overlay"].toBool()) << "the whole window waited for the cloud";
    EXPECT_EQ(strings(r["path"]), QStringList{"cloudPath:Office"});
    EXPECT_TRUE(r["window_answers"].toBool());
    if (clientKeepsPace()) {
        EXPECT_TRUE(r["loading"].toBool()) << "the page did not show that the group loads";
        EXPECT_TRUE(r["still_loading"].toBool());
    }
    EXPECT_EQ(r["refusal"].toString(), "Connection error");
    EXPECT_GE(r["gave_up_s"].toDouble(), 3.0);
    EXPECT_EQ(strings(r["rows_after"]), QStringList());
    EXPECT_TRUE(strings(r["home_rows"]).contains("/Office"));
    EXPECT_EQ(r["refusal_after"].toString(), "");
    expectAnsweringRun(r, "while a silent cloud was asked for a camera group");
}

// The settings pages of a recorder that answered its login and then went silent: each
// page waits in itself, the window answers, a page left shows nothing of its answer, the
// page asked last fills in once the recorder answers, a save it does not answer says so.
TEST_F(ClientPages, SettingsPagesOfASilentRecorderWaitInThePageAndTheWindowAnswers) {
    if (!runInLab("settings-silent", {}))
        return;
    for (const char *page : {"recording", "operating mode", "motion", "camera names"}) {
        SCOPED_TRACE(page);
        if (clientKeepsPace()) {
            EXPECT_TRUE(r["waiting"].toObject()[page].toBool()) << "the page did not say that it waits";
            EXPECT_LT(r["waiting_after_s"].toObject()[page].toDouble(99), 2.0);
        }
        EXPECT_TRUE(r["window_answers"].toObject()[page].toBool()) << "the window did not take the clicks";
    }
    if (r["asked_while_silent"].toBool()) {
        EXPECT_GT(timeFactor(), 1) << "the page asked last went out before the recorder answered again";
    }
    EXPECT_EQ(strings(r["names"]), (QStringList{"Gate", "Yard"})) << "the page asked last never filled in";
    EXPECT_FALSE(r["waiting_after"].toBool());
    if (clientKeepsPace()) {
        EXPECT_EQ(strings(r["messages_of_pages_left"]), QStringList()) << "a page left showed its answer";
    }
    EXPECT_TRUE(r["save_waiting"].toBool()) << "the save did not say that it waits";
    EXPECT_TRUE(r["save_window_answers"].toBool());
    EXPECT_EQ(r["save_message"].toString(), "The settings could not be written");
    EXPECT_EQ(r["save_button_after"].toString(), "Save");
    EXPECT_GE(r["muted_reads"].toInt(), 1) << "no page asked the recorder while it was silent";
    EXPECT_GE(r["muted_save"].toInt(), 1) << "the save did not reach the silent recorder";
    expectAnsweringRun(r, "while the settings pages asked a silent recorder");
}

// A camera that answered its login and then went silent: the PTZ buttons, its image
// parameter page and a firmware bundle picked for it leave the window answering; the PTZ
// commands reach it in the order pressed, each stop after its own start.
TEST_F(ClientPages, PtzImageParametersAndFirmwareOfASilentCameraLeaveTheWindowAnswering) {
    if (!runInLab("camera-silent", {"--zv-fake", zvFake()}))
        return;
    EXPECT_LT(r["ptz_pressed_s"].toDouble(99), 5.0 * timeFactor()) << "the buttons waited for the camera";
    EXPECT_TRUE(r["ptz_pad_closed"].toBool()) << "the window did not take the click that closes the pad";
    const QJsonArray sent = r["ptz_requests"].toArray();
    ASSERT_EQ(sent.size(), 6) << QJsonDocument(sent).toJson(QJsonDocument::Compact).toStdString();
    QSet<int> codes;
    for (int i = 0; i < sent.size(); i += 2) {
        const QJsonArray start = sent[i].toArray(), stop = sent[i + 1].toArray();
        EXPECT_EQ(start[1].toInt(), 0) << "press " << i / 2 << ": its start first";
        EXPECT_EQ(stop[1].toInt(), 1) << "press " << i / 2 << ": then its stop";
        EXPECT_EQ(start[0].toInt(), stop[0].toInt()) << "press " << i / 2;
        codes.insert(start[0].toInt());
    }
    EXPECT_EQ(codes.size(), 3) << "three buttons, in the order pressed";
    EXPECT_TRUE(r["params_waiting"].toBool()) << "the image parameter page did not say that it waits";
    EXPECT_TRUE(r["params_window_answers"].toBool());
    EXPECT_EQ(r["upgrade_wait"].toString(), "Upgrading 0%");
    EXPECT_LT(r["upgrade_wait_after_s"].toDouble(99), 2.0 * timeFactor());
    EXPECT_FALSE(r["upgrade_message"].toString().isEmpty()) << "the upgrade never ended";
    expectAnsweringRun(r, "while the PTZ, image parameter and firmware pages asked a silent camera");
}

// The saved account opened at the start while the cloud takes the login and never
// answers: the window is not covered, the cloud tree and the account's row say it opens.
TEST_F(ClientPages, AccountOpeningOfASilentCloudLeavesTheWindowFree) {
    if (!run("cloud-open-silent", {}))
        return;
    EXPECT_TRUE(r["asked"].toBool());
    EXPECT_FALSE(r["overlay"].toBool()) << "the whole window waited for the cloud";
    if (clientKeepsPace()) {
        EXPECT_TRUE(r["loading"].toBool()) << "the cloud tree did not say that it loads";
        EXPECT_TRUE(r["row_waiting"].toBool()) << "the account's row did not say that it opens";
    }
    EXPECT_TRUE(r["window_answers"].toBool());
    // Still loading while the client waits for the cloud (4 s here): a slowed build may
    // take longer over the clicks before the look.
    if (r["still_loading_at_s"].toDouble(99) < 3.5) {
        EXPECT_TRUE(r["still_loading"].toBool());
    }
    EXPECT_EQ(r["refusal"].toString(), "Connection error");
    EXPECT_GE(r["gave_up_s"].toDouble(), 3.0);
    EXPECT_TRUE(strings(r["rows_after"]).contains("/Office"))
        << "the account did not open once the cloud answered";
    EXPECT_EQ(r["refusal_after"].toString(), "");
    expectAnsweringRun(r, "while a silent cloud was asked to open the account");
}

// The wizard's search again while the login of a recorder that never answers waits.
TEST_F(ClientPages, WizardSearchWhileASilentRecordersLoginWaitsLeavesTheWizardAnswering) {
    const QString recorder = QString::fromStdString(NetnsLab::deviceAddress(1));
    // The new search's answer comes late, so that the cleared list shows before it.
    const std::string devices = R"([{"mac": "aa:00:00:00:00:01", "ip": ")" + recorder.toStdString() +
                                R"(", "late_after": 1, "late_s": 1.5}])";
    if (!runInLab("wizard-silent", {"--device-ip", recorder}, devices))
        return;
    EXPECT_TRUE(r["searching"].toBool()) << "the wizard did not say that it searches";
    EXPECT_LT(r["searching_after_s"].toDouble(99), 2.0 * timeFactor());
    EXPECT_TRUE(r["list_cleared"].toBool());
    EXPECT_EQ(r["typed"].toString(), "installer") << "the wizard took no input";
    EXPECT_TRUE(r["found_again"].toBool()) << "the new search never listed the recorder";
    expectAnsweringRun(r, "while the wizard searched beside a login that waits");
}

} // namespace
