#pragma once
// One in-memory file for a whole fuzz run, reached by path as the record readers want
// it: no file is made, written to disk or removed per input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzfile {

inline int descriptor() {
    static const int fd = memfd_create("recordfile-fuzz", MFD_CLOEXEC);
    return fd;
}

// The path of the file, now holding exactly these bytes; empty when that failed.
inline const std::string &fill(const uint8_t *data, size_t size) {
    static const std::string path = "/proc/self/fd/" + std::to_string(descriptor());
    static const std::string none;
    const int fd = descriptor();
    if (fd < 0 || ftruncate(fd, 0) != 0) return none;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return none;
        done += size_t(n);
    }
    return path;
}

} // namespace fuzzfile
