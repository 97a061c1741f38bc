/*
 * Drives the exported VSDK_ calls against test backends and checks the returned boolean, the
 * result code and how often the backend was reached. A table wraps device operations as callables
 * of one shape, and three tests walk it: with unknown logins and null records, with a scripted
 * accept and refusal, and against a family that implements none of them. Other tests cover
 * returned data, date limits, live play, callbacks and password change. A login id leads through
 * the export to that session's backend, whose script and call counters the tests use. Code 5 marks
 * a bad argument, 6 an unknown login, 3 an operation the family lacks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "minimal_backend.h"
#include "session_fixture.h"
#include "vsdk/api/cloud_cameras.h"
#include "vsdk/backend/sdk_factory.h"

namespace {

using namespace vsdk_test;

// Holds one object of each type the table's calls read or fill, so that exports with different
// parameter types fit the single Call signature. The tests build a new one for each table row,
// which keeps data written by one export out of the input of the next. A new export with a new
// record type needs a field here before it can get a row.
struct Records {
    DeviceInfo deviceInfo;
    VSDK_DeviceIpInfo ip;
    std::vector<VSDK_ChannelInfo> channels;
    VSDK_LogQuery query;
    VSDK_LogList logs;
    VSDK_UserPermissionsManager manager;
    VSDK_UserInfo user;
    VSDK_GroupInfo group;
    VSDK_WifiSettings wifi;
    VSDK_DigitalChannelDecorderConfig digital;
    VSDK_DigitalChannelSearch search;
    VSDK_TimeSettings time;
    VSDK_RecordSettings record;
    VSDK_OperatingModeSettings mode;
    VSDK_MotionSettings motion;
    VSDK_StorageList storage;
    VSDK_PtzCommand ptz;
    VSDK_ArchiveSearchInfo archive;
    std::string mac;
    bool flag = false;
};

using Call = std::function<bool(VSDK_LoginId, VSDK_Result *, Records &)>;

// One table row: how to call an export correctly, how to call it with its record missing, and what
// the second call must report. The rows are filled by position, so a field added or moved here has
// to be matched in the whole table.
struct Member {
    const char *name;
    // Key under which the backend scripts and counts this operation. It is the backend's own
    // method name and can differ from the export: getAddressMAC is counted as getMacAddress. An
    // empty text means there is no slot to script, so the slot tests skip the row and the argument
    // test leaves out its call counts.
    const char *slot;
    Call call;
    Call nullCall; // the same with the record missing; empty: no record
    // Tells which check the export makes first, which shows only when both the login and the
    // record are bad. With true, the missing record wins and nullCode comes back; with false, the
    // unknown login wins and the code is 6.
    bool nullBeforeLookup;
    // Code for a missing record under a valid login: 5, except 64 for the record settings, 65 for
    // the operating mode and 66 for video motion. Rows without a nullCall carry 0 here, and that 0
    // is not compared with anything.
    int32_t nullCode;
};

// Builds the table anew at each call. The lambdas capture nothing and work only on the Records
// they are handed, so rows are independent of each other and of the test that runs them. Where an
// export takes several arguments, nullCall drops just one: getLogs loses its query but keeps the
// list, and ModifyUser keeps both names and loses the user record. An export added here is picked
// up by the three tests that walk the table, so its slot and its order of checks must be right
// from the start.
std::vector<Member> members() {
    return {
        {"getDeviceInfo", "",
         [](auto id, auto r, Records &x) { return VSDK_getDeviceInfo(id, &x.deviceInfo, r); },
         [](auto id, auto r, Records &) { return VSDK_getDeviceInfo(id, nullptr, r); }, true, 5},
        {"getDeviceIpInfo", "getDeviceIpInfo",
         [](auto id, auto r, Records &x) { return VSDK_getDeviceIpInfo(id, &x.ip, r); },
         [](auto id, auto r, Records &) { return VSDK_getDeviceIpInfo(id, nullptr, r); }, false, 5},
        {"setDeviceIpInfo", "setDeviceIpInfo",
         [](auto id, auto r, Records &x) { return VSDK_setDeviceIpInfo(id, &x.ip, r); },
         [](auto id, auto r, Records &) { return VSDK_setDeviceIpInfo(id, nullptr, r); }, false, 5},
        {"getChannelsInfo", "getChannelsInfo",
         [](auto id, auto r, Records &x) { return VSDK_getChannelsInfo(id, &x.channels, r); },
         [](auto id, auto r, Records &) { return VSDK_getChannelsInfo(id, nullptr, r); }, true, 5},
        {"setChannelsInfo", "setChannelsInfo",
         [](auto id, auto r, Records &x) { return VSDK_setChannelsInfo(id, &x.channels, r); },
         [](auto id, auto r, Records &) { return VSDK_setChannelsInfo(id, nullptr, r); }, true, 5},
        {"getLogs", "getLogs",
         [](auto id, auto r, Records &x) { return VSDK_getLogs(id, &x.query, &x.logs, r); },
         [](auto id, auto r, Records &x) { return VSDK_getLogs(id, nullptr, &x.logs, r); }, true, 5},
        {"FillUserPermissionsManager", "FillUserPermissionsManager",
         [](auto id, auto r, Records &x) { return VSDK_FillUserPermissionsManager(id, &x.manager, r); },
         [](auto id, auto r, Records &) { return VSDK_FillUserPermissionsManager(id, nullptr, r); }, false,
         5},
        {"AddUser", "AddUser", [](auto id, auto r, Records &x) { return VSDK_AddUser(id, &x.user, r); },
         [](auto id, auto r, Records &) { return VSDK_AddUser(id, nullptr, r); }, false, 5},
        {"ModifyUser", "ModifyUser",
         [](auto id, auto r, Records &x) { return VSDK_ModifyUser(id, "u", "p", &x.user, r); },
         [](auto id, auto r, Records &) { return VSDK_ModifyUser(id, "u", "p", nullptr, r); }, false, 5},
        {"DeleteUser", "DeleteUser",
         [](auto id, auto r, Records &x) { return VSDK_DeleteUser(id, &x.user, r); },
         [](auto id, auto r, Records &) { return VSDK_DeleteUser(id, nullptr, r); }, false, 5},
        {"AddGroup", "AddGroup", [](auto id, auto r, Records &x) { return VSDK_AddGroup(id, &x.group, r); },
         [](auto id, auto r, Records &) { return VSDK_AddGroup(id, nullptr, r); }, false, 5},
        {"ModifyGroup", "ModifyGroup",
         [](auto id, auto r, Records &x) { return VSDK_ModifyGroup(id, "g", &x.group, r); },
         [](auto id, auto r, Records &) { return VSDK_ModifyGroup(id, "g", nullptr, r); }, false, 5},
        {"DeleteGroup", "DeleteGroup",
         [](auto id, auto r, Records &x) { return VSDK_DeleteGroup(id, &x.group, r); },
         [](auto id, auto r, Records &) { return VSDK_DeleteGroup(id, nullptr, r); }, false, 5},
        {"getWIFIsettings", "getWIFIsettings",
         [](auto id, auto r, Records &x) { return VSDK_getWIFIsettings(id, &x.wifi, r); },
         [](auto id, auto r, Records &) { return VSDK_getWIFIsettings(id, nullptr, r); }, false, 5},
        {"setWIFIsettings", "setWIFIsettings",
         [](auto id, auto r, Records &x) { return VSDK_setWIFIsettings(id, &x.wifi, r); },
         [](auto id, auto r, Records &) { return VSDK_setWIFIsettings(id, nullptr, r); }, false, 5},
        {"wifiScan", "wifiScan", [](auto id, auto r, Records &x) { return VSDK_wifiScan(id, &x.wifi, r); },
         [](auto id, auto r, Records &) { return VSDK_wifiScan(id, nullptr, r); }, false, 5},
        {"getDigitalChannelSettings", "getDigitalChannelSettings",
         [](auto id, auto r, Records &x) { return VSDK_getDigitalChannelSettings(id, &x.digital, r); },
         [](auto id, auto r, Records &) { return VSDK_getDigitalChannelSettings(id, nullptr, r); }, false, 5},
        {"setDigitalChannelSettings", "setDigitalChannelSettings",
         [](auto id, auto r, Records &x) { return VSDK_setDigitalChannelSettings(id, &x.digital, r); },
         [](auto id, auto r, Records &) { return VSDK_setDigitalChannelSettings(id, nullptr, r); }, false, 5},
        {"digitChannelConfig_SearchDevice", "digitChannelConfig_SearchDevice",
         [](auto id, auto r, Records &x) { return VSDK_digitChannelConfig_SearchDevice(id, &x.search, r); },
         [](auto id, auto r, Records &) { return VSDK_digitChannelConfig_SearchDevice(id, nullptr, r); },
         false, 5},
        {"GetTimeAndTimeSettings", "GetTimeAndTimeSettings",
         [](auto id, auto r, Records &x) { return VSDK_GetTimeAndTimeSettings(id, &x.time, r); },
         [](auto id, auto r, Records &) { return VSDK_GetTimeAndTimeSettings(id, nullptr, r); }, true, 5},
        {"SetTimeAndTimeSettings", "SetTimeAndTimeSettings",
         [](auto id, auto r, Records &x) { return VSDK_SetTimeAndTimeSettings(id, &x.time, r); },
         [](auto id, auto r, Records &) { return VSDK_SetTimeAndTimeSettings(id, nullptr, r); }, true, 5},
        {"resetDevice",
         "resetDevice",
         [](auto id, auto r, Records &) { return VSDK_resetDevice(id, r); },
         {},
         false,
         0},
        {"rebootDevice",
         "rebootDevice",
         [](auto id, auto r, Records &) { return VSDK_rebootDevice(id, r); },
         {},
         false,
         0},
        {"setDhcpState",
         "setDhcpState",
         [](auto id, auto r, Records &) { return VSDK_setDhcpState(id, true, r); },
         {},
         false,
         0},
        {"getDhcpState", "getDhcpState",
         [](auto id, auto r, Records &x) { return VSDK_getDhcpState(id, &x.flag, r); },
         [](auto id, auto r, Records &) { return VSDK_getDhcpState(id, nullptr, r); }, true, 5},
        {"getAddressMAC", "getMacAddress",
         [](auto id, auto r, Records &x) { return VSDK_getAddressMAC(id, &x.mac, r); },
         [](auto id, auto r, Records &) { return VSDK_getAddressMAC(id, nullptr, r); }, false, 5},
        {"getRecordSettings", "getRecordSettings",
         [](auto id, auto r, Records &x) { return VSDK_getRecordSettings(id, &x.record, r); },
         [](auto id, auto r, Records &) { return VSDK_getRecordSettings(id, nullptr, r); }, false, 64},
        {"setRecordSettings", "setRecordSettings",
         [](auto id, auto r, Records &x) { return VSDK_setRecordSettings(id, &x.record, r); },
         [](auto id, auto r, Records &) { return VSDK_setRecordSettings(id, nullptr, r); }, false, 64},
        {"getOperatingModeSettings", "getOperatingModeSettings",
         [](auto id, auto r, Records &x) { return VSDK_getOperatingModeSettings(id, &x.mode, r); },
         [](auto id, auto r, Records &) { return VSDK_getOperatingModeSettings(id, nullptr, r); }, false, 65},
        {"setOperatingModeSettings", "setOperatingModeSettings",
         [](auto id, auto r, Records &x) { return VSDK_setOperatingModeSettings(id, &x.mode, r); },
         [](auto id, auto r, Records &) { return VSDK_setOperatingModeSettings(id, nullptr, r); }, false, 65},
        {"getVideoMotionSettings", "getVideoMotionSettings",
         [](auto id, auto r, Records &x) { return VSDK_getVideoMotionSettings(id, &x.motion, r); },
         [](auto id, auto r, Records &) { return VSDK_getVideoMotionSettings(id, nullptr, r); }, false, 66},
        {"setVideoMotionSettings", "setVideoMotionSettings",
         [](auto id, auto r, Records &x) { return VSDK_setVideoMotionSettings(id, &x.motion, r); },
         [](auto id, auto r, Records &) { return VSDK_setVideoMotionSettings(id, nullptr, r); }, false, 66},
        {"getStorageInfo", "getStorageInfo",
         [](auto id, auto r, Records &x) { return VSDK_getStorageInfo(id, &x.storage, r); },
         [](auto id, auto r, Records &) { return VSDK_getStorageInfo(id, nullptr, r); }, false, 5},
        {"formatStorage", "formatStorage",
         [](auto id, auto r, Records &x) { return VSDK_formatStorage(id, &x.storage, 1, r); },
         [](auto id, auto r, Records &) { return VSDK_formatStorage(id, nullptr, 1, r); }, false, 5},
        {"PTZControl", "PTZControl",
         [](auto id, auto r, Records &x) { return VSDK_PTZControl(id, &x.ptz, r); },
         [](auto id, auto r, Records &) { return VSDK_PTZControl(id, nullptr, r); }, true, 5},
        {"getArchiveAvailable", "getArchiveAvailable",
         [](auto id, auto r, Records &x) { return VSDK_getArchiveAvailable(id, &x.flag, r); },
         [](auto id, auto r, Records &) { return VSDK_getArchiveAvailable(id, nullptr, r); }, true, 5},
        {"archiveSearch", "archiveSearch",
         [](auto id, auto r, Records &x) { return VSDK_archiveSearch(id, &x.archive, r); },
         [](auto id, auto r, Records &) { return VSDK_archiveSearch(id, nullptr, r); }, true, 5},
    };
}

// Walks the table with bad input only, so no row needs a scripted answer. An unknown login must
// give 6, and must also be refused quietly when the caller passes no result record. The null calls
// then run twice, with the unknown and with the valid login, to pin down both the code and the
// order of the checks. For getRecordSettings that means 6 and then 64; for getDhcpState it is 5
// both times.
TEST_F(SessionTest, EveryMemberChecksItsLoginAndArguments) {
    const VSDK_LoginId id = loginAs(7);
    // Only one session is opened here, so an id this far from it belongs to no login.
    const VSDK_LoginId unknown = id + 1000;
    ScriptedBackend *backend = TestDevices::backendOf(id);
    ASSERT_NE(backend, nullptr);
    for (const Member &m : members()) {
        SCOPED_TRACE(m.name);
        Records x;
        VSDK_Result r;
        EXPECT_FALSE(m.call(unknown, &r, x));
        EXPECT_EQ(r.code, 6);
        EXPECT_FALSE(m.call(unknown, nullptr, x));
        if (m.nullCall) {
            // The count is taken before both null calls, so the comparison below covers the
            // unknown login as well as the valid one. A row without a slot has nothing to count
            // and gets a 0 that is never used.
            const int before = m.slot[0] ? backend->callCount(m.slot) : 0;
            r = {};
            EXPECT_FALSE(m.nullCall(unknown, &r, x));
            EXPECT_EQ(r.code, m.nullBeforeLookup ? m.nullCode : 6);
            // Clears the code left by the call before. Without this, an export that failed but
            // forgot to write its result could pass on the old value, for instance where both
            // calls expect 5.
            r = {};
            EXPECT_FALSE(m.nullCall(id, &r, x));
            EXPECT_EQ(r.code, m.nullCode);
            if (m.slot[0]) {
                EXPECT_EQ(backend->callCount(m.slot), before) << "a null record reached the backend";
            }
        }
    }
}

// Checks that each export lands on the slot named in its row and passes the backend's verdict
// through unchanged. The device first accepts, then refuses, and the second script replaces the
// first. The records are default-made, so this also shows that they pass the exports' own argument
// checks; archiveSearch, for one, accepts its empty search because start and end do not lie on
// different days.
TEST_F(SessionTest, EveryMemberReachesItsSlotAndReportsItsCode) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    // Goes up by one per tested row, so an export wired to the wrong slot can't pass by reporting
    // a neighbour's code. The first row with a slot, getDeviceIpInfo, must give 20 with sub-code
    // 1020, the next one, setDeviceIpInfo, 21 with 1021.
    int32_t code = 20;
    for (const Member &m : members()) {
        if (!m.slot[0])
            continue;
        SCOPED_TRACE(m.name);
        Records x;
        VSDK_Result r;
        backend->script(m.slot, {true, {}});
        EXPECT_TRUE(m.call(id, &r, x));
        EXPECT_EQ(r.code, 0);
        // A refusing device: its code and sub-code, not 0.
        backend->script(m.slot, {false, {code, 1000 + code, 0}});
        EXPECT_FALSE(m.call(id, &r, x));
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.subcode, 1000 + code);
        // One accepted and one refused call. A higher count would mean that the export repeats a
        // refused operation, which matters for rows such as formatStorage or rebootDevice.
        EXPECT_EQ(backend->callCount(m.slot), 2);
        ++code;
    }
}

// The table tests look only at the verdict and the codes; this one checks that data from the
// backend arrives in the caller's record. The result pointer is null throughout, so success has to
// work without it.
TEST_F(SessionTest, FilledRecordsComeBack) {
    const VSDK_LoginId id = loginAs(7);
    std::vector<VSDK_ChannelInfo> channels;
    ASSERT_TRUE(VSDK_getChannelsInfo(id, &channels, nullptr));
    // Has to stop the test on failure, since the next line reads the second element and would run
    // past a shorter vector.
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[1].name, "Camera 2");
    std::string mac;
    ASSERT_TRUE(VSDK_getAddressMAC(id, &mac, nullptr));
    EXPECT_EQ(mac, "00:1A:2B:3C:4D:5E");
    // getDeviceInfo has no slot and is skipped by the slot tests, so its filled record under a
    // valid login is checked here.
    DeviceInfo info;
    ASSERT_TRUE(VSDK_getDeviceInfo(id, &info, nullptr));
    EXPECT_EQ(info.versionText, "U.7.B.test");
}

// The range has to stay within one calendar day; its length doesn't matter. From 23:00 on 5 March
// to 01:00 on 6 March is only two hours but crosses midnight, so it is refused with 5 and the
// backend is not asked. Moving the end back to 23:59 on 5 March makes the same search pass.
TEST_F(SessionTest, ArchiveSearchNeedsOneDay) {
    const VSDK_LoginId id = loginAs(7);
    VSDK_ArchiveSearchInfo search;
    search.start = {2024, 3, 5, 0, 23, 0, 0};
    search.end = {2024, 3, 6, 0, 1, 0, 0};
    VSDK_Result r;
    EXPECT_FALSE(VSDK_archiveSearch(id, &search, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(TestDevices::backendOf(id)->callCount("archiveSearch"), 0);
    search.end = {2024, 3, 5, 0, 23, 59, 0};
    EXPECT_TRUE(VSDK_archiveSearch(id, &search, &r));
}

// These exports have no result parameter, so a refusing device and an unknown login look alike to
// the caller. The scripted code 3 for getSupported is lost on the way and only false comes back,
// the same as for id + 9.
TEST_F(SessionTest, MembersWithoutResultRecord) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    EXPECT_TRUE(VSDK_getSupported(id, 4));
    EXPECT_TRUE(VSDK_checkUserAccess(id, 1));
    backend->script("getSupported", {false, {3, 0, 0}});
    EXPECT_FALSE(VSDK_getSupported(id, 4));
    EXPECT_FALSE(VSDK_getSupported(id + 9, 4));
    EXPECT_FALSE(VSDK_checkUserAccess(id + 9, 1));
    EXPECT_EQ(VSDK_getVideoOptions(id, 2, "q"), "{\"channel\":2,\"echo\":\"q\"}");
    EXPECT_EQ(VSDK_getVideoOptions(id + 9, 2, "q"), "");
    EXPECT_TRUE(VSDK_setVideoOptions(id, 2, "{}"));
    EXPECT_FALSE(VSDK_setVideoOptions(id + 9, 2, "{}"));

    VSDK_SystemTimeInfo t;
    // A negative start value proves that the call writes the field: if it were left alone, the
    // check for zero or more would fail.
    t.timeZone = -5;
    EXPECT_TRUE(VSDK_GetSystemtimeAndTimezone(id, &t));
    EXPECT_GE(t.timeZone, 0);
    EXPECT_GE(t.dateTime.year, 2024);
    EXPECT_FALSE(VSDK_GetSystemtimeAndTimezone(id + 9, &t));
    EXPECT_FALSE(VSDK_GetSystemtimeAndTimezone(id, nullptr));
}

// This export takes the whole login record in place of an id. VSDK_login must run first because it
// writes the loginId into that record, and changePassword finds the session by it.
TEST_F(SessionTest, ChangePasswordTakesTheSessionRecord) {
    VSDK_LoginInfo info;
    info.sdkType = 1;
    info.connectStr = "10.0.0.9:34567";
    TestDevices::scriptLogin(info.connectStr, 1, VSDK_Result{});
    ASSERT_TRUE(VSDK_login(&info, nullptr));
    VSDK_Result r;
    EXPECT_TRUE(VSDK_changePassword(&info, "new-secret", &r));
    EXPECT_EQ(TestDevices::backendOf(info.loginId)->callCount("changePassword"), 1);
    // The copy differs from the working record in its loginId alone. That it fails with 6 shows
    // that a matching connectStr and sdkType are not enough to find the session.
    VSDK_LoginInfo stale = info;
    stale.loginId += 50;
    EXPECT_FALSE(VSDK_changePassword(&stale, "x", &r));
    EXPECT_EQ(r.code, 6);
    EXPECT_FALSE(VSDK_changePassword(nullptr, "x", &r));
    EXPECT_EQ(r.code, 5);
}

// Live play looks up its userData pointer among the registered cloud cameras. Only when the
// session is of family 8 and the pointer is registered does it ask the cloud for a stream address,
// which it hands to the backend through setUrl before playing. The address is not kept between
// plays, so two plays of one camera make two requests. An unregistered pointer, a null one or a
// session of family 7 plays without a request.
TEST_F(SessionTest, RtspLivePlayAsksTheCloudForEveryPlay) {
    cloudOn();
    const VSDK_LoginId rtsp = loginAs(8, "rtsp-host");
    const VSDK_LoginId zv = loginAs(7, "zv-host");
    int camera = 0, plain = 0;
    vsdk::registerCloudCamera(&camera, 0x700000005LL); // the low 32 bits are the camera id
    // Plays once and stops again, so that each use is a complete new start. The play call writes
    // playHandle into info, and the stop needs that value. The helper expects success each time,
    // including the later play whose cloud request fails.
    auto play = [](VSDK_LoginId id, void *userData) {
        VSDK_LivePlayInfo info;
        info.callback = [](uint64_t, const VSDK_FrameInfo *, void *) {};
        info.userData = userData;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_liveVideoPlay(id, &info, &r)) << r.code;
        EXPECT_TRUE(VSDK_liveVideoStop(id, info.playHandle, nullptr));
    };
    play(rtsp, &camera);
    play(rtsp, &camera);
    play(rtsp, &plain); // not a cloud camera: no request
    play(rtsp, nullptr);
    play(zv, &camera); // other families never ask
    {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        // The five plays leave two entries. Both are 5 because 0x700000005 keeps 5 in its low 32
        // bits, while the 7 above them is dropped.
        EXPECT_EQ(FakeCloud::script().streamCameras, (std::vector<int32_t>{5, 5}));
    }
    EXPECT_EQ(TestDevices::backendOf(rtsp)->lastUrl(), "rtsp://cloud.example/stream");
    EXPECT_EQ(TestDevices::backendOf(rtsp)->callCount("setUrl"), 2);
    EXPECT_EQ(TestDevices::backendOf(zv)->callCount("setUrl"), 0);
    // A failed request hands the backend an empty address.
    {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        // From here on the cloud answers with an error. The play below still has to succeed, so
        // the failed request shows only in the address the backend was given.
        FakeCloud::script().streamAnswer = 8;
    }
    play(rtsp, &camera);
    EXPECT_EQ(TestDevices::backendOf(rtsp)->lastUrl(), "");
    // The registration is keyed by the address of a local variable. It has to go before the
    // variable does, or later user data at the same address could be taken for this camera.
    vsdk::unregisterCloudCamera(&camera);
}

// A registration is identified by callback and user data together: the same callback with &b
// counts as a new one, while a repeat with &a changes nothing. Repeating a registration, or
// removing one that isn't there, still returns true and only the code 4 tells them apart from a
// real change. The steps build on one another and must run in this order; at the end each
// registration made has been removed, so none is left pointing at the locals a and b.
TEST_F(SessionTest, CallbackRegistrations) {
    static int calls = 0;
    auto cb = [](VSDK_LoginId, int, int, std::string, void *) { ++calls; };
    auto dc = [](VSDK_LoginId, void *) {};
    int a = 0, b = 0;
    const struct {
        std::function<bool(VSDK_Result *)> call;
        int32_t code;
    } steps[] = {
        {[&](VSDK_Result *r) { return VSDK_registerAlarmCallback(cb, &a, r); }, 0},
        {[&](VSDK_Result *r) { return VSDK_registerAlarmCallback(cb, &a, r); }, 4},
        {[&](VSDK_Result *r) { return VSDK_registerAlarmCallback(cb, &b, r); }, 0},
        {[&](VSDK_Result *r) { return VSDK_unregisterAlarmCallback(cb, &a, r); }, 0},
        {[&](VSDK_Result *r) { return VSDK_unregisterAlarmCallback(cb, &a, r); }, 4},
        {[&](VSDK_Result *r) { return VSDK_unregisterAlarmCallback(cb, &b, r); }, 0},
        {[&](VSDK_Result *r) { return VSDK_registerDisconnectCallback(dc, &a, r); }, 0},
        {[&](VSDK_Result *r) { return VSDK_registerDisconnectCallback(dc, &a, r); }, 4},
        {[&](VSDK_Result *r) { return VSDK_unregisterDisconnectCallback(dc, &a, r); }, 0},
        {[&](VSDK_Result *r) { return VSDK_unregisterDisconnectCallback(dc, &b, r); }, 4},
    };
    int i = 0;
    for (const auto &s : steps) {
        // Starts from a code that no step expects, so a step passes only if the export really
        // writes its result, including the 0 of a success.
        VSDK_Result r{9, 9, 9};
        EXPECT_TRUE(s.call(&r)) << i;
        EXPECT_EQ(r.code, s.code) << i;
        ++i;
    }
    VSDK_Result r;
    // A null callback is a bad argument and returns false, unlike the repeated or absent
    // registrations above, which return true.
    EXPECT_FALSE(VSDK_registerAlarmCallback(nullptr, &a, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_unregisterDisconnectCallback(nullptr, &a, &r));
    EXPECT_EQ(r.code, 5);
}

} // namespace

namespace {

// A family that keeps the base bodies answers 3 through every export.
TEST_F(SessionTest, FamilyWithoutTheOperationAnswers3) {
    // Adds a backend under type 16, and the login below reaches it through the same number in
    // sdkType. The factory is handed the type and gives up ownership of the backend it makes.
    vsdk::registerSdkBackend(16, [](int t) { return std::make_unique<vsdk_test::MinimalBackend>(t); });
    VSDK_LoginInfo login;
    login.sdkType = 16;
    login.connectStr = "thermo";
    ASSERT_TRUE(VSDK_login(&login, nullptr));
    const VSDK_LoginId id = login.loginId;
    // Valid login and valid records leave the missing operation as the only reason to fail, so
    // each row with a slot must give 3 and not 5 or 6.
    for (const Member &m : members()) {
        if (!m.slot[0])
            continue;
        Records x;
        VSDK_Result r;
        EXPECT_FALSE(m.call(id, &r, x)) << m.name;
        EXPECT_EQ(r.code, 3) << m.name;
    }
    // With no result parameter the base body can't report 3, so reading the options gives an empty
    // JSON object and setting them gives false.
    EXPECT_EQ(VSDK_getVideoOptions(id, 0, "x"), "{}");
    EXPECT_FALSE(VSDK_setVideoOptions(id, 0, "{}"));
    VSDK_LivePlayInfo live;
    live.callback = [](uint64_t, const VSDK_FrameInfo *, void *) {};
    VSDK_Result r;
    EXPECT_FALSE(VSDK_liveVideoPlay(id, &live, &r));
    EXPECT_EQ(r.code, 3);
    VSDK_ExportInfo exportInfo;
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &exportInfo, &r));
    EXPECT_EQ(r.code, 3);
    DeviceInfo info;
    EXPECT_TRUE(VSDK_getDeviceInfo(id, &info, &r)); // the one body every family shares
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(VSDK_logout(id, &r) == false && r.code == 3); // logout not supported either
    vsdk_test::TestDevices::install();
}

} // namespace
