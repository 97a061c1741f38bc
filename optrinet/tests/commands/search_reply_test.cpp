// The search channels' reply handler over message bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/search_reply.h"
#include "mappings/record_readers.h"

namespace {

// One callback as the handler made it. The bytes are copied so that they can be checked after the
// handler has returned, and null tells a missing record from one of length 0.
struct Call {
    std::vector<uint8_t> record;
    bool null = false;
    int32_t length = 0;
    int32_t status = 0;
};

// Appends the call to the vector passed as user. The status argument is a pointer to a 32-bit
// integer: depending on the search it holds a count, the device's Ret or an error code.
int32_t Record(CDvrChannel *, char *record, int32_t length, void *status, void *user) {
    auto *calls = static_cast<std::vector<Call> *>(user);
    Call c;
    c.null = record == nullptr;
    c.length = length;
    c.status = *static_cast<int32_t *>(status);
    if (record && length > 0)
        c.record.assign(record, record + length);
    calls->push_back(c);
    return 1;
}

struct Reply : ::testing::Test {
    std::vector<Call> calls;
    // Builds the view of an opened search channel. No channel is set, so the handler is tested
    // without a device, with Record as its callback.
    SearchChannelView View(int32_t kind, int32_t message, const std::string &name, int64_t channel = -1) {
        SearchChannelView v;
        v.callback = Record;
        v.user = &calls;
        v.queryKind = kind;
        v.messageId = message;
        v.name = name;
        v.channelNo = channel;
        return v;
    }
    int32_t Feed(const SearchChannelView &v, const std::string &body) {
        // The length includes the zero byte, as in a message from the device.
        return ParseSearchReply(v, body.c_str(), int32_t(body.size() + 1));
    }
};

TEST(SearchBaseNameTest, CutsTheSuffix) {
    // One character before the bracket goes with it: in Record.[0] the bracket is at 7 and 6
    // characters stay. For the same reason a[ becomes empty, while a name that starts with the
    // bracket is left whole.
    const std::pair<const char *, const char *> cases[] = {{"Record", "Record"},
                                                           {"Record.[0]", "Record"},
                                                           {"Record.[ff]", "Record"},
                                                           {"Camera.Param.[3]", "Camera.Param"},
                                                           {"[3]", "[3]"},
                                                           {"a[", ""},
                                                           {"", ""}};
    for (auto [in, out] : cases)
        EXPECT_EQ(SearchBaseName(in), out) << in;
}

TEST_F(Reply, NoCallbackUnknownKindOrNameHandsNothingOver) {
    SearchChannelView v = View(5, 1360, "MaxPreRecord");
    EXPECT_EQ(Feed(v, "{\"Ret\":100}"), -1);
    v.name = "DimenCode"; // a row of the table that no reader reads
    EXPECT_EQ(Feed(v, "{\"Ret\":100}"), -1);
    // Query kind 9 and message 1999 are each unknown on their own, although the name Record is a
    // good one. A refusal returns -1 and makes no callback.
    EXPECT_EQ(Feed(View(9, 1042, "Record"), "{}"), -1);
    EXPECT_EQ(Feed(View(5, 1999, "Record"), "{}"), -1);
    v.callback = nullptr;
    EXPECT_EQ(Feed(v, "{}"), -1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Reply, FileSearchBuildsRecordsAndEmptyIsNull) {
    // A reply without a file list is still handled, hence the 1: the callback gets a null record,
    // length 0 and a count of 0.
    EXPECT_EQ(Feed(View(0, 1440, "OPFileQuery", 2), "{\"Name\":\"OPFileQuery\",\"Ret\":100}"), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].null);
    EXPECT_EQ(calls[0].length, 0);
    EXPECT_EQ(calls[0].status, 0);

    calls.clear();
    const std::string name(150, 'f'); // longer than its 108 bytes
    const std::string body =
        "{\"OPFileQuery\":[{\"FileName\":\"/a.h264\",\"FileLength\":\"0x00000010\",\"BeginTime\":"
        "\"2024-01-02 03:04:05\",\"EndTime\":\"2024-01-02 03:05:06\"},{\"FileName\":\"" +
        name + "\"}]}";
    Feed(View(0, 1440, "OPFileQuery", 2), body);
    // The same body goes through two layouts: kind 0 gives records of 180 bytes with two times,
    // kind 18 records of 632 bytes with one.
    Feed(View(18, 1454, "OPFileQuery", 3), body);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].status, 2);
    // Two files of 180 bytes each. The channel is at 0, the name at 8, the begin time at 116 and
    // the end time at 148.
    ASSERT_EQ(calls[0].length, 360);
    int32_t channel;
    std::memcpy(&channel, calls[0].record.data(), 4);
    EXPECT_EQ(channel, 2);
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[0].record.data() + 8), "/a.h264");
    // The second record's name field covers offsets 8 to 115 within it. Its last byte must be
    // zero, so 107 of the 150 characters survive at most.
    EXPECT_EQ(calls[0].record[180 + 8 + 107], 0) << "a long name is cut inside its field";
    int32_t year, minute;
    std::memcpy(&year, calls[0].record.data() + 116, 4);
    // The minute is the sixth 32-bit field of a time, 20 bytes in. The end time has 5 there, the
    // begin time 4.
    std::memcpy(&minute, calls[0].record.data() + 148 + 20, 4);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(minute, 5);
    ASSERT_EQ(calls[1].length, 2 * 632);
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[1].record.data() + 4), "/a.h264");
    // Begin and end time share the field at 112, and the end is written last, so the minute is 5
    // and not 4.
    std::memcpy(&minute, calls[1].record.data() + 112 + 20, 4);
    EXPECT_EQ(minute, 5) << "the end time stays in the one time field";
}

TEST_F(Reply, FileCountIsBoundedByTheList) {
    std::string body = "{\"OPFileQuery\":[";
    // A comma goes before each entry but the first, as JSON allows none at the start of a list.
    for (int i = 0; i < 100; ++i)
        body += std::string(i ? "," : "") + "{\"FileName\":\"x\"}";
    body += "]}";
    Feed(View(0, 1440, "OPFileQuery"), body);
    ASSERT_EQ(calls.size(), 1u);
    // Of 100 files 64 are handed over, in 64 * 180 = 11520 bytes, and the count says 64 as well.
    // Both must agree, or a receiver would read past the record.
    EXPECT_EQ(calls[0].status, 64);
    EXPECT_EQ(calls[0].length, 64 * 180);
}

TEST_F(Reply, LogSearchRefusalReplacesTheCount) {
    Feed(View(1, 1442, "OPLogQuery"), "{\"Ret\":103,\"OPLogQuery\":[{\"Data\":\"a\"},{\"Data\":\"b\"}]}");
    Feed(View(1, 1442, "OPLogQuery"), "{\"Ret\":100,\"OPLogQuery\":[{\"Data\":\"a\"},{\"Data\":\"b\"}]}");
    ASSERT_EQ(calls.size(), 2u);
    // The record has a fixed size whatever the number of entries: 4 bytes, then room for 128 rows
    // of 160.
    EXPECT_EQ(calls[0].length, 20484);
    // The status is normally the number of rows, 2 here. A Ret of 103 puts -10000 in its place,
    // although the rows were in the message.
    EXPECT_EQ(calls[0].status, -10000);
    EXPECT_EQ(calls[1].status, 2);
    // The second row starts at 4 + 160, and its text lies 56 bytes into the row.
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[1].record.data() + 4 + 160 + 56), "b");
}

TEST_F(Reply, ChannelTitlesRefusedBecomeCamNames) {
    Feed(View(5, 1048, "ChannelTitle"), "{\"Ret\":107}");
    ASSERT_EQ(calls.size(), 1u);
    // 32 names of 64 bytes each, numbered from 01 with two digits; the last begins at 31 * 64. The
    // status stays the device's own 107, so the receiver can still see the refusal.
    ASSERT_EQ(calls[0].length, 2048);
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[0].record.data()), "CAM01");
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[0].record.data() + 31 * 64), "CAM32");
    EXPECT_EQ(calls[0].status, 107);
}

TEST_F(Reply, PeopleCountingPagesAndEnd) {
    const SearchChannelView v = View(5, 1630, "");
    const std::string page = "{\"Ret\":100,\"OPCPCData\":{}}";
    // Each page makes its own callback with the raw message, its zero byte counted, and Ret as the
    // status. A null body of length 0 ends the series with a null record.
    Feed(v, page);
    Feed(v, page);
    EXPECT_EQ(ParseSearchReply(v, nullptr, 0), 1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].length, int32_t(page.size() + 1));
    EXPECT_EQ(calls[0].status, 100);
    EXPECT_TRUE(calls[2].null);
    EXPECT_EQ(calls[2].length, 0);
    // A message longer than the page is handed over as the page, never past it.
    const std::string longer = "{\"Ret\":100,\"OPCPCData\":{},\"Pad\":\"" + std::string(40000, 'p') + "\"}";
    Feed(v, longer);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].length, kPeopleCountingPageSize);
}

TEST_F(Reply, TimeUpgradeAndRawRows) {
    Feed(View(5, 1452, "OPTimeQuery"), "{\"Ret\":100,\"OPTimeQuery\":\"2023-05-06 07:08:09\"}");
    // The serial field holds 64 bytes with its terminator, so 63 of the 100 characters are kept.
    const std::string serial(100, 's');
    Feed(View(5, 1525, "OPSystemUpgrade"),
         "{\"Ret\":100,\"OPSystemUpgrade\":{\"Serial\":\"" + serial +
             "\",\"Vendor\":\"v\",\"LogoArea\":{\"Begin\":\"0x00000001\",\"End\":\"0x00000009\"}}}");
    const std::string raw("\x01\x00\x02", 3);
    // Called directly with the length 3, because Feed would count a terminator. The bytes, the
    // zero among them, are handed over as they came, with status 100.
    ParseSearchReply(View(20, 1456, ""), raw.data(), 3);
    // The reply says 102, but for this kind the status does not follow Ret.
    Feed(View(17, 1640, "OPNetSerach"), "{\"Ret\":102}");
    ASSERT_EQ(calls.size(), 4u);
    int32_t year, second;
    std::memcpy(&year, calls[0].record.data(), 4);
    std::memcpy(&second, calls[0].record.data() + 24, 4);
    EXPECT_EQ(year, 2023);
    EXPECT_EQ(second, 9);
    EXPECT_EQ(calls[0].length, 32);
    ASSERT_EQ(calls[1].length, 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(calls[1].record.data())), serial.substr(0, 63));
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[1].record.data() + 128), "v");
    // End is the hexadecimal text 0x00000009, and its lowest byte lands at offset 196.
    EXPECT_EQ(calls[1].record[196], 9);
    EXPECT_EQ(calls[2].length, 3);
    EXPECT_EQ(calls[2].record, std::vector<uint8_t>(raw.begin(), raw.end()));
    EXPECT_EQ(calls[2].status, 100);
    EXPECT_EQ(calls[3].length, 140);
    EXPECT_EQ(calls[3].status, 100) << "record information keeps the preset";
}

TEST_F(Reply, EncodeCapabilityChannelRule) {
    // The handler reads this capability through a registered reader, and this test can't count on
    // another one having registered it.
    RegisterConfigurationReaders();
    // Each list has one element, which belongs to the asked channel and not to channel 0. The
    // handler has to move it from index 0 to that channel's place.
    const std::string first =
        "{\"MaxEncodePowerPerChannel\":[\"0x0000005A\"],\"ImageSizePerChannel\":[\"0x5A\"],"
        "\"ExImageSizePerChannel\":[\"0x5A\"],\"ExImageSizePerChannelEx\":[[\"0x77\"]]}";
    // Both names are present. The one with the suffix must win; otherwise the empty plain member
    // would leave zeros.
    Feed(View(5, 1360, "EncodeCapability.[3]", 3),
         "{\"Ret\":100,\"EncodeCapability.[3]\":" + first + ",\"EncodeCapability\":{}}");
    Feed(View(5, 1360, "EncodeCapability.[4]", 4),
         "{\"Ret\":100,\"EncodeCapability\":{\"MaxEncodePowerPerChannel\":[\"0x44\"]}}");
    Feed(View(5, 1360, "EncodeCapability.[40]", 40), "{\"Ret\":100}");
    Feed(View(5, 1360, "EncodeCapability", -1), "{\"Ret\":100}");
    ASSERT_EQ(calls.size(), 4u);
    const auto &r = calls[0].record;
    ASSERT_EQ(r.size(), 3028u);
    // Per-channel values are four bytes wide, so channel 3 lies 12 bytes into each array: 8 + 12 =
    // 20 for the first.
    EXPECT_EQ(r[8 + 12], 0x5A) << "the suffixed member, spread to channel 3";
    EXPECT_EQ(r[136 + 12], 0x5A);
    EXPECT_EQ(r[264 + 12], 0x5A);
    // Here a row per channel is 76 bytes long, so channel 3 starts at 596 + 228 = 824.
    EXPECT_EQ(r[596 + 3 * 76], 0x77);
    EXPECT_EQ(calls[1].record[8 + 4 * 4], 0x44) << "no suffixed member: the plain one";
    // The arrays have 32 places, (136 - 8) / 4. Channel 40 must not be written past them, nor
    // moved into the last place, 31.
    EXPECT_EQ(calls[2].record[8 + 4 * 31], 0) << "channel 40 copies nothing";
    // Channel -1 names no place to copy to, so channel 1 stays zero too.
    EXPECT_EQ(calls[3].record[8 + 4], 0);
}

} // namespace
