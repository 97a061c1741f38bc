/*
 * Holds library-wide state in function-local statics and atomics. The mode and texts share one
 * mutex, while the counters, flags and timings are separate atomics that need no lock.
 * playingStopped() clears the failure state when the count comes back to exactly 0, so its calls
 * must pair with those of playingStarted().
 */
#include "core/settings.h"

#include <climits>
#include <cstdlib>

#include <mutex>

namespace zvplay {
namespace {

struct Settings {
    std::mutex mutex; // guards mode and texts
    int mode = 0;
    std::string texts[3];
};

Settings &settings() {
    static Settings s;
    return s;
}

std::atomic<int> hardwareLimit{INT_MAX};
std::atomic<bool> noDirectDraw{false};
std::atomic<int> allocationFaults{0};

} // namespace

int libraryMode() {
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().mode;
}

void setLibraryMode(int mode) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().mode = mode;
}

void storePlayInfo(const char *a, const char *b, const char *c) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    // The three pointers must not be null, since assigning a null character pointer to a
    // std::string is undefined.
    settings().texts[0] = a;
    settings().texts[1] = b;
    settings().texts[2] = c;
}

std::string playInfoText(int index) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    return index >= 0 && index < 3 ? settings().texts[index] : std::string();
}

FailureState &failureState() {
    static FailureState state;
    return state;
}

int clearFailureFlag(int flags) {
    FailureState &s = failureState();
    if (flags & 1)
        s.failureCount = 0;
    int expected = 1;
    // The flag goes from 1 to 0 in one step, so of several callers at once only one gets 1.
    return s.message21Sent.compare_exchange_strong(expected, 0) ? 1 : 0;
}

bool takeMessage21() {
    int expected = 0;
    return failureState().message21Sent.compare_exchange_strong(expected, 1);
}

void playingStarted() {
    ++failureState().playingCount;
}

void playingStopped() {
    FailureState &s = failureState();
    // With two instances playing, the first stop takes the count from 2 to 1 and leaves the state
    // alone; the second reaches 0 and clears it.
    if (--s.playingCount == 0) {
        s.failureCount = 0;
        s.message21Sent = 0;
    }
}

void failNextAllocations(int n) {
    allocationFaults = n;
}

bool failAllocation() {
    int n = allocationFaults.load();
    // A failed exchange reloads n, so the loop retries with the current count and two injected
    // failures fail exactly two calls, even across threads.
    while (n > 0)
        if (allocationFaults.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

int setHardwareDecodeLimit(int n) {
    const int stored = n < 0 ? 0 : n;
    hardwareLimit = stored;
    return stored;
}

int hardwareDecodeLimit() {
    return hardwareLimit;
}

bool directDrawDisabled() {
    return noDirectDraw;
}
void setDirectDrawDisabled(bool off) {
    noDirectDraw = off;
}

Timings &timings() {
    static Timings t;
    // Tests of the shared library cannot reach these: the capture wait comes from the
    // environment there (the default stays when it is unset or not a positive number).
    static const bool fromEnvironment = [] {
        if (const char *v = std::getenv("ZVPLAY_CAPTURE_WAIT_MS")) {
            // Parsing stops at the first non-digit, so 250ms gives 250, while abc gives 0 and
            // keeps the default.
            const long ms = std::strtol(v, nullptr, 10);
            if (ms > 0 && ms <= INT_MAX)
                t.captureWaitMs = int(ms);
        }
        return true;
    }();
    (void)fromEnvironment;
    return t;
}

} // namespace zvplay
