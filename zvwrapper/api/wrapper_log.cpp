#include "api/wrapper_log.h"

#include "api/callback_scope.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace zvwrapper {
namespace {

// The prefix is 22 characters; with the NUL this leaves 233 for the message.
constexpr size_t kLineSize = 256;
constexpr size_t kPathLimit = 255;

std::mutex &log_lock() {
    static std::mutex m;
    return m;
}
// Read without the lock as the cheap "is anyone listening" test; set under it.
std::atomic<wrapper_log_callback> g_callback{nullptr};
std::atomic<FILE *> g_file{nullptr};
// Set while this thread runs the log callback, with the log lock held.
thread_local bool t_in_log_callback = false;

// The log lock, unless this thread holds it already: an export called from inside the log
// callback would otherwise wait for itself.
std::unique_lock<std::mutex> take_log_lock() {
    if (t_in_log_callback)
        return std::unique_lock<std::mutex>();
    return std::unique_lock<std::mutex>(log_lock());
}

void strip_blanks(std::string &s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\r' && c != '\n')
            out += c;
    s.swap(out);
}

} // namespace

void wrapper_log(const char *format, ...) {
    if (!g_callback.load(std::memory_order_acquire) && !g_file.load(std::memory_order_acquire))
        return;
    char line[kLineSize] = {};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    const int prefix = std::snprintf(line, sizeof line, "[%04d-%02d-%02d %02d:%02d:%02d] ", t.tm_year + 1900,
                                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (prefix <= 0 || size_t(prefix) >= sizeof line)
        return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line + prefix, sizeof line - size_t(prefix), format, ap);
    va_end(ap);
    if (n < 0 || size_t(n) >= sizeof line - size_t(prefix))
        return; // does not fit: the whole line is lost
    const size_t length = size_t(prefix) + size_t(n);
    const std::unique_lock<std::mutex> lock = take_log_lock();
    // A line of an export called from inside the log callback goes to the file only.
    if (auto cb = g_callback.load(std::memory_order_relaxed); cb && !t_in_log_callback) {
        const caller_callback_scope in;
        t_in_log_callback = true;
        cb(line, nullptr);
        t_in_log_callback = false;
    }
    if (FILE *f = g_file.load(std::memory_order_relaxed)) {
        std::fwrite(line, 1, length, f);
        std::fflush(f);
    }
}

void set_log_callback(wrapper_log_callback callback) {
    const std::unique_lock<std::mutex> lock = take_log_lock();
    g_callback.store(callback, std::memory_order_release);
}

std::string host_program_folder() {
    char path[PATH_MAX + 1] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0)
        return std::string();
    std::string p(path, size_t(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string wrapper_log_path_from_ini(const std::string &ini_path) {
    std::ifstream in(ini_path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t key = line.find("log_path");
        if (key == std::string::npos)
            continue;
        // The first line naming log_path ends the search, whatever it holds.
        const size_t eq = line.find('=', key);
        if (eq == std::string::npos)
            return std::string();
        std::string value = line.substr(eq + 1);
        strip_blanks(value);
        if (value.empty())
            return std::string();
        size_t cut = value.rfind('\\');
        if (cut == std::string::npos)
            cut = value.rfind('/');
        if (cut == std::string::npos)
            return std::string();
        std::string path = value.substr(0, cut) + "/ZVWrapper.txt";
        // A path that does not fit the 256-byte buffer is not cut short into another file.
        return path.size() > kPathLimit ? std::string() : path;
    }
    return std::string();
}

void open_wrapper_log_file() {
    const std::string folder = host_program_folder();
    if (folder.empty())
        return;
    const std::string path = wrapper_log_path_from_ini(folder + "/ZVNet.ini");
    if (path.empty())
        return;
    FILE *f = std::fopen(path.c_str(), "a");
    if (!f)
        return; // silent, as the callback still gets every line
    const std::unique_lock<std::mutex> lock = take_log_lock();
    if (FILE *old = g_file.exchange(f))
        std::fclose(old);
}

void close_wrapper_log_file() {
    const std::unique_lock<std::mutex> lock = take_log_lock();
    if (FILE *f = g_file.exchange(nullptr))
        std::fclose(f);
}

} // namespace zvwrapper
