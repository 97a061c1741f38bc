// The zlvuzevi backend through the VSDK exports and the stand-in library, against
// the Python fake recorder (records laid out at the device's offsets, H.264 from
// ffmpeg).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bundle_support.h"
#include "export_reports.h"
#include "family_device_support.h"
#include "family_services.h"
#include "media_test_support.h"
#include "test_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/backend/device_reset_lock.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"
#include "zlvuzevi_fixture.h"

namespace {

using namespace std::chrono_literals;
using mediatest::TempDir;

using namespace familytest;
using zlvuzevitest::ZlvuzeviDevice;

// --------------------------------------------------------------------------- login

TEST_F(ZlvuzeviDevice, RecorderLoginTakesIpChannelsFromTheDigitalRecord) {
    // The login reports 4 IP channels and the digital record 3; the two differ so that the checks
    // below show which one wins.
    start({"--device-type", "ZL_NVR", "--version", "V2.0.1", "--channels", "8", "--analog", "4", "--ip", "4",
           "--digital", "3"});
    vsdk_test::LogCapture capture;
    const VSDK_LoginId id = login();
    ASSERT_NE(id, 0u);
    DeviceInfo info;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getDeviceInfo(id, &info, &r));
    EXPECT_EQ(info.versionText, "U.6.B.V2.0.1");
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.kindName, "DVR");
    EXPECT_EQ(info.channelCount, 8);
    EXPECT_EQ(info.analogChannelCount, 4u);
    EXPECT_EQ(info.ipChannelCount, 3); // the digital record's count, not the login's
    for (int cap : {1, 2, 3, 4, 6, 12, 13, 18, 19, 21, 22, 25})
        EXPECT_TRUE(VSDK_getSupported(id, cap)) << cap;
    for (int cap : {0, 5, 7, 8, 9, 10, 11, 14, 17, 20, 23, 24, 26, -1})
        EXPECT_FALSE(VSDK_getSupported(id, cap)) << cap;
    EXPECT_TRUE(VSDK_checkUserAccess(id, 3));
    EXPECT_TRUE(VSDK_logout(id, &r)) << r.code;
    EXPECT_EQ(capture.all().find("secret"), std::string::npos);
    const std::string calls = journalText();
    EXPECT_EQ(calls.find("secret"), std::string::npos);
    for (const char *call : {"digital ", "messagecallback ", "listen ", "stoplisten ", "logout "})
        EXPECT_NE(calls.find(call), std::string::npos) << call;
    // Alarm listening has to end before the logout, while the login it was started on still
    // stands.
    EXPECT_LT(calls.find("stoplisten "), calls.find("logout "));
    EXPECT_NE(calls.find("wait=10000"), std::string::npos); // the layer's login timeout
}

TEST_F(ZlvuzeviDevice, KindAndCountersFollowTheDeviceBlock) {
    // The second row reports 16 channels but 0 analog ones, and the expected analog count is 16,
    // so the total fills in for the missing number. The IP count again comes from the digital
    // record: 2 in the first row, against 0 in the login.
    struct Case {
        std::vector<std::string> args;
        uint32_t kind;
        std::string kindName;
        uint32_t analog;
        int32_t digital;
    } cases[] = {
        {{"--device-type", "ZL_IPC", "--channels", "1", "--analog", "1", "--ip", "0", "--digital", "2"},
         2,
         "IP Camera",
         1,
         2},
        {{"--device-type", "ZL_DVR", "--channels", "16", "--analog", "0", "--ip", "0", "--digital", "0"},
         1,
         "DVR",
         16,
         0},
    };
    for (const auto &c : cases) {
        start(c.args);
        const VSDK_LoginId id = login();
        DeviceInfo info;
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_getDeviceInfo(id, &info, &r));
        EXPECT_EQ(info.kind, c.kind) << c.kindName;
        EXPECT_EQ(info.kindName, c.kindName);
        EXPECT_EQ(info.analogChannelCount, c.analog) << c.kindName;
        EXPECT_EQ(info.ipChannelCount, c.digital) << c.kindName;
        EXPECT_FALSE(VSDK_getSupported(id, 18)) << c.kindName; // a camera, or no IP channels
        EXPECT_TRUE(VSDK_logout(id, &r));
        device.reset();
    }
}

TEST_F(ZlvuzeviDevice, PortZeroLogsInOn8000AndCapability18EndsWithTheLogin) {
    start({"--digital", "2"});
    // Sends calls for port 8000 to the port the fake really listens on, so the default port can be
    // tested without binding it.
    addControl("port.8000 " + std::to_string(device->port()));
    auto info = internalInfo(0);
    ZlvuzeviInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
    VSDK_Result r{};
    ASSERT_TRUE(backend.login(info, &r)) << r.code << " " << r.subcode;
    EXPECT_EQ(info->port, 8000);
    EXPECT_NE(journalText().find("login 127.0.0.1 8000 user=admin"), std::string::npos);
    EXPECT_TRUE(backend.getSupported(18, &r));
    // The backend recognises its own handle only while logged in. After the logout the handle is
    // 0, and 0 must not match either, or an idle backend would claim calls that carry no login.
    EXPECT_TRUE(backend.hasSdkLoginId(static_cast<uint64_t>(backend.loginHandleValue())));
    EXPECT_TRUE(backend.logout(&r));
    EXPECT_FALSE(backend.getSupported(18, &r));
    EXPECT_FALSE(backend.hasSdkLoginId(0));
}

TEST_F(ZlvuzeviDevice, LoginFailuresEndInTheirCodes) {
    start({});
    struct Case {
        // lastError is what the library reports after the refused login. It arrives unchanged as
        // the subcode, while the code groups it: 100 and 101 become 17, 107 and 108 become 16, and
        // both 103 and 21 end in 15.
        int32_t lastError;
        int32_t code;
    } cases[] = {{100, 17}, {101, 17}, {102, 18}, {107, 16}, {108, 16}, {103, 15}, {21, 15}};
    for (const auto &c : cases) {
        // Opening the control file without append empties it, so the previous row's refusal is
        // gone; the journal line goes with it and has to be written again each time.
        std::ofstream(control) << "journal " << journal << "\nfail.486 " << c.lastError << "\n";
        auto info = internalInfo(device->port());
        ZlvuzeviInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
        VSDK_Result r{};
        EXPECT_FALSE(backend.login(info, &r)) << c.lastError;
        EXPECT_EQ(r.code, c.code) << c.lastError;
        EXPECT_EQ(r.subcode, c.lastError);
        EXPECT_EQ(backend.loginHandleValue(), 0);
    }
    // The device's own refusal of a wrong password, through the exports.
    std::ofstream(control) << "journal " << journal << "\n";
    // Here no error is forced: the fake itself turns the password down with error 100, which must
    // end in the same code 17 as the first row of the table.
    VSDK_LoginInfo info;
    info.sdkType = VSDK_SDK_ZLVUZEVI;
    info.connectStr = "127.0.0.1:" + std::to_string(device->port());
    info.userName = "admin";
    info.password = "wrong";
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_login(&info, &r));
    EXPECT_EQ(r.code, 17);
    EXPECT_EQ(r.subcode, 100);
}

TEST_F(ZlvuzeviDevice, LogoutWithoutLoginCallsNothingAndAFailedOneGives19) {
    start({});
    {
        // The inner block destroys the idle backend before the journal is read, so a logout call
        // from its destructor would be found as well.
        ZlvuzeviInterface idle(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
        VSDK_Result r{};
        EXPECT_TRUE(idle.logout(&r));
        EXPECT_EQ(r.code, 0);
    }
    EXPECT_EQ(journalText().find("logout"), std::string::npos);
    auto info = internalInfo(device->port());
    ZlvuzeviInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
    VSDK_Result r{};
    ASSERT_TRUE(backend.login(info, &r));
    addControl("fail.6 55");
    EXPECT_FALSE(backend.logout(&r));
    EXPECT_EQ(r.code, 19);
    EXPECT_EQ(r.subcode, 55);
    EXPECT_EQ(backend.loginHandleValue(), 0); // cleared anyway
}

TEST_F(ZlvuzeviDevice, AFailedAlarmListenStillLogsIn) {
    start({"--listen-error", "9"});
    const VSDK_LoginId id = login();
    EXPECT_NE(id, 0u);
    VSDK_Result r{};
    EXPECT_TRUE(VSDK_logout(id, &r));
}

// --------------------------------------------------------------------------- alarms

TEST_F(ZlvuzeviDevice, MotionMessagesRaiseFilteredAlarmsThenTheDisconnectArrives) {
    // Each message is state:channel. Only state 1 raises an alarm, and the second 1:2 repeats the
    // first, so channels 2 and 5 remain. The disconnect after 200 ms comes last and serves as the
    // end mark the test waits for.
    start({"--messages", "1:2,1:2,0:3,2:4,1:5", "--disconnect-ms", "200"});
    Alarms alarms;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_registerAlarmCallback(&Alarms::alarm, &alarms, &r));
    ASSERT_TRUE(VSDK_registerDisconnectCallback(&Alarms::disconnect, &alarms, &r));
    const VSDK_LoginId id = login();
    ASSERT_TRUE(mediatest::waitUntil([&] { return alarms.disconnects.load() > 0; }, 10s));
    EXPECT_EQ(alarms.disconnectedId.load(), id);
    // Off the lists first: the alarm callback takes alarms.lock under the list's lock.
    VSDK_unregisterAlarmCallback(&Alarms::alarm, &alarms, &r);
    VSDK_unregisterDisconnectCallback(&Alarms::disconnect, &alarms, &r);
    std::lock_guard<std::mutex> l(alarms.lock);
    ASSERT_EQ(alarms.list.size(), 2u); // the repeat is filtered, states 0 and 2 are nothing
    const int channels[] = {2, 5};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::get<0>(alarms.list[i]), id);
        EXPECT_EQ(std::get<1>(alarms.list[i]), channels[i]);
        EXPECT_EQ(std::get<2>(alarms.list[i]), 8);
        EXPECT_EQ(std::get<3>(alarms.list[i]), "{\"source\" : \"CAM_MOTION_EVENT\", \"data\" : \"\"}");
        EXPECT_EQ(std::get<3>(alarms.list[i]).size(), 44u);
    }
}

TEST_F(ZlvuzeviDevice, ADisconnectOfAnUnknownHandleReachesTheClientWithLoginIdZero) {
    Alarms alarms;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_registerDisconnectCallback(&Alarms::disconnect, &alarms, &r));
    // Called directly, as the library would, with a handle that belongs to no backend. The lookup
    // fails, yet the client still hears of the disconnect, with 0 in place of a login id.
    ZlvuzeviInterface::disconnectCallback(987654);
    VSDK_unregisterDisconnectCallback(&Alarms::disconnect, &alarms, &r);
    EXPECT_EQ(alarms.disconnects.load(), 1);
    EXPECT_EQ(alarms.disconnectedId.load(), 0u);
}

// --------------------------------------------------------------------------- live

TEST_F(ZlvuzeviDevice, LiveRefusalsEndInTheirCodes) {
    start({});
    const VSDK_LoginId id = login();
    struct Case {
        // Each refusal hits another library call, and the code tells the two apart: 26 for the
        // first, 28 for the second. The library's error number follows the blank, so for "fail.88
        // 12" the subcode must be 12.
        std::string fail;
        int32_t code;
    } cases[] = {{"fail.88 12", 26}, {"fail.81 13", 28}};
    for (const auto &c : cases) {
        std::ofstream(control) << "journal " << journal << "\n" << c.fail << "\n";
        Frames frames;
        VSDK_LivePlayInfo play;
        play.callback = &Frames::callback;
        play.userData = &frames;
        VSDK_Result r{};
        EXPECT_FALSE(VSDK_liveVideoPlay(id, &play, &r)) << c.fail;
        EXPECT_EQ(r.code, c.code) << c.fail;
        EXPECT_EQ(r.subcode, std::stoi(c.fail.substr(c.fail.find(' ') + 1)));
    }
    // The refused callback stopped its real play again.
    EXPECT_NE(journalText().find("stopreal "), std::string::npos);
}

TEST_F(ZlvuzeviDevice, FramesOfAStoppedPlayAreDroppedWithTheirLogLine) {
    vsdk_test::LogCapture capture;
    uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
    const uint8_t data[4] = {0, 0, 0, 1};
    // The last argument is the id under which a play is looked up, and none is registered under
    // this one. The frame has to be dropped at that point, since a late frame can arrive after its
    // play has stopped and its record is gone.
    ZlvuzeviInterface::liveVideoCallback(5, ZLNET_DATA_VIDEO, data, 4, param, 0x7fffff00);
    EXPECT_TRUE(capture.contains("ZlvuzeviInterface::liveVideoCallback() invalid internalPlayInfo: "));
}

// --------------------------------------------------------------------------- search

// Request types of the fake recorder's log.
enum {
    kQueryState = 8,
    kRecords = 9,
    kPlayback = 10,
    kPlayCtrl = 11,
    kDownload = 14,
    kPtz = 19,
    kControl = 21
};

TEST_F(ZlvuzeviDevice, ArchiveAvailabilityFollowsTheDisksAndError21MeansNone) {
    // Error 21 counts as an answer, no disks, and not as a failure, while 20 is passed on as code
    // 32 with the subcode 20. The rows with an empty fail text force no error.
    struct Case {
        std::vector<std::string> args;
        std::string fail;
        bool ok;
        bool available;
        int32_t code, subcode;
    } cases[] = {
        {{"--disks", "1:2048:1:0:0"}, "", true, true, 0, 0},
        {{}, "", true, false, 0, 0},
        {{}, "fail.83 21", true, false, 0, 0},
        {{}, "fail.83 20", false, false, 32, 20},
    };
    for (const auto &c : cases) {
        start(c.args);
        const VSDK_LoginId id = login();
        addControl(c.fail);
        // Starts as the opposite of the expected value, so a call that never writes its output
        // fails the row; the last row shows that it is written on failure too.
        bool available = !c.available;
        VSDK_Result r{};
        EXPECT_EQ(VSDK_getArchiveAvailable(id, &available, &r), c.ok) << c.fail;
        EXPECT_EQ(available, c.available) << c.fail;
        EXPECT_EQ(r.code, c.code) << c.fail;
        EXPECT_EQ(r.subcode, c.subcode) << c.fail;
        std::ofstream(control) << "journal " << journal << "\n";
        VSDK_logout(id, &r);
        device.reset();
    }
    // Login handles count on through the process: any handle, kind 4, the 3076-byte record.
    EXPECT_TRUE(std::regex_search(journalText(), std::regex("devstate [0-9]+ 4 3076 wait=10000")));
}

TEST_F(ZlvuzeviDevice, SearchMergesAdjacentSpansOfOneKind) {
    // The first two spans touch at 08:30 with the same kind and become one, 480 to 540 minutes.
    // The third touches at 09:00 but is of another kind, and the fourth follows a gap of ten
    // minutes, so both stay apart. Kinds 0, 1 and 2 come back as record types 2, 3 and 4.
    start({"--records", "08:00-08:30:1,08:30-09:00:1,09:00-09:10:2,09:20-09:30:2,10:00-10:05:0"});
    const VSDK_LoginId id = login();
    VSDK_ArchiveSearchInfo search;
    search.channel = 3;
    search.recordType = 4;
    search.start = VSDK_DateTime{2026, 12, 15, 0, 0, 0, 0};
    // The fourth value is reserved4, which sits between day and hour, so this reads 23:59:59.
    search.end = VSDK_DateTime{2026, 12, 15, 0, 23, 59, 59};
    search.records.push_back(VSDK_ArchiveRecord{1, 2, 3}); // emptied first
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveSearch(id, &search, &r)) << r.code;
    const std::vector<std::tuple<int, int, int>> expected = {
        {480, 540, 3}, {540, 550, 4}, {560, 570, 4}, {600, 605, 2}};
    std::vector<std::tuple<int, int, int>> got;
    for (const auto &e : search.records)
        got.emplace_back(e.beginMinute, e.endMinute, e.recordType);
    EXPECT_EQ(got, expected);
    const auto queries = bodiesOf(log, kRecords);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(i32At(queries[0], 0), 3); // channel
    EXPECT_EQ(i32At(queries[0], 8), 2); // record type 4 as kind 2
    EXPECT_EQ(i32At(queries[0], 12), 2026);
    // Each time is six 32-bit numbers, 24 bytes: the start lies at 12 and the end therefore at 36,
    // with the hour as its fourth number at +12.
    EXPECT_EQ(i32At(queries[0], 36 + 12), 23); // end hour
    EXPECT_EQ(i32At(queries[0], 592), 282240); // the room for 1440 entries
}

TEST_F(ZlvuzeviDevice, SearchTakesAtMost1440EntriesAndRefusalsGive33) {
    // 2000 reported, 1440 fit: alternating kinds never merge.
    start({"--records", "01:00-01:01:1,01:02-01:03:2", "--record-count", "2000"});
    const VSDK_LoginId id = login();
    VSDK_ArchiveSearchInfo search;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveSearch(id, &search, &r)) << r.code;
    // The count the recorder reports is larger than the buffer, so it has to be capped before the
    // entries are read; taking all 2000 would go 560 entries past the end.
    EXPECT_EQ(search.records.size(), 1440u);
    addControl("fail.459 44");
    // The same search object is used again, still holding 1440 records, to show that a refused
    // search empties it rather than leave old results.
    EXPECT_FALSE(VSDK_archiveSearch(id, &search, &r));
    EXPECT_EQ(r.code, 33);
    EXPECT_EQ(r.subcode, 44);
    EXPECT_TRUE(search.records.empty());
}

// --------------------------------------------------------------------------- archive

TEST_F(ZlvuzeviDevice, ArchiveRefusalsAndFailedControls) {
    start({"--clip", clip()});
    const VSDK_LoginId id = login();
    Frames frames;
    VSDK_ArchivePlayInfo play;
    play.callback = &Frames::callback;
    play.userData = &frames;
    VSDK_Result r{};
    addControl("fail.460 17");
    EXPECT_FALSE(VSDK_archiveVideoPlay(id, &play, &r));
    EXPECT_EQ(r.code, 35);
    EXPECT_EQ(r.subcode, 17);
    std::ofstream(control) << "journal " << journal << "\n";
    ASSERT_TRUE(VSDK_archiveVideoPlay(id, &play, &r)) << r.code;
    // A refused pause fails without a code of its own.
    addControl("fail.24 9");
    vsdk_test::LogCapture capture;
    int pause = 1;
    // Reset so that the 0 checked next comes from the pause and not from an earlier call; the
    // library's error 9 is looked for in the log instead.
    r = VSDK_Result{};
    EXPECT_FALSE(VSDK_archiveVideoPlayControl(id, play.playHandle, &pause, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(capture.contains("ZlvuzeviInterface::archiveVideoSuspend() ZLNET_PausePlayBack() error: 9"));
    addControl("fail.26 11");
    EXPECT_FALSE(VSDK_archiveVideoStop(id, play.playHandle, &r));
    EXPECT_EQ(r.code, 37);
    EXPECT_EQ(r.subcode, 11);
}

TEST_F(ZlvuzeviDevice, ArchiveFramesOfUnknownPlaysAreDropped) {
    vsdk_test::LogCapture capture;
    uint8_t record[ZLNET_PLAY_DATA_SIZE] = {};
    ZlvuzeviInterface::archiveVideoCallback(5, ZLNET_DATA_VIDEO, record, 0, 0x7ffffff0);
    EXPECT_TRUE(capture.contains("ZlvuzeviInterface::archiveVideoCallback() invalid internalPlayInfo: "));
}

// --------------------------------------------------------------------------- export

using exporttest::ExportReports;

TEST_F(ZlvuzeviDevice, ExportFailuresGive38) {
    start({"--download-file", tsClip(), "--download-stall"});
    const VSDK_LoginId id = login();
    // The reports are collected in static storage, as no user data is set for the callback here,
    // so those of earlier tests have to go first.
    ExportReports::clear();
    VSDK_ExportInfo info;
    info.directory = dir.path.string();
    info.format = 3;
    info.callback = &ExportReports::callback;
    VSDK_Result r{};
    // An export under way has an entry in the registry for its callbacks. Comparing with the size
    // taken here shows that a failed start and a refused stop both leave none behind, so a late
    // callback finds nothing.
    const size_t before = CallbackContextRegistry::instance().size();
    addControl("fail.562 31");
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &info, &r));
    EXPECT_EQ(r.code, 38);
    EXPECT_EQ(r.subcode, 31);
    EXPECT_EQ(CallbackContextRegistry::instance().size(), before);
    // A work path that does not fit the record fails before anything is sent.
    info.directory = dir / std::string(250, 'd');
    // The folder really exists, so the length of the path is the only reason left for the failure;
    // 250 characters still fit into one file name.
    std::filesystem::create_directories(info.directory);
    std::ofstream(control) << "journal " << journal << "\n";
    std::ofstream(journal, std::ios::trunc);
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &info, &r));
    EXPECT_EQ(r.code, 38);
    EXPECT_EQ(journalText().find("download"), std::string::npos) << journalText();
    // A stalled download stops on request; a refused stop gives 38.
    info.directory = dir.path.string();
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil([&] { return ExportReports::count(VSDK_EXPORT_DOWNLOADING) > 0; }, 10s));
    addControl("fail.33 12");
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r));
    EXPECT_EQ(r.code, 38);
    EXPECT_EQ(r.subcode, 12);
    // Though the library refuses the stop, the export is given up: no finished report has come,
    // and the registry entry is gone.
    EXPECT_EQ(ExportReports::count(VSDK_EXPORT_FINISHED), 0);
    EXPECT_EQ(CallbackContextRegistry::instance().size(), before);
}

// --------------------------------------------------------------------------- control

TEST_F(ZlvuzeviDevice, FirmwareRefusalsGive51) {
    start({});
    // This backend never logs in, so the upgrade must fail before it calls the library. The record
    // then ends in state 6, while a refusal by the library further down gives state 4.
    ZlvuzeviInterface idle(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
    VSDK_FirmwareUpgradeInfoInternal record;
    VSDK_Result r{};
    EXPECT_FALSE(idle.doFirmwareStartUpgrade(&record, &r));
    EXPECT_EQ(r.code, 51);
    EXPECT_EQ(record.state.load(), 6u);
    EXPECT_EQ(journalText().find("upgrade"), std::string::npos); // nothing reached the library
    auto login = internalInfo(device->port());
    ZlvuzeviInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
    ASSERT_TRUE(backend.login(login, &r));
    const std::string firmware = dir / "fw.bin";
    std::ofstream(firmware) << "firmware";
    const size_t before = CallbackContextRegistry::instance().size();
    for (const char *fail : {"fail.121 70", "fail.49 71"}) {
        std::ofstream(control) << "journal " << journal << "\n" << fail << "\n";
        VSDK_FirmwareUpgradeInfoInternal up;
        up.filePath = firmware;
        r = VSDK_Result{};
        EXPECT_FALSE(backend.doFirmwareStartUpgrade(&up, &r)) << fail;
        EXPECT_EQ(r.code, 51) << fail;
        EXPECT_EQ(r.subcode, std::stoi(std::string(fail).substr(std::string(fail).find(' ') + 1)));
        EXPECT_EQ(up.state.load(), 4u) << fail;
    }
    // The refused send closed its upgrade again; no id is left for a late report.
    EXPECT_NE(journalText().find("closeupgrade "), std::string::npos);
    EXPECT_EQ(CallbackContextRegistry::instance().size(), before);
}

TEST(ZlvuzeviFirmware, ProgressTable) {
    // Static so that the lambda can use it without a capture, which leaves the lambda convertible
    // to a plain function pointer. The list outlives a row, hence the clear() in the loop.
    static std::vector<std::pair<int, int>> got;
    VSDK_FirmwareUpgradeInfoInternal record;
    record.callback = [](VSDK_FirmwareStates s, uint8_t p, VSDK_Result *, void *) {
        got.emplace_back(s, p);
        return 0;
    };
    struct Case {
        // A positive total gives a percentage in state 2, cut down to a whole number: 1 of 3 is
        // 33. With total -1 the sent value is itself the percentage, in state 3, and 0 is not
        // reported. Sent -1 makes two reports in a fixed order, and -2 gives state 4 in both of
        // its rows.
        int32_t total, sent;
        std::vector<std::pair<int, int>> reports;
    } cases[] = {
        {1000, 250, {{2, 25}}},
        {3, 1, {{2, 33}}},
        {-1, 40, {{3, 40}}},
        {-1, 0, {}},
        {0, -1, {{5, 101}, {99, 100}}},
        {5, -2, {{4, 100}}},
        {-1, -2, {{4, 100}}},
        {-3, 7, {}},
        {0, 0, {}},
    };
    for (const auto &c : cases) {
        got.clear();
        ZlvuzeviInterface::reportFirmwareProgress(&record, c.total, c.sent);
        EXPECT_EQ(got, c.reports) << c.total << " " << c.sent;
    }
}

TEST_F(ZlvuzeviDevice, DisksListAndFormatByTheirNumbers) {
    // Sizes are divided by 1024: 2048000 becomes 2000.0. The entry starting with 0 has no disk and
    // gets no number, so the third entry is listed as disk 2.
    start({"--disks", "1:2048000:1:0:0,0:1:1:1:0,1:1024:3:1:1"});
    const VSDK_LoginId id = login();
    VSDK_StorageList storage;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getStorageInfo(id, &storage, &r)) << r.code;
    ASSERT_EQ(storage.disks.size(), 2u); // the entry without a disk is skipped
    EXPECT_EQ(storage.disks[0].diskNumber, 1);
    EXPECT_EQ(storage.disks[0].kind, 1);
    EXPECT_EQ(storage.disks[0].reserved, 0);
    EXPECT_EQ(storage.disks[0].state, 0);
    EXPECT_DOUBLE_EQ(storage.disks[0].totalSize, 2000.0);
    EXPECT_DOUBLE_EQ(storage.disks[0].freeSize, 2000.0);
    EXPECT_EQ(storage.disks[1].diskNumber, 2);
    EXPECT_EQ(storage.disks[1].kind, 2);
    EXPECT_EQ(storage.disks[1].state, 1);
    EXPECT_TRUE(VSDK_formatStorage(id, &storage, 1, &r)) << r.code;
    const auto controls = bodiesOf(log, kControl);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(i32At(controls[0], 0), 2); // kind: format
    EXPECT_EQ(i32At(controls[0], 4), 12);
    EXPECT_EQ(i32At(controls[0], 8), 1); // disk 2 counted from 0
    EXPECT_EQ(i32At(controls[0], 12), 0);
    // Two disks are listed, so -1 and 2 lie just outside; both are refused with code 5 before a
    // request goes out, as the unchanged count after the loop shows.
    for (int bad : {-1, 2}) {
        EXPECT_FALSE(VSDK_formatStorage(id, &storage, bad, &r)) << bad;
        EXPECT_EQ(r.code, 5);
    }
    EXPECT_EQ(bodiesOf(log, kControl).size(), 1u);
    addControl("fail.102 8");
    EXPECT_FALSE(VSDK_formatStorage(id, &storage, 0, &r));
    EXPECT_EQ(r.code, 61);
    EXPECT_EQ(r.subcode, 8);
}

TEST_F(ZlvuzeviDevice, DiskAnswersEndInTheirCodes) {
    struct Case {
        // Two ways to have no disk differ: error 21 is a good answer with an empty list, but a
        // list whose entries all lack a disk is a failure with code 61.
        std::vector<std::string> args;
        std::string fail;
        bool ok;
        int32_t code, subcode;
    } cases[] = {
        {{}, "fail.83 21", true, 0, 0}, // no disk: an empty list
        {{}, "fail.83 20", false, 61, 20},
        {{"--disks", "0:5:1:0:0"}, "", false, 61, -1}, // nothing listed
    };
    for (const auto &c : cases) {
        start(c.args);
        const VSDK_LoginId id = login();
        addControl(c.fail);
        VSDK_StorageList storage;
        VSDK_Result r{};
        EXPECT_EQ(VSDK_getStorageInfo(id, &storage, &r), c.ok) << c.fail;
        EXPECT_TRUE(storage.disks.empty());
        EXPECT_EQ(r.code, c.code) << c.fail;
        if (c.subcode >= 0) { // else the last error of whatever failed before
            EXPECT_EQ(r.subcode, c.subcode) << c.fail;
        }
        std::ofstream(control) << "journal " << journal << "\n";
        VSDK_logout(id, &r);
        device.reset();
    }
}

TEST_F(ZlvuzeviDevice, RebootWaitsAndResetHoldsTheLockAndReportsARefusal) {
    start({});
    const VSDK_LoginId id = login();
    // The waits are static and shared by the whole process. They are shortened to keep the test
    // quick and must be set again at the end, or later tests would run with these values.
    ZlvuzeviInterface::waits().rebootMs = 50;
    ZlvuzeviInterface::waits().resetMs = 300;
    VSDK_Result r{};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(VSDK_rebootDevice(id, &r)) << r.code;
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
    addControl("fail.79 4");
    EXPECT_FALSE(VSDK_rebootDevice(id, &r));
    EXPECT_EQ(r.code, 55);
    EXPECT_EQ(r.subcode, 4);
    // The reset holds the process-wide lock through its wait.
    std::ofstream(control) << "journal " << journal << "\n";
    std::atomic<bool> done{false};
    // A second thread is needed because the reset blocks for its full wait while this thread tries
    // the lock. It has its own result record so that the two threads share none.
    std::thread reset([&] {
        VSDK_Result rr{};
        EXPECT_TRUE(VSDK_resetDevice(id, &rr)) << rr.code;
        done = true;
    });
    // Once the recorder has logged the request, the reset thread is inside its 300 ms wait and
    // holds the lock; starting the clock earlier would also count the time before.
    ASSERT_TRUE(mediatest::waitUntil([&] { return bodiesOf(log, kControl).size() == 1; }, 5s));
    t0 = std::chrono::steady_clock::now();
    {
        // Waits until the reset lets go. The bound of 100 ms leaves 200 of the 300 for noticing
        // the request late. The block then frees the lock again, which the second reset below
        // needs.
        std::unique_lock<std::shared_mutex> lock(vsdk::deviceResetLock());
        EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
    }
    reset.join();
    EXPECT_TRUE(done);
    const auto controls = bodiesOf(log, kControl);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(i32At(controls[0], 0), 110);
    EXPECT_EQ(static_cast<uint32_t>(i32At(controls[0], 4)), 0x80000000u);
    // A refused reset is no success.
    ZlvuzeviInterface::waits().resetMs = 0;
    addControl("fail.102 9");
    EXPECT_FALSE(VSDK_resetDevice(id, &r));
    EXPECT_EQ(r.code, 55);
    EXPECT_EQ(r.subcode, 9);
    ZlvuzeviInterface::waits().rebootMs = 60000;
    ZlvuzeviInterface::waits().resetMs = 5000;
}

// --------------------------------------------------------------------------- conversion

TEST(ZlvuzeviConversion, VideoRateCodecAndFrameTypeTables) {
    // A rate of 0 falls back to 25. The step doubles or halves the rate, 12.5 being rounded up to
    // 13, and the clock advances by 1000 / rate in whole milliseconds: 1000 / 13 gives 76.
    struct Case {
        uint8_t rate;
        int step;
        int32_t frameRate;
        uint64_t advance;
    } rates[] = {{0, 0, 25, 40}, {0, 1, 50, 20}, {0, -1, 13, 76}, {30, 0, 30, 33}};
    for (const auto &c : rates) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[2] = c.rate;
        VSDK_FrameInfo frame;
        uint32_t lastRate = 0;
        uint64_t clock = 100;
        ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, c.step);
        EXPECT_EQ(frame.frameRate, c.frameRate) << int(c.rate) << " " << c.step;
        EXPECT_EQ(clock, 100 + c.advance) << int(c.rate) << " " << c.step;
        EXPECT_EQ(frame.timestampMs, clock);
        // The rate is kept unscaled, so a speed step is not applied again to the next frame that
        // carries no rate.
        EXPECT_EQ(lastRate, c.rate ? c.rate : 25u); // before speed scaling
    }
    const std::pair<uint8_t, int32_t> codecs[] = {{5, 7},   {7, 27},   {8, 27}, {9, 27}, {10, 27},
                                                  {12, 27}, {11, 173}, {6, 0},  {0, 0}};
    for (const auto &c : codecs) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[0] = c.first;
        VSDK_FrameInfo frame;
        uint32_t lastRate = 0;
        uint64_t clock = 0;
        ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, 0);
        EXPECT_EQ(frame.codecId, c.second) << int(c.first);
    }
    const std::pair<uint8_t, int32_t> types[] = {{0, 1}, {1, 3}, {2, 2}, {3, 6}, {4, 0}};
    for (const auto &t : types) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[1] = t.first;
        VSDK_FrameInfo frame;
        uint32_t lastRate = 0;
        uint64_t clock = 0;
        ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, 0);
        EXPECT_EQ(frame.frameType, t.second) << int(t.first);
    }
    // A frame without a rate keeps the play's last one.
    uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
    const int32_t when[6] = {2026, 12, 15, 23, 59, 58};
    std::memcpy(param + 12, when, sizeof when);
    const uint32_t counter = 77;
    std::memcpy(param + 40, &counter, 4);
    VSDK_FrameInfo frame;
    // The frame's own rate byte is 0 and the last rate is 10, so the clock advances by 1000 / 10 =
    // 100 instead of the 40 of the default.
    uint32_t lastRate = 10;
    uint64_t clock = 0;
    ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, 0);
    EXPECT_EQ(frame.frameRate, 10);
    EXPECT_EQ(clock, 100u);
    EXPECT_EQ(frame.frameNumber, 77u);
    EXPECT_EQ(frame.dateTime.year, 2026);
    EXPECT_EQ(frame.dateTime.hour, 23);
    EXPECT_EQ(frame.dateTime.second, 58);
}

TEST(ZlvuzeviConversion, AudioSampleRatesAndFields) {
    const std::pair<uint8_t, int32_t> rates[] = {{0, 8000},  {1, 11025}, {2, 16000}, {3, 22050},
                                                 {4, 32000}, {5, 44100}, {6, 48000}, {7, 0}};
    for (const auto &c : rates) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[1] = 1;
        param[2] = c.first;
        param[3] = 16;
        const uint32_t counter = 9;
        std::memcpy(param + 36, &counter, 4);
        VSDK_FrameInfo frame;
        // Audio has no clock of its own here: the third argument is taken over as the timestamp
        // unchanged. Its frame counter lies at byte 36, not at 40 as for video.
        ZlvuzeviInterface::convertAudio(param, frame, 480);
        EXPECT_TRUE(frame.isAudio);
        EXPECT_EQ(frame.sampleRate, c.second) << int(c.first);
        EXPECT_EQ(frame.timestampMs, 480u);
        EXPECT_EQ(frame.bitsPerSample, 16); // the byte at 3
        EXPECT_EQ(frame.channels, 1);       // the byte at 1
        EXPECT_EQ(frame.frameNumber, 9u);
    }
}

TEST(ZlvuzeviRecords, LoginInputAndListenParameterLayout) {
    VSDK_LoginInfoInternal info;
    // Both texts are longer than their fields. The host field runs from 24 to 279, right up to the
    // port at 280, and the user name from 288 to 351, right up to the password at 352; an overlong
    // text without a cut would overwrite its neighbour.
    info.host = std::string(300, 'h');
    info.userName = std::string(70, 'u');
    info.password = "pw";
    const auto in = ZlvuzeviInterface::loginInput(info, 8000);
    EXPECT_EQ(in[24], 'h');
    EXPECT_EQ(in[24 + 254], 'h');
    EXPECT_EQ(in[24 + 255], 0); // at most 255 characters, terminated
    int32_t port;
    std::memcpy(&port, &in[280], 4);
    EXPECT_EQ(port, 8000);
    EXPECT_EQ(in[288 + 62], 'u');
    EXPECT_EQ(in[288 + 63], 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(&in[352]), "pw");
    const auto p = ZlvuzeviInterface::listenParam();
    const std::pair<size_t, int32_t> set[] = {{4, 2}, {8, 3}, {12, 1}, {68, 2}, {72, 3}, {76, 1}};
    size_t nonZero = 0;
    // Each of the six values is small enough to have a single non-zero byte, so a count of six
    // proves that nothing else in the record is set.
    for (uint8_t b : p)
        nonZero += b != 0;
    EXPECT_EQ(nonZero, 6u);
    for (const auto &s : set) {
        int32_t v;
        std::memcpy(&v, &p[s.first], 4);
        EXPECT_EQ(v, s.second) << s.first;
    }
}

} // namespace
