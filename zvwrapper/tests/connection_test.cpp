// The device connection against a recording ZVNet: the connection record of the login
// JSON, the status entry with its pending queue and fetch, the login response, the
// report decoding and the HTTP event checks, driven through ZVNet's entries.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "device/wrapper_device.h"
#include "wrapper_test_support.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace wrapper_test;
using zvwrapper::device_connection;

// The replaced ZVNet entries ignore the handle they get, so this value is not dereferenced here.
// It only has to differ from null, which the wrapper takes as a failed start.
ZVNetConnection *const kHandle = reinterpret_cast<ZVNetConnection *>(0x5a5a0);

// Both sides of the recording ZVNet: dev_info, http and dev_info_ok are what it answers with, the
// other members are what the wrapper handed to it. The texts are copied into strings because the
// pointers in param belong to the login call that passed them. commands grows over several logins
// until a test clears it.
struct net_state {
    std::array<uint8_t, 1232> dev_info{};
    ZVNetHttpDevInfo http{};
    bool dev_info_ok = true;
    ZVNetConnectionParamV1 param{};
    std::string address, terminal, id_server;
    std::vector<int> commands;
};
// Global because the replaced entries are lambdas without captures and have no other way to reach
// a test's state. SetUp assigns a fresh one, so no test sees the record or commands of the one
// before.
net_state g_net;

// What the caller received, statuses as "status:<text>".
struct received {
    // Statuses and reports share one list in order of arrival, so a test can check that a status
    // came before a report and not only that both came.
    std::vector<std::pair<std::string, Json::Value>> ev;
    static void on_status(const char *json, void *user) {
        Json::Value v;
        zvwrapper::parse_json_text(json, v);
        static_cast<received *>(user)->ev.emplace_back("status:" + v["status"].asString(), v);
    }
    // Text that does not parse as JSON is kept as a plain string value, so an entry is added
    // either way and a report cannot go missing from the list.
    static void on_alarm(const char *type, const char *json, void *user) {
        Json::Value v;
        if (!zvwrapper::parse_json_text(json, v))
            v = json;
        static_cast<received *>(user)->ev.emplace_back(type, v);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (auto &e : ev)
            n.push_back(e.first);
        return n;
    }
    // Searches from the newest entry back. When no entry has the name the result is a null value,
    // whose size is 0, so a size check on a missing report fails instead of throwing.
    Json::Value last(const std::string &name) const {
        for (auto it = ev.rbegin(); it != ev.rend(); ++it)
            if (it->first == name)
                return it->second;
        return Json::Value();
    }
};

// Logs one device in against replaced ZVNet entries. The start entry captures the callbacks the
// wrapper registers, and status() and message() then call them directly on the test's thread, so
// their effects can be checked as soon as they return.
class Connection : public recorded_libraries {
protected:
    void SetUp() override {
        recorded_libraries::SetUp();
        g_net = net_state{};
        auto &c = zvwrapper::calls();
        // Copies the whole record, callbacks and user data included, since that copy is how the
        // tests get back into the wrapper. An absent text is stored as "(null)" to tell it from an
        // empty one.
        c.ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *p) {
            g_net.param = *p;
            g_net.address = p->base.address ? p->base.address : "(null)";
            g_net.terminal = p->remote_terminal_info ? p->remote_terminal_info : "(null)";
            g_net.id_server = p->id_server_addr ? p->id_server_addr : "(null)";
            return kHandle;
        };
        // Sets the caller's pointer to null and leaves a note, from which a test counts the stops.
        c.ZVNetConnectionStop = [](ZVNetConnection **h) {
            note("ZVNetConnectionStop", nullptr, 0);
            *h = nullptr;
        };
        // Answers with whatever dev_info holds at the time of the call, so a test fills it before
        // the login. The requested size must not be above the array's 1232 bytes, as nothing here
        // limits the copy.
        c.ZVNetGetDevInfo = [](ZVNetConnection *, void *out, int size) {
            std::memcpy(out, g_net.dev_info.data(), size_t(size));
            return g_net.dev_info_ok ? 1 : 0;
        };
        c.ZVNetGetHttpDevInfo = [](ZVNetConnection *, ZVNetHttpDevInfo *out, int) {
            *out = g_net.http;
            return 1;
        };
        // Keeps the command number, the 32-bit word at byte 4 of the 24-byte record. The order is
        // kept too, because tests compare the whole sequence.
        c.ZVNetSimpleCmd = [](ZVNetConnection *, void *record) {
            g_net.commands.push_back(rd<int32_t>(std::string(static_cast<char *>(record), 24), 4));
        };
        c.ZVNetResetConnection = [](ZVNetConnection *) { note("ZVNetResetConnection", nullptr, 0); };
        // Query and set note records of different sizes, 296 and 288 bytes, and return different
        // ids, 77 and 78, so a test can tell which of the two entries a call reached.
        c.ZVNetAsyncStartQueryParamJson = [](ZVNetConnection *, void *rec) {
            note("query", rec, 296);
            return 77;
        };
        c.ZVNetAsyncStartSetParamJson = [](ZVNetConnection *, void *rec) {
            note("set", rec, 288);
            return 78;
        };
        c.ZVNetAsyncStopQueryParamJson = [](ZVNetConnection *, int id) { note("stop", nullptr, 0, {id}); };
        dev_ = zv_create_device();
    }
    // The device goes first, while the replaced entries are still set, so that a connection it
    // stops on the way ends in the recording entry above.
    void TearDown() override {
        zv_destroy_device(dev_);
        recorded_libraries::TearDown();
    }
    // The public handle is an untyped pointer. This cast, valid only for a handle from
    // zv_create_device, gives the tests the connection's internal tables, which the C interface
    // does not show.
    device_connection &conn() { return static_cast<zvwrapper::wrapper_device *>(dev_)->connection(); }
    int login(const std::string &json = R"({"ip or id": "10.0.0.9", "port": 9000, "protocol": "media"})") {
        return zv_device_login(dev_, json.c_str(), &received::on_status, &received::on_alarm, &got_);
    }
    // Changes only these bytes of the record. Other fields a test has set stay, and the bit in
    // byte 247 is not cleared by a later call without alarm_chns; assigning a new net_state resets
    // them all.
    void set_device(uint8_t type, uint8_t channels, bool alarm_chns = false) {
        g_net.dev_info[5] = type;
        g_net.dev_info[166] = channels;
        if (alarm_chns)
            g_net.dev_info[247] |= 4;
    }
    // Needs an earlier login: before one, the captured callback is null. The user data goes back
    // exactly as the wrapper registered it.
    void status(int code, const void *info = nullptr) {
        g_net.param.status_ex_cb(code, info, g_net.param.base.user_data);
    }
    // The length is the string's own size, so zero bytes inside a binary record are counted and
    // not taken as its end.
    void message(unsigned short type, const std::string &data) {
        g_net.param.base.message_cb(type, data.data(), int(data.size()), g_net.param.base.user_data);
    }
    // Builds a zero-filled record and puts 32-bit words at byte offsets, in the machine's byte
    // order. {{0, 2}, {4, 1}} sets the first two words. Nothing checks the offsets: each plus 4
    // must stay within size.
    static std::string record(size_t size, std::initializer_list<std::pair<size_t, uint32_t>> words) {
        std::string r(size, '\0');
        for (auto &w : words)
            std::memcpy(&r[w.first], &w.second, 4);
        return r;
    }
    void *dev_ = nullptr;
    received got_;
};

TEST_F(Connection, LoginJsonFillsTheConnectionRecord) {
    // The mask has media as 1, http as 2 and https as 4, so "https http" gives 6 and "auto" gives
    // 7. Where both protocol keys are present "real_protocol" decides. A "port" that is present,
    // even as 0, wins over "media port".
    struct Case {
        const char *json;
        uint8_t bits, real;
        int port;
    } cases[] = {
        {R"({"protocol": "media"})", 1, 0, 0},
        {R"({"protocol": "http"})", 2, 0, 0},
        {R"({"protocol": "https"})", 4, 0, 0},
        {R"({"protocol": "https http"})", 6, 0, 0},
        {R"({"protocol": "media,http"})", 3, 0, 0},
        {R"({"protocol": "auto", "real_protocol": "x"})", 0, 1, 0},
        {R"({"real_protocol": "auto"})", 7, 0, 0},
        {R"({"real_protocol": "http", "protocol": "media"})", 2, 1, 0},
        {R"({"enable_http_check": false})", 1, 0, 0},
        {R"({"enable_http_check": true})", 7, 0, 0},
        {R"({})", 0, 0, 0},
        {R"({"port": 0, "media port": 9000})", 0, 0, 0},
        {R"({"media port": 9000})", 0, 0, 9000},
    };
    // The cases share one device, so they also show that a login keeps nothing of the last one: {}
    // must give a mask of 0 right after a case that gave 7.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        ASSERT_EQ(login(c.json), 0);
        EXPECT_EQ(g_net.param.protocol, c.bits);
        EXPECT_EQ(g_net.param.has_real_protocol, c.real);
        EXPECT_EQ(g_net.param.base.port, c.port);
        EXPECT_EQ(g_net.terminal, "windows");
        EXPECT_EQ(g_net.id_server, "(null)");
        EXPECT_EQ(g_net.param.base.auto_reconnect, 1);
        EXPECT_EQ(g_net.param.base.reserved72, 1);
        // Statuses arrive through the extended callback alone, so the plain one stays null. The
        // user data is the connection object itself, not the device handle or the caller's
        // pointer.
        EXPECT_EQ(g_net.param.base.status_cb, nullptr);
        EXPECT_EQ(g_net.param.base.user_data, &conn());
    }
    ASSERT_EQ(login(R"({"ip or id": "AB12", "p2p type": "TUTK", "ddns id server addr": "ids.example",
                       "remote_terminal_info": "probe", "enable_new_cgi_check": true})"),
              0);
    EXPECT_EQ(g_net.param.p2p_type, 0); // letter case counts
    EXPECT_EQ(g_net.address, "AB12");
    EXPECT_EQ(g_net.id_server, "ids.example");
    EXPECT_EQ(g_net.terminal, "probe");
    EXPECT_EQ(g_net.param.enable_new_cgi_check, 1);
    ASSERT_EQ(login(R"({"p2p type": "tutk"})"), 0);
    EXPECT_EQ(g_net.param.p2p_type, 2);
    // Every new login stopped the connection before it.
    EXPECT_EQ(named("ZVNetConnectionStop").size(), std::size(cases) + 1);
}

TEST_F(Connection, LoginFailuresAndForwardedCalls) {
    EXPECT_EQ(zv_device_login(nullptr, "{}", nullptr, nullptr, nullptr), ZV_NULL_DEVICE);
    EXPECT_EQ(zv_device_login_ex(nullptr), ZV_NULL_DEVICE);
    zv_login_param empty{};
    // A zeroed parameter has a null device, so it gets the same answer as a null parameter.
    EXPECT_EQ(zv_device_login_ex(&empty), ZV_NULL_DEVICE);
    EXPECT_EQ(login("{not json"), ZV_PARSE_JSON_ERROR);
    // This text is valid JSON, but a value of the wrong type gets the parse error too and is not
    // replaced by a default port.
    EXPECT_EQ(login(R"({"port": "nine"})"), ZV_PARSE_JSON_ERROR);
    // Never logged in: reset does nothing, async requests have no connection.
    EXPECT_EQ(zv_reset_connection(dev_), 0);
    EXPECT_TRUE(named("ZVNetResetConnection").empty());
    zv_async_json_param a{};
    // Without a connection the returned id is 0, so 0 cannot name a request. That is why stopping
    // id 0 gives ZV_NULL_SESSION, before and after a login, while stopping 5 without a connection
    // gives ZV_FAIL.
    EXPECT_EQ(zv_start_async_query_json(dev_, &a), 0);
    EXPECT_EQ(zv_stop_async_json(dev_, 5), ZV_FAIL);
    EXPECT_EQ(zv_stop_async_json(dev_, 0), ZV_NULL_SESSION);

    ASSERT_EQ(login(), 0);
    EXPECT_EQ(zv_reset_connection(dev_), 0);
    EXPECT_EQ(named("ZVNetResetConnection").size(), 1u);
    a.code = 1500;
    a.json = "{}";
    a.length = 2;
    a.flag = 1;
    EXPECT_EQ(zv_start_async_query_json(dev_, &a), 77);
    EXPECT_EQ(zv_start_async_set_json(dev_, &a), 78);
    const std::string q = named("query").at(0).record;
    // The first 48 bytes of ZVNet's record are the caller's structure byte for byte, the json
    // pointer included. The other 248 must be zero, so no leftover memory goes out in them.
    EXPECT_EQ(q.substr(0, 48), std::string(reinterpret_cast<const char *>(&a), 48));
    EXPECT_EQ(q.substr(48), std::string(296 - 48, '\0'));
    EXPECT_EQ(zv_stop_async_json(dev_, 77), 0);
    EXPECT_EQ(named("stop").at(0).args, std::vector<long long>{77});
    EXPECT_EQ(zv_stop_async_json(dev_, 0), ZV_NULL_SESSION);

    zvwrapper::calls().ZVNetConnectionStartV1 = [](const ZVNetConnectionParamV1 *) -> ZVNetConnection * {
        return nullptr;
    };
    // The device had a working connection until this login. A failed start must leave no handle at
    // all, neither the old one nor a half-made one.
    EXPECT_EQ(login(), ZV_FAIL);
    EXPECT_EQ(conn().net_handle(), nullptr);
}

// ZVNet copies as many bytes of the text as the length says: a negative length, or one
// that runs past the text and its terminator, is refused (-14) before anything is sent,
// whether logged in or not; lengths inside the text go to ZVNet unchanged.
TEST_F(Connection, AsyncJsonLengthsOutsideTheTextAreRefused) {
    zvwrapper::set_log_callback(on_log);
    // 7 characters, a terminator and 40 more bytes, 48 in all. The bytes past the terminator
    // belong to the string, so a length of 9 or 48 could be copied without a crash here, and only
    // the wrapper's own check can refuse it.
    const std::string text = std::string("{\"a\":1}") + '\0' + std::string(40, 'X');
    struct Case {
        const char *json;
        int32_t length;
        bool refused;
    } cases[] = {
        {text.c_str(), 7, false}, // the text
        {text.c_str(), 8, false}, // with its terminator
        {text.c_str(), 2, false}, // a prefix
        {text.c_str(), 0, false}, // nothing
        {nullptr, 0, false},      // no text, nothing to copy
        {text.c_str(), 9, true},  // one byte past the terminator
        {text.c_str(), int32_t(text.size()), true},
        {text.c_str(), -1, true},
        {text.c_str(), INT32_MIN, true},
        {nullptr, 4, true},
    };
    for (bool logged_in : {false, true}) {
        if (logged_in) {
            ASSERT_EQ(login(), 0);
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.length) + (logged_in ? " logged in" : ""));
            // Notes and log lines are emptied for each case, so the counts below belong to this
            // case's two calls.
            recorded().clear();
            take_messages();
            zv_async_json_param a{};
            a.code = 1500;
            a.json = c.json;
            a.length = c.length;
            const int query = zv_start_async_query_json(dev_, &a);
            const int set = zv_start_async_set_json(dev_, &a);
            if (c.refused) {
                EXPECT_EQ(query, ZV_BAD_ARGUMENT);
                EXPECT_EQ(set, ZV_BAD_ARGUMENT);
                EXPECT_TRUE(named("query").empty() && named("set").empty()) << "nothing handed to ZVNet";
                const auto lines = take_messages();
                // One line from the query and one from the set. The query ran first, so its line
                // is the first.
                ASSERT_EQ(lines.size(), 2u);
                EXPECT_NE(lines[0].find("call <zv_start_async_query_json> error:bad json length"),
                          std::string::npos)
                    << lines[0];
            } else {
                // An accepted length without a connection gives id 0 and sends nothing, which
                // keeps it apart from ZV_BAD_ARGUMENT for a refused one.
                EXPECT_EQ(query, logged_in ? 77 : 0);
                EXPECT_EQ(set, logged_in ? 78 : 0);
                EXPECT_EQ(named("query").size(), logged_in ? 1u : 0u);
            }
        }
    }
}

TEST_F(Connection, StatusTextsAndTheirQueue) {
    set_device(5, 2);
    ASSERT_EQ(login(), 0);
    // A null text stands for a code that must reach the caller as no status at all. Codes 103 and
    // 104 share one text, so the caller cannot tell them apart by it.
    struct Case {
        int code;
        const char *text;
    } cases[] = {{0, "connecting"},
                 {3, "close"},
                 {103, "user or password error"},
                 {104, "user or password error"},
                 {112, "force close brower"},
                 {163, "device reboot"},
                 {105, nullptr},
                 {170, nullptr}};
    for (const Case &c : cases) {
        got_.ev.clear();
        status(c.code);
        if (c.text)
            EXPECT_EQ(got_.names(), std::vector<std::string>{std::string("status:") + c.text}) << c.code;
        else
            EXPECT_TRUE(got_.ev.empty()) << c.code;
    }
    // P2P states carry their identifiers only when one is set.
    uint8_t info[16] = {};
    // The list is emptied once here, so the indexes below count on over the three statuses. The
    // first has all bytes zero and must lack "vid"; in the second, byte 10 alone is set and comes
    // back as "pid" 7.
    got_.ev.clear();
    status(121, info);
    EXPECT_FALSE(got_.ev.at(0).second.isMember("vid"));
    info[10] = 7;
    status(121, info);
    EXPECT_EQ(got_.ev.at(1).second["pid"], 7);
    // How the info pointer is read depends on the code: a binary record for 121, a zero-terminated
    // text for 158.
    status(158, "body text");
    EXPECT_EQ(got_.ev.at(2).second["http_body"], "body text");
}

// For type 3 a connected status is held back until the reply to command 611 has filled the channel
// table. A later status queues behind it, so the caller does not see them out of order.
TEST_F(Connection, RecorderWaitsForItsChannelStatusReply) {
    set_device(3, 2);
    ASSERT_EQ(login(), 0);
    status(101);
    EXPECT_EQ(g_net.commands, (std::vector<int>{611, 610}));
    EXPECT_TRUE(got_.ev.empty()) << "success waits for the channel status";
    status(102);
    EXPECT_EQ(conn().pending_statuses(), 2u);
    // A reply shorter than two records, record size 312: the second slot stays zero.
    std::string reply(312 + 100, '\0');
    const uint32_t rs = 312;
    std::memcpy(&reply[0], &rs, 4);
    // Slots are 312 bytes each, and the online state is at byte 36 of a slot, where 2 reads as
    // online. The reply has 412 bytes and a second whole slot would need 624, so channel 1 reports
    // offline.
    reply[8 + 28] = 2;
    message(611, reply);
    ASSERT_GE(got_.ev.size(), 4u);
    // The queued statuses go out first, in the order they came, and then the reply that released
    // them is reported.
    EXPECT_EQ(got_.names()[0], "status:success");
    EXPECT_EQ(got_.names()[1], "status:user logined");
    EXPECT_EQ(got_.names()[2], "MsgRemoteCHStatusReq");
    const Json::Value on = got_.last("ZVSDKChannelStatus");
    ASSERT_EQ(on.size(), 2u);
    EXPECT_TRUE(on[0]["online"].asBool());
    EXPECT_FALSE(on[1]["online"].asBool());
    EXPECT_EQ(conn().pending_statuses(), 0u);
    // A reply of record size 0 reads nothing.
    message(611, std::string(8, '\0'));
    uint8_t slot[312];
    conn().channel_status(0, slot);
    // Channel 0 had a 2 at this byte from the reply before. The 0 shows that the new reply emptied
    // the slot instead of leaving old data in it.
    EXPECT_EQ(slot[8 + 28], 0);
    // Close drops what waits.
    status(101);
    status(2);
    EXPECT_EQ(conn().pending_statuses(), 0u);
}

TEST_F(Connection, CameraTypeGetsSuccessAtOnceAndEveryChannelOnline) {
    set_device(4, 3);
    g_net.dev_info[230] = 0x40;
    ASSERT_EQ(login(), 0);
    status(101);
    // Command 611 is not sent for type 4, so there is no reply to wait for and "success" can go
    // out within the status call.
    EXPECT_EQ(g_net.commands, (std::vector<int>{610, 612, 613}));
    EXPECT_EQ(got_.names(),
              (std::vector<std::string>{"status:success", "ZVSDKChannelStatus", "ZVSDKChannelStatusEx"}));
    EXPECT_EQ(got_.last("ZVSDKChannelStatusEx").size(), 3u);
    // Without automatic requests nothing is asked, also of a recorder.
    g_net.commands.clear();
    set_device(3, 3);
    // With automatic requests off, 611 is not sent to the recorder either. Holding "success" back
    // for its reply would hold it for ever, so it must come at once.
    ASSERT_EQ(login(R"({"ip or id": "10.0.0.9", "disable auto send msg": true})"), 0);
    got_.ev.clear();
    status(101);
    EXPECT_TRUE(g_net.commands.empty());
    EXPECT_EQ(got_.names().at(0), "status:success");
}

// Without an alarm callback no reply is decoded: "success" comes at once, whatever the type.
TEST_F(Connection, LoginWithoutAnAlarmCallbackSucceedsForEveryDeviceType) {
    for (uint8_t type : {3, 4, 5, 6}) {
        SCOPED_TRACE(int(type));
        set_device(type, 2);
        g_net.commands.clear();
        got_.ev.clear();
        ASSERT_EQ(zv_device_login(dev_, R"({"ip or id": "10.0.0.9", "port": 9000, "protocol": "media"})",
                                  &received::on_status, nullptr, &got_),
                  0);
        status(101);
        EXPECT_EQ(got_.names(), std::vector<std::string>{"status:success"});
        if (type == 3 || type == 6) {
            EXPECT_EQ(g_net.commands, (std::vector<int>{611, 610})) << "the device is still asked";
        }
        // A reply that still arrives finds no queued status, so it must not bring a second
        // "success".
        message(611, std::string(8, '\0'));
        EXPECT_EQ(conn().pending_statuses(), 0u);
        EXPECT_EQ(got_.names(), std::vector<std::string>{"status:success"});
    }
}

TEST_F(Connection, LoginResponseReadsTheRecordWithinItsFields) {
    // A device that has not logged in answers 0 for its type, while a null handle answers -1, so a
    // caller can tell the two apart.
    EXPECT_EQ(zv_get_device_type(dev_), 0);
    EXPECT_EQ(zv_get_channel_number(dev_), 0);
    EXPECT_EQ(zv_get_device_type(nullptr), -1);
    char small[8] = "xxxxxxx";
    EXPECT_EQ(zv_get_login_rsp(dev_, nullptr, 100), ZV_BUFFER_TOO_SMALL);
    EXPECT_EQ(zv_get_login_rsp(dev_, small, 0), ZV_BUFFER_TOO_SMALL);
    EXPECT_EQ(zv_get_login_rsp(dev_, small, sizeof small), ZV_BUFFER_TOO_SMALL);
    // A refused call leaves the caller's buffer as it was, without even a cut-off text or a
    // terminator.
    EXPECT_STREQ(small, "xxxxxxx");
    EXPECT_EQ(zv_get_login_rsp(nullptr, small, 8), ZV_NULL_DEVICE);

    set_device(6, 9);
    auto &d = g_net.dev_info;
    d[234] = 51;
    d[248] = '-';
    std::memset(&d[588], 'T', 36); // "DeviceType" fills its field up to "SerialNumber"
    std::memcpy(&d[624], "SN1", 3);
    std::memcpy(&d[876], "2.1", 3);
    // 0x1E is binary 11110. The switch is the four bits above bit 0, so it reads 15 and not 30.
    d[230] = 0x1E; // "CloudSGSerSwitch" 15
    ASSERT_EQ(login(), 0);
    status(101);
    std::string text(20000, '\0');
    ASSERT_EQ(zv_get_login_rsp(dev_, &text[0], int(text.size())), 0);
    // Cut to the text's length so that the next call offers a buffer one byte short, with no room
    // for the terminator. One byte more, as in exact, is enough. The same text is parsed below, so
    // the refused call must not have damaged it.
    text.resize(std::strlen(text.c_str()));
    EXPECT_EQ(zv_get_login_rsp(dev_, &text[0], int(text.size())), ZV_BUFFER_TOO_SMALL);
    std::string exact(text.size() + 1, '\0');
    EXPECT_EQ(zv_get_login_rsp(dev_, &exact[0], int(exact.size())), 0);
    Json::Value r;
    ASSERT_TRUE(zvwrapper::parse_json_text(text.c_str(), r));
    EXPECT_EQ(r["UiType"], 51);
    EXPECT_FALSE(r.isMember("UI52Type"));
    EXPECT_EQ(r["p2pId"], "");
    // The field runs from 588 to 624 with no terminator in it. A read without the limit of 36
    // characters would go on into the serial number and end in "SN1".
    EXPECT_EQ(r["DeviceType"], std::string(36, 'T'));
    EXPECT_EQ(r["SerialNumber"], "SN1");
    EXPECT_EQ(r["http_api_version"], "2.1");
    EXPECT_TRUE(r.isMember("https_port"));
    EXPECT_EQ(r["CloudSGSerSwitch"], 15);
    EXPECT_EQ(r["ChannelNum"], 9);
    EXPECT_EQ(r["PreviewChannel_EX"].size(), 8u);
    EXPECT_EQ(zv_get_device_type(dev_), 6);
}

TEST_F(Connection, AlarmReportsByDeviceType) {
    // Device type 3: a motion alarm is an intelligent-analysis report and changes no table.
    set_device(3, 4);
    ASSERT_EQ(login(), 0);
    status(101);
    // Releases the "success" held back for type 3, so that clearing the list afterwards leaves
    // just what the alarm message brings.
    message(611, std::string(4, '\0'));
    got_.ev.clear();
    message(191, record(616, {{0, 2}, {4, 0x80000000u}}));
    EXPECT_EQ(got_.names(), std::vector<std::string>{"MsgAlarmIntManage"});
    // The state word 0x80000000 has its top bit set and must come out as the negative 32-bit
    // number, not as 2147483648.
    EXPECT_EQ(got_.ev[0].second["Status"].asInt(), INT32_MIN);
    // Device type 5: no report at all; unknown types neither.
    set_device(5, 4);
    ASSERT_EQ(login(), 0);
    status(101);
    got_.ev.clear();
    message(191, record(616, {{0, 1}, {4, 1}}));
    message(275, record(616, {}));
    EXPECT_TRUE(got_.ev.empty());
    // Video loss of type 4: no report, but the all-status request.
    set_device(4, 4);
    ASSERT_EQ(login(), 0);
    status(101);
    got_.ev.clear();
    g_net.commands.clear();
    message(189, record(616, {{0, 0}}));
    EXPECT_EQ(g_net.commands, std::vector<int>{610});
    EXPECT_TRUE(got_.ev.empty());
    // An empty payload gives no report. The single name checked below comes from the second
    // message.
    message(287, "");
    message(287, R"({"a":1})");
    EXPECT_EQ(got_.names(), std::vector<std::string>{"MsgAlarmJsonInfo"});
}

TEST_F(Connection, MotionLatchAndRecordStatusChannel) {
    set_device(4, 4);
    ASSERT_EQ(login(), 0);
    status(101);
    // The first word is a mask with one bit for each channel, the second the motion state.
    auto motion = [&](uint32_t mask, int32_t st) {
        message(191, record(36, {{0, mask}, {4, uint32_t(st)}}));
    };
    // Mask 0x4 is bit 2, so the alarm is booked for channel 2, in the slot with key 6 that is
    // reported as "motion".
    motion(0x4, 1);
    EXPECT_EQ(conn().alarm_slot(2, 6), 1);
    Json::Value first = got_.last("ZVSDKAlarmStatus");
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[2]["motion"], 1);
    EXPECT_EQ(first[0]["motion"], 0); // every key the first time
    // A channel bit beyond the channel count books channel 0.
    motion(0x100, 1);
    EXPECT_EQ(conn().alarm_slot(0, 6), 1);
    // Motion recording on channel 3 (its "ChannelNum"): the latch holds the slot.
    message(212, record(32, {{0, 2}, {12, 3}, {16, 1}}));
    // The channel comes from byte 12 of the record and not from its first word, which is 2 here.
    // The slot holds 2 while motion recording runs, against 1 for a plain motion alarm.
    EXPECT_EQ(conn().alarm_slot(3, 6), 2);
    EXPECT_EQ(conn().alarm_slot(0, 6), 1);
    motion(0x4, 0);
    EXPECT_EQ(conn().alarm_slot(2, 6), 1) << "latched";
    // The 0 at byte 16 ends the recording and with it the latch, so the same end of motion now
    // takes slot 2 to 0. The recording was on channel 3 and yet held the motion of channel 2.
    message(212, record(32, {{0, 5}, {12, 3}, {16, 0}}));
    motion(0x4, 0);
    EXPECT_EQ(conn().alarm_slot(2, 6), 0);
    // A disk report: type 4 is healthy at 2.
    message(213, record(44, {{0, 1}}));
    EXPECT_EQ(conn().alarm_slot(0, 8), 2);
    EXPECT_EQ(got_.last("ZVSDKAlarmStatusEx")["alarm_list"][0]["hdd"], 2);
}

TEST_F(Connection, DeviceStatusChannelsOutsideTheTablesAreNotStored) {
    set_device(6, 4, true);
    ASSERT_EQ(login(), 0);
    status(101);
    message(611, std::string(4, '\0'));
    got_.ev.clear();
    // State 2 in the device's report is stored as 1 in the online table. The change of the table
    // brings the second report, after the plain one.
    message(190, record(616, {{0, 2}, {4, 2}}));
    EXPECT_EQ(conn().channel_online_ex(2), 1);
    ASSERT_EQ(got_.names(), (std::vector<std::string>{"MsgDevStatReport", "ZVSDKChannelStatusEx"}));
    got_.ev.clear();
    message(190, record(616, {{0, 300}, {4, 2}}));
    EXPECT_EQ(got_.names(), std::vector<std::string>{"MsgDevStatReport"});
    // As a signed number this channel is negative, so a check against the upper limit alone would
    // let it through to the table. It gives the plain report like channel 300, which makes two in
    // the list.
    message(190, record(616, {{0, 0x80000000u}, {4, 2}}));
    EXPECT_EQ(got_.names().size(), 2u);
}

TEST_F(Connection, AllStatusReportBooksOnlyChanges) {
    set_device(4, 2);
    // Byte 2 of the word at 416 with its bit 2 set: 2 * 8 + 2 = 18, as the lowest byte comes
    // first.
    g_net.dev_info[416 + 2] = 0x04; // "PageControl" bit 18
    ASSERT_EQ(login(), 0);
    status(101);
    std::string all(2220, '\0');
    all[36] = 1; // disk 0 healthy: every slot stays as the login left it
    got_.ev.clear();
    message(610, all);
    EXPECT_EQ(got_.names(), std::vector<std::string>{"MsgDevAllStatusReq"});
    all[36] = 0;
    all[300 + 1] = 1; // channel 1 records
    // Two things differ from the first all-status message, byte 36 and the record flag of channel
    // 1, and both must show in one change report.
    message(610, all);
    Json::Value change = got_.last("ZVSDKAlarmStatus");
    ASSERT_EQ(change.size(), 2u);
    EXPECT_EQ(change[0]["hdd"], 2);
    EXPECT_EQ(change[1]["record"], 2);
    EXPECT_EQ(change[1]["motion"], 0); // the first change after a login carries every key
    got_.ev.clear();
    // The same bytes again: the message itself is still reported, but the tables already hold its
    // values and no change report follows.
    message(610, all);
    EXPECT_EQ(got_.names(), std::vector<std::string>{"MsgDevAllStatusReq"}) << "nothing changed";
}

TEST_F(Connection, EventChecksReportTheirChanges) {
    set_device(0, 2);
    ASSERT_EQ(login(R"({"ip or id": "10.0.0.9", "protocol": "http"})"), 0);
    // Over HTTP the login is completed by this callback and not by status 101. The first text
    // holds the device's abilities, the second the channel list, whose order gives the channel
    // numbers: the front door camera is 0, the yard is 1.
    g_net.param.http_login_cb(151, R"({"data": {"talkback": "TalkFull", "support_ai_pic_report": true}})",
                              R"({"data": {"channel_param": {"items": [
                                  {"channel": "front-door-camera-1", "connect_status": "Sleep", "ability": ["Ptz"]},
                                  {"channel": "yard", "connect_status": "Offline"}]}}})",
                              g_net.param.base.user_data);
    ASSERT_GE(got_.ev.size(), 2u);
    EXPECT_EQ(got_.names()[0], "status:success");
    EXPECT_EQ(got_.last("ZVSDKChannelStatusEx")[0]["online"], 3);
    EXPECT_EQ(conn().device_http_abilities()[1], 1);
    EXPECT_EQ(conn().device_http_abilities()[5], 1);
    EXPECT_EQ(conn().channel_http_abilities(0)[5], 1);
    EXPECT_FALSE(conn().is_media_login());
    got_.ev.clear();
    // "front-door-came" is the first 15 characters of channel 0's name and must still find it.
    // "nobody" matches no channel and the last entry has no name at all, and neither may stop the
    // rest from being booked.
    const std::string check = R"({"data": {"alarm_list": [{"channel_alarm": [
        {"channel": "front-door-came", "record_flag": {"m": "R"}},
        {"channel": "nobody", "record_flag": {"i": "1"}},
        {"videoloss": true}]}]}})";
    message(65502, check);
    EXPECT_EQ(conn().alarm_slot(0, 6), 2) << "names are kept cut to 15 characters";
    EXPECT_EQ(conn().alarm_slot(0, 7), 0);
    EXPECT_EQ(got_.names(),
              (std::vector<std::string>{"ZVSDKChannelStatusEx", "ZVSDKAlarmStatus", "ZVSDKAlarmStatusEx"}));
    // The login had set this channel to 3 from "Sleep". The check gives it no connection state,
    // and it goes to 0.
    EXPECT_EQ(got_.last("ZVSDKChannelStatusEx")[0]["online"], 0);
    got_.ev.clear();
    message(65502, check);
    // Unlike an unchanged all-status message on the media port, a repeated check still sends the
    // report. It has one entry for each channel, and an entry is null where nothing changed.
    Json::Value again = got_.last("ZVSDKAlarmStatus");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].isNull() && again[1].isNull());
    // Only error texts: both reports, with the texts.
    got_.ev.clear();
    message(65502, R"({"data": {"error_code": "e1", "reason": "r1", "type": "t1"}})");
    EXPECT_EQ(got_.last("ZVSDKAlarmStatusEx")["reason"], "r1");
    // Values of unexpected types drop the message; the switch status passes through.
    got_.ev.clear();
    // Both texts are valid JSON of the wrong shape: a channel name that is an array, then a root
    // that is not an object. The message is dropped as a whole, without a partial report or an
    // exception reaching ZVNet's callback.
    message(65502, R"({"data": {"alarm_list": [{"channel_alarm": [{"channel": [5]}]}]}})");
    message(65502, R"([1, 2])");
    EXPECT_TRUE(got_.ev.empty());
    message(65503, R"({"x": 1})");
    EXPECT_EQ(got_.names(), std::vector<std::string>{"ZVSDKSwitchAlarmStatusEx"});
}

TEST_F(Connection, NothingReachesTheCallerAfterLogout) {
    set_device(4, 1);
    zv_login_param p{};
    p.device = dev_;
    const char *json = R"({"ip or id": "10.0.0.9"})";
    p.json = json;
    p.status_cb = &received::on_status;
    p.alarm_cb = &received::on_alarm;
    p.message_cb = [](unsigned short type, const char *, int, void *user) {
        static_cast<received *>(user)->ev.emplace_back("raw" + std::to_string(type), Json::Value());
    };
    p.user = &got_;
    ASSERT_EQ(zv_device_login_ex(&p), 0);
    message(252, std::string(16, '\0'));
    // The decoded report comes before the raw message, so a caller using both callbacks can rely
    // on that order.
    EXPECT_EQ(got_.names(), (std::vector<std::string>{"MsgAlarmFishEyeIpcStat", "raw252"}));
    // Keeps the callbacks as ZVNet would hold them, to play a call that comes late. Their user
    // data is the connection, which outlives the logout because the device is not destroyed until
    // TearDown.
    const auto entry = g_net.param;
    EXPECT_EQ(zv_device_logout(dev_), 0);
    got_.ev.clear();
    entry.status_ex_cb(101, nullptr, entry.base.user_data);
    entry.base.message_cb(252, "", 0, entry.base.user_data);
    EXPECT_TRUE(got_.ev.empty());
}

} // namespace

namespace {

// The term goes into the JSON without escaping, so it must not contain quotes or backslashes.
int ability(void *dev, const std::string &term, int channel = 0) {
    const std::string json = R"({"term": ")" + term + R"(", "channel": )" + std::to_string(channel) + "}";
    return zv_has_ability(dev, json.c_str());
}

// Writes in the machine's byte order and without a range check: at + 4 must not pass 1232.
void put32(std::array<uint8_t, 1232> &r, size_t at, uint32_t v) {
    std::memcpy(&r[at], &v, 4);
}

TEST_F(Connection, MediaPortAbilitiesByDeviceType) {
    // A recorder: its channels answer from their status slots.
    set_device(3, 2);
    g_net.dev_info[185] = 1;                            // "DualtalkShowTag"
    g_net.dev_info[462] = 4;                            // "TalkMode": analogue audio
    put32(g_net.dev_info, 500, 0x2);                    // "ControlBit2": reverse playback
    put32(g_net.dev_info, 552, (1u << 6) | (1u << 24)); // "ControlBitArray" bits 6 and 24
    ASSERT_EQ(login(), 0);
    status(101);
    std::string reply(2 * 312, '\0');
    const uint32_t record_size = 312;
    std::memcpy(&reply[0], &record_size, 4);
    // The two channel words share no bit, so an answer taken from the wrong slot shows up. Each is
    // at byte 52 of its 312-byte slot, hence bytes 52 and 364 of the reply.
    const uint32_t a0 = 1u << 0 | 1u << 10 | 1u << 28 | 1u << 25, a1 = 1u << 1 | 1u << 19;
    std::memcpy(&reply[8 + 44], &a0, 4);
    std::memcpy(&reply[312 + 8 + 44], &a1, 4);
    message(611, reply);
    // A term that is unknown or differs in letter case, such as "zoom" or "Main Stream", answers 0
    // just as a missing ability does, so a caller cannot tell a typing error from a device that
    // lacks the feature.
    const struct {
        const char *term;
        int channel, expected;
    } recorder[] = {
        {"main stream", 0, 1},
        {"sub stream", 0, 0},
        {"ptz", 0, 1},
        {"talk to channel half duplex", 0, 1},
        {"talk to channel full duplex", 0, 0},
        {"channel wireless", 0, 1},
        {"main stream", 1, 0},
        {"sub stream", 1, 1},
        {"fisheye", 1, 1},
        {"talk to device", 0, 1},
        {"talk to device analogue audio", 0, 1},
        {"human face alarm", 0, 1},
        {"human face param", 0, 0},
        {"json hdd", 0, 1},
        {"new ptz", 0, 0},
        {"new record search", 0, 0},
        // Past the channel count every channel word is 0; the device words still answer.
        {"main stream", 2, 0},
        {"ptz", 200, 0},
        {"reverse playback", 200, 1},
        {"Main Stream", 0, 0},
        {"zoom", 0, 0},
    };
    for (const auto &c : recorder)
        EXPECT_EQ(ability(dev_, c.term, c.channel), c.expected) << c.term << " " << c.channel;

    // A camera: device-level fields.
    zv_device_logout(dev_);
    // Drops the recorder's fields, since set_device would leave them in place, and also the
    // captured callbacks. It therefore comes after the logout, and a new login must follow before
    // status() or message() is used.
    g_net = net_state{};
    set_device(4, 1);
    g_net.dev_info[452] = 1;                 // "PTZVersion"
    put32(g_net.dev_info, 432, 1u << 6);     // "PageControl2" bit 6: no mobile stream
    // Hides "ptz" alone: "new ptz" is answered from the version field and stays 1.
    g_net.dev_info[229] = 0x02;              // "PtzHiddenFlag"
    g_net.dev_info[462] = 3;                 // both talk modes
    g_net.dev_info[420] = 1;                 // "isFishEye"
    put32(g_net.dev_info, 552, 0xFFFFFFFFu); // every feature bit: not read for type 4
    ASSERT_EQ(login(), 0);
    status(101);
    const struct {
        const char *term;
        int expected;
    } camera[] = {{"main stream", 1},
                  {"mobile stream", 0},
                  {"ptz", 0},
                  {"new ptz", 1},
                  {"talk to channel half duplex", 1},
                  {"talk to channel full duplex", 1},
                  {"fisheye", 1},
                  {"human face alarm", 0},
                  {"human face param", 0},
                  {"json hdd", 0}};
    // The camera has one channel and is asked for channel 77. The answers are those of the device,
    // so the channel number plays no part for this type.
    for (const auto &c : camera)
        EXPECT_EQ(ability(dev_, c.term, 77), c.expected) << c.term;
    std::string all(2220, '\0');
    // The second byte of the word holds bits 8 to 15, so a 1 there is bit 8. The answer for "human
    // face alarm" was 0 after the login and turns to 1 with this message, so an ability can change
    // while logged in and should not be kept from an earlier call.
    all[340 + 1] = 1; // all-status word at 340, bit 8
    message(610, all);
    EXPECT_EQ(ability(dev_, "human face alarm"), 1);

    // Any other device type.
    zv_device_logout(dev_);
    g_net = net_state{};
    set_device(0, 1);
    ASSERT_EQ(login(), 0);
    status(101);
    // Type 0 has one channel here, yet "main stream" holds for channel 9 as well, while the other
    // terms asked answer 0.
    EXPECT_EQ(ability(dev_, "main stream", 9), 1);
    EXPECT_EQ(ability(dev_, "ptz"), 0);
    EXPECT_EQ(ability(dev_, "talk to channel half duplex"), 0);
}

TEST_F(Connection, HttpAbilitiesComeFromTheDeviceJson) {
    set_device(0, 2);
    put32(g_net.dev_info, 500, 0xFFFFFFFFu); // "ControlBit2" is not read over the HTTP API
    ASSERT_EQ(login(R"({"ip or id": "10.0.0.9", "protocol": "http"})"), 0);
    g_net.param.http_login_cb(151, R"({"data": {"talkback": "TalkHalf", "support_ai_pic_report": true,
                                   "support_playback_new_rec_file_download": true}})",
                              R"({"data": {"channel_param": {"items": [
                                  {"channel": "a", "connect_status": "Online", "ability": ["Ptz", "Substream"]},
                                  {"channel": "b", "connect_status": "Online", "ability": ["Fisheye", "NewPtz"]}]}}})",
                              g_net.param.base.user_data);
    // Channel 0 does not list a main stream and answers 0, although type 0 on the media port
    // answers 1. Channel 256 would become channel 0, which has a sub stream, if the number were
    // cut to one byte; the expected 0 rules that out.
    const struct {
        const char *term;
        int channel, expected;
    } cases[] = {{"ptz", 0, 1},
                 {"sub stream", 0, 1},
                 {"main stream", 0, 0},
                 {"fisheye", 1, 1},
                 {"new ptz", 1, 1},
                 {"ptz", 1, 0},
                 {"talk to device", 0, 1},
                 {"talk to device analogue audio", 0, 0},
                 {"human face alarm", 0, 1},
                 {"human face param", 0, 0},
                 {"reverse playback", 0, 0},
                 {"device wireless", 0, 0},
                 {"new record download", 0, 1},
                 {"new record search", 0, 0},
                 {"sub stream", 256, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ability(dev_, c.term, c.channel), c.expected) << c.term << " " << c.channel;
}

// Channels 0 to 31 are bits of the plain mask, and later ones are in the extended array at word
// (channel - 32) / 32, bit (channel - 32) % 32. Channel 33 is word 0 bit 1, channel 64 word 1 bit
// 0, and channel 287 word 7 bit 31, the last one there is.
TEST_F(Connection, RightsReadTheMaskThenTheExtendedArrays) {
    set_device(3, 1);
    put32(g_net.dev_info, 124, 1u << 3);       // "PreviewChannel"
    put32(g_net.dev_info, 288, 1u << 1);       // "PreviewChannel_EX" word 0
    put32(g_net.dev_info, 320 + 4, 1u << 0);   // "PlayBackChannel_EX" word 1: channel 64
    // All 32 bits are set and no extended word is, so "download" holds for channel 0, the default
    // when none is given, and not for channel 40. A shift that wrapped round would read bit 8 and
    // allow it.
    put32(g_net.dev_info, 132, 0xFFFFFFFFu);   // "BackupChannel"
    put32(g_net.dev_info, 384 + 28, 1u << 31); // "PtzControlChannel_Ex" word 7: channel 287
    ASSERT_EQ(login(), 0);
    // No reply to 611 follows, so "success" is still held back for this type. The rights come from
    // the device record and are answered all the same.
    status(101);
    // Preview on channel 35 must not fall back to bit 3 of the plain mask, which is set. A
    // negative channel, a channel given as text, a term that is no text and broken JSON are all
    // answered with 0: in doubt the right is denied.
    const struct {
        const char *json;
        int expected;
    } cases[] = {
        {R"({"term": "preview", "channel": 3})", 1},
        {R"({"term": "preview", "channel": 4})", 0},
        {R"({"term": "preview", "channel": 33})", 1},
        {R"({"term": "preview", "channel": 32})", 0},
        {R"({"term": "preview", "channel": 35})", 0},
        {R"({"term": "remote playback", "channel": 64})", 1},
        {R"({"term": "download"})", 1},
        {R"({"term": "download", "channel": 40})", 0},
        {R"({"term": "ptz", "channel": 287})", 1},
        {R"({"term": "ptz", "channel": 288})", 0},
        {R"({"term": "Preview", "channel": 3})", 0},
        {R"({"term": "talk", "channel": 3})", 0},
        {R"({"term": "preview", "channel": -1})", 0},
        {R"({"term": "preview", "channel": "3"})", 0},
        {R"({"term": 5})", 0},
        {R"([1])", 0},
        {R"({"term": "preview")", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zv_has_authority(dev_, c.json), c.expected) << c.json;
    EXPECT_EQ(zv_has_authority(dev_, nullptr), 0);
    EXPECT_EQ(zv_has_authority(nullptr, R"({"term": "preview", "channel": 3})"), 0);
    EXPECT_EQ(zv_has_ability(nullptr, R"({"term": "main stream"})"), 0);
    // A fractional channel is refused and not rounded to a neighbouring one.
    EXPECT_EQ(zv_has_ability(dev_, R"({"term": "main stream", "channel": 1.5})"), 0);
}

} // namespace
