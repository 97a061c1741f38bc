#include "platform/private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

bool writePrivateFile(const std::string &path, const std::string &bytes, std::string *error, bool replace) {
    // mkstemp makes the file 0600 before a byte is in it.
    std::string temp = folderOf(path) + "/.private-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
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
    if (::close(fd) != 0 && ok) {
        setError(error, "cannot write " + path);
        ok = false;
    }
    if (ok && (replace ? std::rename(temp.c_str(), path.c_str()) != 0 : !renameNoReplace(temp, path))) {
        setError(error, replace ? "cannot replace " + path : "cannot create " + path);
        ok = false;
    }
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // The rename itself survives a crash only once the folder is on disk too.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
