// The benchmarks' allocation counter counts each way the process can allocate once,
// FFmpeg's aligned allocator and C++'s aligned new among them, and the bare decode the
// decode benchmarks are measured against paces every stream it is given.
#include "bench/common/alloc_counter.h"
#include "bench/common/bare_decode.h"
#include "bench/common/process_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// Kept where the compiler cannot prove the memory unused.
void *volatile kept = nullptr;

struct alignas(64) Aligned {
    char bytes[64];
};

struct Way {
    const char *name;
    std::function<void()> allocate_and_free;
};

TEST(AllocationCounter, CountsEveryWayOnce) {
#ifdef VELMORAN_BENCH_NO_MALLOC_HOOK
    GTEST_SKIP() << "a sanitizer keeps its own allocator";
#endif
    const std::vector<Way> ways = {
        {"malloc",
         [] {
             kept = std::malloc(100);
             std::free(kept);
         }},
        {"calloc",
         [] {
             kept = std::calloc(10, 10);
             std::free(kept);
         }},
        {"realloc",
         [] {
             kept = std::realloc(nullptr, 100);
             std::free(kept);
         }},
        {"posix_memalign",
         [] {
             void *p = nullptr;
             if (posix_memalign(&p, 64, 100) == 0)
                 kept = p;
             std::free(p);
         }},
        {"aligned_alloc",
         [] {
             kept = aligned_alloc(64, 128);
             std::free(kept);
         }},
        {"memalign",
         [] {
             kept = memalign(64, 100);
             std::free(kept);
         }},
        {"valloc",
         [] {
             kept = valloc(100);
             std::free(kept);
         }},
        {"operator new",
         [] {
             auto *p = new int[25];
             kept = p;
             delete[] p;
         }},
        {"aligned operator new",
         [] {
             auto *p = new Aligned;
             kept = p;
             delete p;
         }},
        {"av_malloc",
         [] {
             kept = av_malloc(100);
             av_free(kept);
         }},
    };
    for (const Way &way : ways) {
        const long long before = benchtools::allocations();
        way.allocate_and_free();
        EXPECT_EQ(benchtools::allocations() - before, 1) << way.name;
    }
}

TEST(BareDecode, PacesEveryStreamAndCountsItsPictures) {
    // An x264 clip with its defaults (B-frames): pictures come out behind their packets.
    const std::string dir =
        std::filesystem::temp_directory_path() / ("bare_decode_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string clip = dir + "/clip.h264";
    ASSERT_GE(benchtools::programCpuSeconds({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "testsrc2=size=320x240:rate=25", "-frames:v", "50", "-c:v",
                                             "libx264", "-x264-params", "aud=1", "-f", "h264", clip}),
              0);
    std::ifstream in(clip, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    std::vector<std::string> units;
    const std::string aud("\x00\x00\x00\x01\x09", 5);
    for (size_t at = data.find(aud); at != std::string::npos;) {
        const size_t next = data.find(aud, at + 1);
        units.push_back(data.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    ASSERT_EQ(units.size(), 50u);

    // Three streams at 25 a second for a second: about 25 pictures each, not as many as
    // the decoders could make, and each stream's own.
    const auto paced = benchtools::bareDecode(units, 27 /* AV_CODEC_ID_H264 */, 3, 25, 1.0);
    EXPECT_GE(paced.pictures, 3 * 18);
    EXPECT_LE(paced.pictures, 3 * 26);
    EXPECT_GT(paced.cpu_seconds, 0);
    EXPECT_GT(paced.usPerPicture(), 0);
    // Unpaced, the clip loops: more pictures than it has in the same second.
    const auto unpaced = benchtools::bareDecode(units, 27, 1, 0, 1.0);
    EXPECT_GT(unpaced.pictures, 50);
}

} // namespace
