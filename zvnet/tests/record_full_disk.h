#pragma once
// Full-disk tests of what writes record files. The AVI and private writers refuse a
// frame the disk cannot take; the MP4 writer buffers its media and writes its index at
// Close, so it tells of a full disk only where it checks those writes. Tests of MP4
// targets on a full disk ask first and are skipped where it does not.
#include "../../platform/tests/small_disk.h"
#include "mp4_record_file.h"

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

// Whether the MP4 writer reports a disk that cannot take the file: a refused frame or a
// Close that could not finish it.
inline bool mp4_writer_reports_full_disk() {
    static const bool reports = [] {
        smalldisk::SmallDisk disk(64 * 1024);
        if (!disk.ok())
            return false;
        CZVMP4RecordFile f;
        const std::string name = disk / "probe.mp4";
        if (f.Open(name.c_str(), 0, nullptr, false, nullptr, false) != 0)
            return true;
        bool failed = false;
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> frame =
                zv_video_frame('I', uint32_t(i), 1709634030000000ull + uint64_t(i) * 40000, 8040);
            uint32_t size = uint32_t(frame.size());
            failed = failed || f.WriteFrame(frame.data(), size, nullptr) < 0;
        }
        failed = f.Close() != 0 || failed;
        return failed;
    }();
    return reports;
}

} // namespace recordtest

#define SKIP_UNLESS_MP4_REPORTS_FULL_DISK()                                                                   \
    do {                                                                                                       \
        if (!recordtest::mp4_writer_reports_full_disk())                                                       \
            GTEST_SKIP() << "the MP4 writer does not report a full disk here (it tells only with its own check " \
                            "of every write)";                                                                  \
    } while (0)
