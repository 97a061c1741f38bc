// The record searches against recorders of the ZVNet entries: the month and day records
// handed over, the answers turned into JSON, refusals and stops; and the record store:
// identifiers, lookups by form, short and empty answers, byte estimates of a range; and the
// playback thumbnail, upgrade, HTTP client and configuration transfer records and answers.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "api/wrapper_log.h"
#include "device/record_info_table.h"
#include "device/wrapper_device.h"
#include "sessions/playback_thumbnails.h"
#include "sessions/search_record.h"
#include "sessions/upgrade.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

using namespace wrapper_test;
using zvwrapper::calls;
using zvwrapper::record_info_table;
using zvwrapper::record_time;

// A made-up, non-null address stands for the connection. The recorders below ignore it or null the
// caller's pointer to it, so nothing may ever dereference it.
ZVNetConnection *const kConn = reinterpret_cast<ZVNetConnection *>(0x7a7a0);
// The addresses of these elements serve as distinct non-null handles for searches and downloads.
// Their int values are never read; a null handle would count as a refused start.
std::array<int, 8> search_objects;
// A copy of the parameters of the latest login. The fixture's login() calls the status callback
// through it, because no real connection exists to report anything.
ZVNetConnectionParamV1 g_param;
bool g_new_detail = false; // "ControlBit2" bit 7 in the device information of the next login

// Builds one file entry as the device would send it: size word at 0, begin time at 4, end time at
// 12, type at 20, byte count at 24. Day 3 gives 2026-12-03 01:02:03 to 02:02:03, one hour. The
// size must be at least 28, as the fixed writes reach that offset.
std::string item(uint32_t size, int day, uint32_t type, uint32_t bytes, int32_t record_id = 0) {
    std::string b(size, '\0');
    std::memcpy(&b[0], &size, 4);
    // The year is little-endian: 0xEA, 0x07 is 0x07EA, or 2026. Month, day, hour, minute and
    // second follow as single bytes, and the eighth byte stays 0.
    const uint8_t t[] = {0xEA, 0x07, 12, uint8_t(day), 1, 2, 3, 0, 0xEA, 0x07, 12, uint8_t(day), 2, 2, 3, 0};
    std::memcpy(&b[4], t, 16);
    std::memcpy(&b[20], &type, 4);
    std::memcpy(&b[24], &bytes, 4);
    // The 48-byte extended form alone has room for these fields. Without the test, a 28-byte entry
    // would be written past its end.
    if (size >= 48) {
        std::memcpy(&b[28], &record_id, 4);
        // Comes back as "dst flag" 1 in the JSON of an extended day search.
        b[38] = 1;
    }
    return b;
}

// Collects the callback texts of a session in order of arrival. Its address is handed over as the
// user pointer, so the object has to outlive the callbacks of the session it was given to.
struct answers {
    std::vector<std::string> texts; // "null" for the end marker
    static void on_answer(const char *json, void *user) {
        static_cast<answers *>(user)->texts.push_back(json ? json : "null");
    }
    // Goes through vector::at, so asking for an answer that never came throws and fails the test
    // instead of reading past the end.
    Json::Value at(size_t i) const {
        Json::Value v;
        Json::Reader().parse(texts.at(i), v);
        return v;
    }
};

// Fixture that swaps entries of the library call table for recorders and logs a device in through
// them. The recorders copy the records they are given, and a test then plays the library's part by
// reading callback and user pointers out of those copies and calling them. Answers therefore
// arrive synchronously, on the test's own thread.
class RecordSearchCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole table is copied before any entry changes. TearDown puts it back, so a test may
        // also replace entries itself without affecting the tests after it.
        saved_ = calls();
        recorded().clear();
        zvwrapper::set_log_callback(on_log);
        auto &c = calls();
        // The table holds plain function pointers, so these lambdas can't capture. Whatever they
        // share with a test has to go through globals such as g_param and g_new_detail.
        c.ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *p) {
            g_param = *p;
            return kConn;
        };
        c.ZVNetConnectionStop = [](ZVNetConnection **h) { *h = nullptr; };
        g_new_detail = false;
        c.ZVNetGetDevInfo = [](ZVNetConnection *, void *out, int size) {
            std::memset(out, 0, size_t(size));
            // Bit 7 of byte 500 is what the device's supports_new_record_detail() is derived from;
            // login() asserts that the two agree.
            static_cast<uint8_t *>(out)[500] = g_new_detail ? 0x80 : 0;
            return 1;
        };
        c.ZVNetSimpleCmd = [](ZVNetConnection *, void *) {};
        c.ZVNetAsyncQueryRecordFileByMonthV1 = [](ZVNetConnection *,
                                                  const ZVNetQueryRecordFileByMonthParam *p) {
            note("month", p, sizeof *p);
            return reinterpret_cast<ZVRecordSearchV1Handle *>(&search_objects[0]);
        };
        c.ZVNetAsyncQueryRecordFileByDayV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByDayParam *p) {
            note("day", p, sizeof *p);
            return reinterpret_cast<ZVRecordSearchV1Handle *>(&search_objects[1]);
        };
        c.ZVNetAsyncQueryRecordFileStopV1 = [](ZVNetConnection *, ZVRecordSearchV1Handle *) {
            note("stop", nullptr, 0);
        };
        // The name buffer and the item are copied during the call, so the test doesn't depend on
        // how long the caller keeps them. All 512 name bytes are taken, which lets a test check
        // the zero padding as well. The item is 48 bytes for item_kind 2 and 28 otherwise.
        c.ZVNetStartDownloadByFile = [](ZVNetConnection *, const ZVNetDownloadByFileParam *p) {
            note("by file", p, sizeof *p);
            recorded().push_back({"names", std::string(p->names, 512), {}});
            recorded().push_back(
                {"item", std::string(static_cast<const char *>(p->items), p->item_kind == 2 ? 48 : 28), {}});
            return reinterpret_cast<ZVNetDownloadTask *>(&search_objects[2]);
        };
        c.ZVNetStartDownloadByTime = [](ZVNetConnection *, const ZVNetDownloadByTimeParam *p) {
            note("by time", p, sizeof *p);
            return reinterpret_cast<ZVNetDownloadTask *>(&search_objects[3]);
        };
        c.ZVNetStopDownloadFile = [](ZVNetDownloadTask **t) {
            note("download stop", nullptr, 0);
            *t = nullptr;
        };
        // Created after the recorders are in place, so that the device and its login reach them
        // and not the real library.
        dev_ = static_cast<zvwrapper::wrapper_device *>(zv_create_device());
        login("127.0.0.1", 9000);
    }
    void TearDown() override {
        // The device goes first, while the recorders are still installed. With the table restored
        // earlier, any call made during destruction would reach the real library with the made-up
        // connection.
        zv_destroy_device(dev_);
        calls() = saved_;
        zvwrapper::set_log_callback(nullptr);
    }
    // Logs dev_ in and leaves the log and the recorded calls empty, so a test sees just what it
    // caused itself. Calling it again makes the device read its information anew, which is how a
    // test changes supports_new_record_detail().
    void login(const std::string &address, int port) {
        const std::string json = R"({"ip or id": ")" + address + R"(", "port": )" + std::to_string(port) +
                                 R"(, "protocol": "media"})";
        ASSERT_EQ(zv_device_login(
                      dev_, json.c_str(), [](const char *, void *) {}, nullptr, nullptr),
                  0);
        // The start recorder has already filled g_param during zv_device_login, so the callback
        // can be called at once. Status 101 with the login's own user pointer marks the device as
        // logged in.
        g_param.status_ex_cb(101, nullptr,
                             g_param.base.user_data); // logged in: the device information is read
        ASSERT_EQ(dev_->supports_new_record_detail(), g_new_detail);
        take_log();
        recorded().clear();
    }
    // The day search's records callback and user, from the record handed to ZVNet.
    void answer_day(const std::string &items, unsigned count) {
        // Takes the latest "day" record, with the callback at 112 and its user pointer at 120. A
        // day search must have been started since the last recorded().clear(), and it must not be
        // stopped yet, as the user pointer belongs to the session.
        const std::string rec = named("day").back().record;
        auto cb = rd<void (*)(const void *, unsigned, void *)>(rec, 112);
        cb(items.data(), count, rd<void *>(rec, 120));
    }
    zvwrapper::wrapper_device *dev_ = nullptr;
    zvwrapper::library_calls saved_;
};

// Identifiers of stored files rest on this hash, so it has to match the standard function bit for
// bit. The 13-byte text covers three whole blocks and a tail of one byte, and the empty input
// shows the effect of the seed alone.
TEST(RecordIdentifiers, MurmurHashMatchesThePublishedVectors) {
    using zvwrapper::murmur3_x86_32;
    EXPECT_EQ(murmur3_x86_32("", 0, 0), 0u);
    EXPECT_EQ(murmur3_x86_32("", 0, 1), 0x514E28B7u);
    // The length is passed separately, so zero bytes count as data: four of them hash differently
    // from an empty input with the same seed.
    EXPECT_EQ(murmur3_x86_32("\0\0\0\0", 4, 0), 0x2362F9DEu);
    EXPECT_EQ(murmur3_x86_32("aaaa", 4, 0x9747b28c), 0x5A97808Au);
    EXPECT_EQ(murmur3_x86_32("Hello, world!", 13, 0x9747b28c), 0x24884CBAu);
}

TEST(RecordIdentifiers, DatesCountLikeTheCalendar) {
    using zvwrapper::datetime_to_seconds;
    // The dates sit on the edges where such arithmetic breaks: the epoch itself, a leap day in a
    // century year, the day after a leap day, a year's last second, and 2^31 and 2^32 seconds. The
    // last two fail if the count is kept in 32 bits.
    const int cases[][6] = {{1970, 1, 1, 0, 0, 0},   {2000, 2, 29, 12, 30, 1}, {2024, 3, 1, 0, 0, 0},
                            {2038, 1, 19, 3, 14, 8}, {2106, 2, 7, 6, 28, 16},  {1999, 12, 31, 23, 59, 59}};
    for (auto &c : cases) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, hence the subtractions. timegm reads
        // the fields as UTC, so the expected value doesn't depend on the time zone of the machine.
        t.tm_year = c[0] - 1900, t.tm_mon = c[1] - 1, t.tm_mday = c[2], t.tm_hour = c[3], t.tm_min = c[4],
        t.tm_sec = c[5];
        EXPECT_EQ(datetime_to_seconds(c[0], c[1], c[2], c[3], c[4], c[5]), int64_t(timegm(&t)))
            << c[0] << "-" << c[1];
    }
    // 1900 divides by 100 but not by 400 and has 28 days in February, while 2000 divides by 400
    // and has 29. Months 0 and 13 give 0 days, so a caller can tell that the month doesn't exist.
    const int months[][3] = {{2024, 2, 29}, {2023, 2, 28},  {1900, 2, 28}, {2000, 2, 29},
                             {2026, 4, 30}, {2026, 12, 31}, {2026, 0, 0},  {2026, 13, 0}};
    for (auto &m : months)
        EXPECT_EQ(zvwrapper::days_in_month(m[0], m[1]), m[2]) << m[0] << "-" << m[1];
}

// Channel c sets bit c % 32 of word c / 32 in a mask of eight words. "3 5" gives 0x08 + 0x20 =
// 0x28, and "255 32" sets bit 31 of word 7 and bit 0 of word 1. An empty channel text selects
// everything, like "all". The doubled space in "3  5" adds channel 0, which makes 0x29.
TEST_F(RecordSearchCalls, MonthRecordsCarryTheMaskAndTheWholeMonth) {
    struct Case {
        const char *channel, *time;
        bool starts;
        std::array<uint32_t, 8> mask;
        int last_day;
    } cases[] = {
        {"all", "2024-2", true, {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}, 29},
        {"", "2023-2", true, {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}, 28},
        {"3 5", "1900-2", true, {0x28}, 28},
        {"3  5", "2000-2", true, {0x29}, 29},
        {"255 32", "2026-12", true, {0, 1, 0, 0, 0, 0, 0, 0x80000000u}, 31},
        // Outside the mask or the calendar: nothing is asked.
        {"256", "2026-12", false, {}, 0},
        {"-1", "2026-12", false, {}, 0},
        {"1", "2026-13", false, {}, 0},
        {"1", "2026-0", false, {}, 0},
        {"1", "", false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " / " + c.time);
        // Cleared for each case, so that entry 0 below is this case's record and an empty list
        // proves that a refused case never reached the library.
        recorded().clear();
        answers a;
        const std::string json = std::string(R"({"channel": ")") + c.channel + R"(", "time": ")" + c.time +
                                 R"(", "stream type": "sub stream", "record type": 7})";
        void *s = zv_search_record_by_month(dev_, json.c_str(), &answers::on_answer, &a);
        ASSERT_EQ(s != nullptr, c.starts);
        if (!s) {
            EXPECT_TRUE(named("month").empty());
            continue;
        }
        const std::string rec = named("month").at(0).record;
        // The mask fills the first 32 bytes of the record, one little-endian word for 32 channels.
        for (int w = 0; w < 8; ++w)
            EXPECT_EQ(rd<uint32_t>(rec, size_t(4 * w)), c.mask[size_t(w)]) << w;
        EXPECT_EQ(rd<int32_t>(rec, 32), 7);
        EXPECT_EQ(rd<uint8_t>(rec, 36), 1);
        // The begin time lies at 116 and the end time at 124, both in the eight-byte form of year,
        // month, day and time. The begin is day 1 at 00:00:00; the end is the same month's last
        // day at 23:59:59, or 0x17, 0x3b, 0x3b.
        EXPECT_EQ(rec.substr(120, 4), std::string("\0\0\0\0", 4));
        EXPECT_EQ(rd<uint8_t>(rec, 118), rd<uint8_t>(rec, 126));
        EXPECT_EQ(rd<uint8_t>(rec, 119), 1);
        EXPECT_EQ(rd<uint8_t>(rec, 127), c.last_day);
        EXPECT_EQ(rec.substr(128, 4), std::string("\x17\x3b\x3b\0", 4));
        EXPECT_EQ(rd<void *>(rec, 136), nullptr);
        // The user pointer given to the library is the very session handle the start returned,
        // which is why s can be passed to the callback below.
        EXPECT_EQ(rd<void *>(rec, 144), s);
        // Days, one of them shorter than its form, then the end marker.
        auto cb = rd<void (*)(const void *, unsigned, void *)>(rec, 152);
        std::string days;
        for (int d : {4, 17}) {
            std::string e(12, '\0');
            // An entry here is 12 bytes: the size word first, then a date at 4, so that the day
            // falls on byte 7.
            e[0] = 12, e[7] = char(d);
            days += e;
        }
        cb(days.data(), 2, s);
        cb(nullptr, 0, s);
        // Two days and their end marker come from the first call, and one more end marker from the
        // call without data.
        ASSERT_EQ(a.texts.size(), 4u);
        EXPECT_EQ(a.at(0)["day"].asInt(), 4);
        EXPECT_EQ(a.at(1)["day"].asInt(), 17);
        EXPECT_EQ(a.texts[2], "null");
        EXPECT_EQ(a.texts[3], "null");
        EXPECT_EQ(zv_stop_search_record(s), 0);
    }
}

// A day search asks for extended entries, kind 4 with 48 bytes, when the JSON has a "count" or
// when the device reports the new record detail. Otherwise it asks for plain ones, kind 3 with 28
// bytes. The three cases take these paths one by one, and the answers then have to land in the
// matching store.
TEST_F(RecordSearchCalls, DayRecordsChooseTheirKindAndFillTheStore) {
    struct Case {
        const char *extra;
        bool new_detail;
        int kind;
    } cases[] = {{"", false, 3}, {R"(, "count": 5)", false, 4}, {"", true, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        g_new_detail = c.new_detail;
        // The flag is looked at during login, so setting g_new_detail alone would leave the device
        // with its former answer.
        login("127.0.0.1", 9000);
        answers a;
        const std::string json = std::string(R"({"channel": 2, "begin time": "2026-12-1 0:0:0", )") +
                                 R"("end time": "2026-12-02 23:59:59", "enable_smart_search": true, )" +
                                 R"("smart_region": [1, 2, 3], "stream type": "mobile stream")" + c.extra +
                                 "}";
        void *s = zv_search_record_by_day(dev_, json.c_str(), &answers::on_answer, &a);
        ASSERT_NE(s, nullptr);
        const std::string rec = named("day").at(0).record;
        EXPECT_EQ(rd<int32_t>(rec, 0), 2);
        EXPECT_EQ(rd<uint8_t>(rec, 8), 2);
        EXPECT_EQ(rd<uint8_t>(rec, 15), 1);
        EXPECT_EQ(rd<uint32_t>(rec, 16 + 8), 3u);
        EXPECT_EQ(rd<uint32_t>(rec, 16 + 12), 0u);
        // The begin time is written "2026-12-1 0:0:0", so parts without leading zeros have to be
        // read like padded ones.
        EXPECT_EQ(rec.substr(88, 8), std::string("\xEA\x07\x0c\x01\0\0\0\0", 8));
        EXPECT_EQ(rec.substr(96, 8), std::string("\xEA\x07\x0c\x02\x17\x3b\x3b\0", 8));
        EXPECT_EQ(rd<int32_t>(rec, 104), c.kind);
        // The count is passed on as given, and stays 0 when the JSON has none, even where the
        // device's support alone selects kind 4.
        EXPECT_EQ(rd<int32_t>(rec, 140), std::string(c.extra).empty() ? 0 : 5);
        // The entries of the simulated answer must have the size that the requested kind implies,
        // or the session would read them in the wrong form.
        const uint32_t form = c.kind == 4 ? 48 : 28;
        // The same file twice: one identifier, the store keeps the first.
        answer_day(item(form, 3, 1, 1000, 9) + item(form, 4, 2, 2000) + item(form, 3, 1, 1000, 9), 3);
        // A duplicate is stored once but still reported: three entries and the end marker make
        // four texts, and the third carries the same index as the first.
        ASSERT_EQ(a.texts.size(), 4u);
        const Json::Value first = a.at(0);
        EXPECT_EQ(first["time"].asString(), "2026-12-03 01:02:03 - 2026-12-03 02:02:03");
        EXPECT_EQ(first["size"].asUInt(), 1000u);
        EXPECT_EQ(first["type"].asUInt(), 1u);
        // A plain entry ends before the fields for the record id and flag, so its JSON leaves them
        // out instead of reporting zeros.
        EXPECT_EQ(first.isMember("record id"), c.kind == 4);
        if (c.kind == 4) {
            EXPECT_EQ(first["record id"].asInt(), 9);
            EXPECT_EQ(first["dst flag"].asInt(), 1);
        }
        EXPECT_EQ(a.at(2)["index"], first["index"]);
        EXPECT_NE(a.at(1)["index"], first["index"]);
        EXPECT_EQ(a.texts[3], "null");
        zvwrapper::found_record plain;
        zvwrapper::found_record_ex ex;
        const uint32_t id = first["index"].asUInt();
        // Plain and extended files are looked up separately: an index from one kind of search
        // isn't found by the other kind's lookup, even on the same channel.
        EXPECT_EQ(dev_->records().find_item(2, id, plain), c.kind == 3);
        EXPECT_EQ(dev_->records().find_item_ex(2, id, ex), c.kind == 4);
        if (c.kind == 4) {
            EXPECT_EQ(ex.channel, 2);
            EXPECT_EQ(ex.stream_type, 2);
            // The stored item keeps the device's 48 bytes unchanged. Downloads and thumbnail
            // requests later send those bytes back, so nothing in them may be altered.
            EXPECT_EQ(std::memcmp(ex.item, item(48, 3, 1, 1000, 9).data(), 48), 0);
        }
        EXPECT_EQ(zv_stop_search_record(s), 0);
        recorded().clear();
    }
}

TEST_F(RecordSearchCalls, ASecondStopDoesNothing) {
    // The session is built directly and not through the C interface, so that the object certainly
    // still exists for the second stop.
    zvwrapper::search_record s(dev_, dev_->connection(), dev_->records());
    answers a;
    // The last argument, false, selects the month search, as the name in the log line below shows.
    // No channel is given, which the log reports as ch:0.
    ASSERT_EQ(s.start(R"({"time": "2026-1"})", &answers::on_answer, nullptr, &a, false), 0);
    // Drops the message of the start, so that the count of one line below belongs to the two
    // stops.
    take_log();
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(named("stop").size(), 1u);
    const auto lines = take_messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ch:0] call <search_record_month stop> result:success"), std::string::npos)
        << lines[0];
}

TEST_F(RecordSearchCalls, RefusalsShortAndEmptyAnswers) {
    answers a;
    const char *json =
        R"({"channel": 1, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})";
    auto *s = zv_search_record_by_day(dev_, json, &answers::on_answer, &a);
    ASSERT_NE(s, nullptr);
    // Items shorter than their form: zero-filled before they are stored and hashed.
    std::string shorts = item(28, 5, 1, 700).substr(0, 24) + item(28, 6, 1, 800).substr(0, 24);
    // The size words are changed to 24 to match the cut. The cut removes the byte count at 24, so
    // "size" comes out as 0, while times and type survive. The second entry is still found at
    // offset 24, which shows that the walk advances by the size word and not by the 28 bytes of
    // the form.
    shorts[0] = 24, shorts[24] = 24;
    answer_day(shorts, 2);
    ASSERT_EQ(a.texts.size(), 3u);
    EXPECT_EQ(a.at(0)["size"].asUInt(), 0u);
    EXPECT_EQ(a.at(1)["time"].asString(), "2026-12-06 01:02:03 - 2026-12-06 02:02:03");
    zvwrapper::found_record f;
    const uint32_t short_id = a.at(0)["index"].asUInt();
    ASSERT_TRUE(dev_->records().find_item(1, short_id, f));
    // The expected item has a size word of 28, not 24. So the stored copy is normalised as well as
    // padded, and a short entry equals the full-length one with a byte count of 0.
    std::string whole = item(28, 5, 1, 0);
    EXPECT_EQ(std::memcmp(f.item, whole.data(), 28), 0);
    // A first size word below 4 is an empty answer: only the end marker.
    a.texts.clear();
    answer_day(std::string(56, '\0'), 2);
    EXPECT_EQ(a.texts, std::vector<std::string>{"null"});
    // An empty answer also replaces what the channel held: the file found a moment ago is gone
    // from the store.
    EXPECT_FALSE(dev_->records().find_item(1, short_id, f));
    // A refusal goes to the callback, without an end marker.
    a.texts.clear();
    const std::string rec = named("day").back().record;
    // The refusal callback lies at 128 and shares the user pointer at 120 with the records
    // callback.
    rd<void (*)(const void *, void *)>(rec, 128)(nullptr, rd<void *>(rec, 120));
    ASSERT_EQ(a.texts.size(), 1u);
    EXPECT_EQ(a.at(0)["status"].asString(), "no authority");
    EXPECT_EQ(zv_stop_search_record(s), 0);
    EXPECT_EQ(named("stop").size(), 1u);
    // A start ZVNet refuses, and one whose JSON does not parse.
    calls().ZVNetAsyncQueryRecordFileByDayV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByDayParam *) {
        // A null handle is how the library refuses to start a search, and the C call has to turn
        // it into a null session.
        return static_cast<ZVRecordSearchV1Handle *>(nullptr);
    };
    take_log();
    EXPECT_EQ(zv_search_record_by_day(dev_, json, &answers::on_answer, &a), nullptr);
    EXPECT_EQ(zv_search_record_by_day(dev_, "{", &answers::on_answer, &a), nullptr);
    EXPECT_EQ(zv_search_record_by_month(nullptr, "{}", &answers::on_answer, &a), nullptr);
    const auto lines = take_messages();
    // Three failed starts leave two lines, since a null device has nothing to log for. The second
    // line names neither month nor day search nor channel, because the JSON that failed to parse
    // was the source of them.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ch:1] call <search_record_day start> result:fail"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("call <search_record start> error:zv_parse_json_error"), std::string::npos)
        << lines[1];
}

// Follows a file from the day search into both kinds of download. The index of the search's JSON
// is the link: it finds the stored item, whose bytes, channel and stream type then fill the
// library's record.
TEST_F(RecordSearchCalls, DownloadsNameAStoredFile) {
    answers a;
    void *s = zv_search_record_by_day(
        dev_,
        R"({"channel": 1, "stream type": "sub stream", "begin time": "2026-12-01 0:0:0", "end time": "2026-12-01 23:59:59"})",
        &answers::on_answer, &a);
    ASSERT_NE(s, nullptr);
    std::string files;
    for (int i = 0; i < 3; ++i) {
        // The hours and minutes are overwritten to give three adjoining files of 100 bytes: 01:00
        // to 01:10, 01:10 to 01:20 and 01:20 to 01:30. Bytes 8 to 10 are the begin's time and
        // bytes 16 to 18 the end's.
        std::string f = item(28, 1, 4, 100);
        f[8] = 1, f[9] = char(10 * i), f[10] = 0;
        f[16] = 1, f[17] = char(10 * i + 10), f[18] = 0;
        files += f;
    }
    answer_day(files, 3);
    ASSERT_EQ(a.texts.size(), 4u);
    // The middle file is chosen on purpose, as picking the first or the last by mistake would then
    // show up in the item bytes.
    const uint32_t id = a.at(1)["index"].asUInt();
    // The store belongs to the device and not to the search, so the index stays valid after the
    // search has been stopped.
    zv_stop_search_record(s);
    recorded().clear();

    answers st;
    const std::string long_name(300, 'n');
    const std::string by_file = R"({"channel": 1, "index": )" + std::to_string(id) + R"(, "file name": ")" +
                                long_name + R"(", "max single file size": 7})";
    void *d = zv_start_download_by_file(dev_, by_file.c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    std::string rec = named("by file").at(0).record;
    EXPECT_EQ(rd<int32_t>(rec, 0), 1);
    EXPECT_EQ(rd<int8_t>(rec, 4), 1);
    EXPECT_EQ(rd<int32_t>(rec, 8), 1);
    EXPECT_EQ(rd<int32_t>(rec, 32), 1);
    EXPECT_EQ(rd<int32_t>(rec, 56), 7);
    EXPECT_EQ(rd<const char *>(rec, 96), nullptr);
    // A name of 300 characters is cut to 255, leaving room for the terminator. The remaining 257
    // of the 512 bytes are zero.
    EXPECT_EQ(named("names").at(0).record, std::string(255, 'n') + std::string(257, '\0'));
    EXPECT_EQ(named("item").at(0).record, files.substr(28, 28));
    // Status codes by the table, a JSON text unchanged, frames through the caller's veto.
    auto status = rd<void (*)(int, int, int, void *)>(rec, 40);
    void *user = rd<void *>(rec, 48);
    // The first argument selects the text and the second becomes "percent": 295 with 40 is
    // "download percent" at 40. A code missing from the table, here 293, becomes "unknown error"
    // and still carries its number.
    status(295, 40, 0, user);
    status(293, 7, 0, user);
    status(310, 0, 0, user);
    status(290, 0, 0, user);
    rd<void (*)(const char *, void *)>(rec, 80)("{\"status\":\"download ok\"}", user);
    ASSERT_EQ(st.texts.size(), 5u);
    EXPECT_EQ(st.at(0)["status"].asString(), "download percent");
    EXPECT_EQ(st.at(0)["percent"].asUInt(), 40u);
    EXPECT_EQ(st.at(1)["status"].asString(), "unknown error");
    EXPECT_EQ(st.at(1)["percent"].asUInt(), 7u);
    EXPECT_EQ(st.at(2)["status"].asString(), "no authority");
    EXPECT_EQ(st.at(3)["status"].asString(), "download close");
    EXPECT_EQ(st.texts[4], "{\"status\":\"download ok\"}");
    // The frame callback's answer decides whether a frame is written: 1 writes it, 0 drops it.
    auto frame = rd<int (*)(const uint8_t *, int, void *)>(rec, 88);
    const uint8_t f[48] = {};
    EXPECT_EQ(frame(f, 48, user), 1) << "no frame callback: every frame is written";
    EXPECT_EQ(zv_stop_download(d), 0);
    EXPECT_EQ(named("download stop").size(), 1u);

    // By time, the block form: the overrides on the copy, the estimate over the channel's files.
    static int64_t veto_answer = 0;
    zv_download_start_param b{};
    b.device = dev_;
    const std::string by_time =
        R"({"channel": 1, "index": )" + std::to_string(id) +
        R"(, "file name": "/tmp/x.mp4", "password": "pw", "begin time": "2026-12-01 01:05:00", )"
        R"("end time": "2026-12-01 01:30:00", "streamtype": 0, "type": 9})";
    b.json = by_time.c_str();
    b.status_cb = &answers::on_answer;
    // The lambda can't capture, so it reads its answer from a static that the test changes between
    // calls. Any non-zero answer means write: 5 is handed to the library as 1.
    b.frame_cb = [](const void *, int, void *) { return veto_answer; };
    b.user = &st;
    d = zv_start_download_by_time_v1(&b);
    ASSERT_NE(d, nullptr);
    rec = named("by time").at(0).record;
    EXPECT_EQ(rd<int32_t>(rec, 0), 1);
    // "type" 9 and "streamtype" 0 from the JSON replace the stored file's values of 4 and 1, in
    // the request only.
    EXPECT_EQ(rd<int32_t>(rec, 4), 9);
    EXPECT_EQ(rd<int8_t>(rec, 8), 0);
    EXPECT_EQ(rec.substr(16, 8), std::string("\xEA\x07\x0c\x01\x01\x05\0\0", 8));
    EXPECT_EQ(cstr(rec, 32, 256), "/tmp/x.mp4");
    EXPECT_EQ(rd<int32_t>(rec, 288), 1);
    // The estimate covers 01:05 to 01:30. Half of the first file lies inside, 50 bytes, and the
    // other two lie inside whole, so 50 + 100 + 100 = 250.
    EXPECT_EQ(rd<int64_t>(rec, 296), 250);
    EXPECT_STREQ(rd<const char *>(rec, 360), "pw");
    frame = rd<int (*)(const uint8_t *, int, void *)>(rec, 352);
    user = rd<void *>(rec, 312);
    EXPECT_EQ(frame(f, 48, user), 0);
    veto_answer = 5;
    EXPECT_EQ(frame(f, 48, user), 1);
    zvwrapper::found_record kept;
    // Reads the store again after the download has started, since an override written through to
    // the stored item would change later downloads of the same file.
    ASSERT_TRUE(dev_->records().find_item(1, id, kept));
    EXPECT_EQ(kept.stream_type, 1) << "the store keeps its own stream type";
    EXPECT_EQ(zv_stop_download(d), 0);

    // What names nothing, or no channel, starts nothing.
    recorded().clear();
    EXPECT_EQ(zv_start_download_by_file(dev_, R"({"channel": 2, "index": 1, "file name": "/tmp/x.avi"})",
                                        nullptr, nullptr),
              nullptr);
    const std::string no_channel = R"({"index": )" + std::to_string(id) + R"(, "file name": "/tmp/x.avi"})";
    // Without a channel the index can't be resolved, although the same index works with channel 1:
    // identifiers are looked up within one channel.
    EXPECT_EQ(zv_start_download_by_file(dev_, no_channel.c_str(), nullptr, nullptr), nullptr);
    const std::string no_name = R"({"channel": 1, "index": )" + std::to_string(id) + "}";
    EXPECT_EQ(zv_start_download_by_file(dev_, no_name.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(zv_start_download_by_file(dev_, "{", nullptr, nullptr), nullptr);
    EXPECT_TRUE(named("by file").empty());
}

// An identifier depends on the file and on the address and port the channel's store was created
// with. The identity is taken when a channel is first stored to and is kept from then on, so the
// order of set_identity and store_items matters.
TEST(RecordStore, IdentifiersKeepTheLoginTheStoreWasMadeAt) {
    const std::string one = item(28, 1, 1, 100);
    std::vector<uint32_t> a, b, c, d;
    record_info_table t1, t2;
    t1.set_identity("10.0.0.1", 9000);
    t2.set_identity("10.0.0.2", 9000);
    ASSERT_TRUE(t1.store_items(3, 0, one.data(), 1, a));
    ASSERT_TRUE(t2.store_items(3, 0, one.data(), 1, b));
    EXPECT_NE(a, b);
    // Clearing drops the files but not the channel's identity. Storing the same file again
    // therefore gives the same identifier, even though another address and port have been set
    // since.
    t1.clear();
    t1.set_identity("10.0.0.9", 9100);
    ASSERT_TRUE(t1.store_items(3, 0, one.data(), 1, c));
    EXPECT_EQ(a, c) << "channel 3's store was made at the first login";
    ASSERT_TRUE(t1.store_items(4, 0, one.data(), 1, d));
    EXPECT_NE(a, d);
    zvwrapper::found_record f;
    ASSERT_TRUE(t1.find_item(3, c[0], f));
    EXPECT_EQ(f.channel, 3);
    // Channels run from 0 to 255; 256 is refused when storing and -1 when looking up, without
    // touching the output.
    EXPECT_FALSE(t1.store_items(256, 0, one.data(), 1, d));
    EXPECT_FALSE(t1.find_item(-1, c[0], f));
    // A plain search then an extended one: only the extended items stay.
    const std::string ex = item(48, 1, 1, 100);
    ASSERT_TRUE(t1.store_items_ex(3, 0, ex.data(), 1, d));
    EXPECT_FALSE(t1.find_item(3, c[0], f));
    // The list goes in with a plain file's identifier, an extended one and one that doesn't exist.
    // It comes back cut down to those found, so that ids and found stay parallel.
    std::vector<uint32_t> ids{c[0], d[0], 77};
    std::vector<zvwrapper::found_record_ex> found;
    ASSERT_TRUE(t1.find_items_ex(3, ids, found));
    EXPECT_EQ(ids, std::vector<uint32_t>{d[0]});
    ASSERT_EQ(found.size(), 1u);
}

// A file adds its bytes in proportion to the time it shares with the range. The range 01:30 to
// 03:00 covers 30 of the first file's 60 minutes, so 3600 * 30 / 60 = 1800 bytes.
TEST(RecordStore, RangeBytesShareEachFileByItsOverlap) {
    // Items of 2026-12-01: 01:00-02:00 of 3600 bytes, and 05:00-05:00 of 500 bytes.
    auto at = [](int h, int m, int s) {
        return record_time{2026, 12, 1, uint8_t(h), uint8_t(m), uint8_t(s), 0};
    };
    // Copies the times straight into the entry, which relies on record_time having the device's
    // eight-byte layout.
    auto make = [](record_time b, record_time e, uint32_t size) {
        std::string r(28, '\0');
        r[0] = 28;
        std::memcpy(&r[4], &b, 8);
        std::memcpy(&r[12], &e, 8);
        std::memcpy(&r[24], &size, 4);
        return r;
    };
    // The second file begins and ends in the same second. Dividing by its length would divide by
    // zero, so it needs the special case that the table below checks, including a range that ends
    // exactly on it.
    const std::string items = make(at(1, 0, 0), at(2, 0, 0), 3600) + make(at(5, 0, 0), at(5, 0, 0), 500);
    record_info_table t;
    std::vector<uint32_t> ids;
    ASSERT_TRUE(t.store_items(0, 0, items.data(), 2, ids));
    struct Case {
        record_time b, e;
        int64_t bytes;
    } cases[] = {
        {at(0, 0, 0), at(3, 0, 0), 3600},  // the first inside the range
        {at(1, 30, 0), at(3, 0, 0), 1800}, // the range cuts its begin
        {at(0, 0, 0), at(1, 15, 0), 900},  // and its end
        {at(1, 10, 0), at(1, 20, 0), 600}, // inside it
        {at(3, 0, 0), at(4, 0, 0), 0},     // neither
        {at(5, 0, 0), at(5, 0, 0), 500},   // a file of no length counts whole
        {at(4, 0, 0), at(5, 0, 0), 500},   {at(0, 0, 0), at(6, 0, 0), 4100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(t.range_bytes(0, c.b, c.e), c.bytes) << int(c.b.hour) << ":" << int(c.b.minute);
    // The plain files don't count towards the extended estimate, and a channel that was never
    // stored to gives 0 instead of an error.
    EXPECT_EQ(t.range_bytes_ex(0, at(0, 0, 0), at(6, 0, 0)), 0);
    EXPECT_EQ(t.range_bytes(1, at(0, 0, 0), at(6, 0, 0)), 0);
}

// Playback thumbnails, upgrades, the HTTP client and the configuration transfer against
// recorders of their ZVNet entries.
std::array<int, 4> task_objects;
// Both answers follow the same scheme, as the tests at the end show: 1 is success, 0 becomes
// ZV_FAIL and 2 becomes ZV_NO_RIGHT. SetUp resets them to 1.
int g_import_answer = 1;
int g_export_answer = 1;
// Keeps the latest HTTP parameters, so that a test can deliver the response through the callback
// and user pointer in them.
ZVNetHttpClientParam g_http;

// Adds recorders for thumbnails, upgrades, HTTP and configuration transfer to the logged-in device
// of the base fixture. The inherited TearDown suffices, as the table it restores was saved before
// either class changed an entry.
class TransferCalls : public RecordSearchCalls {
protected:
    void SetUp() override {
        // Has to come first: the base saves the table and logs in. Replacing entries before it
        // would put them into the saved copy and leave them there after the test.
        RecordSearchCalls::SetUp();
        auto &c = calls();
        c.ZVNetAsyncQueryRecordFileByDay = [](ZVNetConnection *, void *p) {
            note("thumb day", p, sizeof(ZVNetQueryRecordFileByDayParam));
            // This search entry returns a number and not a handle. 77 is an arbitrary non-zero id
            // that has to come back in the matching stop call; 0 would mean refused.
            return 77;
        };
        c.ZVNetAsyncQueryRecordFileStop = [](ZVNetConnection *, int id) {
            note("thumb day stop", nullptr, 0, {id});
        };
        c.ZVNetStartGetPlaybackThumbnails = [](ZVNetConnection *, const ZVNetPlaybackThumbnailsParam *p) {
            note("pictures", p, sizeof *p, {p->count});
            // The items are 48-byte extended entries in a row. They are copied during the call, so
            // the comparison doesn't depend on the session keeping its buffer.
            recorded().push_back({"picture items",
                                  std::string(static_cast<const char *>(p->items), size_t(p->count) * 48),
                                  {}});
            recorded().push_back({"folder", p->folder, {}});
            return reinterpret_cast<ZVNetPlaybackThumbnailTask *>(&task_objects[0]);
        };
        c.ZVNetStopGetPlaybackThumbnails = [](ZVNetPlaybackThumbnailTask **t) {
            note("pictures stop", nullptr, 0);
            *t = nullptr;
        };
        c.ZVNetRemoteTestEx = [](ZVNetConnection *, void *r) {
            note("delete", r, 48);
            const auto *rec = static_cast<const uint8_t *>(r);
            const void *items;
            int32_t len;
            // The request holds a pointer to its items at 8 and their length at 16. The recorder
            // follows the pointer right away, as a copy of the record alone would keep an address
            // and not the items.
            std::memcpy(&items, rec + 8, 8);
            std::memcpy(&len, rec + 16, 4);
            recorded().push_back(
                {"delete items", std::string(static_cast<const char *>(items), size_t(len)), {}});
            // An arbitrary id, which the test expects again when a pending delete is cancelled.
            return 91;
        };
        c.ZVNetRemoteTestStopEx = [](ZVNetConnection *, void *, int id) {
            note("delete stop", nullptr, 0, {id});
        };
        c.ZVNetStartRemoteUpgradeEx = [](ZVNetConnection *, const ZVNetRemoteUpgradeParamEx *p) {
            note("upgrade", p, sizeof *p);
            recorded().push_back({"upgrade file", p->base.path, {}});
            return reinterpret_cast<ZVNetUpgradeTask *>(&task_objects[1]);
        };
        c.ZVNetStopRemoteUpgrade = [](ZVNetUpgradeTask **t) {
            note("upgrade stop", nullptr, 0);
            *t = nullptr;
        };
        c.ZVNetStartHttpClient = [](const ZVNetHttpClientParam *p) {
            g_http = *p;
            note("http", p, sizeof *p);
            recorded().push_back({"http url", p->url, {}});
            // A missing body and an empty one are different requests, so null is recorded as a
            // text of its own.
            recorded().push_back({"http body", p->post_data ? p->post_data : "(null)", {}});
            return reinterpret_cast<CHttpClient *>(&task_objects[2]);
        };
        c.ZVNetStopHttpClient = [](CHttpClient **h) {
            note("http stop", nullptr, 0);
            *h = nullptr;
        };
        g_import_answer = 1;
        c.ZVNetRemoteParamImportNew = [](ZVNetConnection *, const ZVNetImportParam *p) {
            // The import record is a 40-byte head followed by the data, and the copy stops after
            // the bytes actually supplied instead of taking the record's full capacity.
            note("import", p, 40 + p->data_len);
            return g_import_answer;
        };
        g_export_answer = 1;
        c.ZVNetExportBackupNew = [](ZVNetConnection *, const ZVNetExportBackupParam *p) {
            note("export", p, sizeof *p);
            // The backup is delivered inside the call, before it returns, and on success only. The
            // failing answers therefore have to leave the caller's buffer empty.
            if (g_export_answer == 1)
                p->data_cb("backup", 6, p->user_data);
            return g_export_answer;
        };
    }
    // The day answer of a thumbnail session, through the records callback handed to ZVNet.
    void answer_thumb_day(const std::string &items, unsigned count) {
        // Callback and user pointer lie at 112 and 120, as in the record search's day request. A
        // thumbnail session must have been started and not yet stopped.
        const std::string rec = named("thumb day").back().record;
        rd<void (*)(const void *, unsigned, void *)>(rec, 112)(items.data(), count, rd<void *>(rec, 120));
    }
    static void picture(const std::string &file, const char *path) {
        const std::string rec = named("pictures").back().record;
        uint8_t header[112] = {};
        // The library's header is 112 bytes, with the 48-byte file entry as its tail from 64 on.
        // The session reads the entry from there to find out which file a picture belongs to.
        std::memcpy(header + 64, file.data(), 48);
        // A result without a path stands for a picture that couldn't be made; it has no name but
        // still identifies its file.
        ThumbnailResult r{header, nullptr, path ? 6 : 3, path};
        rd<void (*)(const ThumbnailResult *, void *)>(rec, 16)(&r, rd<void *>(rec, 24));
    }
    static void delete_answer(const std::string &data) {
        const std::string rec = named("delete").back().record;
        // Answers with code 426, the same number that the delete request carries in its first
        // field, through the callback at 32 and the user pointer at 24.
        rd<void (*)(int, const void *, int, void *)>(rec, 32)(426, data.data(), int(data.size()),
                                                              rd<void *>(rec, 24));
    }
};

// One session passes through its whole life: the day search, the JSON list of its files, the
// pictures requested for them, deletion, and the stop. Each stage is driven by hand through
// callbacks taken from the recorded request, so their order here is the order the session sees.
TEST_F(TransferCalls, ThumbnailsByDayReportIndexesPicturesAndDeletes) {
    answers a;
    void *s =
        zv_start_playback_thumbnails(dev_, R"({"channel": 3, "record type": 5, "stream type": "sub stream",
        "count": 9, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-09 23:59:59",
        "file directory": "/tmp/pics", "picture type": "png", "reverse callback": true})",
                                     &answers::on_answer, &a);
    ASSERT_NE(s, nullptr);
    const std::string rec = named("thumb day").at(0).record;
    EXPECT_EQ(rd<uint32_t>(rec, 0), 3u);
    EXPECT_EQ(rd<uint32_t>(rec, 4), 5u);
    EXPECT_EQ(rd<uint8_t>(rec, 8), 1);
    EXPECT_EQ(rd<int32_t>(rec, 104), 4);
    EXPECT_EQ(rd<uint16_t>(rec, 140), 9);
    EXPECT_EQ(rd<void *>(rec, 128), nullptr) << "no refusal entry";
    // Three files; the second and third begin at the same time; the device's order reversed.
    const std::string list = item(48, 4, 1, 100, 1) + item(48, 5, 2, 200, 2) + item(48, 5, 3, 300, 3);
    answer_thumb_day(list, 3);
    ASSERT_EQ(a.texts.size(), 1u);
    const Json::Value day = a.at(0);
    EXPECT_EQ(day["callback type"], "day search");
    ASSERT_EQ(day["detail info"].size(), 3u);
    // The first index isn't fixed, so the test takes it from the answer and checks the others
    // relative to it.
    const int first = day["detail info"][0]["index"].asInt();
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const Json::Value &e = day["detail info"][i];
        EXPECT_EQ(e["index"].asInt(), first + int(i)) << "indexes count up in the reported order";
        // Reversed order shows in the types: entry 0 is the device's third file with type 3 and
        // 300 bytes, entry 2 its first with type 1 and 100 bytes.
        EXPECT_EQ(e["type"].asUInt(), 3 - i);
        EXPECT_EQ(e["size"].asUInt(), 300 - 100 * i);
    }
    EXPECT_EQ(day["detail info"][2]["time"], "2026-12-04 01:02:03 - 2026-12-04 02:02:03");
    const auto pics = named("pictures");
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].args[0], 3);
    EXPECT_EQ(rd<int32_t>(pics[0].record, 40), 6);
    EXPECT_EQ(named("folder").at(0).record, "/tmp/pics");
    // The pictures are requested in the reported order, with the device's entries unchanged.
    EXPECT_EQ(named("picture items").at(0).record,
              item(48, 5, 3, 300, 3) + item(48, 5, 2, 200, 2) + item(48, 4, 1, 100, 1));

    // Both files of one begin time carry the index of the first reported; a missing picture
    // still comes, with an empty name; then the end.
    picture(item(48, 5, 2, 200, 2), "/tmp/pics/1.png");
    picture(item(48, 4, 1, 100, 1), nullptr);
    const std::string end_rec = named("pictures").back().record;
    // A null result is the library's end of the pictures and reaches the caller as the end marker.
    rd<void (*)(const ThumbnailResult *, void *)>(end_rec, 16)(nullptr, rd<void *>(end_rec, 24));
    ASSERT_EQ(a.texts.size(), 4u);
    EXPECT_EQ(a.at(1)["callback type"], "thumbnail search");
    EXPECT_EQ(a.at(1)["file name"], "/tmp/pics/1.png");
    // This file was reported as first + 1, yet its picture carries first: the lookup goes by begin
    // time, which it shares with the file reported before it. The type of 2 comes from the entry
    // in the picture's header and tells the two apart.
    EXPECT_EQ(a.at(1)["detail info"][0]["index"].asInt(), first);
    EXPECT_EQ(a.at(1)["detail info"][0]["type"].asUInt(), 2u);
    EXPECT_EQ(a.at(2)["file name"], "");
    EXPECT_EQ(a.at(2)["detail info"][0]["index"].asInt(), first + 2);
    EXPECT_EQ(a.texts[3], "null");

    // A delete of one reported index and one never reported sends one item.
    EXPECT_EQ(zv_delete_playback_thumbnails(s, R"({"index": [999]})"), ZV_NO_THUMBNAIL);
    // An empty list is a bad argument, while a list without any known index gives ZV_NO_THUMBNAIL,
    // so callers can tell the two apart.
    EXPECT_EQ(zv_delete_playback_thumbnails(s, R"({"index": []})"), ZV_BAD_ARGUMENT);
    EXPECT_EQ(zv_delete_playback_thumbnails(s, "{"), ZV_PARSE_JSON_ERROR);
    const std::string del_json = R"({"index": [)" + std::to_string(first + 1) + R"(, 999]})";
    ASSERT_EQ(zv_delete_playback_thumbnails(s, del_json.c_str()), 0);
    const std::string req = named("delete").at(0).record;
    EXPECT_EQ(rd<uint16_t>(req, 0), 426);
    // One delete entry is 120 bytes: a head of 72, beginning with the entry's own size, and the
    // 48-byte file. The unknown index 999 adds nothing, or the length would be 240.
    EXPECT_EQ(rd<int32_t>(req, 16), 120);
    EXPECT_EQ(rd<int32_t>(req, 40), 10000);
    const std::string sent = named("delete items").at(0).record;
    ASSERT_EQ(sent.size(), 120u);
    EXPECT_EQ(rd<uint32_t>(sent, 0), 120u);
    EXPECT_EQ(sent.substr(72), item(48, 5, 2, 200, 2));
    // A second delete cancels the pending one first.
    ASSERT_EQ(zv_delete_playback_thumbnails(s, del_json.c_str()), 0);
    ASSERT_EQ(named("delete stop").size(), 1u);
    // The cancelled id is the one the first delete call returned.
    EXPECT_EQ(named("delete stop")[0].args[0], 91);

    // The device's answer: one success, one failure; then answers too short to hold a file.
    std::string ok = sent, bad = sent;
    // The answer has the layout of the request, so the sent entry can be reused. Byte 4 is the
    // result, 0 for success and anything else here a failure.
    bad[4] = 1;
    delete_answer(ok + bad);
    const Json::Value del = a.at(4);
    EXPECT_EQ(del["callback type"], "thumbnail delete");
    ASSERT_EQ(del["detail info"].size(), 2u);
    EXPECT_EQ(del["detail info"][0]["status"], "success");
    EXPECT_EQ(del["detail info"][1]["status"], "fail");
    // The answer identifies files by begin time too, so the deleted file, first + 1, comes back
    // with the index first. Its size of 200 still shows which one it was.
    EXPECT_EQ(del["detail info"][1]["index"].asInt(), first);
    EXPECT_EQ(del["detail info"][1]["size"].asUInt(), 200u);
    // These entries claim 100 bytes, less than the 120 needed to hold a file, and the answer after
    // them is one byte short of a single entry. Both still produce a "thumbnail delete" text, just
    // without details, so the caller isn't left waiting.
    std::string shorter(100, '\0');
    shorter[0] = 100;
    delete_answer(shorter + shorter);
    delete_answer(std::string(119, '\0'));
    ASSERT_EQ(a.texts.size(), 7u);
    EXPECT_FALSE(a.at(5).isMember("detail info"));
    EXPECT_FALSE(a.at(6).isMember("detail info"));

    take_log();
    EXPECT_EQ(zv_stop_playback_thumbnails(s), 0);
    const auto lines = take_messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" ch:3] call <remote_playback_thumbnails stop> result:success\n"),
              std::string::npos)
        << lines[0];
    // One stop ends whatever the session has started: the day search by its id, the picture task,
    // and the second delete, which brings the "delete stop" count to two.
    EXPECT_EQ(named("thumb day stop").at(0).args[0], 77);
    EXPECT_EQ(named("pictures stop").size(), 1u);
    EXPECT_EQ(named("delete stop").size(), 2u);
}

TEST_F(TransferCalls, ThumbnailsByDayWithoutFilesStartNoPictures) {
    answers a;
    void *s = zv_start_playback_thumbnails(dev_, R"({"channel": 1, "begin time": "2026-12-01 00:00:00",
        "end time": "2026-12-01 23:59:59"})",
                                           &answers::on_answer, &a);
    ASSERT_NE(s, nullptr);
    answer_thumb_day(std::string(), 0);
    // A count of 1 isn't enough to make an answer valid: with a size word of 0 it is treated like
    // an answer without files. The caller still gets a "day search" text for it, but no pictures
    // are requested.
    answer_thumb_day(std::string(48, '\0'), 1); // a first size word of 0
    ASSERT_EQ(a.texts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a.at(i)["callback type"], "day search");
        EXPECT_FALSE(a.at(i).isMember("detail info"));
    }
    EXPECT_TRUE(named("pictures").empty());
    EXPECT_EQ(zv_stop_playback_thumbnails(s), 0);
    EXPECT_EQ(zv_start_playback_thumbnails(dev_, "{", &answers::on_answer, &a), nullptr);
    // An id of 0 is this entry's refusal, and the start must then return no session.
    calls().ZVNetAsyncQueryRecordFileByDay = [](ZVNetConnection *, void *) { return 0; };
    EXPECT_EQ(zv_start_playback_thumbnails(
                  dev_, R"({"begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})",
                  &answers::on_answer, &a),
              nullptr);
}

TEST_F(TransferCalls, ThumbnailsByIndexTakeStoredExtendedFiles) {
    // The store of channel 2 gets three extended files and channel 1 plain ones.
    std::vector<uint32_t> ids, plain;
    const std::string list = item(48, 7, 1, 10) + item(48, 8, 2, 20) + item(48, 9, 3, 30);
    ASSERT_TRUE(dev_->records().store_items_ex(2, 0, list.data(), 3, ids));
    const std::string short_list = item(28, 7, 1, 10);
    ASSERT_TRUE(dev_->records().store_items(1, 0, short_list.data(), 1, plain));
    answers a;
    struct Case {
        std::string json;
        int code;
    } refused[] = {
        {R"({"channel": 2, "index": []})", ZV_BAD_ARGUMENT},
        {R"({"channel": 2})", ZV_BAD_ARGUMENT},
        {R"({"channel": 2, "index": [12345]})", ZV_NO_THUMBNAIL},
        {R"({"channel": 1, "index": [)" + std::to_string(plain[0]) + "]}", ZV_NO_THUMBNAIL},
        {R"({"channel": 300, "index": [1]})", ZV_NO_THUMBNAIL},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.json);
        // The session is built and started directly, because zv_start_playback_thumbnails_index
        // returns a handle and hides the code that tells the refusals apart.
        auto *t = new zvwrapper::remote_playback_thumbnails(dev_, dev_->connection(), dev_->records());
        EXPECT_EQ(t->start(c.json.c_str(), &answers::on_answer, &a, true), c.code);
        delete t;
    }
    EXPECT_TRUE(named("pictures").empty());
    // The unknown index 5 in the middle is skipped without failing the start, and the rest keep
    // the order of the JSON: the third file, then the first.
    const std::string json = R"({"channel": 2, "index": [)" + std::to_string(ids[2]) + ", 5, " +
                             std::to_string(ids[0]) + R"(], "file directory": "/tmp/idx"})";
    void *s = zv_start_playback_thumbnails_index(dev_, json.c_str(), &answers::on_answer, &a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(named("picture items").at(0).record, item(48, 9, 3, 30) + item(48, 7, 1, 10));
    EXPECT_EQ(rd<int32_t>(named("pictures")[0].record, 40), 5);
    picture(item(48, 9, 3, 30), "/tmp/idx/4.jpg");
    ASSERT_EQ(a.texts.size(), 1u);
    // By index, a picture carries the identifier from the earlier search, and not a number counted
    // up by the session as in a start by day.
    EXPECT_EQ(a.at(0)["detail info"][0]["index"].asUInt(), ids[2]) << "the record id of the day search";
    // Nothing of this start is in the item index: a delete finds nothing.
    EXPECT_EQ(
        zv_delete_playback_thumbnails(s, (R"({"index": [)" + std::to_string(int32_t(ids[2])) + "]}").c_str()),
        ZV_NO_THUMBNAIL);
    EXPECT_EQ(zv_stop_playback_thumbnails(s), 0);
}

// Camera upgrades name their channels by a mask split over two places: channels 0 to 31 go to the
// word at 28, and higher ones to the eight words at 40, whose word 0 stays empty. "0 33" gives 1
// in the first and bit 1 of word 1. The "normal" type ignores the channels, while "zv ipc" refuses
// an empty list, "all" and numbers outside 0 to 255.
TEST_F(TransferCalls, UpgradeTypesAndCameraMasks) {
    struct Case {
        const char *type, *channel;
        int code; // the start's answer
        uint32_t kind, first;
        std::array<uint32_t, 8> words;
    } cases[] = {
        {"normal", "", 0, 3, 0, {}},
        {"normal", "0 33", 0, 3, 0, {}},
        {"zv ipc", "0 33", 0, 5, 1, {0, 2}},
        {"zavrilen ipc", "31 32 255", 0, 5, 0x80000000u, {0, 1, 0, 0, 0, 0, 0, 0x80000000u}},
        {"oem ipc", "4", 0, 4, 0x10, {}},
        {"98c", "", 0, 6, 0, {}},
        {"srp6", "", 0, 7, 0, {}},
        {"zv ipc", "", ZV_BAD_ARGUMENT, 0, 0, {}},
        {"zv ipc", "all", ZV_BAD_ARGUMENT, 0, 0, {}},
        {"zv ipc", "256", ZV_BAD_ARGUMENT, 0, 0, {}},
        {"zv ipc", "1 -1", ZV_BAD_ARGUMENT, 0, 0, {}},
        {"other", "", ZV_FAIL, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.channel);
        recorded().clear();
        // Used directly, as the C call would return a handle and not the code that the table
        // compares.
        auto *u = new zvwrapper::upgrade(dev_, dev_->connection());
        const std::string json = std::string(R"({"file name": "/tmp/fw.bin", "file type": ")") + c.type +
                                 R"(", "channel": ")" + c.channel + R"(", "sleep time": 20})";
        EXPECT_EQ(u->start(
                      json.c_str(), [](const char *, int, void *) {}, nullptr),
                  c.code);
        delete u;
        if (c.code != 0) {
            // Arguments are checked before the library is called, so a refused upgrade must leave
            // no record.
            EXPECT_TRUE(named("upgrade").empty());
            continue;
        }
        const std::string rec = named("upgrade").at(0).record;
        EXPECT_EQ(named("upgrade file").at(0).record, "/tmp/fw.bin");
        EXPECT_EQ(rd<uint32_t>(rec, 24), c.kind);
        EXPECT_EQ(rd<uint32_t>(rec, 28), c.first);
        EXPECT_EQ(rd<int32_t>(rec, 32), 20);
        for (int w = 0; w < 8; ++w)
            EXPECT_EQ(rd<uint32_t>(rec, size_t(40 + 4 * w)), c.words[size_t(w)]) << w;
    }
}

TEST_F(TransferCalls, UpgradeReportsAsStatusJson) {
    // Static, as the callback can't capture. It is emptied before use because it would keep its
    // texts if the test ran again in the same process.
    static std::vector<std::string> texts;
    texts.clear();
    void *s = zv_start_upgrade(
        dev_, R"({"file name": "/tmp/fw.bin", "file type": "normal"})",
        [](const char *json, int reserved, void *) {
            EXPECT_EQ(reserved, 0);
            texts.push_back(json);
        },
        nullptr);
    ASSERT_NE(s, nullptr);
    const std::string rec = named("upgrade").at(0).record;
    // The second argument is a plain number for some codes and, for 402, the address of a camera
    // record, so the code has to be looked at before it is used.
    auto progress = rd<void (*)(unsigned short, uintptr_t, void *)>(rec, 8);
    void *user = rd<void *>(rec, 16);
    // The camera record has its size of 10 first, the channel at 4, a finished flag at 8 and the
    // percentage at 9. So this one is channel 3 at 40 percent, and the next is channel 35, done; a
    // finished camera is reported without a percentage.
    uint8_t camera[10] = {10, 0, 0, 0, 3, 0, 0, 0, 0, 40};
    uint8_t done[10] = {10, 0, 0, 0, 35, 0, 0, 0, 1, 100};
    progress(394, 57, user);
    progress(402, reinterpret_cast<uintptr_t>(camera), user);
    progress(402, reinterpret_cast<uintptr_t>(done), user);
    progress(764, 30, user);
    progress(400, 0, user);
    progress(391, 0, user);
    // A percentage of -1 is not a number to show: the status is still reported, but "percent" is
    // left out.
    progress(394, uintptr_t(-1), user);
    const char *want[] = {R"({"percent":57,"status":"percent"})",
                          R"({"channel":3,"percent":40,"status":"ipc upgrade percent"})",
                          R"({"channel":35,"status":"ipc upgrade success"})",
                          R"({"status":"write flash progress"})",
                          R"({"status":"unknown error"})",
                          R"({"status":"upgrade ok"})",
                          R"({"status":"percent"})"};
    ASSERT_EQ(texts.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        // Both sides are parsed before they are compared, so spacing and the order of the keys
        // don't matter.
        Json::Value got, expected;
        Json::Reader().parse(texts[i], got);
        Json::Reader().parse(want[i], expected);
        EXPECT_EQ(got, expected) << texts[i];
    }
    EXPECT_EQ(zv_stop_upgrade(s), 0);
    EXPECT_EQ(named("upgrade stop").size(), 1u);
    const auto lines = take_messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] call <upgrade start> result:success\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] call <upgrade stop> result:success\n"), std::string::npos) << lines[1];
}

TEST_F(TransferCalls, HttpClientMethodsBodiesAndStop) {
    // The method is matched exactly: "get" gives 0, while "GET", "post" and a missing method all
    // give 1. The body is null without "post_data" and an empty string when it is given empty.
    struct Case {
        const char *json;
        uint8_t method;
        const char *body;
    } cases[] = {
        {R"({"url": "http://127.0.0.1:1/a", "http_method": "get"})", 0, "(null)"},
        {R"({"url": "http://127.0.0.1:1/a", "http_method": "GET"})", 1, "(null)"},
        {R"({"url": "http://127.0.0.1:1/a", "post_data": "x=1"})", 1, "x=1"},
        {R"({"url": "http://127.0.0.1:1/a", "http_method": "post", "post_data": ""})", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        recorded().clear();
        static std::vector<std::string> texts;
        texts.clear();
        zv_http_client_start_param p{c.json, [](const char *t, void *) { texts.push_back(t); }, nullptr};
        void *s = zv_start_http_client(&p);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(rd<uint8_t>(named("http").at(0).record, 16), c.method);
        EXPECT_EQ(named("http body").at(0).record, c.body);
        EXPECT_EQ(named("http url").at(0).record, "http://127.0.0.1:1/a");
        // Delivers the response as the library would, with the user pointer from the request,
        // before the session is stopped.
        ZVNetHttpClientResult r{"answer", g_http.user};
        g_http.callback(&r);
        EXPECT_EQ(zv_stop_http_client(s), 0);
        EXPECT_EQ(named("http stop").size(), 1u);
        EXPECT_EQ(texts, std::vector<std::string>{"answer"});
    }
    take_log();
    zv_http_client_start_param bad{"{", nullptr, nullptr};
    EXPECT_EQ(zv_start_http_client(&bad), nullptr);
    // An HTTP client belongs to no device, so the address and port in the log prefix are empty.
    EXPECT_EQ(take_messages(), std::vector<std::string>{
                                   "[:] call <zv_wrapper_http_client start> error:zv_parse_json_error\n"});
    zv_http_client_start_param none{R"({"http_method": "get"})", nullptr, nullptr};
    EXPECT_EQ(zv_start_http_client(&none), nullptr);
    EXPECT_EQ(zv_start_http_client(nullptr), nullptr);
    EXPECT_EQ(zv_stop_http_client(nullptr), ZV_NULL_SESSION);
}

TEST_F(TransferCalls, ImportRecordAndAnswers) {
    // The length is checked before the record is built: it may run from 0 to 393216 bytes, so
    // 393217 and -1 are refused, as is null data with a length of 4. A length of 0 with valid data
    // is accepted.
    const std::string data = "config-bytes";
    struct Case {
        const void *data;
        int32_t length;
        int answer; // ZVNet's
        int code;
    } cases[] = {
        {data.data(), int32_t(data.size()), 1, 0},
        {data.data(), 0, 1, 0},
        {data.data(), int32_t(data.size()), 0, ZV_FAIL},
        {data.data(), int32_t(data.size()), 2, ZV_NO_RIGHT},
        {nullptr, 4, 1, ZV_BAD_ARGUMENT},
        {data.data(), -1, 1, ZV_BAD_ARGUMENT},
        {data.data(), 393217, 1, ZV_BAD_ARGUMENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        recorded().clear();
        g_import_answer = c.answer;
        zv_remote_import_param p{dev_, c.data, c.length, {}};
        EXPECT_EQ(zv_remote_import(&p), c.code);
        if (c.code == ZV_BAD_ARGUMENT) {
            EXPECT_TRUE(named("import").empty());
            continue;
        }
        const std::string rec = named("import").at(0).record;
        ASSERT_EQ(rec.size(), 40u + size_t(c.length));
        // The first word is the record's full capacity, 40 + 393216 = 393256, whatever the length
        // of the data. The length actually used is in the word after it.
        EXPECT_EQ(rd<uint32_t>(rec, 0), 393256u);
        EXPECT_EQ(rd<uint32_t>(rec, 4), uint32_t(c.length));
        EXPECT_EQ(rec.substr(8, 32), std::string(32, '\0'));
        EXPECT_EQ(rec.substr(40), data.substr(0, size_t(c.length)));
    }
    zv_remote_import_param none{nullptr, data.data(), 1, {}};
    // Data and length are valid here, so the answer comes from the null device alone.
    EXPECT_EQ(zv_remote_import(&none), ZV_NULL_DEVICE);

    static std::string got;
    got.clear();
    // The callback gets raw bytes with a length and no terminator, so they are appended by count.
    zv_remote_export_param e{
        dev_, [](const void *d, int n, void *) { got.append(static_cast<const char *>(d), size_t(n)); },
        nullptr};
    EXPECT_EQ(zv_remote_export(&e), 0);
    EXPECT_EQ(got, "backup");
    for (int answer : {0, 2}) {
        got.clear();
        g_export_answer = answer;
        EXPECT_EQ(zv_remote_export(&e), answer ? ZV_NO_RIGHT : ZV_FAIL);
        EXPECT_EQ(got, "");
    }
    // A null device answers 0 for an export, whereas the import above gives ZV_NULL_DEVICE.
    // Callers can't take a 0 from an export as proof that data has come; the callback tells them
    // that.
    zv_remote_export_param no_device{nullptr, e.callback, nullptr};
    EXPECT_EQ(zv_remote_export(&no_device), 0);
}

} // namespace
