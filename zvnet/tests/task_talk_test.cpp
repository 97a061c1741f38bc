// The two-way talk task against the Python fake media device (the four modes, the
// half-duplex heartbeat on both roads, G.711 from ffmpeg both ways, busy devices, audio
// before the talk is open and after it ended, stops) and against the fake stream
// device on the HTTP-API road.
#include "ZVNet.h"
#include "task_media_util.h"
#include "tasks/dualtalk_task.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {
using namespace task_test;

std::string sha1_hex(const std::vector<uint8_t> &b) {
    unsigned char d[20];
    unsigned len = 0;
    EVP_Digest(b.data(), b.size(), d, &len, EVP_sha1(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(digits[d[i] >> 4]);
        out.push_back(digits[d[i] & 15]);
    }
    return out;
}

// G.711 frames of 40 ms from the ffmpeg clip: ZVFrameHead 'A', one block with its head.
std::vector<std::vector<uint8_t>> alaw_frames() {
    const std::string clip = media_clips::alaw();
    const std::string samples = http_test::read_file(clip);
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
        std::vector<uint8_t> f(40 + 4 + 320, 0);
        std::memcpy(f.data(), "ZVFm", 4);
        f[4] = 'A';
        f[5] = 1;
        const uint32_t number = uint32_t(out.size() + 1), len = 324;
        std::memcpy(f.data() + 8, &number, 4);
        std::memcpy(f.data() + 12, &len, 4);
        f[41] = 1;
        f[42] = 160;
        std::memcpy(f.data() + 44, samples.data() + at, 320);
        out.push_back(std::move(f));
    }
    return out;
}

ZVNetDualtalkParam talk_param(recorder &r, bool to_channel, bool full_duplex, bool analogue, int channel) {
    ZVNetDualtalkParam p{};
    p.audio_cb = &recorder::audio;
    p.user_data = &r;
    p.mode1 = to_channel;
    p.mode2 = full_duplex;
    p.mode3 = analogue;
    p.channel = channel;
    p.status_cb = &recorder::status;
    p.json_status_cb = &recorder::json_status;
    return p;
}

struct talk_handle {
    ZVNetDualtalkTask *h = nullptr;
    talk_handle(ZVNetConnection *c, const ZVNetDualtalkParam &p) : h(ZVNetStartDualtalk(c, &p)) {}
    ~talk_handle() { stop(); }
    void stop() { ZVNetStopDualtalk(&h); }
    void send(const std::vector<uint8_t> &f) {
        ZVNetDualtalkFrame d{f.data(), int32_t(f.size() - 40)};
        ZVNetSendDualtalkData(h, &d);
    }
};

using TalkTask = task_fixture;

TEST_F(TalkTask, HalfDuplexToAChannelBeatsAndSendsOnlyWhileOpen) {
    const auto frames = alaw_frames();
    ASSERT_GE(frames.size(), 6u);
    for (int mode : {1, 4}) {
        SCOPED_TRACE(mode);
        media_device dev({"--srp", mode == 4 ? "4" : "0", "--wire", "1"});
        ASSERT_NE(dev.port(), 0);
        recorder r;
        talk_handle t(handle(), talk_param(r, true, false, false, 2));
        ASSERT_NE(t.h, nullptr);
        t.send(frames[0]); // before the talk is open: dropped
        login(media_desc(dev.port(), mode));
        ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("talk", "beat").size() >= 1; }))
            << "no heartbeat";
        for (size_t i = 1; i < 4; ++i)
            t.send(frames[i]);
        ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("talk", "audio").size() >= 3; }));
        // A heartbeat every interval (150 ms here) whether or not audio goes out.
        ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("talk", "beat").size() >= 6; }));
        const auto open = dev.messages("talk", 142);
        ASSERT_EQ(open.size(), 1u);
        const auto p = hex_bytes(open[0]["payload"].asString());
        ASSERT_EQ(p.size(), 16u);
        EXPECT_EQ(rd32(p.data()), 16u);
        EXPECT_EQ(rd32(p.data() + 4), kLoginHandle);
        EXPECT_EQ(rd32(p.data() + 8), 2u);
        EXPECT_EQ(rd32(p.data() + 12), 0u);
        const auto audio = dev.with("talk", "audio");
        ASSERT_EQ(audio.size(), 3u) << "audio before the open was queued";
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(audio[i]["audio"].asString(), sha1_hex(frames[i + 1])) << i;
        // Each beat waits the interval from the one before; the fake notes their arrival, so
        // one late beat shortens the next gap: the mean over several is what holds.
        const auto beats = dev.with("talk", "beat");
        const double span = beats.back()["t"].asDouble() - beats.front()["t"].asDouble();
        EXPECT_GE(span / double(beats.size() - 1), 0.1) << beats.size() << " beats in " << span << " s";
        if (mode == 4) {
            EXPECT_EQ(beats[0]["flags"].asInt(), 0) << "no protection bits in the heartbeat";
            EXPECT_EQ(beats[0]["size"].asInt(), 0);
        } else {
            EXPECT_EQ(beats[0]["raw"].asString(), "000600000000000000000000");
        }
        // The device's own heartbeats are no audio for the caller.
        EXPECT_TRUE(r.frame_list().empty());
        EXPECT_TRUE(r.code_list().empty());
        t.stop();
        EXPECT_EQ(r.code_list(), (std::vector<int>{350}));
        logout();
    }
}

TEST_F(TalkTask, TheOtherModesOpenWithTheirRequestAndHandOutTheDevicesAudio) {
    const std::string clip = media_clips::alaw();
    ASSERT_FALSE(clip.empty());
    const auto frames = alaw_frames();
    struct row {
        const char *what;
        bool to_channel, full_duplex, analogue;
        int main;
        size_t payload;
        int srp;
        bool encrypt;
    };
    const std::vector<row> rows = {{"full duplex, sealed and encrypted", true, true, false, 143, 16, 4, true},
                                   {"full duplex, sealed in clear", true, true, false, 143, 16, 4, false},
                                   {"old mode", false, false, false, 141, 4, 0, false},
                                   {"analogue", true, false, true, 145, 16, 0, false}};
    for (const row &x : rows) {
        SCOPED_TRACE(x.what);
        std::vector<std::string> args = {"--srp", std::to_string(x.srp), "--wire", "0", "--audio", clip};
        if (x.encrypt)
            args.push_back("--talk-encrypt");
        media_device dev(args);
        ASSERT_NE(dev.port(), 0);
        login(media_desc(dev.port(), x.srp));
        recorder r;
        talk_handle t(handle(), talk_param(r, x.to_channel, x.full_duplex, x.analogue, 3));
        ASSERT_TRUE(r.wait_frames(10)) << "the device's audio did not arrive";
        for (size_t i = 0; i < 2; ++i)
            t.send(frames[i]);
        ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("talk", "audio").size() >= 2; }));
        // A window for a heartbeat: what is checked is that none goes out.
        std::this_thread::sleep_for(350ms);
        EXPECT_TRUE(dev.with("talk", "beat").empty()) << "a heartbeat outside half-duplex talk";
        const auto open = dev.messages("talk", x.main);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(hex_bytes(open[0]["payload"].asString()).size(), x.payload);
        if (x.srp == 4) {
            EXPECT_EQ(dev.with("talk", "audio")[0]["encrypted"].asBool(), x.encrypt)
                << "the reply says whether the frames are sealed encrypted";
        }
        // What the caller got decodes as the device's 0.4 s of G.711.
        std::string alaw;
        for (const auto &f : r.frame_list()) {
            ASSERT_EQ(f.kind(), 'A');
            ASSERT_EQ(size_t(f.size), 40u + 324u);
            alaw.append(reinterpret_cast<const char *>(f.bytes.data()) + 44, 320);
        }
        const std::string file = dev.dir() + "/got.alaw";
        http_test::write_file(file, alaw);
        std::string errors;
        EXPECT_EQ(ffmpeg_alaw_samples(file, errors), 3200);
        EXPECT_EQ(errors, "");
        t.stop();
        logout();
    }
}

TEST_F(TalkTask, ABusyDeviceGivesItsCodeThenTheClose) {
    media_device dev({"--srp", "0", "--wire", "1", "--scenario", "busy"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    recorder r;
    talk_handle t(handle(), talk_param(r, true, true, false, 1));
    ASSERT_TRUE(r.wait_code(350));
    EXPECT_EQ(r.code_list(), (std::vector<int>{int(0xE1010001u), 350}));
    // A window for a retry: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(dev.messages("talk", 143).size(), 1u) << "the talk was tried again";
    t.stop();
    EXPECT_EQ(r.code_list().size(), 2u);
}

TEST_F(TalkTask, AudioAfterTheTalkEndedIsNotQueued) {
    media_device dev({"--srp", "0", "--wire", "0"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 0));
    recorder r;
    talk_handle t(handle(), talk_param(r, true, false, false, 1));
    ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("talk", "beat").size() >= 1; }));
    // The logout ends the talk at the device's next heartbeat; there is no second try.
    logout();
    ASSERT_TRUE(r.wait_code(350));
    const auto frames = alaw_frames();
    t.send(frames[0]);
    auto task = zvnet::find_task_as<ZVNetDualtalkTask>(t.h, zvnet::task_kind::talk);
    ASSERT_TRUE(task);
    {
        std::lock_guard<std::mutex> l(task->queue_lock);
        EXPECT_TRUE(task->queue.empty()) << "a frame nobody sends was queued";
        EXPECT_FALSE(task->open);
    }
    task.reset();
    login(media_desc(dev.port(), 0));
    // A window for a new open: what is checked is that none goes out.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(dev.messages("talk", 142).size(), 1u) << "a talk that ended is not opened again";
    t.stop();
}

// The payload length of a frame is the caller's: one that no message carries (or a
// negative one) is dropped before anything is copied; the buffer holds every byte the
// longest length below names, so only the length decides. Frames go out in order: when the
// good frame arrives, nothing before it went out.
TEST_F(TalkTask, FramesLongerThanAMessageCarriesAreDropped) {
    constexpr int32_t kPast = 0x1000000 - 40 + 1; // a frame one byte over a message
    media_device dev({"--srp", "0", "--wire", "1"});
    ASSERT_NE(dev.port(), 0);
    login(media_desc(dev.port(), 1));
    recorder r;
    talk_handle t(handle(), talk_param(r, true, false, false, 2));
    ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("talk", "beat").size() >= 1; }));
    const auto frames = alaw_frames();
    std::vector<uint8_t> big(40 + size_t(kPast), 0);
    std::memcpy(big.data(), frames[0].data(), 40);
    for (int32_t length : {kPast, -1, INT32_MIN, INT32_MAX}) {
        ZVNetDualtalkFrame f{big.data(), length};
        ZVNetSendDualtalkData(t.h, &f);
    }
    t.send(frames[1]);
    ASSERT_TRUE(dev.wait([](const media_device &d) { return d.with("talk", "audio").size() >= 1; }));
    EXPECT_EQ(dev.with("talk", "audio").size(), 1u) << "a frame of a refused length went out";
    t.stop();
}

TEST_F(TalkTask, AStopRightAfterTheStartReturnsWithoutAClose) {
    recorder r;
    const auto t0 = clock_type::now();
    talk_handle t(handle(), talk_param(r, false, false, false, 0));
    ASSERT_NE(t.h, nullptr);
    t.stop();
    EXPECT_LT(clock_type::now() - t0, 1s);
    EXPECT_EQ(t.h, nullptr);
    EXPECT_TRUE(r.code_list().empty()) << "the receiver never saw the login: no 350";
}

// ---- the HTTP-API road ----

TEST_F(TalkTask, HttpApiTalkInBothDuplexModes) {
    const auto frames = alaw_frames();
    for (bool half : {true, false}) {
        SCOPED_TRACE(half ? "half duplex" : "full duplex");
        http_test::fake_server dev("stream_device.py",
                                   {"--http-key", "--talk-frames", "5", "--talk-encrypt", "1"});
        login(http_desc(uint16_t(dev.port())));
        recorder r;
        talk_handle t(handle(), talk_param(r, true, !half, false, 6));
        // Audio goes out once the stream reports frames: at the answer in half duplex,
        // with the device's first frame otherwise.
        ASSERT_TRUE(r.wait([](recorder &x) {
            for (const auto &j : x.json)
                if (j.find("network frame arrieved") != std::string::npos)
                    return true;
            return false;
        })) << dev.log();
        for (size_t i = 0; i < 3; ++i)
            t.send(frames[i]);
        auto media = [&] {
            std::vector<Json::Value> out;
            for (const auto &e : http_test::json_lines(dev.log()))
                if (e.isMember("head") && e["head"]["msg_type"].asInt() == 8)
                    out.push_back(e);
            return out;
        };
        const auto end = clock_type::now() + 3s;
        while (media().size() < 3 && clock_type::now() < end)
            std::this_thread::sleep_for(20ms);
        const auto sent = media();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0]["media"].asString(),
                  http_test::to_hex(std::string(frames[0].begin(), frames[0].end())));
        ASSERT_TRUE(r.wait_frames(5)) << "the device's talk audio";
        Json::Value request;
        for (const auto &e : http_test::json_lines(dev.log()))
            if (e.isMember("head") && e["head"]["msg_type"].asInt() == 11)
                request = e["body"];
        EXPECT_EQ(request["channel"].asInt(), 6);
        t.stop();
        EXPECT_EQ(r.count(350), 1u);
        logout();
    }
}

} // namespace
