// The Morvik backend's settings exports against the Python fake recorder: users,
// groups and passwords; addresses, DNS, DHCP, Wi-Fi and MAC. The recorder decodes
// what the backend wrote at the device's offsets and reads it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "family_device_support.h"
#include "family_services.h"
#include "morvik_fixture.h"
#include "platform/morvik/morvik.h"
#include "test_support.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/morvik/morvik_record_bytes.h"

namespace {

using morviktest::MorvikDevice;
using namespace familytest;

// Message kinds, by which bodiesOf picks entries out of the recorder's log. The settings command,
// such as 20 or 43, is the first word inside such a body.
constexpr int kGetConfig = 4, kSetConfig = 5, kControl = 18;

// Runs the library's own password function, so the tests compare with the form the device would
// store and need no fixed hash text. The buffer starts as zeros, and the returned string ends at
// the first zero byte.
std::string deviceForm(const std::string &plain) {
    char out[100] = {};
    MORVIK_EncryptPassword(out, plain.c_str());
    return out;
}

// Starts a recorder with given arguments and looks into its log from three sides: decoded user and
// group writes, raw settings records, and reboots. Tests that loop over a table call TearDown and
// SetUp themselves, because the test framework runs them once per test and each row needs a fresh
// recorder.
class MorvikConfig : public MorvikDevice {
protected:
    VSDK_LoginId up(std::vector<std::string> args) {
        std::remove(log.c_str()); // a case of a table starts with an empty log
        // The journal goes too, since many tests search it for a call and would otherwise find one
        // made by an earlier row.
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
        // The body starts with the command and has eight bytes of head. Those are cut off, so
        // offsets in the tests count from the start of the device's record.
        for (auto &b : bodiesOf(log, kSetConfig))
            if (i32At(b, 0) == cmd)
                out.emplace_back(b.begin() + 8, b.end());
        return out;
    }
    size_t reboots() {
        size_t n = 0;
        // A reboot is a control message whose first word is 0; other control messages add nothing
        // to the count.
        for (auto &b : bodiesOf(log, kControl))
            n += i32At(b, 0) == 0;
        return n;
    }
};

// ------------------------------------------------------------------ users and groups

TEST_F(MorvikConfig, RightsGroupsAndUsersAreAppendedAfterWhatTheManagerHeld) {
    const auto id =
        up({"--all-rights", "Live,Playback,Other", "--groups", "admin:all:Live,Other;guest:ro:Live",
            "--rights", "admin:Live,Other;ann:Live;bob:;cy:Playback", "--user-meta",
            "admin:admin:boss:" + deviceForm("secret") + ";ann:guest:n1:x"});
    VSDK_UserPermissionsManager m;
    // One user is already in the manager. The read appends the device's four after it, so admin is
    // at index 1, ann at 2 and cy at 4, and the size is 1 + 4 = 5.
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
    // The password comes back in the device's form and is not turned into plain text. ModifyUser
    // later relies on this to tell an unchanged password from a new one.
    EXPECT_EQ(m.users[1].password, deviceForm("secret"));
    EXPECT_EQ(m.users[1].groupName, "admin");
    EXPECT_EQ(m.users[1].description, "boss");
    EXPECT_EQ(m.users[2].rights, (std::vector<std::string>{"Live"}));
    EXPECT_EQ(m.users[4].name, "cy");
}

TEST_F(MorvikConfig, CountsAboveTheTablesAreCutAndAnUnreadableRecordGivesFalse) {
    // The counts claim more than the record has room for: 900 rights, 70 groups, 99 users and 300
    // rights per user. Each is cut to its table, 200, 50, 60 and 200, so the read stays inside the
    // record.
    const auto id = up({"--all-rights", "A", "--all-right-count", "900", "--group-count", "70",
                        "--user-count", "99", "--right-count", "300"});
    VSDK_UserPermissionsManager m;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_FillUserPermissionsManager(id, &m, &r));
    EXPECT_EQ(m.allRights.size(), 200u);
    EXPECT_EQ(m.groups.size(), 50u);
    ASSERT_EQ(m.users.size(), 60u);
    EXPECT_EQ(m.users[0].rights.size(), 200u);

    // Added while the session is up, so the same login sees its next read fail. The manager passed
    // in must then stay empty.
    std::ofstream(control, std::ios::app) << "fail.11 -10002\n";
    VSDK_UserPermissionsManager empty;
    EXPECT_FALSE(VSDK_FillUserPermissionsManager(id, &empty, &r));
    EXPECT_TRUE(empty.users.empty());
}

TEST_F(MorvikConfig, AddDeleteAndGroupWritesCarryTheRecordsFields) {
    // Refuses command 7, the deletion of a group, and leaves the other writes to succeed.
    const auto id = up({"--set-result", "7=-1"});
    // Exactly as long as the name field. Such a name leaves no room for a terminator: the add
    // sends it in full, while ModifyUser turns the same length down.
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
    // A refusal by the device shows in the return value alone here; code stays 0, so a caller must
    // not judge these calls by the code.
    EXPECT_FALSE(VSDK_DeleteGroup(id, &group, &r)); // refused
    EXPECT_EQ(r.code, 0);

    const auto w = writes();
    // Seven calls were not seven writes: of the six made above, the modify with the long name sent
    // nothing, which leaves commands 2, 4, 5, 6 and 7. The refused deletion was still sent.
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
    // The user record has 6632 bytes and the group record 6500, and both writes wait 1000 ms.
    EXPECT_NE(journalText().find("setconfig 2 0 6632 1000"), std::string::npos);
    EXPECT_NE(journalText().find("setconfig 6 0 6500 1000"), std::string::npos);
}

TEST_F(MorvikConfig, ModifyUserSendsThePasswordRecordOnlyForANewPassword) {
    // A new password that is empty, or equal to the one the read gave for this user, means no
    // change and sends one record. Any other sends a second one, and if the device refuses that
    // one the call fails with 56 although the user record was already accepted.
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
        // Run by hand so that each row gets a clean fixture; the framework's own calls surround
        // the whole loop and not its rows.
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
        // Asserted before indexing, since w[1] below exists only in rows that expect two writes.
        ASSERT_EQ(w.size(), c.writes);
        EXPECT_EQ(w[0]["cmd"], 3);
        EXPECT_EQ(w[0]["current"], "ann");
        EXPECT_EQ(w[0]["name"], "ann2");
        // The user record carries no password when a user is modified. The password travels in its
        // own record, command 8, and the second flag is 1 here where the add sends 0.
        EXPECT_EQ(w[0]["password"], "");
        EXPECT_EQ(w[0]["flags"], nlohmann::json({0, 1}));
        if (c.writes == 2) {
            EXPECT_EQ(w[1]["cmd"], 8);
            EXPECT_EQ(w[1]["user"], "ann");
            // The old password is already in the device's form, as the read gave it, and is sent
            // as it is. The new one is plain text from the caller and must be converted first.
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
        const auto id =
            up(refused ? std::vector<std::string>{"--set-result", "8=-5"} : std::vector<std::string>{});
        VSDK_LoginInfo info = loginInfo();
        // The change works on an open session: the record names the login and carries the old
        // password in plain form, which is converted before it is sent.
        info.loginId = id;
        vsdk_test::LogCapture capture;
        VSDK_Result r{};
        // Both outcomes are checked because each writes its own log line, and neither line may
        // contain the old or the new password.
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
    // DNS has its own record, command 43, and the other addresses sit in the network record,
    // command 20. Reading and writing the addresses therefore takes both.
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
    // The whole structure is compared byte for byte, so an address put into the wrong field would
    // show.
    EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0);
    const auto net = setRecords(20);
    ASSERT_EQ(net.size(), 1u);
    ASSERT_EQ(net[0].size(), 144u);
    // The network record holds more than addresses. The write first reads it and changes the
    // address fields, so the host name at 0, the port at 80 and the MAC text at 109 go back as the
    // device had them.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(net[0].data())), "recorder");
    EXPECT_EQ(i32At(net[0], 80), 34567);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(net[0].data() + 109)), "00:12:34:56:78:9a");
    EXPECT_EQ(net[0][141], 7); // padding as the device had it
    EXPECT_EQ(reboots(), 0u);
    // Eight bytes are two IPv4 addresses, the two DNS servers. The write waits 20000 ms, longer
    // than the other settings calls.
    EXPECT_NE(journalText().find("setconfig 43 0 8 20000"), std::string::npos);
}

TEST_F(MorvikConfig, AddressWriteAnswersDecideRebootAndCode) {
    // DNS is written first, so a refusal of 43 leaves the network record unsent. A missing answer,
    // -10005, counts as done for an address change. A result of -11401 is success with a restart
    // needed: the backend sets flag and sends one reboot.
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
        // Counts the writes sent, whatever their answer: the refused one in the last row is
        // included, while a failed read of the record sends none.
        EXPECT_EQ(setRecords(20).size(), c.netWrites);
    }
}

// The settings calls wait 10 s (reads) and 20 s (the address write) for a device that
// does not answer: settings of their own, which the config-reply timeout does not
// scale. Shortened, a silent recorder ends the call within them.
TEST_F(MorvikConfig, SilentRecorderEndsTheWaitsOfTheirOwnSettings) {
    // The defaults are checked first, because the object below puts these same numbers back when
    // the test ends.
    EXPECT_EQ(vsdk::morvik::waits().replyMs.load(), 10000);
    EXPECT_EQ(vsdk::morvik::waits().addressMs.load(), 20000);
    // These waits are shared by the whole process. Restoring them in a destructor also covers an
    // assertion that leaves the test early.
    struct Shortened {
        Shortened() {
            vsdk::morvik::waits().replyMs = 300;
            vsdk::morvik::waits().addressMs = 600;
        }
        ~Shortened() {
            vsdk::morvik::waits().replyMs = 10000;
            vsdk::morvik::waits().addressMs = 20000;
        }
    } shortened;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_setTimeout(0, 5000, &r)); // another time-out: it changes none of them
    const auto id = up({"--silent", "20"});
    VSDK_DeviceIpInfo ip;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(VSDK_getDeviceIpInfo(id, &ip, &r));
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(r.code, 52);
    // The lower bound shows that the call really waited, with 50 ms of slack below the 300 set.
    // The upper bound lies under both the 5000 ms of the other timeout and the default 10000, so
    // using either would fail here.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(3));
    VSDK_DeviceIpInfo in{{10, 1, 2, 3}, {255, 0, 0, 0}, {10, 1, 2, 254}, {9, 9, 9, 9}, {4, 4, 4, 4}};
    EXPECT_FALSE(VSDK_setDeviceIpInfo(id, &in, &r));
    EXPECT_EQ(r.code, 52);
    const std::string calls = journalText();
    EXPECT_NE(calls.find("getconfig 20 0 144 300"), std::string::npos) << calls;
    // The DNS write went out with its shortened wait of 600 although the recorder is silent on
    // command 20. The call failed at the network record, after this step.
    EXPECT_NE(calls.find("setconfig 43 0 8 600"), std::string::npos) << calls;
    // The record search waits as long as the answers do.
    VSDK_ArchiveSearchInfo search;
    search.start = VSDK_DateTime{2024, 5, 6, 0, 0, 0, 0};
    search.end = VSDK_DateTime{2024, 5, 6, 0, 23, 59, 59};
    // The result is not checked, since the journal line below is what matters: it shows the wait
    // the search passed on.
    VSDK_archiveSearch(id, &search, &r);
    EXPECT_NE(journalText().find("findfile 300"), std::string::npos) << journalText();
}

TEST_F(MorvikConfig, ReadFailuresGiveTheirCodes) {
    // Both records fail here and the code is 52, which belongs to the network record. Code 53 is
    // for a DNS record that fails alone, as the next test shows.
    const auto id = up({"--get-result", "43=-1", "--short", "20"});
    VSDK_DeviceIpInfo ip;
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_getDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(r.code, 52);
    // A failed read must leave the caller's text alone, so it starts with something recognisable.
    std::string mac = "kept";
    EXPECT_FALSE(VSDK_getAddressMAC(id, &mac, &r)); // a short record is not the network record
    EXPECT_EQ(r.code, 52);
    EXPECT_EQ(mac, "kept");
}

TEST_F(MorvikConfig, MacAndDnsFailure) {
    const auto id = up({"--get-result", "43=-1", "--mac", "a0:b1:c2:d3:e4:f5"});
    std::string mac;
    VSDK_Result r{};
    // The MAC address comes from the network record, so an unreadable DNS record does not disturb
    // it. Reading the addresses needs both records and fails.
    ASSERT_TRUE(VSDK_getAddressMAC(id, &mac, &r));
    EXPECT_EQ(mac, "a0:b1:c2:d3:e4:f5");
    VSDK_DeviceIpInfo ip;
    EXPECT_FALSE(VSDK_getDeviceIpInfo(id, &ip, &r));
    EXPECT_EQ(r.code, 53);
}

TEST_F(MorvikConfig, DhcpEntryZeroIsReadAndWrittenWithTheOthersKept) {
    // A failed read gives 24 and a failed write 23. Setting the state reads the record first to
    // keep the other entries, so a write attempt can also end in 24, and then nothing is sent.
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
        // Five switches, one per network entry. Entry 0 is off and gets switched on; entries 1, 2
        // and 4 are on and must stay so.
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
        // Five entries of 33 bytes make 165. Each starts with its switch, so entry 1 is at 33 and
        // entry 4 at 4 * 33 = 132. The name follows the switch, which puts that of entry 2 at 2 *
        // 33 + 1 = 67.
        ASSERT_EQ(w[0].size(), 165u);
        EXPECT_EQ(w[0][0], 1);
        EXPECT_EQ(w[0][33], 1);
        EXPECT_EQ(w[0][132], 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(w[0].data() + 67)), "wlan0");
    }
}

// ------------------------------------------------------------------ Wi-Fi

TEST_F(MorvikConfig, WifiOffReadsSettingsAndDhcpAndLeavesTheListAlone) {
    // Wi-Fi is off, but the third DHCP entry, the one for the Wi-Fi interface, is on. The two
    // switches come from different records and must not be mixed up.
    const auto id = up({"--wifi-enable", "0", "--dhcp", "0,0,1,0,0"});
    VSDK_WifiSettings s;
    // With Wi-Fi off no scan is made, so a count the caller already had must survive the call.
    s.networkCount = 7;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getWIFIsettings(id, &s, &r)) << r.code;
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.dhcp);
    EXPECT_STREQ(s.networkName, "home");
    EXPECT_EQ(s.channel, 6);
    EXPECT_STREQ(s.netType, "Infra");
    EXPECT_STREQ(s.encrypType, "AES");
    EXPECT_STREQ(s.auth, "WPA2PSK");
    EXPECT_EQ(s.keyType, 1);
    EXPECT_STREQ(s.password, "wifikey");
    EXPECT_EQ(s.address[3], 5);
    EXPECT_EQ(s.networkCount, 7);
    EXPECT_TRUE(bodiesOf(log, kGetConfig).size() >= 2);
}

TEST_F(MorvikConfig, ScanCapsAt32AndSkipsChannelZeroEntries) {
    // The list has 33 entries: first, hidden, and n2 to n32. The recorder even claims 40. The scan
    // takes 32, so index 31 is n31 and n32 is cut.
    std::string aps = "first:4:1;hidden:3:0";
    for (int i = 2; i < 33; ++i)
        aps += ";n" + std::to_string(i) + ":2:6";
    const auto id = up({"--wifi-enable", "1", "--aps", aps, "--ap-count", "40"});
    VSDK_WifiSettings s;
    // Entry 1 is on channel 0 and is skipped, but it keeps its place. Its slot still holds the
    // caller's text afterwards, later entries do not move up, and networkCount counts it.
    std::strcpy(s.networks[1].name, "before");
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getWIFIsettings(id, &s, &r)) << r.code;
    EXPECT_EQ(s.networkCount, 32);
    EXPECT_STREQ(s.networks[0].name, "first");
    EXPECT_EQ(s.networks[0].reserved, 1000);
    EXPECT_EQ(s.networks[0].signalLevel, 4);
    EXPECT_EQ(s.networks[0].channel, 1);
    EXPECT_STREQ(s.networks[0].netType, "Infra");
    EXPECT_STREQ(s.networks[0].encrypType, "AES");
    EXPECT_STREQ(s.networks[0].auth, "WPA2PSK");
    EXPECT_EQ(s.networks[31].channel, 6);
    EXPECT_STREQ(s.networks[1].name, "before");
    EXPECT_STREQ(s.networks[31].name, "n31");
    EXPECT_NE(journalText().find("getconfig 67 -1 4484 10000"), std::string::npos);
}

TEST_F(MorvikConfig, AFailingScanReachesTheCallerAs59) {
    // The settings record is read before the scan. When the scan fails the call fails with 59, yet
    // the settings are already in the caller's record. A direct scan gives the same code.
    const auto id = up({"--wifi-enable", "1", "--get-result", "67=-1"});
    VSDK_WifiSettings s;
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_getWIFIsettings(id, &s, &r));
    EXPECT_EQ(r.code, 59);
    EXPECT_STREQ(s.networkName, "home"); // the settings part is already filled
    EXPECT_FALSE(VSDK_wifiScan(id, &s, &r));
    EXPECT_EQ(r.code, 59);
}

// The write builds the Wi-Fi record from the caller's record alone: the device's
// own record is not read first.
TEST_F(MorvikConfig, WifiWriteSendsTheCallersRecordAndSetsTheWifiDhcpEntry) {
    // The Wi-Fi record goes out first, then the DHCP record is read and written. A failure in the
    // first step stops the second, and a DHCP record that cannot be read leaves the Wi-Fi write
    // already done. Both give 58.
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool ok;
        int code;
        int flag;
        size_t wifiWrites, reboots, dhcpWrites; // writes sent, whatever their answer
    } cases[] = {
        {"plain", {}, true, 0, 0, 1, 0, 1},
        {"the Wi-Fi record cannot be read", {"--get-result", "66=-1"}, true, 0, 0, 1, 0, 1},
        {"the Wi-Fi write asks for a reboot", {"--set-result", "66=-11401"}, true, 0, 1, 1, 1, 1},
        {"the DHCP write asks for a reboot", {"--set-result", "37=-11401"}, true, 0, 1, 1, 1, 1},
        {"the DHCP record cannot be read", {"--get-result", "37=-1"}, false, 58, 0, 1, 0, 0},
        {"the Wi-Fi write fails", {"--set-result", "66=-1"}, false, 58, 0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_WifiSettings s;
        s.enabled = true;
        s.dhcp = false;
        std::strcpy(s.networkName, "office");
        s.channel = 11;
        std::strcpy(s.netType, "Adhoc");
        std::strcpy(s.encrypType, "TKIP");
        std::strcpy(s.auth, "WPAPSK");
        s.keyType = 2;
        std::strcpy(s.password, "k3y");
        const uint8_t address[4] = {192, 168, 7, 9}, mask[4] = {255, 255, 255, 0},
                      gateway[4] = {192, 168, 7, 1};
        std::memcpy(s.address, address, 4);
        std::memcpy(s.mask, mask, 4);
        std::memcpy(s.gateway, gateway, 4);
        VSDK_Result r{};
        EXPECT_EQ(VSDK_setWIFIsettings(id, &s, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(reboots(), c.reboots);
        // Searching the whole journal works because up() removed it before this row, so a read
        // found here could come from this call alone.
        EXPECT_EQ(journalText().find("getconfig 66 "), std::string::npos) << "no read of the Wi-Fi record";
        const auto wifi = setRecords(66);
        ASSERT_EQ(wifi.size(), c.wifiWrites); // written before the DHCP step
        if (!wifi.empty()) {
            const std::vector<uint8_t> &w = wifi[0];
            auto text = [](const std::vector<uint8_t> &b, size_t at) {
                return std::string(reinterpret_cast<const char *>(b.data() + at));
            };
            ASSERT_EQ(w.size(), 284u);
            EXPECT_EQ(w[0], 1);
            EXPECT_EQ(text(w, 1), "office");
            // The name starts at 1 and the next field, the channel, is a word at 40. The bytes
            // from 37 to 39 between them must be zero and not leftovers from memory.
            EXPECT_EQ(std::vector<uint8_t>(w.begin() + 37, w.begin() + 40), std::vector<uint8_t>(3, 0));
            EXPECT_EQ(i32At(w, 40), 11);
            EXPECT_EQ(text(w, 44), "Adhoc");
            EXPECT_EQ(text(w, 76), "TKIP");
            EXPECT_EQ(text(w, 108), "WPAPSK");
            EXPECT_EQ(i32At(w, 140), 2);
            EXPECT_EQ(text(w, 144), "k3y");
            // The record ends with address, mask and gateway of four bytes each: 272 + 12 = 284.
            EXPECT_EQ(std::vector<uint8_t>(w.begin() + 272, w.end()),
                      (std::vector<uint8_t>{192, 168, 7, 9, 255, 255, 255, 0, 192, 168, 7, 1}));
        }
        const auto dhcp = setRecords(37);
        ASSERT_EQ(dhcp.size(), c.dhcpWrites);
        if (!dhcp.empty()) {
            // The switch of entry 2, at 2 * 33 = 66, is 0 because the caller asked for a fixed
            // address.
            EXPECT_EQ(dhcp[0][66], 0);
        }
    }
}

} // namespace

namespace {

// Reads text up to the first zero byte, so the field or something after it in the record must
// contain one.
std::string textAt(const std::vector<uint8_t> &b, size_t at) {
    return std::string(reinterpret_cast<const char *>(b.data() + at));
}

// ------------------------------------------------------------------ time

TEST_F(MorvikConfig, TimeSettingsReadTheFourRecords) {
    // Zones arrive as minutes and are turned into codes: -480 gives 27 and 300 gives 7, while 90
    // is in no entry and falls back to 14, the code for UTC. Server names become an index, and a
    // name that is not known gives 0.
    struct Case {
        std::vector<std::string> args;
        int32_t zone, server;
    } cases[] = {
        {{"--zone", "-480"}, 27, 1},
        {{"--zone", "90", "--ntp-server", "time.windows.com"}, 14, 2}, // no such zone: UTC
        {{"--zone", "300", "--ntp-server", "other.example"}, 7, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_TimeSettings t;
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_GetTimeAndTimeSettings(id, &t, &r)) << r.code;
        EXPECT_EQ(t.timeZone, c.zone);
        EXPECT_EQ(t.ntpServer, c.server);
        EXPECT_EQ(t.ntpEnabled, 1);
        EXPECT_EQ(t.daylightSaving, 0);
        EXPECT_EQ(t.deviceTime.year, 2026);
        EXPECT_EQ(t.deviceTime.day, 15);
        EXPECT_EQ(t.deviceTime.minute, 20);
        EXPECT_EQ(t.deviceTime.second, 30);
    }
}

TEST_F(MorvikConfig, TimeWriteSetsServerRuleZoneAndClockAndKeepsTheRest) {
    const auto id = up({});
    VSDK_TimeSettings t;
    t.daylightSaving = 1;
    // An unknown code is not refused. It is written as 0 minutes, so reading it back gives 14 and
    // not 99.
    t.timeZone = 99; // not a zone code: UTC
    t.ntpEnabled = 0;
    t.ntpServer = 2;
    t.deviceTime.year = 2027;
    t.deviceTime.month = 2;
    t.deviceTime.day = 3;
    t.deviceTime.hour = 4;
    t.deviceTime.minute = 5;
    t.deviceTime.second = 6;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_SetTimeAndTimeSettings(id, &t, &r)) << r.code;
    // One write is expected for each of the four records: 41 for the server, 18 for the daylight
    // rule, 165 for the zone and 45 for the clock. With at(0) a missing write throws and fails the
    // test instead of reading past the vector.
    const auto ntp = setRecords(41).at(0);
    EXPECT_EQ(ntp[0], 0);
    EXPECT_EQ(textAt(ntp, 4), "time.windows.com");
    EXPECT_EQ(ntp[100], 0x33);
    EXPECT_EQ(i32At(ntp, 208), 60);
    EXPECT_EQ(i32At(ntp, 212), 7);
    const auto loc = setRecords(18).at(0);
    EXPECT_EQ(i32At(loc, 0), 77);
    EXPECT_EQ(i32At(loc, 136), 1);
    // Start and end of daylight saving take six words each, so the end lies at 144 + 24 = 168.
    // Both begin with 2027, the year of the time being written.
    const int32_t start[6] = {2027, 3, 4, 2, 1, 15}, end[6] = {2027, 10, 4, 2, 1, 45};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(i32At(loc, 144 + 4 * i), start[i]) << i;
        EXPECT_EQ(i32At(loc, 168 + 4 * i), end[i]) << i;
    }
    const auto zone = setRecords(165).at(0);
    EXPECT_EQ(i32At(zone, 0), 0);
    EXPECT_EQ(zone[4], 0x55);
    const auto clock = setRecords(45).at(0);
    // Words 0 to 2 are the date and 4 to 6 the time of day. Words 3 and 7 hold 2 and 1, values the
    // test does not set in t.
    const int32_t want[8] = {2027, 2, 3, 2, 4, 5, 6, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i32At(clock, 4 * i), want[i]) << i;
    // The rule record is written with channel -1 but read with channel 0, so the two calls cannot
    // share one channel argument.
    EXPECT_NE(journalText().find("setconfig 18 -1 192 1000"), std::string::npos);
    EXPECT_NE(journalText().find("getconfig 18 0 192 1000"), std::string::npos);

    VSDK_TimeSettings back;
    // Read back through the other call, so the two directions of the server and zone tables are
    // checked against each other.
    ASSERT_TRUE(VSDK_GetTimeAndTimeSettings(id, &back, &r));
    EXPECT_EQ(back.ntpServer, 2);
    EXPECT_EQ(back.timeZone, 14);
    EXPECT_EQ(back.daylightSaving, 1);
}

TEST_F(MorvikConfig, TimeFailuresGive62AndABadServerIndexGives5) {
    // A failure in a read or in a later write gives 62. The server index has to be 0, 1 or 2; the
    // rows with 3 and -1 give 5.
    struct Case {
        std::vector<std::string> args;
        int ntpServer;
        int code;
        size_t clockWrites;
    } cases[] = {
        {{"--set-result", "165=-7"}, 0, 62, 0}, // the zone step
        {{"--set-result", "45=-7"}, 1, 62, 0},  // the clock step
        {{"--get-result", "41=-7"}, 1, 62, 0},  {{}, 3, 5, 0}, {{}, -1, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ntpServer);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_TimeSettings t;
        t.ntpServer = c.ntpServer;
        VSDK_Result r{};
        EXPECT_FALSE(VSDK_SetTimeAndTimeSettings(id, &t, &r));
        EXPECT_EQ(r.code, c.code);
        if (c.code == 5) {
            // The index is checked before the first write, so a bad one cannot leave the device
            // with half of the new settings.
            EXPECT_TRUE(bodiesOf(log, kSetConfig).empty());
        }
    }
}

// ------------------------------------------------------------------ records

TEST_F(MorvikConfig, RecordSettingsConvertEachChannelFromItsOwnRecord) {
    // Three channels with packet lengths of 60, 99 and 45 minutes. A length of 45 reads as option
    // 2 and 60 as option 3. The odd 99 stands between two valid ones to show that a channel does
    // not inherit its neighbour's option.
    const auto id = up({"--analog", "3", "--digital", "0", "--packet-lengths", "60,99,45"});
    VSDK_RecordSettings s;
    s.channels[0].recordMode = 42; // held already: kept
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getRecordSettings(id, &s, &r)) << r.code;
    ASSERT_EQ(s.channels.size(), 3u);
    EXPECT_EQ(s.channels[0].recordMode, 42);
    const auto &c1 = s.channels[1];
    EXPECT_TRUE(c1.preRecord);
    EXPECT_TRUE(c1.redundancy);
    EXPECT_EQ(c1.recordMode, 2);
    EXPECT_EQ(c1.recordOption, 0); // 99 minutes is no band; nothing of channel 0 carries over
    EXPECT_EQ(s.channels[2].recordOption, 2);
    ASSERT_EQ(c1.weekSchedule.size(), 7u);
    // Channel 1, day 0: masks (s + 1) % 8 for sections 0-3 = 1, 2, 3, 4.
    const auto &day = c1.weekSchedule.at(0);
    ASSERT_EQ(day.size(), 4u);
    // In a section mask, bit 0 is regular, bit 1 alarm and bit 2 motion. Section 0 has mask 1, so
    // regular alone; section 1 has 2, so alarm; section 3 has 4, so motion, and runs from 12:00 to
    // 15:59.
    EXPECT_EQ(day[0].regular, 1);
    EXPECT_EQ(day[0].alarm, 0);
    EXPECT_EQ(day[1].alarm, 1);
    EXPECT_EQ(day[3].motion, 1);
    EXPECT_EQ(day[3].regular, 0);
    EXPECT_EQ(day[3].start.hour, 12);
    EXPECT_EQ(day[3].end.hour, 15);
    EXPECT_EQ(day[3].end.minute, 59);
    // Channel 1, day 6, section 1: mask (1 + 6 + 1) % 8 = 0 reads as an empty slot.
    const auto &empty = c1.weekSchedule.at(6)[1];
    // One sum checks the whole slot: with mask 0 neither the flags nor the times of the section
    // are taken over.
    EXPECT_EQ(empty.regular + empty.motion + empty.alarm + empty.start.hour + empty.end.hour, 0);
}

TEST_F(MorvikConfig, RecordWriteChangesOwnedFieldsOnly) {
    const auto id = up({"--analog", "2", "--digital", "0"});
    VSDK_RecordSettings s;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getRecordSettings(id, &s, &r));
    auto &c0 = s.channels[0];
    c0.preRecord = true;
    c0.recordOption = 3;
    // The device has six sections a day and the list now has two, so sections 2 to 5 of this day
    // must go back as they were read.
    c0.weekSchedule[2].resize(2);
    c0.weekSchedule[2][0] = VSDK_ScheduleItem{};
    c0.weekSchedule[2][0].start.hour = 1; // no flag: only the mask is cleared
    c0.weekSchedule[2][1] = VSDK_ScheduleItem{};
    c0.weekSchedule[2][1].alarm = 1;
    c0.weekSchedule[2][1].motion = 1;
    c0.weekSchedule[2][1].start.hour = 9;
    c0.weekSchedule[2][1].end.hour = 17;
    c0.weekSchedule[2][1].end.minute = 30;
    ASSERT_TRUE(VSDK_setRecordSettings(id, &s, &r)) << r.code;
    const auto w = setRecords(23);
    ASSERT_EQ(w.size(), 2u);
    const auto &rec = w[0];
    // Pre-recording switched on is written as 10, and option 3 as 60 minutes at offset 8.
    EXPECT_EQ(i32At(rec, 0), 10);
    EXPECT_EQ(rec[5], 9); // kept bytes
    EXPECT_EQ(i32At(rec, 8), 60);
    // The masks start at 1192, six words a day, so day 2 starts 2 * 24 = 48 bytes further on.
    // Section 0 has no flag set and its mask becomes 0.
    EXPECT_EQ(i32At(rec, 1192 + 48), 0);
    EXPECT_EQ(i32At(rec, 16 + 336 + 4), 0); // section times as read
    // Alarm is 2 and motion is 4, so section 1 carries 6.
    EXPECT_EQ(i32At(rec, 1192 + 48 + 4), 6);
    // Sections start at 16 and take 28 bytes, so a day takes 6 * 28 = 168. Day 2 begins 336 bytes
    // in, and section 1 follows 28 bytes later. Seven days end at 16 + 7 * 168 = 1192, where the
    // masks begin.
    const size_t sec = 16 + 336 + 28;
    const int32_t times[7] = {1, 9, 0, 0, 17, 30, 0}; // the enable word as read
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(i32At(rec, sec + 4 * i), times[i]) << i;
    EXPECT_EQ(i32At(rec, 1192 + 48 + 8), (2 + 2 + 0) % 8); // a section beyond the list kept
    EXPECT_NE(journalText().find("setconfig 23 1 1360 10000"), std::string::npos);
}

TEST_F(MorvikConfig, RecordFailuresGive64AndAMissingChannelWritesNothing) {
    const auto id = up({"--analog", "2", "--digital", "0", "--set-result", "23=-4"});
    VSDK_RecordSettings s;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getRecordSettings(id, &s, &r));
    // With channel 1 missing the call fails before channel 0 is written, so the device is not left
    // half changed.
    s.channels.erase(1);
    EXPECT_FALSE(VSDK_setRecordSettings(id, &s, &r));
    EXPECT_EQ(r.code, 64);
    EXPECT_TRUE(setRecords(23).empty());
    // Indexing the map adds a default entry for channel 1. The list is complete again, and the
    // next call gets as far as the write, which the recorder refuses.
    s.channels[1];
    EXPECT_FALSE(VSDK_setRecordSettings(id, &s, &r)); // refused
    EXPECT_EQ(r.code, 64);
    // From here on the reads fail as well, and a failed read gives the same 64 as a failed write.
    std::ofstream(control, std::ios::app) << "fail.11 -10002\n";
    VSDK_RecordSettings none;
    EXPECT_FALSE(VSDK_getRecordSettings(id, &none, &r));
    EXPECT_EQ(r.code, 64);
}

// ------------------------------------------------------------------ operating mode

TEST_F(MorvikConfig, OperatingModesListOnlyUsedFormatsInOrder) {
    const auto id = up({});
    VSDK_OperatingModeSettings m;
    // Five old entries are in the list. The read replaces them, so two remain, the number of modes
    // the device reports.
    m.modes.resize(5);
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getOperatingModeSettings(id, &m, &r)) << r.code;
    EXPECT_EQ(m.modeCount, 2);
    EXPECT_EQ(m.currentMode, 1);
    ASSERT_EQ(m.modes.size(), 2u);
    EXPECT_EQ(m.modes[0].maxPlayChannel, 8);
    // Unused formats are left out, so an entry's position is not its format number. The second
    // entry is format 3 here, and callers must look at the format field.
    ASSERT_EQ(m.modes[0].formats.size(), 2u);
    EXPECT_EQ(m.modes[0].formats[0].format, 0);
    EXPECT_EQ(m.modes[0].formats[0].ipChannels, 4);
    EXPECT_EQ(m.modes[0].formats[1].format, 3);
    EXPECT_EQ(m.modes[0].formats[1].analogChannels, 2);
    ASSERT_EQ(m.modes[1].formats.size(), 2u);
    EXPECT_EQ(m.modes[1].formats[0].format, 10);
    EXPECT_EQ(m.modes[1].formats[1].format, 18);
    EXPECT_EQ(m.modes[1].formats[1].analogChannels, 1);
}

TEST_F(MorvikConfig, OperatingModeWriteAnswers) {
    // The last number is how many records were sent. A result of -11401 returns true but still
    // carries 55 and -11401, so a caller can tell that a restart is due. A failed read stops the
    // call before any write.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int code, subcode;
        size_t writes;
    } cases[] = {
        {{}, true, 0, 0, 1},
        {{"--set-result", "103=-11401"}, true, 55, -11401, 1},
        {{"--set-result", "103=-9"}, false, 65, -9, 1},
        {{"--get-result", "103=-9"}, false, 65, -9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_OperatingModeSettings m;
        m.currentMode = 3;
        VSDK_Result r{};
        EXPECT_EQ(VSDK_setOperatingModeSettings(id, &m, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.subcode, c.subcode);
        const auto w = setRecords(103);
        ASSERT_EQ(w.size(), c.writes);
        if (!w.empty()) {
            EXPECT_EQ(i32At(w[0], 0), 5);
            // The chosen mode is one word at offset 2052 of the record, which is read first and
            // sent back whole.
            EXPECT_EQ(i32At(w[0], 2052), 3);
        }
        // The backend does not restart the device itself here, unlike after an address change;
        // that is left to the caller.
        EXPECT_EQ(reboots(), 0u);
    }
}

// ------------------------------------------------------------------ motion

TEST_F(MorvikConfig, MotionReadsBothRegionForms) {
    // The two rows give the region in different forms. The first reads as 7 rows and 7 columns
    // with a schedule. The second reads as 32 rows, takes its 22 columns from the grid argument,
    // and has no schedule.
    struct Case {
        std::vector<std::string> args;
        int32_t rows, columns;
        bool schedule;
    } cases[] = {
        {{"--region0", "127"}, 7, 7, true},
        {{"--region0", "65536", "--grid", "0:22"}, 32, 22, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        TearDown();
        SetUp();
        auto args = c.args;
        args.insert(args.end(), {"--analog", "2", "--digital", "0"});
        const auto id = up(args);
        VSDK_MotionSettings m;
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_getVideoMotionSettings(id, &m, &r)) << r.code;
        ASSERT_EQ(m.channels.size(), 2u);
        // The second channel is looked at, so a read that filled each entry from channel 0's
        // record would not pass by chance.
        const auto &c1 = m.channels[1];
        EXPECT_EQ(c1.regionRows, c.rows);
        EXPECT_EQ(c1.regionColumns, c.columns);
        EXPECT_EQ(c1.alarmSchedule, c.schedule);
        EXPECT_TRUE(c1.motionEnabled);
        EXPECT_EQ(c1.sensitivity, 3);
        EXPECT_TRUE(c1.regionEnabled);
        EXPECT_EQ(c1.regionMasks[1], 0x1001u);
        EXPECT_EQ(c1.regionMasks[32], 0u); // not the record mask after the region
        // The client's array has 64 rows and the device's record 32. The upper half must stay
        // zero.
        EXPECT_EQ(c1.regionMasks[63], 0u);
        ASSERT_EQ(c1.ptzLinks.size(), 2u);
        EXPECT_EQ(c1.ptzLinks[1].ptzValue, 101);
        EXPECT_EQ(c1.recordChannels[1], 0xEE);
        EXPECT_EQ(c1.recordChannels[2], 0);
        ASSERT_EQ(c1.schedulePeriods.size(), 7u);
        // Day d starts at hour d in the recorder's data, so day 3 gives 3, which shows that the
        // days are not shifted.
        EXPECT_EQ(c1.schedulePeriods[3].start.hour, 3);
        EXPECT_EQ(c1.schedulePeriods[3].end.minute, 30);
        EXPECT_EQ(c1.schedulePeriods[3].alarm, 1);
        EXPECT_EQ(c1.schedulePeriods[3].regular, 0);
    }
}

TEST_F(MorvikConfig, MotionWriteChangesEachChannelsRecord) {
    const auto id = up({"--analog", "2", "--digital", "0"});
    VSDK_MotionSettings m;
    VSDK_Result r{};
    // The settings are read first and then changed, so whatever the test does not touch holds the
    // device's values and can be compared after the write.
    ASSERT_TRUE(VSDK_getVideoMotionSettings(id, &m, &r));
    auto &c0 = m.channels[0];
    c0.motionEnabled = true;
    c0.sensitivity = 0;
    c0.regionRows = 2;
    // A mask has 64 bits for the client and 32 for the device. The upper part is dropped, so
    // 0xF00000003 is written as 3.
    c0.regionMasks[0] = 0xF00000003ull;
    c0.regionMasks[1] = 5;
    c0.regionMasks[2] = 9; // beyond the rows: kept
    c0.activePTZSettings = false;
    // The new PTZ links are not sent: the record at 792 still holds the 100 that was read.
    c0.ptzLinks = {{3, 3}, {3, 3}};
    c0.recordChannels[0] = 1;
    c0.sendEmailEnable = true;
    // One day is left in the list, so day 0 is written and days 1 to 6 stay as the device had
    // them.
    c0.schedulePeriods.resize(1);
    c0.schedulePeriods[0].start.hour = 6;
    ASSERT_TRUE(VSDK_setVideoMotionSettings(id, &m, &r)) << r.code;
    const auto w = setRecords(24);
    ASSERT_EQ(w.size(), 2u);
    const auto &rec = w[0];
    ASSERT_EQ(rec.size(), 2696u);
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(i32At(rec, 4), 1);
    EXPECT_EQ(i32At(rec, 8), 3);
    EXPECT_EQ(i32At(rec, 12), 5);
    // The region masks start at 8 with four bytes a row, so row 2 is at 16. With regionRows at 2
    // the loop stops after row 1. All 32 rows end at 8 + 128 = 136, where the list of channels to
    // record begins.
    EXPECT_EQ(i32At(rec, 16), 0x1002);
    EXPECT_EQ(rec[136], 1);
    EXPECT_EQ(rec[138], 0xEE);
    EXPECT_EQ(i32At(rec, 792), 100); // PTZ links as read
    EXPECT_EQ(rec[2480], 0);
    EXPECT_EQ(rec[2482], 1);
    EXPECT_EQ(i32At(rec, 1300), 1);
    EXPECT_EQ(i32At(rec, 1304), 6);
    // A day takes 168 bytes, so day 1 begins at 1300 + 168 and its start hour is one word further.
    // It still holds 1, the device's value.
    EXPECT_EQ(i32At(rec, 1300 + 168 + 4), 1); // days beyond the list kept
    EXPECT_NE(journalText().find("setconfig 24 1 2696 5000"), std::string::npos);
}

TEST_F(MorvikConfig, MotionFailuresGive66AndNeverWriteAfterAFailedRead) {
    const auto id = up({"--analog", "2", "--digital", "0"});
    VSDK_MotionSettings m;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getVideoMotionSettings(id, &m, &r));
    VSDK_MotionSettings shortList;
    // One entry for a recorder with two channels: the call is refused as a whole, and channel 0 is
    // not written either.
    shortList.channels.resize(1);
    EXPECT_FALSE(VSDK_setVideoMotionSettings(id, &shortList, &r));
    EXPECT_EQ(r.code, 66);
    std::ofstream(control, std::ios::app) << "fail.11 -10002\n";
    // Each channel's record is read before it is changed. Writing after a failed read would send a
    // record whose other fields did not come from the device.
    EXPECT_FALSE(VSDK_setVideoMotionSettings(id, &m, &r));
    EXPECT_EQ(r.code, 66);
    VSDK_MotionSettings none;
    EXPECT_FALSE(VSDK_getVideoMotionSettings(id, &none, &r));
    EXPECT_EQ(r.code, 66);
    // Checked once at the end, for the short list and for the failed read together.
    EXPECT_TRUE(setRecords(24).empty());
}

TEST_F(MorvikConfig, MotionWriteRefusalGives66WithItsResult) {
    const auto id = up({"--analog", "2", "--digital", "0", "--set-result", "24=-6"});
    VSDK_MotionSettings m;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getVideoMotionSettings(id, &m, &r));
    EXPECT_FALSE(VSDK_setVideoMotionSettings(id, &m, &r));
    EXPECT_EQ(r.code, 66);
    // The library's result reaches the caller as subcode, while 66 covers reads and writes of the
    // motion settings alike.
    EXPECT_EQ(r.subcode, -6);
}

TEST(MorvikTimeZones, CodesAndMinutesMapBothWays) {
    EXPECT_EQ(MorvikInterface::timeZoneMinutes(0), 720);
    EXPECT_EQ(MorvikInterface::timeZoneMinutes(23), -345);
    EXPECT_EQ(MorvikInterface::timeZoneMinutes(33), -780);
    // Codes run from 0 to 33. One past the end gives 0 minutes, the same as UTC, and does not read
    // beyond the table.
    EXPECT_EQ(MorvikInterface::timeZoneMinutes(34), 0);
    // Each code must come back from its own minutes, which also proves that no two codes share the
    // same number of minutes.
    for (int code = 0; code <= 33; ++code)
        EXPECT_EQ(MorvikInterface::timeZoneCode(MorvikInterface::timeZoneMinutes(code)), code);
    // One minute belongs to no zone, so the answer is 14, the code whose minutes are 0.
    EXPECT_EQ(MorvikInterface::timeZoneCode(1), 14);
}

} // namespace

namespace {

// ------------------------------------------------------------------ channel titles

TEST_F(MorvikConfig, ChannelTitlesReadAndWriteTheChannelsSlotsOnly) {
    // Three analog channels and one IP channel make four titles. The caller's nine entries are
    // replaced by exactly those.
    const auto id = up({"--analog", "3", "--digital", "1"});
    std::vector<VSDK_ChannelInfo> names(9);
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getChannelsInfo(id, &names, &r)) << r.code;
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].name, "Gate");
    EXPECT_EQ(names[3].name, "Dock");
    names[1].name = std::string(70, 'x');
    names[3].name = "Back";
    ASSERT_TRUE(VSDK_setChannelsInfo(id, &names, &r)) << r.code;
    const auto w = setRecords(31).at(0);
    ASSERT_EQ(w.size(), 4096u);
    // A title slot has 64 bytes, so channel 1 starts at 64 and channel 3 at 192. The 70 characters
    // are cut to 63, which leaves a byte for the terminator.
    EXPECT_EQ(textAt(w, 64), std::string(63, 'x'));
    EXPECT_EQ(textAt(w, 192), "Back");
    EXPECT_EQ(textAt(w, 256), "Roof"); // beyond the channels: the device's
    // The last of the 64 slots, 64 * 64 = 4096 being the whole record. It belongs to no channel
    // and goes back unchanged.
    EXPECT_EQ(textAt(w, 64 * 63), "spare");
    names.resize(3);
    EXPECT_FALSE(VSDK_setChannelsInfo(id, &names, &r)); // a channel without its name
    EXPECT_EQ(r.code, 22);
    // The count has not moved from the earlier write, so the list that was one name short was
    // refused before anything was sent.
    EXPECT_EQ(setRecords(31).size(), 1u);
}

TEST_F(MorvikConfig, ChannelTitleAnswers) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int code, flag;
    } cases[] = {
        {{"--set-result", "31=-11401"}, true, 0, 0},
        {{"--set-result", "31=-3"}, false, 22, 0},
        {{"--get-result", "31=-3"}, false, 22, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        std::vector<VSDK_ChannelInfo> names(6);
        VSDK_Result r{};
        EXPECT_EQ(VSDK_setChannelsInfo(id, &names, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(reboots(), 0u);
    }
}

// ------------------------------------------------------------------ log

TEST_F(MorvikConfig, LogsStopAtTheFirstEmptyDataAndAlarmsOnlySendsType4) {
    const auto id = up({});
    VSDK_LogQuery q;
    q.alarmsOnly = 1;
    q.start.year = 2026;
    q.start.month = 11;
    q.start.day = 1;
    q.end.year = 2026;
    q.end.month = 11;
    q.end.day = 30;
    q.end.hour = 23;
    // Three entries are there beforehand and are replaced by the two read from the device.
    VSDK_LogList logs(3);
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getLogs(id, &q, &logs, &r)) << r.code;
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].type, "System");
    EXPECT_EQ(logs[0].userName, "admin");
    EXPECT_EQ(logs[0].info, "Reboot");
    EXPECT_EQ(logs[1].time.day, 21);
    EXPECT_EQ(logs[1].time.minute, 31);
    nlohmann::json sent;
    // The loop keeps the last query in the log, so sent describes the most recent call.
    for (const auto &e : deviceLog(log))
        if (e.value("type", nlohmann::json()) == "logquery")
            sent = e;
    EXPECT_EQ(sent["kind"], 4);
    // A time is sent as eight words, with the hour in the fifth place, as the 23 in the end time
    // shows.
    EXPECT_EQ(sent["begin"], nlohmann::json({2026, 11, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent["end"], nlohmann::json({2026, 11, 30, 0, 23, 0, 0, 0}));

    // The failure is added after the good query, so the same login and query now give 60 with the
    // library's error as subcode.
    std::ofstream(control, std::ios::app) << "fail.14 -10005\n";
    EXPECT_FALSE(VSDK_getLogs(id, &q, &logs, &r));
    EXPECT_EQ(r.code, 60);
    EXPECT_EQ(r.subcode, -10005);
}

TEST_F(MorvikConfig, LogsWithoutAResultRecordMakeNoCall) {
    up({});
    VSDK_LogQuery q;
    VSDK_LogList logs(1);
    // A separate backend that has not logged in is enough, because the missing result record ends
    // the call before the library is reached.
    MorvikInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Morvik));
    EXPECT_FALSE(backend.getLogs(&q, &logs, nullptr));
    EXPECT_EQ(logs.size(), 1u);
    // The recorder is up and the journal is being kept, so its silence shows that no log query was
    // made. The caller's list keeps its one entry as well.
    EXPECT_EQ(journalText().find("log "), std::string::npos);
}

// ------------------------------------------------------------------ IP channels

TEST_F(MorvikConfig, DigitalChannelsReadTheDecoderInUseAndTheStatusTexts) {
    // The text for a channel starts with the decoder entry in use, and channels are separated by
    // semicolons. Entry 2 is read with its fields. Entry 33 is past the 32 the record holds, so
    // the channel counts as switched off instead of reading beyond it.
    struct Case {
        std::string remote;
        bool enabled;
    } cases[] = {{"2:bob:pw1:10.0.0.7:80:1:cam1:5;0", true}, {"33;0", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.remote);
        TearDown();
        SetUp();
        const auto id = up({"--remote", c.remote});
        VSDK_DigitalChannelDecorderConfig cfg;
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_getDigitalChannelSettings(id, &cfg, &r)) << r.code;
        // IP channels are numbered after the analog ones, so with four analog channels the offset
        // is 4.
        EXPECT_EQ(cfg.channelOffset, 4);
        ASSERT_EQ(cfg.channels.size(), 2u);
        const auto &e = cfg.channels[0];
        EXPECT_EQ(e.enable, c.enabled ? 1 : 0);
        if (c.enabled) {
            EXPECT_EQ(e.userName, "bob");
            EXPECT_EQ(e.password, "pw1");
            EXPECT_EQ(std::vector<uint8_t>(e.ipAddress, e.ipAddress + 4),
                      (std::vector<uint8_t>{10, 0, 0, 7}));
            EXPECT_EQ(e.port, 80);
            EXPECT_EQ(e.protocol, 1);
            EXPECT_EQ(e.configName, "cam1");
            EXPECT_EQ(e.streamType, 5);
        } else { // past the 32 decoder entries: none in use
            EXPECT_EQ(e.userName, "");
            EXPECT_EQ(e.port, 0);
        }
        EXPECT_EQ(e.status, 0);
        const auto &off = cfg.channels[1]; // a fresh entry, nothing of channel 0
        EXPECT_EQ(off.enable, 0);
        EXPECT_EQ(off.userName, "");
        EXPECT_EQ(off.port, 0);
        EXPECT_EQ(off.channel, 1);
        EXPECT_EQ(off.status, 2); // "connected" is not "Connected"
    }
}

TEST_F(MorvikConfig, DigitalChannelWritesAndTheirAnswers) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int code, flag;
    } cases[] = {
        {{}, true, 0, 0},
        {{"--set-result", "79=-11401"}, true, 0, 1},
        {{"--set-result", "79=-8"}, false, 63, 0},
    };
    for (const auto &c : cases) {
        // The sum names the row in a failure message: 0, 1 and 63 for the three rows.
        SCOPED_TRACE(c.code + c.flag);
        TearDown();
        SetUp();
        const auto id = up(c.args);
        VSDK_DigitalChannelDecorderConfig cfg;
        cfg.channels.resize(2);
        auto &e = cfg.channels[0];
        e.enable = 1;
        e.userName = "ann";
        // Longer than its field. The user name starts at 21 and the password at 85, 64 bytes
        // later; the address follows at 149. So 63 characters and a terminator are the most that
        // fit.
        e.password = std::string(80, 'p');
        const uint8_t ip[4] = {192, 168, 7, 9};
        std::memcpy(e.ipAddress, ip, 4);
        e.port = 554;
        e.protocol = 1;
        e.configName = "door";
        e.streamType = 3;
        cfg.channels[1].userName = "ignored"; // switched off: an all-zero record
        VSDK_Result r{};
        EXPECT_EQ(VSDK_setDigitalChannelSettings(id, &cfg, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.flag, c.flag);
        const auto w = setRecords(79);
        // There is one write per channel, in order. A refusal of the first ends the call, so the
        // second channel is not sent.
        ASSERT_EQ(w.size(), c.ok ? 2u : 1u);
        const auto &rec = w[0];
        ASSERT_EQ(rec.size(), 19356u);
        EXPECT_EQ(rec[0], 1);
        EXPECT_EQ(i32At(rec, 8), 10);
        EXPECT_EQ(i32At(rec, 12), 1);
        EXPECT_EQ(rec[16], 1);
        EXPECT_EQ(i32At(rec, 19348), 1);
        EXPECT_EQ(rec[20], 1);
        EXPECT_EQ(textAt(rec, 21), "ann");
        EXPECT_EQ(textAt(rec, 85), std::string(63, 'p'));
        // The client holds the address as four bytes, while the record wants it as dotted text.
        EXPECT_EQ(textAt(rec, 149), "192.168.7.9");
        EXPECT_EQ(i32At(rec, 280), 554);
        EXPECT_EQ(i32At(rec, 292), 10);
        EXPECT_EQ(textAt(rec, 296), "door");
        EXPECT_EQ(i32At(rec, 360), 1);
        EXPECT_EQ(i32At(rec, 364), 3);
        if (c.ok) {
            // A channel that is switched off is sent as zeros throughout, so the user name given
            // for it does not reach the device.
            EXPECT_TRUE(std::all_of(w[1].begin(), w[1].end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST_F(MorvikConfig, CameraSearchRunsBothKinds) {
    const auto id = up({});
    VSDK_DigitalChannelSearch found;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_digitChannelConfig_SearchDevice(id, &found, &r)) << r.code;
    // The two searches share one list. The last device has protocol 1 and the first protocol 0, so
    // the results of the second search are added to those of the first and do not replace them.
    ASSERT_EQ(found.devices.size(), 3u);
    EXPECT_EQ(found.devices[0].name, "camA");
    EXPECT_EQ(found.devices[1].ipAddress[3], 22);
    EXPECT_EQ(found.devices[1].port, 8001);
    EXPECT_EQ(found.devices[1].subnetMask[0], 255);
    EXPECT_EQ(found.devices[1].macAddress, "00:aa:bb:cc:dd:01");
    EXPECT_EQ(found.devices[0].protocol, 0);
    EXPECT_EQ(found.devices[2].protocol, 1);
    EXPECT_EQ(found.devices[2].name, "camC");
    EXPECT_NE(journalText().find("searchdevice 1 10000"), std::string::npos);

    std::ofstream(control, std::ios::app) << "fail.87 -10005\n";
    VSDK_DigitalChannelSearch none;
    EXPECT_FALSE(VSDK_digitChannelConfig_SearchDevice(id, &none, &r));
    EXPECT_EQ(r.code, 63);
}

TEST_F(MorvikConfig, DigitalChannelReadFailuresGive63) {
    // The channel settings and their state come from two records, 79 and 102. Failing either one
    // fails the whole read.
    for (const char *arg : {"79=-1", "102=-1"}) {
        SCOPED_TRACE(arg);
        TearDown();
        SetUp();
        const auto id = up({"--get-result", arg});
        VSDK_DigitalChannelDecorderConfig cfg;
        VSDK_Result r{};
        EXPECT_FALSE(VSDK_getDigitalChannelSettings(id, &cfg, &r));
        EXPECT_EQ(r.code, 63);
    }
}

// ------------------------------------------------------------------ video options

TEST_F(MorvikConfig, VideoOptionsAnswerTheNamedOptions) {
    const auto id = up({"--daynight", "7"});
    const std::string all =
        R"(["AutoIris","BLCMode","PictureFlip","PictureMirror","DayNightMode","SwapIR","Zoom",3])";
    const auto j = nlohmann::json::parse(VSDK_getVideoOptions(id, 2, all));
    // Eight names are asked for and six answered: Zoom is no known option, and the number 3 is not
    // a name. Both are passed over without failing the request.
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j["BLCMode"]["value"], true);
    EXPECT_EQ(j["AutoIris"]["value"], false);
    EXPECT_EQ(j["PictureMirror"]["value"], true);
    EXPECT_EQ(j["SwapIR"]["value"], true);
    // An id is the device's word plus one, so 7 becomes 8. No name belongs to it, and it is
    // reported as unknown instead of being left out.
    EXPECT_EQ(j["DayNightMode"]["value"], nlohmann::json({{"name", "unknown"}, {"id", 8}}));
    ASSERT_EQ(j["DayNightMode"]["availableValues"].size(), 6u);
    EXPECT_EQ(j["DayNightMode"]["availableValues"][3],
              nlohmann::json({{"name", "Smart Detection"}, {"id", 4}}));
    EXPECT_EQ(nlohmann::json::parse(VSDK_getVideoOptions(id, 0, R"(["SwapIR","nope"])")).size(), 1u);
    // Channels run from 0 to 63, so 64 and -1 are outside. An object in place of a list and text
    // that is not JSON get the same empty answer, and a caller can parse the result in each case.
    for (const auto &[channel, text] :
         std::vector<std::pair<int, std::string>>{{64, all}, {-1, all}, {0, "{\"a\":1}"}, {0, "not json"}})
        EXPECT_EQ(VSDK_getVideoOptions(id, channel, text), "{}") << channel << text;
}

TEST_F(MorvikConfig, VideoOptionsWriteTheChannelsRecordOnly) {
    const auto id = up({});
    // The option X is not known and is ignored; the other three are still written.
    ASSERT_TRUE(VSDK_setVideoOptions(
        id, 3,
        R"({"DayNightMode":{"value":"Starlight"},"PictureFlip":{"value":true},"BLCMode":{"value":false},"X":1})"));
    const auto w = setRecords(94);
    ASSERT_EQ(w.size(), 1u);
    ASSERT_EQ(w[0].size(), 5376u);
    // Each channel has 84 bytes, so channel 3 begins at 252. The record covers 64 channels, 64 *
    // 84 = 5376, and is sent whole.
    const size_t at = 84 * 3;
    EXPECT_EQ(i32At(w[0], at + 4), 4);
    EXPECT_EQ(i32At(w[0], at + 40), 1);
    EXPECT_EQ(i32At(w[0], at + 16), 0);
    EXPECT_EQ(i32At(w[0], at + 0), 0x2A);
    EXPECT_EQ(i32At(w[0], 84 * 2 + 40), 0); // another channel as read
    EXPECT_EQ(i32At(w[0], 84 * 2 + 16), 1);
    const auto j = nlohmann::json::parse(VSDK_getVideoOptions(id, 3, R"(["DayNightMode"])"));
    EXPECT_EQ(j["DayNightMode"]["value"]["name"], "Starlight");
    // An unknown day-and-night name leaves the word as it was.
    ASSERT_TRUE(VSDK_setVideoOptions(id, 3, R"({"DayNightMode":{"value":"Dusk"}})"));
    // The second write did go out, since at(1) finds it. It carries the 4 from the Starlight
    // write, so an unknown name changes nothing and is not an error.
    EXPECT_EQ(i32At(setRecords(94).at(1), at + 4), 4);
}

TEST_F(MorvikConfig, VideoOptionsOfTheWrongShapeWriteNothing) {
    const auto id = up({});
    for (const auto &[channel, text] :
         std::vector<std::pair<int, std::string>>{{64, R"({"SwapIR":{"value":true}})"},
                                                  {-1, R"({"SwapIR":{"value":true}})"},
                                                  {0, R"(["SwapIR"])"},
                                                  {0, R"({"SwapIR":{"value":"yes"}})"},
                                                  {0, R"({"DayNightMode":{"value":2}})"},
                                                  {0, R"({"SwapIR":true})"},
                                                  {0, "{"}})
        EXPECT_FALSE(VSDK_setVideoOptions(id, channel, text)) << channel << text;
    // Seven bad requests and no write: the channel, the JSON and the type of each value are
    // checked before a record is sent.
    EXPECT_TRUE(setRecords(94).empty());
    // The failing read needs a recorder started with other arguments, so the fixture is set up
    // anew.
    TearDown();
    SetUp();
    const auto id2 = up({"--get-result", "94=-1"});
    EXPECT_FALSE(
        VSDK_setVideoOptions(id2, 0, R"({"SwapIR":{"value":true}})")); // a failed read writes nothing
    EXPECT_TRUE(setRecords(94).empty());
    // A read of the options has no codes to report with, so a device failure looks like an empty
    // answer.
    EXPECT_EQ(VSDK_getVideoOptions(id2, 0, R"(["SwapIR"])"), "{}");
}

} // namespace
