// Remote and synchronised playback against recorders of the ZVNet and ZVPlay entries: the
// record play record handed over at each start and restart, the frame filter and queue
// answers, the status and message tables, the play-mode restarts by the device's
// fast-playback kind, seeks and stream switches, and the group's members through start,
// add, removal, dissolving and stop.
#include "ZVSDKWrapper.h"
#include "device/wrapper_device.h"
#include "sessions/remote_playback.h"
#include "sessions/sync_playback.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace wrapper_test;
using zvwrapper::calls;
using zvwrapper::remote_playback;
using zvwrapper::sync_playback;

ZVNetConnection *const kConn = reinterpret_cast<ZVNetConnection *>(0x5a5a0);
// Handles by address; the longest test makes a play or two in each of its 100 rounds.
std::array<int, 256> play_objects;
std::array<int, 64> task_objects;

struct net_state {
    std::array<uint8_t, 1232> dev_info{};
    ZVNetConnectionParamV1 param{};
    int next_play = 0, next_task = 0;
    bool start_fails = false;
    int input_answer = 0;
    int64_t played = 0;
    std::map<ZVPlayHandle, std::pair<ZVPlayMessageCallback, void *>> messages;
    // Tasks handed out and stopped: a data request for a stopped one is a use after free.
    std::mutex task_lock;
    std::set<ZVNetRecordPlayTask *> live_tasks;
    std::atomic<int> stale_requests{0}, requests{0};
};
net_state *g = nullptr;

struct reports {
    std::vector<Json::Value> statuses;
    int filter_answer = 1;
    static void on_status(const char *json, void *user) {
        Json::Value v;
        Json::Reader().parse(json, v);
        static_cast<reports *>(user)->statuses.push_back(v);
    }
    static int filter(const void *, int, void *user) { return static_cast<reports *>(user)->filter_answer; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto &v : statuses)
            out.push_back(v["status"].asString());
        return out;
    }
};

// A playback session without a device, as a local member of a group.
struct local_member : zvwrapper::base_instance {
    static inline int alive = 0;
    std::vector<std::string> seeks;
    local_member() : base_instance(nullptr, zvwrapper::kind_local_playback, "local_playback", nullptr) {
        play_ = calls().ZVPlayCreatePlayInstance(ZVPLAY_LOCAL_FILE);
        running_ = true;
        ++alive;
    }
    ~local_member() override { --alive; }
    int stop() override {
        running_ = false;
        play_ = nullptr;
        return 0;
    }
    bool is_sync_member() override { return true; }
    int seek_by_time(const char *t) override {
        seeks.emplace_back(t);
        return 0;
    }
};

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto &c : recorded())
        out.push_back(c.name);
    return out;
}

std::string date_time(const std::string &rec, size_t at) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", rd<uint16_t>(rec, at),
                  rd<uint8_t>(rec, at + 2), rd<uint8_t>(rec, at + 3), rd<uint8_t>(rec, at + 4),
                  rd<uint8_t>(rec, at + 5), rd<uint8_t>(rec, at + 6));
    return text;
}

class RemotePlaybackCalls : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = calls();
        state_ = std::make_unique<net_state>();
        g = state_.get();
        recorded().clear();
        zvwrapper::set_log_callback(on_log);
        auto &c = calls();
        c.ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *p) {
            g->param = *p;
            return kConn;
        };
        c.ZVNetConnectionStop = [](ZVNetConnection **h) { *h = nullptr; };
        c.ZVNetGetDevInfo = [](ZVNetConnection *, void *out, int size) {
            std::memcpy(out, g->dev_info.data(), size_t(size));
            return 1;
        };
        c.ZVNetGetHttpDevInfo = [](ZVNetConnection *, ZVNetHttpDevInfo *out, int) {
            std::memset(out, 0, sizeof *out);
            return 1;
        };
        c.ZVNetSimpleCmd = [](ZVNetConnection *, void *) {};
        c.ZVPlayCreatePlayInstance = [](unsigned type) -> ZVPlayHandle {
            ZVPlayHandle h = &play_objects[size_t(g->next_play++) % play_objects.size()];
            note("ZVPlayCreatePlayInstance", nullptr, 0, {type, reinterpret_cast<long long>(h)});
            return h;
        };
        c.ZVPlaySetCallbackMessageEx = [](ZVPlayHandle h, ZVPlayMessageCallback cb, void *user) {
            g->messages[h] = {cb, user};
            return note("ZVPlaySetCallbackMessageEx", nullptr, 0), 0;
        };
        c.ZVPlaySetPlayWndEx = [](ZVPlayHandle, ZVPlayWindow w, const ZVPlayWndParam *p) {
            return note("ZVPlaySetPlayWndEx", p, sizeof *p, {reinterpret_cast<long long>(w)}), 0;
        };
        c.ZVPlayRegisterSdkwrapperDrawCallback = [](ZVPlayHandle, ZVPlayDrawCallback, void *) {
            return note("ZVPlayRegisterSdkwrapperDrawCallback", nullptr, 0), 0;
        };
        c.ZVPlayRegisterManyCallbacks = [](ZVPlayHandle, const ZVPlayManyCallbacks *p) {
            return note("ZVPlayRegisterManyCallbacks", p, sizeof *p), 0;
        };
        c.ZVPlayStartPlay = [](ZVPlayHandle h) {
            return note("ZVPlayStartPlay", nullptr, 0, {reinterpret_cast<long long>(h)}), 0;
        };
        c.ZVPlayStopPlay = [](ZVPlayHandle h) {
            return note("ZVPlayStopPlay", nullptr, 0, {reinterpret_cast<long long>(h)}), 0;
        };
        c.ZVPlayDestroyPlayInstance = [](ZVPlayHandle h) {
            return note("ZVPlayDestroyPlayInstance", nullptr, 0, {reinterpret_cast<long long>(h)}), 0;
        };
        c.ZVPlayInputNetFrame = [](ZVPlayHandle, const void *f, int size) {
            return note("ZVPlayInputNetFrame", f, size_t(size)), g->input_answer;
        };
        c.ZVPlayClearFrameBuffer = [](ZVPlayHandle) { return note("ZVPlayClearFrameBuffer", nullptr, 0), 0; };
        c.ZVPlayClearFlagEx = [](ZVPlayHandle, int f) { note("ZVPlayClearFlagEx", nullptr, 0, {f}); };
        c.ZVPlayClearTime = [](ZVPlayHandle) { return note("ZVPlayClearTime", nullptr, 0), 0; };
        c.ZVPlayGetCurPlayedTime = [](ZVPlayHandle) { return g->played; };
        c.ZVPlaySetPlayMode = [](ZVPlayHandle h, int mode) {
            return note("ZVPlaySetPlayMode", nullptr, 0, {mode, reinterpret_cast<long long>(h)}), 0;
        };
        c.ZVPlayAddSyncPlayInstance = [](ZVPlayHandle group, ZVPlayHandle member) {
            return note("ZVPlayAddSyncPlayInstance", nullptr, 0,
                        {reinterpret_cast<long long>(group), reinterpret_cast<long long>(member)}),
                   0;
        };
        c.ZVPlayDelSyncPlayInstance = [](ZVPlayHandle group, ZVPlayHandle member) {
            return note("ZVPlayDelSyncPlayInstance", nullptr, 0,
                        {reinterpret_cast<long long>(group), reinterpret_cast<long long>(member)}),
                   0;
        };
        c.ZVNetStartRecordPlayV2 = [](ZVNetConnection *,
                                      const ZVNetRecordPlayParamV2 *p) -> ZVNetRecordPlayTask * {
            note("ZVNetStartRecordPlayV2", p, sizeof *p);
            if (g->start_fails)
                return nullptr;
            auto *t = reinterpret_cast<ZVNetRecordPlayTask *>(&task_objects[size_t(g->next_task++ % 64)]);
            std::lock_guard<std::mutex> l(g->task_lock);
            g->live_tasks.insert(t);
            return t;
        };
        // These two may run on other threads: no recording, only the task set.
        c.ZVNetStopRecordPlay = [](ZVNetRecordPlayTask **t) {
            if (!*t)
                return;
            {
                std::lock_guard<std::mutex> l(g->task_lock);
                g->live_tasks.erase(*t);
            }
            *t = nullptr;
        };
        c.ZVNetReqRecordData = [](ZVNetRecordPlayTask *t) {
            ++g->requests;
            std::lock_guard<std::mutex> l(g->task_lock);
            if (!g->live_tasks.count(t))
                ++g->stale_requests;
        };
        dev_ = static_cast<zvwrapper::wrapper_device *>(zv_create_device());
        take_log();
    }
    void TearDown() override {
        zv_destroy_device(dev_);
        calls() = saved_;
        zvwrapper::set_log_callback(nullptr);
        g = nullptr;
    }
    // A login whose device information has the fast-playback kind and reverse bit given.
    void login(uint8_t fast_kind, bool reverse) {
        g->dev_info[282] = fast_kind;
        const uint32_t bits = reverse ? 0x2 : 0;
        std::memcpy(&g->dev_info[500], &bits, 4);
        ASSERT_EQ(zv_device_login(dev_, R"({"ip or id": "127.0.0.1", "port": 9000, "protocol": "media"})",
                                  &reports::on_status, nullptr, &login_seen_),
                  0);
        g->param.status_ex_cb(101, nullptr, g->param.base.user_data);
        EXPECT_EQ(dev_->fast_playback_kind(), fast_kind);
        EXPECT_EQ(dev_->supports_reverse_playback(), reverse);
        take_log();
        recorded().clear();
    }
    zv_remote_playback_start_param block(const char *json) {
        zv_remote_playback_start_param b{};
        b.device = dev_;
        b.json = json;
        b.status_cb = &reports::on_status;
        b.user = &seen_;
        return b;
    }
    remote_playback *start(const char *json) {
        const auto b = block(json);
        return static_cast<remote_playback *>(zv_start_remote_playback(&b));
    }
    static void message(ZVPlayHandle h, int code) {
        auto it = g->messages.find(h);
        ASSERT_NE(it, g->messages.end());
        it->second.first(code, it->second.second);
    }
    std::vector<std::string> net_starts() {
        std::vector<std::string> out;
        for (auto &c : named("ZVNetStartRecordPlayV2"))
            out.push_back(c.record);
        return out;
    }

    zvwrapper::library_calls saved_;
    std::unique_ptr<net_state> state_;
    zvwrapper::wrapper_device *dev_ = nullptr;
    reports seen_, login_seen_;
};

constexpr const char *kRange =
    R"({"channel": 5, "stream type": "sub stream", "record type": 7,
        "begin time": "2024-05-01 08:00:00", "end time": "2024-05-01 09:00:00"})";

TEST_F(RemotePlaybackCalls, StartHandsTheRecordPlayRecordOverAndStopUndoesIt) {
    login(0, false);
    int window = 0;
    auto b = block(kRange);
    b.window = &window;
    b.frame_filter = &reports::filter;
    b.player_callbacks[1] = reinterpret_cast<void *>(&reports::filter);
    auto *s = static_cast<remote_playback *>(zv_start_remote_playback(&b));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"ZVPlayCreatePlayInstance", "ZVPlaySetCallbackMessageEx",
                                                 "ZVPlaySetPlayWndEx", "ZVPlayRegisterManyCallbacks",
                                                 "ZVPlayStartPlay", "ZVNetStartRecordPlayV2"}));
    EXPECT_EQ(named("ZVPlayCreatePlayInstance")[0].args[0], 1);
    EXPECT_EQ(named("ZVPlaySetPlayWndEx")[0].args[0], reinterpret_cast<long long>(&window));
    const std::string p = net_starts().at(0);
    ASSERT_EQ(p.size(), 352u);
    EXPECT_EQ(rd<uint32_t>(p, 0), 5u);
    EXPECT_EQ(rd<uint32_t>(p, 4), 7u);
    EXPECT_EQ(date_time(p, 8), "2024-05-01 08:00:00");
    EXPECT_EQ(date_time(p, 16), "2024-05-01 09:00:00");
    EXPECT_EQ(rd<uint8_t>(p, 15), 0);
    EXPECT_EQ(rd<void *>(p, 24), reinterpret_cast<void *>(&remote_playback::on_net_frame));
    EXPECT_EQ(rd<void *>(p, 32), reinterpret_cast<void *>(&remote_playback::on_net_status));
    EXPECT_EQ(rd<void *>(p, 40), s);
    EXPECT_EQ(p.substr(48, 12), std::string(12, '\0'));
    EXPECT_EQ(p.substr(60, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(date_time(p, 80), "2024-05-01 08:00:00");
    EXPECT_EQ(date_time(p, 88), "2024-05-01 09:00:00");
    // ZVNet's own record reads the JSON status entry at 96.
    EXPECT_EQ(rd<void *>(p, 96), reinterpret_cast<void *>(&remote_playback::on_net_json_status));
    EXPECT_EQ(p.substr(104), std::string(248, '\0'));
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[127.0.0.1 ch:5] call <remote_playback start> result:success\n"});

    recorded().clear();
    EXPECT_EQ(zv_stop_playback(s), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"ZVPlayStopPlay", "ZVPlayDestroyPlayInstance"}));
    EXPECT_TRUE(g->live_tasks.empty());
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[127.0.0.1 ch:5] call <remote_playback stop> result:success\n"});
}

TEST_F(RemotePlaybackCalls, StartRefusalsAndTheSyncPlayPreparation) {
    login(0, false);
    // One time of the range empty: both stay zero and the start goes on.
    remote_playback *s = start(R"({"channel": 2, "begin time": "2024-05-01 08:00:00"})");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(date_time(net_starts().at(0), 8), "0000-00-00 00:00:00");
    EXPECT_EQ(date_time(net_starts().at(0), 80), "0000-00-00 00:00:00");
    zv_stop_playback(s);
    take_log();

    struct refusal {
        const char *json;
        bool start_fails;
        bool net_start;
        std::vector<std::string> log;
    } cases[] = {
        {"{not json", false, false, {"[127.0.0.1] call <remote_playback start> error:zv_parse_json_error\n"}},
        {R"({"begin time": "2024-05-01T08:00:00", "end time": "2024-05-01 09:00:00"})", false, false, {}},
        {R"({"channel": "three"})", false, false, {}},
        {R"({"channel": 4})", true, true, {"[127.0.0.1 ch:4] call <remote_playback start> result:fail\n"}},
    };
    for (auto &c : cases) {
        recorded().clear();
        g->start_fails = c.start_fails;
        EXPECT_EQ(start(c.json), nullptr) << c.json;
        EXPECT_EQ(named("ZVNetStartRecordPlayV2").size(), c.net_start ? 1u : 0u) << c.json;
        EXPECT_EQ(named("ZVPlayCreatePlayInstance").size(), named("ZVPlayDestroyPlayInstance").size())
            << c.json;
        auto log = take_messages();
        if (!log.empty() && log.back().find("<remote_playback stop>") != std::string::npos)
            log.pop_back(); // the deleted session's own stop
        EXPECT_EQ(log, c.log) << c.json;
    }
    g->start_fails = false;

    // "sync play": prepared, neither the player nor the network side starts.
    recorded().clear();
    s = start(R"({"channel": 1, "sync play": true})");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->running());
    EXPECT_TRUE(s->is_sync_member());
    EXPECT_TRUE(named("ZVPlayStartPlay").empty());
    EXPECT_TRUE(named("ZVNetStartRecordPlayV2").empty());
    EXPECT_EQ(zv_request_more_frame(s), -1);
    EXPECT_EQ(zv_seek_by_time(s, "2024-05-01 10:00:00"), -1);
    EXPECT_EQ(zv_switch_stream_type(s, R"({"stream type": "sub stream"})"), -1);
    // No group took it: its stop through the device frees it.
    EXPECT_EQ(zv_stop_playback(s), 0);
    EXPECT_FALSE(dev_->has_session(s));
}

TEST_F(RemotePlaybackCalls, FramePathAnswersZVNet) {
    login(0, false);
    auto b = block(R"({"channel": 1})");
    b.frame_filter = &reports::filter;
    auto *s = static_cast<remote_playback *>(zv_start_remote_playback(&b));
    ASSERT_NE(s, nullptr);
    const uint8_t frame[48] = {1, 2, 3};
    struct row {
        int filter, player, answer;
        bool input;
    } rows[] = {{1, 0, 1, true},
                {1, int(0x8007000E), 0, true},
                {2, 0, 0, false},
                {0, 0, 1, false},
                {-1, 0, 1, false}};
    for (auto &r : rows) {
        recorded().clear();
        seen_.filter_answer = r.filter;
        g->input_answer = r.player;
        EXPECT_EQ(remote_playback::on_net_frame(frame, sizeof frame, s), r.answer)
            << r.filter << " " << r.player;
        EXPECT_EQ(named("ZVPlayInputNetFrame").size(), r.input ? 1u : 0u) << r.filter;
    }
    // "record no data" and the end of the key frames come without a frame.
    seen_.filter_answer = 1;
    g->input_answer = 0;
    EXPECT_EQ(remote_playback::on_net_frame(nullptr, 0, s), 1);
    zv_stop_playback(s);
}

TEST_F(RemotePlaybackCalls, StatusAndMessageTables) {
    login(0, false);
    remote_playback *s = start(R"({"channel": 3000000000})");
    ASSERT_NE(s, nullptr);
    const std::pair<int, const char *> codes[] = {{300, "preivew closed"},
                                                  {301, "record no data"},
                                                  {303, "start open stream"},
                                                  {304, "open stream success"},
                                                  {305, "open stream failed"},
                                                  {306, "device playback"},
                                                  {307, "hdd format"},
                                                  {308, "not enough bandwidth"},
                                                  {309, "record I frame end"},
                                                  {310, "no authority"},
                                                  {311, "modify hdd"},
                                                  {312, "unknown error"},
                                                  {323, "preview active failed"},
                                                  {324, "network frame arrieved"},
                                                  {325, "max playback number"}};
    for (auto &c : codes) {
        seen_.statuses.clear();
        remote_playback::on_net_status(c.first, s);
        ASSERT_EQ(seen_.texts(), std::vector<std::string>{c.second}) << c.first;
        EXPECT_TRUE(seen_.statuses[0]["channel"].isUInt());
        EXPECT_EQ(seen_.statuses[0]["channel"].asUInt(), 3000000000u);
    }
    seen_.statuses.clear();
    remote_playback::on_net_status(302, s);
    EXPECT_TRUE(seen_.statuses.empty());

    const std::pair<int, const char *> messages[] = {
        {11, "file play end"},     {21, "create decoder failed"}, {31, "file create failed"},
        {32, "file write failed"}, {34, "fisheye frame"},         {35, "normal frame"},
        {36, "unknown error"}};
    for (auto &m : messages) {
        seen_.statuses.clear();
        message(s->play_handle(), m.first);
        EXPECT_EQ(seen_.texts(), std::vector<std::string>{m.second}) << m.first;
    }
    // The player asks for more: passed on to ZVNet, nothing reported.
    seen_.statuses.clear();
    message(s->play_handle(), 1);
    EXPECT_EQ(g->requests.load(), 1);
    EXPECT_EQ(zv_request_more_frame(s), 0);
    EXPECT_EQ(g->requests.load(), 2);
    EXPECT_TRUE(seen_.statuses.empty());
    // HTTP-API status documents go through unchanged.
    remote_playback::on_net_json_status(R"({"status":"network closed"})", s);
    EXPECT_EQ(seen_.texts(), std::vector<std::string>{"network closed"});

    // After stop nothing reaches the caller.
    s->stop();
    seen_.statuses.clear();
    remote_playback::on_net_status(305, s);
    EXPECT_TRUE(seen_.statuses.empty());
    zv_stop_playback(s);
}

// One play-mode change: the answer, whether the network side restarted with which frame
// mode, and the player modes set in order.
struct mode_step {
    const char *operation;
    int answer;
    int frame_mode; // -1: no restart
    std::vector<long long> player_modes;
};
struct mode_case {
    const char *name;
    uint8_t kind;
    bool reverse;
    std::vector<mode_step> steps;
};

TEST_F(RemotePlaybackCalls, PlayModesRestartByTheFastPlaybackKind) {
    const mode_case cases[] = {
        {"pause and back", 1, false, {{"pause", 0, -1, {3}}, {"normal", 0, -1, {1}}}},
        {"kind 1 fast",
         1,
         false,
         {{"4 times faster", 0, 1, {17}}, {"8 times faster", 0, -1, {18}}, {"normal", 0, 0, {1}}}},
        {"kind 2 fast", 2, false, {{"4 times faster", 0, 2, {17}}, {"8 times faster", 0, 4, {18}}}},
        {"kind 0 stays in the player",
         0,
         true,
         {{"16 times faster", 0, -1, {19}}, {"1 times reverse", 0, -1, {50, 1}}, {"normal", 0, -1, {2, 1}}}},
        {"reverse pair",
         1,
         true,
         {{"1 times reverse", 0, 0, {50, 1}}, {"2 times reverse", 0, -1, {16}}, {"normal", 0, 0, {2, 1}}}},
        {"kind 2 reverse", 2, true, {{"1 times reverse", 0, 20, {50, 1}}, {"8 times reverse", 0, 22, {18}}}},
        {"no reverse support", 2, false, {{"2 times reverse", -19, -1, {}}, {"4 times faster", 0, 2, {17}}}},
        {"unknown and broken", 1, true, {{"3 times faster", -1, -1, {}}, {"{", -3, -1, {}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        login(c.kind, c.reverse);
        remote_playback *s = start(kRange);
        ASSERT_NE(s, nullptr);
        for (const auto &step : c.steps) {
            SCOPED_TRACE(step.operation);
            recorded().clear();
            g->played = 1714553130400000; // 2024-05-01 08:45:30.4
            const std::string json = step.operation[0] == '{'
                                         ? std::string(step.operation)
                                         : std::string(R"({"operation type": ")") + step.operation + "\"}";
            EXPECT_EQ(zv_set_play_mode(s, json.c_str()), step.answer);
            std::vector<long long> modes;
            for (auto &m : named("ZVPlaySetPlayMode"))
                modes.push_back(m.args[0]);
            EXPECT_EQ(modes, step.player_modes);
            const auto starts = net_starts();
            if (step.frame_mode < 0) {
                EXPECT_TRUE(starts.empty());
                continue;
            }
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(rd<uint8_t>(starts[0], 61), step.frame_mode);
            EXPECT_EQ(rd<uint8_t>(starts[0], 62), 1) << "the mode-change flag of this start";
            EXPECT_EQ(rd<uint8_t>(starts[0], 63), 0);
            EXPECT_EQ(date_time(starts[0], 8), "2024-05-01 08:45:30") << "resumed where the player is";
            EXPECT_EQ(date_time(starts[0], 80), "2024-05-01 08:00:00");
            EXPECT_EQ(named("ZVPlayClearFrameBuffer").size(), 1u);
            EXPECT_EQ(named("ZVPlayClearFlagEx").at(0).args, std::vector<long long>{1});
        }
        zv_stop_playback(s);
        EXPECT_TRUE(g->live_tasks.empty());
        zv_device_logout(dev_);
    }
}

TEST_F(RemotePlaybackCalls, SeeksAndStreamSwitchesRestartTheNetworkSide) {
    login(1, false);
    remote_playback *s = start(kRange);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(zv_seek_by_time(s, "2024-05-01T10:00:00"), -1);
    recorded().clear();
    ASSERT_EQ(zv_seek_by_time(s, "2024-05-01 10:00:00"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"ZVPlayClearFrameBuffer", "ZVPlayClearFlagEx",
                                                 "ZVPlayClearTime", "ZVNetStartRecordPlayV2"}));
    std::string p = net_starts().at(0);
    EXPECT_EQ(date_time(p, 8), "2024-05-01 10:00:00");
    EXPECT_EQ(date_time(p, 16), "2024-05-01 23:59:59");
    EXPECT_EQ(date_time(p, 80), "2024-05-01 08:00:00");
    EXPECT_EQ(date_time(p, 88), "2024-05-01 09:00:00");
    EXPECT_EQ(rd<uint8_t>(p, 62), 0);
    EXPECT_EQ(rd<uint8_t>(p, 63), 1);
    EXPECT_EQ(g->live_tasks.size(), 1u);

    // A seek keeps the device's frame mode of the mode in force.
    ASSERT_EQ(zv_set_play_mode(s, R"({"operation type": "8 times faster"})"), 0);
    recorded().clear();
    ASSERT_EQ(zv_seek_by_time(s, "2024-05-01 10:30:00"), 0);
    EXPECT_EQ(rd<uint8_t>(net_starts().at(0), 61), 1);

    // The same stream changes nothing; another resumes where the player is.
    recorded().clear();
    EXPECT_EQ(zv_switch_stream_type(s, R"({"stream type": "sub stream"})"), 0);
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(zv_switch_stream_type(s, "{"), -3);
    g->played = 1714559400000000; // 10:30:00.0
    ASSERT_EQ(zv_switch_stream_type(s, R"({"stream type": "mobile stream"})"), 0);
    p = net_starts().at(0);
    EXPECT_EQ(rd<uint8_t>(p, 60), 2);
    EXPECT_EQ(rd<uint8_t>(p, 61), 1);
    EXPECT_EQ(rd<uint16_t>(p, 62), 0);
    EXPECT_EQ(date_time(p, 8), "2024-05-01 10:30:00");

    // A restart ZVNet refuses leaves the session without network side.
    g->start_fails = true;
    EXPECT_EQ(zv_switch_stream_type(s, R"({"stream type": "main stream"})"), -1);
    EXPECT_TRUE(s->running());
    EXPECT_EQ(zv_seek_by_time(s, "2024-05-01 10:00:00"), -1);
    EXPECT_EQ(zv_request_more_frame(s), -1);
    g->start_fails = false;
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "normal"})"), 0)
        << "a play-mode change starts it again";
    EXPECT_EQ(zv_request_more_frame(s), 0);
    zv_stop_playback(s);
    EXPECT_TRUE(g->live_tasks.empty());
}

// The player asks for more on its own thread while the caller restarts the network side:
// every request meets a task that still runs.
TEST_F(RemotePlaybackCalls, MoreDataRequestsNeverMeetAStoppedTask) {
    login(0, false);
    remote_playback *s = start(kRange);
    ASSERT_NE(s, nullptr);
    // The recorders of the restart's player calls are not thread-safe; keep them quiet.
    auto &c = calls();
    c.ZVPlayClearFrameBuffer = [](ZVPlayHandle) { return 0; };
    c.ZVPlayClearFlagEx = [](ZVPlayHandle, int) {};
    c.ZVPlayClearTime = [](ZVPlayHandle) { return 0; };
    c.ZVNetStartRecordPlayV2 = [](ZVNetConnection *,
                                  const ZVNetRecordPlayParamV2 *) -> ZVNetRecordPlayTask * {
        auto *t = reinterpret_cast<ZVNetRecordPlayTask *>(&task_objects[size_t(g->next_task++ % 64)]);
        std::lock_guard<std::mutex> l(g->task_lock);
        g->live_tasks.insert(t);
        return t;
    };
    std::atomic<bool> done{false};
    const ZVPlayHandle play = s->play_handle();
    auto cb = g->messages[play];
    std::thread player([&] {
        while (!done)
            cb.first(1, cb.second);
    });
    // Until the player has asked often enough, bounded by a count of restarts.
    for (int i = 0; i < 1000000 && g->requests < 20000; ++i)
        ASSERT_EQ(zv_seek_by_time(s, "2024-05-01 08:30:00"), 0);
    done = true;
    player.join();
    EXPECT_GT(g->requests.load(), 0);
    EXPECT_EQ(g->stale_requests.load(), 0);
    zv_stop_playback(s);
}

class SyncPlaybackCalls : public RemotePlaybackCalls {
protected:
    void SetUp() override {
        RemotePlaybackCalls::SetUp();
        local_member::alive = 0;
        login(0, false);
    }
    sync_playback *group(std::vector<void *> sessions, reports *r = nullptr) {
        zv_sync_playback_start_param b{};
        b.sessions = sessions.data();
        b.count = int32_t(sessions.size());
        b.status_cb = r ? &reports::on_status : nullptr;
        b.user = r;
        return static_cast<sync_playback *>(zv_start_sync_playback(&b));
    }
    remote_playback *member(int channel) {
        const std::string json = R"({"sync play": true, "channel": )" + std::to_string(channel) + "}";
        return start(json.c_str());
    }
};

TEST_F(SyncPlaybackCalls, StartAddsEveryMemberAndStartsTheRemoteOnes) {
    remote_playback *a = member(1), *b = member(2);
    auto *l = new local_member();
    recorded().clear();
    take_log();
    reports r;
    sync_playback *grp = group({a, l, b}, &r);
    ASSERT_NE(grp, nullptr);
    // The network sides start once the group plays: a member not playing refuses frames.
    EXPECT_EQ(names(), (std::vector<std::string>{"ZVPlayCreatePlayInstance", "ZVPlayAddSyncPlayInstance",
                                                 "ZVPlayAddSyncPlayInstance", "ZVPlayAddSyncPlayInstance",
                                                 "ZVPlaySetCallbackMessageEx", "ZVPlayStartPlay",
                                                 "ZVNetStartRecordPlayV2", "ZVNetStartRecordPlayV2"}));
    const ZVPlayHandle gh = grp->play_handle();
    EXPECT_EQ(named("ZVPlayCreatePlayInstance")[0].args[0], 4);
    EXPECT_EQ(named("ZVPlayAddSyncPlayInstance")[1].args,
              (std::vector<long long>{reinterpret_cast<long long>(gh),
                                      reinterpret_cast<long long>(l->play_handle())}));
    EXPECT_EQ(rd<uint32_t>(net_starts()[1], 0), 2u);
    EXPECT_EQ(take_messages(), std::vector<std::string>{"[:] call <sync_playback start> result:success\n"});

    // Group status with the channel of no channel.
    message(gh, 11);
    ASSERT_EQ(r.statuses.size(), 1u);
    EXPECT_EQ(r.statuses[0]["channel"].asUInt(), 4294967295u);
    EXPECT_EQ(r.statuses[0]["status"].asString(), "file play end");
    message(gh, 99);
    EXPECT_EQ(r.texts().back(), "unknown error");

    // Seeks go to every member, play modes to the group's player.
    recorded().clear();
    EXPECT_EQ(zv_seek_by_time(grp, "2024-05-01 10:00:00"), 0);
    EXPECT_EQ(l->seeks, std::vector<std::string>{"2024-05-01 10:00:00"});
    EXPECT_EQ(net_starts().size(), 2u);
    EXPECT_EQ(rd<uint8_t>(net_starts()[0], 63), 1);
    recorded().clear();
    EXPECT_EQ(zv_set_play_mode(grp, R"({"operation type": "4 times faster"})"), 0);
    EXPECT_EQ(named("ZVPlaySetPlayMode").at(0).args,
              (std::vector<long long>{17, reinterpret_cast<long long>(gh)}));
    EXPECT_EQ(zv_set_play_mode(grp, R"({"operation type": "1 times reverse"})"), -1);
    EXPECT_EQ(zv_set_play_mode(grp, "{"), -3);

    // Stopping a member: the local one stays the group's; the remote one goes silent.
    EXPECT_EQ(zv_stop_playback(l), -5);
    EXPECT_EQ(zv_stop_playback(a), 0);
    EXPECT_FALSE(a->running());
    EXPECT_EQ(g->live_tasks.size(), 2u) << "it keeps playing in the group";

    recorded().clear();
    EXPECT_EQ(zv_stop_playback(grp), 0);
    EXPECT_TRUE(g->live_tasks.empty());
    EXPECT_EQ(local_member::alive, 0);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").back().args[0], reinterpret_cast<long long>(gh));
    EXPECT_FALSE(dev_->has_session(b)) << "the remote members left their device";
}

TEST_F(SyncPlaybackCalls, StartRefusals) {
    EXPECT_EQ(zv_start_sync_playback(nullptr), nullptr);
    EXPECT_EQ(group({}), nullptr);
    EXPECT_EQ(group({nullptr}), nullptr);
    remote_playback *alone = start(R"({"channel": 1})");
    ASSERT_NE(alone, nullptr);
    take_log();
    recorded().clear();
    // A remote playback already streaming by itself is no member.
    EXPECT_EQ(group({alone}), nullptr);
    EXPECT_TRUE(named("ZVNetStartRecordPlayV2").empty());
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"[:] call <sync_playback start> result:fail\n",
                                                         "[:] call <sync_playback stop> result:success\n"}))
        << "the refused group is stopped as it is deleted";
    EXPECT_TRUE(dev_->has_session(alone));
    zv_stop_playback(alone);

    // A member whose network side does not start: those accepted before go with the group.
    auto *l = new local_member();
    remote_playback *m = member(2);
    g->start_fails = true;
    EXPECT_EQ(group({l, m}), nullptr);
    EXPECT_EQ(local_member::alive, 0);
    EXPECT_TRUE(dev_->has_session(m)) << "the failing session stays the caller's";
    g->start_fails = false;
    EXPECT_EQ(zv_stop_playback(m), 0);
}

// A "sync play" session no group took is the caller's: its stop, or its device's logout
// or destruction, stops and frees it (they used to only mark it and leak it).
TEST_F(SyncPlaybackCalls, SyncPlaySessionsNoGroupTookAreFreedByTheirStop) {
    enum { never_grouped, refused_by_the_group } const ways[] = {never_grouped, refused_by_the_group};
    enum { stop_export, logout, destroy } const ends[] = {stop_export, logout, destroy};
    for (auto way : ways) {
        for (auto end : ends) {
            SCOPED_TRACE(std::to_string(int(way)) + "/" + std::to_string(int(end)));
            if (!dev_) {
                dev_ = static_cast<zvwrapper::wrapper_device *>(zv_create_device());
                login(0, false);
            } else if (end != stop_export) {
                login(0, false);
            }
            remote_playback *m = member(2);
            ASSERT_NE(m, nullptr);
            const ZVPlayHandle h = m->play_handle();
            if (way == refused_by_the_group) {
                g->start_fails = true;
                EXPECT_EQ(group({m}), nullptr);
                g->start_fails = false;
            }
            recorded().clear();
            if (end == stop_export) {
                EXPECT_EQ(zv_stop_playback(m), 0);
            } else if (end == logout) {
                EXPECT_EQ(zv_device_logout(dev_), 0);
            } else {
                zv_destroy_device(dev_);
                dev_ = nullptr;
            }
            bool destroyed = false;
            for (auto &c : named("ZVPlayDestroyPlayInstance"))
                destroyed = destroyed || c.args[0] == reinterpret_cast<long long>(h);
            EXPECT_TRUE(destroyed) << "stopped and freed";
            EXPECT_TRUE(g->live_tasks.empty());
        }
    }
}

// A device destroyed under a running group: its members' network sides end before the
// connection goes, and the group neither reaches the device nor starts them again.
TEST_F(SyncPlaybackCalls, ADestroyedDeviceLeavesItsMembersDetachedInTheGroup) {
    remote_playback *a = member(1), *b = member(2);
    auto *l = new local_member();
    sync_playback *grp = group({a, b, l});
    ASSERT_NE(grp, nullptr);
    EXPECT_EQ(zv_stop_playback(a), 0) << "silent, still playing in the group";
    EXPECT_EQ(g->live_tasks.size(), 2u);
    zv_destroy_device(dev_);
    dev_ = nullptr;
    EXPECT_TRUE(g->live_tasks.empty()) << "no record play outlives its connection";

    recorded().clear();
    EXPECT_EQ(zv_seek_by_time(grp, "2024-05-01 10:00:00"), 0);
    EXPECT_EQ(l->seeks.size(), 1u);
    EXPECT_EQ(zv_set_play_mode(b, R"({"operation type": "2 times faster"})"), ZV_FAIL);
    EXPECT_EQ(zv_stop_playback(b), ZV_NULL_SESSION) << "its group owns it";
    EXPECT_EQ(zv_sync_playback_add_session(grp, b), ZV_FAIL);
    EXPECT_TRUE(named("ZVNetStartRecordPlayV2").empty());
    EXPECT_EQ(zv_stop_playback(grp), 0);
    EXPECT_EQ(local_member::alive, 0);
    EXPECT_TRUE(g->live_tasks.empty());
}

TEST_F(SyncPlaybackCalls, RemovalsDissolveAndAddsStartAgain) {
    remote_playback *a = member(1), *b = member(2), *c = member(3);
    sync_playback *grp = group({a, b, c});
    ASSERT_NE(grp, nullptr);
    const ZVPlayHandle gh = grp->play_handle();
    auto *l = new local_member();
    EXPECT_EQ(zv_sync_playback_add_session(grp, l), -1) << "local sessions join through the start block";
    delete l;
    remote_playback *alone = start(R"({"channel": 9})");
    EXPECT_EQ(zv_sync_playback_add_session(grp, alone), -1) << "not prepared with \"sync play\"";
    zv_stop_playback(alone);
    EXPECT_EQ(zv_sync_playback_add_session(grp, nullptr), -1);

    // One of three goes: the group keeps two; the player's message 33 ends the member's sides.
    recorded().clear();
    EXPECT_EQ(zv_sync_playback_del_session(grp, b), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"ZVPlayDelSyncPlayInstance"});
    EXPECT_EQ(grp->membership_count(), 2u);
    EXPECT_EQ(grp->member_count(), 3u);
    const ZVPlayHandle bh = b->play_handle();
    message(bh, 33);
    EXPECT_EQ(b->play_handle(), nullptr);
    EXPECT_EQ(g->live_tasks.size(), 2u);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").back().args[0], reinterpret_cast<long long>(bh));

    // One of two goes: the group dissolves, members stopped but kept.
    recorded().clear();
    EXPECT_EQ(zv_sync_playback_del_session(grp, a), 0);
    EXPECT_TRUE(g->live_tasks.empty());
    EXPECT_EQ(grp->play_handle(), nullptr);
    EXPECT_EQ(grp->member_count(), 3u);
    EXPECT_EQ(named("ZVPlayDestroyPlayInstance").back().args[0], reinterpret_cast<long long>(gh));
    EXPECT_EQ(zv_seek_by_time(grp, "2024-05-01 10:00:00"), -1);
    EXPECT_EQ(zv_set_play_mode(grp, R"({"operation type": "normal"})"), -1);

    // An add starts a new group around the added session; the old members stay in the list.
    remote_playback *d = member(4);
    recorded().clear();
    EXPECT_EQ(zv_sync_playback_add_session(grp, d), 0);
    EXPECT_NE(grp->play_handle(), nullptr);
    EXPECT_EQ(net_starts().size(), 1u);
    EXPECT_EQ(grp->member_count(), 4u);
    EXPECT_EQ(zv_stop_playback(grp), 0);
    EXPECT_TRUE(g->live_tasks.empty());
    EXPECT_FALSE(dev_->has_session(d));
}

// A group dissolved and then stopped frees the members it kept (they used to leak).
TEST_F(SyncPlaybackCalls, ADissolvedGroupFreesItsMembersWhenStopped) {
    auto *l1 = new local_member();
    remote_playback *a = member(1);
    sync_playback *grp = group({l1, a});
    ASSERT_NE(grp, nullptr);
    EXPECT_EQ(zv_sync_playback_del_session(grp, a), 0) << "one of two: the group dissolves";
    EXPECT_EQ(grp->play_handle(), nullptr);
    EXPECT_EQ(local_member::alive, 1);
    EXPECT_TRUE(g->live_tasks.empty());
    EXPECT_EQ(zv_stop_playback(grp), 0);
    EXPECT_EQ(local_member::alive, 0);
}

// A dissolved group keeps its members, stopped and out of their device, past the device's
// destruction: what the caller still calls on them reaches no freed device.
TEST_F(SyncPlaybackCalls, ADissolvedGroupsMembersOutliveTheirDestroyedDevice) {
    remote_playback *a = member(1), *b = member(2);
    sync_playback *grp = group({a, b});
    ASSERT_NE(grp, nullptr);
    EXPECT_EQ(zv_sync_playback_del_session(grp, a), 0) << "one of two: the group dissolves";
    zv_destroy_device(dev_);
    dev_ = nullptr;
    for (remote_playback *m : {a, b}) {
        EXPECT_EQ(m->device(), nullptr);
        EXPECT_EQ(zv_stop_playback(m), ZV_NULL_SESSION) << "its group owns it";
        bool valid = true;
        EXPECT_EQ(zv_get_decoded_frame(m, &valid), nullptr);
        EXPECT_EQ(zv_seek_by_time(m, "2024-05-01 10:00:00"), ZV_FAIL);
        EXPECT_EQ(zv_set_play_mode(m, R"({"operation type": "2 times faster"})"), ZV_FAIL);
        EXPECT_EQ(zv_sync_playback_del_session(grp, m), ZV_FAIL);
    }
    EXPECT_EQ(zv_stop_playback(grp), 0);
    EXPECT_TRUE(g->live_tasks.empty());
}

// Player stop entries for the tests where sessions stop on two threads at once: they record
// nothing (the call list is one thread's), and the destroy of one handle can be held.
struct held_destroy {
    static inline std::atomic<ZVPlayHandle> held{nullptr}, awaited{nullptr};
    static inline std::atomic<bool> holding{false}, awaited_seen{false};
    static void install(ZVPlayHandle hold, ZVPlayHandle await) {
        held = hold;
        awaited = await;
        holding = false;
        awaited_seen = false;
        calls().ZVPlayStopPlay = [](ZVPlayHandle) { return 0; };
        calls().ZVPlayDestroyPlayInstance = [](ZVPlayHandle h) {
            if (h == awaited)
                awaited_seen = true;
            if (h && h == held) {
                // Until the awaited handle went, and then until its thread has come as far as
                // it can: it waits on whatever lock this one's caller holds, or it is done.
                holding = true;
                testsupport::wait_until([] { return awaited_seen.load(); }, std::chrono::seconds(2));
                testsupport::wait_threads_idle();
            }
            return 0;
        };
    }
};

// A device destroyed while a group stops: the logout holds the device's session map while it
// stops another session, and the group's stop reaches its member's leave from the device.
// The leave must not use the device once the destroy detached the members and freed it (it
// used to read the pointer before and lock the map after; TSan and ASan report that).
TEST_F(SyncPlaybackCalls, AGroupStoppedWhileItsMembersDeviceIsDestroyedReachesNoFreedDevice) {
    remote_playback *a = member(1);
    remote_playback *plain = start(R"({"channel": 7})");
    ASSERT_NE(plain, nullptr);
    sync_playback *grp = group({a});
    ASSERT_NE(grp, nullptr);
    held_destroy::install(plain->play_handle(), a->play_handle());
    std::thread destroyer([this] { zv_destroy_device(dev_); });
    ASSERT_TRUE(testsupport::wait_until([] { return held_destroy::holding.load(); }, std::chrono::seconds(2)))
        << "the logout stops the plain session";
    EXPECT_EQ(zv_stop_playback(grp), 0);
    destroyer.join();
    dev_ = nullptr;
    EXPECT_TRUE(held_destroy::awaited_seen);
    std::lock_guard<std::mutex> l(g->task_lock);
    EXPECT_TRUE(g->live_tasks.empty());
}

// A member stopped through its device while its group stops on another thread. The member
// moves from the device's map to the device's member set in one step under the map's lock;
// it used to drop the lock in between, so the group could free it there and the freed
// pointer was kept, for the logout to stop again. Its status callback holds the member's
// lock meanwhile, so both stops wait on it and then race.
TEST_F(SyncPlaybackCalls, AMemberStoppedWhileItsGroupStopsIsNotKeptByItsDevice) {
    struct gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool inside = false, open = false;
        static void on_status(const char *, void *user) {
            auto *g = static_cast<gate *>(user);
            std::unique_lock<std::mutex> lock(g->mutex);
            g->inside = true;
            g->cv.notify_all();
            testsupport::wait_until(
                g->cv, lock, [g] { return g->open; }, std::chrono::seconds(10));
        }
    };
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        gate gt;
        auto b = block(R"({"sync play": true, "channel": 1})");
        b.status_cb = &gate::on_status;
        b.user = &gt;
        auto *a = static_cast<remote_playback *>(zv_start_remote_playback(&b));
        ASSERT_NE(a, nullptr);
        sync_playback *grp = group({a});
        ASSERT_NE(grp, nullptr);
        held_destroy::install(nullptr, nullptr);
        // The group's stop stops its player just before it goes on to its members.
        static std::atomic<ZVPlayHandle> group_play;
        static std::atomic<bool> group_stopping;
        group_play = grp->play_handle();
        group_stopping = false;
        calls().ZVPlayStopPlay = [](ZVPlayHandle h) {
            if (h && h == group_play)
                group_stopping = true;
            return 0;
        };
        // 303 "start open stream": the callback runs under the member's lock.
        std::thread status([a] { remote_playback::on_net_status(303, a); });
        {
            std::unique_lock<std::mutex> lock(gt.mutex);
            ASSERT_TRUE(testsupport::wait_until(
                gt.cv, lock, [&] { return gt.inside; }, std::chrono::seconds(10)));
        }
        std::thread member_stop([a] { EXPECT_EQ(zv_stop_playback(a), 0); });
        std::thread group_stop([grp] { EXPECT_EQ(zv_stop_playback(grp), 0); });
        // Both stops are on their way to the member's lock: the device's holds the member
        // for its mark, the group's has come to its members.
        const auto both_under_way = [a] {
            std::lock_guard<std::mutex> members(zvwrapper::member_device_lock());
            return zvwrapper::member_held(a) && group_stopping;
        };
        EXPECT_TRUE(testsupport::wait_until(both_under_way, std::chrono::seconds(10)));
        {
            std::lock_guard<std::mutex> lock(gt.mutex);
            gt.open = true;
        }
        gt.cv.notify_all();
        status.join();
        member_stop.join();
        group_stop.join();
        // The logout stops whatever the device still keeps: nothing freed may be there.
        EXPECT_EQ(zv_device_logout(dev_), 0);
        {
            std::lock_guard<std::mutex> l(g->task_lock);
            EXPECT_TRUE(g->live_tasks.empty());
        }
        login(0, false);
    }
}

} // namespace
