#include "tls/tls_context.h"

#include <openssl/ssl.h>

namespace zvnet {
namespace ssl = boost::asio::ssl;

namespace {

// Throws boost::system::system_error("context") when OpenSSL cannot make the context;
// the function-local static is then left unconstructed and the next call retries.
ssl::context make_general() {
    ssl::context ctx(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_VERSION);
    ctx.set_options(ssl::context::no_compression);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1);
    // OpenSSL 3 refuses TLS 1.1 above security level 0, and older devices speak only 1.1.
    SSL_CTX_set_security_level(ctx.native_handle(), 0);
    ctx.set_verify_mode(ssl::verify_none);
    return ctx;
}

ssl::context make_tls12() {
    ssl::context ctx(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx.native_handle(), TLS1_2_VERSION);
    ctx.set_options(ssl::context::no_compression);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
    ctx.set_verify_mode(ssl::verify_none);
    return ctx;
}

} // namespace

ssl::context &ssl_client_context() {
    static ssl::context ctx = make_general();
    return ctx;
}

ssl::context &ssl_client_context_tls12() {
    static ssl::context ctx = make_tls12();
    return ctx;
}

} // namespace zvnet
