/*
 * Starts a program with posix_spawn, reads its output through pipes and reports how it ended.
 * runProgram wires up the child's descriptors, drains the pipes until the child closes them, then
 * collects its exit status into a ProcessOutcome. A cancel flag, polled while draining, kills the
 * child, but the same path through draining and waiting is still followed. The remaining functions
 * hold the ffmpeg program name under a mutex, prepare arguments and interpret or print the result.
 */
#include "vsdk/media/ffmpeg_process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vsdk::media {
namespace {

std::mutex programMutex; // guards program
std::string program = "ffmpeg";

constexpr size_t errorTailLimit = 4096;
constexpr size_t lineLimit = 4096;
constexpr int cancelPollMs = 100;

// Owns one descriptor and closes it on every way out of runProgram. There, -1 also marks a pipe
// that has ended.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Keeps the beginning: bytes past the limit are dropped while the caller goes on reading, so the
// child is not held up.
void appendBounded(std::string &to, const char *data, size_t n, size_t limit) {
    if (to.size() < limit)
        to.append(data, std::min(n, limit - to.size()));
}

// Keeps the end: with 4000 bytes held and 300 added, the oldest 204 go and 4096 stay.
void appendTail(std::string &to, const char *data, size_t n) {
    to.append(data, n);
    if (to.size() > errorTailLimit)
        to.erase(0, to.size() - errorTailLimit);
}

} // namespace

void setFfmpegProgram(std::string path) {
    std::lock_guard<std::mutex> lock(programMutex);
    program = path.empty() ? std::string("ffmpeg") : std::move(path);
}

std::string ffmpegProgram() {
    std::lock_guard<std::mutex> lock(programMutex);
    return program;
}

std::string ffmpegFileArgument(const std::string &path) {
    return "file:" + path;
}

// Cancellation is tested first because a cancelled program normally also shows up as killed by a
// signal.
std::string ProcessOutcome::describe() const {
    if (cancelled)
        return "cancelled";
    if (!started)
        return std::string("cannot start: ") + std::strerror(startError);
    if (signal)
        return "killed by signal " + std::to_string(signal);
    return "exit status " + std::to_string(exitCode);
}

ProcessOutcome runProgram(const std::vector<std::string> &argv, const RunOptions &options) {
    ProcessOutcome outcome;
    if (argv.empty() || argv[0].empty()) {
        outcome.startError = EINVAL;
        return outcome;
    }
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps a child started by another thread from inheriting the write ends; it
    // would hold the pipe open and delay the end of file here.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        outcome.startError = errno;
        return outcome;
    }
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);
    Fd outRead, outWrite;
    const bool readOutput = options.captureOutput || options.outputLine;
    if (readOutput) {
        if (pipe2(outPipe, O_CLOEXEC) != 0) {
            outcome.startError = errno;
            return outcome;
        }
        outRead.fd = outPipe[0];
        outWrite.fd = outPipe[1];
    }

    // The actions run in the child in this order. Closing everything from 3 up has to come last,
    // since the dup2 steps still need the pipe ends; the copies at 1 and 2 survive it.
    SpawnActions fa;
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
    if (readOutput)
        posix_spawn_file_actions_adddup2(&fa.actions, outWrite.fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.actions, errWrite.fd, 2);
    posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow argv's strings, which outlive the spawn call.
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const bool searchPath = argv[0].find('/') == std::string::npos;
    const int rc = searchPath ? posix_spawnp(&pid, args[0], &fa.actions, nullptr, args.data(), environ)
                              : posix_spawn(&pid, args[0], &fa.actions, nullptr, args.data(), environ);
    // The parent must drop its own write ends, or the reads below would never see the end of file.
    errWrite.reset();
    outWrite.reset();
    if (rc != 0) {
        // posix_spawn returns the error number instead of setting errno.
        outcome.startError = rc;
        return outcome;
    }
    outcome.started = true;

    // Drain both pipes until the child closes them, so it never blocks on a full pipe.
    char buffer[16384];
    std::string line;
    // Cuts the chunks into lines; an unfinished line stays in line until the next read. A line of
    // 5000 characters comes out as 4096 and then 904, one of exactly 4096 as a single piece.
    const auto takeLines = [&](const char *data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (data[i] == '\n' || line.size() == lineLimit) {
                options.outputLine(line);
                line.clear();
                if (data[i] == '\n')
                    continue;
            }
            line += data[i];
        }
    };
    while (errRead.fd >= 0 || outRead.fd >= 0) {
        // The child has not been waited for yet, so its pid cannot have passed to another process.
        if (options.cancel && options.cancel->load() && !outcome.cancelled) {
            // The pipes close with the program; draining goes on until they have.
            ::kill(pid, SIGKILL);
            outcome.cancelled = true;
        }
        pollfd fds[2];
        int n = 0;
        if (errRead.fd >= 0)
            fds[n++] = {errRead.fd, POLLIN, 0};
        if (outRead.fd >= 0)
            fds[n++] = {outRead.fd, POLLIN, 0};
        // Without a cancel flag there is nothing to look at in between, so the wait has no time
        // limit.
        const int ready = ::poll(fds, n, options.cancel ? cancelPollMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // A closed pipe may show only POLLHUP; the read then returns what is left, and finally
            // 0.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            const bool isErr = fds[i].fd == errRead.fd;
            // End of file or a read error retires this pipe; the loop ends when both are gone.
            if (got <= 0) {
                (isErr ? errRead : outRead).reset();
                continue;
            }
            if (isErr)
                appendTail(outcome.errorTail, buffer, size_t(got));
            else if (options.outputLine)
                takeLines(buffer, size_t(got));
            else
                appendBounded(outcome.output, buffer, size_t(got), options.outputLimit);
        }
    }
    // The last line may lack a line break.
    if (options.outputLine && !line.empty())
        options.outputLine(line);
    errRead.reset();
    outRead.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // The status could not be had, for instance because SIGCHLD is ignored; a non-zero
            // signal keeps succeeded() false.
            outcome.signal = -1;
            return outcome;
        }
    }
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

// Searches only the tail that was kept, so a message pushed out by later output is not found.
bool ffmpegOutputFailed(const ProcessOutcome &outcome) {
    // ffmpeg's own words for a muxer or file that failed (fftools' messages).
    static const char *const marks[] = {"Error writing trailer", "Error closing file",
                                        "No space left on device", "Error submitting a packet to the muxer",
                                        "av_interleaved_write_frame()"};
    for (const char *mark : marks)
        if (outcome.errorTail.find(mark) != std::string::npos)
            return true;
    return false;
}

// For reading only, never for a shell. The argument a "b" becomes "a \"b\"", and an empty one
// shows as "". A backslash alone does not cause quoting.
std::string commandLineText(const std::vector<std::string> &argv) {
    std::string text;
    for (const auto &a : argv) {
        if (!text.empty())
            text += ' ';
        if (a.empty() || a.find_first_of(" \t\"'") != std::string::npos) {
            text += '"';
            for (char c : a) {
                if (c == '"' || c == '\\')
                    text += '\\';
                text += c;
            }
            text += '"';
        } else {
            text += a;
        }
    }
    return text;
}

} // namespace vsdk::media
