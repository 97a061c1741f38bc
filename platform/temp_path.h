#pragma once
// Stand-in for the per-user temporary folder of the original platform
// (GetTempPath): $TMPDIR when it is set, otherwise a folder of this user's own
// under the system temporary folder, created with owner-only rights, so no other
// user can plant files or links in it.
#include <string>

namespace platform {

// The folder, ending with the path separator. Throws std::filesystem::filesystem_error
// with the text "temp_directory_path" when no usable folder exists (missing, not a
// folder, or, for the per-user folder, owned by someone else or open to others).
std::string tempDirectoryPath();

// The separator between path components on this platform.
constexpr char pathSeparator = '/';

} // namespace platform
