#pragma once
// Library-wide state: the settings of ZVPlayInitPlayLib and ZVPlayRegisterPlayInfo, the
// allocation-failure state, the hardware-decode limit, and the timings tests shorten.
#include <atomic>
#include <climits>
#include <string>

namespace zvplay {

// The first argument of ZVPlayInitPlayLib; the HiSilicon decoders read it.
int libraryMode();
void setLibraryMode(int mode);
// The three texts of ZVPlayRegisterPlayInfo (kept; nothing reads them).
void storePlayInfo(const char *a, const char *b, const char *c);
std::string playInfoText(int index);

// Allocation-failure state. While failureCount is non-zero no stream instance queues
// frames; message 21 goes out only from the caller that turns message21Sent from 0 to 1;
// when the last playing instance stops both return to 0.
struct FailureState {
    std::atomic<int> failureCount{0};
    std::atomic<int> message21Sent{0};
    std::atomic<int> playingCount{0};
};
FailureState &failureState();
// ZVPlayClearFlag: bit 0 zeroes the counter; message 21 is re-armed; answers the old flag.
int clearFailureFlag(int flags);
// True for the one caller that arms message 21.
bool takeMessage21();
// StartPlay / StopPlay bookkeeping.
void playingStarted();
void playingStopped();

// Failure injection for tests: the next n frame and picture allocations fail.
void failNextAllocations(int n);
// True (and one injected failure used up) when the allocation at hand is to fail.
bool failAllocation();

// ZVPlaySetMaxHardwareDecodeNumber: negative values become 0; answers the stored value.
int setHardwareDecodeLimit(int n);
int hardwareDecodeLimit();

// DirectDraw switched off for the whole library (the processor rule of initialisation).
bool directDrawDisabled();
void setDirectDrawDisabled(bool off);

// Timings, in milliseconds.
struct Timings {
    std::atomic<int> monitorWatchMs{2000};   // monitor watcher period
    std::atomic<int> ringBufferWaitMs{1500}; // longest wait for a device to finish a ring buffer
    std::atomic<int> workerStopWaitMs{5000}; // longest wait for a stopped worker before a restart
    std::atomic<int> blankIntervalMs{30};    // blank mode: one black picture this often
    std::atomic<int> redrawIntervalMs{40};   // redraws while the next picture is put off
    std::atomic<int> stopPollMs{3};          // StopPlay's poll of the work items
    std::atomic<int> captureWaitMs{3000};    // a rendered capture's wait before it falls back
};
Timings &timings();

} // namespace zvplay
