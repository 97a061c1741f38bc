#pragma once
// What the wrapper suites share: a log sink, a recorder of the ZVNet and ZVPlay entries
// the wrapper called (with copies of the records it handed over), and a temporary folder.
#include "api/library_calls.h"
#include "api/wrapper_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace wrapper_test {

inline std::mutex &log_mutex() {
    static std::mutex m;
    return m;
}
inline std::vector<std::string> &log_lines() {
    static std::vector<std::string> lines;
    return lines;
}
inline void on_log(const char *line, void *reserved) {
    EXPECT_EQ(reserved, nullptr);
    std::lock_guard<std::mutex> lock(log_mutex());
    log_lines().emplace_back(line);
}
inline std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> lock(log_mutex());
    return std::exchange(log_lines(), {});
}
// The log lines without their time prefix.
inline std::vector<std::string> take_messages() {
    std::vector<std::string> out;
    for (auto &l : take_log())
        out.push_back(l.size() >= 22 ? l.substr(22) : l);
    return out;
}

// Calls the wrapper made, by entry name, with the bytes of the record given.
struct call {
    std::string name;
    std::string record;
    std::vector<long long> args;
};
inline std::vector<call> &recorded() {
    static std::vector<call> calls;
    return calls;
}
inline void note(const char *name, const void *record, size_t size, std::vector<long long> args = {}) {
    recorded().push_back({name, record ? std::string(static_cast<const char *>(record), size) : std::string(),
                          std::move(args)});
}
inline std::vector<call> named(const std::string &name) {
    std::vector<call> out;
    for (auto &c : recorded())
        if (c.name == name)
            out.push_back(c);
    return out;
}

// Replaces the library entries of init, uninit and the log set-up with recorders,
// and puts the real table back afterwards.
class recorded_libraries : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = zvwrapper::calls();
        recorded().clear();
        auto &c = zvwrapper::calls();
        c.ZVNetInit = [] {
            note("ZVNetInit", nullptr, 0);
            return 1;
        };
        c.ZVNetRelease = [] {
            note("ZVNetRelease", nullptr, 0);
            return 0;
        };
        c.ZVPlayInitPlayLib = [](int mode, int reserved, const char *dir) {
            note("ZVPlayInitPlayLib", nullptr, 0, {mode, reserved, dir ? 1 : 0});
            return 0;
        };
        c.ZVPlayDeinitPlayLib = [] {
            note("ZVPlayDeinitPlayLib", nullptr, 0);
            return 0;
        };
        c.ZVNetInitP2PServerInfo = [](const ZVNetP2PServerInfo *info) {
            std::string rec(reinterpret_cast<const char *>(info), sizeof *info);
            // The router text lives only for the call: keep its text in place of the pointer.
            note("ZVNetInitP2PServerInfo", rec.data(), rec.size());
            recorded().back().args.push_back(info->iot_router ? 1 : 0);
            if (info->iot_router)
                recorded().push_back({"iot_router", info->iot_router, {}});
        };
        c.ZVPlaySetMaxHardwareDecodeNumber = [](int n) {
            note("ZVPlaySetMaxHardwareDecodeNumber", nullptr, 0, {n});
            return n;
        };
        c.ZVPlayRegisterPlayInfo = [](const ZVPlayInfo *info) {
            recorded().push_back({"ZVPlayRegisterPlayInfo",
                                  std::string(info->text1) + "|" + info->text2 + "|" + info->text3,
                                  {}});
        };
        c.ZVNetInitLog = [](const ZVNetLogConfig *config) {
            note("ZVNetInitLog", config, sizeof *config);
            recorded().push_back({"net_log_folder", config->log_folder ? config->log_folder : "(null)", {}});
        };
        c.ZVPlayInitLog = [](const char *config) {
            note("ZVPlayInitLog", config, 520);
            const char *folder;
            std::memcpy(&folder, config + 256, sizeof folder);
            recorded().push_back({"play_log_folder", folder ? folder : "(null)", {}});
        };
    }
    void TearDown() override {
        zvwrapper::calls() = saved_;
        zvwrapper::set_log_callback(nullptr);
        zvwrapper::close_wrapper_log_file();
    }
    zvwrapper::library_calls saved_;
};

inline std::string temp_dir(const std::string &tag) {
    std::string dir = ::testing::TempDir() + "zvwrapper_" + tag + "_" + std::to_string(::getpid());
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    return dir;
}

template <class T> T rd(const std::string &rec, size_t at) {
    T v;
    std::memcpy(&v, rec.data() + at, sizeof v);
    return v;
}
inline std::string cstr(const std::string &rec, size_t at, size_t width) {
    const char *p = rec.data() + at;
    return std::string(p, strnlen(p, width));
}

} // namespace wrapper_test
