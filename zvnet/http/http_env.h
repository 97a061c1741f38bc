#pragma once
// What the HTTP client, the TLS streams and the probes need of the library frame:
// the I/O context all asynchronous work runs on, and the categorised log writer.
#include <boost/asio/io_context.hpp>

namespace zv {

// The first I/O context of the library's pool; every client and probe runs there.
boost::asio::io_context &http_io_context();

// Starts / stops the thread that runs http_io_context(); idempotent.
void http_io_start();
void http_io_stop();
// True while that thread runs; work handed over otherwise would never complete.
bool http_io_running();

// Log category of the HTTP clients and probes ("http cli").
constexpr int kLogHttpCli = 11;
constexpr int kLogInfo = 1;
constexpr int kLogErr = 3;

// True when lines of the category are written; callers skip formatting otherwise.
bool http_log_enabled(int category);
void http_log(int level, int category, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

} // namespace zv
