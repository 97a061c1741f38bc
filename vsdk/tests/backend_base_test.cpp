/*
 * Checks the base backend's default answers, the factory that makes backends by type number, the
 * port and device-kind tables, and the mapping from time zone offsets to codes. A minimal subclass
 * supplies six methods, so calls to the other slots land in the base bodies. State that outlives a
 * test is put back: the factory test removes the type it registered, and the zone tests change the
 * process's TZ variable and restore it through their fixture.
 */
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/sdk_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "test_support.h"

namespace {

// The least a family must supply; everything else keeps the base bodies.
class MinimalBackend : public BaseSdkInterface {
public:
    // In type(type) the outer name is the member and the inner one the parameter; the factory test
    // reads the member back.
    explicit MinimalBackend(int type = 0) : type(type) {}
    bool login(VSDK_LoginInfoInternalPtr, VSDK_Result *) override { return true; }
    bool getSupported(int, VSDK_Result *) override { return false; }
    bool checkUserAccess(int, VSDK_Result *) override { return false; }
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *, VSDK_Result *) override { return true; }
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *, VSDK_Result *) override { return true; }
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *, VSDK_Result *) override { return true; }
    // Fills the inherited deviceInfo directly, which gives getDeviceInfo something to answer with
    // although no login took place.
    void setInfo(const DeviceInfo &info) { deviceInfo = info; }
    int type;
};

TEST(BaseBackend, UnsupportedSlotsAnswerCode3) {
    MinimalBackend b;
    DeviceInfo di;
    VSDK_DeviceIpInfo ip;
    std::vector<VSDK_ChannelInfo> ch;
    VSDK_LogQuery q;
    VSDK_LogList logs;
    VSDK_UserPermissionsManager upm;
    VSDK_UserInfo user;
    VSDK_GroupInfo group;
    VSDK_WifiSettings wifi;
    VSDK_DigitalChannelDecorderConfig dc;
    VSDK_DigitalChannelSearch ds;
    VSDK_TimeSettings ts;
    VSDK_ArchiveSearchInfo as;
    VSDK_PtzCommand ptz;
    VSDK_RecordSettings rs;
    VSDK_OperatingModeSettings om;
    VSDK_MotionSettings ms;
    VSDK_StorageList sl;
    std::string mac;
    bool flag = false;
    // Each lambda binds its slot's own arguments and leaves only the result record, so one loop
    // can judge slots of different signatures. The position in this list is the index printed on
    // failure: 0 is logout, 2 is setDeviceIpInfo. An entry put in the middle shifts the numbers
    // after it.
    const std::function<bool(VSDK_Result *)> slots[] = {
        [&](VSDK_Result *r) { return b.logout(r); },
        [&](VSDK_Result *r) { return b.getDeviceIpInfo(&ip, r); },
        [&](VSDK_Result *r) { return b.setDeviceIpInfo(&ip, r); },
        [&](VSDK_Result *r) { return b.getChannelsInfo(&ch, r); },
        [&](VSDK_Result *r) { return b.setChannelsInfo(&ch, r); },
        [&](VSDK_Result *r) { return b.getLogs(&q, &logs, r); },
        [&](VSDK_Result *r) { return b.FillUserPermissionsManager(&upm, r); },
        [&](VSDK_Result *r) { return b.AddUser(&user, r); },
        [&](VSDK_Result *r) { return b.ModifyUser("u", "p", &user, r); },
        [&](VSDK_Result *r) { return b.DeleteUser(&user, r); },
        [&](VSDK_Result *r) { return b.AddGroup(&group, r); },
        [&](VSDK_Result *r) { return b.ModifyGroup("g", &group, r); },
        [&](VSDK_Result *r) { return b.DeleteGroup(&group, r); },
        [&](VSDK_Result *r) { return b.getWIFIsettings(&wifi, r); },
        [&](VSDK_Result *r) { return b.setWIFIsettings(&wifi, r); },
        [&](VSDK_Result *r) { return b.wifiScan(&wifi, r); },
        [&](VSDK_Result *r) { return b.getDigitalChannelSettings(&dc, r); },
        [&](VSDK_Result *r) { return b.setDigitalChannelSettings(&dc, r); },
        [&](VSDK_Result *r) { return b.digitChannelConfig_SearchDevice(&ds, r); },
        [&](VSDK_Result *r) { return b.GetTimeAndTimeSettings(&ts, r); },
        [&](VSDK_Result *r) { return b.SetTimeAndTimeSettings(&ts, r); },
        [&](VSDK_Result *r) { return b.resetDevice(r); },
        [&](VSDK_Result *r) { return b.rebootDevice(r); },
        [&](VSDK_Result *r) { return b.changePassword(nullptr, "n", r); },
        [&](VSDK_Result *r) { return b.setDhcpState(true, r); },
        [&](VSDK_Result *r) { return b.getDhcpState(&flag, r); },
        [&](VSDK_Result *r) { return b.getArchiveAvailable(&flag, r); },
        [&](VSDK_Result *r) { return b.archiveSearch(&as, r); },
        [&](VSDK_Result *r) { return b.PTZControl(&ptz, r); },
        [&](VSDK_Result *r) { return b.getMacAddress(&mac, r); },
        [&](VSDK_Result *r) { return b.getRecordSettings(&rs, r); },
        [&](VSDK_Result *r) { return b.setRecordSettings(&rs, r); },
        [&](VSDK_Result *r) { return b.getOperatingModeSettings(&om, r); },
        [&](VSDK_Result *r) { return b.setOperatingModeSettings(&om, r); },
        [&](VSDK_Result *r) { return b.getVideoMotionSettings(&ms, r); },
        [&](VSDK_Result *r) { return b.setVideoMotionSettings(&ms, r); },
        [&](VSDK_Result *r) { return b.getStorageInfo(&sl, r); },
        [&](VSDK_Result *r) { return b.formatStorage(&sl, 1, r); },
        [&](VSDK_Result *r) { return b.doLiveVideoPlay(nullptr, r); },
        [&](VSDK_Result *r) { return b.doArchiveVideoPlay(nullptr, r); },
        [&](VSDK_Result *r) { return b.archiveVideoPause(nullptr, r); },
        [&](VSDK_Result *r) { return b.archiveVideoResume(nullptr, r); },
        [&](VSDK_Result *r) { return b.archiveVideoSlowDown(nullptr, r); },
        [&](VSDK_Result *r) { return b.archiveVideoSpeedUp(nullptr, r); },
        [&](VSDK_Result *r) { return b.doArchiveVideoStartExport(nullptr, r); },
        [&](VSDK_Result *r) { return b.doFirmwareStartUpgrade(nullptr, r); },
        [&](VSDK_Result *r) { return b.doFirmwareCloseUpgrade(nullptr, r); },
    };
    int index = 0;
    for (const auto &slot : slots) {
        // Starts with values that differ from the expected 3, 0, 0, so the checks prove that all
        // three fields were written. From a zeroed record, an untouched subcode or flag would pass
        // as well.
        VSDK_Result r{99, 98, 1};
        EXPECT_FALSE(slot(&r)) << "slot " << index;
        EXPECT_EQ(r.code, 3) << "slot " << index;
        EXPECT_EQ(r.subcode, 0) << "slot " << index;
        EXPECT_EQ(r.flag, 0) << "slot " << index;
        EXPECT_FALSE(slot(nullptr)) << "slot " << index; // writes nothing, no crash
        ++index;
    }
}

// These slots return a record by value instead of a bool, so the refusal shows in two places: code
// 3 in the result record, and an empty or zero return value.
TEST(BaseBackend, PersonSlotsAnswerCode3AndEmpty) {
    MinimalBackend b;
    VSDK_Result r;
    EXPECT_TRUE(b.STD_getPersons(&r, 2, 1, 10, 1).persons.empty());
    EXPECT_EQ(r.code, 3);
    // Cleared between calls, or the 3 left by the previous slot would satisfy the next check.
    r = {};
    // The returned value has a code of its own, which stays 0 while the result record gets 3.
    EXPECT_EQ(b.STD_addPerson(&r, VSDK_STD_Person(), "").code, 0);
    EXPECT_EQ(r.code, 3);
    r = {};
    EXPECT_EQ(b.STD_getPersonsCount(&r, 2).count, 0);
    EXPECT_EQ(r.code, 3);
    r = {};
    EXPECT_TRUE(b.STD_getPersonDetails(&r, 2, "x").person.id.empty());
    EXPECT_EQ(r.code, 3);
    // Without a result record the answer must still be an empty list.
    EXPECT_TRUE(b.STD_requestAttendance(nullptr, 2, 1, 1, nullptr, nullptr).records.empty());
}

TEST(BaseBackend, PlainAnswers) {
    MinimalBackend b;
    VSDK_Result r{42, 43, 1};
    VSDK_LoginInfo li;
    EXPECT_FALSE(b.GetLastLoginInfo(&li, &r));
    EXPECT_EQ(r.code, 42); // plain false leaves the record alone
    EXPECT_FALSE(b.hasSdkLoginId(1));
    EXPECT_EQ(b.getVideoOptions(0, "x"), "{}");
    EXPECT_FALSE(b.setVideoOptions(0, "{}"));

    DeviceInfo info;
    info.kind = 2;
    info.kindName = "IP Camera";
    info.channelCount = 4;
    b.setInfo(info);
    DeviceInfo out;
    EXPECT_TRUE(b.getDeviceInfo(&out, &r));
    // The record still held 42 from the start of the test, so 0 here shows that success writes the
    // code too.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(out.kind, 2u);
    EXPECT_EQ(out.kindName, "IP Camera");
    EXPECT_EQ(out.channelCount, 4);
}

TEST(BaseBackend, DestructorLogsItsAddress) {
    // Capturing starts before the object exists, so a line logged by the constructor would also
    // count and break the size check below.
    vsdk_test::LogCapture log;
    auto *b = new MinimalBackend;
    char text[64];
    // The address is padded to 16 upper-case hex digits: 0x7f12ab becomes 0x00000000007F12AB. It
    // is formatted before the delete, while the pointer is still valid.
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(b)));
    delete b;
    // ASSERT ends the test here when nothing was logged; the next line would otherwise index an
    // empty list.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::string("#VSDK# BaseSdkInterface::~BaseSdkInterface() this: ") + text + "\n");
}

TEST(Factory, NoBackendUntilRegistered) {
    for (int type = -1; type <= 20; ++type)
        EXPECT_EQ(createSdkInterface(type), nullptr) << type;
    // The maker is handed the requested type, which lets one function serve several type numbers.
    vsdk::registerSdkBackend(14, [](int type) { return std::make_unique<MinimalBackend>(type); });
    auto backend = createSdkInterface(14);
    ASSERT_NE(backend, nullptr);
    // The cast holds because the maker above builds a MinimalBackend; reading 14 shows that the
    // type was passed through.
    EXPECT_EQ(static_cast<MinimalBackend *>(backend.get())->type, 14);
    // Type 7 shares default port 9988 with type 14, yet registering 14 must not make 7 available.
    EXPECT_EQ(createSdkInterface(7), nullptr);
    // Leaves the registry as it was found, or a repeated run in the same process would fail in the
    // loop above. The backend already made lives on until the end of the test.
    vsdk::unregisterSdkBackend(14);
    EXPECT_EQ(createSdkInterface(14), nullptr);
}

TEST(Factory, PortTables) {
    const struct {
        // Types 0, 5, 8 and 99 have no port of their own and get 34567, the same as type 1.
        int type, port;
    } ports[] = {{1, 34567}, {4, 36123}, {6, 8000}, {7, 9988}, {14, 9988}, {0, 34567}, {99, 34567}, {5, 34567},
                 {8, 34567}};
    for (const auto &p : ports)
        EXPECT_EQ(defaultPortBySdkType(p.type), p.port) << p.type;
    const struct {
        // This is not the exact inverse of the table above: types 7 and 14 both default to 9988,
        // but the port answers 7. Ports without a type, 554 among them, answer 0.
        int port, type;
    } types[] = {{9988, 7}, {554, 0}, {36123, 4}, {34567, 1}, {8000, 6}, {0, 0}, {65535, 0}};
    for (const auto &t : types)
        EXPECT_EQ(sdkTypeByPort(static_cast<uint16_t>(t.port)), t.type) << t.port;
    EXPECT_EQ(deviceKindName(1), "DVR");
    EXPECT_EQ(deviceKindName(2), "IP Camera");
    EXPECT_EQ(deviceKindName(0), "");
    EXPECT_EQ(deviceKindName(3), "");
}

TEST(TimeZone, CodeTable) {
    // Minutes east of UTC, where the position is the expected code: 0 stands at index 14, 345 at
    // 23 and 540 at 28. Inserting or reordering an entry changes the codes after it.
    const int offsets[] = {-720, -660, -600, -540, -480, -420, -360, -300, -270, -240, -210, -180,
                           -120, -60,  0,    60,   120,  180,  210,  240,  270,  300,  330,  345,
                           360,  390,  420,  480,  540,  570,  600,  660,  720,  780};
    for (int code = 0; code < 34; ++code)
        EXPECT_EQ(vsdk::timeZoneCodeForOffset(offsets[code]), code);
    // An offset outside the table gets 14, the code of UTC itself, and is not rounded to a
    // neighbour: 765 lies between 720 and 780 but takes neither code.
    for (int other : {765, -30, 1, 840, -780})
        EXPECT_EQ(vsdk::timeZoneCodeForOffset(other), 14) << other;
}

class TzFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("TZ");
        // Tells an unset TZ from one set to an empty text, so that TearDown restores the right one
        // of the two.
        had = old != nullptr;
        // The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (old)
            saved = old;
    }
    // Ends with tzset because the C library keeps its own zone state, which would otherwise still
    // describe the test's last zone.
    void TearDown() override {
        if (had)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Switches the whole process to the zone before asking for the code. The texts used here carry
    // no daylight saving rule, so the answers don't depend on the date.
    int codeIn(const char *tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        return currentTimeZoneCode();
    }
    bool had = false;
    std::string saved;
};

TEST_F(TzFixture, PcOffsets) {
    // POSIX zone texts give the offset west of UTC.
    EXPECT_EQ(codeIn("UTC0"), 14);
    // A minus sign means east: 5 * 60 + 45 = 345 minutes, which is entry 23 of the code table.
    EXPECT_EQ(codeIn("NPT-5:45"), 23);
    // 12 * 60 + 45 = 765 minutes has no entry, hence the UTC code.
    EXPECT_EQ(codeIn("CHA-12:45"), 14);
    // A plus sign means west, so this is -210 minutes, entry 10.
    EXPECT_EQ(codeIn("NST+3:30"), 10);
    EXPECT_EQ(codeIn("JST-9"), 28);
    EXPECT_EQ(codeIn("HST+10"), 2);
}

TEST_F(TzFixture, SystemTimeInfo) {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    VSDK_SystemTimeInfo info;
    const std::time_t before = std::time(nullptr);
    fillSystemTimeInfo(&info);
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(info.timeZone, 28);
    // tm_year counts from 1900 and tm_mon from 0, while the filled record holds the calendar year
    // and a month from 1.
    EXPECT_EQ(info.dateTime.year, local.tm_year + 1900);
    EXPECT_EQ(info.dateTime.month, local.tm_mon + 1);
    EXPECT_EQ(info.dateTime.reserved4, 0);
    // A null target must be tolerated; returning at all is the check.
    fillSystemTimeInfo(nullptr);
}

} // namespace
