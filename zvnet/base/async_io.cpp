/*
 * Starts one asynchronous operation per call and returns without waiting; the result arrives later
 * through the handler moved into it. Overloads are chosen by stream type and payload. Sockets,
 * streams, timers, messages and the memory behind buffers are only referred to, so the caller must
 * keep them alive until the handler has run.
 */
#include "base/async_io.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace zvnet {
namespace async_io {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

void resolve(tcp::resolver &resolver, const std::string &host, const std::string &service,
             resolve_handler done) {
    resolver.async_resolve(host, service, std::move(done));
}

void wait(asio::steady_timer &timer, step_handler done) {
    timer.async_wait(std::move(done));
}

void connect(tcp::socket &socket, const tcp::resolver::results_type &endpoints, connect_handler done) {
    asio::async_connect(socket, endpoints, std::move(done));
}

void write(tcp::socket &socket, asio::const_buffer data, io_handler done) {
    asio::async_write(socket, data, std::move(done));
}

// Completes as soon as some bytes arrive, often fewer than data can hold, whereas the writes go on
// until everything is sent or an error occurs.
void receive(tcp::socket &socket, asio::mutable_buffer data, io_handler done) {
    socket.async_receive(data, std::move(done));
}

// Text already holding the delimiter completes the call without reading more. Bytes beyond the
// delimiter may also land in text, and reaching max without finding it ends in an error.
void read_until(tcp::socket &socket, std::string &text, std::size_t max, const std::string &delimiter,
                io_handler done) {
    asio::async_read_until(socket, asio::dynamic_buffer(text, max), delimiter, std::move(done));
}

void connect(beast::tcp_stream &stream, const tcp::resolver::results_type &endpoints, connect_handler done) {
    stream.async_connect(endpoints, std::move(done));
}

void write(beast::tcp_stream &stream, asio::const_buffer data, io_handler done) {
    asio::async_write(stream, data, std::move(done));
}

void write(beast::tcp_stream &stream, string_request &request, io_handler done) {
    http::async_write(stream, request, std::move(done));
}

void write(beast::tcp_stream &stream, empty_request &request, io_handler done) {
    http::async_write(stream, request, std::move(done));
}

void read(beast::tcp_stream &stream, beast::flat_buffer &buffer, string_response &response, io_handler done) {
    http::async_read(stream, buffer, response, std::move(done));
}

} // namespace async_io
} // namespace zvnet
