#pragma once
// Starts the Python fake ZV device on loopback for one test and stops it again.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/types.h>

#include "fake_process.h"
#include "test_time.h"

namespace zvtest {

inline std::string TestDir() {
    const char *d = std::getenv("ZVNET_TEST_DIR");
    if (d && *d)
        return d;
    // This header sits in the tests folder itself.
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/'));
}

inline std::string Python() {
    return testsupport::python();
}

// Runs a helper script with stdin data and returns its stdout (bounded by timeout).
inline bool RunPython(const std::vector<std::string> &args, const std::string &in, std::string &out,
                      int timeout_ms = 20000) {
    std::vector<std::string> argv{Python()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_program(argv, in, &out, std::chrono::milliseconds(timeout_ms));
}

// A fake device of tests/ (the script's path from there) that prints "PORT <n>"; it
// goes with the test, even when the test is killed.
class FakeDevice {
public:
    explicit FakeDevice(std::vector<std::string> args, const std::string &script = "fake/zv_fake_device.py")
        : fake_(TestDir() + "/" + script, args) {}
    FakeDevice(const FakeDevice &) = delete;
    FakeDevice &operator=(const FakeDevice &) = delete;

    uint16_t port() const { return fake_.port(); }
    bool ok() const { return fake_.ok(); }
    // For a test that signals the device (a fake that acts on SIGUSR1, say).
    pid_t pid() const { return fake_.pid(); }

private:
    testsupport::ListeningFake fake_;
};

} // namespace zvtest
