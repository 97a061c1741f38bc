// Exports called from inside the player's own callbacks: every stop, destroy and capture
// export, the callbacks registered again and the file closed, from every callback kind
// that runs on the player's work items. Each answers within a bound; a hang ends the
// program with the case's name.
#include "ZVPlay.h"

#include "../test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using zvtest::TempDir;

namespace {

// Int values index the table in name(Kind), so a new kind goes at the same place in both. It also
// needs a branch in prepare and an entry in the test's loop, or it is never run.
enum class Kind {
    Message11,
    Picture,
    Render,
    CapturePicture,
    ExternalDecode,
    Thumbnail,
    ThumbnailExternalDecode
};
// Same pairing with name(Call) and with the switch in runExport. A value without a case there
// would leave r at 0 and report an answer although no export was called.
enum class Call {
    Stop,
    Destroy,
    StopLocalRecord,
    Capture,
    CaptureToBuf,
    CaptureEx,
    RegisterCallbacks,
    CloseFile
};

const char *name(Kind k) {
    static const char *const names[] = {"message 11",
                                        "picture",
                                        "render",
                                        "capture picture",
                                        "external decode",
                                        "thumbnail capture picture",
                                        "thumbnail external decode"};
    return names[int(k)];
}
const char *name(Call c) {
    static const char *const names[] = {"ZVPlayStopPlay",
                                        "ZVPlayDestroyPlayInstance",
                                        "ZVPlayStoplocalrecord",
                                        "ZVPlayCapturePicture",
                                        "ZVPlayCapturePictureToBuf",
                                        "ZVPlayCapturePictureEx",
                                        "ZVPlayRegisterManyCallbacks",
                                        "ZVPlayClosePlayFile"};
    return names[int(c)];
}

// One case: the first callback runs the export; the test waits for its answer.
struct Case {
    // Atomic because the test thread stores it while callbacks on other threads read it.
    std::atomic<ZVPlayHandle> h{nullptr};
    Call call = Call::Stop;
    std::string capturePath;
    ZVPlayManyCallbacks many{}; // as registered, registered again by the export
    std::atomic<int> state{0};  // 0 waiting, 1 inside the export, 2 answered
    // Written with took under m before state becomes 2; the test reads both only after it has seen
    // the 2.
    int answer = 0;
    std::chrono::milliseconds took{0};
    std::mutex m;
    std::condition_variable cv;
};
// The callbacks are registered with a null user pointer, so they find their case here. It is set
// before the instance is created and cleared after it is destroyed.
Case *current = nullptr;

void bufferSink(const void *, size_t, int, void *) {}

// Runs the case's export on the callback's own thread, times it, and hands the answer to the
// waiting test.
void runExport() {
    Case &c = *current;
    int expected = 0;
    // Only the first callback moves the state from 0 to 1. Later frames, and callbacks that come
    // while the export is still running or after it answered, return at once, so the export runs
    // once per case.
    if (!c.state.compare_exchange_strong(expected, 1))
        return;
    const auto start = std::chrono::steady_clock::now();
    int r = 0;
    uint64_t b = 0, e = 0;
    const char *path = c.capturePath.c_str();
    switch (c.call) {
    case Call::Stop:
        r = ZVPlayStopPlay(c.h);
        break;
    case Call::Destroy:
        r = ZVPlayDestroyPlayInstance(c.h);
        break;
    case Call::StopLocalRecord:
        r = ZVPlayStoplocalrecord(c.h, &b, &e);
        break;
    case Call::Capture:
        r = ZVPlayCapturePicture(c.h, path);
        break;
    case Call::CaptureToBuf:
        r = ZVPlayCapturePictureToBuf(c.h, bufferSink, nullptr, 2);
        break;
    case Call::CaptureEx:
        r = ZVPlayCapturePictureEx(c.h, &path);
        break;
    case Call::RegisterCallbacks:
        r = ZVPlayRegisterManyCallbacks(c.h, &c.many);
        break;
    case Call::CloseFile:
        r = ZVPlayClosePlayFile(c.h);
        break;
    }
    {
        // The state changes under the mutex so that the test cannot check it, miss the change and
        // then sleep through the notification.
        std::lock_guard<std::mutex> lock(c.m);
        c.answer = r;
        c.took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        c.state = 2;
    }
    c.cv.notify_all();
}

void onMessage(int code, void *) {
    // Other message codes are ignored. The end message follows from the empty input that prepare
    // pushes after the last frame.
    if (code == ZVPLAY_MSG_PLAY_END)
        runExport();
}
// Keeps a picture output registered for the stream kinds whose export must come from another
// callback.
void onPicture(const void *, void *) {}
void onPictureRun(const void *, void *) {
    runExport();
}
int onRender(const void *, void *, void *) {
    runExport();
    return 0;
}
int onCapturePicture(const void *, int, int64_t, void *) {
    runExport();
    return 0;
}
// For the thumbnail decode kind: captures are still delivered, but the export is left to the
// decode callback.
int onCapturePictureQuiet(const void *, int, int64_t, void *) {
    return 0;
}
// Fills the picture the player gave: mid grey.
int onExternalDecode(const void *, void *picture, void *) {
    const auto *p = static_cast<const uint8_t *>(picture);
    uint8_t *y;
    // The address of the luma plane lies at byte 40 of the picture structure; copying it out
    // avoids a cast of a byte pointer to a pointer type.
    std::memcpy(&y, p + 40, sizeof y);
    // One contiguous 4:2:0 block: 320 * 240 = 76800 luma bytes plus half as many for chroma,
    // 115200 in all. The size must follow that of the clip made in h264Frames. The fill comes
    // before the export, so the buffer is not touched after a stop or a close.
    std::memset(y, 128, 320 * 240 * 3 / 2);
    runExport();
    return 0;
}

// Encodes a test clip and wraps each access unit as a stream frame. A key frame interval of 5
// makes units 0 and 5 the 'I' frames, and without B-frames the decode order is the display order,
// so times rise with k. At 25 frames a second the step is 40000 microseconds; frame 9 lies 360000
// after frame 0.
std::vector<std::vector<uint8_t>> h264Frames(const TempDir &dir, int count) {
    zvtest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v " + std::to_string(count) +
        " -c:v libx264 -preset veryfast -bf 0 -g 5 -pix_fmt yuv420p -f h264 " + dir.path("clip.h264"));
    std::vector<std::vector<uint8_t>> frames;
    const auto units = zvtest::accessUnits(dir.path("clip.h264"));
    for (size_t k = 0; k < units.size(); ++k)
        frames.push_back(zvtest::videoFrame(k % 5 == 0 ? 'I' : 'P', 1, units[k], {320, 240, 25, 0},
                                            uint32_t(k), 1700000000000000ull + k * 40000));
    return frames;
}

// Sets up the instance so that the callback kind runs, and starts it going.
void prepare(ZVPlayHandle h, Kind kind, const std::vector<std::vector<uint8_t>> &frames,
             const std::string &avi) {
    ZVPlayPictureCallbackParam pic{};
    pic.callback = reinterpret_cast<void *>(kind == Kind::Picture ? &onPictureRun : &onPicture);
    // The case's own structure is filled in, so the RegisterCallbacks export later passes exactly
    // what was registered here.
    ZVPlayManyCallbacks &many = current->many;
    switch (kind) {
    case Kind::Thumbnail:
    case Kind::ThumbnailExternalDecode:
        // Thumbnail kinds read the recorded file and return early; no stream frames are pushed for
        // them.
        EXPECT_EQ(ZVPlayOpenPlayFile(h, avi.c_str(), nullptr, 0), 0);
        if (kind == Kind::ThumbnailExternalDecode) {
            many.videoDecode = reinterpret_cast<void *>(&onExternalDecode);
            ZVPlayRegisterManyCallbacks(h, &many);
        }
        ZVPlaySetCapturePictureCallback(
            h, 2, kind == Kind::Thumbnail ? onCapturePicture : onCapturePictureQuiet, nullptr);
        ZVPlayStartPlay(h);
        // The time of frame 0 in h264Frames, so the seek lands on the clip's first key frame.
        // Change both together.
        ZVPlaySetCurPlayedTime(h, 1700000000000000ull);
        return;
    case Kind::Message11:
        ZVPlaySetCallbackMessageEx(h, onMessage, nullptr);
        break;
    case Kind::Render:
        many.render = reinterpret_cast<void *>(&onRender);
        break;
    case Kind::CapturePicture:
        ZVPlaySetCapturePictureCallback(h, 2, onCapturePicture, nullptr);
        break;
    case Kind::ExternalDecode:
        many.videoDecode = reinterpret_cast<void *>(&onExternalDecode);
        break;
    case Kind::Picture:
        break;
    }
    // Everything is registered before the start and the first frame, so the callback under test is
    // in place for the whole stream.
    ZVPlayRegisterManyCallbacks(h, &many);
    ZVPlayRegisterPictureCallback(h, &pic);
    ZVPlayStartPlay(h);
    for (const auto &f : frames)
        ZVPlayInputNetFrame(h, f.data(), zvtest::frameSize(f));
    ZVPlayInputNetFrame(h, nullptr, 0); // the end: message 11
}

} // namespace

TEST(ZVPlayCallbacks, StopDestroyAndCaptureFromEveryCallbackKindAnswerInTime) {
    ASSERT_EQ(ZVPlayInitPlayLib(4, 0, zvtest::standInDir().c_str()), 0);
    TempDir dir;
    const auto frames = h264Frames(dir, 10);
    ASSERT_EQ(frames.size(), 10u);
    const std::string avi = dir.path("clip.avi");
    // The same frames as a file, for the thumbnail kinds. The record is destroyed before the loop
    // so that the file is finished when they open it.
    ZVPlayRecordFile file = ZVPlayCreateRecordFile(avi.c_str());
    ASSERT_NE(file, nullptr);
    for (const auto &f : frames)
        ASSERT_EQ(ZVPlayInputRecordFile(file, f.data(), zvtest::frameSize(f)), 0);
    ASSERT_EQ(ZVPlayDestroyRecordFile(file), 0);

    for (Kind kind : {Kind::Message11, Kind::Picture, Kind::Render, Kind::CapturePicture,
                      Kind::ExternalDecode, Kind::Thumbnail, Kind::ThumbnailExternalDecode}) {
        for (Call call : {Call::Stop, Call::Destroy, Call::StopLocalRecord, Call::Capture, Call::CaptureToBuf,
                          Call::CaptureEx, Call::RegisterCallbacks, Call::CloseFile}) {
            const std::string what = std::string(name(call)) + " from the " + name(kind) + " callback";
            SCOPED_TRACE(what);
            // Longer than the 10 seconds waited below, so it is left to catch a hang in the final
            // stop or destroy.
            zvtest::Watchdog watchdog(what, 20);
            Case c;
            c.call = call;
            c.capturePath = dir.path("capture.jpg");
            current = &c;
            // The handle is in place before any callback can look at it.
            const bool thumbnail = kind == Kind::Thumbnail || kind == Kind::ThumbnailExternalDecode;
            c.h = ZVPlayCreatePlayInstance(thumbnail ? ZVPLAY_LOCAL_FILE_THUMBNAIL : ZVPLAY_NET_STREAM);
            prepare(c.h, kind, frames, avi);
            {
                std::unique_lock<std::mutex> lock(c.m);
                // The predicate covers an answer that came before the wait began, as well as
                // spurious wakeups.
                if (!c.cv.wait_for(lock, std::chrono::seconds(10), [&] { return c.state == 2; })) {
                    std::fprintf(stderr, "%s: %s\n", what.c_str(),
                                 c.state == 1 ? "hung inside the export" : "the callback never ran");
                    std::fflush(stderr);
                    // Ends without destructors or exit handlers, which could themselves block on
                    // the thread that hangs.
                    std::_Exit(1);
                }
            }
            // Bounds the export alone; the time for decoding up to the callback is not in it.
            EXPECT_LT(c.took.count(), 2000);
            if (call == Call::Stop || call == Call::Destroy) {
                EXPECT_EQ(c.answer, -1) << "refused from inside its own work";
            }
            // A refused stop or destroy must leave the handle usable: from the test's thread both
            // now have to succeed, whichever export ran before.
            EXPECT_EQ(ZVPlayStopPlay(c.h), 0);
            EXPECT_EQ(ZVPlayDestroyPlayInstance(c.h), 0);
            current = nullptr;
        }
    }
    ZVPlayDeinitPlayLib();
}
