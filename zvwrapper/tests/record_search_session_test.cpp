// The record searches against recorders of the ZVNet entries: the month and day records
// handed over, the answers turned into JSON, refusals and stops; and the record store:
// identifiers, lookups by form, short and empty answers, byte estimates of a range.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "api/wrapper_log.h"
#include "device/record_info_table.h"
#include "device/wrapper_device.h"
#include "sessions/search_record.h"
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

ZVNetConnection *const kConn = reinterpret_cast<ZVNetConnection *>(0x7a7a0);
std::array<int, 8> search_objects;
ZVNetConnectionParamV1 g_param;
bool g_new_detail = false; // "ControlBit2" bit 7 in the device information of the next login

std::string item(uint32_t size, int day, uint32_t type, uint32_t bytes, int32_t record_id = 0) {
    std::string b(size, '\0');
    std::memcpy(&b[0], &size, 4);
    const uint8_t t[] = {0xEA, 0x07, 12, uint8_t(day), 1, 2, 3, 0, 0xEA, 0x07, 12, uint8_t(day), 2, 2, 3, 0};
    std::memcpy(&b[4], t, 16);
    std::memcpy(&b[20], &type, 4);
    std::memcpy(&b[24], &bytes, 4);
    if (size >= 48) {
        std::memcpy(&b[28], &record_id, 4);
        b[38] = 1;
    }
    return b;
}

struct answers {
    std::vector<std::string> texts; // "null" for the end marker
    static void on_answer(const char *json, void *user) {
        static_cast<answers *>(user)->texts.push_back(json ? json : "null");
    }
    Json::Value at(size_t i) const {
        Json::Value v;
        Json::Reader().parse(texts.at(i), v);
        return v;
    }
};

class RecordSearchCalls : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = calls();
        recorded().clear();
        zvwrapper::set_log_callback(on_log);
        auto &c = calls();
        c.ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *p) {
            g_param = *p;
            return kConn;
        };
        c.ZVNetConnectionStop = [](ZVNetConnection **h) { *h = nullptr; };
        g_new_detail = false;
        c.ZVNetGetDevInfo = [](ZVNetConnection *, void *out, int size) {
            std::memset(out, 0, size_t(size));
            static_cast<uint8_t *>(out)[500] = g_new_detail ? 0x80 : 0;
            return 1;
        };
        c.ZVNetSimpleCmd = [](ZVNetConnection *, void *) {};
        c.ZVNetAsyncQueryRecordFileByMonthV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByMonthParam *p) {
            note("month", p, sizeof *p);
            return reinterpret_cast<ZVRecordSearchV1Handle *>(&search_objects[0]);
        };
        c.ZVNetAsyncQueryRecordFileByDayV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByDayParam *p) {
            note("day", p, sizeof *p);
            return reinterpret_cast<ZVRecordSearchV1Handle *>(&search_objects[1]);
        };
        c.ZVNetAsyncQueryRecordFileStopV1 = [](ZVNetConnection *, ZVRecordSearchV1Handle *) { note("stop", nullptr, 0); };
        c.ZVNetStartDownloadByFile = [](ZVNetConnection *, const ZVNetDownloadByFileParam *p) {
            note("by file", p, sizeof *p);
            recorded().push_back({"names", std::string(p->names, 512), {}});
            recorded().push_back({"item", std::string(static_cast<const char *>(p->items), p->item_kind == 2 ? 48 : 28), {}});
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
        dev_ = static_cast<zvwrapper::wrapper_device *>(zv_create_device());
        login("127.0.0.1", 9000);
    }
    void TearDown() override {
        zv_destroy_device(dev_);
        calls() = saved_;
        zvwrapper::set_log_callback(nullptr);
    }
    void login(const std::string &address, int port) {
        const std::string json = R"({"ip or id": ")" + address + R"(", "port": )" + std::to_string(port) +
                                 R"(, "protocol": "media"})";
        ASSERT_EQ(zv_device_login(dev_, json.c_str(), [](const char *, void *) {}, nullptr, nullptr), 0);
        g_param.status_ex_cb(101, nullptr, g_param.base.user_data); // logged in: the device information is read
        ASSERT_EQ(dev_->supports_new_record_detail(), g_new_detail);
        take_log();
        recorded().clear();
    }
    // The day search's records callback and user, from the record handed to ZVNet.
    void answer_day(const std::string &items, unsigned count) {
        const std::string rec = named("day").back().record;
        auto cb = rd<void (*)(const void *, unsigned, void *)>(rec, 112);
        cb(items.data(), count, rd<void *>(rec, 120));
    }
    zvwrapper::wrapper_device *dev_ = nullptr;
    zvwrapper::library_calls saved_;
};

TEST(RecordIdentifiers, MurmurHashMatchesThePublishedVectors) {
    using zvwrapper::murmur3_x86_32;
    EXPECT_EQ(murmur3_x86_32("", 0, 0), 0u);
    EXPECT_EQ(murmur3_x86_32("", 0, 1), 0x514E28B7u);
    EXPECT_EQ(murmur3_x86_32("\0\0\0\0", 4, 0), 0x2362F9DEu);
    EXPECT_EQ(murmur3_x86_32("aaaa", 4, 0x9747b28c), 0x5A97808Au);
    EXPECT_EQ(murmur3_x86_32("Hello, world!", 13, 0x9747b28c), 0x24884CBAu);
}

TEST(RecordIdentifiers, DatesCountLikeTheCalendar) {
    using zvwrapper::datetime_to_seconds;
    const int cases[][6] = {{1970, 1, 1, 0, 0, 0}, {2000, 2, 29, 12, 30, 1}, {2024, 3, 1, 0, 0, 0},
                            {2038, 1, 19, 3, 14, 8}, {2106, 2, 7, 6, 28, 16}, {1999, 12, 31, 23, 59, 59}};
    for (auto &c : cases) {
        std::tm t{};
        t.tm_year = c[0] - 1900, t.tm_mon = c[1] - 1, t.tm_mday = c[2], t.tm_hour = c[3], t.tm_min = c[4],
        t.tm_sec = c[5];
        EXPECT_EQ(datetime_to_seconds(c[0], c[1], c[2], c[3], c[4], c[5]), int64_t(timegm(&t))) << c[0] << "-" << c[1];
    }
    const int months[][3] = {{2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2026, 4, 30},
                             {2026, 12, 31}, {2026, 0, 0}, {2026, 13, 0}};
    for (auto &m : months)
        EXPECT_EQ(zvwrapper::days_in_month(m[0], m[1]), m[2]) << m[0] << "-" << m[1];
}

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
        for (int w = 0; w < 8; ++w)
            EXPECT_EQ(rd<uint32_t>(rec, size_t(4 * w)), c.mask[size_t(w)]) << w;
        EXPECT_EQ(rd<int32_t>(rec, 32), 7);
        EXPECT_EQ(rd<uint8_t>(rec, 36), 1);
        EXPECT_EQ(rec.substr(120, 4), std::string("\0\0\0\0", 4));
        EXPECT_EQ(rd<uint8_t>(rec, 118), rd<uint8_t>(rec, 126));
        EXPECT_EQ(rd<uint8_t>(rec, 119), 1);
        EXPECT_EQ(rd<uint8_t>(rec, 127), c.last_day);
        EXPECT_EQ(rec.substr(128, 4), std::string("\x17\x3b\x3b\0", 4));
        EXPECT_EQ(rd<void *>(rec, 136), nullptr);
        EXPECT_EQ(rd<void *>(rec, 144), s);
        // Days, one of them shorter than its form, then the end marker.
        auto cb = rd<void (*)(const void *, unsigned, void *)>(rec, 152);
        std::string days;
        for (int d : {4, 17}) {
            std::string e(12, '\0');
            e[0] = 12, e[7] = char(d);
            days += e;
        }
        cb(days.data(), 2, s);
        cb(nullptr, 0, s);
        ASSERT_EQ(a.texts.size(), 4u);
        EXPECT_EQ(a.at(0)["day"].asInt(), 4);
        EXPECT_EQ(a.at(1)["day"].asInt(), 17);
        EXPECT_EQ(a.texts[2], "null");
        EXPECT_EQ(a.texts[3], "null");
        EXPECT_EQ(zv_stop_search_record(s), 0);
    }
}

TEST_F(RecordSearchCalls, DayRecordsChooseTheirKindAndFillTheStore) {
    struct Case {
        const char *extra;
        bool new_detail;
        int kind;
    } cases[] = {{"", false, 3}, {R"(, "count": 5)", false, 4}, {"", true, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        g_new_detail = c.new_detail;
        login("127.0.0.1", 9000);
        answers a;
        const std::string json = std::string(R"({"channel": 2, "begin time": "2026-12-1 0:0:0", )") +
                                 R"("end time": "2026-12-02 23:59:59", "enable_smart_search": true, )" +
                                 R"("smart_region": [1, 2, 3], "stream type": "mobile stream")" + c.extra + "}";
        void *s = zv_search_record_by_day(dev_, json.c_str(), &answers::on_answer, &a);
        ASSERT_NE(s, nullptr);
        const std::string rec = named("day").at(0).record;
        EXPECT_EQ(rd<int32_t>(rec, 0), 2);
        EXPECT_EQ(rd<uint8_t>(rec, 8), 2);
        EXPECT_EQ(rd<uint8_t>(rec, 15), 1);
        EXPECT_EQ(rd<uint32_t>(rec, 16 + 8), 3u);
        EXPECT_EQ(rd<uint32_t>(rec, 16 + 12), 0u);
        EXPECT_EQ(rec.substr(88, 8), std::string("\xEA\x07\x0c\x01\0\0\0\0", 8));
        EXPECT_EQ(rec.substr(96, 8), std::string("\xEA\x07\x0c\x02\x17\x3b\x3b\0", 8));
        EXPECT_EQ(rd<int32_t>(rec, 104), c.kind);
        EXPECT_EQ(rd<int32_t>(rec, 140), std::string(c.extra).empty() ? 0 : 5);
        const uint32_t form = c.kind == 4 ? 48 : 28;
        // The same file twice: one identifier, the store keeps the first.
        answer_day(item(form, 3, 1, 1000, 9) + item(form, 4, 2, 2000) + item(form, 3, 1, 1000, 9), 3);
        ASSERT_EQ(a.texts.size(), 4u);
        const Json::Value first = a.at(0);
        EXPECT_EQ(first["time"].asString(), "2026-12-03 01:02:03 - 2026-12-03 02:02:03");
        EXPECT_EQ(first["size"].asUInt(), 1000u);
        EXPECT_EQ(first["type"].asUInt(), 1u);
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
        EXPECT_EQ(dev_->records().find_item(2, id, plain), c.kind == 3);
        EXPECT_EQ(dev_->records().find_item_ex(2, id, ex), c.kind == 4);
        if (c.kind == 4) {
            EXPECT_EQ(ex.channel, 2);
            EXPECT_EQ(ex.stream_type, 2);
            EXPECT_EQ(std::memcmp(ex.item, item(48, 3, 1, 1000, 9).data(), 48), 0);
        }
        EXPECT_EQ(zv_stop_search_record(s), 0);
        recorded().clear();
    }
}

TEST_F(RecordSearchCalls, ASecondStopDoesNothing) {
    zvwrapper::search_record s(dev_, dev_->connection(), dev_->records());
    answers a;
    ASSERT_EQ(s.start(R"({"time": "2026-1"})", &answers::on_answer, nullptr, &a, false), 0);
    take_log();
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(s.stop(), 0);
    EXPECT_EQ(named("stop").size(), 1u);
    const auto lines = take_messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ch:0] call <search_record_month stop> result:success"), std::string::npos) << lines[0];
}

TEST_F(RecordSearchCalls, RefusalsShortAndEmptyAnswers) {
    answers a;
    const char *json = R"({"channel": 1, "begin time": "2026-12-01 00:00:00", "end time": "2026-12-01 23:59:59"})";
    auto *s = zv_search_record_by_day(dev_, json, &answers::on_answer, &a);
    ASSERT_NE(s, nullptr);
    // Items shorter than their form: zero-filled before they are stored and hashed.
    std::string shorts = item(28, 5, 1, 700).substr(0, 24) + item(28, 6, 1, 800).substr(0, 24);
    shorts[0] = 24, shorts[24] = 24;
    answer_day(shorts, 2);
    ASSERT_EQ(a.texts.size(), 3u);
    EXPECT_EQ(a.at(0)["size"].asUInt(), 0u);
    EXPECT_EQ(a.at(1)["time"].asString(), "2026-12-06 01:02:03 - 2026-12-06 02:02:03");
    zvwrapper::found_record f;
    const uint32_t short_id = a.at(0)["index"].asUInt();
    ASSERT_TRUE(dev_->records().find_item(1, short_id, f));
    std::string whole = item(28, 5, 1, 0);
    EXPECT_EQ(std::memcmp(f.item, whole.data(), 28), 0);
    // A first size word below 4 is an empty answer: only the end marker.
    a.texts.clear();
    answer_day(std::string(56, '\0'), 2);
    EXPECT_EQ(a.texts, std::vector<std::string>{"null"});
    EXPECT_FALSE(dev_->records().find_item(1, short_id, f));
    // A refusal goes to the callback, without an end marker.
    a.texts.clear();
    const std::string rec = named("day").back().record;
    rd<void (*)(const void *, void *)>(rec, 128)(nullptr, rd<void *>(rec, 120));
    ASSERT_EQ(a.texts.size(), 1u);
    EXPECT_EQ(a.at(0)["status"].asString(), "no authority");
    EXPECT_EQ(zv_stop_search_record(s), 0);
    EXPECT_EQ(named("stop").size(), 1u);
    // A start ZVNet refuses, and one whose JSON does not parse.
    calls().ZVNetAsyncQueryRecordFileByDayV1 = [](ZVNetConnection *, const ZVNetQueryRecordFileByDayParam *) {
        return static_cast<ZVRecordSearchV1Handle *>(nullptr);
    };
    take_log();
    EXPECT_EQ(zv_search_record_by_day(dev_, json, &answers::on_answer, &a), nullptr);
    EXPECT_EQ(zv_search_record_by_day(dev_, "{", &answers::on_answer, &a), nullptr);
    EXPECT_EQ(zv_search_record_by_month(nullptr, "{}", &answers::on_answer, &a), nullptr);
    const auto lines = take_messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ch:1] call <search_record_day start> result:fail"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("call <search_record start> error:zv_parse_json_error"), std::string::npos) << lines[1];
}

TEST_F(RecordSearchCalls, DownloadsNameAStoredFile) {
    answers a;
    void *s = zv_search_record_by_day(dev_, R"({"channel": 1, "stream type": "sub stream", "begin time": "2026-12-01 0:0:0", "end time": "2026-12-01 23:59:59"})",
                                      &answers::on_answer, &a);
    ASSERT_NE(s, nullptr);
    std::string files;
    for (int i = 0; i < 3; ++i) {
        std::string f = item(28, 1, 4, 100);
        f[8] = 1, f[9] = char(10 * i), f[10] = 0;
        f[16] = 1, f[17] = char(10 * i + 10), f[18] = 0;
        files += f;
    }
    answer_day(files, 3);
    ASSERT_EQ(a.texts.size(), 4u);
    const uint32_t id = a.at(1)["index"].asUInt();
    zv_stop_search_record(s);
    recorded().clear();

    answers st;
    const std::string long_name(300, 'n');
    const std::string by_file = R"({"channel": 1, "index": )" + std::to_string(id) + R"(, "file name": ")" + long_name +
                                R"(", "max single file size": 7})";
    void *d = zv_start_download_by_file(dev_, by_file.c_str(), &answers::on_answer, &st);
    ASSERT_NE(d, nullptr);
    std::string rec = named("by file").at(0).record;
    EXPECT_EQ(rd<int32_t>(rec, 0), 1);
    EXPECT_EQ(rd<int8_t>(rec, 4), 1);
    EXPECT_EQ(rd<int32_t>(rec, 8), 1);
    EXPECT_EQ(rd<int32_t>(rec, 32), 1);
    EXPECT_EQ(rd<int32_t>(rec, 56), 7);
    EXPECT_EQ(rd<const char *>(rec, 96), nullptr);
    EXPECT_EQ(named("names").at(0).record, std::string(255, 'n') + std::string(257, '\0'));
    EXPECT_EQ(named("item").at(0).record, files.substr(28, 28));
    // Status codes by the table, a JSON text unchanged, frames through the caller's veto.
    auto status = rd<void (*)(int, int, int, void *)>(rec, 40);
    void *user = rd<void *>(rec, 48);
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
    auto frame = rd<int (*)(const uint8_t *, int, void *)>(rec, 88);
    const uint8_t f[48] = {};
    EXPECT_EQ(frame(f, 48, user), 1) << "no frame callback: every frame is written";
    EXPECT_EQ(zv_stop_download(d), 0);
    EXPECT_EQ(named("download stop").size(), 1u);

    // By time, the block form: the overrides on the copy, the estimate over the channel's files.
    static int64_t veto_answer = 0;
    zv_download_start_param b{};
    b.device = dev_;
    const std::string by_time = R"({"channel": 1, "index": )" + std::to_string(id) +
                                R"(, "file name": "/tmp/x.mp4", "password": "pw", "begin time": "2026-12-01 01:05:00", )"
                                R"("end time": "2026-12-01 01:30:00", "streamtype": 0, "type": 9})";
    b.json = by_time.c_str();
    b.status_cb = &answers::on_answer;
    b.frame_cb = [](const void *, int, void *) { return veto_answer; };
    b.user = &st;
    d = zv_start_download_by_time_v1(&b);
    ASSERT_NE(d, nullptr);
    rec = named("by time").at(0).record;
    EXPECT_EQ(rd<int32_t>(rec, 0), 1);
    EXPECT_EQ(rd<int32_t>(rec, 4), 9);
    EXPECT_EQ(rd<int8_t>(rec, 8), 0);
    EXPECT_EQ(rec.substr(16, 8), std::string("\xEA\x07\x0c\x01\x01\x05\0\0", 8));
    EXPECT_EQ(cstr(rec, 32, 256), "/tmp/x.mp4");
    EXPECT_EQ(rd<int32_t>(rec, 288), 1);
    EXPECT_EQ(rd<int64_t>(rec, 296), 250);
    EXPECT_STREQ(rd<const char *>(rec, 360), "pw");
    frame = rd<int (*)(const uint8_t *, int, void *)>(rec, 352);
    user = rd<void *>(rec, 312);
    EXPECT_EQ(frame(f, 48, user), 0);
    veto_answer = 5;
    EXPECT_EQ(frame(f, 48, user), 1);
    zvwrapper::found_record kept;
    ASSERT_TRUE(dev_->records().find_item(1, id, kept));
    EXPECT_EQ(kept.stream_type, 1) << "the store keeps its own stream type";
    EXPECT_EQ(zv_stop_download(d), 0);

    // What names nothing, or no channel, starts nothing.
    recorded().clear();
    EXPECT_EQ(zv_start_download_by_file(dev_, R"({"channel": 2, "index": 1, "file name": "/tmp/x.avi"})", nullptr, nullptr), nullptr);
    const std::string no_channel = R"({"index": )" + std::to_string(id) + R"(, "file name": "/tmp/x.avi"})";
    EXPECT_EQ(zv_start_download_by_file(dev_, no_channel.c_str(), nullptr, nullptr), nullptr);
    const std::string no_name = R"({"channel": 1, "index": )" + std::to_string(id) + "}";
    EXPECT_EQ(zv_start_download_by_file(dev_, no_name.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(zv_start_download_by_file(dev_, "{", nullptr, nullptr), nullptr);
    EXPECT_TRUE(named("by file").empty());
}

TEST(RecordStore, IdentifiersKeepTheLoginTheStoreWasMadeAt) {
    const std::string one = item(28, 1, 1, 100);
    std::vector<uint32_t> a, b, c, d;
    record_info_table t1, t2;
    t1.set_identity("10.0.0.1", 9000);
    t2.set_identity("10.0.0.2", 9000);
    ASSERT_TRUE(t1.store_items(3, 0, one.data(), 1, a));
    ASSERT_TRUE(t2.store_items(3, 0, one.data(), 1, b));
    EXPECT_NE(a, b);
    t1.clear();
    t1.set_identity("10.0.0.9", 9100);
    ASSERT_TRUE(t1.store_items(3, 0, one.data(), 1, c));
    EXPECT_EQ(a, c) << "channel 3's store was made at the first login";
    ASSERT_TRUE(t1.store_items(4, 0, one.data(), 1, d));
    EXPECT_NE(a, d);
    zvwrapper::found_record f;
    ASSERT_TRUE(t1.find_item(3, c[0], f));
    EXPECT_EQ(f.channel, 3);
    EXPECT_FALSE(t1.store_items(256, 0, one.data(), 1, d));
    EXPECT_FALSE(t1.find_item(-1, c[0], f));
    // A plain search then an extended one: only the extended items stay.
    const std::string ex = item(48, 1, 1, 100);
    ASSERT_TRUE(t1.store_items_ex(3, 0, ex.data(), 1, d));
    EXPECT_FALSE(t1.find_item(3, c[0], f));
    std::vector<uint32_t> ids{c[0], d[0], 77};
    std::vector<zvwrapper::found_record_ex> found;
    ASSERT_TRUE(t1.find_items_ex(3, ids, found));
    EXPECT_EQ(ids, std::vector<uint32_t>{d[0]});
    ASSERT_EQ(found.size(), 1u);
}

TEST(RecordStore, RangeBytesShareEachFileByItsOverlap) {
    // Items of 2026-12-01: 01:00-02:00 of 3600 bytes, and 05:00-05:00 of 500 bytes.
    auto at = [](int h, int m, int s) { return record_time{2026, 12, 1, uint8_t(h), uint8_t(m), uint8_t(s), 0}; };
    auto make = [](record_time b, record_time e, uint32_t size) {
        std::string r(28, '\0');
        r[0] = 28;
        std::memcpy(&r[4], &b, 8);
        std::memcpy(&r[12], &e, 8);
        std::memcpy(&r[24], &size, 4);
        return r;
    };
    const std::string items = make(at(1, 0, 0), at(2, 0, 0), 3600) + make(at(5, 0, 0), at(5, 0, 0), 500);
    record_info_table t;
    std::vector<uint32_t> ids;
    ASSERT_TRUE(t.store_items(0, 0, items.data(), 2, ids));
    struct Case {
        record_time b, e;
        int64_t bytes;
    } cases[] = {
        {at(0, 0, 0), at(3, 0, 0), 3600},     // the first inside the range
        {at(1, 30, 0), at(3, 0, 0), 1800},    // the range cuts its begin
        {at(0, 0, 0), at(1, 15, 0), 900},     // and its end
        {at(1, 10, 0), at(1, 20, 0), 600},    // inside it
        {at(3, 0, 0), at(4, 0, 0), 0},        // neither
        {at(5, 0, 0), at(5, 0, 0), 500},      // a file of no length counts whole
        {at(4, 0, 0), at(5, 0, 0), 500},
        {at(0, 0, 0), at(6, 0, 0), 4100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(t.range_bytes(0, c.b, c.e), c.bytes) << int(c.b.hour) << ":" << int(c.b.minute);
    EXPECT_EQ(t.range_bytes_ex(0, at(0, 0, 0), at(6, 0, 0)), 0);
    EXPECT_EQ(t.range_bytes(1, at(0, 0, 0), at(6, 0, 0)), 0);
}

} // namespace
