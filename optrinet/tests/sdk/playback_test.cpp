// Playback through the exports against the fake device: a record file of ffmpeg's
// H.264 arrives cut into frames (checked against ffprobe's packets), positions run
// in kilobytes up to the end mark; pause, seek and speed reach the device; refusals
// leave no playback. Downloads by name land byte-equal (ffprobe reads them), report
// their progress, and leave nothing behind when refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "logged_in_test.h"
#include "py_peer.h"
#include "streams/playback.h"

namespace {

using namespace optrinettest;

struct Watch {
    std::mutex lock;
    int frames = 0;
    int keyFrames = 0;
    size_t bytes = 0;
    bool encodeZero = true;
    std::vector<int32_t> positions;
    int32_t total = 0;
};

int32_t OnFrame(int64_t, const void *frame, void *user) {
    auto *w = static_cast<Watch *>(user);
    const auto *f = static_cast<const OptrinetFrameInfo *>(frame);
    std::lock_guard<std::mutex> l(w->lock);
    ++w->frames;
    w->bytes += f->length;
    w->keyFrames += f->frameType == 1;
    w->encodeZero = w->encodeZero && f->encodeType == 0;
    return 0;
}

void OnPos(OptrinetHandle, int32_t total, int32_t done, void *user) {
    auto *w = static_cast<Watch *>(user);
    std::lock_guard<std::mutex> l(w->lock);
    w->positions.push_back(done);
    w->total = total;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a download hands out: the data callback's bytes beside the position reports.
struct Received : Watch {
    std::string data;
    int64_t handle = 0;
    bool Ended() {
        std::lock_guard<std::mutex> l(lock);
        return !positions.empty() && positions.back() == -1;
    }
    bool Saw(int32_t position) {
        std::lock_guard<std::mutex> l(lock);
        return std::find(positions.begin(), positions.end(), position) != positions.end();
    }
};

int32_t OnDownloadBytes(int64_t download, int32_t kind, unsigned char *data, int32_t length, void *user) {
    auto *r = static_cast<Received *>(user);
    std::lock_guard<std::mutex> l(r->lock);
    r->handle = download;
    if (kind == 0 && length > 0)
        r->data.append(reinterpret_cast<const char *>(data), size_t(length));
    return 1;
}

OptrinetFileRecord Record() {
    OptrinetFileRecord r{};
    r.channel = 0;
    r.sizeKb = 100;
    std::strcpy(r.fileName, "/idea0/2026-01-01/001/00.00.00-00.01.00[R][@1][0].h264");
    r.begin = SDK_SYSTEM_TIME{2026, 1, 1, 0, 0, 0, 0, 0};
    r.end = SDK_SYSTEM_TIME{2026, 1, 1, 0, 0, 1, 0, 0};
    return r;
}

class PlaybackTest : public LoggedInTest {
protected:
    void ShortenWaits() override {
        OptrinetSettings().playbackByNameWaitMs = 1000;
        OptrinetSettings().playbackStartWaitMs = 300;
        OptrinetSettings().playbackStopWaitMs = 300;
    }
    std::string Temp(const std::string &name) {
        return "/tmp/optrinet_dl_" + std::to_string(getpid()) + "_" + name;
    }
    // Bounded wait for the download's end mark.
    static bool WaitEnd(Received &r) {
        for (int i = 0; i < 500 && !r.Ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return r.Ended();
    }
    std::string LastText(int id) { return Unhex(device.Ok("last " + std::to_string(id)).at(4)); }
    // The action of the last playback request.
    bool LastActionIs(int n, const std::string &action) {
        if (!CountReaches(1420, n))
            return false;
        const std::string text = LastText(1420);
        const bool found = text.find("\"Action\" : \"" + action + "\"") != std::string::npos;
        if (!found)
            ADD_FAILURE() << text;
        return found;
    }

};

TEST_F(PlaybackTest, ByNameFramesPositionsAndControls) {
    const std::string h264 = "/tmp/optrinet_pb_" + std::to_string(getpid()) + ".h264", sent = h264 + ".sent";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 -c:v libx264 "
                           "-g 10 -bf 0 -f h264 '" + h264 + "'").c_str()),
              0);
    Watch watch;
    const OptrinetFileRecord record = Record();
    const OptrinetHandle play = Optrinet_PlayBackByName_V2(handle, &record, OnPos,
                                                           reinterpret_cast<OptrinetDataCallback>(OnFrame), &watch);
    ASSERT_GT(play, 0) << Optrinet_GetLastError();
    EXPECT_EQ(Count(1424), 1);
    EXPECT_TRUE(LastActionIs(1, "Start"));

    const std::vector<std::string> streamed = device.Ok("stream 1424 1422 0 " + h264 + " 3 " + sent);
    ASSERT_EQ(streamed.size(), 3u);
    const size_t bytes = std::stoul(streamed[1]);
    device.Ok("push 1424 1422 0 1 0 - raw"); // the end of the file
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard<std::mutex> l(watch.lock);
            if (!watch.positions.empty() && watch.positions.back() == 100)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> l(watch.lock);
        EXPECT_EQ(watch.frames, 40);
        EXPECT_EQ(watch.keyFrames, 4);
        EXPECT_TRUE(watch.encodeZero) << "playback passes no encode type";
        ASSERT_GE(watch.positions.size(), 2u);
        EXPECT_EQ(watch.positions.back(), 100) << "the end reports the total";
        EXPECT_EQ(watch.positions[watch.positions.size() - 2], int32_t(bytes / 1024)) << "kilobytes delivered";
        EXPECT_EQ(watch.total, 100);
    }

    EXPECT_EQ(Optrinet_PlayBackControl(play, 0, 0), 1);
    EXPECT_TRUE(LastActionIs(2, "Pause"));
    EXPECT_EQ(Optrinet_PlayBackControl(play, 1, 0), 1);
    EXPECT_TRUE(LastActionIs(3, "Continue"));
    // After the end a seek first starts the file again.
    EXPECT_EQ(Optrinet_PlayBackControl(play, 2, 30), 1);
    EXPECT_TRUE(LastActionIs(5, "Locate"));
    EXPECT_NE(LastText(1420).find("2026-01-01 00:00:30"), std::string::npos) << LastText(1420);
    EXPECT_EQ(Optrinet_PlayBackControl(play, 3, 2), 1);
    EXPECT_TRUE(LastActionIs(6, "Fast"));
    EXPECT_EQ(Optrinet_PlayBackControl(play, 9, 0), 1) << "other actions do nothing";
    EXPECT_EQ(Count(1420), 6);

    EXPECT_EQ(Optrinet_StopPlayBack(play), 1);
    EXPECT_TRUE(LastActionIs(7, "Stop"));
    EXPECT_EQ(Optrinet_StopPlayBack(play), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    EXPECT_EQ(Optrinet_PlayBackControl(play, 0, 0), 0);
    std::remove(h264.c_str());
    std::remove(sent.c_str());
}

TEST_F(PlaybackTest, ByTimeRefusesSeeksAndRefusalsLeaveNoPlayback) {
    Watch watch;
    FindFileCondition c{};
    c.channel = 1;
    const int32_t begin[6] = {2026, 1, 1, 8, 0, 0}, end[6] = {2026, 1, 1, 9, 0, 0};
    std::memcpy(c.begin, begin, sizeof begin);
    std::memcpy(c.end, end, sizeof end);
    EXPECT_EQ(Optrinet_PlayBackByTimeEx(handle, &c, reinterpret_cast<OptrinetDataCallback>(OnFrame), nullptr, OnPos),
              0)
        << "a user value is required";
    EXPECT_EQ(Optrinet_GetLastError(), -10002);

    const OptrinetHandle play =
        Optrinet_PlayBackByTimeEx(handle, &c, reinterpret_cast<OptrinetDataCallback>(OnFrame), &watch, OnPos);
    ASSERT_GT(play, 0) << Optrinet_GetLastError();
    EXPECT_TRUE(LastActionIs(1, "Start"));
    EXPECT_NE(LastText(1420).find("01_2026-01-01 08:00:00"), std::string::npos) << LastText(1420);
    EXPECT_EQ(Optrinet_PlayBackControl(play, 2, 10), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11001);
    EXPECT_EQ(Optrinet_StopPlayBack(play), 1);
    ASSERT_TRUE(CountReaches(1420, 2));

    const OptrinetFileRecord record = Record();
    device.Ok("playret 103");
    const OptrinetHandle refused = Optrinet_PlayBackByName_V2(handle, &record, OnPos,
                                                              reinterpret_cast<OptrinetDataCallback>(OnFrame), &watch);
    EXPECT_EQ(refused, -10000) << "the code stands in the handle's place";
    ASSERT_TRUE(CountReaches(1420, 4)) << "the failed start is stopped";
    device.Ok("playret never");
    EXPECT_EQ(Optrinet_PlayBackByName_V2(handle, &record, OnPos, reinterpret_cast<OptrinetDataCallback>(OnFrame),
                                         &watch),
              -10005);
    device.Ok("playret 100");
    const OptrinetHandle again = Optrinet_PlayBackByName_V2(handle, &record, OnPos,
                                                            reinterpret_cast<OptrinetDataCallback>(OnFrame), &watch);
    EXPECT_GT(again, 0) << "no failed playback kept the playback slot";
    const int requests = Count(1420);
    EXPECT_EQ(Optrinet_Logout(handle), 1);
    handle = 0;
    EXPECT_TRUE(CountReaches(1420, requests + 1)) << "the logout stops the playback";
}

TEST_F(PlaybackTest, DownloadByNameLandsByteEqualAndReportsProgress) {
    const std::string h264 = Temp("src.h264"), local = Temp("got.h264");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 -c:v libx264 "
                           "-g 10 -bf 0 -f h264 '" + h264 + "'").c_str()),
              0);
    const std::string sent = ReadAll(h264);
    Received got;
    OptrinetFileRecord record = Record();
    record.sizeKb = int32_t(sent.size() / 1024);
    const OptrinetHandle download = Optrinet_GetFileByName(handle, &record, local.c_str(), OnPos, &got,
                                                           reinterpret_cast<void *>(OnDownloadBytes));
    ASSERT_GT(download, 0) << Optrinet_GetLastError();
    EXPECT_EQ(Count(1424), 1) << "the download connection is claimed";
    EXPECT_TRUE(LastActionIs(1, "DownloadStart"));
    EXPECT_NE(LastText(1420).find(record.fileName), std::string::npos) << LastText(1420);
    EXPECT_EQ(Optrinet_GetDownloadPos(download), 0) << "nothing received yet";

    const std::vector<std::string> streamed = device.Ok("send 1424 1426 0 " + h264 + " 5 -");
    ASSERT_EQ(streamed.size(), 2u);
    ASSERT_TRUE(WaitEnd(got));
    EXPECT_EQ(Optrinet_GetDownloadPos(download), 100) << "the last file has ended";
    {
        std::lock_guard<std::mutex> l(got.lock);
        EXPECT_TRUE(got.data == sent) << "the data callback's bytes, " << got.data.size() << " of " << sent.size();
        EXPECT_EQ(got.handle, download);
        ASSERT_GE(got.positions.size(), 2u);
        EXPECT_EQ(std::count(got.positions.begin(), got.positions.end(), -1), 1) << "the end is reported once";
        EXPECT_EQ(got.positions[got.positions.size() - 2], int32_t(sent.size() / 1024)) << "kilobytes received";
        EXPECT_TRUE(std::is_sorted(got.positions.begin(), got.positions.end() - 1));
        EXPECT_EQ(got.total, record.sizeKb);
    }
    // The file is flushed only every 40 writes: the end closes it.
    EXPECT_TRUE(ReadAll(local) == sent) << "the local file is byte-equal";
    EXPECT_EQ(std::system(("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 '" + local + "' | grep -qx 40").c_str()),
              0);

    EXPECT_EQ(Optrinet_StopGetFile(download), 1);
    EXPECT_TRUE(LastActionIs(2, "DownloadStop"));
    EXPECT_EQ(Optrinet_StopGetFile(download), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    EXPECT_EQ(Optrinet_GetDownloadPos(download), -10003);
    std::remove(h264.c_str());
    std::remove(local.c_str());
}

TEST_F(PlaybackTest, PictureDownloadLosesItsHeadAndPassesFfprobe) {
    const std::string jpeg = Temp("src.jpg"), local = Temp("got.jpg");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + jpeg + "'").c_str()),
              0);
    PictureInfoRecord picture{};
    picture.channel = 2;
    picture.sizeKb = 1;
    std::strcpy(picture.fileName, "/idea0/2026-01-01/003/08.00.00-08.00.00[R][@1][0].jpg");
    picture.time = SDK_SYSTEM_TIME{2026, 1, 1, 0, 8, 0, 0, 0};
    EXPECT_EQ(Optrinet_GetPicture(handle, &picture, nullptr, nullptr), 0) << "a picture needs a path";
    EXPECT_EQ(Optrinet_GetLastError(), -10002);

    const int64_t download = Optrinet_GetPicture(handle, &picture, local.c_str(), nullptr);
    ASSERT_GT(download, 0) << Optrinet_GetLastError();
    EXPECT_TRUE(LastActionIs(1, "DownloadStart"));
    EXPECT_NE(LastText(1420).find(picture.fileName), std::string::npos) << LastText(1420);
    device.Ok("send 1424 1426 2 " + jpeg + " 9 " + Hex(std::string("PICHEAD-16-BYTES")));
    for (int i = 0; i < 500 && Optrinet_GetDownloadPos(download) != 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Optrinet_GetDownloadPos(download), 100);
    EXPECT_TRUE(ReadAll(local) == ReadAll(jpeg)) << "the 16 head bytes are dropped, the rest kept";
    EXPECT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + local +
                           "' | grep -qx mjpeg").c_str()),
              0);
    EXPECT_EQ(Optrinet_StopGetFile(download), 1);
    std::remove(jpeg.c_str());
    std::remove(local.c_str());
}

TEST_F(PlaybackTest, DownloadFailuresLeaveNothingRegistered) {
    const OptrinetFileRecord record = Record();
    Received got;
    const void *data = reinterpret_cast<void *>(OnDownloadBytes);
    EXPECT_EQ(Optrinet_GetFileByName(handle, &record, nullptr, OnPos, &got, nullptr), 0)
        << "a path or a data callback is required";
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    EXPECT_EQ(Optrinet_GetFileByName(handle, &record, "/nonexistent-dir/x.h264", OnPos, &got, nullptr), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11402);
    EXPECT_EQ(Count(1424), 0) << "nothing was claimed";

    struct Case {
        const char *ret;
        OptrinetHandle result;
    } cases[] = {{"103", -10000}, {"never", -10005}};
    int requests = 0;
    for (const Case &c : cases) {
        device.Ok(std::string("playret ") + c.ret);
        EXPECT_EQ(Optrinet_GetFileByName(handle, &record, nullptr, OnPos, &got, const_cast<void *>(data)),
                  c.result)
            << c.ret;
        EXPECT_EQ(Optrinet_GetLastError(), int32_t(c.result));
        requests += 2;
        EXPECT_TRUE(CountReaches(1420, requests)) << "the failed start is stopped: " << c.ret;
        EXPECT_TRUE(LastActionIs(requests, "DownloadStop"));
    }

    // A full disk is reported to the position callback as -2.
    device.Ok("playret 100");
    const std::string h264 = Temp("full.h264");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 -c:v libx264 "
                           "-f h264 '" + h264 + "'").c_str()),
              0);
    const OptrinetHandle full = Optrinet_GetFileByName(handle, &record, "/dev/full", OnPos, &got, nullptr);
    ASSERT_GT(full, 0) << Optrinet_GetLastError() << " (the slot of a failed start must be free again)";
    device.Ok("send 1424 1426 0 " + h264 + " 3 -");
    ASSERT_TRUE(WaitEnd(got));
    EXPECT_TRUE(got.Saw(-2));
    std::remove(h264.c_str());

    // The logout stops what is still registered.
    requests = Count(1420);
    EXPECT_EQ(Optrinet_Logout(handle), 1);
    handle = 0;
    EXPECT_TRUE(CountReaches(1420, requests + 1));
    EXPECT_EQ(Optrinet_GetDownloadPos(full), -10003);
}

} // namespace
