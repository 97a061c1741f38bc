#pragma once
// Every export runs its body through this: nothing thrown leaves the library.
#include "core/diag.h"
#include "core/handles.h"
#include "core/settings.h"

#include <exception>
#include <new>

namespace zvplay {

template <class R, class F> R exportGuard(const char *name, R failure, F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        ++failureState().failureCount;
        diagLine("===zv [resources shortage] %s: out of memory\n", name);
    } catch (const std::exception &e) {
        diagLine("===zv %s: %s\n", name, e.what());
    } catch (...) {
        diagLine("===zv %s: unexpected failure\n", name);
    }
    return failure;
}

template <class F> void exportGuardVoid(const char *name, F &&body) noexcept {
    exportGuard(name, 0, [&] {
        body();
        return 0;
    });
}

// One slot of the instance behind handle, or fallback for a null or unknown handle.
template <class R, class F> R withInstance(const char *name, void *handle, R fallback, F &&slot) noexcept {
    return exportGuard(name, fallback, [&]() -> R {
        auto play = instanceHandles().find(handle);
        if (!play)
            return fallback;
        return slot(*play);
    });
}

} // namespace zvplay
