// Streams that ffmpeg's own encoders make with their defaults (B-frames, x265's info SEI,
// AAC, a single frame, ten minutes), written by our writers and checked by ffprobe,
// ffmpeg and GStreamer; files others wrote read back by our readers; recordings cut short
// by a kill, by a full disk, or after they were closed.
#include "avi_record_file.h"
#include "base_record_file.h"
#include "demux.h"
#include "mp4_record_file.h"
#include "private_record_file.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace recordfile;
using rftest::Clip;
using rftest::Frame;

namespace {
constexpr uint64_t kSec = 1000000;
// Two minutes before midnight UTC: the ten-minute clip runs into the next day.
constexpr uint64_t kT0 = 1700006280ull * kSec;

// Frames with every H.26x unit behind 00 00 00 01 and the zeros before a start code
// (trailing zeros of the unit before) dropped: readers hand units back behind start codes
// of their own, so frames are compared in this form.
std::vector<Frame> asWritten(std::vector<Frame> frames) {
    for (Frame &f : frames) {
        f.bytes.resize(40 + f.head().length); // without the padding of a frame stream
        if (f.head().kind == 'A' || f.head().codec == 4)
            continue;
        const uint8_t *p = f.bytes.data() + 40;
        const size_t n = f.head().length;
        std::vector<size_t> starts; // first byte of each unit
        for (size_t i = 0; i + 2 < n; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
                starts.push_back(i + 3);
        std::vector<uint8_t> out(f.bytes.begin(), f.bytes.begin() + 40);
        for (size_t u = 0; u < starts.size(); ++u) {
            size_t end = u + 1 < starts.size() ? starts[u + 1] - 3 : n;
            while (end > starts[u] && p[end - 1] == 0)
                --end;
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), p + starts[u], p + end);
        }
        wr32(out.data() + 12, uint32_t(out.size() - 40));
        f.bytes = std::move(out);
    }
    return frames;
}

size_t videoCount(const std::vector<Frame> &frames) {
    size_t n = 0;
    for (const Frame &f : frames)
        n += f.head().kind != 'A';
    return n;
}

// Every frame through the entry the downloads use; the first failing answer, or 0.
int writeClip(const std::string &path, std::vector<Frame> frames, size_t count = size_t(-1)) {
    auto file = CreateRecordFile(path.c_str());
    if (!file || file->Open(path.c_str(), 0, nullptr, false, nullptr, false) != 0)
        return -100;
    int first = 0;
    for (size_t i = 0; i < frames.size() && i < count; ++i) {
        uint32_t size = uint32_t(frames[i].bytes.size());
        const int rc = file->InputFrame(frames[i].bytes.data(), size);
        if (rc < 0 && first == 0)
            first = rc;
    }
    const int closed = file->Close();
    return first ? first : closed;
}

struct ClipCase {
    const char *name;
    const char *args;
    std::vector<const char *> containers;
    int frames;
    double fps;
    const char *audio; // ffprobe's codec name, or null
};

std::ostream &operator<<(std::ostream &o, const ClipCase &c) {
    return o << c.name;
}

class WrittenClips : public ::testing::TestWithParam<ClipCase> {
protected:
    rftest::TempDir dir;
};

// The samples of every stream lie back to back in file order from the start of mdat, so a
// reader that walks them by their sizes (as the frame-head trailer is read) finds each one;
// and the journal of the writer went with its Close.
void expectBackToBack(const std::string &path) {
    const auto bytes = rftest::readFile(path);
    size_t mdat = 0;
    while (mdat + 4 <= bytes.size() && std::memcmp(&bytes[mdat], "mdat", 4) != 0)
        ++mdat;
    ASSERT_LT(mdat + 4, bytes.size());
    std::vector<std::pair<long long, long long>> packets; // position, size
    std::istringstream rows(
        rftest::run("ffprobe -v error -show_entries packet=pos,size -of csv=p=0 " + path));
    for (std::string row; std::getline(rows, row);) {
        const size_t comma = row.find(',');
        if (comma != std::string::npos)
            packets.emplace_back(std::atoll(row.c_str() + comma + 1), std::atoll(row.c_str()));
    }
    std::sort(packets.begin(), packets.end());
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].first, (long long)(mdat + 4)) << "the first sample opens mdat";
    for (size_t i = 1; i < packets.size(); ++i)
        ASSERT_EQ(packets[i].first, packets[i - 1].first + packets[i - 1].second) << "sample " << i;
    EXPECT_FALSE(std::ifstream(recordfile::SampleJournalPath(path.c_str())).good()) << "the journal stayed";
}

// ffprobe: every picture counted, the stream as long as the clip, decode times rising;
// ffmpeg decodes it without a word; MediaInfo counts the pictures the tables hold;
// GStreamer demuxes and parses every picture.
void expectPlayable(const std::string &path, const ClipCase &c) {
    const std::string video = rftest::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=codec_name,nb_read_frames,duration -of default=nw=1 " +
                                          path + " 2>&1");
    EXPECT_EQ(rftest::field(video, "nb_read_frames"), std::to_string(c.frames)) << video;
    EXPECT_NEAR(std::atof(rftest::field(video, "duration").c_str()), c.frames / c.fps, 0.5 / c.fps) << video;
    std::istringstream dts(
        rftest::run("ffprobe -v error -select_streams v:0 -show_entries packet=dts -of csv=p=0 " + path));
    std::string line;
    long long last = LLONG_MIN;
    int packets = 0;
    bool rising = true;
    while (std::getline(dts, line)) {
        if (line.empty())
            continue;
        const long long d = std::atoll(line.c_str());
        rising = rising && line != "N/A" && d > last;
        last = d;
        ++packets;
    }
    EXPECT_EQ(packets, c.frames);
    EXPECT_TRUE(rising) << "decode times of " << path;
    if (c.audio) {
        const std::string audio =
            rftest::run("ffprobe -v error -count_frames -select_streams a:0 -show_entries "
                        "stream=codec_name,nb_read_frames -of default=nw=1 " +
                        path);
        EXPECT_EQ(rftest::field(audio, "codec_name"), c.audio) << audio;
        EXPECT_GT(std::atoi(rftest::field(audio, "nb_read_frames").c_str()), 0) << audio;
        // The sound lasts as long as the pictures: where its last packet ends (ffprobe has
        // no stream duration for PCM in AVI).
        std::istringstream packets(rftest::run("ffprobe -v error -select_streams a:0 -show_entries "
                                               "packet=pts_time,duration_time -of csv=p=0 " +
                                               path));
        double end = 0;
        for (std::string row; std::getline(packets, row);) {
            const size_t comma = row.find(',');
            if (comma != std::string::npos)
                end = std::max(end, std::atof(row.c_str()) + std::atof(row.c_str() + comma + 1));
        }
        if (c.frames > 1) {
            EXPECT_NEAR(end, c.frames / c.fps, 0.2) << audio;
        }
    }
    int status = -1;
    EXPECT_EQ(rftest::run("ffmpeg -v error -nostdin -i " + path + " -f null - 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    if (path.compare(path.size() - 4, 4, ".mp4") == 0)
        expectBackToBack(path);
    // MediaInfo reads the container's own tables: the pictures they count and how long they last.
    const std::string info = rftest::run("mediainfo --Inform='Video;%FrameCount% %Duration%' " + path);
    std::istringstream counted(info);
    long long info_frames = -1;
    double info_ms = -1;
    counted >> info_frames >> info_ms;
    EXPECT_EQ(info_frames, c.frames) << "mediainfo: " << info;
    EXPECT_NEAR(info_ms, 1000.0 * c.frames / c.fps, 500.0 / c.fps + 1) << "mediainfo: " << info;
    const std::string gst =
        rftest::run(rftest::python() + " " + rftest::script("gst_check.py") + " " + path, &status);
    EXPECT_EQ(status, 0) << gst;
    const char *caps = std::strstr(c.args, "x265")    ? "video/x-h265 "
                       : std::strstr(c.args, "mjpeg") ? "image/jpeg "
                                                      : "video/x-h264 ";
    EXPECT_NE(gst.find(caps + std::to_string(c.frames) + "\n"), std::string::npos) << gst;
}
} // namespace

TEST_P(WrittenClips, PassFfprobeFfmpegAndGStreamer) {
    const ClipCase &c = GetParam();
    const Clip clip = rftest::makeEncodedClip(dir, "clip", c.args, kT0);
    ASSERT_EQ(clip.video_frames, size_t(c.frames));
    for (const char *container : c.containers) {
        SCOPED_TRACE(container);
        const std::string path = dir.path(std::string("ours.") + container);
        ASSERT_EQ(writeClip(path, clip.frames), 0);
        if (std::strcmp(container, "zv") != 0)
            expectPlayable(path, c);
        // Our reader gives back every frame as it was written.
        auto file = CreateRecordFile(path.c_str());
        ASSERT_EQ(file->Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        const auto got = asWritten(rftest::readAll(*file));
        const auto written = asWritten(clip.frames);
        ASSERT_EQ(got.size(), written.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i].bytes, written[i].bytes) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, WrittenClips,
    ::testing::Values(
        ClipCase{"x264_baseline_alaw",
                 "--video x264-baseline --frames 250 --audio alaw",
                 {"mp4", "avi", "zv"},
                 250,
                 25,
                 "pcm_alaw"},
        ClipCase{"x264_main_bframes_aac",
                 "--video x264-main --frames 250 --audio aac",
                 {"mp4", "avi"},
                 250,
                 25,
                 "aac"},
        ClipCase{
            "x264_high_bframes", "--video x264-high --frames 250", {"mp4", "avi", "zv"}, 250, 25, nullptr},
        ClipCase{"x265_info_sei_bframes", "--video x265 --frames 250", {"mp4", "avi"}, 250, 25, nullptr},
        ClipCase{"one_frame", "--video x264-high --frames 1", {"mp4", "avi"}, 1, 25, nullptr},
        ClipCase{"mjpeg", "--video mjpeg --frames 50", {"mp4", "avi", "zv"}, 50, 25, nullptr},
        ClipCase{"ten_minutes",
                 "--video x264-baseline --frames 1200 --fps 2 --audio alaw --preset ultrafast",
                 {"mp4", "avi"},
                 1200,
                 2,
                 "pcm_alaw"},
        ClipCase{"ten_minutes_bframes",
                 "--video x264-high --frames 1200 --fps 2",
                 {"mp4", "avi"},
                 1200,
                 2,
                 nullptr}),
    [](const ::testing::TestParamInfo<ClipCase> &i) { return std::string(i.param.name); });

// ---- recordings cut short ----

namespace {
struct CutCase {
    const char *container;
};

class CutRecordings : public ::testing::TestWithParam<const char *> {
protected:
    rftest::TempDir dir;
};

// A child writes the first frames and waits; it is killed as a crash would end it.
void writeAndKill(const std::string &path, std::vector<Frame> frames, size_t count) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto file = CreateRecordFile(path.c_str());
        if (!file || file->Open(path.c_str(), 0, nullptr, false, nullptr, false) != 0)
            _exit(1);
        for (size_t i = 0; i < count; ++i) {
            uint32_t size = uint32_t(frames[i].bytes.size());
            if (file->InputFrame(frames[i].bytes.data(), size) < 0)
                _exit(2);
        }
        (void)!::write(ready[1], "w", 1);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child wrote its frames";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}
} // namespace

TEST_P(CutRecordings, KilledMidWriteKeepsAllButItsLastSeconds) {
    const Clip clip = rftest::makeEncodedClip(dir, "clip", "--video x264-high --frames 250 --audio aac", kT0);
    ASSERT_EQ(clip.video_frames, 250u);
    const std::string path = dir.path(std::string("cut.") + GetParam());
    // Killed after 200 pictures (8 s) and their sound.
    size_t count = 0, pictures = 0;
    while (count < clip.frames.size() && pictures < 200)
        pictures += clip.frames[count++].head().kind != 'A';
    writeAndKill(path, clip.frames, count);
    if (std::strcmp(GetParam(), "mp4") == 0) {
        EXPECT_TRUE(std::ifstream(recordfile::SampleJournalPath(path.c_str())).good())
            << "the writer's journal";
    }
    std::vector<Frame> got;
    {
        auto file = CreateRecordFile(path.c_str());
        ASSERT_EQ(file->Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        got = asWritten(rftest::readAll(*file));
    }
    // All but the last two seconds, each frame as it was written.
    EXPECT_GE(videoCount(got), 200u - 50u);
    ASSERT_LE(got.size(), count);
    const auto written = asWritten(clip.frames);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].bytes, written[i].bytes) << i;
    if (std::strcmp(GetParam(), "mp4") != 0)
        return;
    // Repaired in place, ffprobe and ffmpeg read what was kept.
    ASSERT_EQ(CZVMP4RecordFile::Repair(path.c_str()), 0);
    const std::string probe = rftest::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -of default=nw=1 " +
                                          path);
    EXPECT_EQ(rftest::field(probe, "nb_read_frames"), std::to_string(videoCount(got))) << probe;
    int status = -1;
    EXPECT_EQ(rftest::run("ffmpeg -v error -nostdin -i " + path + " -f null - 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    CZVMP4RecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    EXPECT_EQ(rftest::readAll(r).size(), got.size()) << "the repaired file reads as it did";
    EXPECT_FALSE(std::ifstream(recordfile::SampleJournalPath(path.c_str())).good()) << "the journal stayed";
    expectBackToBack(path);
    EXPECT_EQ(CZVMP4RecordFile::Repair(path.c_str()), 0) << "a whole file needs no repair";
}

INSTANTIATE_TEST_SUITE_P(Writers, CutRecordings, ::testing::Values("mp4", "avi", "zv"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

namespace {
struct DiskJob {
    const char *container;
    const std::vector<Frame> *frames;
};

// In the child, on a small tmpfs. Bits of the answer: 1 every frame was accepted, 2 Close
// said the file was finished, 4 a frame failed and a later one was accepted, 8 our reader
// could not read what was written before the first failure.
int fillTheDisk(const std::string &folder, void *user) {
    const auto *job = static_cast<const DiskJob *>(user);
    const std::string path = folder + "/full." + job->container;
    auto file = CreateRecordFile(path.c_str());
    if (!file || file->Open(path.c_str(), 0, nullptr, false, nullptr, false) != 0)
        return 64;
    std::vector<Frame> frames = *job->frames;
    int failures = 0, answer = 0, pictures = 0;
    for (Frame &f : frames) {
        uint32_t size = uint32_t(f.bytes.size());
        const int rc = file->InputFrame(f.bytes.data(), size);
        if (rc < 0)
            ++failures;
        else if (failures)
            answer |= 4;
        else
            pictures += f.head().kind != 'A';
    }
    if (failures == 0)
        answer |= 1;
    if (file->Close() == 0)
        answer |= 2;
    auto reader = CreateRecordFile(path.c_str());
    if (reader->Open(path.c_str(), 1, nullptr, false, nullptr, false) != 0 ||
        int(videoCount(rftest::readAll(*reader))) < pictures - 2 * 25)
        answer |= 8;
    return answer;
}
} // namespace

TEST_P(CutRecordings, FullDiskFailsTheFrameAndTheClose) {
    const Clip clip =
        rftest::makeEncodedClip(dir, "clip", "--video x264-baseline --frames 250 --audio alaw", kT0);
    ASSERT_EQ(clip.video_frames, 250u);
    DiskJob job{GetParam(), &clip.frames};
    std::string why;
    const int answer = rftest::onSmallDisk(160, &fillTheDisk, &job, &why);
    if (answer < 0)
        GTEST_SKIP() << why;
    EXPECT_FALSE(answer & 1) << "a frame that could not be written was accepted";
    EXPECT_FALSE(answer & 2) << "Close reported an unfinished file as finished";
    EXPECT_FALSE(answer & 4) << "after the first failure a frame was accepted";
    EXPECT_FALSE(answer & 8) << "what was written before the disk filled is not read back";
    EXPECT_LT(answer, 16) << "child " << answer;
}

// ---- private files whose index is missing ----

namespace {
struct Damage {
    const char *name;
    int gop;                               // key frames every gop pictures
    void (*apply)(std::vector<uint8_t> &); // on the closed file
    size_t kept_frames;                    // of the 30 written, 0: all
};

uint64_t indexOffsetOf(const std::vector<uint8_t> &f) {
    return rd64(f.data() + 16);
}

// As the file looks while its writer runs: "Data", no index, zero times.
void unclosed(std::vector<uint8_t> &f) {
    f.resize(size_t(indexOffsetOf(f)));
    std::memcpy(f.data() + 12, "Data", 4);
    wr64(f.data() + 16, 0);
    std::memset(f.data() + 40, 0, 16);
}
// The index write failed half-way on a full disk: offset and times written, not "Full".
void indexHalfWritten(std::vector<uint8_t> &f) {
    f.resize(size_t(indexOffsetOf(f)) + 20);
    std::memcpy(f.data() + 12, "Data", 4);
}
// Closed, then cut short: "Full" with an index beyond the end, and the last frame cut.
void cutAfterClose(std::vector<uint8_t> &f) {
    f.resize(size_t(indexOffsetOf(f)) - 100);
}
void indexCut(std::vector<uint8_t> &f) {
    f.resize(size_t(indexOffsetOf(f)) + 8);
}
} // namespace

TEST(PrivateIndex, RebuiltByScanningWheneverItCannotBeRead) {
    const Damage cases[] = {{"unclosed with one key frame", 1000, unclosed, 0},
                            {"unclosed", 10, unclosed, 0},
                            {"index half written", 10, indexHalfWritten, 0},
                            {"cut after close", 10, cutAfterClose, 29},
                            {"index cut", 10, indexCut, 0}};
    rftest::TempDir dir;
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.name);
        const auto frames = rftest::makeClip(dir, false, 30, 25, kT0, d.gop);
        ASSERT_EQ(frames.size(), 30u);
        const std::string path = dir.path("rec.zv");
        ASSERT_EQ(writeClip(path, frames), 0);
        auto bytes = rftest::readFile(path);
        d.apply(bytes);
        rftest::writeFile(path, bytes);
        CZVPrivateRecordFile r;
        ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        const size_t kept = d.kept_frames ? d.kept_frames : frames.size();
        uint64_t b = 0, e = 0;
        ASSERT_EQ(r.GetTimeRange(b, e), 0);
        EXPECT_EQ(b, kT0);
        EXPECT_EQ(r.GetKeyFrameCount(), int((kept + size_t(d.gop) - 1) / size_t(d.gop)));
        const auto got = asWritten(rftest::readAll(r)), want = asWritten(frames);
        ASSERT_EQ(got.size(), kept);
        for (size_t i = 0; i < kept; ++i)
            EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
        if (d.gop == 10) {
            ASSERT_EQ(r.SeekByTime(kT0 + 25 * 40000), 0);
            EXPECT_EQ(rftest::readAll(r, 1).at(0).head().number, 21u);
        }
    }
}

// ---- seeking ----

namespace {
struct SeekCase {
    const char *name;
    const char *file; // ours, from the clip's frames; or behind the clip's name, ffmpeg's
    bool ours;
};
} // namespace

// Key frames every second: a seek to 5.5 s and one to 5.0 s both start at 5.0 s, a seek
// before the first key frame at the first, in every reader and on the demux road.
TEST(Seeking, EveryReaderGoesToTheKeyFrameAtOrBefore) {
    ASSERT_TRUE(LoadDemuxLibraries());
    rftest::TempDir dir;
    const Clip clip =
        rftest::makeEncodedClip(dir, "clip", "--video x264-baseline --frames 250 --gop 25", kT0);
    ASSERT_EQ(clip.video_frames, 250u);
    const SeekCase cases[] = {{"our mp4", "ours.mp4", true},
                              {"our avi", "ours.avi", true},
                              {"our private file", "ours.zv", true},
                              {"ffmpeg's mp4", ".mp4", false},
                              {"ffmpeg's fragmented mp4", "-frag.mp4", false},
                              {"ffmpeg's avi", ".avi", false}};
    for (const SeekCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.ours ? dir.path(c.file) : clip.base + c.file;
        if (c.ours) {
            ASSERT_EQ(writeClip(file, clip.frames), 0);
        }
        auto r = CreateRecordFile(file.c_str());
        ASSERT_EQ(r->Open(file.c_str(), 1, nullptr, false, nullptr, false), 0);
        const auto first = rftest::readAll(*r, 1);
        ASSERT_EQ(first.size(), 1u);
        const uint64_t t0 = first[0].head().timeUs;
        for (const auto &[asked, want] : {std::pair<uint64_t, uint64_t>{5500000, 5000000},
                                          {5000000, 5000000},
                                          {4990000, 4000000},
                                          {0, 0}}) {
            SCOPED_TRACE(asked);
            ASSERT_EQ(r->SeekByTime(t0 + asked), 0);
            Frame got;
            for (Frame &f : rftest::readAll(*r, 3))
                if (f.head().kind != 'A') {
                    got = std::move(f);
                    break;
                }
            ASSERT_FALSE(got.bytes.empty());
            EXPECT_EQ(got.head().kind, 'I');
            EXPECT_EQ(got.head().timeUs - t0, want);
        }
    }
}

// ---- files others wrote ----

// ffmpeg's fragmented MP4 keeps its parameter sets in the avcC record: they come with the
// key frames, so the frames decode from the first on and from any key frame.
TEST(ForeignFiles, FragmentedMp4KeyFramesBringTheirParameterSets) {
    rftest::TempDir dir;
    for (const char *video : {"x264-high", "x265"}) {
        SCOPED_TRACE(video);
        const Clip clip = rftest::makeEncodedClip(
            dir, video, std::string("--video ") + video + " --frames 100 --gop 25", kT0);
        ASSERT_EQ(clip.video_frames, 100u);
        CZVMP4RecordFile r;
        const std::string path = clip.base + "-frag.mp4";
        ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        EXPECT_FALSE(r.onDemuxRoad());
        const auto frames = rftest::readAll(r);
        ASSERT_EQ(frames.size(), 100u);
        // Each frame with its own presentation time, as ffprobe gives it.
        const std::string probe =
            rftest::run("ffprobe -v error -select_streams v -show_entries packet=pts_time "
                        "-of csv=p=0 " +
                        path);
        std::istringstream pts(probe);
        for (const Frame &f : frames) {
            std::string t;
            std::getline(pts, t);
            EXPECT_NEAR(double(f.head().timeUs) / 1e6, std::atof(t.c_str()), 0.001);
        }
        // From the third key frame on, alone, the pictures decode: all of them for x264's
        // closed GOPs; x265's open GOPs may lose the few leading pictures that refer back.
        size_t key = 0;
        for (int seen = 0; key < frames.size(); ++key)
            if (frames[key].head().kind == 'I' && ++seen == 3)
                break;
        ASSERT_LT(key, frames.size());
        std::vector<uint8_t> stream;
        for (size_t i = key; i < frames.size(); ++i)
            stream.insert(stream.end(), frames[i].bytes.begin() + 40, frames[i].bytes.end());
        const std::string es = dir.path(std::string(video) + ".es");
        rftest::writeFile(es, stream);
        int status = -1;
        const bool hevc = std::strstr(video, "x265");
        const std::string decoded =
            rftest::run(std::string("ffmpeg -v error -nostdin -f ") + (hevc ? "hevc" : "h264") + " -i " + es +
                            " -f framecrc - 2>&1 | grep -vc '^#'",
                        &status);
        const int want = int(frames.size() - key);
        if (hevc)
            EXPECT_GE(std::atoi(decoded.c_str()), want - 8) << decoded;
        else
            EXPECT_EQ(std::atoi(decoded.c_str()), want) << decoded;
    }
}

// An MJPEG AVI plays as the JPEG pictures it holds; a codec the player cannot decode is
// refused when the file is opened, with a line that names it.
TEST(ForeignFiles, MjpegAviIsReadAsJpegAndOtherCodecsAreRefused) {
    ASSERT_TRUE(LoadDemuxLibraries());
    rftest::TempDir dir;
    const Clip clip = rftest::makeEncodedClip(dir, "mj", "--video mjpeg --frames 50", kT0);
    ASSERT_EQ(clip.video_frames, 50u);
    {
        CZVAVIRecordFile r;
        const std::string path = clip.base + ".avi";
        ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        const auto frames = rftest::readAll(r);
        ASSERT_EQ(frames.size(), 50u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].head().codec, 4) << i;
            EXPECT_EQ(frames[i].head().kind, 'I') << i;
            EXPECT_EQ(frames[i].head().timeUs, i * 40000) << i;
            EXPECT_EQ(std::vector<uint8_t>(frames[i].bytes.begin() + 40, frames[i].bytes.end()),
                      std::vector<uint8_t>(clip.frames[i].bytes.begin() + 40, clip.frames[i].bytes.end()));
        }
    }
    for (const char *name : {"mpeg4.avi", "mpeg4.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.path(name);
        rftest::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v mpeg4 " +
                    path);
        testing::internal::CaptureStdout();
        auto r = CreateRecordFile(path.c_str());
        const int rc = r->Open(path.c_str(), 1, nullptr, false, nullptr, false);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, -1);
        EXPECT_NE(said.find("unsupported video codec mpeg4"), std::string::npos) << said;
    }
}
