// The real client through a day's use of its tree and grid (run_tree_live.py): a recorder
// opened in the views tab while its channels play, a recorder that never answers, a tile
// whose stream stops and comes back, and the connects that used to end in nothing.
#include "client_pages_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using clientpages::ClientPages;
using clientpages::docsShot;
using clientpages::expectStallsUnder;
using clientpages::loopback;
using clientpages::strings;
using clientpages::timeFactor;
using clientpages::zvFake;

QStringList channelRows(const QString &device) {
    QStringList rows;
    for (int i = 1; i <= 4; ++i)
        rows << QString("/%1/<channel %2>").arg(device).arg(i);
    return rows;
}

// The recorder opened in the views tab while its four channels play in the grid: each
// time its rows come from the device and the rows are rebuilt a few times; the client
// keeps running and playing, and the GUI thread never waits for the device.
TEST_F(ClientPages, RecorderOpensInTheViewsTabWhileItsChannelsPlay) {
    if (!run("views-live", {"--zv-fake", zvFake(), "--device-ip", loopback(241)}))
        return;
    const QJsonArray rounds = r["rounds"].toArray();
    ASSERT_EQ(rounds.size(), 3);
    for (const QJsonValue &round : rounds)
        EXPECT_EQ(strings(round), channelRows("Yard"));
    EXPECT_TRUE(r["alive"].toBool());
    EXPECT_TRUE(r["tiles_playing"].toBool());
    expectStallsUnder(r["stalls"], "while the recorder opened beside its live tiles");
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// A recorder that accepts the connection and never answers: its row shows at once that
// it is loading, the window answers meanwhile, the row ends without channels once the
// login gives up, and a recorder that answers opens afterwards.
TEST_F(ClientPages, SilentRecorderOpensAsALoadingRowAndTheWindowAnswers) {
    if (!run("views-silent", {"--zv-fake", zvFake(), "--device-ip", loopback(243)}))
        return;
    EXPECT_EQ(r["loading_text"].toString(), "Loading channels...");
    EXPECT_LT(r["loading_after_s"].toDouble(99), 2.0 * timeFactor());
    EXPECT_TRUE(r["still_loading"].toBool());
    EXPECT_GE(r["accepted"].toInt(), 1) << "the device took the connection";
    EXPECT_GE(r["loading_s"].toDouble(), 2.0) << "the answer never came: the login gave up";
    EXPECT_EQ(strings(r["mute_rows"]), QStringList());
    EXPECT_EQ(strings(r["yard_rows"]), channelRows("Yard"));
    expectStallsUnder(r["stalls"], "while a silent recorder was asked for its channels");
    EXPECT_FALSE(r["password_in_log"].toBool());
}

// A tile whose stream stops delivering is marked offline within a few seconds, whether
// the stream stalls on a live link or its device goes away, while the other tiles play
// on; the mark goes once pictures come again. The main window with the marked tile is
// the README's picture (VELMORAN_SCREENSHOT_OUT).
TEST_F(ClientPages, TileOfAStreamThatStopsIsMarkedOfflineUntilPicturesComeBack) {
    if (!run("offline-tile", QStringList{"--zv-fake", zvFake(), "--device-ip", loopback(245)} + docsShot()))
        return;
    EXPECT_EQ(strings(r["states_playing"]), (QStringList{"", "", "", ""}));
    // The mark follows the client's wait of 3 s without a picture, looked at four times a second.
    const double bound = 3.0 + 2.0 * timeFactor();
    EXPECT_LT(r["stall_marked_after_s"].toDouble(99), bound);
    EXPECT_EQ(strings(r["stall_others"]), (QStringList{"", "", ""}));
    EXPECT_LT(r["stall_unmarked_after_s"].toDouble(99), 5.0 * timeFactor());
    EXPECT_LT(r["gone_marked_after_s"].toDouble(99), bound);
    EXPECT_EQ(strings(r["gone_others"]), (QStringList{"", "", ""}));
    EXPECT_EQ(r["gone_still"].toString(), "Offline, reconnecting...");
    EXPECT_TRUE(r["back_moving"].toBool());
    EXPECT_EQ(strings(r["states_back"]), (QStringList{"", "", "", ""}));
    EXPECT_FALSE(r["password_in_log"].toBool());
    EXPECT_TRUE(QFile::exists(QStringLiteral(VELMORAN_TEST_ARTEFACTS) +
                              "/client-pages-offline-tile/offline-tile.png"));
}

// With the saved cloud account opened at start, a local view connects and plays; a local
// device of the RTSP family is refused at Test login and at Connect, saying why.
TEST_F(ClientPages, LocalConnectsWorkBesideACloudAccountAndRtspIsRefusedSayingWhy) {
    if (!run("dead-ends", {"--zv-fake", zvFake(), "--device-ip", loopback(247)}))
        return;
    EXPECT_TRUE(r["cloud_tree_current"].toBool());
    EXPECT_EQ(r["local_tiles"].toInt(), 4);
    EXPECT_FALSE(r["wait_after"].toBool(true)) << "no \"Connecting...\" left open";
    const QString refusal = "RTSP streams come only from the cloud: open this camera from its cloud account.";
    EXPECT_EQ(r["rtsp_test"].toString(), refusal);
    EXPECT_EQ(r["rtsp_connect"].toString(), refusal);
    EXPECT_TRUE(r["tiles_after_rtsp"].toBool());
    EXPECT_EQ(strings(r["messages_logged"]), QStringList{refusal});
    EXPECT_FALSE(r["password_in_log"].toBool());
}

} // namespace
