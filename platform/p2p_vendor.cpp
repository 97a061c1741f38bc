/*
 * Wraps the dynamic loader so that an empty path or a null handle is never passed to it.
 */
#include "platform/p2p_vendor.h"

#include <dlfcn.h>

namespace platform {

void *loadVendorLibrary(const std::string &path) {
    if (path.empty())
        return nullptr;
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *vendorSymbol(void *library, const char *name) {
    if (!library || !name)
        return nullptr;
    return ::dlsym(library, name);
}

void unloadVendorLibrary(void *library) {
    if (library)
        ::dlclose(library);
}

} // namespace platform
