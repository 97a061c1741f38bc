// The version-1 record searches over the device HTTP API against a Python HTTP
// device: request bodies, delivered items, refusals, failures and the stop.
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "../test_time.h"
#include "api_test_sink.h"
#include "stop_probe.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using zvtest::login_wait;
using zvtest::rd32;

// One callback call, kept as bytes so that a test can examine it after the call is over. The
// meaning of count depends on the call: the item size from Sink::item, the number of items from
// Sink::list, and 0 from the others.
struct Event {
    std::string what; // "item", "end", "list", "permission"
    std::string data;
    int count = 0;
};

// The functions are static to fit the library's plain function pointers; the Sink travels as the
// user pointer and each call appends one Event to it.
struct Sink : zvtest::event_sink<Event> {
    // The month search's callback gets no size, so the fixed 12 bytes of a day record are copied.
    // A null item marks the end of the search.
    static void day(const void *item, void *u) {
        static_cast<Sink *>(u)->add(
            {item ? "item" : "end", item ? std::string(static_cast<const char *>(item), 12) : ""});
    }
    // An item begins with its own size as a 32-bit number, and that decides how many bytes are
    // copied. The size argument is kept apart in count, so a test can compare the two.
    static void item(const void *item, void *u, int size) {
        static_cast<Sink *>(u)->add({item ? "item" : "end",
                                     item ? std::string(static_cast<const char *>(item), rd32(item)) : "",
                                     size});
    }
    // The first item's size field stands for the whole array, so two items of 28 bytes are kept as
    // 56 bytes. A null array gives size 0 and empty data, whatever the count says.
    static void list(const void *items, unsigned count, void *u) {
        const size_t each = items ? rd32(items) : 0;
        static_cast<Sink *>(u)->add(
            {"list", items ? std::string(static_cast<const char *>(items), each * count) : "", int(count)});
    }
    static void permission(const void *info, void *u) {
        static_cast<Sink *>(u)->add({"permission", std::string(static_cast<const char *>(info), 256)});
    }
};

// The fake device, the connection and its login are shared by the whole suite, since a login per
// test would be slow to repeat. Only sink_ is new for each test, so a test must stop its searches
// before it returns or they would call into a destroyed sink.
class RecordSearchHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(ZVNetInit(), 1);
        // mkdtemp writes the folder's name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/zvrecsearchXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        log_ = std::string(dir) + "/requests.log";
        dev_ = new zvtest::FakeDevice({"--log", log_, "--stall", "8"}, "fake/recsearch_http_device.py");
        ASSERT_TRUE(dev_->ok());
        login_.in = false; // a repeated suite logs in afresh
        h_ = Connect(login_);
        ASSERT_NE(h_, nullptr);
        ASSERT_TRUE(login_.wait());
    }
    // An HTTP-API login to the fake device, answered to `w`.
    static ZVNetConnection *Connect(login_wait &w) {
        return zvtest::connect_fake(dev_->port(), 2, &w, &login_wait::on_status, &login_wait::on_http);
    }
    // The connection goes first, while its device still runs, and the library is released last,
    // once nothing of the suite uses it.
    static void TearDownTestSuite() {
        ZVNetConnectionStop(&h_);
        delete dev_;
        dev_ = nullptr;
        std::remove(log_.c_str());
        EXPECT_EQ(ZVNetRelease(), 0);
    }
    // The body of the last search request the device got.
    static std::string LastSearchBody() {
        // The log has one JSON object per line, and the last matching line wins. Its "body" member
        // is a string that itself holds JSON, so callers parse the result a second time. With no
        // search logged the result is empty.
        std::ifstream f(log_);
        std::string line, last;
        while (std::getline(f, line))
            if (line.find("/API/Playback/Search") != std::string::npos)
                last = line;
        if (last.empty())
            return "";
        return nlohmann::json::parse(last)["body"].get<std::string>();
    }
    // Counted before and after a case, this shows that a refused search sent nothing; the last
    // body alone could be left over from an earlier case.
    static size_t SearchCount() {
        std::ifstream f(log_);
        std::string line;
        size_t n = 0;
        while (std::getline(f, line))
            n += line.find("/API/Playback/Search") != std::string::npos;
        return n;
    }
    static zvtest::FakeDevice *dev_;
    static ZVNetConnection *h_;
    static login_wait login_;
    static std::string log_;
    Sink sink_;
};

zvtest::FakeDevice *RecordSearchHttp::dev_ = nullptr;
ZVNetConnection *RecordSearchHttp::h_ = nullptr;
login_wait RecordSearchHttp::login_{151}; // HTTP login
std::string RecordSearchHttp::log_;

// The kinds of the events, in order.
std::vector<std::string> Kinds(const std::vector<Event> &ev) {
    std::vector<std::string> kinds;
    for (const Event &e : ev)
        kinds.push_back(e.what);
    return kinds;
}

// Selects every channel and the call-per-day form; tests narrow or replace these afterwards. The
// day goes into the request as start_date, 3 becoming 12/03/2026, and the cases below use it to
// get different answers from the fake device.
ZVNetQueryRecordFileByMonthParam MonthParam(Sink *s, uint8_t day) {
    ZVNetQueryRecordFileByMonthParam p{};
    std::memset(p.channel_mask, 0xFF, sizeof p.channel_mask);
    p.year = 2026;
    p.month = 12;
    p.day = day;
    p.day_cb = &Sink::day;
    p.user = s;
    return p;
}

// Each case gives the kinds of callback expected in order, and the whole list is compared, so a
// surplus end call fails as well as a missing one. A refusal calls permission_cb if there is one
// and otherwise ends the search like a failure.
TEST_F(RecordSearchHttp, MonthSearch) {
    struct Case {
        const char *name;
        uint8_t day;
        uint32_t mask0; // 0: every channel
        bool list_form;
        bool permission;
        int8_t stream;
        const char *body_part; // in the request body, or null when nothing may be sent
        std::vector<std::string> events;
    } cases[] = {
        {"every channel", 1, 0, false, false, 0, "\"channel\":[\"\"]", {"item", "item", "end"}},
        {"two channels, one list", 1, 0x5, true, false, 1, "\"channel\":[\"cam0\",\"cam2\"]", {"list"}},
        {"arrays differ", 2, 0, false, false, 0, "\"stream_type\":\"Mainstream\"", {"end"}},
        {"no permission", 3, 0, false, true, 0, "\"start_date\":\"12/03/2026\"", {"permission"}},
        {"other 400 with permission callback", 6, 0, false, true, 0, "\"search_type\":\"Record\"", {}},
        {"no permission, no callback", 3, 0, false, false, 0, "\"version\":\"1.0\"", {"end"}},
        {"status 500", 5, 0, true, false, 0, "\"data\"", {"list"}},
        {"not json", 7, 0, false, false, 0, "\"data\"", {"end"}},
        {"channel without a name", 1, 1u << 10, false, false, 0, nullptr, {"end"}},
        {"unknown stream", 1, 0, false, false, 2, nullptr, {"end"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZVNetQueryRecordFileByMonthParam p = MonthParam(&sink_, c.day);
        // One bit stands for one channel, from bit 0 up: 0x5 is 0101 in binary, which selects
        // channels 0 and 2 and so puts cam0 and cam2 in the body. Bit 10 selects a channel without
        // a name.
        if (c.mask0) {
            std::memset(p.channel_mask, 0, sizeof p.channel_mask);
            p.channel_mask[0] = c.mask0;
        }
        // The two result forms exclude each other here: day_cb is cleared so that the days come
        // together in one list call, with no end call after it.
        if (c.list_form) {
            p.day_cb = nullptr;
            p.list_cb = &Sink::list;
        }
        if (c.permission)
            p.permission_cb = &Sink::permission;
        p.stream_type = c.stream;
        const size_t before = SearchCount();
        ZVRecordSearchV1Handle *s = ZVNetAsyncQueryRecordFileByMonthV1(h_, &p);
        // A handle is expected even in the cases that send no request; their failure is reported
        // through the callback, not by a null return.
        ASSERT_NE(s, nullptr);
        std::memset(&p, 0, sizeof p); // the search works on its own copy
        // The stop would cut a running search short, so the expected calls are awaited first. The
        // events are taken only after the stop, when no further call can change them.
        sink_.wait(c.events.size());
        if (c.events.empty())
            std::this_thread::sleep_for(500ms); // a window for a request or a call: none may come
        ZVNetAsyncQueryRecordFileStopV1(h_, s);
        auto ev = sink_.take();
        EXPECT_EQ(Kinds(ev), c.events);
        if (c.body_part) {
            EXPECT_NE(LastSearchBody().find(c.body_part), std::string::npos) << LastSearchBody();
        } else {
            EXPECT_EQ(SearchCount(), before);
        }
        // The day record is checked byte by byte: size at 0, year at 4 with the low byte first,
        // month at 6, day at 7. The year bytes 0xEA 0x07 make 0x07EA, which is 2026.
        if (std::string(c.name) == "every channel") {
            ASSERT_EQ(ev.size(), 3u);
            const uint8_t *a = reinterpret_cast<const uint8_t *>(ev[0].data.data());
            const uint8_t *b = reinterpret_cast<const uint8_t *>(ev[1].data.data());
            EXPECT_EQ(rd32(a), 12u);
            EXPECT_EQ(a[4] | a[5] << 8, 2026);
            EXPECT_EQ(a[6], 12);
            EXPECT_EQ(a[7], 2);
            EXPECT_EQ(a[11], 1);
            EXPECT_EQ(b[7], 3);
            EXPECT_EQ(b[11], 4);
        }
        if (std::string(c.name) == "two channels, one list") {
            EXPECT_EQ(ev[0].count, 2);
        }
        // In the list form a failure is a single call with no items and a count of 0, where the
        // other form makes an end call.
        if (std::string(c.name) == "status 500") {
            EXPECT_EQ(ev[0].count, 0);
            EXPECT_EQ(ev[0].data, "");
        }
        // The permission record is 256 bytes, a 1 followed by zeros. The check for an empty list
        // is needed because one case sets the callback and expects no call at all.
        if (c.permission && !ev.empty()) {
            EXPECT_EQ(ev[0].data, std::string(1, '\1') + std::string(255, '\0'));
        }
    }
}

// Builds a one-day search on channel 1. The kind, 1 to 4, decides both the item layout and the way
// the results are delivered; record_type lets a test choose the fake device's answer.
ZVNetQueryRecordFileByDayParam DayParam(Sink *s, int kind, uint32_t record_type) {
    ZVNetQueryRecordFileByDayParam p{};
    p.channel = 1;
    p.record_type = record_type;
    // Both times are a 16-bit year with the low byte first, then month, day, hour, minute and
    // second, with a zero byte last. begin is therefore 2026-12-05 01:02:03, sent as "12/05/2026"
    // and "01:02:03".
    const uint8_t begin[8] = {0xEA, 0x07, 12, 5, 1, 2, 3, 0}, end[8] = {0xEA, 0x07, 12, 5, 23, 59, 58, 0};
    std::memcpy(p.begin, begin, 8);
    std::memcpy(p.end, end, 8);
    p.kind = kind;
    // result_cb is an untyped pointer, so the compiler can't check it against kind. Kinds 1 and 2
    // are called once per item with a size, 3 and 4 once with an array and a count; a function of
    // the wrong form would read the wrong arguments.
    p.result_cb = kind <= 2 ? reinterpret_cast<void *>(&Sink::item) : reinterpret_cast<void *>(&Sink::list);
    p.user = s;
    return p;
}

// The four kinds combine two item sizes with two forms of delivery: 1 and 3 use 28 bytes, 2 and 4
// use 48; 1 and 2 call per item, 3 and 4 deliver one list. The device's two records are the same
// each time, so one set of checks serves all.
TEST_F(RecordSearchHttp, DaySearchItemsByKind) {
    for (int kind = 1; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        ZVNetQueryRecordFileByDayParam p = DayParam(&sink_, kind, 0);
        p.smart_search = kind == 2;
        // This is the last of the 18 entries, so finding it in the request shows that the array
        // was sent to its end. It is set for every kind, though only kind 2 may send the region.
        p.smart_region[17] = 0xABCD;
        ZVRecordSearchV1Handle *s = ZVNetAsyncQueryRecordFileByDayV1(h_, &p);
        ASSERT_NE(s, nullptr);
        // Two items and the end call make three events; the list form makes one.
        sink_.wait(kind <= 2 ? 3 : 1);
        ZVNetAsyncQueryRecordFileStopV1(h_, s);
        auto ev = sink_.take();
        const size_t size = kind == 2 || kind == 4 ? 48 : 28;
        std::vector<std::string> items;
        // Both forms are brought down to two separate byte strings, so that the field checks below
        // needn't know how the items arrived.
        if (kind <= 2) {
            ASSERT_EQ(ev.size(), 3u);
            EXPECT_EQ(ev[2].what, "end");
            items = {ev[0].data, ev[1].data};
            EXPECT_EQ(ev[0].count, int(size));
        } else {
            ASSERT_EQ(ev.size(), 1u);
            EXPECT_EQ(ev[0].count, 2);
            ASSERT_EQ(ev[0].data.size(), 2 * size);
            items = {ev[0].data.substr(0, size), ev[0].data.substr(size)};
        }
        const uint8_t *a = reinterpret_cast<const uint8_t *>(items[0].data());
        const uint8_t *b = reinterpret_cast<const uint8_t *>(items[1].data());
        ASSERT_EQ(items[0].size(), size);
        EXPECT_EQ(rd32(a), size);
        // The first item ends at 01:12:13 on the same day. The begin time sits at offset 4 and the
        // end time at 12, each 8 bytes in the layout used for the request.
        const uint8_t begin[8] = {0xEA, 0x07, 12, 5, 1, 2, 3, 0}, end[8] = {0xEA, 0x07, 12, 5, 1, 12, 13, 0};
        EXPECT_EQ(std::memcmp(a + 4, begin, 8), 0);
        EXPECT_EQ(std::memcmp(a + 12, end, 8), 0);
        EXPECT_EQ(rd32(a + 20), 2u);
        EXPECT_EQ(rd32(a + 24), 1234u);
        EXPECT_EQ(b[12 + 3], 6); // the second ends on the next day
        // The 28-byte item stops just before these fields, so reading them for kinds 1 and 3 would
        // run past its data.
        if (size == 48) {
            EXPECT_EQ(rd32(a + 28), 77u);
            EXPECT_EQ(rd32(a + 32), 88u);
            EXPECT_EQ(a[38], kind == 4 ? 1 : 0); // daylight saving is read for kind 4 only
            EXPECT_EQ(b[38], 0);
        }
        const auto body = nlohmann::json::parse(LastSearchBody());
        const auto &d = body["data"];
        EXPECT_EQ(body["version"], "1.0");
        EXPECT_EQ(d["channel"], nlohmann::json::array({"cam1"}));
        EXPECT_EQ(d["start_date"], "12/05/2026");
        EXPECT_EQ(d["start_time"], "01:02:03");
        EXPECT_EQ(d["end_date"], "12/05/2026");
        EXPECT_EQ(d["end_time"], "23:59:58");
        EXPECT_EQ(d["record_type"], 0);
        EXPECT_EQ(d["stream_mode"], "Mainstream");
        // The region must be absent for the other kinds, not merely empty; kind 2 is also the only
        // one with smart_search set.
        EXPECT_EQ(d.contains("smart_region"), kind == 2);
        if (kind == 2) {
            ASSERT_EQ(d["smart_region"].size(), 18u);
            EXPECT_EQ(d["smart_region"][17], 0xABCD);
        }
    }
}

// Record types 90 to 94 make the fake device answer in its special ways, while channels 9 and 300
// fail for want of a usable name. The closing call follows the kind: an end call for 1 and 2, an
// empty list for 3 and 4. Where the device refuses permission, the permission call replaces it.
TEST_F(RecordSearchHttp, DaySearchRefusalsAndFailures) {
    struct Case {
        const char *name;
        int kind;
        uint32_t record_type;
        bool permission;
        uint32_t channel;
        std::vector<std::string> events;
    } cases[] = {
        {"no permission", 1, 90, true, 1, {"permission"}},
        {"no permission, counted", 3, 90, true, 1, {"permission"}},
        {"not json", 1, 92, true, 1, {"end"}},
        {"empty record lists", 3, 93, false, 1, {"list"}},
        {"no data", 2, 94, false, 1, {"end"}},
        {"channel without a name", 1, 0, false, 9, {"end"}},
        {"channel out of range", 4, 0, false, 300, {"list"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZVNetQueryRecordFileByDayParam p = DayParam(&sink_, c.kind, c.record_type);
        p.channel = c.channel;
        // The "not json" case sets this callback too, which shows that a bad answer isn't mistaken
        // for a refusal.
        if (c.permission)
            p.permission_cb = &Sink::permission;
        ZVRecordSearchV1Handle *s = ZVNetAsyncQueryRecordFileByDayV1(h_, &p);
        ASSERT_NE(s, nullptr);
        sink_.wait(c.events.size());
        ZVNetAsyncQueryRecordFileStopV1(h_, s);
        auto ev = sink_.take();
        const std::vector<std::string> kinds = Kinds(ev);
        EXPECT_EQ(kinds, c.events);
        if (kinds == std::vector<std::string>{"list"}) {
            EXPECT_EQ(ev[0].count, 0);
        }
    }
}

TEST_F(RecordSearchHttp, ChannelNamesGoWholeAndEscapedIntoBothBodies) {
    // The device names channels 4 and 5 so (recsearch_http_device.py).
    const std::string quoted = "Gate \"North\" \\ back";
    // The name comes to 31 + 40 * 5 + 3 = 234 characters. Together with the other name and the
    // JSON around them, that takes the month request past 255 bytes, which is checked below.
    std::string longer = "Lobby camera with a long name, ";
    for (int i = 0; i < 40; ++i)
        longer += "long ";
    longer += "end";

    ZVNetQueryRecordFileByMonthParam m = MonthParam(&sink_, 1);
    std::memset(m.channel_mask, 0, sizeof m.channel_mask);
    // 0x30 sets bits 4 and 5, the two channels with the awkward names.
    m.channel_mask[0] = 0x30;
    ZVRecordSearchV1Handle *s = ZVNetAsyncQueryRecordFileByMonthV1(h_, &m);
    ASSERT_NE(s, nullptr);
    sink_.wait(3);
    ZVNetAsyncQueryRecordFileStopV1(h_, s);
    EXPECT_EQ(Kinds(sink_.take()), (std::vector<std::string>{"item", "item", "end"}))
        << "the device could not read the body";
    const std::string month = LastSearchBody();
    EXPECT_GT(month.size(), 255u);
    const auto mb = nlohmann::json::parse(month);
    // The names are compared after parsing, which undoes the escaping: an unescaped quote or
    // backslash would break the parse or change the name, and a cut would shorten it.
    EXPECT_EQ(mb["data"]["channel"], nlohmann::json::array({quoted, longer}));
    EXPECT_EQ(mb["data"]["start_date"], "12/01/2026");

    // A day search takes a single channel number and not a mask, so the two names need a search
    // each. The second one reuses the parameters with only the channel changed.
    ZVNetQueryRecordFileByDayParam d = DayParam(&sink_, 3, 0);
    d.channel = 4;
    s = ZVNetAsyncQueryRecordFileByDayV1(h_, &d);
    ASSERT_NE(s, nullptr);
    sink_.wait(1);
    ZVNetAsyncQueryRecordFileStopV1(h_, s);
    auto ev = sink_.take();
    ASSERT_EQ(Kinds(ev), std::vector<std::string>{"list"});
    EXPECT_EQ(ev[0].count, 2);
    EXPECT_EQ(nlohmann::json::parse(LastSearchBody())["data"]["channel"], nlohmann::json::array({quoted}));
    d.channel = 5;
    s = ZVNetAsyncQueryRecordFileByDayV1(h_, &d);
    ASSERT_NE(s, nullptr);
    sink_.wait(1);
    ZVNetAsyncQueryRecordFileStopV1(h_, s);
    sink_.take();
    EXPECT_EQ(nlohmann::json::parse(LastSearchBody())["data"]["channel"], nlohmann::json::array({longer}));
}

TEST_F(RecordSearchHttp, StopEndsAWaitingSearchAndWaitsForIt) {
    ZVNetQueryRecordFileByDayParam p = DayParam(&sink_, 1, 91); // the device holds its answer 8 s
    ZVRecordSearchV1Handle *s = ZVNetAsyncQueryRecordFileByDayV1(h_, &p);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the search waits for the held answer
    const auto t0 = std::chrono::steady_clock::now();
    ZVNetAsyncQueryRecordFileStopV1(h_, s);
    // The limit lies well under the 8 seconds for which the answer is held, so a stop that merely
    // waited for the device would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // The run has ended by the time the stop returns: its end call is already made.
    auto ev = sink_.take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].what, "end");
    // Null arguments, a foreign pointer.
    EXPECT_EQ(ZVNetAsyncQueryRecordFileByDayV1(nullptr, &p), nullptr);
    EXPECT_EQ(ZVNetAsyncQueryRecordFileByDayV1(h_, nullptr), nullptr);
    EXPECT_EQ(ZVNetAsyncQueryRecordFileByMonthV1(h_, nullptr), nullptr);
    int dummy = 0;
    // The address of a local variable was never handed out as a search. These last stops return
    // nothing to check; the test is that they come back without harm.
    ZVNetAsyncQueryRecordFileStopV1(h_, reinterpret_cast<ZVRecordSearchV1Handle *>(&dummy));
    ZVNetAsyncQueryRecordFileStopV1(h_, nullptr);
    ZVNetAsyncQueryRecordFileStopV1(nullptr, nullptr);
}

// Stopped from its own end call: no wait on itself, freed once the run returns.
struct SelfStop {
    // Guarded by m. The test fills it in once the start has returned, which can be later than the
    // end call on the other thread.
    ZVRecordSearchV1Handle *search = nullptr;
    ZVNetConnection *h = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    static void day(const void *item, void *u) {
        auto *s = static_cast<SelfStop *>(u);
        if (item)
            return;
        // The end call may arrive before the test knows the handle, so it waits for search to be
        // set. The lock is then held through the stop, so the test can't see done before the stop
        // has returned.
        std::unique_lock<std::mutex> l(s->m);
        testsupport::wait_until(
            s->cv, l, [&] { return s->search != nullptr; }, 5s);
        ZVNetAsyncQueryRecordFileStopV1(s->h, s->search);
        s->done = true;
        // Notified while the lock is held: the test can't leave its wait and destroy this object
        // until the callback has finished with cv.
        s->cv.notify_all();
    }
};

TEST_F(RecordSearchHttp, StopFromItsOwnCallback) {
    // Several rounds: the run's end and the handle's free on the I/O thread race each time.
    for (int round = 0; round < 5; ++round) {
        SelfStop st;
        st.h = h_;
        // Day 2 is answered with an end call and no items, so the callback that stops the search
        // is also the last one of its run.
        ZVNetQueryRecordFileByMonthParam p = MonthParam(nullptr, 2);
        p.day_cb = &SelfStop::day;
        p.user = &st;
        ZVRecordSearchV1Handle *s = ZVNetAsyncQueryRecordFileByMonthV1(h_, &p);
        ASSERT_NE(s, nullptr);
        {
            // Publishes the handle to the callback, which may already be waiting for it. The test
            // makes no stop call of its own; the one in the callback gives the handle up.
            std::lock_guard<std::mutex> l(st.m);
            st.search = s;
            st.cv.notify_all();
        }
        // st lives on this round's stack, so the round may not end before the callback has set
        // done.
        std::unique_lock<std::mutex> l(st.m);
        ASSERT_TRUE(testsupport::wait_until(
            st.cv, l, [&] { return st.done; }, 5s))
            << "round " << round;
    }
}

// A search stopped at its first item call, from inside that call or from another thread
// while it runs, by its stop or by its connection's: no callback once the stop returned.
TEST_F(RecordSearchHttp, SearchStoppedAtItsFirstItemCallsNothingMore) {
    using zvtest::stop_probe;
    // start takes the connection as an argument, so that the same search can run on the suite's
    // connection or on one that the test may stop.
    struct Search {
        const char *name;
        std::function<ZVRecordSearchV1Handle *(ZVNetConnection *, stop_probe *)> start;
    } searches[] = {
        {"month, a call a day",
         [](ZVNetConnection *h, stop_probe *p) {
             // Day 1 is answered with two items and an end call, so there is more to deliver after
             // the first item, and a stop that failed to hold it back would show. The month
             // callback has no size argument and needs a probe function of its own.
             ZVNetQueryRecordFileByMonthParam m = MonthParam(nullptr, 1);
             m.day_cb = &stop_probe::short_item;
             m.user = p;
             return ZVNetAsyncQueryRecordFileByMonthV1(h, &m);
         }},
        {"day kind 1",
         [](ZVNetConnection *h, stop_probe *p) {
             ZVNetQueryRecordFileByDayParam d = DayParam(nullptr, 1, 0);
             d.result_cb = reinterpret_cast<void *>(&stop_probe::item);
             d.user = p;
             return ZVNetAsyncQueryRecordFileByDayV1(h, &d);
         }},
        {"day kind 2",
         [](ZVNetConnection *h, stop_probe *p) {
             ZVNetQueryRecordFileByDayParam d = DayParam(nullptr, 2, 0);
             d.result_cb = reinterpret_cast<void *>(&stop_probe::item);
             d.user = p;
             return ZVNetAsyncQueryRecordFileByDayV1(h, &d);
         }},
    };
    // Three searches, two ways to stop and two calling threads make twelve runs, each with a fresh
    // probe.
    for (const Search &search : searches) {
        for (bool connection_stop : {false, true}) {
            for (stop_probe::from from : {stop_probe::from::own_callback, stop_probe::from::other_thread}) {
                SCOPED_TRACE(
                    std::string(search.name) + (connection_stop ? ", connection stop" : ", its stop") +
                    (from == stop_probe::from::own_callback ? ", inside its call" : ", from another thread"));
                // Stopping the suite's connection would take it away from the other tests, so
                // those runs log in on one of their own. It is declared before the probe and kept
                // until the run is over.
                login_wait own_login{151};
                ZVNetConnection *own = nullptr;
                if (connection_stop) {
                    own = Connect(own_login);
                    ASSERT_NE(own, nullptr);
                    ASSERT_TRUE(own_login.wait());
                }
                ZVNetConnection *h = own ? own : h_;
                stop_probe probe(from);
                // The search has to be started before the probe is armed, because the stop needs
                // the handle that start returns.
                ZVRecordSearchV1Handle *s = search.start(h, &probe);
                ASSERT_NE(s, nullptr);
                if (connection_stop)
                    probe.arm([&own] { ZVNetConnectionStop(&own); });
                else
                    probe.arm([h, s] { ZVNetAsyncQueryRecordFileStopV1(h, s); });
                ASSERT_TRUE(probe.wait_stopped(zvtest::scaled(10s)));
                // The rest of the answer would follow at once, with no device in between:
                // the window for a late call, which is what is checked.
                std::this_thread::sleep_for(zvtest::scaled(300ms));
                // Without at least one call, a late count of 0 would prove nothing.
                EXPECT_GE(probe.calls(), 1);
                EXPECT_EQ(probe.late(), 0);
                if (connection_stop)
                    ZVNetAsyncQueryRecordFileStopV1(h, s); // frees the search; its connection is gone
            }
        }
    }
}

} // namespace
