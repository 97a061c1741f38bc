// The wrapper against real peers: simple commands reach the Python fake ZV device over
// a logged-in connection, and the LAN searches and the network change run against
// Python responders in network namespaces of the test's own.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"
#include "device/wrapper_device.h"
#include "wait_until.h"
#include "wrapper_test_support.h"

#include "../../zvnet/tests/api/api_test_sink.h"
#include "../../zvnet/tests/net_fake_device.h"
#include "../../zvnet/tests/search_netns.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/mount.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using namespace wrapper_test;

// ZVNet searches from the addresses the host's name resolves to. This program gets a
// view of /etc/hosts of its own in which that name stands for the lab's two adapters;
// set up before main, while the process has one thread, so every later thread shares it.
struct lab_host_names {
    // Each step depends on the one before it. A failed step returns early with ok still false, and
    // WrapperLan then skips its tests instead of failing them.
    lab_host_names() {
        char name[256] = {};
        // The buffer is zeroed and gethostname is offered one byte less than it holds, so name is
        // terminated however long the host's name is. Unsharing the mount namespace needs
        // privileges, hence the root check first.
        if (::geteuid() != 0 || ::gethostname(name, sizeof name - 1) != 0 || ::unshare(CLONE_NEWNS) != 0)
            return;
        // A new mount namespace keeps the propagation type of the mounts it copied. Making the
        // whole tree private stops the bind mount below from spreading back to the host's own
        // /etc/hosts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const std::string hosts = "/tmp/zvwrapper_hosts_" + std::to_string(::getpid());
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the mount puts it over /etc/hosts.
        std::ofstream(hosts) << "127.0.0.1 localhost\n198.18.1.1 " << name << "\n198.18.2.1 " << name << "\n";
        ok = ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
        ::unlink(hosts.c_str()); // the bind mount keeps it
    }
    bool ok = false;
} g_lab_host_names;

// Starts the library once for the whole suite, in the network the process already has. WrapperLan
// instead starts it anew for each test, because there it must come up inside the lab.
class WrapperPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK); }
};

// Asks the fake device for the commands it has noted, over the connection under test. The request
// is a raw block filled by offset: command number at 0, answer address at 24, answer capacity at
// 32. A refused request gives "?", which matches none of the searched entries and shows up in the
// failure text. The answer buffer is static, so calls must not overlap.
std::string device_log(ZVNetConnection *h) {
    static char answer[8192];
    std::memset(answer, 0, sizeof answer);
    unsigned char r[512] = {};
    // The capacity given is one byte short of the buffer, which was just zeroed, so the answer
    // still ends in a zero when it fills all 8191 bytes.
    const uint32_t main = 1206, size = sizeof answer - 1;
    char *p = answer;
    std::memcpy(r, &main, 4);
    // Copies the pointer itself, not what it points to. The 8 assumes a 64-bit build.
    std::memcpy(r + 24, &p, 8);
    std::memcpy(r + 32, &size, 4);
    return ZVNetReqControl(h, r) == 1 ? std::string(answer) : std::string("?");
}

TEST_F(WrapperPeers, SimpleCommandsReachTheDevice) {
    zvtest::FakeDevice fake({"--srp", "4"});
    ASSERT_TRUE(fake.ok());
    struct statuses {
        std::mutex m;
        std::condition_variable cv;
        bool in = false;
        static void on(const char *json, void *user) {
            auto *s = static_cast<statuses *>(user);
            std::lock_guard<std::mutex> l(s->m);
            // Once set, the flag stays set: a later status without "success" does not undo the
            // login the test is waiting for.
            s->in = s->in || std::strstr(json, "success");
            s->cv.notify_all();
        }
    } login;
    void *dev = zv_create_device();
    const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake.port()) +
                             R"(, "user": "admin", "password": "secret", "protocol": "media"})";
    ASSERT_EQ(zv_device_login(dev, json.c_str(), &statuses::on, nullptr, &login), 0);
    {
        // The 0 from zv_device_login is not taken as proof of a login. Only a status text
        // containing "success" lets the test go on, within 15 seconds.
        std::unique_lock<std::mutex> l(login.m);
        ASSERT_TRUE(testsupport::wait_until(
            login.cv, l, [&] { return login.in; }, 15s));
    }
    // The opaque device pointer is a wrapper_device, and its connection is borrowed here so that
    // device_log can question the same peer that receives the commands.
    ZVNetConnection *net = static_cast<zvwrapper::wrapper_device *>(dev)->net_handle();
    // ZVNet sends the block the value at offset 8 points to: its own u32 length, then itself.
    const uint32_t block[3] = {12, 0x11223344, 0x55667788};
    for (uint32_t sub : {610u, 611u, 612u}) {
        zv_simple_command_param cmd{
            890, sub, uint64_t(reinterpret_cast<uintptr_t>(block)), 0xAABBCCDD, {0xEE, 0xEE, 0xEE, 0xEE}};
        EXPECT_EQ(zv_send_simple_command(dev, &cmd), 0);
    }
    zv_simple_command_param bare{890, 613, 0, 0, {}};
    EXPECT_EQ(zv_send_simple_command(dev, &bare), 0);
    // The log has to be fetched before the logout below, which takes away the connection it is
    // read over.
    const std::string log = device_log(net);
    // The fake notes command, subcommand and the bytes received. The block is 12 bytes long and
    // goes out behind its 4-byte length, so 16 are expected.
    for (int sub : {610, 611, 612})
        EXPECT_NE(log.find("[890, " + std::to_string(sub) + ", 16]"), std::string::npos) << log;
    // With a zero address there is no block, and not even a length goes out: the device sees 0
    // bytes.
    EXPECT_NE(log.find("[890, 613, 0]"), std::string::npos) << log;
    // The device logs out and stops the connection it was given.
    EXPECT_EQ(zv_device_logout(dev), 0);
    EXPECT_EQ(static_cast<zvwrapper::wrapper_device *>(dev)->net_handle(), nullptr);
    zv_simple_command_param cmd{890, 610, 0, 0, {}};
    // A logged-out device still answers 0, so that result alone does not show that a command was
    // sent. This is why the commands above are checked in the device's log.
    EXPECT_EQ(zv_send_simple_command(dev, &cmd), 0);
    zv_destroy_device(dev);
}

// What a search handed to its callback.
struct found {
    // Guards devices and ends, which the callback fills while the test waits on cv.
    std::mutex m;
    std::condition_variable cv;
    std::vector<Json::Value> devices;
    int ends = 0;
    // A null text is the end marker; anything else is one device as JSON. A text that does not
    // parse fails the test without stopping it and still adds an entry, so the number of devices
    // matches the number of calls.
    static void on(const char *json, void *user) {
        auto *f = static_cast<found *>(user);
        std::lock_guard<std::mutex> lock(f->m);
        if (!json) {
            ++f->ends;
        } else {
            Json::Value v;
            EXPECT_TRUE(zvwrapper::parse_json_text(json, v)) << json;
            f->devices.push_back(v);
        }
        f->cv.notify_all();
    }
    // Returns true at the first end marker and false if the limit passes without one.
    bool wait_end(std::chrono::seconds limit = 20s) {
        std::unique_lock<std::mutex> lock(m);
        return testsupport::wait_until(
            cv, lock, [&] { return ends > 0; }, limit);
    }
    bool wait_devices(size_t n, std::chrono::seconds limit = 20s) {
        std::unique_lock<std::mutex> lock(m);
        return testsupport::wait_until(
            cv, lock, [&] { return devices.size() >= n; }, limit);
    }
    // Returns a copy made under the lock, or a null value when no device has that address. Callers
    // tell the two apart with isObject().
    Json::Value by_mac(const std::string &mac) {
        std::lock_guard<std::mutex> lock(m);
        for (auto &d : devices)
            if (d["mac addr"].asString() == mac)
                return d;
        return Json::Value();
    }
};

// dev_type is 2^40 + 1, too big for 32 bits, so a cut to a narrower type anywhere on the way would
// show. The time is a leap day, which a date check has to accept.
const char kDeviceA[] = R"({"devices": [{"ip": "198.18.1.2", "host_name": "nvr-a", "netmask": "255.255.255.0",
    "gateway": "198.18.1.254", "dns1": "198.18.1.53", "dns2": "", "media_port": 9000, "web_port": 80,
    "net_mode": 2, "dev_type_text": "NVR", "dev_type": 1099511627777, "dev_version": "V5.0.1", "dev_id": 77,
    "dev_name": "Front door", "mac": "00:11:22:33:44:55", "channel_num": 16, "version": 3, "net_interface": -1,
    "p2p_id": "P2PX0001", "manufacture": "ZV", "rtsp_port": 554, "analog_channel_num": 4,
    "sys_time": [2024, 2, 29, 23, 58, 59], "is_first_login": 1, "input_pins": 2, "output_pins": 1,
    "two_way_talk": 1, "http_api_version": "1.2", "https_port": 443, "http_api_config_net": 1,
    "sys_channel_num": 20}]})";
// The counterpart with values the wrapper must not pass on as they are: a text with a leading
// blank, one starting with a non-ASCII letter, an unlisted network mode and a thirteenth month.
// Many keys are left out as well.
const char kDeviceB[] =
    R"({"devices": [{"ip": "198.18.2.2", "host_name": " leading blank", "mac": "66:77:88:99:aa:bb",
    "dev_name": "\u00e9cole", "net_mode": 7, "sys_time": [2024, 13, 1, 0, 0, 0], "channel_num": 4}]})";

// The library starts inside the lab, so ZVNet's threads and sockets are in it too.
class WrapperLan : public ::testing::Test {
protected:
    // The order matters: enter the lab, start the library, then listen to its log. The last call
    // takes whatever was logged so far, because the tests compare complete message lists.
    void SetUp() override {
        lab_ = std::make_unique<search_lab::lan>();
        if (!lab_->ready() || !g_lab_host_names.ok)
            GTEST_SKIP() << "network and mount namespaces not available here (" << lab_->why() << ")";
        ASSERT_TRUE(lab_->enter());
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
        initialised_ = true;
        zvwrapper::set_log_callback(on_log);
        take_log();
    }
    // Also runs after a skip or a failed SetUp, so it undoes only what was reached. The library is
    // shut down while still in the lab, before the thread leaves it.
    void TearDown() override {
        zvwrapper::set_log_callback(nullptr);
        if (initialised_) {
            EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
        }
        if (lab_)
            lab_->leave();
    }
    bool initialised_ = false;
    std::unique_ptr<search_lab::lan> lab_;
};

TEST_F(WrapperLan, BroadcastSearchReportsEveryDeviceThenTheEnd) {
    ASSERT_TRUE(lab_->start_fake('a', kDeviceA));
    ASSERT_TRUE(lab_->start_fake('b', kDeviceB));
    ASSERT_TRUE(lab_->warm_up("ab"));
    found f;
    // A start address alone is still a broadcast search.
    ASSERT_EQ(
        zv_search_device("{\"start ip\": \"198.18.1.2\", \"recv timeout millisecond\": 300}", found::on, &f),
        ZV_OK);
    // Devices are looked up only after the end marker, when the list is complete.
    ASSERT_TRUE(f.wait_end());
    EXPECT_EQ(take_messages(), std::vector<std::string>{"[:] call <searh_device normal> result:success\n"});
    Json::Value a = f.by_mac("00:11:22:33:44:55");
    ASSERT_TRUE(a.isObject());
    EXPECT_EQ(a["ip"].asString(), "198.18.1.2");
    EXPECT_EQ(a["host name"].asString(), "nvr-a");
    EXPECT_EQ(a["dns2"].asString(), "");
    EXPECT_EQ(a["media port"].asUInt(), 9000u);
    EXPECT_EQ(a["network mode"].asString(), "static");
    EXPECT_EQ(a["device type ull"].asUInt64(), 1099511627777ull);
    EXPECT_EQ(a["device id"].asUInt(), 77u);
    EXPECT_EQ(a["channel number"].asUInt(), 16u);
    EXPECT_EQ(a["net interface"].asInt(), -1);
    EXPECT_EQ(a["rtsp port"].asInt(), 554);
    EXPECT_EQ(a["analogy channel number"].asInt(), 4);
    // The six numbers of sys_time come back as one text with two-digit fields.
    EXPECT_EQ(a["system time"].asString(), "2024-02-29 23:58:59");
    EXPECT_EQ(a["is first login"].asInt(), 1);
    // Device A does report input_pins 2. The key is missing because this request names no "oem
    // type"; the range search below names one and gets it.
    EXPECT_FALSE(a.isMember("input pin count")) << "OEM code 0";
    EXPECT_FALSE(a.isMember("support two way talk"));
    EXPECT_EQ(a["http_api_version"].asString(), "1.2");
    EXPECT_EQ(a["https_port"].asUInt(), 443u);
    EXPECT_EQ(a["support_http_api_config_net"].asInt(), 1);
    EXPECT_EQ(a["sys_channel_num"].asUInt(), 20u);
    Json::Value b = f.by_mac("66:77:88:99:aa:bb");
    ASSERT_TRUE(b.isObject());
    EXPECT_EQ(b["host name"].asString(), "") << "a text must begin with a letter or digit";
    // The accented first letter is not ASCII, so the whole name is blanked, like the host name
    // with its leading blank.
    EXPECT_EQ(b["device name"].asString(), "");
    EXPECT_EQ(b["network mode"].asString(), "unknown");
    EXPECT_FALSE(b.isMember("system time")) << "month 13";
    EXPECT_FALSE(b.isMember("http_api_version"));
    EXPECT_FALSE(b.isMember("https_port"));
}

TEST_F(WrapperLan, RangeSearchAsksEachAddressAndOemElevenAddsItsKeys) {
    ASSERT_TRUE(lab_->start_fake('a', kDeviceA));
    ASSERT_TRUE(lab_->start_fake('b', kDeviceB));
    found f;
    // Start and stop together select the search that asks address by address; equal ends make a
    // range of one address. A start alone, as in the test above, does not.
    ASSERT_EQ(
        zv_search_device("{\"oem type\": \"B11\", \"start ip\": \"198.18.1.2\", \"stop ip\": \"198.18.1.2\", "
                         "\"recv timeout millisecond\": 300}",
                         found::on, &f),
        ZV_OK);
    ASSERT_TRUE(f.wait_end());
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[:] call <searh_device udp_point_to_point> result:success\n"});
    ASSERT_EQ(f.devices.size(), 1u) << "only the range was asked";
    EXPECT_EQ(f.devices[0]["input pin count"].asInt(), 2);
    EXPECT_EQ(f.devices[0]["output pin count"].asInt(), 1);
    EXPECT_EQ(f.devices[0]["support two way talk"].asInt(), 1);
    // Device b is running and would have noted a request, so its empty list shows that no address
    // outside the range was asked.
    EXPECT_TRUE(lab_->requests('b').empty());
}

TEST_F(WrapperLan, AsynchronousSearchStopsBeforeOrAfterItsEnd) {
    ASSERT_TRUE(lab_->start_fake('a', kDeviceA));
    ASSERT_TRUE(lab_->warm_up("a"));
    {
        found f;
        void *h = zv_start_search_device("{\"recv timeout millisecond\": 1000}", found::on, &f);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(f.wait_end());
        EXPECT_EQ(f.devices.size(), 1u);
        EXPECT_EQ(zv_stop_search_device(h), 0) << "after its end marker";
    }
    {
        found f;
        // The window of 5 seconds leaves time to stop the search after its first device and before
        // its end marker.
        void *h = zv_start_search_device("{\"recv timeout millisecond\": 5000}", found::on, &f);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(f.wait_devices(1));
        EXPECT_EQ(zv_stop_search_device(h), 0) << "before its end marker";
        std::lock_guard<std::mutex> lock(f.m);
        // Devices and end markers are added up, so a late one of either kind changes the sum.
        const size_t seen = f.devices.size() + size_t(f.ends);
        // The mutex is released by hand for the sleep, since a late callback would otherwise block
        // on it and go uncounted. It is taken again because the guard unlocks it at the end of the
        // block.
        f.m.unlock();
        std::this_thread::sleep_for(300ms); // the window is the check
        f.m.lock();
        EXPECT_EQ(f.devices.size() + size_t(f.ends), seen) << "nothing arrives after the stop";
    }
    EXPECT_EQ(zv_stop_search_device(nullptr), 0);
    EXPECT_EQ(zv_start_search_device("{", found::on, nullptr), nullptr);
    // Without a callback of the caller's the results go nowhere.
    void *quiet = zv_start_search_device("{}", nullptr, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(zv_stop_search_device(quiet), 0);
    // A search ZVNet refuses frees what the start made.
    auto saved = zvwrapper::calls();
    // The call table is shared by the whole process, so the saved copy goes back right after the
    // one check. That check is an EXPECT, which cannot leave the test before the table is
    // restored.
    zvwrapper::calls().ZVNetStartSearchDevice =
        [](const ZVNetStartSearchDeviceParam *) -> ZVNetSearchDevice * { return nullptr; };
    EXPECT_EQ(zv_start_search_device("{}", found::on, nullptr), nullptr);
    zvwrapper::calls() = saved;
    // Only the unreadable "{" leaves a message; the null stop and the refused start are silent.
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"[:] call <searh_device> error:zv_parse_json_error\n"});
}

TEST_F(WrapperLan, ModifyDeviceSendsTheRecordByItsOffsets) {
    ASSERT_TRUE(lab_->start_fake('a', R"({"devices": []})"));
    ASSERT_TRUE(lab_->warm_up("a"));
    const char *json = R"({"user": "admin", "password": "pa55word", "original ip": "198.18.1.2",
        "change ip": "198.18.1.9", "netmask": "255.255.255.0", "gateway": "198.18.1.254", "dns1": "8.8.8.8",
        "dns2": "1.2.3.999", "mac addr": "00:11:22:33:44:55", "device type ull": 1099511627777,
        "media port": 9001, "web port": 8080, "network mode": "static", "point to point": true})";
    EXPECT_EQ(zv_modify_device(json), ZV_OK);
    EXPECT_EQ(take_messages(), std::vector<std::string>{"[:] call <modify_device> result:success\n"});
    // ZVNet sends the record from each adapter (and its older form after it): take the
    // one that came the direct way.
    Json::Value m;
    // The device may have noted several requests. The filter keeps those with main 13 sent from
    // the adapter on the device's own network, and the last match wins. With no match m stays null
    // and the next check stops the test.
    for (const auto &r : lab_->requests('a'))
        if (r["main"].asInt() == 13 && r["from"].asString() == "198.18.1.1")
            m = r["modify"];
    ASSERT_TRUE(m.isObject());
    EXPECT_EQ(m["check"].asString(), "12");
    EXPECT_EQ(m["user"].asString(), "admin");
    EXPECT_EQ(m["password"].asString(), "pa55word");
    EXPECT_EQ(m["original_ip"].asString(), "198.18.1.2");
    EXPECT_EQ(m["change_ip"].asString(), "198.18.1.9");
    EXPECT_EQ(m["netmask"].asString(), "255.255.255.0");
    EXPECT_EQ(m["dns1"].asString(), "8.8.8.8");
    EXPECT_EQ(m["dns2"].asString(), "0.0.0.0") << "a refused address stays 0";
    EXPECT_EQ(m["mac"].asString(), "00:11:22:33:44:55");
    EXPECT_EQ(m["dev_type"].asUInt64(), 1099511627777ull);
    EXPECT_EQ(m["media_port"].asInt(), 9001);
    EXPECT_EQ(m["web_port"].asInt(), 8080);
    // "static" goes out as 2, the same number the broadcast search turns into "static".
    EXPECT_EQ(m["net_mode"].asInt(), 2);
    EXPECT_EQ(m["option1"].asInt(), 1);
    EXPECT_EQ(m["option2"].asInt(), 0);
    EXPECT_EQ(m["point_to_point"].asInt(), 1);
    EXPECT_TRUE(m["tail_zero"].asBool());

    EXPECT_EQ(zv_modify_device("{\"user\": 5"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_modify_device("[]"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{"[:] call <modify_device> error:zv_parse_json_error\n",
                                        "[:] call <modify_device> error:zv_parse_json_error\n"}))
        << "a root that is not an object counts as unreadable";
}

} // namespace
