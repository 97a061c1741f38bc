// The firmware and device-information exports over the scripted backend.
#include "bundle_support.h"
#include "session_fixture.h"
#include "test_time.h"
#include "vsdk/firmware/firmware_code.h"

#include <filesystem>

using namespace vsdk_test;

namespace {

// Adds a scratch folder and a bundle maker to the session fixture. Each test gets its own folder,
// so the unpacked files it looks for can't come from another test.
class FirmwareExports : public SessionTest {
protected:
    mediatest::TempDir tmp;
    // Writes a bundle with two firmware files and an Upgrade.json that orders them. The target is
    // the same fw.vbi each time, so a later call replaces an earlier bundle. The flags go to the
    // bundle maker, and "--flip", "20" yields one that fails the check with 51.
    std::string goodBundle(std::vector<std::string> flags = {}) {
        // The file with ORDER 2 is listed first on purpose. Getting first.bin back as the file to
        // send shows that the ORDER value decides, not the position.
        const nlohmann::json ordered = nlohmann::json::array(
            {{{"ORDER", 2}, {"FILENAME", "second.bin"}}, {{"ORDER", 1}, {"FILENAME", "first.bin"}}});
        bundletest::makeBundle(
            tmp / "fw.vbi",
            nlohmann::json::array(
                {nlohmann::json::array({"first.bin", "1"}), nlohmann::json::array({"second.bin", "2"}),
                 nlohmann::json::array({"Upgrade.json", bundletest::config(ordered).dump()})}),
            flags);
        return tmp / "fw.vbi";
    }
};

// Follows the checks in order: missing record or path 5, unknown login 6, damaged bundle 51, and
// only then unpacking and the backend. A start rewrites the caller's record: filePath moves from
// the bundle to the unpacked first.bin, one folder below workDir, and second.bin goes to
// firmwareFileName. The host is cut from connectStr, but its port 34567 is not used; targetPort
// becomes 80.
TEST_F(FirmwareExports, StartUpgradeChecksThenUnpacks) {
    VSDK_Result r;
    VSDK_FirmwareUpgradeInfo info;
    EXPECT_FALSE(VSDK_firmwareStartUpgrade(12345, nullptr, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_firmwareStartUpgrade(12345, &info, &r)); // empty path before the lookup
    EXPECT_EQ(r.code, 5);
    info.filePath = goodBundle();
    info.workDir = tmp.path.string();
    EXPECT_FALSE(VSDK_firmwareStartUpgrade(12345, &info, &r));
    EXPECT_EQ(r.code, 6);

    const VSDK_LoginId id = loginAs(7);
    info.loginInfo.connectStr = "10.0.0.1:34567";
    // The scripted family has no upgrade of its own: the unpack road ends at the backend.
    EXPECT_FALSE(VSDK_firmwareStartUpgrade(id, &info, &r));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(std::filesystem::path(info.filePath).filename(), "first.bin");
    EXPECT_EQ(std::filesystem::path(info.filePath).parent_path().parent_path(), tmp.path);
    EXPECT_EQ(info.firmwareFileName, "second.bin");
    EXPECT_EQ(info.targetHost, "10.0.0.1");
    EXPECT_EQ(info.targetPort, 80);

    VSDK_FirmwareUpgradeInfo corrupt;
    corrupt.filePath = goodBundle({"--flip", "20"});
    corrupt.workDir = tmp.path.string();
    EXPECT_FALSE(VSDK_firmwareStartUpgrade(id, &corrupt, &r));
    EXPECT_EQ(r.code, 51);
    // A bundle that fails the check leaves filePath as the caller set it.
    EXPECT_EQ(corrupt.filePath, tmp / "fw.vbi");

    EXPECT_FALSE(VSDK_upgradeFirmware(id, nullptr, tmp.path.c_str(), "", &r));
    EXPECT_EQ(r.code, 5);
    // The login record is null here too, yet the answer is 51: the bundle is checked regardless of
    // it.
    EXPECT_FALSE(VSDK_upgradeFirmware(id, nullptr, tmp.path.c_str(), corrupt.filePath.c_str(), &r));
    EXPECT_EQ(r.code, 51);
    // Needed because the damaged bundle has overwritten fw.vbi.
    const std::string bundle = goodBundle();
    EXPECT_FALSE(VSDK_upgradeFirmware(id, &info.loginInfo, tmp.path.c_str(), bundle.c_str(), &r));
    EXPECT_EQ(r.code, 3);
    EXPECT_FALSE(VSDK_firmwareStopUpgrade(99999, &info, &r));
    EXPECT_EQ(r.code, 6);
}

// Counts the entries directly in dir whose names begin with "unpack-". Searching backwards from
// position 0 can match only at the start, so fw.vbi and the like add nothing.
size_t unpackFolders(const std::filesystem::path &dir) {
    size_t n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        n += e.path().filename().string().rfind("unpack-", 0) == 0 ? 1 : 0;
    return n;
}

// The unpacked bundle (about three times its size) lasts as long as its upgrade: a
// refused start, a report of the end, a stop or a logout each remove it.
TEST_F(FirmwareExports, UnpackedFilesGoWhenTheUpgradeEnds) {
    using States = std::vector<std::pair<int, int>>;
    // The states are what the backend reports during the upgrade. An empty list makes it refuse
    // the start. A list that ends at 2 leaves the upgrade running, so the test itself must stop it
    // or log out.
    struct Case {
        const char *what;
        States states;
        bool started;
        enum End { Report, Stop, Logout } end;
    } cases[] = {
        {"the family has no upgrade", {}, false, Case::Report},
        {"the upgrade finishes", {{2, 0}, {3, 0}, {99, 0}}, true, Case::Report},
        {"the upgrade fails", {{2, 0}, {4, 1}}, true, Case::Report},
        {"stopped while it runs", {{2, 0}}, true, Case::Stop},
        {"logged out while it runs", {{2, 0}}, true, Case::Logout},
    };
    // Polls for up to five seconds, since the folder may go only after the call that ended the
    // upgrade has returned.
    const auto allGone = [this] {
        return mediatest::waitUntil([&] { return unpackFolders(tmp.path) == 0; }, std::chrono::seconds(5));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDevices::setUpgradeStates(c.states, 5);
        const VSDK_LoginId id = loginAs(7);
        VSDK_FirmwareUpgradeInfo info;
        info.filePath = goodBundle();
        info.workDir = tmp.path.string();
        info.loginInfo.connectStr = "10.0.0.1:34567";
        VSDK_Result r;
        EXPECT_EQ(VSDK_firmwareStartUpgrade(id, &info, &r), c.started) << r.code;
        // The file is looked for only while the upgrade is still running; in a case that ends by
        // itself the folder may already be gone.
        if (c.started && c.end != Case::Report) {
            EXPECT_TRUE(std::filesystem::exists(info.filePath)) << "the running upgrade reads it";
            if (c.end == Case::Stop)
                EXPECT_TRUE(VSDK_firmwareStopUpgrade(id, &info, &r));
            else
                EXPECT_TRUE(VSDK_logout(id, &r));
        }
        EXPECT_TRUE(allGone());
        if (c.end != Case::Logout) {
            VSDK_firmwareStopUpgrade(id, &info, &r);
            VSDK_logout(id, &r);
        }
        // The caller's own record, through the other export.
        const VSDK_LoginId second = loginAs(7);
        const std::string bundle = goodBundle();
        EXPECT_EQ(VSDK_upgradeFirmware(second, &info.loginInfo, tmp.path.c_str(), bundle.c_str(), &r),
                  c.started);
        // This export gives the caller no upgrade record to stop with, so logging out ends the
        // running upgrade in the stop case as well.
        if (c.started && c.end != Case::Report)
            VSDK_logout(second, &r);
        EXPECT_TRUE(allGone());
        VSDK_logout(second, &r);
    }
    // Goes back to refusing upgrades, so the scripted states don't carry over into tests that
    // expect code 3.
    TestDevices::setUpgradeStates({}, 5);
}

// A null login gives 5 even with the cloud off; a proper one then gives 50 until it is switched
// on. No session is opened for the record. Success doesn't promise new data: deviceModel keeps its
// old text.
TEST_F(FirmwareExports, GeneralDeviceInfoNeedsTheCloudSwitch) {
    VSDK_Result r;
    VSDK_LoginInfo login;
    login.connectStr = "10.0.0.1:34567";
    VSDK_GeneralDeviceInfo info;
    info.deviceModel = "untouched";
    EXPECT_FALSE(VSDK_getGeneralDeviceInfo(nullptr, &info, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_getGeneralDeviceInfo(&login, &info, &r));
    EXPECT_EQ(r.code, 50);
    cloudOn();
    EXPECT_TRUE(VSDK_getGeneralDeviceInfo(&login, &info, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(info.deviceModel, "untouched");
}

// A board text already in the full form is returned as it is. A short one is built into it from
// the other fields: board N9, udid 7, module M1 and stamp S2 give U.7.B.N9.C.M1.S.S2.
TEST(FirmwareCode, BoardOrComposedText) {
    VSDK_GeneralDeviceInfo info;
    info.firmwareBoard = "U.12.B.X";
    EXPECT_EQ(vsdk::firmware::firmwareCode(info), "U.12.B.X");
    info.firmwareBoard = "N9";
    info.udid = 7;
    info.cloudModuleName = "M1";
    info.firmwareStamp = "S2";
    EXPECT_EQ(vsdk::firmware::firmwareCode(info), "U.7.B.N9.C.M1.S.S2");
}

// Here false comes with code 0, so the code alone looks like success; the reason is in
// version.status, which must be 8.
TEST_F(FirmwareExports, LastVersionWithoutServer) {
    VSDK_GeneralDeviceInfo info;
    VSDK_FirmwareVersionInfo version;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_getLastFirmwareVersion(&info, &version, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(version.status, 8);
}

} // namespace
