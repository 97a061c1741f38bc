#pragma once
// Helpers of the snapshot, thumbnail, picture, timing, log, backup, import and alarm
// tests: the task bodies installed as the library installs them, shortened timings,
// the fake media device with the pictures ffmpeg made, ffprobe of written pictures,
// and a recorder of the calls these tasks make.
#include "task_media_util.h"
#include "tasks/job_install.h"
#include "tasks/job_link.h"
#include "tasks/tasks.h"
#include "wait_until.h"

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

namespace job_test {
using namespace task_test;

inline zvnet::job_settings short_job_settings() {
    zvnet::job_settings s;
    s.connect_timeout_ms = 2000;
    s.capture_recv_timeout_ms = 600;
    s.thumbnail_recv_timeout_ms = 600;
    s.picture_recv_timeout_ms = 600;
    s.exchange_recv_timeout_ms = 1500;
    s.timing_recv_timeout_ms = 600;
    s.round_retry_wait_ms = 100;
    s.alarm_recv_timeout_ms = 3000;
    s.alarm_param_recv_timeout_ms = 150;
    s.alarm_link_retry_wait_ms = 300;
    s.alarm_http_retry_wait_ms = 300;
    s.alarm_heartbeat_ms = 100;
    s.alarm_send_wait_ms = 50;
    return s;
}

class job_fixture : public task_fixture {
protected:
    void SetUp() override {
        task_fixture::SetUp();
        zvnet::install_job_tasks();
        zvnet::set_job_settings(short_job_settings());
        folder_ = http_test::make_temp_dir("jobs");
    }
    void TearDown() override {
        task_fixture::TearDown();
        zvnet::set_job_settings(zvnet::job_settings());
        http_test::run("rm -rf '" + folder_ + "'");
    }
    // The fake media device with the test pictures.
    static std::vector<std::string> device_args(std::vector<std::string> more) {
        std::vector<std::string> a{"--jpeg", media_clips::jpeg_picture(), "--png",
                                   media_clips::png_picture()};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    std::string folder_;
};

// The two wire forms of a media-port connection: scrambled, and sealed after SRP-6a.
struct wire_case {
    const char *name;
    std::vector<std::string> args;
    int protect_mode;
};
inline std::vector<wire_case> wire_cases() {
    return {{"scrambled", {"--srp", "0", "--wire", "1"}, 1}, {"sealed", {"--srp", "4"}, 4}};
}

// "codec,width,height" of a picture file as ffprobe reads it.
inline std::string probe_picture(const std::string &file) {
    std::string out;
    capture("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + file +
                "' 2>/dev/null",
            out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline bool file_exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Waits (bounded, longer under a sanitizer) until the predicate holds.
template <class P> bool eventually(P pred, std::chrono::milliseconds limit = 5s) {
    return testsupport::wait_until(pred, limit);
}

} // namespace job_test
