#pragma once
// The two process-wide TLS client contexts. Device certificates are self-signed, so
// neither context verifies the peer; neither sends a server name or a client certificate.
#include <boost/asio/ssl/context.hpp>

namespace zvnet {

// General context: TLS 1.1 and newer. Used by the device HTTP(S) API connection and
// the HTTPS probes.
boost::asio::ssl::context &ssl_client_context();

// TLS 1.2 only. Used by the connections of zv::http_client.
boost::asio::ssl::context &ssl_client_context_tls12();

} // namespace zvnet
