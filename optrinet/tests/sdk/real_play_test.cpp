// Live view and PTZ through the exports against the fake device: H.264 made by
// ffmpeg, cut by the device into frames behind the frame header and sent in blocks of
// random size, reaches the raw callbacks byte-equal and the frame callbacks frame by
// frame (checked with ffprobe); shared plays, refusals, pause and the PTZ repeat.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "logged_in_test.h"
#include "process_threads.h"
#include "py_peer.h"
#include "stops_under_logout.h"
#include "streams/real_play.h"
#include "test_time.h"

namespace {

using namespace optrinettest;

std::string TempPath(const std::string &name) {
    return "/tmp/optrinet_live_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "size,flags" of every packet, as ffprobe reads the raw H.264 file.
std::vector<std::string> Packets(const std::string &path) {
    const std::string out = TempPath("probe");
    const std::string cmd =
        "ffprobe -v error -f h264 -show_packets -show_entries packet=size,flags -of csv=p=0 '" + path +
        "' > '" + out + "'";
    std::vector<std::string> lines;
    if (std::system(cmd.c_str()) != 0)
        return lines;
    std::istringstream in(ReadAll(out));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    std::remove(out.c_str());
    return lines;
}

struct Sink {
    std::mutex lock;
    std::string raw;
    std::string frames;
    int frameCount = 0;
    int keyFrames = 0;
    bool fieldsOk = true;
    int64_t play = 0;
    uint16_t width = 320, height = 240;
};

int32_t OnRaw(int64_t play, int32_t kind, unsigned char *data, int32_t length, void *user) {
    auto *s = static_cast<Sink *>(user);
    std::lock_guard<std::mutex> l(s->lock);
    s->raw.append(reinterpret_cast<char *>(data), size_t(length));
    if (kind != 0 || play != s->play)
        s->fieldsOk = false;
    return 0;
}

int32_t OnFrame(int64_t play, const void *frame, void *user) {
    auto *s = static_cast<Sink *>(user);
    const auto *f = static_cast<const OptrinetFrameInfo *>(frame);
    std::lock_guard<std::mutex> l(s->lock);
    s->frames.append(reinterpret_cast<const char *>(f->data), f->length);
    if (f->frameType == 1)
        ++s->keyFrames;
    if (play != s->play || (f->frameType != 1 && f->frameType != 3) || f->encodeType != 2 ||
        f->width != s->width || f->height != s->height || f->year != 2026 || f->month != 1 || f->day != 2 ||
        f->frameRate != 25 || f->timeStamp != uint32_t(s->frameCount) * 40)
        s->fieldsOk = false;
    ++s->frameCount;
    return 0;
}

class RealPlayTest : public LoggedInTest {
protected:
    void ShortenWaits() override {
        OptrinetSettings().liveStartWaitMs = 1000;
        OptrinetSettings().liveStopWaitMs = 300;
        OptrinetSettings().ptzRepeatMs = 40;
    }
    OptrinetHandle Play(int32_t channel, int32_t stream, int32_t combine = 0) {
        const int32_t info[4] = {channel, stream, 0, combine};
        return Optrinet_RealPlay(handle, info);
    }
    std::string LastText(int id) { return Unhex(device.Ok("last " + std::to_string(id)).at(4)); }
    // ffmpeg's test picture of that size through the play's callbacks: raw blocks
    // joined equal the stream sent, frames pass ffprobe as the file did.
    void StreamAndCompare(OptrinetHandle, int width, int height, int frames, int gop, Sink *sink) {
        const std::string h264 = TempPath("in.h264"), sent = TempPath("sent.bin"), got = TempPath("got.h264");
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                               std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) +
                               " -c:v libx264 -preset ultrafast -g " + std::to_string(gop) +
                               " -bf 0 -f h264 '" + h264 + "'")
                                  .c_str()),
                  0);
        {
            // Under the lock: the delivering thread reads them (ordered after this only
            // through the device's socket, which the race checker cannot see).
            std::lock_guard<std::mutex> l(sink->lock);
            sink->width = uint16_t(width);
            sink->height = uint16_t(height);
        }
        const std::vector<std::string> streamed = device.Ok("stream 1413 1412 1 " + h264 + " 7 " + sent);
        ASSERT_EQ(streamed.size(), 3u);
        EXPECT_EQ(std::stoi(streamed[0]), frames);
        const size_t bytes = std::stoul(streamed[1]);
        EXPECT_GT(std::stoi(streamed[2]), 10) << "cut into many blocks";
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> l(sink->lock);
                if (sink->raw.size() >= bytes && sink->frameCount >= frames)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        {
            std::lock_guard<std::mutex> l(sink->lock);
            EXPECT_TRUE(sink->raw == ReadAll(sent)) << "raw blocks joined are the stream as sent";
            EXPECT_EQ(sink->frameCount, frames);
            EXPECT_EQ(sink->keyFrames, (frames + gop - 1) / gop);
            EXPECT_TRUE(sink->fieldsOk);
            std::ofstream(got, std::ios::binary) << sink->frames;
        }
        const std::vector<std::string> expected = Packets(h264);
        EXPECT_EQ(expected.size(), size_t(frames));
        EXPECT_EQ(Packets(got), expected) << "same frame count, sizes and key flags";
        for (const std::string &p : {h264, sent, got})
            std::remove(p.c_str());
    }
};

TEST_F(RealPlayTest, SharedPlayDeliversRawBlocksAndFramesThatPassFfprobe) {
    const OptrinetHandle play = Play(1, 0);
    ASSERT_GT(play, 0) << Optrinet_GetLastError();
    EXPECT_EQ(Play(1, 0, 3), play) << "the same triple shares the play, whatever its combine mode";
    EXPECT_EQ(Count(1413), 1);
    EXPECT_EQ(Count(1410), 1) << "one start";
    EXPECT_NE(LastText(1410).find("\"Action\" : \"Start\""), std::string::npos) << LastText(1410);

    auto sink = std::make_unique<Sink>();
    sink->play = play;
    ASSERT_EQ(Optrinet_SetRealDataCallBack(play, OnRaw, sink.get()), 1);
    ASSERT_EQ(Optrinet_SetRealDataCallBack_V2(play, OnFrame, sink.get()), 1);
    EXPECT_EQ(Optrinet_DelRealDataCallBack(play, OnRaw, nullptr), 1) << "removing what was never added";
    StreamAndCompare(play, 320, 240, 60, 12, sink.get());

    // The first stop only drops the second caller's reference.
    EXPECT_EQ(Optrinet_StopRealPlay(play), 1);
    EXPECT_EQ(Count(1410), 1);
    EXPECT_EQ(Optrinet_PauseRealPlay(play, 1), 1);
    ASSERT_TRUE(CountReaches(1410, 2));
    EXPECT_NE(LastText(1410).find("\"Action\" : \"Pause\""), std::string::npos) << LastText(1410);
    EXPECT_EQ(Optrinet_StopRealPlay(play), 1);
    ASSERT_TRUE(CountReaches(1410, 3));
    EXPECT_NE(LastText(1410).find("\"Action\" : \"Stop\""), std::string::npos) << LastText(1410);
    EXPECT_EQ(Optrinet_StopRealPlay(play), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    EXPECT_EQ(Optrinet_SetRealDataCallBack(play, OnRaw, sink.get()), 0);

    // A new start after the end claims a new stream.
    const OptrinetHandle again = Play(1, 0);
    ASSERT_GT(again, 0);
    EXPECT_EQ(Count(1413), 2);
    EXPECT_EQ(Optrinet_StopRealPlay(again), 1);
}

TEST_F(RealPlayTest, FullHdFramesPassFfprobe) {
    const OptrinetHandle play = Play(1, 0);
    ASSERT_GT(play, 0) << Optrinet_GetLastError();
    auto sink = std::make_unique<Sink>();
    sink->play = play;
    ASSERT_EQ(Optrinet_SetRealDataCallBack_V2(play, OnFrame, sink.get()), 1);
    ASSERT_EQ(Optrinet_SetRealDataCallBack(play, OnRaw, sink.get()), 1);
    StreamAndCompare(play, 1920, 1080, 20, 10, sink.get());
    EXPECT_EQ(Optrinet_StopRealPlay(play), 1);
}

TEST_F(RealPlayTest, RefusedOrUnansweredStartsLeaveNoPlay) {
    struct Case {
        const char *ret;
        int64_t code;
    };
    const Case cases[] = {{"121", -11200}, {"102", -11001}, {"never", -10005}};
    int starts = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ret);
        device.Ok(std::string("monitorret ") + c.ret);
        EXPECT_EQ(Play(0, 1), c.code) << "the code stands in the handle's place";
        EXPECT_EQ(Optrinet_GetLastError(), int32_t(c.code));
        starts += 2; // the start, and the stop that undoes it
        EXPECT_TRUE(CountReaches(1410, starts));
    }
    device.Ok("monitorret 100");
    const OptrinetHandle play = Play(0, 1);
    ASSERT_GT(play, 0) << "the failed plays are gone: a new claim";
    EXPECT_EQ(Count(1413), 4);
    EXPECT_EQ(Optrinet_StopRealPlay(play), 1);
}

TEST_F(RealPlayTest, AParserThatCannotBeMadeLeavesNoPlayAndClaimsNothing) {
    const std::string control = TempPath("optrivision.control");
    std::ofstream(control) << "fail.1 1\n";
    setenv("VELMORAN_OPTRIVISION_CONTROL", control.c_str(), 1);
    const OptrinetHandle play = Play(0, 1);
    const int32_t error = Optrinet_GetLastError();
    unsetenv("VELMORAN_OPTRIVISION_CONTROL");
    std::remove(control.c_str());
    EXPECT_EQ(play, 0);
    EXPECT_EQ(error, -10006);
    EXPECT_EQ(Count(1413), 0);
    EXPECT_EQ(Count(1410), 0);
}

TEST_F(RealPlayTest, LogoutEndsEveryPlayWhateverItsReferences) {
    const OptrinetHandle a = Play(0, 0);
    const OptrinetHandle b = Play(1, 1);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_EQ(Play(0, 0), a);
    EXPECT_EQ(Count(1410), 2);
    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 0, 0, 4), 1);
    EXPECT_EQ(Optrinet_Logout(handle), 1);
    handle = 0;
    EXPECT_TRUE(CountReaches(1410, 4)) << "a stop for each play";
    EXPECT_EQ(Optrinet_StopRealPlay(a), 0);
    const int sent = Count(1400);
    // A window for a repeat after the logout: what is checked is that none goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Count(1400), sent) << "the logout ended the repeat";
}

// Two stops whose stop requests are under way (the first holds the session's control
// exchange while the device stays silent, the second waits for it) when the device
// logs out or the library is cleaned up: the session outlives both, and both end.
TEST_F(RealPlayTest, StopsUnderWayOutliveALogoutOrACleanupOfTheirDevice) {
    OptrinetSettings().liveStopWaitMs = uint32_t(Scaled(250));
    OptrinetSettings().controlSlotWaitMs = uint32_t(Scaled(3000));
    for (const bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup ? "clean-up" : "logout");
        if (!handle) {
            int32_t error = 0;
            handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
            ASSERT_NE(handle, 0) << error;
        }
        const int sent = Count(1410);
        const OptrinetHandle first = Play(0, 0), second = Play(1, 0);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        device.Ok("monitorret never");
        StopsUnderLogout s;
        s.stopFirst = [&] { return Optrinet_StopRealPlay(first); };
        s.stopSecond = [&] { return Optrinet_StopRealPlay(second); };
        s.secondGone = [&] { return Optrinet_DelRealDataCallBack(second, nullptr, nullptr) == 0; };
        s.requestsReach = [&](int n) { return CountReaches(1410, n); };
        s.sent = sent;
        LogOutUnderTwoStops(cleanup, handle, s);
        EXPECT_EQ(Optrinet_StopRealPlay(first), 0) << "ended";
        device.Ok("monitorret 100");
    }
}

TEST_F(RealPlayTest, MovesRepeatUntilStoppedAndOthersGoOnce) {
    // A preset goes once, even without the stop flag.
    EXPECT_EQ(Optrinet_PTZControlEx(handle, 0, 17, 5, 0, 0, 0), 1);
    ASSERT_TRUE(CountReaches(1400, 1));
    // A window for a repeat of the preset: what is checked is that none goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Count(1400), 1);

    // A stop with nothing recorded still goes out, and says so.
    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 0, 1, 4), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    ASSERT_TRUE(CountReaches(1400, 2));

    // Up repeats; zoom replaces it on the same channel.
    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 0, 0, 4), 1);
    ASSERT_TRUE(CountReaches(1400, 6));
    EXPECT_NE(LastText(1400).find("\"DirectionUp\""), std::string::npos) << LastText(1400);
    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 9, 0, 2), 1);
    const int before = Count(1400);
    ASSERT_TRUE(CountReaches(1400, before + 3));
    EXPECT_NE(LastText(1400).find("\"ZoomTile\""), std::string::npos) << LastText(1400);
    EXPECT_EQ(LastText(1400).find("\"DirectionUp\""), std::string::npos) << "never both for one channel";

    // Any move command with the stop flag ends the channel's repeat.
    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 3, 1, 2), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a repeat in flight lands
    const int stopped = Count(1400);
    // A window for a repeat after the stop: what is checked is that none goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(Count(1400), stopped);

    const int32_t box[4] = {1, 2, 3, 4};
    EXPECT_EQ(Optrinet_PTZPostion(handle, 0, box), 1);
    ASSERT_TRUE(CountReaches(1400, stopped + 1));
    EXPECT_NE(LastText(1400).find("\"bottom\" : 4"), std::string::npos) << LastText(1400);
}

// The repeat's timer thread runs while a move is recorded: it ends with the last
// move's stop, and a clean-up joins it even while it waits out a long poll.
TEST_F(RealPlayTest, TheRepeatTimersThreadEndsWithTheLastMoveAndWithTheCleanUp) {
    Optrinet_Logout(handle);
    handle = 0;
    Optrinet_Cleanup();
    const size_t cleaned = ThreadCount();
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    int32_t error = 0;
    handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
    ASSERT_NE(handle, 0) << error;
    const size_t loggedIn = ThreadCount();
    const auto threadsReach = [](size_t n) {
        for (int i = 0; i < Scaled(2000) && ThreadCount() != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ThreadCount() == n;
    };

    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 0, 0, 4), 1);
    ASSERT_TRUE(CountReaches(1400, 3));
    EXPECT_EQ(ThreadCount(), loggedIn + 1) << ThreadNames();
    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 0, 1, 4), 1);
    EXPECT_TRUE(threadsReach(loggedIn)) << "the last move stopped:\n" << ThreadNames();

    const int sent = Count(1400);
    EXPECT_EQ(Optrinet_PTZControl(handle, 0, 0, 0, 4), 1);
    ASSERT_TRUE(CountReaches(1400, sent + 2));
    OptrinetSettings().timerPollMs = 60000; // the thread's next wait outlasts the test
    Optrinet_Logout(handle);
    handle = 0;
    EXPECT_EQ(Optrinet_Cleanup(), 1);
    EXPECT_EQ(ThreadCount(), cleaned) << "threads left after the clean-up:\n" << ThreadNames();
}

} // namespace
