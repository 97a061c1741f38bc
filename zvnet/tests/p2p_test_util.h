#pragma once
// The P2P tests' side of the agent stand-ins: a control file of the test's own (the
// stand-ins read it at every call), the journal of the calls they saw, and a receiver
// of mapping callbacks.
#include "base/p2p_tunnel.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace p2ptest {

// A file in the folder whose p2p/x64 holds the stand-ins (the library's folder).
inline std::string standin_module() {
    const char *d = std::getenv("ZVNET_P2P_MODULE_DIR");
    return std::string(d && *d ? d : ".") + "/libZVNet.so";
}

class control {
public:
    // Call before anything loads a stand-in (the variable is read at every call).
    control() {
        char tmpl[] = "/tmp/zvnet-p2p-XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "/tmp";
        path_ = dir_ + "/control";
        journal_ = dir_ + "/journal";
        setenv("VELMORAN_P2P_CONTROL", path_.c_str(), 1);
        set({});
    }
    ~control() {
        std::remove(path_.c_str());
        std::remove(journal_.c_str());
        std::remove((dir_ + "/zvnet.log").c_str());
        rmdir(dir_.c_str());
    }
    // Replaces the control lines ("key value"); the journal line is always there.
    void set(const std::vector<std::string> &lines) {
        const std::string tmp = path_ + ".new";
        {
            std::ofstream f(tmp);
            f << "journal " << journal_ << "\n";
            for (const auto &l : lines)
                f << l << "\n";
        }
        std::rename(tmp.c_str(), path_.c_str());
    }
    std::vector<std::string> journal() const {
        std::ifstream f(journal_);
        std::vector<std::string> out;
        for (std::string line; std::getline(f, line);)
            out.push_back(line);
        return out;
    }
    // Journal lines that begin with the text.
    size_t count(const std::string &prefix) const {
        auto j = journal();
        return size_t(
            std::count_if(j.begin(), j.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> lines(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const auto &l : journal())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    bool wait_for(const std::string &prefix, int ms = 10000) const {
        return testsupport::wait_until([&] { return count(prefix) > 0; }, std::chrono::milliseconds(ms));
    }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_, path_, journal_;
};

// Counts the callbacks of the requests that name it as their user.
struct receiver {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint16_t> ports;
    std::vector<zvnet::P2PMappingInfo> infos;

    static void on_mapping(uint16_t port, const zvnet::P2PMappingInfo *info) {
        auto *r = static_cast<receiver *>(info->user);
        std::lock_guard<std::mutex> lock(r->m);
        r->ports.push_back(port);
        r->infos.push_back(*info);
        r->cv.notify_all();
    }
    bool wait(size_t n = 1, int ms = 15000) {
        std::unique_lock<std::mutex> lock(m);
        return testsupport::wait_until(
            cv, lock, [&] { return ports.size() >= n; }, std::chrono::milliseconds(ms));
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(m);
        return ports.size();
    }
    zvnet::P2PMappingRequest request(const char *id, uint16_t device_port, uint8_t type,
                                     uint32_t flags = 0x40) {
        zvnet::P2PMappingRequest r{};
        std::snprintf(r.device_id, sizeof r.device_id, "%s", id);
        r.device_port = device_port;
        r.p2p_type = type;
        r.user = this;
        r.callback = &receiver::on_mapping;
        r.protocol_flags = flags;
        return r;
    }
};

} // namespace p2ptest
