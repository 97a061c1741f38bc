// Configuration gets and sets by command id through the exports against the fake
// device: the request frames it checks, the records it answers and every failure it
// can play, over the session's own channel opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "OptrinetAPI.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "py_peer.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;

class ConfigQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        ASSERT_TRUE(device.ok());
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + Hex("pw"));
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
        int32_t error = 0;
        handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
        ASSERT_NE(handle, 0) << error;
    }
    void TearDown() override {
        Optrinet_Logout(handle);
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
    }
    // 0 for success (the export's 1), else the export's code.
    int32_t Get(int32_t command, int32_t channel, std::vector<uint8_t> &buffer, uint32_t *returned,
                int32_t waitMs = 2000) {
        const int32_t r = Optrinet_GetDevConfig(handle, command, channel, buffer.data(),
                                                int32_t(buffer.size()), returned, waitMs);
        return r == 1 ? 0 : r;
    }
    int32_t Set(int32_t command, int32_t channel, const void *data, int32_t size, int32_t waitMs) {
        const int32_t r = Optrinet_SetDevConfig(handle, command, channel, data, size, waitMs);
        return r == 1 ? 0 : r;
    }

    // True when the named query's search channel leaves the session within 2 s.
    bool SearchChannelGoes(int32_t sequence) {
        auto *session = reinterpret_cast<CDvrDevice *>(handle);
        // Each look takes a reference, given back at once so it never holds the channel.
        return testsupport::wait_until(
            [&] {
                CDvrChannel *left = session->GetChannel(kChannelSearch, sequence, 5);
                if (left)
                    left->channel_DecRef();
                return left == nullptr;
            },
            std::chrono::seconds(2));
    }

    PyPeer device{{}, "optrinet_device.py"};
    OptrinetHandle handle = 0;
};

TEST_F(ConfigQueryTest, BinaryGetReturnsTheDevicesRecord) {
    const std::string record = Unhex("0102030405060708090a0b0c0d0e0f10");
    device.Ok("binary 7 " + Hex(record));
    std::vector<uint8_t> buffer(16);
    uint32_t returned = 0;
    ASSERT_EQ(Get(7, 2, buffer, &returned), 0);
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), record);
    // count, problems, id, name, sequence, extra1 (command), extra2 (channel)
    EXPECT_EQ(device.Ok("queries"), (std::vector<std::string>{"1", "-", "1058", "-", "0", "7", "2"}));

    device.Ok("binary 7 " + Hex(record + "xyz"));
    EXPECT_EQ(Get(7, 2, buffer, &returned), -11000) << "a record longer than the buffer";
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(ConfigQueryTest, NamedGetAndEveryFailure) {
    // The record's own mapping reads both addresses as "0x%08X" texts.
    device.Ok("value NetWork.NetDNS " +
              Hex("{\"Address\": \"0x00000011\", \"SpareAddress\": \"0x0000002A\"}"));
    std::vector<uint8_t> buffer(8);
    uint32_t returned = 0;
    ASSERT_EQ(Get(63, 0, buffer, &returned), 0);
    int32_t v[2];
    std::memcpy(v, buffer.data(), 8);
    EXPECT_EQ(v[0], 17);
    EXPECT_EQ(v[1], 42);
    EXPECT_EQ(device.Ok("queries"),
              (std::vector<std::string>{"1", "-", "1042", Hex("NetWork.NetDNS"), "0", "0", "0"}));

    struct Mode {
        const char *command;
        int32_t code;
    };
    const Mode modes[] = {{"answer ret 107", -11300},
                          {"answer noret", -11000},
                          {"answer garbage", -10010},
                          {"answer silent", -10005}};
    int32_t sequence = 1;
    for (const Mode &m : modes) {
        device.Ok(m.command);
        EXPECT_EQ(Get(63, 0, buffer, &returned, 300), m.code) << m.command;
        const auto q = device.Ok("queries");
        ASSERT_EQ(q.size(), 7u);
        EXPECT_EQ(q[1], "-") << m.command;
        EXPECT_EQ(q[4], std::to_string(sequence++)) << "each sent request takes the next number";
    }
    device.Ok("answer normal");
    EXPECT_EQ(Get(63, 0, buffer, &returned, 0), 0) << "timeout 0: sent, nothing awaited";
    // Its channel goes when its reply has come.
    EXPECT_TRUE(SearchChannelGoes(sequence));
    EXPECT_EQ(device.Ok("queries").at(4), std::to_string(sequence));

    // A name no row reads ("NULL" of a command without a name, a name the table
    // leaves out) is asked for all the same; its answer hands nothing over, so the
    // get runs into its timeout with the buffer left cleared.
    struct NoRow {
        int32_t command;
        uint32_t size;
        const char *name;
    };
    const NoRow noRows[] = {{60, 208, "NULL"}, {194, 4, "Calibration.Action"}};
    int32_t count = std::stoi(device.Ok("queries").at(0));
    for (const NoRow &r : noRows) {
        std::vector<uint8_t> record(r.size, 0xEE);
        returned = 7;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(Get(r.command, -1, record, &returned, 300), -10005) << r.name;
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250)) << r.name;
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(record, std::vector<uint8_t>(r.size, 0)) << r.name;
        const auto q = device.Ok("queries");
        EXPECT_EQ(q.at(0), std::to_string(++count)) << r.name << " is sent";
        EXPECT_EQ(q.at(2), "1042");
        EXPECT_EQ(q.at(3), Hex(r.name));
    }
    // Unwaited (timeout 0), its channel still goes when the answer has come.
    std::vector<uint8_t> record(208);
    ASSERT_EQ(Get(60, -1, record, &returned, 0), 0);
    EXPECT_TRUE(SearchChannelGoes(std::stoi(device.Ok("queries").at(4))));
}

// A reply that does not read whole is no answer: the bad-reply code, and the
// caller's buffer as it gave it, not the part that read before the fault.
TEST_F(ConfigQueryTest, RepliesThatDoNotReadWholeAreBadReplies) {
    const std::string head =
        R"({"Name":"NetWork.NetDNS","Ret":100,"SessionID":"0x0000001A","NetWork.NetDNS":)";
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += '[';
    deep += std::string(100000, ']');
    struct Case {
        const char *what;
        int32_t command;
        const char *name; // the query's name, or an account list's message id
        std::string text; // empty: a body of no bytes
        size_t size;
    } cases[] = {
        {"cut short", 63, "NetWork.NetDNS", head + R"({"Address":"0x00000011","SpareAddress":"0x0000)", 8},
        {"nested 100,000 deep", 63, "NetWork.NetDNS",
         head + R"({"Deep":)" + deep + R"(,"Address":"0x00000011"}})", 8},
        {"of no bytes", 63, "NetWork.NetDNS", "", 8},
        {"a text member named twice, the second an array", 63, "NetWork.NetDNS",
         head + R"({"Address":"0x00000011","SpareAddress":"0x0000002A","Address":["0x00000012"]}})", 8},
        {"Ret named twice", 63, "NetWork.NetDNS", head + R"({"Address":"0x00000011"},"Ret":[107]})", 8},
        {"the name named twice, the second an array", 63, "NetWork.NetDNS",
         head + R"({"Address":"0x00000011"},"Name":["NetWork.NetDNS"]})", 8},
        {"no object", 63, "NetWork.NetDNS", R"("Ret")", 8},
        {"a rights list cut short", 21, "1470", R"({"Ret":100,"AuthorityList":["ShutDown","ChannelTitle)",
         466228},
        {"a rights list of no bytes", 21, "1470", "", 466228},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        device.Ok(std::string("text ") + c.name + " " + (c.text.empty() ? "empty" : Hex(c.text)));
        std::vector<uint8_t> buffer(c.size, 0x5A);
        uint32_t returned = 99;
        EXPECT_EQ(Get(c.command, 0, buffer, &returned), -10010);
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), std::ptrdiff_t(c.size))
            << "the buffer as the caller gave it";
        device.Ok(std::string("text ") + c.name + " -");
    }
    // The same query, read whole, answers again.
    device.Ok("value NetWork.NetDNS " + Hex(R"({"Address":"0x00000011","SpareAddress":"0x0000002A"})"));
    std::vector<uint8_t> buffer(8);
    uint32_t returned = 0;
    EXPECT_EQ(Get(63, 0, buffer, &returned), 0);
    EXPECT_EQ(buffer[0], 0x11);
}

// Texts that are not UTF-8 reach the record with U+FFFD in place of each broken
// character, and a text cut to its field is cut between characters.
TEST_F(ConfigQueryTest, TextsThatAreNotUtf8AreNeverCopiedRaw) {
    const std::string ntp = R"({"Name":"NetWork.NetNTP","Ret":100,"SessionID":"0x0000001A","NetWork.NetNTP":)"
                            R"({"Enable":true,"Server":{"Name":"ntp","UserName":")";
    struct Case {
        std::string sent, password; // as the device sends them
        std::string user, kept;     // as the record holds them
    } cases[] = {
        {"ab\xFF\xC3(c\xED\xA0\x80"
         "d",
         "\xF0\x9F\x98",
         "ab\xEF\xBF\xBD\xEF\xBF\xBD(c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "d",
         "\xEF\xBF\xBD"},
        {std::string(62, 'u') + "\xC3\xA9", "p\xE2\x82\xAC", std::string(62, 'u'), "p\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Hex(c.sent));
        device.Ok("text NetWork.NetNTP " + Hex(ntp + c.sent + R"(","Password":")" + c.password + R"("}}})"));
        std::vector<uint8_t> buffer(224);
        uint32_t returned = 0;
        ASSERT_EQ(Get(61, 0, buffer, &returned), 0);
        const char *user = reinterpret_cast<const char *>(buffer.data() + 76);
        const char *password = reinterpret_cast<const char *>(buffer.data() + 140);
        EXPECT_EQ(Hex(std::string(user, strnlen(user, 64))), Hex(c.user));
        EXPECT_EQ(Hex(std::string(password, strnlen(password, 64))), Hex(c.kept));
    }
}

TEST_F(ConfigQueryTest, PeopleCountingPages) {
    std::vector<uint8_t> buffer(155668);
    uint32_t returned = 0;
    device.Ok("pages 3");
    ASSERT_EQ(Get(143, -1, buffer, &returned), 0);
    int32_t count;
    std::memcpy(&count, buffer.data(), 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(device.Ok("queries")[1], "-");
    device.Ok("pages 5");
    EXPECT_EQ(Get(143, -1, buffer, &returned), -11000) << "a fifth page";
}

TEST_F(ConfigQueryTest, SetReturnsTheDevicesRet) {
    SDK_SYSTEM_TIME t{2024, 5, 6, 0, 7, 8, 9, 0};
    EXPECT_EQ(Set(65, 0, &t, 32, 2000), 0);
    auto sets = device.Ok("sets");
    ASSERT_EQ(sets.size(), 5u);
    EXPECT_EQ(sets[1], "-");
    EXPECT_EQ(sets[2], "1450");
    EXPECT_NE(Unhex(sets[4]).find("\"OPTimeSetting\" : \"2024-05-06 07:08:09\""), std::string::npos)
        << Unhex(sets[4]);

    device.Ok("answer ret 107");
    EXPECT_EQ(Set(65, 0, &t, 32, 2000), -11300);
    device.Ok("answer noret");
    EXPECT_EQ(Set(65, 0, &t, 32, 2000), -11000) << "no Ret is no success";
    device.Ok("answer silent");
    EXPECT_EQ(Set(65, 0, &t, 32, 300), -10005);

    // The device never answers the clock setting without RTC: success once sent.
    EXPECT_EQ(Set(107, 0, &t, 32, 60000), 0);
    sets = device.Ok("sets");
    ASSERT_EQ(sets.size(), 5u);
    EXPECT_EQ(sets[0], "5");
    EXPECT_EQ(sets[2], "1590");
    EXPECT_EQ(sets[3], "4") << "each sent set takes the next number";
}

} // namespace
