#pragma once
// Every export runs its body through this: JSON values of an unexpected type (a root
// that is not an object, a text where a number is read) throw inside jsoncpp, and
// nothing thrown may leave the library.
#include <json/json.h>

#include <exception>

namespace zvwrapper {

// json_failure answers a JSON type error, failure anything else.
template <class R, class F> R export_guard(R json_failure, R failure, F &&body) noexcept {
    try {
        return body();
    } catch (const Json::Exception &) {
        return json_failure;
    } catch (...) {
        return failure;
    }
}

template <class R, class F> R export_guard(R failure, F &&body) noexcept {
    return export_guard(failure, failure, body);
}

} // namespace zvwrapper
