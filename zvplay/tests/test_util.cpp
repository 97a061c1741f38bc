/*
 * Gives the tests their tools: folders that vanish with their object, shell commands with their
 * output, frames laid out byte by byte, clips cut into packets, and two helpers that catch threads
 * stuck on each other. The frame builders share one header routine, then write the media fields
 * into bytes it left zero. CallbackProbe owns a thread that sleeps until the first callback wakes
 * it; both sides meet through flags under one mutex and one condition variable. The waits that may
 * fail a test are scaled by timeFactor.
 */
#include "test_util.h"
#include "wait_until.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace zvtest {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/zvplay-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
}

TempDir::~TempDir() {
    run("rm -rf '" + dir_ + "'");
}

std::string run(const std::string &cmd, int *status) {
    std::string quoted;
    // The command passes through two shells, popen's and the one under timeout. Each single quote
    // closes the quoted text, adds an escaped quote and opens it again: it's becomes 'it'\''s', so
    // the inner shell sees the command as the caller wrote it.
    for (char c : cmd)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    FILE *p = popen(("timeout 60 sh -c '" + quoted + "'").c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // The status is the one timeout ends with: the command's own, or 124 when the limit struck. -1
    // means the shell did not exit normally.
    const int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A file that cannot be opened reads as an empty vector, just like an empty file.
std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

// Takes the bytes in pairs, low byte first; an odd last byte is left out, so 5 bytes give 2
// samples.
std::vector<int16_t> samplesOf(const std::vector<uint8_t> &b) {
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(get16(&b[i * 2]));
    return s;
}

// Low byte first: 320 (0x0140) is stored as 40 01. The vector is not grown, so it must already
// hold both bytes.
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t *p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t get64(const uint8_t *p) {
    return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32);
}

namespace {
std::vector<uint8_t> frameOf(char kind, uint8_t codec, const std::vector<uint8_t> &payload, uint32_t number,
                             uint64_t timeUs) {
    // A payload of 100 bytes makes a vector of 204, of which frameSize counts 140. Bytes 32 to 39
    // stay zero for the video or audio fields, which the callers fill in afterwards.
    std::vector<uint8_t> f(40 + payload.size() + 64, 0);
    std::memcpy(f.data(), "ZVFm", 4);
    f[4] = uint8_t(kind);
    f[5] = codec;
    put32(f, 8, number);
    put32(f, 12, uint32_t(payload.size()));
    put64(f, 16, timeUs);
    put64(f, 24, timeUs);
    // data() of an empty vector may be null, which memcpy must not be given even for a length of
    // 0.
    if (!payload.empty())
        std::memcpy(f.data() + 40, payload.data(), payload.size());
    return f;
}
} // namespace

std::vector<uint8_t> videoFrame(char kind, uint8_t codec, const std::vector<uint8_t> &payload, VideoFormat v,
                                uint32_t number, uint64_t timeUs) {
    std::vector<uint8_t> f = frameOf(kind, codec, payload, number, timeUs);
    f[6] = v.channel;
    put16(f, 32, v.width);
    put16(f, 34, v.height);
    f[36] = v.frameRate;
    return f;
}

std::vector<uint8_t> audioFrame(uint8_t codec, const std::vector<uint8_t> &payload, AudioFormat a,
                                uint32_t number) {
    std::vector<uint8_t> f = frameOf('A', codec, payload, number, 0);
    put32(f, 32, a.sampleRate);
    f[36] = a.channels;
    f[37] = a.bits;
    put16(f, 38, a.blockSize);
    return f;
}

std::vector<uint8_t> voiceBlocks(const std::vector<uint8_t> &data, size_t bytesPerBlock) {
    std::vector<uint8_t> out;
    // Only whole blocks go out: 10 bytes in blocks of 4 give two blocks, each behind 00 01 02 00
    // (4 bytes are 2 words), and the last 2 bytes are dropped. bytesPerBlock must be above 0 for
    // the loop to advance.
    for (size_t at = 0; at + bytesPerBlock <= data.size(); at += bytesPerBlock) {
        out.push_back(0);
        out.push_back(1);
        out.push_back(uint8_t((bytesPerBlock / 2) & 0xFF));
        out.push_back(uint8_t((bytesPerBlock / 2) >> 8));
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + bytesPerBlock));
    }
    return out;
}

std::vector<std::vector<uint8_t>> accessUnits(const std::string &path) {
    std::vector<std::vector<uint8_t>> units;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return units;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        // The bytes are copied out, since unref gives up the packet's buffer before the next read.
        units.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return units;
}

std::string standInDir() {
    const char *dir = std::getenv("ZVPLAY_STANDIN_DIR");
    return dir ? dir : "";
}

int timeFactor() {
    return testsupport::time_factor();
}

// The thread uses the mutex, the condition and the flags at once, so other_ has to stay the last
// member declared: the others are then built before it starts.
CallbackProbe::CallbackProbe()
    : other_([this] {
          std::unique_lock<std::mutex> lock(m_);
          cv_.wait(lock, [this] { return go_ || quit_; });
          if (quit_)
              return;
          const std::vector<Export> exports = exports_;
          // The exports run without the lock. The first call needs it back to return from its
          // timed wait, so an export that waits for that call would otherwise hang together with
          // it.
          lock.unlock();
          std::vector<std::string> wrong;
          std::string slowest;
          long slowestMs = 0;
          for (const Export &e : exports) {
              const auto start = std::chrono::steady_clock::now();
              const bool right = e.call();
              const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
              if (!right)
                  wrong.push_back(e.name);
              // When all take less than a millisecond, no name is kept; firstFaults reads the name
              // only from 1000 ms up.
              if (ms > slowestMs) {
                  slowestMs = ms;
                  slowest = e.name;
              }
          }
          lock.lock();
          wrong_ = wrong;
          slowest_ = slowest;
          slowestMs_ = slowestMs;
          exportsDone_ = true;
          cv_.notify_all();
      }) {}

// Frees whoever may still wait: quit_ ends a thread that no call ever woke, release_ lets a held
// call go. Exports already running are not cut short; the join waits for them.
CallbackProbe::~CallbackProbe() {
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = release_ = true;
        holdNext_ = false;
    }
    cv_.notify_all();
    other_.join();
}

void CallbackProbe::setExports(std::vector<Export> exports) {
    std::lock_guard<std::mutex> lock(m_);
    // The thread copies the list once, when the first call wakes it, so a later change has no
    // effect.
    exports_ = std::move(exports);
}

void CallbackProbe::onCall() {
    std::unique_lock<std::mutex> lock(m_);
    // The wait is bounded so that an export blocked on this callback gets free when it returns.
    // Such an export then shows about 5000 ms at factor 1, well over the limit in firstFaults, and
    // answeredInTime_ stays false.
    if (++calls_ == 1) {
        go_ = true;
        cv_.notify_all();
        answeredInTime_ =
            cv_.wait_for(lock, std::chrono::seconds(5 * timeFactor()), [this] { return exportsDone_; });
        firstReturned_ = true;
        cv_.notify_all();
    } else if (holdNext_) {
        // One request holds one call; those after it pass. release_ is never reset, so once it is
        // set a further hold ends at once.
        holdNext_ = false;
        held_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(20 * timeFactor()), [this] { return release_; });
    }
}

std::string CallbackProbe::firstFaults() {
    std::unique_lock<std::mutex> lock(m_);
    // Both flags are needed: after a timed-out first call the exports finish later than the
    // callback, and their results are complete only with exportsDone_.
    if (!cv_.wait_for(lock, std::chrono::seconds(20 * timeFactor()),
                      [this] { return firstReturned_ && exportsDone_; }))
        return "the callback never ran";
    std::string faults;
    if (!answeredInTime_)
        faults += "the callback waited in vain for the other thread's exports; ";
    if (slowestMs_ >= 1000)
        faults += slowest_ + " waited " + std::to_string(slowestMs_) + " ms for the callback; ";
    for (const std::string &w : wrong_)
        faults += w + " answered wrong; ";
    return faults;
}

void CallbackProbe::holdNext() {
    std::lock_guard<std::mutex> lock(m_);
    holdNext_ = true;
}

bool CallbackProbe::held() {
    std::unique_lock<std::mutex> lock(m_);
    if (cv_.wait_for(lock, std::chrono::seconds(20 * timeFactor()), [this] { return held_; }))
        return true;
    holdNext_ = false;
    return false;
}

bool CallbackProbe::stopWaitsForTheHeldCall(const std::function<void()> &stop, int &callsAtStop) {
    bool stopped = false;
    std::thread stopper([&] {
        stop();
        // The lock is taken only after stop has returned. Holding it during stop would keep the
        // held call from waking, and stop may be waiting for that call.
        std::lock_guard<std::mutex> lock(m_);
        stopped = true;
        callsAtStop = calls_;
        cv_.notify_all();
    });
    bool waited;
    {
        std::unique_lock<std::mutex> lock(m_);
        // The window is the check: a stop that does not wait for the call returns well within it.
        waited = !cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopped; });
        // Let go only after the window has been judged; without this the join would last until the
        // held call's own time limit. callsAtStop is set once the join is done.
        release_ = true;
        cv_.notify_all();
    }
    stopper.join();
    return waited;
}

int CallbackProbe::calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
}

Watchdog::Watchdog(std::string what, int seconds)
    : what_(std::move(what)), thread_([this, seconds] { watch(seconds); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Watchdog::watch(int seconds) {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(seconds * timeFactor()), [this] { return done_; })) {
        std::fprintf(stderr, "hung: %s\n", what_.c_str());
        std::fflush(stderr);
        // Leaves without destructors or exit handlers, which could block on the very thread that
        // hangs; hence the flush before it.
        std::_Exit(1);
    }
}

} // namespace zvtest
