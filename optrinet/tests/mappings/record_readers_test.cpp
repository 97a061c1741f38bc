// The mappings' rows in the search channels' reply handler: the member read and the
// bytes handed over for one channel and for all, the simplified encoders' first
// 160 bytes, the rebuilt watermark entries, abilities, titles and the record-storage
// reply read without a result code.
#include "commands/search_reply.h"
#include "mappings/record_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Handed {
    std::vector<uint8_t> record;
    int32_t status;
};
std::vector<Handed> g_handed;

int32_t Keep(CDvrChannel *, char *record, int32_t length, void *status, void *) {
    g_handed.push_back(
        {std::vector<uint8_t>(record, record + (record ? length : 0)), *static_cast<int32_t *>(status)});
    return 1;
}

struct Readers : ::testing::Test {
    void SetUp() override {
        RegisterConfigurationReaders();
        g_handed.clear();
    }
    static int32_t Feed(int32_t kind, int32_t messageId, const std::string &name, int64_t channel,
                        const std::string &body) {
        SearchChannelView v;
        v.callback = Keep;
        v.queryKind = kind;
        v.messageId = messageId;
        v.name = name;
        v.channelNo = channel;
        return ParseSearchReply(v, body.c_str(), int32_t(body.size() + 1));
    }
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
        g_handed.clear();
        const std::string body = std::string("{\"Ret\":100,\"") + row.member + "\":" + row.field + "}";
        EXPECT_EQ(Feed(5, 1042, row.name, row.channel, body), 1) << row.name;
        ASSERT_EQ(g_handed.size(), 1u) << row.name;
        EXPECT_EQ(g_handed[0].record.size(), row.size) << row.name;
        EXPECT_EQ(g_handed[0].status, 100) << row.name;
        const int32_t want = std::string(row.name).rfind("Alarm.AlarmOut", 0) == 0 ? 1 : 7;
        EXPECT_EQ(At(g_handed[0], row.offset), want) << row.name;
    }
    EXPECT_TRUE(SearchReplyHasRow(1042, "Detect.Analyze"));
}

TEST_F(Readers, OneRecordRowsAbilitiesAndTheRebuiltWatermark) {
    Feed(5, 1042, "AVEnc.WaterMark", -1,
         "{\"Ret\":101,\"AVEnc.WaterMark\":[{\"Enable\":true,\"Key\":\"0123456789\",\"UserData\":\"u\"}]}");
    ASSERT_EQ(g_handed.size(), 1u);
    ASSERT_EQ(g_handed[0].record.size(), 800u);
    EXPECT_EQ(g_handed[0].status, 101);
    EXPECT_EQ(g_handed[0].record[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&g_handed[0].record[1])), "0123456")
        << "cut to its 8 bytes";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&g_handed[0].record[9])), "u");
    EXPECT_EQ(g_handed[0].record[25], 0);

    Feed(5, 1042, "fVideo.OSDInfo", -1, "{\"Ret\":100,\"fVideo.OSDInfo\":{\"strEnc\":\"Unicode\"}}");
    ASSERT_EQ(g_handed.size(), 2u);
    ASSERT_EQ(g_handed[1].record.size(), 13188u);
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

} // namespace
