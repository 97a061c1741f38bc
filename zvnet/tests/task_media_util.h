#pragma once
// Helpers of the stream task tests: the clips ffmpeg makes once per program, the
// Python fake media device and its log, a recorder of a task's callbacks, the
// connections the tasks read (logged in by hand, as a session would), ffprobe and
// ffmpeg as the oracles of what a caller received, and the shortened timings.
#include "base/io_context_pool.h"
#include "base/last_error.h"
#include "http_test_util.h"
#include "session/connection.h"
#include "stream/tcp_client.h"
#include "tasks/preview_task.h"
#include "tasks/task_base.h"
#include "test_time.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace task_test {
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr uint32_t kLoginHandle = 0x5A17C0DE;
constexpr const char kUser[] = "admin";
constexpr const char kPassword[] = "secret";

inline uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t rd64(const uint8_t *p) {
    return rd32(p) | uint64_t(rd32(p + 4)) << 32;
}
inline uint16_t rd16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Runs a shell command; its standard output goes to out. The exit status.
inline int capture(const std::string &cmd, std::string &out) {
    out.clear();
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return ::pclose(p);
}

// The clips of the tests, made by ffmpeg's test sources the first time a test needs
// one and kept for the other test programs of the build (made under a file lock and
// renamed into place, so parallel tests never see half a clip).
class media_clips {
public:
    // 25 frames of 1920x1080, a key frame every 10; 6 frames of 3840x2160, every 3;
    // 0.4 s of 440 Hz as G.711 A-law. Empty when ffmpeg failed.
    static std::string h264_1080() {
        return make("testsrc_1080.h264",
                    "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 25 -g 10" + x264());
    }
    static std::string h264_2160() {
        return make("testsrc_2160.h264",
                    "-f lavfi -i testsrc=size=3840x2160:rate=25 -frames:v 6 -g 3" + x264());
    }
    static std::string alaw() {
        return make("sine.alaw", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.4 -ac 1 -f alaw");
    }
    // One picture of 160x120 as a JPEG and as a PNG file.
    static std::string jpeg_picture() {
        return make("testsrc.jpg",
                    "-f lavfi -i testsrc=size=160x120 -frames:v 1 -c:v mjpeg -f image2 -update 1");
    }
    static std::string png_picture() {
        return make("testsrc.png",
                    "-f lavfi -i testsrc=size=160x120 -frames:v 1 -c:v png -f image2 -update 1");
    }

private:
    // No B frames, and access unit delimiters for the fake device to cut at.
    static std::string x264() {
        return " -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -x264-params aud=1 -f h264";
    }
    static std::string folder() {
        const char *d = std::getenv("ZVNET_CLIP_DIR");
        std::string dir = d && *d ? d : "/tmp/zvnet-clips-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        return dir;
    }
    static std::string make(const std::string &name, const std::string &args) {
        const std::string dir = folder();
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_size > 0)
            return path;
        const int lock = ::open((dir + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock < 0)
            return std::string();
        ::flock(lock, LOCK_EX);
        std::string result = path;
        if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) {
            const std::string part = path + ".part." + std::to_string(::getpid());
            const bool ok =
                http_test::run("ffmpeg -hide_banner -loglevel error -y " + args + " '" + part + "'") == 0 &&
                ::rename(part.c_str(), path.c_str()) == 0;
            if (!ok) {
                ::unlink(part.c_str());
                result.clear();
            }
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return result;
    }
};

// What ffprobe reads from an H.264 file: decoded frames, picture size and its complaints.
struct probe_result {
    int frames = -1;
    int width = 0;
    int height = 0;
    std::string errors;
};

inline probe_result ffprobe_h264(const std::string &file) {
    probe_result r;
    std::string out;
    const std::string err_file = file + ".err";
    capture("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
            "stream=width,height,nb_read_frames -of csv=p=0 '" +
                file + "' 2>'" + err_file + "'",
            out);
    std::sscanf(out.c_str(), "%d,%d,%d", &r.width, &r.height, &r.frames);
    r.errors = http_test::read_file(err_file);
    return r;
}

// ffmpeg decodes G.711 A-law samples: their count, or -1, and its complaints.
inline int ffmpeg_alaw_samples(const std::string &file, std::string &errors) {
    std::string decoded;
    const std::string err_file = file + ".err";
    const int rc = capture("ffmpeg -hide_banner -v error -f alaw -ar 8000 -ac 1 -i '" + file +
                               "' -f s16le - 2>'" + err_file + "'",
                           decoded);
    errors = http_test::read_file(err_file);
    return rc == 0 ? int(decoded.size() / 2) : -1;
}

// The fake media device (zv_fake_device.py with the stream tasks) and its JSON log.
class media_device {
public:
    explicit media_device(std::vector<std::string> args) {
        dir_ = http_test::make_temp_dir("media");
        log_ = dir_ + "/log.jsonl";
        http_test::write_file(log_, "");
        std::vector<std::string> argv{http_test::python(), http_test::fake_dir() + "/zv_fake_device.py",
                                      "--log", log_};
        argv.insert(argv.end(), args.begin(), args.end());
        proc_.start(argv);
        const std::string line = proc_.first_line(15s);
        if (line.rfind("PORT ", 0) == 0)
            port_ = uint16_t(std::atoi(line.c_str() + 5));
    }
    ~media_device() {
        proc_.stop();
        http_test::run("rm -rf '" + dir_ + "'");
    }
    uint16_t port() const { return port_; }
    std::string dir() const { return dir_; }

    std::vector<Json::Value> entries() const { return http_test::json_lines(http_test::read_file(log_)); }
    // Messages of a task's links (any main or sub when -1).
    std::vector<Json::Value> messages(const std::string &task, int main = -1, int sub = -1) const {
        std::vector<Json::Value> out;
        for (const auto &e : entries())
            if (e["task"].asString() == task && e.isMember("main") &&
                (main < 0 || e["main"].asInt() == main) && (sub < 0 || e["sub"].asInt() == sub))
                out.push_back(e);
        return out;
    }
    std::vector<Json::Value> with(const std::string &task, const char *member) const {
        std::vector<Json::Value> out;
        for (const auto &e : entries())
            if (e["task"].asString() == task && e.isMember(member))
                out.push_back(e);
        return out;
    }
    template <class P> bool wait(P pred, std::chrono::milliseconds limit = 5s) const {
        return testsupport::wait_until([&] { return pred(*this); }, limit);
    }
    bool wait_messages(const std::string &task, int main, int sub, size_t n,
                       std::chrono::milliseconds limit = 5s) const {
        return wait([&](const media_device &d) { return d.messages(task, main, sub).size() >= n; }, limit);
    }

private:
    http_test::child proc_;
    std::string dir_, log_;
    uint16_t port_ = 0;
};

inline std::vector<uint8_t> hex_bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One frame a caller got: a copy of head and payload and the size it was given.
struct frame_copy {
    std::vector<uint8_t> bytes;
    int size = 0;
    char kind() const { return bytes.size() > 4 ? char(bytes[4]) : 0; }
    uint32_t number() const { return bytes.size() >= 12 ? rd32(bytes.data() + 8) : 0; }
    uint64_t time_us() const { return bytes.size() >= 24 ? rd64(bytes.data() + 16) : 0; }
    uint8_t flags() const { return bytes.size() > 7 ? bytes[7] : 0; }
    int width() const { return bytes.size() >= 36 ? rd16(bytes.data() + 32) : 0; }
    int height() const { return bytes.size() >= 36 ? rd16(bytes.data() + 34) : 0; }
};

// Collects what a task hands its caller; the callbacks may come from any thread.
struct recorder {
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes;
    std::vector<clock_type::time_point> code_times;
    std::vector<uint32_t> errors; // ZVNetGetLastError on the reporting thread, per code
    std::vector<frame_copy> frames;
    int notices = 0; // calls with size 0 and a frame (markers)
    int ends = 0;    // calls without a frame
    std::vector<std::string> json;
    // The 1-based frame numbers the frame callback answers 0 to.
    std::vector<int> refuse;
    std::function<void(recorder &, const frame_copy &)> after_frame; // runs without the lock

    static void status(int code, void *u) {
        auto *r = static_cast<recorder *>(u);
        {
            std::lock_guard<std::mutex> l(r->m);
            r->codes.push_back(code);
            r->code_times.push_back(clock_type::now());
            r->errors.push_back(zvnet::zvnet_last_error());
        }
        r->cv.notify_all();
    }
    static int frame(const uint8_t *f, int size, void *u) {
        auto *r = static_cast<recorder *>(u);
        int result = 1;
        frame_copy c;
        bool real = false;
        {
            std::lock_guard<std::mutex> l(r->m);
            if (!f) {
                ++r->ends;
            } else if (size == 0) {
                // A marker (40-byte head) or a stream's first-frame notice (32 bytes).
                ++r->notices;
                c.bytes.assign(f, f + 32);
                r->frames.push_back(c);
            } else {
                c.bytes.assign(f, f + size);
                c.size = size;
                r->frames.push_back(c);
                real = true;
                const int n = int(r->frames.size());
                for (int x : r->refuse)
                    if (x == n)
                        result = 0;
            }
        }
        r->cv.notify_all();
        if (real && r->after_frame)
            r->after_frame(*r, c);
        return result;
    }
    static void audio(const void *f, unsigned size, void *u) {
        frame(static_cast<const uint8_t *>(f), int(size), u);
    }
    static void json_status(const char *text, void *u) {
        auto *r = static_cast<recorder *>(u);
        {
            std::lock_guard<std::mutex> l(r->m);
            r->json.push_back(text);
        }
        r->cv.notify_all();
    }

    template <class P> bool wait(P pred, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return pred(*this); }, limit);
    }
    size_t count_locked(int code) const {
        size_t n = 0;
        for (int c : codes)
            n += c == code;
        return n;
    }
    bool wait_code(int code, size_t n = 1, std::chrono::milliseconds limit = 5s) {
        return wait([&](recorder &r) { return r.count_locked(code) >= n; }, limit);
    }
    bool wait_frames(size_t n, std::chrono::milliseconds limit = 5s) {
        return wait([&](recorder &r) { return r.real_frames_locked() >= n; }, limit);
    }
    size_t real_frames_locked() const {
        size_t n = 0;
        for (const auto &f : frames)
            n += f.size > 0;
        return n;
    }
    size_t count(int code) const {
        std::lock_guard<std::mutex> l(m);
        return count_locked(code);
    }
    std::vector<int> code_list() const {
        std::lock_guard<std::mutex> l(m);
        return codes;
    }
    std::vector<frame_copy> frame_list() const {
        std::lock_guard<std::mutex> l(m);
        std::vector<frame_copy> out;
        for (const auto &f : frames)
            if (f.size > 0)
                out.push_back(f);
        return out;
    }
    std::vector<frame_copy> all_calls() const {
        std::lock_guard<std::mutex> l(m);
        return frames;
    }
    // Milliseconds from the n-th a to the next b after it (-1 when missing).
    long long ms_between(int a, int b, size_t nth_a = 0) const {
        std::lock_guard<std::mutex> l(m);
        size_t seen = 0;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] != a || seen++ != nth_a)
                continue;
            for (size_t j = i + 1; j < codes.size(); ++j)
                if (codes[j] == b)
                    return std::chrono::duration_cast<std::chrono::milliseconds>(code_times[j] -
                                                                                 code_times[i])
                        .count();
            return -1;
        }
        return -1;
    }
    // Writes the payloads of the video frames one after another (an Annex B stream).
    std::string write_h264(const std::string &path) const {
        std::string all;
        for (const auto &f : frame_list())
            if (f.kind() == 'I' || f.kind() == 'P' || f.kind() == 'V')
                all.append(reinterpret_cast<const char *>(f.bytes.data()) + 40, f.bytes.size() - 40);
        http_test::write_file(path, all);
        return path;
    }
};

// The codes in order without the ones of a given set (e.g. without the login wait).
inline std::vector<int> without(std::vector<int> v, std::initializer_list<int> drop) {
    std::vector<int> out;
    for (int c : v)
        if (std::find(drop.begin(), drop.end(), c) == drop.end())
            out.push_back(c);
    return out;
}

// A connection logged in by hand the way a session does it.
inline zvnet::conn_desc media_desc(uint16_t port, int protect_mode) {
    zvnet::conn_desc d;
    d.ip = "127.0.0.1";
    d.port = port;
    d.protocol = "media";
    d.log_dev = "[task media test]";
    d.user = kUser;
    d.password = kPassword;
    d.protect_mode = protect_mode;
    d.protect_flag = protect_mode == 1 ? 2 : 0;
    d.reply_word160 = kLoginHandle;
    return d;
}

inline zvnet::conn_desc http_desc(uint16_t port, const char *protocol = "http") {
    zvnet::conn_desc d;
    d.ip = "127.0.0.1";
    d.port = port;
    d.protocol = protocol;
    d.log_dev = "[task http test]";
    d.user = kUser;
    d.cookie = "sid=stream";
    d.csrf_token = "csrf-1";
    return d;
}

// Shortened timings: a device that falls silent is noticed within a second.
inline zvnet::task_settings short_settings() {
    zvnet::task_settings s;
    s.logged_out_stop_wait_ms = 100;
    s.connect_timeout_ms = 2000;
    s.preview_recv_timeout_ms = 600;
    s.preview_recv_timeout_oem9_ms = 600;
    s.playback_recv_timeout_ms = 300;
    s.talk_open_recv_timeout_ms = 1500;
    s.talk_recv_timeout_ms = 800;
    s.retry_after_reply_ms = 200;
    s.retry_after_failure_ms = 100;
    s.http_wait_slice_ms = 50;
    s.talk_heartbeat_ms = 150;
    return s;
}

inline zv::stream_timing short_stream_timing() {
    zv::stream_timing t;
    t.resolve_timeout = 500ms;
    t.connect_timeout = 500ms;
    t.reconnect_delay = 300ms;
    t.read_timeout = 1500ms;
    t.write_timeout = 1500ms;
    t.heartbeat_interval = 300ms;
    t.tick = 100ms;
    return t;
}

class task_fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zvnet::io_context_pool::instance().start(); }
    void SetUp() override {
        zvnet::set_task_settings(short_settings());
        zv::set_stream_timing(short_stream_timing());
        conn_ = zvnet::make_connection();
    }
    void TearDown() override {
        EXPECT_EQ(zvnet::live_task_count(), 0u) << "a task was left running";
        EXPECT_EQ(zvnet::live_preview_subscriber_count(), 0u) << "a preview was left running";
        if (conn_) {
            ZVNetConnection *h = conn_.get();
            ZVNetConnectionStop(&h);
        }
        conn_.reset();
        zvnet::set_task_settings(zvnet::task_settings());
        zv::set_stream_timing(zv::stream_timing());
    }
    void login(const zvnet::conn_desc &d) { conn_->SetLoginState(1, d); }
    void logout() { conn_->SetLoginState(0, conn_->login_info()); }
    ZVNetConnection *handle() const { return conn_.get(); }

    std::shared_ptr<ZVNetConnection> conn_;
};

} // namespace task_test
