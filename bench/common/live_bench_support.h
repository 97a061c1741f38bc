#pragma once
// What the live-road benchmarks of the family backends share: the access units of a
// 1080p H.264 clip that ffmpeg makes at start-up, held in memory; a client frame
// callback that reads every byte once; and the allocation counter of alloc_counter.h.
// Include it in the one source of a benchmark program (it defines malloc).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/common/alloc_counter.h"
#include "vsdk/api/VSDK_types.h"

namespace livebench {

using benchtools::g_allocations;

struct Clip {
    std::vector<std::string> units; // access units, Annex-B
    std::vector<bool> keys;         // a key frame
    bool ok = false;

    Clip() {
        char pattern[] = "/tmp/live_bench_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        if (!dir)
            return;
        const std::string path = std::string(dir) + "/clip.h264";
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 50 "
            "-pix_fmt yuv420p -g 25 -c:v libx264 -preset ultrafast -bf 0 "
            "-x264-params aud=1 -f h264 " +
            path;
        if (std::system(command.c_str()) != 0)
            return;
        std::ifstream in(path, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        ::rmdir(dir);
        const std::string aud("\x00\x00\x00\x01\x09", 5);
        size_t at = data.find(aud);
        while (at != std::string::npos) {
            const size_t next = data.find(aud, at + 1);
            units.push_back(data.substr(at, next == std::string::npos ? std::string::npos : next - at));
            const bool key = units.back().find(std::string("\x00\x00\x00\x01\x65", 5)) != std::string::npos;
            keys.push_back(key);
            at = next;
        }
        ok = !units.empty();
    }
};

inline Clip &clip() {
    static Clip c;
    return c;
}

// The direct road's time per frame, measured first, for the backend road's ratio.
inline double g_direct_ns = 0;

inline double nsPerIteration(std::chrono::steady_clock::time_point since, int64_t iterations) {
    return iterations
               ? std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count() /
                     double(iterations)
               : 0;
}

// Reads every byte once, as a client that copies the frame would.
inline void onFrame(uint64_t, const VSDK_FrameInfo *frame, void *user) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < frame->size; ++i)
        sum += frame->data[i];
    *static_cast<uint64_t *>(user) += sum;
}

} // namespace livebench
