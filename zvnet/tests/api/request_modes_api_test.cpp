// Every request mode through the exports against the fake device: the values the
// device sends reach the caller's callbacks and buffers; refusals, deadlines,
// malformed replies and the cases that must send nothing.
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "api_test_sink.h"
#include "stop_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using zvtest::login_wait;
using zvtest::rd32;

// A caller record by offsets.
struct Rec {
    std::vector<uint8_t> b = std::vector<uint8_t>(512, 0);
    Rec &u16(size_t at, uint16_t v) {
        std::memcpy(&b[at], &v, 2);
        return *this;
    }
    Rec &u32(size_t at, uint32_t v) {
        std::memcpy(&b[at], &v, 4);
        return *this;
    }
    Rec &u8(size_t at, uint8_t v) {
        b[at] = v;
        return *this;
    }
    template <class T> Rec &ptr(size_t at, T *p) {
        const void *q = reinterpret_cast<const void *>(p);
        std::memcpy(&b[at], &q, sizeof q);
        return *this;
    }
    void *raw() { return b.data(); }
};

// Everything the callbacks saw, in order.
struct Event {
    std::string what; // "item", "end", "report", "text", "count", "refusal", "ack", "block"
    int code = 0;
    std::string data;
    int stride = 0;
};

struct Sink : zvtest::event_sink<Event> {
    static std::string bytes(const void *p, size_t n) {
        return p ? std::string(static_cast<const char *>(p), n) : std::string();
    }
    static void item(const void *it, void *u, int stride) {
        static_cast<Sink *>(u)->add({it ? "item" : "end", 0, it ? bytes(it, rd32(it)) : "", stride});
    }
    static void short_item(const void *it, void *u) {
        static_cast<Sink *>(u)->add({it ? "item" : "end", 0, bytes(it, it ? 12 : 0), 0});
    }
    static void report(int code, const void *d, int len, void *u) {
        static_cast<Sink *>(u)->add({"report", code, bytes(d, size_t(len)), d ? 1 : 0});
    }
    static void text(const char *t, int len, void *u) {
        static_cast<Sink *>(u)->add({"text", len, t ? std::string(t) : "", 0});
    }
    static void counted(const void *items, unsigned count, void *u) {
        std::string d = items && count ? bytes(items, size_t(count) * rd32(items)) : "";
        static_cast<Sink *>(u)->add({"count", int(count), d, items ? 1 : 0});
    }
    static void refusal(const void *info, void *u) {
        static_cast<Sink *>(u)->add({"refusal", 0, bytes(info, 256), 0});
    }
    static void ack(int a, const void *p, void *u) {
        static_cast<Sink *>(u)->add({"ack", a, bytes(p, 7), 0});
    }
    static void copy12(const void *b, void *u) { static_cast<Sink *>(u)->add({"block", 0, bytes(b, 12), 0}); }
    static void block(const void *b, void *u) {
        static_cast<Sink *>(u)->add({"block", 0, bytes(b, rd32(b)), 0});
    }
};

// A media-port connection to the fake device on `port`; `w` hears its login.
ZVNetConnection *Connect(int port, login_wait &w) {
    ZVNetConnectionParamV1 p{};
    p.base.address = "127.0.0.1";
    p.base.port = port;
    p.base.user = "admin";
    p.base.password = "secret";
    p.base.user_data = &w;
    p.base.status_cb = &login_wait::on_status;
    p.protocol = 1;
    p.has_real_protocol = 1;
    return ZVNetConnectionStartV1(&p);
}

// One logged-in media-port connection to one fake device for the whole suite.
class RequestModes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(ZVNetInit(), 1);
        dev_ = new zvtest::FakeDevice({"--srp", "4"});
        ASSERT_TRUE(dev_->ok());
        login_.in = false; // a repeated suite logs in afresh
        h_ = Connect(dev_->port(), login_);
        ASSERT_TRUE(login_.wait());
    }
    static void TearDownTestSuite() {
        ZVNetConnectionStop(&h_);
        delete dev_;
        dev_ = nullptr;
        EXPECT_EQ(ZVNetRelease(), 0);
    }
    // What the device has received so far: "[[main, sub, size], ...]".
    static std::string DeviceLog() {
        static char answer[8192];
        std::memset(answer, 0, sizeof answer);
        Rec r;
        r.u32(0, 1206).ptr(24, answer).u32(32, sizeof answer - 1);
        return ZVNetReqControl(h_, r.raw()) == 1 ? std::string(answer) : std::string("?");
    }
    // The part of the device log after the mark.
    static std::string LogSince(const std::string &before) {
        const std::string now = DeviceLog();
        if (now.size() <= before.size())
            return "";
        return now.substr(before.size() - 1); // from the separator (or the closing bracket)
    }

    static zvtest::FakeDevice *dev_;
    static ZVNetConnection *h_;
    static login_wait login_;
    Sink sink_;
};

zvtest::FakeDevice *RequestModes::dev_ = nullptr;
ZVNetConnection *RequestModes::h_ = nullptr;
login_wait RequestModes::login_{101}; // media-port login

void ExpectRecordItem(const Event &e, uint32_t fixed, int i, uint32_t tag) {
    ASSERT_EQ(e.what, "item");
    ASSERT_EQ(e.data.size(), fixed);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(e.data.data());
    EXPECT_EQ(rd32(p), fixed);
    EXPECT_EQ(p[4 + 2 + 1], i + 1);           // begin day
    EXPECT_EQ(p[4 + 2 + 2], 1);               // begin hour
    EXPECT_EQ(rd32(p + 20), uint32_t(i + 1)); // record type
    EXPECT_EQ(rd32(p + 24), tag + uint32_t(i));
    if (fixed == 48) {
        EXPECT_EQ(rd32(p + 28), uint32_t(100 + i));
        EXPECT_EQ(rd32(p + 32), uint32_t(200 + i));
        EXPECT_EQ(p[38], i % 2); // daylight-saving flag
    }
}

void ExpectMonthItem(const Event &e, int i) {
    ASSERT_EQ(e.what, "item");
    const uint8_t *p = reinterpret_cast<const uint8_t *>(e.data.data());
    EXPECT_EQ(rd32(p), 12u);
    EXPECT_EQ(p[4] | p[5] << 8, 2026);
    EXPECT_EQ(p[6], 12);
    EXPECT_EQ(p[7], i + 1);
    EXPECT_EQ(p[11], i + 1);
}

// Waited record searches: modes 9, 10, 11, 20, 21, by list kind.
TEST_F(RequestModes, WaitedListsReachTheCallbacks) {
    struct Case {
        const char *name;
        int (*fn)(ZVNetConnection *, void *);
        std::function<void(Rec &, Sink *)> fill;
        uint32_t fixed; // 12: month items
    } cases[] = {
        {"QueryRecord 101", ZVNetQueryRecord,
         [](Rec &r, Sink *s) { r.u16(0, 101).u32(4, 0x100).ptr(144, &Sink::item).ptr(160, s); }, 28},
        {"QueryRecord 102", ZVNetQueryRecord,
         [](Rec &r, Sink *s) { r.u16(0, 102).u32(4, 0x100).ptr(152, &Sink::short_item).ptr(160, s); }, 12},
        {"QueryRecordEx 101", ZVNetQueryRecordEx,
         [](Rec &r, Sink *s) { r.u16(0, 101).u32(4, 0x100).ptr(144, &Sink::item).ptr(160, s); }, 28},
        {"NewQueryRecordEx 101", ZVNetNewQueryRecordEx,
         [](Rec &r, Sink *s) { r.u16(0, 101).u32(4, 0x100).ptr(144, &Sink::item).ptr(160, s); }, 48},
        {"SyncByMonth", ZVNetSyncQueryRecordFileByMonth,
         [](Rec &r, Sink *s) { r.u32(0, 0x100).ptr(136, &Sink::short_item).ptr(144, s); }, 12},
        {"SyncByDay kind 1", ZVNetSyncQueryRecordFileByDay,
         [](Rec &r, Sink *s) { r.u32(0, 0x100).u32(104, 1).ptr(112, &Sink::item).ptr(120, s); }, 28},
        {"SyncByDay kind 2", ZVNetSyncQueryRecordFileByDay,
         [](Rec &r, Sink *s) { r.u32(0, 0x100).u32(104, 2).ptr(112, &Sink::item).ptr(120, s); }, 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rec r;
        c.fill(r, &sink_);
        ASSERT_EQ(c.fn(h_, r.raw()), 1);
        auto ev = sink_.take();
        ASSERT_EQ(ev.size(), 4u);
        for (int i = 0; i < 3; ++i) {
            if (c.fixed == 12) {
                ExpectMonthItem(ev[size_t(i)], i);
            } else {
                ExpectRecordItem(ev[size_t(i)], c.fixed, i, 0x100);
                EXPECT_EQ(ev[size_t(i)].stride, int(c.fixed));
            }
        }
        EXPECT_EQ(ev[3].what, "end");
    }
}

// The device's odd answers to a waited list: result code and what reaches the callback.
TEST_F(RequestModes, WaitedListEdgeCases) {
    struct Case {
        uint32_t ctrl;
        int result;
        size_t items;
        int stride; // of the items; the item itself is always widened to 28
    } cases[] = {
        {0xEE01, 1, 0, 0},  // empty list: only the end
        {0xEE02, 0, 0, 0},  // stride 0: refused, never divided by; the end still comes
        {0xEE03, 2, 0, 0},  // ack 50: no right
        {0xEE05, 1, 3, 20}, // items shorter than 28 bytes are widened
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ctrl);
        Rec r;
        r.u16(0, 101).u32(4, c.ctrl).ptr(144, &Sink::item).ptr(160, &sink_);
        EXPECT_EQ(ZVNetQueryRecord(h_, r.raw()), c.result);
        auto ev = sink_.take();
        const size_t ends = c.result == 2 ? 0 : 1;
        ASSERT_EQ(ev.size(), c.items + ends);
        for (size_t i = 0; i < c.items; ++i) {
            EXPECT_EQ(ev[i].stride, c.stride);
            ASSERT_EQ(ev[i].data.size(), 28u);
            EXPECT_EQ(ev[i].data.substr(20), std::string(8, '\0')); // zeroed beyond the stride
        }
    }
    // Unknown list kinds fail; a callback without user data is never called.
    Rec r;
    r.u16(0, 101).u32(0, 103).ptr(144, &Sink::item);
    EXPECT_EQ(ZVNetQueryRecord(h_, r.raw()), 0);
    Rec quiet;
    quiet.u16(0, 101).ptr(144, &Sink::item);
    EXPECT_EQ(ZVNetQueryRecord(h_, quiet.raw()), 1);
    EXPECT_EQ(sink_.size(), 0u);
}

// Mode 6 and 7 parameter pages; the device's parameter block is 16 bytes, its items 8.
TEST_F(RequestModes, ParameterPages) {
    // Callback form, widened to the caller's sizes.
    for (int main : {211, 521}) {
        SCOPED_TRACE(main);
        Rec r;
        r.u32(0, 505).u32(16, 32).ptr(24, &Sink::block).u32(32, 16).ptr(40, &Sink::block).ptr(48, &sink_);
        const int got =
            main == 211 ? ZVNetQueryParam(h_, r.raw()) : ZVNetQueryDefaultParam(h_, r.raw(), main);
        ASSERT_EQ(got, 1);
        auto ev = sink_.take();
        ASSERT_EQ(ev.size(), 3u);
        const uint8_t *p = reinterpret_cast<const uint8_t *>(ev[0].data.data());
        ASSERT_EQ(ev[0].data.size(), 32u);
        EXPECT_EQ(rd32(p + 4), 505u);
        EXPECT_EQ(rd32(p + 8), 0xA1A2A3A4u);
        EXPECT_EQ(rd32(p + 16), 0u);
        ASSERT_EQ(ev[1].data.size(), 16u);
        EXPECT_EQ(rd32(ev[1].data.data() + 4), 0x11u);
        EXPECT_EQ(rd32(ev[2].data.data() + 4), 0x22u);
    }
    // Buffer form: at most the caller's sizes and item count are written.
    uint8_t param[24];
    uint8_t items[3][12];
    std::memset(param, 0xCC, sizeof param);
    std::memset(items, 0xCC, sizeof items);
    Rec ex;
    ex.u32(0, 511).ptr(16, param).u32(24, 20).ptr(32, items).u32(40, 12).u32(44, 1);
    ASSERT_EQ(ZVNetQueryParamEx(h_, ex.raw()), 1);
    EXPECT_EQ(rd32(param), 20u);
    EXPECT_EQ(rd32(param + 4), 511u);
    EXPECT_EQ(param[20], 0xCC);
    EXPECT_EQ(rd32(items[0]), 12u);
    EXPECT_EQ(rd32(items[0] + 4), 0x11u);
    EXPECT_EQ(items[1][0], 0xCC); // one item allowed
    ASSERT_EQ(ZVNetQueryDefaultParamEx(h_, ex.raw(), 521), 1);

    // Refusal, malformed replies, the record's deadline.
    struct Case {
        uint32_t type;
        uint32_t timeout_ms;
        int result;
    } cases[] = {{9002, 0, 2}, {9003, 0, 0}, {9004, 0, 0}, {9001, 300, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Rec r;
        r.u32(0, c.type).u32(16, 32).ptr(24, &Sink::block).ptr(48, &sink_).u32(56, c.timeout_ms);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ZVNetQueryParam(h_, r.raw()), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
        Rec e;
        e.u32(0, c.type).u32(48, c.timeout_ms);
        EXPECT_EQ(ZVNetQueryParamEx(h_, e.raw()), c.result);
    }
    sink_.take();
}

// Mode 8: the list form into the caller's buffer or callbacks, and the copy form.
TEST_F(RequestModes, TemporaryParameters) {
    uint8_t out[40];
    std::memset(out, 0xCC, sizeof out);
    std::string req = "out";
    Rec r;
    r.u32(0, 1600).u32(4, 0).ptr(8, req.data()).ptr(16, out).u32(24, 3).u32(28, 24);
    ASSERT_EQ(ZVNetQueryTemporaryParam(h_, r.raw()), 1);
    EXPECT_EQ(rd32(out), 24u);
    EXPECT_EQ(rd32(out + 4), 0x1600u);
    EXPECT_EQ(rd32(out + 16), 0u);
    EXPECT_EQ(out[24], 0xCC); // never past the parameter size

    std::string list = "list";
    Rec l;
    l.u32(0, 1600)
        .ptr(8, list.data())
        .u32(24, 4)
        .u32(28, 16)
        .ptr(32, &Sink::block)
        .u32(40, 12)
        .ptr(48, &Sink::block)
        .ptr(56, &sink_);
    ASSERT_EQ(ZVNetQueryTemporaryParam(h_, l.raw()), 1);
    auto ev = sink_.take();
    ASSERT_EQ(ev.size(), 4u); // the parameter, then every block again as an item
    EXPECT_EQ(ev[0].data.size(), 16u);
    EXPECT_EQ(rd32(ev[0].data.data() + 8), 0xB0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rd32(ev[size_t(i + 1)].data.data() + 8), 0xB0u + uint32_t(i));

    std::string zero = "zero";
    Rec z;
    z.u32(0, 1600).ptr(8, zero.data()).u32(24, 4).u32(28, 16).ptr(32, &Sink::block).ptr(56, &sink_);
    EXPECT_EQ(ZVNetQueryTemporaryParam(h_, z.raw()), 0); // block size 0 fails, nothing walked
    EXPECT_EQ(sink_.size(), 0u);

    // The copy form (sub not 0).
    char small[12];
    std::memset(small, 'x', sizeof small);
    Rec c;
    c.u32(0, 1600).u32(4, 5).ptr(16, small).u32(28, 8);
    ASSERT_EQ(ZVNetQueryTemporaryParam(h_, c.raw()), 1);
    EXPECT_EQ(std::string(small, 12), "temp-parxxxx");
    c.u32(28, 0); // no size for the buffer: nothing written blind
    EXPECT_EQ(ZVNetQueryTemporaryParam(h_, c.raw()), 0);
    Rec cb; // no buffer: a copy goes to the parameter callback
    cb.u32(0, 1600).u32(4, 5).ptr(32, &Sink::copy12).ptr(56, &sink_);
    ASSERT_EQ(ZVNetQueryTemporaryParam(h_, cb.raw()), 1);
    ev = sink_.take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].data, "temp-param-5");
    Rec none;
    none.u32(0, 1600).u32(4, 5);
    EXPECT_EQ(ZVNetQueryTemporaryParam(h_, none.raw()), 0);
}

// Modes 14-17: writes and JSON pages.
TEST_F(RequestModes, WritesAndJson) {
    uint8_t block[12] = {12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t items[2][8] = {{8, 0, 0, 0, 'a', 'b', 'c', 'd'}, {8, 0, 0, 0, 'e', 'f', 'g', 'h'}};
    Rec set;
    set.u32(0, 573).ptr(8, block).ptr(16, items).u32(24, 2).u32(28, 2000);
    EXPECT_EQ(ZVNetSetParam(h_, set.raw()), 1); // the device checks the list form
    set.u32(0, 9002);
    EXPECT_EQ(ZVNetSetParam(h_, set.raw()), 2);
    set.u32(0, 9001).u32(28, 300);
    EXPECT_EQ(ZVNetSetParam(h_, set.raw()), 0);
    Rec ex;
    ex.u32(0, 1502).u32(4, 7).ptr(8, block).ptr(24, items).u32(32, 2).u32(36, 1);
    EXPECT_EQ(ZVNetSetParamEx(h_, ex.raw()), 1);
    std::string raw = "raw-bytes";
    Rec plain;
    plain.u32(0, 1503).ptr(8, raw.data()).u32(16, uint32_t(raw.size()));
    EXPECT_EQ(ZVNetSetParamEx(h_, plain.raw()), 1);

    struct Case {
        uint32_t main;
        const char *json;
        int result;
        const char *text; // what the text callback gets, or null for no call
    } cases[] = {
        {1500, "{\"a\":1}", 1, "{\"echo\":{\"a\":1}}"},
        {1500, "{\"refuse\":1}", 2, nullptr},
        {1501, "{\"b\":2}", 1, nullptr},
        {1501, "{\"refuse\":1}", 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::string body = c.json;
        Rec r;
        r.u32(0, c.main)
            .ptr(8, body.data())
            .u32(16, uint32_t(body.size()))
            .ptr(24, &Sink::text)
            .ptr(32, &sink_);
        EXPECT_EQ(c.main == 1500 ? ZVNetQueryParamJson(h_, r.raw()) : ZVNetSetParamJson(h_, r.raw()),
                  c.result);
        auto ev = sink_.take();
        ASSERT_EQ(ev.size(), c.text ? 1u : 0u);
        if (c.text) {
            EXPECT_EQ(ev[0].data, c.text);
            EXPECT_EQ(ev[0].code, int(std::strlen(c.text)));
        }
    }
}

// Subscriptions of the record and picture searches: one report each, then gone.
TEST_F(RequestModes, SearchSubscriptions) {
    struct Case {
        const char *name;
        int (*fn)(ZVNetConnection *, void *);
        std::function<void(Rec &, Sink *)> fill;
        const char *what; // "item28", "item48", "month", "count28", "count48", "count12", "ack"
    } cases[] = {
        {"Picture query", ZVNetQueryOrDelPicture,
         [](Rec &r, Sink *s) { r.u16(0, 104).u32(4, 0x100).ptr(144, &Sink::item).ptr(160, s); }, "item28"},
        {"Picture delete", ZVNetQueryOrDelPicture,
         [](Rec &r, Sink *s) { r.u16(0, 105).ptr(152, &Sink::ack).ptr(160, s); }, "ack"},
        {"AsyncQueryRecord 101", ZVNetAsyncQueryRecord,
         [](Rec &r, Sink *s) { r.u16(0, 101).u32(4, 0x100).ptr(144, &Sink::item).ptr(160, s); }, "item28"},
        {"AsyncQueryRecord 102", ZVNetAsyncQueryRecord,
         [](Rec &r, Sink *s) { r.u16(0, 102).ptr(152, &Sink::short_item).ptr(160, s); }, "month"},
        {"AsyncQueryRecordEx 101", ZVNetAsyncQueryRecordEx,
         [](Rec &r, Sink *s) { r.u16(0, 101).u32(4, 0x100).ptr(144, &Sink::item).ptr(160, s); }, "item28"},
        {"AsyncByMonth days", ZVNetAsyncQueryRecordFileByMonth,
         [](Rec &r, Sink *s) { r.ptr(136, &Sink::short_item).ptr(144, s); }, "month"},
        {"AsyncByMonth list", ZVNetAsyncQueryRecordFileByMonth,
         [](Rec &r, Sink *s) { r.ptr(152, &Sink::counted).ptr(144, s); }, "count12"},
        {"AsyncByDay 1", ZVNetAsyncQueryRecordFileByDay,
         [](Rec &r, Sink *s) { r.u32(0, 0x100).u32(104, 1).ptr(112, &Sink::item).ptr(120, s); }, "item28"},
        {"AsyncByDay 2", ZVNetAsyncQueryRecordFileByDay,
         [](Rec &r, Sink *s) { r.u32(0, 0x100).u32(104, 2).ptr(112, &Sink::item).ptr(120, s); }, "item48"},
        {"AsyncByDay 3", ZVNetAsyncQueryRecordFileByDay,
         [](Rec &r, Sink *s) { r.u32(0, 0x100).u32(104, 3).ptr(112, &Sink::counted).ptr(120, s); },
         "count28"},
        {"AsyncByDay 4", ZVNetAsyncQueryRecordFileByDay,
         [](Rec &r, Sink *s) {
             r.u32(0, 0x100).u32(104, 4).u16(140, 1).ptr(112, &Sink::counted).ptr(120, s);
         },
         "count48"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rec r;
        c.fill(r, &sink_);
        const int id = c.fn(h_, r.raw());
        ASSERT_GT(id, 0);
        r = Rec(); // the record may go once the export has returned
        const std::string what = c.what;
        const size_t n = what.rfind("count", 0) == 0 || what == "ack" ? 1 : 4;
        ASSERT_TRUE(sink_.wait(n));
        auto ev = sink_.take();
        ASSERT_EQ(ev.size(), n);
        if (what == "ack") {
            EXPECT_EQ(ev[0].code, 0);
            EXPECT_EQ(ev[0].data, "deleted");
        } else if (what == "count12" || what == "count28" || what == "count48") {
            EXPECT_EQ(ev[0].code, 3);
            const size_t fixed = what == "count12" ? 12 : what == "count28" ? 28 : 48;
            ASSERT_EQ(ev[0].data.size(), 3 * fixed);
            if (fixed == 48) {
                EXPECT_EQ(ev[0].data[48 + 38], 1); // the second item's daylight-saving flag
            }
        } else {
            for (int i = 0; i < 3; ++i) {
                if (what == "month")
                    ExpectMonthItem(ev[size_t(i)], i);
                else
                    ExpectRecordItem(ev[size_t(i)], what == "item48" ? 48 : 28, i, 0x100);
            }
            EXPECT_EQ(ev[3].what, "end");
        }
        ZVNetAsyncQueryRecordFileStop(h_, id); // already gone: harmless
    }
}

// The length of a JSON request is the caller's int: read past the text's terminator it
// copies no more than the text and its terminator, and a negative one (about 4 GB as the
// field reads) or one no message can carry sends nothing and answers 0 at once.
TEST_F(RequestModes, JsonRequestLengthsAreBoundedByTheText) {
    const std::string buf = std::string("{\"a\":1}") + '\0' + std::string(64, 'X');
    const size_t prefix = std::strlen("{\"echo\":"), suffix = 1;
    struct Case {
        uint32_t length;
        long sent; // bytes the device got, -1 nothing
    } cases[] = {
        {7, 7},                    // the text
        {8, 8},                    // with its terminator
        {3, 3},                    // a prefix
        {uint32_t(buf.size()), 8}, // past the terminator: the text and its terminator
        {0xFFFFFFFFu, -1},         // -1
        {0x80000000u, -1},         // INT32_MIN
        {0x01000001u, -1},         // more than a message carries
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string before = DeviceLog();
        Rec r;
        r.u32(0, 1500).ptr(8, buf.data()).u32(16, c.length).ptr(24, &Sink::text).ptr(32, &sink_);
        const auto t0 = std::chrono::steady_clock::now();
        const int result = ZVNetQueryParamJson(h_, r.raw());
        auto ev = sink_.take();
        if (c.sent < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "refused without waiting";
            EXPECT_TRUE(ev.empty());
            EXPECT_EQ(LogSince(before).find("[1500,"), std::string::npos) << "nothing sent";
            for (auto start : {ZVNetAsyncStartQueryParamJson, ZVNetAsyncStartSetParamJson}) {
                Rec a;
                a.u32(0, 429).ptr(8, buf.data()).u32(16, c.length).ptr(24, &Sink::text).ptr(32, &sink_);
                EXPECT_EQ(start(h_, a.raw()), 0);
            }
            EXPECT_EQ(LogSince(before).find("[429,"), std::string::npos) << "nothing sent";
            continue;
        }
        EXPECT_EQ(result, 1);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].code, int(prefix + size_t(c.sent) + suffix)) << "the echo holds what was sent";
    }
}

// The lengths of a binary request are the caller's u32 fields (of request bytes, of a
// sized block's own first word, of a list's items): one that would make the message larger
// than a message carries (a negative int reads as about 4 GB) copies nothing, sends nothing
// and answers 0 at once. The buffer holds as many bytes as the largest length below that
// a copy could reach, so only the length decides.
TEST_F(RequestModes, BinaryRequestLengthsNoMessageCarriesSendNothing) {
    constexpr uint32_t kPast = 0x01000001u; // one byte more than a message carries
    std::vector<uint8_t> bytes(kPast + 16, 'x');
    uint8_t *const b = bytes.data();
    auto sized = [b](uint32_t n) { // a sized block whose first word claims n
        std::memcpy(b, &n, 4);
        return b;
    };
    struct Case {
        const char *name;
        const char *log; // the device log entry a sent request would make
        std::function<int(uint32_t)> call;
    } cases[] = {
        {"SimpleCmd block", "[1601,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1601).ptr(8, sized(n));
             ZVNetSimpleCmd(h_, r.raw());
             return 0;
         }},
        {"ReqControl bytes", "[1602,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1602).ptr(8, b).u32(16, n).u32(36, 500);
             return ZVNetReqControl(h_, r.raw());
         }},
        {"RemoteTest bytes", "[1603,",
         [&](uint32_t n) {
             Rec r;
             r.u16(0, 1603).ptr(8, b).u32(16, n).ptr(24, &sink_).ptr(32, &Sink::report);
             return ZVNetRemoteTest(h_, r.raw());
         }},
        {"RemoteTestEx 723 block", "[211, 723,",
         [&](uint32_t n) {
             Rec r;
             r.u16(0, 723).ptr(8, sized(n)).ptr(24, &sink_).ptr(32, &Sink::report);
             return ZVNetRemoteTestEx(h_, r.raw());
         }},
        {"QueryParam block", "[211, 1604,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1604).ptr(8, sized(n)).u32(56, 500);
             return ZVNetQueryParam(h_, r.raw());
         }},
        {"QueryDefaultParam block", "[521, 1604,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1604).ptr(8, sized(n)).u32(56, 500);
             return ZVNetQueryDefaultParam(h_, r.raw(), 521);
         }},
        {"QueryParamEx block", "[211, 1605,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1605).ptr(8, sized(n)).u32(48, 500);
             return ZVNetQueryParamEx(h_, r.raw());
         }},
        {"QueryTemporaryParam bytes", "[1606,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1606).ptr(8, b).u32(24, n);
             return ZVNetQueryTemporaryParam(h_, r.raw());
         }},
        {"SetParam block", "[216, 1607,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1607).ptr(8, sized(n)).u32(28, 500);
             return ZVNetSetParam(h_, r.raw());
         }},
        {"SetParam item size", "[216, 1607,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1607).ptr(16, sized(n)).u32(24, 1).u32(28, 500);
             return ZVNetSetParam(h_, r.raw());
         }},
        {"SetParam item count", "[216, 1607,", // items of 4 bytes, 8 on the wire
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1607).ptr(16, sized(4)).u32(24, n == kPast ? kPast / 8 + 1 : n).u32(28, 500);
             return ZVNetSetParam(h_, r.raw());
         }},
        {"SetParamEx list block", "[1608,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1608).ptr(8, sized(n)).u32(36, 1);
             return ZVNetSetParamEx(h_, r.raw());
         }},
        {"SetParamEx list count", "[1608,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1608).ptr(24, sized(4)).u32(32, n == kPast ? kPast / 8 + 1 : n).u32(36, 1);
             return ZVNetSetParamEx(h_, r.raw());
         }},
        {"SetParamEx bytes", "[1609,",
         [&](uint32_t n) {
             Rec r;
             r.u32(0, 1609).ptr(8, b).u32(16, n);
             return ZVNetSetParamEx(h_, r.raw());
         }},
    };
    // The just-too-long length first: on a build that copies it the device gets it.
    for (uint32_t n : {kPast, 0xFFFFFFFFu /* -1 */, 0x80000000u /* INT32_MIN */}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            const std::string before = DeviceLog();
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(c.call(n), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "refused without waiting";
            EXPECT_EQ(LogSince(before).find(c.log), std::string::npos) << "sent: " << LogSince(before);
        }
    }
    EXPECT_EQ(sink_.size(), 0u);
}

// A search stopped at its first item call, from inside that call or from another thread
// while it runs, by its stop by id, its V1 stop or the connection's stop: the rest of the
// reply (two more items and the end) reaches no callback once the stop has returned.
TEST_F(RequestModes, SearchStoppedAtItsFirstItemCallsNothingMore) {
    using zvtest::stop_probe;
    enum class stop_by { id, v1, connection };
    struct Search {
        const char *name;
        bool v1;
        // Starts the search with the probe as user; the request id or the V1 handle.
        std::function<uintptr_t(ZVNetConnection *, stop_probe *)> start;
    } searches[] = {
        {"AsyncByDay 1", false,
         [](ZVNetConnection *h, stop_probe *p) {
             Rec r;
             r.u32(0, 0x100).u32(104, 1).ptr(112, &stop_probe::item).ptr(120, p);
             return uintptr_t(ZVNetAsyncQueryRecordFileByDay(h, r.raw()));
         }},
        {"AsyncByMonth days", false,
         [](ZVNetConnection *h, stop_probe *p) {
             Rec r;
             r.ptr(136, &stop_probe::short_item).ptr(144, p);
             return uintptr_t(ZVNetAsyncQueryRecordFileByMonth(h, r.raw()));
         }},
        {"AsyncQueryRecord 101", false,
         [](ZVNetConnection *h, stop_probe *p) {
             Rec r;
             r.u16(0, 101).u32(4, 0x100).ptr(144, &stop_probe::item).ptr(160, p);
             return uintptr_t(ZVNetAsyncQueryRecord(h, r.raw()));
         }},
        {"ByMonthV1 days", true,
         [](ZVNetConnection *h, stop_probe *p) {
             ZVNetQueryRecordFileByMonthParam m{};
             m.day_cb = &stop_probe::short_item;
             m.user = p;
             return reinterpret_cast<uintptr_t>(ZVNetAsyncQueryRecordFileByMonthV1(h, &m));
         }},
        {"ByDayV1 kind 2", true,
         [](ZVNetConnection *h, stop_probe *p) {
             ZVNetQueryRecordFileByDayParam d{};
             d.channel = 0x100;
             d.kind = 2;
             d.result_cb = reinterpret_cast<void *>(&stop_probe::item);
             d.user = p;
             return reinterpret_cast<uintptr_t>(ZVNetAsyncQueryRecordFileByDayV1(h, &d));
         }},
    };
    for (const Search &search : searches) {
        for (stop_by by : {stop_by::id, stop_by::v1, stop_by::connection}) {
            if ((by == stop_by::v1) != search.v1 && by != stop_by::connection)
                continue;
            for (stop_probe::from from : {stop_probe::from::own_callback, stop_probe::from::other_thread}) {
                SCOPED_TRACE(
                    std::string(search.name) +
                    (by == stop_by::id   ? ", by id"
                     : by == stop_by::v1 ? ", V1 stop"
                                         : ", connection stop") +
                    (from == stop_probe::from::own_callback ? ", inside its call" : ", from another thread"));
                // The connection's stop ends a connection of the case's own.
                login_wait own_login{101};
                ZVNetConnection *own = nullptr;
                if (by == stop_by::connection) {
                    own = Connect(dev_->port(), own_login);
                    ASSERT_NE(own, nullptr);
                    ASSERT_TRUE(own_login.wait());
                }
                ZVNetConnection *h = own ? own : h_;
                stop_probe probe(from);
                const uintptr_t started = search.start(h, &probe);
                ASSERT_NE(started, 0u);
                auto *v1 = reinterpret_cast<ZVRecordSearchV1Handle *>(started);
                if (by == stop_by::id)
                    probe.arm([h, started] { ZVNetAsyncQueryRecordFileStop(h, int(started)); });
                else if (by == stop_by::v1)
                    probe.arm([h, v1] { ZVNetAsyncQueryRecordFileStopV1(h, v1); });
                else
                    probe.arm([&own] { ZVNetConnectionStop(&own); });
                ASSERT_TRUE(probe.wait_stopped(10s));
                // A waited request on the same I/O thread: whatever that reply had left to
                // hand out has been handed out by the time it returns.
                DeviceLog();
                EXPECT_GE(probe.calls(), 1);
                EXPECT_EQ(probe.late(), 0);
                if (search.v1 && by == stop_by::connection)
                    ZVNetAsyncQueryRecordFileStopV1(h, v1); // frees the handle; its connection is gone
            }
        }
    }
}

// Refusals reach the refusal callback first, then the report goes on.
TEST_F(RequestModes, SubscriptionRefusals) {
    struct Case {
        const char *name;
        int (*fn)(ZVNetConnection *, void *);
        std::function<void(Rec &, Sink *)> fill;
    } cases[] = {
        {"AsyncQueryRecordEx", ZVNetAsyncQueryRecordEx,
         [](Rec &r, Sink *s) {
             r.u16(0, 101).u32(4, 0xEE03).ptr(144, &Sink::item).ptr(160, s).ptr(176, &Sink::refusal);
         }},
        {"AsyncByMonth", ZVNetAsyncQueryRecordFileByMonth,
         [](Rec &r, Sink *s) {
             r.u32(0, 0xEE03).ptr(136, &Sink::short_item).ptr(144, s).ptr(160, &Sink::refusal);
         }},
        {"AsyncByDay", ZVNetAsyncQueryRecordFileByDay,
         [](Rec &r, Sink *s) {
             r.u32(0, 0xEE03).u32(104, 1).ptr(112, &Sink::item).ptr(120, s).ptr(128, &Sink::refusal);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rec r;
        c.fill(r, &sink_);
        ASSERT_GT(c.fn(h_, r.raw()), 0);
        ASSERT_TRUE(sink_.wait(2));
        auto ev = sink_.take();
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[0].what, "refusal");
        EXPECT_EQ(ev[0].data, std::string(1, '\1') + std::string(255, '\0'));
        EXPECT_EQ(ev[1].what, "end");
    }
    // A stride of 0 in a counted list: one empty call, never a division.
    Rec r;
    r.u32(0, 0xEE02).u32(104, 3).ptr(112, &Sink::counted).ptr(120, &sink_);
    ASSERT_GT(ZVNetAsyncQueryRecordFileByDay(h_, r.raw()), 0);
    ASSERT_TRUE(sink_.wait(1));
    auto ev = sink_.take();
    EXPECT_EQ(ev[0].code, 0);
    EXPECT_EQ(ev[0].stride, 0); // null items
}

// Remote tests: one report, the 723 item area, 367's record, and kept reports.
TEST_F(RequestModes, RemoteTests) {
    std::string req = "go";
    Rec t;
    t.u16(0, 303).ptr(8, req.data()).u32(16, 2).ptr(24, &sink_).ptr(32, &Sink::report);
    EXPECT_EQ(ZVNetRemoteTest(h_, t.raw()), 1);
    ASSERT_TRUE(sink_.wait(1));
    auto ev = sink_.take();
    EXPECT_EQ(ev[0].code, 303);
    EXPECT_EQ(ev[0].data, "test-303:go");

    struct AreaCase {
        const char *block;
        bool report;
        std::string data;
    } areas[] = {
        {"all!", true, std::string("\x08\0\0\0ab12\x06\0\0\0cd", 14)},
        {"none", false, ""},
        {"bad!", true, ""},
        {"empty", true, ""},
    };
    for (const AreaCase &a : areas) {
        SCOPED_TRACE(a.block);
        std::string sized(4, '\0');
        sized += a.block;
        const uint32_t n = uint32_t(sized.size());
        std::memcpy(&sized[0], &n, 4);
        Rec r;
        r.u16(0, 723).ptr(8, sized.data()).ptr(24, &sink_).ptr(32, &Sink::report);
        ASSERT_GT(ZVNetRemoteTestEx(h_, r.raw()), 0);
        if (a.report) {
            ASSERT_TRUE(sink_.wait(1));
            ev = sink_.take();
            EXPECT_EQ(ev[0].code, 723);
            EXPECT_EQ(ev[0].data, a.data);
        } else {
            EXPECT_FALSE(sink_.wait(1, 300ms));
        }
    }
    EXPECT_NE(DeviceLog().find("[211, 723, "), std::string::npos);

    Rec s;
    s.u16(0, 367).ptr(24, &sink_).ptr(32, &Sink::report);
    ASSERT_GT(ZVNetRemoteTestEx(h_, s.raw()), 0);
    ASSERT_TRUE(sink_.wait(1));
    ev = sink_.take();
    EXPECT_EQ(ev[0].code, 367);
    std::string rec72(72, '\0');
    rec72[0] = 72;
    rec72[4] = 7; // the reply's ack
    EXPECT_EQ(ev[0].data, rec72);

    // 309 is kept: every report arrives; the stop ends it and reaches the device.
    std::string start = "run", stop = "stop";
    Rec k;
    k.u16(0, 309).ptr(8, start.data()).u32(16, 3).ptr(24, &sink_).ptr(32, &Sink::report);
    const int id = ZVNetRemoteTestEx(h_, k.raw());
    ASSERT_GT(id, 0);
    ASSERT_TRUE(sink_.wait(3));
    ev = sink_.take();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ev[size_t(i)].data, "report-" + std::to_string(i));
    const std::string before = DeviceLog();
    k.ptr(8, stop.data()).u32(16, 4);
    ZVNetRemoteTestStopEx(h_, k.raw(), id);
    ZVNetRemoteTestStopEx(nullptr, k.raw(), id);
    EXPECT_NE(LogSince(before).find("[309, 0, 4]"), std::string::npos);
}

// JSON subscriptions on 429: kept while the keep byte is 0; list kind 9 for writes.
TEST_F(RequestModes, JsonSubscriptions) {
    struct Case {
        bool set;
        const char *json;
        uint8_t keep;
        size_t reports;
        int code; // for the write form: 1 ack 0, 0 otherwise
    } cases[] = {
        {false, "{\"q\":1}", 0, 3, 0},
        {false, "{\"q\":1}", 1, 1, 0},
        {true, "{\"s\":1}", 0, 3, 1},
        {true, "{\"refuse\":1}", 0, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::string body = c.json;
        Rec r;
        r.u32(0, 429)
            .ptr(8, body.data())
            .u32(16, uint32_t(body.size()))
            .ptr(24, c.set ? (void *)&Sink::report : (void *)&Sink::text)
            .ptr(32, &sink_)
            .u8(40, c.keep);
        const int id =
            c.set ? ZVNetAsyncStartSetParamJson(h_, r.raw()) : ZVNetAsyncStartQueryParamJson(h_, r.raw());
        ASSERT_GT(id, 0);
        ASSERT_TRUE(sink_.wait(c.reports));
        EXPECT_FALSE(sink_.wait(c.reports + 1, 300ms));
        auto ev = sink_.take();
        for (size_t i = 0; i < c.reports; ++i) {
            EXPECT_EQ(ev[i].data, "{\"n\": " + std::to_string(i) + "}");
            if (c.set) {
                EXPECT_EQ(ev[i].code, c.code);
            }
        }
        if (c.set)
            ZVNetAsyncStopSetParamJson(h_, id);
        else
            ZVNetAsyncStopQueryParamJson(h_, id);
    }
}

// What must send nothing, and what answers 0 at once.
TEST_F(RequestModes, RequestsThatSendNothing) {
    const std::string before = DeviceLog();
    Rec day;
    day.u32(104, 3).ptr(112, &Sink::item).ptr(120, &sink_);
    EXPECT_EQ(ZVNetSyncQueryRecordFileByDay(h_, day.raw()), 0);
    day.u32(104, 5);
    EXPECT_EQ(ZVNetAsyncQueryRecordFileByDay(h_, day.raw()), 0);
    for (auto fn :
         {ZVNetQueryParam, ZVNetQueryParamEx, ZVNetQueryTemporaryParam, ZVNetQueryRecord, ZVNetQueryRecordEx,
          ZVNetNewQueryRecordEx, ZVNetQueryParamJson, ZVNetSetParamJson, ZVNetAsyncStartQueryParamJson,
          ZVNetAsyncStartSetParamJson, ZVNetQueryOrDelPicture, ZVNetAsyncQueryRecord, ZVNetAsyncQueryRecordEx,
          ZVNetRemoteTest, ZVNetRemoteTestEx, ZVNetSyncQueryRecordFileByMonth,
          ZVNetAsyncQueryRecordFileByMonth, ZVNetSyncQueryRecordFileByDay, ZVNetAsyncQueryRecordFileByDay}) {
        EXPECT_EQ(fn(h_, nullptr), 0);
        EXPECT_EQ(fn(nullptr, day.raw()), 0);
    }
    EXPECT_EQ(ZVNetQueryDefaultParam(h_, nullptr, 521), 0);
    EXPECT_EQ(ZVNetQueryDefaultParamEx(nullptr, day.raw(), 521), 0);
    ZVNetRemoteTestStopEx(h_, nullptr, 0);
    EXPECT_EQ(LogSince(before), "");
    EXPECT_EQ(sink_.size(), 0u);

    // A handle that never logs in: 0 at once, nothing sent.
    int dummy = 0;
    ZVNetConnection *idle = ZVNetStartSavePasword(&dummy);
    Rec q;
    q.u32(0, 505).u32(16, 32).ptr(24, &Sink::block).ptr(48, &sink_);
    EXPECT_EQ(ZVNetQueryParam(idle, q.raw()), 0);
    EXPECT_EQ(ZVNetRemoteTestEx(idle, q.raw()), 0);
    ZVNetConnectionStop(&idle);
}

// The version-1 searches on a media-port connection are subscriptions of modes 22 and 23.
TEST_F(RequestModes, VersionOneSearchesTakeTheMediaPort) {
    ZVNetQueryRecordFileByMonthParam m{};
    m.day_cb = &Sink::short_item;
    m.user = &sink_;
    ZVRecordSearchV1Handle *ms = ZVNetAsyncQueryRecordFileByMonthV1(h_, &m);
    ASSERT_NE(ms, nullptr);
    ASSERT_TRUE(sink_.wait(4));
    auto ev = sink_.take();
    ExpectMonthItem(ev[0], 0);
    EXPECT_EQ(ev[3].what, "end");
    ZVNetAsyncQueryRecordFileStopV1(h_, ms);

    ZVNetQueryRecordFileByDayParam d{};
    d.channel = 0x100;
    d.kind = 2;
    d.result_cb = reinterpret_cast<void *>(&Sink::item);
    d.user = &sink_;
    ZVRecordSearchV1Handle *ds = ZVNetAsyncQueryRecordFileByDayV1(h_, &d);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(sink_.wait(4));
    ev = sink_.take();
    ExpectRecordItem(ev[1], 48, 1, 0x100);
    ZVNetAsyncQueryRecordFileStopV1(h_, ds);

    // An unknown kind: a handle, but nothing sent.
    const std::string before = DeviceLog();
    d.kind = 7;
    ZVRecordSearchV1Handle *none = ZVNetAsyncQueryRecordFileByDayV1(h_, &d);
    ASSERT_NE(none, nullptr);
    ZVNetAsyncQueryRecordFileStopV1(h_, none);
    EXPECT_EQ(LogSince(before), "");
    EXPECT_EQ(sink_.size(), 0u);
}

// A kept subscription lives until the link closes, then gets one empty report;
// a garbage reply closes the link and ends waited requests with 0, never a hang.
TEST(RequestModesOwnDevice, CloseEndsKeptSubscriptionsAndGarbageNeverHangs) {
    ASSERT_EQ(ZVNetInit(), 1);
    zvtest::FakeDevice dev({"--srp", "4"});
    ASSERT_TRUE(dev.ok());
    login_wait w{101};
    ZVNetConnection *h = Connect(dev.port(), w);
    ASSERT_TRUE(w.wait());
    Sink sink;
    std::string req = "run";
    Rec k;
    k.u16(0, 374).ptr(8, req.data()).u32(16, 3).ptr(24, &sink).ptr(32, &Sink::report);
    ASSERT_GT(ZVNetRemoteTestEx(h, k.raw()), 0);
    ASSERT_TRUE(sink.wait(3));
    Rec g;
    g.u16(0, 101).u32(4, 0xEE06).ptr(144, &Sink::item).ptr(160, &sink);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZVNetQueryRecord(h, g.raw()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    ASSERT_TRUE(sink.wait(4));
    auto ev = sink.take();
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[3].what, "report");
    EXPECT_EQ(ev[3].code, 374);
    EXPECT_EQ(ev[3].stride, 0); // null data
    EXPECT_EQ(ev[3].data, "");
    ZVNetConnectionStop(&h);
    EXPECT_EQ(ZVNetRelease(), 0);
}

} // namespace
