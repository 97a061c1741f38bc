// The live preview task against the Python fake media device: shared streams of
// H.264 clips from ffmpeg that ffprobe must decode whole, the notices of late
// subscribers, big frames, refusals, drops, stalls, logouts and stops, and the
// HTTP-API road against the fake stream device.
#include "ZVNet.h"
#include "task_media_util.h"
#include "tasks/preview_task.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {
using namespace task_test;

// Without autoreconnect the task makes one attempt and then waits for its stop, so tests about
// resuming pass 1. The value also takes part in sharing: two subscribers with different values get
// separate streams. As the callbacks get the address of r, the recorder must outlive the
// subscription.
ZVNetPreviewParamV1 preview_param(recorder &r, int channel, int autoreconnect = 0) {
    ZVNetPreviewParamV1 p{};
    p.base.channel = channel;
    p.base.autoreconnect = autoreconnect;
    p.base.frame_cb = &recorder::frame;
    p.base.status_cb = &recorder::status;
    p.base.user_data = &r;
    p.json_status_cb = &recorder::json_status;
    return p;
}

// Keeps the connection beside the subscriber because the stop call needs both. The null test in
// stop() covers a start that gave no subscriber. Declare it after its recorder, so that the
// preview stops before the recorder is destroyed, also when an ASSERT leaves the test early.
struct preview_handle {
    ZVNetConnection *conn = nullptr;
    ZVNetPreviewSubscriber *h = nullptr;
    preview_handle(ZVNetConnection *c, const ZVNetPreviewParamV1 &p)
        : conn(c), h(ZVNetStartPreviewV1(c, &p)) {}
    ~preview_handle() { stop(); }
    void stop() {
        if (h)
            ZVNetStopPreview(conn, &h);
    }
};

using PreviewTask = task_fixture;

// Three subscribers ask for channel 0. The first two share one task and one link; the third
// differs in autoreconnect and gets its own. The test follows the notices each one hears, the
// opens the device saw, and what remains when one of two sharers stops.
TEST_F(PreviewTask, SharedStreamOfA1080pClipDecodesAndALateSubscriberGetsItsNotices) {
    const std::string clip = media_clips::h264_1080();
    ASSERT_FALSE(clip.empty());
    media_device dev({"--srp", "0", "--wire", "1", "--clip", clip, "--frames", "25", "--fps", "60"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));

    recorder a, b, c;
    preview_handle ha(handle(), preview_param(a, 0));
    ASSERT_NE(ha.h, nullptr);
    // Makes sure the stream is running before b joins; otherwise b would be an early subscriber
    // and hear the opening as well.
    ASSERT_TRUE(a.wait_frames(3)) << "no frames reached the first subscriber";
    preview_handle hb(handle(), preview_param(b, 0));
    ASSERT_NE(hb.h, nullptr);
    // Another auto-reconnect value alone is another stream.
    preview_handle hc(handle(), preview_param(c, 0, 1));
    ASSERT_NE(hc.h, nullptr);
    EXPECT_EQ(zvnet::find_preview_subscriber(ha.h)->task, zvnet::find_preview_subscriber(hb.h)->task);
    EXPECT_NE(zvnet::find_preview_subscriber(ha.h)->task, zvnet::find_preview_subscriber(hc.h)->task);

    // The device sends 25 frames; the last one waits for a next head that never comes.
    ASSERT_TRUE(a.wait_frames(24, 10s));
    ASSERT_TRUE(c.wait_frames(24, 10s));
    // One entry per link says that the device has sent everything. Only then does the wait for a
    // 25th frame mean something.
    ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("preview", "sent").size() == 2; }));
    // A window for the last frame: what is checked is that it is never handed out.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(a.frame_list().size(), 24u) << "the last frame before the stream stops is never handed out";

    const auto opens = dev.messages("preview", 71);
    // Three subscribers but two opens: one for a and b together, one for c.
    ASSERT_EQ(opens.size(), 2u) << "the shared stream opened a link of its own";
    const auto p = hex_bytes(opens[0]["payload"].asString());
    // The open holds 12 bytes, with the channel in the word at 0 and the handle from the login in
    // the word at 8.
    ASSERT_EQ(p.size(), 12u);
    EXPECT_EQ(rd32(p.data()), 0u);
    EXPECT_EQ(p[4], 0);
    EXPECT_EQ(p[7], 0);
    EXPECT_EQ(rd32(p.data() + 8), kLoginHandle);
    EXPECT_EQ(opens[0]["flags"].asInt(), 2) << "the connection's protection bits";
    EXPECT_EQ(opens[0]["sub"].asInt(), 0);
    EXPECT_GT(opens[1]["seq"].asUInt(), opens[0]["seq"].asUInt());

    // (A silent device ends the stream with 204 after the receive time-out.)
    const auto ac = a.code_list();
    ASSERT_GE(ac.size(), 3u);
    // Only the first three codes are compared, because 204 may or may not have followed by now.
    EXPECT_EQ(std::vector<int>(ac.begin(), ac.begin() + 3), (std::vector<int>{201, 202, 209}));
    EXPECT_EQ(a.count(202), 1u) << "the first subscriber heard the late one's notice";
    // The late subscriber hears of the running stream with its first frame, alone.
    const auto bc = b.code_list();
    ASSERT_GE(bc.size(), 2u);
    // There is no 201 for b, as nothing was opened on its behalf. Its 202 and 209 are given when
    // its first frame comes, and the next check shows that the first subscriber did not hear them
    // a second time.
    EXPECT_EQ(std::vector<int>(bc.begin(), bc.begin() + 2), (std::vector<int>{202, 209}));
    const auto bf = b.frame_list();
    ASSERT_FALSE(bf.empty());
    EXPECT_EQ(bf.front().kind(), 'I') << "a joining subscriber starts at a key frame";

    // Stopping one of two subscribers leaves the stream; the decoded clip is whole.
    hb.stop();
    // The link belongs to the shared stream and not to a subscriber, so the device must see no
    // close while a still listens.
    EXPECT_TRUE(dev.with("preview", "closed").empty());
    const probe_result pr = ffprobe_h264(a.write_h264(dev.dir() + "/a.h264"));
    EXPECT_EQ(pr.frames, 24);
    EXPECT_EQ(pr.width, 1920);
    EXPECT_EQ(pr.height, 1080);
    EXPECT_EQ(pr.errors, "");
    for (const auto &f : a.frame_list()) {
        EXPECT_EQ(f.width(), 1920);
        EXPECT_EQ(size_t(f.size), f.bytes.size());
    }
    const auto t0 = clock_type::now();
    // These are the last subscribers of their streams, so each stop also has to end a running
    // task. The time limit covers both together.
    ha.stop();
    hc.stop();
    EXPECT_LT(clock_type::now() - t0, 2s);
}

// Both subscribers start before there is a login. The task reports 200 and waits, then opens one
// sealed link for the two of them as soon as the login is there.
TEST_F(PreviewTask, SealedFramesOfA2160pClipDecodeAndTheBigFrameIsAnnouncedOnce) {
    const std::string clip = media_clips::h264_2160();
    ASSERT_FALSE(clip.empty());
    media_device dev({"--srp", "4", "--clip4k", clip, "--frames", "6", "--fps", "30"});
    ASSERT_NE(dev.port(), 0);
    recorder a, b;
    // Both wait for the login: the task says so, then streams to both.
    preview_handle ha(handle(), preview_param(a, 1));
    preview_handle hb(handle(), preview_param(b, 1));
    ASSERT_TRUE(ha.h && hb.h);
    // Shows that the task has already met the missing login. With an earlier login the 200 in the
    // list below might not occur.
    ASSERT_TRUE(a.wait_code(200));
    login(media_desc(dev.port(), 4));
    ASSERT_TRUE(a.wait_frames(6, 10s));
    ASSERT_TRUE(b.wait_frames(6, 10s));
    // 204 is left out because the device falls silent after its six frames, and the time-out may
    // or may not have struck by now.
    EXPECT_EQ(without(a.code_list(), {204}), (std::vector<int>{200, 201, 202, 209, 326}));
    EXPECT_EQ(b.count(326), 1u);
    EXPECT_EQ(b.count(202), 1u);
    EXPECT_EQ(dev.messages("preview", 71).size(), 1u);
    EXPECT_EQ(dev.messages("preview", 71)[0]["mode"].asInt(), 4) << "the link ran SRP and was sealed";
    // Whole frames have no next head to wait for: all six arrive.
    const probe_result pr = ffprobe_h264(a.write_h264(dev.dir() + "/a.h264"));
    EXPECT_EQ(pr.frames, 6);
    EXPECT_EQ(pr.width, 3840);
    EXPECT_EQ(pr.height, 2160);
    EXPECT_EQ(pr.errors, "");
}

// The channel chooses what the fake device sends: changing picture sizes on 2, a gap in the frame
// numbers on 3, reference flags on 4. h1 and h2 ask for the same channel, so that the size notice
// can be checked with two listeners on one stream.
TEST_F(PreviewTask, KeyFrameSizesLostNumbersAndTheReferenceBit) {
    media_device dev({"--srp", "0", "--wire", "0", "--fps", "100"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 0));
    recorder sizes1, sizes2, gaps, refs;
    preview_handle h1(handle(), preview_param(sizes1, 2));
    preview_handle h2(handle(), preview_param(sizes2, 2));
    preview_handle h3(handle(), preview_param(gaps, 3));
    preview_handle h4(handle(), preview_param(refs, 4));
    ASSERT_TRUE(h1.h && h2.h && h3.h && h4.h);
    ASSERT_TRUE(sizes1.wait_frames(7));
    ASSERT_TRUE(sizes2.wait_frames(7));
    ASSERT_TRUE(gaps.wait_frames(4));
    ASSERT_TRUE(refs.wait_frames(3));

    // 3840x2160 first, again, 1920x1080, then 3840x2160 again: announced twice, to both.
    EXPECT_EQ(sizes1.count(326), 2u);
    EXPECT_EQ(sizes2.count(326), 2u);
    std::vector<uint32_t> numbers;
    for (const auto &f : gaps.frame_list())
        numbers.push_back(f.number());
    // Frames 3 and 4 are missing. The stream does not wait for a key frame after the gap but hands
    // out 5 and 6 as they come.
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 5, 6}))
        << "a P frame out of sequence is still handed out";
    const auto r = refs.frame_list();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0].kind(), 'I');
    // Bit 0 of the flags is the one tested: set on this key frame, clear on the V frame after it.
    EXPECT_EQ(r[0].flags() & 1, 1) << "the key frame a later key point depends on";
    EXPECT_EQ(r[1].kind(), 'V');
    EXPECT_EQ(r[1].flags() & 1, 0);
}

// As in the playback tests, channel 1000 plus a result makes the device refuse with that result.
// Each open gives 201, then the refusal's own code if it has one, then 203.
TEST_F(PreviewTask, RefusalsOfTheOpenGiveTheirCodesAndTheLastError) {
    media_device dev({"--srp", "0", "--wire", "1"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    struct row {
        int result;
        int code; // 0: none
        uint32_t last_error;
    };
    // The code and the last error are independent. Results 50 and 408 both give 309, but only 50
    // sets an error; 51 sets one without any code of its own; 7 has neither.
    const std::vector<row> rows = {{50, 309, ZVNetENoRight},
                                   {51, 0, ZVNetERequestRefused},
                                   {65, 208, 0},
                                   {68, 308, 0},
                                   {322, 306, 0},
                                   {408, 309, 0},
                                   {409, 323, 0},
                                   {7, 0, 0}};
    // Each recorder has an allocation of its own, so its address stays valid in the running tasks
    // while the vector grows. Being declared first, recs is destroyed after handles.
    std::vector<std::unique_ptr<recorder>> recs;
    std::vector<std::unique_ptr<preview_handle>> handles;
    for (const row &r : rows) {
        recs.push_back(std::make_unique<recorder>());
        handles.push_back(
            std::make_unique<preview_handle>(handle(), preview_param(*recs.back(), 1000 + r.result)));
        ASSERT_NE(handles.back()->h, nullptr);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].result);
        ASSERT_TRUE(recs[i]->wait_code(203));
        // For result 50 this becomes 201, 309, 203, and for 7 just 201, 203.
        std::vector<int> want = {201};
        if (rows[i].code)
            want.push_back(rows[i].code);
        want.push_back(203);
        EXPECT_EQ(recs[i]->code_list(), want);
        std::lock_guard<std::mutex> l(recs[i]->m);
        // The last entry is the one recorded with 203, the code that closes the list.
        EXPECT_EQ(recs[i]->errors.back(), rows[i].last_error) << "ZVNetGetLastError on the reporting thread";
    }
    // Without auto-reconnect nothing more is tried; the task stays until its stop. The
    // window for a retry: what is checked is that none comes.
    std::this_thread::sleep_for(400ms);
    // One open for each row, 8 in all, means that none was repeated during the wait.
    EXPECT_EQ(dev.messages("preview", 71).size(), rows.size());
}

// Compares the two pauses before a new open. A refusal is a reply, so the wait after a reply and
// the wait after a failure add up; a silent device costs only the second. Both are measured from
// the recorder's times.
TEST_F(PreviewTask, RetriesWaitLongerAfterARefusalThanAfterASilentDevice) {
    media_device refusing({"--srp", "0", "--wire", "0"});
    media_device mute({"--srp", "0", "--wire", "0", "--mute"});
    ASSERT_TRUE(refusing.port() && mute.port());
    recorder r;
    login(media_desc(refusing.port(), 0));
    {
        // Channel 1065 is refused with 65, whose code is 208. The inner scope stops this preview
        // before the connection logs in to the mute device.
        preview_handle h(handle(), preview_param(r, 1065, 1));
        ASSERT_TRUE(r.wait_code(201, 3));
    }
    const std::vector<int> cycle = {201, 208, 203, 201, 208, 203, 201};
    const auto codes = r.code_list();
    ASSERT_GE(codes.size(), cycle.size());
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 7), cycle);
    // The refusal's code comes with the reply, the next open 2000 ms and 1000 ms later.
    const long long after_reply = r.ms_between(208, 201, 0);
    // The lower bounds fit waits cut to a tenth: 2000 + 1000 ms become 300 ms here, and 1000 ms
    // become 100 ms for the mute device, each with 10 ms of tolerance.
    EXPECT_GE(after_reply, 290) << "2000 ms after a reply and 1000 ms after the failure (shortened)";
    EXPECT_LT(after_reply, 1500);

    recorder s;
    login(media_desc(mute.port(), 0));
    {
        preview_handle h(handle(), preview_param(s, 0, 1));
        ASSERT_TRUE(s.wait_code(201, 2, 5s));
    }
    // Measured from 203 because without a reply there is no refusal code to start from.
    const long long after_silence = s.ms_between(203, 201, 0);
    EXPECT_GE(after_silence, 90);
    EXPECT_LT(after_silence, 450) << "no reply: only the wait after the failure";
    EXPECT_LT(after_silence, after_reply);
}

// Whatever ends the stream, the codes must run 201, 202, 209, 204 and then start over with a new
// open. After a logout a 200 stands between the two rounds, since the task has to wait for a login
// first.
TEST_F(PreviewTask, DropsStallsAndLogoutsEndTheStreamAndTheTaskOpensAgain) {
    for (const char *scenario : {"drop", "stall", "logout"}) {
        SCOPED_TRACE(scenario);
        std::vector<std::string> args = {"--srp", "0",     "--wire", "1",       "--frames",
                                         "30",    "--fps", "100",    "--after", "8"};
        // The logout is done by the test itself and not by the device, so no scenario is passed
        // for it.
        if (std::string(scenario) != "logout") {
            args.push_back("--scenario");
            args.push_back(scenario);
        }
        media_device dev(args);
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), 1));
        recorder r;
        r.after_frame = [&](recorder &rec, const frame_copy &) {
            // Logs out from inside the frame callback, with the stream in full flow. The list
            // keeps growing on the second stream, so its size is 5 just once and the new login is
            // not ended as well.
            if (std::string(scenario) == "logout" && rec.frame_list().size() == 5)
                logout();
        };
        preview_handle h(handle(), preview_param(r, 0, 1));
        ASSERT_NE(h.h, nullptr);
        if (std::string(scenario) == "logout") {
            ASSERT_TRUE(r.wait_code(200));
            ASSERT_TRUE(testsupport::wait_threads_idle()); // the task waits for the next login
            login(media_desc(dev.port(), 1));
        }
        ASSERT_TRUE(r.wait_code(202, 2, 8s)) << "no second stream";
        ASSERT_TRUE(r.wait_code(209, 2));
        auto codes = r.code_list();
        std::vector<int> want = {201, 202, 209, 204};
        if (std::string(scenario) == "logout")
            want.push_back(200);
        for (int c : {201, 202, 209})
            want.push_back(c);
        // Codes that came after the expected ones are cut off. The min keeps resize from padding a
        // list that is too short with zeros.
        codes.resize(std::min(codes.size(), want.size()));
        EXPECT_EQ(codes, want);
        EXPECT_EQ(dev.messages("preview", 71).size(), 2u);
        h.stop();
    }
}

// A device that restarts: the connection's first reconnect finds nobody listening,
// the device comes back just after it, and the preview must play again within a
// pause of the reconnect and its login, not after the connect attempt's time-out.
TEST_F(PreviewTask, AfterADeviceRestartThePreviewPlaysAgainSoonAfterTheNewLogin) {
    const std::string clip = media_clips::h264_1080();
    ASSERT_FALSE(clip.empty());
    zvnet::session_conn_settings ss;
    ss.tick_ms = 400; // pause 2 s, connect attempt time-out 6.4 s
    // These settings are shared by all connections and not stored in one of them. The guard below
    // puts the defaults back even when an ASSERT ends the test early, so that later tests do not
    // run with this tick.
    ZVNetConnection::set_session_settings(ss);
    struct restore {
        ~restore() { ZVNetConnection::set_session_settings({}); }
    } restore_settings;
    // 100000 frames at 25 a second last over an hour, so the stream cannot end by itself during
    // the test.
    std::vector<std::string> args = {"--srp", "0",        "--wire", "1",     "--clip",
                                     clip,    "--frames", "100000", "--fps", "25"};
    auto dev = std::make_unique<media_device>(args);
    // Remembered because the connection keeps reconnecting to this port, so the second device has
    // to listen on the same one.
    const uint16_t port = dev->port();
    ASSERT_NE(port, 0);

    recorder cs; // the connection's statuses
    ZVNetConnectionParamV1 p{};
    p.base.address = "127.0.0.1";
    p.base.port = port;
    p.base.user = kUser;
    p.base.password = kPassword;
    p.base.auto_reconnect = 1;
    p.base.status_cb = &recorder::status;
    p.base.user_data = &cs;
    p.protocol = 1;
    p.has_real_protocol = 1;
    // The connection reports to cs: it stops before cs goes, on every way out.
    struct stop_first {
        ZVNetConnection *h;
        ~stop_first() { ZVNetConnectionStop(&h); }
    } stop_connection{handle()};
    ASSERT_TRUE(conn_->Start(p, true));
    recorder r;
    preview_handle h(handle(), preview_param(r, 0, 1));
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(r.wait_frames(5, 15s)) << ::testing::PrintToString(cs.code_list());

    dev.reset(); // the device goes away
    ASSERT_TRUE(cs.wait_code(3, 1, 5s)) << "the loss";
    // The new device may start only after this code. If it were up sooner, the first reconnect
    // would succeed and the case would not be tested.
    ASSERT_TRUE(cs.wait_code(2, 1, 5s)) << "a reconnect that finds nobody listening";
    args.push_back("--port");
    args.push_back(std::to_string(port));
    dev = std::make_unique<media_device>(args);
    ASSERT_EQ(dev->port(), port);
    // The clock starts once the new device listens, so the time its process takes to start is not
    // counted.
    const auto back = clock_type::now();
    const size_t before = r.frame_list().size();
    ASSERT_TRUE(r.wait_frames(before + 3, 20s)) << ::testing::PrintToString(cs.code_list());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - back);
    // 4000 ms lies between the two outcomes: a pause of 2 s plus the login stays below it, a
    // connect attempt left to run out after 6.4 s does not.
    EXPECT_LT(took.count(), 4000) << "the connect attempt's time-out was waited out: "
                                  << ::testing::PrintToString(cs.code_list());
    // Two logins, one on each device.
    EXPECT_GE(cs.count(101), 2u);
    // The preview waited for the new login and opened once on it.
    EXPECT_EQ(dev->messages("preview", 71).size(), 1u);
    EXPECT_GE(r.count(200), 1u);
    h.stop();
}

// The device's logins end while the preview's link stays up and silent, and the
// connection logs in again at once. The preview must leave that link at the logout and
// play again soon after the new login, on that login's session word, instead of waiting
// out its 15 s receive time-out. A short reply to the second login leaves no word (0),
// never the first login's.
TEST_F(PreviewTask, ASilentLinkAcrossAReLoginPlaysAgainSoonOnTheNewLogin) {
    const std::string clip = media_clips::h264_1080();
    ASSERT_FALSE(clip.empty());
    zvnet::task_settings ts = short_settings();
    // Only this time-out is raised above the short test values. At 15 s it is far beyond the 2 s
    // allowed below, so a preview that left the silent link through its time-out would fail the
    // test.
    ts.preview_recv_timeout_ms = 15000;
    zvnet::set_task_settings(ts);
    zvnet::session_conn_settings ss;
    ss.tick_ms = 100; // the pause before the reconnect is 0.5 s
    ZVNetConnection::set_session_settings(ss);
    struct restore {
        ~restore() { ZVNetConnection::set_session_settings({}); }
    } restore_settings;
    for (const bool short_relogin : {false, true}) {
        SCOPED_TRACE(short_relogin ? "short second login reply" : "full second login reply");
        // The link sends 10 frames and then goes silent, which leaves room for the 5 frames
        // awaited below before the stall sets in.
        std::vector<std::string> args = {"--srp",    "0",      "--wire",     "1",  "--clip",      clip,
                                         "--frames", "100000", "--fps",      "25", "--scenario",  "stall",
                                         "--after",  "10",     "--stall-ms", "0",  "--drop-login"};
        if (short_relogin)
            args.push_back("--short-relogin");
        media_device dev(args);
        ASSERT_NE(dev.port(), 0);
        // Each pass has a connection of its own instead of the fixture's, so no login state
        // carries over. It is declared before the guard and the preview handle, and so outlives
        // both: the preview stops first, then the connection.
        auto conn = zvnet::make_connection();
        recorder cs;
        ZVNetConnectionParamV1 p{};
        p.base.address = "127.0.0.1";
        p.base.port = dev.port();
        p.base.user = kUser;
        p.base.password = kPassword;
        p.base.auto_reconnect = 1;
        p.base.status_cb = &recorder::status;
        p.base.user_data = &cs;
        p.protocol = 1;
        p.has_real_protocol = 1;
        struct stop_first {
            ZVNetConnection *h;
            ~stop_first() { ZVNetConnectionStop(&h); }
        } stop_connection{conn.get()};
        ASSERT_TRUE(conn->Start(p, true));
        recorder r;
        preview_handle h(conn.get(), preview_param(r, 0, 1));
        ASSERT_NE(h.h, nullptr);
        ASSERT_TRUE(r.wait_frames(5, 15s)) << ::testing::PrintToString(cs.code_list());
        ASSERT_TRUE(
            dev.wait([](const media_device &d) { return !d.with("preview", "dropped_logins").empty(); }));
        // The second 101 marks the new login. Time and frame count are taken from here, so only
        // frames that come after it count.
        ASSERT_TRUE(cs.wait_code(101, 2, 5s))
            << "no second login: " << ::testing::PrintToString(cs.code_list());
        const auto relogin = clock_type::now();
        const size_t before = r.frame_list().size();
        ASSERT_TRUE(r.wait_frames(before + 3, 6s)) << "the preview did not play again";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - relogin);
        EXPECT_LT(took.count(), 2000) << ::testing::PrintToString(r.code_list());
        EXPECT_TRUE(dev.with("preview", "stale").empty()) << "an open carried a word of a login that ended";
        const auto opens = dev.messages("preview", 71);
        ASSERT_GE(opens.size(), 2u);
        // The first and the last open belong to the first and the second login. The word at offset
        // 8 must differ between them, or be 0 when the second reply was too short to hold one.
        const auto first = hex_bytes(opens.front()["payload"].asString());
        const auto last = hex_bytes(opens.back()["payload"].asString());
        ASSERT_EQ(first.size(), 12u);
        ASSERT_EQ(last.size(), 12u);
        // A first word of 0 would make the comparison below worthless, since a kept word could not
        // be told from a missing one.
        EXPECT_NE(rd32(first.data() + 8), 0u);
        if (short_relogin)
            EXPECT_EQ(rd32(last.data() + 8), 0u) << "the first login's word was kept";
        else
            EXPECT_NE(rd32(last.data() + 8), rd32(first.data() + 8));
        h.stop();
    }
}

// There is no device and no login, so the task is parked in its wait. The stop has to wake it, and
// as no stream was ever open, no closing code may follow the 200.
TEST_F(PreviewTask, AStopWhileWaitingForTheLoginReturnsAtOnceWithoutAClose) {
    recorder r;
    preview_handle h(handle(), preview_param(r, 0, 1));
    ASSERT_NE(h.h, nullptr);
    ASSERT_TRUE(r.wait_code(200));
    const auto t0 = clock_type::now();
    h.stop();
    EXPECT_LT(clock_type::now() - t0, 1500ms);
    EXPECT_EQ(r.code_list(), (std::vector<int>{200}));
}

// A refused start must leave nothing behind: no handle, no subscriber in the global count and no
// entry in the connection's list.
TEST_F(PreviewTask, TheDatagramTransportIsRefused) {
    recorder r;
    ZVNetPreviewParamV1 p = preview_param(r, 0);
    p.base.protocol = 1;
    EXPECT_EQ(ZVNetStartPreviewV1(handle(), &p), nullptr);
    EXPECT_EQ(zvnet::live_preview_subscriber_count(), 0u);
    EXPECT_TRUE(conn_->preview_list.empty());
}

// ---- the HTTP-API road ----

std::vector<Json::Value> of_type(const http_test::fake_server &dev, int type, int conn = 0) {
    // Connections are numbered from 1 in the log, so conn 0 stands for all of them. Entries
    // without a head, such as the key requests, are passed over before msg_type is read.
    std::vector<Json::Value> out;
    for (const auto &e : http_test::json_lines(dev.log()))
        if (e.isMember("head") && e["head"]["msg_type"].asInt() == type &&
            (!conn || e["conn"].asInt() == conn))
            out.push_back(e);
    return out;
}

std::vector<Json::Value> key_requests(const http_test::fake_server &dev) {
    std::vector<Json::Value> out;
    for (const auto &e : http_test::json_lines(dev.log()))
        if (e.isMember("http"))
            out.push_back(e);
    return out;
}

// Every session on this road fetches a key, opens its own connection and plays. The device ends
// the first after 4 frames, and the task goes on with a second. Two subscribers share the stream,
// and both must get the frames of both sessions.
TEST_F(PreviewTask, HttpApiSessionsFetchAKeyEachAndReportOnlyTheirClose) {
    http_test::fake_server dev("stream_device.py", {"--http-key", "--frames", "8", "--frame-ms", "20",
                                                    "--close-after", "4", "--close-conns", "1"});
    login(http_desc(uint16_t(dev.port())));
    recorder a, b;
    preview_handle ha(handle(), preview_param(a, 3, 1));
    preview_handle hb(handle(), preview_param(b, 3, 1));
    ASSERT_TRUE(ha.h && hb.h);
    // The first session ends after 4 frames; the next one goes on with a new key.
    ASSERT_TRUE(a.wait_frames(4 + 8, 10s)) << dev.log();
    ASSERT_TRUE(b.wait_frames(4 + 8, 10s));
    ha.stop();
    hb.stop();
    // These open and start codes belong to the other road. Here the caller's status callback gets
    // 204 when a session ends, while the details go to the JSON callback.
    for (int code : {201, 202, 203, 209})
        EXPECT_EQ(a.count(code), 0u) << code;
    EXPECT_GE(a.count(204), 1u);
    const auto keys = key_requests(dev);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0]["http"].asString(), "/API/Web/Get_Private_Key");
    EXPECT_EQ(keys[0]["body"].asString(), "{\"number\":1}");
    EXPECT_EQ(keys[0]["cookie"].asString(), "sid=stream");
    EXPECT_EQ(keys[0]["csrf"].asString(), "csrf-1");
    // Type 10 carries the key id and connection n serves session n, so the ids show that the
    // second session did not use the first one's key again.
    const auto first = of_type(dev, 10, 1), second = of_type(dev, 10, 2);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0]["head"]["key_id"].asString(), "kid-1");
    EXPECT_EQ(second[0]["head"]["key_id"].asString(), "kid-2") << "a fresh key for every session";
    // The live request is of type 1 and carries the channel and the stream as preview_param set
    // them.
    const auto live = of_type(dev, 1, 1);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]["body"]["channel"].asInt(), 3);
    EXPECT_EQ(live[0]["body"]["stream_mode"].asString(), "Mainstream");
    // The stream's statuses reach the JSON callback, with the session's index.
    bool saw1 = false, saw2 = false;
    {
        // The JSON texts are written by callbacks, so they are read under the recorder's mutex.
        // The flags gather over all texts, since the two indexes come in different ones.
        std::lock_guard<std::mutex> l(a.m);
        for (const auto &t : a.json) {
            saw1 |= t.find("\"session_index\":1") != std::string::npos;
            saw2 |= t.find("\"session_index\":2") != std::string::npos;
        }
    }
    EXPECT_TRUE(saw1 && saw2);
}

// The first three key requests fail and the fourth succeeds, so frames prove that the task kept
// trying. Each failure ends a whole pass with 204, and the wait after a failure comes before the
// next.
TEST_F(PreviewTask, AFailedKeyFetchEndsThePassAndTheNextOneWaits) {
    http_test::fake_server dev("stream_device.py", {"--http-key", "--key-fail", "3", "--frames", "3"});
    login(http_desc(uint16_t(dev.port())));
    recorder r;
    preview_handle h(handle(), preview_param(r, 0, 1));
    ASSERT_TRUE(r.wait_frames(3, 10s)) << dev.log();
    h.stop();
    const auto keys = key_requests(dev);
    ASSERT_GE(keys.size(), 4u);
    EXPECT_GE(r.count(204), 3u) << "each failed fetch ends its pass with 204";
    // No request storm: the passes after a failure are the failure wait apart.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GE(keys[i]["t"].asDouble() - keys[i - 1]["t"].asDouble(), 0.09) << i;
}

// A status can arrive after its session has been replaced, so the index in the text decides. A
// close with a lower index than the current one is ignored; one with the same or a higher index
// ends the session. The value returned by on_status tells whether the text could be read, not
// whether the session ended: it is true for the ignored close as well.
TEST(PreviewSession, ACloseOfAnOlderSessionDoesNotEndTheCurrentOne) {
    zvnet::http_api_session s(zvnet::make_connection());
    EXPECT_EQ(s.next_session(), 1u);
    EXPECT_EQ(s.next_session(), 2u);
    EXPECT_TRUE(s.on_status("{\"status\":\"network closed\",\"session_index\":1}"));
    EXPECT_TRUE(s.session_running.load()) << "the close of session 1 ended session 2";
    EXPECT_FALSE(s.on_status("not json"));
    EXPECT_TRUE(s.on_status("{\"status\":\"open stream success\",\"session_index\":2}"));
    EXPECT_TRUE(s.session_running.load());
    // The status text is matched in this spelling, so it must not be corrected here alone.
    EXPECT_TRUE(s.on_status("{\"status\":\"network frame arrieved\",\"session_index\":2}"));
    EXPECT_TRUE(s.frames_arriving.load());
    EXPECT_TRUE(s.on_status("{\"status\":\"network closed\",\"session_index\":2}"));
    EXPECT_FALSE(s.session_running.load());
    // The close takes back both flags, so the next session starts without frames_arriving left
    // over from this one.
    EXPECT_FALSE(s.frames_arriving.load());
    // The current index is now 3, so the 7 in the next status lies ahead of it.
    s.next_session();
    EXPECT_TRUE(s.on_status("{\"status\":\"network closed\",\"session_index\":7}"));
    EXPECT_FALSE(s.session_running.load()) << "a later index ends it too";
}

} // namespace
