/*
 * Finds a folder by asking the system for a full path, of the running program or of the module
 * that holds an address, and cutting it at the last slash.
 */
#include "platform/module_path.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {
namespace {
std::string folderOf(const std::string &path) {
    const auto slash = path.rfind('/');
    // "/opt/app/lib.so" gives "/opt/app"; a path without a slash gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
} // namespace

std::string executableDirectory() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminator, so its byte count sets the length.
    return folderOf(std::string(buf, size_t(n)));
}

std::string moduleDirectoryOf(const void *address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return {};
    std::string name = info.dli_fname;
    if (name.find('/') == std::string::npos)
        return executableDirectory(); // the main program is given by bare name
    char resolved[4096];
    if (::realpath(name.c_str(), resolved))
        name = resolved;
    return folderOf(name);
}

} // namespace platform
