#pragma once
// Runs fake/optrinet_peer.py for one test: commands go to its stdin a line at a
// time, each answered by one line. The process goes with the test.
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "fake_process.h"

namespace optrinettest {

class PyPeer {
public:
    // args after the script name, e.g. {"device"} or {"device", "--host", "::1"};
    // script: a file of fake/.
    explicit PyPeer(const std::vector<std::string> &args, const std::string &script = "optrinet_peer.py");
    ~PyPeer();
    PyPeer(const PyPeer &) = delete;
    PyPeer &operator=(const PyPeer &) = delete;

    bool ok() const { return started_; }
    uint16_t port() const { return port_; }

    // One command and its answer line ("" when the peer did not answer in time; the
    // time grows with the build's slowdown).
    std::string Cmd(const std::string &line, int timeoutMs = 10000);
    // The words of an "OK ..." answer after "OK"; empty (and a test failure) otherwise.
    std::vector<std::string> Ok(const std::string &line, int timeoutMs = 10000);

private:
    testsupport::FakeProcess process_;
    bool started_ = false;
    uint16_t port_ = 0;
};

std::string Hex(const std::string &bytes);
std::string Unhex(const std::string &hex);
std::vector<std::string> Words(const std::string &line);

} // namespace optrinettest
