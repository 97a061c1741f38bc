#pragma once
// Small helpers shared by the layer's tests.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"

namespace vsdk_test {

// Captures the debug log (and optionally the trace) for the life of the object.
class LogCapture {
public:
    LogCapture() {
        platform::setDebugSink([this](const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
        platform::setTraceSink([this](const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex_);
            trace_ += line;
        });
    }
    ~LogCapture() {
        platform::setDebugSink({});
        platform::setTraceSink({});
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string trace() {
        std::lock_guard<std::mutex> lock(mutex_);
        return trace_;
    }
    bool contains(const std::string &needle) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &l : lines_)
            if (l.find(needle) != std::string::npos)
                return true;
        return trace_.find(needle) != std::string::npos;
    }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string s;
        for (const auto &l : lines_)
            s += l;
        return s + trace_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string trace_;
};

// Output of a shell command (its standard output), or an empty text.
inline std::string runCommand(const std::string &command) {
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

} // namespace vsdk_test
