#pragma once
// Runs the external ffmpeg program (or any program) from an argument vector:
// no shell ever sees a path, so names with spaces, quotes or $(...) stay names.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vsdk::media {

// The ffmpeg program the writer and converter start. A bare name is looked up on
// PATH; anything with a '/' is used as it stands. Default "ffmpeg".
void setFfmpegProgram(std::string program);
std::string ffmpegProgram();

// A path handed to ffmpeg as an input or output: the "file:" prefix keeps a name
// that starts with '-' or looks like "proto:..." from being read as an option or URL.
std::string ffmpegFileArgument(const std::string &path);

struct ProcessOutcome {
    bool started = false;   // false: the program could not be started (startError says why)
    int startError = 0;     // errno of the failed start
    int exitCode = -1;      // valid when the program exited normally
    int signal = 0;         // non-zero: killed by this signal
    std::string output;     // standard output, when captured
    std::string errorTail;  // the last few KB of standard error
    bool cancelled = false; // killed because RunOptions::cancel was set
    bool succeeded() const { return started && !cancelled && signal == 0 && exitCode == 0; }
    std::string describe() const;
};

struct RunOptions {
    bool captureOutput = false;
    size_t outputLimit = 16 * 1024 * 1024; // bytes of standard output kept
    // Each line of standard output as it arrives, without its line break (a line of
    // more than 4 KB comes in pieces); standard output is then read, not kept.
    std::function<void(const std::string &)> outputLine;
    // Looked at every 100 ms while the program runs: once set, the program is killed.
    const std::atomic<bool> *cancel = nullptr;
};

// Starts argv[0] with argv, standard input from /dev/null, no other descriptor
// inherited, and waits for it to end.
ProcessOutcome runProgram(const std::vector<std::string> &argv, const RunOptions &options = {});

// Whether the ffmpeg program's standard error tells of an output it could not write or
// finish (a full disk). ffmpeg 5 ends with status 0 even then, and a cut file may
// still open.
bool ffmpegOutputFailed(const ProcessOutcome &outcome);

// The command line as one text for log lines; arguments with blanks or quotes are quoted.
std::string commandLineText(const std::vector<std::string> &argv);

} // namespace vsdk::media
