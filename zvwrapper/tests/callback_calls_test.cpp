// Every session kind of the wrapper, through each of its callbacks that reaches the
// caller: the session's own stop, the device group's stop, and its device's logout,
// login and destroy, called from inside that callback, are refused (-1) at once and
// leave the session running; the stop from outside afterwards frees it. The libraries'
// entries are stand-ins; their callbacks are called as ZVNet and ZVPlay would, with the
// session as user value. On the same sessions, the lengths and counts a caller gives
// beside a pointer: what no message could carry, or a text could hold, never reaches
// the libraries.
#include "ZVSDKWrapper.h"
#include "device/wrapper_device.h"
#include "sessions/download_record.h"
#include "sessions/http_client.h"
#include "sessions/human_face.h"
#include "sessions/local_files.h"
#include "sessions/local_playback.h"
#include "sessions/p2p_tunnel.h"
#include "sessions/playback_thumbnails.h"
#include "sessions/preview.h"
#include "sessions/remote_playback.h"
#include "sessions/search_record.h"
#include "sessions/sync_playback.h"
#include "sessions/talk.h"
#include "sessions/upgrade.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using namespace wrapper_test;
using namespace zvwrapper;

int handle_object;
void *const kHandle = &handle_object; // every task, play and client handle the stand-ins answer
ZVNetConnection *const kConn = reinterpret_cast<ZVNetConnection *>(&handle_object);
ZVNetConnectionParamV1 g_login;
// One successful uninit adds 2, one for each library. Atomic because one test runs the export on
// another thread.
std::atomic<int> g_teardowns{0}; // ZVPlayDeinitPlayLib and ZVNetRelease calls
ZVNetExportBackupParam g_export;

// Any entry of the table as a stand-in that does nothing and answers 0 or null.
template <class R, class... A> void stub(R (*&entry)(A...)) {
    // Passing the table's field lets the compiler deduce R and A, so the lambda, which captures
    // nothing, converts to exactly that entry's pointer type. The constexpr test drops the return
    // for void entries; for the others R{} is 0 or null.
    entry = [](A...) -> R {
        if constexpr (!std::is_void_v<R>)
            return R{};
    };
}

// The formatter does not settle on one layout of this list: it keeps its own.
// clang-format off
#define ZV_ENTRIES(X)                                                                                                 \
    X(ZVNetInit) X(ZVNetRelease) X(ZVNetInitLog) X(ZVNetInitP2PServerInfo) X(ZVNetEnableTutkManyConnection)          \
    X(ZVNetP2PEnterBackgroundDestroy) X(ZVNetRegisterP2PProcessCallback) X(ZVNetSearchDev)                           \
    X(ZVNetSearchDevPoint2Point) X(ZVNetStartSearchDevice) X(ZVNetStopSearchDevice) X(ZVNetSetNewDevInfoEx)          \
    X(ZVNetSimpleCmd) X(ZVNetConnectionStop) X(ZVNetConnectionStartV1) X(ZVNetResetConnection) X(ZVNetGetDevInfo)    \
    X(ZVNetGetHttpDevInfo) X(ZVNetAsyncStartQueryParamJson) X(ZVNetAsyncStartSetParamJson)                          \
    X(ZVNetAsyncStopQueryParamJson) X(ZVNetQueryParam) X(ZVNetQueryDefaultParam) X(ZVNetSetParam)                    \
    X(ZVNetStartAlarmRequestInfo) X(ZVNetStopAlarmRequestInfo) X(ZVNetStartAlarmParamInfo)                          \
    X(ZVNetSendAlarmParamJson) X(ZVNetStopAlarmParamInfo) X(ZVNetQueryParamEx) X(ZVNetQueryDefaultParamEx)           \
    X(ZVNetQueryLog) X(ZVNetStartP2PTunnel) X(ZVNetStopP2PTunnel) X(ZVNetCheckP2POnlineStatus) X(ZVNetInitP2P)       \
    X(ZVNetPTZControl) X(ZVNetCapture) X(ZVNetStartPreviewV1) X(ZVNetStopPreview) X(ZVNetStartDualtalk)              \
    X(ZVNetSendDualtalkData) X(ZVNetStopDualtalk) X(ZVNetStartRecordPlayV2) X(ZVNetReqRecordData)                    \
    X(ZVNetStopRecordPlay) X(ZVNetAsyncQueryRecordFileByMonthV1) X(ZVNetAsyncQueryRecordFileByDayV1)                 \
    X(ZVNetAsyncQueryRecordFileStopV1) X(ZVNetStartDownloadByFile) X(ZVNetStartDownloadByTime)                       \
    X(ZVNetStopDownloadFile) X(ZVNetAsyncQueryRecordFileByDay) X(ZVNetAsyncQueryRecordFileStop)                      \
    X(ZVNetStartGetPlaybackThumbnails) X(ZVNetStopGetPlaybackThumbnails) X(ZVNetRemoteTestEx)                        \
    X(ZVNetRemoteTestStopEx) X(ZVNetStartRemoteUpgradeEx) X(ZVNetStopRemoteUpgrade) X(ZVNetStartHttpClient)          \
    X(ZVNetStopHttpClient) X(ZVNetRemoteParamImportNew) X(ZVNetExportBackupNew) X(ZVPlayInitPlayLib)                 \
    X(ZVPlayDeinitPlayLib) X(ZVPlayInitLog) X(ZVPlayRegisterPlayInfo) X(ZVPlaySetMaxHardwareDecodeNumber)            \
    X(ZVPlayStopPlay) X(ZVPlayDestroyPlayInstance) X(ZVPlayCreatePlayInstance) X(ZVPlaySetCallbackMessageEx)         \
    X(ZVPlaySetPlayWndEx) X(ZVPlaySetCushionRange) X(ZVPlayRegisterSdkwrapperDrawCallback) X(ZVPlaySetZoomCallback)  \
    X(ZVPlayRegisterPictureCallback) X(ZVPlayRegisterManyCallbacks) X(ZVPlayStartPlay) X(ZVPlayInputNetFrame)        \
    X(ZVPlayClearFrameBuffer) X(ZVPlayClearFlagEx) X(ZVPlayStartDualTalk_V1) X(ZVPlayStopDualTalk)                   \
    X(ZVPlayRegisterSetDualCallback) X(ZVPlayRegisterSetAudioDbCallback) X(ZVPlaySendDualTalkData)                   \
    X(ZVPlayOpenSound) X(ZVPlayCloseSound) X(ZVPlaySetPlayVolume_s) X(ZVPlayGetPlayVolume_s) X(ZVPlaySetMute_s)      \
    X(ZVPlayStartlocalrecordFileEx) X(ZVPlaySwitchRecordFileV1) X(ZVPlayStoplocalrecord) X(ZVPlayCapturePicture)     \
    X(ZVPlayCapturePictureToBuf) X(ZVPlaySetColor) X(ZVPlayDrawLine) X(ZVPlayDrawRect) X(ZVPlayDrawSolidRect)        \
    X(ZVPlayDrawHollowCircle) X(ZVPlayDrawText) X(ZVPlayUploadPictureFromMemory) X(ZVPlayDeletePicture)              \
    X(ZVPlayDrawPicture) X(ZVPlayFishSetMode) X(ZVPlayFishControl) X(ZVPlayRenderActualProportion)                   \
    X(ZVPlayAdjustViewArea) X(ZVPlayGetPlayPicSize) X(ZVPlayGetFrameInfo) X(ZVPlayGetNetFrameInfo)                   \
    X(ZVPlayGetCurPlayedTime) X(ZVPlayOpenPlayFile) X(ZVPlayNewOpenPlayFileListExV1) X(ZVPlayClosePlayFile)          \
    X(ZVPlayGetPlayFileTimeRange) X(ZVPlayGetKeyFrameCount) X(ZVPlaySeekByKeyFrameIndex) X(ZVPlaySetCurPlayedTimeEX) \
    X(ZVPlaySetPlayMode) X(ZVPlaySetCurPlayedTime) X(ZVPlaySetCapturePictureCallback) X(ZVPlayConvertFileStart)      \
    X(ZVPlayConvertFileStop) X(ZVPlayWindowInZoomStatus) X(ZVPlayClearTime) X(ZVPlayAddSyncPlayInstance)             \
    X(ZVPlayDelSyncPlayInstance)
// clang-format on

// The caller's side: its first callback runs the export under test.
struct inside {
    // The export to run inside the first callback. Left empty, the object only counts the
    // callbacks that arrive.
    std::function<int()> call;
    // Counts each arrival, the ones after the first included, which is how a test sees that a
    // session still reports. A plain int will do, as the tests using this type fire the callbacks
    // on their own thread.
    int calls = 0;
    // Starts at 1, which is not ZV_FAIL, so an export that was not run cannot be mistaken for a
    // refused one.
    int answer = 1;
    long long took_ms = 0;

    // The count goes up before the export runs, so a callback that the export itself sets off is
    // counted but does not run the export again. The clock times the export alone, which lets a
    // test tell an immediate refusal from a wait.
    void hit() {
        if (++calls != 1 || !call)
            return;
        const auto t0 = std::chrono::steady_clock::now();
        answer = call();
        took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                      .count();
    }
    static inside *of(void *u) { return static_cast<inside *>(u); }
    static void text(const char *, void *u) { of(u)->hit(); }
    static int frame(const void *, int, void *u) {
        of(u)->hit();
        return 1;
    }
    static int64_t download_frame(const void *, int, void *u) {
        of(u)->hit();
        return 1;
    }
    static void upgrade_text(const char *, int, void *u) { of(u)->hit(); }
    static void face_report(const void *, unsigned, const char *, void *u) { of(u)->hit(); }
    static void face_data(const void *, unsigned, void *u) { of(u)->hit(); }
    static int picture(const void *, int, int, void *u) {
        of(u)->hit();
        return 0;
    }
    static void backup(const void *, int, void *u) { of(u)->hit(); }
};

const int32_t kZoom[6] = {1920, 1080, 0, 0, 960, 540};
const uint8_t kFrame[64] = {};

// A record item of the given form: size word, 2026-12-05 01:02:03 to 01:12:13.
std::string record_item(uint32_t size) {
    // The 16 time bytes go in at offset 4, behind the size word, so size must be at least 20. All
    // other bytes stay zero. The day searches take this item in two sizes, 28 and 48 bytes.
    std::string b(size, '\0');
    std::memcpy(&b[0], &size, 4);
    const uint8_t t[] = {0xEA, 0x07, 12, 5, 1, 2, 3, 0, 0xEA, 0x07, 12, 5, 1, 12, 13, 0};
    std::memcpy(&b[4], t, sizeof t);
    return b;
}

// One way a library reaches a session: fire calls the session class's static callback directly, on
// the calling thread, with the bare session pointer as the user value.
struct trigger {
    const char *name;
    std::function<void(void *session)> fire;
};

// From inside each callback: what is called there, and on what.
struct inside_call {
    const char *name;
    bool needs_device;
    std::function<int(void *session, void *device)> call;
};

// One kind of session as data. The tests walk these rows and combine each trigger with each call
// made inside it, so adding a session kind means adding a row, not a test.
struct kind_row {
    const char *name;
    bool device;
    // Answers the new session, or null, and must give caller as the user value of the callbacks
    // that the row's triggers fire.
    std::function<void *(void *device, inside *caller)> start;
    std::vector<trigger> triggers;
    std::function<int(void *session)> own_stop;
    // In place of the device group's stop, for a session that is not one of them.
    std::vector<inside_call> calls_of_its_own = {};
};

// The remote member of the synchronised group of that row, whose callbacks its triggers fire.
void *g_sync_member = nullptr;

class SessionCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = calls();
        zvwrapper::set_log_callback(on_log);
        auto &c = calls();
// The blanket stubbing has to come first, for it would wipe out the special answers set below. An
// entry missing from ZV_ENTRIES keeps whatever the table held before.
#define ZV_STUB(name) stub(c.name);
        ZV_ENTRIES(ZV_STUB)
#undef ZV_STUB
        c.ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *p) {
            g_login = *p;
            return kConn;
        };
        // Like the other stop entries given below, it takes the address of the caller's handle,
        // sets it to null and returns without waiting for callbacks. Tests that need a stop that
        // waits install their own.
        c.ZVNetConnectionStop = [](ZVNetConnection **h) { *h = nullptr; };
        c.ZVNetGetDevInfo = [](ZVNetConnection *, void *out, int size) {
            std::memset(out, 0, size_t(size));
            return 1;
        };
        c.ZVPlayCreatePlayInstance = [](unsigned) -> ZVPlayHandle { return kHandle; };
        c.ZVPlayDeinitPlayLib = [] {
            ++g_teardowns;
            return 0;
        };
        c.ZVNetRelease = [] {
            ++g_teardowns;
            return 0;
        };
        // The plain stub would answer null, which talk and upgrade, for two, take for a failed
        // start. The start entries from here on therefore hand out a handle.
        c.ZVNetStartPreviewV1 = [](ZVNetConnection *, const ZVNetPreviewParamV1 *) {
            return static_cast<ZVNetPreviewSubscriber *>(kHandle);
        };
        c.ZVNetStopPreview = [](ZVNetConnection *, ZVNetPreviewSubscriber **h) { *h = nullptr; };
        c.ZVNetStartDualtalk = [](ZVNetConnection *, const ZVNetDualtalkParam *) {
            return static_cast<ZVNetDualtalkTask *>(kHandle);
        };
        c.ZVNetStopDualtalk = [](ZVNetDualtalkTask **h) { *h = nullptr; };
        c.ZVNetStartRecordPlayV2 = [](ZVNetConnection *, const ZVNetRecordPlayParamV2 *) {
            return static_cast<ZVNetRecordPlayTask *>(kHandle);
        };
        c.ZVNetStopRecordPlay = [](ZVNetRecordPlayTask **h) { *h = nullptr; };
        c.ZVNetAsyncQueryRecordFileByMonthV1 = [](ZVNetConnection *,
                                                  const ZVNetQueryRecordFileByMonthParam *) {
            return static_cast<ZVRecordSearchV1Handle *>(kHandle);
        };
        c.ZVNetAsyncQueryRecordFileByDayV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByDayParam *) {
            return static_cast<ZVRecordSearchV1Handle *>(kHandle);
        };
        c.ZVNetStartDownloadByTime = [](ZVNetConnection *, const ZVNetDownloadByTimeParam *) {
            return static_cast<ZVNetDownloadTask *>(kHandle);
        };
        c.ZVNetStopDownloadFile = [](ZVNetDownloadTask **h) { *h = nullptr; };
        c.ZVNetAsyncQueryRecordFileByDay = [](ZVNetConnection *, void *) { return 5; };
        c.ZVNetStartGetPlaybackThumbnails = [](ZVNetConnection *, const ZVNetPlaybackThumbnailsParam *) {
            return static_cast<ZVNetPlaybackThumbnailTask *>(kHandle);
        };
        c.ZVNetStopGetPlaybackThumbnails = [](ZVNetPlaybackThumbnailTask **h) { *h = nullptr; };
        c.ZVNetStartRemoteUpgradeEx = [](ZVNetConnection *, const ZVNetRemoteUpgradeParamEx *) {
            return static_cast<ZVNetUpgradeTask *>(kHandle);
        };
        c.ZVNetStopRemoteUpgrade = [](ZVNetUpgradeTask **h) { *h = nullptr; };
        c.ZVNetStartHttpClient = [](const ZVNetHttpClientParam *) {
            return static_cast<CHttpClient *>(kHandle);
        };
        c.ZVNetStopHttpClient = [](CHttpClient **h) { *h = nullptr; };
        c.ZVNetStartAlarmRequestInfo = [](ZVNetConnection *, const ZVNetAlarmRequestParam *) {
            return static_cast<ZVNetAlarmRequestTask *>(kHandle);
        };
        c.ZVNetStopAlarmRequestInfo = [](ZVNetAlarmRequestTask **h) { *h = nullptr; };
        c.ZVNetStartAlarmParamInfo = [](ZVNetConnection *, const ZVNetAlarmParamInfoParam *) {
            return static_cast<ZVNetAlarmParamTask *>(kHandle);
        };
        c.ZVNetStopAlarmParamInfo = [](ZVNetAlarmParamTask **h) { *h = nullptr; };
        c.ZVNetStartP2PTunnel = [](const void *) { return kHandle; };
        c.ZVNetStopP2PTunnel = [](void **h) { *h = nullptr; };
        // The backup is handed over twice, inside the export.
        c.ZVNetExportBackupNew = [](ZVNetConnection *, const ZVNetExportBackupParam *p) {
            g_export = *p;
            const char data[] = "backup";
            // The callback runs before this entry returns, hence with zv_remote_export still under
            // way. The first delivery makes the caller's nested device call; the second shows that
            // the export goes on after the refusal.
            p->data_cb(data, sizeof data, p->user_data);
            p->data_cb(data, sizeof data, p->user_data);
            return 1;
        };
    }
    void TearDown() override {
        calls() = saved_;
        zvwrapper::set_log_callback(nullptr);
    }
    // Creates a device and takes it through login without a network. If the login call fails, the
    // device is returned all the same, without the report, and in both cases the test has to
    // destroy it.
    static void *logged_in_device() {
        void *dev = zv_create_device();
        if (zv_device_login(
                dev, R"({"ip or id": "127.0.0.1", "port": 9000, "protocol": "media"})",
                [](const char *, void *) {}, nullptr, nullptr) != 0)
            return dev;
        g_login.status_ex_cb(101, nullptr, g_login.base.user_data);
        return dev;
    }
    zvwrapper::library_calls saved_;
};

// Builds the table afresh on each call. The triggers capture the record items by value because the
// rows outlive this function's locals. g_sync_member holds the member of the latest start only, so
// one session of the synchronised remote row can be tested at a time.
std::vector<kind_row> every_kind() {
    const std::string item28 = record_item(28), item48 = record_item(48);
    return {
        {"preview",
         true,
         [](void *dev, inside *c) {
             // The braces zero the block, so callbacks that a row does not set are null, and a
             // trigger that led only to those would not be counted.
             zv_preview_start_param b{};
             b.device = dev;
             b.json = R"({"channel": 0})";
             b.status_cb = &inside::text;
             b.zoom_cb = &inside::text;
             b.frame_filter = &inside::frame;
             b.user = c;
             return zv_start_preview(&b);
         },
         {{"net status", [](void *s) { preview::on_net_status(202, s); }},
          {"json status", [](void *s) { preview::on_net_json_status("{}", s); }},
          {"player message", [](void *s) { preview::on_play_message(21, s); }},
          {"zoom", [](void *s) { preview::on_zoom(kZoom, s); }},
          {"frame filter", [](void *s) { preview::on_net_frame(kFrame, sizeof kFrame, s); }}},
         zv_stop_preview},
        {"talk",
         true,
         [](void *dev, inside *c) {
             zv_talk_start_param b{};
             b.device = dev;
             // on_audio_level passes levels on only when "enable db" was set, so without it the
             // levels trigger would not reach the caller. The JSON names no talk mode, which start
             // accepts and treats as not duplex.
             b.json = R"({"enable db": true})";
             b.callback = &inside::text;
             b.audio_filter = &inside::frame;
             b.user = c;
             return zv_start_talk_to_device_v1(&b);
         },
         {{"net status", [](void *s) { talk::on_net_status(350, s); }},
          {"json status", [](void *s) { talk::on_net_json_status("{}", s); }},
          {"audio filter", [](void *s) { talk::on_net_audio(kFrame, sizeof kFrame, s); }},
          {"levels", [](void *s) { talk::on_audio_level(1, 2, s); }}},
         zv_stop_talk},
        {"remote playback",
         true,
         [](void *dev, inside *c) {
             zv_remote_playback_start_param b{};
             b.device = dev;
             b.json =
                 R"({"channel": 1, "begin time": "2026-12-05 01:00:00", "end time": "2026-12-05 02:00:00"})";
             b.status_cb = &inside::text;
             b.zoom_cb = &inside::text;
             b.frame_filter = &inside::frame;
             b.user = c;
             return zv_start_remote_playback(&b);
         },
         {{"net status", [](void *s) { remote_playback::on_net_status(202, s); }},
          {"json status", [](void *s) { remote_playback::on_net_json_status("{}", s); }},
          {"player message", [](void *s) { remote_playback::on_play_message(21, s); }},
          {"zoom", [](void *s) { remote_playback::on_zoom(kZoom, s); }},
          {"frame filter", [](void *s) { remote_playback::on_net_frame(kFrame, sizeof kFrame, s); }}},
         zv_stop_playback},
        {"local playback",
         false,
         [](void *, inside *c) {
             zv_local_playback_start_param b{};
             b.json = R"({"file name": "/tmp/none.zv"})";
             b.status_cb = &inside::text;
             b.zoom_cb = &inside::text;
             b.user = c;
             return zv_start_local_playback(&b);
         },
         {{"player message", [](void *s) { local_playback::on_play_message(11, s); }},
          {"zoom", [](void *s) { local_playback::on_zoom(kZoom, s); }}},
         zv_stop_playback},
        {"synchronised playback",
         false,
         [](void *, inside *c) {
             // One local playback prepared for the group, which owns it from then on.
             zv_local_playback_start_param m{};
             m.json = R"({"file name": "/tmp/none.zv", "sync play": true})";
             void *member = zv_start_local_playback(&m);
             zv_sync_playback_start_param b{};
             // The block points at a local variable. That is enough because the group's start
             // reads the handle array while it runs and keeps the sessions, not the array.
             b.sessions = &member;
             // When the member's start failed the count is 0, which the group's start refuses; the
             // row then answers null and the test stops at its ASSERT.
             b.count = member ? 1 : 0;
             b.status_cb = &inside::text;
             b.user = c;
             return zv_start_sync_playback(&b);
         },
         {{"player message", [](void *s) { sync_playback::on_play_message(11, s); }}},
         zv_stop_playback},
        {"synchronised remote playback",
         true,
         [](void *dev, inside *c) -> void * {
             // A remote playback prepared for the group, which starts its network side and owns it.
             zv_remote_playback_start_param m{};
             m.device = dev;
             m.json = R"({"channel": 1, "sync play": true, "begin time": "2026-12-05 01:00:00", )"
                      R"("end time": "2026-12-05 02:00:00"})";
             m.status_cb = &inside::text;
             m.zoom_cb = &inside::text;
             m.frame_filter = &inside::frame;
             m.user = c;
             // Kept in a global because the triggers are handed the group as their session, while
             // the callbacks under test belong to the member.
             g_sync_member = zv_start_remote_playback(&m);
             zv_sync_playback_start_param b{};
             b.sessions = &g_sync_member;
             // With this single member a removal leaves 1 - 1 = 0 members. That is below two, so
             // del_session would dissolve the group and stop the member, and this is why the
             // removal is refused inside the member's callback.
             b.count = g_sync_member ? 1 : 0;
             return zv_start_sync_playback(&b);
         },
         {{"member's net status", [](void *) { remote_playback::on_net_status(202, g_sync_member); }},
          {"member's json status", [](void *) { remote_playback::on_net_json_status("{}", g_sync_member); }},
          {"member's player message", [](void *) { remote_playback::on_play_message(21, g_sync_member); }},
          {"member's zoom", [](void *) { remote_playback::on_zoom(kZoom, g_sync_member); }},
          {"member's frame filter",
           [](void *) { remote_playback::on_net_frame(kFrame, sizeof kFrame, g_sync_member); }}},
         zv_stop_playback,
         {{"the member's stop", true, [](void *, void *) { return zv_stop_playback(g_sync_member); }},
          {"the member's removal, which dissolves the group", true,
           [](void *s, void *) { return zv_sync_playback_del_session(s, g_sync_member); }}}},
        {"local thumbnails",
         false,
         [](void *, inside *c) {
             return zv_start_local_playback_thumbnails(R"({"file name": "/tmp/none.zv"})", &inside::picture,
                                                       c);
         },
         {{"picture", [](void *s) { local_playback_thumbnails::on_picture(kFrame, sizeof kFrame, 0, s); }}},
         zv_stop_local_playback_thumbnails},
        {"file conversion",
         false,
         [](void *, inside *c) {
             return zv_start_convert_file(R"({"source file": "/tmp/a.zv", "target file": "/tmp/a.mp4"})",
                                          &inside::text, c);
         },
         {{"progress", [](void *s) { convert_file_type::on_progress(10, s); }}},
         zv_stop_convert_file},
        {"month search",
         true,
         [](void *dev, inside *c) {
             return zv_search_record_by_month(dev, R"({"channel": "all", "time": "2026-12"})", &inside::text,
                                              c);
         },
         {{"days",
           [](void *s) {
               // Two items in 24 bytes, 12 for each. Twenty bytes are listed and the last four are
               // zero by the rules of aggregate initialisation.
               uint8_t days[24] = {12, 0, 0,  0, 0xEA, 0x07, 12,   5,    0,  0,
                                   0,  1, 12, 0, 0,    0,    0xEA, 0x07, 12, 6};
               search_record::on_month_records(days, 2, s);
           }},
          {"no right", [](void *s) { search_record::on_no_right(nullptr, s); }}},
         zv_stop_search_record},
        {"day search",
         true,
         [](void *dev, inside *c) {
             return zv_search_record_by_day(
                 dev,
                 R"({"channel": 1, "begin time": "2026-12-05 00:00:00", "end time": "2026-12-05 23:59:59"})",
                 &inside::text, c);
         },
         {{"files",
           [item28](void *s) {
               // Two 28-byte items end to end, 56 bytes, matching the count of 2. Each item
               // carries its own size in its first word.
               const std::string two = item28 + item28;
               search_record::on_day_records(two.data(), 2, s);
           }},
          {"no right", [](void *s) { search_record::on_no_right(nullptr, s); }}},
         zv_stop_search_record},
        {"counted day search",
         true,
         [](void *dev, inside *c) {
             // A "count" other than zero selects the counted request, whose answer comes in
             // 48-byte items through on_day_records_ex instead of on_day_records. That is why this
             // row feeds item48 to the other callback.
             return zv_search_record_by_day(
                 dev,
                 R"({"channel": 1, "count": 2, "begin time": "2026-12-05 00:00:00", )"
                 R"("end time": "2026-12-05 23:59:59"})",
                 &inside::text, c);
         },
         {{"files",
           [item48](void *s) {
               const std::string two = item48 + item48;
               search_record::on_day_records_ex(two.data(), 2, s);
           }}},
         zv_stop_search_record},
        {"download",
         true,
         [](void *dev, inside *c) {
             // A file of an earlier day search, named by its identifier.
             const std::string file = record_item(28);
             std::vector<uint32_t> ids;
             // The device handle is the wrapper_device itself, so the item can go straight into
             // its record store without a search. store_items hands back the identifiers; at(0)
             // below throws if it gave none, so no meaningless index gets into the JSON.
             static_cast<wrapper_device *>(dev)->records().store_items(1, 0, file.data(), 1, ids);
             const std::string json =
                 R"({"channel": 1, "index": )" + std::to_string(ids.at(0)) +
                 R"(, "file name": "/tmp/none.mp4", "begin time": "2026-12-05 01:00:00", )"
                 R"("end time": "2026-12-05 02:00:00"})";
             zv_download_start_param b{};
             b.device = dev;
             b.json = json.c_str();
             b.status_cb = &inside::text;
             b.frame_cb = &inside::download_frame;
             b.user = c;
             return zv_start_download_by_time_v1(&b);
         },
         {{"status", [](void *s) { download_record::on_status(295, 10, 0, s); }},
          {"json status", [](void *s) { download_record::on_json_status("{}", s); }},
          {"frame", [](void *s) { download_record::on_frame(kFrame, sizeof kFrame, s); }}},
         zv_stop_download},
        {"playback thumbnails",
         true,
         [](void *dev, inside *c) {
             return zv_start_playback_thumbnails(
                 dev,
                 R"({"channel": 1, "begin time": "2026-12-05 00:00:00", "end time": "2026-12-05 23:59:59", )"
                 R"("file directory": "/tmp"})",
                 &inside::text, c);
         },
         {{"day search answer",
           [item48](void *s) { remote_playback_thumbnails::on_day_records(item48.data(), 1, s); }},
          {"picture",
           [](void *s) {
               ThumbnailResult r{};
               r.status = 5;
               r.path = "/tmp/1.jpg";
               remote_playback_thumbnails::on_picture(&r, s);
           }},
          {"end of pictures", [](void *s) { remote_playback_thumbnails::on_picture(nullptr, s); }},
          {"delete answer",
           [](void *s) { remote_playback_thumbnails::on_delete_result(426, nullptr, 0, s); }}},
         zv_stop_playback_thumbnails},
        {"upgrade",
         true,
         [](void *dev, inside *c) {
             // "normal" maps to file type 3, which needs no channel list; types 4 and 5 would be
             // refused without one. The trigger's code 394 with 50 becomes a report with "percent"
             // 50.
             return zv_start_upgrade(dev, R"({"file name": "/tmp/none.bin", "file type": "normal"})",
                                     &inside::upgrade_text, c);
         },
         {{"progress", [](void *s) { upgrade::on_progress(394, 50, s); }}},
         zv_stop_upgrade},
        {"face reports",
         true,
         [](void *dev, inside *c) {
             zv_human_face_start_param b{};
             b.device = dev;
             // The field is an untyped pointer, so the compiler cannot check the function's
             // signature. The report session needs the four-argument face_report and the parameter
             // session below the three-argument face_data; swapping them would still compile.
             b.data_cb = reinterpret_cast<void *>(&inside::face_report);
             b.status_cb = &inside::text;
             b.user = c;
             return zv_start_human_face_alarm_report(&b);
         },
         {{"report",
           [](void *s) {
               const uint8_t head[8] = {1, 0};
               human_face_alarm_report::on_data(kFrame, sizeof kFrame, head, s);
           }},
          {"status", [](void *s) { human_face_alarm_report::on_status(1, s); }}},
         zv_stop_human_face_alarm_report},
        {"face parameters",
         true,
         [](void *dev, inside *c) {
             zv_human_face_start_param b{};
             b.device = dev;
             b.data_cb = reinterpret_cast<void *>(&inside::face_data);
             b.status_cb = &inside::text;
             b.user = c;
             return zv_start_human_face_param(&b);
         },
         {{"data", [](void *s) { human_face_remote_param::on_data("{}", 2, s); }},
          {"status", [](void *s) { human_face_remote_param::on_status(1, s); }}},
         zv_stop_human_face_param},
        {"HTTP client",
         false,
         [](void *, inside *c) {
             zv_http_client_start_param b{};
             b.json = R"({"url": "http://127.0.0.1:1/"})";
             b.callback = &inside::text;
             b.user = c;
             return zv_start_http_client(&b);
         },
         {{"answer",
           [](void *s) {
               const ZVNetHttpClientResult r{"{}", s};
               zv_wrapper_http_client::on_response(&r);
           }}},
         zv_stop_http_client},
        {"P2P tunnel",
         false,
         [](void *, inside *c) { return zv_start_p2p_tunnel(R"({"ip or id": "ZV123"})", &inside::text, c); },
         {{"state",
           [](void *s) {
               zvwrapper::ZVNetP2PTunnelStatus st{};
               st.state = 0;
               st.user = s;
               p2p_tunnel::on_status(&st);
           }}},
         zv_stop_p2p_tunnel},
    };
}

// Puts together what is tried inside a row's callbacks. A row without a device gets two calls, its
// own stop and the uninit. A device row gets six, with the group's stop, logout, login and destroy
// added. The synchronised remote row gets seven, as two calls of its own replace the group's stop.
std::vector<inside_call> inside_calls(const kind_row &row) {
    std::vector<inside_call> out{
        {"its own stop", false, [stop = row.own_stop](void *s, void *) { return stop(s); }},
        {"zv_sdk_wrapper_uninit", false, [](void *, void *) { return zv_sdk_wrapper_uninit(); }}};
    if (!row.device)
        return out;
    // zv_stop_preview is used here on other kinds of device session too, such as a talk or a
    // search, and must be refused there just like the session's own stop.
    if (row.calls_of_its_own.empty())
        out.push_back({"the device group's stop", true, [](void *s, void *) { return zv_stop_preview(s); }});
    out.insert(out.end(), row.calls_of_its_own.begin(), row.calls_of_its_own.end());
    out.push_back({"zv_device_logout", true, [](void *, void *d) { return zv_device_logout(d); }});
    out.push_back({"zv_device_login", true, [](void *, void *d) {
                       return zv_device_login(d, R"({"ip or id": "127.0.0.2", "port": 9000})", nullptr,
                                              nullptr, nullptr);
                   }});
    out.push_back({"zv_destroy_device", true, [](void *, void *d) { return zv_destroy_device(d); }});
    return out;
}

TEST_F(SessionCallbacks, CallsThatWouldFreeTheSessionAreRefusedInsideEachOfItsCallbacks) {
    // Each combination of row, trigger and inner call gets a new device, session and caller, so
    // that an earlier refusal cannot influence a later case.
    for (const kind_row &row : every_kind()) {
        for (const trigger &t : row.triggers) {
            for (const inside_call &ic : inside_calls(row)) {
                SCOPED_TRACE(std::string(row.name) + ", " + ic.name + " from its " + t.name + " callback");
                void *dev = row.device ? logged_in_device() : nullptr;
                inside caller;
                void *s = row.start(dev, &caller);
                ASSERT_NE(s, nullptr);
                // Filled in once the session exists, since the call needs its handle. The
                // references stay good because the session is stopped before dev, s and caller go
                // out of scope.
                caller.call = [&] { return ic.call(s, dev); };
                g_teardowns = 0;
                take_messages();
                t.fire(s);
                const int first = caller.calls; // an answer may call several times
                ASSERT_GE(first, 1) << "the callback reached the caller";
                EXPECT_EQ(caller.answer, ZV_FAIL) << "refused";
                // One second separates a refusal given at once from a call that first waited for
                // the session's callbacks to end.
                EXPECT_LT(caller.took_ms, 1000);
                EXPECT_EQ(g_teardowns, 0) << "ZVPlay or ZVNet torn down from inside a callback";
                if (std::string(ic.name) == "zv_sdk_wrapper_uninit") {
                    const auto lines = take_messages();
                    EXPECT_NE(std::find(lines.begin(), lines.end(),
                                        "[:] call <sdk_wrapper_uninit> error:refused inside a callback\n"),
                              lines.end());
                }
                // Still running: the next event reaches the caller again.
                t.fire(s);
                // The second event must raise the count. The export is not run again, since only
                // the first hit runs it.
                EXPECT_GT(caller.calls, first);
                // The same stop that was refused inside the callback succeeds here, because no
                // callback of the session is running any more.
                EXPECT_EQ(row.own_stop(s), ZV_OK);
                if (dev) {
                    EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
                }
            }
        }
    }
}

// The export's backup is handed over inside the export: its device's logout, login and
// destroy there are refused too.
TEST_F(SessionCallbacks, DeviceCallsAreRefusedInsideTheBackupOfAnExport) {
    // This local hides the calls() accessor within the test, which therefore relies on the entries
    // the fixture has set.
    const std::vector<std::pair<const char *, std::function<int(void *)>>> calls = {
        {"zv_device_logout", [](void *d) { return zv_device_logout(d); }},
        {"zv_device_login",
         [](void *d) {
             return zv_device_login(d, R"({"ip or id": "127.0.0.2"})", nullptr, nullptr, nullptr);
         }},
        {"zv_destroy_device", [](void *d) { return zv_destroy_device(d); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.first);
        void *dev = logged_in_device();
        inside caller;
        caller.call = [&] { return c.second(dev); };
        zv_remote_export_param p{};
        p.device = dev;
        p.callback = &inside::backup;
        p.user = &caller;
        EXPECT_EQ(zv_remote_export(&p), ZV_OK);
        // Both deliveries arrived, so the refused call in the first one neither ended the export
        // nor took its device away.
        EXPECT_EQ(caller.calls, 2);
        EXPECT_EQ(caller.answer, ZV_FAIL);
        EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
    }
}

// ZVNet's stop of a preview waits for a frame callback running on another thread; this
// stand-in does too, for a while, and notes whether it had to give up.
struct callback_in_progress {
    // Guards the fields below and also the flags that the tests keep in their own structures and
    // pass to set.
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;            // frame callbacks running
    bool stop_entered = false; // the preview's network stop has begun
    bool gave_up = false;      // the stop found the callback still running at its bound
    // The flag changes under m, so a waiter cannot test it, miss the change and then sleep through
    // the notification.
    void set(bool &flag) {
        std::lock_guard<std::mutex> l(m);
        flag = true;
        cv.notify_all();
    }
    template <class P> bool wait(P done, std::chrono::seconds bound = std::chrono::seconds(3)) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(cv, l, done, bound);
    }
    // ZVNet's (or the player's) call of a session on a thread of its own, counted as in
    // progress until it returns.
    std::thread calling(std::function<void()> call) {
        {
            std::lock_guard<std::mutex> l(m);
            // Counted before the thread exists. If the new thread did it, a stop starting in
            // between would see 0 and not wait at all.
            ++inside;
            cv.notify_all();
        }
        // call is captured by value, since the parameter may be gone before the thread ends. The
        // count goes down only after the session's callback has returned.
        return std::thread([this, call] {
            call();
            std::lock_guard<std::mutex> l(m);
            --inside;
            cv.notify_all();
        });
    }
};
callback_in_progress *g_progress = nullptr;

// A frame callback calls an export of its own device while another thread logs the
// device out: the logout's stop of that very session waits for the callback, so the
// export must not wait for the logout. Both end, and the logout frees the sessions. The
// device has a second preview, which the logout stops after the first (the map's order):
// its stop from the first one's callback would wait for that logout, and is refused.
TEST_F(SessionCallbacks, AnExportOfItsDeviceFromACallbackEndsWhileAnotherThreadLogsOut) {
    calls().ZVNetStopPreview = [](ZVNetConnection *, ZVNetPreviewSubscriber **h) {
        // The order matters: the flag first releases the filter, which has been waiting for the
        // stop to begin, and only then does the stop wait for the filter to end. The other way
        // round both would sit until their bounds ran out.
        g_progress->set(g_progress->stop_entered);
        if (!g_progress->wait([] { return g_progress->inside == 0; }))
            g_progress->gave_up = true;
        *h = nullptr;
    };
    // Marks a row whose answer is not checked, and doubles as the value of answer before the
    // export has run.
    constexpr int kAny = 1000;
    struct row {
        const char *name;
        std::function<int(void *session, void *other, void *device)> call;
        int answer;
    };
    const std::vector<row> rows = {
        {"zv_get_decoded_frame",
         [](void *s, void *, void *) {
             bool valid = true;
             return zv_get_decoded_frame(s, &valid) ? 1 : 0;
         },
         0},
        {"a start on the device",
         [](void *, void *, void *d) {
             // A start may be accepted or refused while the logout runs, so the row takes either
             // answer. A session that did start is stopped at once and not left for the logout.
             void *search = zv_search_record_by_month(
                 d, R"({"channel": "all", "time": "2026-12"})", [](const char *, void *) {}, nullptr);
             return search ? zv_stop_search_record(search) : 0;
         },
         kAny},
        {"the stop of the other preview", [](void *, void *o, void *) { return zv_stop_preview(o); },
         ZV_FAIL},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        callback_in_progress progress;
        g_progress = &progress;
        void *dev = logged_in_device();
        struct caller_side {
            std::function<int()> call;
            int answer = kAny;
            bool entered = false; // under g_progress->m
            std::atomic<bool> returned{false};
        } caller;
        zv_preview_start_param b{};
        b.device = dev;
        b.json = R"({"channel": 0})";
        b.frame_filter = [](const void *, int, void *u) {
            auto *c = static_cast<caller_side *>(u);
            // The filter announces itself, waits until the logout has entered ZVNet's stop of this
            // session, and only then calls the export. That puts the call in the middle of the
            // stop that waits for it.
            g_progress->set(c->entered);
            g_progress->wait([] { return g_progress->stop_entered; });
            c->answer = c->call();
            c->returned = true;
            return 1;
        };
        b.user = &caller;
        void *first = zv_start_preview(&b), *second = zv_start_preview(&b);
        ASSERT_TRUE(first && second);
        // The logout goes through the sessions in the map's order, here taken as the order of
        // their addresses. The filter has to run in the session stopped first, so that the other
        // preview is still waiting its turn. std::less is used because it orders unrelated
        // pointers, which the plain operator does not promise.
        if (std::less<void *>()(second, first))
            std::swap(first, second);
        caller.call = [&] { return r.call(first, second, dev); };
        std::thread worker =
            progress.calling([first] { preview::on_net_frame(kFrame, sizeof kFrame, first); });
        // The filter runs before the logout begins: a logout first would keep it from running.
        ASSERT_TRUE(progress.wait([&] { return caller.entered; }));
        auto logout = std::async(std::launch::async, [dev] { return zv_device_logout(dev); });
        const bool ended =
            logout.wait_for(testsupport::scaled(std::chrono::seconds(10))) == std::future_status::ready;
        // Joined before the assertion on ended: an ASSERT leaves the function, and destroying a
        // thread that is still joinable ends the whole program.
        worker.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(logout.get(), ZV_OK);
        ASSERT_TRUE(caller.returned.load());
        if (r.answer != kAny) {
            EXPECT_EQ(caller.answer, r.answer);
        }
        EXPECT_FALSE(progress.gave_up) << "the export waited for the logout that waited for its callback";
        EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
        g_progress = nullptr;
    }
}

// The logout's first step, seen from a callback: it has taken the sessions out of the map.
struct logout_seen {
    // The logout's own log line is the signal. ZVNet's stop cannot serve, because the logout waits
    // for the member's callback before it gets there.
    std::mutex m;
    std::condition_variable cv;
    bool seen = false;
};
logout_seen *g_logout_seen = nullptr;
void note_logout(const char *line, void *) {
    if (!std::strstr(line, "logout_clear_instance") || !g_logout_seen)
        return;
    std::lock_guard<std::mutex> l(g_logout_seen->m);
    g_logout_seen->seen = true;
    g_logout_seen->cv.notify_all();
}

// A synchronised group's remote member: one of its callbacks calls an export of its
// device while another thread logs the device out. The logout marks the member (which
// waits for the callback) and ends its network side (which waits for ZVNet's call of
// the session), holding no lock the export takes: both end, and nothing of the member
// reaches the caller after the logout. Its group then still stops and frees it.
TEST_F(SessionCallbacks, AMembersCallbackCallingAnExportOfItsDeviceEndsWhileAnotherThreadLogsOut) {
    calls().ZVNetStopRecordPlay = [](ZVNetRecordPlayTask **h) {
        if (g_progress && !g_progress->wait([] { return g_progress->inside == 0; }))
            g_progress->gave_up = true;
        *h = nullptr;
    };
    constexpr int kAny = 1000;
    struct caller_side {
        std::function<int()> call;
        int answer = kAny;
        int calls = 0;
        std::atomic<bool> entered{false}, returned{false};
        void hit() {
            // Only the first callback runs the sequence. calls still counts the later ones, from
            // which the end of the test sees whether anything arrived after the logout.
            if (++calls != 1)
                return;
            {
                std::lock_guard<std::mutex> l(g_progress->m);
                entered = true;
                g_progress->cv.notify_all();
            }
            {
                // Once the logout has begun.
                std::unique_lock<std::mutex> l(g_logout_seen->m);
                testsupport::wait_until(
                    g_logout_seen->cv, l, [] { return g_logout_seen->seen; }, std::chrono::seconds(3));
            }
            answer = call();
            returned = true;
        }
    };
    const std::vector<std::pair<const char *, std::function<void(void *member)>>> triggers = {
        {"frame filter", [](void *m) { remote_playback::on_net_frame(kFrame, sizeof kFrame, m); }},
        {"net status", [](void *m) { remote_playback::on_net_status(202, m); }},
    };
    struct row {
        const char *name;
        std::function<int(void *member, void *other)> call;
    };
    const std::vector<row> calls_inside = {
        {"zv_get_decoded_frame",
         [](void *m, void *) {
             bool valid = true;
             return zv_get_decoded_frame(m, &valid) ? 1 : 0;
         }},
        {"the stop of the other member", [](void *, void *o) { return zv_stop_playback(o); }},
    };
    for (const auto &t : triggers) {
        for (const row &r : calls_inside) {
            SCOPED_TRACE(std::string(r.name) + " from the member's " + t.first);
            callback_in_progress progress;
            logout_seen seen;
            g_progress = &progress;
            g_logout_seen = &seen;
            zvwrapper::set_log_callback(note_logout);
            void *dev = logged_in_device();
            caller_side caller;
            zv_remote_playback_start_param b{};
            b.device = dev;
            b.json = R"({"channel": 1, "sync play": true, "begin time": "2026-12-05 01:00:00", )"
                     R"("end time": "2026-12-05 02:00:00"})";
            b.status_cb = [](const char *, void *u) { static_cast<caller_side *>(u)->hit(); };
            b.frame_filter = [](const void *, int, void *u) {
                static_cast<caller_side *>(u)->hit();
                return 1;
            };
            b.user = &caller;
            // Two members, so that one can try to stop the other. Both report to the same caller,
            // but only the first one's callbacks are fired.
            void *members[2] = {zv_start_remote_playback(&b), zv_start_remote_playback(&b)};
            ASSERT_TRUE(members[0] && members[1]);
            zv_sync_playback_start_param g{};
            g.sessions = members;
            g.count = 2;
            void *group = zv_start_sync_playback(&g);
            ASSERT_NE(group, nullptr);
            void *member = members[0], *other = members[1];
            caller.call = [&] { return r.call(member, other); };
            std::thread worker = progress.calling([&] { t.second(member); });
            // The caller's callback runs before the logout begins.
            ASSERT_TRUE(progress.wait([&] { return caller.entered.load(); }));
            auto logout = std::async(std::launch::async, [dev] { return zv_device_logout(dev); });
            if (logout.wait_for(testsupport::scaled(std::chrono::seconds(10))) != std::future_status::ready) {
                // The logout and the callback wait for each other: nothing can end them.
                std::fprintf(stderr, "%s from the member's %s: the logout hangs\n", r.name, t.first);
                // An ASSERT would not do here: leaving the function would wait for ever in the
                // future's destructor. _Exit ends the process without running destructors or
                // waiting for the stuck threads.
                std::_Exit(1);
            }
            worker.join();
            EXPECT_EQ(logout.get(), ZV_OK);
            ASSERT_TRUE(caller.returned.load());
            EXPECT_NE(caller.answer, kAny);
            EXPECT_FALSE(progress.gave_up)
                << "the logout stopped the network side under a lock the export waited for";
            // Marked and without its network side: silent from here on.
            const int before = caller.calls;
            // Fires both callbacks at the member again. It still exists, since its group owns it
            // until the group's stop below, so this shows silence in a live session and not just
            // at a freed address.
            for (const auto &again : triggers)
                again.second(member);
            EXPECT_EQ(caller.calls, before) << "a callback after the logout returned";
            // The group's stop comes before the device is destroyed: it frees both members, which
            // outlived the logout of their device.
            EXPECT_EQ(zv_stop_playback(group), ZV_OK);
            EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
            // Put back before the two pointers are cleared, since seen and progress are about to
            // go out of scope.
            zvwrapper::set_log_callback(on_log);
            g_logout_seen = nullptr;
            g_progress = nullptr;
        }
    }
}

// A remote playback's frame filter calls an export of its own session while another
// thread stops it. The stop waits for ZVNet's call of the session with no lock held that
// those exports take: each ends (refused or not), and so does the stop.
TEST_F(SessionCallbacks, AnExportOfItsPlaybackFromItsFilterEndsWhileAnotherThreadStopsIt) {
    calls().ZVNetStopRecordPlay = [](ZVNetRecordPlayTask **h) {
        if (g_progress) {
            // Should an export called inside the filter get as far as this stop, it would wait for
            // the very callback it runs in: inside stays 1, the bound runs out and gave_up is set.
            g_progress->set(g_progress->stop_entered);
            if (!g_progress->wait([] { return g_progress->inside == 0; }))
                g_progress->gave_up = true;
        }
        *h = nullptr;
    };
    // These exports act on the session that is being stopped. Their answers are not looked at;
    // what counts is that each returns and that the stop does.
    const std::vector<std::pair<const char *, std::function<int(void *)>>> rows = {
        {"zv_request_more_frame", [](void *s) { return zv_request_more_frame(s); }},
        {"zv_seek_by_time", [](void *s) { return zv_seek_by_time(s, "2026-12-05 01:30:00"); }},
        {"zv_switch_stream_type",
         [](void *s) { return zv_switch_stream_type(s, R"({"stream type": "sub stream"})"); }},
        {"zv_set_play_mode",
         [](void *s) { return zv_set_play_mode(s, R"({"operation type": "8 times forward"})"); }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.first);
        callback_in_progress progress;
        g_progress = &progress;
        void *dev = logged_in_device();
        struct caller_side {
            std::function<int()> call;
            bool entered = false; // under g_progress->m
            std::atomic<bool> returned{false};
        } caller;
        zv_remote_playback_start_param b{};
        b.device = dev;
        b.json = R"({"channel": 1, "begin time": "2026-12-05 01:00:00", "end time": "2026-12-05 02:00:00"})";
        b.frame_filter = [](const void *, int, void *u) {
            auto *c = static_cast<caller_side *>(u);
            g_progress->set(c->entered);
            g_progress->wait([] { return g_progress->stop_entered; });
            c->call();
            c->returned = true;
            return 1;
        };
        b.user = &caller;
        void *s = zv_start_remote_playback(&b);
        ASSERT_NE(s, nullptr);
        caller.call = [&] { return r.second(s); };
        std::thread worker =
            progress.calling([s] { remote_playback::on_net_frame(kFrame, sizeof kFrame, s); });
        ASSERT_TRUE(progress.wait([&] { return caller.entered; }));
        auto stop = std::async(std::launch::async, [s] { return zv_stop_playback(s); });
        const bool ended =
            stop.wait_for(testsupport::scaled(std::chrono::seconds(10))) == std::future_status::ready;
        worker.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(stop.get(), ZV_OK);
        EXPECT_TRUE(caller.returned.load());
        EXPECT_FALSE(progress.gave_up) << "the stop waited for the filter under a lock the export waited for";
        EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
        g_progress = nullptr;
    }
}

// A device's own callback (its login status, on ZVNet's I/O thread) calls its logout,
// its login, or the stop of a session the logout is stopping, while another thread logs
// the device out. That logout's stop of the connection (or of the session) waits for the
// callback: the call is refused at once, and both end.
TEST_F(SessionCallbacks, ADeviceCallbacksLogoutLoginOrStopEndsWhileAnotherThreadLogsOut) {
    // A static, because the lambdas below capture nothing and must still read it. Each row makes
    // one of the two stops wait and lets the other pass: the connection's for logout and login,
    // the preview's for the stop of that preview.
    static bool at_preview_stop = false; // which stop of the logout waits for the callback
    static void (*const waits)() = [] {
        // Without a current round it returns at once, which lets stops outside the measured part,
        // such as any while the device is destroyed, go through.
        if (!g_progress)
            return;
        g_progress->set(g_progress->stop_entered);
        if (!g_progress->wait([] { return g_progress->inside == 0; }))
            g_progress->gave_up = true;
    };
    calls().ZVNetConnectionStop = [](ZVNetConnection **h) {
        if (!at_preview_stop)
            waits();
        *h = nullptr;
    };
    calls().ZVNetStopPreview = [](ZVNetConnection *, ZVNetPreviewSubscriber **h) {
        if (at_preview_stop)
            waits();
        *h = nullptr;
    };
    struct row {
        const char *name;
        bool at_preview_stop;
        std::function<int(void *device, void *preview)> call;
    };
    const std::vector<row> rows = {
        {"zv_device_logout", false, [](void *d, void *) { return zv_device_logout(d); }},
        {"zv_device_login", false,
         [](void *d, void *) {
             return zv_device_login(d, R"({"ip or id": "127.0.0.2", "port": 9000})", nullptr, nullptr,
                                    nullptr);
         }},
        {"the stop of a session the logout stops", true, [](void *, void *p) { return zv_stop_preview(p); }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        callback_in_progress progress;
        g_progress = &progress;
        at_preview_stop = r.at_preview_stop;
        struct caller_side {
            std::function<int()> call;
            bool entered = false; // under g_progress->m
            int answer = 1000;
            std::atomic<bool> returned{false};
        } caller;
        void *dev = zv_create_device();
        ASSERT_EQ(zv_device_login(
                      dev, R"({"ip or id": "127.0.0.1", "port": 9000, "protocol": "media"})",
                      [](const char *, void *u) {
                          auto *c = static_cast<caller_side *>(u);
                          // Only the first report runs the sequence; a further one returns at
                          // once.
                          if (c->entered)
                              return;
                          g_progress->set(c->entered);
                          g_progress->wait([] { return g_progress->stop_entered; });
                          c->answer = c->call();
                          c->returned = true;
                      },
                      nullptr, &caller),
                  ZV_OK);
        // Copied because the login tried inside the callback would overwrite g_login if it were
        // let through, and the I/O thread needs the values of this first login.
        const ZVNetConnectionParamV1 login = g_login;
        zv_preview_start_param b{};
        b.device = dev;
        b.json = R"({"channel": 0})";
        // The preview is started before the login report is delivered. The report is kept back for
        // the I/O thread, so that the callback does not run until caller.call is filled in.
        void *preview = zv_start_preview(&b);
        ASSERT_NE(preview, nullptr);
        caller.call = [&] { return r.call(dev, preview); };
        // This thread plays ZVNet's I/O thread: the login status callback runs in it, and progress
        // counts it as under way until it returns.
        std::thread io = progress.calling([&] { login.status_ex_cb(101, nullptr, login.base.user_data); });
        ASSERT_TRUE(progress.wait([&] { return caller.entered; }));
        auto logout = std::async(std::launch::async, [dev] { return zv_device_logout(dev); });
        if (logout.wait_for(testsupport::scaled(std::chrono::seconds(10))) != std::future_status::ready) {
            std::fprintf(stderr, "%s from the login status callback: the logout hangs\n", r.name);
            std::_Exit(1);
        }
        io.join();
        EXPECT_EQ(logout.get(), ZV_OK);
        ASSERT_TRUE(caller.returned.load());
        EXPECT_EQ(caller.answer, ZV_FAIL);
        EXPECT_FALSE(progress.gave_up) << "the call waited for the logout that waited for its callback";
        g_progress = nullptr;
        EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
    }
}

// ---- the library's teardown ----

// Whatever still runs on ZVNet or ZVPlay keeps them: with a session of any kind, a
// logged-in device or a LAN search running, uninit is refused with a log line and tears
// nothing down; once they have ended it goes ahead. A device that never logged in holds
// nothing.
TEST_F(SessionCallbacks, UninitIsRefusedWhileSessionsLoginsOrSearchesRun) {
    // The common start of the refusal lines. The check below also asks for "still running", which
    // tells this refusal from the one given inside a callback.
    const std::string refused = "[:] call <sdk_wrapper_uninit> error:";
    const auto expect_refused = [&](const std::string &what) {
        SCOPED_TRACE(what);
        g_teardowns = 0;
        take_messages();
        EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_FAIL);
        EXPECT_EQ(g_teardowns, 0) << "ZVPlay or ZVNet torn down under it";
        const auto lines = take_messages();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.rfind(refused, 0) == 0 && l.find("still running") != std::string::npos;
        })) << ::testing::PrintToString(lines);
    };
    const auto expect_torn_down = [&](const std::string &what) {
        SCOPED_TRACE(what);
        g_teardowns = 0;
        EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
        EXPECT_EQ(g_teardowns, 2);
        // Initialised again (the stand-ins), for the pages of the tests that follow.
        EXPECT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
    };
    // Three stages for each kind: the running session holds the libraries, then the logged-in
    // device alone does, and only after its destruction does the uninit go ahead. Rows without a
    // device skip the middle stage. A group's own stop also frees its members, so none of them is
    // left to hold anything.
    for (const kind_row &row : every_kind()) {
        void *dev = row.device ? logged_in_device() : nullptr;
        inside caller;
        void *s = row.start(dev, &caller);
        ASSERT_NE(s, nullptr) << row.name;
        expect_refused(std::string("a running ") + row.name);
        EXPECT_EQ(row.own_stop(s), ZV_OK);
        if (dev) {
            expect_refused(std::string("the device of the ") + row.name + ", still logged in");
            EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
        }
        expect_torn_down(std::string("once the ") + row.name + " has ended");
    }
    // Created but without a login, so it must not count as a user of the libraries. It is
    // destroyed only after the uninit and the new init, which shows that it survives both.
    void *dev = zv_create_device();
    expect_torn_down("a device that never logged in");
    EXPECT_EQ(zv_destroy_device(dev), ZV_OK);

    // The fixture leaves this pair on plain stubs, whose start answers null. A LAN search belongs
    // to no device and to no row of every_kind, so it is set up here.
    calls().ZVNetStartSearchDevice = [](const ZVNetStartSearchDeviceParam *) {
        return static_cast<ZVNetSearchDevice *>(kHandle);
    };
    calls().ZVNetStopSearchDevice = [](ZVNetSearchDevice **h) { *h = nullptr; };
    void *search = zv_start_search_device(
        "{}", [](const char *, void *) {}, nullptr);
    ASSERT_NE(search, nullptr);
    expect_refused("a LAN search");
    EXPECT_EQ(zv_stop_search_device(search), ZV_OK);
    expect_torn_down("once the LAN search has ended");
}

// Callbacks that run while nothing else holds the libraries: the log callback, a LAN
// search's results and the P2P status answer. Uninit there is refused at once; any other
// export from inside the log callback answers too, its own lines going to the file only.
TEST_F(SessionCallbacks, UninitIsRefusedInsideEveryCallbackAndTheLogCallbackMayCallExports) {
    calls().ZVNetSearchDev = [](const ZVNetSearchDevParam *p) {
        SearchDevRsp found{};
        p->callback(&found, p->user);
        p->callback(nullptr, p->user);
    };
    calls().ZVNetCheckP2POnlineStatus = [](const ZVNetP2POnlineQuery *, ZVNetP2POnlineResult *r) {
        r->status = 0;
        return 0;
    };
    struct caller_side {
        std::function<int()> call;
        int answer = 1000;
        int calls = 0;
        void hit() {
            // Only the first callback runs the export. Any later one is just counted, which also
            // rules out a recursion should the export's own log lines arrive here.
            if (++calls == 1)
                answer = call();
        }
    };
    // Static, so that the lambdas below, which become plain function pointers, can reach the
    // caller of the current round without a capture.
    static caller_side *g_caller = nullptr;
    const std::vector<std::pair<const char *, std::function<void()>>> callbacks = {
        {"the log callback",
         [] {
             // The broken JSON in the next call makes that export log an error, and the log line
             // runs this callback on the same thread. The collecting callback is put back straight
             // after.
             zvwrapper::set_log_callback([](const char *, void *) { g_caller->hit(); });
             zv_modify_device("{"); // a line of its own
             zvwrapper::set_log_callback(on_log);
         }},
        {"a LAN search's result",
         [] {
             zv_search_device(
                 "{}", [](const char *, void *) { g_caller->hit(); }, nullptr);
         }},
        {"the P2P status answer",
         [] {
             zv_check_p2p_status(R"({"p2p id": "ZV123", "p2p type": "zv", "time out": 100})",
                                 [](const char *, void *) { g_caller->hit(); }, nullptr);
         }},
    };
    // Each export with the answer it must give inside a callback. zv_modify_device gets broken
    // JSON and must give its usual parse error, which shows that an ordinary export works there;
    // uninit and the new log setup are refused.
    const std::vector<std::tuple<const char *, std::function<int()>, int>> exports = {
        {"zv_sdk_wrapper_uninit", [] { return zv_sdk_wrapper_uninit(); }, ZV_FAIL},
        {"zv_modify_device", [] { return zv_modify_device("{"); }, ZV_PARSE_JSON_ERROR},
        {"zv_init_log_ex",
         [] {
             zv_init_log_param p{};
             p.callback = [](const char *, void *) { g_caller->hit(); };
             return zv_init_log_ex(&p);
         },
         ZV_FAIL},
    };
    for (const auto &cb : callbacks) {
        for (const auto &[name, call, answer] : exports) {
            SCOPED_TRACE(std::string(name) + " from " + cb.first);
            caller_side caller;
            caller.call = call;
            g_caller = &caller;
            g_teardowns = 0;
            // A wait for a lock this thread holds would never end.
            auto ran = std::async(std::launch::async, cb.second);
            if (ran.wait_for(testsupport::scaled(std::chrono::seconds(10))) != std::future_status::ready) {
                std::fprintf(stderr, "%s from %s hangs\n", name, cb.first);
                std::_Exit(1);
            }
            ran.get();
            EXPECT_GE(caller.calls, 1);
            EXPECT_EQ(caller.answer, answer);
            EXPECT_EQ(g_teardowns, 0);
            // The log callback is put back before g_caller is cleared, because an accepted
            // zv_init_log_ex would have left one behind that follows g_caller.
            zvwrapper::set_log_callback(on_log);
            g_caller = nullptr;
        }
    }
}

// A parameter page is one object for every device, held through the whole request to the
// device. A device's login status callback, on ZVNet's I/O thread, which another thread's
// request of that page waits for, asks for the same page: refused at once, not waited
// for, and the other request ends.
TEST_F(SessionCallbacks, APageBusyElsewhereIsRefusedInsideACallback) {
    static callback_in_progress *progress = nullptr;
    callback_in_progress p;
    progress = &p;
    calls().ZVNetQueryParam = [](ZVNetConnection *, void *) {
        // The first query announces that the page is held and then waits until the I/O thread is
        // free. A query from the callback would end up here as well if the page let it through.
        if (progress) {
            progress->set(progress->stop_entered);
            // The reply comes through the I/O thread, busy with the callback.
            if (!progress->wait([] { return progress->inside == 0; }))
                progress->gave_up = true;
        }
        return 0;
    };
    // The same page for both devices. As the page is one object, it does not matter which device
    // is asked: the two requests still meet in it.
    constexpr const char *kPage = R"({"message": 570, "type": 1000})";
    void *busy = logged_in_device();
    struct caller_side {
        void *dev = nullptr;
        int calls = 0;
        int answer = 1000;
        long long took_ms = 0;
    } caller;
    caller.dev = zv_create_device();
    ASSERT_EQ(zv_device_login(
                  caller.dev, R"({"ip or id": "127.0.0.2", "port": 9000, "protocol": "media"})",
                  [](const char *, void *u) {
                      auto *c = static_cast<caller_side *>(u);
                      // The first report does the query. It is timed, because a refusal must come
                      // at once and not after the other request has ended.
                      if (++c->calls != 1)
                          return;
                      char buf[4096];
                      const auto t0 = std::chrono::steady_clock::now();
                      c->answer = zv_query_param(c->dev, kPage, buf, int(sizeof buf));
                      c->took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - t0)
                                       .count();
                  },
                  nullptr, &caller),
              ZV_OK);
    const ZVNetConnectionParamV1 login = g_login; // the second device's
    {
        std::lock_guard<std::mutex> l(p.m);
        ++p.inside; // the I/O thread is taken from here until its report is delivered
    }
    auto request = std::async(std::launch::async, [busy, kPage] {
        char buf[4096];
        return zv_query_param(busy, kPage, buf, int(sizeof buf));
    });
    // Goes on only when the request is inside ZVNet and so holds the page. Without this wait the
    // callback might ask first and find the page free.
    ASSERT_TRUE(p.wait([] { return progress->stop_entered; }));
    // The callback must return before the count goes down. If it waited for the page instead, the
    // request would wait for the count and the callback for the request until the 3 seconds were
    // over.
    std::thread io([&] {
        login.status_ex_cb(101, nullptr, login.base.user_data);
        std::lock_guard<std::mutex> l(p.m);
        --p.inside;
        p.cv.notify_all();
    });
    io.join();
    request.get();
    EXPECT_FALSE(p.gave_up) << "the callback waited for a page whose request waited for it";
    EXPECT_EQ(caller.calls, 1);
    EXPECT_EQ(caller.answer, ZV_FAIL);
    EXPECT_LT(caller.took_ms, 1000);
    progress = nullptr;
    EXPECT_EQ(zv_destroy_device(caller.dev), ZV_OK);
    EXPECT_EQ(zv_destroy_device(busy), ZV_OK);
}

// ---- callbacks under way when a stop cannot wait for them ----

// A call of the libraries already under way when the session's stop returned (on ZVNet's
// I/O thread its stop does not wait for the worker that makes it) comes in with the
// address of a freed session: it reaches neither the caller nor the freed memory. Every
// kind, through each of its callbacks.
TEST_F(SessionCallbacks, ACallUnderWayWhenItsSessionsStopReturnedReachesNothing) {
    for (const kind_row &row : every_kind()) {
        for (const trigger &t : row.triggers) {
            SCOPED_TRACE(std::string(row.name) + ", its " + t.name + " callback after its stop");
            void *dev = row.device ? logged_in_device() : nullptr;
            inside caller;
            void *s = row.start(dev, &caller);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(row.own_stop(s), ZV_OK);
            // s is now only the address of a freed session, and the callback must find out that it
            // is gone without reading through it. For the synchronised remote row the trigger uses
            // the member, which the group's stop has freed as well.
            t.fire(s);
            // caller has no call set and serves as a mere counter here: not one callback may have
            // got through.
            EXPECT_EQ(caller.calls, 0);
            if (dev) {
                EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
            }
        }
    }
}

// A frame filter is inside the caller on a thread of ZVNet's when its preview is stopped,
// and ZVNet's stop does not wait for it (this stand-in's does not, as ZVNet's does not on
// its I/O thread). The stop returns; the session stays until the filter has returned and
// is freed then, and nothing new reaches the caller in between.
TEST_F(SessionCallbacks, AStopThatCannotWaitLeavesTheSessionToTheCallbackStillInProgress) {
    callback_in_progress progress;
    g_progress = &progress;
    struct caller_side {
        bool entered = false, release = false; // under g_progress->m
        std::atomic<int> frames{0}, statuses{0};
    } caller;
    void *dev = logged_in_device();
    zv_preview_start_param b{};
    b.device = dev;
    b.json = R"({"channel": 0})";
    b.status_cb = [](const char *, void *u) { ++static_cast<caller_side *>(u)->statuses; };
    b.frame_filter = [](const void *, int, void *u) {
        auto *c = static_cast<caller_side *>(u);
        ++c->frames;
        g_progress->set(c->entered);
        g_progress->wait([c] { return c->release; });
        return 1;
    };
    b.user = &caller;
    void *s = zv_start_preview(&b);
    ASSERT_NE(s, nullptr);
    // How many users of the libraries are alive before the stop. Only the change matters: none
    // right after the stop, one less after the filter's return.
    const int held = library_user::live();
    std::thread worker = progress.calling([s] { preview::on_net_frame(kFrame, sizeof kFrame, s); });
    ASSERT_TRUE(progress.wait([&] { return caller.entered; }));
    // Returns although the filter is still in the caller, because the fixture's ZVNetStopPreview
    // does not wait. The session is stopped now but not yet freed.
    EXPECT_EQ(zv_stop_preview(s), ZV_OK);
    EXPECT_EQ(library_user::live(), held) << "freed under its filter";
    // A call that was on its way meanwhile: the session is out of reach.
    std::thread late([s] {
        preview::on_net_status(202, s);
        preview::on_net_frame(kFrame, sizeof kFrame, s);
    });
    // The late calls ran and returned on another thread while the filter was still in progress. So
    // the frame count stays 1, from the filter itself, and no status has arrived.
    late.join();
    EXPECT_EQ(caller.statuses, 0);
    EXPECT_EQ(caller.frames, 1);
    progress.set(caller.release);
    // After the join the callback has left the session for good, and with it goes the last thing
    // that kept the session alive. That makes the count below exact.
    worker.join();
    EXPECT_EQ(library_user::live(), held - 1) << "freed once its filter returned";
    EXPECT_EQ(caller.frames, 1);
    EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
    g_progress = nullptr;
}

// Two sessions' callbacks on two threads of the libraries each call an export that waits
// for the other's callbacks: the stop, or a restart of the network side, of the other
// session. Each would wait for the other for ever; inside a callback such a call is refused
// while a callback of its session runs elsewhere, so both end, and the sessions run on.
TEST_F(SessionCallbacks, CallbacksThatWaitForEachOthersSessionEnd) {
    // Each call gets the other session and would have to wait for that session's callbacks: by
    // stopping it, by restarting its network side, or through the logout of its device.
    struct row {
        const char *name;
        std::function<int(void *other)> call;
    };
    const std::vector<row> rows = {
        {"zv_stop_playback", [](void *o) { return zv_stop_playback(o); }},
        {"zv_seek_by_time", [](void *o) { return zv_seek_by_time(o, "2026-12-05 01:30:00"); }},
        {"zv_switch_stream_type",
         [](void *o) { return zv_switch_stream_type(o, R"({"stream type": "sub stream"})"); }},
        {"zv_device_logout of the other's device",
         [](void *o) { return zv_device_logout(static_cast<base_instance *>(o)->device()); }},
    };
    struct pair_state {
        std::mutex m;
        std::condition_variable cv;
        int inside = 0, answered = 0;
    };
    struct caller_side {
        pair_state *pair = nullptr;
        std::function<int()> call;
        int answer = 1000;
        void hit() {
            {
                // Both filters are under way before either calls.
                std::unique_lock<std::mutex> l(pair->m);
                // Neither filter goes on until both are in. Without that the first could finish
                // its call before the second started, and there would be nothing to wait for on
                // the other side.
                ++pair->inside;
                pair->cv.notify_all();
                testsupport::wait_until(
                    pair->cv, l, [&] { return pair->inside == 2; }, std::chrono::seconds(5));
            }
            answer = call();
            // And both stay so until both have their answer.
            std::unique_lock<std::mutex> l(pair->m);
            // After its answer a filter stays until the other has one too. Were it to leave early,
            // the other's call could succeed, as the callback it is refused for would be gone.
            ++pair->answered;
            pair->cv.notify_all();
            testsupport::wait_until(
                pair->cv, l, [&] { return pair->answered == 2; }, std::chrono::seconds(5));
        }
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // ZVNet's stop of a record play waits for its callbacks under way.
        static std::mutex g_m;
        static std::condition_variable g_cv;
        static std::set<const void *> g_in;
        calls().ZVNetStopRecordPlay = [](ZVNetRecordPlayTask **h) {
            // The handle tells which session is being stopped. The wait ends when that session's
            // callback has been taken out of g_in; after 10 seconds the two are taken to be
            // waiting for each other and the process ends.
            const void *task = *h;
            std::unique_lock<std::mutex> l(g_m);
            if (!testsupport::wait_until(
                    g_cv, l, [&] { return !g_in.count(task); }, std::chrono::seconds(10))) {
                std::fprintf(stderr, "the stop waited for a callback that waited for it\n");
                std::_Exit(1);
            }
            *h = nullptr;
        };
        static int g_next = 0;
        static char g_tasks[8];
        calls().ZVNetStartRecordPlayV2 = [](ZVNetConnection *, const ZVNetRecordPlayParamV2 *) {
            return reinterpret_cast<ZVNetRecordPlayTask *>(&g_tasks[g_next++ % 8]);
        };
        pair_state pair;
        caller_side callers[2];
        void *devs[2] = {logged_in_device(), logged_in_device()};
        void *sessions[2] = {};
        for (int i = 0; i < 2; ++i) {
            callers[i].pair = &pair;
            zv_remote_playback_start_param b{};
            b.device = devs[i];
            b.json =
                R"({"channel": 1, "begin time": "2026-12-05 01:00:00", "end time": "2026-12-05 02:00:00"})";
            b.frame_filter = [](const void *, int, void *u) {
                static_cast<caller_side *>(u)->hit();
                return 1;
            };
            b.user = &callers[i];
            sessions[i] = zv_start_remote_playback(&b);
            ASSERT_NE(sessions[i], nullptr);
        }
        for (int i = 0; i < 2; ++i)
            callers[i].call = [&, i] { return r.call(sessions[1 - i]); };
        std::vector<std::thread> workers;
        for (int i = 0; i < 2; ++i) {
            void *s = sessions[i];
            // The last two starts belong to the two sessions: with g_next at 2 the tasks are 0 and
            // 1. The number does not move in between, because a filter makes no call before both
            // are running.
            const void *task = &g_tasks[(g_next - 2 + i) % 8];
            {
                std::lock_guard<std::mutex> l(g_m);
                // Entered before the thread starts, so that a stop coming from the other session
                // cannot miss it.
                g_in.insert(task);
            }
            workers.emplace_back([s, task] {
                remote_playback::on_net_frame(kFrame, sizeof kFrame, s);
                std::lock_guard<std::mutex> l(g_m);
                g_in.erase(task);
                g_cv.notify_all();
            });
        }
        for (auto &w : workers)
            w.join();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(callers[i].answer, ZV_FAIL) << "refused in session " << i;
        // The refused calls have left both sessions running, so each can be stopped from outside,
        // and only then is its device destroyed.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(zv_stop_playback(sessions[i]), ZV_OK);
            EXPECT_EQ(zv_destroy_device(devs[i]), ZV_OK);
        }
    }
}

// ---- lengths and counts beside the caller's pointers ----

// The entries that take a caller's length, as they were reached: entry and length.
std::vector<std::pair<std::string, long long>> g_handed;

// Extends the fixture by entries that write down the length they were given. An empty g_handed
// then shows that the wrapper stopped a length before the library; otherwise the entry's name and
// the number can be compared.
class CallerLengths : public SessionCallbacks {
protected:
    void SetUp() override {
        SessionCallbacks::SetUp();
        g_handed.clear();
        auto &c = calls();
        c.ZVNetSendAlarmParamJson = [](ZVNetAlarmParamTask *, const ZVNetAlarmParamJson *m) {
            g_handed.push_back({"ZVNetSendAlarmParamJson", m->length});
        };
        c.ZVPlaySendDualTalkData = [](ZVPlayHandle, const void *, int n) {
            g_handed.push_back({"ZVPlaySendDualTalkData", n});
            return 0;
        };
        c.ZVPlayDrawLine = [](ZVPlayHandle, const float *, int n) { return hand("ZVPlayDrawLine", n, 0); };
        c.ZVPlayDrawRect = [](ZVPlayHandle, const float *, int n) { return hand("ZVPlayDrawRect", n, 0); };
        c.ZVPlayDrawSolidRect = [](ZVPlayHandle, const float *, int n, float) {
            return hand("ZVPlayDrawSolidRect", n, 0);
        };
        c.ZVPlayDrawHollowCircle = [](ZVPlayHandle, const float *, int n) {
            return hand("ZVPlayDrawHollowCircle", n, 0);
        };
        c.ZVPlayUploadPictureFromMemory = [](ZVPlayHandle, const void *, int n) {
            // Answers 3, where the others answer 0, because 0 is this export's refusal. A returned
            // 3 shows that the library's answer is passed on.
            return hand("ZVPlayUploadPictureFromMemory", n, 3);
        };
        // Has no length to record; the fixed 1 makes each added member one entry.
        c.ZVPlayAddSyncPlayInstance = [](ZVPlayHandle, ZVPlayHandle) {
            return hand("ZVPlayAddSyncPlayInstance", 1, 0);
        };
    }
    static int hand(const char *entry, int n, int answer) {
        g_handed.push_back({entry, n});
        return answer;
    }
    // A session of the kind named in every_kind().
    void *start(const std::string &kind, void *dev) {
        // Looks the row up by name; an unknown name gives null, at which the tests' ASSERT stops.
        // The row's stop is copied because the table is a temporary that ends with the loop.
        for (const kind_row &row : every_kind())
            if (kind == row.name) {
                stop_ = row.own_stop;
                return row.start(dev, &caller_);
            }
        return nullptr;
    }
    inside caller_;
    std::function<int(void *)> stop_;
};

TEST_F(CallerLengths, LengthsNoMessageCarriesOrPastTheTextNeverReachTheLibraries) {
    const std::string text = R"({"a":1})";
    // The text is 7 bytes and the string 72: the text, the terminator and 64 letters. A length of
    // 7 or 8, the terminator included, is taken, and so is a shorter one such as 3; 9 and 72 reach
    // past the terminator and are refused.
    const std::string buf = text + '\0' + std::string(64, 'X'); // what follows the text is not the caller's
    const int32_t len = int32_t(text.size());
    constexpr int32_t kBytes = 0x1000000; // the most a message carries
    // One byte more than the limit, so that the length just past it still lies within memory the
    // test owns, and the refusal comes from the limit alone.
    std::vector<uint8_t> bytes(size_t(kBytes) + 1, 0);
    // Four floats, or 16 bytes, for each shape: the limit of 16777216 bytes is 1048576 shapes, and
    // the vector holds one more.
    std::vector<float> shapes(size_t(kBytes / 16 + 1) * 4, 0.5f);
    struct row {
        const char *name;
        const char *kind;  // the session's kind in every_kind()
        const char *entry; // the library entry the length goes to
        std::function<int(void *session, int32_t n)> call;
        int refusal;
        std::vector<int32_t> refused;
        int answer;                 // to a length it takes
        std::vector<int32_t> taken; // handed on unchanged (a text of 0: nothing to hand)
    };
    const auto draw = [&](int (*fn)(void *, const float *, int)) {
        // fn is captured by value, as it is a parameter of draw and gone when draw returns, while
        // shapes lives as long as the test.
        return [&, fn](void *s, int32_t n) { return fn(s, shapes.data(), n); };
    };
    const std::vector<row> rows = {
        {"zv_send_human_face_param",
         "face parameters",
         "ZVNetSendAlarmParamJson",
         [&](void *s, int32_t n) { return zv_send_human_face_param(s, buf.c_str(), n); },
         ZV_BAD_ARGUMENT,
         {len + 2, int32_t(buf.size()), -1, INT_MIN, INT_MAX},
         ZV_OK,
         {len, len + 1, 3, 0}},
        {"zv_talk_send_record_data",
         "talk",
         "ZVPlaySendDualTalkData",
         [&](void *s, int32_t n) {
             zv_talk_data_param p{};
             p.session = s;
             p.data = bytes.data();
             p.length = n;
             return zv_talk_send_record_data(&p);
         },
         ZV_BAD_ARGUMENT,
         {kBytes + 1, -1, INT_MIN, INT_MAX},
         ZV_OK,
         {320, kBytes}},
        {"zv_draw_line",
         "preview",
         "ZVPlayDrawLine",
         draw(zv_draw_line),
         ZV_BAD_ARGUMENT,
         {kBytes / 16 + 1, -1, INT_MIN, INT_MAX},
         ZV_OK,
         {2, kBytes / 16, 0}},
        {"zv_draw_rect",
         "preview",
         "ZVPlayDrawRect",
         draw(zv_draw_rect),
         ZV_BAD_ARGUMENT,
         {kBytes / 16 + 1, -1, INT_MIN, INT_MAX},
         ZV_OK,
         {2, kBytes / 16}},
        {"zv_draw_solid_rect",
         "preview",
         "ZVPlayDrawSolidRect",
         [&](void *s, int32_t n) { return zv_draw_solid_rect(s, shapes.data(), n, 0.5f); },
         ZV_BAD_ARGUMENT,
         {kBytes / 16 + 1, -1, INT_MIN, INT_MAX},
         ZV_OK,
         {2}},
        {"zv_draw_hollow_circle",
         "preview",
         "ZVPlayDrawHollowCircle",
         draw(zv_draw_hollow_circle),
         ZV_BAD_ARGUMENT,
         {kBytes / 16 + 1, -1, INT_MIN, INT_MAX},
         ZV_OK,
         {2}},
        // Its refusal is 0, as for a player that has no free slot.
        {"zv_upload_picture_from_memory",
         "preview",
         "ZVPlayUploadPictureFromMemory",
         [&](void *s, int32_t n) { return zv_upload_picture_from_memory(s, bytes.data(), n); },
         0,
         {kBytes + 1, -1, INT_MIN, INT_MAX},
         3,
         {10, kBytes}},
    };
    // One session takes all of a row's lengths, the refused ones first, so the accepted ones also
    // show that the refusals did not harm it.
    for (const row &r : rows) {
        void *dev = logged_in_device();
        void *s = start(r.kind, dev);
        ASSERT_NE(s, nullptr) << r.name;
        for (int32_t n : r.refused) {
            SCOPED_TRACE(std::string(r.name) + " refuses " + std::to_string(n));
            g_handed.clear();
            EXPECT_EQ(r.call(s, n), r.refusal);
            EXPECT_TRUE(g_handed.empty()) << "handed to " << r.entry;
        }
        for (int32_t n : r.taken) {
            SCOPED_TRACE(std::string(r.name) + " takes " + std::to_string(n));
            g_handed.clear();
            EXPECT_EQ(r.call(s, n), r.answer);
            // An empty text is accepted without a library call, whereas zv_draw_line hands its 0
            // on and goes through the checks below.
            if (n == 0 && std::string(r.entry) == "ZVNetSendAlarmParamJson") {
                EXPECT_TRUE(g_handed.empty()) << "nothing to send";
                continue;
            }
            ASSERT_EQ(g_handed.size(), 1u);
            EXPECT_EQ(g_handed[0].first, r.entry);
            EXPECT_EQ(g_handed[0].second, n);
        }
        EXPECT_EQ(stop_(s), ZV_OK);
        EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
    }
}

// A group's members are an array of handles: a count no buffer of ours could hold, or a
// negative one, reads none of them. The array holds every handle the count names.
TEST_F(CallerLengths, ASynchronisedGroupOfMoreHandlesThanABufferHoldsIsRefused) {
    zv_local_playback_start_param m{};
    m.json = R"({"file name": "/tmp/none.zv", "sync play": true})";
    void *member = zv_start_local_playback(&m);
    ASSERT_NE(member, nullptr);
    // One handle more than 16777216 bytes hold at 8 bytes each: 2097153.
    constexpr int32_t kPast = 0x1000000 / 8 + 1;
    // All elements are the same valid member, so a group that did take too large a count would
    // show up as added members in g_handed.
    std::vector<void *> members(size_t(kPast), member);
    // There are two grounds for refusal: -1 and INT_MIN are not above 0, while the other two name
    // more handles than a buffer may hold. The group's start checks both before it reads the first
    // handle.
    for (int32_t count : {kPast, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(count);
        g_handed.clear();
        zv_sync_playback_start_param b{};
        b.sessions = members.data();
        b.count = count;
        void *group = zv_start_sync_playback(&b);
        EXPECT_EQ(group, nullptr);
        EXPECT_TRUE(g_handed.empty()) << "a member was added";
        if (group)
            zv_stop_playback(group);
    }
    zv_sync_playback_start_param b{};
    b.sessions = members.data();
    // The same member now joins a group of one, which shows that the refused starts neither took
    // it nor freed it.
    b.count = 1;
    void *group = zv_start_sync_playback(&b);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(g_handed.size(), 1u);
    EXPECT_EQ(zv_stop_playback(group), ZV_OK); // the group owns its member
}

// Answers that go into the caller's buffer: a negative length is no room, and nothing is
// written.
TEST_F(CallerLengths, BuffersOfNegativeLengthAreNotWritten) {
    void *dev = logged_in_device();
    // The last three exports of the list need a running session.
    void *preview = start("preview", dev);
    ASSERT_NE(preview, nullptr);
    zv_file_time_param ft{};
    ft.json = R"({"filename": "/tmp/none.zv"})";
    char buf[64];
    const std::vector<std::pair<const char *, std::function<int(int32_t)>>> exports = {
        {"zv_get_sdk_version", [&](int32_t n) { return zv_get_sdk_version(buf, n); }},
        {"zv_get_login_rsp", [&](int32_t n) { return zv_get_login_rsp(dev, buf, n); }},
        {"zv_query_param",
         [&](int32_t n) { return zv_query_param(dev, R"({"message": 570, "type": 0})", buf, n); }},
        {"zv_get_file_time", [&](int32_t n) { return zv_get_file_time("/tmp/none.zv", buf, n); }},
        {"zv_get_file_time_v1",
         [&](int32_t n) {
             ft.buffer = buf;
             ft.length = n;
             return zv_get_file_time_v1(&ft);
         }},
        {"zv_get_stream_info", [&](int32_t n) { return zv_get_stream_info(preview, buf, n); }},
        {"zv_get_net_stream_info", [&](int32_t n) { return zv_get_net_stream_info(preview, buf, n); }},
        {"zv_get_current_time", [&](int32_t n) { return zv_get_current_time(preview, buf, n); }},
    };
    for (const auto &e : exports) {
        for (int32_t n : {-1, INT_MIN}) {
            SCOPED_TRACE(std::string(e.first) + " " + std::to_string(n));
            // A known byte in all 64 places, so that a single written byte other than 0xEE lowers
            // the count below.
            std::memset(buf, 0xEE, sizeof buf);
            EXPECT_LT(e.second(n), 0);
            // The cast gives the value memset stored, whether char is signed or not; comparing
            // with the int 0xEE would not match where it is signed.
            EXPECT_EQ(std::count(buf, buf + sizeof buf, char(0xEE)), long(sizeof buf)) << "written";
        }
    }
    EXPECT_EQ(zv_stop_preview(preview), ZV_OK);
    EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
}

} // namespace
