/*
 * Picks the folder for temporary files and returns it with a trailing separator, or throws. A
 * TMPDIR that is set and not empty decides alone: if it names no folder the call fails and does
 * not fall back to the per-user one.
 */
#include "platform/temp_path.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void fail(const std::string &path, std::error_code ec) {
    throw std::filesystem::filesystem_error("temp_directory_path", path, ec);
}

bool isFolder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string tempDirectoryPath() {
    const char *env = std::getenv("TMPDIR");
    if (env && *env) {
        std::string path(env);
        if (!isFolder(path))
            fail(path, std::make_error_code(std::errc::not_a_directory));
        if (path.back() != pathSeparator)
            path += pathSeparator;
        return path;
    }
    const std::string path = "/tmp/velmoran-" + std::to_string(::getuid());
    // A folder left by an earlier run is fine here; the checks below decide whether it may be
    // used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        fail(path, std::error_code(errno, std::generic_category()));
    struct stat st {};
    // lstat: a symbolic link planted under our name is refused, not followed.
    if (::lstat(path.c_str(), &st) != 0)
        fail(path, std::error_code(errno, std::generic_category()));
    // 077 selects the group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        fail(path, std::make_error_code(std::errc::permission_denied));
    return path + pathSeparator;
}

} // namespace platform
