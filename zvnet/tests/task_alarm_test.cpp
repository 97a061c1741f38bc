// Smart alarms on both roads and the alarm parameter channel: reports as frames of
// the fake media device on both wire forms (a dropped link comes back: status 2,
// then 1), the HTTP polling against a python3 http.server device (alarm types, empty
// and missing "data", garbage, refusals, a held answer, the pause after a failed
// cycle), and the parameter channel's messages both ways, heartbeats and reconnect.
#include "ZVNet.h"
#include "task_job_util.h"
#include "tasks/alarm_tasks.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {
using namespace job_test;

// Gathers what the task's callbacks deliver while the test thread waits for it. The mutex guards
// reports, statuses and status_times; a pointer to the log travels as user_data, so the log has to
// outlive the task.
struct alarm_log {
    struct report {
        std::string data;
        std::string info; // 8 bytes of the frame head, or the alarm type as text
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<report> reports;
    std::vector<int> statuses;
    std::vector<clock_type::time_point> status_times;
    // Tells data() how to read its info pointer. It is read without the mutex, so a test sets it
    // before starting the task.
    bool http = false;

    // Copies the bytes, so a report can be examined after the callback has returned. With http
    // set, info points to a 32-bit alarm type; otherwise exactly 8 raw bytes are taken, zeros
    // included. The lock is released before the notify, so a woken waiter can take it at once.
    static void data(const void *d, unsigned size, const void *info, void *u) {
        auto *l = static_cast<alarm_log *>(u);
        report r;
        r.data.assign(static_cast<const char *>(d), size);
        if (l->http)
            r.info = std::to_string(*static_cast<const uint32_t *>(info));
        else
            r.info.assign(static_cast<const char *>(info), 8);
        {
            std::lock_guard<std::mutex> g(l->m);
            l->reports.push_back(r);
        }
        l->cv.notify_all();
    }
    // This callback has no info argument, so eight zero bytes stand in for the eight that data()
    // copies.
    static void param_data(const void *d, unsigned size, void *u) { data(d, size, "\0\0\0\0\0\0\0\0", u); }
    static void status(int code, void *u) {
        auto *l = static_cast<alarm_log *>(u);
        {
            // Code and time are added under one lock, so the same index in both lists means the
            // same event.
            std::lock_guard<std::mutex> g(l->m);
            l->statuses.push_back(code);
            l->status_times.push_back(clock_type::now());
        }
        l->cv.notify_all();
    }
    // The predicate runs with the mutex held. It must read the members directly: calling
    // status_list() or report_list() from it would lock the same non-recursive mutex again.
    template <class P> bool wait(P pred, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> g(m);
        return testsupport::wait_until(
            cv, g, [&] { return pred(*this); }, limit);
    }
    std::vector<int> status_list() {
        std::lock_guard<std::mutex> g(m);
        return statuses;
    }
    std::vector<report> report_list() {
        std::lock_guard<std::mutex> g(m);
        return reports;
    }
};

// The callbacks are passed as void pointers, so the compiler can't check their signatures. A
// change to the parameters of data() or status() has to match what the task calls.
ZVNetAlarmRequestParam alarm_param(alarm_log &l) {
    ZVNetAlarmRequestParam p{};
    p.data_cb = reinterpret_cast<void *>(&alarm_log::data);
    p.status_cb = reinterpret_cast<void *>(&alarm_log::status);
    p.user_data = &l;
    return p;
}

// Stops the task on every way out of a test, so that no callback reaches a log that
// a failed assertion has already destroyed.
template <class T> struct stopped_on_exit {
    // A reference to the test's own pointer, so the guard sees the null that an explicit stop
    // leaves and doesn't stop twice. It has to be declared after the log, because locals are
    // destroyed in reverse order.
    T *&task;
    void (*stop)(T **);
    ~stopped_on_exit() {
        if (task)
            stop(&task);
    }
};

// A parse failure isn't reported here; it shows up in the values the caller compares.
Json::Value parse(const std::string &text) {
    Json::Value v;
    std::istringstream in(text);
    Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr);
    return v;
}

using TaskAlarm = job_fixture;

// The device sends three alarms, drops the link once and sends three more on the next. Report i
// therefore carries alarm i % 3 and link i / 3 + 1: for i = 4 that is alarm 1 on link 2.
TEST_F(TaskAlarm, MediaReportsArriveAndReturnAfterADroppedLink) {
    for (const wire_case &w : wire_cases()) {
        SCOPED_TRACE(w.name);
        auto args = w.args;
        args.insert(args.end(), {"--alarm-frames", "3", "--scenario", "drop", "--times", "1"});
        media_device dev(device_args(args));
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), w.protect_mode));
        alarm_log l;
        auto p = alarm_param(l);
        ZVNetAlarmRequestTask *t = ZVNetStartAlarmRequestInfo(handle(), &p);
        stopped_on_exit<ZVNetAlarmRequestTask> stop_t{t, &ZVNetStopAlarmRequestInfo};
        ASSERT_NE(t, nullptr);
        // Reports and statuses come through separate callbacks, so both counts are awaited; the
        // code below reads six and three entries.
        ASSERT_TRUE(l.wait([](alarm_log &x) { return x.reports.size() >= 6 && x.statuses.size() >= 3; }))
            << "the reports of the second link did not come";
        const auto st = l.status_list();
        EXPECT_EQ(std::vector<int>(st.begin(), st.begin() + 3), (std::vector<int>{1, 2, 1}));
        const auto r = l.report_list();
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const Json::Value v = parse(r[i].data);
            EXPECT_EQ(v["alarm"].asInt(), int(i % 3)) << "a 'P' frame carries no report";
            EXPECT_EQ(v["link"].asInt(), int(i / 3 + 1));
            ASSERT_EQ(r[i].info.size(), 8u);
            EXPECT_EQ(r[i].info.substr(0, 4), "INFO") << "the last 8 bytes of the frame head";
            EXPECT_EQ(uint8_t(r[i].info[4]), i % 3);
            // The cast matters where char is signed: 0xA5 would otherwise compare as a negative
            // number.
            EXPECT_EQ(uint8_t(r[i].info[7]), 0xA5);
        }
        const auto opens = dev.messages("alarm", 71);
        ASSERT_GE(opens.size(), 2u);
        for (const auto &o : opens)
            EXPECT_EQ(o["mode"].asInt(), w.protect_mode) << "every new link runs its own login exchange";
        const auto body = hex_bytes(opens[0]["payload"].asString());
        // Three 32-bit fields, the last of them the login handle. The size is asserted first
        // because the reads go up to byte 11.
        ASSERT_EQ(body.size(), 12u);
        EXPECT_EQ(rd32(body.data()), 0u);
        EXPECT_EQ(rd32(body.data() + 4), 5u);
        EXPECT_EQ(rd32(body.data() + 8), kLoginHandle);
        const auto t0 = clock_type::now();
        ZVNetStopAlarmRequestInfo(&t);
        EXPECT_LT(clock_type::now() - t0, 1s);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(l.status_list().back(), 2);
        logout();
    }
}

// The device refuses message 71 twice, so three subscriptions are seen, and the accepted third one
// brings the reports.
TEST_F(TaskAlarm, ARefusedSubscriptionIsAskedAgainAfterThePause) {
    media_device dev(device_args({"--srp", "0", "--wire", "1", "--refuse", "71:50:2"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    alarm_log l;
    auto p = alarm_param(l);
    const auto t0 = clock_type::now();
    ZVNetAlarmRequestTask *t = ZVNetStartAlarmRequestInfo(handle(), &p);
    stopped_on_exit<ZVNetAlarmRequestTask> stop_t{t, &ZVNetStopAlarmRequestInfo};
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(l.wait([](alarm_log &x) { return x.reports.size() >= 3; }));
    EXPECT_GE(clock_type::now() - t0, 2 * 300ms) << "two refusals, each followed by the pause";
    // The refusals leave no status behind: a 2 is not reported for a link that had not yet been
    // reported up.
    EXPECT_EQ(l.status_list(), (std::vector<int>{1}));
    EXPECT_EQ(dev.messages("alarm", 71).size(), 3u);
    ZVNetStopAlarmRequestInfo(&t);
}

// The script is answered in order, one entry a poll. An empty array or object in "data" gives
// neither a report nor a status change; a missing "data", garbage or a 500 ends the cycle with
// status 2.
TEST_F(TaskAlarm, HttpPollingDeliversEveryKindAndPausesAfterAFailedCycle) {
    const std::string script = folder_ + "/script.json";
    http_test::write_file(script, R"([
        {"data": {"FaceInfo": [{"Id": 1, "Sim": 0.5}], "Chn": 2}},
        {"data": []},
        {"data": {}},
        {"data": {"SnapedObjInfo": {"Kind": "car"}}},
        {"data": {"PlateInfo": "AB-123"}},
        {"data": {"Motion": true}},
        {"nodata": true},
        {"data": {"FaceInfo": []}},
        {"garbage": true},
        {"status": 500},
        {"data": [1, 2]}
    ])");
    http_test::fake_server dev("job_http_device.py",
                               {"--jpeg", media_clips::jpeg_picture(), "--png", media_clips::png_picture(),
                                "--alarm-script", script, "--stall", "30"});
    zvnet::conn_desc d = http_desc(uint16_t(dev.port()));
    d.cookie = "sid=42; path=/";
    d.csrf_token = "tok-9";
    login(d);
    alarm_log l;
    l.http = true;
    auto p = alarm_param(l);
    ZVNetAlarmRequestTask *t = ZVNetStartAlarmRequestInfo(handle(), &p);
    stopped_on_exit<ZVNetAlarmRequestTask> stop_t{t, &ZVNetStopAlarmRequestInfo};
    ASSERT_NE(t, nullptr);
    // The script's six alarms, then the poll is held.
    ASSERT_TRUE(l.wait([](alarm_log &x) { return x.reports.size() >= 6 && x.statuses.size() >= 7; }, 10s));
    const auto r = l.report_list();
    ASSERT_EQ(r.size(), 6u);
    // The type follows from which key is present, not from its content: the empty FaceInfo list
    // still gives 1. Motion and the bare array match no known key and give 255.
    const char *types[] = {"1", "2", "7", "255", "1", "255"};
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i].info, types[i]) << i;
    EXPECT_EQ(parse(r[0].data)["FaceInfo"][0]["Id"].asInt(), 1);
    EXPECT_EQ(parse(r[0].data)["Chn"].asInt(), 2);
    EXPECT_EQ(r[0].data, Json::writeString(Json::StreamWriterBuilder(), parse(r[0].data)))
        << "the text of \"data\" as the default writer writes it";
    EXPECT_EQ(parse(r[5].data)[1].asInt(), 2);
    // Up; down after the answer without "data", after the garbage and after the 500.
    EXPECT_EQ(l.status_list(), (std::vector<int>{1, 2, 1, 2, 1, 2, 1}));
    // Each failed cycle pauses before the next: no storm of requests.
    for (size_t i = 1; i + 1 < 7; i += 2) {
        std::lock_guard<std::mutex> g(l.m);
        EXPECT_GE(l.status_times[i + 1] - l.status_times[i], 250ms) << i;
    }
    // The twelfth poll may reach the device's log a little after the last report has arrived, so
    // its line is awaited before counting.
    EXPECT_TRUE(eventually([&] { return http_test::json_lines(dev.log()).size() >= 12; }));
    const auto polls = http_test::json_lines(dev.log());
    EXPECT_EQ(polls.size(), 12u) << "eleven answers and the held poll";
    for (const auto &e : polls) {
        EXPECT_EQ(e["path"].asString(), "/API/AI/processAlarm/Get");
        // The cookie goes back as it was given, with the path attribute still in it.
        EXPECT_EQ(e["cookie"].asString(), "sid=42; path=/");
        EXPECT_EQ(e["token"].asString(), "tok-9");
        EXPECT_EQ(e["body"].asString(), "");
    }
    // The stop ends the held answer at once.
    const auto t0 = clock_type::now();
    ZVNetStopAlarmRequestInfo(&t);
    EXPECT_LT(clock_type::now() - t0, 1s);
    EXPECT_EQ(l.status_list().back(), 2);
}

TEST_F(TaskAlarm, HttpPollingWithoutTheSessionIsRefusedAndPaused) {
    http_test::fake_server dev("job_http_device.py",
                               {"--jpeg", media_clips::jpeg_picture(), "--png", media_clips::png_picture()});
    zvnet::conn_desc d = http_desc(uint16_t(dev.port()));
    d.csrf_token = "wrong";
    login(d);
    alarm_log l;
    l.http = true;
    auto p = alarm_param(l);
    const auto started = clock_type::now();
    ZVNetAlarmRequestTask *t = ZVNetStartAlarmRequestInfo(handle(), &p);
    stopped_on_exit<ZVNetAlarmRequestTask> stop_t{t, &ZVNetStopAlarmRequestInfo};
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(eventually([&] { return http_test::json_lines(dev.log()).size() >= 3; }));
    const auto third = clock_type::now() - started;
    ZVNetStopAlarmRequestInfo(&t);
    const auto ran = clock_type::now() - started;
    // 401 answers end each cycle; the pause (300 ms here) comes before every next poll.
    const size_t polls = http_test::json_lines(dev.log()).size();
    EXPECT_GE(polls, 3u);
    EXPECT_GE(third, 2 * 300ms) << "the third poll came without two pauses";
    // One poll at the start and one more for each full pause: a run of 750 ms divides to 2 and
    // allows three polls.
    EXPECT_LE(polls, size_t(1 + ran / 300ms)) << "polled again without a pause";
    EXPECT_TRUE(l.report_list().empty());
}

// When several keys are present FaceInfo wins over SnapedObjInfo, and that over PlateInfo. An
// object without "data" is refused even if its result says success, as are a top-level array,
// empty text and cut-off JSON.
TEST(AlarmAnswers, TypesEmptyDataAndRefusals) {
    struct row {
        const char *answer;
        zvnet::http_alarm_answer result;
        uint32_t type;
    };
    using a = zvnet::http_alarm_answer;
    for (const row &r :
         {row{R"({"data":{"FaceInfo":1,"SnapedObjInfo":2}})", a::delivered, 1},
          row{R"({"data":{"SnapedObjInfo":2,"PlateInfo":3}})", a::delivered, 2},
          row{R"({"data":{"PlateInfo":3}})", a::delivered, 7}, row{R"({"data":{"x":3}})", a::delivered, 255},
          row{R"({"data":"text"})", a::delivered, 255}, row{R"({"data":[]})", a::empty, 0},
          row{R"({"data":{}})", a::empty, 0}, row{R"({"result":"success"})", a::refused, 0},
          row{"[1]", a::refused, 0}, row{"", a::refused, 0}, row{"{\"data\":", a::refused, 0}}) {
        SCOPED_TRACE(r.answer);
        std::string text;
        uint32_t type = 0;
        EXPECT_EQ(zvnet::read_http_alarm(r.answer, text, type), r.result);
        // The type has a meaning for delivered answers; in the other rows the 0 is a filler and
        // isn't compared.
        if (r.result == a::delivered) {
            EXPECT_EQ(type, r.type);
        }
    }
}

// ---- the alarm parameter channel ----

ZVNetAlarmParamInfoParam param_info(alarm_log &l) {
    ZVNetAlarmParamInfoParam p{};
    p.data_cb = &alarm_log::param_data;
    p.status_cb = &alarm_log::status;
    p.user_data = &l;
    return p;
}

TEST_F(TaskAlarm, ParameterMessagesGoBothWaysWithHeartbeats) {
    // Four unanswered heartbeats make a new link: under a sanitizer the fake's answers
    // are slower, and the beats with them.
    zvnet::job_settings s = short_job_settings();
    s.alarm_heartbeat_ms = uint32_t(zvtest::scaled(100ms).count());
    zvnet::set_job_settings(s);
    for (const wire_case &w : wire_cases()) {
        SCOPED_TRACE(w.name);
        media_device dev(device_args(w.args));
        ASSERT_NE(dev.port(), 0);
        alarm_log l;
        auto p = param_info(l);
        // The task starts before the login, so it has no device to connect to yet and the early
        // message can't be sent. The count of two messages further down shows that it wasn't kept
        // for later either.
        ZVNetAlarmParamTask *t = ZVNetStartAlarmParamInfo(handle(), &p);
        stopped_on_exit<ZVNetAlarmParamTask> stop_t{t, &ZVNetStopAlarmParamInfo};
        ASSERT_NE(t, nullptr);
        // Before the link is up a message goes nowhere.
        ZVNetAlarmParamJson early{"{\"early\":1}", 11};
        ZVNetSendAlarmParamJson(t, &early);
        login(media_desc(dev.port(), w.protect_mode));
        // The greeting proves that the link is up. Sending sooner could lose the messages, as
        // happens to the early one.
        ASSERT_TRUE(l.wait([](alarm_log &x) { return !x.reports.empty(); })) << "no greeting";
        EXPECT_EQ(parse(l.report_list()[0].data)["hello"].asInt(), 1);

        const std::string small = "{\"channel\":3,\"enable\":true}";
        std::string big(200000, 'x');
        // The quotes replace the first and last x, so the text is a valid JSON string and stays at
        // 200000 bytes.
        big.front() = '"';
        big.back() = '"';
        // The cast gives both pointers the same const type, without which the braced list has no
        // single element type.
        for (const std::string *m : {&small, static_cast<const std::string *>(&big)}) {
            ZVNetAlarmParamJson j{m->c_str(), int32_t(m->size())};
            ZVNetSendAlarmParamJson(t, &j);
        }
        // One greeting plus one answer for each of the two messages, in the order they were sent.
        ASSERT_TRUE(l.wait([](alarm_log &x) { return x.reports.size() >= 3; }));
        const auto r = l.report_list();
        EXPECT_EQ(parse(r[1].data)["size"].asUInt(), small.size());
        EXPECT_EQ(parse(r[2].data)["size"].asUInt(), big.size());
        const auto sent = dev.messages("alarm_param", 283);
        ASSERT_EQ(sent.size(), 2u) << "the early message was dropped";
        EXPECT_EQ(sent[0]["text"].asString(), small);
        EXPECT_EQ(sent[1]["size"].asUInt(), big.size());
        EXPECT_GT(sent[1]["seq"].asUInt(), sent[0]["seq"].asUInt());
        // Heartbeats every 100 ms here (times the factor).
        ASSERT_TRUE(dev.wait_messages("alarm_param", 32, 0, 3));
        const auto open = dev.messages("alarm_param", 282);
        // A single open request means the link wasn't made anew while the heartbeats ran.
        ASSERT_EQ(open.size(), 1u);
        const auto body = hex_bytes(open[0]["payload"].asString());
        ASSERT_EQ(body.size(), 264u);
        // The body starts with its own size, 264, then the login handle; the remaining 256 bytes
        // are zero.
        EXPECT_EQ(rd32(body.data()), 264u);
        EXPECT_EQ(rd32(body.data() + 4), kLoginHandle);
        EXPECT_EQ(std::count(body.begin() + 8, body.end(), 0), 256);
        if (w.protect_mode == 1) {
            EXPECT_EQ(sent[0]["flags"].asInt(), 2) << "the connection's protection bits";
        }
        // Refused lengths queue nothing.
        ZVNetAlarmParamJson negative{"x", -1}, huge{"x", 0x1000001};
        ZVNetSendAlarmParamJson(t, &negative);
        ZVNetSendAlarmParamJson(t, &huge);
        const auto t0 = clock_type::now();
        ZVNetStopAlarmParamInfo(&t);
        EXPECT_LT(clock_type::now() - t0, 1s);
        EXPECT_EQ(t, nullptr);
        // One link for the whole run: up once, and down at the stop.
        EXPECT_EQ(l.status_list(), (std::vector<int>{1, 2}));
        EXPECT_EQ(dev.messages("alarm_param", 283).size(), 2u);
        logout();
    }
}

// The first link stays silent and sends no greeting, so the first report comes from link 2. The
// statuses show the same path: up, down after the unanswered heartbeats, up again.
TEST_F(TaskAlarm, ASilentParameterChannelReconnectsAfterFourHeartbeats) {
    media_device dev(device_args({"--srp", "0", "--wire", "1", "--param-silent", "1"}));
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    alarm_log l;
    auto p = param_info(l);
    ZVNetAlarmParamTask *t = ZVNetStartAlarmParamInfo(handle(), &p);
    stopped_on_exit<ZVNetAlarmParamTask> stop_t{t, &ZVNetStopAlarmParamInfo};
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(l.wait([](alarm_log &x) { return !x.reports.empty(); }, 5s)) << "the second link never came";
    EXPECT_EQ(parse(l.report_list()[0].data)["hello"].asInt(), 2);
    EXPECT_EQ(l.status_list(), (std::vector<int>{1, 2, 1}));
    std::vector<Json::Value> beats;
    // The second link sends heartbeats too, so they are filtered by link to count those the silent
    // one received.
    for (const auto &m : dev.messages("alarm_param", 32))
        if (m["link"].asInt() == 1)
            beats.push_back(m);
    // Heartbeats queued before the link was up count too, but never reach the device.
    EXPECT_GE(beats.size(), 1u) << "the silent link heard the heartbeats";
    EXPECT_LE(beats.size(), 6u) << "the channel waited for more than four silent heartbeats";
    ZVNetStopAlarmParamInfo(&t);
}

} // namespace
