// The ZV, TUTK and VV adapters over their stand-in agent libraries: mappings that
// reach the Python port service through the forwarded local port, the learned media
// port, the failures a control file injects, stops before completion, online checks
// and the load failure of a missing library.
#include "base/log.h"
#include "base/settings.h"
#include "p2p/tutk_tunnel.h"
#include "p2p/vv_tunnel.h"
#include "p2p/zv_tunnel.h"

#include "net_fake_device.h"
#include "p2p_test_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Drives the tunnel classes from outside: a test writes control lines that set how the agent
// libraries behave, starts a request, waits for the receiver's callback, then checks the delivered
// port, the journal of agent calls and the tunnel's own counters. A new set() replaces the earlier
// control lines while the journal keeps growing, so loops that share one control compare counts
// taken before and after a case. The settings and the log are process-wide, so they must be filled
// before a tunnel reads them and are put back in TearDown. The callback shows only that an answer
// came; where the worker may still be cleaning up, wait_idle() has to pass before the journal and
// counters are read.
class P2PAdapter : public ::testing::Test {
protected:
    // The control comes first because the log file is opened inside its directory.
    void SetUp() override {
        ctl_ = std::make_unique<p2ptest::control>();
        zvnet::gEnableP2PStatus = true;
        zvnet::log_file_open(ctl_->dir() + "/zvnet.log");
    }
    // Runs while ctl_ still exists, so the log is closed before its directory's owner goes.
    // Assigning a fresh settings object drops whatever a test or a derived SetUp stored, such as
    // credentials or a custom server, which would otherwise leak into the next test of the
    // process.
    void TearDown() override {
        zvnet::log_file_close();
        zvnet::gEnableP2PStatus = false;
        zvnet::GetSdkSettings() = zvnet::ZVNetSettings();
    }
    // Reads the file from the start on each call, while the log is still open for writing. A file
    // that can't be opened gives an empty string, so a check that text is absent would pass then;
    // the tests pair such checks with ones for text that must be there.
    std::string log_text() const {
        std::ifstream f(ctl_->dir() + "/zvnet.log");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // The port service a mapping forwards to, answering with this media port.
    std::unique_ptr<zvtest::FakeDevice> port_service(int media_port, std::vector<std::string> more = {}) {
        // Extra arguments such as --silent follow the media port. A service that did not start is
        // reported by EXPECT_TRUE, which does not end the test, so the object is still returned.
        std::vector<std::string> args{"--media-port", std::to_string(media_port)};
        args.insert(args.end(), more.begin(), more.end());
        auto d = std::make_unique<zvtest::FakeDevice>(args, "fake/p2p_port_query.py");
        EXPECT_TRUE(d->ok());
        return d;
    }
    // Builds one control line, for example "forward.media 40001" from the key "media" and port
    // 40001. The ZV tests use a protocol name as the key, the TUTK and VV tests the remote port
    // number being mapped.
    static std::string fwd(const std::string &key, uint16_t port) {
        return "forward." + key + " " + std::to_string(port);
    }

    std::unique_ptr<p2ptest::control> ctl_;
    // Serves tests with a single request. Tests that loop make a receiver per case, so that
    // ports[0], infos[0] and calls() belong to that case alone.
    p2ptest::receiver r_;
};

// ---- ZV ----

TEST_F(P2PAdapter, ZvMapsReachesTheDeviceAndStopsOnce) {
    auto dev = port_service(8000);
    // The flags are bit sums that the log check at the end spells out: 66 is 64 + 2 and prints as
    // http, media; 72 is 64 + 8 and prints as https, media; 64 alone prints as media.
    ctl_->set({fwd("media", dev->port()), "mode 1", "support 66", "find 64", "app 72"});
    zvnet::CZVP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    EXPECT_EQ(t.Init(nullptr), 1); // already initialised
    // The third argument is the P2P type, 24 for ZV. The last one, 0x40, is the media bit, and it
    // decides the protocol in the mapping document below; the port 34567 does not appear there.
    auto req = r_.request("ZV-1", 34567, 24, 0x40);
    const int n = t.StartGetIPAndPortCopy(&req);
    ASSERT_GT(n, 0);
    ASSERT_TRUE(r_.wait());
    const uint16_t port = r_.ports[0];
    ASSERT_NE(port, 0);
    // The callback carries the number that the start call returned, which is how an answer is
    // matched to its request and later stopped.
    EXPECT_EQ(r_.infos[0].request, uint32_t(n));
    EXPECT_EQ(r_.infos[0].mode, 1);
    EXPECT_EQ(r_.infos[0].support_flags, 66u);
    EXPECT_EQ(r_.infos[0].find_flags, 64u);
    EXPECT_EQ(r_.infos[0].app_flags, 72u);
    EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(port), 8000); // through the forwarded port
    const std::string pfx = "zv_p2p_agent_create_session_v1 ";
    ASSERT_EQ(ctl_->count(pfx), 1u);
    EXPECT_NE(ctl_->lines(pfx)[0].find("{\"id\" :\"ZV-1\"} request=" + std::to_string(n) + " owner=1"),
              std::string::npos);
    const auto maps = ctl_->lines("zv_p2p_agent_start_port_mapping");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NE(maps[0].find("{\"protocol\" : \"media\", \"local_port\" : " + std::to_string(port) + "} 0"),
              std::string::npos);
    EXPECT_EQ(t.used_ports(), std::vector<uint16_t>{port});

    // Stopping gives 1 for a live request, for one already stopped and for number 0, so the return
    // value does not tell whether anything was stopped. The single destroy line in the journal
    // does.
    EXPECT_EQ(t.StopGetIPAndPort(n), 1);
    EXPECT_EQ(t.StopGetIPAndPort(n), 1); // a second stop finds nothing
    EXPECT_EQ(t.StopGetIPAndPort(0), 1);
    EXPECT_EQ(ctl_->count("zv_p2p_agent_destroy_session"), 1u);
    EXPECT_TRUE(t.used_ports().empty());
    EXPECT_EQ(t.pending_requests(), 0u);
    EXPECT_EQ(t.connected_agents(), 0);
    EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(port), 0); // the forward is gone
    // The count is still the one from the mapping: a stop after the answer makes no callback of
    // its own.
    EXPECT_EQ(r_.calls(), 1u);
    EXPECT_EQ(ctl_->count("zv_p2p_agent_stop"), 0u); // never called
    const std::string log = log_text();
    EXPECT_NE(log.find("zv:: app call [StartGetIPAndPort], id:ZV-1"), std::string::npos);
    EXPECT_NE(log.find("zv:: callback to sdk, session:"), std::string::npos);
    EXPECT_NE(log.find("support:http, media, find:media, app:https, media"), std::string::npos);
}

TEST_F(P2PAdapter, ZvFailedStepsAnswerPortZeroAndDestroyTheSession) {
    struct Case {
        const char *control;
        size_t destroys;
    } cases[] = {{"connect -7", 1}, {"mapping -3", 1}, {"status -2", 1}, {"create 0", 0}};
    // The steps fail in turn at connect, mapping, status and create. With the first three a
    // session exists and must be destroyed once; with "create 0" there is none, so no destroy may
    // be made. The forward target, port 1, is not reached in these cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        ctl_->set({c.control, "forward.media 1"});
        // The journal runs on through the loop, so the destroys of earlier cases are subtracted.
        const size_t before = ctl_->count("zv_p2p_agent_destroy_session");
        zvnet::CZVP2PTunnel t;
        ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
        p2ptest::receiver r;
        auto req = r.request("ZV-2", 0, 24, 8);
        ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
        ASSERT_TRUE(r.wait());
        // The callback can arrive before the worker has finished with its session. Reading the
        // destroy count without this wait could miss the destroy.
        ASSERT_TRUE(t.wait_idle(5000));
        EXPECT_EQ(r.ports, std::vector<uint16_t>{0});
        EXPECT_EQ(ctl_->count("zv_p2p_agent_destroy_session") - before, c.destroys);
        // A failed create leaves a null session handle, and that handle must not be handed to the
        // destroy call.
        EXPECT_EQ(ctl_->count("zv_p2p_agent_destroy_session 0x0"), 0u);
        EXPECT_TRUE(t.used_ports().empty());
        EXPECT_EQ(t.pending_requests(), 0u);
        EXPECT_EQ(t.connected_agents(), 0);
    }
}

TEST_F(P2PAdapter, ZvUnusableLibraries) {
    struct Case {
        const char *control;
        int init;
    } cases[] = {{"init -1", 0},
                 {"missing zv_p2p_agent_init_v1", 0},
                 {"missing zv_p2p_agent_status", 0},
                 {"missing zv_p2p_agent_create_session_v1", 1}};
    // An agent that refuses to initialise, or an absent init or status export, makes Init fail.
    // The create_session_v1 export is optional: without it Init succeeds and the worker falls back
    // to the older create call.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        auto dev = port_service(8000);
        ctl_->set({c.control, fwd("https", dev->port())});
        zvnet::CZVP2PTunnel t;
        EXPECT_EQ(t.Init(p2ptest::standin_module().c_str()), c.init);
        p2ptest::receiver r;
        auto req = r.request("ZV-3", 0, 24, 8);
        // Starting gives a positive request number even after a failed Init. The failure reaches
        // the caller later, through the callback with port 0, so callers cannot take the number as
        // proof that the library works.
        ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0); // a worker all the same
        ASSERT_TRUE(r.wait());
        EXPECT_EQ(r.ports[0] != 0, c.init == 1);
        if (c.init == 1) {
            // The older create call with the same session document.
            EXPECT_EQ(ctl_->count("zv_p2p_agent_create_session 0x"), 1u);
            EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(r.ports[0]), 8000);
            EXPECT_EQ(t.StopGetIPAndPort(int(r.infos[0].request)), 1);
        }
    }
}

TEST_F(P2PAdapter, ZvWithoutItsLibrary) {
    const std::string module = ctl_->dir() + "/libZVNet.so";
    zvnet::CZVP2PTunnel t;
    // The library path is derived from the module's directory: <dir>/libZVNet.so leads to
    // <dir>/p2p/x64/ZV/ZVP2PLibrary.so. The log message names the .dll, but the path beside it is
    // the one tried.
    EXPECT_EQ(t.Init(module.c_str()), 0);
    EXPECT_FALSE(t.initialised());
    EXPECT_NE(log_text().find("zv: load ZVP2PLibrary.dll failed, path:" + ctl_->dir() +
                              "/p2p/x64/ZV/ZVP2PLibrary.so"),
              std::string::npos);
    auto req = r_.request("ZV-4", 0, 24);
    ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
    ASSERT_TRUE(r_.wait());
    EXPECT_EQ(r_.ports, std::vector<uint16_t>{0});
    ZVNetP2POnlineQuery q{};
    // The status starts at 5 so that the last check can show it was left as it was: with no
    // library the call returns -1 and writes no status.
    ZVNetP2POnlineResult res{5, nullptr};
    EXPECT_EQ(t.CheckDeviceOnline(&q, &res), -1);
    EXPECT_EQ(res.status, 5);
}

TEST_F(P2PAdapter, ZvStopBeforeTheConnectEnds) {
    // The connect would take 8000 ms while the idle wait below allows 5000 ms, so the test passes
    // only if the stop really cuts the connect short.
    ctl_->set({"connect_delay_ms 8000", "forward.media 1"});
    zvnet::CZVP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    auto req = r_.request("ZV-5", 0, 24);
    const int n = t.StartGetIPAndPortCopy(&req);
    ASSERT_GT(n, 0);
    // The stop must come once a session exists but before the connect ends. The create line proves
    // the first, and the idle threads show that the worker has gone on into the connect.
    ASSERT_TRUE(ctl_->wait_for("zv_p2p_agent_create_session_v1"));
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the connect waits in the agent
    EXPECT_EQ(t.StopGetIPAndPort(n), 1);
    ASSERT_TRUE(t.wait_idle(5000)); // the destroy ended the pending connect at once
    EXPECT_EQ(r_.calls(), 0u);
    EXPECT_EQ(ctl_->count("zv_p2p_agent_destroy_session"), 1u);
    EXPECT_EQ(ctl_->count("zv_p2p_agent_start_connect"), 1u);
    EXPECT_EQ(ctl_->count("zv_p2p_agent_start_port_mapping"), 0u);
    EXPECT_TRUE(t.used_ports().empty());
    EXPECT_EQ(t.connected_agents(), 0);
}

// A stop while the worker goes on with the session: after a connect that ends although
// the stop came, and during the port mapping. The session is destroyed once, by the
// stop or by its worker, and no call reaches it afterwards.
TEST_F(P2PAdapter, ZvStopWhileItsWorkerStillUsesTheSession) {
    // One moment at which a stop can meet a busy worker, with the controls that hold the worker
    // there.
    struct row {
        const char *what;
        std::vector<std::string> control;
        const char *stop_after; // journal line the stop waits for
    };
    // With "connect_cancel 0" the connect runs its full 600 ms in spite of the destroy, so the
    // worker comes back to a session that was stopped meanwhile. In the second row the connect has
    // succeeded and the worker is inside the mapping call when the stop arrives.
    const std::vector<row> rows{
        {"a connect the destroy does not end",
         {"connect_delay_ms 600", "connect_cancel 0", "forward.media 1"},
         "zv_p2p_agent_create_session_v1"},
        {"during the port mapping",
         {"mapping_delay_ms 600", "forward.media 1"},
         "zv_p2p_agent_start_port_mapping"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh control gives each row its own journal, so the counts below can be compared with
        // plain 1 and 0 instead of differences.
        ctl_ = std::make_unique<p2ptest::control>();
        ctl_->set(r.control);
        p2ptest::receiver got;
        zvnet::CZVP2PTunnel t;
        ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
        auto req = got.request("ZV-6", 0, 24, 0x40);
        const int n = t.StartGetIPAndPortCopy(&req);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(ctl_->wait_for(r.stop_after));
        ASSERT_TRUE(testsupport::wait_threads_idle()); // the connect or the mapping waits in the agent
        EXPECT_EQ(t.StopGetIPAndPort(n), 1);
        ASSERT_TRUE(t.wait_idle(5000));
        EXPECT_EQ(got.calls(), 0u) << "a stopped request was called back";
        // The destroy count alone would not show a call made on a session after its destroy, or
        // one that overlaps another, so the whole journal is searched for the marks of both.
        for (const auto &line : ctl_->journal()) {
            EXPECT_EQ(line.find(" dead"), std::string::npos) << line;
            EXPECT_EQ(line.find("during a call"), std::string::npos) << line;
        }
        EXPECT_EQ(ctl_->count("zv_p2p_agent_destroy_session"), 1u);
        // The status call comes after the mapping, so a worker that notices the stop in either row
        // must leave before it.
        EXPECT_EQ(ctl_->count("zv_p2p_agent_status"), 0u);
        EXPECT_TRUE(t.used_ports().empty());
        EXPECT_EQ(t.connected_agents(), 0);
        EXPECT_EQ(t.pending_requests(), 0u);
    }
}

// A device id holding a quote and a backslash stays one JSON string in every text.
TEST_F(P2PAdapter, ZvDeviceIdsAreQuotedByTheJsonWriter) {
    auto dev = port_service(8000);
    ctl_->set({fwd("media", dev->port()), "online 0"});
    zvnet::CZVP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    // The id is the six characters ZV"x\y. In the session document the quote and the backslash are
    // each escaped, which gives {"id" :"ZV\"x\\y"}, as spelled in the next literal with one more
    // level of C++ escaping.
    const char *id = "ZV\"x\\y";
    const std::string quoted = "{\"id\" :\"ZV\\\"x\\\\y\"}";
    auto req = r_.request(id, 34567, 24, 0x40);
    const int n = t.StartGetIPAndPortCopy(&req);
    ASSERT_GT(n, 0);
    ASSERT_TRUE(r_.wait());
    const auto made = ctl_->lines("zv_p2p_agent_create_session_v1 ");
    ASSERT_EQ(made.size(), 1u);
    // Searching for the document together with " request=" also proves that it ends right after
    // the closing brace, so the quote in the id did not cut the string short.
    EXPECT_NE(made[0].find(quoted + " request="), std::string::npos) << made[0];
    const auto connects = ctl_->lines("zv_p2p_agent_start_connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_NE(connects[0].find(quoted), std::string::npos) << connects[0];
    EXPECT_EQ(t.StopGetIPAndPort(n), 1);

    ZVNetP2POnlineQuery q{};
    // strcpy checks no length, so the id with its terminator has to fit device_id. The q{} above
    // zeroes the remaining fields.
    std::strcpy(q.device_id, id);
    q.timeout_ms = 3000;
    ZVNetP2POnlineResult res{99, nullptr};
    EXPECT_EQ(t.CheckDeviceOnline(&q, &res), 0);
    // The online check builds its document separately from the session one, so its escaping is
    // checked too; the timeout is written as a bare number.
    EXPECT_EQ(ctl_->count("zv_p2p_agent_check_device_online {\"id\" :\"ZV\\\"x\\\\y\", \"timeout\":3000}"),
              1u);
}

// The agent's result is translated into a status: 0 stays 0, -22 becomes -15, and the other
// failures tried, -1 and -5, become -1. The call itself returns 0 in these cases, because asking
// worked even if the device is not online.
TEST_F(P2PAdapter, ZvOnlineCheck) {
    struct Case {
        int code, status, ret;
    } cases[] = {{0, 0, 0}, {-22, -15, 0}, {-1, -1, 0}, {-5, -1, 0}};
    zvnet::CZVP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    for (const auto &c : cases) {
        ctl_->set({"online " + std::to_string(c.code)});
        ZVNetP2POnlineQuery q{};
        std::strcpy(q.device_id, "ZV-6");
        q.timeout_ms = 3000;
        // The status starts at 99, a value no case expects, so a call that forgot to write it
        // would be noticed.
        ZVNetP2POnlineResult res{99, nullptr};
        EXPECT_EQ(t.CheckDeviceOnline(&q, &res), c.ret) << c.code;
        EXPECT_EQ(res.status, c.status) << c.code;
    }
    // The four cases send the same document, so one line per case adds up to 4.
    EXPECT_EQ(ctl_->count("zv_p2p_agent_check_device_online {\"id\" :\"ZV-6\", \"timeout\":3000}"), 4u);
    EXPECT_EQ(t.CheckDeviceOnline(nullptr, nullptr), -1);
}

// ---- TUTK ----

class TutkAdapter : public P2PAdapter {
protected:
    // No matching TearDown is needed: the base one replaces the whole settings object and so
    // removes the credentials.
    void SetUp() override {
        P2PAdapter::SetUp();
        // Test credentials: the configuration the adapter reads when it is made.
        zvnet::GetSdkSettings().tutk_auth_user = "tkuser01";
        zvnet::GetSdkSettings().tutk_auth_password = "tkpass-00012";
    }
    // Adds the credentials the agent is to accept. They must equal the ones SetUp puts into the
    // settings; on a match the journal shows auth=ok, otherwise auth=bad. The list is taken by
    // value, so the caller's lines stay unchanged.
    std::vector<std::string> with_auth(std::vector<std::string> lines) {
        lines.push_back("auth_user tkuser01");
        lines.push_back("auth_password tkpass-00012");
        return lines;
    }
};

TEST_F(TutkAdapter, MapsTheGivenPortWithTheAuthentication) {
    // The service answers 9000 although the request asks for 8000, so a 9000 read back can only
    // come from the service behind the mapping and not from the request itself.
    auto dev = port_service(9000);
    ctl_->set(
        with_auth({fwd("8000", dev->port()), "mode 2", "vendor_id 11", "product_id 12", "group_id 13"}));
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    EXPECT_EQ(ctl_->count("P2PTunnelAgentInitialize 1024 0"), 1u);
    auto req = r_.request("TK-1", 8000, 2);
    // This flag shows up in the log, whose lines then begin with "tutk alone_p2p:".
    req.alone = 1;
    const int n = t.StartGetIPAndPortCopy(&req);
    ASSERT_TRUE(r_.wait());
    ASSERT_NE(r_.ports[0], 0);
    EXPECT_EQ(r_.infos[0].mode, 2);
    EXPECT_EQ(r_.infos[0].vendor_id, 11);
    EXPECT_EQ(r_.infos[0].product_id, 12);
    EXPECT_EQ(r_.infos[0].group_id, 13);
    EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(r_.ports[0]), 9000);
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Connect_Parallel TK-1 0 size=128 auth=ok 0"), 1u);
    EXPECT_EQ(t.StopGetIPAndPort(n), 1);
    ASSERT_TRUE(t.wait_idle(5000)); // the kit's stop calls run on a pool item
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_StopPortMapping 0 known"), 1u);
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Abort 0 0"), 1u);
    // The request was already answered when it was stopped, so no connect is left to cancel and
    // the abort ends the session. A stop while the worker still runs does make the cancel call, as
    // StopAfterTheConnectAbortsTheSessionOnce shows.
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Connect_Stop_Parallel"), 0u);
    EXPECT_TRUE(t.used_ports().empty());
    EXPECT_EQ(t.connected_agents(), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("tutk alone_p2p: app call [StartGetIPAndPort], id:TK-1"), std::string::npos);
    EXPECT_NE(log.find("VPG:11-12-13"), std::string::npos);
    // Neither the journal nor the log carries the credentials.
    for (const auto &l : ctl_->journal())
        EXPECT_EQ(l.find("tkpass"), std::string::npos) << l;
    EXPECT_EQ(log.find("tkpass"), std::string::npos);
    EXPECT_EQ(log.find("tkuser01"), std::string::npos);
}

TEST_F(TutkAdapter, WrongCredentialsEndWithPortZero) {
    // The agent expects a different password here, while the tunnel keeps the one from the
    // settings, so the connect is refused.
    ctl_->set({"auth_user tkuser01", "auth_password other", "forward.8000 1"});
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    auto req = r_.request("TK-2", 8000, 2);
    ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
    ASSERT_TRUE(r_.wait());
    ASSERT_TRUE(t.wait_idle(5000));
    EXPECT_EQ(r_.ports, std::vector<uint16_t>{0});
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Connect_Parallel TK-2 0 size=128 auth=bad"), 1u);
    // The session was taken before the connect was refused and still has to be given back, hence
    // one abort even though nothing was ever connected.
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Abort 0"), 1u);
    EXPECT_EQ(t.connected_agents(), 0);
}

TEST_F(TutkAdapter, LearnsTheMediaPortThroughThePortQuery) {
    // Two services stand behind the two mappings: the one on 50000 answers 8000, which is the port
    // to map next, and the one on 8000 answers 7777. Reading 7777 at the end proves that the
    // delivered port leads to the second mapping and not to the probe.
    auto query = port_service(8000);
    auto dev = port_service(7777);
    ctl_->set(with_auth({fwd("50000", query->port()), fwd("8000", dev->port())}));
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    auto req = r_.request("TK-3", 0, 2);
    const int n = t.StartGetIPAndPortCopy(&req);
    ASSERT_TRUE(r_.wait());
    ASSERT_NE(r_.ports[0], 0) << ::testing::PrintToString(ctl_->journal());
    EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(r_.ports[0]), 7777);
    // Free session, connect, the probe of 50000, its stop, the mapping of 8000.
    const auto j = ctl_->lines("P2PTunnelAgent_");
    ASSERT_EQ(j.size(), 5u) << ::testing::PrintToString(j);
    // The last number in a mapping line is the call's result: the probe got mapping 0, and the
    // learned port got 1. The stop between them names 0, so the probe is what was removed.
    EXPECT_NE(j[2].find(" 50000 0"), std::string::npos) << j[2];
    EXPECT_EQ(j[3], "P2PTunnelAgent_StopPortMapping 0 known");
    EXPECT_NE(j[4].find(" 8000 1"), std::string::npos) << j[4];
    EXPECT_EQ(t.StopGetIPAndPort(n), 1);
    ASSERT_TRUE(t.wait_idle(5000));
    EXPECT_TRUE(t.used_ports().empty());
}

TEST_F(TutkAdapter, APortQueryAnswerOfZeroEndsTheRequest) {
    // A probe that works but answers 0 is final: the worker stops the probe mapping, aborts the
    // session and reports port 0. It does not map 50000 as a fallback, which it does only when the
    // probe mapping itself fails.
    auto query = port_service(0);
    ctl_->set(with_auth({fwd("50000", query->port())}));
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    auto req = r_.request("TK-4", 0, 2);
    ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
    ASSERT_TRUE(r_.wait());
    ASSERT_TRUE(t.wait_idle(5000));
    EXPECT_EQ(r_.ports, std::vector<uint16_t>{0});
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_PortMapping"), 1u) << ::testing::PrintToString(ctl_->journal());
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_StopPortMapping 0 known"), 1u);
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Abort 0 0"), 1u);
    EXPECT_TRUE(t.used_ports().empty());
    EXPECT_EQ(t.pending_requests(), 0u);
}

TEST_F(TutkAdapter, AFailedProbeMapsPort50000Itself) {
    auto dev = port_service(6000);
    // Only the first mapping call fails. The worker then maps 50000 a second time and delivers
    // that port without querying it, so the 6000 answered by the service is not taken as a further
    // port to map.
    ctl_->set(with_auth({fwd("50000", dev->port()), "mapping_fails 1"}));
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    auto req = r_.request("TK-5", 0, 2);
    ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
    ASSERT_TRUE(r_.wait());
    ASSERT_NE(r_.ports[0], 0);
    const auto maps = ctl_->lines("P2PTunnelAgent_PortMapping");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_NE(maps[0].find(" 50000 -1"), std::string::npos) << maps[0];
    EXPECT_NE(maps[1].find(" 50000 0"), std::string::npos) << maps[1];
    EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(r_.ports[0]), 6000);
}

TEST_F(TutkAdapter, StopDuringTheConnectCancelsIt) {
    ctl_->set(with_auth({"connect_delay_ms 8000", "forward.8000 1"}));
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    auto req = r_.request("TK-6", 8000, 2);
    const int n = t.StartGetIPAndPortCopy(&req);
    // The line of the connect call carries its outcome, so it can be written only once the connect
    // has ended. The earlier free-session line is therefore the one to wait for.
    ASSERT_TRUE(ctl_->wait_for("P2PTunnelAgent_GetFreeSession"));
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the connect waits in the agent
    EXPECT_EQ(t.StopGetIPAndPort(n), 1);
    ASSERT_TRUE(t.wait_idle(5000));
    EXPECT_EQ(r_.calls(), 0u);
    // "pending" means that the cancel found the connect still running. The connect then ends as
    // cancelled, and an abort on top would end the session a second time.
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Connect_Stop_Parallel TK-6 0 pending"), 1u);
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Connect_Parallel TK-6 0 cancelled"), 1u);
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Abort"), 0u); // the cancel ended the session
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_PortMapping"), 0u);
    EXPECT_TRUE(t.used_ports().empty());
    EXPECT_EQ(t.connected_agents(), 0);
}

TEST_F(TutkAdapter, StopAfterTheConnectAbortsTheSessionOnce) {
    // The service accepts the mapping but does not answer the query, which keeps the worker busy
    // after a successful connect, the moment this stop is meant to hit.
    auto silent = port_service(8000, {"--silent"});
    ctl_->set(with_auth({fwd("50000", silent->port())}));
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    auto req = r_.request("TK-7", 0, 2);
    const int n = t.StartGetIPAndPortCopy(&req);
    // The worker waits in the port query of the connected session.
    ASSERT_TRUE(ctl_->wait_for("P2PTunnelAgent_PortMapping"));
    EXPECT_EQ(t.StopGetIPAndPort(n), 1);
    ASSERT_TRUE(t.wait_idle(10000));
    EXPECT_EQ(r_.calls(), 0u);
    // "late" means that the cancel came after the connect had ended and so ended nothing. The
    // session must therefore be aborted, and the probe mapping removed, once each.
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Connect_Stop_Parallel TK-7 0 late"), 1u);
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_Abort 0 0"), 1u);
    EXPECT_EQ(ctl_->count("P2PTunnelAgent_StopPortMapping 0 known"), 1u);
    EXPECT_TRUE(t.used_ports().empty());
}

TEST_F(TutkAdapter, OnlineCheckTables) {
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    // Two separate tables. An "online" code comes as the kit's later answer: the check returns 0,
    // and for example -90 becomes -15 and -1 becomes -13. An "online_immediate" code is a refusal
    // by the call itself: the check returns -1, and for example -58 becomes -8. A code in neither
    // list, such as -5 or an immediate -3, gives -1.
    struct Case {
        const char *control;
        int status, ret;
    } cases[] = {{"online 0", 0, 0},
                 {"online -90", -15, 0},
                 {"online -60", -10, 0},
                 {"online -41", -9, 0},
                 {"online -33", -11, 0},
                 {"online -32", -14, 0},
                 {"online -19", -12, 0},
                 {"online -1", -13, 0},
                 {"online -5", -1, 0},
                 {"online_immediate -58", -8, -1},
                 {"online_immediate -18", -4, -1},
                 {"online_immediate -12", -2, -1},
                 {"online_immediate -10", -3, -1},
                 {"online_immediate -8", -7, -1},
                 {"online_immediate -7", -6, -1},
                 {"online_immediate -6", -5, -1},
                 {"online_immediate -3", -1, -1}};
    for (const auto &c : cases) {
        // The delay makes the answer arrive after the kit's call has returned, so the adapter has
        // to wait for it.
        ctl_->set({c.control, "online_delay_ms 20"});
        ZVNetP2POnlineQuery q{};
        std::strcpy(q.device_id, "TK-8");
        q.timeout_ms = 2000;
        ZVNetP2POnlineResult res{99, reinterpret_cast<void *>(0x1234)};
        EXPECT_EQ(t.CheckDeviceOnline(&q, &res), c.ret) << c.control;
        EXPECT_EQ(res.status, c.status) << c.control;
        EXPECT_EQ(res.scratch, reinterpret_cast<void *>(0x1234)); // the caller's field stays untouched
    }
}

TEST_F(TutkAdapter, AKitThatNeverAnswersGivesMinusOneInTime) {
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    // With a timeout of 200 ms and this shorter grace the wait gives up well before the answer
    // that the second part delays by 1200 ms.
    t.set_online_grace_ms(300);
    ZVNetP2POnlineQuery q{};
    std::strcpy(q.device_id, "TK-9");
    q.timeout_ms = 200;
    ctl_->set({"online_never 1"});
    ZVNetP2POnlineResult res{99, nullptr};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(t.CheckDeviceOnline(&q, &res), -1);
    EXPECT_EQ(res.status, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // An answer that comes after the wait gave up lands in the adapter's record.
    ctl_->set({"online 0", "online_delay_ms 1200"});
    res.status = 99;
    EXPECT_EQ(t.CheckDeviceOnline(&q, &res), -1);
    EXPECT_EQ(res.status, -1);
    // The check has returned, so the result belongs to the caller again and may already be gone.
    // If the late answer still wrote through the old pointer, it would overwrite this marker.
    res.status = 4242;
    ASSERT_TRUE(ctl_->wait_for("IOTC_Check_Device_On_Line answer"));
    // The journal line may come slightly ahead of the answer's delivery, so a wrong write gets a
    // moment to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(res.status, 4242);
}

TEST_F(TutkAdapter, InitOptionsFromTheSettings) {
    auto &s = zvnet::GetSdkSettings();
    // These are set before the tunnel is made, so that its Init sees them. The region is
    // translated on the way: 1 in the settings reaches the kit as 3.
    s.p2p_server_info.region = 1;
    s.p2p_server_info.disable_tutk_p2p = 1;
    s.tutk_many_connections = 1;
    zvnet::CTutkP2PTunnel t;
    ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
    EXPECT_EQ(ctl_->count("TUTK_SDK_Set_Region 3"), 1u);
    EXPECT_EQ(ctl_->count("IOTC_Set_Connection_Option 1 1 0 0"), 1u);
    EXPECT_EQ(ctl_->count("IOTC_Setup_P2PConnection_Timeout 0"), 1u);
    // One tunnel per fault, covering a kit that refuses to start and two absent exports. The TUTK
    // exports tried here have no fallback, so Init fails. The counts above are read before this
    // loop because further Init calls may journal the same options.
    for (const char *c : {"init -3", "missing RDT_Set_Log_Path", "missing IOTC_Session_Check_Ex"}) {
        ctl_->set({c});
        zvnet::CTutkP2PTunnel u;
        EXPECT_EQ(u.Init(p2ptest::standin_module().c_str()), 0) << c;
    }
}

TEST_F(TutkAdapter, WithoutItsLibraries) {
    zvnet::CTutkP2PTunnel t;
    // As with ZV, the path starts at the module's directory, here with the TK folder. The request
    // below still gets its number and ends with port 0.
    EXPECT_EQ(t.Init((ctl_->dir() + "/libZVNet.so").c_str()), 0);
    EXPECT_NE(log_text().find("tutk: load P2PTunnelAPIs.dll failed, path:" + ctl_->dir() +
                              "/p2p/x64/TK/P2PTunnelAPIs.so"),
              std::string::npos);
    auto req = r_.request("TK-10", 8000, 2);
    ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
    ASSERT_TRUE(r_.wait());
    EXPECT_EQ(r_.ports, std::vector<uint16_t>{0});
}

// ---- VV ----

class VvAdapter : public P2PAdapter {
protected:
    void SetUp() override {
        P2PAdapter::SetUp();
        // Used when no custom main server is set, and partly even then. They must be in place
        // before make(), because Init registers the agents with them.
        zvnet::GetSdkSettings().vv_default_p2p_server = "p2p.vv.example";
        zvnet::GetSdkSettings().vv_default_nat_server = "nat.vv.example";
    }
    // Gives a tunnel that is ready for requests. The interval is the pause between status polls of
    // a new mapping; short values keep tests that poll until the limit fast.
    std::unique_ptr<zvnet::CVVSeeP2PTunnel> make(int poll_ms = 5) {
        auto t = std::make_unique<zvnet::CVVSeeP2PTunnel>();
        t->set_poll_interval_ms(poll_ms);
        EXPECT_EQ(t->Init(p2ptest::standin_module().c_str()), 1);
        return t;
    }
};

TEST_F(VvAdapter, AgentChoiceAndTheSwapOfACustomServer) {
    auto dev = port_service(8000);
    // Since the agent names port 9000 itself, a request for port 0 maps 9000 directly and no probe
    // of 50000 is made. "proxy 1" is what later appears as mode 1.
    ctl_->set({fwd("9000", dev->port()), "query_ex_port 9000", "proxy 1"});
    struct Case {
        bool custom;
        int type;
        const char *agent;
    } cases[] = {{false, 5, "t2u2_"}, {false, 7, "t2u_"}, {false, 20, "t2u2_"},
                 {false, 12, "t2u_"}, {true, 5, "t2u_"},  {true, 7, "t2u2_"}};
    // Without a custom server, types 5 and 20 use agent 2 and types 7 and 12 use agent 1. With
    // one, the choice flips, so 5 goes to agent 1 and 7 to agent 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + std::to_string(c.type) + (c.custom ? " custom" : ""));
        auto &srv = zvnet::GetSdkSettings().p2p_server_info;
        // An empty main server name means the defaults. It has to be written before make(), which
        // is when the tunnel picks its servers.
        std::snprintf(srv.main_server, sizeof srv.main_server, "%s", c.custom ? "main.example" : "");
        srv.main_port = c.custom ? 1234 : 0;
        const char *other = std::string(c.agent) == "t2u_" ? "t2u2_" : "t2u_";
        const size_t before = ctl_->count(std::string(c.agent) + "add_port");
        const size_t other_before = ctl_->count(std::string(other) + "add_port");
        auto t = make();
        EXPECT_EQ(t->custom_server(), c.custom);
        p2ptest::receiver r;
        auto req = r.request("VV-1", 0, uint8_t(c.type));
        const int n = t->StartGetIPAndPortCopy(&req);
        ASSERT_TRUE(r.wait());
        ASSERT_NE(r.ports[0], 0);
        EXPECT_EQ(r.infos[0].mode, 1); // relayed
        // At least one add (a local port taken on this host is retried), none on the other agent.
        EXPECT_GE(ctl_->count(std::string(c.agent) + "add_port") - before, 1u);
        EXPECT_EQ(ctl_->count(std::string(other) + "add_port"), other_before);
        EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(r.ports[0]), 8000);
        EXPECT_EQ(t->StopGetIPAndPort(n), 1);
        ASSERT_TRUE(t->wait_idle(5000));
        EXPECT_EQ(ctl_->count(std::string(c.agent) + "del_port " + std::to_string(r.ports[0])), 1u);
        // The online check of type 5 asks agent 2 whatever the servers.
        ZVNetP2POnlineQuery q{};
        std::strcpy(q.device_id, "VV-1");
        q.p2p_type = 5;
        const size_t asked = ctl_->count("t2u2_query VV-1");
        ZVNetP2POnlineResult res{};
        EXPECT_EQ(t->CheckDeviceOnline(&q, &res), 0);
        EXPECT_EQ(ctl_->count("t2u2_query VV-1") - asked, 1u);
        EXPECT_TRUE(t->used_ports().empty());
    }
    // Registration: defaults (agent 2 first), then the custom main server with the
    // default P2P server for agent 2.
    const auto inits = ctl_->lines("t2u");
    // Each of the six tunnels registers both agents, which gives 12 lines. The first pair comes
    // from the first default case; four default cases use indexes 0 to 7, so 8 and 9 belong to the
    // first custom case. The order of the two agents is reversed there as well.
    std::vector<std::string> registered;
    for (const auto &l : inits)
        if (l.find("_init ") != std::string::npos)
            registered.push_back(l);
    ASSERT_GE(registered.size(), 12u);
    EXPECT_EQ(registered[0], "t2u2_init nat.vv.example 8000 []");
    EXPECT_EQ(registered[1], "t2u_init p2p.vv.example 8000 []");
    EXPECT_EQ(registered[8], "t2u_init main.example 1234 []");
    EXPECT_EQ(registered[9], "t2u2_init p2p.vv.example 8000 []");
}

TEST_F(VvAdapter, LearnsTheMediaPortAndRemovesTheProbe) {
    auto query = port_service(8000);
    auto dev = port_service(7777);
    ctl_->set({fwd("50000", query->port()), fwd("8000", dev->port())});
    auto t = make();
    auto req = r_.request("VV-2", 0, 7);
    const int n = t->StartGetIPAndPortCopy(&req);
    ASSERT_TRUE(r_.wait());
    ASSERT_NE(r_.ports[0], 0);
    EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(r_.ports[0]), 7777);
    std::vector<std::string> j;
    // Status polls vary in number with timing, and the init lines belong to make(), so both are
    // left out to get a fixed sequence.
    for (const auto &l : ctl_->lines("t2u_"))
        if (l.find("_port_status") == std::string::npos && l.find("_init") == std::string::npos)
            j.push_back(l);
    // query, query_ex, add 50000 on P1, del P1, add 8000 on P2.
    ASSERT_EQ(j.size(), 5u) << ::testing::PrintToString(j);
    EXPECT_EQ(j[0], "t2u_query VV-2 1");
    EXPECT_EQ(j[1], "t2u_query_ex VV-2 1024 128");
    EXPECT_EQ(j[2].rfind("t2u_add_port VV-2 50000 ", 0), 0u);
    // The prefix "t2u_add_port VV-2 50000 " is 24 characters long, and the last space stands
    // before the result. From "t2u_add_port VV-2 50000 40001 1" this cuts "40001", the local port
    // of the probe, which the delete line must name.
    const std::string probe = j[2].substr(24, j[2].rfind(' ') - 24);
    EXPECT_EQ(j[3], "t2u_del_port " + probe);
    EXPECT_EQ(j[4], "t2u_add_port VV-2 8000 " + std::to_string(r_.ports[0]) + " 1");
    EXPECT_EQ(t->StopGetIPAndPort(n), 1);
    ASSERT_TRUE(t->wait_idle(5000));
    // One delete for the probe and one for the delivered mapping.
    EXPECT_EQ(ctl_->count("t2u_del_port"), 2u);
    EXPECT_TRUE(t->used_ports().empty());
    EXPECT_EQ(t->connected_agents(), 0);
}

TEST_F(VvAdapter, RequestsThatEndWithPortZero) {
    struct Case {
        const char *control;
        // A port status of 0 means still coming up and is polled 50 times before the worker gives
        // up. The values -5 and 3 end it at the first poll. A bad agent status or query result
        // ends the request before a port is added, so there is nothing to poll or delete.
        size_t adds, polls;
    } cases[] = {{"port_status 0", 1, 50}, {"port_status -5", 1, 1}, {"port_status 3", 1, 1},
                 {"agent_status 0", 0, 0}, {"query 0", 0, 0},        {"query -1", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        ctl_->set({c.control, "query_ex_port 9000", "forward.9000 1"});
        const size_t adds = ctl_->count("t2u_add_port"), polls = ctl_->count("t2u_port_status");
        const size_t dels = ctl_->count("t2u_del_port");
        // A 1 ms interval keeps the case with 50 polls short.
        auto t = make(1);
        p2ptest::receiver r;
        auto req = r.request("VV-3", 0, 7);
        ASSERT_GT(t->StartGetIPAndPortCopy(&req), 0);
        ASSERT_TRUE(r.wait());
        ASSERT_TRUE(t->wait_idle(5000));
        EXPECT_EQ(r.ports, std::vector<uint16_t>{0});
        EXPECT_EQ(ctl_->count("t2u_add_port") - adds, c.adds);
        EXPECT_EQ(ctl_->count("t2u_port_status") - polls, c.polls);
        EXPECT_EQ(ctl_->count("t2u_del_port") - dels, c.adds); // a mapping that fails is removed
        EXPECT_TRUE(t->used_ports().empty());
        EXPECT_EQ(t->connected_agents(), 0);
        EXPECT_EQ(t->pending_requests(), 0u);
    }
}

TEST_F(VvAdapter, StopWhileTheMappingComesUp) {
    ctl_->set({"port_status 0", "query_ex_port 9000", "forward.9000 1"});
    // Left alone, 50 polls at 50 ms would take about 2500 ms, which also fits the 5000 ms idle
    // wait. So it is the poll count below, not the wait, that proves the worker left early.
    auto t = make(50);
    auto req = r_.request("VV-4", 0, 7);
    const int n = t->StartGetIPAndPortCopy(&req);
    ASSERT_TRUE(ctl_->wait_for("t2u_port_status"));
    EXPECT_EQ(t->StopGetIPAndPort(n), 1);
    ASSERT_TRUE(t->wait_idle(5000));
    EXPECT_EQ(r_.calls(), 0u);
    EXPECT_LT(ctl_->count("t2u_port_status"), 10u); // the poll saw the stop
    // The stop and the worker both meet this mapping, yet it must be deleted just once.
    EXPECT_EQ(ctl_->count("t2u_del_port"), 1u);
    EXPECT_TRUE(t->used_ports().empty());
    EXPECT_EQ(t->connected_agents(), 0);
}

TEST_F(VvAdapter, OnlineCheck) {
    auto t = make();
    // Only a query result of 1 counts as online. 0 becomes -15, and both -1 and the unexpected 7
    // become -1; the call returns 0 for all four.
    struct Case {
        const char *control;
        int status;
    } cases[] = {{"query 1", 0}, {"query 0", -15}, {"query -1", -1}, {"query 7", -1}};
    for (const auto &c : cases) {
        ctl_->set({c.control});
        ZVNetP2POnlineQuery q{};
        std::strcpy(q.device_id, "VV-5");
        q.p2p_type = 7;
        ZVNetP2POnlineResult res{99, nullptr};
        EXPECT_EQ(t->CheckDeviceOnline(&q, &res), 0) << c.control;
        EXPECT_EQ(res.status, c.status) << c.control;
    }
    EXPECT_EQ(ctl_->count("t2u_query VV-5"), 4u);
}

TEST_F(VvAdapter, WithoutItsLibraryOrAnExport) {
    zvnet::CVVSeeP2PTunnel t;
    EXPECT_EQ(t.Init((ctl_->dir() + "/libZVNet.so").c_str()), 0);
    EXPECT_NE(log_text().find("vv: load libt2u.dll failed, path:" + ctl_->dir() + "/p2p/x64/VV/libt2u.so"),
              std::string::npos);
    auto req = r_.request("VV-6", 8000, 7);
    ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
    ASSERT_TRUE(r_.wait());
    EXPECT_EQ(r_.ports, std::vector<uint16_t>{0});
    // A single absent export of agent 2 is enough to make Init fail, although type 7 requests
    // would use agent 1 with the default servers.
    ctl_->set({"missing t2u2_port_status"});
    zvnet::CVVSeeP2PTunnel u;
    EXPECT_EQ(u.Init(p2ptest::standin_module().c_str()), 0);
}

} // namespace

namespace {

// UnInit only clears the flag; BackgroundDestroy also ends the agent and unloads it.
TEST_F(P2PAdapter, UnInitAndBackgroundDestroy) {
    // One adapter with the journal line its agent writes when it is ended, and the P2P type for
    // its requests.
    struct Case {
        std::unique_ptr<zvnet::CP2PTunnel> tunnel;
        const char *journal;
        uint8_t type;
    };
    Case cases[3];
    cases[0] = {std::make_unique<zvnet::CZVP2PTunnel>(), "zv_p2p_agent_uninit", 24};
    cases[1] = {std::make_unique<zvnet::CTutkP2PTunnel>(), "P2PTunnelAgentDeInitialize", 2};
    cases[2] = {std::make_unique<zvnet::CVVSeeP2PTunnel>(), "t2u2_exit", 7};
    for (auto &c : cases) {
        SCOPED_TRACE(c.journal);
        // Everything below goes through the base class, so the three adapters are held to the same
        // behaviour.
        zvnet::CP2PTunnel &t = *c.tunnel;
        ASSERT_EQ(t.Init(p2ptest::standin_module().c_str()), 1);
        EXPECT_EQ(t.UnInit(), 1);
        EXPECT_FALSE(t.initialised());
        EXPECT_EQ(t.Init(p2ptest::standin_module().c_str()), 1); // the library is still loaded
        EXPECT_EQ(t.BackgroundDestroy(), 1);
        EXPECT_FALSE(t.initialised());
        // Exactly one line shows that BackgroundDestroy ended the agent and that the earlier
        // UnInit did not.
        EXPECT_EQ(ctl_->count(c.journal), 1u);
        p2ptest::receiver r;
        auto req = r.request("BG-1", 8000, c.type);
        // A destroyed tunnel still takes requests: the call returns a number and the answer is
        // port 0, the same as after a failed Init.
        ASSERT_GT(t.StartGetIPAndPortCopy(&req), 0);
        ASSERT_TRUE(r.wait());
        EXPECT_EQ(r.ports, std::vector<uint16_t>{0});
        ZVNetP2POnlineQuery q{};
        ZVNetP2POnlineResult res{3, nullptr};
        EXPECT_EQ(t.CheckDeviceOnline(&q, &res), -1);
    }
    // The message records how many agents were still connected at the destroy. It is 0 here
    // because no request was running, which is the state it asks for.
    EXPECT_NE(log_text().find("tutk: app call [BackgroundDestroy], connected agent count:0, must be 0"),
              std::string::npos);
}

} // namespace
