/*
 * Keeps one append-mode file handle for the process behind a mutex; while it is open a second open
 * is refused, and closing with none open does nothing.
 */
#include "core/log_file.h"

#include <cstdio>
#include <mutex>

namespace zvplay {
namespace {
std::mutex mutex; // guards file
std::FILE *file = nullptr;
} // namespace

bool OpenLogFile(const char *path) {
    std::lock_guard<std::mutex> lock(mutex);
    if (file || !path || !*path)
        return false;
    file = std::fopen(path, "a");
    return file != nullptr;
}

void CloseLogFile() {
    std::lock_guard<std::mutex> lock(mutex);
    if (file)
        std::fclose(file);
    file = nullptr;
}

bool LogFileOpen() {
    std::lock_guard<std::mutex> lock(mutex);
    return file != nullptr;
}

} // namespace zvplay
