#pragma once
// Test helpers: temporary folders, outside tools under a time limit, and ZV frames built
// from the frame header's byte layout (offsets as the file formats define them).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// A shell command under a 60 s limit; its standard output; exit status in *status.
std::string run(const std::string &cmd, int *status = nullptr);
std::vector<uint8_t> readFile(const std::string &path);
void writeFile(const std::string &path, const std::vector<uint8_t> &data);
std::vector<int16_t> samplesOf(const std::vector<uint8_t> &s16le);

// Little-endian writers at byte offsets.
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v);
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v);
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v);
uint16_t get16(const uint8_t *p);
uint32_t get32(const uint8_t *p);
uint64_t get64(const uint8_t *p);

struct VideoFormat {
    uint16_t width = 0, height = 0;
    uint8_t frameRate = 25;
    uint8_t channel = 0;
};
struct AudioFormat {
    uint32_t sampleRate = 8000;
    uint8_t channels = 1, bits = 16;
    uint16_t blockSize = 0;
};

// Header (tag "ZVFm", kind at 4, codec at 5, channel at 6, number at 8, payload length at
// 12, times at 16 and 24, media fields from 32), the payload, and 64 spare zero bytes.
std::vector<uint8_t> videoFrame(char kind, uint8_t codec, const std::vector<uint8_t> &payload,
                                VideoFormat format, uint32_t number = 0, uint64_t timeUs = 0);
std::vector<uint8_t> audioFrame(uint8_t codec, const std::vector<uint8_t> &payload, AudioFormat format,
                                uint32_t number = 0);
// Blocks of data, each behind a voice frame header (00 01, then the data length in words).
std::vector<uint8_t> voiceBlocks(const std::vector<uint8_t> &data, size_t bytesPerBlock);
// The frame's size as the exports take it: header and payload.
inline int frameSize(const std::vector<uint8_t> &frame) {
    return int(frame.size() - 64);
}

// Access units of an encoded clip, read through libavformat (one per picture).
std::vector<std::vector<uint8_t>> accessUnits(const std::string &path);

// Folder of the decoder stand-ins, from the build.
std::string standInDir();
// Time bounds scale with the build's sanitizer (VELMORAN_TEST_TIME_FACTOR, 1 when unset).
int timeFactor();

// A caller's callback against exports on other threads. On its first call the callback
// (onCall) has another thread run a list of exports and waits for their answers; on a later
// call, once holdNext was asked, it waits until let go. It shows that an export on another
// thread does not wait for a callback, that a callback waiting for such a thread does not
// hang, and that a stop on another thread waits for a callback under way.
class CallbackProbe {
public:
    struct Export {
        std::string name;
        std::function<bool()> call; // true when it answered as it should
    };
    CallbackProbe();
    ~CallbackProbe();
    CallbackProbe(const CallbackProbe &) = delete;
    CallbackProbe &operator=(const CallbackProbe &) = delete;

    // Before the first call: what the other thread runs.
    void setExports(std::vector<Export> exports);
    void onCall();

    // What went wrong with the first call, once it returned; empty when nothing did: it
    // never came, it waited in vain for the exports, an export took a second or more (it
    // waited for the callback) or answered otherwise.
    std::string firstFaults();
    void holdNext();
    // Waits for a held call: false when none came (then nothing is held from now on).
    bool held();
    // Runs stop on another thread while a call is held: false when it returned before the
    // call was let go; callsAtStop is the number of calls when it returned.
    bool stopWaitsForTheHeldCall(const std::function<void()> &stop, int &callsAtStop);
    int calls();

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Export> exports_;
    int calls_ = 0;
    bool go_ = false, exportsDone_ = false, firstReturned_ = false, quit_ = false;
    bool answeredInTime_ = false; // the exports all answered while the first call waited
    std::string slowest_;         // the export that took longest, and how long
    long slowestMs_ = 0;
    std::vector<std::string> wrong_; // exports that answered otherwise
    bool holdNext_ = false, held_ = false, release_ = false;
    std::thread other_;
};

// Ends the program, naming what hung, when it is not destroyed within seconds (times the
// time factor): a hang is the fault some cases look for, and gtest cannot time one out.
class Watchdog {
public:
    explicit Watchdog(std::string what, int seconds = 60);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    void watch(int seconds);
    std::string what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace zvtest
