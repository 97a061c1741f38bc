// The TLS stream's steps; the plain ones are in async_io.cpp, so the two build side by side.
#include "base/async_io.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace zvnet {
namespace async_io {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

void handshake(tls_stream &stream, step_handler done) {
    stream.async_handshake(asio::ssl::stream_base::client, std::move(done));
}

void shutdown(tls_stream &stream, step_handler done) {
    stream.async_shutdown(std::move(done));
}

void write(tls_stream &stream, string_request &request, io_handler done) {
    http::async_write(stream, request, std::move(done));
}

void write(tls_stream &stream, empty_request &request, io_handler done) {
    http::async_write(stream, request, std::move(done));
}

void read(tls_stream &stream, beast::flat_buffer &buffer, string_response &response, io_handler done) {
    http::async_read(stream, buffer, response, std::move(done));
}

} // namespace async_io
} // namespace zvnet
