#pragma once
// Test helpers: network namespaces the test owns, and the Python fake device.
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "fake_process.h"

namespace searchtest {

// Runs a program (no shell) with its output discarded; true when it exits 0.
bool runQuiet(const std::vector<std::string> &argv);

// Two namespaces, "client" and "device", joined by `links` veth pairs. Link i
// (from 1) gives the client 10.201.i.1/24 and the device 10.201.i.2/24. Both are
// removed again by the destructor.
class NetnsLab {
public:
    static std::unique_ptr<NetnsLab> create(int links, std::string *why);
    ~NetnsLab();
    NetnsLab(const NetnsLab &) = delete;
    NetnsLab &operator=(const NetnsLab &) = delete;

    const std::string &clientNs() const { return client_; }
    const std::string &deviceNs() const { return device_; }
    static std::string clientAddress(int link) { return "10.201." + std::to_string(link) + ".1"; }
    static std::string deviceAddress(int link) { return "10.201." + std::to_string(link) + ".2"; }

    // Moves the calling thread (and the threads it starts later) into the client
    // namespace until leave() or destruction.
    bool enterClient();
    void leave();

private:
    NetnsLab() = default;
    std::string client_, device_;
    int home_ = -1; // the thread's own namespace while it is inside the client one
};

// One fake_device.py process, optionally inside a namespace. Stopped by the destructor.
class FakeDevice {
public:
    FakeDevice() = default;
    ~FakeDevice();
    FakeDevice(const FakeDevice &) = delete;
    FakeDevice &operator=(const FakeDevice &) = delete;

    // devices_json: the list of devices; args: further command-line options.
    bool start(const std::string &netns, const std::string &devices_json,
               const std::vector<std::string> &args, std::string *why);
    void stop();
    // Every datagram the first socket received so far, in order.
    std::vector<std::vector<uint8_t>> received() const;
    pid_t pid() const { return process_.pid(); }

private:
    testsupport::FakeProcess process_;
    std::string dir_;
};

// A UDP port free on loopback right now.
uint16_t freeUdpPort();

std::string bytesText(const std::vector<uint8_t> &bytes);

} // namespace searchtest
