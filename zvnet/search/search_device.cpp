/*
 * Searches the LAN for devices by asynchronous UDP and passes each new one to the caller's
 * callback. A search creates a client for each pairing of target block and local address, all
 * sharing one sink. A client sends its requests one after another, then listens until a quiet
 * period passes and reports its end. The sink drops repeats and, after the last client ends, makes
 * one closing call with a null record. Sink and clients hold shared pointers to each other, so
 * clients must leave the sink's list, by ending or by a stop, before either is freed.
 */
#include "search/search_device.h"

#include "base/io_context_pool.h"
#include "base/log.h"
#include "platform/net_adapters.h"
#include "search/search_msg.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

namespace zvnet::search {

namespace {
// The sink whose callback runs on this thread: a stop from inside it must not lock again.
thread_local const search_sink *in_callback = nullptr;

std::mutex handles_mutex;
std::set<CSearchDevice *> handles; // guarded by handles_mutex: live searches
} // namespace

void search_sink::add_client(std::shared_ptr<zv_boardcast_client> client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(std::move(client));
}

bool search_sink::empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clients_.empty();
}

// A client no longer in the list is ignored, so results that arrive after a stop go nowhere.
void search_sink::on_result(const SearchDevRsp *record, zv_boardcast_client *client) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive_)
        return;
    auto it =
        std::find_if(clients_.begin(), clients_.end(), [&](const auto &c) { return c.get() == client; });
    if (it == clients_.end())
        return;
    auto call = [&](const SearchDevRsp *r) {
        in_callback = this;
        try {
            cb_(r, user_);
        } catch (...) {
            // The caller's failure ends nothing of ours.
        }
        // Reached after a throw too, since the catch swallows it; a stale value would make a later
        // stop on this thread skip the lock.
        in_callback = nullptr;
    };
    if (!record) {
        clients_.erase(it);
    } else {
        std::string mac(record->mac_addr, strnlen(record->mac_addr, sizeof record->mac_addr));
        // A record without an address is not delivered. A device heard through two adapters is
        // delivered once, because the second insert fails.
        if (!mac.empty() && delivered_.insert(mac).second)
            call(record);
        if (!alive_)
            return; // stopped from inside the callback
    }
    if (clients_.empty() && alive_) {
        alive_ = false;
        call(nullptr);
    }
}

void search_sink::stop() {
    std::vector<std::shared_ptr<zv_boardcast_client>> clients;
    if (in_callback == this) {
        // Called from our own callback: the mutex is already ours.
        alive_ = false;
        clients.swap(clients_);
    } else {
        // The lock waits for a callback in progress on another thread, so none runs once stop
        // returns.
        std::lock_guard<std::mutex> lock(mutex_);
        alive_ = false;
        clients.swap(clients_);
    }
    for (auto &c : clients)
        c->stop();
}

zv_boardcast_client::zv_boardcast_client(boost::asio::io_context &io, const client_params &params,
                                         std::shared_ptr<search_sink> sink)
    : io_(io), socket_(io), tick_(io), sink_(std::move(sink)), params_(params) {
    quiet_limit_ms_ = new_wait_ms(params.wait_ms);
}

void zv_boardcast_client::start() {
    boost::asio::post(io_, [self = shared_from_this()] { self->on_start(); });
}

void zv_boardcast_client::stop() {
    boost::asio::post(io_, [self = shared_from_this()] { self->do_stop(); });
}

void zv_boardcast_client::on_start() {
    if (finished_)
        return; // stopped before it began
    main_ = search_main_for_oem(params_.oem_type);
    request_ = build_search_request(main_, 0);
    boost::system::error_code ec;
    auto local = boost::asio::ip::make_address_v4(params_.local_address, ec);
    if (!ec)
        socket_.open(boost::asio::ip::udp::v4(), ec);
    if (!ec)
        socket_.bind({local, 0}, ec);
    if (!ec && params_.broadcast) {
        socket_.set_option(boost::asio::socket_base::broadcast(true), ec);
        boost::system::error_code ignored; // a smaller buffer still works
        socket_.set_option(boost::asio::socket_base::receive_buffer_size(1048576), ignored);
    }
    if (ec) {
        LogPrint(log_err, log_cat_http_cli, "lan search on %s: %s\n", params_.local_address.c_str(),
                 ec.message().c_str());
        finish();
        return;
    }
    running_ = true;
    // Armed before the first send, so a send that stalls is timed too.
    arm_tick();
    send_next();
}

// Starts one send and returns; its completion calls back here for the next target. Receiving
// begins only when the targets run out, so earlier replies wait in the socket's buffer.
void zv_boardcast_client::send_next() {
    sending_ = true;
    send_idle_ms_ = 0;
    while (next_index_ < params_.count) {
        uint32_t target = params_.first_target + next_index_++;
        if (!params_.broadcast && !askable(target))
            continue;
        boost::asio::ip::udp::endpoint to(boost::asio::ip::address_v4(target), settings().port);
        socket_.async_send_to(boost::asio::buffer(request_), to,
                              [self = shared_from_this()](const boost::system::error_code &ec, size_t) {
                                  if (!self->running_)
                                      return;
                                  if (ec) {
                                      self->finish();
                                      return;
                                  }
                                  self->send_next();
                              });
        return;
    }
    sending_ = false;
    receive();
}

// Each datagram, matching or not, leads back here and restarts the quiet time.
void zv_boardcast_client::receive() {
    receiving_ = true;
    quiet_ms_ = 0;
    socket_.async_receive_from(
        boost::asio::buffer(buf_), sender_,
        [self = shared_from_this()](const boost::system::error_code &ec, size_t n) {
            if (!self->running_)
                return;
            if (ec) {
                self->finish();
                return;
            }
            msg_head h;
            if (read_head(self->buf_.data(), n, h) && h.main == self->main_ && h.sub == 0) {
                // The length is the smallest of the claimed size, the bytes received and the
                // record: a claim of 2000 with 300 bytes behind the head gives at most 300.
                size_t len = std::min<size_t>({size_t(h.size), n - head_size, sizeof(SearchDevRsp)});
                SearchDevRsp r = record_from_payload(self->buf_.data() + head_size, len);
                self->sink_->on_result(&r, self.get());
                if (!self->running_)
                    return;
            }
            self->receive();
        });
}

void zv_boardcast_client::arm_tick() {
    tick_.expires_after(std::chrono::milliseconds(500));
    tick_.async_wait([self = shared_from_this()](const boost::system::error_code &ec) {
        if (ec || !self->running_)
            return; // cancelled by stop
        if (self->sending_)
            self->send_idle_ms_ += 500;
        if (self->receiving_)
            self->quiet_ms_ += 500;
        // Time is counted in whole ticks, so a limit can be reached up to one tick early: with
        // 1000 ms, a send begun 10 ms before a tick is given up after about 510 ms.
        if (self->send_idle_ms_ >= self->send_limit_ms_ || self->quiet_ms_ >= self->quiet_limit_ms_) {
            self->finish();
            return;
        }
        self->arm_tick();
    });
}

void zv_boardcast_client::finish() {
    if (finished_)
        return;
    // Closes the socket before the sink may make its final callback. It also sets finished_, so a
    // client stopped from outside does not report an end afterwards.
    do_stop();
    sink_->on_result(nullptr, this);
}

void zv_boardcast_client::do_stop() {
    finished_ = true;
    running_ = false;
    boost::system::error_code ignored;
    // Closing aborts the pending send or receive; its handler then finds running_ false, returns
    // and releases its reference to the client.
    socket_.close(ignored);
    tick_.cancel();
}

CSearchDevice *start_search_device(const ZVNetStartSearchDeviceParam &param) {
    if (!param.callback)
        return nullptr;
    io_context_pool &pool = io_context_pool::instance();
    if (!pool.running()) {
        LogPrint(log_warn, log_cat_lan, "lan search refused: library not started\n");
        return nullptr;
    }
    std::vector<std::string> locals = platform::ipv4AdapterAddresses();
    if (locals.empty())
        return nullptr;
    uint32_t first, last;
    // A range needs both ends; with only one given, the search falls back to broadcast.
    bool broadcast = !(param.first_addr && param.last_addr);
    if (broadcast) {
        auto b = parse_ipv4(settings().broadcast_address.c_str());
        if (!b)
            return nullptr;
        first = last = *b;
    } else {
        auto a = parse_ipv4(param.first_addr), b = parse_ipv4(param.last_addr);
        if (!a || !b || *b < *a)
            return nullptr;
        if (uint64_t(*b) - *a + 1 > settings().max_range_addresses) {
            LogPrint(log_warn, log_cat_lan, "lan search refused: range of %llu addresses\n",
                     (unsigned long long)(uint64_t(*b) - *a + 1));
            return nullptr;
        }
        first = *a;
        last = *b;
    }
    auto sink = std::make_shared<search_sink>(param.callback, param.user);
    std::vector<std::shared_ptr<zv_boardcast_client>> clients;
    for (auto [start, count] : new_range_blocks(first, last)) {
        for (const std::string &local : locals) {
            client_params cp;
            cp.local_address = local;
            cp.first_target = start;
            cp.count = count;
            cp.broadcast = broadcast;
            cp.oem_type = param.oem_type;
            cp.wait_ms = param.wait_ms;
            clients.push_back(std::make_shared<zv_boardcast_client>(pool.get_io_context(), cp, sink));
        }
    }
    if (clients.empty())
        return nullptr;
    // All clients are listed before any starts. Otherwise one that failed early could leave the
    // list empty and end the search while others had yet to join.
    for (auto &c : clients)
        sink->add_client(c);
    auto *handle = new CSearchDevice(sink);
    {
        std::lock_guard<std::mutex> lock(handles_mutex);
        handles.insert(handle);
    }
    // Callbacks may run from here on, even before the caller has received the handle.
    for (auto &c : clients)
        c->start();
    return handle;
}

void stop_search_device(CSearchDevice **handle) {
    if (!handle || !*handle)
        return;
    CSearchDevice *h = *handle;
    {
        std::lock_guard<std::mutex> lock(handles_mutex);
        if (!handles.erase(h))
            return; // not one of ours, or already stopped
    }
    // handles_mutex is already released, because stop may wait for a running callback, and that
    // callback may itself call stop_search_device and need that mutex. Deleting the handle inside
    // a callback leaves the sink alive, since the calling client still holds it.
    h->sink().stop();
    delete h;
    *handle = nullptr;
}

} // namespace zvnet::search
