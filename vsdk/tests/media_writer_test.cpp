// The export stream writer: frames in, one merged file out, judged by ffprobe.
#include "vsdk/media/FFmpegStreamWriter.h"

#include <atomic>
#include <mutex>

#include "media_test_support.h"
#include "vsdk/media/ffmpeg_process.h"
#include "minimal_backend.h"

using namespace mediatest;

namespace {

struct Reports {
    std::mutex mutex;
    std::vector<int> percents;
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

VSDK_FrameInfo videoFrame(const Packet &p, int codec, int w, int h) {
    VSDK_FrameInfo f;
    f.data = p.data.data();
    f.size = uint32_t(p.data.size());
    f.codecId = codec;
    f.frameType = p.key ? 1 : 3;
    f.width = w;
    f.height = h;
    return f;
}

// Feeds A-law in device-sized frames: an 8-byte header, then 320 bytes of samples.
void feedAudio(FFmpegStreamWriter &writer, const std::vector<uint8_t> &alaw) {
    std::vector<uint8_t> frame;
    for (size_t at = 0; at < alaw.size(); at += 320) {
        const size_t n = std::min<size_t>(320, alaw.size() - at);
        frame.assign(8, 0xEE);
        frame.insert(frame.end(), alaw.begin() + long(at), alaw.begin() + long(at + n));
        VSDK_FrameInfo f;
        f.isAudio = true;
        f.data = frame.data();
        f.size = uint32_t(frame.size());
        writer.writeFrame(f);
    }
}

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

void PrintTo(const WriterCase &c, std::ostream *os) {
    *os << c.codec << " " << c.frames << " frames";
}

class WriterEndToEnd : public ::testing::TestWithParam<WriterCase> {};

} // namespace

TEST_P(WriterEndToEnd, MergedFilePassesFfprobe) {
    const WriterCase c = GetParam();
    TempDir dir;
    const std::string clip = dir / "clip.es";
    makeClip(clip, c.codec, "160x120", c.frames / 30.0);
    const std::string alaw = dir / "a.alaw";
    makeAlaw(alaw, c.audioSeconds);
    const auto packets = readPackets(clip);
    ASSERT_EQ(packets.size(), size_t(c.frames));

    Reports reports;
    FFmpegStreamWriter writer;
    const std::string base = dir / "export.mp4";
    ASSERT_TRUE(writer.open(reports.callback(), base, c.changeSpeed));
    feedAudio(writer, readFile(alaw));
    for (const auto &p : packets)
        writer.writeFrame(videoFrame(p, c.codecId, 160, 120));
    EXPECT_EQ(writer.audioBytes(), uint64_t(c.audioSeconds * 8000));
    EXPECT_EQ(writer.videoPts(), uint64_t(c.frames) * 3000);

    char factor[32];
    std::snprintf(factor, sizeof factor, "%f", writer.speedFactor());
    EXPECT_STREQ(factor, c.expectedFactor);
    ASSERT_TRUE(writer.finish());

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
    ASSERT_TRUE(packets[10].key);

    FFmpegStreamWriter writer;
    const std::string base = dir / "late.mp4";
    ASSERT_TRUE(writer.open({}, base, false));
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
    EXPECT_EQ(writer.speedFactor(), 0.0);
    const auto args = writer.mergeArguments();
    EXPECT_NE(std::find(args.begin(), args.end(), "copy"), args.end());
    ASSERT_TRUE(writer.finish());
    const auto video = streamOf(probe(base), "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(number(video, "nb_read_frames"), 30);
    EXPECT_NEAR(number(video, "duration"), 1.0, 0.1);
}

// A failed merge keeps what was recorded and says so.
TEST(MediaWriter, FailedMergeKeepsWorkFiles) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
    const auto packets = readPackets(clip);
    const std::string partial =
        writeFakeFfmpeg(dir, "partial-ffmpeg", "open(sys.argv[-1][5:], 'wb').write(b'x')\nsys.exit(1)");
    for (const std::string &program : {std::string("/bin/false"), dir / "missing-ffmpeg", partial}) {
        SCOPED_TRACE(program);
        ProgramGuard guard(program);
        FFmpegStreamWriter writer;
        const std::string base = dir / "kept.mp4";
        ASSERT_TRUE(writer.open({}, base, false));
        for (const auto &p : packets)
            writer.writeFrame(videoFrame(p, 27, 160, 120));
        std::vector<uint8_t> audio(8 + 800, 0xD5);
        VSDK_FrameInfo a;
        a.isAudio = true;
        a.data = audio.data();
        a.size = uint32_t(audio.size());
        writer.writeFrame(a);
        EXPECT_FALSE(writer.finish());
        ASSERT_TRUE(fs::exists(FFmpegStreamWriter::videoPath(base)));
        EXPECT_EQ(fs::file_size(FFmpegStreamWriter::audioPath(base)), 800u);
        // The kept video file is a complete MP4.
        const auto video = streamOf(probe(FFmpegStreamWriter::videoPath(base)), "video");
        ASSERT_FALSE(video.is_null());
        EXPECT_EQ(number(video, "nb_read_frames"), double(packets.size()));
        fs::remove(FFmpegStreamWriter::videoPath(base));
        fs::remove(FFmpegStreamWriter::audioPath(base));
        fs::remove(base);
    }
}

// Names are only names: no shell, no option, no protocol.
TEST(MediaWriter, HostileFileNamesStayNames) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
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
    EXPECT_FALSE(fs::exists(dir.path / "-sub dir" / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
}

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
        EXPECT_EQ(writer.videoPts(), packets.size() * 3000);
        ASSERT_TRUE(writer.finish());
        const auto video = streamOf(probe(dir / name), "video");
        ASSERT_FALSE(video.is_null());
        EXPECT_EQ(number(video, "nb_read_frames"), double(packets.size()));
    }
}

struct PercentCase {
    int64_t count, total;
    double percent;
};

TEST(MediaProgress, PercentArithmetic) {
    const PercentCase cases[] = {{1, 0, 0.0},      {5, 0, 0.0},      {1, 60, 100.0 / 120}, {60, 60, 50.0},
                                 {120, 60, 100.0}, {180, 60, 150.0}, {1, -3, 0.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(vsdk::media::exportPercent(c.count, c.total), c.percent)
            << c.count << "/" << c.total;
}

// A run shorter than a tick still reports once; reports climb while it runs.
TEST(MediaProgress, ThreadReportsUntilStopped) {
    Reports quick;
    {
        vsdk::media::ExportProgressThread thread(std::chrono::milliseconds(50));
        thread.start(0, quick.callback());
        thread.stop();
        EXPECT_FALSE(thread.running());
    }
    ASSERT_EQ(quick.count(), 1u);
    EXPECT_EQ(quick.percents[0], 0);

    Reports climbing;
    vsdk::media::ExportProgressThread thread(std::chrono::milliseconds(10));
    thread.start(1, climbing.callback()); // 50 % a tick
    ASSERT_TRUE(waitUntil([&] { return climbing.count() >= 4; }, std::chrono::seconds(5)));
    thread.stop();
    std::lock_guard<std::mutex> lock(climbing.mutex);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(climbing.percents[i], int(50 * (i + 1)));
}

TEST(MediaProcess, ArgumentsArriveUnchanged) {
    const std::vector<std::string> args = {"/bin/echo", "a b", "$(id)", "'q'", "-n"};
    vsdk::media::RunOptions options;
    options.captureOutput = true;
    const auto r = vsdk::media::runProgram(args, options);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.output, "a b $(id) 'q' -n\n");
    const auto missing = vsdk::media::runProgram({"/no/such/program"});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.succeeded());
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
    info.resultRecord = &exportResult;
    VSDK_ExportInfoInternal record(&backend, info);
    {
        std::lock_guard<std::mutex> lock(stageMutex);
        stageReports.clear();
    }
    const std::string target = dir / "export.mp4";
    ASSERT_TRUE(backend.openExportWriter(target, 0, &record));
    const auto audio = readFile(alaw);
    for (size_t at = 0; at < audio.size(); at += 320) {
        std::vector<uint8_t> frame(8, 0);
        frame.insert(frame.end(), audio.begin() + long(at), audio.begin() + long(std::min(audio.size(), at + 320)));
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
