#pragma once
// Which instance's work item runs on this thread. A callback from a decode, display,
// reader or thumbnail item may call back into the library: a stop or destroy of that
// instance would wait for the very item it runs in, so it is refused instead.
#include <vector>

namespace zvplay {

class OwnWork {
public:
    explicit OwnWork(const void *instance) { stack().push_back(instance); }
    ~OwnWork() { stack().pop_back(); }
    OwnWork(const OwnWork &) = delete;
    OwnWork &operator=(const OwnWork &) = delete;

    static bool inside(const void *instance) {
        for (const void *p : stack())
            if (p == instance)
                return true;
        return false;
    }

private:
    static std::vector<const void *> &stack() {
        thread_local std::vector<const void *> items;
        return items;
    }
};

} // namespace zvplay
