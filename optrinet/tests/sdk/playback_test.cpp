// Playback through the exports against the fake device: a record file of ffmpeg's
// H.264 arrives cut into frames (checked against ffprobe's packets), positions run
// in kilobytes up to the end mark; pause, seek and speed reach the device; refusals
// leave no playback. Downloads by name land byte-equal (ffprobe reads them), report
// their progress, and leave nothing behind when refused. Downloads by time page
// through the device's files, clip the first and last to the range, move from file
// to file without a stop and end with progress 100.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "OptrinetAPI.h"
#include "api/library.h"
#include "core/util/settings.h"
#include "logged_in_test.h"
#include "process_threads.h"
#include "py_peer.h"
#include "streams/playback.h"
#include "test_time.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;

// The callbacks write these fields while the test body reads them, so both sides take the lock
// first. Tests compare the fields inside one locked block, so that all the numbers come from the
// same moment.
struct Watch {
    std::mutex lock;
    int frames = 0;
    int keyFrames = 0;
    size_t bytes = 0;
    // Starts true and is and-ed with each frame's result, so one frame with a non-zero encode type
    // turns it false for good. With no frames it stays true, which is why the test checks the
    // frame count beside it.
    bool encodeZero = true;
    // Holds the reports in the order they came, with end marks and negative codes unfiltered. The
    // tests rely on that order: the last entry is the end, the one before it the final kilobyte
    // count.
    std::vector<int32_t> positions;
    int32_t total = 0;
};

// The user pointer must be a Watch, as nothing here can check it. The frame is read during the
// call and not kept; just the counters survive.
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

// The frames callback travels in the export's data callback type; the library calls
// it back as a frames callback, so the cast goes through the generic function type.
OptrinetDataCallback FrameCallback() {
    return reinterpret_cast<OptrinetDataCallback>(reinterpret_cast<void (*)()>(OnFrame));
}

// Also serves downloads, whose user pointer is a Received: the cast to Watch works because Watch
// is the first part of that object.
void OnPos(OptrinetHandle, int32_t total, int32_t done, void *user) {
    auto *w = static_cast<Watch *>(user);
    std::lock_guard<std::mutex> l(w->lock);
    w->positions.push_back(done);
    w->total = total;
}

// A path that cannot be opened gives an empty string rather than an error, so a comparison with
// non-empty content then fails as it should. Binary mode keeps the bytes exact.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a download hands out: the data callback's bytes beside the position reports.
struct Received : Watch {
    // Gathers the blocks of all files of one download, one after the other. This lets a test
    // compare it with the sent clip repeated, such as sent + sent for two files. Watch has to stay
    // at the start of this struct, because OnPos receives the same address and casts it to Watch.
    std::string data;
    int64_t handle = 0;
    // True just while -1 is the newest report. An error code that comes before the end, as with
    // the full disk, does not hide it, but for the code itself Saw has to be used.
    bool Ended() {
        std::lock_guard<std::mutex> l(lock);
        return !positions.empty() && positions.back() == -1;
    }
    // Searches the whole history, so a code is still found after later reports have followed it.
    bool Saw(int32_t position) {
        std::lock_guard<std::mutex> l(lock);
        return std::find(positions.begin(), positions.end(), position) != positions.end();
    }
};

// Takes the handle from each call, whatever its kind, but adds data for kind 0 with a positive
// length alone. The handle kept is thus that of the latest call, which lets a test check that it
// stays the same from file to file.
int32_t OnDownloadBytes(int64_t download, int32_t kind, unsigned char *data, int32_t length, void *user) {
    auto *r = static_cast<Received *>(user);
    std::lock_guard<std::mutex> l(r->lock);
    r->handle = download;
    if (kind == 0 && length > 0)
        r->data.append(reinterpret_cast<const char *>(data), size_t(length));
    return 1;
}

// A download by time carries a 32-bit user value: it names one of these.
Received g_byTime[2];
// One value is negative on purpose. Widened with the sign, -5 stays -5 in a 64-bit pointer;
// widened with zeros it would become 4294967291 and no longer match.
constexpr int32_t kByTimeUser[2] = {-5, 7}; // widened with the sign

// Any value other than -5 leads to the second receiver. If the sign were lost on the way, the
// reports of slot 0 would land in slot 1 and the wait for the end on slot 0 would run out.
Received &ByTimeOf(void *user) {
    return g_byTime[intptr_t(user) == kByTimeUser[0] ? 0 : 1];
}
void OnByTimePos(OptrinetHandle h, int32_t total, int32_t done, void *user) {
    OnPos(h, total, done, &ByTimeOf(user));
}
int32_t OnByTimeBytes(int64_t download, int32_t kind, unsigned char *data, int32_t length, void *user) {
    return OnDownloadBytes(download, kind, data, length, &ByTimeOf(user));
}

// The times are taken as references to arrays of exactly six numbers, so sizeof gives the size of
// the whole array. As plain pointers they would give the size of a pointer and the copies would be
// cut short. The file name stays empty, for which the download by time generates one.
FindFileCondition Range(int32_t channel, int32_t fileType, const int32_t (&begin)[6],
                        const int32_t (&end)[6]) {
    FindFileCondition c{};
    c.channel = channel;
    c.fileType = fileType;
    std::memcpy(c.begin, begin, sizeof begin);
    std::memcpy(c.end, end, sizeof end);
    return c;
}

// Describes one minute from midnight, matching the times in its name. Tests depend on the values:
// the size of 100 comes back as the total and as the end position of a playback, and a seek of 30
// must be asked for as 00:00:30.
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
    // The values are in milliseconds. A device set to "playret never" gives no answer, so such a
    // start ends when its wait runs out; these bounds keep that short.
    void ShortenWaits() override {
        OptrinetSettings().playbackByNameWaitMs = 1000;
        OptrinetSettings().playbackStartWaitMs = 300;
        OptrinetSettings().playbackStopWaitMs = 300;
    }
    // The process id keeps test processes that run at the same time apart. Within one process the
    // same name gives the same path, so each test removes what it made.
    std::string Temp(const std::string &name) {
        return "/tmp/optrinet_dl_" + std::to_string(getpid()) + "_" + name;
    }
    // Bounded wait for the download's end mark.
    static bool WaitEnd(Received &r) {
        return testsupport::wait_until([&] { return r.Ended(); }, std::chrono::seconds(5));
    }
    // The fresh state of a by-time download's receiver.
    static Received &ByTime(int i) {
        // The receivers are global and outlive a test, and the mutex in them cannot be assigned,
        // so the fields are cleared one by one. Call this before the download starts and after an
        // earlier one with the same user value is over, or old reports such as -1 would satisfy
        // the new wait. The frame counters are left alone, as the download callbacks do not touch
        // them.
        Received &r = g_byTime[i];
        std::lock_guard<std::mutex> l(r.lock);
        r.positions.clear();
        r.data.clear();
        r.handle = 0;
        r.total = 0;
        return r;
    }
    // Makes a clip without B-frames and with at most 10 frames from one key frame to the next, and
    // returns its bytes. A failing ffmpeg is noted as a test failure but does not stop the test.
    // The path stands in single quotes in the shell command, so it must not hold one itself.
    static std::string MakeClip(const std::string &path, int frames) {
        EXPECT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                               std::to_string(frames) + " -c:v libx264 -g 10 -bf 0 -f h264 '" + path + "'")
                                  .c_str()),
                  0);
        return ReadAll(path);
    }
    // Sends one file once the device has been asked for the n-th request.
    bool SendWhenAsked(int requests, const std::string &path, int channel, int seed,
                       const std::string &head = "-") {
        // The count runs over all 1420 requests the device has had, stops included, not over this
        // download's files. Waiting for it first keeps the file from being sent before the library
        // has asked for it.
        if (!CountReaches(1420, requests))
            return false;
        return device
                   .Ok("send 1424 1426 " + std::to_string(channel) + " " + path + " " + std::to_string(seed) +
                       " " + head)
                   .size() == 2;
    }
    // The text is the fifth word of the reply, in hex. With a shorter reply at() throws, which
    // fails the test instead of reading past the end.
    std::string LastText(int id) { return Unhex(device.Ok("last " + std::to_string(id)).at(4)); }
    // The action of the last playback request.
    bool LastActionIs(int n, const std::string &action) {
        // Waits for the n-th request before it reads the last one, since the request may still be
        // on its way when the export returns. n has to be the count so far, so that the text read
        // belongs to the request meant.
        if (!CountReaches(1420, n))
            return false;
        const std::string text = LastText(1420);
        // The quotes are part of the search, so "Start" does not match "DownloadStart". The blanks
        // around the colon have to be just as the library writes them.
        const bool found = text.find("\"Action\" : \"" + action + "\"") != std::string::npos;
        if (!found)
            ADD_FAILURE() << text;
        return found;
    }
};

// The request numbers run through the whole test: 1 Start, 2 Pause, 3 Continue, 4 the restart
// before the seek, 5 Locate, 6 Fast, 7 Stop. A control added in between shifts all the numbers
// after it.
TEST_F(PlaybackTest, ByNameFramesPositionsAndControls) {
    const std::string h264 = "/tmp/optrinet_pb_" + std::to_string(getpid()) + ".h264", sent = h264 + ".sent";
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 -c:v libx264 "
                     "-g 10 -bf 0 -f h264 '" +
                     h264 + "'")
                        .c_str()),
        0);
    Watch watch;
    const OptrinetFileRecord record = Record();
    const OptrinetHandle play = Optrinet_PlayBackByName_V2(handle, &record, OnPos, FrameCallback(), &watch);
    ASSERT_GT(play, 0) << Optrinet_GetLastError();
    EXPECT_EQ(Count(1424), 1);
    EXPECT_TRUE(LastActionIs(1, "Start"));

    const std::vector<std::string> streamed = device.Ok("stream 1424 1422 0 " + h264 + " 3 " + sent);
    ASSERT_EQ(streamed.size(), 3u);
    // The second word of the reply is the number of bytes sent, from which the expected kilobytes
    // are worked out below.
    const size_t bytes = std::stoul(streamed[1]);
    device.Ok("push 1424 1422 0 1 0 - raw"); // the end of the file
    // Polls for up to three seconds, scaled for slow builds, until the end position of 100 has
    // come. The lock is taken anew in each round and let go before the sleep, so the callbacks can
    // get in.
    for (int i = 0; i < 300 * optrinettest::TimeFactor(); ++i) {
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
        // With 40 frames and a key frame each 10, the frames 0, 10, 20 and 30 are key frames.
        EXPECT_EQ(watch.keyFrames, 4);
        EXPECT_TRUE(watch.encodeZero) << "playback passes no encode type";
        ASSERT_GE(watch.positions.size(), 2u);
        EXPECT_EQ(watch.positions.back(), 100) << "the end reports the total";
        // The entry before the end mark is the last real position. The division rounds down: 50000
        // bytes would give 48.
        EXPECT_EQ(watch.positions[watch.positions.size() - 2], int32_t(bytes / 1024))
            << "kilobytes delivered";
        EXPECT_EQ(watch.total, 100);
    }

    EXPECT_EQ(Optrinet_PlayBackControl(play, 0, 0), 1);
    EXPECT_TRUE(LastActionIs(2, "Pause"));
    EXPECT_EQ(Optrinet_PlayBackControl(play, 1, 0), 1);
    EXPECT_TRUE(LastActionIs(3, "Continue"));
    // After the end a seek first starts the file again.
    EXPECT_EQ(Optrinet_PlayBackControl(play, 2, 30), 1);
    // The number is 5, not 4, because the seek after the end sends two requests: the restart and
    // then the Locate.
    EXPECT_TRUE(LastActionIs(5, "Locate"));
    // The seek value is seconds from the record's begin: midnight plus 30 gives 00:00:30.
    EXPECT_NE(LastText(1420).find("2026-01-01 00:00:30"), std::string::npos) << LastText(1420);
    EXPECT_EQ(Optrinet_PlayBackControl(play, 3, 2), 1);
    EXPECT_TRUE(LastActionIs(6, "Fast"));
    EXPECT_EQ(Optrinet_PlayBackControl(play, 9, 0), 1) << "other actions do nothing";
    // Still 6 after the unknown action: it returned 1 but sent nothing to the device.
    EXPECT_EQ(Count(1420), 6);

    EXPECT_EQ(Optrinet_StopPlayBack(play), 1);
    EXPECT_TRUE(LastActionIs(7, "Stop"));
    // The first stop took the playback out, so its handle is now unknown: the stop returns 0 and
    // leaves -10003, and a control on it fails as well.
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
    // Without a user value the call returns plain 0 and leaves its reason in the last error. That
    // differs from the refused starts by name further down, which return the code itself.
    EXPECT_EQ(Optrinet_PlayBackByTimeEx(handle, &c, FrameCallback(), nullptr, OnPos), 0)
        << "a user value is required";
    EXPECT_EQ(Optrinet_GetLastError(), -10002);

    const OptrinetHandle play = Optrinet_PlayBackByTimeEx(handle, &c, FrameCallback(), &watch, OnPos);
    ASSERT_GT(play, 0) << Optrinet_GetLastError();
    EXPECT_TRUE(LastActionIs(1, "Start"));
    // The request writes channel 1 as 01. The local names of downloads by time count differently:
    // there channel 0 becomes 01 and channel 2 becomes 03.
    EXPECT_NE(LastText(1420).find("01_2026-01-01 08:00:00"), std::string::npos) << LastText(1420);
    // The refused seek does not end the playback: the stop after it still finds the handle and
    // returns 1.
    EXPECT_EQ(Optrinet_PlayBackControl(play, 2, 10), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11001);
    EXPECT_EQ(Optrinet_StopPlayBack(play), 1);
    ASSERT_TRUE(CountReaches(1420, 2));

    const OptrinetFileRecord record = Record();
    device.Ok("playret 103");
    const OptrinetHandle refused =
        Optrinet_PlayBackByName_V2(handle, &record, OnPos, FrameCallback(), &watch);
    EXPECT_EQ(refused, -10000) << "the code stands in the handle's place";
    // Two requests came from the playback by time, its start and its stop. The refused start and
    // the stop that follows it make four.
    ASSERT_TRUE(CountReaches(1420, 4)) << "the failed start is stopped";
    device.Ok("playret never");
    EXPECT_EQ(Optrinet_PlayBackByName_V2(handle, &record, OnPos, FrameCallback(), &watch), -10005);
    device.Ok("playret 100");
    // A start that works right after two failed ones shows that neither of them stayed registered.
    const OptrinetHandle again = Optrinet_PlayBackByName_V2(handle, &record, OnPos, FrameCallback(), &watch);
    EXPECT_GT(again, 0) << "no failed playback kept the playback slot";
    // Read from the device instead of worked out, so the check after the logout does not depend on
    // how many requests the failed starts made.
    const int requests = Count(1420);
    EXPECT_EQ(Optrinet_Logout(handle), 1);
    // The logout has ended this session; zero keeps the rest of the fixture from using the old
    // handle.
    handle = 0;
    EXPECT_TRUE(CountReaches(1420, requests + 1)) << "the logout stops the playback";
}

TEST_F(PlaybackTest, DownloadByNameLandsByteEqualAndReportsProgress) {
    const std::string h264 = Temp("src.h264"), local = Temp("got.h264");
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 -c:v libx264 "
                     "-g 10 -bf 0 -f h264 '" +
                     h264 + "'")
                        .c_str()),
        0);
    const std::string sent = ReadAll(h264);
    Received got;
    OptrinetFileRecord record = Record();
    // The size is set to that of the real clip, because it is the total the position callback must
    // report.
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
        EXPECT_TRUE(got.data == sent)
            << "the data callback's bytes, " << got.data.size() << " of " << sent.size();
        EXPECT_EQ(got.handle, download);
        ASSERT_GE(got.positions.size(), 2u);
        // The end mark must come once, as WaitEnd looks at the newest entry and the checks below
        // take the entry before it for the last position.
        EXPECT_EQ(std::count(got.positions.begin(), got.positions.end(), -1), 1)
            << "the end is reported once";
        EXPECT_EQ(got.positions[got.positions.size() - 2], int32_t(sent.size() / 1024))
            << "kilobytes received";
        // The last entry is left out: it is -1 and would break the rising order of the kilobytes
        // before it.
        EXPECT_TRUE(std::is_sorted(got.positions.begin(), got.positions.end() - 1));
        EXPECT_EQ(got.total, record.sizeKb);
    }
    // The file is flushed only every 40 writes: the end closes it.
    EXPECT_TRUE(ReadAll(local) == sent) << "the local file is byte-equal";
    // The status of the pipeline is that of grep, so zero means that ffprobe printed a line of
    // exactly 40. With -x the whole line has to match, so 140 would not pass.
    EXPECT_EQ(std::system(("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 '" +
                           local + "' | grep -qx 40")
                              .c_str()),
              0);

    EXPECT_EQ(Optrinet_StopGetFile(download), 1);
    EXPECT_TRUE(LastActionIs(2, "DownloadStop"));
    EXPECT_EQ(Optrinet_StopGetFile(download), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    // The position call returns its error in place of the position, so a negative result means the
    // download is no longer known. Later tests use this to see when a handle is gone.
    EXPECT_EQ(Optrinet_GetDownloadPos(download), -10003);
    std::remove(h264.c_str());
    std::remove(local.c_str());
}

// A data callback that holds its first call until the test lets it go.
struct Held {
    std::mutex lock;
    std::condition_variable changed;
    // inside says the callback has been entered and released that it may leave. Both are read and
    // written under the lock, and a change is told through the condition variable.
    bool inside = false, released = false;
};

int32_t OnHeldBytes(int64_t, int32_t, unsigned char *, int32_t, void *user) {
    auto *h = static_cast<Held *>(user);
    std::unique_lock<std::mutex> l(h->lock);
    if (!h->inside) {
        h->inside = true;
        h->changed.notify_all();
        // The wait gives up the lock, so the test can take it to look at inside and to set
        // released. It is bounded, so a test that never releases the callback ends instead of
        // hanging. Later calls find inside already set and pass straight through.
        h->changed.wait_for(l, std::chrono::milliseconds(Scaled(5000)), [&] { return h->released; });
    }
    return 1;
}

// The stop waits out the callback in progress and then sends the download's stop
// through the session; a logout that meets it meanwhile must not free the session
// under it.
TEST_F(PlaybackTest, AStopUnderWayOutlivesALogoutOfItsDevice) {
    const std::string h264 = Temp("held.h264");
    MakeClip(h264, 20);
    Held held;
    OptrinetFileRecord record = Record();
    // With neither a path nor a position callback, the data callback is the one thing this
    // download feeds, so holding that callback holds the delivery.
    const OptrinetHandle download = Optrinet_GetFileByName(handle, &record, nullptr, nullptr, &held,
                                                           reinterpret_cast<void *>(OnHeldBytes));
    ASSERT_GT(download, 0) << Optrinet_GetLastError();
    ASSERT_EQ(device.Ok("send 1424 1426 0 " + h264 + " 5 -").size(), 2u);
    {
        std::unique_lock<std::mutex> l(held.lock);
        // The condition is tested before the wait begins, so a callback that got in earlier is not
        // missed. The stop must not start before this point, or it would have no callback to wait
        // for.
        ASSERT_TRUE(
            held.changed.wait_for(l, std::chrono::milliseconds(Scaled(5000)), [&] { return held.inside; }));
    }
    std::atomic<int> stopped{-1};
    std::thread stop([&] { stopped = Optrinet_StopGetFile(download); });
    // Out of the list: the stop is under way, waiting for the callback.
    testsupport::wait_until([&] { return Optrinet_GetDownloadPos(download) == -10003; },
                            std::chrono::seconds(5));
    // Asserted again after the wait: if the handle were still in the list, the logout could come
    // first and the order under test would not happen.
    ASSERT_EQ(Optrinet_GetDownloadPos(download), -10003);
    std::atomic<int> loggedOut{-1};
    std::thread logout([&] { loggedOut = Optrinet_Logout(handle); });
    // The result is not checked, because the logout may well be waiting for the stop. The half
    // second gives it time to get as far as it can while the callback is still held.
    testsupport::wait_until([&] { return loggedOut >= 0; }, std::chrono::milliseconds(500));
    {
        std::lock_guard<std::mutex> l(held.lock);
        held.released = true;
    }
    held.changed.notify_all();
    stop.join();
    logout.join();
    // Cleared after the join and not before, since the logout thread reads this variable through a
    // reference.
    handle = 0;
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(loggedOut, 1);
    // Two requests in all, the start and the stop. If the session had gone first, the second would
    // be missing.
    EXPECT_TRUE(LastActionIs(2, "DownloadStop")) << "the stop went out through the session";
    std::remove(h264.c_str());
}

TEST_F(PlaybackTest, PictureDownloadLosesItsHeadAndPassesFfprobe) {
    const std::string jpeg = Temp("src.jpg"), local = Temp("got.jpg");
    ASSERT_EQ(std::system(
                  ("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + jpeg + "'").c_str()),
              0);
    PictureInfoRecord picture{};
    picture.channel = 2;
    picture.sizeKb = 1;
    std::strcpy(picture.fileName, "/idea0/2026-01-01/003/08.00.00-08.00.00[R][@1][0].jpg");
    picture.time = SDK_SYSTEM_TIME{2026, 1, 1, 0, 8, 0, 0, 0};
    // A download by name can do without a path when it has a data callback; this export takes no
    // data callback, so the path is required.
    EXPECT_EQ(Optrinet_GetPicture(handle, &picture, nullptr, nullptr), 0) << "a picture needs a path";
    EXPECT_EQ(Optrinet_GetLastError(), -10002);

    const int64_t download = Optrinet_GetPicture(handle, &picture, local.c_str(), nullptr);
    ASSERT_GT(download, 0) << Optrinet_GetLastError();
    EXPECT_TRUE(LastActionIs(1, "DownloadStart"));
    EXPECT_NE(LastText(1420).find(picture.fileName), std::string::npos) << LastText(1420);
    // The last word is a head of 16 bytes in hex, to be sent with the picture. It is plain text
    // and no part of a JPEG, so any of it left in the local file would fail the byte comparison.
    device.Ok("send 1424 1426 2 " + jpeg + " 9 " + Hex(std::string("PICHEAD-16-BYTES")));
    // No position callback was given, so the test polls the position until it reads 100.
    testsupport::wait_until([&] { return Optrinet_GetDownloadPos(download) == 100; },
                            std::chrono::seconds(5));
    ASSERT_EQ(Optrinet_GetDownloadPos(download), 100);
    EXPECT_TRUE(ReadAll(local) == ReadAll(jpeg)) << "the 16 head bytes are dropped, the rest kept";
    EXPECT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + local +
                           "' | grep -qx mjpeg")
                              .c_str()),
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
    // Counts the requests expected so far. Each refused start costs two, the start and its stop: 2
    // after the first case and 4 after the second.
    int requests = 0;
    for (const Case &c : cases) {
        device.Ok(std::string("playret ") + c.ret);
        EXPECT_EQ(Optrinet_GetFileByName(handle, &record, nullptr, OnPos, &got, const_cast<void *>(data)),
                  c.result)
            << c.ret;
        // A start refused by the device gives its code twice, as the result and as the last error.
        // Bad arguments, above, return 0 instead.
        EXPECT_EQ(Optrinet_GetLastError(), int32_t(c.result));
        requests += 2;
        EXPECT_TRUE(CountReaches(1420, requests)) << "the failed start is stopped: " << c.ret;
        EXPECT_TRUE(LastActionIs(requests, "DownloadStop"));
    }

    // A full disk is reported to the position callback as -2.
    device.Ok("playret 100");
    const std::string h264 = Temp("full.h264");
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 40 -c:v libx264 "
                     "-f h264 '" +
                     h264 + "'")
                        .c_str()),
        0);
    // On Linux /dev/full can be opened, but writing to it fails as on a full disk. The error thus
    // shows up during the download and not at the start.
    const OptrinetHandle full = Optrinet_GetFileByName(handle, &record, "/dev/full", OnPos, &got, nullptr);
    ASSERT_GT(full, 0) << Optrinet_GetLastError() << " (the slot of a failed start must be free again)";
    device.Ok("send 1424 1426 0 " + h264 + " 3 -");
    ASSERT_TRUE(WaitEnd(got));
    // Looked up in the whole history, because by now the end mark has followed the -2.
    EXPECT_TRUE(got.Saw(-2));
    std::remove(h264.c_str());

    // The logout stops what is still registered.
    requests = Count(1420);
    EXPECT_EQ(Optrinet_Logout(handle), 1);
    handle = 0;
    EXPECT_TRUE(CountReaches(1420, requests + 1));
    EXPECT_EQ(Optrinet_GetDownloadPos(full), -10003);
}

TEST_F(PlaybackTest, DownloadByTimeMovesFromFileToFileClippedToTheRange) {
    // None of these directories exist yet, so the download has to make the whole path. The
    // clean-up below removes the top one.
    const std::string clip = Temp("clip.h264"), dir = Temp("bytime") + "/a/b";
    const std::string sent = MakeClip(clip, 40);
    const int32_t kb = int32_t(sent.size() / 1024);
    device.Ok("files 0 3 " + std::to_string(kb));
    // The device's files are one minute long. From 00:00:30 to 00:02:30 the range takes the second
    // half of the first, all of the second and the first half of the third.
    FindFileCondition c = Range(0, 0, {2026, 1, 1, 0, 0, 30}, {2026, 1, 1, 0, 2, 30});
    const FindFileCondition asked = c;
    Received &got = ByTime(0);
    const OptrinetHandle download = Optrinet_GetFileByTime(
        handle, &c, dir.c_str(), 0, OnByTimePos, kByTimeUser[0], reinterpret_cast<void *>(OnByTimeBytes));
    ASSERT_GT(download, 0) << Optrinet_GetLastError();
    // Built from the channel plus one and the clipped begin: channel 0 at 00:00:30 gives
    // 01_20260101_000030. Later files take their own begin, 000100 and 000200, as the names
    // checked below show.
    EXPECT_STREQ(c.fileName, "01_20260101_000030.h264") << "the generated name is written back";
    EXPECT_EQ(std::memcmp(c.begin, asked.begin, sizeof c.begin), 0)
        << "the caller's begin time is left as given";
    EXPECT_TRUE(LastActionIs(1, "DownloadStart"));
    const std::string first = LastText(1420);
    EXPECT_NE(first.find("00000.h264"), std::string::npos) << first;
    EXPECT_NE(first.find("2026-01-01 00:00:30"), std::string::npos) << "the first file starts at the begin";
    EXPECT_NE(first.find("2026-01-01 00:01:00"), std::string::npos) << first;

    ASSERT_TRUE(SendWhenAsked(1, clip, 0, 11));
    device.Ok("push 1424 1426 0 1 0 - raw"); // a second end of the first file skips nothing
    ASSERT_TRUE(SendWhenAsked(2, clip, 0, 12)) << "the second file is asked for";
    EXPECT_TRUE(LastActionIs(2, "DownloadStart")) << "no stop between files";
    EXPECT_NE(LastText(1420).find("00001.h264"), std::string::npos) << LastText(1420);
    EXPECT_GT(Optrinet_GetDownloadPos(download), 0);
    ASSERT_TRUE(SendWhenAsked(3, clip, 0, 13));
    EXPECT_TRUE(LastActionIs(3, "DownloadStart"));
    const std::string last = LastText(1420);
    EXPECT_NE(last.find("00002.h264"), std::string::npos) << last;
    EXPECT_NE(last.find("2026-01-01 00:02:30"), std::string::npos) << "the last file ends at the end";
    ASSERT_TRUE(WaitEnd(got));
    EXPECT_EQ(Optrinet_GetDownloadPos(download), 100);
    {
        std::lock_guard<std::mutex> l(got.lock);
        EXPECT_TRUE(got.data == sent + sent + sent) << got.data.size();
        EXPECT_EQ(got.handle, download) << "one handle over all files";
        EXPECT_EQ(std::count(got.positions.begin(), got.positions.end(), -1), 1);
        // The total covers all three files at their full size, although the first and last are
        // asked for in part. The fake device sends the whole clip each time, so the data is three
        // full copies.
        EXPECT_EQ(got.total, 3 * kb);
        EXPECT_TRUE(std::is_sorted(got.positions.begin(), got.positions.end() - 1));
    }
    for (const char *name : {"01_20260101_000030.h264", "01_20260101_000100.h264", "01_20260101_000200.h264"})
        EXPECT_TRUE(ReadAll(dir + "/" + name) == sent) << name << ": each file in its own local file";
    EXPECT_EQ(std::system(("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 '" +
                           dir + "/01_20260101_000200.h264' | grep -qx 40")
                              .c_str()),
              0);
    EXPECT_EQ(Optrinet_StopGetFile(download), 1);
    // The fourth request: three starts and one stop at the very end.
    EXPECT_TRUE(LastActionIs(4, "DownloadStop"));
    std::filesystem::remove_all(Temp("bytime"));
    std::remove(clip.c_str());
}

TEST_F(PlaybackTest, BlocksAfterAFilesEndMarkGoNowhere) {
    // Blocks a device sends after a file's end mark, before the next file is open, are
    // not the next file's: neither its local file nor the data callback gets them.
    const std::string clip = Temp("lclip.h264"), dir = Temp("late");
    const std::string sent = MakeClip(clip, 20);
    device.Ok("files 1 2 " + std::to_string(sent.size() / 1024));
    FindFileCondition two = Range(1, 0, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 1, 30});
    Received &got = ByTime(0);
    const OptrinetHandle download = Optrinet_GetFileByTime(
        handle, &two, dir.c_str(), 0, OnByTimePos, kByTimeUser[0], reinterpret_cast<void *>(OnByTimeBytes));
    ASSERT_GT(download, 0) << Optrinet_GetLastError();
    ASSERT_TRUE(SendWhenAsked(1, clip, 1, 61));
    // This block has 0 where the end mark pushed in the test before has 1, so it counts as data.
    // It is sent while the library has seen the end of the first file but not yet opened the
    // second.
    device.Ok("push 1424 1426 1 0 0 " + Hex("LATE BLOCK OF THE FIRST FILE") + " raw");
    ASSERT_TRUE(SendWhenAsked(2, clip, 1, 62));
    ASSERT_TRUE(WaitEnd(got));
    {
        std::lock_guard<std::mutex> l(got.lock);
        // If the late block had got through, its 28 bytes would stand between the two copies and
        // the comparison would fail.
        EXPECT_TRUE(got.data == sent + sent) << got.data.size() << " bytes, " << 2 * sent.size() << " sent";
    }
    for (const char *name : {"02_20260101_000000.h264", "02_20260101_000100.h264"})
        EXPECT_TRUE(ReadAll(dir + "/" + name) == sent) << name;
    EXPECT_EQ(Optrinet_StopGetFile(download), 1);
    std::filesystem::remove_all(dir);
    std::remove(clip.c_str());
}

TEST_F(PlaybackTest, DownloadByTimeMergesVideoAndKeepsPicturesApart) {
    const std::string clip = Temp("mclip.h264"), jpeg = Temp("pic.jpg"), dir = Temp("merge");
    const std::string sent = MakeClip(clip, 20);
    ASSERT_EQ(std::system(
                  ("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + jpeg + "'").c_str()),
              0);
    device.Ok("files 0 2 1");
    device.Ok("files 2 2 1 jpg");
    FindFileCondition video = Range(0, 0, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 1, 30});
    std::strcpy(video.fileName, "merged.h264");
    Received &got = ByTime(0);
    // The 1 after the directory asks for one merged file. The pictures below pass it too, and
    // still get a file each.
    const OptrinetHandle merged =
        Optrinet_GetFileByTime(handle, &video, dir.c_str(), 1, OnByTimePos, kByTimeUser[0], nullptr);
    ASSERT_GT(merged, 0) << Optrinet_GetLastError();
    EXPECT_STREQ(video.fileName, "merged.h264") << "the caller's name is kept";
    ASSERT_TRUE(SendWhenAsked(1, clip, 0, 21));
    ASSERT_TRUE(SendWhenAsked(2, clip, 0, 22));
    ASSERT_TRUE(WaitEnd(got));
    EXPECT_TRUE(ReadAll(dir + "/merged.h264") == sent + sent) << "one file, complete before the stop";
    EXPECT_FALSE(std::filesystem::exists(dir + "/01_20260101_000100.h264"));
    EXPECT_EQ(Optrinet_StopGetFile(merged), 1);

    FindFileCondition pictures = Range(2, 10, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 1, 30});
    Received &pics = ByTime(1);
    // The device keeps counting over both downloads, so the numbers for the pictures start from
    // here.
    const int requests = Count(1420);
    const OptrinetHandle two =
        Optrinet_GetFileByTime(handle, &pictures, dir.c_str(), 1, OnByTimePos, kByTimeUser[1], nullptr);
    ASSERT_GT(two, 0) << Optrinet_GetLastError();
    EXPECT_STREQ(pictures.fileName, "03_20260101_000000.jpg");
    const std::string head = Hex(std::string("PICHEAD-16-BYTES"));
    ASSERT_TRUE(SendWhenAsked(requests + 1, jpeg, 2, 31, head));
    ASSERT_TRUE(SendWhenAsked(requests + 2, jpeg, 2, 32, head));
    ASSERT_TRUE(WaitEnd(pics));
    for (const char *name : {"03_20260101_000000.jpg", "03_20260101_000100.jpg"}) {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(ReadAll(path) == ReadAll(jpeg)) << name << ": its own file, the head dropped";
        EXPECT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path +
                               "' | grep -qx mjpeg")
                                  .c_str()),
                  0)
            << name;
    }
    EXPECT_EQ(Optrinet_StopGetFile(two), 1);
    std::filesystem::remove_all(dir);
    std::remove(clip.c_str());
    std::remove(jpeg.c_str());
}

TEST_F(PlaybackTest, DownloadByTimeFailuresAndStopsDuringAMove) {
    // Five pages: each continues at the last file's begin time, its repeat dropped.
    device.Ok("files 1 300 2");
    const FindFileCondition day = Range(1, 0, {2026, 1, 1, 0, 0, 0}, {2026, 1, 2, 0, 0, 0});
    const int searches = std::stoi(device.Ok("searches").at(0));
    std::vector<OptrinetFileRecord> list(256);
    // The handle the exports give out is the address of the device object, which lets the test
    // call the search inside the library directly.
    auto *d = reinterpret_cast<CDvrDevice *>(handle);
    // The device holds 300 files but the list has room for 256, so the search has to stop at the
    // list's end.
    ASSERT_EQ(COptrinetLibrary::Instance().PlayBack().FindFiles(d, day, list.data(), 256), 256);
    EXPECT_EQ(std::stoi(device.Ok("searches").at(0)) - searches, 5);
    std::set<std::string> names;
    for (const OptrinetFileRecord &f : list)
        names.insert(f.fileName);
    // A file listed again at a page border would leave fewer than 256 different names. Together
    // with the last name, 00255, this shows that none was repeated or skipped.
    EXPECT_EQ(names.size(), 256u) << "no file twice";
    EXPECT_STREQ(list[255].fileName, "/idea0/2026-01-01/001/00255.h264");

    struct Case {
        const char *what;
        FindFileCondition condition;
        const char *directory;
        bool data;
        int32_t error;
    } cases[] = {
        {"no file in the range", Range(1, 0, {2026, 2, 1, 0, 0, 0}, {2026, 2, 2, 0, 0, 0}), nullptr, true,
         -11501},
        {"a directory that cannot be made", day, "/dev/null/sub", false, -11402},
        {"neither directory nor data callback", day, "", false, -10003},
    };
    for (Case &c : cases) {
        // Stopping an unknown handle sets the last error, so a code left over from the case before
        // cannot pass for the new one. The third case expects to find just this value.
        Optrinet_StopGetFile(1); // a known last error: -10003
        EXPECT_EQ(Optrinet_GetFileByTime(handle, &c.condition, c.directory, 0, OnByTimePos, kByTimeUser[0],
                                         c.data ? reinterpret_cast<void *>(OnByTimeBytes) : nullptr),
                  0)
            << c.what;
        EXPECT_EQ(Optrinet_GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(Count(1424), 0) << "nothing was claimed";
    EXPECT_FALSE(std::filesystem::exists("/dev/null/sub"));

    device.Ok("playret 103");
    FindFileCondition three = Range(1, 0, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 2, 30});
    const void *bytes = reinterpret_cast<void *>(OnByTimeBytes);
    EXPECT_EQ(Optrinet_GetFileByTime(handle, &three, nullptr, 0, OnByTimePos, kByTimeUser[0],
                                     const_cast<void *>(bytes)),
              0);
    EXPECT_EQ(Optrinet_GetLastError(), -10000);
    // The cases above sent no request of this kind, so the refused start is the first and its stop
    // the second. The counts below go on from here: 3 is the first file of the next download.
    ASSERT_TRUE(CountReaches(1420, 2));
    EXPECT_TRUE(LastActionIs(2, "DownloadStop")) << "the refused start is stopped";
    device.Ok("playret 100");

    // A stop while the next file is being opened waits for it and stops that file.
    const std::string clip = Temp("sclip.h264");
    const size_t clipBytes = MakeClip(clip, 10).size();
    Received &got = ByTime(0);
    const OptrinetHandle moving = Optrinet_GetFileByTime(handle, &three, nullptr, 0, OnByTimePos,
                                                         kByTimeUser[0], const_cast<void *>(bytes));
    ASSERT_GT(moving, 0) << Optrinet_GetLastError();
    ASSERT_TRUE(SendWhenAsked(3, clip, 1, 41));
    // Waits until all bytes of the first file have come through, without waiting for an end
    // report: between files none is given.
    for (int i = 0; i < 500 * optrinettest::TimeFactor(); ++i) {
        {
            std::lock_guard<std::mutex> l(got.lock);
            if (got.data.size() >= clipBytes)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The end mark follows the last block; the next file opens 200 ms after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Optrinet_StopGetFile(moving), 1);
    EXPECT_TRUE(LastActionIs(5, "DownloadStop"));
    EXPECT_NE(LastText(1420).find("00001.h264"), std::string::npos) << "the file opened meanwhile is stopped";
    // A window for an open after the stop: what is checked is that none goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Count(1420), 5) << "nothing is opened after the stop";
    // A download stopped by its caller does not report -1; that mark is for one that ran to its
    // end.
    EXPECT_FALSE(got.Ended());

    // A next local file that cannot be opened ends the download: told to the position
    // callback, the handle is gone.
    const std::string dir = Temp("unopenable");
    // A directory now has the name the second local file would get, so opening that file for
    // writing fails while the first file opens as usual.
    std::filesystem::create_directories(dir + "/02_20260101_000100.h264");
    Received &ended = ByTime(0);
    int before = Count(1420);
    const OptrinetHandle unopenable = Optrinet_GetFileByTime(handle, &three, dir.c_str(), 0, OnByTimePos,
                                                             kByTimeUser[0], const_cast<void *>(bytes));
    ASSERT_GT(unopenable, 0) << Optrinet_GetLastError();
    ASSERT_TRUE(SendWhenAsked(before + 1, clip, 1, 43));
    testsupport::wait_until([&] { return ended.Saw(-11402); }, std::chrono::seconds(3));
    EXPECT_TRUE(ended.Saw(-11402)) << "the unopenable next file is reported";
    // Reported first, then removed: a slowed build reads between the two.
    testsupport::wait_until([&] { return Optrinet_GetDownloadPos(unopenable) == -10003; },
                            std::chrono::seconds(1));
    EXPECT_EQ(Optrinet_GetDownloadPos(unopenable), -10003) << "removed";
    std::filesystem::remove_all(dir);

    // A next file the device refuses leaves the download registered, silent; the
    // position callback is told the refusal's code.
    Received &told = ByTime(0);
    before = Count(1420);
    const OptrinetHandle refused = Optrinet_GetFileByTime(handle, &three, nullptr, 0, OnByTimePos,
                                                          kByTimeUser[0], const_cast<void *>(bytes));
    ASSERT_GT(refused, 0) << Optrinet_GetLastError();
    // Set after the first file has been accepted and before it is sent. The library asks for the
    // next file by itself once the first has ended, so the refusal has to be in place by then.
    device.Ok("playret 103");
    ASSERT_TRUE(SendWhenAsked(before + 1, clip, 1, 42));
    ASSERT_TRUE(CountReaches(1420, before + 2));
    EXPECT_TRUE(LastActionIs(before + 2, "DownloadStart"));
    device.Ok("playret 100");
    EXPECT_GE(Optrinet_GetDownloadPos(refused), 0) << "still registered";
    testsupport::wait_until([&] { return told.Saw(-10000); }, std::chrono::seconds(3));
    EXPECT_TRUE(told.Saw(-10000)) << "the refused next file is reported";
    EXPECT_FALSE(told.Ended());

    // A logout stops it.
    const int requests = Count(1420);
    EXPECT_EQ(Optrinet_Logout(handle), 1);
    handle = 0;
    EXPECT_TRUE(CountReaches(1420, requests + 1));
    EXPECT_EQ(Optrinet_GetDownloadPos(refused), -10003);
    std::remove(clip.c_str());
}

// Set when a thread that reported a refused next file has ended, its thread-local
// objects gone; that takes a while, so only a join sees it set.
std::atomic<bool> g_moverEnded{false};
// Tells the test that the refusal has been reported. It is set after the thread's mark exists, so
// from then on the end of that thread is sure to run the slow destructor.
std::atomic<bool> g_moverReported{false};
struct EndOfMover {
    ~EndOfMover() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a slow thread end: the case tested
        g_moverEnded = true;
    }
};
void OnMoverPos(OptrinetHandle, int32_t, int32_t done, void *) {
    if (done == -10000) {
        // Made when the refusal is reported and on the reporting thread alone, so threads that
        // report other positions do not carry it. Its destructor runs when that thread ends, which
        // is how the tests can tell a joined thread from one left running.
        thread_local EndOfMover mark;
        (void)&mark;
        g_moverReported = true;
    }
}
int32_t OnMoverBytes(int64_t, int32_t, unsigned char *, int32_t, void *) {
    return 1;
}

TEST_F(PlaybackTest, AMoveToTheNextFileRunsOnAThreadItsManagerJoins) {
    const std::string clip = Temp("mclip.h264");
    MakeClip(clip, 10);
    device.Ok("files 1 300 2");
    FindFileCondition three = Range(1, 0, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 2, 30});
    g_moverEnded = false;
    g_moverReported = false;
    {
        // A manager of the test's own, so that leaving the block destroys it while the library
        // lives on. Its destructor has to join the move's thread; without that the check after the
        // block would run during the 300 ms sleep and find the flag unset.
        CPlayBack own(COptrinetLibrary::Instance().Sdk(), COptrinetLibrary::Instance().DeviceConfig());
        const int before = Count(1420);
        const int64_t download = own.GetFileByTime(reinterpret_cast<CDvrDevice *>(handle), &three, nullptr,
                                                   false, reinterpret_cast<void *>(OnMoverPos), 0,
                                                   reinterpret_cast<void *>(OnMoverBytes));
        ASSERT_GT(download, 0) << Optrinet_GetLastError();
        device.Ok("playret 103"); // the next file is refused: told from the move's thread
        ASSERT_TRUE(SendWhenAsked(before + 1, clip, 1, 44));
        // The report comes from the move's thread. Without waiting for it, the manager could be
        // gone before the thread had made its mark, and the test would prove nothing.
        testsupport::wait_until([] { return g_moverReported.load(); }, std::chrono::seconds(5));
        ASSERT_TRUE(g_moverReported);
        device.Ok("playret 100");
        // The class returns 0 for a stop that worked, where the export returns 1.
        EXPECT_EQ(own.StopGetFile(download), 0);
    }
    EXPECT_TRUE(g_moverEnded) << "the move's thread outlived the manager that started it";
    std::remove(clip.c_str());
}

TEST_F(PlaybackTest, TheCleanUpReturnsWithTheMovesThreadsJoined) {
    const std::string clip = Temp("jclip.h264");
    MakeClip(clip, 10);
    // The threads of a cleaned-up library.
    Optrinet_Logout(handle);
    handle = 0;
    ASSERT_EQ(Optrinet_Cleanup(), 1);
    // Taken after a first clean-up and not at the start of the test, so threads that stay once the
    // library has been used are in both counts and do not look like leaks.
    const size_t threads = ThreadCount();
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    int32_t error = 0;
    // The clean-up ended the old session, so the test logs in again to the same fake device. That
    // device keeps its request count, which is why the count is read anew below.
    handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
    ASSERT_NE(handle, 0) << error;

    // A next file refused: its move's thread reports it, and takes a while to end.
    device.Ok("files 1 3 2");
    FindFileCondition three = Range(1, 0, {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 0, 2, 30});
    g_moverEnded = false;
    g_moverReported = false;
    const int before = Count(1420);
    const OptrinetHandle download = Optrinet_GetFileByTime(handle, &three, nullptr, 0, OnMoverPos, 0,
                                                           reinterpret_cast<void *>(OnMoverBytes));
    ASSERT_GT(download, 0) << Optrinet_GetLastError();
    device.Ok("playret 103");
    ASSERT_TRUE(SendWhenAsked(before + 1, clip, 1, 45));
    for (int i = 0; i < 500 * optrinettest::TimeFactor() && !g_moverReported; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(g_moverReported);
    device.Ok("playret 100");

    handle = 0; // the clean-up logs it out
    ASSERT_EQ(Optrinet_Cleanup(), 1);
    EXPECT_TRUE(g_moverEnded) << "the move's thread outlived the clean-up";
    // Compared with the count taken after the first clean-up. The flag above covers the move's
    // thread; this also catches other threads the second run might leave.
    EXPECT_EQ(ThreadCountSettled(threads, 200), threads) << "threads left after the clean-up:\n"
                                                         << ThreadNames();
    std::remove(clip.c_str());
}

} // namespace
