// Captures, local recording, local file play, conversion, thumbnails, talk and
// synchronised groups, on clips made by ffmpeg: record files are read back by ffprobe and
// the record-file readers, pictures compared with ffmpeg's decode of the same frame.
#include "capture/picture_writer.h"
#include "core/runtime_table.h"
#include "core/settings.h"
#include "core/timer_queue.h"
#include "decode/ffmpeg_api.h"
#include "instance/group_talk.h"
#include "instance/stream_play.h"
#include "render/display_picture.h"

#include "base_record_file.h"
#include "demux.h"

#include "../../zvnet/tests/record_full_disk.h"
#include "test_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zvtest;
using namespace std::chrono_literals;
using testsupport::wait_until;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kStartUs = 1700000000000000ull; // 2023-11-14 22:13:20 UTC

struct Messages {
    std::mutex mutex;
    std::vector<int> codes;
    static void callback(int code, void *user) {
        auto *m = static_cast<Messages *>(user);
        std::lock_guard<std::mutex> lock(m->mutex);
        m->codes.push_back(code);
    }
    int count(int code) {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(codes.begin(), codes.end(), code));
    }
};

// A collector's render and picture callbacks on the player.
template <class Collector> void hookCollector(CNetStreamPlay &play, Collector *c) {
    ZVPlayManyCallbacks block{};
    block.user = c;
    block.render = reinterpret_cast<void *>(&Collector::render);
    play.RegisterManyCallbacks(&block);
    ZVPlayPictureCallbackParam param{reinterpret_cast<void *>(&Collector::picture), c, nullptr, 0};
    play.RegisterPictureCallback(&param);
}

// Shown pictures through the many-callbacks block: the frame numbers in order.
struct Shown {
    std::mutex mutex;
    std::vector<uint32_t> numbers;
    static int render(const void *picture, void *user, void *) {
        auto *s = static_cast<Shown *>(user);
        const uint32_t n = get32(static_cast<const uint8_t *>(picture) + 8);
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->numbers.empty() || s->numbers.back() != n)
            s->numbers.push_back(n);
        return 0;
    }
    static void picture(const void *, void *) {}
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers.size();
    }
    void hook(CNetStreamPlay &play) { hookCollector(play, this); }
};

class Media : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(standInDir().empty());
        zvplay::clearFailureFlag(1);
        zvplay::setLibraryMode(4);
        zvplay::LoadDeviceLibraries(standInDir().c_str());
        // Paced display needs the timer worker, which a deinitialisation before stopped.
        zvplay::PlayTimerQueue::instance().restart();
    }
    void TearDown() override {
        zvplay::FreeDeviceLibraries();
        zvplay::FreeFFmpegLibraries();
    }
    // Frames of an H.264 clip (a key frame every gop), times 40 ms apart from kStartUs,
    // picture clocks clockStepUs apart.
    std::vector<std::vector<uint8_t>> clip(int w, int h, int frames, int gop, uint64_t clockStepUs = 40000,
                                           const std::string &extra = "") {
        clipPath = dir.path("clip" + std::to_string(w) + "x" + std::to_string(frames) + ".h264");
        int status = -1;
        run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                ":rate=25 -frames:v " + std::to_string(frames) + " -c:v libx264 -preset ultrafast -bf 0 -g " +
                std::to_string(gop) + " " + extra + " -pix_fmt yuv420p -f h264 " + clipPath,
            &status);
        std::vector<std::vector<uint8_t>> out;
        if (status != 0)
            return out;
        const auto units = accessUnits(clipPath);
        for (size_t k = 0; k < units.size(); ++k) {
            auto f = videoFrame(k % size_t(gop) == 0 ? 'I' : 'P', 1, units[k],
                                VideoFormat{uint16_t(w), uint16_t(h), 25, 0}, uint32_t(k + 1),
                                kStartUs + k * 40000);
            put64(f, 24, 1000000 + k * clockStepUs);
            out.push_back(std::move(f));
        }
        return out;
    }
    // A record file written straight through the record-file writer.
    void writeFile(const std::string &path, const std::vector<std::vector<uint8_t>> &frames,
                   const char *password = nullptr) {
        auto file = recordfile::CreateRecordFile(path.c_str());
        ASSERT_TRUE(file);
        ASSERT_EQ(file->Open(path.c_str(), 0, password, password != nullptr, nullptr, false), 0);
        for (auto f : frames) {
            uint32_t size = uint32_t(frameSize(f));
            ASSERT_GE(file->WriteFrame(f.data(), size, nullptr), 0);
        }
        file->Close();
    }
    // Frames read back by the record-file reader: (kind, number).
    std::vector<std::string> readBack(const std::string &path,
                                      std::vector<std::vector<uint8_t>> *payloads = nullptr) {
        std::vector<std::string> out;
        auto file = recordfile::CreateRecordFile(path.c_str());
        if (!file || file->Open(path.c_str(), 1, nullptr, false, nullptr, false) != 0)
            return out;
        std::vector<uint8_t> buffer(recordfile::kMaxFrameSize);
        for (int i = 0; i < 100000; ++i) {
            uint32_t size = uint32_t(buffer.size());
            if (file->ReadFrame(buffer.data(), size) != 0)
                break;
            out.push_back(std::string(1, char(buffer[4])) + std::to_string(get32(buffer.data() + 8)));
            if (payloads)
                payloads->emplace_back(buffer.begin() + 40, buffer.begin() + 40 + get32(buffer.data() + 12));
        }
        file->Close();
        return out;
    }
    int probeFrames(const std::string &path) {
        int status = -1;
        const std::string out = run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                    "stream=nb_read_packets -of csv=p=0 '" +
                                        path + "'",
                                    &status);
        return status == 0 ? std::atoi(out.c_str()) : -1;
    }
    // ffmpeg's decode of frame k of the clip as raw pixels of the given format.
    std::vector<uint8_t> ffmpegFrame(size_t k, const char *pixFmt) {
        const std::string out = dir.path(std::string("ref.") + pixFmt);
        run("ffmpeg -v error -y -i " + clipPath + " -vf 'select=eq(n\\," + std::to_string(k) +
            ")' -frames:v 1 -f rawvideo -pix_fmt " + pixFmt + " " + out);
        return readFile(out);
    }
    TempDir dir;
    std::string clipPath;
};

// Every NAL unit behind 00 00 00 01.
std::vector<uint8_t> fourByteStartCodes(const std::vector<uint8_t> &p) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.size(); ++i) {
        if (i + 3 <= p.size() && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (i == 0 || p[i - 1] != 0))
            out.push_back(0);
        out.push_back(p[i]);
    }
    return out;
}

double meanDifference(const uint8_t *a, const uint8_t *b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return n ? sum / double(n) : 1e9;
}

} // namespace

// ---- captures ----

TEST_F(Media, CapturesInEveryFormatMatchFfmpegsDecodeOfTheSameFrame) {
    const auto frames = clip(320, 240, 1, 1);
    ASSERT_EQ(frames.size(), 1u);
    Shown shown;
    CNetStreamPlay play;
    shown.hook(play);
    EXPECT_EQ(play.CapturePicture(dir.path("early.bmp").c_str()), -1); // not playing
    ASSERT_EQ(play.StartPlay(), 0);
    EXPECT_EQ(play.CapturePicture(dir.path("early.bmp").c_str()), -1); // nothing decoded yet
    auto f = frames[0];
    play.InputNetFrame(f.data(), frameSize(f));
    ASSERT_TRUE(wait_until([&] { return shown.count() == 1; }, 10s));

    const auto rgb = ffmpegFrame(0, "bgr24");
    const auto yuv = ffmpegFrame(0, "yuv420p");
    ASSERT_EQ(rgb.size(), 320u * 240 * 3);
    ASSERT_EQ(play.CapturePicture(dir.path("a.bmp").c_str()), 0);
    const auto bmp = readFile(dir.path("a.bmp"));
    ASSERT_EQ(bmp.size(), 54u + rgb.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(get32(bmp.data() + 2), bmp.size());
    EXPECT_EQ(int32_t(get32(bmp.data() + 22)), -240); // top-down rows
    EXPECT_LT(meanDifference(bmp.data() + 54, rgb.data(), rgb.size()), 3.0);
    ASSERT_EQ(play.CapturePicture(dir.path("a.rgb24").c_str()), 0);
    EXPECT_EQ(readFile(dir.path("a.rgb24")), std::vector<uint8_t>(bmp.begin() + 54, bmp.end()));
    ASSERT_EQ(play.CapturePicture(dir.path("a.yuv420").c_str()), 0);
    EXPECT_EQ(readFile(dir.path("a.yuv420")), yuv); // the planes as decoded
    // PNG, and JPEG for .jpeg, unknown extensions and none at all.
    for (const char *name : {"a.png", "a.jpeg", "a.xyz", "noext"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(play.CapturePicture(dir.path(name).c_str()), 0);
        const std::string codec =
            run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                dir.path(name) + "'");
        EXPECT_EQ(codec, std::string(name) == "a.png" ? "png,320,240\n" : "mjpeg,320,240\n");
    }
    run("ffmpeg -v error -y -i " + dir.path("a.png") + " -f rawvideo -pix_fmt bgr24 " + dir.path("png.raw"));
    EXPECT_EQ(readFile(dir.path("png.raw")), std::vector<uint8_t>(bmp.begin() + 54, bmp.end()));

    // To a buffer, with the format handed back; an unknown format number is JPEG.
    struct Got {
        std::vector<uint8_t> bytes;
        int format = -1;
        static void cb(const void *data, size_t size, int format, void *user) {
            auto *g = static_cast<Got *>(user);
            g->bytes.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
            g->format = format;
        }
    } got;
    ASSERT_EQ(play.CapturePictureToBuf(&Got::cb, &got, 0), 0);
    EXPECT_EQ(got.bytes, bmp);
    ASSERT_EQ(play.CapturePictureToBuf(&Got::cb, &got, 9), 0);
    EXPECT_EQ(got.format, 2);
    EXPECT_EQ(got.bytes[0], 0xFF);
    EXPECT_EQ(got.bytes[1], 0xD8);

    // Rendered capture: no window renders, so it falls back after its wait.
    zvplay::timings().captureWaitMs = 200;
    std::string longPath(300, 'x');
    const char *tooLong = longPath.c_str();
    EXPECT_EQ(play.CapturePictureEx(&tooLong), -1);
    EXPECT_EQ(play.CapturePictureEx(nullptr), -1);
    const std::string ex = dir.path("ex.bmp");
    const char *exPath = ex.c_str();
    EXPECT_EQ(play.CapturePictureEx(&exPath), 0);
    EXPECT_EQ(readFile(ex), bmp);
    zvplay::timings().captureWaitMs = 3000;
    play.StopPlay();
}

// ---- local recording ----

TEST_F(Media, LiveStreamRecordsToPrivateMp4AndAviWithTheOpeningKeyFrameOnce) {
    const auto frames = clip(320, 240, 30, 10);
    ASSERT_EQ(frames.size(), 30u);
    for (const char *name : {"rec.zv", "rec.mp4", "rec.avi"}) {
        SCOPED_TRACE(name);
        CNetStreamPlay play; // no output: recorded on the input side, nothing queued
        const std::string path = dir.path(name);
        ZVPlayRecordParam param{};
        param.path = path.c_str();
        ASSERT_EQ(play.StartLocalRecordFileEx(&param), 0);
        // P frames before the first key frame are left out by the writers.
        for (size_t k = 3; k < frames.size(); ++k) {
            auto f = frames[k];
            play.InputNetFrame(f.data(), frameSize(f));
        }
        uint64_t begin = 0, end = 0;
        ASSERT_EQ(play.StopLocalRecord(&begin, &end), 0);
        EXPECT_EQ(begin, kStartUs + 10 * 40000);
        // The private format's range ends at its last key frame.
        EXPECT_EQ(end, kStartUs + (std::string(name) == "rec.zv" ? 20 : 29) * 40000);
        std::vector<std::vector<uint8_t>> payloads;
        const auto back = readBack(path, &payloads);
        ASSERT_EQ(back.size(), 20u);
        // Frame for frame; MP4 gives back every unit behind a 4-byte start code.
        for (size_t k = 0; k < payloads.size(); ++k) {
            std::vector<uint8_t> want(frames[10 + k].begin() + 40, frames[10 + k].end() - 64);
            if (std::string(name) == "rec.mp4")
                want = fourByteStartCodes(want);
            EXPECT_EQ(payloads[k], want) << k;
        }
        EXPECT_EQ(back.front(), "I11");
        EXPECT_EQ(back[1], "P12"); // the opening key frame only once
        EXPECT_EQ(back.back(), "P30");
        if (std::string(name) != "rec.zv") {
            EXPECT_EQ(probeFrames(path), 20);
        }
    }
}

TEST_F(Media, StartRefusesPathsWithoutExtensionAndSwitchesOnlyToNamedWriters) {
    const auto frames = clip(160, 120, 20, 5);
    ASSERT_EQ(frames.size(), 20u);
    Messages messages;
    CNetStreamPlay play;
    play.SetCallbackMessageEx(&Messages::callback, &messages);
    ZVPlayRecordParam bad{};
    const std::string noExt = dir.path("recording");
    bad.path = noExt.c_str();
    EXPECT_EQ(play.StartLocalRecordFileEx(&bad), -1);
    ZVPlayRecordParam param{};
    const std::string first = dir.path("first.mp4"), second = dir.path("second.avi");
    param.path = first.c_str();
    ASSERT_EQ(play.StartLocalRecordFileEx(&param), 0);
    for (size_t k = 0; k < 7; ++k) {
        auto f = frames[k];
        play.InputNetFrame(f.data(), frameSize(f));
    }
    ZVPlaySwitchRecordParam sw{};
    sw.path = noExt.c_str();
    EXPECT_EQ(play.SwitchRecordFile(&sw), -1); // no writer for it: refused, nothing pending
    sw.path = second.c_str();
    EXPECT_EQ(play.SwitchRecordFile(&sw), 0);
    EXPECT_EQ(play.SwitchRecordFile(&sw), -1); // one switch at a time
    for (size_t k = 7; k < frames.size(); ++k) {
        auto f = frames[k];
        play.InputNetFrame(f.data(), frameSize(f));
    }
    play.StopLocalRecord(nullptr, nullptr);
    // The switch waits for the key frame of frame 11: none lost, none twice.
    EXPECT_EQ(probeFrames(first), 10);
    EXPECT_EQ(probeFrames(second), 10);
    const auto back = readBack(second);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.front(), "I11");
    EXPECT_EQ(messages.count(31), 0);
    // A switch whose file cannot be made: message 31, recording goes on in the old file.
    const std::string third = dir.path("third.mp4"), missing = dir.path("no/such/dir.mp4");
    param.path = third.c_str();
    ASSERT_EQ(play.StartLocalRecordFileEx(&param), 0);
    sw.path = missing.c_str();
    EXPECT_EQ(play.SwitchRecordFile(&sw), 0);
    for (size_t k = 0; k < 10; ++k) {
        auto f = frames[k];
        play.InputNetFrame(f.data(), frameSize(f));
    }
    play.StopLocalRecord(nullptr, nullptr);
    EXPECT_EQ(messages.count(31), 2); // at each of the two key frames
    EXPECT_EQ(probeFrames(third), 10);
}

TEST_F(Media, SizeSplitOpensTimeNamedFilesAtKeyFramesWithASnapshotEach) {
    // Large frames: about 2 MiB in all, a key frame every 10.
    const auto frames = clip(640, 480, 90, 10, 40000, "-qp 4");
    ASSERT_EQ(frames.size(), 90u);
    uint64_t total = 0;
    for (const auto &f : frames)
        total += uint64_t(frameSize(f));
    ASSERT_GT(total, 1048576u * 3 / 2) << "clip too small to split";
    CNetStreamPlay play;
    const std::string path = dir.path("rec.mp4"), snap = dir.path("snap.bmp");
    ZVPlayRecordParam param{};
    param.path = path.c_str();
    param.picturePath = snap.c_str();
    param.maxFileMiB = 1;
    ASSERT_EQ(play.StartLocalRecordFileEx(&param), 0);
    std::vector<size_t> keyAfterLimit;
    uint64_t written = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        auto f = frames[k];
        if (f[4] == 'I' && written > 1048576 && keyAfterLimit.empty())
            keyAfterLimit.push_back(k);
        written += uint64_t(frameSize(f));
        play.InputNetFrame(f.data(), frameSize(f));
    }
    play.StopLocalRecord(nullptr, nullptr);
    ASSERT_EQ(keyAfterLimit.size(), 1u);
    // The first key frame after the limit: 2023-11-14 22:13:20 plus 40 ms a frame, UTC.
    const uint64_t t = (kStartUs + keyAfterLimit[0] * 40000 + 500000) / 1000000 - 1700000000;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_2023-11-14-22-13-%02d", int(20 + t));
    const std::string split = dir.path(std::string("rec") + stamp + ".mp4");
    const int a = probeFrames(path), b = probeFrames(split);
    // The key frame that splits ends the old file and opens the new one.
    EXPECT_EQ(a, int(keyAfterLimit[0]) + 1);
    EXPECT_EQ(b, int(frames.size() - keyAfterLimit[0]));
    EXPECT_EQ(readBack(split).front(), "I" + std::to_string(keyAfterLimit[0] + 1));
    for (const std::string &picture : {snap, dir.path(std::string("snap") + stamp + ".bmp")}) {
        SCOPED_TRACE(picture);
        EXPECT_EQ(readFile(picture).size(), 54u + 640 * 480 * 3);
    }
}

TEST_F(Media, StopOnAStoppedRecordingInstanceEmptiesItsQueue) {
    const auto frames = clip(160, 120, 5, 5);
    Shown shown;
    CNetStreamPlay play;
    shown.hook(play); // an output: frames queue, but nothing plays
    const std::string path = dir.path("q.zv");
    ZVPlayRecordParam param{};
    param.path = path.c_str();
    ASSERT_EQ(play.StartLocalRecordFileEx(&param), 0);
    for (auto f : frames)
        play.InputNetFrame(f.data(), frameSize(f));
    EXPECT_EQ(play.GetNetPlayBufNum(), 5);
    play.StopLocalRecord(nullptr, nullptr);
    EXPECT_EQ(play.GetNetPlayBufNum(), 0);
    EXPECT_EQ(readBack(path).size(), 5u);
}

// ---- local file play ----

TEST_F(Media, ListSkipsMissingFilesPlaysInOrderAndEndsWithMessage11) {
    // Picture clocks 1 ms apart: the files play quickly.
    const auto frames = clip(160, 120, 300, 25, 1000);
    ASSERT_EQ(frames.size(), 300u);
    const std::string a = dir.path("a.zv"), b = dir.path("b.mp4");
    writeFile(a, std::vector<std::vector<uint8_t>>(frames.begin(), frames.begin() + 150));
    writeFile(b, std::vector<std::vector<uint8_t>>(frames.begin() + 150, frames.end()));
    Shown shown; // outlives the player, whose last pictures may still be drawn
    Messages messages;
    CLocalFilePlay play;
    EXPECT_EQ(play.OpenPlayFile(dir.path("nodot").c_str(), nullptr, 0), -1);
    EXPECT_EQ(play.GetPlayFileTimeRange(nullptr, nullptr), -1);
    std::vector<ZVPlayFileListItem> items(3);
    std::snprintf(items[0].path, sizeof items[0].path, "%s", dir.path("missing.zv").c_str());
    std::snprintf(items[1].path, sizeof items[1].path, "%s", a.c_str());
    std::snprintf(items[2].path, sizeof items[2].path, "%s", b.c_str());
    ZVPlayFileList list{};
    list.items = items.data();
    list.count = 3;
    ASSERT_EQ(play.NewOpenPlayFileListExV1(&list), 0);
    uint64_t begin = 0, end = 0;
    ASSERT_EQ(play.GetPlayFileTimeRange(&begin, &end), 0);
    EXPECT_EQ(begin, kStartUs);
    EXPECT_EQ(end, kStartUs + 125 * 40000); // the last key frame of a.zv
    shown.hook(play);
    play.SetCallbackMessageEx(&Messages::callback, &messages);
    ASSERT_EQ(play.StartPlay(), 0);
    // 300 frames pass the 200-frame pause of the reader: it is restarted as they drain.
    ASSERT_TRUE(wait_until([&] { return messages.count(11) > 0; }, 30s));
    // Message 11 comes with the end of the input; the last pictures are still shown.
    wait_until([&] { return shown.count() >= 300; }, 2s);
    play.StopPlay();
    std::vector<uint32_t> want(300);
    for (size_t k = 0; k < want.size(); ++k)
        want[k] = uint32_t(k + 1);
    std::lock_guard<std::mutex> lock(shown.mutex);
    std::string missing;
    for (uint32_t n : want)
        if (std::find(shown.numbers.begin(), shown.numbers.end(), n) == shown.numbers.end())
            missing += " " + std::to_string(n);
    EXPECT_EQ(shown.numbers, want) << "missing:" << missing;
}

TEST_F(Media, PasswordFilesTheWrongCaseExtensionAndSeeksAcrossTheList) {
    const auto frames = clip(160, 120, 40, 10);
    const std::string locked = dir.path("locked.zv"), upper = dir.path("plain.AVI"),
                      second = dir.path("second.zv");
    writeFile(locked, frames, "secret");
    writeFile(upper, std::vector<std::vector<uint8_t>>(frames.begin(), frames.begin() + 20));
    writeFile(second, std::vector<std::vector<uint8_t>>(frames.begin() + 20, frames.end()));
    CLocalFilePlay play;
    EXPECT_EQ(play.OpenPlayFile(locked.c_str(), nullptr, 0), recordfile::kPasswordNeeded);
    EXPECT_EQ(play.OpenPlayFile(locked.c_str(), "secret", 0), 0);
    // .AVI is no AVI: a private-format reader opens it.
    ASSERT_EQ(play.OpenPlayFile(upper.c_str(), nullptr, 0), 0);
    EXPECT_EQ(play.GetKeyFrameCount(), 2);
    // The oldest list form: 296-byte items with their times.
    std::vector<uint8_t> old(296 * 2, 0);
    std::memcpy(old.data(), upper.c_str(), upper.size());
    put64(old, 280, kStartUs);
    put64(old, 288, kStartUs + 19 * 40000);
    std::memcpy(old.data() + 296, second.c_str(), second.size());
    put64(old, 296 + 280, kStartUs + 20 * 40000);
    put64(old, 296 + 288, kStartUs + 39 * 40000);
    ASSERT_EQ(play.OpenPlayFileListEx(old.data(), 2), 0);
    ASSERT_EQ(play.SetCurPlayedTimeEX(kStartUs + 30 * 40000), 0);
    uint64_t begin = 0, end = 0;
    ASSERT_EQ(play.GetPlayFileTimeRange(&begin, &end), 0);
    EXPECT_EQ(begin, kStartUs + 20 * 40000); // the second file is open
    // Past the last item's end: stopped, no file open.
    ASSERT_EQ(play.SetCurPlayedTimeEX(kStartUs + 100 * 40000), 0);
    EXPECT_EQ(play.GetPlayFileTimeRange(&begin, &end), -1);
    EXPECT_EQ(play.SetCurPlayedTime(0), -1);
    EXPECT_EQ(play.SeekByKeyFrameIndex(0), -1);
    EXPECT_EQ(play.GetKeyFrameCount(), 0);
    // In a list the locked file is skipped.
    std::vector<ZVPlayFileListItem> items(2);
    std::snprintf(items[0].path, sizeof items[0].path, "%s", locked.c_str());
    std::snprintf(items[1].path, sizeof items[1].path, "%s", second.c_str());
    ZVPlayFileList list{items.data(), 2, {}};
    ASSERT_EQ(play.NewOpenPlayFileListExV1(&list), 0);
    ASSERT_EQ(play.GetPlayFileTimeRange(&begin, &end), 0);
    EXPECT_EQ(begin, kStartUs + 20 * 40000);
    play.StopPlay();
}

TEST_F(Media, FirstPictureOfAFileAndThumbnailsAtRequestedTimes) {
    const auto frames = clip(320, 240, 30, 10);
    const std::string file = dir.path("t.zv");
    writeFile(file, frames);
    CLocalFilePlay play;
    const std::string picture = dir.path("first.bmp"), missing = dir.path("missing.zv");
    const char *names[2] = {file.c_str(), picture.c_str()};
    ASSERT_EQ(play.CreatePicByLocalFile(names), 0);
    const auto bmp = readFile(picture);
    const auto rgb = ffmpegFrame(0, "bgr24");
    ASSERT_EQ(bmp.size(), 54u + rgb.size());
    EXPECT_LT(meanDifference(bmp.data() + 54, rgb.data(), rgb.size()), 3.0);
    const char *bad[2] = {missing.c_str(), picture.c_str()};
    EXPECT_EQ(play.CreatePicByLocalFile(bad), -1);

    CLocalFileThumbnail thumbs;
    struct Pictures {
        std::mutex mutex;
        std::vector<std::pair<int64_t, size_t>> got;
        static int cb(const void *, int size, int64_t timeUs, void *user) {
            auto *p = static_cast<Pictures *>(user);
            std::lock_guard<std::mutex> lock(p->mutex);
            p->got.emplace_back(timeUs, size_t(size));
            return 0;
        }
        size_t count() {
            std::lock_guard<std::mutex> lock(mutex);
            return got.size();
        }
    } pictures;
    ASSERT_EQ(thumbs.OpenPlayFile(file.c_str(), nullptr, 0), 0);
    thumbs.SetCapturePictureCallback(&Pictures::cb, &pictures, 0);
    ASSERT_EQ(thumbs.StartPlay(), 0);
    // Two times in the key-frame interval of frame 11 give one picture; then frame 21.
    thumbs.SetCurPlayedTime(kStartUs + 12 * 40000);
    thumbs.SetCurPlayedTime(kStartUs + 15 * 40000);
    thumbs.SetCurPlayedTimeEX(kStartUs + 25 * 40000);
    ASSERT_TRUE(wait_until([&] { return pictures.count() >= 2; }, 10s));
    // A third picture would come before the worker waits for the next request.
    EXPECT_TRUE(testsupport::wait_threads_idle());
    thumbs.StopPlay();
    std::lock_guard<std::mutex> lock(pictures.mutex);
    ASSERT_EQ(pictures.got.size(), 2u);
    EXPECT_EQ(pictures.got[0].first, int64_t(kStartUs + 12 * 40000)); // the requested time
    EXPECT_EQ(pictures.got[1].first, int64_t(kStartUs + 25 * 40000));
    EXPECT_EQ(pictures.got[0].second, 54u + 320 * 240 * 3);
    EXPECT_EQ(thumbs.ConvertFileStart("a.zv", "b.mp4", nullptr, nullptr), -1);
    EXPECT_EQ(thumbs.GetKeyFrameCount(), 0);
}

TEST_F(Media, ConversionReportsTenStepsAndOneHundredOnceAndFfprobeReadsTheTarget) {
    const auto frames = clip(160, 120, 50, 10);
    const std::string source = dir.path("src.zv"), target = dir.path("out.mp4");
    writeFile(source, frames);
    CLocalFilePlay play;
    struct Progress {
        std::mutex mutex;
        std::vector<int> values;
        static void cb(int percent, void *user) {
            auto *p = static_cast<Progress *>(user);
            std::lock_guard<std::mutex> lock(p->mutex);
            p->values.push_back(percent);
        }
        bool done() {
            std::lock_guard<std::mutex> lock(mutex);
            return !values.empty() && values.back() == 100;
        }
    } progress;
    EXPECT_EQ(play.ConvertFileStart(source.c_str(), target.c_str(), &progress, nullptr), -1);
    EXPECT_EQ(play.ConvertFileStart(source.c_str(), dir.path("nodot").c_str(), &progress, &Progress::cb), -1);
    EXPECT_EQ(play.ConvertFileStart(dir.path("none.zv").c_str(), target.c_str(), &progress, &Progress::cb),
              -1);
    ASSERT_EQ(play.ConvertFileStart(source.c_str(), target.c_str(), &progress, &Progress::cb), 0);
    ASSERT_TRUE(wait_until([&] { return progress.done(); }, 10s));
    ASSERT_EQ(play.ConvertFileStop(), 0);
    std::lock_guard<std::mutex> lock(progress.mutex);
    // The last frame reaches 100: no second 100 at the end.
    EXPECT_EQ(progress.values, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(probeFrames(target), 50);
}

// ---- a full disk and a stop half-way ----

namespace {
struct ConvertProgress {
    std::mutex mutex;
    std::vector<int> values;
    CLocalFilePlay *stopAt10 = nullptr;
    static void cb(int percent, void *user) {
        auto *p = static_cast<ConvertProgress *>(user);
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            p->values.push_back(percent);
        }
        if (percent == 10 && p->stopAt10)
            p->stopAt10->ConvertFileStop(); // from the callback: the conversion ends after it
    }
    bool ended() {
        std::lock_guard<std::mutex> lock(mutex);
        return !values.empty() && (values.back() == 100 || values.back() < 0);
    }
    std::vector<int> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
};
} // namespace

// A target the disk cannot hold: the conversion ends with its failure, never with 100,
// and leaves no target that looks like the source.
TEST_F(Media, ConversionOnAFullDiskReportsItsFailureAndLeavesNoTarget) {
    smalldisk::SmallDisk disk(96 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const auto frames = clip(640, 480, 50, 10, 40000, "-qp 10");
    const std::string source = dir.path("big.zv");
    writeFile(source, frames);
    ASSERT_GT(readFile(source).size(), 4 * 96 * 1024u) << "clip too small for the disk";
    const std::vector<std::string> targets{"out.avi", "out.zv", "out.mp4"};
    for (const std::string &name : targets) {
        SCOPED_TRACE(name);
        CLocalFilePlay play;
        ConvertProgress progress;
        ASSERT_EQ(
            play.ConvertFileStart(source.c_str(), (disk / name).c_str(), &progress, &ConvertProgress::cb), 0);
        ASSERT_TRUE(wait_until([&] { return progress.ended(); }, 10s));
        ASSERT_EQ(play.ConvertFileStop(), 0);
        const auto values = progress.all();
        EXPECT_EQ(values.back(), ZVPLAY_CONVERT_FAILED);
        EXPECT_EQ(std::count(values.begin(), values.end(), 100), 0) << "a failed conversion at 100 %";
        EXPECT_TRUE(disk.names().empty()) << "a cut target stayed";
    }
    // A disk with no room at all: refused at the start or failed at the first frame,
    // nothing made either way.
    disk.fill();
    CLocalFilePlay play;
    ConvertProgress progress;
    if (play.ConvertFileStart(source.c_str(), (disk / "head.avi").c_str(), &progress, &ConvertProgress::cb) ==
        0) {
        ASSERT_TRUE(wait_until([&] { return progress.ended(); }, 10s));
        EXPECT_EQ(progress.all().back(), ZVPLAY_CONVERT_FAILED);
    }
    EXPECT_TRUE(disk.names().empty());
}

// A stop half-way reports the stop, last, and takes the shorter target with it.
TEST_F(Media, ConversionStoppedHalfWayReportsTheStopAndLeavesNoTarget) {
    const auto frames = clip(160, 120, 50, 10);
    const std::string source = dir.path("src.zv"), target = dir.path("stopped.avi");
    writeFile(source, frames);
    CLocalFilePlay play;
    ConvertProgress progress;
    progress.stopAt10 = &play;
    ASSERT_EQ(play.ConvertFileStart(source.c_str(), target.c_str(), &progress, &ConvertProgress::cb), 0);
    ASSERT_TRUE(wait_until([&] { return progress.ended(); }, 10s));
    ASSERT_EQ(play.ConvertFileStop(), 0);
    EXPECT_EQ(progress.all(), (std::vector<int>{10, ZVPLAY_CONVERT_STOPPED}));
    EXPECT_FALSE(std::ifstream(target).good()) << "the stopped conversion's target stayed";
}

// Local recording on a full disk: every file that cannot be written or finished is told
// with message 32, the stop among them.
TEST_F(Media, LocalRecordingOnAFullDiskSendsMessage32) {
    smalldisk::SmallDisk disk(96 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const auto frames = clip(640, 480, 50, 10, 40000, "-qp 10");
    const std::vector<std::string> names{"rec.avi", "rec.zv", "rec.mp4"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Messages messages;
        CNetStreamPlay play;
        play.SetCallbackMessageEx(&Messages::callback, &messages);
        const std::string path = disk / name;
        ZVPlayRecordParam param{};
        param.path = path.c_str();
        ASSERT_EQ(play.StartLocalRecordFileEx(&param), 0);
        for (auto f : frames)
            play.InputNetFrame(f.data(), frameSize(f));
        play.StopLocalRecord(nullptr, nullptr);
        EXPECT_GE(messages.count(ZVPLAY_MSG_RECORD_WRITE_FAILED), 1);
        std::remove(path.c_str());
    }
}

// The MP4 writer keeps its index for the end: a file whose index does not fit is told
// by the stop itself (-1 and message 32), not only by a refused frame.
TEST_F(Media, AnMp4RecordingThatCannotBeFinishedFailsItsStop) {
    smalldisk::SmallDisk disk(96 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const auto frames = clip(640, 480, 50, 10, 40000, "-qp 10");
    Messages messages;
    CNetStreamPlay play;
    play.SetCallbackMessageEx(&Messages::callback, &messages);
    const std::string path = disk / "rec.mp4";
    ZVPlayRecordParam param{};
    param.path = path.c_str();
    ASSERT_EQ(play.StartLocalRecordFileEx(&param), 0);
    for (auto f : frames)
        play.InputNetFrame(f.data(), frameSize(f));
    const int before = messages.count(ZVPLAY_MSG_RECORD_WRITE_FAILED);
    EXPECT_EQ(play.StopLocalRecord(nullptr, nullptr), -1);
    EXPECT_EQ(messages.count(ZVPLAY_MSG_RECORD_WRITE_FAILED), before + 1);
}

// A capture the disk cannot take answers -1 and leaves no half picture.
TEST_F(Media, CaptureOnAFullDiskLeavesNoHalfPicture) {
    smalldisk::SmallDisk disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const auto frames = clip(320, 240, 1, 1);
    ASSERT_EQ(frames.size(), 1u);
    Shown shown;
    CNetStreamPlay play;
    shown.hook(play);
    ASSERT_EQ(play.StartPlay(), 0);
    auto f = frames[0];
    play.InputNetFrame(f.data(), frameSize(f));
    ASSERT_TRUE(wait_until([&] { return shown.count() == 1; }, 10s));
    // A BMP of 320 x 240 is 230 KB: more than the disk.
    EXPECT_EQ(play.CapturePicture((disk / "shot.bmp").c_str()), -1);
    EXPECT_TRUE(disk.names().empty()) << "half a picture stayed";
    play.StopPlay();
}

// ---- talk ----

namespace {
struct TalkFrames {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    static void cb(int size, const void *frame, void *user) {
        auto *t = static_cast<TalkFrames *>(user);
        const auto *p = static_cast<const uint8_t *>(frame);
        std::lock_guard<std::mutex> lock(t->mutex);
        t->frames.emplace_back(p, p + size);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
};
} // namespace

TEST_F(Media, TalkFramesFromSuppliedPcmAreWellFormedAndDecodeBackToThePcm) {
    // 1.2 s of a 440 Hz tone.
    const std::string pcmPath = dir.path("tone.pcm");
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1.2 -f s16le -ac 1 " +
        pcmPath);
    const auto pcm = readFile(pcmPath);
    ASSERT_EQ(pcm.size(), 19200u);
    struct Case {
        int format;
        size_t frameBytes, blocks, blockBytes;
    };
    for (const Case c : {Case{1, 1008, 2, 484}, Case{38, 1260, 5, 244}}) {
        SCOPED_TRACE(c.format);
        CDualTalk talk;
        TalkFrames got;
        ZVPlayDualTalkParam param{};
        param.sampleRate = 8000;
        param.bitsPerSample = 16;
        param.format = c.format;
        param.externalCapture = 1;
        param.duplex = 2;
        EXPECT_EQ(talk.SendDualTalkData(pcm.data(), 960), -1); // no recorder yet
        ASSERT_EQ(talk.RegisterSetDualCallback(&TalkFrames::cb, &got), 0);
        ASSERT_EQ(talk.StartDualTalk(&param), 0);
        // 60 ms of sound at a time, each once the worker waits again: a block that meets
        // the worker taking the queue is dropped (by design), which a tight loop under a
        // slowed build made the rule rather than the exception.
        for (size_t at = 0; at < pcm.size(); at += 960) {
            ASSERT_EQ(talk.SendDualTalkData(pcm.data() + at, 960), 0);
            testsupport::wait_threads_idle();
        }
        ASSERT_TRUE(wait_until([&] { return got.count() >= 20 / (2 * c.blocks); }, 10s));
        talk.StopDualTalk();
        std::lock_guard<std::mutex> lock(got.mutex);
        std::vector<uint8_t> all;
        for (size_t i = 0; i < got.frames.size(); ++i) {
            const auto &f = got.frames[i];
            ASSERT_EQ(f.size(), c.frameBytes);
            all.insert(all.end(), f.begin(), f.end());
        }
        const std::string framesPath = dir.path("talk.bin"), payload = dir.path("payload.bin");
        zvtest::writeFile(framesPath, all);
        // The checker reads the header table and writes the voice data of every block.
        int status = -1;
        const std::string report =
            run("python3 " + std::string(std::getenv("ZVPLAY_TEST_DIR")) + "/talk_frames.py " + framesPath +
                    " " + std::to_string(c.format) + " " + payload,
                &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_EQ(report,
                  "blocks " + std::to_string(c.blocks) + " size " + std::to_string(c.blockBytes) + "\n");
        const std::string codec = c.format == 1 ? "-f alaw" : "-f g726 -code_size 4";
        run("ffmpeg -v error -y -ar 8000 -ac 1 " + codec + " -i " + payload + " -f s16le " +
            dir.path("back.pcm"));
        const auto back = readFile(dir.path("back.pcm"));
        ASSERT_GE(back.size(), 960u * 2 * c.blocks);
        // Lossy codecs: each 60 ms block comes back within a small error of a chunk given
        // (a chunk may be dropped while the queue is busy, so blocks are matched to chunks).
        const auto given = samplesOf(pcm);
        const auto have = samplesOf(back);
        double worst = 0;
        for (size_t b = 0; b + 480 <= have.size(); b += 480) {
            double best = 1e9;
            for (size_t c = 0; c + 480 <= given.size(); c += 480) {
                double err = 0;
                for (size_t i = 0; i < 480; ++i)
                    err += std::abs(double(have[b + i]) - double(given[c + i]));
                best = std::min(best, err / 480);
            }
            worst = std::max(worst, best);
        }
        EXPECT_LT(worst, 600.0);
    }
}

TEST(Talk, RefusedFormatsShortFramesAndCaptureWithoutATalk) {
    CDualTalk talk;
    ZVPlayDualTalkParam param{};
    param.sampleRate = 8000;
    param.bitsPerSample = 16;
    param.format = 10;
    param.externalCapture = 1;
    EXPECT_EQ(talk.StartDualTalk(&param), -4);
    std::vector<uint8_t> frame =
        audioFrame(1, std::vector<uint8_t>(484, 0xD5), AudioFormat{8000, 1, 16, 484});
    EXPECT_EQ(talk.InputNetFrame(frame.data(), 39), -1);
    EXPECT_EQ(talk.InputNetFrame(frame.data(), frameSize(frame) - 1), -1);
    EXPECT_EQ(talk.InputNetFrame(frame.data(), frameSize(frame)), 0); // half duplex: accepted, not played
    std::vector<uint8_t> video = videoFrame('I', 1, {0, 0, 0, 1}, VideoFormat{16, 16, 25, 0});
    EXPECT_EQ(talk.InputNetFrame(video.data(), frameSize(video)), -1);
    EXPECT_EQ(talk.StopDualTalk(), 0);
}

// ---- synchronised groups ----

namespace {
// Every picture shown by any member: which member, its time, when.
struct GroupShown {
    std::mutex mutex;
    struct Pic {
        int member;
        uint64_t timeUs;
        double ms;
    };
    std::vector<Pic> pics;
    Clock::time_point start = Clock::now();
    struct Hook {
        GroupShown *shown;
        int member;
        uint32_t last = 0;
    };
    std::vector<std::unique_ptr<Hook>> hooks;
    static int render(const void *picture, void *user, void *) {
        auto *h = static_cast<Hook *>(user);
        const auto *p = static_cast<const uint8_t *>(picture);
        const uint32_t n = get32(p + 8);
        if (zvplay::pictureOf(p).width == 32 || n == h->last)
            return 0; // black pictures and redraws
        h->last = n;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - h->shown->start).count();
        std::lock_guard<std::mutex> lock(h->shown->mutex);
        h->shown->pics.push_back({h->member, recordfile::rd64(p + 16), ms});
        return 0;
    }
    static void picture(const void *, void *) {}
    void hook(CNetStreamPlay &play, int member) {
        hooks.push_back(std::make_unique<Hook>(Hook{this, member}));
        ZVPlayManyCallbacks block{};
        block.user = hooks.back().get();
        block.render = reinterpret_cast<void *>(&GroupShown::render);
        play.RegisterManyCallbacks(&block);
        ZVPlayPictureCallbackParam param{reinterpret_cast<void *>(&GroupShown::picture), this, nullptr, 0};
        play.RegisterPictureCallback(&param);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return pics.size();
    }
};
} // namespace

TEST_F(Media, GroupPlaysFourFilesInStepByTheirPictureTimes) {
    const auto frames = clip(160, 120, 25, 5);
    ASSERT_EQ(frames.size(), 25u);
    // Member k's pictures lie k * 10 ms after member 0's: 40 ms apart each, 10 ms overall.
    std::vector<std::unique_ptr<CLocalFilePlay>> members;
    GroupShown shown;
    CSyncPlay group;
    Messages messages;
    Messages memberMessages[4];
    group.SetCallbackMessageEx(&Messages::callback, &messages);
    EXPECT_EQ(group.StartPlay(), -1); // no members
    for (int k = 0; k < 4; ++k) {
        std::vector<std::vector<uint8_t>> shifted = frames;
        for (auto &f : shifted)
            put64(f, 16, recordfile::rd64(f.data() + 16) + uint64_t(k) * 10000);
        const std::string path = dir.path("m" + std::to_string(k) + ".zv");
        writeFile(path, shifted);
        members.push_back(std::make_unique<CLocalFilePlay>());
        ASSERT_EQ(members.back()->OpenPlayFile(path.c_str(), nullptr, 0), 0);
        shown.hook(*members.back(), k);
        members.back()->SetCallbackMessageEx(&Messages::callback, &memberMessages[k]);
        ASSERT_EQ(group.AddSyncPlayInstance(members.back().get()), 0);
    }
    EXPECT_EQ(group.AddSyncPlayInstance(members[0].get()), 0); // already a member
    CDualTalk talk;
    EXPECT_EQ(group.AddSyncPlayInstance(&talk), -1); // no stream instance
    EXPECT_EQ(group.AddSyncPlayInstance(&group), -1);
    shown.start = Clock::now();
    ASSERT_EQ(group.StartPlay(), 0);
    ASSERT_TRUE(wait_until([&] { return messages.count(11) > 0; }, 20s));
    // Once per play: the group's clock goes round every 40 ms, and the window is the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(messages.count(11), 1);
    for (auto &m : memberMessages)
        EXPECT_EQ(m.count(11), 0) << "only the group ends the play";
    group.StopPlay();
    for (auto &m : members)
        LeaveSyncGroup(m.get());
    std::lock_guard<std::mutex> lock(shown.mutex);
    ASSERT_EQ(shown.pics.size(), 100u);
    // In time order across the members, spaced by the differences of the times. The
    // clock starts the members' display items 10 ms apart on pool threads; a slowed,
    // busy build may run two of them out of order, so there each member's own order is
    // strict and a picture is at most one group step (4 places) from its place in time.
    std::vector<uint64_t> inTime;
    for (const auto &p : shown.pics)
        inTime.push_back(p.timeUs);
    std::sort(inTime.begin(), inTime.end());
    uint64_t lastOf[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < shown.pics.size(); ++i) {
        const auto &p = shown.pics[i];
        ASSERT_TRUE(p.member >= 0 && p.member < 4) << i;
        EXPECT_GT(p.timeUs, lastOf[p.member]) << i;
        lastOf[p.member] = p.timeUs;
        const long place = long(std::lower_bound(inTime.begin(), inTime.end(), p.timeUs) - inTime.begin());
        if (timeFactor() == 1) {
            EXPECT_EQ(place, long(i)) << i;
            EXPECT_EQ(p.member, int(i % 4)) << i;
        } else {
            EXPECT_LE(std::labs(place - long(i)), 4L) << i;
        }
    }
    const double span = shown.pics.back().ms - shown.pics.front().ms;
    const double want = double(shown.pics.back().timeUs - shown.pics.front().timeUs) / 1000.0; // 990 ms
    EXPECT_NEAR(span, want, want * 0.25);
}

TEST_F(Media, GroupRefusesTheSixtyFifthMemberAndSendsARemovedMember33) {
    CSyncPlay group;
    std::vector<std::unique_ptr<CNetStreamPlay>> streams;
    for (size_t i = 0; i < CSyncPlay::kMaxMembers; ++i) {
        streams.push_back(std::make_unique<CNetStreamPlay>());
        ASSERT_EQ(group.AddSyncPlayInstance(streams.back().get()), 0);
    }
    CNetStreamPlay extra;
    EXPECT_EQ(group.AddSyncPlayInstance(&extra), -1);
    for (auto &s : streams)
        EXPECT_EQ(group.DelSyncPlayInstance(s.get()), 0);
    EXPECT_EQ(group.StartPlay(), -1); // emptied again

    const auto frames = clip(160, 120, 200, 25, 40000);
    const std::string a = dir.path("a.zv"), b = dir.path("b.zv");
    writeFile(a, frames);
    writeFile(b, frames);
    CLocalFilePlay first, second;
    GroupShown shown;
    shown.hook(first, 0);
    shown.hook(second, 1);
    ASSERT_EQ(first.OpenPlayFile(a.c_str(), nullptr, 0), 0);
    ASSERT_EQ(second.OpenPlayFile(b.c_str(), nullptr, 0), 0);
    Messages removed;
    second.SetCallbackMessageEx(&Messages::callback, &removed);
    ASSERT_EQ(group.AddSyncPlayInstance(&first), 0);
    ASSERT_EQ(group.AddSyncPlayInstance(&second), 0);
    ASSERT_EQ(group.StartPlay(), 0);
    ASSERT_TRUE(wait_until([&] { return shown.count() >= 10; }, 10s));
    ASSERT_EQ(group.DelSyncPlayInstance(&second), 0);
    EXPECT_TRUE(wait_until([&] { return removed.count(33) == 1; }, 10s));
    EXPECT_EQ(group.StopPlay(), 0);
    EXPECT_EQ(group.GetPlayMode(), 1);
    EXPECT_EQ(group.GetCurPlayedTime(), 0);
    second.StopPlay();
    // As the destroy export does: out of the group before going away.
    LeaveSyncGroup(&first);
    LeaveSyncGroup(&second);
}

namespace {
// Message 21 to a callback that calls one export of the player's, once.
struct ShortageCall {
    std::function<void()> call;
    std::atomic<int> told{0}, answered{0};
    static void callback(int code, void *user) {
        auto *s = static_cast<ShortageCall *>(user);
        if (code != ZVPLAY_MSG_RESOURCES_SHORTAGE || s->told++ != 0)
            return;
        s->call();
        ++s->answered;
    }
};

// The library short of memory, with message 21 armed.
void shortOfMemory() {
    ++zvplay::failureState().failureCount;
    zvplay::clearFailureFlag(0);
}
} // namespace

// Message 21 of a file player's reader goes out once the reader let its file lock go: the
// callback may ask for the file's time range, which takes that lock.
TEST_F(Media, TheFileReadersMessagesGoOutWithNoLockOfTheFileHeld) {
    const auto frames = clip(160, 120, 20, 10);
    ASSERT_EQ(frames.size(), 20u);
    const std::string path = dir.path("short.zv");
    writeFile(path, frames);
    Watchdog guard("the time range from the reader's message 21");
    CLocalFilePlay play;
    ASSERT_EQ(play.OpenPlayFile(path.c_str(), nullptr, 0), 0);
    ShortageCall shortage;
    uint64_t begin = 0, end = 0;
    shortage.call = [&] { EXPECT_EQ(play.GetPlayFileTimeRange(&begin, &end), 0); };
    play.SetCallbackMessageEx(&ShortageCall::callback, &shortage);
    shortOfMemory();
    ASSERT_EQ(play.StartPlay(), 0);
    EXPECT_TRUE(wait_until([&] { return shortage.answered == 1; }, 10s));
    EXPECT_EQ(begin, kStartUs);
    play.StopPlay();
    zvplay::clearFailureFlag(1);
}

// A member taken out of a playing group gets its end marker under the group lock, where
// nothing is told: message 21 waits for the member's next input, whose callback may call
// the group.
TEST_F(Media, AMemberLeavingAPlayingGroupTellsNothingUnderTheGroupLock) {
    Watchdog guard("a group call from message 21 of a member leaving it");
    CSyncPlay group;
    CNetStreamPlay member, other;
    ASSERT_EQ(group.AddSyncPlayInstance(&member), 0);
    ASSERT_EQ(group.StartPlay(), 0);
    ShortageCall shortage;
    shortage.call = [&] { EXPECT_EQ(group.AddSyncPlayInstance(&other), 0); };
    member.SetCallbackMessageEx(&ShortageCall::callback, &shortage);
    shortOfMemory();
    EXPECT_EQ(group.DelSyncPlayInstance(&member), 0);
    EXPECT_EQ(shortage.told, 0);
    const auto f = clip(160, 120, 1, 1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(member.InputNetFrame(f[0].data(), frameSize(f[0])), 0);
    EXPECT_EQ(shortage.answered, 1) << "told by the next input";
    EXPECT_EQ(group.StopPlay(), 0);
    zvplay::clearFailureFlag(1);
    LeaveSyncGroup(&member);
    LeaveSyncGroup(&other);
}

namespace {
// The I420 planes of every distinct picture shown, in order.
struct Planes {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint32_t> numbers;
    std::vector<uint64_t> times; // the label of each picture
    static int render(const void *picture, void *user, void *) {
        auto *s = static_cast<Planes *>(user);
        const auto *p = static_cast<const uint8_t *>(picture);
        const uint32_t n = get32(p + 8);
        const zvplay::DecodedPicture &d = zvplay::pictureOf(p);
        std::lock_guard<std::mutex> lock(s->mutex);
        if (!s->numbers.empty() && s->numbers.back() == n)
            return 0;
        std::vector<uint8_t> planes;
        for (int row = 0; row < d.height; ++row)
            planes.insert(planes.end(), d.y + size_t(row) * d.yStride,
                          d.y + size_t(row) * d.yStride + d.width);
        for (const uint8_t *c : {d.u, d.v})
            for (int row = 0; row < d.height / 2; ++row)
                planes.insert(planes.end(), c + size_t(row) * d.uvStride,
                              c + size_t(row) * d.uvStride + d.width / 2);
        s->numbers.push_back(n);
        s->times.push_back(zvtest::get64(p + 16));
        s->pictures.push_back(std::move(planes));
        return 0;
    }
    static void picture(const void *, void *) {}
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures.size();
    }
    void hook(CNetStreamPlay &play) { hookCollector(play, this); }
};
} // namespace

// An MP4 made by ffmpeg keeps its parameter sets only in the avcC / hvcC record: played
// through the demux road, every picture equals ffmpeg's own decode of the file.
TEST_F(Media, FfmpegMp4FilesPlayAsFfmpegDecodesThem) {
    ASSERT_TRUE(recordfile::LoadDemuxLibraries(nullptr));
    for (const char *codec : {"libx264", "libx265"}) {
        SCOPED_TRACE(codec);
        const std::string mp4 = dir.path(std::string(codec) + ".mp4"),
                          raw = dir.path(std::string(codec) + ".yuv");
        int status = -1;
        run(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v ") + codec +
                " -pix_fmt yuv420p -bf 0" +
                (std::string(codec) == "libx265" ? " -x265-params log-level=none" : "") + " " + mp4,
            &status);
        ASSERT_EQ(status, 0);
        run("ffmpeg -v error -y -i " + mp4 + " -f rawvideo -pix_fmt yuv420p " + raw, &status);
        ASSERT_EQ(status, 0);
        const auto want = zvtest::readFile(raw);
        const size_t pictureBytes = 320 * 240 * 3 / 2;
        ASSERT_EQ(want.size(), 25 * pictureBytes);
        Planes got;
        {
            CLocalFilePlay play;
            got.hook(play);
            ASSERT_EQ(play.OpenPlayFile(mp4.c_str(), nullptr, 0), 0);
            ASSERT_EQ(play.StartPlay(), 0);
            wait_until([&] { return got.count() >= 25; }, 10s);
            play.StopPlay();
        }
        ASSERT_EQ(got.pictures.size(), 25u);
        for (size_t k = 0; k < got.pictures.size(); ++k)
            EXPECT_TRUE(
                std::equal(got.pictures[k].begin(), got.pictures[k].end(), want.begin() + k * pictureBytes))
                << "picture " << k;
    }
}

// ---- clips made by ffmpeg's encoders with their defaults ----

namespace {
struct ClipCase {
    const char *name;
    const char *args; // options of recordfile/tests/clips.py
    const char *file; // the clip's file that is played; "ours.zv", "ours.mp4": our writers'
};
void PrintTo(const ClipCase &c, std::ostream *os) {
    *os << c.name;
}

// The I420 rows of a picture given as planes with strides (yStride * height bytes of Y).
std::vector<uint8_t> unpadded(const std::vector<uint8_t> &bytes, int w, int h) {
    std::vector<uint8_t> out;
    if (h <= 0 || bytes.size() % (size_t(h) * 3 / 2) != 0)
        return out;
    const size_t yStride = bytes.size() / (size_t(h) * 3 / 2), uvStride = yStride / 2;
    for (int row = 0; row < h; ++row)
        out.insert(out.end(), bytes.begin() + row * yStride, bytes.begin() + row * yStride + w);
    for (size_t plane = 0; plane < 2; ++plane) {
        const size_t at = yStride * h + plane * uvStride * (h / 2);
        for (int row = 0; row < h / 2; ++row)
            out.insert(out.end(), bytes.begin() + at + row * uvStride,
                       bytes.begin() + at + row * uvStride + w / 2);
    }
    return out;
}

class ClipPlay : public Media, public ::testing::WithParamInterface<ClipCase> {
protected:
    static constexpr int kW = 160, kH = 120;
    static constexpr size_t kPicture = kW * kH * 3 / 2;

    // The clip and the file played; the reference is what ffmpeg decodes of the same packets.
    void make() {
        const ClipCase &c = GetParam();
        const std::string clips = ZVTEST_CLIPS_PY;
        int status = -1;
        const std::string log = run(std::string("\"${VELMORAN_PYTHON:-python3}\" ") + clips + " " +
                                        dir.path("") + " c " + c.args + " 2>&1",
                                    &status);
        ASSERT_EQ(status, 0) << log;
        const std::string file = c.file;
        if (file.rfind("ours", 0) == 0) {
            played = dir.path(file);
            reference = dir.path("c.mov");
            writeOurs(played);
        } else {
            played = reference = dir.path("c" + file);
        }
        // Times of ffmpeg's pictures in the order shown, and of its key frames.
        for (const std::string &line : lines(run("ffprobe -v error -select_streams v:0 -show_entries "
                                                 "frame=best_effort_timestamp_time -of csv=p=0 '" +
                                                 reference + "'")))
            times.push_back(std::llround(std::atof(line.c_str()) * 1e6));
        for (const std::string &line : lines(run("ffprobe -v error -select_streams v:0 -show_entries "
                                                 "packet=pts_time,dts_time,flags -of csv=p=0 '" +
                                                 reference + "'"))) {
            const size_t a = line.find(','), b = line.rfind(',');
            const std::string pts = line.substr(0, a), dts = line.substr(a + 1, b - a - 1);
            if (line.find('K', b) != std::string::npos)
                keys.push_back(std::llround(std::atof((pts == "N/A" ? dts : pts).c_str()) * 1e6));
        }
        std::sort(keys.begin(), keys.end());
        const std::string raw = dir.path("want.yuv");
        run("ffmpeg -v error -y -i '" + reference + "' -map 0:v:0 -fps_mode passthrough -f rawvideo '" + raw +
                "'",
            &status);
        ASSERT_EQ(status, 0);
        want = zvtest::readFile(raw);
        ASSERT_EQ(want.size(), times.size() * kPicture);
        ASSERT_FALSE(keys.empty());
    }
    // The clip's packets as a device sends them, through our writer: decode order, each
    // frame with its presentation time.
    void writeOurs(const std::string &path) {
        const auto ves = zvtest::readFile(dir.path("c.ves"));
        const std::string args = GetParam().args;
        const uint8_t codec = args.find("x265") != std::string::npos    ? 7
                              : args.find("mjpeg") != std::string::npos ? 4
                                                                        : 1;
        std::vector<std::vector<uint8_t>> frames;
        size_t at = 0;
        for (const std::string &line : lines(zvtest::run("cat '" + dir.path("c.frames") + "'"))) {
            char kind = 0;
            unsigned long long size = 0;
            long long pts = 0, dts = 0;
            int key = 0;
            if (std::sscanf(line.c_str(), "%c %llu %lld %lld %d", &kind, &size, &pts, &dts, &key) != 5 ||
                kind != 'V')
                continue;
            ASSERT_LE(at + size, ves.size());
            std::vector<uint8_t> payload(ves.begin() + at, ves.begin() + at + size);
            at += size;
            auto f = videoFrame(key ? 'I' : 'P', codec, payload, VideoFormat{kW, kH, 25, 0},
                                uint32_t(frames.size() + 1), kStartUs + uint64_t(pts));
            frames.push_back(std::move(f));
        }
        writeFile(path, frames);
    }
    static std::vector<std::string> lines(const std::string &text) {
        std::vector<std::string> out;
        size_t from = 0;
        while (from < text.size()) {
            size_t to = text.find('\n', from);
            if (to == std::string::npos)
                to = text.size();
            if (to > from)
                out.push_back(text.substr(from, to - from));
            from = to + 1;
        }
        return out;
    }
    double differenceTo(const std::vector<uint8_t> &picture, size_t k) const {
        if (picture.size() != kPicture || (k + 1) * kPicture > want.size())
            return 1e9;
        return meanDifference(picture.data(), want.data() + k * kPicture, kPicture);
    }
    // The picture of ffmpeg's with this time.
    size_t pictureAt(int64_t timeUs) const {
        return size_t(std::find(times.begin(), times.end(), timeUs) - times.begin());
    }

    std::string played, reference;
    std::vector<int64_t> times, keys;
    std::vector<uint8_t> want;
};
} // namespace

// Every picture shown, each equal to ffmpeg's decode of the frame and labelled with its
// time; the first picture of the file and the thumbnails show the frame of their time.
TEST_P(ClipPlay, EveryPictureAsFfmpegDecodesItWithItsTime) {
    ASSERT_TRUE(recordfile::LoadDemuxLibraries(nullptr));
    ASSERT_NO_FATAL_FAILURE(make());
    uint64_t begin = 0, end = 0;
    Planes got; // outlives the player, whose last pictures may still be drawn
    Messages messages;
    {
        CLocalFilePlay play;
        got.hook(play);
        play.SetCallbackMessageEx(&Messages::callback, &messages);
        ASSERT_EQ(play.OpenPlayFile(played.c_str(), nullptr, 0), 0);
        ASSERT_EQ(play.GetPlayFileTimeRange(&begin, &end), 0);
        play.SetCushionRange(0, 0); // each picture as soon as it is decoded
        ASSERT_EQ(play.StartPlay(), 0);
        // A bound that grows with the clip: pictures are shown some 60 a second.
        const int bound = 20000 + int(times.size()) * 40;
        wait_until([&] { return messages.count(ZVPLAY_MSG_PLAY_END) > 0 && got.count() >= times.size(); },
                   std::chrono::milliseconds(bound));
        play.StopPlay();
    }
    EXPECT_EQ(messages.count(ZVPLAY_MSG_PLAY_END), 1);
    {
        std::lock_guard<std::mutex> lock(got.mutex);
        ASSERT_EQ(got.pictures.size(), times.size());
        // Labels: the file's own times, counted from the beginning of its range.
        std::string wrong;
        for (size_t k = 0; k < times.size(); ++k) {
            const double d = differenceTo(got.pictures[k], k);
            const int64_t label = int64_t(got.times[k] - begin);
            if (d >= 2.0 || std::llabs(label - times[k]) > 1000)
                wrong += "\n  picture " + std::to_string(k) + ": difference " + std::to_string(d) +
                         ", time " + std::to_string(label) + " for " + std::to_string(times[k]);
        }
        EXPECT_TRUE(wrong.empty()) << wrong;
    }

    // The first picture of the file.
    const std::string first = dir.path("first.yuv420");
    const char *names[2] = {played.c_str(), first.c_str()};
    {
        CLocalFilePlay play;
        ASSERT_EQ(play.CreatePicByLocalFile(names), 0);
    }
    EXPECT_LT(differenceTo(unpadded(zvtest::readFile(first), kW, kH), 0), 2.0);

    // Thumbnails half a second into each second: the key frame at or before, one picture
    // for requests inside one key-frame interval.
    struct Thumbs {
        std::mutex mutex;
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> got;
        static int cb(const void *bytes, int size, int64_t timeUs, void *user) {
            auto *t = static_cast<Thumbs *>(user);
            const auto *p = static_cast<const uint8_t *>(bytes);
            std::lock_guard<std::mutex> lock(t->mutex);
            t->got.emplace_back(timeUs, unpadded(std::vector<uint8_t>(p, p + size), kW, kH));
            return 0;
        }
        size_t count() {
            std::lock_guard<std::mutex> lock(mutex);
            return got.size();
        }
    } thumbs;
    std::vector<std::pair<int64_t, int64_t>> expected; // (requested, key frame shown)
    CLocalFileThumbnail thumbnail;
    ASSERT_EQ(thumbnail.OpenPlayFile(played.c_str(), nullptr, 0), 0);
    thumbnail.SetCapturePictureCallback(&Thumbs::cb, &thumbs, 4); // planar YUV 4:2:0
    ASSERT_EQ(thumbnail.StartPlay(), 0);
    for (int64_t at = times.front() + 500000; at <= times.back(); at += 1000000) {
        const int64_t key = *(std::upper_bound(keys.begin(), keys.end(), at) - 1);
        if (expected.empty() || expected.back().second != key)
            expected.emplace_back(int64_t(begin) + at, key);
        thumbnail.SetCurPlayedTime(begin + uint64_t(at));
    }
    if (expected.empty()) { // one frame
        expected.emplace_back(int64_t(begin) + times.front(), keys.front());
        thumbnail.SetCurPlayedTime(begin + uint64_t(times.front()));
    }
    wait_until([&] { return thumbs.count() >= expected.size(); },
               std::chrono::milliseconds(10000 + int(times.size()) * 20));
    thumbnail.StopPlay();
    std::lock_guard<std::mutex> lock(thumbs.mutex);
    ASSERT_EQ(thumbs.got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(thumbs.got[i].first, expected[i].first) << i;
        EXPECT_LT(differenceTo(thumbs.got[i].second, pictureAt(expected[i].second)), 2.0)
            << "thumbnail " << i << " of the key frame at " << expected[i].second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, ClipPlay,
    ::testing::Values(
        ClipCase{"x264_baseline_alaw_avi", "--video x264-baseline --frames 75 --gop 25 --audio alaw", ".avi"},
        ClipCase{"x264_main_aac_mp4", "--video x264-main --frames 75 --gop 25 --audio aac", ".mp4"},
        ClipCase{"x264_high_moov_first", "--video x264-high --frames 75 --gop 25", "-fast.mp4"},
        ClipCase{"x264_high_fragmented", "--video x264-high --frames 75 --gop 25", "-frag.mp4"},
        ClipCase{"x264_high_one_key_frame", "--video x264-high --frames 75", ".mp4"},
        ClipCase{"x265_sei_mp4", "--video x265 --frames 75 --gop 25", ".mp4"},
        ClipCase{"x265_fragmented", "--video x265 --frames 75 --gop 25", "-frag.mp4"},
        ClipCase{"one_frame", "--video x264-high --frames 1", ".mp4"},
        ClipCase{"ten_minutes_mp4", "--video x264-high --frames 600 --fps 1", ".mp4"},
        ClipCase{"ten_minutes_alaw_avi",
                 "--video x264-baseline --frames 600 --fps 1 --audio alaw --preset ultrafast", ".avi"},
        ClipCase{"mjpeg_avi", "--video mjpeg --frames 50", ".avi"},
        ClipCase{"ours_private_x264_high", "--video x264-high --frames 75 --gop 25 --audio aac", "ours.zv"},
        ClipCase{"ours_mp4_x264_high", "--video x264-high --frames 75 --gop 25", "ours.mp4"},
        ClipCase{"ours_mp4_x265", "--video x265 --frames 75 --gop 25", "ours.mp4"},
        ClipCase{"ours_avi_x264_main", "--video x264-main --frames 75 --gop 25", "ours.avi"},
        ClipCase{"ours_mp4_mjpeg", "--video mjpeg --frames 50", "ours.mp4"}),
    [](const ::testing::TestParamInfo<ClipCase> &info) { return std::string(info.param.name); });
