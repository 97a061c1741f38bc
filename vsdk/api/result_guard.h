#pragma once
// The result frame of every export: a local record that starts at {0, 0, 0} and is
// copied into the caller's record once, when the guard goes out of scope, after an
// optional action (the variants of the frame). Declared after the lock it runs
// under, so the copy happens before the lock is released.
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/util/vsdk_log.h"

namespace vsdk {

class ResultGuard {
public:
    using Action = std::function<void(VSDK_Result &local)>;

    explicit ResultGuard(VSDK_Result *out, Action before = {}) : out_(out), before_(std::move(before)) {}
    ResultGuard(const ResultGuard &) = delete;
    ResultGuard &operator=(const ResultGuard &) = delete;

    ~ResultGuard() {
        if (before_) {
            try {
                before_(local_);
            } catch (...) {
                local_ = VSDK_Result{VSDK_ERR_BAD_ARGUMENT, 0, 0};
            }
        }
        if (out_)
            *out_ = local_;
    }

    VSDK_Result &local() { return local_; }
    VSDK_Result *ptr() { return &local_; }

private:
    VSDK_Result *out_;
    Action before_;
    VSDK_Result local_{};
};

// Runs an export's body; any exception becomes code 5 in the caller's record and
// the fallback value, so nothing crosses the C API.
template <class T, class Body>
T exportCall(VSDK_Result *out, T fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::exception &e) {
        try {
            vsdkLog(std::string("export failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    if (out)
        *out = VSDK_Result{VSDK_ERR_BAD_ARGUMENT, 0, 0};
    return fallback;
}

} // namespace vsdk
