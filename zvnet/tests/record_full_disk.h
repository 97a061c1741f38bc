#pragma once
// Full-disk tests of what writes record files: every writer refuses the frame the disk
// cannot take, and a Close that could not finish its file fails.
#include "../../platform/tests/small_disk.h"

#include <cstring>
#include <vector>

namespace recordtest {

// An H.264 video frame of `length` bytes in all (ZVFrameHead and payload), `kind` 'I'
// or 'P', stamped time_us.
inline std::vector<uint8_t> zv_video_frame(char kind, uint32_t number, uint64_t time_us, size_t length) {
    std::vector<uint8_t> f(length, 0);
    std::memcpy(f.data(), "ZVFm", 4);
    f[4] = uint8_t(kind);
    f[5] = 1; // H.264
    recordfile::wr32(f.data() + 8, number);
    recordfile::wr32(f.data() + 12, uint32_t(length - 40));
    for (int i = 0; i < 8; ++i)
        f[16 + i] = f[24 + i] = uint8_t(time_us >> (8 * i));
    recordfile::wr16(f.data() + 32, 640);
    recordfile::wr16(f.data() + 34, 480);
    f[36] = 25;
    static const uint8_t nal[] = {0, 0, 0, 1, 0x65};
    std::memcpy(f.data() + 40, nal, sizeof nal);
    return f;
}

} // namespace recordtest
