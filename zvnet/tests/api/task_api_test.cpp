// The task exports of the shared library as it ships: live preview, record play and
// talk start and stop; the record download and firmware upgrade bodies are not in it,
// so their starts answer null and free what they built (the other short tasks:
// task_jobs_api_test.cpp); the stops, data exports and synchronous exports take null,
// stale and foreign handles without harm.
#include "ZVNet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

int ignore_frame(const uint8_t *, int, void *) {
    return 1;
}

// Each test gets its own connection, made in SetUp and stopped in TearDown. No test here gives it
// a device address or waits for a login, so what the tests see is how the exports answer before
// any login.
class TaskApi : public ::testing::Test {
protected:
    void SetUp() override {
        static int marker;
        // Only the marker's address is passed. It is static so that the address stays good after
        // SetUp returns, while the connection is still in use.
        conn_ = ZVNetStartSavePasword(&marker);
        ASSERT_NE(conn_, nullptr);
        folder_ = "/tmp/zvnet_task_api_" + std::to_string(getpid());
    }
    void TearDown() override {
        ZVNetConnectionStop(&conn_);
        EXPECT_EQ(conn_, nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ZVNetConnection *conn_ = nullptr;
    std::string folder_;
};

// All six starts hand out a handle although no login has happened, and all six are held at once
// before the first stop, so the stops have to work on tasks that are still waiting.
TEST_F(TaskApi, StreamTasksWaitForTheLoginAndStopAtOnce) {
    ZVNetPreviewParam pv{};
    pv.frame_cb = ignore_frame;
    ZVNetPreviewSubscriber *p = ZVNetStartPreview(conn_, &pv);
    ZVNetPreviewParamV1 pv1{};
    ZVNetPreviewSubscriber *p1 = ZVNetStartPreviewV1(conn_, &pv1);
    ZVNetRecordPlayParam rp{};
    ZVNetRecordPlayTask *r = ZVNetStartRecordPlay(conn_, &rp);
    ZVNetRecordPlayParamEx rpx{};
    ZVNetRecordPlayTask *rx = ZVNetStartRecordPlayEx(conn_, &rpx);
    ZVNetRecordPlayParamV2 rp2{};
    ZVNetRecordPlayTask *r2 = ZVNetStartRecordPlayV2(conn_, &rp2);
    ZVNetDualtalkParam dt{};
    ZVNetDualtalkTask *t = ZVNetStartDualtalk(conn_, &dt);
    EXPECT_TRUE(p && p1 && r && rx && r2 && t);
    // Protocol 1 (the datagram transport) is not offered.
    pv.protocol = 1;
    // The same record was accepted above with protocol 0, so the changed field alone causes the
    // refusal. p still holds the first subscriber.
    EXPECT_EQ(ZVNetStartPreview(conn_, &pv), nullptr);
    // A preview stop takes the connection too, the others just the handle. Each gets the
    // variable's address so that it can set it to null, which the last line checks.
    ZVNetStopPreview(conn_, &p);
    ZVNetStopPreview(conn_, &p1);
    ZVNetStopRecordPlay(&r);
    ZVNetStopRecordPlay(&rx);
    ZVNetStopRecordPlay(&r2);
    ZVNetStopDualtalk(&t);
    EXPECT_TRUE(!p && !p1 && !r && !rx && !r2 && !t);
}

TEST_F(TaskApi, EveryStartAnswersNullWithoutTaskBodies) {
    // Two entries of 56 bytes, 112 in all: they begin at offsets 0 and 56, and the first byte of
    // each holds 56. This agrees with df.count = 2 and with the two 512-byte slots in names.
    static uint8_t items[2 * 56];
    static char names[2 * 512];
    items[0] = 56;
    items[56] = 56;
    ZVNetRemoteUpgradeParam up{};
    up.path = "/tmp/fw.bin";
    EXPECT_EQ(ZVNetStartRemoteUpgrade(conn_, &up), nullptr);
    ZVNetRemoteUpgradeParamEx upx{};
    upx.base.path = "/tmp/fw.bin";
    EXPECT_EQ(ZVNetStartRemoteUpgradeEx(conn_, &upx), nullptr);
    ZVNetDownloadByFileParam df{};
    df.item_kind = 1;
    df.items = items;
    df.names = names;
    df.count = 2;
    EXPECT_EQ(ZVNetStartDownloadByFile(conn_, &df), nullptr);
    ZVNetDownloadByTimeParam dtm{};
    EXPECT_EQ(ZVNetStartDownloadByTime(conn_, &dtm), nullptr);
    // The synchronous exchanges need a logged-in connection.
    ZVNetCaptureParam cp{};
    EXPECT_EQ(ZVNetCapture(conn_, &cp), 0);
    ZVNetQueryLogParam ql{};
    EXPECT_EQ(ZVNetQueryLog(conn_, &ql), 0);
    ZVNetImportParam im{};
    EXPECT_EQ(ZVNetRemoteParamImportNew(conn_, &im), 0);
    ZVNetExportBackupParam eb{};
    EXPECT_EQ(ZVNetExportBackupNew(conn_, &eb), 0);
    // Read after four refused starts and four refused exchanges: the last error is still 0, so
    // here the return value is the only sign of refusal.
    EXPECT_EQ(ZVNetGetLastError(), 0u);
}

TEST_F(TaskApi, NullConnectionsAndRecordsAnswerNullOrZero) {
    ZVNetRecordPlayParam rp{};
    // The connection and the record are nulled in turn, so each null reaches this start with the
    // other argument good.
    EXPECT_EQ(ZVNetStartRecordPlay(nullptr, &rp), nullptr);
    EXPECT_EQ(ZVNetStartRecordPlay(conn_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartPreview(conn_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartRemoteUpgrade(conn_, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartDownloadByTime(nullptr, nullptr), nullptr);
    EXPECT_EQ(ZVNetStartAlarmParamInfo(conn_, nullptr), nullptr);
    ZVNetCaptureParam cp{};
    EXPECT_EQ(ZVNetCapture(nullptr, &cp), 0);
    EXPECT_EQ(ZVNetCapture(conn_, nullptr), 0);
    EXPECT_EQ(ZVNetQueryLog(conn_, nullptr), 0);
    EXPECT_EQ(ZVNetRemoteParamImportNew(nullptr, nullptr), 0);
    EXPECT_EQ(ZVNetExportBackupNew(conn_, nullptr), 0);
}

TEST_F(TaskApi, StopsAndDataExportsTakeNullAndForeignHandlesWithoutHarm) {
    ZVNetStopRecordPlay(nullptr);
    ZVNetStopDualtalk(nullptr);
    ZVNetStopPreview(conn_, nullptr);
    ZVNetStopPreview(nullptr, nullptr);
    ZVNetRecordPlayTask *rp = nullptr;
    ZVNetStopRecordPlay(&rp);
    EXPECT_EQ(rp, nullptr);

    // Pointers that never were task handles are refused; the variable is cleared.
    alignas(16) unsigned char junk[512] = {};
    // One zeroed buffer poses as a handle of twelve types. It is real, aligned memory, so a look
    // inside it does not crash, and its zeros let the loop at the end notice a stray write.
    rp = reinterpret_cast<ZVNetRecordPlayTask *>(junk);
    // The data call has to come before the stop, because the stop clears rp and a later call would
    // test null instead.
    ZVNetReqRecordData(rp);
    ZVNetStopRecordPlay(&rp);
    EXPECT_EQ(rp, nullptr);
    auto *talk = reinterpret_cast<ZVNetDualtalkTask *>(junk);
    ZVNetDualtalkFrame f{junk, 8};
    ZVNetSendDualtalkData(talk, &f);
    ZVNetStopDualtalk(&talk);
    EXPECT_EQ(talk, nullptr);
    auto *ap = reinterpret_cast<ZVNetAlarmParamTask *>(junk);
    ZVNetAlarmParamJson m{"{}", 2};
    ZVNetSendAlarmParamJson(ap, &m);
    ZVNetStopAlarmParamInfo(&ap);
    EXPECT_EQ(ap, nullptr);
    auto *sub = reinterpret_cast<ZVNetPreviewSubscriber *>(junk);
    // Here the connection is a live one and only the subscriber is foreign, so the refusal has to
    // come from the handle.
    ZVNetStopPreview(conn_, &sub);
    EXPECT_EQ(sub, nullptr);
    auto *dl = reinterpret_cast<ZVNetDownloadTask *>(junk);
    ZVNetStopDownloadFile(&dl);
    EXPECT_EQ(dl, nullptr);
    auto *up = reinterpret_cast<ZVNetUpgradeTask *>(junk);
    ZVNetStopRemoteUpgrade(&up);
    auto *pt = reinterpret_cast<ZVNetPlaybackThumbnailTask *>(junk);
    ZVNetStopGetPlaybackThumbnails(&pt);
    auto *ct = reinterpret_cast<ZVNetChannelThumbnailTask *>(junk);
    ZVNetStopGetChannelThumbnails(&ct);
    auto *tt = reinterpret_cast<ZVNetTimingTask *>(junk);
    ZVNetStopTiming(&tt);
    auto *ac = reinterpret_cast<ZVNetAsyncCaptureTask *>(junk);
    ZVNetStopCapture(&ac);
    auto *gp = reinterpret_cast<ZVNetPictureTask *>(junk);
    ZVNetStopGetPicture(&gp);
    auto *ar = reinterpret_cast<ZVNetAlarmRequestTask *>(junk);
    ZVNetStopAlarmRequestInfo(&ar);
    EXPECT_TRUE(!up && !pt && !ct && !tt && !ac && !gp && !ar);
    for (unsigned char c : junk)
        ASSERT_EQ(c, 0) << "a refused handle was written to";
}

} // namespace
