/*
 * Runs a callable and turns anything it throws into a log line, after which export_guard returns
 * the failure value its caller chose.
 */
#pragma once
// Every export runs its body through this: nothing thrown leaves the library.
#include "base/log.h"

#include <exception>

namespace zvnet {

// R is also deduced from the failure argument, so callers cast nullptr to the handle type to make
// both agree.
template <class R, class F> R export_guard(const char *name, R failure, F &&body) noexcept {
    try {
        return body();
    } catch (const std::exception &e) {
        LogPrint(log_err, log_cat_wrapper, "%s: %s\n", name, e.what());
    } catch (...) {
        LogPrint(log_err, log_cat_wrapper, "%s: unexpected failure\n", name);
    }
    return failure;
}

template <class F> void export_guard_void(const char *name, F &&body) noexcept {
    try {
        body();
    } catch (const std::exception &e) {
        LogPrint(log_err, log_cat_wrapper, "%s: %s\n", name, e.what());
    } catch (...) {
        LogPrint(log_err, log_cat_wrapper, "%s: unexpected failure\n", name);
    }
}

} // namespace zvnet
