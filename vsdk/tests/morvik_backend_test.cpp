// The Morvik backend through the VSDK exports and the stand-in library, against the
// Python fake recorder (records laid out at the device's offsets, H.264 from ffmpeg);
// ffprobe reads back the exports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bundle_support.h"
#include "family_device_support.h"
#include "family_services.h"
#include "media_test_support.h"
#include "morvik_fixture.h"
#include "test_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/morvik/morvik_exports.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using namespace std::chrono_literals;
using mediatest::TempDir;
using morviktest::MorvikDevice;
using namespace familytest;

// --------------------------------------------------------------------------- login

TEST_F(MorvikDevice, LoginCachesFactsRightsAndNeverLogsThePassword) {
    // The recorder is described by its arguments and the login has to bring the same facts back: 4
    // analog and 2 IP channels give channelCount 4 + 2 = 6, and the version text ends in the V1.2
    // passed here.
    start({"--version", "V1.2", "--analog", "4", "--digital", "2", "--device-type", "0"});
    // Capturing starts before the login, since the login is the call that handles the password in
    // plain form.
    vsdk_test::LogCapture capture;
    const VSDK_LoginId id = login("admin", "secret");
    ASSERT_NE(id, 0u);
    DeviceInfo info;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getDeviceInfo(id, &info, &r));
    EXPECT_EQ(info.versionText, "U.1.B.V1.2");
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.kindName, "DVR");
    EXPECT_EQ(info.analogChannelCount, 4u);
    EXPECT_EQ(info.ipChannelCount, 2);
    EXPECT_EQ(info.channelCount, 6);
    EXPECT_TRUE(VSDK_checkUserAccess(id, 0));
    EXPECT_TRUE(VSDK_checkUserAccess(id, 1));
    EXPECT_FALSE(VSDK_checkUserAccess(id, 2));
    // A recorder with IP channels; not the main account.
    for (int cap : {1, 4, 6, 17, 18, 23, 25})
        EXPECT_TRUE(VSDK_getSupported(id, cap)) << cap;
    for (int cap : {0, 5, 7, 8, 9, 14, 24, 26, -1})
        EXPECT_FALSE(VSDK_getSupported(id, cap)) << cap;
    // Logout comes before the two searches for the password, so the log and the journal are
    // checked over the whole session, its end included.
    EXPECT_TRUE(VSDK_logout(id, &r));
    EXPECT_EQ(capture.all().find("secret"), std::string::npos);
    EXPECT_EQ(journalText().find("secret"), std::string::npos);
    // A journal line gives the command, the channel, the record size in bytes and the wait in
    // milliseconds. These two pin the login reads to commands 1 and 9 on channel -1, with waits of
    // 1000 and 10000.
    EXPECT_NE(journalText().find("getconfig 1 -1 727732 1000"), std::string::npos);
    EXPECT_NE(journalText().find("getconfig 9 -1 229 10000"), std::string::npos);
}

TEST_F(MorvikDevice, PortZeroLogsInOn34567AndTheRecordCarriesIt) {
    start({});
    // The control line pairs port 34567 with the port the fake recorder really listens on. The
    // login can then ask for the device's usual port while the test runs on whatever port was
    // free.
    std::ofstream(control, std::ios::app) << "port.34567 " << device->port() << "\n";
    auto info = std::make_shared<VSDK_LoginInfoInternal>();
    info->host = "127.0.0.1";
    info->port = 0;
    info->userName = "admin";
    info->password = "secret";
    // The backend is used directly and not through the exports because the test has to look at the
    // login record afterwards: port 0 is replaced in info itself, so later users of the record see
    // 34567.
    MorvikInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Morvik));
    VSDK_Result r{};
    ASSERT_TRUE(backend.login(info, &r)) << r.code;
    EXPECT_EQ(info->port, 34567);
    EXPECT_NE(journalText().find("login 127.0.0.1 34567 user=admin"), std::string::npos);
    EXPECT_TRUE(backend.logout(&r));
    EXPECT_TRUE(backend.logout(&r)); // the second does nothing
}

// Each row pairs one way for a login to fail with the code the client sees and the library's own
// error, which is passed on as subcode. The short answer has no library error from the device, so
// its subcode is MORVIK_ERR_BAD_DATA.
TEST_F(MorvikDevice, LoginFailuresGiveTheirCodes) {
    struct Case {
        std::vector<std::string> args;
        std::string password;
        int32_t code;
        int32_t subcode;
    } cases[] = {
        {{"--login-error", "-11307"}, "secret", 16, -11307},    {{}, "wrong", 17, -11301},
        {{"--login-error", "-11000"}, "secret", 15, -11000},    {{"--login-silent"}, "secret", 18, -10005},
        {{"--login-short"}, "secret", 15, MORVIK_ERR_BAD_DATA},
    };
    VSDK_Result r{};
    // Shortened to 400 ms so that the row with the silent recorder ends soon; that row must still
    // report 18 with -10005.
    ASSERT_TRUE(VSDK_setTimeout(1, 400, &r));
    for (const Case &c : cases) {
        start(c.args);
        VSDK_LoginInfo info = loginInfo("admin", c.password);
        EXPECT_FALSE(VSDK_login(&info, &r));
        EXPECT_EQ(r.code, c.code) << c.args.size();
        EXPECT_EQ(r.subcode, c.subcode);
        // The recorder of this row must be gone before the next start, which runs one with other
        // arguments.
        device.reset();
    }
    VSDK_LoginInfo info;
    info.sdkType = VSDK_SDK_MORVIK;
    info.connectStr = "127.0.0.1:1"; // nothing listens there
    // A connection that nobody accepts gives 16, the code the first row gets for -11307.
    EXPECT_FALSE(VSDK_login(&info, &r));
    EXPECT_EQ(r.code, 16);
}

TEST_F(MorvikDevice, MainAccountDecidesUserCapabilitiesAndCountsAreCapped) {
    // Counts far past the record's tables: the login reads only what the record holds.
    start({"--account", "qorvu:pw", "--rights", "qorvu:NetConfig", "--user-count", "100000", "--right-count",
           "5000", "--device-type", "2", "--wifi", "1"});
    // The login must get through although the recorder claims 100000 users and 5000 rights, and it
    // must still find this account's single right.
    const VSDK_LoginId id = login("qorvu", "pw");
    ASSERT_NE(id, 0u);
    for (int cap : {7, 8, 10, 11, 5, 24})
        EXPECT_TRUE(VSDK_getSupported(id, cap)) << cap;
    for (int cap : {6, 18, 23})
        EXPECT_FALSE(VSDK_getSupported(id, cap)) << cap;
    // NetConfig is the one right this account holds. It opens access 1 but not access 0, so the
    // two questions are answered from different rights.
    EXPECT_TRUE(VSDK_checkUserAccess(id, 1));
    EXPECT_FALSE(VSDK_checkUserAccess(id, 0));
    device.reset();
    // The main account is matched by its exact name. A longer name that begins with it and the
    // same name with a capital both count as ordinary users: they get capability 6 and are refused
    // 7, the reverse of the answers above.
    for (const char *name : {"qorvu2", "Qorvu"}) {
        start({"--account", std::string(name) + ":pw"});
        const VSDK_LoginId other = login(name, "pw");
        EXPECT_TRUE(VSDK_getSupported(other, 6)) << name;
        EXPECT_FALSE(VSDK_getSupported(other, 7)) << name;
        device.reset();
    }
}

TEST_F(MorvikDevice, DeviceMessagesRaiseAlarmsAndTheDisconnectReachesTheClient) {
    // Six messages go out, written as kind:channel. Kinds 1, 2 and 26 on channels 0, 1 and 2
    // become the first three alarms, all with event 4. Kind 4 comes twice but is reported once,
    // with event 8, which makes four entries.
    start({"--messages", "1:0,2:1,26:2,3:0,4:0,4:0", "--message-size", "200", "--disconnect-ms", "200"});
    Alarms alarms;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_registerAlarmCallback(&Alarms::alarm, &alarms, &r));
    // Both callbacks are registered before the login, so a message sent right after it already has
    // a receiver.
    ASSERT_TRUE(VSDK_registerDisconnectCallback(&Alarms::disconnect, &alarms, &r));
    const VSDK_LoginId id = login();
    // The disconnect arrives on another thread, so the test polls an atomic counter for up to ten
    // seconds instead of sleeping for a fixed time.
    ASSERT_TRUE(mediatest::waitUntil([&] { return alarms.disconnects.load() > 0; }, 10s));
    EXPECT_EQ(alarms.disconnectedId.load(), id);
    // Off the lists first: the alarm callback takes alarms.lock under the list's lock.
    VSDK_unregisterAlarmCallback(&Alarms::alarm, &alarms, &r);
    VSDK_unregisterDisconnectCallback(&Alarms::disconnect, &alarms, &r);
    std::lock_guard<std::mutex> l(alarms.lock);
    ASSERT_EQ(alarms.list.size(), 4u); // kind 3 is nothing; the repeated motion is filtered
    for (int i = 0; i < 3; ++i) {
        // The three messages were given channels 0, 1 and 2 in that order, so the loop index is
        // also the channel each alarm must carry.
        EXPECT_EQ(std::get<0>(alarms.list[i]), id);
        EXPECT_EQ(std::get<1>(alarms.list[i]), i);
        EXPECT_EQ(std::get<2>(alarms.list[i]), 4);
        EXPECT_EQ(std::get<3>(alarms.list[i]), "{\"source\" : \"CAM_ALARM_IN_EVENT\", \"data\" : \"\"}");
    }
    EXPECT_EQ(std::get<2>(alarms.list[3]), 8);
}

// --------------------------------------------------------------------------- media

TEST_F(MorvikDevice, LiveRefusalGives26) {
    // The library's error goes to the client unchanged as subcode, while code names the operation
    // that was refused: 26 for a live play, as against 38 for an export.
    start({"--live-error", "-11200"});
    const VSDK_LoginId id = login();
    Frames frames;
    VSDK_LivePlayInfo play;
    play.callback = &Frames::callback;
    play.userData = &frames;
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_liveVideoPlay(id, &play, &r));
    EXPECT_EQ(r.code, 26);
    EXPECT_EQ(r.subcode, -11200);
}

// The search answer is a map of minutes, and neighbouring minutes of one type are joined into a
// record. Minutes 0 to 9 and 10 to 12 touch but differ in type, so they must come back as two
// records and not one.
TEST_F(MorvikDevice, ArchiveSearchMapsTheMinuteMap) {
    start({});
    const VSDK_LoginId id = login();
    VSDK_ArchiveSearchInfo search;
    search.channel = 5;
    search.recordType = 3;
    search.start = VSDK_DateTime{2024, 5, 6, 0, 0, 0, 0};
    // The hour is the fifth value, after year, month, day and one more word. This is the last
    // second of the day.
    search.end = VSDK_DateTime{2024, 5, 6, 0, 23, 59, 59};
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveSearch(id, &search, &r)) << r.code;
    ASSERT_EQ(search.records.size(), 2u);
    EXPECT_EQ(search.records[0].beginMinute, 0);
    EXPECT_EQ(search.records[0].endMinute, 9);
    EXPECT_EQ(search.records[0].recordType, 3);
    EXPECT_EQ(search.records[1].beginMinute, 10);
    EXPECT_EQ(search.records[1].endMinute, 12);
    EXPECT_EQ(search.records[1].recordType, 4);
    const auto sent = bodiesOf(log, 8);
    ASSERT_EQ(sent.size(), 1u);
    // Channel 5 is sent as a bit, 1 << 5 = 32.
    EXPECT_EQ(i32At(sent[0], 4), 32); // channel mask
    EXPECT_EQ(i32At(sent[0], 8), 1);  // file type of record type 3
    EXPECT_EQ(i32At(sent[0], 12), 2024);
    // Both times take eight words. The start lies at offset 12, so the end lies at 12 + 32 = 44,
    // and its hour, the fifth word, at 44 + 16 = 60.
    EXPECT_EQ(i32At(sent[0], 60), 23); // end hour
    bool available = false;
    EXPECT_TRUE(VSDK_getArchiveAvailable(id, &available, &r));
    EXPECT_TRUE(available);
}

TEST_F(MorvikDevice, ArchiveSearchFailuresGiveTheirCodes) {
    VSDK_Result r{};
    // Timeout 0 is the wait for a settings reply. At 400 ms a recorder that sends no answer does
    // not hold the test up.
    ASSERT_TRUE(VSDK_setTimeout(0, 400, &r));
    struct Case {
        std::vector<std::string> args;
        int32_t code;
    } cases[] = {{{"--search-num", "2"}, 34}, {{"--search-fail"}, 33}, {{"--short", "23"}, 33}};
    for (const Case &c : cases) {
        start(c.args);
        const VSDK_LoginId id = login();
        VSDK_ArchiveSearchInfo search;
        EXPECT_FALSE(VSDK_archiveSearch(id, &search, &r));
        EXPECT_EQ(r.code, c.code);
        // A failed search must not leave half a result, so the list is still empty after each of
        // the three failures.
        EXPECT_TRUE(search.records.empty());
        VSDK_logout(id, &r);
        device.reset();
    }
    start({"--silent", "34"});
    const VSDK_LoginId id = login();
    // Starts as true, the opposite of the value set before the successful call in the search test
    // above; the call has to report its failure through the return value and the codes.
    bool available = true;
    EXPECT_FALSE(VSDK_getArchiveAvailable(id, &available, &r));
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(r.subcode, MORVIK_ERR_NO_ANSWER);
}

// An archive frame carries the device's own rate, 0 when it gives none, at any speed.
TEST_F(MorvikDevice, ArchiveFramesCarryTheDevicesFrameRate) {
    // Rate 0 is a case of its own: the client must see that the device gave no rate, not a default
    // put in its place.
    for (const int rate : {0, 25}) {
        SCOPED_TRACE(rate);
        start({"--clip", clip(), "--frames", "400", "--rate", std::to_string(rate)});
        const VSDK_LoginId id = login();
        Frames frames;
        VSDK_ArchivePlayInfo play;
        play.callback = &Frames::callback;
        play.userData = &frames;
        play.start = VSDK_DateTime{2024, 5, 6, 0, 1, 0, 0};
        play.end = VSDK_DateTime{2024, 5, 6, 0, 2, 0, 0};
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_archiveVideoPlay(id, &play, &r)) << r.code;
        // The speed is changed before the frames are counted, so a rate scaled by the speed would
        // show up here as something other than 0 or 25.
        int faster = 4;
        ASSERT_TRUE(VSDK_archiveVideoPlayControl(id, play.playHandle, &faster, &r));
        ASSERT_TRUE(mediatest::waitUntil([&] { return frames.count.load() >= 5; }, 10s));
        ASSERT_TRUE(VSDK_archiveVideoStop(id, play.playHandle, &r)) << r.code;
        // The frame list is filled by the play's callback, so it is read under its lock even
        // though the play has been stopped.
        std::lock_guard<std::mutex> l(frames.lock);
        for (const VSDK_FrameInfo &f : frames.list)
            if (!f.isAudio) {
                EXPECT_EQ(f.frameRate, rate);
            }
        EXPECT_TRUE(VSDK_logout(id, &r));
        device.reset();
    }
}

TEST_F(MorvikDevice, ExportRefusalGives38AndLeavesNothingFiled) {
    start({"--download-error", "-11200"});
    const VSDK_LoginId id = login();
    VSDK_ExportInfo info;
    info.directory = dir.path.string();
    info.format = 3;
    VSDK_Result r{};
    // Counted after the login, so whatever the session itself has registered is on both sides. The
    // refused export must take its own callback context out again, or the two sizes would differ.
    const size_t before = CallbackContextRegistry::instance().size();
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &info, &r));
    EXPECT_EQ(r.code, 38);
    EXPECT_EQ(r.subcode, -11200);
    EXPECT_EQ(CallbackContextRegistry::instance().size(), before);
}

// --------------------------------------------------------------------------- control

// A stale registry id (its play stopped) finds nothing; a frame of another library
// handle is dropped.
TEST_F(MorvikDevice, ArchiveCallbacksRefuseStaleIdsAndForeignHandles) {
    start({"--clip", clip(), "--frames", "100000"});
    const VSDK_LoginId id = login();
    // Static because the function put into the table below is a plain function pointer: its lambda
    // can capture nothing and can reach only variables that outlive the call.
    static std::atomic<int64_t> userId{-1};
    static std::atomic<int32_t> playbackHandle{0};
    auto &table = vsdk::morvik::morvikExports();
    // The table entry is swapped for one that notes the registry id and the library handle and
    // then starts the real playback. The test needs both values to call the callback by hand
    // later.
    table.playBackByTime = [](int32_t login, const void *request, MORVIK_DataCallBack callback, int64_t user,
                              int64_t a, int64_t b) {
        // Noted before the real call, because frames may begin to arrive while that call is still
        // running.
        userId = user;
        const int32_t h = MORVIK_PlayBackByTime(login, request, callback, user, a, b);
        playbackHandle = h;
        return h;
    };
    Frames frames;
    VSDK_ArchivePlayInfo play;
    play.callback = &Frames::callback;
    play.userData = &frames;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveVideoPlay(id, &play, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil([&] { return frames.count.load() >= 2; }, 10s));
    MORVIK_PacketInfo packet{};
    packet.nPacketType = 1;
    vsdk_test::LogCapture capture;
    // The id is still registered here, so the lookup succeeds and the handle decides: one that is
    // 1000 off is not this play's, and the frame is refused.
    EXPECT_FALSE(MorvikInterface::archiveVideoCallback(playbackHandle + 1000, &packet, userId));
    EXPECT_TRUE(capture.contains("MorvikInterface::archiveVideoCallback() invalid lRealHandle: "));
    ASSERT_TRUE(VSDK_archiveVideoStop(id, play.playHandle, &r));
    EXPECT_EQ(CallbackContextRegistry::instance().find(static_cast<int32_t>(userId.load())), nullptr);
    // Now the handle is the right one but the stop has removed the id. The refusal must come from
    // the failed lookup, before anything of the finished play is touched, which the second log
    // text shows.
    EXPECT_FALSE(MorvikInterface::archiveVideoCallback(playbackHandle, &packet, userId));
    EXPECT_TRUE(capture.contains("MorvikInterface::archiveVideoCallback() invalid internalPlayInfo: "));
    // The table is shared by the whole process, so the real entries go back in for the tests that
    // follow.
    vsdk::morvik::resetMorvikExports();
}

TEST_F(MorvikDevice, StorageListsAndFormatsPartitions) {
    // Each disk entry reads total/free/state. The list gives sizes divided by 1024, so 1024000
    // becomes 1000.0 and 512 becomes 0.5.
    start({"--disks", "1024000/512000/1,512/100/0"});
    const VSDK_LoginId id = login();
    VSDK_StorageList list;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getStorageInfo(id, &list, &r)) << r.code;
    ASSERT_EQ(list.disks.size(), 2u);
    EXPECT_EQ(list.disks[0].diskNumber, 1);
    EXPECT_EQ(list.disks[1].kind, 2);
    EXPECT_EQ(list.disks[1].reserved, 1);
    EXPECT_EQ(list.disks[0].state, 1);
    EXPECT_EQ(list.disks[1].state, 0);
    EXPECT_DOUBLE_EQ(list.disks[0].totalSize, 1000.0);
    EXPECT_DOUBLE_EQ(list.disks[1].totalSize, 0.5);
    ASSERT_TRUE(VSDK_formatStorage(id, &list, 1, &r)) << r.code;
    const auto writes = bodiesOf(log, 5);
    ASSERT_EQ(writes.size(), 1u);
    // A settings write starts with eight bytes of head, the command first, so the record's own
    // fields are found from offset 8 on.
    EXPECT_EQ(i32At(writes[0], 0), 29);
    EXPECT_EQ(i32At(writes[0], 8), 3);  // format
    EXPECT_EQ(i32At(writes[0], 12), 1); // device partition number
    // The list numbers this disk 1 while the device counts from 0, so the backend has to take one
    // off; without that it would format another disk.
    EXPECT_EQ(i32At(writes[0], 16), 0); // disk counted from 0
    // An index outside the list: nothing is sent.
    for (int index : {-1, 2}) {
        EXPECT_FALSE(VSDK_formatStorage(id, &list, index, &r));
        EXPECT_EQ(r.code, 5);
    }
    // Still the single write from the valid index, so both bad indexes were turned down before
    // anything went to the device.
    EXPECT_EQ(bodiesOf(log, 5).size(), 1u);
}

TEST_F(MorvikDevice, StorageAnswersEndInTheirCodes) {
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_setTimeout(0, 400, &r));
    // Result -11401 counts as a finished format and -11200 as a refused one. A short, silent or
    // empty storage answer already fails the listing, so there is no entry to format.
    struct Case {
        std::vector<std::string> args;
        bool listed;
        bool formatted;
        int32_t code;
    } cases[] = {
        {{"--config", "29=-11401"}, true, true, 0},
        {{"--config", "29=-11200"}, true, false, 61},
        {{"--short", "34"}, false, false, 61},
        {{"--silent", "34"}, false, false, 61},
        {{"--disks", ""}, false, false, 61},
        // Counts past the record's tables are capped: 8 disks of at most 4 partitions.
        {{"--disk-count", "1000", "--part-count", "1000"}, true, true, 0},
    };
    for (const Case &c : cases) {
        start(c.args);
        const VSDK_LoginId id = login();
        VSDK_StorageList list;
        EXPECT_EQ(VSDK_getStorageInfo(id, &list, &r), c.listed) << c.args[0];
        // Eight disks of four partitions make 8 * 4 = 32 entries, the most a listing can hold.
        EXPECT_LE(list.disks.size(), 32u);
        if (c.listed) {
            EXPECT_EQ(VSDK_formatStorage(id, &list, 0, &r), c.formatted);
        }
        EXPECT_EQ(r.code, c.code) << c.args[0];
        VSDK_logout(id, &r);
        device.reset();
    }
}

TEST_F(MorvikDevice, RebootAndResetReportRefusals) {
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_setTimeout(3, 10, &r));
    struct Case {
        std::vector<std::string> args;
        bool reset;
        int32_t subcode;
    } cases[] = {
        {{}, true, 0},
        {{"--config", "33=-11401"}, true, 0},
        {{"--config", "33=-5"}, false, -5},
    };
    for (const Case &c : cases) {
        start(c.args);
        const VSDK_LoginId id = login();
        EXPECT_EQ(VSDK_resetDevice(id, &r), c.reset);
        EXPECT_EQ(r.code, c.reset ? 0 : 55);
        EXPECT_EQ(r.subcode, c.subcode);
        const auto writes = bodiesOf(log, 5);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(i32At(writes[0], 0), 33);
        // Eight bytes of head and an 11-byte record. Its last two bytes are checked below as 1 and
        // 0.
        EXPECT_EQ(writes[0].size(), 8u + 11u);
        EXPECT_EQ(writes[0][8 + 9], 1);
        EXPECT_EQ(writes[0][8 + 10], 0);
        VSDK_logout(id, &r);
        device.reset();
        // The next row counts its writes from zero, so the log of this one must not stay behind.
        std::remove(log.c_str());
    }
    start({"--control-result", "0"});
    const VSDK_LoginId id = login();
    EXPECT_FALSE(VSDK_rebootDevice(id, &r));
    EXPECT_EQ(r.code, 55);
}

// A reset that got no answer in time counts as done (the device resets and drops us).
TEST(MorvikReset, NoAnswerCountsAsDone) {
    auto &table = vsdk::morvik::morvikExports();
    table.setDevConfig = [](int32_t, uint32_t, int32_t, const void *, uint32_t, int32_t) -> int32_t {
        return MORVIK_ERR_NO_ANSWER;
    };
    // No login is needed: the replaced table entry answers without looking at the handle it is
    // given.
    MorvikInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Morvik));
    VSDK_Result r{};
    EXPECT_TRUE(backend.resetDevice(&r));
    // A plain 0 is a refusal and gives 55, whereas the missing answer above was taken as success.
    // The two must stay apart.
    table.setDevConfig = [](int32_t, uint32_t, int32_t, const void *, uint32_t, int32_t) -> int32_t {
        return 0;
    };
    EXPECT_FALSE(backend.resetDevice(&r));
    EXPECT_EQ(r.code, 55);
    vsdk::morvik::resetMorvikExports();
}

// --------------------------------------------------------------------------- pure parts

// The channel counts in the login record are the device's own bytes.
TEST(MorvikRecords, DeviceCountsNeverGiveANegativeOrWrappedChannelCount) {
    // Negative counts become 0 before they are added, so -5 and 3 give a total of 3. Two counts of
    // INT32_MAX would overflow a 32-bit sum, so the total stops at INT32_MAX.
    struct Case {
        int32_t analog, digital;
        uint32_t wantAnalog;
        int32_t wantDigital, wantTotal;
    };
    const Case cases[] = {
        {4, 2, 4, 2, 6},
        {-5, 3, 0, 3, 3},
        {4, -1, 4, 0, 4},
        {INT32_MAX, INT32_MAX, uint32_t(INT32_MAX), INT32_MAX, INT32_MAX},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> rec(MorvikInterface::kDeviceInfoSize, 0);
        // Copied bytewise to offsets 288 and 324, where the record holds the analog and the IP
        // channel counts; the rest of the record is zero.
        std::memcpy(rec.data() + 288, &c.analog, 4);
        std::memcpy(rec.data() + 324, &c.digital, 4);
        const DeviceInfo info = MorvikInterface::deviceInfoOf(rec.data());
        EXPECT_EQ(info.analogChannelCount, c.wantAnalog) << c.analog << "+" << c.digital;
        EXPECT_EQ(info.ipChannelCount, c.wantDigital) << c.analog << "+" << c.digital;
        EXPECT_EQ(info.channelCount, c.wantTotal) << c.analog << "+" << c.digital;
    }
}

TEST(MorvikFrames, FrameTimeFollowsRateAndSpeedStep) {
    MORVIK_PacketInfo packet{};
    packet.nPacketType = 1;
    packet.nEncodeType = 5;
    VSDK_FrameInfo frame;
    // Rate and clock belong to the caller and are carried from packet to packet. With no rate
    // known a frame counts as 40 ms, that is 25 a second, so two calls give 40 and then 80.
    int32_t rate = 0;
    uint64_t clock = 0;
    MorvikInterface::fillFrameInfo(packet, frame, rate, clock, 0);
    EXPECT_EQ(frame.timestampMs, 40u);
    EXPECT_EQ(frame.codecId, 173);
    MorvikInterface::fillFrameInfo(packet, frame, rate, clock, 0);
    EXPECT_EQ(frame.timestampMs, 80u);
    packet.dwFrameRate = 25;
    clock = 0;
    // At 25 frames a second a frame lasts 40 ms. Speed step 2 shortens that to 13 whole
    // milliseconds, and step -1 below stretches it to 76.
    MorvikInterface::fillFrameInfo(packet, frame, rate, clock, 2);
    EXPECT_EQ(clock, 13u);
    clock = 0;
    MorvikInterface::fillFrameInfo(packet, frame, rate, clock, -1);
    EXPECT_EQ(clock, 76u);
    packet.nPacketType = 10;
    // An audio packet takes the clock as it stands, 76, and does not advance it. The frame record
    // is reused from the video calls, so the codec and frame type left in it must be cleared.
    MorvikInterface::fillFrameInfo(packet, frame, rate, clock, 0);
    EXPECT_TRUE(frame.isAudio);
    EXPECT_EQ(frame.codecId, 0);
    EXPECT_EQ(frame.frameType, 0);
    EXPECT_EQ(frame.timestampMs, 76u);
    EXPECT_EQ(rate, 25);
}

TEST(MorvikFrames, FirmwareProgressTable) {
    // Static so that the callback, a lambda without captures, can reach it.
    static std::vector<std::pair<int, int>> got;
    VSDK_FirmwareUpgradeInfoInternal record;
    record.callback = [](VSDK_FirmwareStates s, uint8_t p, VSDK_Result *, void *) {
        got.emplace_back(s, p);
        return 0;
    };
    const struct {
        int32_t total, sent;
        // With a real total the share is sent * 100 / total, so 333 of 1000 gives 33, and 0 sent
        // gives no report. A total of -1 means that sent is already a percentage. The pair 0 and
        // -1 ends the upgrade with two reports in a fixed order.
        std::vector<std::pair<int, int>> reports;
    } cases[] = {
        {1000, 333, {{2, 33}}},         {1000, 0, {}}, {-1, 57, {{3, 57}}}, {-2, 57, {}},
        {0, -1, {{5, 101}, {99, 100}}},
    };
    for (const auto &c : cases) {
        got.clear();
        MorvikInterface::reportFirmwareProgress(&record, c.total, c.sent);
        EXPECT_EQ(got, c.reports) << c.total << " " << c.sent;
    }
}

// The library hands an id back with each callback, perhaps after the play has ended. Since a
// removed id is not given out again, a late callback finds nothing instead of a newer object, even
// one at the same address.
TEST(MorvikCallbackRegistry, RemovedIdsFindNothingAndAreNeverReused) {
    auto &registry = CallbackContextRegistry::instance();
    int object = 0;
    const int32_t a = registry.add(&object);
    EXPECT_EQ(registry.find(a), &object);
    registry.remove(a);
    EXPECT_EQ(registry.find(a), nullptr);
    const int32_t b = registry.add(&object); // the same address again gets a new id
    EXPECT_NE(a, b);
    EXPECT_EQ(registry.find(a), nullptr);
    const int32_t live = registry.addLive(std::make_shared<LiveCallbackContext>());
    EXPECT_NE(registry.findLive(live), nullptr);
    // Live contexts get their ids from the same registry but are found through findLive, so the
    // plain lookup must not return one as if it were another kind of object.
    EXPECT_EQ(registry.find(live), nullptr);
    registry.remove(live);
    registry.remove(b);
    EXPECT_EQ(registry.findLive(live), nullptr);
    EXPECT_EQ(registry.find(123456789), nullptr);
}

TEST(MorvikLogin, LoginErrorTable) {
    // Codes from -11399 to -11300 give 17, except -11307, which has its own code 16. The
    // neighbours -11400 and -11299 fall outside the band and give the general 15.
    EXPECT_EQ(MorvikInterface::loginErrorCode(-11307), 16);
    EXPECT_EQ(MorvikInterface::loginErrorCode(-10005), 18);
    EXPECT_EQ(MorvikInterface::loginErrorCode(-11300), 17);
    EXPECT_EQ(MorvikInterface::loginErrorCode(-11399), 17);
    EXPECT_EQ(MorvikInterface::loginErrorCode(-11400), 15);
    EXPECT_EQ(MorvikInterface::loginErrorCode(-11299), 15);
}

} // namespace
