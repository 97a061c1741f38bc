// Accounts, device operations and the list abilities through the exports against the
// fake device: the account read cut to its record, the account changes and operations
// judged by the device from their tables, and the list records the abilities give.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "OptrinetAPI.h"
#include "core/util/library_log.h"
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "logged_in_test.h"
#include "made_locale.h"

namespace {

using namespace optrinettest;

// The record is fixed-size: a count and 128 rights of 32 bytes, a count and 50 groups, a count and
// 60 users. So groups start at 4 + 128 * 32 + 4 = 4104, users at 4104 + 50 * 4164 + 4 = 212308,
// and the whole is 212308 + 60 * 4232 = 466228 bytes.
constexpr int32_t kAccountsSize = 466228;
// A group is its rights count, memo, name and 128 rights: 4 + 32 + 32 + 4096 = 4164. A user is the
// count, 128 rights, then group, memo, name and password of 32 bytes each, and four bytes of
// flags: 4 + 4096 + 128 + 4 = 4232.
constexpr size_t kGroupsAt = 4104, kGroupSize = 4164, kUsersAt = 212308, kUserSize = 4232;

// Copies the bytes rather than casting the pointer, so any offset works whatever its alignment.
// There is no bounds check: at + 4 must lie within the buffer.
int32_t IntAt(const std::vector<uint8_t> &b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Stops at the first zero or at width, whichever comes first, so a field filled to its last byte
// does not run into the next one. A width larger than the field would hide a missing terminator.
std::string TextAt(const std::vector<uint8_t> &b, size_t at, size_t width = 32) {
    const char *p = reinterpret_cast<const char *>(b.data() + at);
    return std::string(p, strnlen(p, width));
}
// Writes no terminator and does not check the field's width. Callers start from a zeroed record,
// whose next byte then ends the text, and must pass text that fits.
void PutText(std::vector<uint8_t> &b, size_t at, const std::string &text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}

// Fixture for a logged-in handle and the fake device behind it. Tests prepare the device with text
// commands, call an export, then ask the device what it received, so both ends of a call are
// checked.
class AccountsOpsTest : public LoggedInTest {
protected:
    // The two waits are kept far apart so that the time an operation takes on a silent device
    // shows which of them it used.
    void ShortenWaits() override {
        OptrinetSettings().operationWaitMs = 300;
        OptrinetSettings().storageWaitMs = 1500;
    }
    void SetUp() override {
        // The local code page is UTF-8 here, so texts must arrive unchanged.
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        // setlocale may overwrite the string it returned earlier, so the old name is copied into
        // previous_ before this call.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        const auto keep = [this](const std::string &line) {
            std::lock_guard<std::mutex> lock(linesLock_);
            lines_ += line;
        };
        // Installed before the login in the base SetUp, so whatever is logged there is searched
        // for passwords too.
        OptrinetLog::SetCapture(keep);
        LoggedInTest::SetUp();
    }
    void TearDown() override {
        // The capture refers to this fixture, so it is taken away before the fixture goes, but
        // only after the base has finished and can log nothing more through it.
        LoggedInTest::TearDown();
        OptrinetLog::SetCapture({});
        std::setlocale(LC_CTYPE, previous_.c_str());
    }
    // Turns the export's success value 1 into 0 and passes other results through, so tests compare
    // with 0 for success and with the negative code for a failure. The buffer's own size is what
    // the export is told, which lets a test offer a wrong size.
    int32_t Get(int32_t command, int32_t channel, std::vector<uint8_t> &buffer, uint32_t *returned,
                int32_t waitMs = 3000) {
        const int32_t r = Optrinet_GetDevConfig(handle, command, channel, buffer.data(),
                                                int32_t(buffer.size()), returned, waitMs);
        return r == 1 ? 0 : r;
    }
    // Sends on channel -1 and maps 1 to 0 as Get does. The vector's length goes out as the record
    // size, so a vector one byte short is enough to test a refusal.
    int32_t Set(int32_t command, const std::vector<uint8_t> &data, int32_t waitMs = 3000) {
        const int32_t r =
            Optrinet_SetDevConfig(handle, command, -1, data.data(), int32_t(data.size()), waitMs);
        return r == 1 ? 0 : r;
    }
    // The JSON text of the last account set or operation the device judged, with its
    // problems ("-" when none) and id.
    Json::Value LastAccountSet(std::string *problems, int *id) {
        // The answer's fields used here are the problems at 1, the message id at 2 and the JSON in
        // hex at 3. at() throws on a shorter answer, which fails the test instead of reading past
        // the end.
        const auto r = device.Ok("accountset");
        *problems = r.at(1);
        *id = std::stoi(r.at(2));
        Json::Value doc;
        Json::Reader().parse(Unhex(r.at(3)), doc, true);
        return doc;
    }
    Json::Value LastSet() {
        // This answer differs from the account one: the JSON is in field 4, and field 1 must be
        // "-". Field 0 is what a test compares to see whether another set has arrived.
        const auto r = device.Ok("sets");
        EXPECT_EQ(r.at(1), "-");
        Json::Value doc;
        Json::Reader().parse(Unhex(r.at(4)), doc, true);
        return doc;
    }

    // No password, nor its fold, reaches a debugger or trace line.
    void ExpectNotLogged(const std::vector<std::string> &secrets) {
        std::lock_guard<std::mutex> lock(linesLock_);
        // Looks through all text captured since SetUp, so one call at the end of a test covers the
        // login and every call before it.
        for (const std::string &secret : secrets)
            EXPECT_EQ(lines_.find(secret), std::string::npos) << secret;
    }

    std::string previous_;
    // Guards lines_, which the log capture appends to and ExpectNotLogged reads.
    std::mutex linesLock_;
    std::string lines_;
};

TEST_F(AccountsOpsTest, AccountReadIsCutToTheRecord) {
    // The device's names: stem and number padded with "x" to a length, as stored (31).
    auto name = [](const char *stem, int i, size_t length) {
        // With stem "right", number 2 and length 40, "right2" gets 34 "x" and is then cut to 31
        // characters, which leaves the last byte of a 32-byte field for the zero. Length 0 adds no
        // padding.
        std::string n = stem + std::to_string(i);
        if (n.size() < length)
            n.append(length - n.size(), 'x');
        return n.substr(0, 31);
    };
    // The numbers are what the record must hold, not what the device has. In the second case 130
    // rights, 55 groups and 70 users come back as 128, 50 and 60, and each account's 130 rights as
    // 128; the third case cuts 40-character names.
    struct Case {
        const char *lists; // rights groups users [rights per account [name length]]
        int32_t rights, groups, users, ownRights;
        size_t length;
    } cases[] = {
        {"10 3 5 2", 10, 3, 5, 2, 0},
        {"130 55 70 130", 128, 50, 60, 128, 0},
        {"3 1 2 2 40", 3, 1, 2, 2, 40},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.lists);
        device.Ok(std::string("accounts ") + k.lists);
        // Filled with 0xEE so that a byte the read leaves alone is not mistaken for a zero it
        // wrote.
        std::vector<uint8_t> record(kAccountsSize, 0xEE);
        uint32_t returned = 0;
        ASSERT_EQ(Get(21, -1, record, &returned), 0);
        EXPECT_EQ(returned, uint32_t(kAccountsSize));
        EXPECT_EQ(IntAt(record, 0), k.rights);
        EXPECT_EQ(IntAt(record, 4100), k.groups);
        EXPECT_EQ(IntAt(record, 212304), k.users);
        // The last kept entry is checked because it shows both the slot width and the cut: with 10
        // rights it is "right9" at 4 + 9 * 32 = 292.
        EXPECT_EQ(TextAt(record, 4 + size_t(k.rights - 1) * 32), name("right", k.rights - 1, k.length));
        const size_t lastGroup = kGroupsAt + size_t(k.groups - 1) * kGroupSize;
        EXPECT_EQ(IntAt(record, lastGroup), k.ownRights);
        EXPECT_EQ(TextAt(record, lastGroup + 4), "memo " + std::to_string(k.groups - 1));
        EXPECT_EQ(TextAt(record, lastGroup + 36), name("group", k.groups - 1, k.length));
        EXPECT_EQ(TextAt(record, lastGroup + 68 + size_t(k.ownRights - 1) * 32),
                  name("right", k.ownRights - 1, k.length));
        // Two users are looked at because their flags differ, and each case has at least two.
        const size_t user0 = kUsersAt, user1 = kUsersAt + kUserSize;
        const size_t lastUser = kUsersAt + size_t(k.users - 1) * kUserSize;
        EXPECT_EQ(IntAt(record, user0), k.ownRights);
        EXPECT_EQ(TextAt(record, user0 + 4), name("right", 0, k.length));
        EXPECT_EQ(TextAt(record, user0 + 4100), "group0");
        // The literal is in two parts because a hex escape takes every hex digit that follows, and
        // the "d" would become part of \xBC.
        EXPECT_EQ(TextAt(record, user0 + 4132), "Kamera S\xC3\xBC"
                                                "d 0")
            << "UTF-8 local text unchanged";
        EXPECT_EQ(TextAt(record, lastUser + 4164), name("user", k.users - 1, k.length));
        EXPECT_EQ(TextAt(record, user1 + 4196), "pw1") << "the password as the device gave it";
        EXPECT_EQ(record[user0 + 4228], 1) << "reserved";
        EXPECT_EQ(record[user1 + 4229], 1) << "sharable";
        EXPECT_EQ(record[user1 + 4228], 0);
        // With 5 users the first unused slot is at 212308 + 5 * 4232 = 233468 and must be zero.
        // With 60 users the offset equals the record size, so there is nothing behind them to
        // read.
        const size_t pastUsers = kUsersAt + size_t(k.users) * kUserSize;
        if (pastUsers < record.size()) {
            EXPECT_EQ(record[pastUsers], 0) << "the record is cleared first";
        }
        EXPECT_EQ(device.Ok("queries").at(2), "1472") << "rights, groups, then users";
    }
    ExpectNotLogged({"pw0", "pw1"});
}

TEST_F(AccountsOpsTest, AccountReadFailures) {
    device.Ok("accounts 4 2 2");
    std::vector<uint8_t> record(kAccountsSize);
    uint32_t returned = 0;
    // One byte short is already refused. A read answers a wrong size with -11000, while the sets
    // below answer it with -10002.
    std::vector<uint8_t> small(kAccountsSize - 1);
    EXPECT_EQ(Get(21, -1, small, &returned), -11000) << "a record of another size";

    // Code 203 from the device becomes -11301 for the caller; the change tests expect the same
    // mapping for a refused set.
    device.Ok("accountret 203");
    EXPECT_EQ(Get(21, -1, record, &returned), -11301) << "the device's refusal inside the list";
    EXPECT_EQ(returned, 0u);
    device.Ok("accountret -");

    // A rights list longer than its 4096-byte text fails instead of reading as empty.
    device.Ok("accounts 300 0 0 0 20");
    EXPECT_EQ(Get(21, -1, record, &returned), -11000);

    // Puts back lists that can be read, so that the silence alone makes the next read fail.
    device.Ok("accounts 4 2 2");
    device.Ok("answer silent");
    EXPECT_EQ(Get(21, -1, record, &returned, 300), -10005);
}

// Every account change as the device's table has it; texts in UTF-8, the new user's
// password folded, the modified user's as given.
TEST_F(AccountsOpsTest, AccountChangesFollowTheirTables) {
    // Builds the 4232-byte user record with two rights, at 4 and 36. Byte 4229 marks it sharable
    // and 4228, reserved, stays 0; the add case checks that both flags arrive that way round.
    auto user = [](const std::string &name, const std::string &password) {
        std::vector<uint8_t> r(4232, 0);
        const int32_t rights = 2;
        std::memcpy(r.data(), &rights, 4);
        PutText(r, 4, "ShutDown");
        PutText(r, 36, "Monitor_01");
        PutText(r, 4100, "admin");
        PutText(r, 4132,
                "Kamera S\xC3\xBC"
                "d");
        PutText(r, 4164, name);
        PutText(r, 4196, password);
        r[4229] = 1;
        return r;
    };
    // The group layout has its memo at 4 and its name at 36, before the rights at 68, whereas a
    // user's texts come after the rights.
    auto group = [](const std::string &name) {
        std::vector<uint8_t> r(4164, 0);
        const int32_t rights = 1;
        std::memcpy(r.data(), &rights, 4);
        PutText(r, 4, "front door");
        PutText(r, 36, name);
        PutText(r, 68, "Replay_01");
        return r;
    };
    // A modification carries the old name in 32 bytes ahead of the new record, so a user change is
    // 32 + 4232 = 4264 bytes and a group change 32 + 4164 = 4196.
    auto renamed = [](const std::string &old, std::vector<uint8_t> r) {
        std::vector<uint8_t> out(32, 0);
        PutText(out, 0, old);
        out.insert(out.end(), r.begin(), r.end());
        return out;
    };
    // Three 32-byte fields: user name, old password, new password.
    std::vector<uint8_t> password(96, 0);
    PutText(password, 0, "b\xC3\xB6");
    PutText(password, 32, "old");
    PutText(password, 64, "new");
    // The expected fold is asked of the device, so the test does not depend on the library's own
    // result for it.
    const std::string fold = device.Ok("fold " + Hex("secret")).at(0);

    struct Case {
        // The command given to the export and the message id the device must have seen for it.
        int32_t command, message;
        std::vector<uint8_t> data;
        std::function<void(const Json::Value &)> check;
    } cases[] = {
        {22, 1482, user("b\xC3\xB6", "secret"),
         [&](const Json::Value &d) {
             const Json::Value &u = d["User"];
             EXPECT_EQ(u["Name"].asString(), "b\xC3\xB6");
             EXPECT_EQ(u["Password"].asString(), fold) << "an added user's password is its fold";
             EXPECT_EQ(u["Memo"].asString(), "Kamera S\xC3\xBC"
                                             "d");
             EXPECT_EQ(u["AuthorityList"].size(), 2u);
             EXPECT_EQ(u["AuthorityList"][1].asString(), "Monitor_01");
             EXPECT_FALSE(u["Reserved"].asBool());
             EXPECT_TRUE(u["Sharable"].asBool());
         }},
        {23, 1484, renamed("bob", user("robert", "secret")),
         [&](const Json::Value &d) {
             EXPECT_EQ(d["Name"].asString(), "bob");
             EXPECT_EQ(d["User"]["Name"].asString(), "robert");
             EXPECT_EQ(d["User"]["Password"].asString(), "secret") << "a modified user's password as given";
             EXPECT_EQ(d["User"]["Group"].asString(), "admin");
         }},
        {24, 1486, user("bob", "x"), [](const Json::Value &d) { EXPECT_EQ(d["Name"].asString(), "bob"); }},
        {25, 1476, group("guards"),
         [](const Json::Value &d) {
             EXPECT_EQ(d["Group"]["Name"].asString(), "guards");
             EXPECT_EQ(d["Group"]["Memo"].asString(), "front door");
             EXPECT_EQ(d["Group"]["AuthorityList"][0].asString(), "Replay_01");
         }},
        {26, 1478, renamed("guards", group("watch")),
         [](const Json::Value &d) {
             // The old name goes under "GroupName" here, but under "Name" when a user is modified.
             EXPECT_EQ(d["GroupName"].asString(), "guards");
             EXPECT_EQ(d["Group"]["Name"].asString(), "watch");
         }},
        {27, 1480, group("watch"), [](const Json::Value &d) { EXPECT_EQ(d["Name"].asString(), "watch"); }},
        {28, 1488, password,
         [](const Json::Value &d) {
             EXPECT_EQ(d["UserName"].asString(), "b\xC3\xB6");
             EXPECT_EQ(d["PassWord"].asString(), "old");
             EXPECT_EQ(d["NewPassWord"].asString(), "new");
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.command);
        ASSERT_EQ(Set(k.command, k.data), 0);
        std::string problems;
        int id = 0;
        const Json::Value doc = LastAccountSet(&problems, &id);
        // "-" means the device found nothing against its table for this message; the check after
        // it looks only at the values that matter to the case.
        EXPECT_EQ(problems, "-");
        EXPECT_EQ(id, k.message);
        k.check(doc);
    }
    std::vector<uint8_t> shortUser(4231);
    EXPECT_EQ(Set(22, shortUser), -10002) << "a record of another size is not sent";
    device.Ok("answer ret 203");
    EXPECT_EQ(Set(24, user("bob", "x")), -11301);
    // The plain words old and new could turn up in ordinary log text, so they are searched for
    // with their quotes, as they would stand in JSON.
    ExpectNotLogged({"secret", fold, "\"old\"", "\"new\""});
}

// The operation exports: what each sends, and a machine-control kind without an
// operation that sends nothing.
TEST_F(AccountsOpsTest, OperationsSendTheirRecords) {
    const int32_t key[2] = {2, 1}, alarm[2] = {7, 1};
    // A 4-byte action followed by the path. The 11 bytes copied are the path without its
    // terminator, which the zeroed array supplies.
    uint8_t file[40] = {};
    const int32_t action = 1;
    std::memcpy(file, &action, 4);
    std::memcpy(file + 4, "/idea0/2026", 11);
    struct Case {
        const char *what;
        std::function<bool()> call;
        int id;
        const char *member;
        std::function<void(const Json::Value &)> check;
    } cases[] = {
        {"click key", [&] { return Optrinet_ClickKey(handle, key) != 0; }, 1550, "OPNetKeyboard",
         [](const Json::Value &b) {
             // Only the types are checked: the caller's two integers must go out as strings.
             EXPECT_EQ(b["Value"].type(), Json::stringValue);
             EXPECT_EQ(b["Status"].type(), Json::stringValue);
         }},
        {"network alarm", [&] { return Optrinet_SendNetAlarmMsg(handle, alarm) != 0; }, 1506, "OPNetAlarm",
         [](const Json::Value &b) {
             EXPECT_EQ(b["Event"].asInt(), 7);
             EXPECT_EQ(b["State"].asInt(), 1);
         }},
        {"file control", [&] { return Optrinet_ControlFile(handle, file, 3000) != 0; }, 1642,
         "OPNetFileContral",
         [](const Json::Value &b) {
             EXPECT_EQ(b["iAction"].asString(), "RemoveDirectory");
             EXPECT_EQ(b["Path"].asString(), "/idea0/2026");
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(k.call());
        std::string problems;
        int id = 0;
        const Json::Value doc = LastAccountSet(&problems, &id);
        EXPECT_EQ(problems, "-");
        EXPECT_EQ(id, k.id);
        k.check(doc[k.member]);
    }

    // The first integer is not passed on as the action, which comes from the kind instead. The 5
    // and 6 behind it must reach the device as ResetNet and ResetUser.
    const int32_t extra[3] = {0, 5, 6};
    ASSERT_TRUE(Optrinet_ControlDVR(handle, 6, 3000, extra));
    Json::Value machine = LastSet();
    EXPECT_EQ(machine["Name"].asString(), "OPMachine");
    EXPECT_EQ(machine["OPMachine"]["Action"].asString(), "TemperatureCalibration") << "kind 6 is action 3";
    EXPECT_EQ(machine["OPMachine"]["ResetNet"].asInt(), 5) << "the caller's other bytes";
    EXPECT_EQ(machine["OPMachine"]["ResetUser"].asInt(), 6);
    // Remembers the device's state so that the refused kinds can be shown to have sent nothing.
    const std::string before = device.Ok("sets").at(0);
    for (int kind : {9, -1}) {
        EXPECT_FALSE(Optrinet_ControlDVR(handle, kind, 3000, extra)) << kind;
        EXPECT_EQ(Optrinet_GetLastError(), -10002);
    }
    EXPECT_EQ(device.Ok("sets").at(0), before) << "nothing sent for a kind without an operation";
    EXPECT_FALSE(Optrinet_ControlFile(handle, nullptr, 3000));
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    // This export returns the error code itself, while the others return false and leave the code
    // to Optrinet_GetLastError; both ways must agree.
    EXPECT_EQ(Optrinet_StorageManage(handle, nullptr), -10002) << "the code answered is the one recorded";
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    // The record is null here as well, yet the answer is -10003, so the handle is judged before
    // the record.
    EXPECT_EQ(Optrinet_StorageManage(handle + 8, nullptr), -10003);
}

// Key clicks and network alarms wait the operation wait, storage management its own
// longer one, and a silent device ends them with -10005.
TEST_F(AccountsOpsTest, OperationsWaitTheirOwnTime) {
    device.Ok("answer silent");
    const int32_t key[2] = {1, 0};
    const uint8_t storage[24] = {};
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    EXPECT_FALSE(Optrinet_ClickKey(handle, key));
    EXPECT_EQ(Optrinet_GetLastError(), -10005);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Allows 10 ms below the 300 ms wait for timer rounding.
    EXPECT_GE(waited, 290);
    // The limit leaves a slow machine 900 ms over the operation wait and still lies below the 1500
    // ms storage wait, so a click using the wrong one fails.
    EXPECT_LT(waited, 1200) << "not the storage wait";
    start = Clock::now();
    EXPECT_EQ(Optrinet_StorageManage(handle, storage), -10005);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // No upper limit is set, since a loaded machine may take longer; 1490 is far beyond what the
    // operation wait would give.
    EXPECT_GE(waited, 1490);
}

// The list abilities as a count and slots, cut to the record; the access points and
// the maker from the system information.
TEST_F(AccountsOpsTest, ListRecordsAreCutToTheirSlots) {
    // P0 to P101, two more than the 100 slots of the first case. The last kept one is P99, at 4 +
    // 99 * 32 = 3172 in a record of 4 + 100 * 32 = 3204 bytes.
    std::string many = "[";
    for (int i = 0; i < 102; ++i)
        many += (i ? ",\"P" : "\"P") + std::to_string(i) + "\"";
    many += "]";
    struct Case {
        int32_t command, size;
        const char *name;
        std::string value;
        int32_t count;
        // Slot width, the offset of the text to look at, and what must stand there. In the 10-byte
        // slots of command 148 "12345678901" keeps 9 characters, because the tenth byte is the
        // zero; for 87 the width is the whole 140-byte entry.
        size_t width, at;
        std::string text;
    } cases[] = {
        {31, 3204, "PTZProtocol", many, 100, 32, 4 + 99 * 32, "P99"},
        {35, 324, "DDNSService", R"(["Dyndns","Oray","No-IP","A","B","C"])", 5, 64, 4 + 2 * 64, "No-IP"},
        {83, 196, "VstdList", R"("PAL|NTSC|SECAM|X")", 3, 64, 4 + 64, "NTSC"},
        {148, 324, "VGAresolution", R"(["1920*1080","12345678901"])", 2, 10, 14, "123456789"},
        {68, 8196, "MultiLanguage", R"(["English","Deutsch"])", 2, 64, 68, "Deutsch"},
        {156, 2056, "NetKeyboardability", R"({"ParserProtocol":["B","C"],"TransProtocol":["A"]})", 1, 32, 4,
         "A"},
        {87, 4484, "WifiAP",
         R"({"Numbers":40,"WifiAP":[{"Auth":"WPA2","Channel":6,"EncrypType":"AES","NetType":"Infra",
            "RSSI":"Good","SSID":"a-very-long-network-name-of-40-chars"}]})",
         32, 140, 4, "a-very-long-network-name-of-40-char"},
    };
    // The lists come in several shapes: JSON arrays, one string split at "|", and objects. For
    // "WifiAP" the count follows "Numbers", cut from 40 to 32, although one access point is
    // listed.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        device.Ok(std::string("value ") + k.name + " " + Hex(k.value));
        std::vector<uint8_t> record(size_t(k.size), 0xEE);
        uint32_t returned = 0;
        ASSERT_EQ(Get(k.command, -1, record, &returned), 0);
        EXPECT_EQ(IntAt(record, 0), k.count);
        EXPECT_EQ(TextAt(record, k.at, k.width), k.text);
    }
    // The keyboard's second list, and the access point's numbers.
    std::vector<uint8_t> keyboard(2056);
    uint32_t returned = 0;
    // The device still holds the value from the loop. Each half of the record is a count and 32
    // slots of 32 bytes, 1028 in all, so the second list, "ParserProtocol", starts at 1028.
    ASSERT_EQ(Get(156, -1, keyboard, &returned), 0);
    EXPECT_EQ(IntAt(keyboard, 1028), 2);
    EXPECT_EQ(TextAt(keyboard, 1032 + 32), "C");
    std::vector<uint8_t> aps(4484);
    ASSERT_EQ(Get(87, -1, aps, &returned), 0);
    EXPECT_EQ(IntAt(aps, 4 + 40), 6) << "channel";
    EXPECT_EQ(TextAt(aps, 4 + 108), "WPA2");

    // The 200-character name must be cut to 127 in its 128-byte field. The record is the id and
    // then name, telephone and address, 4 + 3 * 128 = 388 bytes, in another order than the JSON
    // members.
    device.Ok("value OEMInfo " + Hex(R"({"Address":"Hauptstr. 1","Name":")" + std::string(200, 'n') +
                                     R"(","OEMID":7,"Telephone":"12"})"));
    std::vector<uint8_t> maker(388, 0xEE);
    // The export is given no size, so the caller's buffer must hold the full 388 bytes.
    ASSERT_TRUE(Optrinet_GetOEMInfo(handle, maker.data()));
    EXPECT_EQ(IntAt(maker, 0), 7);
    EXPECT_EQ(TextAt(maker, 4, 128).size(), 127u);
    EXPECT_EQ(TextAt(maker, 132, 128), "12");
    EXPECT_EQ(TextAt(maker, 260, 128), "Hauptstr. 1");
}

// With a Latin-1 local code page the texts are converted both ways: the device's
// UTF-8 arrives as Latin-1 bytes, the caller's Latin-1 goes out as UTF-8. The locale
// is built for the test into a scratch directory.
TEST_F(AccountsOpsTest, TextsAreConvertedBetweenTheLocalCodePageAndUtf8) {
    const MadeLocale latin1("de_DE", "ISO-8859-1");
    if (!latin1.ok())
        GTEST_SKIP() << "no Latin-1 locale could be built";
    device.Ok("accounts 2 1 1");
    std::vector<uint8_t> record(kAccountsSize);
    uint32_t returned = 0;
    EXPECT_EQ(Get(21, -1, record, &returned), 0);
    // The device's two bytes C3 BC must arrive as the single Latin-1 byte FC.
    EXPECT_EQ(TextAt(record, kUsersAt + 4132), "Kamera S\xFC"
                                               "d 0");

    std::vector<uint8_t> user(4232, 0);
    PutText(user, 4132,
            "Kamera S\xFC"
            "d");
    PutText(user, 4164, "b\xF6");
    PutText(user, 4196, "pw");
    EXPECT_EQ(Set(22, user), 0);
    std::string problems;
    int id = 0;
    const Json::Value doc = LastAccountSet(&problems, &id);
    EXPECT_EQ(problems, "-");
    EXPECT_EQ(doc["User"]["Memo"].asString(), "Kamera S\xC3\xBC"
                                              "d");
    EXPECT_EQ(doc["User"]["Name"].asString(), "b\xC3\xB6");

    // The mail test (154) sends the mail settings under "OPMailTest", texts converted
    // as for "NetWork.NetEmail": server name at 4, sender at 209, title at 401.
    std::vector<uint8_t> mail(524, 0);
    PutText(mail, 4, "smtp.example");
    PutText(mail, 209, "k\xE4mmerer@example");
    PutText(mail, 401,
            "Pr\xFC"
            "fung");
    // Kept to show that the conversion works on a copy: the caller's bytes must be the same after
    // the call.
    const std::vector<uint8_t> given = mail;
    EXPECT_EQ(Set(154, mail), 0);
    const Json::Value test = LastAccountSet(&problems, &id);
    EXPECT_EQ(problems, "-");
    EXPECT_EQ(id, 1636);
    EXPECT_EQ(test["OPMailTest"]["Title"].asString(), "Pr\xC3\xBC"
                                                      "fung");
    EXPECT_EQ(test["OPMailTest"]["SendAddr"].asString(), "k\xC3\xA4mmerer@example");
    EXPECT_EQ(test["OPMailTest"]["MailServer"]["Name"].asString(), "smtp.example");
    EXPECT_EQ(mail, given) << "the caller's record keeps its local texts";

    // The file control's path (1642) too.
    uint8_t file[40] = {};
    const int32_t remove = 1;
    std::memcpy(file, &remove, 4);
    // Here the 12 bytes include the terminator. The path has 11 bytes in Latin-1 and 13 in UTF-8,
    // as each of its last two letters grows to two bytes.
    std::memcpy(file + 4, "/idea0/Gr\xFC\xDF", 12);
    ASSERT_TRUE(Optrinet_ControlFile(handle, file, 3000));
    const Json::Value control = LastAccountSet(&problems, &id);
    EXPECT_EQ(id, 1642);
    EXPECT_EQ(control["OPNetFileContral"]["Path"].asString(), "/idea0/Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(Set(154, std::vector<uint8_t>(523)), -10002) << "a record of another size is not sent";
}

} // namespace
