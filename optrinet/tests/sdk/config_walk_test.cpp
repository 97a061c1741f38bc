// Every configuration row with a record, through the exports against the fake
// device: the get of a document the device made from the record's table, the set of
// the same buffer back, and the device's judgement of the JSON it got. Texts that
// the rows convert carry characters outside ASCII, in a two-byte local code page.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "logged_in_test.h"
#include "made_locale.h"
#include "test_time.h"

namespace {

using namespace optrinettest;

struct Row {
    int32_t command;
    int32_t channel;
};

class ConfigWalkTest : public LoggedInTest {
protected:
    static void SetUpTestSuite() {
        locale_ = new MadeLocale("zh_CN", "GBK");
        if (!locale_->ok())
            std::setlocale(LC_ALL, "C.UTF-8"); // without the locale sources, UTF-8 itself
    }
    static void TearDownTestSuite() {
        delete locale_;
        locale_ = nullptr;
    }
    int32_t Get(int32_t command, int32_t channel, std::vector<uint8_t> &buffer) {
        uint32_t returned = 0;
        const int32_t r = Optrinet_GetDevConfig(handle, command, channel, buffer.data(),
                                                int32_t(buffer.size()), &returned, Scaled(5000));
        return r == 1 ? 0 : r;
    }
    int32_t Set(int32_t command, int32_t channel, const std::vector<uint8_t> &buffer) {
        const int32_t r = Optrinet_SetDevConfig(handle, command, channel, buffer.data(),
                                                int32_t(buffer.size()), Scaled(5000));
        return r == 1 ? 0 : r;
    }
    std::string LastSet() { return device.Ok("sets").at(4); }
    // One row: the get of what the device made, the set back, the device's judgement,
    // and a retried set that sends the same text.
    void WalkRow(const Row &row, int seed) {
        SCOPED_TRACE("command " + std::to_string(row.command) + " channel " + std::to_string(row.channel));
        const std::vector<std::string> made =
            device.Ok("walk " + std::to_string(row.command) + " " + std::to_string(row.channel) + " " +
                      std::to_string(seed));
        ASSERT_EQ(made.size(), 1u);
        std::vector<uint8_t> buffer(std::stoul(made[0]));
        ASSERT_EQ(Get(row.command, row.channel, buffer), 0);
        const std::vector<uint8_t> given = buffer;
        ASSERT_EQ(Set(row.command, row.channel, buffer), 0);
        EXPECT_EQ(device.Cmd("walked"), "OK");
        EXPECT_EQ(buffer, given) << "the caller's record keeps its local texts";
        const std::string first = LastSet();
        ASSERT_EQ(Set(row.command, row.channel, buffer), 0);
        EXPECT_EQ(LastSet(), first) << "a retried set sends the same text";
    }

    static MadeLocale *locale_;
};
MadeLocale *ConfigWalkTest::locale_ = nullptr;

// Per-channel rows both ways; 70 and 74 are one-record replies, so only their
// all-channel form reads back.
const Row kRows[] = {
    {38, -1},
    {40, -1},
    {39, -1},
    {39, 2},
    {43, -1},
    {43, 2},
    {44, -1},
    {44, 1},
    {45, -1},
    {45, 3},
    {46, -1},
    {46, 0},
    {47, -1},
    {47, 2},
    {48, -1},
    {48, 2},
    {50, -1},
    {51, -1},
    {52, -1},
    {70, -1},
    {74, -1},
    {78, -1},
    {78, 2},
    {88, -1},
    {88, 2},
    {90, -1},
    {90, 1},
    {100, -1},
    {102, -1},
    {104, -1},
    {104, 2},
    {114, -1},
    {114, 2},
    {117, -1},
    {118, -1},
    {119, -1},
    {120, -1},
    {121, -1},
    {129, -1},
    {132, -1},
    {132, 2},
    {136, -1},
    {137, -1},
    {137, 2},
    {144, -1},
    {147, -1},
    {151, -1},
    {159, -1},
    {161, -1},
    {165, -1},
    {165, 2},
    {172, -1},
    {173, -1},
    {177, -1},
    {177, 2},
    {180, -1},
    {181, -1},
    {182, -1},
    {183, -1},
    {184, -1},
    {185, -1},
    {186, -1},
    {187, -1},
    {188, -1},
    {189, -1},
    {190, -1},
    {204, -1},
    {204, 2},
    {205, -1},
    {206, -1},
    {208, -1},
    {209, -1},
    {209, 2},
    {210, -1},
    {227, -1},
    {236, -1},
    {237, -1},
    {42, -1},
    {41, -1},
    {41, 2},
    {217, -1},
    // Network records: mail, time server, Wi-Fi (rebuilt) and VPN.
    {59, -1},
    {61, -1},
    {86, -1},
    {146, -1},
    // Network and platform records, each one record under its name.
    {58, -1},
    {64, -1},
    {62, -1},
    {77, -1},
    {89, -1},
    {133, -1},
    {233, -1},
    {235, -1},
    {130, -1},
    {153, -1},
    {158, -1},
    {163, -1},
    {164, -1},
    {166, -1},
    {178, -1},
    {150, -1},
    {91, -1},
    {92, -1},
    {93, -1},
    {94, -1},
    {124, -1},
    {142, -1},
    {56, -1},
    {57, -1},
    {63, -1},
    {80, -1},
    {85, -1},
    {101, -1},
    {127, -1},
    {95, -1},
    {96, -1},
    {155, -1},
    {157, -1},
    {160, -1},
    {139, -1},
    {226, -1},
    {232, -1},
    {82, -1},
    {122, -1},
    {123, -1},
    {211, -1},
    {234, -1},
    {238, -1},
    {239, -1},
    // Car, calibration, point following and the smaller camera records.
    {125, -1},
    {126, -1},
    {131, -1},
    {176, -1},
    {195, -1},
    {196, -1},
    {197, -1},
    {198, -1},
    {199, -1},
    {200, -1},
    {201, -1},
    {212, -1},
    {213, -1},
    {214, -1},
    {215, -1},
    {216, -1},
    {218, -1},
    {219, -1},
    {220, -1},
    {223, -1},
    {224, -1},
    {225, -1},
    // The list abilities, read by their ability name and set under another.
    {76, -1},
    {83, -1},
};

TEST_F(ConfigWalkTest, EveryRowGetsAndSetsBackWhatTheDeviceSent) {
    int seed = 1;
    for (const Row &row : kRows)
        WalkRow(row, seed++);
}

// The RS-485 port answers only a device whose build time the login learnt.
TEST_F(ConfigWalkTest, TheRs485PortWalksOnADeviceWithABuildTime) {
    LogInWithBuildTime();
    if (HasFatalFailure())
        return;
    WalkRow({105, -1}, 1);
    WalkRow({105, 1}, 2);
}

// "Storage.format" has two commands: 221 reads the 260-byte disk list, 222 sends the
// 52-byte format request.
TEST_F(ConfigWalkTest, StorageFormatIsReadBy221AndSetBy222) {
    device.Ok("value Storage.format " +
              Hex(R"({"DiskNum":2,"AllInfo":[{"DiskType":1,"FreeCapability":7},{"SdNumber":3}]})"));
    const auto at = [](const std::vector<uint8_t> &b, size_t offset) {
        int32_t v;
        std::memcpy(&v, b.data() + offset, 4);
        return v;
    };
    std::vector<uint8_t> disks(260, 0xEE);
    ASSERT_EQ(Get(221, -1, disks), 0);
    EXPECT_EQ(at(disks, 0), 2);
    EXPECT_EQ(at(disks, 4), 1);
    EXPECT_EQ(at(disks, 12), 7);
    EXPECT_EQ(at(disks, 36 + 12), 3) << "the second disk's SdNumber";
    std::vector<uint8_t> wrong(52);
    EXPECT_EQ(Get(221, -1, wrong), -10002) << "221 takes the disk list's size";

    std::vector<uint8_t> request(52, 0);
    const int32_t words[3] = {2, 5, 6};
    std::memcpy(request.data(), words, sizeof words);
    ASSERT_EQ(Set(222, -1, request), 0);
    Json::Value set;
    ASSERT_TRUE(Json::Reader().parse(Unhex(LastSet()), set, true));
    EXPECT_EQ(set["Name"].asString(), "Storage.format");
    const Json::Value &format = set["Storage.format"];
    EXPECT_EQ(format["SdCount"].asInt(), 2);
    ASSERT_EQ(format["SdNumber"].size(), 2u);
    EXPECT_EQ(format["SdNumber"][1]["num"].asInt(), 6);
    EXPECT_EQ(Set(222, -1, disks), -10002) << "222 takes the request's size";
}

} // namespace
