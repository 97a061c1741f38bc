/*
 * Keeps a process-wide table from opaque handles to shared sinks, so that a picture can be drawn
 * by handle without knowing its receiver. Registration, removal and lookup share one lock. The
 * drawing runs after that lock is released, on a reference copied out of the table.
 */
#include "platform/window_sink.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Registry {
    std::mutex lock; // guards sinks and next
    std::map<uintptr_t, std::shared_ptr<WindowSink>> sinks;
    uintptr_t next = 0x1000; // handles never reused and never null
};

Registry &registry() {
    static Registry r;
    return r;
}

} // namespace

WindowHandle registerWindowSink(std::shared_ptr<WindowSink> sink) {
    if (!sink)
        return nullptr;
    Registry &r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    const uintptr_t handle = r.next;
    r.next += 0x10;
    r.sinks.emplace(handle, std::move(sink));
    return reinterpret_cast<WindowHandle>(handle);
}

void unregisterWindowSink(WindowHandle window) {
    Registry &r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    r.sinks.erase(reinterpret_cast<uintptr_t>(window));
}

bool drawToWindow(WindowHandle window, const uint8_t *bgr, int width, int height) {
    std::shared_ptr<WindowSink> sink;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> l(r.lock);
        const auto it = r.sinks.find(reinterpret_cast<uintptr_t>(window));
        if (it == r.sinks.end())
            return false;
        // This copy keeps the sink alive through the draw even if another thread unregisters it
        // meanwhile, so a draw may still be running when unregisterWindowSink returns.
        sink = it->second;
    }
    // Drawn without the lock: a receiver may take its time.
    sink->drawBitmap(bgr, width, height);
    return true;
}

} // namespace platform
