#include "vsdk/media/export_progress.h"

#include <cstdio>
#include <exception>

#include "vsdk/media/media_log.h"

namespace vsdk::media {

double exportPercent(int64_t count, int64_t totalSeconds) {
    if (totalSeconds <= 0)
        return 0.0;
    return double(count) / (2.0 * double(totalSeconds)) * 100.0;
}

void ExportProgressThread::start(int64_t totalSeconds, ExportProgressCallback report) {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    thread_ = std::thread(&ExportProgressThread::body, this, totalSeconds, std::move(report));
}

void ExportProgressThread::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool ExportProgressThread::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void ExportProgressThread::body(int64_t totalSeconds, ExportProgressCallback report) {
    int64_t count = 0;
    bool more = true;
    while (more) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, tick_, [this] { return !running_; });
            more = running_;
        }
        ++count;
        const double percent = exportPercent(count, totalSeconds);
        char text[160];
        std::snprintf(text, sizeof text, "Command ffmpeg  percent = %f total = %lld count = %lld", percent,
                      static_cast<long long>(totalSeconds), static_cast<long long>(count));
        try {
            mediaLog(text);
            if (report)
                report(static_cast<int>(percent));
        } catch (const std::exception &e) {
            // A report that throws must not end the process; the run goes on.
            mediaLog(std::string("progress report failed: ") + e.what());
        } catch (...) {
        }
    }
}

} // namespace vsdk::media
