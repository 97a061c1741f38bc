// The pages of the real client under Xvfb, driven with pointer and key events by
// run_client_pages.py: the device tree, the device form, the LAN search against the
// fake device in a test network namespace, import and export, and the language.
#include "client_pages_support.h"
#include "core/util/settings.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTime>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using clientpages::ClientPages;
using clientpages::docsShot;
using clientpages::loopback;
using clientpages::strings;
using clientpages::zvFake;

// A user's first session: a device by hand, the same device found by search and added,
// renamed, moved, checked, exported, everything removed, the file imported into the empty
// tree, the language switched; the restarted client shows the tree as it was left, in
// the new language.
TEST_F(ClientPages, TreeSearchExportImportAndLanguageSurviveARestart) {
    const std::string deviceIp = NetnsLab::deviceAddress(1);
    if (!runInLab("flow", QStringList{"--device-ip", QString::fromStdString(deviceIp)} + docsShot(),
                  searchDevice()))
        return;
    const QString ip = QString::fromStdString(deviceIp);
    EXPECT_EQ(r["log_started"].toInt(), 2);
    EXPECT_EQ(strings(r["first_tree"]), QStringList());
    EXPECT_EQ(r["gate_detail"].toString(), ip + ":34567");
    // The search row: address and port, MAC, kind; then the reachability and login tests
    // (no device family answers the fake's media port: the login is refused).
    EXPECT_EQ(r["search_text"].toString(), ip + ":34567  Camera");
    EXPECT_EQ(r["search_mac"].toString(), "AA:00:00:00:00:01");
    EXPECT_EQ(r["search_state"].toString(), "1 devices found");
    EXPECT_EQ(r["search_tests"].toString(), "reachable, login refused");
    EXPECT_EQ(strings(r["moved_tree"]), (QStringList{"/Office", "/Office/Yard", "/Gate"}));
    // The filter keeps a match and the folders above it.
    EXPECT_EQ(strings(r["filtered_tree"]), (QStringList{"/Office", "/Office/Yard"}));
    // Checks: a folder follows its contents.
    EXPECT_EQ(r["folder_state_gate_checked"].toInt(), int(Qt::Unchecked));
    EXPECT_EQ(r["folder_state_child_checked"].toInt(), int(Qt::Checked));
    EXPECT_EQ(r["export_gate_state"].toInt(), int(Qt::Unchecked));
    EXPECT_EQ(r["export_result"].toString(), "Devices exported to " + work.path() + "/home/devices.vdt");
    const QString file = r["export_file"].toString();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(file).hasMatch()) << "one line of Base64";
    EXPECT_EQ(file.indexOf("Pw-never-logged"), -1);
    EXPECT_EQ(strings(r["emptied_tree"]), QStringList());
    EXPECT_EQ(strings(r["imported_tree"]), (QStringList{"/Office", "/Office/Yard"}));
    EXPECT_EQ(r["imported_detail"].toString(), ip + ":34567");
    EXPECT_EQ(r["button_text_before"].toString(), "Add folder");
    EXPECT_EQ(r["restart_question"].toString(),
              "The application must restart to apply the change. Restart now?");
    EXPECT_EQ(strings(r["second_tree"]), QStringList{"/Office"});
    EXPECT_EQ(strings(r["second_tree_open"]), (QStringList{"/Office", "/Office/Yard"}));
    EXPECT_EQ(r["button_text_after"].toString(), QString::fromUtf8("Ordner hinzufügen"));
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_EQ(strings(r["messages_logged"]), QStringList());
}

// Tree edits on a disk whose every flush takes 300 ms (each edit saves the configuration,
// flushed twice): the window answers throughout, and the restarted client reads the tree
// as it was left.
TEST_F(ClientPages, TreeEditsOnASlowDiskLeaveTheWindowAnsweringAndSurviveARestart) {
    if (!run("slow-disk", {"--slow-fsync", QStringLiteral(VELMORAN_SLOW_FSYNC_PRELOAD)}))
        return;
    RecordProperty("stalls_ms",
                   QJsonDocument(r["stalls"].toArray()).toJson(QJsonDocument::Compact).toStdString());
    clientpages::expectStallsUnder(r["stalls"], "while the tree's edits were saved");
    EXPECT_EQ(strings(r["second_tree"]), (QStringList{"/Office", "/Office/Yard"}));
}

// Input the pages refuse, a refused login, an export path that cannot be written and
// import files that cannot be read: each shows its message and nothing changes.
TEST_F(ClientPages, RefusedInputShowsItsMessageAndChangesNothing) {
    if (!run("errors", {}))
        return;
    const QJsonObject form = r["form_messages"].toObject();
    EXPECT_EQ(form["empty name"].toString(), "Enter a name");
    EXPECT_EQ(form["wrong address"].toString(),
              "Enter an IPv4 address, a host name or a MAC address, without a port");
    EXPECT_EQ(form["wrong port"].toString(), "The port must be a number from 0 to 65535");
    EXPECT_TRUE(r["form_still_open"].toBool());
    EXPECT_EQ(strings(r["tree_after_form"]), QStringList());
    // Nothing in this client logs in to 127.0.0.1:9: the form's test and the connection
    // both show the failure, and the stored device stays as it was.
    EXPECT_FALSE(r["login_test"].toString().isEmpty());
    EXPECT_NE(r["login_test"].toString(), "Please wait...");
    EXPECT_FALSE(r["connect_message"].toString().isEmpty());
    EXPECT_EQ(strings(r["messages_logged"]), QStringList{r["connect_message"].toString()});
    EXPECT_EQ(strings(r["tree_after_connect"]), QStringList{"/Gate"});
    EXPECT_EQ(r["detail_after_connect"].toString(), "127.0.0.1:9");
    EXPECT_EQ(strings(r["views_rows"]), QStringList{"/Gate"}) << "no channel rows without a login";
    const QString home = work.path() + "/home";
    EXPECT_EQ(strings(r["export_results"]),
              (QStringList{"Save file error. " + home + "/no-such-folder/devices.vdt",
                           "Save file error. " + home}));
    EXPECT_FALSE(r["open_folder_offered"].toBool());
    EXPECT_TRUE(r["export_left_nothing"].toBool());
    EXPECT_EQ(strings(r["import_results"]), (QStringList{"Load file error. " + home + "/missing.vdt",
                                                         "Load file error. " + home + "/broken.vdt"}));
    EXPECT_EQ(strings(r["tree_after_import"]), QStringList{"/Gate"});
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// The extra video windows in the real client: four windows and no fifth, a device of
// the tree in two of them, one shown as a map whose preview plays the fake ZV device
// (one login for its two tiles), a tile moved on, a window deleted; after a restart the
// windows are as they were left.
TEST_F(ClientPages, VideoWindowsSurviveARestart) {
    if (!run("windows", {"--zv-fake", zvFake(), "--device-ip", loopback(133)}))
        return;
    EXPECT_EQ(r["count_before"].toString(), "Extra windows: 0 of 4");
    EXPECT_EQ(r["count_full"].toString(), "Extra windows: 4 of 4");
    EXPECT_TRUE(r["fifth_refused"].toBool());
    EXPECT_EQ(r["map_status"].toString(), "Cameras connected: 2");
    EXPECT_EQ(r["map_logins"].toInt(), 1) << "one login for both tiles of the device";
    EXPECT_EQ(r["preview_name"].toString(), "Gate camera");
    // "<time>  <device> / <camera>: alarm <type>", motion (8) on the first tile.
    EXPECT_TRUE(r["alarm_entry"].toString().endsWith("  Yard / Gate camera: alarm 8"))
        << r["alarm_entry"].toString().toStdString();
    EXPECT_TRUE(r["new_enabled_after_delete"].toBool());
    const QStringList infos{"map, 2 tiles", "grid, 1 tiles", "grid, 1 tiles"};
    EXPECT_EQ(strings(r["infos"]), infos);
    EXPECT_EQ(strings(r["second_rows"]), (QStringList{"windowRow:1", "windowRow:2", "windowRow:3"}));
    EXPECT_EQ(strings(r["second_infos"]), infos);
    EXPECT_EQ(strings(r["second_open"]), (QStringList{"Open", "Open", "Open"}));
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-windows/windows-map.png"));
}

// The main grid: a view of four channels of the fake ZV device double-clicked in the tree
// builds four tiles whose cameras report live play; a view of a device that does not
// answer, dropped on the grid, shows its tile without connection.
TEST_F(ClientPages, MainGridOpensAViewAndAnUnreachableDevice) {
    if (!runGrid(loopback(134), loopback(135)))
        return;
    EXPECT_EQ(r["tiles"].toInt(), 4);
    EXPECT_EQ(r["gone_state"].toString(), "No connection");
    EXPECT_EQ(r["gone_tiles"].toInt(), 4) << "the grid is built all the same";
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-grid/grid-live.png"));
}

// Each of the four tiles shows a frame of the clip as ffmpeg decodes it.
TEST_F(ClientPages, MainGridTilesShowTheClipAsFfmpegDecodesIt) {
    if (!runGrid(loopback(136), loopback(137), "grid", "grid-pictures"))
        return;
    EXPECT_EQ(r["clip_frames"].toInt(), 25);
    const QJsonArray diffs = r["tile_diffs"].toArray();
    const QJsonArray contrast = r["tile_contrast"].toArray();
    ASSERT_EQ(diffs.size(), 4);
    ASSERT_EQ(contrast.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Mean difference per colour value (0..255) from the nearest frame of the clip.
        EXPECT_LT(diffs[i].toDouble(99), 12.0) << "tile " << i;
        EXPECT_GT(contrast[i].toDouble(), 20.0) << "tile " << i << " shows no picture";
    }
}

// The archive of the current tile: the second of four tiles plays yesterday from the
// day picker while the others stay live; pause and play reach the device, the speed is
// the player's own, a click on the timeline plays from that minute, and Live brings the
// tile back to live video. The ZV backend does not search records yet, so no day is
// marked and the tile reports no playback while it plays.
TEST_F(ClientPages, ArchiveOfTheCurrentTilePlaysPausesAndSeeks) {
    if (!runGrid(loopback(140), loopback(141), "archive"))
        return;
    // The client's today, as its day picker showed it: neither the date nor a midnight
    // during the run matters.
    const QDate today = QDate::fromString(r["today"].toString(), Qt::ISODate), before = today.addDays(-1);
    ASSERT_TRUE(today.isValid()) << r["today"].toString().toStdString();
    const QString yesterday = before.toString("yyyy-MM-dd");
    const QJsonObject first = r["first_play"].toObject();
    EXPECT_EQ(first["channel"].toInt(), 1) << "the current tile's channel";
    // The day's record ends at 23:59:59: the play starts a few minutes before its end.
    EXPECT_EQ(first["begin"].toString(), yesterday + " 23:54:00");
    EXPECT_EQ(first["end"].toString(), yesterday + " 23:59:59");
    const QJsonArray picture = r["archive_picture"].toArray();
    ASSERT_EQ(picture.size(), 2);
    EXPECT_LT(picture[0].toDouble(99), 12.0) << "the record as ffmpeg decodes it";
    EXPECT_GT(picture[1].toDouble(), 20.0) << "a picture, not an empty tile";
    EXPECT_EQ(r["archive_state"].toString(), "") << "the tile plays the record, no state shown";
    EXPECT_EQ(r["other_tiles_live"].toArray(), (QJsonArray{true, true, true}));
    // Resume at the start, then pause and play: main 122 with 121 (play) and 122 (pause).
    EXPECT_EQ(r["control_requests"].toArray(),
              (QJsonArray{QJsonArray{122, 121}, QJsonArray{122, 122}, QJsonArray{122, 121}}));
    EXPECT_EQ(r["speed_new_plays"].toInt(-1), 0);
    EXPECT_EQ(r["control_errors"].toInt(-1), 0);
    // The middle of the timeline: from about 12:00 (a pixel is a few minutes) to the end
    // of the day, and the grid's minute shows it.
    const QJsonObject seek = r["seek_play"].toObject();
    EXPECT_EQ(seek["channel"].toInt(), 1);
    const int minute = r["seek_minute"].toInt();
    EXPECT_NEAR(minute, 720, 3);
    const QString clock = QTime(minute / 60, minute % 60).toString("hh:mm");
    EXPECT_EQ(seek["begin"].toString(), yesterday + " " + clock + ":00");
    EXPECT_EQ(seek["end"].toString(), yesterday + " 23:59:00");
    EXPECT_EQ(r["seek_time"].toString(), yesterday + "  " + clock);
    EXPECT_EQ(r["day_checks"].toInt(), r["days_asked"].toInt()) << "each shown day up to today asked once";
    // The fake device has records on every day it is asked for: the shown month's days
    // up to today are all marked (the whole month before, when yesterday lies in it).
    const QStringList marks = strings(r["marks"]);
    EXPECT_EQ(marks.size(), before.month() == today.month() ? today.day() : before.day());
    EXPECT_TRUE(marks.contains("archiveMark:" + yesterday));
    EXPECT_EQ(r["live_again_channel"].toInt(-1), 1);
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// Export of a range of the current tile's archive: a time that is none and a reversed
// range leave the button off; two minutes of yesterday go to the device as one download
// by time of whole minutes, the wait overlay shows the progress and goes, the finished
// dialog follows, and the file in the export folder is the clip as AVI for ffprobe; a
// second export cancelled from the overlay shows no dialog and leaves no file.
TEST_F(ClientPages, ArchiveRangeExportsWithProgressIntoAFileFfprobeReads) {
    if (!runGrid(loopback(146), loopback(147), "export"))
        return;
    EXPECT_FALSE(r["bad_range_enabled"].toBool(true));
    EXPECT_FALSE(r["reversed_range_enabled"].toBool(true));

    const QDate before = QDate::fromString(r["today"].toString(), Qt::ISODate).addDays(-1);
    ASSERT_TRUE(before.isValid()) << r["today"].toString().toStdString();
    const QString yesterday = before.toString("yyyy-MM-dd");
    const QJsonArray downloads = r["downloads"].toArray();
    ASSERT_EQ(downloads.size(), 1) << QJsonDocument(downloads).toJson().toStdString();
    const QJsonObject d = downloads[0].toObject();
    EXPECT_EQ(d["channel"].toInt(-1), 1) << "the current tile's channel";
    EXPECT_EQ(d["by_time"].toInt(), 1);
    EXPECT_EQ(d["begin"].toString(), yesterday + " 10:15:00");
    EXPECT_EQ(d["end"].toString(), yesterday + " 10:16:59");

    // The overlay counts the download up (the page driver reads the screen a few times a
    // second, so not every step is seen), may say "Finished" for the moment before the
    // dialog, and is gone with the dialog.
    const QStringList texts = strings(r["wait_texts"]);
    ASSERT_FALSE(texts.isEmpty());
    const QRegularExpression progress("^(Downloading|Converting|Finished)( 0%| \\((\\d+)%\\))?$");
    int last = -1;
    bool downloading = false;
    for (const QString &t : texts) {
        const QRegularExpressionMatch m = progress.match(t);
        EXPECT_TRUE(m.hasMatch()) << t.toStdString();
        if (m.captured(1) == "Finished") {
            EXPECT_EQ(&t, &texts.last())
                << "the overlay went on after it said Finished: " << texts.join(" | ").toStdString();
        }
        if (m.captured(1) == "Downloading" && !m.captured(3).isEmpty()) {
            downloading = true;
            EXPECT_GE(m.captured(3).toInt(), last) << texts.join(" | ").toStdString();
            last = m.captured(3).toInt();
        }
    }
    EXPECT_TRUE(downloading) << texts.join(" | ").toStdString();
    EXPECT_GT(r["progress_lines"].toInt(), 1);
    EXPECT_FALSE(r["overlay_after"].toBool(true));
    EXPECT_TRUE(r["finished_text"].toString().startsWith("The export has finished."));
    EXPECT_TRUE(r["finished_text"].toString().endsWith(r["folder"].toString()));
    EXPECT_TRUE(strings(r["messages_logged"]).isEmpty()) << "no error message";

    const QString name = "2_" + before.toString("yyyyMMdd") + "1015_1016.avi";
    EXPECT_TRUE(strings(r["files"]).contains(name)) << strings(r["files"]).join(" ").toStdString();
    const QJsonObject probe = r["probes"].toObject()[name].toObject();
    EXPECT_TRUE(probe["format"].toObject()["format_name"].toString().contains("avi"))
        << QJsonDocument(probe).toJson().toStdString();
    const QJsonArray streams = probe["streams"].toArray();
    ASSERT_FALSE(streams.isEmpty()) << QJsonDocument(probe).toJson().toStdString();
    const QJsonObject video = streams[0].toObject();
    EXPECT_EQ(video["codec_type"].toString(), "video");
    EXPECT_EQ(video["codec_name"].toString(), "h264");
    EXPECT_EQ(video["width"].toInt(), 1920);
    EXPECT_EQ(video["height"].toInt(), 1080);
    // The device holds that many seconds of the day (four, stretched in slowed builds).
    const double held = r["export_seconds"].toDouble(4);
    const double seconds = probe["format"].toObject()["duration"].toString().toDouble();
    EXPECT_GT(seconds, held - 1.0);
    EXPECT_LT(seconds, held + 1.5);
    // Cancelled from the overlay: stopped on the device's link, nothing follows.
    EXPECT_FALSE(r["cancel_dialog"].toBool(true));
    EXPECT_FALSE(r["cancel_overlay"].toBool(true));
    // No converted file of the cancelled range (the ZV backend leaves its download's work
    // file, named by the time, in the folder; that is the backend's to clean).
    const QStringList after = strings(r["cancel_files"]);
    EXPECT_TRUE(after.contains(name));
    EXPECT_EQ(after.filter(QRegularExpression("^2_\\d{8}1100_1101\\.")).size(), 0)
        << after.join(" ").toStdString();
    EXPECT_EQ(r["cancel_stop_errors"].toInt(-1), 0);
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// Extra video windows each with its grid: the same view of four channels put into two
// open windows plays at once in all eight tiles, each window through its own camera
// manager (a login and four previews each); closing the first window ends its tiles and
// leaves the second one's playing.
TEST_F(ClientPages, ExtraWindowsEachPlayTheirOwnGrid) {
    if (!runGrid(loopback(148), loopback(149), "window-grids"))
        return;
    EXPECT_EQ(r["before_add"].toInt(-1), 0) << "empty windows play nothing";
    QStringList videos;
    for (int w = 1; w <= 2; ++w)
        for (int i = 0; i < 4; ++i)
            videos << QString("gridTileVideo:%1:%2").arg(w).arg(i);
    EXPECT_EQ(strings(r["videos"]), videos);
    EXPECT_EQ(r["previews"].toInt(), 8);
    EXPECT_EQ(r["preview_channels"].toArray(), (QJsonArray{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(r["logins"].toInt(), 2) << "one login for each window's manager";
    EXPECT_EQ(strings(r["after_close_videos"]), videos.mid(4));
    EXPECT_TRUE(strings(r["after_close_states"]).isEmpty()) << "the second window plays on";
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// The current tile's tools: each PTZ button held and let go sends its command's start and
// stop, and the device gets a PTZ request for each, a snapshot
// is a JPEG of the picture in the snapshot folder, the sound follows the tile it was
// turned on for, and a double click shows the tile alone over the whole window and back.
TEST_F(ClientPages, CurrentTilePtzSnapshotSoundAndFullScreen) {
    if (!runGrid(loopback(142), loopback(143), "tools"))
        return;
    QStringList ptz;
    for (const QString &name : QStringList{"UP", "LEFT_DOWN", "ZOOM_IN", "FOCUS_FAR"})
        ptz << "PTZController::startCommand() StartCommand() PTZController::" + name
            << "PTZController::stopCommand() StopCommand() PTZController::" + name;
    EXPECT_EQ(strings(r["ptz_lines"]), ptz);
    EXPECT_EQ(r["ptz_device"].toArray().size(), 8)
        << QJsonDocument(r["ptz_device"].toArray()).toJson().toStdString();
    EXPECT_TRUE(r["snapshot_message"].toString().startsWith("Snapshot saved\n\n"))
        << r["snapshot_message"].toString().toStdString();
    EXPECT_TRUE(r["snapshot_in_folder"].toBool()) << r["snapshot_message"].toString().toStdString();
    EXPECT_EQ(r["snapshot_probe"].toString(), "mjpeg,1920,1080");
    EXPECT_EQ(strings(r["messages_logged"]), QStringList{"Snapshot saved"});
    EXPECT_TRUE(r["sound_on_current"].toBool());
    EXPECT_FALSE(r["sound_on_other"].toBool());
    EXPECT_TRUE(r["sound_back"].toBool());
    const QJsonObject full = r["full_tile"].toObject(), window = r["full_window"].toObject();
    EXPECT_EQ(full["x"].toInt(-1), window["x"].toInt());
    EXPECT_EQ(full["y"].toInt(-1), window["y"].toInt());
    EXPECT_EQ(full["w"].toInt(), window["w"].toInt(-1));
    EXPECT_EQ(full["h"].toInt(), window["h"].toInt(-1));
    EXPECT_EQ(r["grid_back"].toInt(), 4) << "the four tiles again";
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// Device faults in the main grid: a view of four channels with a wrong password shows
// every tile without connection after one login (the device's refusal, code 17); the
// device killed and started again, and a stream that stalls for five seconds: each time
// the tile plays again by itself, well within 10 s of the device being back.
TEST_F(ClientPages, WrongPasswordShowsNoConnectionAndTilesPlayAgainAfterADropOrStall) {
    if (!runGrid(loopback(144), loopback(145), "faults"))
        return;
    EXPECT_EQ(strings(r["locked_states"]),
              (QStringList{"No connection", "No connection", "No connection", "No connection"}));
    EXPECT_EQ(r["locked_logins"].toArray(), QJsonArray{false}) << "one login for the four tiles, no retry";
    ASSERT_EQ(strings(r["locked_errors"]).size(), 1);
    EXPECT_TRUE(strings(r["locked_errors"])[0].startsWith("17 "))
        << strings(r["locked_errors"])[0].toStdString();
    EXPECT_TRUE(r["away_still"].toBool()) << "the picture stops while the device is away";
    EXPECT_LT(r["back_seconds"].toDouble(99), 10.0);
    EXPECT_TRUE(r["stalled_still"].toBool());
    EXPECT_LT(r["resume_seconds"].toDouble(99), 10.0);
    EXPECT_EQ(r["stall_links"].toInt(), 1) << "a short stall keeps its link";
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// The user-management page of a ZV recorder with two accounts: each account is its own
// group, the guard group shows the guard user with its one right ticked, and the guard
// disabled on the page is written to the device, that account alone.
TEST_F(ClientPages, UserManagementPageShowsGroupsUsersAndRightsAndWritesAChange) {
    if (!runGrid(loopback(197), loopback(196), "users"))
        return;
    EXPECT_EQ(strings(r["groups"]), (QStringList{"ADMIN", "GUARD"}));
    EXPECT_EQ(strings(r["users"]), QStringList{"guard"});
    EXPECT_EQ(strings(r["ticked"]), QStringList{"Settings Parameters"});
    EXPECT_EQ(r["user_group"].toString(), "GUARD");
    EXPECT_EQ(r["written_enabled"].toObject(), (QJsonObject{{"guard", 0}})) << "only the changed account";
    EXPECT_TRUE(strings(r["messages_after_edit"]).isEmpty());
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// Sixteen devices connect at once into a view of sixteen tiles: no device call waits on
// the GUI thread (its timer is never held up for 200 ms, time spent waiting for a
// processor aside), nor when they log out again; once the grid is back to one tile, the
// threads of the fifteen closed tiles are gone while the last one's frames still flow.
TEST_F(ClientPages, SixteenDevicesConnectWithoutStallingTheGuiAndLeaveNoThreads) {
    if (!runGrid(loopback(200), loopback(199), "crowd"))
        return;
    EXPECT_GE(r["stop_stall"].toInt(), r["stop_ms"].toInt() * 3 / 4)
        << "the watch sees the client stopped for " << r["stop_ms"].toInt() << " ms";
    clientpages::expectStallsUnder(r["stalls"], "while the devices connected");
    clientpages::expectStallsUnder(r["stalls_back"], "while the fifteen tiles closed");
    const int one = r["threads_one"].toInt();
    EXPECT_GT(r["threads_sixteen"].toInt(), one) << "sixteen tiles run threads of their own";
    EXPECT_LE(r["threads_one_again"].toInt(), one) << QJsonDocument(r).toJson().toStdString();
    EXPECT_EQ(strings(r["videos_one_again"]), QStringList{"mainTileVideo:0"})
        << "the closed tiles show nothing";
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// The recording, motion and log pages of the settings against the fake ZV recorder.
TEST_F(ClientPages, SettingsRecordingMotionAndLogPagesReachTheRecorder) {
    if (!runInLab("settings-pages", {"--zv-fake", zvFake()}))
        return;
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-settings-pages");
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
    for (const char *shot :
         {"settings-logs.png", "settings-recording.png", "settings-motion-grid.png", "settings-motion.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1Char('/') + QLatin1String(shot))) << shot;
}

// The IP channels of a recorder in the real client: a fake Morvik recorder with two IP
// channels on the loopback of a test network namespace. The table lists them after the
// four analog channels, the editor refuses an address above 255 and the written address
// is what the recorder reports when the table reads it again.
TEST_F(ClientPages, RecorderIpChannelsListAndEditWithTheReReadState) {
    if (!runInLab("ipchannels", {}))
        return;
    const QJsonObject table = r["table"].toObject();
    EXPECT_EQ(table.keys(), (QStringList{"5", "6"})) << QJsonDocument(table).toJson().toStdString();
    EXPECT_EQ(table["5"].toArray()[2].toString(), "10.0.0.7");
    EXPECT_EQ(r["editor_address"].toString(), "10.0.0.7");
    EXPECT_EQ(r["refused"].toString(), "The IP address must be four numbers from 0 to 255");
    EXPECT_EQ(r["table_after"].toObject()["5"].toArray()[2].toString(), "10.0.0.8");
    // What the save wrote, read at the recorder's offsets: the refused address sent
    // nothing; the save writes every IP channel in order, channel 5's entry (digital
    // channel 0) as the first decoder entry with the typed address and the fields the
    // editor kept, and the unused channel 6 as an all-zero record.
    const QJsonArray writes = r["remote_writes"].toArray();
    ASSERT_EQ(writes.size(), 2) << QJsonDocument(writes).toJson().toStdString();
    const QJsonObject written = writes[0].toObject();
    EXPECT_EQ(written, (QJsonObject{{"channel", 0},
                                    {"size", 19356},
                                    {"enable", 1},
                                    {"conn_type", 0},
                                    {"tour", 10},
                                    {"conn_id", 1},
                                    {"check_time", 1},
                                    {"count", 1},
                                    {"last", 0},
                                    {"entry", QJsonObject{{"enable", 1},
                                                          {"user", "bob"},
                                                          {"password", "pw1"},
                                                          {"ip", "10.0.0.8"},
                                                          {"port", 80},
                                                          {"protocol", 1},
                                                          {"channel", 0},
                                                          {"interval", 10},
                                                          {"name", "cam1"},
                                                          {"stream", 1},
                                                          {"rtsp", ""}}},
                                    {"other_entries_zero", true}}))
        << QJsonDocument(written).toJson().toStdString();
    EXPECT_EQ(writes[1].toObject(), (QJsonObject{{"channel", 1}, {"size", 19356}, {"zero", true}}));
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) +
                              "/client-pages-ipchannels/ipchannels-written.png"));
}

// The grid as a connect leaves it, no tile clicked: the PTZ pad moves the first tile's
// camera (channel 0), and in a view of one tile (channel 2), where there is no other
// tile to click, that tile's camera; each button's start and stop reach the device.
TEST_F(ClientPages, PtzMovesTheTileAConnectMadeCurrent) {
    if (!runGrid(loopback(160), loopback(161), "ptz-connect"))
        return;
    EXPECT_EQ(r["grid_current"].toArray(), QJsonArray{0}) << "the set-up made the first tile current";
    EXPECT_EQ(r["grid_ptz"].toArray(), (QJsonArray{0, 0})) << "start and stop for channel 0";
    EXPECT_EQ(r["one_ptz"].toArray(), (QJsonArray{2, 2})) << "the one tile's channel";
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-ptz-connect/ptz-pad.png"));
}

// The current tile's sound through the real client: the device's A-law, played into a
// PulseAudio null sink of the run's own and recorded with parec, has the energy envelope
// of ffmpeg's decode of the same A-law; Qt's audio output keeps to its own thread, so
// none of its timer warnings appears.
TEST_F(ClientPages, TileSoundReachesTheSinkAsFfmpegDecodesIt) {
    if (!runGrid(loopback(162), loopback(163), "sound"))
        return;
    EXPECT_TRUE(r["sound_on"].toBool());
    EXPECT_TRUE(r["sound_off"].toBool());
    EXPECT_GE(r["recorded_seconds"].toDouble(), 4.5);
    EXPECT_GT(r["recorded_peak"].toInt(), 4000) << "the tone is heard";
    // Tone bursts against silence: a wrong or missing sound scores near 0; the output's
    // start and the device's pacing blur the edges a little, and a slowed build's
    // underruns shift the later bursts against the one lag the score allows.
    const double least = clientpages::timeFactor() > 1 ? 0.5 : 0.7;
    EXPECT_GT(r["correlation"].toDouble(), least) << "lag " << r["lag_windows"].toInt();
    EXPECT_EQ(strings(r["timer_warnings"]).join(QLatin1Char('\n')).toStdString(), "")
        << "Qt's audio timers off their thread";
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// A map window of a device that answers a preview's open late: a tile's preview closed
// before the answer, and the whole map closed before it, hold the GUI thread up for no
// 200 ms, and the answer that comes later starts no decoder: nothing of it reaches a
// view. A preview left open plays once the answer is there.
TEST_F(ClientPages, MapPreviewClosedBeforeTheDeviceAnswersStallsNothing) {
    if (!runGrid(loopback(176), loopback(177), "map-preview"))
        return;
    EXPECT_EQ(r["map_status"].toString(), "Cameras connected: 2");
    for (const char *stop : {"stop", "close"}) {
        SCOPED_TRACE(stop);
        const QString name = QString::fromLatin1(stop);
        EXPECT_TRUE(r[name + "_pending"].toBool()) << "stopped while the open waited for its answer";
        EXPECT_EQ(r[name + "_link"].toString().toStdString(), "closed_unanswered")
            << "the stop gave the device's link up";
        clientpages::expectStallsUnder(r[name + "_stalls"], "by the stop");
        EXPECT_EQ(r[name + "_decoders"].toInt(), 0) << "frames of the stopped preview reached a decoder";
    }
    EXPECT_GE(r["late_decoders"].toInt(), 1) << "the preview left open plays the late answer";
    EXPECT_EQ(r["closed_open"].toString(), "Open");
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-map-preview/map-preview.png"));
}

// The main window on a 1920x1080 screen: it opens within the screen at a good share of
// it, every tab title whole; a connected device brings the live grid to the front; the
// split between the tree and the pages is dragged; the window moved and sized; after a
// restart the window and the split are where they were left.
TEST_F(ClientPages, MainWindowFitsTheScreenAndKeepsItsSplitAndSize) {
    screen = QStringLiteral("1920x1080x24");
    if (!runGrid(loopback(164), loopback(165), "layout"))
        return;
    const QJsonObject first = r["screen"].toObject();
    EXPECT_LE(first["x"].toInt(-1) + first["w"].toInt(), 1920);
    EXPECT_LE(first["y"].toInt(-1) + first["h"].toInt(), 1080);
    EXPECT_GE(first["x"].toInt(-1), 0);
    EXPECT_GE(first["y"].toInt(-1), 0);
    EXPECT_GE(first["w"].toInt(), 1400) << "a share of the screen, not a fixed small window";
    EXPECT_GE(first["h"].toInt(), 850);
    EXPECT_LT(r["tree_width"].toInt(), first["w"].toInt() / 3) << "the pages get the room";
    // The settings tab is there only while a device is connected (after the drag).
    for (const char *key : {"tabs", "tabs_dragged", "second_tabs"}) {
        const QJsonObject tabs = r[key].toObject();
        EXPECT_EQ(tabs.size(), std::strcmp(key, "tabs_dragged") == 0 ? 6 : 5) << key;
        for (auto it = tabs.begin(); it != tabs.end(); ++it) {
            const QJsonArray wi = it.value().toArray();
            EXPECT_GE(wi[0].toInt(), wi[1].toInt(1 << 20)) << key << " " << it.key().toStdString() << " cut";
        }
    }
    EXPECT_TRUE(r["live_in_front"].toBool()) << "the live grid comes first after a connect";
    const int tree = r["tree_width"].toInt(), dragged = r["tree_dragged"].toInt();
    EXPECT_NEAR(dragged - tree, 240, 8);
    EXPECT_EQ(r["window_set"].toObject(), (QJsonObject{{"x", 120}, {"y", 80}, {"w", 1500}, {"h", 860}}));
    EXPECT_EQ(r["second_window"].toObject(), r["window_set"].toObject());
    EXPECT_EQ(r["second_tree"].toInt(), dragged);
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-layout/layout-dragged.png"));
}

} // namespace

// The set-up wizard in the real client: its search lists the fake device, the row ends
// with the outcome of its logins (no device family answers the fake's media port), the
// checked device goes into the tree with one QR code, and the wizard closes.
TEST_F(ClientPages, WizardListsFoundDevicesAndAddsTheCheckedOne) {
    const std::string deviceIp = NetnsLab::deviceAddress(1);
    if (!runInLab("wizard", {"--device-ip", QString::fromStdString(deviceIp)}, searchDevice()))
        return;
    const QString ip = QString::fromStdString(deviceIp);
    EXPECT_EQ(strings(r["tree_before"]), QStringList());
    EXPECT_EQ(strings(r["rows"]), QStringList{ip});
    EXPECT_EQ(r["mac"].toString(), "AA:00:00:00:00:01");
    EXPECT_EQ(r["state"].toString(), "1 devices found");
    EXPECT_TRUE(QStringList({"Connection error", "Wrong user name, e-mail or password"})
                    .contains(r["status"].toString()))
        << r["status"].toString().toStdString();
    EXPECT_EQ(r["qr"].toString(), "QR codes of the added devices: 1");
    EXPECT_EQ(strings(r["tree_after"]).size(), 1);
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-wizard/wizard-devices.png"));
    // Every stage ran on the checked device: the dialogs of the four stages that have
    // one, a failed outcome where the device could not be logged in to, the recorder's
    // stages passed with no recorder checked, and the final page with its QR code.
    EXPECT_EQ(strings(r["stage_dialogs"]),
              (QStringList{"STATIC IP", "CHANGE PASSWORD", "SET TIME", "WRITE MODE"}));
    EXPECT_EQ(strings(r["stage_results"]),
              (QStringList{"FIRMWARE UPGRADE: failed", "RESET SETTINGS: failed", "STATIC IP: failed",
                           "CHANGE PASSWORD: failed", "SET TIME: failed", "FORMAT STORAGE: failed",
                           "WRITE MODE: failed", "MOTION SET: failed", "ADD DEVICE: done"}));
    EXPECT_EQ(r["final_qr"].toString(), "QR codes of the added devices: 1");
    for (const char *shot : {"wizard-start.png", "wizard-static-ip.png", "wizard-password.png",
                             "wizard-time.png", "wizard-write-mode.png", "wizard-final.png"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-wizard/" + shot))
            << shot;
}

// The settings of a connected device in the real client: a fake ZV recorder on the
// loopback of a test network namespace (nothing outside it is reachable, the cloud
// included). The menu follows its capabilities, the cloud information page shows what
// the device says and a QR code a phone can read, the password page checks its input,
// a changed password is the one the next connection uses, and the reboot and reset
// the family does not offer are refused with the general error.
TEST_F(ClientPages, SettingsMenuCloudInformationPasswordAndService) {
    if (!runInLab("settings", {"--zv-fake", zvFake()}))
        return;
    const QStringList menu = strings(r["menu"]);
    ASSERT_GE(menu.size(), 3) << menu.join(", ").toStdString();
    EXPECT_EQ(menu.mid(0, 3), (QStringList{QString::fromUtf8("\u25be\u00a0General settings"),
                                           "    Cloud information", "    Time settings"}));
    EXPECT_TRUE(menu.contains(QString::fromUtf8("\u25b8\u00a0Maintenance"))) << menu.join(", ").toStdString();
    EXPECT_TRUE(menu.contains(QString::fromUtf8("\u25b8\u00a0Users")));
    EXPECT_EQ(r["cloud_mac"].toString(), "00:11:22:33:44:55");
    EXPECT_FALSE(r["cloud_model"].toString().isEmpty());
    EXPECT_FALSE(r["web_access_offered"].toBool()) << "no cloud account signed in";
    const QString qr = r["qr"].toString();
    EXPECT_TRUE(
        QRegularExpression("^2;1;\\d+;installer;Pw-never-logged-7731;001122334455$").match(qr).hasMatch())
        << qr.toStdString();
    EXPECT_EQ(r["password_login"].toString(), "installer");
    EXPECT_EQ(r["password_wrong_current"].toString(), "The current password is incorrect");
    EXPECT_EQ(r["password_mismatch"].toString(), "The passwords do not match");
    EXPECT_EQ(r["password_changed"].toString(), "The settings were written");
    EXPECT_EQ(r["password_check_after"].toString(), "The passwords do not match") << "the new one is current";
    // The second connection logs in with the new password.
    EXPECT_EQ(r["device_logins"].toArray(), (QJsonArray{true, true}));
    // The device takes the reboot: the overlay until it is back, no message; the client
    // connects again. Its factory reset is written and chains one more reboot.
    const QString rebooting = "Rebooting the device...";
    EXPECT_EQ(strings(r["reboot_waits"]), QStringList{rebooting});
    EXPECT_EQ(r["reboot_messages"].toString(), "");
    EXPECT_EQ(r["device_logins_after"].toArray(), (QJsonArray{true, true, true}));
    EXPECT_EQ(strings(r["reset_waits"]), (QStringList{"Restoring the factory defaults...", rebooting}));
    EXPECT_EQ(r["reset_message"].toString(), "");
    EXPECT_EQ(strings(r["defaults_writes"]), QStringList{"180000000101010101010101000000000000000000000000"});
    EXPECT_EQ(strings(r["messages_logged"]), QStringList{"The settings were written"});
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) +
                              "/client-pages-settings/settings-cloud-information.png"));
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) +
                              "/client-pages-settings/settings-rebooted.png"));
}

// The person database of a face terminal in the real client (built with a stand-in of
// the terminal's family, whose person calls reach the fake terminal on its loopback
// address). The page shows the list with three page buttons, the last page of
// five persons, and a clicked person in the edit form.
TEST_F(ClientPages, PersonDatabasePageShowsPagesAndOpensAPerson) {
    if (!run("persons", {"--device-ip", loopback(190), "--terminal-fake",
                         appTestDir() + "/../../vsdk/tests/fake_terminal.py", "--optrinet-fake",
                         appTestDir() + "/../../optrinet/tests/fake/optrinet_device.py", "--optrinet-key",
                         QString::fromLatin1(kOptrinetScramblerKey)}))
        return;
    EXPECT_EQ(strings(r["pages"]),
              (QStringList{"personPageButton:1", "personPageButton:2", "personPageButton:3"}));
    EXPECT_EQ(strings(r["first_ids"]), (QStringList{"w01", "w02", "w03"}));
    EXPECT_EQ(strings(r["last_ids"]), (QStringList{"w41", "w42", "w43", "w44", "w45"}));
    const QStringList actions = strings(r["terminal_actions"]);
    EXPECT_EQ(actions.count("getPerson"), 25) << "a photo request for each person shown";
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-persons/persons.png"));
}

namespace {

using clientpages::loopback;
using clientpages::strings;

// What the camera reads back for a percentage the page sets: the video thread keeps an
// offset and a factor, and the reading turns them back into a percentage, truncated.
int brightnessReadBack(int percent) {
    const int offset = percent == 50 ? 0 : int(percent * 255.0 / 100 - 127.0);
    return offset == 0 ? 50 : int((offset + 127) / 255.0 * 100.0);
}
int contrastReadBack(int percent) {
    const float factor = percent == 50 ? 0.0f : float(percent * 2.0 / 100 - 1.0);
    return factor == 0.0f ? 50 : int((factor + 1.0) * 0.5 * 100.0);
}

double mean(const QJsonValue &stats) {
    return stats.toArray()[0].toDouble();
}
double spread(const QJsonValue &stats) {
    return stats.toArray()[1].toDouble();
}

} // namespace

// Brightness and contrast of the current tile: each slider reaches the current camera,
// which reads back the value its video thread holds; the tile's picture gets flatter,
// then brighter, while the other tiles stay as they were; another tile has its own.
TEST_F(ClientPages, BrightnessAndContrastChangeTheCurrentTileOnly) {
    if (!runGrid(loopback(221), loopback(222), "picture"))
        return;
    EXPECT_EQ(strings(r["read_at_start"]), (QStringList{"50", "50"}));
    const int brightness = r["brightness_set"].toInt(), contrast = r["contrast_set"].toInt();
    EXPECT_GT(brightness, 55);
    EXPECT_LT(contrast, 45);
    EXPECT_EQ(r["brightness_read"].toInt(), brightnessReadBack(brightness)) << brightness;
    EXPECT_EQ(r["contrast_read"].toInt(), contrastReadBack(contrast)) << contrast;
    const QJsonArray plain = r["plain"].toArray(), bright = r["bright"].toArray(), flat = r["flat"].toArray();
    ASSERT_EQ(plain.size(), 4);
    ASSERT_EQ(bright.size(), 4);
    ASSERT_EQ(flat.size(), 4);
    EXPECT_GT(spread(plain[1]), 20.0) << "a picture to begin with";
    EXPECT_LT(spread(flat[1]), spread(plain[1]) * 0.6);
    EXPECT_GT(mean(bright[1]), mean(flat[1]) + 30.0);
    for (int i : {0, 2, 3}) {
        EXPECT_NEAR(mean(bright[i]), mean(plain[i]), 8.0) << "tile " << i;
        EXPECT_NEAR(mean(flat[i]), mean(plain[i]), 8.0) << "tile " << i;
    }
    EXPECT_EQ(strings(r["read_other"]), (QStringList{"50", "50"}));
    EXPECT_EQ(strings(r["read_back_again"]), (QStringList{QString::number(r["brightness_read"].toInt()),
                                                          QString::number(r["contrast_read"].toInt())}));
    EXPECT_FALSE(r["password_in_log"].toBool());
    for (const char *shot : {"picture-plain.png", "picture-bright.png", "picture-flat.png"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-picture/" + shot))
            << shot;
}

// Motion on two channels of the device marks their tiles in the grid, and each mark stays
// until the user looks at that tile: made current by a click, it goes; the other stays.
TEST_F(ClientPages, GridTileShowsItsAlarmUntilLookedAt) {
    if (!runGrid(loopback(223), loopback(224), "grid-alarm"))
        return;
    EXPECT_EQ(strings(r["alarms_before"]), QStringList());
    EXPECT_EQ(strings(r["alarmed"]), (QStringList{"mainTileAlarm:2", "mainTileAlarm:3"}));
    EXPECT_EQ(r["alarm_text"].toString(), "Alarm 8") << "motion";
    EXPECT_EQ(r["current_while_alarmed"].toArray(), (QJsonArray{true, false, false, false}));
    EXPECT_EQ(strings(r["alarmed_later"]), strings(r["alarmed"])) << "nothing clears a mark by itself";
    EXPECT_EQ(strings(r["alarmed_after_look"]), QStringList{"mainTileAlarm:3"});
    EXPECT_EQ(strings(r["alarmed_at_end"]), QStringList());
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-grid-alarm/alarm-raised.png"));
}

// A cloud camera's tile: the saved account's gate NVR, connected from the cloud tree
// through the cloud's relay to the fake ZV device, plays live; its archive is the cloud
// recording (HLS made by ffmpeg), shown as ffmpeg decodes it, with the cloud timeline's
// spans and the day marked; pause, play and a click on the timeline steer the cloud
// player, and a range exports from the cloud into a file ffprobe reads.
TEST_F(ClientPages, CloudTileArchivePlaysSeeksAndExportsFromTheCloud) {
    if (!run("cloud-archive", QStringList{"--zv-fake", clientpages::zvFake(), "--device-ip", loopback(225)} +
                                  clientpages::docsShot()))
        return;
    const QString today = r["today"].toString();
    ASSERT_TRUE(QDate::fromString(today, Qt::ISODate).isValid()) << today.toStdString();
    EXPECT_GE(r["relay_asked"].toInt(), 1) << "the device is reached through the cloud's relay";
    EXPECT_EQ(r["source"].toString(), "Cloud archive");
    EXPECT_EQ(strings(r["marks"]), QStringList{"archiveMark:" + today});
    const QJsonArray minutes = r["span_minutes"].toArray();
    ASSERT_EQ(minutes.size(), 2);
    // Read off the screen: a pixel of the timeline is a few minutes.
    EXPECT_NEAR(minutes[0].toInt(), 600, 6);
    EXPECT_NEAR(minutes[1].toInt(), 720, 6);
    const QJsonArray timeline = r["timeline_asked"].toArray();
    ASSERT_FALSE(timeline.isEmpty());
    const QJsonObject asked = timeline[0].toObject();
    EXPECT_EQ(strings(asked["camera_id"]), QStringList{"101"});
    EXPECT_EQ(strings(asked["date"]), QStringList{today + "T00:00:00"});
    EXPECT_EQ(strings(asked["slice_duration"]), QStringList{"30"});

    const QJsonArray picture = r["archive_picture"].toArray();
    ASSERT_EQ(picture.size(), 2);
    EXPECT_LT(picture[0].toDouble(99), 12.0) << "the cloud recording as ffmpeg decodes it";
    EXPECT_GT(picture[1].toDouble(), 20.0) << "a picture, not an empty tile";
    EXPECT_GT(r["live_difference"].toDouble(), picture[0].toDouble() + 10.0) << "not the live stream";
    EXPECT_LT(r["other_tile_live"].toDouble(99), 12.0) << "the other tile stays live";
    EXPECT_FALSE(r["paused_moving"].toBool(true));
    EXPECT_TRUE(r["played_moving"].toBool());

    const QStringList lists = strings(r["playlists"]);
    ASSERT_GE(lists.size(), 2) << lists.join(" ").toStdString();
    // The day's start, or the live minute the grid's position took from the tile.
    const QTime opened = QTime::fromString(lists.first().mid(11), "hh:mm:ss");
    EXPECT_EQ(lists.first().left(11), today + "T");
    ASSERT_TRUE(opened.isValid()) << lists.first().toStdString();
    EXPECT_EQ(opened.second(), 0);
    const QJsonArray live = r["live_minutes"].toArray();
    const int at = opened.hour() * 60 + opened.minute();
    EXPECT_TRUE(at == 0 || (live.size() == 2 && at >= live[0].toInt() - 2 && at <= live[1].toInt()))
        << lists.first().toStdString();
    const QTime seek = QTime::fromString(lists.last().mid(11), "hh:mm:ss");
    EXPECT_EQ(lists.last().left(11), today + "T");
    ASSERT_TRUE(seek.isValid()) << lists.last().toStdString();
    EXPECT_NEAR(seek.hour() * 60 + seek.minute(), 720, 3);
    EXPECT_EQ(seek.second(), 0);

    const QJsonArray exports = r["export_asked"].toArray();
    ASSERT_EQ(exports.size(), 1);
    const QJsonObject e = exports[0].toObject();
    EXPECT_EQ(strings(e["camera_id"]), QStringList{"101"});
    EXPECT_EQ(strings(e["date_from"]), QStringList{today + "T10:15:00"});
    EXPECT_EQ(strings(e["date_to"]), QStringList{today + "T10:16:59"});
    EXPECT_EQ(strings(e["video_format"]), QStringList{"avi"});
    EXPECT_TRUE(r["finished_text"].toString().startsWith("The export has finished."));
    // The file the cloud prepared, as ffprobe reads it in the export folder.
    const QStringList files = strings(r["files"]);
    ASSERT_EQ(files.size(), 1) << files.join(" ").toStdString();
    const QJsonObject probe = r["probes"].toObject()[files[0]].toObject();
    const QJsonArray streams = probe["streams"].toArray();
    ASSERT_FALSE(streams.isEmpty()) << QJsonDocument(probe).toJson().toStdString();
    EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), "h264");
    EXPECT_EQ(streams[0].toObject()["width"].toInt(), 640);
    EXPECT_EQ(streams[0].toObject()["height"].toInt(), 360);
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 3.0, 0.5);
    EXPECT_TRUE(strings(r["messages_logged"]).isEmpty());
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) +
                              "/client-pages-cloud-archive/cloud-archive.png"));
}

namespace {

// The GUI thread's stalls a page run saw, each within the bound (scaled for slow builds).
// Each stall is [ms, the driver's step it happened in].
void expectNoStall(const QJsonValue &stalls, const char *what) {
    for (const QJsonValue &stall : stalls.toArray())
        EXPECT_LT(stall.toArray().at(0).toInt(), 200 * clientpages::timeFactor())
            << "GUI thread stalled: " << what << ", in step "
            << stall.toArray().at(1).toString().toStdString();
}

} // namespace

// The cloud accounts page against the fake cloud: the opened account's password change
// (refused with a wrong current one, then done, and the saved account opens with the new
// one), a new code asked for an unknown and for the saved e-mail, and the recovery with
// that code (a wrong code refused), after which the account opens with the recovered
// password. No step waits for the cloud on the GUI thread, not even one the cloud answers
// 2 s late, whose answer still lands. No password reaches the log.
TEST_F(ClientPages, CloudAccountPasswordChangeCodeAndRecovery) {
    if (!run("cloud-accounts", {}))
        return;
    EXPECT_EQ(r["wrong_current"].toString(), "The current password is incorrect");
    EXPECT_EQ(r["changed"].toString(), "The password was changed");
    EXPECT_EQ(r["change_requests"].toInt(), 2);
    EXPECT_EQ(r["reopened_with"].toString(), "changed");
    EXPECT_EQ(strings(r["rows_after_change"]), QStringList{"accountRow:user@example.com"});
    EXPECT_EQ(r["unknown_code"].toString(), "This user does not exist");
    EXPECT_EQ(r["status_after_unknown"].toString(), "");
    EXPECT_EQ(r["code_sent"].toString(), "A code was sent to the e-mail address");
    EXPECT_EQ(strings(r["recovery_requests"]), (QStringList{"nobody@example.com", "user@example.com"}));
    EXPECT_EQ(r["wrong_code"].toString(), "Wrong activation code");
    EXPECT_EQ(r["recovered"].toString(), "The password was changed: the account can log in with it");
    EXPECT_EQ(r["error_after_recovery"].toString(), "");
    EXPECT_EQ(r["reopened_after_recovery"].toString(), "recovered");
    EXPECT_EQ(strings(r["rows_at_end"]), QStringList{"accountRow:user@example.com"});
    EXPECT_TRUE(r["late_wait_shown"].toBool()) << "the window shows its wait while the cloud is out";
    EXPECT_EQ(r["late_status"].toString(), "A code was sent to the e-mail address");
    EXPECT_GE(r["late_after_ms"].toInt(), 2000) << "the answer came late";
    expectNoStall(r["stalls"], "cloud accounts");
    EXPECT_EQ(strings(r["messages_logged"]),
              (QStringList{"The current password is incorrect", "The password was changed",
                           "This user does not exist"}));
    EXPECT_FALSE(r["password_in_log"].toBool());
    for (const char *shot : {"cloud-password-changed.png", "cloud-recovered.png"})
        EXPECT_TRUE(
            QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-cloud-accounts/" + shot))
            << shot;
}

namespace {

// The settings of a fake ZV recorder, readable at the window's default size: the
// connection opens the page its menu highlights (the device's live video), the cloud
// probe, the web-access check, the password change and the user-management page's read
// never wait on the GUI thread, every field of that page says what it holds, a new user gets the
// rights ticked for it, and the settings column goes at the disconnection of a reboot
// and comes back with the next connection.
TEST_F(ClientPages, SettingsPagesReadableLiveVideoPageAndTheColumnAtADisconnection) {
    QStringList extra{"--zv-fake", zvFake(), "--device-ip", loopback(226), "--gone-ip", loopback(227)};
    const QString docs = qEnvironmentVariable("VELMORAN_SCREENSHOT_DOCS");
    if (!docs.isEmpty())
        extra << "--docs-menu" << docs + "/settings-menu.png"
              << "--docs-users" << docs + "/user-management.png";
    if (!run("settings-readable", extra))
        return;
    EXPECT_FALSE(r["tab_before"].toBool()) << "no settings column before a connection";
    EXPECT_EQ(strings(r["highlighted_page"]), QStringList{"pageVideo"});
    EXPECT_EQ(strings(r["video_device"]), (QStringList{"Installer", loopback(226), "4"}));
    EXPECT_TRUE(strings(r["menu"]).contains("    Play video")) << strings(r["menu"]).join(", ").toStdString();
    EXPECT_TRUE(r["grid_in_front"].toBool());
    EXPECT_EQ(r["cloud_mac"].toString(), "00:11:22:33:44:66");
    EXPECT_EQ(r["password_changed"].toString(), "The settings were written");
    expectNoStall(r["connect_stalls"], "connection, cloud information, password change");
    EXPECT_EQ(r["fields_shown"].toArray().size(), 7);
    EXPECT_EQ(strings(r["unlabelled"]), QStringList());
    EXPECT_FALSE(strings(r["new_rights"]).isEmpty());
    EXPECT_EQ(strings(r["new_rights_ticked"]), strings(r["new_rights"]))
        << "a new user starts with every right";
    // A user of a group is offered the group's rights alone; a new group every right.
    const QStringList offered = strings(r["guard_rights_offered"]);
    EXPECT_FALSE(offered.isEmpty());
    EXPECT_LT(offered.size(), strings(r["new_rights"]).size());
    QStringList kept = offered;
    kept.removeAll(r["dropped_right"].toString());
    EXPECT_EQ(strings(r["new_rights_after"]), kept);
    EXPECT_EQ(strings(r["new_group_rights"]), strings(r["new_rights"]));
    EXPECT_TRUE(r["group_choice_with_new_group"].isBool());
    EXPECT_FALSE(r["group_choice_with_new_group"].toBool());
    // The ZV family adds no users (capability 10): the button stays off.
    EXPECT_FALSE(r["add_offered"].toBool());
    RecordProperty("users_stalls",
                   QJsonDocument(r["users_stalls"].toArray()).toJson(QJsonDocument::Compact).toStdString());
    expectNoStall(r["users_stalls"], "user-management page, its lists and a new user");
    EXPECT_FALSE(r["tab_after_disconnect"].toBool());
    EXPECT_TRUE(r["tab_after_connect"].toBool());
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_FALSE(r["password_in_dump"].toBool());
    const QString shots =
        QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/client-pages-settings-readable/");
    for (const char *shot : {"settings-video.png", "settings-users.png", "settings-users-new-group.png",
                             "settings-disconnected.png"})
        EXPECT_TRUE(QFile::exists(shots + QLatin1String(shot))) << shot;
}

// The cloud account's password page, opened from the accounts panel of the client in a
// test network namespace (no cloud reachable): labelled fields, the page's own check,
// and the cloud's refusal shown without a wait on the GUI thread.
TEST_F(ClientPages, CloudPasswordPageChecksItsInputAndShowsTheRefusal) {
    if (!runInLab("cloud-password", {}))
        return;
    EXPECT_EQ(r["account"].toString(), "owner@example.com");
    EXPECT_EQ(strings(r["unlabelled"]), QStringList());
    EXPECT_EQ(r["mismatch"].toString(), "The passwords do not match");
    EXPECT_FALSE(r["refusal"].toString().isEmpty());
    expectNoStall(r["stalls"], "cloud password change");
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) +
                              "/client-pages-cloud-password/cloud-password.png"));
}

} // namespace

// The wizard's pop-up of a found device and its QR code: the pop-up shows the network
// settings the LAN search reported, sends new DNS servers with the typed pair to the
// device's MAC, the code the final page draws on request is what a phone reads (zbarimg),
// and it is gone once the wizard is closed.
TEST_F(ClientPages, WizardDevicePopupWritesNetworkSettingsAndTheQrCodeIsShownOnRequest) {
    const std::string deviceIp = NetnsLab::deviceAddress(1);
    if (!runInLab("wizard-device", {"--device-ip", QString::fromStdString(deviceIp)}, searchDevice()))
        return;
    const QString ip = QString::fromStdString(deviceIp);
    const QStringList popup = strings(r["popup"]);
    ASSERT_EQ(popup.size(), 6);
    EXPECT_EQ(popup[0], ip);
    EXPECT_EQ(popup[1], "255.255.255.0");
    EXPECT_EQ(popup[2], "192.168.1.1");
    EXPECT_EQ(popup[3], "8.8.8.8");
    EXPECT_EQ(strings(r["unlabelled"]), QStringList());
    // The network-config command (5) the fake received: the device's MAC, the typed pair,
    // the new DNS servers.
    QByteArray all;
    int commands = 0;
    for (const std::vector<uint8_t> &d : searchFakeReceived()) {
        if (d.size() < 12 || d[0] != 5 || d[1] != 0 || d[2] != 0 || d[3] != 0)
            continue;
        ++commands;
        all = QByteArray(reinterpret_cast<const char *>(d.data()) + 12, int(d.size()) - 12);
    }
    EXPECT_EQ(commands, 1);
    EXPECT_TRUE(all.contains("10.9.9.1")) << all.toStdString();
    EXPECT_TRUE(all.contains("10.9.9.2")) << all.toStdString();
    EXPECT_TRUE(all.toLower().contains("aa:00:00:00:00:01")) << all.toStdString();
    EXPECT_TRUE(all.contains("\"installer\"")) << all.toStdString();
    EXPECT_TRUE(all.contains(deviceIp.c_str())) << all.toStdString();
    EXPECT_TRUE(QStringList({"Connection error", "Wrong user name, e-mail or password"})
                    .contains(r["status_after"].toString()));
    EXPECT_TRUE(r["qr_hidden_first"].toBool());
    EXPECT_EQ(r["qr_device"].toString(), "AA0000000001");
    EXPECT_EQ(r["qr"].toString(),
              QStringLiteral("1;1;1;installer;%1;AA0000000001").arg(QLatin1String("Pw-never-logged-7731")));
    EXPECT_FALSE(r["qr_after_reopen"].toBool());
    expectNoStall(r["stalls"], "wizard");
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_FALSE(r["password_in_dump"].toBool());
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/client-pages-wizard-device/wizard-qr.png"));
}

// ---- texts and small faults (run_client_details.py) ---------------------------------

namespace {

using clientpages::ClientPages;
using clientpages::loopback;
using clientpages::strings;
using clientpages::zvFake;

// What the texts scenario saw in one language: no text cut short; the refused login's
// message, the language list, the wizard's place, Escape out of a tile on the whole screen.
void expectTextsWhole(const QJsonObject &r, const QString &language, const QString &wrongLogin) {
    EXPECT_TRUE(strings(r["cut"]).isEmpty()) << strings(r["cut"]).join("\n").toStdString();
    // A device has a user name (or an e-mail) and a password.
    EXPECT_EQ(r["wrong_password"].toString().toStdString(), wrongLogin.toStdString());
    // The languages there are translations of, the one shown now marked.
    EXPECT_EQ(strings(r["languages"]).join(" ").toStdString(), "language:en language:de");
    EXPECT_EQ(strings(r["language_marked"]).join(" ").toStdString(),
              ("languageMark:" + language).toStdString());
    EXPECT_TRUE(r["escape_left_full_screen"].toBool());
    // The wizard opens over the middle of the main window, whole on the screen.
    const QJsonObject wizard = r["wizard_window"].toObject(), main = r["main_window"].toObject();
    const auto middle = [](const QJsonObject &w, const char *at, const char *size) {
        return w[at].toInt() + w[size].toInt() / 2;
    };
    EXPECT_NEAR(middle(wizard, "x", "w"), middle(main, "x", "w"), 2)
        << QJsonDocument(wizard).toJson().toStdString();
    EXPECT_NEAR(middle(wizard, "y", "h"), middle(main, "y", "h"), 2);
    EXPECT_GE(wizard["x"].toInt(-1), 0);
    EXPECT_GE(wizard["y"].toInt(-1), 0);
    EXPECT_LE(wizard["x"].toInt() + wizard["w"].toInt(), 1920);
    EXPECT_LE(wizard["y"].toInt() + wizard["h"].toInt(), 1080);
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// Every page of the client in one language at the window's default size on the screen
// the client was used on, 1920x1080: the tabs and the tree, an extra window, the device
// form, import and export, the language list, the live grid and the archive, every
// settings page of a connected recorder, the wizard.
TEST_F(ClientPages, EveryPageShowsItsTextsWholeInEnglish) {
    screen = QStringLiteral("1920x1080x24");
    if (!run("texts", {"--zv-fake", zvFake(), "--device-ip", loopback(246), "--language", "en"}, "texts-en"))
        return;
    expectTextsWhole(r, "en", "Wrong user name, e-mail or password");
}

TEST_F(ClientPages, EveryPageShowsItsTextsWholeInGerman) {
    screen = QStringLiteral("1920x1080x24");
    if (!run("texts", {"--zv-fake", zvFake(), "--device-ip", loopback(247), "--language", "de"}, "texts-de"))
        return;
    expectTextsWhole(
        r, "de", QString::fromUtf8("Falscher Benutzername, falsche E-Mail-Adresse oder falsches Passwort"));
}

// A device added by hand connects with the first double click; one never connected, put
// into an open extra window, gives a tile for each of its four channels, which play at
// once; closing that window leaves the main window's settings; a window's deletion and
// an account's removal are asked first, and Cancel keeps them.
TEST_F(ClientPages, TreeClicksExtraWindowsAndRemovalsDoWhatTheUserAsked) {
    if (!run("small-faults", {"--zv-fake", zvFake(), "--device-ip", loopback(248)}))
        return;
    EXPECT_TRUE(r["first_double_click_connects"].toBool());
    EXPECT_EQ(r["fresh_device_info"].toString().toStdString(), "grid, 4 tiles");
    EXPECT_TRUE(r["added_tiles_play"].toBool()) << strings(r["window_tiles"]).join(", ").toStdString();
    EXPECT_GE(r["previews"].toInt(), 8) << "four for the main grid, four for the window";
    EXPECT_TRUE(r["settings_after_window_closed"].toBool());
    for (const char *key : {"window_delete", "account_remove"}) {
        const QJsonObject asked = r[key].toObject();
        EXPECT_TRUE(asked["asked"].toBool()) << key;
        EXPECT_TRUE(asked["kept_by_cancel"].toBool()) << key;
        EXPECT_TRUE(asked["removed"].toBool()) << key;
    }
    EXPECT_EQ(r["window_delete"].toObject()["question"].toString().toStdString(), "Remove \"Window 1\"?");
    EXPECT_EQ(r["account_remove"].toObject()["question"].toString().toStdString(),
              "Remove \"owner@example.com\"?");
    EXPECT_FALSE(r["password_in_log"].toBool());
}

} // namespace
