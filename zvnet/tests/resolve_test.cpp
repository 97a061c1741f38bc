// Address resolution against python fakes of id servers, DDNS hosts and device CGIs on
// loopback addresses, and a stand-in P2P tunnel.
#include "base/io_context_pool.h"
#include "http_test_util.h"
#include "resolve/login_probe.h"
#include "resolve/session_p2p.h"
#include "wait_until.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <future>
#include <random>

namespace {
using namespace std::chrono_literals;
namespace asio = boost::asio;

asio::io_context &io() {
    return zvnet::io_context_pool::instance().get_io_context();
}

// A loopback address of its own for each fake, so fixed ports (80, 7026) never clash.
std::string loopback_host() {
    // The middle octets start at 1, so no result falls into 127.0.0.x, which some tests name
    // directly. Linux treats the whole 127 range as local, so no address has to be set up first.
    // rng is static: seeded once, it goes on to new values in later calls.
    static std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> octet(1, 254), last(2, 254);
    return "127." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." +
           std::to_string(last(rng));
}

struct report {
    bool ok = false;
    std::string message;
    zvnet::p2p_addr_result result;
    bool flag = false;
};

class recorder : public zvnet::p2p_owner {
public:
    void on_fail(const std::string &message) override { add(report{false, message, {}, false}); }
    void on_success(const std::string &message, const zvnet::p2p_addr_result &r, bool flag) override {
        add(report{true, message, r, flag});
    }
    report wait(std::chrono::seconds limit = 20s) {
        auto f = first.get_future();
        if (f.wait_for(testsupport::scaled(limit)) != std::future_status::ready) {
            ADD_FAILURE() << "no report";
            return report{};
        }
        return f.get();
    }
    void add(report r) {
        // calls++ hands back the old value in one atomic step, so a single report completes the
        // promise; a second set_value would throw. Later reports show up in calls alone.
        if (calls++ == 0)
            first.set_value(std::move(r));
    }
    std::promise<report> first;
    std::atomic<int> calls{0};
};

// Plays a vendor tunnel: records requests, the test delivers results.
class fake_tunnel : public zvnet::CP2PTunnel {
public:
    int Init(const char *) override { return 1; }
    int UnInit() override { return 1; }
    int StartGetIPAndPort(const zvnet::P2PTunnelRequest *) override { return 0; }
    int BackgroundDestroy() override { return 1; }
    int StartGetIPAndPortCopy(const zvnet::P2PMappingRequest *r) override {
        std::lock_guard<std::mutex> lock(m);
        requests.push_back(*r);
        // Handles start at 5 and count up, so tests can name 5 for a tunnel's first mapping and 6
        // for its second.
        return ++next;
    }
    int StopGetIPAndPort(int c) override {
        std::lock_guard<std::mutex> lock(m);
        stopped.push_back(c);
        return 1;
    }
    // Answers request i from another thread, as a tunnel worker does.
    void answer(size_t i, uint16_t port, uint32_t connection, uint32_t bits = 0) {
        // The request is copied under the lock and the callback runs without it: a result can make
        // the session ask the tunnel for a stop or a new mapping, and m is not recursive. join()
        // means the callback has returned when answer() does. at(i) throws if request i was not
        // made.
        zvnet::P2PMappingRequest r;
        {
            std::lock_guard<std::mutex> lock(m);
            r = requests.at(i);
        }
        std::thread([=] {
            zvnet::P2PMappingInfo res{};
            res.user = r.user;
            res.mode = 1;
            res.request = connection;
            res.vendor_id = 7;
            res.product_id = 8;
            res.group_id = 9;
            res.find_flags = bits;
            r.callback(port, &res);
        }).join();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return requests.size();
    }
    std::mutex m;
    std::vector<zvnet::P2PMappingRequest> requests;
    std::vector<int> stopped;
    int next = 4;
};

// Writes the JSON description that the session parses. port is an int so that values outside the
// port range, 70000 and -1, can be passed as they are.
std::string desc(const std::string &type, const std::string &ip_or_id, int port,
                 const std::string &protocol = "auto", bool real = false, const std::string &id_server = "",
                 bool api_check = false, bool new_cgi = false) {
    Json::Value v;
    v["ip or id"] = ip_or_id;
    v["port"] = port;
    v["p2p type"] = type;
    v["protocol"] = protocol;
    v["has_real_protocol"] = real;
    v["oem type int"] = 0;
    v["login type int"] = 24;
    v["ddns id server addr"] = id_server;
    v["p2p alone"] = true;
    v["enable_http_api_version_check"] = api_check ? 1 : 0; // written as a number by the handle
    v["enable_new_cgi_check"] = new_cgi;
    v["log_dev"] = "dev";
    return Json::writeString(Json::StreamWriterBuilder(), v);
}

class Resolve : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }
    void TearDown() override {
        http_test::on_io([&] {
            if (p2p_)
                p2p_->stop();
            p2p_.reset();
        });
        // The builder is process-wide, so it is cleared here; otherwise a test that sets one would
        // change the tests after it.
        zvnet::set_login_probe_builder(nullptr);
    }
    // The picker goes in before start(), because the session asks for its tunnel while starting:
    // the tunnel tests find the first request in place as soon as run() returns. The assignment
    // also drops an earlier session held in p2p_, inside on_io.
    void run(const std::string &description, zvnet::session_p2p::tunnel_picker picker = nullptr) {
        http_test::on_io([&] {
            p2p_ = std::make_shared<zvnet::session_p2p>(owner_, description, io());
            if (picker)
                p2p_->set_tunnel_picker(picker);
            p2p_->start();
        });
    }
    // An HTTP fake on a host of its own (port 0: any).
    std::unique_ptr<http_test::fake_server> http_fake(const std::string &host, int port,
                                                      std::vector<std::string> routes) {
        std::vector<std::string> args{"--host", host, "--port", std::to_string(port)};
        for (auto &r : routes) {
            args.push_back("--route");
            args.push_back(r);
        }
        return std::make_unique<http_test::fake_server>("resolve_fake.py", args);
    }
    std::shared_ptr<recorder> owner_ = std::make_shared<recorder>();
    std::shared_ptr<zvnet::session_p2p> p2p_;
};

TEST_F(Resolve, DescriptionErrors) {
    // With this single host in the list, the Z02 case below that names other.example is refused.
    // The list is static state, so RawTcpIdServer sets its own.
    zvnet::session_p2p::set_z02_hosts({"id.example"});
    // For an address, port 0 is unlike 70000 and -1: it passes the parameter check and fails in
    // the later address step, with another message. The id cases also have port 0 but stop
    // earlier, at the id server address.
    struct Case {
        std::string description;
        const char *message;
    } cases[] = {
        {"{not json", "{\"error_code\":\"parse json failed\"}"},
        {desc("ip", "127.0.0.1", 70000), "{\"error_code\":\"parameter error\"}"},
        {desc("ip", "127.0.0.1", -1), "{\"error_code\":\"parameter error\"}"},
        {desc("carrier-pigeon", "127.0.0.1", 80), "{\"error_code\":\"parameter error\"}"},
        {desc("ip", "", 80), "{\"error_code\":\"parameter error\"}"},
        {desc("id", "DEV1", 0), "{\"error_code\":\"ddns_id_server_addr empty\"}"},
        {desc("Z02", "DEV1", 0, "auto", false, "other.example"), "{\"error_code\":\"orvane ddns error\"}"},
        {desc("ip", "127.0.0.1", 0), "handle_ip_callback fail"},
    };
    for (const auto &c : cases) {
        owner_ = std::make_shared<recorder>();
        run(c.description);
        auto r = owner_->wait(5s);
        EXPECT_FALSE(r.ok) << c.description;
        EXPECT_EQ(r.message, c.message) << c.description;
        http_test::on_io([&] { p2p_.reset(); });
    }
}

// With has_real_protocol set, host, port and protocol come back as given. The test starts no fake
// on this address, so a session that probed it would get no answer.
TEST_F(Resolve, KnownProtocolNeedsNoDetection) {
    run(desc("ip", "127.0.0.9", 8443, "https", true));
    auto r = owner_->wait(5s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.message, "unsupport cgi");
    EXPECT_EQ(r.result.ip, "127.0.0.9");
    EXPECT_EQ(r.result.port, 8443);
    EXPECT_EQ(r.result.protocol, "https");
    EXPECT_FALSE(r.result.through_tunnel);
}

TEST_F(Resolve, CgiNotFoundMeansTheHttpApi) {
    const std::string host = loopback_host();
    auto dev = http_fake(host, 0, {});
    run(desc("ip", host, dev->port()));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "unsupport cgi");
    EXPECT_EQ(r.result.protocol, "http");
    EXPECT_EQ(r.result.ip, host);
    EXPECT_EQ(r.result.port, dev->port());
    EXPECT_EQ(r.result.real_port, dev->port());
}

TEST_F(Resolve, CgiPortMeansTheMediaPort) {
    const std::string host = loopback_host();
    auto dev = http_fake(host, 0, {"/cgi-bin/mediaport.cgi|200|<xml><port>9000</port></xml>"});
    run(desc("ip", host, dev->port()));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "support cgi");
    EXPECT_EQ(r.result.protocol, "media");
    EXPECT_EQ(r.result.port, 9000);
    EXPECT_EQ(r.result.real_port, 9000); // the description port follows the CGI's answer
    EXPECT_FALSE(r.flag);
}

// The session may not settle on http after the first path fails; it has to wait for the second
// one, which the elapsed time shows. The bound of 900 ms sits a little under the full second to
// leave some slack.
TEST_F(Resolve, NewCgiWaitsForBothHttpPaths) {
    const std::string host = loopback_host();
    auto dev = http_fake(host, 0, {});
    auto t0 = std::chrono::steady_clock::now();
    run(desc("ip", host, dev->port(), "auto", false, "", false, true));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.result.protocol, "http");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms); // the old path goes out a second later
    auto log = dev->log_with("/cgi-bin/mediaport.cgi\"");
    // The opening quote and slash tell the two paths apart: the new path contains "-cgi-bin", not
    // "/cgi-bin", so one request cannot satisfy both checks.
    EXPECT_NE(log.find("\"/new-cgi-bin/mediaport.cgi\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"/cgi-bin/mediaport.cgi\""), std::string::npos) << log;
}

TEST_F(Resolve, MediaPortAnswersTheLoginProbe) {
    // The builder supplies the bytes sent to the media port and ignores its argument here. The
    // fake answers with raw bytes, not HTTP, so the media answer decides: the reported port is the
    // one given, and flag is true, unlike after a CGI answer.
    zvnet::set_login_probe_builder([](int) { return std::string("LOGIN-PROBE"); });
    const std::string host = loopback_host();
    http_test::fake_server dev("resolve_fake.py", {"--host", host, "--mode", "raw", "--reply", "0123456789"});
    run(desc("ip", host, dev.port()));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "support cgi");
    EXPECT_EQ(r.result.protocol, "media");
    EXPECT_EQ(r.result.port, dev.port());
    EXPECT_TRUE(r.flag);
    const std::string hex = "4c4f47494e2d50524f4245"; // "LOGIN-PROBE"
    EXPECT_NE(dev.log_with(hex).find(hex), std::string::npos);
}

TEST_F(Resolve, NothingAnswersMeansFailure) {
    const std::string host = loopback_host();
    run(desc("ip", host, http_test::free_port()));
    auto r = owner_->wait();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "handle_cgi_callback failed");
}

TEST_F(Resolve, IdServerOverHttpWithApiProbe) {
    const std::string dev_host = loopback_host(), id_host = loopback_host();
    auto dev = http_fake(dev_host, 0, {"/API/Login/Range|200|{\"data\":{\"http_api_version\":\"2.0\"}}"});
    const std::string xml = "<r><LocalIP>" + dev_host + "</LocalIP><HttpPort>" + std::to_string(dev->port()) +
                            "</HttpPort><MediaPort>9000</MediaPort></r>";
    // The id server address carries no port, so the session goes to 80 and the fake has to bind
    // exactly that. Binding a low port can need extra rights on the test machine.
    auto id = http_fake(id_host, 80, {"/queryinfo.php?DevID=AB12|200|" + xml});
    // The last argument turns on the API version check. The device answers it with an
    // http_api_version, and the result is http at the web port, not the MediaPort from the XML.
    run(desc("id", "AB12", 0, "auto", false, id_host, true));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "unsupport cgi");
    EXPECT_EQ(r.result.ip, dev_host);
    EXPECT_EQ(r.result.port, dev->port());
    EXPECT_EQ(r.result.protocol, "http");
    auto log = dev->log_with("/API/Login/Range");
    EXPECT_NE(log.find("{\"method\": \"POST\", \"path\": \"/API/Login/Range\"}"), std::string::npos) << log;
}

// This type asks another path, /get_info with dev_id. The answer has an address and a MediaPort
// but no HttpPort, and that counts as failure.
TEST_F(Resolve, IdServerAnswerWithoutWebPortFails) {
    const std::string id_host = loopback_host();
    auto id = http_fake(
        id_host, 80, {"/get_info?dev_id=AB12|200|<LocalIP>127.0.0.5</LocalIP><MediaPort>9000</MediaPort>"});
    run(desc("BO3", "AB12", 0, "auto", false, id_host));
    auto r = owner_->wait();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "handle_ip_callback fail");
}

TEST_F(Resolve, AddressRaceFallsToTheRemoteAddress) {
    const std::string dev_host = loopback_host(), id_host = loopback_host(), local = loopback_host();
    auto dev = http_fake(dev_host, 0, {});
    // The local address has nothing listening on that port: refused at once.
    const std::string xml = "<LocalIP>" + local + "</LocalIP><RemoteIP>" + dev_host +
                            "</RemoteIP><HttpPort>" + std::to_string(dev->port()) + "</HttpPort>";
    auto id = http_fake(id_host, 80, {"/queryinfo.php?DevID=X9|200|" + xml});
    auto t0 = std::chrono::steady_clock::now();
    run(desc("id", "X9", 0, "auto", false, id_host));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.result.ip, dev_host);
    // The local address is refused at once, yet the remote one is tried about a second after the
    // start, so even this quick case takes at least 900 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
}

TEST_F(Resolve, RawTcpIdServer) {
    const std::string dev_host = loopback_host(), id_host = loopback_host();
    auto dev = http_fake(dev_host, 0, {});
    // id_host must be in the list, or the description is refused as in DescriptionErrors. The
    // doubled backslashes in the reply below pass the line ends to the fake as text, which it has
    // to turn into real ones.
    zvnet::session_p2p::set_z02_hosts({id_host});
    http_test::fake_server id("resolve_fake.py",
                              {"--host", id_host, "--port", "7026", "--mode", "raw", "--reply",
                               "IP: " + dev_host + "\\r\\nWEB_PORT: " + std::to_string(dev->port()) +
                                   "\\r\\nSTREAM_PORT: 9000\\r\\n\\r\\n"});
    run(desc("Z02", "Q7", 0, "auto", false, id_host));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.result.ip, dev_host);
    EXPECT_EQ(r.result.port, dev->port());
    const std::string hex = http_test::to_hex("DIRGETSVRINFO BMSP/0.3\r\nID:Q7\r\n\r\n\r\n");
    EXPECT_NE(id.log_with(hex).find(hex), std::string::npos);
}

TEST_F(Resolve, DdnsNameAndRedirect) {
    // 200: the address the name resolved to, with the description's port.
    const std::string host = loopback_host();
    auto dev = http_fake(host, 80, {"/|200|hello"});
    run(desc("ddns", host, 80));
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.result.ip, host);
    EXPECT_EQ(r.result.port, 80);

    // 302 with a Location line in the body: its host, still with the description's port.
    const std::string ddns = loopback_host(), target = loopback_host();
    // This fake gets a free port while the Location line says 8080. The result must have the
    // description's port, so the redirect contributes its host and its port is ignored.
    auto moved = http_fake(target, 0, {});
    auto redirect = http_fake(ddns, 80, {"/|302|moved\\r\\nLocation: http://" + target + ":8080/x\\r\\n"});
    owner_ = std::make_shared<recorder>();
    run(desc("ddns", ddns, moved->port()));
    r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.result.ip, target);
    EXPECT_EQ(r.result.port, moved->port());
}

TEST_F(Resolve, ReplyParsers) {
    auto a = zvnet::check_id::parse_tcp("IP: 10.0.0.5\r\nWEB_PORT: 80\r\nSTREAM_PORT: 9000\r\n");
    EXPECT_EQ(a.local_ip, "10.0.0.5");
    EXPECT_EQ(a.http_port, 80);
    EXPECT_EQ(a.media_port, 9000);
    // The number parser skips the blank, takes the plus sign and stops at the x, so the field
    // gives 81.
    a = zvnet::check_id::parse_http("<HttpPort> +81x</HttpPort><RemoteIP>h</RemoteIP>");
    EXPECT_EQ(a.http_port, 81);
    EXPECT_EQ(a.remote_ip, "h");
    // Port and path are cut from the host, the header name also matches in lower case, and an
    // https target yields an empty string.
    EXPECT_EQ(zvnet::check_ddns::location_host("x\r\nLocation: http://10.1.2.3:8080/a\r\n"), "10.1.2.3");
    EXPECT_EQ(zvnet::check_ddns::location_host("location: http://h.example/a/b"), "h.example");
    EXPECT_EQ(zvnet::check_ddns::location_host("Location: https://h/"), "");
}

TEST_F(Resolve, TunnelResultForTheZvType) {
    auto tunnel = std::make_shared<fake_tunnel>();
    // The picker returns a bare pointer; the shared_ptr captured in the lambda keeps the tunnel
    // alive for as long as the picker exists.
    run(desc("zv", "ZVID-001", 8000), [tunnel](const std::string &) { return tunnel.get(); });
    ASSERT_EQ(tunnel->count(), 1u);
    // The reference is read before answer() runs, because a further request could move the
    // vector's elements.
    const auto &req = tunnel->requests[0];
    EXPECT_STREQ(req.device_id, "ZVID-001");
    EXPECT_EQ(req.device_port, 0); // forced for the zv type
    EXPECT_EQ(req.p2p_type, 24);
    EXPECT_EQ(req.alone, 1);
    EXPECT_EQ(req.protocol_flags, 1u);
    // 5 is the handle the first request got, so the result is accepted. The test starts no fake on
    // port 45000: https comes from the flags passed here, not from a probe.
    tunnel->answer(0, 45000, 5, 0x4A);
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "unsupport cgi");
    EXPECT_EQ(r.result.ip, "127.0.0.1");
    EXPECT_EQ(r.result.port, 45000);
    EXPECT_EQ(r.result.protocol, "https");
    EXPECT_TRUE(r.result.through_tunnel);
    EXPECT_EQ(r.result.p2p_mode, 1);
    EXPECT_EQ(r.result.gid, 9);
}

TEST_F(Resolve, TunnelResultsThatFail) {
    // The first case has the right handle but port 0. The second has a usable port but handle 6,
    // while the first request on a fresh tunnel got 5.
    struct Case {
        uint16_t port;
        uint32_t connection;
    } cases[] = {{0, 5}, {45000, 6}};
    for (const auto &c : cases) {
        owner_ = std::make_shared<recorder>();
        auto tunnel = std::make_shared<fake_tunnel>();
        run(desc("tutk", "T1", 8000), [tunnel](const std::string &) { return tunnel.get(); });
        tunnel->answer(0, c.port, c.connection);
        auto r = owner_->wait();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "handle_ip_callback fail");
        http_test::on_io([&] {
            p2p_->stop();
            p2p_.reset();
        });
    }
}

// The first mapping leads to the web port, where the CGI names 9000. The session must then stop
// mapping 5, ask for a new one to device port 9000 and report nothing until that is answered. The
// result pairs the tunnel's local port, 46000, with the device's own port, 9000.
TEST_F(Resolve, MappingRestartedForTheCgiMediaPort) {
    const std::string host = "127.0.0.1";
    auto dev = http_fake(host, 0, {"/cgi-bin/mediaport.cgi|200|<port>9000</port>"});
    auto tunnel = std::make_shared<fake_tunnel>();
    run(desc("tutk", "T2", 8000), [tunnel](const std::string &) { return tunnel.get(); });
    tunnel->answer(0, static_cast<uint16_t>(dev->port()), 5);
    // The CGI names port 9000: the mapping is made again for it.
    for (int i = 0; i < 100 && tunnel->count() < 2; ++i)
        std::this_thread::sleep_for(50ms);
    // The loop above gives the session up to 100 * 50 ms = 5 s. The ASSERT ends the test if no
    // second request came, before requests[1] is read.
    ASSERT_EQ(tunnel->count(), 2u);
    EXPECT_EQ(tunnel->requests[1].device_port, 9000);
    EXPECT_EQ(tunnel->stopped, std::vector<int>{5});
    EXPECT_EQ(owner_->calls, 0);
    tunnel->answer(1, 46000, 6);
    auto r = owner_->wait();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "unsupport cgi");
    EXPECT_EQ(r.result.protocol, "media");
    EXPECT_EQ(r.result.port, 46000);
    EXPECT_EQ(r.result.real_port, 9000);
}

// stop() has to give mapping 5 back, and a tunnel may still answer after that. p2p_ keeps the
// session object alive through the late callback, so the test shows the silence of a stopped
// session, not of a destroyed one.
TEST_F(Resolve, NoReportAfterStop) {
    auto tunnel = std::make_shared<fake_tunnel>();
    run(desc("zv", "Z1", 0), [tunnel](const std::string &) { return tunnel.get(); });
    http_test::on_io([&] { p2p_->stop(); });
    EXPECT_EQ(tunnel->stopped, std::vector<int>{5});
    tunnel->answer(0, 45000, 5, 0x8);
    // A window for a report of the answer: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(owner_->calls, 0);
}

} // namespace
