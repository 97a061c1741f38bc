/*
 * Writes debug and trace lines to two independent sinks, falling back to standard error and
 * standard output. Each sink has its own mutex, held during the write, so a sink must not call
 * back into the functions that take the same mutex.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex sinkMutex; // guards sink; held while a line is written so lines never interleave
DebugSink sink;

std::mutex traceMutex; // guards traceSink, held while a trace line is written
DebugSink traceSink;

} // namespace

void debugOutput(const std::string &text) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void setDebugSink(DebugSink newSink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = std::move(newSink);
}

bool setDebugOutputFile(const std::string &path) {
    // A shared_ptr calls its deleter even for a null pointer, hence the test inside.
    std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "a"), [](std::FILE *f) {
        if (f)
            std::fclose(f);
    });
    if (!file)
        return false;
    // The lambda shares ownership of the file, which closes once the sink is replaced. If opening
    // failed, the previous sink stays.
    setDebugSink([file](const std::string &line) {
        std::fwrite(line.data(), 1, line.size(), file.get());
        std::fflush(file.get());
    });
    return true;
}

void traceOutput(const std::string &text) {
    std::lock_guard<std::mutex> lock(traceMutex);
    if (traceSink) {
        traceSink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void setTraceSink(DebugSink newSink) {
    std::lock_guard<std::mutex> lock(traceMutex);
    traceSink = std::move(newSink);
}

} // namespace platform
