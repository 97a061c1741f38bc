/*
 * The makers write synthetic recordings with ffmpeg, and the probe and A-law helpers work out from
 * those files what a player should deliver. FrameLog is registered as the frame callback with
 * itself as user data and turns each delivery into a Frame that owns its data. A test then
 * compares the log with the reference, which comes from separate tools and not from the code under
 * test.
 */
#pragma once
// Media of the cloud player tests: recordings made by ffmpeg, judged by ffprobe, and
// the A-law a receiver must hear, from audioop.lin2alaw of ffmpeg's 8 kHz mono
// resample. Frames handed to a callback are collected with their arrival times.
#include "media_test_support.h"
#include "vsdk/api/VSDK_types.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace cloudtest {

using mediatest::TempDir;

inline std::string python() {
    // A variable that is set but empty counts as unset.
    const char *p = std::getenv("VELMORAN_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

// H.264 (a key frame a second, no B-frames) at 25 frames a second and, when audio,
// AAC at the given rate and channel count, in MP4.
inline void makeRecording(const std::string &out, double seconds, bool audio = true, int rate = 16000,
                          int channels = 2) {
    // ffmpeg applies options to the file that follows them, so the list is built in that order:
    // all inputs, then output options, then the output name.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"};
    if (audio)
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate)});
    // Placed after the inputs, -t limits the output; the generated sources would otherwise run
    // without end. std::to_string gives six decimals, so 2.5 becomes "2.500000".
    args.insert(args.end(), {"-t", std::to_string(seconds), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf",
                             "0", "-g", "25"});
    if (audio)
        args.insert(args.end(),
                    {"-c:a", "aac", "-ac", std::to_string(channels), "-ar", std::to_string(rate)});
    args.push_back(out);
    mediatest::makeMedia(args);
}

// The same as an HLS recording of one-second MPEG-TS segments, ending its list.
inline void makeHls(const std::string &dir, double seconds) {
    // A segment can start only at a key frame. With 25 frames a second, -g 25 gives one each
    // second, which lets -hls_time 1 cut there. Segments are numbered from seg0.ts and lie beside
    // the playlist.
    mediatest::makeMedia({"-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=320x240:rate=25",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=440:sample_rate=16000",
                          "-t",
                          std::to_string(seconds),
                          "-pix_fmt",
                          "yuv420p",
                          "-c:v",
                          "libx264",
                          "-bf",
                          "0",
                          "-g",
                          "25",
                          "-c:a",
                          "aac",
                          "-ac",
                          "1",
                          "-f",
                          "hls",
                          "-hls_time",
                          "1",
                          "-hls_playlist_type",
                          "vod",
                          "-hls_segment_filename",
                          dir + "/seg%d.ts",
                          dir + "/playlist.m3u8"});
}

// The presentation time is in seconds, as ffprobe prints it.
struct ProbedPacket {
    double time = 0;
    bool key = false;
};

// ffprobe's video packets of a file or playlist, in demuxing order.
inline std::vector<ProbedPacket> probeVideoPackets(const std::string &input) {
    // With p=0 the lines carry no section name, only time and flags. "1.000000,K__" is split at
    // the comma into time 1.0 and flags with a K, which marks a key frame.
    const auto r = mediatest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "packet=pts_time,flags", "-of", "csv=p=0", input});
    std::vector<ProbedPacket> out;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        // Blank lines and lines without a comma hold no packet and are skipped.
        if (line.empty() || comma == std::string::npos)
            continue;
        ProbedPacket p;
        // atof gives 0 for text that is no number, so a packet with time "N/A" is kept at time 0.
        p.time = std::atof(line.substr(0, comma).c_str());
        p.key = line.find('K', comma) != std::string::npos;
        out.push_back(p);
    }
    return out;
}

// audioop.lin2alaw of ffmpeg's own 8000 Hz mono resample of the file's audio.
inline std::vector<uint8_t> expectedAlaw(const TempDir &dir, const std::string &input) {
    const std::string pcm = dir / "expected.s16";
    const std::string alaw = dir / "expected.alaw";
    // Headerless 16-bit samples, because lin2alaw takes bare PCM and would encode a file header as
    // sound. One second is 8000 samples: 16000 bytes here and 8000 bytes of A-law.
    mediatest::makeMedia({"-i", input, "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", pcm});
    // -W ignore silences the deprecation warning that importing audioop can raise. The final
    // argument 2 in the script is the sample width in bytes.
    const auto r =
        mediatest::run({python(), "-W", "ignore", "-c",
                        "import audioop,sys; "
                        "open(sys.argv[2],'wb').write(audioop.lin2alaw(open(sys.argv[1],'rb').read(),2))",
                        pcm, alaw});
    EXPECT_TRUE(r.succeeded()) << r.errorTail;
    return mediatest::readFile(alaw);
}

struct Frame {
    bool audio = false;
    uint64_t number = 0;
    int32_t codec = 0;
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t size = 0;
    uint32_t extraSize = 0;
    // Holds 99 only until add stores the handle passed to the callback.
    uint64_t handle = 99;
    // Cleared by the first non-zero header byte. It stays true for video and for audio shorter
    // than the header, so check size as well.
    bool headerZero = true;
    std::vector<uint8_t> alaw; // audio payload after the header
    VSDK_DateTime date;
    std::chrono::steady_clock::time_point at;
};

// What a frame callback receives; safe from the players' two threads.
class FrameLog {
public:
    // Static, so that it fits a plain function pointer; userData must be the FrameLog that is to
    // receive the frames.
    static void callback(uint64_t handle, const VSDK_FrameInfo *info, void *userData) {
        static_cast<FrameLog *>(userData)->add(handle, *info);
    }
    // Copies what it needs during the call and keeps no pointer from info. The lock is taken only
    // for the final push, so the two threads do not hold each other up while reading payloads.
    // Frames are stored in the order in which they get the lock.
    void add(uint64_t handle, const VSDK_FrameInfo &info) {
        Frame f;
        f.audio = info.isAudio;
        f.number = info.frameNumber;
        f.codec = info.codecId;
        f.type = info.frameType;
        f.width = info.width;
        f.height = info.height;
        f.size = info.size;
        f.extraSize = info.extraDataSize;
        f.handle = handle;
        f.date = info.dateTime;
        f.at = std::chrono::steady_clock::now();
        // The first 8 bytes are the header and the rest is A-law: a size of 168 leaves 160 bytes.
        // A shorter frame is still logged, with an empty alaw.
        if (info.isAudio && info.size >= 8) {
            for (int i = 0; i < 8; ++i)
                f.headerZero = f.headerZero && info.data[i] == 0;
            f.alaw.assign(info.data + 8, info.data + info.size);
        } else if (!info.isAudio && info.extraData && info.extraDataSize > 0) {
            // Touch every byte the record names: the sanitizers check the lifetimes.
            volatile uint8_t sum = 0;
            // The volatile sum forces the compiler to keep these reads although the result is
            // unused.
            for (uint32_t i = 0; i < info.extraDataSize; ++i)
                sum = static_cast<uint8_t>(sum + info.extraData[i]);
            for (uint32_t i = 0; i < info.size; ++i)
                sum = static_cast<uint8_t>(sum + info.data[i]);
            (void)sum;
        }
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(std::move(f));
    }
    std::vector<Frame> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    // Filters a copy of the log, so frames that arrive meanwhile are missing from the result.
    std::vector<Frame> video() {
        std::vector<Frame> out;
        for (auto &f : all())
            if (!f.audio)
                out.push_back(f);
        return out;
    }
    size_t videoCount() { return video().size(); }
    // Joins the payloads in logged order without headers, the same form that expectedAlaw returns.
    std::vector<uint8_t> audio() {
        std::vector<uint8_t> out;
        for (auto &f : all())
            if (f.audio)
                out.insert(out.end(), f.alaw.begin(), f.alaw.end());
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        frames.clear();
    }

private:
    std::mutex mutex;
    std::vector<Frame> frames;
};

inline std::string clock(const VSDK_DateTime &d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    return text;
}

} // namespace cloudtest
