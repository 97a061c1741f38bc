// Logins against real peers: the Python fake ZV device over the media port (device
// information, channel status and all-status replies, pushed reports, a dropped link)
// and the Python HTTP-API device over HTTP and HTTPS (device and channel information,
// event checks).
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include "../../zvnet/tests/net_fake_device.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Everything the caller's callbacks saw, in order: statuses as "status:<text>".
struct caller {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, Json::Value>> ev;

    static void on_status(const char *json, void *user) {
        Json::Value v;
        EXPECT_TRUE(zvwrapper::parse_json_text(json, v)) << json;
        static_cast<caller *>(user)->add("status:" + v["status"].asString(), v);
    }
    static void on_alarm(const char *type, const char *json, void *user) {
        Json::Value v;
        if (!zvwrapper::parse_json_text(json, v))
            v = json;
        static_cast<caller *>(user)->add(type, v);
    }
    void add(std::string name, Json::Value v) {
        std::lock_guard<std::mutex> l(m);
        ev.emplace_back(std::move(name), std::move(v));
        cv.notify_all();
    }
    // The index of the first event of that name from `from` on, waiting for it; -1 when none came.
    int wait(const std::string &name, size_t from = 0, std::chrono::seconds limit = 20s) {
        std::unique_lock<std::mutex> l(m);
        int at = -1;
        testsupport::wait_until(
            cv, l,
            [&] {
                for (size_t i = from; i < ev.size(); ++i)
                    if (ev[i].first == name) {
                        at = int(i);
                        return true;
                    }
                return false;
            },
            limit);
        return at;
    }
    Json::Value at(int i) {
        std::lock_guard<std::mutex> l(m);
        return ev[size_t(i)].second;
    }
    size_t size() {
        std::lock_guard<std::mutex> l(m);
        return ev.size();
    }
    std::string names() {
        std::lock_guard<std::mutex> l(m);
        std::string s;
        for (auto &e : ev)
            s += e.first + " ";
        return s;
    }
};

class WrapperLogin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK); }
    void SetUp() override { dev_ = zv_create_device(); }
    void TearDown() override { zv_destroy_device(dev_); }

    int login(const std::string &json) {
        return zv_device_login(dev_, json.c_str(), &caller::on_status, &caller::on_alarm, &seen_);
    }
    static std::string media_login(int port, const char *password = "secret") {
        return R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(port) +
               R"(, "user": "admin", "password": ")" + password + R"(", "protocol": "media"})";
    }
    void push(uint32_t main, uint32_t sub) {
        zv_simple_command_param cmd{main, sub, 0, 0, {}};
        EXPECT_EQ(zv_send_simple_command(dev_, &cmd), 0);
    }
    void *dev_ = nullptr;
    caller seen_;
};

TEST_F(WrapperLogin, MediaLoginReportsTheChannelsAndTheLoginData) {
    zvtest::FakeDevice fake({"--srp", "4", "--dev-type", "6", "--channels", "4", "--analog", "2"});
    ASSERT_TRUE(fake.ok());
    ASSERT_EQ(login(media_login(fake.port())), 0);
    const int success = seen_.wait("status:success");
    ASSERT_GE(success, 0) << seen_.names();
    // The status waited for the channel status reply, and leads its reports.
    const int channels = seen_.wait("MsgRemoteCHStatusReq");
    const int online = seen_.wait("ZVSDKChannelStatus");
    ASSERT_GT(channels, success);
    ASSERT_GT(online, channels);
    const Json::Value list = seen_.at(channels);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2]["CurChnName"], "cam2");
    EXPECT_EQ(list[2]["CurChnState"], 2);
    const Json::Value on = seen_.at(online);
    ASSERT_EQ(on.size(), 4u);
    EXPECT_TRUE(on[0]["online"].asBool());
    EXPECT_FALSE(on[1]["online"].asBool());
    EXPECT_GE(seen_.wait("MsgDevAllStatusReq"), 0) << seen_.names();

    EXPECT_EQ(zv_get_device_type(dev_), 6);
    EXPECT_EQ(zv_get_channel_number(dev_), 4);
    EXPECT_EQ(zv_get_analogy_channel_number(dev_), 2);
    char text[16384];
    ASSERT_EQ(zv_get_login_rsp(dev_, text, sizeof text), 0);
    Json::Value rsp;
    ASSERT_TRUE(zvwrapper::parse_json_text(text, rsp));
    EXPECT_EQ(rsp["DevVer"], "V9.1.0");
    EXPECT_EQ(rsp["UiType"], 50);
    EXPECT_TRUE(rsp["UI52Type"].asBool());
    EXPECT_EQ(rsp["p2pId"], "ZV1234ABCD");
    EXPECT_EQ(rsp["DeviceType"], "NVR-16");
    EXPECT_EQ(rsp["SerialNumber"].asString(), std::string(96, 'S')); // its field has no NUL
    EXPECT_FALSE(rsp.isMember("http_api_version"));

    // A video loss is reported, and the all-status report is asked for again.
    const size_t mark = seen_.size();
    push(1207, 189);
    const int loss = seen_.wait("MsgVLossAlarm", mark);
    ASSERT_GE(loss, 0) << seen_.names();
    EXPECT_EQ(seen_.at(loss)[0]["ch"], 0);
    EXPECT_EQ(seen_.at(loss)[0]["state"], 1);
    const int gone = seen_.wait("ZVSDKChannelStatus", size_t(loss));
    ASSERT_GT(gone, loss);
    EXPECT_FALSE(seen_.at(gone)[0]["online"].asBool());
    EXPECT_GT(seen_.wait("MsgDevAllStatusReq", size_t(loss)), loss);
    // The device's JSON report comes through as it is.
    push(1207, 287);
    const int text_report = seen_.wait("MsgAlarmJsonInfo", mark);
    ASSERT_GE(text_report, 0);
    EXPECT_EQ(seen_.at(text_report)["alarm"], "json");

    EXPECT_EQ(zv_device_logout(dev_), 0);
    const size_t after = seen_.size();
    // Nothing may come after the logout returned: the window is the check.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen_.size(), after);
}

TEST_F(WrapperLogin, MediaAlarmsKeepTheAlarmStatusTable) {
    // Device type 4 reports "success" at once; bit 18 of "PageControl" books the all-status.
    zvtest::FakeDevice fake({"--srp", "4", "--dev-type", "4", "--channels", "3", "--page-control", "262144"});
    ASSERT_TRUE(fake.ok());
    ASSERT_EQ(login(media_login(fake.port())), 0);
    const int success = seen_.wait("status:success");
    ASSERT_GE(success, 0) << seen_.names();
    const int online = seen_.wait("ZVSDKChannelStatus");
    ASSERT_GT(online, success);
    EXPECT_EQ(seen_.at(online).size(), 3u);
    EXPECT_GT(seen_.wait("ZVSDKChannelStatusEx"), online);
    // The all-status reply: motion on channel 0, recording on channel 2, a bad disk.
    const int all = seen_.wait("MsgDevAllStatusReq");
    ASSERT_GE(all, 0) << seen_.names();
    const int change = seen_.wait("ZVSDKAlarmStatus", size_t(all));
    ASSERT_GT(change, all);
    Json::Value first = seen_.at(change);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]["hdd"], 2);
    EXPECT_EQ(first[0]["motion"], 1);
    EXPECT_EQ(first[2]["record"], 2);
    EXPECT_EQ(first[1]["motion"], 0); // the first report after a login carries every key
    const int ex = seen_.wait("ZVSDKAlarmStatusEx", size_t(change));
    ASSERT_GT(ex, change);
    EXPECT_EQ(seen_.at(ex)["alarm_list"], first);

    // A motion alarm on channel 1 changes that slot only.
    const size_t mark = seen_.size();
    push(1207, 191);
    const int motion = seen_.wait("MsgMotionAlarm", mark);
    ASSERT_GE(motion, 0) << seen_.names();
    EXPECT_EQ(seen_.at(motion)["Channel"].asUInt(), 2u);
    EXPECT_EQ(seen_.at(motion)["Status"], 1);
    const int moved = seen_.wait("ZVSDKAlarmStatus", size_t(motion));
    ASSERT_GT(moved, motion);
    Json::Value second = seen_.at(moved);
    EXPECT_TRUE(second[0].isNull());
    Json::Value motion_on;
    motion_on["motion"] = 1;
    EXPECT_EQ(second[1], motion_on);
    EXPECT_TRUE(second[2].isNull());
}

TEST_F(WrapperLogin, WrongPasswordAndADroppedLinkReachTheCaller) {
    zvtest::FakeDevice fake({"--srp", "4", "--dev-type", "4", "--channels", "1"});
    ASSERT_TRUE(fake.ok());
    ASSERT_EQ(login(media_login(fake.port(), "wrong")), 0);
    EXPECT_GE(seen_.wait("status:user or password error"), 0) << seen_.names();
    EXPECT_EQ(zv_device_logout(dev_), 0);

    ASSERT_EQ(login(media_login(fake.port())), 0);
    const int first = seen_.wait("status:success");
    ASSERT_GE(first, 0) << seen_.names();
    push(1204, 0); // the device drops the link
    const int closed = seen_.wait("status:close", size_t(first));
    ASSERT_GT(closed, first) << seen_.names();
    EXPECT_GT(seen_.wait("status:success", size_t(closed), 30s), closed) << seen_.names();
}

// The device's own callbacks, on ZVNet's I/O thread in the middle of handing over a
// reply's reports, call its destroy, logout or login. The destroy would free the device
// under the code that called back: refused, and the device goes on. A logout or a login
// there works, and nothing of the login it ended reaches the caller once it returned.
TEST_F(WrapperLogin, ItsOwnCallbacksDestroyIsRefusedAndItsLogoutThereEndsItsReports) {
    struct row {
        const char *name;
        std::function<int(void *device, int port)> call;
        int answer;
    };
    const std::vector<row> rows = {
        {"zv_destroy_device", [](void *d, int) { return zv_destroy_device(d); }, ZV_FAIL},
        {"zv_device_logout", [](void *d, int) { return zv_device_logout(d); }, ZV_OK},
        {"zv_device_login",
         [](void *d, int port) {
             // A login of its own callbacks: what still came to the first ones would be late.
             return zv_device_login(d, media_login(port).c_str(), nullptr, nullptr, nullptr);
         },
         ZV_OK},
    };
    struct inside_caller {
        std::function<int()> call;
        bool on_status = false; // else on the first report
        std::mutex m;
        std::condition_variable cv;
        int answer = 1000;
        bool returned = false; // under m
        int late = 0;          // under m: callbacks after the call returned 0
        int after = 0;         // under m: callbacks after the call returned
        void hit(bool status, const char *json) {
            {
                std::lock_guard<std::mutex> l(m);
                if (returned) {
                    ++after;
                    late += answer == ZV_OK ? 1 : 0;
                    cv.notify_all();
                    return;
                }
                if (on_status != status || (status && !std::strstr(json, "\"success\"")))
                    return;
            }
            const int rc = call();
            std::lock_guard<std::mutex> l(m);
            answer = rc;
            returned = true;
            cv.notify_all();
        }
    };
    for (const bool on_status : {true, false}) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.name) +
                         (on_status ? " from the login status" : " from the first report"));
            // The success waits for the channel status reply, and its reports follow it.
            zvtest::FakeDevice fake({"--srp", "4", "--dev-type", "6", "--channels", "4"});
            ASSERT_TRUE(fake.ok());
            void *dev = zv_create_device();
            inside_caller c;
            c.on_status = on_status;
            c.call = [&] { return r.call(dev, fake.port()); };
            ASSERT_EQ(zv_device_login(
                          dev, media_login(fake.port()).c_str(),
                          [](const char *json, void *u) { static_cast<inside_caller *>(u)->hit(true, json); },
                          [](const char *, const char *json, void *u) {
                              static_cast<inside_caller *>(u)->hit(false, json);
                          },
                          &c),
                      0);
            {
                std::unique_lock<std::mutex> l(c.m);
                ASSERT_TRUE(testsupport::wait_until(
                    c.cv, l, [&] { return c.returned; }, 20s));
                EXPECT_EQ(c.answer, r.answer);
                if (r.answer == ZV_FAIL && c.answer == ZV_OK)
                    continue; // gone: nothing of it may be touched any more
                if (c.answer == ZV_FAIL) {
                    // Still logged in: its reports go on.
                    l.unlock();
                    zv_simple_command_param cmd{1207, 189, 0, 0, {}};
                    EXPECT_EQ(zv_send_simple_command(dev, &cmd), 0);
                    l.lock();
                    EXPECT_TRUE(testsupport::wait_until(
                        c.cv, l, [&] { return c.after > 0; }, 20s));
                }
            }
            // The same device answers the rest of its calls. The stop of this connection
            // waits for ZVNet's I/O thread, which then has handed over the whole reply.
            EXPECT_EQ(zv_device_login(dev, media_login(fake.port()).c_str(), nullptr, nullptr, nullptr),
                      ZV_OK);
            EXPECT_EQ(zv_device_logout(dev), ZV_OK);
            EXPECT_EQ(zv_destroy_device(dev), ZV_OK);
            std::lock_guard<std::mutex> l(c.m);
            EXPECT_EQ(c.late, 0) << "reports of the ended login reached the caller after the call returned";
        }
    }
}

struct http_case {
    const char *name;
    bool https;
};

class WrapperHttpLogin : public WrapperLogin, public ::testing::WithParamInterface<http_case> {};

TEST_P(WrapperHttpLogin, LoginCarriesTheInfoAndEventChecksTheAlarms) {
    std::vector<std::string> args{"--announce", "--channels", "3", "--dev-class", "3", "--alarms"};
    std::string dir;
    if (GetParam().https) {
        dir = wrapper_test::temp_dir("tls");
        ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/k.pem -out " +
                               dir + "/c.pem -days 2 -subj /CN=127.0.0.1 2>/dev/null")
                                  .c_str()),
                  0);
        args.insert(args.end(), {"--cert", dir + "/c.pem", "--key", dir + "/k.pem"});
    }
    zvtest::FakeDevice dev(args, "fake/conn_http_device.py");
    ASSERT_TRUE(dev.ok());
    const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(dev.port()) +
                             R"(, "user": "admin", "password": "pw", "real_protocol": ")" +
                             (GetParam().https ? "https" : "http") + "\"}";
    ASSERT_EQ(login(json), 0);
    const int success = seen_.wait("status:success");
    ASSERT_GE(success, 0) << seen_.names();
    const Json::Value status = seen_.at(success);
    ASSERT_TRUE(status.isMember("info")) << zvwrapper::write_json(status);
    EXPECT_EQ(status["info"]["is_https"], GetParam().https ? 1 : 0);
    EXPECT_NE(status["info"]["device_info"].asString().find("TalkHalf"), std::string::npos);
    EXPECT_NE(status["info"]["channel_info"].asString().find("cam2"), std::string::npos);
    const int table = seen_.wait("ZVSDKChannelStatusEx");
    ASSERT_GT(table, success);
    const Json::Value codes = seen_.at(table);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0]["online"], 1);
    EXPECT_EQ(codes[1]["online"], 0);

    // The event check: cam1 comes online and records motion; the disk is missing.
    const int back = seen_.wait("ZVSDKChannelStatusEx", size_t(table) + 1);
    ASSERT_GT(back, table) << seen_.names();
    EXPECT_EQ(seen_.at(back)[1]["online"], 1);
    const int alarms = seen_.wait("ZVSDKAlarmStatus", size_t(table));
    ASSERT_GE(alarms, 0) << seen_.names();
    const Json::Value first = seen_.at(alarms);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1]["motion"], 2);
    EXPECT_EQ(first[1]["record"], 2);
    EXPECT_EQ(first[0]["hdd"], 2);
    EXPECT_EQ(first[0]["io"], 0); // "nobody" names no channel
    // The same event check again changes nothing: an array of nulls.
    const int again = seen_.wait("ZVSDKAlarmStatus", size_t(alarms) + 1);
    ASSERT_GT(again, alarms);
    for (const Json::Value &e : seen_.at(again))
        EXPECT_TRUE(e.isNull());
    EXPECT_EQ(zv_device_logout(dev_), 0);
    if (!dir.empty())
        std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Protocols, WrapperHttpLogin,
                         ::testing::Values(http_case{"http", false}, http_case{"https", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
