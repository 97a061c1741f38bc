/*
 * Wraps dlopen, dlsym and dlclose in an object that owns one handle, so the library is closed when
 * its last shared_ptr goes.
 */
#include "core/runtime_library.h"

#include "platform/module_path.h"

#include <dlfcn.h>

namespace zvplay {

std::shared_ptr<RuntimeLibrary> RuntimeLibrary::load(const std::string &path) {
    // Local binding: two libraries loaded here never see each other's symbols.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return nullptr;
    return std::shared_ptr<RuntimeLibrary>(new RuntimeLibrary(h, path));
}

RuntimeLibrary::~RuntimeLibrary() {
    dlclose(handle_);
}

void *RuntimeLibrary::symbol(const char *name) const {
    return dlsym(handle_, name);
}

std::shared_ptr<RuntimeLibrary> loadFromLibraryDir(const char *dir, const std::string &name, bool systemToo) {
    // A given dir is the only place tried: a miss there does not fall back to the program's folder
    // or the system, even with systemToo set.
    if (dir)
        return RuntimeLibrary::load(std::string(dir) + "/" + name);
    const std::string exe = platform::executableDirectory();
    if (!exe.empty())
        if (auto lib = RuntimeLibrary::load(exe + "/" + name))
            return lib;
    return systemToo ? RuntimeLibrary::load(name) : nullptr;
}

} // namespace zvplay
