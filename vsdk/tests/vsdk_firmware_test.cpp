// The firmware and device-information exports over the scripted backend.
#include "bundle_support.h"
#include "session_fixture.h"
#include "vsdk/firmware/firmware_code.h"

#include <filesystem>

using namespace vsdk_test;

namespace {

class FirmwareExports : public SessionTest {
protected:
    mediatest::TempDir tmp;
    std::string goodBundle(std::vector<std::string> flags = {}) {
        const nlohmann::json ordered = nlohmann::json::array(
            {{{"ORDER", 2}, {"FILENAME", "second.bin"}}, {{"ORDER", 1}, {"FILENAME", "first.bin"}}});
        bundletest::makeBundle(tmp / "fw.vbi",
                               nlohmann::json::array({nlohmann::json::array({"first.bin", "1"}),
                                                      nlohmann::json::array({"second.bin", "2"}),
                                                      nlohmann::json::array(
                                                          {"Upgrade.json", bundletest::config(ordered).dump()})}),
                               flags);
        return tmp / "fw.vbi";
    }
};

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
    EXPECT_EQ(corrupt.filePath, tmp / "fw.vbi");

    EXPECT_FALSE(VSDK_upgradeFirmware(id, nullptr, tmp.path.c_str(), "", &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_upgradeFirmware(id, nullptr, tmp.path.c_str(), corrupt.filePath.c_str(), &r));
    EXPECT_EQ(r.code, 51);
    const std::string bundle = goodBundle();
    EXPECT_FALSE(VSDK_upgradeFirmware(id, &info.loginInfo, tmp.path.c_str(), bundle.c_str(), &r));
    EXPECT_EQ(r.code, 3);
    EXPECT_FALSE(VSDK_firmwareStopUpgrade(99999, &info, &r));
    EXPECT_EQ(r.code, 6);
}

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

TEST_F(FirmwareExports, LastVersionWithoutServer) {
    VSDK_GeneralDeviceInfo info;
    VSDK_FirmwareVersionInfo version;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_getLastFirmwareVersion(&info, &version, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(version.status, 8);
}

} // namespace
