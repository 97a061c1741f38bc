#pragma once
// The asynchronous steps of the library's resolvers, timers, sockets and HTTP(S) streams,
// each built once (async_io.cpp; the TLS stream's in async_io_tls.cpp) for the one handler
// type of its signature. Sessions hand their lambdas over as those handlers, so Asio's and
// Beast's composed operations are not built again in every session's file and for every
// lambda. Each function is exactly the Asio or Beast call it names; timeouts and strands
// stay with the caller.
#include "base/unique_handler.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <cstddef>
#include <string>

namespace zvnet {
namespace async_io {

using error_code = boost::system::error_code;
using tcp = boost::asio::ip::tcp;
using tls_stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using string_request = boost::beast::http::request<boost::beast::http::string_body>;
using empty_request = boost::beast::http::request<boost::beast::http::empty_body>;
using string_response = boost::beast::http::response<boost::beast::http::string_body>;

using step_handler = unique_handler<void(const error_code &)>;
using io_handler = unique_handler<void(const error_code &, std::size_t)>;
using connect_handler = unique_handler<void(const error_code &, const tcp::endpoint &)>;
using resolve_handler = unique_handler<void(const error_code &, tcp::resolver::results_type)>;

// resolver.async_resolve(host, service)
void resolve(tcp::resolver &resolver, const std::string &host, const std::string &service,
             resolve_handler done);
// timer.async_wait
void wait(boost::asio::steady_timer &timer, step_handler done);

// asio::async_connect over the list; asio::async_write; socket.async_receive;
// asio::async_read_until into text, at most max bytes
void connect(tcp::socket &socket, const tcp::resolver::results_type &endpoints, connect_handler done);
void write(tcp::socket &socket, boost::asio::const_buffer data, io_handler done);
void receive(tcp::socket &socket, boost::asio::mutable_buffer data, io_handler done);
void read_until(tcp::socket &socket, std::string &text, std::size_t max, const std::string &delimiter,
                io_handler done);

// stream.async_connect over the list; asio::async_write on the stream (under its timeout)
void connect(boost::beast::tcp_stream &stream, const tcp::resolver::results_type &endpoints,
             connect_handler done);
void write(boost::beast::tcp_stream &stream, boost::asio::const_buffer data, io_handler done);

// async_handshake as the client; async_shutdown
void handshake(tls_stream &stream, step_handler done);
void shutdown(tls_stream &stream, step_handler done);

// http::async_write and http::async_read
void write(boost::beast::tcp_stream &stream, string_request &request, io_handler done);
void write(boost::beast::tcp_stream &stream, empty_request &request, io_handler done);
void write(tls_stream &stream, string_request &request, io_handler done);
void write(tls_stream &stream, empty_request &request, io_handler done);
void read(boost::beast::tcp_stream &stream, boost::beast::flat_buffer &buffer, string_response &response,
          io_handler done);
void read(tls_stream &stream, boost::beast::flat_buffer &buffer, string_response &response, io_handler done);

} // namespace async_io
} // namespace zvnet
