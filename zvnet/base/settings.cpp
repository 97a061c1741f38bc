/*
 * Keeps the one process-wide settings record and fills its log folder, where the first non-empty
 * folder wins.
 */
#include "base/settings.h"

#include <cstring>

namespace zvnet {

ZVNetSettings &GetSdkSettings() {
    static ZVNetSettings settings;
    return settings;
}

void set_log_folder_once(const char *folder, size_t max_chars, char separator) {
    ZVNetSettings &s = GetSdkSettings();
    if (!folder || s.log_folder[0] != '\0')
        return;
    size_t n = strnlen(folder, max_chars);
    if (n == 0)
        return; // an empty folder would name the file-system root
    // Leaves room for the separator and the terminator: at most 254 characters, then bytes 254 and
    // 255.
    if (n > sizeof s.log_folder - 2)
        n = sizeof s.log_folder - 2;
    std::memcpy(s.log_folder, folder, n);
    s.log_folder[n] = separator;
    s.log_folder[n + 1] = '\0';
}

} // namespace zvnet
