// The Morvik backend's settings exports against the Python fake recorder: users,
// groups and passwords; addresses, DNS, DHCP, Wi-Fi and MAC. The recorder decodes
// what the backend wrote at the device's offsets and reads it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "family_device_support.h"
#include "morvik_fixture.h"
#include "platform/morvik/morvik.h"
#include "test_support.h"
#include "vsdk/api/VSDK.h"

namespace {

using morviktest::MorvikDevice;
using namespace familytest;

constexpr int kGetConfig = 4, kSetConfig = 5, kControl = 18;

std::string deviceForm(const std::string &plain) {
    char out[100] = {};
    MORVIK_EncryptPassword(out, plain.c_str());
    return out;
}

class MorvikConfig : public MorvikDevice {
protected:
    VSDK_LoginId up(std::vector<std::string> args) {
        std::remove(log.c_str()); // a case of a table starts with an empty log
        std::remove(journal.c_str());
        start(std::move(args));
        return login();
    }
    // The decoded user and group writes, in order.
    std::vector<nlohmann::json> writes() {
        std::vector<nlohmann::json> out;
        for (const auto &e : deviceLog(log))
            if (e.value("type", nlohmann::json()) == "write")
                out.push_back(e);
        return out;
    }
    // The raw records written with one command.
    std::vector<std::vector<uint8_t>> setRecords(int cmd) {
        std::vector<std::vector<uint8_t>> out;
        for (auto &b : bodiesOf(log, kSetConfig))
            if (i32At(b, 0) == cmd)
                out.emplace_back(b.begin() + 8, b.end());
        return out;
    }
    size_t reboots() {
        size_t n = 0;
        for (auto &b : bodiesOf(log, kControl))
            n += i32At(b, 0) == 0;
        return n;
    }
};

// ------------------------------------------------------------------ users and groups

TEST_F(MorvikConfig, RightsGroupsAndUsersAreAppendedAfterWhatTheManagerHeld) {
    const auto id = up({"--all-rights", "Live,Playback,Other", "--groups", "admin:all:Live,Other;guest:ro:Live",
                        "--rights", "admin:Live,Other;ann:Live;bob:;cy:Playback", "--user-meta",
                        "admin:admin:boss:" + deviceForm("secret") + ";ann:guest:n1:x"});
    VSDK_UserPermissionsManager m;
    m.users.resize(1);
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_FillUserPermissionsManager(id, &m, &r)) << r.code;
    EXPECT_EQ(m.allRights, (std::vector<std::string>{"Live", "Playback", "Other"}));
    ASSERT_EQ(m.groups.size(), 2u);
    EXPECT_EQ(m.groups[1].name, "guest");
    EXPECT_EQ(m.groups[1].description, "ro");
    EXPECT_EQ(m.groups[0].rights, (std::vector<std::string>{"Live", "Other"}));
    ASSERT_EQ(m.users.size(), 5u);
    EXPECT_EQ(m.users[1].name, "admin");
    EXPECT_EQ(m.users[1].password, deviceForm("secret"));
    EXPECT_EQ(m.users[1].groupName, "admin");
    EXPECT_EQ(m.users[1].description, "boss");
    EXPECT_EQ(m.users[2].rights, (std::vector<std::string>{"Live"}));
    EXPECT_EQ(m.users[4].name, "cy");
}

TEST_F(MorvikConfig, CountsAboveTheTablesAreCutAndAnUnreadableRecordGivesFalse) {
    const auto id = up({"--all-rights", "A", "--all-right-count", "900", "--group-count", "70", "--user-count",
                        "99", "--right-count", "300"});
    VSDK_UserPermissionsManager m;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_FillUserPermissionsManager(id, &m, &r));
    EXPECT_EQ(m.allRights.size(), 200u);
    EXPECT_EQ(m.groups.size(), 50u);
    ASSERT_EQ(m.users.size(), 60u);
    EXPECT_EQ(m.users[0].rights.size(), 200u);

    std::ofstream(control, std::ios::app) << "fail.11 -10002\n";
    VSDK_UserPermissionsManager empty;
    EXPECT_FALSE(VSDK_FillUserPermissionsManager(id, &empty, &r));
    EXPECT_TRUE(empty.users.empty());
}

TEST_F(MorvikConfig, AddDeleteAndGroupWritesCarryTheRecordsFields) {
    const auto id = up({"--set-result", "7=-1"});
    const std::string longName(32, 'n');
    VSDK_UserInfo user;
    user.name = longName;
    user.password = "pw";
    user.groupName = "guest";
    user.description = "memo";
    user.rights = {"Live", "Other"};
    VSDK_Result r{};
    EXPECT_TRUE(VSDK_AddUser(id, &user, &r));
    EXPECT_FALSE(VSDK_ModifyUser(id, longName, "", &user, &r)); // a 32-character name is refused
    EXPECT_EQ(r.code, 0);
    user.name = "ann";
    EXPECT_TRUE(VSDK_DeleteUser(id, &user, &r));
    VSDK_GroupInfo group{"guest", "read only", {"Live"}};
    EXPECT_TRUE(VSDK_AddGroup(id, &group, &r));
    EXPECT_TRUE(VSDK_ModifyGroup(id, "old", &group, &r));
    EXPECT_FALSE(VSDK_DeleteGroup(id, &group, &r)); // refused
    EXPECT_EQ(r.code, 0);

    const auto w = writes();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0]["cmd"], 2);
    EXPECT_EQ(w[0]["name"], longName); // all 32 bytes, no terminator
    EXPECT_EQ(w[0]["password"], "pw");
    EXPECT_EQ(w[0]["group"], "guest");
    EXPECT_EQ(w[0]["memo"], "memo");
    EXPECT_EQ(w[0]["rights"], nlohmann::json({"Live", "Other"}));
    EXPECT_EQ(w[0]["flags"], nlohmann::json({0, 0}));
    EXPECT_EQ(w[0]["channel"], 0);
    EXPECT_EQ(w[1]["cmd"], 4);
    EXPECT_EQ(w[1]["name"], "ann");
    EXPECT_EQ(w[2]["cmd"], 5);
    EXPECT_EQ(w[2]["memo"], "read only");
    EXPECT_EQ(w[3]["cmd"], 6);
    EXPECT_EQ(w[3]["current"], "old");
    EXPECT_EQ(w[3]["name"], "guest");
    EXPECT_EQ(w[4]["cmd"], 7);
    EXPECT_NE(journalText().find("setconfig 2 0 6632 1000"), std::string::npos);
    EXPECT_NE(journalText().find("setconfig 6 0 6500 1000"), std::string::npos);
}

TEST_F(MorvikConfig, ModifyUserSendsThePasswordRecordOnlyForANewPassword) {
    struct Case {
        std::string newPassword;
        std::vector<std::string> args;
        bool ok;
        int code;
        size_t writes;
    } cases[] = {
        {"", {}, true, 0, 1},
        {"HASHED", {}, true, 0, 1}, // what the read gave for this user
        {"fresh", {}, true, 0, 2},
        {"fresh", {"--set-result", "8=-20"}, false, 56, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.newPassword);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_UserInfo user;
        user.name = "ann2";
        user.password = "HASHED";
        user.groupName = "guest";
        VSDK_Result r{};
        EXPECT_EQ(VSDK_ModifyUser(id, "ann", c.newPassword, &user, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        const auto w = writes();
        ASSERT_EQ(w.size(), c.writes);
        EXPECT_EQ(w[0]["cmd"], 3);
        EXPECT_EQ(w[0]["current"], "ann");
        EXPECT_EQ(w[0]["name"], "ann2");
        EXPECT_EQ(w[0]["password"], "");
        EXPECT_EQ(w[0]["flags"], nlohmann::json({0, 1}));
        if (c.writes == 2) {
            EXPECT_EQ(w[1]["cmd"], 8);
            EXPECT_EQ(w[1]["user"], "ann");
            EXPECT_EQ(w[1]["old"], "HASHED");
            EXPECT_EQ(w[1]["new"], deviceForm("fresh"));
        }
    }
}

TEST_F(MorvikConfig, ChangePasswordSendsDeviceFormsAndLogsNoPassword) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        TearDown();
        SetUp();
        const auto id = up(refused ? std::vector<std::string>{"--set-result", "8=-5"} : std::vector<std::string>{});
        VSDK_LoginInfo info = loginInfo();
        info.loginId = id;
        vsdk_test::LogCapture capture;
        VSDK_Result r{};
        EXPECT_EQ(VSDK_changePassword(&info, "n3wpass", &r), !refused);
        EXPECT_EQ(r.code, refused ? 56 : 0);
        const auto w = writes();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0]["user"], "admin");
        EXPECT_EQ(w[0]["old"], deviceForm("secret"));
        EXPECT_EQ(w[0]["new"], deviceForm("n3wpass"));
        const std::string logged = capture.all();
        EXPECT_NE(logged.find(refused ? "set new password failed with code -5" : "Password changed: "),
                  std::string::npos);
        EXPECT_EQ(logged.find("n3wpass"), std::string::npos);
        EXPECT_EQ(logged.find("secret"), std::string::npos);
    }
}

// ------------------------------------------------------------------ network

TEST_F(MorvikConfig, AddressesAreReadAndWrittenBackKeepingTheOtherFields) {
    const auto id = up({});
    VSDK_DeviceIpInfo ip;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getDeviceIpInfo(id, &ip, &r)) << r.code;
    EXPECT_EQ(std::vector<uint8_t>(ip.address, ip.address + 4), (std::vector<uint8_t>{192, 168, 1, 10}));
    EXPECT_EQ(std::vector<uint8_t>(ip.dns2, ip.dns2 + 4), (std::vector<uint8_t>{1, 1, 1, 1}));
    const VSDK_DeviceIpInfo want{{10, 1, 2, 3}, {255, 0, 0, 0}, {10, 1, 2, 254}, {9, 9, 9, 9}, {4, 4, 4, 4}};
    VSDK_DeviceIpInfo in = want;
    ASSERT_TRUE(VSDK_setDeviceIpInfo(id, &in, &r)) << r.code;
    EXPECT_EQ(r.flag, 0);
    VSDK_DeviceIpInfo back;
    ASSERT_TRUE(VSDK_getDeviceIpInfo(id, &back, &r));
    EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0);
    const auto net = setRecords(20);
    ASSERT_EQ(net.size(), 1u);
    ASSERT_EQ(net[0].size(), 144u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(net[0].data())), "recorder");
    EXPECT_EQ(i32At(net[0], 80), 34567);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(net[0].data() + 109)), "00:12:34:56:78:9a");
    EXPECT_EQ(net[0][141], 7); // padding as the device had it
    EXPECT_EQ(reboots(), 0u);
    EXPECT_NE(journalText().find("setconfig 43 0 8 20000"), std::string::npos);
}

TEST_F(MorvikConfig, AddressWriteAnswersDecideRebootAndCode) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int code;
        int flag;
        size_t reboots, netWrites;
    } cases[] = {
        {{"--set-result", "43=-10005", "--set-result", "20=-10005"}, true, 0, 0, 0, 1},
        {{"--set-result", "43=-11401"}, true, 0, 1, 1, 1},
        {{"--set-result", "20=-11401"}, true, 0, 1, 1, 1},
        {{"--set-result", "43=-1"}, false, 52, 0, 0, 0},
        {{"--get-result", "20=-1"}, false, 52, 0, 0, 0},
        {{"--set-result", "20=-3"}, false, 52, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_DeviceIpInfo in{{10, 1, 2, 3}, {255, 0, 0, 0}, {10, 1, 2, 254}, {9, 9, 9, 9}, {4, 4, 4, 4}};
        VSDK_Result r{};
        EXPECT_EQ(VSDK_setDeviceIpInfo(id, &in, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(reboots(), c.reboots);
        EXPECT_EQ(setRecords(20).size(), c.netWrites);
    }
}

TEST_F(MorvikConfig, ReadFailuresGiveTheirCodes) {
    const auto id = up({"--get-result", "43=-1", "--short", "20"});
    VSDK_DeviceIpInfo ip;
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_getDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(r.code, 52);
    std::string mac = "kept";
    EXPECT_FALSE(VSDK_getAddressMAC(id, &mac, &r)); // a short record is not the network record
    EXPECT_EQ(r.code, 52);
    EXPECT_EQ(mac, "kept");
}

TEST_F(MorvikConfig, MacAndDnsFailure) {
    const auto id = up({"--get-result", "43=-1", "--mac", "a0:b1:c2:d3:e4:f5"});
    std::string mac;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getAddressMAC(id, &mac, &r));
    EXPECT_EQ(mac, "a0:b1:c2:d3:e4:f5");
    VSDK_DeviceIpInfo ip;
    EXPECT_FALSE(VSDK_getDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(r.code, 53);
}

TEST_F(MorvikConfig, DhcpEntryZeroIsReadAndWrittenWithTheOthersKept) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int code;
        int flag;
    } cases[] = {
        {{}, true, 0, 0},
        {{"--set-result", "37=-11401"}, true, 0, 1},
        {{"--set-result", "37=-2"}, false, 23, 0},
        {{"--get-result", "37=-2"}, false, 24, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        auto args = c.args;
        args.insert(args.end(), {"--dhcp", "0,1,1,0,1"});
        const auto id = up(args);
        bool on = true;
        VSDK_Result r{};
        EXPECT_EQ(VSDK_getDhcpState(id, &on, &r), c.code != 24);
        if (c.code != 24) {
            EXPECT_FALSE(on);
        }
        EXPECT_EQ(VSDK_setDhcpState(id, true, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(reboots(), 0u); // the caller decides on a reboot
        const auto w = setRecords(37);
        if (c.code == 24) {
            EXPECT_TRUE(w.empty());
            continue;
        }
        ASSERT_EQ(w.size(), 1u);
        ASSERT_EQ(w[0].size(), 165u);
        EXPECT_EQ(w[0][0], 1);
        EXPECT_EQ(w[0][33], 1);
        EXPECT_EQ(w[0][132], 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(w[0].data() + 67)), "wlan0");
    }
}

// ------------------------------------------------------------------ Wi-Fi

TEST_F(MorvikConfig, WifiOffReadsSettingsAndDhcpAndLeavesTheListAlone) {
    const auto id = up({"--wifi-enable", "0", "--dhcp", "0,0,1,0,0"});
    VSDK_WifiSettings s;
    s.networkCount = 7;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getWIFIsettings(id, &s, &r)) << r.code;
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.dhcp);
    EXPECT_STREQ(s.networkName, "home");
    EXPECT_STREQ(s.password, "wifikey");
    EXPECT_EQ(s.address[3], 5);
    EXPECT_EQ(s.networkCount, 7);
    EXPECT_TRUE(bodiesOf(log, kGetConfig).size() >= 2);
}

TEST_F(MorvikConfig, ScanCapsAt32AndSkipsChannelZeroEntries) {
    std::string aps = "first:4:1;hidden:3:0";
    for (int i = 2; i < 33; ++i)
        aps += ";n" + std::to_string(i) + ":2:6";
    const auto id = up({"--wifi-enable", "1", "--aps", aps, "--ap-count", "40"});
    VSDK_WifiSettings s;
    std::strcpy(s.networks[1].name, "before");
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getWIFIsettings(id, &s, &r)) << r.code;
    EXPECT_EQ(s.networkCount, 32);
    EXPECT_STREQ(s.networks[0].name, "first");
    EXPECT_EQ(s.networks[0].signalLevel, 4);
    EXPECT_STREQ(s.networks[1].name, "before");
    EXPECT_STREQ(s.networks[31].name, "n31");
    EXPECT_NE(journalText().find("getconfig 67 -1 4484 10000"), std::string::npos);
}

TEST_F(MorvikConfig, AFailingScanReachesTheCallerAs59) {
    const auto id = up({"--wifi-enable", "1", "--get-result", "67=-1"});
    VSDK_WifiSettings s;
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_getWIFIsettings(id, &s, &r));
    EXPECT_EQ(r.code, 59);
    EXPECT_STREQ(s.networkName, "home"); // the settings part is already filled
    EXPECT_FALSE(VSDK_wifiScan(id, &s, &r));
    EXPECT_EQ(r.code, 59);
}

TEST_F(MorvikConfig, WifiWriteKeepsTheDevicesTextsAndSetsTheWifiDhcpEntry) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int code;
        int flag;
        size_t reboots, dhcpWrites;
    } cases[] = {
        {{}, true, 0, 0, 0, 1},
        {{"--set-result", "66=-11401"}, true, 0, 1, 1, 1},
        {{"--set-result", "37=-11401"}, true, 0, 1, 1, 1},
        {{"--get-result", "37=-1"}, false, 58, 0, 0, 0},
        {{"--set-result", "66=-1"}, false, 58, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "plain" : c.args[1]);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_WifiSettings s;
        s.enabled = true;
        s.dhcp = false;
        std::strcpy(s.networkName, "office");
        std::strcpy(s.password, "k3y");
        VSDK_Result r{};
        EXPECT_EQ(VSDK_setWIFIsettings(id, &s, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(reboots(), c.reboots);
        const auto wifi = setRecords(66);
        if (c.code == 0 || c.args[0] == "--get-result") {
            ASSERT_EQ(wifi.size(), 1u); // written before the DHCP step
            EXPECT_EQ(wifi[0][0], 1);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(wifi[0].data() + 1)), "office");
            EXPECT_EQ(i32At(wifi[0], 40), 6);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(wifi[0].data() + 108)), "WPA2PSK");
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(wifi[0].data() + 144)), "k3y");
        }
        const auto dhcp = setRecords(37);
        ASSERT_EQ(dhcp.size(), c.dhcpWrites);
        if (!dhcp.empty()) {
            EXPECT_EQ(dhcp[0][66], 0);
        }
    }
}

} // namespace
