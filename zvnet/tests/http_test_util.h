#pragma once
// Helpers of the HTTP, TLS and probe tests: child processes (fake servers, Apache,
// openssl s_server) with bounded start-up and a certain end, and loopback ports.
#include "base/io_context_pool.h"
#include "base/log.h"
#include "fake_process.h"
#include "wait_until.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

// Stops the library's I/O threads when the program's tests are done, so what OpenSSL
// keeps per thread is released before the leak check looks.
class io_pool_environment : public ::testing::Environment {
public:
    void TearDown() override { zvnet::io_context_pool::instance().stop(); }
};
inline ::testing::Environment *const kIoPoolEnvironment =
    ::testing::AddGlobalTestEnvironment(new io_pool_environment);

// Runs f on the library's I/O thread and waits for it (probes and sessions live there).
template <class F> void on_io(F f) {
    std::promise<void> done;
    boost::asio::post(zvnet::io_context_pool::instance().get_io_context(), [&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

inline std::string to_hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// One JSON value per line of a fake's log.
inline std::vector<Json::Value> json_lines(const std::string &text) {
    std::vector<Json::Value> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Json::Value v;
        std::istringstream ls(line);
        if (Json::parseFromStream(Json::CharReaderBuilder(), ls, &v, nullptr))
            out.push_back(v);
    }
    return out;
}

inline std::string python() {
    return testsupport::python();
}

inline std::string fake_dir() {
    const char *d = std::getenv("ZVNET_TEST_DIR");
    if (d && *d)
        return std::string(d) + "/fake";
    // ctest may not pass the variable on: the fakes sit beside this header.
    std::string here(__FILE__);
    return here.substr(0, here.rfind('/')) + "/fake";
}

// A free loopback port (closed again; the child binds it right after).
inline int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline bool port_open(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

inline bool wait_port(int port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return testsupport::wait_until([&] { return port_open(port); }, limit);
}

inline std::string make_temp_dir(const char *tag) {
    std::string tmpl = std::string("/tmp/zvnet-") + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp");
    ::chmod(buf.data(), 0755);
    return buf.data();
}

inline std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A child process; its first stdout line is read with a time limit (the fakes print
// their port there). Ended with SIGTERM, then SIGKILL, and always reaped; what it starts
// in its own process group goes with it.
class child {
public:
    void start(const std::vector<std::string> &argv) {
        testsupport::FakeProcess::Options options;
        options.own_group = true;
        if (!proc_.start(argv, options))
            throw std::runtime_error("cannot start " + argv.front());
    }

    // First line of the child's stdout, or "" after the limit.
    std::string first_line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string line;
        return proc_.read_line(line, limit) ? line : std::string();
    }

    void stop() { proc_.stop(); }

private:
    testsupport::FakeProcess proc_;
};

// Runs a short command to completion (certificate generation, apache -k stop).
inline int run(const std::string &cmd) {
    return std::system(cmd.c_str());
}

// A fake server from tests/fake started on a free port; port() is what it printed.
class fake_server {
public:
    fake_server(const std::string &script, std::vector<std::string> args = {}) {
        log_ = make_temp_dir("fake") + "/log.jsonl";
        std::vector<std::string> argv{python(), fake_dir() + "/" + script, "--log", log_};
        argv.insert(argv.end(), args.begin(), args.end());
        proc_.start(argv);
        port_ = std::atoi(proc_.first_line().c_str());
        if (port_ <= 0)
            throw std::runtime_error("fake server did not start: " + script);
    }
    int port() const { return port_; }
    std::string log_path() const { return log_; }
    std::string log() const { return read_file(log_); }
    // The log once it holds needle (the fakes write when a connection ends), else as it is.
    std::string log_with(const std::string &needle,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::string text;
        testsupport::wait_until(
            [&] {
                text = log();
                return text.find(needle) != std::string::npos;
            },
            limit);
        return text;
    }

private:
    child proc_;
    std::string log_;
    int port_ = 0;
};

} // namespace http_test
