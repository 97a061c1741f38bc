// The library frame: the text helpers, the log line, the version, and what
// initialisation and the log set-up hand to ZVNet and ZVPlay.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace {

using namespace wrapper_test;
using zvwrapper::parse_date_time_text;
using zvwrapper::parse_ipv4_text;
using zvwrapper::time_block;

// Each row holds a text, the expected answer and, for an accepted text, its four bytes in reading
// order. Leading zeros are read as decimal, so "001" gives 1 and "0004" gives 4. An empty part, a
// missing or fifth part, a value above 255 or a trailing blank refuses the whole text.
TEST(WrapperText, Ipv4Texts) {
    const struct {
        const char *text;
        bool ok;
        uint8_t bytes[4];
    } cases[] = {
        {"192.168.1.10", true, {192, 168, 1, 10}},
        {"192.168.001.10", true, {192, 168, 1, 10}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"192.168.1.256", false, {}},
        {"1..2.3", false, {}},
        {".1.2.3", false, {}},
        {"1.2.3.", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1.2.3", false, {}},
        {"1.2.3.4 ", false, {}},
        {"", false, {}},
        {"a.b.c.d", false, {}},
        {"1.2.3.0004", true, {1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        // No accepted row starts with 7, so a first byte that is still 7 shows that the parser
        // wrote nothing there.
        uint8_t out[4] = {7, 7, 7, 7};
        EXPECT_EQ(parse_ipv4_text(c.text, out), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0) << c.text;
        else
            EXPECT_EQ(out[0], 7) << c.text << ": a refused text leaves the output alone";
    }
    uint8_t out[4];
    EXPECT_FALSE(parse_ipv4_text(nullptr, out));
}

// The parser answers 0 or -1. All calls share one block, so each accepted text must overwrite the
// values of the one before it.
TEST(WrapperText, DateTimeTexts) {
    time_block t{};
    ASSERT_EQ(parse_date_time_text("2024-3-5 7:8:9", &t), 0);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 7);
    EXPECT_EQ(t.minute, 8);
    EXPECT_EQ(t.second, 9);
    ASSERT_EQ(parse_date_time_text("2023-12-31 23:59:58", &t), 0);
    EXPECT_EQ(t.year, 2023);
    EXPECT_EQ(t.second, 58);
    // No range check: the field keeps what its width holds.
    ASSERT_EQ(parse_date_time_text("2024-13-40 25:61:300", &t), 0);
    EXPECT_EQ(t.month, 13);
    // The second is stored in eight bits, so 300 becomes 300 - 256 = 44.
    EXPECT_EQ(t.second, uint8_t(300));
    // A "T" between date and time, missing seconds, slashes in the date and an empty text are all
    // refused.
    for (const char *bad : {"2024-03-05T07:08:09", "2024-03-05 07:08", "2024/03/05 07:08:09", ""})
        EXPECT_EQ(parse_date_time_text(bad, &t), -1) << bad;
    EXPECT_EQ(parse_date_time_text(nullptr, &t), -1);
}

// The counter belongs to the process, so the exact values hold only while nothing has drawn an id
// before this test; a test that draws ids must not run ahead of it in the same process.
TEST(WrapperText, FirstSequenceIdIsEleven) {
    EXPECT_EQ(zvwrapper::next_sequence_id(), 11);
    EXPECT_EQ(zvwrapper::next_sequence_id(), 12);
}

TEST(WrapperVersion, BufferRules) {
    char buf[16];
    // The fill makes every byte the call writes visible, zeros included.
    std::memset(buf, 'x', sizeof buf);
    // The version text has five characters and needs a sixth byte for its terminator, so 5 is the
    // longest refused length and 6 the shortest accepted one.
    EXPECT_EQ(zv_get_sdk_version(buf, 5), ZV_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::string(buf, 5), std::string(5, '\0')) << "a refused buffer is left zeroed";
    EXPECT_EQ(buf[5], 'x') << "only len bytes are touched";
    EXPECT_EQ(zv_get_sdk_version(buf, 6), ZV_OK);
    EXPECT_STREQ(buf, "1.5.2");
    // A null buffer or a length of zero or less is a bad argument, told apart from a buffer that
    // is merely too short.
    EXPECT_EQ(zv_get_sdk_version(nullptr, 10), ZV_BAD_ARGUMENT);
    EXPECT_EQ(zv_get_sdk_version(buf, 0), ZV_BAD_ARGUMENT);
    EXPECT_EQ(zv_get_sdk_version(buf, -1), ZV_BAD_ARGUMENT);
}

// Adds nothing to its base; the name makes the log tests a gtest suite of their own.
class WrapperLog : public recorded_libraries {};

TEST_F(WrapperLog, LinesCarryTheTimePrefixAndLongMessagesAreDropped) {
    zvwrapper::set_log_callback(on_log);
    // Taking the log also empties it, so the count below covers just the three messages that
    // follow.
    take_log();
    zvwrapper::wrapper_log("[%s] call <%s> result:success\n", "10.0.0.2", "x");
    zvwrapper::wrapper_log("%s", std::string(233, 'a').c_str());
    zvwrapper::wrapper_log("%s", std::string(234, 'b').c_str());
    auto lines = take_log();
    // Three messages went in and two came out: the one of 234 characters is dropped whole, not
    // cut.
    ASSERT_EQ(lines.size(), 2u);
    // The time changes from run to run, so only its shape is matched. The match covers the whole
    // line, so the newline has to be the message's own and nothing may follow it.
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[10\.0\.0\.2\] call <x> result:success\n)")))
        << lines[0];
    // The prefix is a bracketed 19-character time and a blank, 1 + 19 + 1 + 1 = 22. With 233
    // characters the line reaches 255, the longest that gets through; 234 would make it 256.
    EXPECT_EQ(lines[1].size(), 22u + 233u);
    zvwrapper::set_log_callback(nullptr);
    zvwrapper::wrapper_log("nobody listens\n");
    EXPECT_TRUE(take_log().empty());
}

TEST_F(WrapperLog, InitLogExInstallsTheCallbackEvenWithoutJson) {
    EXPECT_EQ(zv_init_log_ex(nullptr), ZV_FAIL);
    zv_init_log_param p{};
    p.callback = on_log;
    // The missing JSON makes the call fail, yet the callback given with it stays installed. A
    // caller must not take ZV_FAIL to mean that nothing changed.
    EXPECT_EQ(zv_init_log_ex(&p), ZV_FAIL);
    take_log();
    zvwrapper::wrapper_log("installed\n");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"installed\n"});
    // The callback is replaced on every call with a parameter block, so a null one removes the
    // callback installed before.
    p.callback = nullptr;
    p.json = "{}";
    EXPECT_EQ(zv_init_log_ex(&p), ZV_OK);
    zvwrapper::wrapper_log("removed\n");
    EXPECT_TRUE(take_log().empty());
}

TEST_F(WrapperLog, InitLogHandsBothLibrariesTheirFilesFlagsAndFolder) {
    const std::string dir = temp_dir("log");
    // An old ZVNet log beyond "max size" is started anew; a small ZVPlay log is kept.
    std::ofstream(dir + "/ZVNetLog.txt") << std::string(100, 'n');
    std::ofstream(dir + "/ZVPlayLog.txt") << std::string(10, 'p');
    // The limit of 50 lies between the two file sizes, 100 and 10, so only the ZVNet log is over
    // it.
    const std::string json = "{\"directory\": \"" + dir +
                             "\", \"max size\": 50, \"enable p2p log\": true, \"enable net log\": true}";
    ASSERT_EQ(zv_init_log(json.c_str()), ZV_OK);
    struct stat st {};
    // The recorded ZVNetInitLog creates no file, so the removal of the old log stays visible here.
    EXPECT_NE(::stat((dir + "/ZVNetLog.txt").c_str(), &st), 0);
    EXPECT_EQ(::stat((dir + "/ZVPlayLog.txt").c_str(), &st), 0);

    auto net = named("ZVNetInitLog");
    ASSERT_EQ(net.size(), 1u);
    // The record opens with a 256-byte path field; the one-byte flags follow it from offset 256.
    EXPECT_EQ(cstr(net[0].record, 0, 256), dir + "/ZVNetLog.txt");
    EXPECT_EQ(net[0].record[256], 1); // net errors
    EXPECT_EQ(net[0].record[259], 0); // login status ("enable main loop log")
    EXPECT_EQ(net[0].record[268], 1); // P2P
    EXPECT_EQ(net[0].record[269], 0); // HTTP
    // With the four offsets checked above, this covers every byte from 256 to 270, so a flag
    // written one place off is caught.
    for (size_t at : {257, 258, 260, 261, 262, 263, 264, 265, 266, 267, 270})
        EXPECT_EQ(net[0].record[at], 0) << at;
    // The folder goes to each library in a call of its own, without a file name.
    EXPECT_EQ(named("net_log_folder")[0].record, dir);
    auto play = named("ZVPlayInitLog");
    ASSERT_EQ(play.size(), 1u);
    EXPECT_EQ(cstr(play[0].record, 0, 256), dir + "/ZVPlayLog.txt");
    EXPECT_EQ(named("play_log_folder")[0].record, dir);

    EXPECT_EQ(zv_init_log("{\"directory\":"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_init_log(nullptr), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_init_log("[1, 2]"), ZV_PARSE_JSON_ERROR) << "a root that is not an object";
    EXPECT_EQ(zv_init_log("{\"max size\": \"big\"}"), ZV_PARSE_JSON_ERROR) << "a text where a number is read";
    // The count is still the one from the accepted call, so none of the four refused texts reached
    // ZVNet.
    EXPECT_EQ(named("ZVNetInitLog").size(), 1u);
}

// The folder has 5 + 240 = 245 characters and "/ZVNetLog.txt" adds 13, which makes 258, too long
// for a 256-byte field with its terminator. The call still answers ZV_OK; it just hands over no
// file.
TEST_F(WrapperLog, AFolderTooLongForTheFileFieldSetsUpNoFile) {
    const std::string dir = "/tmp/" + std::string(240, 'd');
    ASSERT_EQ(zv_init_log(("{\"directory\": \"" + dir + "\"}").c_str()), ZV_OK);
    EXPECT_TRUE(named("ZVNetInitLog").empty());
    EXPECT_TRUE(named("ZVPlayInitLog").empty());
    // 255 characters still fit.
    const std::string fits = "/tmp/" + std::string(255 - 5 - 13, 'f');
    ASSERT_EQ(zv_init_log(("{\"directory\": \"" + fits + "\"}").c_str()), ZV_OK);
    ASSERT_EQ(named("ZVNetInitLog").size(), 1u);
    // The folder is 5 + 237 = 242 characters long, and 242 + 13 = 255 leaves exactly one byte for
    // the terminator.
    EXPECT_EQ(cstr(named("ZVNetInitLog")[0].record, 0, 256).size(), 255u);
}

class WrapperInit : public recorded_libraries {};

TEST_F(WrapperInit, BothLibrariesStartBeforeTheJsonIsRead) {
    // The JSON is cut off, so the call fails, but both libraries have been started by then, ZVNet
    // first.
    EXPECT_EQ(zv_sdk_wrapper_init("{"), ZV_PARSE_JSON_ERROR);
    ASSERT_EQ(recorded().size(), 2u);
    EXPECT_EQ(recorded()[0].name, "ZVNetInit");
    EXPECT_EQ(recorded()[1].name, "ZVPlayInitPlayLib");
    EXPECT_EQ(recorded()[1].args, (std::vector<long long>{4, 0, 0}));
    recorded().clear();
    // Null means no settings here, whereas zv_init_log answers null with a parse error.
    EXPECT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
    EXPECT_TRUE(named("ZVNetInitP2PServerInfo").empty()) << "nothing asked for P2P settings";
    recorded().clear();
    EXPECT_EQ(zv_sdk_wrapper_init_v1(nullptr), ZV_OK);
    EXPECT_EQ(recorded().size(), 2u);
    EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
    // Shutdown runs in the reverse order of the start: ZVPlay is closed first and ZVNet is
    // released last.
    EXPECT_EQ(recorded().back().name, "ZVNetRelease");
    EXPECT_EQ(recorded()[recorded().size() - 2].name, "ZVPlayDeinitPlayLib");
}

// These texts are well-formed JSON whose root or value has the wrong type. The libraries are
// started all the same, but no P2P record goes out.
TEST_F(WrapperInit, JsonOfTheWrongTypesAnswersParseError) {
    for (const char *json :
         {"[1]", "\"text\"", "{\"vv main server port\": \"x\", \"vv main server addr\": \"a\"}",
          "{\"max hardware decode num\": \"four\"}"}) {
        recorded().clear();
        EXPECT_EQ(zv_sdk_wrapper_init(json), ZV_PARSE_JSON_ERROR) << json;
        EXPECT_EQ(named("ZVNetInit").size(), 1u) << json;
        EXPECT_TRUE(named("ZVNetInitP2PServerInfo").empty()) << json;
    }
}

// What the P2P record holds for one initialisation JSON; empty when none was sent.
struct p2p_case {
    const char *json;
    // When false, no record is expected and the fields below are not compared.
    bool sent;
    const char *main_addr;
    int main_port;
    const char *sub_addr;
    int sub_port;
    // Single bytes of the record, at offsets 264, 265 and 266.
    int kind, region, tutk_off;
};

TEST_F(WrapperInit, P2PServerRecordFollowsTheJson) {
    // With its terminator this needs 129 bytes, one more than the 128-byte address field holds.
    const std::string long_addr(128, 'a');
    const std::string json_long =
        "{\"vv main server addr\": \"" + long_addr + "\", \"vv main server port\": 1}";
    const std::string json_long_sub = "{\"vv main server addr\": \"m\", \"vv main server port\": 1, "
                                      "\"vv sub server addr\": \"" +
                                      long_addr + "\", \"vv sub server port\": 2}";
    // An address counts only together with its port. A sub server alone sends nothing, and an
    // incomplete or overlong sub server is dropped while the main one is still sent. Texts that
    // leave every field at zero, such as "default" or "region_eu", send no record at all.
    const p2p_case cases[] = {
        {"{}", false, "", 0, "", 0, 0, 0, 0},
        {"{\"vv main server port\": 8000}", false, "", 0, "", 0, 0, 0, 0},
        {"{\"vv main server addr\": \"p2p.example\", \"vv main server port\": 8000}", true, "p2p.example",
         8000, "", 0, 0, 0, 0},
        {"{\"vv main server addr\": \"m\", \"vv main server port\": 1, \"vv sub server addr\": \"s\"}", true,
         "m", 1, "", 0, 0, 0, 0},
        {"{\"vv main server addr\": \"m\", \"vv main server port\": 1, \"vv sub server addr\": \"s\", "
         "\"vv sub server port\": 2}",
         true, "m", 1, "s", 2, 0, 0, 0},
        {"{\"vv sub server addr\": \"s\", \"vv sub server port\": 2}", false, "", 0, "", 0, 0, 0, 0},
        {"{\"oem type\": \"H07\"}", true, "", 0, "", 0, 9, 0, 0},
        {"{\"oem type\": \"default\"}", false, "", 0, "", 0, 0, 0, 0},
        {"{\"region\": \"region_us\"}", true, "", 0, "", 0, 0, 1, 0},
        {"{\"region\": \"region_eu\"}", false, "", 0, "", 0, 0, 0, 0},
        {"{\"disable_tutk_p2p_mode\": true}", true, "", 0, "", 0, 0, 0, 1},
        // An address too long for its field is left out rather than cut into the next.
        {json_long.c_str(), false, "", 0, "", 0, 0, 0, 0},
        {json_long_sub.c_str(), true, "m", 1, "", 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        recorded().clear();
        ASSERT_EQ(zv_sdk_wrapper_init(c.json), ZV_OK) << c.json;
        auto sent = named("ZVNetInitP2PServerInfo");
        // Stops the test on a wrong count, because the code below indexes the first record.
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.json;
        if (!c.sent)
            continue;
        const std::string &r = sent[0].record;
        // Each server takes 128 address bytes and a 4-byte port, so the second starts at 132 and
        // the single bytes at 2 * 132 = 264.
        ASSERT_EQ(r.size(), 528u);
        EXPECT_EQ(cstr(r, 0, 128), c.main_addr) << c.json;
        EXPECT_EQ(rd<int32_t>(r, 128), c.main_port) << c.json;
        EXPECT_EQ(cstr(r, 132, 128), c.sub_addr) << c.json;
        EXPECT_EQ(rd<int32_t>(r, 260), c.sub_port) << c.json;
        EXPECT_EQ(int(uint8_t(r[264])), c.kind) << c.json;
        EXPECT_EQ(int(r[265]), c.region) << c.json;
        EXPECT_EQ(int(r[266]), c.tutk_off) << c.json;
        // Offsets 267 to 279 stay zero, up to the first pass-through value at 280.
        EXPECT_EQ(r.substr(267, 13), std::string(13, '\0'));
        EXPECT_EQ(rd<uint64_t>(r, 280), 0u);
        EXPECT_EQ(rd<uint64_t>(r, 288), 0u);
        // 304 + 224 = 528, so this reaches the end of the record.
        EXPECT_EQ(r.substr(304), std::string(224, '\0'));
    }
}

TEST_F(WrapperInit, RouterTextPassThroughValuesAndPlayerSettings) {
    ASSERT_EQ(zv_sdk_wrapper_init("{\"zv iot router\": {\"host\": \"r1\", \"port\": 9}}"), ZV_OK);
    ASSERT_EQ(named("iot_router").size(), 1u);
    // An object is written back as indented JSON text, so the expected text depends on the tabs
    // and blanks of that layout.
    EXPECT_EQ(named("iot_router")[0].record, "{\n\t\"host\" : \"r1\",\n\t\"port\" : 9\n}");
    recorded().clear();
    ASSERT_EQ(zv_sdk_wrapper_init("{\"zv iot router\": \"router-7\"}"), ZV_OK);
    // A text value is passed on as it is, without its quotes.
    EXPECT_EQ(named("iot_router")[0].record, "router-7");
    recorded().clear();
    ASSERT_EQ(zv_sdk_wrapper_init("{\"zv iot router\": 12}"), ZV_OK);
    EXPECT_TRUE(named("ZVNetInitP2PServerInfo").empty()) << "a router value of another kind is ignored";

    recorded().clear();
    zv_init_param p{};
    // Only the addresses of these two matter; the record must carry the pointers themselves.
    int a = 0, b = 0;
    p.p2p_value1 = &a;
    p.p2p_value2 = &b;
    ASSERT_EQ(zv_sdk_wrapper_init_v1(&p), ZV_OK);
    auto sent = named("ZVNetInitP2PServerInfo");
    ASSERT_EQ(sent.size(), 1u) << "a pass-through value sends the record without JSON";
    EXPECT_EQ(rd<void *>(sent[0].record, 280), &a);
    EXPECT_EQ(rd<void *>(sent[0].record, 288), &b);

    recorded().clear();
    ASSERT_EQ(zv_sdk_wrapper_init("{\"max hardware decode num\": 3, \"zv_audio_aec_model1_file\": \"m1\", "
                                  "\"zv_audio_aec_model2_file\": \"m2\", \"zv_audio_aec_model_key\": \"k\"}"),
              ZV_OK);
    ASSERT_EQ(named("ZVPlaySetMaxHardwareDecodeNumber").size(), 1u);
    EXPECT_EQ(named("ZVPlaySetMaxHardwareDecodeNumber")[0].args[0], 3);
    ASSERT_EQ(named("ZVPlayRegisterPlayInfo").size(), 1u);
    // The recorded text joins both model files and the key with bars, in this order.
    EXPECT_EQ(named("ZVPlayRegisterPlayInfo")[0].record, "m1|m2|k");
    recorded().clear();
    ASSERT_EQ(
        zv_sdk_wrapper_init("{\"zv_audio_aec_model1_file\": \"m1\", \"zv_audio_aec_model_key\": \"k\"}"),
        ZV_OK);
    EXPECT_TRUE(named("ZVPlayRegisterPlayInfo").empty()) << "only all three texts register";
    EXPECT_TRUE(named("ZVPlaySetMaxHardwareDecodeNumber").empty());
}

TEST(WrapperP2PSwitches, AnswersFollowZVNet) {
    EXPECT_EQ(zv_register_p2p_process_callback(nullptr, nullptr), ZV_FAIL);
    EXPECT_EQ(zv_destroy_p2p_resource_enter_background(), ZV_OK);
    EXPECT_EQ(zv_enable_tutk_many_connection(true), ZV_OK);
}

} // namespace

namespace {

// The last part of the path is cut at the final slash or backslash and replaced, so "D:/logs"
// gives "D:/ZVWrapper.txt". The first line containing the key decides, even without a value, and
// the key may sit inside a longer name. Blanks inside the value are removed. A value without a
// separator gives an empty path.
TEST(WrapperLogFile, FolderFromTheIniLogPathLine) {
    const std::string dir = wrapper_test::temp_dir("ini");
    // The folder has 251 characters and "/ZVWrapper.txt" adds 14; the resulting 265 are answered
    // with an empty path.
    const std::string long_dir = "/" + std::string(250, 'l');
    const struct {
        std::string ini;
        std::string path;
    } cases[] = {
        {"[log]\nlog_path = /var/log/zv/ZVNet.txt\n", "/var/log/zv/ZVWrapper.txt"},
        {"log_path=D:\\logs\\ZVNet.txt\r\n", "D:\\logs/ZVWrapper.txt"},
        {"log_path=D:/logs\n", "D:/ZVWrapper.txt"},
        {"log_path=ZVNet.txt\n", ""},
        {"log_path\nlog_path=/later/x.txt\n", ""},
        {"other=1\nmy_log_path_x = /a/b c/d\r\n", "/a/bc/ZVWrapper.txt"},
        {"log_path=   \n", ""},
        {"no such key\n", ""},
        {"log_path=" + long_dir + "/ZVNet.txt\n", ""},
    };
    for (const auto &c : cases) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read; opening it again replaces the previous case's text.
        std::ofstream(dir + "/ZVNet.ini") << c.ini;
        EXPECT_EQ(zvwrapper::wrapper_log_path_from_ini(dir + "/ZVNet.ini"), c.path) << c.ini;
    }
    EXPECT_EQ(zvwrapper::wrapper_log_path_from_ini(dir + "/missing.ini"), "");
}

} // namespace

// The network mode byte of the modify record: only the exact texts have codes.
TEST(ModifyDeviceRecord, NetworkModeMapsOnlyTheExactTexts) {
    // Static because the lambda below becomes a plain function pointer and so cannot capture a
    // local.
    static int mode;
    // The call table is shared by the whole process. The copy is put back at the end, and the loop
    // uses only EXPECT checks so that a failure cannot skip that.
    const auto saved = zvwrapper::calls();
    zvwrapper::calls().ZVNetSetNewDevInfoEx = [](const ZVNetNewDevInfoEx *info) {
        mode = reinterpret_cast<const uint8_t *>(info)[224];
        return 1;
    };
    const struct {
        const char *text;
        int code;
    } table[] = {{"dhcp", 0},  {"pppoe", 1}, {"static", 2},  {"STATIC", 0}, {"Static", 0},
                 {"PPPOE", 0}, {"DHCP", 0},  {"static ", 0}, {"", 0}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.text);
        // No code is -1, so a row whose call never reaches ZVNet cannot pass, even where 0 is
        // expected.
        mode = -1;
        const std::string json = std::string("{\"network mode\": \"") + row.text + "\"}";
        EXPECT_EQ(zv_modify_device(json.c_str()), ZV_OK);
        EXPECT_EQ(mode, row.code);
    }
    zvwrapper::calls() = saved;
}
