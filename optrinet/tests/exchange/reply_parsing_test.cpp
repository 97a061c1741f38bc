// The three readers against reply texts a Python script writes from the envelope's
// failure table, and the list records' bounds.
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"
#include "json_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using jsontest::TraceCapture;

// Two hex digits make one byte, so "7b7d" gives "{}", and an odd last digit is left out. Hex keeps
// the blanks, line breaks and zero bytes of a reply inside one column.
std::string unhex(const std::string &hex) {
    std::string out;
    // An empty text needs a mark of its own: >> skips blanks, so an empty column would shift every
    // later one a place to the left.
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each row names a reader, its input and what every output must hold afterwards, in seven
// blank-separated columns. Their order is fixed by the extraction below, so the script and this
// loop have to change together.
TEST(ReplyParsing, EveryRowOfTheFailureTableHolds) {
    const std::vector<std::string> lines = jsontest::RunPython("reply_cases.py", "", {});
    // With no rows the loop would check nothing and still pass, so a floor on their number comes
    // first.
    ASSERT_GT(lines.size(), 90u) << "reply_cases.py did not answer";
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string reader, hex, sid, ret, opt, record, diag;
        in >> reader >> hex >> sid >> ret >> opt >> record >> diag;
        const std::string text = unhex(hex);
        SCOPED_TRACE(reader + " " + text);

        // Every output starts at a non-zero value of its own, so one that a reader left alone can
        // be told from one it set to 0.
        uint32_t sessionId = 43981;
        int32_t result = 55;
        int32_t option = 66;
        RecordStateInfo state{77, 88};
        TraceCapture trace;
        // Only "reply" is given &result, so the rows of the other two readers leave it at 55;
        // fromJson gets no session id and no option either. A "-" in the opt column hands the
        // reader a null pointer, and option must then stay 66.
        if (reader == "reply")
            TExchangeAL<RecordStateInfo>::parseReply(text, "Status.RecordState", &sessionId, &result, &state,
                                                     opt == "-" ? nullptr : &option);
        else if (reader == "message")
            TExchangeAL<RecordStateInfo>::parseMessage(text, "Status.RecordState", &sessionId, &state,
                                                       opt == "-" ? nullptr : &option);
        else
            TExchangeAL<RecordStateInfo>::fromJson(text, &state);

        EXPECT_EQ(sessionId, sid == "keep" ? 43981u : uint32_t(std::stoul(sid)));
        EXPECT_EQ(result, ret == "-" ? 55 : std::stoi(ret));
        EXPECT_EQ(option, opt == "-" ? 66 : std::stoi(opt));
        // "keep" means the record was not touched, "missing" that it was cleared to zeros;
        // anything else is the expected pair itself, written as channel, colon, state.
        std::string want = record == "keep" ? "77:88" : record == "missing" ? "0:0" : record;
        EXPECT_EQ(std::to_string(state.Channel) + ":" + std::to_string(state.RecordState), want);
        // This holds both ways: a row marked "quiet" fails on any trace, and a row marked
        // otherwise fails when nothing was traced.
        EXPECT_EQ(trace.take().empty(), diag == "quiet");
    }
}

// Which replies read whole: one object to its end, no member named twice; what the
// lenient reader takes after the object does not count.
TEST(ReplyParsing, RepliesReadWholeOnlyWhenNothingIsCutOrAmbiguous) {
    // The brackets balance, so only the depth can make this text fail: 1001 arrays are more than
    // the 1000 levels JsonCpp takes by default.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    // The case with a zero byte gives its length because std::string would otherwise stop at that
    // byte: 11 bytes of object, the zero and 7 of "garbage" make 19.
    const struct {
        std::string text;
        bool whole;
    } cases[] = {
        {R"({"Ret":100,"Name":"X","X":{"a":[1,2]}})", true},
        {"{\"Ret\":100}\n", true},
        {std::string("{\"Ret\":100}\0garbage", 19), true},
        {R"({"Ret":100} trailing)", true},
        {R"(/* lead */ {"Ret":100})", true},
        {R"([{"Ret":100}])", false},
        {R"("Ret")", false},
        {"", false},
        {R"({"Ret":100,"X":{"a":)", false},
        {R"({"Ret":100,"X":)" + deep + "}", false},
        {R"({"Ret":100,"Ret":100})", false},
        {R"({"Ret":100,"X":{"a":"t","a":["t"]}})", false},
        {R"({"Ret":100,"X":[{"a":1},{"a":2}]})", true},
        {R"({"Ret":100,"X":{"a":1},"Y":{"a":1}})", true},
    };
    // Names are compared within one object, nested ones included: "a" twice inside "X" is refused,
    // while "a" once in each of two array elements, or once in "X" and once in "Y", is accepted.
    for (const auto &c : cases) {
        // The cut keeps the deeply nested case from printing over 2000 brackets when a check
        // fails.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(ReplyReadsWhole(c.text), c.whole);
    }
}

// One login record serves three reads in a row, so each later check also shows that the new reply
// replaced the earlier device type.
TEST(ReplyParsing, TheLoginReplyAndTheRegistrationLogin) {
    LoginResponse login{};
    TExchangeAL<LoginResponse>::fromJson(
        R"({"AliveInterval":20,"ChannelNum":4,"DeviceType":"IPC","ExtraChannel":1,"Ret":100,"SessionID":"0x0000001B"})",
        &login);
    EXPECT_EQ(login.Ret, 100);
    // The id travels as hex text: 0x1B is 16 + 11 = 27.
    EXPECT_EQ(login.SessionID, 27u);
    EXPECT_EQ(login.DeviceType, 2);
    EXPECT_EQ(login.ChannelNum, 4);
    EXPECT_EQ(login.AliveInterval, 20);
    EXPECT_EQ(login.ExtraChannel, 1);
    // The reply has no such member, so the field reads as 0.
    EXPECT_EQ(login.SmartDevType, 0);
    TExchangeAL<LoginResponse>::fromJson(R"({"DeviceType":"ipc"})", &login);
    EXPECT_EQ(login.DeviceType, 2); // names match in any letter case
    TExchangeAL<LoginResponse>::fromJson(R"({"DeviceType":"Toaster"})", &login);
    EXPECT_EQ(login.DeviceType, 4); // the last row, "IVR"

    // A value-initialised record: a number where the hex text belongs leaves 0, not garbage.
    DASLoginInfo das{};
    das.ChannelNum = 0;
    // The login reply above carries its channel count as a plain number, but this record takes it
    // as hex text. The 8 here is therefore not read, while "0x00000010" further down gives 16.
    TExchangeAL<DASLoginInfo>::fromJson(
        R"({"ChannelNum":8,"DeviceID":"SN123","DeviceType":"NVS","EncryptType":"MD5","PassWord":"x","UserName":"admin"})",
        &das);
    EXPECT_EQ(das.ChannelNum, 0u);
    EXPECT_EQ(das.DeviceID, "SN123");
    EXPECT_EQ(das.DeviceType, 1);
    EXPECT_EQ(das.EncryptType, 1);
    TExchangeAL<DASLoginInfo>::fromJson(R"({"ChannelNum":"0x00000010"})", &das);
    EXPECT_EQ(das.ChannelNum, 16u);
    EXPECT_EQ(das.UserName, ""); // every other field read as missing
}

// A list record with bytes behind it that a read must never reach.
template <typename List> struct Guarded {
    List list;
    // Bytes need no alignment, so the guard starts right where the list ends and the first byte
    // written past the list lands in it.
    unsigned char guard[64];
};

// The element is pasted in as it stands and must be JSON text itself: arrayOf(2, "1") ends in
// "Body":[1,1]. The session id and "Ret" are there so that the same text suits both parseMessage
// and parseReply.
std::string arrayOf(int n, const char *element) {
    std::string text = "{\"Name\":\"x\",\"SessionID\":\"0x1\",\"Ret\":100,\"Body\":[";
    for (int i = 0; i < n; ++i)
        text += std::string(i ? "," : "") + element;
    return text + "]}";
}

TEST(ReplyParsing, ListsLongerThanTheRecordAreClippedToIt) {
    TraceCapture quiet;
    struct Case {
        int elements;
        int32_t fileCount;
        int32_t logCount;
    };
    // The counts step around both limits, 64 files and 128 log entries: 65 is the first to clip
    // the files and still fits the logs, 128 just fills the logs, and 300 clips both.
    const Case cases[] = {{0, 0, 0}, {3, 3, 3}, {64, 64, 64}, {65, 64, 65}, {128, 64, 128}, {300, 64, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elements);
        auto files = std::make_unique<Guarded<FileList>>();
        // The fill covers the list as well as the guard. Without old non-zero bytes in the list,
        // the check for zero entries below could pass even if the reader never cleared them.
        std::memset(files.get(), 0x5A, sizeof *files);
        uint32_t sid = 0;
        TExchangeAL<FileList>::parseMessage(
            arrayOf(c.elements,
                    R"({"BeginTime":"2020-01-02 03:04:05","DiskNo":1,"EndTime":"2020-01-02 04:00:00",)"
                    R"("FileLength":"0x00001000","FileName":"/idea0/2020-01-02/001.h264","SerialNo":2})"),
            "Body", &sid, &files->list);
        EXPECT_EQ(files->list.Num, c.fileCount);
        for (unsigned char byte : files->guard)
            ASSERT_EQ(byte, 0x5A);
        if (c.fileCount > 0) {
            // The last entry kept is the one a wrong bound would spoil first. Its length
            // 0x00001000 is 4096.
            const FileListEntry &last = files->list.Files[c.fileCount - 1];
            EXPECT_EQ(last.FileLength, 4096u);
            EXPECT_STREQ(last.FileName, "/idea0/2020-01-02/001.h264");
            EXPECT_EQ(last.BeginTime.year, 2020);
            EXPECT_EQ(last.EndTime.hour, 4);
        }
        // A full list has no entry after its last one, and the index would be one past the array.
        if (c.fileCount < FileList::kCapacity) { // entries the reply lacks are zero
            EXPECT_EQ(files->list.Files[c.fileCount].DiskNo, 0);
        }

        auto logs = std::make_unique<Guarded<LogList>>();
        std::memset(logs.get(), 0x5A, sizeof *logs);
        int32_t ret = 0;
        // The logs go through parseReply, so the clipping is checked behind both envelope readers.
        TExchangeAL<LogList>::parseReply(
            arrayOf(
                c.elements,
                R"({"Data":"Remote login","Position":7,"Time":"2021-02-03 04:05:06","Type":"LogIn","User":"admin"})"),
            "Body", &sid, &ret, &logs->list);
        EXPECT_EQ(logs->list.Num, c.logCount);
        for (unsigned char byte : logs->guard)
            ASSERT_EQ(byte, 0x5A);
        if (c.logCount > 0) {
            const LogListEntry &last = logs->list.Logs[c.logCount - 1];
            EXPECT_STREQ(last.Data, "Remote login");
            EXPECT_EQ(last.Position, 7);
            EXPECT_EQ(last.Time.second, 6);
        }
    }
    // Writing never goes past the record either, whatever count it holds.
    auto files = std::make_unique<FileList>();
    std::memset(files.get(), 0, sizeof *files);
    // The count lies on purpose. The zeroed entries are all readable, so the 64 elements written
    // show that the writer stops at the array's end, not at Num.
    files->Num = 1000;
    std::string text;
    TExchangeAL<FileList>::toJson(files.get(), &text);
    Json::Value back = jsontest::Parse(text);
    EXPECT_EQ(back.size(), 64u);
    // A negative count is written like an empty list, as null.
    files->Num = -3;
    TExchangeAL<FileList>::toJson(files.get(), &text);
    EXPECT_EQ(text, "null\n");
}

TEST(ReplyParsing, AListBodyThatIsNoArrayReadsEmpty) {
    TraceCapture quiet; // the replies carry no "SessionID"
    auto files = std::make_unique<FileList>();
    uint32_t sid = 0;
    // A leftover count must not survive: an object where the array belongs sets it to 0.
    files->Num = 9;
    TExchangeAL<FileList>::parseMessage(R"({"OPFileQuery":{}})", "OPFileQuery", &sid, files.get());
    EXPECT_EQ(files->Num, 0);
    UserConfigList users;
    int32_t ret = 0;
    TExchangeAL<UserConfigList>::parseReply(R"({"Ret":100,"Users":[]})", "Users", &sid, &ret, &users);
    EXPECT_TRUE(users.empty());
    // The second user has no "AuthorityList", which reads as an empty list and does not take over
    // the rights of the user before it.
    TExchangeAL<UserConfigList>::parseReply(
        R"({"Ret":100,"Users":[{"Name":"admin","AuthorityList":["ShutDown","Monitor"]},{"Name":"guest","Sharable":true}]})",
        "Users", &sid, &ret, &users);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].Name, "admin");
    EXPECT_EQ(users[0].AuthorityList, (std::vector<std::string>{"ShutDown", "Monitor"}));
    EXPECT_EQ(users[1].Name, "guest");
    EXPECT_TRUE(users[1].Sharable);
    EXPECT_TRUE(users[1].AuthorityList.empty());
    AuthorityList rights;
    // A single text is not taken for a list of one.
    TExchangeAL<AuthorityList>::parseReply(R"({"AuthorityList":"Monitor"})", "AuthorityList", &sid, &ret,
                                           &rights);
    EXPECT_TRUE(rights.empty());
    TExchangeAL<AuthorityList>::parseReply(R"({"AuthorityList":["a",true,3,null]})", "AuthorityList", &sid,
                                           &ret, &rights);
    // Every element keeps its place: true becomes its text, while the number and the null each
    // leave an empty text, so four elements stay four.
    EXPECT_EQ(rights, (std::vector<std::string>{"a", "true", "", ""}));
}

// Here the body is a plain text, not an object, and the whole record comes from it. The id "0x1f"
// is 31.
TEST(ReplyParsing, ValuesReadFromTheBodyItself) {
    SDK_SYSTEM_TIME time{};
    uint32_t sid = 0;
    int32_t ret = 0;
    TExchangeAL<SDK_SYSTEM_TIME>::parseReply(
        R"({"Name":"OPTimeQuery","OPTimeQuery":"2024-05-06 07:08:09","Ret":100,"SessionID":"0x1f"})",
        "OPTimeQuery", &sid, &ret, &time);
    EXPECT_EQ(sid, 31u);
    EXPECT_EQ(time.year, 2024);
    EXPECT_EQ(time.second, 9);
}

// A freshly constructed record is empty; one reset by assigning an empty record can
// be filled again, and every text of its earlier contents is released (ASan).
TEST(ReplyParsing, RecordsResetByAssigningAnEmptyOne) {
    TraceCapture quiet;
    UserConfig user;
    EXPECT_TRUE(user.AuthorityList.empty());
    EXPECT_TRUE(user.Name.empty() && user.Password.empty() && user.Memo.empty() && user.Group.empty());
    // The long texts do not fit inside a std::string object, so they take heap blocks that a
    // faulty reset would leak or free twice.
    const std::string reply =
        R"({"Ret":100,"User":{"AuthorityList":["A long authority name that needs its own block"],)"
        R"("Group":"admin","Memo":"a memo long enough to leave the small-string buffer","Name":"admin","Password":"p"}})";
    uint32_t sid = 0;
    int32_t ret = 0;
    TExchangeAL<UserConfig>::parseReply(reply, "User", &sid, &ret, &user);
    EXPECT_EQ(user.Group, "admin");
    user = UserConfig{};
    EXPECT_TRUE(user.AuthorityList.empty() && user.Memo.empty());
    // The same reply is read again after the reset; one authority, not two, shows that nothing of
    // the first read is left.
    TExchangeAL<UserConfig>::parseReply(reply, "User", &sid, &ret, &user);
    EXPECT_EQ(user.AuthorityList.size(), 1u);
    { const TExchangeAL<UserConfig> binding; } // holds nothing, touches nothing
    EXPECT_EQ(user.Name, "admin");
}

} // namespace
