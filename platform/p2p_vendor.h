#pragma once
// Run-time loading of the P2P vendor agent libraries (LoadLibraryEx with the altered
// search path, GetProcAddress, FreeLibrary): dlopen of a full path, whose own folder
// the library finds its dependencies in through its run path.
#include <string>

namespace platform {

// Null when the library cannot be loaded.
void *loadVendorLibrary(const std::string &path);
// Null when the library does not export the name (or the handle is null).
void *vendorSymbol(void *library, const char *name);
void unloadVendorLibrary(void *library);

} // namespace platform
