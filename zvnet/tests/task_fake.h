#pragma once
// The Python fake device of the task tests: started on a loopback address for one
// test; its report lines are collected on a reader thread and waited for with limits.
#include "fake_process.h"
#include "net_fake_device.h"
#include "wait_until.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class TaskDevice {
public:
    explicit TaskDevice(const std::string &host) {
        if (!process_.start_python(TestDir() + "/fake/task_device.py", {host}))
            return;
        reader_ = std::thread([this] { read_lines(); });
        std::string line;
        if (wait_line("PORT ", 1, 15000, &line))
            port_ = uint16_t(std::atoi(line.c_str() + 5));
    }
    ~TaskDevice() {
        process_.stop();
        if (reader_.joinable())
            reader_.join(); // the pipe closes with the process
    }
    TaskDevice(const TaskDevice &) = delete;
    TaskDevice &operator=(const TaskDevice &) = delete;

    uint16_t port() const { return port_; }

    // Waits until at least count lines start with prefix; the count-th one goes to *line.
    bool wait_line(const std::string &prefix, size_t count, int timeout_ms, std::string *line = nullptr) {
        std::unique_lock<std::mutex> l(mutex_);
        std::vector<std::string> found;
        const bool ok = testsupport::wait_until(
            cv_, l,
            [&] {
                found = matching(prefix);
                return found.size() >= count;
            },
            std::chrono::milliseconds(timeout_ms));
        if (ok && line)
            *line = found[count - 1];
        return ok;
    }

    size_t count(const std::string &prefix) {
        std::lock_guard<std::mutex> l(mutex_);
        return matching(prefix).size();
    }

private:
    std::vector<std::string> matching(const std::string &prefix) const {
        std::vector<std::string> r;
        for (const auto &s : lines_)
            if (s.rfind(prefix, 0) == 0)
                r.push_back(s);
        return r;
    }

    void read_lines() {
        std::string partial;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(process_.out_fd(), buf, sizeof buf);
            if (n <= 0)
                break;
            partial.append(buf, size_t(n));
            size_t pos;
            while ((pos = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> l(mutex_);
                lines_.push_back(partial.substr(0, pos));
                partial.erase(0, pos + 1);
                cv_.notify_all();
            }
        }
    }

    testsupport::FakeProcess process_;
    uint16_t port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_; // guarded by mutex_
};

} // namespace zvtest
