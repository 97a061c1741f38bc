#pragma once
// CPU time and memory of this process and of others (an X server, a player), and one
// run of a real tool timed by its own CPU time alone, so a benchmark's baseline is
// never a process start-up.
#include <string>
#include <vector>

#include <sys/types.h>

namespace benchtools {

double processCpuSeconds();
// User and system time of this process's children that ended and were waited for.
double childrenCpuSeconds();
// User and system time of another process so far (clock ticks, 10 ms); -1 when it is gone.
double pidCpuSeconds(pid_t pid);
// Resident set of this process, and its peak since the last resetRssPeak, in KiB.
long rssKb();
long rssPeakKb();
void resetRssPeak();
// Children of this process whose command name is comm.
std::vector<pid_t> childrenNamed(const std::string &comm);

// Starts argv (searched in PATH) with its standard streams on /dev/null, to end with
// this process; its pid, or -1.
pid_t spawnQuiet(const std::vector<std::string> &argv);

// Runs argv (stdout and stderr to /dev/null) and answers the CPU time it used, user
// and system; -1 when it could not run or failed.
double programCpuSeconds(const std::vector<std::string> &argv);

// ffmpeg's CPU per frame with its start-up, probe and set-up cancelled: the slope
// between a run that reads the input once and one that reads it ten times
// (-stream_loop 9). before: options ahead of -i; after: the output options. The input
// must be seekable (a container: -stream_loop cannot rewind a raw H.264 stream).
double ffmpegSecondsPerFrame(const std::vector<std::string> &before, const std::string &input,
                             const std::vector<std::string> &after, int frames_per_loop);

} // namespace benchtools
