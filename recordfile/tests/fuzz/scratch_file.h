#pragma once
// One in-memory file for a whole fuzz run, reached by path as the record readers want
// it: no file is made, written to disk or removed per input.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return none;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return none;
        done += size_t(n);
    }
    return path;
}

// A folder of this run under /tmp; its files go with it at exit. Empty when none could be
// made.
inline const std::string &folder() {
    static std::string dir;
    static const bool made = [] {
        char name[] = "/tmp/recordfile-fuzz-XXXXXX";
        if (!mkdtemp(name))
            return false;
        dir = name;
        std::atexit([] {
            if (DIR *d = opendir(dir.c_str())) {
                while (const dirent *e = readdir(d))
                    if (e->d_name[0] != '.')
                        unlink((dir + "/" + e->d_name).c_str());
                closedir(d);
            }
            rmdir(dir.c_str());
        });
        return true;
    }();
    (void)made;
    return dir;
}

// A real file holding exactly these bytes.
inline bool writeWhole(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace fuzzfile
