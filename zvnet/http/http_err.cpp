/*
 * Gives the client's result codes their text, which callers can pass on as a status string. Each
 * code maps to its enumerator's name, and one shared category object ties the codes to these
 * texts.
 */
#include "http/http_err.h"

namespace zv {

const char *http_err_category::name() const noexcept {
    return "http_err_category";
}

// Takes any int: a value without a case of its own, unknown_err (-2) included, ends in the default
// and reads "unknown_err".
std::string http_err_category::message(int code) const {
    switch (static_cast<http_err>(code)) {
    case http_err::operation_success:
        return "operation_success";
    case http_err::operation_fail:
        return "operation_fail";
    case http_err::scheme_err:
        return "scheme_err";
    case http_err::resolve_err:
        return "resolve_err";
    case http_err::connect_err:
        return "connect_err";
    case http_err::connect_timeout:
        return "connect_timeout";
    case http_err::handshake_err:
        return "handshake_err";
    case http_err::write_err:
        return "write_err";
    case http_err::write_timeout:
        return "write_timeout";
    case http_err::read_err:
        return "read_err";
    case http_err::read_timeout:
        return "read_timeout";
    case http_err::shutdown_err:
        return "shutdown_err";
    case http_err::generate_auth_err:
        return "generate_auth_err";
    case http_err::new_err:
        return "new_err";
    case http_err::app_stopped:
        return "app_stopped";
    default:
        return "unknown_err";
    }
}

// Error codes compare their categories by address here, so there must be just one instance.
const http_err_category &http_category() {
    static const http_err_category cat;
    return cat;
}

} // namespace zv
