/*
 * Runs one TCP connection as a chain of asynchronous operations: start posts to the I/O thread,
 * the resolve leads to the connect, the connect to session_loop, and from then on reads, writes
 * and a tick timer run side by side. A flag marks each pending operation and goes down first thing
 * in its handler, which holds a shared pointer to the client. Errors, timeouts and stop requests
 * meet in stop_in_loop, which closes the socket, returns until the last flag is down, then resets
 * the state and may arm a reconnect.
 */
#include "stream/tcp_client.h"

#include "base/io_context_pool.h"
#include "base/log.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cstdarg>
#include <cstdio>
#include <exception>

namespace zv {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// 128 KiB and 64 KiB. With 60 KiB of free space left, session_loop calls Reserve before the next
// read; with 70 KiB it reads on.
constexpr size_t kRecvReserve = 0x20000;
constexpr size_t kRecvMinFree = 0x10000;

std::mutex g_timing_mutex;
stream_timing g_timing; // guarded by g_timing_mutex

const char *or_null(const char *s) {
    return s ? s : "null";
}

} // namespace

void set_stream_timing(const stream_timing &t) {
    std::lock_guard<std::mutex> l(g_timing_mutex);
    g_timing = t;
}

stream_timing get_stream_timing() {
    std::lock_guard<std::mutex> l(g_timing_mutex);
    return g_timing;
}

base_client::~base_client() = default;

tcp_client::tcp_client(asio::io_context &io, int stream_kind)
    : stream_kind_(stream_kind), io_(io), resolver_(io), socket_(io), connect_timer_(io), tick_timer_(io),
      timing_(get_stream_timing()) {
    recv_buffer_.Reserve(kRecvReserve);
}

tcp_client::~tcp_client() {
    log(zvnet::log_info, "<~tcp_client>");
}

bool tcp_client::log_on() const {
    return zvnet::log_category_enabled(stream_kind_);
}

// The category is tested first, so a disabled one costs no formatting. vsnprintf cuts the text at
// 479 characters; a negative result is a formatting error and drops the line.
void tcp_client::log(int level, const char *format, ...) const {
    if (!log_on())
        return;
    char text[480];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    zvnet::LogPrint(level, stream_kind_, "[%s ch:%d this:%p] %s\n", log_name_.c_str(), channel_,
                    static_cast<const void *>(this), text);
}

std::shared_ptr<tcp_client> tcp_client::self() {
    return shared_from_this();
}

// The handlers run their bodies through here, because an exception that escaped one would come out
// of io_context::run on the I/O thread. The stop has its own try block since it calls into the
// subclass, which may throw again.
template <class F> void tcp_client::guarded(const char *where, F &&body) {
    try {
        body();
    } catch (const std::exception &e) {
        log(zvnet::log_err, "<%s> exception:%s", where, e.what());
        try {
            stop_in_loop("handler exception");
        } catch (...) {
            // nothing more can be done for this client; the I/O thread goes on
        }
    } catch (...) {
        log(zvnet::log_err, "<%s> exception", where);
        try {
            stop_in_loop("handler exception");
        } catch (...) {
        }
    }
}

// These are plain members that the I/O thread reads later without a lock. Setting them before
// start is what makes that work: the post in start hands them over.
void tcp_client::set_connect_info(const std::string &host, const std::string &log_name, int port, int channel,
                                  bool auto_reconnect) {
    host_ = host;
    log_name_ = log_name.empty() ? zvnet::MaskAddressLabel(host, uint16_t(port)) : log_name;
    port_ = port;
    channel_ = channel;
    auto_reconnect_ = auto_reconnect;
}

void tcp_client::start() {
    log(zvnet::log_info, "<start>");
    auto s = self();
    asio::post(io_, [s] { s->guarded("start_in_loop", [&] { s->start_in_loop(); }); });
}

// Both flags go up on the caller's thread, so send_outside, run_outside and the unpacker call are
// refused before the posted stop has run. The final part of stop_in_loop lowers stopped_ again but
// leaves stop_requested_ up, which keeps it from arming a reconnect.
void tcp_client::stop_async(const char *msg) {
    log(zvnet::log_info, "<stop_async> begin, msg:%s", or_null(msg));
    stop_requested_ = true;
    stopped_ = true;
    auto s = self();
    asio::post(io_, [s] { s->guarded("stop_in_loop", [&] { s->stop_in_loop(nullptr); }); });
}

void tcp_client::stop_sync(const char *msg) {
    log(zvnet::log_info, "<stop_sync> begin, msg:%s", or_null(msg));
    if (io_.get_executor().running_in_this_thread()) {
        // Waiting here would wait for this very thread.
        log(zvnet::log_warn, "<stop_sync> on the I/O thread, stopping asynchronously");
        stop_async(msg);
        return;
    }
    stop_requested_ = true;
    stopped_ = true;
    zvnet::io_context_pool &pool = zvnet::io_context_pool::instance();
    if (io_.stopped() || (&io_ == &pool.get_io_context() && !pool.running())) {
        // No I/O thread runs the context (the library was released): nothing would ever
        // answer a wait, and nothing else touches the client, so it stops here.
        log(zvnet::log_warn, "<stop_sync> no I/O thread, stopping in place");
        guarded("stop_in_loop", [&] { stop_in_loop(nullptr); });
        return;
    }
    auto w = std::make_shared<waiter>();
    auto s = self();
    // The waiter is installed in the same handler as the stop and ahead of it: with nothing
    // pending, stop_in_loop reaches its final part at once and must find the waiter there to
    // signal it.
    asio::post(io_, [s, w] {
        {
            std::lock_guard<std::mutex> l(s->lock_);
            s->stop_waiter_ = w;
        }
        s->guarded("stop_in_loop", [&] { s->stop_in_loop(nullptr); });
    });
    {
        std::unique_lock<std::mutex> l(w->mutex);
        // The signalled flag covers a stop that finishes before this thread begins to wait, as
        // well as spurious wakeups.
        w->cv.wait(l, [&] { return w->signalled; });
    }
    log(zvnet::log_info, "<stop_sync> end");
    // Taken only after the waiter's mutex is released. stop_in_loop locks lock_ first and the
    // waiter's mutex inside it, so the opposite nesting here could deadlock.
    std::lock_guard<std::mutex> l(lock_);
    if (stop_waiter_ == w)
        stop_waiter_.reset();
}

// Both flags are needed: after the final cleanup stopped_ is false again, and then socket_open_
// does the refusing. The bytes are copied, so the caller may reuse its memory on return; 0 means
// posted, and the result of send_from_out does not reach the caller.
int tcp_client::send_outside(const void *data, size_t len) {
    if (stopped_ || !socket_open_ || !data || len == 0)
        return -1;
    zvnet::ByteBuffer b;
    const int rc = b.Append(data, len);
    if (rc != 0)
        return rc;
    auto s = self();
    asio::post(io_, [s, b = std::move(b)]() mutable {
        s->guarded("send_from_out", [&] { s->send_from_out(std::move(b)); });
    });
    return 0;
}

void tcp_client::run_outside(std::function<void()> fn) {
    if (!fn || stopped_)
        return;
    auto s = self();
    // The flags are tested when the body runs, not just when it is posted, as the client may stop
    // in between. In that case fn is dropped without notice to the caller.
    auto body = [s, fn = std::move(fn)] {
        if (!s->stopped_ && s->socket_open_)
            s->guarded("run_outside", fn);
    };
    if (on_io_thread())
        body();
    else
        asio::post(io_, std::move(body));
}

// Frames leave in queue order, one write at a time. With no write in flight, handle_write is
// called directly with the start marker, so it pops nothing and writes the front.
void tcp_client::send_buffer(zvnet::ByteBuffer &&buffer) {
    send_queue_.push_back(std::move(buffer));
    if (!writing_)
        handle_write(error_code(), true);
}

// ---- connect ---------------------------------------------------------------------------

void tcp_client::start_in_loop() {
    // Lets this attempt report status 4 once. The subclass sees 1 before the resolve, 2 when the
    // connect has been started, 3 when it succeeded and before the first packet is packed, and 4
    // when the last pending operation has returned.
    closed_reported_ = false;
    set_deadline(timing_.resolve_timeout);
    arm_connect_timer(false);
    start_resolve();
}

void tcp_client::start_resolve() {
    handle_connect_status(1);
    auto s = self();
    resolver_.async_resolve(host_, std::to_string(port_),
                            [s](const error_code &ec, const tcp::resolver::results_type &endpoints) {
                                s->guarded("handle_resolve", [&] { s->handle_resolve(ec, endpoints); });
                            });
    connecting_ = true;
}

void tcp_client::handle_resolve(const error_code &ec, const tcp::resolver::results_type &endpoints) {
    connecting_ = false;
    if (ec)
        return handle_error(&ec, "resolve error");
    if (stopped_)
        return stop_in_loop("resolve stopped");
    // The connect gets its own full limit: with the defaults, a resolve that took 3 s still leaves
    // 5 s for connecting, not 2. The limit covers all resolved endpoints together, which
    // async_connect tries in turn.
    set_deadline(timing_.connect_timeout);
    auto s = self();
    asio::async_connect(socket_, endpoints, [s](const error_code &cec, const tcp::endpoint &) {
        s->guarded("session_loop", [&] { s->session_loop(cec, 0, true); });
    });
    connecting_ = true;
    // Copied while the connect is still pending, so the flag stands for an open socket, not for an
    // established connection.
    socket_open_ = socket_.is_open();
    handle_connect_status(2);
}

// Zero or less means no deadline. The expiry becomes the largest time point and the wait stays
// armed until stop_in_loop cancels it.
void tcp_client::set_deadline(std::chrono::milliseconds after) {
    // Changing the expiry cancels the wait; its handler sees the new expiry and waits again.
    if (after.count() > 0)
        connect_timer_.expires_after(after);
    else
        connect_timer_.expires_at(asio::steady_timer::time_point::max());
}

void tcp_client::arm_connect_timer(bool reconnect) {
    auto s = self();
    if (reconnect)
        connect_timer_.async_wait(
            [s](const error_code &ec) { s->guarded("handle_reconnect", [&] { s->handle_reconnect(ec); }); });
    else
        connect_timer_.async_wait([s](const error_code &ec) {
            s->guarded("handle_async_timer", [&] { s->handle_async_timer(ec); });
        });
    connect_timer_armed_ = true;
}

// The clock, not the error code, tells a moved deadline from an expired one. If the expiry moves
// from 5 s to 8 s at time 3 s, the cancelled wait arrives here at 3 s, finds the expiry ahead and
// waits again.
void tcp_client::handle_async_timer(const error_code &) {
    connect_timer_armed_ = false;
    if (stopped_)
        return stop_in_loop("async_timer stopped");
    if (std::chrono::steady_clock::now() >= connect_timer_.expiry())
        return stop_in_loop("handle_async_timer time_out");
    arm_connect_timer(false);
}

// ---- read loop -------------------------------------------------------------------------

void tcp_client::session_loop(const error_code &ec, size_t bytes, bool connect_completion) {
    if (connect_completion) {
        connecting_ = false;
        set_deadline(std::chrono::milliseconds(0));
    }
    reading_ = false;
    read_idle_ = 0;
    if (ec)
        return handle_error(&ec, "start session error");

    // State 0 is a fresh connection, 30 a loop with a read started, and -1 a loop that has ended.
    // stop_in_loop puts back 0 for the next connection.
    if (loop_state_ == 0) {
        handle_connect_status(3);
        zvnet::ByteBuffer first;
        const int rc = packer(first);
        if (rc != 0) {
            loop_state_ = -1;
            return stop_in_loop("packer error");
        }
        if (first.unread())
            send_buffer(std::move(first));
        arm_tick();
        log(zvnet::log_info, "begin while, stopped:%d, socket_open:%d", int(stopped_.load()),
            int(socket_.is_open()));
    } else if (loop_state_ == 30) {
        // Any received data counts as an answer, not just a reply to a heartbeat.
        heartbeats_unanswered_ = 0;
        // The read wrote straight into the buffer's free space; Commit has to take those bytes in
        // before the subclass parses them.
        recv_buffer_.Commit(bytes);
        // After a stop request nothing more reaches the owner.
        if (!stopped_ && unpacker(recv_buffer_) != 0) {
            loop_state_ = -1;
            return stop_in_loop("unpacker error");
        }
    } else {
        return;
    }

    if (stopped_ || !socket_.is_open()) {
        log(zvnet::log_info, "end while, stopped:%d, socket_open:%d", int(stopped_.load()),
            int(socket_.is_open()));
        loop_state_ = -1;
        // A closed socket means the stop ran while this read was completing: finish it
        // here, or its final cleanup would wait for an operation no longer pending.
        if (!socket_.is_open())
            stop_in_loop(nullptr);
        // With the socket still open, stopped_ was raised by stop_async or stop_sync, and the
        // stop_in_loop they posted will do the cleanup.
        return;
    }
    // Done between reads only, because a pending read holds a raw pointer into this buffer.
    if (recv_buffer_.free_space() < kRecvMinFree && recv_buffer_.Reserve(kRecvReserve) != 0) {
        loop_state_ = -1;
        return stop_in_loop("resize recv buffer error");
    }
    auto s = self();
    socket_.async_read_some(asio::buffer(recv_buffer_.write_ptr(), recv_buffer_.free_space()),
                            [s](const error_code &rec, size_t n) {
                                s->guarded("session_loop", [&] { s->session_loop(rec, n, false); });
                            });
    reading_ = true;
    loop_state_ = 30;
}

// ---- the tick --------------------------------------------------------------------------

void tcp_client::arm_tick() {
    tick_timer_.expires_after(timing_.tick);
    auto s = self();
    tick_timer_.async_wait([s](const error_code &ec) {
        s->guarded("handle_read_deadline_timer", [&] { s->handle_read_deadline_timer(ec); });
    });
    tick_timer_armed_ = true;
}

void tcp_client::handle_read_deadline_timer(const error_code &) {
    tick_timer_armed_ = false;
    if (stopped_)
        return stop_in_loop("read_write_timer stopped");
    if (std::chrono::steady_clock::now() < tick_timer_.expiry()) {
        log(zvnet::log_warn, "<handle_read_deadline_timer>, time out");
        return arm_tick();
    }
    // The counters add the nominal tick, not measured time, so a limit is passed on a whole tick.
    // With the defaults, the heartbeat limit of 5000 is passed at 6000, on the third tick, and the
    // read limit of 15000 at 16000, on the eighth.
    const long long step = timing_.tick.count();
    if (reading_)
        read_idle_ += step;
    if (writing_)
        write_idle_ += step;
    heartbeat_idle_ += step;

    // Silence alone does not end the connection at the first limit. If nothing arrives and every
    // heartbeat is written with marker 1, two are unanswered at 16 s, which only logs a warning;
    // at 32 s there are five, and the client stops.
    if (read_idle_ > timing_.read_timeout.count()) {
        read_idle_ = 0;
        if (!reading_ || !heartbeat_sent_ || heartbeats_unanswered_ >= 3)
            return stop_in_loop("read timer time out");
        if (heartbeats_unanswered_ == 2)
            log(zvnet::log_warn, "<handle_read_deadline_timer>, recevie timeout:%d", heartbeats_unanswered_);
    }
    if (write_idle_ > timing_.write_timeout.count()) {
        write_idle_ = 0;
        return stop_in_loop("write timer time out");
    }
    if (heartbeat_idle_ > timing_.heartbeat_interval.count()) {
        heartbeat_idle_ = 0;
        // A frame stays queued until it is written, so a non-empty queue means a write is under
        // way. The heartbeat is then skipped, and the next attempt comes a full interval later.
        if (send_queue_.empty()) {
            zvnet::ByteBuffer hb;
            if (send_heat_beat(hb) != 0)
                return stop_in_loop("heat_beat timer packer error");
            if (hb.unread())
                send_buffer(std::move(hb));
        }
    }
    arm_tick();
}

// ---- writes ----------------------------------------------------------------------------

void tcp_client::handle_write(const error_code &ec, bool start_marker) {
    writing_ = false;
    write_idle_ = 0;
    if (ec || stopped_ || !socket_.is_open())
        return handle_error(ec ? &ec : nullptr, "send error");
    if (!start_marker && !send_queue_.empty()) {
        // A heartbeat is counted when its write completes, not when it is queued, so one stuck
        // behind a slow write does not count as unanswered.
        if (send_queue_.front().marker == 1) {
            ++heartbeats_unanswered_;
            heartbeat_sent_ = true;
        }
        send_queue_.pop_front();
    }
    if (!send_queue_.empty())
        write_front();
}

void tcp_client::write_front() {
    // The write keeps a pointer into this buffer, so the frame must stay in the queue, untouched,
    // until its completion pops it. Adding at the back of a deque does not move the elements
    // already there.
    zvnet::ByteBuffer &front = send_queue_.front();
    auto s = self();
    // One write for the whole buffer: its completion stands for all its bytes.
    asio::async_write(socket_, asio::buffer(front.read_ptr(), front.unread()),
                      [s](const error_code &ec, size_t) {
                          s->guarded("handle_write", [&] { s->handle_write(ec, false); });
                      });
    writing_ = true;
}

// ---- stop ------------------------------------------------------------------------------

void tcp_client::handle_error(const error_code *ec, const char *msg) {
    char text[256];
    const std::string what = ec ? ec->message() : std::string("null");
    const int n = std::snprintf(text, sizeof text, "%s<--->%s", what.c_str(), or_null(msg));
    stop_in_loop(n < 0 ? nullptr : text);
}

void tcp_client::close_socket() {
    error_code ignored;
    if (socket_.is_open()) {
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    socket_open_ = false;
}

// Runs several times per stop: the first call closes and cancels, each cancelled handler comes
// back here after lowering its flag, and the call that finds no flag up does the final part. A new
// asynchronous operation needs a flag in this test, or the state would be reset under it.
void tcp_client::stop_in_loop(const char *msg) {
    log(zvnet::log_info, "<stop_in_loop>, message:%s", or_null(msg));
    stopped_ = true;
    close_socket();
    // connecting_ covers both stages: the cancel ends a resolve, and closing the socket has
    // already ended a connect.
    if (connecting_)
        resolver_.cancel();
    if (connect_timer_armed_)
        connect_timer_.cancel();
    if (tick_timer_armed_)
        tick_timer_.cancel();
    if (connecting_ || reading_ || writing_ || connect_timer_armed_ || tick_timer_armed_)
        return; // the last pending operation comes back here

    // A stop during the reconnect delay gets here a second time for the same connection; the flag
    // keeps the subclass from hearing status 4 twice.
    if (!closed_reported_) {
        closed_reported_ = true;
        handle_connect_status(4);
    }
    // Lowered so that a later start or reconnect is not taken for a stopped client by its first
    // handler.
    stopped_ = false;
    heartbeats_unanswered_ = 0;
    read_idle_ = write_idle_ = heartbeat_idle_ = 0;
    heartbeat_sent_ = false;
    recv_buffer_.Clear();
    recv_buffer_.Reserve(kRecvReserve);
    send_queue_.clear();
    loop_state_ = 0;
    reset();
    std::shared_ptr<waiter> w;
    {
        std::lock_guard<std::mutex> l(lock_);
        log(zvnet::log_info, "<stop_in_loop>, e_:%p,m_:%p", static_cast<void *>(stop_waiter_.get()),
            static_cast<void *>(&lock_));
        w = stop_waiter_;
        if (w) {
            std::lock_guard<std::mutex> wl(w->mutex);
            w->signalled = true;
            w->cv.notify_all();
        } else if (stop_requested_) {
            log(zvnet::log_info, "<stop_async> end");
        }
    }
    if (!stop_requested_ && auto_reconnect_) {
        // The expiry is set before the wait begins. Changing it afterwards would cancel the wait,
        // and handle_reconnect treats an early wakeup as a cancellation.
        set_deadline(timing_.reconnect_delay);
        arm_connect_timer(true);
    }
}

// A stop during the delay cancels the timer and lands here with stopped_ set; going through
// stop_in_loop again is what completes that stop and signals a waiting stop_sync.
void tcp_client::handle_reconnect(const error_code &) {
    connect_timer_armed_ = false;
    if (stopped_)
        return stop_in_loop("reconnect timer stopped");
    if (std::chrono::steady_clock::now() < connect_timer_.expiry())
        return stop_in_loop("handle_reconnect canceled");
    log(zvnet::log_info, "<handle_reconnect>");
    start_in_loop();
}

} // namespace zv
