/*
 * Reads back what a fake device logged and collects what the SDK reports through its callbacks.
 * The log readers build on each other, from lines to JSON records to the body bytes of one request
 * type. The collectors receive themselves as the callbacks' user pointer, so they must outlive the
 * registration or stream that uses them.
 */
#pragma once
// What the family backend tests share: the fake recorders' request log (one JSON
// line per request, the body in hex) and collectors of frames, alarms and
// disconnects.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "vsdk/api/VSDK.h"

namespace familytest {

inline std::vector<nlohmann::json> deviceLog(const std::string &path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        // Parsing runs without exceptions and unreadable lines are dropped, such as one the device
        // has only half written.
        if (!j.is_discarded())
            out.push_back(j);
    }
    return out;
}

inline std::vector<uint8_t> hexBytes(const std::string &hex) {
    std::vector<uint8_t> out;
    // Takes two digits at a time and ignores an odd last one: "0aff1" gives 0x0a and 0xff.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads in the host's byte order; memcpy allows an unaligned position. A body too short gives 0,
// the same as a stored 0.
inline int32_t i32At(const std::vector<uint8_t> &b, size_t at) {
    int32_t v = 0;
    if (b.size() >= at + 4)
        std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The bodies the device received for one request type.
inline std::vector<std::vector<uint8_t>> bodiesOf(const std::string &log, int type) {
    std::vector<std::vector<uint8_t>> out;
    // Records with a missing or non-numeric type are passed over before the conversion; a missing
    // body counts as empty.
    for (const auto &e : deviceLog(log))
        if (e.value("type", nlohmann::json()).is_number() && e["type"].get<int>() == type)
            out.push_back(hexBytes(e.value("body", "")));
    return out;
}

struct Frames {
    std::mutex lock;
    std::vector<VSDK_FrameInfo> list;
    std::atomic<int> count{0};
    static void callback(uint64_t, const VSDK_FrameInfo *frame, void *user) {
        auto *self = static_cast<Frames *>(user);
        VSDK_FrameInfo copy = *frame;
        // Only the frame's description is kept; the stored copy must not lead to a buffer that may
        // be gone after the callback.
        copy.data = nullptr;
        std::lock_guard<std::mutex> l(self->lock);
        self->list.push_back(copy);
        // Raised after the entry is stored, so a count of n means that at least n entries are in
        // the list.
        ++self->count;
    }
};

struct Alarms {
    std::mutex lock;
    std::vector<std::tuple<VSDK_LoginId, int, int, std::string>> list;
    std::atomic<int> disconnects{0};
    std::atomic<VSDK_LoginId> disconnectedId{~0ull}; // none yet (0 is a real answer)
    static void alarm(VSDK_LoginId id, int channel, int type, std::string text, void *user) {
        auto *self = static_cast<Alarms *>(user);
        std::lock_guard<std::mutex> l(self->lock);
        self->list.emplace_back(id, channel, type, text);
    }
    static void disconnect(VSDK_LoginId id, void *user) {
        auto *self = static_cast<Alarms *>(user);
        // Stored before the counter rises, so a thread that sees the new count also sees the id.
        self->disconnectedId = id;
        ++self->disconnects;
    }
};

} // namespace familytest
