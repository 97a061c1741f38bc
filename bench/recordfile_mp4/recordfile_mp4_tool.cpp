// write <clip.h264> <tone.alaw> <fps> <out.mp4>: cut the clip into frames, interleave
// 40 ms A-law blocks and write them as an MP4 record file.
// read <file.mp4>: read every frame back.
// Both print the wall time and the memory the sample tables hold; run_side_by_side.sh
// times ffmpeg -c copy and ffprobe -show_packets on the same input beside them.
#include "mp4_record_file.h"
#include "test_media.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Steady clock, so a change of the system time during a run cannot skew the result.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

// A mode runs only when both its word and its exact argument count match; anything else reaches
// the usage text and returns 2. A failed Open returns 1.
int main(int argc, char **argv) {
    if (argc == 6 && std::strcmp(argv[1], "write") == 0) {
        const auto start = std::chrono::steady_clock::now();
        const uint32_t fps = uint32_t(std::atoi(argv[4]));
        // The ull suffix keeps the start time, in microseconds, in 64-bit arithmetic.
        auto video =
            rftest::cutAnnexB(rftest::readFile(argv[2]), false, 1700000000ull * 1000000, fps, 640, 480);
        const auto alaw = rftest::readFile(argv[3]);
        const double cut = seconds(start);
        // A second clock leaves file loading and frame cutting out of the write time, while Open
        // and Close stay in it.
        const auto writeStart = std::chrono::steady_clock::now();
        CZVMP4RecordFile w;
        if (w.Open(argv[5], 0, nullptr, false, nullptr, false) != 0)
            return 1;
        size_t at = 0, audioFrames = 0;
        for (auto &v : video) {
            uint32_t size = uint32_t(v.bytes.size());
            w.WriteFrame(v.bytes.data(), size, nullptr);
            // One byte per A-law sample at 8 kHz: 25 fps gives 320 bytes, or 40 ms. The division
            // truncates, so 30 fps gives 266.
            const size_t block = 8000 / fps;
            // Only whole blocks are written, each stamped with its video frame's time; once the
            // audio runs short, video continues alone.
            if (at + block <= alaw.size()) {
                std::vector<uint8_t> pcm(alaw.begin() + long(at), alaw.begin() + long(at + block));
                auto a = rftest::makeAudioFrame(1, v.head().timeUs, pcm, uint32_t(block));
                size = uint32_t(a.bytes.size());
                w.WriteFrame(a.bytes.data(), size, nullptr);
                at += block;
                ++audioFrames;
            }
        }
        w.Close();
        const double t = seconds(writeStart);
        const size_t samples = video.size() + audioFrames;
        // The table size is computed from the sample count, not measured.
        const double perSample = sizeof(recordfile::SampleRecord) + 48;
        // For example, 9000 frames at 25 fps last 360 s, or 0.1 hours.
        const double hours = double(video.size()) / fps / 3600;
        std::printf("input cut into frames %.3f s; ", cut);
        std::printf(
            "write %.3f s, %zu video + %zu audio samples, tables %.1f KiB (%.2f MiB per hour of video)\n", t,
            video.size(), audioFrames, samples * perSample / 1024, samples * perSample / hours / 1048576);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        const auto start = std::chrono::steady_clock::now();
        CZVMP4RecordFile r;
        if (r.Open(argv[2], 1, nullptr, false, nullptr, false) != 0)
            return 1;
        std::vector<uint8_t> buf(recordfile::kMaxFrameSize);
        size_t frames = 0, bytes = 0;
        for (;;) {
            // Reset for each call: it goes in as the buffer's capacity and is then added up as the
            // frame's length.
            uint32_t size = uint32_t(buf.size());
            // Any nonzero result ends the loop, and the totals so far are printed.
            if (r.ReadFrame(buf.data(), size) != 0)
                break;
            ++frames;
            bytes += size;
        }
        const double t = seconds(start);
        const double perSample = sizeof(recordfile::IndexEntry) + 48;
        std::printf("read %.3f s, %zu frames, %zu bytes, tables %.1f KiB\n", t, frames, bytes,
                    frames * perSample / 1024);
        return 0;
    }
    std::fprintf(stderr, "usage: %s write clip.h264 tone.alaw fps out.mp4 | read file.mp4\n", argv[0]);
    return 2;
}
