/*
 * Plugs the client's result enum into Boost's error codes, so that a result travels as an ordinary
 * error_code whose number and text come from one category.
 */
#pragma once
// Result codes of the asynchronous HTTP client; 0 is success, every other code a failure.
#include <boost/system/error_code.hpp>

namespace zv {

enum class http_err : int {
    operation_success = 0,
    operation_fail = -1,
    unknown_err = -2,
    scheme_err = -3,
    resolve_err = -4,
    connect_err = -5,
    connect_timeout = -6,
    handshake_err = -7,
    write_err = -8,
    write_timeout = -9,
    read_err = -10,
    read_timeout = -11,
    shutdown_err = -12,
    generate_auth_err = -13,
    new_err = -14,
    app_stopped = -15,
};

class http_err_category : public boost::system::error_category {
public:
    const char *name() const noexcept override;
    std::string message(int code) const override;
    // The failures are negative, so the test is for non-zero, not for greater than zero.
    bool failed(int code) const noexcept override { return code != 0; }
};

const http_err_category &http_category();

inline boost::system::error_code make_error_code(http_err e) {
    return boost::system::error_code(static_cast<int>(e), http_category());
}

} // namespace zv

namespace boost::system {
// Lets an http_err convert implicitly to error_code; Boost then finds make_error_code through the
// enum's namespace.
template <> struct is_error_code_enum<zv::http_err> : std::true_type {};
} // namespace boost::system
