// The export stream writer: frames in, one merged file out, judged by ffprobe.
#include "vsdk/media/FFmpegStreamWriter.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "media_test_support.h"
#include "minimal_backend.h"
#include "platform/tests/small_disk.h"
#include "vsdk/media/ffmpeg_process.h"
#include "wait_until.h"

using namespace mediatest;

namespace {

// Collects progress percents in the order they arrive. The mutex covers both the callback and the
// readers, and it also makes the struct impossible to copy.
struct Reports {
    std::mutex mutex;
    std::vector<int> percents;
    // The callback holds a plain pointer to this object, so the Reports must still exist whenever
    // a writer may report.
    vsdk::media::ExportProgressCallback callback() {
        return [this](int p) {
            std::lock_guard<std::mutex> lock(mutex);
            percents.push_back(p);
        };
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return percents.size();
    }
};

// The frame only points at the packet's bytes, so the packet must outlive the writeFrame() call.
// The frame rate is left at its default here; tests that need one set it afterwards.
VSDK_FrameInfo videoFrame(const Packet &p, int codec, int w, int h) {
    VSDK_FrameInfo f;
    f.data = p.data.data();
    f.size = uint32_t(p.data.size());
    f.codecId = codec;
    // Key frames carry type 1 and all others type 3; the writer starts its video at the first key
    // frame.
    f.frameType = p.key ? 1 : 3;
    f.width = w;
    f.height = h;
    return f;
}

// Feeds A-law in device-sized frames: an 8-byte header, then 320 bytes of samples.
void feedAudio(FFmpegStreamWriter &writer, const std::vector<uint8_t> &alaw) {
    // One buffer serves every round, so a frame's data pointer holds only until the next assign().
    std::vector<uint8_t> frame;
    for (size_t at = 0; at < alaw.size(); at += 320) {
        // The last piece may be short: 1000 bytes go out as 320, 320, 320 and 40.
        const size_t n = std::min<size_t>(320, alaw.size() - at);
        // assign() also drops the samples of the round before. Were the header counted as sound,
        // ten seconds in 250 frames would come to 82000 bytes instead of 80000, and the
        // audioBytes() check would fail.
        frame.assign(8, 0xEE);
        frame.insert(frame.end(), alaw.begin() + long(at), alaw.begin() + long(at + n));
        VSDK_FrameInfo f;
        f.isAudio = true;
        f.data = frame.data();
        f.size = uint32_t(frame.size());
        writer.writeFrame(f);
    }
}

// One export: what is fed in, and what the writer and ffprobe must say of it. The factor is text
// because it is compared with the printed form of speedFactor().
struct WriterCase {
    const char *codec;
    int codecId;
    int frames;
    double audioSeconds;
    bool changeSpeed;
    const char *expectedFactor;
    double expectedVideoSeconds;
    int expectedFrames; // a re-timed export is re-encoded at a constant rate
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCase; without it a failing case is shown as raw bytes.
void PrintTo(const WriterCase &c, std::ostream *os) {
    *os << c.codec << " " << c.frames << " frames";
}

class WriterEndToEnd : public ::testing::TestWithParam<WriterCase> {};

} // namespace

// Runs a whole export for each case. In the re-timed one 150 frames last 5 s against 10 s of
// audio, so the factor is 2 and the result has to hold about 300 pictures over 10 s.
TEST_P(WriterEndToEnd, MergedFilePassesFfprobe) {
    const WriterCase c = GetParam();
    TempDir dir;
    const std::string clip = dir / "clip.es";
    // The clip has makeClip()'s default of 30 pictures a second, so 150 frames need 5 s. The
    // divisor is a double so that no part of a second is cut off.
    makeClip(clip, c.codec, "160x120", c.frames / 30.0);
    const std::string alaw = dir / "a.alaw";
    makeAlaw(alaw, c.audioSeconds);
    const auto packets = readPackets(clip);
    // An ASSERT inside makeMedia() leaves only that helper, not the test. This count is what stops
    // the test when the clip could not be made, and it ties one packet to one frame.
    ASSERT_EQ(packets.size(), size_t(c.frames));

    Reports reports;
    FFmpegStreamWriter writer;
    const std::string base = dir / "export.mp4";
    ASSERT_TRUE(writer.open(reports.callback(), base, c.changeSpeed));
    // All audio goes in before the first picture, so the writer must take sound without having
    // seen a key frame.
    feedAudio(writer, readFile(alaw));
    for (const auto &p : packets)
        writer.writeFrame(videoFrame(p, c.codecId, 160, 120));
    // A-law takes one byte a sample, so 10 s at 8000 Hz are 80000 bytes, with the 8-byte headers
    // left out.
    EXPECT_EQ(writer.audioBytes(), uint64_t(c.audioSeconds * 8000));
    // A frame without a rate lasts 3000 ticks of a 90000 Hz clock, a thirtieth of a second: 150
    // frames give 450000 ticks, or 5 s.
    EXPECT_EQ(writer.videoPts(), uint64_t(c.frames) * 3000);

    char factor[32];
    // Six decimals absorb floating-point noise, so that 10 s over 5 s reads exactly "2.000000".
    std::snprintf(factor, sizeof factor, "%f", writer.speedFactor());
    EXPECT_STREQ(factor, c.expectedFactor);
    ASSERT_TRUE(writer.finish());

    // The separate video and audio files are only steps on the way; a successful finish() has to
    // remove both.
    EXPECT_FALSE(fs::exists(FFmpegStreamWriter::videoPath(base)));
    EXPECT_FALSE(fs::exists(FFmpegStreamWriter::audioPath(base)));
    EXPECT_GE(reports.count(), 1u);

    const auto info = probe(base);
    const auto video = streamOf(info, "video");
    const auto audio = streamOf(info, "audio");
    ASSERT_FALSE(video.is_null()) << info.dump();
    ASSERT_FALSE(audio.is_null()) << info.dump();
    EXPECT_EQ(video.value("codec_name", ""), c.codec);
    EXPECT_EQ(video.value("width", 0), 160);
    EXPECT_EQ(video.value("height", 0), 120);
    // The slack is two frames, far less than the gap between the 150 pictures fed to the re-timed
    // case and the 300 expected from it.
    EXPECT_NEAR(number(video, "nb_read_frames"), c.expectedFrames, 2);
    EXPECT_NEAR(number(video, "duration"), c.expectedVideoSeconds, 0.15);
    EXPECT_NEAR(number(audio, "duration"), c.audioSeconds, 0.15);
    EXPECT_TRUE(decodesClean(base));
}

INSTANTIATE_TEST_SUITE_P(Exports, WriterEndToEnd,
                         ::testing::Values(WriterCase{"h264", 27, 300, 10.0, false, "1.000000", 10.0, 300},
                                           WriterCase{"h264", 27, 150, 10.0, true, "2.000000", 10.0, 300},
                                           WriterCase{"hevc", 173, 60, 2.0, false, "1.000000", 2.0, 60}),
                         [](const auto &info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. Codec and mode are enough for these three cases; a
                             // second copied h264 case would clash.
                             return std::string(info.param.codec) +
                                    (info.param.changeSpeed ? "_retimed" : "_copied");
                         });

// Frames before the first key frame are dropped; the first key frame fixes the size.
TEST(MediaWriter, StartsAtFirstKeyFrame) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 1.0, 10);
    const auto packets = readPackets(clip);
    ASSERT_EQ(packets.size(), 30u);
    // With a key frame every 10 pictures, the next one after packet 0 is packet 10. The test
    // depends on that position.
    ASSERT_TRUE(packets[10].key);

    FFmpegStreamWriter writer;
    const std::string base = dir / "late.mp4";
    ASSERT_TRUE(writer.open({}, base, false));
    // Starting at packet 3 skips the clip's first key frame. Packets 3 to 9 are refused a place in
    // the video, and 10 to 29 remain: 20 frames.
    for (size_t i = 3; i < packets.size(); ++i)
        writer.writeFrame(videoFrame(packets[i], 27, 160, 120));
    EXPECT_EQ(writer.videoPts(), 20u * 3000);
    ASSERT_TRUE(writer.finish());
    const auto video = streamOf(probe(base), "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(number(video, "nb_read_frames"), 20);
    EXPECT_TRUE(decodesClean(base));
}

// Without audio a re-timed export would put every frame on one time stamp: the
// video is copied instead.
TEST(MediaWriter, NoAudioCopiesVideoEvenWhenRetiming) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 1.0);
    FFmpegStreamWriter writer;
    const std::string base = dir / "silent.mp4";
    // Re-timing is asked for on purpose, to show that missing audio overrules it.
    ASSERT_TRUE(writer.open({}, base, true));
    for (const auto &p : readPackets(clip))
        writer.writeFrame(videoFrame(p, 27, 160, 120));
    VSDK_FrameInfo tiny; // header only: adds nothing
    uint8_t header[8] = {};
    tiny.isAudio = true;
    tiny.data = header;
    tiny.size = 8;
    writer.writeFrame(tiny);
    EXPECT_EQ(writer.audioBytes(), 0u);
    // No audio over one second of video gives a factor of 0, which cannot be used to stretch time
    // stamps.
    EXPECT_EQ(writer.speedFactor(), 0.0);
    const auto args = writer.mergeArguments();
    // The merge command is read before finish() runs it; "copy" among its arguments shows that the
    // video is not re-encoded.
    EXPECT_NE(std::find(args.begin(), args.end(), "copy"), args.end());
    ASSERT_TRUE(writer.finish());
    const auto video = streamOf(probe(base), "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(number(video, "nb_read_frames"), 30);
    EXPECT_NEAR(number(video, "duration"), 1.0, 0.1);
}

// A failed merge leaves no result that looks like an export. The work files go
// with a run that failed; they stay only when ffmpeg could not be started at all,
// as all there is of the recording.
TEST(MediaWriter, FailedMergeLeavesNoResult) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
    const auto packets = readPackets(clip);
    // The script writes one byte to its last argument, less the five characters of the "file:"
    // prefix, and then fails. This leaves a broken result that finish() has to delete.
    const std::string partial =
        writeFakeFfmpeg(dir, "partial-ffmpeg", "open(sys.argv[-1][5:], 'wb').write(b'x')\nsys.exit(1)");
    // The three ways to fail: a program that ends with an error and writes nothing, one that
    // cannot be started, and one that leaves part of an output behind.
    struct Case {
        std::string program;
        bool workFilesKept;
    } cases[] = {{"/bin/false", false}, {dir / "missing-ffmpeg", true}, {partial, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        // Declared before the writer, so the writer is destroyed first and never sees the program
        // name change back.
        ProgramGuard guard(c.program);
        FFmpegStreamWriter writer;
        const std::string base = dir / "kept.mp4";
        ASSERT_TRUE(writer.open({}, base, false));
        for (const auto &p : packets)
            writer.writeFrame(videoFrame(p, 27, 160, 120));
        // An 8-byte header and 800 samples, a tenth of a second; the kept audio file must hold
        // just the 800.
        std::vector<uint8_t> audio(8 + 800, 0xD5);
        VSDK_FrameInfo a;
        a.isAudio = true;
        a.data = audio.data();
        a.size = uint32_t(audio.size());
        writer.writeFrame(a);
        EXPECT_FALSE(writer.finish());
        EXPECT_FALSE(fs::exists(base));
        EXPECT_EQ(fs::exists(FFmpegStreamWriter::videoPath(base)), c.workFilesKept);
        EXPECT_EQ(fs::exists(FFmpegStreamWriter::audioPath(base)), c.workFilesKept);
        if (c.workFilesKept) {
            EXPECT_EQ(fs::file_size(FFmpegStreamWriter::audioPath(base)), 800u);
            // The kept video file is a complete MP4.
            const auto video = streamOf(probe(FFmpegStreamWriter::videoPath(base)), "video");
            ASSERT_FALSE(video.is_null());
            EXPECT_EQ(number(video, "nb_read_frames"), double(packets.size()));
        }
        // Every round uses the same base name. Files kept by the case that could not start would
        // otherwise spoil the next round's checks; removing a file that is not there is no error.
        fs::remove(FFmpegStreamWriter::videoPath(base));
        fs::remove(FFmpegStreamWriter::audioPath(base));
        fs::remove(base);
    }
}

// Frames last as long as the device's rate says, so the video is as long as the
// audio recorded with it; frames without a rate go on at the last one.
TEST(MediaWriter, FramesLastAsTheirRateSays) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 4.0, 10, 25);
    const auto packets = readPackets(clip);
    ASSERT_EQ(packets.size(), 100u);
    // A rate of 0 means none was given: before any rate the frames last 1/30 s, later they keep
    // the last rate. Values such as 5000 and -3 are passed over in the same way, so the 25 before
    // them goes on.
    struct Case {
        const char *name;
        std::vector<int> rates; // one per run of 25 frames
        double seconds;         // the video's length
    } cases[] = {
        {"25 fps", {25, 25, 25, 25}, 4.0},
        {"no rate", {0, 0, 0, 0}, 100.0 / 30},
        {"rate then none", {25, 0, 0, 0}, 4.0},
        {"a rate change", {25, 25, 10, 10}, 2.0 + 5.0},
        {"no rate, then 12", {0, 12, 12, 12}, 25.0 / 30 + 75.0 / 12},
        {"out of range", {25, 5000, -3, 25}, 4.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir / "rate.mp4";
        const std::string alaw = dir / "rate.alaw";
        // The audio is made as long as the video should come out, so any error in the frame
        // lengths moves the speed factor away from 1.
        makeAlaw(alaw, c.seconds);
        FFmpegStreamWriter writer;
        ASSERT_TRUE(writer.open({}, base, false));
        feedAudio(writer, readFile(alaw));
        for (size_t i = 0; i < packets.size(); ++i) {
            VSDK_FrameInfo f = videoFrame(packets[i], 27, 160, 120);
            // Packets 0 to 24 take the first rate, 25 to 49 the second, and so on; the clip's 100
            // packets use up all four.
            f.frameRate = c.rates[i / 25];
            writer.writeFrame(f);
        }
        // For "no rate, then 12": 25 frames of 3000 ticks and 75 of 7500 make 637500 ticks, which
        // over 90000 is 7.0833 s.
        EXPECT_NEAR(double(writer.videoPts()) / 90000, c.seconds, 1e-4);
        char factor[32];
        // Three decimals are as fine as this can be: the audio is a whole number of samples, and
        // 100/30 s at 8000 Hz is not.
        std::snprintf(factor, sizeof factor, "%.3f", writer.speedFactor());
        EXPECT_STREQ(factor, "1.000");
        ASSERT_TRUE(writer.finish());
        const auto info = probe(base);
        const auto video = streamOf(info, "video");
        const auto audio = streamOf(info, "audio");
        ASSERT_FALSE(video.is_null());
        ASSERT_FALSE(audio.is_null());
        // ffprobe's durations: the video within one frame of the audio.
        EXPECT_NEAR(number(video, "duration"), c.seconds, 1.0 / 25);
        EXPECT_NEAR(number(audio, "duration"), c.seconds, 1.0 / 25);
        EXPECT_EQ(number(video, "nb_read_frames"), 100);
        fs::remove(base);
    }
}

// The merge reports how far ffmpeg has got with the output, and 100 at its end: a
// stand-in's progress blocks, then the real ffmpeg's.
TEST(MediaWriter, MergeProgressFollowsFfmpeg) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 1.0, 10, 10);
    // The script first asserts that the progress options lead the command; a failed assert ends
    // Python with an error and so fails the merge. It then prints its blocks and copies an input
    // to the output, so that finish() finds a result.
    const std::string reporting =
        writeFakeFfmpeg(dir, "reporting-ffmpeg",
                        "assert sys.argv[1:4] == ['-progress', 'pipe:1', '-nostats'], sys.argv\n"
                        "for t in ('N/A', '2500000', '2500000', '5000000'):\n"
                        "    print('frame=1\\nout_time_us=%s\\nprogress=continue' % t, flush=True)\n"
                        "import shutil\nshutil.copy(sys.argv[6][5:], sys.argv[-1][5:])\n"
                        "print('out_time_us=9990000\\nprogress=end', flush=True)");
    FFmpegStreamWriter writer;
    {
        // The inner scope puts the real ffmpeg back before the second half, which uses the same
        // writer.
        ProgramGuard guard(reporting);
        Reports reports;
        ASSERT_TRUE(writer.open(reports.callback(), dir / "progress.mp4", false));
        for (const auto &p : readPackets(clip)) {
            VSDK_FrameInfo f = videoFrame(p, 27, 160, 120);
            // The expected length is counted from the frame rate, not from the clip: ten frames at
            // 1 a second make 10 s, so 2500000 microseconds are 25 percent.
            f.frameRate = 1; // ten frames: ten seconds
            writer.writeFrame(f);
        }
        ASSERT_TRUE(writer.finish());
        std::lock_guard<std::mutex> lock(reports.mutex);
        // "N/A" counts as 0, the repeated 2.5 s adds no report, and the end gives 100 even though
        // the last time printed is 9.99 s.
        EXPECT_EQ(reports.percents, (std::vector<int>{0, 25, 50, 100}));
    }
    // Forty seconds re-timed, so re-encoded: ffmpeg takes a while, and its progress moves.
    const std::string longer = dir / "long.h264";
    makeClip(longer, "h264", "320x240", 40.0, 50, 25);
    const std::string alaw = dir / "long.alaw";
    makeAlaw(alaw, 40.0);
    Reports reports;
    // Audio and video are both 40 s long, so the factor is about 1; asking for re-timing is what
    // makes ffmpeg encode again instead of copying.
    ASSERT_TRUE(writer.open(reports.callback(), dir / "long.mp4", true));
    feedAudio(writer, readFile(alaw));
    for (const auto &p : readPackets(longer)) {
        VSDK_FrameInfo f = videoFrame(p, 27, 320, 240);
        f.frameRate = 25;
        writer.writeFrame(f);
    }
    ASSERT_TRUE(writer.finish());
    std::lock_guard<std::mutex> lock(reports.mutex);
    ASSERT_FALSE(reports.percents.empty());
    EXPECT_TRUE(std::is_sorted(reports.percents.begin(), reports.percents.end()));
    EXPECT_EQ(reports.percents.back(), 100);
    // A first and a last report alone would pass the checks above, so at least one value strictly
    // between 0 and 100 is required.
    EXPECT_TRUE(std::any_of(reports.percents.begin(), reports.percents.end(), [](int p) {
        return p > 0 && p < 100;
    })) << ::testing::PrintToString(reports.percents);
}

// A disk that fills: the writer refuses the frame it could not write and every later
// one, the export fails, and neither work file nor result is left on the disk.
TEST(MediaWriter, FullDiskFailsTheExportAndLeavesNothing) {
    TempDir dir;
    const std::string clip = dir / "big.h264";
    // Lossless noise: some 25 KB a frame, 500 KB in all.
    makeMedia({"-f", "lavfi", "-i", "nullsrc=s=160x120:r=25,geq=lum='random(1)*255':cb=128:cr=128",
               "-frames:v", "20", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", "-bf", "0", "-f",
               "h264", clip});
    const auto packets = readPackets(clip);
    ASSERT_EQ(packets.size(), 20u);
    // 480000 bytes divide evenly into 1500 pieces of 320, which is why the loop below needs no
    // shorter last piece.
    std::vector<uint8_t> alaw(8000 * 60, 0xD5); // a minute of audio: 480 KB
    // Against 200 KB of disk, 20 frames or the audio alone are too much. Six frames, some 150 KB,
    // fit, but a merged copy beside them does not, so only finish() fails there.
    struct Case {
        const char *name;
        bool audio;
        size_t videoFrames;
        bool writesFail; // else the merge's output is what does not fit
    } cases[] = {{"the video fills it", false, 20, true},
                 {"the audio fills it", true, 0, true},
                 {"both", true, 20, true},
                 {"the merge fills it", false, 6, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a disk of its own, so nothing carries over. Where no such disk can be
        // made, the skip ends the whole test, not just this case.
        smalldisk::SmallDisk disk(200 * 1024);
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        Reports reports;
        FFmpegStreamWriter writer;
        const std::string base = disk / "export.mp4";
        ASSERT_TRUE(writer.open(reports.callback(), base, false));
        bool refused = false;
        if (c.audio)
            for (size_t at = 0; at < alaw.size(); at += 320) {
                std::vector<uint8_t> frame(8, 0);
                frame.insert(frame.end(), alaw.begin() + long(at), alaw.begin() + long(at + 320));
                VSDK_FrameInfo f;
                f.isAudio = true;
                f.data = frame.data();
                f.size = uint32_t(frame.size());
                // The call stands first so that it is made even after a refusal; with the operands
                // swapped, the remaining frames would never reach the writer.
                refused = !writer.writeFrame(f) || refused;
            }
        for (size_t i = 0; i < c.videoFrames; ++i) {
            VSDK_FrameInfo f = videoFrame(packets[i], 27, 160, 120);
            f.frameRate = 25;
            refused = !writer.writeFrame(f) || refused;
        }
        EXPECT_EQ(refused, c.writesFail);
        EXPECT_EQ(writer.failed(), c.writesFail);
        EXPECT_FALSE(writer.finish());
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(disk.names().empty()) << disk.names().front();
        // After a refused write there must be no merge and hence no progress. In the last case a
        // merge does start and may report.
        if (c.writesFail) {
            EXPECT_TRUE(reports.percents.empty());
        }
    }
}

// A merge is ended from another thread at once; a stopped export is abandoned. Neither
// leaves a file.
TEST(MediaWriter, CancelAndAbandonLeaveNothing) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
    const auto packets = readPackets(clip);
    const std::string stuck = writeStuckFfmpeg(dir);
    ProgramGuard guard(stuck);
    const std::string base = dir / "export.mp4";
    const auto feed = [&](FFmpegStreamWriter &writer) {
        for (const auto &p : packets)
            writer.writeFrame(videoFrame(p, 27, 160, 120));
    };
    {
        FFmpegStreamWriter writer;
        ASSERT_TRUE(writer.open({}, base, false));
        feed(writer);
        // The cancel waits for the output file to appear, so it strikes a merge that is under way.
        // It fires after 20 s at the latest; the 30 s bound below allows for that and is still
        // well short of the 60 s sleep.
        const auto [answer, took] = runCancelledOnce(
            base, [&] { return writer.finish(); }, [&] { writer.cancel(); });
        EXPECT_FALSE(answer);
        EXPECT_LT(took, std::chrono::seconds(30));
        EXPECT_TRUE(writer.cancelled());
        EXPECT_FALSE(fs::exists(base));
        EXPECT_FALSE(fs::exists(FFmpegStreamWriter::videoPath(base)));
        EXPECT_FALSE(fs::exists(FFmpegStreamWriter::audioPath(base)));
    }
    {
        FFmpegStreamWriter writer;
        ASSERT_TRUE(writer.open({}, base, false));
        feed(writer);
        // Shows that there is a work file to remove; otherwise the checks after abandon() would
        // prove nothing.
        ASSERT_TRUE(fs::exists(FFmpegStreamWriter::videoPath(base)));
        writer.abandon();
        EXPECT_FALSE(writer.isOpen());
        EXPECT_FALSE(fs::exists(FFmpegStreamWriter::videoPath(base)));
        EXPECT_FALSE(fs::exists(FFmpegStreamWriter::audioPath(base)));
        EXPECT_FALSE(writer.finish()); // nothing left to merge
        EXPECT_FALSE(fs::exists(base));
    }
}

// Names are only names: no shell, no option, no protocol.
TEST(MediaWriter, HostileFileNamesStayNames) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
    // The folder name itself has a leading dash and a space, so the whole path is put to the test
    // along with the file name.
    fs::create_directory(dir.path / "-sub dir");
    const std::vector<std::string> names = {
        "a b'c\"d$(touch pwned);e`touch pwned2`.mp4",
        "-y.mp4",
        "pipe:1.mp4",
    };
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        const std::string base = (dir.path / "-sub dir" / name).string();
        FFmpegStreamWriter writer;
        ASSERT_TRUE(writer.open({}, base, false));
        for (const auto &p : readPackets(clip))
            writer.writeFrame(videoFrame(p, 27, 160, 120));
        ASSERT_TRUE(writer.finish());
        EXPECT_FALSE(streamOf(probe(base), "video").is_null());
    }
    // Had a shell read the first name, its touch commands would have left these files, in the
    // export's folder or in the working directory.
    EXPECT_FALSE(fs::exists(dir.path / "-sub dir" / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

// open() must not create missing folders. A failed open leaves the writer closed, and finish() on
// it answers false.
TEST(MediaWriter, OpenFailsForMissingFolder) {
    TempDir dir;
    FFmpegStreamWriter writer;
    EXPECT_FALSE(writer.open({}, dir / "no/such/folder/x.mp4", false));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.finish());
}

// The writer can be used for a second export after the first.
TEST(MediaWriter, ReopensAfterFinish) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
    const auto packets = readPackets(clip);
    FFmpegStreamWriter writer;
    for (const char *name : {"one.mp4", "two.mp4"}) {
        ASSERT_TRUE(writer.open({}, dir / name, false));
        for (const auto &p : packets)
            writer.writeFrame(videoFrame(p, 27, 160, 120));
        // The clock has to start again at each open(): 15 frames give 45000 ticks both times, not
        // 90000 at the second.
        EXPECT_EQ(writer.videoPts(), packets.size() * 3000);
        ASSERT_TRUE(writer.finish());
        const auto video = streamOf(probe(dir / name), "video");
        ASSERT_FALSE(video.is_null());
        EXPECT_EQ(number(video, "nb_read_frames"), double(packets.size()));
    }
}

// ffmpeg's progress blocks: the output time over the expected length, below 100 until
// the end, each change reported once.
TEST(MediaProgress, PercentFollowsFfmpegsOutputTime) {
    struct Case {
        const char *name;
        double total;
        std::vector<std::string> lines;
        std::vector<int> percents;
    } cases[] = {
        {"a run",
         10,
         {"out_time_us=N/A", "progress=continue", "out_time_us=2500000", "progress=continue",
          "out_time_us=7500000", "progress=continue", "out_time_us=10000000", "progress=end"},
         {0, 25, 75, 100}},
        {"no change, no report",
         10,
         {"out_time_us=1000000", "progress=continue", "out_time_us=1000000", "progress=continue",
          "progress=continue"},
         {10}},
        {"past the expected length",
         4,
         {"out_time_us=9000000", "progress=continue", "progress=end"},
         {99, 100}},
        {"unknown length", 0, {"out_time_us=9000000", "progress=continue", "progress=end"}, {0, 100}},
        {"only the end", 10, {"progress=end"}, {100}},
        {"time never goes back",
         10,
         {"out_time_us=5000000", "progress=continue", "out_time_us=1000000", "progress=continue"},
         {50}},
        {"other lines", 10, {"frame=3", "fps=0.0", "out_time=00:00:05.000000", "speed=1x"}, {}},
    };
    // Reports come with the "progress=" lines; an output time alone only sets the value. That is
    // why the first case goes from 75 to 100 although the time had reached its full 10 s. In the
    // third, 9 s of 4 s is held at 99 until the end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> got;
        // Each case needs a new meter, since a meter remembers its last percent and neither
        // repeats it nor goes below it.
        vsdk::media::FfmpegProgress meter(c.total, [&](int p) { got.push_back(p); });
        for (const auto &line : c.lines)
            meter.line(line);
        EXPECT_EQ(got, c.percents);
    }
    // A report that throws ends neither the meter nor its caller.
    vsdk::media::FfmpegProgress throwing(1, [](int) { throw std::runtime_error("report"); });
    throwing.line("progress=end");
    // The percent is kept even though the report of it threw.
    EXPECT_EQ(throwing.lastPercent(), 100);
}

// Standard output line by line while the program runs; a cancel kills it.
TEST(MediaProcess, LinesArriveAndCancelKills) {
    std::vector<std::string> lines;
    vsdk::media::RunOptions options;
    options.outputLine = [&](const std::string &l) { lines.push_back(l); };
    // The empty third line must arrive as an empty string, and the last one although no newline
    // ends it.
    const auto r = vsdk::media::runProgram({"/bin/sh", "-c", "printf 'a\\nbb\\n\\nlast'"}, options);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "bb", "", "last"}));
    // Lines go to the callback; output is filled only when captureOutput is set.
    EXPECT_TRUE(r.output.empty());

    std::atomic<bool> cancel{false};
    vsdk::media::RunOptions cancellable;
    cancellable.cancel = &cancel;
    std::thread setter([&] {
        testsupport::wait_threads_idle(); // the program runs and the call waits for it
        cancel = true;
    });
    const auto began = std::chrono::steady_clock::now();
    const auto killed = vsdk::media::runProgram({"sleep", "60"}, cancellable);
    // The thread refers to the local flag, so it is joined before that goes out of scope; a thread
    // destroyed unjoined would end the program.
    setter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_TRUE(killed.cancelled);
    EXPECT_FALSE(killed.succeeded());
}

TEST(MediaProcess, ArgumentsArriveUnchanged) {
    const std::vector<std::string> args = {"/bin/echo", "a b", "$(id)", "'q'", "-n"};
    vsdk::media::RunOptions options;
    options.captureOutput = true;
    const auto r = vsdk::media::runProgram(args, options);
    ASSERT_TRUE(r.succeeded());
    // "$(id)" and the quotes come back as written because no shell is involved. The "-n" is
    // printed too, since echo reads options only ahead of its first word.
    EXPECT_EQ(r.output, "a b $(id) 'q' -n\n");
    const auto missing = vsdk::media::runProgram({"/no/such/program"});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.succeeded());
    // A program that ran and failed is told apart from one that never started: here started is
    // true and the exit code is 1.
    const auto failing = vsdk::media::runProgram({"false"});
    EXPECT_TRUE(failing.started);
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_FALSE(vsdk::media::runProgram({}).started);
}

namespace {

struct StageReport {
    int stage;
    int percent;
    VSDK_Result *result;
    long part, parts;
};
// recordStage() is a plain function with no object to keep state in, so its reports go to these
// globals, guarded by the mutex.
std::mutex stageMutex;
std::vector<StageReport> stageReports;

void recordStage(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *result, long part, long parts) {
    std::lock_guard<std::mutex> lock(stageMutex);
    stageReports.push_back({stage, percent, result, part, parts});
}

} // namespace

// The backend's writer: the merge reports stage 1, part 1 of 1, to the export's callback.
TEST(MediaWriter, BackendWriterReportsConvertingToTheExport) {
    TempDir dir;
    const std::string clip = dir / "clip.es";
    makeClip(clip, "h264", "160x120", 2.0);
    const std::string alaw = dir / "a.alaw";
    makeAlaw(alaw, 2.0);
    vsdk_test::MinimalBackend backend;
    VSDK_Result exportResult;
    VSDK_ExportInfo info;
    info.callback = recordStage;
    // The address of this result serves as the mark of the export: each report must hand back the
    // same pointer.
    info.resultRecord = &exportResult;
    VSDK_ExportInfoInternal record(&backend, info);
    {
        std::lock_guard<std::mutex> lock(stageMutex);
        // The list outlives a single run of the test, so it is emptied first. The lock ends with
        // this block because recordStage() takes the same mutex during the merge.
        stageReports.clear();
    }
    const std::string target = dir / "export.mp4";
    ASSERT_TRUE(backend.openExportWriter(target, 0, &record));
    const auto audio = readFile(alaw);
    for (size_t at = 0; at < audio.size(); at += 320) {
        std::vector<uint8_t> frame(8, 0);
        frame.insert(frame.end(), audio.begin() + long(at),
                     audio.begin() + long(std::min(audio.size(), at + 320)));
        VSDK_FrameInfo f;
        f.isAudio = true;
        f.data = frame.data();
        f.size = uint32_t(frame.size());
        backend.writeExportFrame(f);
    }
    for (const auto &p : readPackets(clip))
        backend.writeExportFrame(videoFrame(p, 27, 160, 120));
    ASSERT_TRUE(backend.finishExportWriter());
    EXPECT_FALSE(streamOf(probe(target), "video").is_null());

    std::lock_guard<std::mutex> lock(stageMutex);
    ASSERT_FALSE(stageReports.empty());
    for (const auto &r : stageReports) {
        EXPECT_EQ(r.stage, 1);
        EXPECT_EQ(r.result, &exportResult);
        EXPECT_EQ(r.part, 1);
        EXPECT_EQ(r.parts, 1);
    }
    // A missing folder fails the open, nothing is reported.
    stageReports.clear();
    EXPECT_FALSE(backend.openExportWriter(dir / "missing/x.mp4", 0, &record));
    EXPECT_TRUE(stageReports.empty());
}
