#pragma once
// A small disk for tests of full-disk handling: a tmpfs of a few hundred KB of the test's
// own, mounted in a mount namespace private to the test process, so nothing outside sees
// it and it goes with the process. The namespace is made while the program loads (a
// process that already runs threads cannot leave its mount namespace alone); it needs
// root, so elsewhere a test asks ok() and skips with why().
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace smalldisk {

struct PrivateMounts {
    PrivateMounts() {
        if (::geteuid() != 0) {
            why = "a small disk needs root (a private mount namespace and a tmpfs)";
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        ok = true;
    }
    bool ok = false;
    std::string why;
};

inline PrivateMounts &privateMounts() {
    static PrivateMounts mounts;
    return mounts;
}
// Made at load, before the test's threads.
inline const bool kMountsMadeAtLoad = privateMounts().ok;

class SmallDisk {
public:
    // A tmpfs of `bytes` (rounded up to whole KiB by the kernel's pages).
    explicit SmallDisk(size_t bytes) {
        PrivateMounts &m = privateMounts();
        if (!m.ok) {
            why_ = m.why;
            return;
        }
        char dir[] = "/tmp/small_disk_XXXXXX";
        if (!::mkdtemp(dir)) {
            why_ = std::string("no folder for the small disk: ") + std::strerror(errno);
            return;
        }
        path_ = dir;
        const std::string options = "size=" + std::to_string((bytes + 1023) / 1024) + "k,mode=0777";
        if (::mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("no tmpfs: ") + std::strerror(errno);
            ::rmdir(dir);
            path_.clear();
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty())
            ::rmdir(path_.c_str());
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return mounted_; }
    const std::string &why() const { return why_; }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    // Takes all but about `leave` bytes with a file of its own (named "filler"); with 0
    // the disk takes not one byte more.
    void fill(size_t leave = 0) const {
        std::FILE *f = std::fopen((path_ + "/filler").c_str(), "wb");
        if (!f)
            return;
        std::vector<char> block(4096, 0);
        while (free() > leave + block.size())
            if (std::fwrite(block.data(), 1, block.size(), f) != block.size() || std::fflush(f) != 0)
                break;
        // The last page byte by byte, until the disk refuses one (a page at most).
        for (size_t n = 0; leave == 0 && n <= block.size(); ++n)
            if (std::fwrite(block.data(), 1, 1, f) != 1 || std::fflush(f) != 0)
                break;
        std::fclose(f);
    }
    size_t free() const {
        struct statvfs s {};
        if (::statvfs(path_.c_str(), &s) != 0)
            return 0;
        return size_t(s.f_bavail) * size_t(s.f_frsize);
    }

    // The names in the disk's folder, the filler left out.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR *d = ::opendir(path_.c_str());
        if (!d)
            return out;
        while (dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n != "filler")
                out.push_back(n);
        }
        ::closedir(d);
        return out;
    }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace smalldisk
