#include "platform/private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void setError(std::string *error, const std::string &text) {
    if (error)
        *error = text + ": " + std::strerror(errno);
}

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives the unnamed file open as fd a fresh name of its own in folder (".private-"
// and six random characters), through its /proc link.
bool linkBeside(int fd, const std::string &folder, std::string &name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string source = "/proc/self/fd/" + std::to_string(fd);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.private-";
        for (int i = 0; i < 6; ++i)
            name += letters[random() % (sizeof letters - 1)];
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return false;
}

// The file written and named beside path: temp holds its name. False with errno and the
// message when it is not; nothing of it is left then.
bool writeBeside(const std::string &path, const std::string &folder, const std::string &bytes, bool unnamed,
                 std::string &temp, std::string *error) {
    int fd = -1;
    if (unnamed) {
        // Unnamed while it is written: a write cut short (a crash, a kill) leaves nothing.
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    } else {
        // mkstemp's file is 0600 before a byte is in it.
        temp = folder + "/.private-XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            temp.clear();
    }
    if (fd < 0) {
        setError(error, "cannot create a file beside " + path);
        return false;
    }
    bool ok = writeAll(fd, bytes);
    if (!ok)
        setError(error, "cannot write " + path);
    if (ok && ::fsync(fd) != 0) {
        setError(error, "cannot flush " + path);
        ok = false;
    }
    // Named only once whole and on disk.
    if (ok && unnamed && !linkBeside(fd, folder, temp)) {
        setError(error, "cannot name the file written for " + path);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        setError(error, "cannot write " + path);
        ok = false;
    }
    if (!ok && !temp.empty()) {
        const int saved = errno;
        ::unlink(temp.c_str());
        temp.clear();
        errno = saved;
    }
    return ok;
}

} // namespace

bool writePrivateFile(const std::string &path, const std::string &bytes, std::string *error, bool replace) {
    const std::string folder = folderOf(path);
    std::string temp;
    // A file system without unnamed files (or no /proc to name one by) takes a named one.
    if (!writeBeside(path, folder, bytes, true, temp, error) &&
        (errno == ENOSPC || errno == EDQUOT || errno == EIO ||
         !writeBeside(path, folder, bytes, false, temp, error)))
        return false;
    if (replace ? std::rename(temp.c_str(), path.c_str()) != 0 : !renameNoReplace(temp, path)) {
        setError(error, replace ? "cannot replace " + path : "cannot create " + path);
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // The rename itself survives a crash only once the folder is on disk too.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool renameNoReplace(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails as well when to exists.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace platform
