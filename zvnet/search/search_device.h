#pragma once
// The newer LAN search: one asynchronous UDP client per local adapter address and
// block of targets, on the library's first I/O context; each new device goes to
// the caller as it answers, de-duplicated by "mac addr".
#include "ZVNet.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zvnet {

namespace search {

class zv_boardcast_client;

// State shared by a search and its clients; it outlives the handle until the last
// client handler has run, and delivers nothing once stopped.
class search_sink {
public:
    search_sink(ZVNetSearchDevCallback cb, void *user) : cb_(cb), user_(user) {}
    void on_result(const SearchDevRsp *record, zv_boardcast_client *client);
    void add_client(std::shared_ptr<zv_boardcast_client> client);
    bool empty() const;
    // Stops every client and ends delivery; safe from inside the callback.
    void stop();

private:
    ZVNetSearchDevCallback cb_;
    void *user_;
    mutable std::mutex mutex_; // held while the user callback runs: callbacks of one search never overlap
    std::set<std::string> delivered_;                           // guarded by mutex_
    std::vector<std::shared_ptr<zv_boardcast_client>> clients_; // guarded by mutex_
    bool alive_ = true;                                         // guarded by mutex_
};

struct client_params {
    std::string local_address;
    uint32_t first_target = 0; // host order
    uint32_t count = 1;
    bool broadcast = true;
    uint8_t oem_type = 0;
    int32_t wait_ms = 0;
};

class zv_boardcast_client : public std::enable_shared_from_this<zv_boardcast_client> {
public:
    zv_boardcast_client(boost::asio::io_context &io, const client_params &params,
                        std::shared_ptr<search_sink> sink);
    void start(); // posts to its I/O thread
    void stop();  // posts to its I/O thread

private:
    void on_start();
    void send_next();
    void receive();
    void arm_tick();
    void finish(); // null call back, once, then stop
    void do_stop();

    boost::asio::io_context &io_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::steady_timer tick_;
    std::shared_ptr<search_sink> sink_;
    client_params params_;
    uint16_t main_ = 11;
    uint32_t next_index_ = 0;
    uint32_t send_limit_ms_ = 1000;
    uint32_t quiet_limit_ms_ = 1000;
    std::vector<uint8_t> request_;
    std::array<uint8_t, 1500> buf_{};
    boost::asio::ip::udp::endpoint sender_;
    bool running_ = false;
    bool finished_ = false;
    bool sending_ = false;
    uint32_t send_idle_ms_ = 0;
    bool receiving_ = false;
    uint32_t quiet_ms_ = 0;
};

// Null on a bad parameter, no adapter, a bad or oversized range, or a stopped library.
CSearchDevice *start_search_device(const ZVNetStartSearchDeviceParam &param);
void stop_search_device(CSearchDevice **handle);

} // namespace search

class CSearchDevice {
public:
    explicit CSearchDevice(std::shared_ptr<search::search_sink> sink) : sink_(std::move(sink)) {}
    search::search_sink &sink() { return *sink_; }

private:
    std::shared_ptr<search::search_sink> sink_;
};

} // namespace zvnet
