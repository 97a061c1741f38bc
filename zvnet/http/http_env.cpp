/*
 * Runs one I/O context on a single owned thread and writes filtered log lines to the debug output.
 * A function-local runner holds context, work guard and thread; its mutex serialises start, stop
 * and the running query, so repeated starts or stops do nothing.
 */
#include "http/http_env.h"

#include "platform/debug_output.h"

#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace zv {
namespace {

struct io_runner {
    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    std::thread thread; // owned here: joined by http_io_stop and at exit
    std::mutex mutex;

    ~io_runner() { stop(); }
    void start() {
        std::lock_guard<std::mutex> lock(mutex);
        if (thread.joinable())
            return;
        // After run() has returned for lack of work the context stays stopped; without restart() a
        // second start's run() would return at once.
        io.restart();
        guard.emplace(io.get_executor());
        thread = std::thread([this] { io.run(); });
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!thread.joinable() || thread.get_id() == std::this_thread::get_id())
            return;
        // Dropping the guard doesn't cancel anything: run() returns once outstanding work is
        // finished, and join() waits for that.
        guard.reset();
        thread.join();
    }
};

io_runner &runner() {
    static io_runner r;
    return r;
}

} // namespace

boost::asio::io_context &http_io_context() { return runner().io; }
void http_io_start() { runner().start(); }
void http_io_stop() { runner().stop(); }
bool http_io_running() {
    auto &r = runner();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.thread.joinable();
}

bool http_log_enabled(int) {
    static const bool on = std::getenv("ZVNET_HTTP_LOG") != nullptr;
    return on;
}

void http_log(int level, int category, const char *fmt, ...) {
    if (!http_log_enabled(category))
        return;
    char line[512];
    int n = std::snprintf(line, sizeof line, "[%s] [http cli] ", level == kLogErr ? "err " : "info");
    va_list ap;
    va_start(ap, fmt);
    int m = std::vsnprintf(line + n, sizeof line - n, fmt, ap);
    va_end(ap);
    // The prefix takes 18 characters, so a message of 492 is written and one of 493 dropped.
    if (m < 0 || n + m >= static_cast<int>(sizeof line) - 1)
        return; // too long: dropped like the library's other lines
    platform::debugOutput(line);
}

} // namespace zv
