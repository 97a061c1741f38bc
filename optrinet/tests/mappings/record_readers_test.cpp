// The mappings' rows in the search channels' reply handler: the member read and the
// bytes handed over for one channel and for all, the simplified encoders' first
// 160 bytes, the rebuilt watermark entries, abilities, titles and the record-storage
// reply read without a result code.
#include "commands/accounts.h"
#include "commands/search_reply.h"
#include "mappings/record_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What one callback received, copied so that the checks do not depend on how long the handler
// keeps its buffer. The vector's size is the length that was handed over.
struct Handed {
    std::vector<uint8_t> record;
    int32_t status;
};
// Global because Keep is a plain function without access to the fixture. Entries stand in the
// order of the callbacks, so the tests index them by the order of their feeds.
std::vector<Handed> g_handed;

// A null record is stored as an empty vector, whatever length comes with it. The status pointer is
// read without a test, so the handler has to pass a valid one.
int32_t Keep(CDvrChannel *, char *record, int32_t length, void *status, void *) {
    g_handed.push_back(
        {std::vector<uint8_t>(record, record + (record ? length : 0)), *static_cast<int32_t *>(status)});
    return 1;
}

struct Readers : ::testing::Test {
    // Runs before each test, so the registrations are repeated within one process while the list
    // of handed records starts empty.
    void SetUp() override {
        RegisterConfigurationReaders();
        RegisterAccountReaders(); // the queried user's row is the accounts'
        g_handed.clear();
    }
    // Stands in for a search channel that has received one reply. The callback runs within the
    // call, so its result can be checked right after. The device type stays at the view's default;
    // the face capture test builds its own view to set it.
    static int32_t Feed(int32_t kind, int32_t messageId, const std::string &name, int64_t channel,
                        const std::string &body) {
        SearchChannelView v;
        v.callback = Keep;
        v.queryKind = kind;
        v.messageId = messageId;
        v.name = name;
        v.channelNo = channel;
        // The length includes the terminating zero: a body of "{}" is passed as 3 bytes.
        return ParseSearchReply(v, body.c_str(), int32_t(body.size() + 1));
    }
    // Copies the four bytes, as a record's offset in the vector need not suit an int32 access.
    // There is no bounds check, so the record's size should be asserted first.
    static int32_t At(const Handed &h, size_t offset) {
        int32_t v;
        std::memcpy(&v, h.record.data() + offset, 4);
        return v;
    }
};

TEST_F(Readers, PerChannelRowsPickTheirMemberAndSize) {
    struct Row {
        const char *name;
        int64_t channel;
        const char *member;
        size_t size;
        size_t offset; // of the int32 the body sets
        const char *field;
    };
    // The first row reads all channels: 43520 bytes are 32 records of 1360. Its first element is
    // null, so the 7 belongs to the second record, at offset 1360. That row also reads the bare
    // member "Record", while the other members keep their suffix.
    const Row rows[] = {
        {"Record.[ff]", -1, "Record", 43520, 1360 + 0, "[null,{\"PreRecord\":7}]"},
        {"Record.[5]", 5, "Record.[5]", 1360, 0, "{\"PreRecord\":7}"},
        {"AVEnc.VideoColor.[ff]", -1, "AVEnc.VideoColor.[ff]", 4864, 28,
         "[[{\"VideoColorParam\":{\"Brightness\":7}}]]"},
        {"Camera.Param.[2]", 2, "Camera.Param.[2]", 152, 8, "{\"ElecLevel\":7}"},
        {"Simplify.Encode.[1]", 1, "Simplify.Encode.[1]", 160, 16,
         "[{\"MainFormat\":{\"Video\":{\"FPS\":7}}}]"},
        {"Alarm.AlarmOut.[0]", 0, "Alarm.AlarmOut.[0]", 8, 4, "{\"AlarmOutStatus\":\"x\"}"},
        {"AVEnc.EncodeStaticParam.[ff]", -1, "AVEnc.EncodeStaticParam.[ff]", 768, 4, "[{\"Level\":7}]"},
    };
    for (const Row &row : rows) {
        // Cleared per row, so index 0 below is this row's record and a row that hands nothing over
        // fails the size check.
        g_handed.clear();
        const std::string body = std::string("{\"Ret\":100,\"") + row.member + "\":" + row.field + "}";
        EXPECT_EQ(Feed(5, 1042, row.name, row.channel, body), 1) << row.name;
        ASSERT_EQ(g_handed.size(), 1u) << row.name;
        EXPECT_EQ(g_handed[0].record.size(), row.size) << row.name;
        EXPECT_EQ(g_handed[0].status, 100) << row.name;
        // The alarm output row is the exception: its field is set by a text, and the text "x" is
        // expected to arrive as 1.
        const int32_t want = std::string(row.name).rfind("Alarm.AlarmOut", 0) == 0 ? 1 : 7;
        EXPECT_EQ(At(g_handed[0], row.offset), want) << row.name;
    }
    EXPECT_TRUE(SearchReplyHasRow(1042, "Detect.Analyze"));
}

TEST_F(Readers, OneRecordRowsAbilitiesAndTheRebuiltWatermark) {
    // The feeds in this test add up, so each check uses the next index. The result code 101
    // differs from the usual 100 to show that it is passed on as the status.
    Feed(5, 1042, "AVEnc.WaterMark", -1,
         "{\"Ret\":101,\"AVEnc.WaterMark\":[{\"Enable\":true,\"Key\":\"0123456789\",\"UserData\":\"u\"}]}");
    ASSERT_EQ(g_handed.size(), 1u);
    ASSERT_EQ(g_handed[0].record.size(), 800u);
    EXPECT_EQ(g_handed[0].status, 101);
    EXPECT_EQ(g_handed[0].record[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&g_handed[0].record[1])), "0123456")
        << "cut to its 8 bytes";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&g_handed[0].record[9])), "u");
    // An entry takes 25 bytes, a flag, 8 for the key and 16 for the user text, and 32 of them make
    // the 800. Byte 25 therefore starts the second entry, which has no element in the body and
    // stays zero.
    EXPECT_EQ(g_handed[0].record[25], 0);

    Feed(5, 1042, "fVideo.OSDInfo", -1, "{\"Ret\":100,\"fVideo.OSDInfo\":{\"strEnc\":\"Unicode\"}}");
    ASSERT_EQ(g_handed.size(), 2u);
    ASSERT_EQ(g_handed[1].record.size(), 13188u);
    // The encoding name arrives as a number in the last four bytes of the record: "Unicode" is 1.
    EXPECT_EQ(At(g_handed[1], 13184), 1);

    Feed(5, 1360, "Camera", -1, "{\"Ret\":100,\"Camera\":{\"Count\":2,\"Speeds\":[\"0x1\",\"0x2\"]}}");
    ASSERT_EQ(g_handed.size(), 3u);
    ASSERT_EQ(g_handed[2].record.size(), 176u);
    EXPECT_EQ(At(g_handed[2], 8), 2);

    Feed(5, 1048, "ChannelTitle", -1, "{\"Ret\":100,\"ChannelTitle\":[\"Door\"]}");
    ASSERT_EQ(g_handed.size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(g_handed[3].record.data())), "Door");

    Feed(17, 1640, "OPNetSerach", -1, "{\"Ret\":3,\"OPNetSerach\":{\"StorageCapacity\":\"0x10\"}}");
    ASSERT_EQ(g_handed.size(), 5u);
    EXPECT_EQ(At(g_handed[4], 68), 16);
}

// The rebuilt records: lists and texts cut to the caller's record, never past it.
TEST_F(Readers, RebuiltRecordsCutListsAndTextsToTheirFields) {
    // Longer than any of the text fields it is put into below, which hold between 23 and 127
    // characters besides their terminator.
    const std::string longText(200, 'x');
    std::string devices;
    // 120 devices against room for 100. Name and port both depend on the index, so the last entry
    // kept can be recognised.
    for (int i = 0; i < 120; ++i)
        devices += std::string(i ? "," : "") + "{\"HostName\":\"dvr" + std::to_string(i) +
                   "\",\"TCPPort\":" + std::to_string(34567 + i) + "}";
    Feed(5, 1042, "NetLocalSearch", -1, "{\"Ret\":100,\"NetLocalSearch\":[" + devices + "]}");
    // An empty list right after a full one: the whole record must be zero, with nothing carried
    // over from the search before.
    Feed(5, 1042, "NetLocalSearch", -1, "{\"Ret\":100,\"NetLocalSearch\":[]}");
    std::string rights;
    for (int i = 0; i < 130; ++i)
        rights += std::string(i ? "," : "") + "\"Right" + std::to_string(i) + "\"";
    // The outer Name is the queried one and fills the first 32 bytes of the record; the User
    // object follows from offset 32 on, with a Name of its own.
    Feed(5, 1042, "NetWork.getUser", -1,
         "{\"Ret\":100,\"NetWork.getUser\":{\"Name\":\"" + longText +
             "\",\"User\":{"
             "\"AuthorityList\":[" +
             rights + "],\"Group\":\"user\",\"Memo\":\"" + longText +
             "\",\"Name\":\"guard\","
             "\"Password\":\"fold1234\",\"Reserved\":true,\"Sharable\":true}}}");
    Feed(5, 1042, "Ability.SerialNo", -1,
         "{\"Ret\":100,\"Ability.SerialNo\":{\"SerialNo\":\"" + longText + "\",\"ProductType\":\"NVR\"}}");
    Feed(5, 1042, "Car.CarPlate", -1, "{\"Ret\":100,\"Car.CarPlate\":{\"PlateName\":\"" + longText + "\"}}");
    Feed(5, 1042, "Status.NatInfo", -1,
         "{\"Ret\":100,\"Status.NatInfo\":{\"NatStatus\":\"Conneted\",\"NaInfoCode\":\"" + longText + "\"}}");
    ASSERT_EQ(g_handed.size(), 6u);

    const Handed &search = g_handed[0];
    // Four bytes of count and 100 entries of 828 bytes make 82804. The last entry, index 99,
    // begins at 4 + 828 * 99 = 81976.
    ASSERT_EQ(search.record.size(), 82804u);
    EXPECT_EQ(At(search, 0), 100) << "at most 100 entries";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&search.record[4 + 828 * 99])), "dvr99");
    EXPECT_EQ(At(search, 4 + 828 * 99 + 80), 34567 + 99) << "TCPPort";
    EXPECT_EQ(g_handed[1].record, std::vector<uint8_t>(82804, 0)) << "none: count 0 and zeros";

    const Handed &user = g_handed[2];
    ASSERT_EQ(user.record.size(), 4264u);
    // Reads up to the first zero byte, so a field filled without a terminator would run on into
    // its neighbour and fail the comparison by its length.
    const auto text = [](const Handed &h, size_t at) {
        return std::string(reinterpret_cast<const char *>(&h.record[at]));
    };
    EXPECT_EQ(text(user, 0), std::string(31, 'x')) << "the queried name within its 32 bytes";
    EXPECT_EQ(At(user, 32), 128) << "at most 128 rights";
    // The rights follow a four-byte count in steps of 32 bytes. 128 of them end at 4 + 32 * 128 =
    // 4100, which is where the group begins.
    EXPECT_EQ(text(user, 32 + 4 + 32 * 127), "Right127");
    EXPECT_EQ(text(user, 32 + 4100), "user");
    EXPECT_EQ(text(user, 32 + 4132), std::string(31, 'x'));
    EXPECT_EQ(text(user, 32 + 4164), "guard");
    EXPECT_EQ(text(user, 32 + 4196), "fold1234");
    EXPECT_EQ(user.record[32 + 4228], 0) << "the reserved flag is not carried";
    EXPECT_EQ(user.record[32 + 4229], 1);

    ASSERT_EQ(g_handed[3].record.size(), 256u);
    EXPECT_EQ(text(g_handed[3], 0), std::string(127, 'x'));
    EXPECT_EQ(text(g_handed[3], 128), "NVR");
    ASSERT_EQ(g_handed[4].record.size(), 24u);
    EXPECT_EQ(text(g_handed[4], 0), std::string(23, 'x'));
    ASSERT_EQ(g_handed[5].record.size(), 68u);
    // The status text is matched in the spelling "Conneted" and stored as 3. The code's text
    // begins after these four bytes and has 64 bytes, terminator included.
    EXPECT_EQ(At(g_handed[5], 0), 3);
    EXPECT_EQ(text(g_handed[5], 4), std::string(63, 'x'));
}

// One channel of an IPC's face capture is read from the bare name; of a recorder,
// from the channel's member.
TEST_F(Readers, FaceCaptureOfAnIpcReadsTheBareName) {
    // Both members are in the same body with different values, so the Enable that arrives, 1 or 2,
    // tells which of them was read.
    const std::string body =
        "{\"Ret\":100,\"SmartFace.Common\":{\"Enable\":1},\"SmartFace.Common.[2]\":{\"Enable\":2}}";
    // Type 2 takes the bare name and type 0 the channel's member, both with channel number 2. The
    // order of the two types fixes which record comes first in the checks below.
    for (int32_t type : {2, 0}) {
        SearchChannelView v;
        v.callback = Keep;
        v.queryKind = 5;
        v.messageId = 1042;
        v.name = type == 2 ? "SmartFace.Common" : "SmartFace.Common.[2]";
        v.channelNo = 2;
        v.deviceType = type;
        ParseSearchReply(v, body.c_str(), int32_t(body.size() + 1));
    }
    ASSERT_EQ(g_handed.size(), 2u);
    ASSERT_EQ(g_handed[0].record.size(), 576u);
    EXPECT_EQ(At(g_handed[0], 336), 1);
    EXPECT_EQ(At(g_handed[1], 336), 2);
}

} // namespace
