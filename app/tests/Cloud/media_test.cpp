// The cloud players' media pieces: A-law against audioop, frame dates in a zone with
// summer time, fragment choice, HLS pacing, and one pass over a recording made by
// ffmpeg, judged by ffprobe and audioop.
#include "Cloud/CloudMediaPass.h"
#include "Cloud/CloudPlaybackHLSThread.h"
#include "Cloud/CloudPlaybackThread.h"
#include "cloud_media_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using namespace cloudtest;

// Covers the whole range of signed 16-bit samples, so an encoder that is off in one segment or for
// one sign cannot slip through.
TEST(CloudMedia, AlawMatchesAudioopForEverySample) {
    TempDir dir;
    const std::string out = dir / "table.alaw";
    // Packs the samples as little-endian 16-bit values in ascending order; lin2alaw with width 2
    // makes one byte of each, so the table is indexed by sample + 32768. The interpreter must
    // still ship audioop.
    const auto r = mediatest::run(
        {python(), "-W", "ignore", "-c",
         "import audioop,struct,sys; open(sys.argv[1],'wb').write(audioop.lin2alaw(struct.pack('<65536h', "
         "*range(-32768, 32768)), 2))",
         out});
    ASSERT_TRUE(r.succeeded()) << r.errorTail;
    const std::vector<uint8_t> table = mediatest::readFile(out);
    ASSERT_EQ(table.size(), 65536u);
    // Mismatches are counted, so a broken encoder gives one failure instead of thousands.
    size_t wrong = 0;
    // The counter is an int because an int16_t can never exceed 32767 and the loop would not end.
    // Sample -32768 reads entry 0, sample 0 entry 32768 and sample 32767 entry 65535.
    for (int s = -32768; s <= 32767; ++s)
        wrong +=
            Cloud::alawFromLinear(static_cast<int16_t>(s)) != table[static_cast<size_t>(s + 32768)] ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

TEST(CloudMedia, FrameDatesFollowTheZonesSummerTime) {
    // The expected values hold only in this zone: on 2023-03-26 its clocks go from 02:00 straight
    // to 03:00, so one second after 01:59:59 is 03:00:00.
    vsdk_test::ScopedEnv tz("TZ", "Europe/Berlin");
    const struct {
        const char *text;
        // Whole seconds, possibly negative. 3000000000 / 90000 is cut to 33333 s, which is 9 h 15
        // min 33 s; the product needs 64 bits before the division.
        int64_t add;
        const char *expected;
    } cases[] = {
        {"2023-01-15T10:00:00", 5, "2023-01-15T10:00:05"}, // winter: no hour shifted in
        {"2023-07-15T10:00:00", 0, "2023-07-15T10:00:00"},
        {"2023-01-31T23:59:59", 1, "2023-02-01T00:00:00"},
        {"2023-01-15T00:00:00", 3000000000LL / 90000, "2023-01-15T09:15:33"}, // a pts past 32 bits at 90 kHz
        {"2023-03-26T01:59:59", 1, "2023-03-26T03:00:00"},                    // the hour that does not exist
        {"2023-05-01T10:00:00", -1, "2023-05-01T09:59:59"},
        {"garbage", 1, "0000-00-00T00:00:00"},
        {"", 0, "0000-00-00T00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clock(Cloud::frameDateTime(c.text, c.add)), c.expected) << c.text << " + " << c.add;
}

TEST(CloudMedia, FragmentChoiceAndOffset) {
    // Durations are in milliseconds while the offsets below are in seconds: each fragment lasts
    // 300 s, and the second begins where the first ends.
    const std::vector<CloudVideoFragment> list = {{1, 300000, false, "2023-05-01T10:00:00", "u1"},
                                                  {2, 300000, false, "2023-05-01T10:05:00", "u2"}};
    const struct {
        const char *start;
        // The index is that of the last fragment beginning at or before the start, or 0 when none
        // does. The offset is the distance into it: 10:03:00 lies 180 s into the first. 10:10:00
        // gives 300 and is kept, 10:10:01 gives 301 and falls back to 0.
        int index, offset;
    } cases[] = {
        {"2023-05-01T10:03:00", 0, 180}, {"2023-05-01T10:05:00", 1, 0},
        {"2023-05-01T09:00:00", 0, 0},   {"2023-05-01T11:00:00", 1, 0}, // 3300 s is past the duration
        {"2023-05-01T10:10:00", 1, 300},                                // exactly the duration stays
        {"2023-05-01T10:10:01", 1, 0},   {"2023-05-01T10:0:30", 0, 30}, // the unpadded form seek builds
    };
    for (const auto &c : cases) {
        const auto choice = Cloud::CloudPlaybackThread::chooseFragment(list, c.start);
        EXPECT_EQ(choice.index, c.index) << c.start;
        EXPECT_EQ(choice.startTime, c.offset) << c.start;
    }
    // Only times of day are subtracted: a fragment from the day before gets 0.
    const std::vector<CloudVideoFragment> midnight = {{1, 300000, false, "2023-04-30T23:59:00", "u"}};
    // 30 s minus 86340 s is negative, which becomes 0 rather than a seek before the beginning.
    EXPECT_EQ(Cloud::CloudPlaybackThread::chooseFragment(midnight, "2023-05-01T00:00:30").startTime, 0);
    // An empty list also yields index 0, so the index alone does not prove that there is a
    // fragment to read.
    EXPECT_EQ(Cloud::CloudPlaybackThread::chooseFragment({}, "2023-05-01T00:00:30").index, 0);
}

TEST(CloudMedia, HlsPacingClampsTheGapBetweenPackets) {
    const struct {
        std::vector<int64_t> pts;
        std::vector<int64_t> delays;
    } cases[] = {
        {{0, 40, 80, 120}, {40, 40, 40, 40}}, {{0, 20, 40}, {40, 40, 40}}, {{0, 500, 1000}, {40, 100, 100}},
        {{1400, 1440, 1480}, {100, 40, 40}}, // MPEG-TS starts late: the first waits 100 ms
        {{100, 60, 140}, {100, 40, 40}},     // the last time never goes back
    };
    for (const auto &c : cases) {
        // The function moves this time on itself, so it must outlive the inner loop and start at 0
        // for each case.
        int64_t last = 0;
        std::vector<int64_t> got;
        // The wait is the gap to the last time, held between 40 and 100 ms. For 100, 60, 140 the
        // last time stays 100 at the second packet, so the third waits 140 - 100 = 40; had it gone
        // back to 60, the wait would be 80.
        for (int64_t p : c.pts)
            got.push_back(Cloud::CloudPlaybackHLSThread::pacingDelayMs(p, last));
        EXPECT_EQ(got, c.delays);
    }
}

TEST(CloudMedia, FfmpegMessagesOfAnHlsPassLoseTheirAddresses) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"Error when loading first segment 'https://127.0.0.1:4431/extPlayList/tok/42/d/ALL/seg0.ts'\n",
         "Error when loading first segment '<address>'\n"},
        {"keepalive request failed for 'http://h/a?x=1' with error: 'End of file'",
         "keepalive request failed for '<address>' with error: 'End of file'"},
        {"parse_playlist error Invalid data [https://h/p.m3u8]",
         "parse_playlist error Invalid data [<address>]"},
        {"two: hls+https://a/b and tcp://c:1 end", "two: <address> and <address> end"},
        {"https://a/b", "<address>"},
        {"no address here: 12:30:00 ://", "no address here: 12:30:00 <address>"},
        {"", ""},
    };
    // An address runs to the next blank, quote or closing bracket, and a compound scheme such as
    // hls+https goes with it. The text around it, line ends included, must survive unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(Cloud::withoutAddresses(c.in), c.out) << c.in;
}

// Runs the pass on this thread, queueing nothing.
class CollectingSink : public Cloud::PassSink {
public:
    // Never asks the pass to stop, so it runs until the input ends or the pass gives up.
    bool isRunning() const override { return true; }
    void waitWhilePaused() override {}
    void deliverAudio(const VSDK_FrameInfo &record) override { log.add(0, record); }
    bool waitForFrameRoom() override { return true; }
    // The packet belongs to the sink once it is handed over, so it is freed here; without that
    // each video packet would leak. Durations are stored in step with the video records.
    void queueVideo(const VSDK_FrameInfo &record, AVPacket *packet, int32_t durationMs,
                    std::shared_ptr<const std::vector<uint8_t>>) override {
        log.add(0, record);
        durations.push_back(durationMs);
        av_packet_free(&packet);
    }
    AVPacket *takePacket() override { return av_packet_alloc(); }
    FrameLog log;
    std::vector<int32_t> durations;
};

Cloud::PassOutcome passOver(const std::string &path, CollectingSink &sink, int32_t startSeconds = 0) {
    AVFormatContext *input = nullptr;
    // A file that cannot be opened shares the result NoStreamInfo, which no test here expects.
    // FFmpeg leaves no context behind in that case, so there is nothing to close.
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return Cloud::PassOutcome::NoStreamInfo;
    Cloud::PassOptions options;
    // Starting on a full minute lets the tests read the seconds of a frame's date as its offset
    // into the file.
    options.date = "2023-05-01T10:00:00";
    options.startSeconds = startSeconds;
    const auto outcome = Cloud::runPass(input, options, sink);
    avformat_close_input(&input);
    return outcome;
}

TEST(CloudMedia, PassHandsOnEveryPacketAndTheAudioAsAlaw) {
    TempDir dir;
    const std::string file = dir / "rec.mp4";
    makeRecording(file, 3, true, 16000, 2);
    CollectingSink sink;
    ASSERT_EQ(passOver(file, sink), Cloud::PassOutcome::Played);

    const auto probed = probeVideoPackets(file);
    const auto video = sink.log.video();
    // Must stop the test on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(video.size(), probed.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].number, i);
        // Type 1 marks a key frame and 3 any other video frame.
        EXPECT_EQ(video[i].type, probed[i].key ? 1 : 3) << i;
        EXPECT_EQ(video[i].codec, AV_CODEC_ID_H264);
        EXPECT_EQ(video[i].width, 320);
        EXPECT_EQ(video[i].height, 240);
        EXPECT_GT(video[i].extraSize, 0u);
        // Dated by the packet's own time, whole seconds.
        const int second = static_cast<int>(probed[i].time + 1e-9);
        // The single digit after the 0 works only for recordings under ten seconds. The tiny
        // amount added before the cut keeps a time such as 0.9999999999 in second 1.
        EXPECT_EQ(clock(video[i].date), "2023-05-01T10:00:0" + std::to_string(second)) << i;
    }
    // 40 ms is one frame at 25 frames per second.
    for (int32_t d : sink.durations)
        EXPECT_EQ(d, 40);

    // Audio: 8 zero bytes, then the A-law ffmpeg and audioop make of the same track,
    // dated in the audio stream's own time base.
    const auto frames = sink.log.all();
    size_t audioRecords = 0;
    for (const auto &f : frames) {
        if (!f.audio)
            continue;
        ++audioRecords;
        EXPECT_TRUE(f.headerZero);
        EXPECT_EQ(f.size, f.alaw.size() + 8);
        EXPECT_EQ(f.type, 0);
        EXPECT_EQ(f.codec, 0);
        // Three seconds of sound can only be dated in seconds 0 to 2; ticks converted with the
        // wrong time base would run past that.
        EXPECT_LE(f.date.second, 2);
    }
    EXPECT_GT(audioRecords, 40u);
    const std::vector<uint8_t> ours = sink.log.audio();
    const std::vector<uint8_t> expected = expectedAlaw(dir, file);
    ASSERT_GT(expected.size(), 20000u);
    // The same resampler, so the same bytes; its tail is not flushed at the end of a file.
    EXPECT_GE(ours.size() + 64, expected.size());
    // Stops the test before the comparison below, which walks the length of our bytes and would
    // otherwise read past the end of the expected ones.
    ASSERT_LE(ours.size(), expected.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), expected.begin()));
}

TEST(CloudMedia, PassSkipsFilesWithoutVideoAndPlaysFilesWithoutAudio) {
    TempDir dir;
    const std::string silent = dir / "silent.mp4";
    makeRecording(silent, 1, false);
    CollectingSink a;
    ASSERT_EQ(passOver(silent, a), Cloud::PassOutcome::Played);
    EXPECT_EQ(a.log.videoCount(), 25u);
    EXPECT_TRUE(a.log.audio().empty());

    const std::string sound = dir / "sound.m4a";
    mediatest::makeMedia({"-f", "lavfi", "-i", "sine=sample_rate=16000", "-t", "1", "-c:a", "aac", sound});
    CollectingSink b;
    // The missing video stream is noticed before any sound is delivered, hence the empty log.
    EXPECT_EQ(passOver(sound, b), Cloud::PassOutcome::NoVideoStream);
    EXPECT_TRUE(b.log.all().empty());
}

TEST(CloudMedia, StartOffsetSeeksToTheNextKeyFrame) {
    TempDir dir;
    const std::string file = dir / "rec.mp4";
    makeRecording(file, 4, true);
    CollectingSink sink;
    ASSERT_EQ(passOver(file, sink, 2), Cloud::PassOutcome::Played);
    const auto video = sink.log.video();
    size_t expected = 0;
    for (const auto &p : probeVideoPackets(file))
        expected += p.time >= 2.0 - 1e-6 ? 1 : 0;
    // Equality needs a key frame exactly at 2 s; with a later one the pass would hand on fewer
    // packets than ffprobe counts from there.
    ASSERT_EQ(video.size(), expected);
    EXPECT_EQ(video.front().type, 1);
    // Numbers count the packets handed on, not their place in the file, while the date keeps the
    // offset of two seconds.
    EXPECT_EQ(video.front().number, 0u);
    EXPECT_EQ(clock(video.front().date), "2023-05-01T10:00:02");
}

} // namespace
