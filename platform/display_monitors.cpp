#include "platform/display_monitors.h"

#include <memory>
#include <mutex>

namespace platform {
namespace {
std::mutex mutex; // guards source
std::shared_ptr<MonitorLayoutSource> source;
} // namespace

MonitorLayout currentMonitorLayout() {
    std::shared_ptr<MonitorLayoutSource> s;
    {
        std::lock_guard<std::mutex> lock(mutex);
        s = source;
    }
    // Called outside the lock: a source may take its time.
    return s ? (*s)() : MonitorLayout{};
}

void setMonitorLayoutSource(MonitorLayoutSource newSource) {
    std::lock_guard<std::mutex> lock(mutex);
    source = newSource ? std::make_shared<MonitorLayoutSource>(std::move(newSource)) : nullptr;
}

bool hasMonitorLayoutSource() {
    std::lock_guard<std::mutex> lock(mutex);
    return source != nullptr;
}

} // namespace platform
