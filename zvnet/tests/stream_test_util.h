/*
 * Runs real stream clients against a scripted device and records what comes out on three sides:
 * the callbacks, the device's own log and the program's debug output. A test builds its start
 * document with doc(), passes it through sink::start to a wrapper, and waits on the sink while the
 * client's callbacks fill it from the I/O thread. The sink's mutex guards everything the two
 * threads share. The fixture shortens the process-wide timings before each test body and restores
 * the defaults afterwards.
 */
#pragma once
// Helpers of the JSON stream tests: the fake stream device, start documents, a sink
// for a wrapper's callbacks, the captured log and the shortened timings.
#include "http_test_util.h"
#include "platform/debug_output.h"
#include "stream/client_wrapper.h"
#include "stream/stream_clients.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace stream_test {
using namespace std::chrono_literals;

// The fake device's default key; the documents give it in upper case.
constexpr const char kKeyHex[] = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

// A twentieth of the device timings: a tick of 100 ms.
inline zv::stream_timing short_timing() {
    // 250 ms here stands for 5 s on a device. The limits in the client tests are chosen against
    // these values, such as at least 290 ms for the 300 ms reconnect delay, so changing one means
    // checking those limits too.
    zv::stream_timing t;
    t.resolve_timeout = 250ms;
    t.connect_timeout = 250ms;
    t.reconnect_delay = 300ms;
    t.read_timeout = 750ms;
    t.write_timeout = 750ms;
    t.heartbeat_interval = 250ms;
    t.tick = 100ms;
    return t;
}

// Little-endian, read byte by byte so the pointer needs no alignment: 01 02 00 00 gives 513. The
// top byte is cast first, because as an int a value of 0x80 or more would be shifted into the sign
// bit.
inline uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
// Low half first. The high half is widened before the shift, since shifting a 32-bit value by 32
// is undefined.
inline uint64_t rd64(const uint8_t *p) {
    return rd32(p) | uint64_t(rd32(p + 4)) << 32;
}

struct frame_seen {
    char type = 0;
    uint32_t number = 0;
    uint64_t time_us = 0;
    int length = 0;
    bool intact = false; // the fake's payload pattern, and the head's length + 40
};

// Collects what a wrapper's client hands out, on the I/O thread.
struct sink {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> statuses;
    std::vector<std::string> texts;                           // the status JSON as given
    std::vector<std::chrono::steady_clock::time_point> times; // when each status came
    std::vector<frame_seen> frames;
    std::vector<std::array<uint8_t, 32>> notices;
    int ends = 0;
    int refuse_at = 0;                       // 1-based frame count answered false
    std::function<void(sink &)> after_frame; // runs without the lock held

    static bool data(const uint8_t *f, int len, void *user) {
        auto *s = static_cast<sink *>(user);
        std::function<void(sink &)> hook;
        bool accept = true;
        {
            std::lock_guard<std::mutex> l(s->m);
            // Three kinds of call arrive here: a null pointer is the end of the stream, a pointer
            // with length 0 is a notice of 32 bytes, and anything else is a frame.
            if (!f) {
                ++s->ends;
            } else if (len == 0) {
                std::array<uint8_t, 32> n;
                std::memcpy(n.data(), f, 32);
                s->notices.push_back(n);
            } else {
                frame_seen fs;
                fs.type = char(f[4]);
                fs.number = rd32(f + 8);
                fs.time_us = rd64(f + 16);
                fs.length = len;
                const uint32_t payload = rd32(f + 12);
                // The length check comes first and guards the loop below: with a wrong payload
                // length intact is false and no payload byte is read. A 400-byte frame must
                // announce 360.
                fs.intact = std::memcmp(f, "ZVFm", 4) == 0 && int(payload) + 40 == len;
                for (uint32_t i = 0; fs.intact && i < payload; ++i)
                    fs.intact = f[40 + i] == uint8_t(fs.number + i);
                s->frames.push_back(fs);
                // The count includes the frame just added, so it is at least 1 and a refuse_at of
                // 0 refuses nothing.
                accept = int(s->frames.size()) != s->refuse_at;
                hook = s->after_frame;
            }
        }
        s->cv.notify_all();
        // The hook was copied under the lock and runs after its release, so it may call
        // frame_list() or stop the wrapper. An exception it throws leaves through this callback
        // into the client.
        if (hook)
            hook(*s);
        return accept;
    }
    static void status(const char *text, void *user) {
        auto *s = static_cast<sink *>(user);
        Json::Value v;
        std::string errors;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        r->parse(text, text + std::strlen(text), &v, &errors);
        {
            // Parsing is done before the lock is taken. The three lists grow together, so one
            // index means the same status in each.
            std::lock_guard<std::mutex> l(s->m);
            s->texts.push_back(text);
            s->statuses.push_back(v["status"].asString());
            s->times.push_back(std::chrono::steady_clock::now());
        }
        s->cv.notify_all();
    }
    // The predicate runs with m held, so it must read the members directly or use count_locked;
    // count(), frame_list() and status_list() would lock m again and hang.
    template <class P> bool wait(P pred, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return pred(*this); }, limit);
    }
    bool wait_frames(size_t n, std::chrono::milliseconds limit = 5s) {
        return wait([n](sink &s) { return s.frames.size() >= n; }, limit);
    }
    // Counts from the start of the sink's life, so a status that came earlier satisfies the wait
    // at once. For a second occurrence pass times = 2.
    bool wait_status(const std::string &text, size_t times = 1, std::chrono::milliseconds limit = 5s) {
        return wait([&](sink &s) { return s.count_locked(text) >= times; }, limit);
    }
    size_t count_locked(const std::string &text) const {
        size_t n = 0;
        for (const auto &x : statuses)
            n += x == text;
        return n;
    }
    size_t count(const std::string &text) {
        std::lock_guard<std::mutex> l(m);
        return count_locked(text);
    }
    std::vector<std::string> status_list() {
        std::lock_guard<std::mutex> l(m);
        return statuses;
    }
    // Milliseconds from status a to status b (indexes in arrival order).
    long long ms_between(size_t a, size_t b) {
        std::lock_guard<std::mutex> l(m);
        // A status that has not arrived gives -1, which fails the tests' lower limits instead of
        // reading past the list.
        if (a >= times.size() || b >= times.size())
            return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(times[b] - times[a]).count();
    }
    std::vector<frame_seen> frame_list() {
        std::lock_guard<std::mutex> l(m);
        return frames;
    }

    zv::stream_start_info start(const std::string &document) {
        // The start info carries only a bare pointer to the text, so the sink keeps the string. A
        // second start() on the same sink replaces it, and the sink must outlive the client that
        // calls back into it.
        doc_ = document;
        zv::stream_start_info i;
        i.document = doc_.c_str();
        i.status_cb = &sink::status;
        i.data_cb = &sink::data;
        i.user = this;
        return i;
    }

private:
    std::string doc_;
};

inline std::string doc(int port, const Json::Value &extra = Json::Value(Json::objectValue)) {
    Json::Value d(Json::objectValue);
    d["ip"] = "127.0.0.1";
    d["media port"] = port;
    d["id"] = "key-1";
    d["key"] = kKeyHex;
    d["channel"] = 1;
    d["session_index"] = 3;
    d["auto connect"] = false;
    // Extra members go in last and so override the defaults: an "auto connect" of true replaces
    // the false above.
    for (const auto &k : extra.getMemberNames())
        d[k] = extra[k];
    return Json::writeString(Json::StreamWriterBuilder(), d);
}

inline Json::Value obj(std::initializer_list<std::pair<const char *, Json::Value>> kv) {
    Json::Value v(Json::objectValue);
    for (const auto &p : kv)
        v[p.first] = p.second;
    return v;
}

// The fake device's log: one value per message it received (or event).
struct device {
    explicit device(std::vector<std::string> args) : srv("stream_device.py", std::move(args)) {}
    int port() const { return srv.port(); }
    std::vector<Json::Value> entries() const { return http_test::json_lines(srv.log()); }
    // Received messages of a type (any connection when conn is 0).
    std::vector<Json::Value> of_type(int type, int conn = 0) const {
        std::vector<Json::Value> out;
        // Entries without a head are events, such as a close, and are skipped. The log is read
        // again on each call, so a later call can return more.
        for (const auto &e : entries())
            if (e.isMember("head") && e["head"]["msg_type"].asInt() == type &&
                (!conn || e["conn"].asInt() == conn))
                out.push_back(e);
        return out;
    }
    int connections() const {
        // Takes the highest connection number, 0 when there is none, and so relies on the fake
        // numbering its connections upward from 1.
        int n = 0;
        for (const auto &e : entries())
            n = std::max(n, e["conn"].asInt());
        return n;
    }
    http_test::fake_server srv;
};

// Every stream log line of the program, for the text checks.
class log_capture {
public:
    log_capture() {
        for (auto *f : flags())
            *f = true;
        platform::setDebugSink([this](const std::string &l) {
            std::lock_guard<std::mutex> g(m_);
            text_ += l;
        });
    }
    ~log_capture() {
        // The sink goes first, because its lambda holds a pointer to this object. The flags are
        // then set to false, whatever they were before the capture.
        platform::setDebugSink(nullptr);
        for (auto *f : flags())
            *f = false;
    }
    std::string text() {
        std::lock_guard<std::mutex> g(m_);
        return text_;
    }
    bool has(const std::string &needle) { return text().find(needle) != std::string::npos; }
    // Where the log stands now, and what came after such a mark.
    size_t mark() { return text().size(); }
    // min keeps the start within the text, since substr throws when it begins past the end.
    std::string since(size_t at) { return text().substr(std::min(at, text().size())); }
    bool has_since(size_t at, const std::string &needle) {
        return since(at).find(needle) != std::string::npos;
    }
    size_t count(const std::string &needle) {
        const std::string t = text();
        size_t n = 0;
        // Moving on by one character also counts overlapping matches: "aa" is found twice in
        // "aaa".
        for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1))
            ++n;
        return n;
    }
    bool wait_for(const std::string &needle, std::chrono::milliseconds limit = 5s) {
        return testsupport::wait_until([&] { return has(needle); }, limit);
    }

private:
    static std::vector<std::atomic<bool> *> flags() {
        return {&zvnet::gEnablePreviewStatus, &zvnet::gEnableRecordPlayStatus, &zvnet::gEnableDualtalkStatus,
                &zvnet::gEnableHttpStreamHeartBeatStatus};
    }
    std::mutex m_;
    std::string text_;
};

// Shortened timings and the I/O thread for every stream test.
class fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }
    void SetUp() override { zv::set_stream_timing(short_timing()); }
    void TearDown() override { zv::set_stream_timing(zv::stream_timing()); }
    // A member of the fixture, so it captures from before SetUp until after TearDown.
    log_capture log;
};

} // namespace stream_test
