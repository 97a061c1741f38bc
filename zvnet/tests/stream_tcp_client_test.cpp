// The stream TCP client's time rules and stops, on timings a twentieth of the
// device's (a 100 ms tick): heartbeats and the read cut-off of a silent device, the
// connect deadline, the reconnect of a live stream, stops from every side, and a
// handler that throws.
#include "stream_test_util.h"
#include "wait_until.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace {
using namespace stream_test;
using clock_type = std::chrono::steady_clock;

using StreamTcpClientTest = fixture;

long long ms_since(clock_type::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t).count();
}

TEST_F(StreamTcpClientTest, SilentDeviceIsCutOffAfterFiveUnansweredHeartbeats) {
    device dev({"--frames", "0", "--stall"});
    sink s;
    zv::zv_live_client_wrapper w;
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port()))), 0);
    ASSERT_TRUE(s.wait_status("open stream success"));
    // At 8 ticks two heartbeats are unanswered: a warning, and the link stays.
    ASSERT_TRUE(log.wait_for("<handle_read_deadline_timer>, recevie timeout:2"));
    EXPECT_EQ(s.count("network closed"), 0u);
    ASSERT_TRUE(s.wait_status("network closed"));
    const long long lived = s.ms_between(1, 2); // open result to close: 16 ticks
    EXPECT_GE(lived, 1500);
    EXPECT_LE(lived, 4000);
    EXPECT_TRUE(log.has("message:read timer time out"));
    EXPECT_EQ(log.count("recevie timeout:2"), 1u);
    EXPECT_TRUE(log.has("<send_heat_beat>, type:9"));
    w.stop("silent done");
    const auto beats = dev.of_type(9);
    EXPECT_EQ(beats.size(), 5u);
    for (const auto &b : beats) {
        EXPECT_EQ(b["head"]["session_id"].asString(), "sess-1");
        EXPECT_EQ(b["body"]["check_id"].asString(), "check-1");
    }
    EXPECT_EQ(s.count("network closed"), 1u);
}

TEST_F(StreamTcpClientTest, AnsweredHeartbeatsKeepTheConnection) {
    device dev({"--frames", "0"});
    sink s;
    zv::zv_live_client_wrapper w;
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port()))), 0);
    ASSERT_TRUE(s.wait_status("open stream success"));
    std::this_thread::sleep_for(2200ms); // past the 1.6 s cut-off of a silent device: the time is the test
    EXPECT_EQ(s.count("network closed"), 0u);
    EXPECT_TRUE(log.has("<recv_heat_beat>, type:9"));
    EXPECT_GE(dev.of_type(9).size(), 5u);
    w.stop("kept");
    EXPECT_EQ(s.count("network closed"), 1u);
}

TEST_F(StreamTcpClientTest, DeviceSilentBeforeItsOpenIsCutOffWithoutAHeartbeat) {
    device dev({"--mute"});
    sink s;
    zv::zv_live_client_wrapper w;
    const auto started = clock_type::now();
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port()))), 0);
    ASSERT_TRUE(s.wait_status("network closed"));
    EXPECT_GE(ms_since(started), 700);
    EXPECT_TRUE(log.has("message:read timer time out"));
    w.stop("mute done");
    EXPECT_EQ(s.status_list(), (std::vector<std::string>{"start open stream", "network closed"}));
    EXPECT_EQ(dev.of_type(10).size(), 1u);
    EXPECT_TRUE(dev.of_type(9).empty()); // nothing before the open result
}

TEST_F(StreamTcpClientTest, ConnectThatHangsEndsAtTheDeadline) {
    // A listener whose accept queue is full drops further handshakes.
    int lsn = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lsn, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lsn, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(lsn, reinterpret_cast<sockaddr *>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(c, F_SETFL, O_NONBLOCK);
        ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(c);
    }
    // Full once a filler is in: the queue of a listen(0) holds one.
    ASSERT_TRUE(testsupport::wait_until(
        [&] {
            for (int c : fillers) {
                pollfd p{c, POLLOUT, 0};
                if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
                    return true;
            }
            return false;
        },
        5s));

    sink s;
    zv::zv_live_client_wrapper w;
    const auto started = clock_type::now();
    ASSERT_EQ(w.start_stream(s.start(doc(ntohs(a.sin_port)))), 0);
    ASSERT_TRUE(s.wait_status("network closed"));
    EXPECT_GE(ms_since(started), 200);
    EXPECT_TRUE(log.has("message:handle_async_timer time_out")) << log.text();
    w.stop("deadline done");
    EXPECT_EQ(s.status_list(), (std::vector<std::string>{"start open stream", "network closed"}));
    for (int c : fillers)
        ::close(c);
    ::close(lsn);
}

TEST_F(StreamTcpClientTest, LiveStreamReconnectsAfterTheDelayWithItsSession) {
    device dev({"--frames", "6", "--close-after", "3", "--close-conns", "1"});
    sink s;
    zv::zv_live_client_wrapper w;
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port(), obj({{"auto connect", true}})))), 0);
    ASSERT_TRUE(s.wait_frames(9)) << log.text();
    w.stop("reconnect done");
    EXPECT_EQ(s.status_list(),
              (std::vector<std::string>{"start open stream", "open stream success", "network frame arrieved",
                                        "network closed", "start open stream", "open stream success",
                                        "network frame arrieved", "network closed"}));
    EXPECT_GE(s.ms_between(3, 4), 290); // "network closed" to the next "start open stream"
    EXPECT_TRUE(log.has("<handle_reconnect>"));
    const auto second = dev.of_type(10, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["head"]["session_id"].asString(), "sess-1");
    EXPECT_FALSE(second[0]["head"].isMember("key_id"));
    EXPECT_GT(second[0]["body"]["seq"].asUInt(), dev.of_type(10, 1)[0]["body"]["seq"].asUInt());
    EXPECT_TRUE(log.has("use_session_id:1"));
}

TEST_F(StreamTcpClientTest, StopsAreFinalAndReportTheCloseOnce) {
    device dev({"--frames", "2", "--close-after", "1", "--close-conns", "9"});
    sink s;
    zv::zv_live_client_wrapper w;
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port(), obj({{"auto connect", true}})))), 0);
    ASSERT_TRUE(s.wait_status("network closed"));
    std::shared_ptr<zv::stream_client> c = w.client;
    // Within the 300 ms reconnect wait: the stop cancels it and nothing is tried again.
    ASSERT_TRUE(testsupport::wait_threads_idle());
    c->stop_async("stop while waiting");
    ASSERT_TRUE(log.wait_for("<stop_async> end"));
    EXPECT_TRUE(log.has("message:reconnect timer stopped"));
    // A window for a reconnect: what is checked is that none comes.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(dev.connections(), 1);
    // Synchronous stop of the idle client: at once, and no second close.
    const auto t = clock_type::now();
    EXPECT_EQ(w.stop("now idle"), 0);
    EXPECT_LT(ms_since(t), 1000);
    EXPECT_EQ(s.count("network closed"), 1u);
    const uint8_t audio[8] = {1, 2, 3};
    EXPECT_EQ(c->send_outside(audio, sizeof audio), -1);
    EXPECT_EQ(w.stop("no client"), -1);
}

TEST_F(StreamTcpClientTest, StopFromACallbackReturnsAndNothingFollows) {
    device dev({"--frames", "20", "--frame-ms", "10"});
    sink s;
    zv::zv_live_client_wrapper w;
    std::atomic<bool> stopped{false};
    s.after_frame = [&](sink &me) {
        if (me.frame_list().size() == 2 && !stopped) {
            EXPECT_EQ(w.stop("from callback"), 0);
            {
                std::lock_guard<std::mutex> l(me.m);
                stopped = true;
            }
            me.cv.notify_all();
        }
    };
    ASSERT_EQ(w.start_stream(s.start(doc(dev.port()))), 0);
    ASSERT_TRUE(s.wait([&](sink &) { return stopped.load(); }));
    // A window for a frame or a close after the stop: what is checked is that none comes.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s.frame_list().size(), 2u);
    EXPECT_EQ(s.count("network closed"), 0u); // the wrapper was let go
    EXPECT_TRUE(log.has("<stop_sync> on the I/O thread, stopping asynchronously"));
    EXPECT_TRUE(log.wait_for("<stop_async> end"));
    bool closed = false;
    for (const auto &e : dev.entries())
        closed |= e["closed"].asBool();
    EXPECT_TRUE(closed);
}

TEST_F(StreamTcpClientTest, AHandlerThatThrowsStopsOnlyItsClient) {
    device bad({"--frames", "5"});
    device good({"--frames", "25", "--frame-ms", "10"});
    sink sb, sg;
    sb.after_frame = [](sink &) { throw std::runtime_error("consumer broke"); };
    zv::zv_live_client_wrapper wb, wg;
    ASSERT_EQ(wg.start_stream(sg.start(doc(good.port()))), 0);
    ASSERT_EQ(wb.start_stream(sb.start(doc(bad.port()))), 0);
    ASSERT_TRUE(sb.wait_status("network closed"));
    EXPECT_TRUE(log.has("exception:consumer broke"));
    EXPECT_TRUE(log.has("message:handler exception"));
    ASSERT_TRUE(sg.wait_frames(25)) << log.text();
    EXPECT_EQ(sg.count("network closed"), 0u);
    EXPECT_EQ(sb.frame_list().size(), 1u);
    wb.stop("bad done");
    wg.stop("good done");
}

} // namespace
