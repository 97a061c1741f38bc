// Both search generations and the modify command against fake devices in network
// namespaces the test creates.
#include "search_netns.h"

#include "base/frame.h"
#include "search/modify.h"
#include "search/search_device.h"
#include "search/search_msg.h"
#include "search/search_old.h"

#include "platform/sync.h"
#include "platform/work_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

namespace zs = zvnet::search;

// What a search hands to its callback.
struct results {
    // Guards devices alone. The counters are atomic, so a test can read them while callbacks still
    // arrive.
    std::mutex mutex;
    std::vector<SearchDevRsp> devices;
    // Counts the calls with a null record; calls below counts those as well as the deliveries, so
    // calls minus ends is the number of devices handed over.
    std::atomic<int> ends{0};
    std::atomic<int> calls{0};
    platform::ManualResetEvent ended;

    // Static so that it fits a plain function pointer; the results object travels through the user
    // argument. A null record marks the end of the search and may come from a different thread
    // than the one waiting in the test.
    static int callback(const SearchDevRsp *d, void *user) {
        auto *r = static_cast<results *>(user);
        ++r->calls;
        if (!d) {
            ++r->ends;
            // Set after ends is raised, so a test released by this event already sees the end
            // counted.
            r->ended.set();
            return 0;
        }
        std::lock_guard<std::mutex> lock(r->mutex);
        // The record is copied, because the pointer is only relied on during the call.
        r->devices.push_back(*d);
        return 0;
    }
    // Returns the MACs in order of arrival, which is not fixed when several devices answer, so
    // tests that expect more than one sort the list first. The bounded length keeps a field
    // without a terminator from being read past its end.
    std::vector<std::string> macs() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> m;
        for (auto &d : devices)
            m.emplace_back(d.mac_addr, strnlen(d.mac_addr, sizeof d.mac_addr));
        return m;
    }
};

// JSON description of one fake device, spliced into larger documents by the tests; expect_device_x
// holds the same values and must change with it. The dev_type is 2^40 + 1, so a copy cut to 32
// bits would read back as 1. Two tests insert extra members before its last closing brace.
const char *kDeviceX = R"({"ip": "198.18.1.2", "host_name": "nvr-x", "netmask": "255.255.255.0",
    "gateway": "198.18.1.254", "dns1": "198.18.1.53", "dns2": "198.18.1.54", "media_port": 9000, "web_port": 80,
    "net_mode": 2, "dev_type_text": "NVR", "dev_type": 1099511627777, "dev_version": "V5.0.1", "dev_id": 77,
    "dev_name": "Front door", "mac": "00:11:22:33:44:55", "channel_num": 16, "version": 3, "net_interface": -1,
    "p2p_id": "P2PX0001", "manufacture": "ZV", "rtsp_port": 554, "analog_channel_num": 4,
    "sys_time": [2024, 2, 29, 23, 58, 59], "is_first_login": 1, "input_pins": 2, "output_pins": 1,
    "two_way_talk": 1, "http_api_version": "1.2", "https_port": 443, "http_api_config_net": 1,
    "sys_channel_num": 20})";

class SearchLan : public ::testing::Test {
protected:
    // Builds the namespaces and points the search settings at them. On a skip this returns early,
    // the test body does not run, but TearDown still does, so TearDown has to cope with a
    // half-finished setup.
    void SetUp() override {
        lab_ = std::make_unique<search_lab::lan>();
        if (!lab_->ready())
            GTEST_SKIP() << "network namespaces not available here (" << lab_->why()
                         << "): LAN search not exercised";
        auto &s = zs::settings();
        // Taken before the first override, so that TearDown can put back what other tests expect
        // to find.
        saved_ = s;
        s.host_addresses = [] { return std::vector<std::string>{"198.18.1.1", "198.18.2.1"}; };
        s.modify_receive_timeout_ms = 1000;
        s.modify_send_timeout_ms = 1000;
        s.old_search_loop_limit_ms = 2000;
    }
    // The order matters: release the frame, wait for the background work, and only then destroy
    // the sinks that callbacks write to.
    void TearDown() override {
        zvnet::frame_release();
        platform::longWorkItems().waitAll(std::chrono::seconds(10));
        kept_.clear(); // callbacks may still be leaving them until here
        // After a skip saved_ was never filled, and copying it back would replace the real
        // settings with default ones.
        if (lab_ && lab_->ready())
            zs::settings() = saved_;
        lab_.reset();
    }
    // Device X on both sides (one device seen through two adapters), Y and a
    // device without a MAC on side b; noise on both.
    void start_two_sided_fakes() {
        // The void return type is needed here: an ASSERT macro leaves the function it stands in
        // with a plain return.
        ASSERT_TRUE(lab_->start_fake('a', std::string(R"({"noise": true, "devices": [)") + kDeviceX + "]}"));
        ASSERT_TRUE(lab_->start_fake(
            'b', std::string(R"({"noise": true, "devices": [)") + kDeviceX +
                     R"(, {"ip": "198.18.2.2", "mac": "66:77:88:99:AA:BB", "payload_length": 300},
                         {"ip": "198.18.2.3", "mac": "", "repeat": 2}]})"));
        enter("ab");
    }
    // Called after the fakes are started, since the warm-up expects each side named in the string
    // to be reachable. "ab" therefore needs a fake on both sides.
    void enter(const char *sides) {
        ASSERT_TRUE(lab_->enter());
        ASSERT_TRUE(lab_->warm_up(sides)) << "fake devices unreachable";
    }
    // A result sink that outlives every callback of the test.
    results &make_results() {
        // Each sink is allocated on its own, so the returned reference stays valid when the vector
        // grows; only the pointers move. A results object could not be moved anyway, because of
        // its mutex and atomics.
        kept_.push_back(std::make_unique<results>());
        return *kept_.back();
    }
    std::unique_ptr<search_lab::lan> lab_;
    zs::search_settings saved_;
    // Owned by the fixture rather than by the test body, so an ASSERT that leaves a test early
    // does not destroy a sink still in use.
    std::vector<std::unique_ptr<results>> kept_;
};

// Compares a delivered record with kDeviceX field by field. The MAC is left out because callers
// have already used it to pick the record.
void expect_device_x(const SearchDevRsp &d) {
    EXPECT_STREQ(d.ip, "198.18.1.2");
    EXPECT_STREQ(d.host_name, "nvr-x");
    EXPECT_STREQ(d.netmask, "255.255.255.0");
    EXPECT_STREQ(d.gateway, "198.18.1.254");
    EXPECT_STREQ(d.dns1, "198.18.1.53");
    EXPECT_STREQ(d.dns2, "198.18.1.54");
    EXPECT_EQ(d.media_port, 9000);
    EXPECT_EQ(d.web_port, 80);
    EXPECT_EQ(d.net_mode, 2);
    EXPECT_STREQ(d.dev_type_text, "NVR");
    uint64_t type;
    // The field is copied out as eight raw bytes, which needs no particular alignment of dev_type
    // inside the record.
    std::memcpy(&type, d.dev_type, 8);
    EXPECT_EQ(type, 1099511627777ull);
    EXPECT_STREQ(d.dev_version, "V5.0.1");
    EXPECT_EQ(d.dev_id, 77);
    EXPECT_STREQ(d.dev_name, "Front door");
    EXPECT_EQ(d.channel_num, 16);
    EXPECT_EQ(d.version, 3);
    // A negative value shows that the sign survives the trip through the record.
    EXPECT_EQ(d.net_interface, -1);
    EXPECT_STREQ(d.p2p_id, "P2PX0001");
    EXPECT_STREQ(d.manufacture, "ZV");
    EXPECT_EQ(d.rtsp_port, 554);
    EXPECT_EQ(d.analog_channel_num, 4);
    EXPECT_EQ(d.sys_year, 2024);
    EXPECT_EQ(d.sys_month, 2);
    EXPECT_EQ(d.sys_day, 29);
    EXPECT_EQ(d.sys_hour, 23);
    EXPECT_EQ(d.sys_minute, 58);
    EXPECT_EQ(d.sys_second, 59);
    EXPECT_EQ(d.is_first_login, 1);
    EXPECT_EQ(d.input_pin_count, 2);
    EXPECT_EQ(d.output_pin_count, 1);
    EXPECT_EQ(d.support_two_way_talk, 1);
    EXPECT_STREQ(d.http_api_version, "1.2");
    EXPECT_EQ(d.https_port, 443);
    EXPECT_EQ(d.support_http_api_config_net, 1);
    EXPECT_EQ(d.sys_channel_num, 20);
}

// Checks the requests a fake has logged. The main code depends on the OEM type of the search, so
// the caller passes it; the other values are the same for both generations.
void expect_search_requests(const std::vector<Json::Value> &reqs, int main) {
    // Without this an empty log would pass, as the loop would have nothing to compare.
    ASSERT_FALSE(reqs.empty());
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    for (const Json::Value &r : reqs) {
        // The total is the 744 bytes given by size plus 16 more: 760. The modify commands show the
        // same difference, 132 against 116.
        EXPECT_EQ(r["length"].asInt(), 760);
        EXPECT_EQ(r["main"].asInt(), main);
        EXPECT_EQ(r["sub"].asInt(), 0);
        EXPECT_EQ(r["size"].asInt(), 744);
        EXPECT_EQ(r["flags"].asInt(), 0);
        EXPECT_EQ(r["ack"].asInt(), 0);
        const Json::Value &s = r["search"];
        EXPECT_EQ(s["tz"].asInt(), zs::time_zone_hours());
        // tm_year counts from 1900 and tm_mon from 0, so February 2024 is stored as 124 and 1 and
        // compared as 2024 and 2. Nothing finer than the month is compared, since the request was
        // built a little earlier.
        EXPECT_EQ(s["year"].asInt(), tm.tm_year + 1900);
        EXPECT_EQ(s["month"].asInt(), tm.tm_mon + 1);
        EXPECT_TRUE(s["rest_zero"].asBool());
    }
}

TEST_F(SearchLan, OlderBroadcastDeliversOnceEachMacThenEnds) {
    start_two_sided_fakes();
    results &r = make_results();
    ZVNetSearchDevParam p{};
    p.callback = &results::callback;
    p.user = &r;
    p.wait_ms = 300;
    zs::search_dev(p);
    ASSERT_TRUE(r.ended.wait(15000));
    // The end has been signalled, but workers may still be leaving. Once they are done, the count
    // of ends is final and the loop below can read devices without the lock.
    ASSERT_TRUE(platform::longWorkItems().waitAll(std::chrono::seconds(10)));
    EXPECT_EQ(r.ends.load(), 1);
    auto macs = r.macs();
    // Sorting makes the result independent of which adapter answered first; the empty MAC comes
    // first.
    std::sort(macs.begin(), macs.end());
    // X through both adapters once; the MAC-less device once (equal empty texts); noise never.
    EXPECT_EQ(macs, (std::vector<std::string>{"", "00:11:22:33:44:55", "66:77:88:99:AA:BB"}));
    for (auto &d : r.devices) {
        if (std::string(d.mac_addr) == "00:11:22:33:44:55") {
            expect_device_x(d);
        } else if (std::string(d.mac_addr) == "66:77:88:99:AA:BB") {
            EXPECT_EQ(d.sys_channel_num, 0); // a 300-byte answer leaves the rest zero
        }
    }
    lab_->leave();
    auto reqs = lab_->requests('a');
    auto reqs_b = lab_->requests('b');
    expect_search_requests(reqs, 11);
    // One worker per adapter, each with its own sequence number.
    expect_search_requests(reqs_b, 11);
}

TEST_F(SearchLan, OlderSearchFallsBackToAnyAddressAndUsesOemMain) {
    ASSERT_TRUE(lab_->start_fake('a', std::string(R"({"devices": [)") + kDeviceX + "]}"));
    enter("a");
    // Replaces the two addresses from SetUp with an empty list, so the search has no adapter
    // address to bind to and must still reach the fake.
    zs::settings().host_addresses = [] { return std::vector<std::string>{}; };
    results &r = make_results();
    ZVNetSearchDevParam p{};
    p.callback = &results::callback;
    p.user = &r;
    // This OEM type changes the main code of the request: 636 is expected below instead of the 11
    // seen with the field left at zero.
    p.oem_type = 11;
    zs::search_dev(p);
    ASSERT_TRUE(r.ended.wait(15000));
    EXPECT_EQ(r.macs(), std::vector<std::string>{"00:11:22:33:44:55"});
    lab_->leave();
    expect_search_requests(lab_->requests('a'), 636);
}

TEST_F(SearchLan, OlderPointToPointAsksEachAddressOfTheRange) {
    ASSERT_TRUE(lab_->start_fake('a', std::string(R"({"devices": [)") + kDeviceX + "]}"));
    enter("a");
    results &r = make_results();
    ZVNetSearchDevPoint2PointParam p{};
    p.callback = &results::callback;
    p.user = &r;
    p.oem_type = 255;
    p.wait_ms = 100;
    // Here the range is held in character arrays inside the parameter, while the newer search
    // takes pointers. The range spans all 256 addresses of the subnet, with the fake at .2 among
    // them.
    std::strcpy(p.first_addr, "198.18.1.0");
    std::strcpy(p.last_addr, "198.18.1.255");
    zs::search_dev_point_to_point(p);
    ASSERT_TRUE(r.ended.wait(20000));
    EXPECT_EQ(r.ends.load(), 1);
    // An ASSERT rather than an EXPECT, because the next line reads the first element.
    ASSERT_EQ(r.macs(), std::vector<std::string>{"00:11:22:33:44:55"});
    expect_device_x(r.devices[0]);
    lab_->leave();
    auto reqs = lab_->requests('a');
    expect_search_requests(reqs, 631);
    ASSERT_EQ(reqs.size(), 1u); // unicast: only its own address reaches it
    // Two host addresses are configured, yet the request must leave from the one on the same
    // subnet as the target.
    EXPECT_EQ(reqs[0]["from"].asString(), "198.18.1.1");
}

TEST_F(SearchLan, OlderSearchDecodesScrambledReplies) {
    // X answers scrambled; a second device claims more payload than its datagram holds.
    std::string x(kDeviceX);
    // Puts one more member in front of the object's closing brace; the inserted text starts with a
    // comma because other members precede it.
    x.insert(x.rfind('}'), R"(, "scrambled": true)");
    ASSERT_TRUE(lab_->start_fake(
        'a', "{\"devices\": [" + x + R"(, {"mac": "short", "scrambled": true, "claimed_size": 4000}]})"));
    enter("a");
    results &r = make_results();
    ZVNetSearchDevPoint2PointParam p{};
    p.callback = &results::callback;
    p.user = &r;
    p.oem_type = 255;
    p.wait_ms = 100;
    // Equal first and last addresses form a valid range of one.
    std::strcpy(p.first_addr, "198.18.1.2");
    std::strcpy(p.last_addr, "198.18.1.2");
    zs::search_dev_point_to_point(p);
    ASSERT_TRUE(r.ended.wait(20000));
    // Only X may appear: a scrambled answer that claims 4000 bytes is dropped, unlike a plain one,
    // which the next test expects to be delivered.
    ASSERT_EQ(r.macs(), std::vector<std::string>{"00:11:22:33:44:55"});
    expect_device_x(r.devices[0]);
    lab_->leave();
}

// A plain answer whose size claims more than its datagram holds still counts: the
// record takes the bytes that arrived, at most 452.
TEST_F(SearchLan, OlderSearchTakesWhatTheDatagramHolds) {
    // X itself claims 4000 bytes here and must still decode in full. The second device claims 301
    // and sends 300, the smallest possible excess, and the third sends 600, more than the record
    // takes.
    std::string x(kDeviceX);
    x.insert(x.rfind('}'), R"(, "claimed_size": 4000)");
    ASSERT_TRUE(lab_->start_fake(
        'a',
        "{\"devices\": [" + x +
            R"(, {"mac": "short-claim", "payload_length": 300, "claimed_size": 301, "sys_channel_num": 9},
                     {"mac": "long", "payload_length": 600}]})"));
    enter("a");
    results &r = make_results();
    ZVNetSearchDevPoint2PointParam p{};
    p.callback = &results::callback;
    p.user = &r;
    p.wait_ms = 100;
    std::strcpy(p.first_addr, "198.18.1.2");
    std::strcpy(p.last_addr, "198.18.1.2");
    zs::search_dev_point_to_point(p);
    ASSERT_TRUE(r.ended.wait(20000));
    lab_->leave();
    std::lock_guard<std::mutex> lock(r.mutex);
    // With exactly three records the last branch below can only be meant for the device called
    // long, and it checks that.
    ASSERT_EQ(r.devices.size(), 3u);
    for (const SearchDevRsp &d : r.devices) {
        const std::string mac = d.mac_addr;
        if (mac == "00:11:22:33:44:55")
            expect_device_x(d);
        else if (mac == "short-claim")
            EXPECT_EQ(d.sys_channel_num, 0); // 300 bytes arrived: the rest stays zero
        else
            EXPECT_EQ(mac, "long"); // cut to the record
    }
}

TEST_F(SearchLan, OlderPointToPointRefusalsDeliverOnlyTheEnd) {
    struct Case {
        const char *first, *last;
    };
    // The second range covers two blocks of 65536 addresses, 131072 in all. The third fails
    // because its first address is not a valid one.
    const Case cases[] = {{"198.18.1.20", "198.18.1.10"},   // end before start
                          {"198.18.0.0", "198.19.255.255"}, // far too many addresses
                          {"198.18.1.x", "198.18.1.10"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        // A new sink for each case, so the counters start at zero and an event set by the previous
        // case cannot satisfy this one.
        results &r = make_results();
        ZVNetSearchDevPoint2PointParam p{};
        p.callback = &results::callback;
        p.user = &r;
        std::strcpy(p.first_addr, c.first);
        std::strcpy(p.last_addr, c.last);
        zs::search_dev_point_to_point(p);
        EXPECT_TRUE(r.ended.wait(0)); // at once, on the calling thread
        // One call in total, with the event set, means that call was the null one and no device
        // was delivered.
        EXPECT_EQ(r.calls.load(), 1);
    }
}

TEST_F(SearchLan, NewerSearchDeliversEachMacOnceAsItAnswers) {
    start_two_sided_fakes();
    // The tests of the newer search initialise the frame first; those of the older one do not. A
    // configuration path with no file behind it is still expected to give 1.
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    results &r = make_results();
    ZVNetStartSearchDeviceParam p{};
    p.callback = &results::callback;
    p.user = &r;
    p.wait_ms = 0; // quiet time 1000 ms
    auto start = std::chrono::steady_clock::now();
    zvnet::CSearchDevice *h = zs::start_search_device(p);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(r.ended.wait(15000));
    auto took = std::chrono::steady_clock::now() - start;
    // The search ends after 1000 ms without news, so it cannot finish much sooner; 100 ms are
    // allowed for timer tolerance. The upper limit shows that repeated answers and noise do not
    // keep it running.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    EXPECT_EQ(r.ends.load(), 1);
    auto macs = r.macs();
    std::sort(macs.begin(), macs.end());
    // The MAC-less device is never delivered by this generation.
    EXPECT_EQ(macs, (std::vector<std::string>{"00:11:22:33:44:55", "66:77:88:99:AA:BB"}));
    for (auto &d : r.devices) {
        if (std::string(d.mac_addr) == "00:11:22:33:44:55")
            expect_device_x(d);
    }
    // Stopping a search that has already ended is allowed. The call takes the address of the
    // handle so that it can clear it.
    zs::stop_search_device(&h);
    EXPECT_EQ(h, nullptr);
    zs::stop_search_device(&h); // null handle: nothing
    lab_->leave();
    auto reqs = lab_->requests('a');
    expect_search_requests(reqs, 11);
    for (auto &q : reqs)
        EXPECT_EQ(q["seq"].asInt(), 0);
}

TEST_F(SearchLan, NewerSearchOverARangeAndItsRefusals) {
    ASSERT_TRUE(lab_->start_fake('a', std::string(R"({"devices": [)") + kDeviceX + "]}"));
    enter("a");
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    results &r = make_results();
    ZVNetStartSearchDeviceParam p{};
    p.callback = &results::callback;
    p.user = &r;
    p.oem_type = 4;
    // From .0 to .30 is 31 addresses, again with the fake at .2 inside.
    p.first_addr = "198.18.1.0";
    p.last_addr = "198.18.1.30";
    zvnet::CSearchDevice *h = zs::start_search_device(p);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(r.ended.wait(15000));
    EXPECT_EQ(r.macs(), std::vector<std::string>{"00:11:22:33:44:55"});
    zs::stop_search_device(&h);

    const std::pair<const char *, const char *> refused[] = {
        {"198.18.1.30", "198.18.1.0"}, {"198.18.0.0", "198.19.255.255"}, {"not-an-address", "198.18.1.1"}};
    // This generation refuses by returning null, not by an end call as the older one does. The
    // parameter keeps its valid callback, so the range is the sole reason for each refusal.
    for (auto [first, last] : refused) {
        p.first_addr = first;
        p.last_addr = last;
        EXPECT_EQ(zs::start_search_device(p), nullptr) << first << " - " << last;
    }
    // Two null addresses are valid, as the broadcast test leaves them so; that makes the missing
    // callback the only thing wrong.
    p.first_addr = p.last_addr = nullptr;
    p.callback = nullptr;
    EXPECT_EQ(zs::start_search_device(p), nullptr);
    lab_->leave();
    auto reqs = lab_->requests('a');
    expect_search_requests(reqs, 623);
}

TEST_F(SearchLan, StoppedSearchCallsNothingMore) {
    ASSERT_TRUE(lab_->start_fake('a', std::string(R"({"devices": [)") + kDeviceX + "]}"));
    enter("a");
    ASSERT_EQ(zvnet::frame_init("/nonexistent/ZVNet.ini"), 1);
    // Even rounds stop right after the start and odd ones 50 ms later, so the stop meets the
    // search both before and during delivery.
    for (int round = 0; round < 20; ++round) {
        results &r = make_results();
        ZVNetStartSearchDeviceParam p{};
        p.callback = &results::callback;
        p.user = &r;
        // A quiet time of a minute is far longer than the round, so the search cannot end by
        // itself and any end call would come from the stop.
        p.wait_ms = 60000;
        zvnet::CSearchDevice *h = zs::start_search_device(p);
        ASSERT_NE(h, nullptr);
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let some answers in first
        zs::stop_search_device(&h);
        EXPECT_EQ(h, nullptr);
        // Read after the stop has returned; from here on the number must not change.
        int calls = r.calls.load();
        // A window for a call after the stop: what is checked is that none comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(r.calls.load(), calls);
        // A stopped search gives no end call, so a caller must not wait for one after stopping.
        EXPECT_EQ(r.ends.load(), 0);
    }
    // A stop from inside the callback returns and ends delivery.
    struct self_stop {
        zvnet::CSearchDevice *h = nullptr;
        std::atomic<int> calls{0};
        platform::ManualResetEvent first, started;
        // The first call waits for the handle, stops its own search and then reports. Later calls
        // are only counted, which is how the test would notice them.
        static int cb(const SearchDevRsp *, void *u) {
            auto *s = static_cast<self_stop *>(u);
            if (++s->calls == 1) {
                s->started.wait(5000); // the handle is known once the start has returned
                zs::stop_search_device(&s->h);
                s->first.set();
            }
            return 0;
        }
    } s;
    ZVNetStartSearchDeviceParam p{};
    p.callback = &self_stop::cb;
    p.user = &s;
    p.wait_ms = 60000;
    s.h = zs::start_search_device(p);
    const bool started = s.h != nullptr; // read before the callback may clear it
    // Set after the handle is stored above, which is what the callback waits for; without it the
    // callback could run first and pass a null handle to the stop.
    s.started.set();
    ASSERT_TRUE(started);
    ASSERT_TRUE(s.first.wait(10000));
    // A window for a second call: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Unlike the kept sinks, s lives on this stack frame, so it must not be destroyed while a
    // callback uses it. TearDown releases the frame a second time.
    EXPECT_EQ(zvnet::frame_release(), 0); // the callback has left before s goes
    EXPECT_EQ(s.calls.load(), 1);
    EXPECT_EQ(s.h, nullptr);
}

// Builds the record that expect_modify_fields checks, with only user and password left to the
// caller; the two must be changed together.
ZVNetNewDevInfoEx modify_record(const char *user, const char *password) {
    ZVNetNewDevInfoEx info;
    // Clears the whole record, so the strncpy calls below, which stop one byte short of the field,
    // always leave a terminator.
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.check, "00:11:22:33:44:");
    std::strncpy(info.user, user, sizeof info.user - 1);
    std::strncpy(info.password, password, sizeof info.password - 1);
    const uint8_t orig[4] = {198, 18, 1, 2}, change[4] = {198, 18, 1, 9}, mask[4] = {255, 255, 255, 0},
                  gw[4] = {198, 18, 1, 254}, d1[4] = {8, 8, 4, 4}, d2[4] = {1, 1, 1, 1};
    std::memcpy(info.original_ip, orig, 4);
    std::memcpy(info.change_ip, change, 4);
    std::memcpy(info.netmask, mask, 4);
    std::memcpy(info.gateway, gw, 4);
    std::memcpy(info.dns1, d1, 4);
    std::memcpy(info.dns2, d2, 4);
    std::strcpy(info.mac_addr, "00:11:22:33:44:55");
    info.extra = -7;
    // Eight different bytes, so a shortened or reordered copy would give another number.
    info.dev_type = 0x0102030405060708ull;
    info.media_port = 9001;
    info.web_port = 8080;
    info.net_mode = 2;
    info.option1 = 5;
    info.option2 = 6;
    info.point_to_point = 1;
    return info;
}

// Checks what the fake read from a modify command. The older form must carry terminated user and
// password texts, the newer one a zero tail. The point-to-point flag is not covered, so callers
// check it on the newer form.
void expect_modify_fields(const Json::Value &m, const char *user, const char *password, bool old_form) {
    EXPECT_EQ(m["check"].asString(), "00:11:22:33:44:");
    EXPECT_EQ(m["user"].asString(), user);
    EXPECT_EQ(m["password"].asString(), password);
    EXPECT_EQ(m["original_ip"].asString(), "198.18.1.2");
    EXPECT_EQ(m["change_ip"].asString(), "198.18.1.9");
    EXPECT_EQ(m["netmask"].asString(), "255.255.255.0");
    EXPECT_EQ(m["gateway"].asString(), "198.18.1.254");
    EXPECT_EQ(m["dns1"].asString(), "8.8.4.4");
    EXPECT_EQ(m["dns2"].asString(), "1.1.1.1");
    EXPECT_EQ(m["mac"].asString(), "00:11:22:33:44:55");
    EXPECT_EQ(m["extra"].asInt(), -7);
    EXPECT_EQ(m["dev_type"].asUInt64(), 0x0102030405060708ull);
    EXPECT_EQ(m["media_port"].asInt(), 9001);
    EXPECT_EQ(m["web_port"].asInt(), 8080);
    EXPECT_EQ(m["net_mode"].asInt(), 2);
    EXPECT_EQ(m["option1"].asInt(), 5);
    EXPECT_EQ(m["option2"].asInt(), 6);
    if (old_form) {
        EXPECT_TRUE(m["user_terminated"].asBool());
        EXPECT_TRUE(m["password_terminated"].asBool());
    } else {
        EXPECT_TRUE(m["tail_zero"].asBool());
    }
}

TEST_F(SearchLan, ModifyReachesTheDeviceInBothFormsAndIsConfirmed) {
    ASSERT_TRUE(lab_->start_fake('a', R"({"modify_noise": true})"));
    enter("a");
    // A single adapter address keeps the number of requests predictable: one for each form.
    zs::settings().host_addresses = [] { return std::vector<std::string>{"198.18.1.1"}; };
    ZVNetNewDevInfoEx info = modify_record("admin", "pa55word");
    EXPECT_EQ(zs::set_new_dev_info_ex(info), 1);
    lab_->leave();
    auto reqs = lab_->requests('a');
    ASSERT_EQ(reqs.size(), 2u);
    // Highest main code first, so the newer form (13) is at index 0 and the older (12) at index 1,
    // whatever order they were logged in.
    std::sort(reqs.begin(), reqs.end(),
              [](auto &x, auto &y) { return x["main"].asInt() > y["main"].asInt(); });
    EXPECT_EQ(reqs[0]["main"].asInt(), 13);
    EXPECT_EQ(reqs[0]["size"].asInt(), 744);
    EXPECT_EQ(reqs[0]["length"].asInt(), 760);
    EXPECT_EQ(reqs[0]["modify"]["point_to_point"].asInt(), 1);
    expect_modify_fields(reqs[0]["modify"], "admin", "pa55word", false);
    EXPECT_EQ(reqs[1]["main"].asInt(), 12);
    EXPECT_EQ(reqs[1]["size"].asInt(), 116);
    EXPECT_EQ(reqs[1]["length"].asInt(), 132);
    expect_modify_fields(reqs[1]["modify"], "admin", "pa55word", true);
    EXPECT_NE(reqs[0]["seq"].asInt(), reqs[1]["seq"].asInt());
}

TEST_F(SearchLan, ModifyOldFormOnlyWhenTheTextsFitAndResults) {
    // Device a confirms main 12 and nothing else, so a result of 1 shows that the older form was
    // sent.
    ASSERT_TRUE(lab_->start_fake('a', R"({"modify_mains": [12]})"));
    ASSERT_TRUE(lab_->start_fake('b', R"({"modify_ack": 3})"));
    enter("ab");
    struct Case {
        const char *user, *password;
        bool old_form;
    };
    // The last two rows each have one text that is too long, so each limit is tested alone. When
    // either text does not fit, the older form is not sent at all, rather than sent with a cut
    // text.
    const Case cases[] = {{"admin", "1234567890123", true},        // 13 characters still fit
                          {"adminadmin", "12345678901234", false}, // neither fits
                          {"administrator", "123", false},         // the user would be cut
                          {"admin", "12345678901234", false}};     // the password would be cut
    zs::settings().host_addresses = [] { return std::vector<std::string>{"198.18.1.1"}; };
    // The log of the fake keeps growing, so the total so far is remembered. The four cases leave
    // it at 2, 3, 4 and 5.
    size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        ZVNetNewDevInfoEx info = modify_record(c.user, c.password);
        // Only device a confirms, and only the older form.
        EXPECT_EQ(zs::set_new_dev_info_ex(info), c.old_form ? 1 : 0);
        auto reqs = lab_->requests('a');
        ASSERT_EQ(reqs.size(), seen + (c.old_form ? 2 : 1));
        seen = reqs.size();
    }
    // Broadcast from adapter b: device b answers with a non-zero ack, which is a failure.
    zs::settings().host_addresses = [] { return std::vector<std::string>{"198.18.2.1"}; };
    ZVNetNewDevInfoEx info = modify_record("admin", "x");
    info.point_to_point = 0;
    EXPECT_EQ(zs::set_new_dev_info_ex(info), 0);
    lab_->leave();
    // Both forms were sent, as these texts are short, and the refusal of each left the result at
    // 0.
    EXPECT_EQ(lab_->requests('b').size(), 2u);
}

TEST_F(SearchLan, OlderModifyRecordIsWidened) {
    ASSERT_TRUE(lab_->start_fake('a', R"({"modify_mains": [13]})"));
    enter("a");
    zs::settings().host_addresses = [] { return std::vector<std::string>{"198.18.1.1"}; };
    ZVNetNewDevInfo old;
    std::memset(&old, 0, sizeof old);
    std::strcpy(old.check, "00:11:22:33:44:");
    std::memcpy(old.user, "admin12345", 10); // fills its field: no terminator
    std::memcpy(old.password, "secret", 6);
    const uint8_t addrs[6][4] = {{198, 18, 1, 2},   {198, 18, 1, 9}, {255, 255, 255, 0},
                                 {198, 18, 1, 254}, {8, 8, 4, 4},    {1, 1, 1, 1}};
    // One copy of 24 bytes fills six address fields, so they must follow each other without gaps
    // in the order of the table: original, new, netmask, gateway and the two DNS servers.
    std::memcpy(old.original_ip, addrs, sizeof addrs);
    old.media_port = 9001;
    old.web_port = 8080;
    old.net_mode = 2;
    old.option1 = 5;
    old.option2 = 6;
    const uint64_t type = 0x0102030405060708ull;
    // The older record holds the type as raw bytes, where the newer one takes a number.
    std::memcpy(old.dev_type, &type, 8);
    std::strcpy(old.mac_addr, "00:11:22:33:44:55");
    old.extra = -7;
    // Broadcast (the older record has no point-to-point byte): device a sees it through adapter a.
    EXPECT_EQ(zs::set_new_dev_info(old), 1);
    lab_->leave();
    auto reqs = lab_->requests('a');
    ASSERT_EQ(reqs.size(), 1u); // a 10-character user does not fit the older form again
    // The user must arrive as exactly ten characters: with no terminator in the old field, the
    // widening has to stop at its end and not run on into the next one.
    expect_modify_fields(reqs[0]["modify"], "admin12345", "secret", false);
    EXPECT_EQ(reqs[0]["modify"]["point_to_point"].asInt(), 0);
}

} // namespace
