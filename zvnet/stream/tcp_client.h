#pragma once
// The transport under the JSON stream clients: one TCP connection to a device's media
// port (or the local end of a tunnel), driven by asynchronous operations on the first
// I/O thread. It resolves and connects within deadlines, reads into a growable buffer
// that the subclass parses in place, writes a FIFO of frames, ticks every 2 s for idle
// accounting and heartbeats, and reconnects after an unrequested loss when asked to.
// What goes on the wire and what the owner is told belong to the subclass.
#include "proto/byte_buffer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zv {

// Connection timings of every stream client; the defaults are the device's. Tests
// shorten them. The idle counters grow by one tick per tick, so the ratios hold.
struct stream_timing {
    std::chrono::milliseconds resolve_timeout{5000};
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds reconnect_delay{5000};
    std::chrono::milliseconds read_timeout{15000};
    std::chrono::milliseconds write_timeout{15000};
    std::chrono::milliseconds heartbeat_interval{5000};
    std::chrono::milliseconds tick{2000};
};
// Taken by each client when it is made.
void set_stream_timing(const stream_timing &t);
stream_timing get_stream_timing();

class base_client {
public:
    virtual ~base_client();
    virtual void start() = 0;
    virtual void stop_async(const char *msg) = 0;
};

class tcp_client : public base_client, public std::enable_shared_from_this<tcp_client> {
public:
    // Stream kinds; also the log category of every line of the client.
    enum kind : int { kind_live = 2, kind_playback = 3, kind_download = 5, kind_talk = 6 };

    tcp_client(boost::asio::io_context &io, int stream_kind);
    ~tcp_client() override;
    tcp_client(const tcp_client &) = delete;
    tcp_client &operator=(const tcp_client &) = delete;

    // Caller's thread, before start. An empty log name becomes the masked address label.
    void set_connect_info(const std::string &host, const std::string &log_name, int port, int channel,
                          bool auto_reconnect);
    void start() override;
    void stop_async(const char *msg) override;
    // Waits until the socket is closed and every pending operation has returned. On the
    // I/O thread (inside a callback) it cannot wait for itself: it stops asynchronously.
    void stop_sync(const char *msg);
    // Other threads: -1 once stopped or closed, the buffer's code when the copy fails,
    // else 0 with the bytes posted to send_from_out.
    int send_outside(const void *data, size_t len);
    // Other threads: runs fn on the I/O thread (at once when already there) unless the
    // client has stopped by then.
    void run_outside(std::function<void()> fn);

    // The subclass's part, all on the I/O thread.
    virtual int packer(zvnet::ByteBuffer &out) = 0;
    virtual int unpacker(zvnet::ByteBuffer &in) = 0;
    virtual int send_heat_beat(zvnet::ByteBuffer &out) = 0;
    virtual void handle_connect_status(int status) = 0;
    virtual void reset() = 0;
    virtual int send_from_out(zvnet::ByteBuffer &&data) = 0;

    int stream_kind() const { return stream_kind_; }
    int channel() const { return channel_; }
    const std::string &log_name() const { return log_name_; }
    bool is_stopped() const { return stopped_.load(); }
    bool on_io_thread() const { return io_.get_executor().running_in_this_thread(); }

    // One line "[name ch:n this:p] " + text under the client's log category.
    void log(int level, const char *format, ...) const __attribute__((format(printf, 3, 4)));
    bool log_on() const;

protected:
    // I/O thread: queues a frame; starts writing when nothing is being written.
    void send_buffer(zvnet::ByteBuffer &&buffer);

private:
    using error_code = boost::system::error_code;
    struct waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool signalled = false;
    };

    std::shared_ptr<tcp_client> self();
    void start_in_loop();
    void start_resolve();
    void handle_resolve(const error_code &ec, const boost::asio::ip::tcp::resolver::results_type &endpoints);
    void session_loop(const error_code &ec, size_t bytes, bool connect_completion);
    void set_deadline(std::chrono::milliseconds after);
    void arm_connect_timer(bool reconnect);
    void handle_async_timer(const error_code &ec);
    void arm_tick();
    void handle_read_deadline_timer(const error_code &ec);
    void write_front();
    void handle_write(const error_code &ec, bool start_marker);
    void handle_error(const error_code *ec, const char *msg);
    void stop_in_loop(const char *msg);
    void handle_reconnect(const error_code &ec);
    void close_socket();
    // Runs a handler body; an exception stops this client only.
    template <class F> void guarded(const char *where, F &&body);

    const int stream_kind_;
    boost::asio::io_context &io_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer connect_timer_;
    boost::asio::steady_timer tick_timer_;
    const stream_timing timing_;

    int loop_state_ = 0;
    int heartbeats_unanswered_ = 0;
    long long read_idle_ = 0; // milliseconds, one tick per tick
    long long write_idle_ = 0;
    long long heartbeat_idle_ = 0;

    std::string host_;
    std::string log_name_;
    int port_ = 0;
    int channel_ = 0;

    // Read and written across threads (stop requests, send_outside).
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> socket_open_{false};
    // I/O thread only.
    bool auto_reconnect_ = false;
    bool connecting_ = false;
    bool reading_ = false;
    bool writing_ = false;
    bool connect_timer_armed_ = false;
    bool tick_timer_armed_ = false;
    bool closed_reported_ = false;
    bool heartbeat_sent_ = false;

    std::deque<zvnet::ByteBuffer> send_queue_;
    zvnet::ByteBuffer recv_buffer_;

    std::mutex lock_;
    std::shared_ptr<waiter> stop_waiter_; // guarded by lock_
};

} // namespace zv
