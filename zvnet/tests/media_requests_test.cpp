// The request layer's mode table and reply unpackers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/media_requests.h"
#include "media/report_delivery.h"
#include "proto/media_msg.h"

using namespace zvnet;
using kind = conn_media::request_kind;

namespace {

// A zeroed 256-byte parameter record, filled by byte offset because the builders take the record
// as raw bytes. ptr() stores the address itself, so whatever it points to must outlive the
// record's use.
struct Record {
    std::vector<uint8_t> r = std::vector<uint8_t>(256, 0);
    void u16(size_t at, uint16_t v) { wr16(r.data() + at, v); }
    void u32(size_t at, uint32_t v) { wr32(r.data() + at, v); }
    void ptr(size_t at, const void *p) { std::memcpy(r.data() + at, &p, sizeof p); }
};

} // namespace

TEST(MediaRequests, ModeTableBuildsPayloadSubTimeoutAndKind) {
    // The first word is a length that does not count itself: 8 bytes follow it, so modes 2 and 6
    // are expected to send 4 + 8 = 12 bytes.
    uint8_t block[12] = {8, 0, 0, 0, 'a', 'b', 'c', 'd'};
    const char text[] = "{\"k\":1}";
    // Sub 104 comes from record offset 0, 5 and 9 from offset 4, and 77 from the call's argument;
    // 101 and 102 are nowhere in the record, so the builder supplies them for modes 20, 21 and 23.
    // Payload 7 is the text's length without its terminator.
    struct Case {
        int mode;
        size_t payload;
        uint16_t sub;
        int timeout; // 0: the session's default
        bool long_wait;
        kind k;
    } cases[] = {
        {1, 44, 77, 0, false, kind::waited},
        {2, 12, 5, 0, false, kind::no_reply},
        {3, 7, 5, 1234, false, kind::waited},
        {4, 7, 0, 0, false, kind::subscription},
        {5, 136, 104, 0, false, kind::subscription},
        {6, 12, 104, 999, false, kind::waited},
        {8, 7, 9, 0, true, kind::waited},
        {9, 136, 104, 0, false, kind::waited},
        {10, 136, 104, 0, false, kind::waited},
        {13, 136, 104, 0, false, kind::subscription},
        {16, 7, 0, 0, true, kind::waited},
        {17, 7, 0, 0, false, kind::waited},
        {18, 7, 0, 0, false, kind::subscription},
        {20, 136, 102, 0, false, kind::waited},
        {21, 136, 101, 0, false, kind::waited},
        {23, 136, 101, 0, false, kind::subscription},
    };
    for (const Case &c : cases) {
        Record R;
        R.u16(0, 104);
        R.u16(4, 5);
        // This overwrites the 16-bit value just put at offset 4. Its low half is still 5, while
        // mode 8 gets 9 so that its sub can be told from the others'.
        R.u32(4 + 0, c.mode == 8 ? 9 : 5);
        R.ptr(8, c.mode == 2 || c.mode == 6 ? static_cast<const void *>(block) : text);
        R.u32(16, 7);
        R.u32(24, 7);
        R.u32(36, 1234);
        R.u32(56, 999);
        mode_request m;
        ASSERT_TRUE(BuildModeRequest(R.r.data(), c.mode, 77, m)) << c.mode;
        EXPECT_EQ(m.payload.size(), c.payload) << c.mode;
        EXPECT_EQ(m.sub, c.sub) << c.mode;
        EXPECT_EQ(m.timeout_ms, c.timeout) << c.mode;
        EXPECT_EQ(m.long_wait, c.long_wait) << c.mode;
        EXPECT_EQ(m.kind, c.k) << c.mode;
    }
    mode_request m;
    EXPECT_FALSE(BuildModeRequest(nullptr, 3, 0, m));
    EXPECT_FALSE(BuildModeRequest(Record().r.data(), 24, 0, m));
    EXPECT_TRUE(BuildModeRequest(nullptr, 1, 0, m));
    EXPECT_TRUE(m.payload.empty());
    // Mode 4 keeps sub 723 and then sends the sized block.
    Record R;
    // Offset 16 stays 0 here, so the 12 bytes can only come from the block's own length word. In
    // the table, where offset 0 holds 104, mode 4 sends the 7-byte text with sub 0.
    R.u16(0, 723);
    R.ptr(8, block);
    ASSERT_TRUE(BuildModeRequest(R.r.data(), 4, 0, m));
    EXPECT_EQ(m.sub, 723);
    EXPECT_EQ(m.payload.size(), 12u);
}

TEST(MediaRequests, ListPayloadAndQueries) {
    uint8_t block[8] = {8, 0, 0, 0, 1, 2, 3, 4};
    uint8_t items[12] = {6, 0, 0, 0, 9, 9, 6, 0, 0, 0, 8, 8};
    const std::string p = BuildListPayload(block, items, 2);
    const auto *b = reinterpret_cast<const uint8_t *>(p.data());
    // A total word, the 8-byte block behind its own length word, the list length, and two elements
    // of 4 + 6 bytes make 40. The total does not count itself, so it holds 36, and the list length
    // holds 2 * 10 = 20.
    ASSERT_EQ(p.size(), 4u + 12 + 4 + 2 * 10);
    EXPECT_EQ(rd32(b), p.size() - 4);
    EXPECT_EQ(rd32(b + 16), 20u);
    EXPECT_EQ(rd32(b + 20), 6u);
    const std::string only_items = BuildListPayload(nullptr, items, 1);
    // Without a block its length word remains and counts just itself, 4.
    EXPECT_EQ(rd32(reinterpret_cast<const uint8_t *>(only_items.data()) + 4), 4u);
    EXPECT_TRUE(BuildListPayload(nullptr, nullptr, 0).empty());

    Record R;
    // Every byte holds its own offset, so a value found in a query tells which record byte was
    // copied there: q2[64] == 44 means record byte 44.
    for (size_t i = 0; i < 256; ++i)
        R.r[i] = uint8_t(i);
    const std::string q2 = BuildQueryQ2(R.r.data());
    EXPECT_EQ(uint8_t(q2[24]), 4); // R 4-31 copied: they are not all zero
    EXPECT_EQ(uint8_t(q2[64]), 44);
    for (size_t i = 4; i < 32; ++i)
        R.r[i] = 0;
    EXPECT_EQ(BuildQueryQ2(R.r.data())[24], 0);
    const std::string q1 = BuildQueryQ1(R.r.data());
    EXPECT_EQ(uint8_t(q1[56]), 168);
    EXPECT_EQ(rd32(reinterpret_cast<const uint8_t *>(q1.data()) + 60), rd32(R.r.data() + 184));
}

TEST(MediaRequests, ListsWithZeroStrideFailInsteadOfDividing) {
    std::vector<uint8_t> d(56, 0);
    wr32(d.data(), 28);
    wr32(d.data() + 28, 28);
    int items = 0, ends = 0;
    auto cb = [&](const uint8_t *item, uint32_t) { item ? ++items : ++ends; };
    // 56 bytes at a stride of 28 make two items, delivered even though the caller asks for 48
    // bytes, more than the stride. A null item marks the end of the list.
    EXPECT_EQ(DeliverFixedList(d.data(), d.size(), 48, cb), 1u);
    EXPECT_EQ(items, 2);
    EXPECT_EQ(ends, 1);
    wr32(d.data(), 0);
    EXPECT_EQ(DeliverFixedList(d.data(), d.size(), 28, cb), 0u); // fails, but the end is still called
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(DeliverFixedList(d.data(), 0, 28, cb), 1u); // empty data: only the final call
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(items, 2);
    wr32(d.data(), 0x7FFFFFFF); // a stride beyond the data: no item, nothing allocated for it
    EXPECT_EQ(DeliverFixedList(d.data(), d.size(), 28, cb), 1u);
    EXPECT_EQ(items, 2);
}

TEST(MediaRequests, ParamUnpackersStayWithinPayloadAndBuffer) {
    // c, then a 12-byte parameter block, then a list of one element.
    std::vector<uint8_t> p(4 + 12 + 4 + 4 + 8, 0);
    wr32(p.data(), uint32_t(p.size() - 4));
    wr32(p.data() + 4, 12);
    wr32(p.data() + 16, 12); // list length
    wr32(p.data() + 20, 8);  // stride
    wr32(p.data() + 24, 8);  // element size
    std::vector<uint32_t> sizes;
    auto keep = [&](const uint8_t *, uint32_t n) { sizes.push_back(n); };
    EXPECT_EQ(UnpackParamReply(p.data(), p.size(), 32, keep, 16, keep, 0), 1u);
    // The callbacks get the sizes the caller asked for, 32 and 16, not the 12 and 8 bytes on the
    // wire.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{32, 16}));
    // From offset 24, 9 bytes would end at 33, one past the 32-byte payload. The block length
    // below fails in the same way, 4 + 400 against 32.
    wr32(p.data() + 24, 9); // element larger than its stride
    EXPECT_EQ(UnpackParamReply(p.data(), p.size(), 32, keep, 16, keep, 0), 0u);
    wr32(p.data() + 4, 400); // block past the end
    EXPECT_EQ(UnpackParamReply(p.data(), p.size(), 32, keep, 16, keep, 0), 0u);

    // The list form copies at most the caller's buffer.
    std::vector<uint8_t> q(4 + 16 + 100, 0xAB);
    wr32(q.data(), 16);
    wr32(q.data() + 4, 16);
    uint8_t out[24];
    std::memset(out, 0, sizeof out);
    uint8_t guard[8];
    std::memset(guard, 0x11, sizeof guard);
    EXPECT_EQ(UnpackParamReplyList(q.data(), q.size(), out, 20, 16, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(out[20], 0);
    EXPECT_EQ(guard[0], 0x11);
    wr32(q.data(), 0);
    EXPECT_EQ(UnpackParamReplyList(q.data(), q.size(), out, 20, 16, nullptr, 0, nullptr), 0u);
    // A zero length word is an error, but an empty payload counts as success, as with
    // DeliverFixedList.
    EXPECT_EQ(UnpackParamReplyList(q.data(), 0, out, 20, 16, nullptr, 0, nullptr), 1u);
}

namespace {

// Turns callback calls into strings a test can compare. The functions are static because they are
// passed as plain pointers; the user pointer leads back to the object.
struct Seen {
    std::vector<std::string> calls;
    static void counted(const void *items, unsigned count, void *u) {
        auto *s = static_cast<Seen *>(u);
        // Reads the whole array at the fixed size the caller expects (28 here).
        const std::string bytes =
            items ? std::string(static_cast<const char *>(items), size_t(count) * 28) : "";
        s->calls.push_back("count " + std::to_string(count) +
                           (items ? " " + std::to_string(bytes.size()) : " null"));
    }
    static void report(int code, const void *data, int len, void *u) {
        static_cast<Seen *>(u)->calls.push_back(
            "report " + std::to_string(code) + " " +
            (data ? std::string(static_cast<const char *>(data), size_t(len)) : "null"));
    }
};

std::string U32(uint32_t v) {
    std::string s(4, '\0');
    wr32(reinterpret_cast<uint8_t *>(&s[0]), v);
    return s;
}

} // namespace

TEST(ReportDelivery, CountedListsNeverOverrunThePayload) {
    // The first word is the stride and belongs to the first item: 4 + 52 bytes at stride 28 are
    // two items, and 4 + 36 at stride 20 are also two, handed on as 2 * 28 = 56 bytes. A list
    // without one whole item still gets one call, with null.
    struct Case {
        std::string payload;
        std::string seen;
    } cases[] = {
        {"", "count 0 null"},
        {U32(0) + std::string(60, 'x'), "count 0 null"},   // stride 0: no count
        {U32(28) + std::string(52, 'x'), "count 2 56"},    // two whole items
        {U32(20) + std::string(36, 'x'), "count 2 56"},    // short items are widened into a copy
        {U32(100) + std::string(20, 'x'), "count 0 null"}, // not even one item
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seen);
        Seen s;
        // An exact-size copy, so a read past it shows under the sanitizer.
        std::vector<uint8_t> p(c.payload.begin(), c.payload.end());
        DeliverCountedList(p.empty() ? nullptr : p.data(), p.size(), 28, &Seen::counted, &s);
        ASSERT_EQ(s.calls.size(), 1u);
        EXPECT_EQ(s.calls[0], c.seen);
    }
}

TEST(ReportDelivery, RemoteTestItemArea) {
    const std::string head = U32(0) + U32(8) + "blk!";
    const std::string e1 = U32(8) + "ab12", e2 = U32(6) + "cd";
    // e1 sits in a stride of 12, its 8 bytes followed by 4 of padding, and e2 fills its stride of
    // 6. The report is expected to be e1 + e2, 14 bytes, with strides and padding gone.
    const std::string area = U32(12) + e1 + std::string(4, '\0') + U32(6) + e2;
    struct Case {
        const char *name;
        std::string payload;
        std::vector<std::string> calls;
    } cases[] = {
        {"two elements", head + U32(uint32_t(area.size())) + area, {"report 723 " + e1 + e2}},
        {"no area", head, {}},
        {"area past the end", head + U32(uint32_t(area.size()) + 1) + area, {"report 723 null"}},
        {"element larger than its stride", head + U32(12) + U32(4) + U32(8) + "ab12", {"report 723 null"}},
        {"block past the end", U32(0) + U32(400), {"report 723 null"}},
        {"no payload", "", {"report 723 null"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Seen s;
        report_target t;
        t.main = 211;
        t.sub = 723;
        t.callback = reinterpret_cast<void *>(&Seen::report);
        t.user = &s;
        std::vector<uint8_t> p(c.payload.begin(), c.payload.end());
        DeliverReport(t, 0, p.empty() ? nullptr : p.data(), p.size());
        // Comparing the whole list also catches a surplus call: a payload without an area must
        // cause no call, a malformed one a single call with null.
        EXPECT_EQ(s.calls, c.calls);
    }
}
