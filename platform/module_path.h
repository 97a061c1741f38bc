#pragma once
// Folders that run-time loaded libraries are looked for in: the running program's own
// folder, and the folder of the shared object that contains a given address.
#include <string>

namespace platform {

// Without the trailing separator; empty when it cannot be found.
std::string executableDirectory();
std::string moduleDirectoryOf(const void *address);

} // namespace platform
