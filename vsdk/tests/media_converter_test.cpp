// The file converter: probe, ffmpeg re-mux or re-encode, and the source's fate.
#include "vsdk/media/FFmpegFileConverter.h"

#include <mutex>
#include <thread>

#include "media_test_support.h"
#include "platform/tests/small_disk.h"
#include "vsdk/media/ffmpeg_process.h"

using namespace mediatest;

namespace {

// A work file as a device download might be: video plus A-law audio (QuickTime or AVI).
void makeSource(const std::string &out, const std::string &encoder, double seconds) {
    // The two inputs are a 160x120 test picture at 25 frames a second and an 8000 Hz tone. The -t
    // stands after both inputs, so it limits the output: 1 second gives 25 video frames. The
    // container follows the extension of the output name.
    makeMedia({"-f",
               "lavfi",
               "-i",
               "testsrc=size=160x120:rate=25",
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=440:sample_rate=8000",
               "-t",
               std::to_string(seconds),
               "-pix_fmt",
               "yuv420p",
               "-c:v",
               encoder,
               "-bf",
               "0",
               "-x265-params",
               "log-level=error:bframes=0",
               "-c:a",
               "pcm_alaw",
               out});
}

} // namespace

// The source path does not exist, so these checks cover only what is worked out from the names,
// the format and the flag.
TEST(MediaConverter, OutputPathAndArguments) {
    // Only an extension in the last path component is replaced. The dot in cam.1 belongs to a
    // folder, so "/data/cam.1/export" gets .mp4 added, and export.tar.gz loses just its .gz.
    // Format 9 has no extension, which leaves the bare dot.
    struct Case {
        const char *target;
        int format;
        const char *output;
    } cases[] = {
        {"/data/cam.1/export.mp4", 2, "/data/cam.1/export.avi"},
        {"/data/cam.1/export", 3, "/data/cam.1/export.mp4"},
        {"/data/cam.1/export.tar.gz", 4, "/data/cam.1/export.tar.mov"},
        {"rel.file.mp4", 1, "rel.file.h264"},
        {"/data/x.mp4", 9, "/data/x."},
    };
    for (const auto &c : cases) {
        FFmpegFileConverter converter("/no/such/source", c.target, c.format, {}, 0);
        EXPECT_EQ(converter.outputPath(), c.output) << c.target;
    }

    // A source that cannot be read still makes a usable object: duration 0, codec 27 (H.264) and
    // no progress total.
    FFmpegFileConverter unread("/no/such/source", "/out/x.mp4", 3, {}, 0);
    EXPECT_EQ(unread.duration(), 0);
    EXPECT_EQ(unread.videoCodec(), 27);
    EXPECT_EQ(unread.progressTotalSeconds(), 0);
    // Both paths carry the file: prefix, so ffmpeg takes them as plain file names. With the
    // re-encode flag at 0 the video is copied, while the audio becomes AAC.
    const std::vector<std::string> copy = {"-y",   "-i",   "file:/no/such/source", "-acodec", "aac",
                                           "-c:v", "copy", "file:/out/x.mp4"};
    EXPECT_EQ(unread.arguments(), copy);
}

// The probe finds duration and codec; the re-encode flag picks the encoder by it.
TEST(MediaConverter, ProbeSelectsEncoder) {
    TempDir dir;
    makeSource(dir / "a.avi", "libx264", 2);
    makeSource(dir / "b.mov", "libx265", 1);
    FFmpegFileConverter h264(dir / "a.avi", dir / "o.mp4", 3, {}, 1);
    EXPECT_EQ(h264.videoCodec(), 27);
    // The duration is in microseconds: a 2 second clip gives about 2,000,000, and 100,000 either
    // way is allowed.
    EXPECT_NEAR(double(h264.duration()), 2e6, 1e5);
    EXPECT_EQ(h264.progressTotalSeconds(), 2);
    // Index 6 is the value after -c:v: -y is 0, -i 1, the source 2, -acodec 3, aac 4 and -c:v 5.
    EXPECT_EQ(h264.arguments()[6], "h264");
    FFmpegFileConverter hevc(dir / "b.mov", dir / "o.mp4", 3, {}, 1);
    EXPECT_EQ(hevc.videoCodec(), 173);
    EXPECT_EQ(hevc.arguments()[6], "hevc");
    FFmpegFileConverter hevcCopy(dir / "b.mov", dir / "o.mp4", 3, {}, 0);
    EXPECT_EQ(hevcCopy.arguments()[6], "copy");

    // Not a media file: duration unknown, H.264 assumed, progress from the work file's size.
    const std::string junk = dir / "junk.bin";
    // The temporary stream closes at the end of this statement, so all 5500 bytes are in the file
    // before the converter looks at it.
    std::ofstream(junk) << std::string(5500, 'z');
    FFmpegFileConverter unknown(junk, dir / "o.mp4", 3, {}, 1);
    EXPECT_EQ(unknown.duration(), 0);
    EXPECT_EQ(unknown.videoCodec(), 27);
    // 5500 bytes count as 5 seconds, about one for each thousand bytes, with the rest cut off.
    EXPECT_EQ(unknown.progressTotalSeconds(), 5);
}

// One conversion: the encoder that makes the source, the format and flag given to the converter,
// then the file name and video codec expected of the output.
struct ConvertCase {
    const char *encoder;
    int format;
    uint8_t reencode;
    const char *outputName;
    const char *videoCodec;
};

void PrintTo(const ConvertCase &c, std::ostream *os) {
    *os << c.encoder << " to " << c.outputName;
}

class ConverterEndToEnd : public ::testing::TestWithParam<ConvertCase> {};

// Runs the real conversion and judges the output with ffprobe and a full decode, not by the
// converter's own answer alone.
TEST_P(ConverterEndToEnd, OutputPassesFfprobeAndSourceGoes) {
    const ConvertCase c = GetParam();
    TempDir dir;
    const std::string source = dir / "work.mov";
    makeSource(source, c.encoder, 1);
    std::mutex mutex;
    std::vector<int> percents;
    FFmpegFileConverter converter(
        source, dir / "export.mp4", c.format,
        [&](int p) {
            // The lock keeps the list whole whichever thread the progress callback comes on.
            std::lock_guard<std::mutex> lock(mutex);
            percents.push_back(p);
        },
        c.reencode);
    ASSERT_TRUE(converter.run());
    EXPECT_EQ(converter.outputPath(), dir / c.outputName);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_GE(percents.size(), 1u);

    const auto info = probe(dir / c.outputName);
    const auto video = streamOf(info, "video");
    const auto audio = streamOf(info, "audio");
    // A missing stream ends the test here with the probe's whole answer, before any field of it is
    // read.
    ASSERT_FALSE(video.is_null()) << info.dump();
    ASSERT_FALSE(audio.is_null()) << info.dump();
    EXPECT_EQ(video.value("codec_name", ""), c.videoCodec);
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    // One second at 25 frames a second: no frame may be lost or doubled, copied or re-encoded.
    EXPECT_EQ(number(video, "nb_read_frames"), 25);
    // An AAC frame of 1024 samples lasts 0.128 seconds at 8000 Hz, so the audio can run a little
    // past the video; 0.15 leaves room for that.
    EXPECT_NEAR(number(info["format"], "duration"), 1.0, 0.15);
    EXPECT_TRUE(decodesClean(dir / c.outputName));
}

// The mpeg4 case shows that a source which is neither H.264 nor HEVC is re-encoded to H.264. The
// format 4 case shows the .mp4 of the target turning into .mov.
INSTANTIATE_TEST_SUITE_P(Formats, ConverterEndToEnd,
                         ::testing::Values(ConvertCase{"libx264", 3, 0, "export.mp4", "h264"},
                                           ConvertCase{"libx264", 4, 1, "export.mov", "h264"},
                                           ConvertCase{"libx265", 3, 1, "export.mp4", "hevc"},
                                           ConvertCase{"mpeg4", 3, 1, "export.mp4", "h264"}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ within the suite, for example libx264_3_copied.
                             return std::string(info.param.encoder) + "_" +
                                    std::to_string(info.param.format) +
                                    (info.param.reencode ? "_reencoded" : "_copied");
                         });

// The source goes only with a finished output that reads back.
TEST(MediaConverter, SourceStaysUnlessOutputIsComplete) {
    TempDir dir;
    // The last argument is the output as file:/path, so [5:] cuts the five characters of the
    // prefix. This program writes 36 bytes and then reports failure.
    const std::string partial = writeFakeFfmpeg(
        dir, "partial", "open(sys.argv[-1][5:], 'wb').write(b'\\0\\0\\0\\x20ftypisom' * 3)\nsys.exit(1)");
    // This one ends with code 0 but leaves no readable movie, so the exit code alone must not cost
    // the source.
    const std::string lying =
        writeFakeFfmpeg(dir, "lying", "open(sys.argv[-1][5:], 'wb').write(b'not a movie')");
    // Ended by a signal, this program never returns an exit code of its own.
    const std::string killed = writeFakeFfmpeg(
        dir, "killed",
        "import os, signal\nopen(sys.argv[-1][5:], 'wb').write(b'x')\nos.kill(os.getpid(), signal.SIGKILL)");
    for (const std::string &program :
         {std::string("/bin/false"), dir / "no-such-ffmpeg", partial, lying, killed}) {
        SCOPED_TRACE(program);
        const std::string source = dir / "work.avi";
        makeSource(source, "libx264", 0.4);
        const auto before = fs::file_size(source);
        ProgramGuard guard(program);
        FFmpegFileConverter converter(source, dir / "export.mp4", 3, {}, 0);
        EXPECT_FALSE(converter.run());
        // file_size throws on a missing file, so a lost source has to stop the test first.
        ASSERT_TRUE(fs::exists(source));
        EXPECT_EQ(fs::file_size(source), before);
        // What the failed run wrote does not stay to look like an export.
        EXPECT_FALSE(fs::exists(converter.outputPath()));
    }
    // Output onto the source itself: ffmpeg refuses, and the source must not go.
    const std::string same = dir / "same.mov";
    makeSource(same, "libx264", 0.4);
    // Format 4 gives .mov, so the output path equals the source path. Removing the output of a
    // failed run, as the cases above expect, would here delete the source.
    FFmpegFileConverter onto(same, same, 4, {}, 0);
    EXPECT_FALSE(onto.run());
    EXPECT_TRUE(fs::exists(same));
}

// An output the disk cannot take fails the run and goes; the source stays for the
// caller. A cancel from another thread ends a run at once, the same way.
TEST(MediaConverter, FullDiskOrCancelLeavesNoOutput) {
    TempDir dir;
    const std::string made = dir / "noise.mov";
    // Lossless noise: some 150 KB of video.
    makeMedia({"-f", "lavfi", "-i", "nullsrc=s=160x120:r=25,geq=lum='random(1)*255':cb=128:cr=128",
               "-frames:v", "6", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", "-bf", "0", made});
    {
        // The disk has room for the source of some 150 KB but not for a copy beside it: about 300
        // KB against 220.
        smalldisk::SmallDisk disk(220 * 1024);
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        const std::string source = disk / "work.mov";
        fs::copy_file(made, source);
        std::vector<int> percents;
        FFmpegFileConverter converter(
            source, disk / "export.mp4", 3, [&](int p) { percents.push_back(p); }, 0);
        EXPECT_FALSE(converter.run());
        EXPECT_FALSE(fs::exists(converter.outputPath()));
        // The full size shows that the source was neither removed nor cut short when the space ran
        // out.
        EXPECT_EQ(fs::file_size(source), fs::file_size(made));
    }
    const std::string stuck = writeStuckFfmpeg(dir);
    ProgramGuard guard(stuck);
    FFmpegFileConverter converter(made, dir / "export.mp4", 3, {}, 0);
    // Gets the output path, the run and the cancel, and gives back the run's answer and the time
    // it took.
    const auto [answer, took] = runCancelledOnce(
        converter.outputPath(), [&] { return converter.run(); }, [&] { converter.cancel(); });
    EXPECT_FALSE(answer);
    // A wide limit for slow machines; it only has to tell a cancelled run from one that hangs.
    EXPECT_LT(took, std::chrono::seconds(30));
    // run() answers false for a failure and a cancel alike; cancelled() tells them apart.
    EXPECT_TRUE(converter.cancelled());
    EXPECT_FALSE(fs::exists(converter.outputPath()));
    EXPECT_TRUE(fs::exists(made));
}

TEST(MediaConverter, HostileFileNamesStayNames) {
    TempDir dir;
    fs::create_directory(dir.path / "-x;y");
    // The names try shell substitution, an ffmpeg option and an ffmpeg protocol; the folder adds a
    // leading dash and a semicolon.
    for (const std::string name : {"$(touch pwned) a'b\"c`touch pwned2`.avi", "-i.avi", "concat:a|b.avi"}) {
        SCOPED_TRACE(name);
        const std::string source = (dir.path / "-x;y" / name).string();
        makeSource("file:" + source, "libx264", 0.4);
        const std::string target = (dir.path / "-x;y" / ("out " + name)).string();
        FFmpegFileConverter converter(source, target, 3, {}, 0);
        ASSERT_TRUE(converter.run());
        EXPECT_FALSE(streamOf(probe(converter.outputPath()), "video").is_null());
        EXPECT_FALSE(fs::exists(source));
    }
    // A shell would run touch in its working directory, so both this process's directory and the
    // folder of the files are searched.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
    EXPECT_FALSE(fs::exists(dir.path / "-x;y" / "pwned"));
}
