#pragma once
// Address resolution of one connection: turns the description's address, id, DDNS name
// or P2P identifier into an address, port and protocol, through id servers, DDNS, the
// media-port CGI, protocol probes and P2P tunnels. One report to the owner.
#include "base/p2p_tunnel.h"
#include "conn/conn_desc.h"
#include "probe/probe_session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvnet {

// What session_p2p reports to (the connection state machine implements it).
class p2p_owner {
public:
    virtual ~p2p_owner() = default;
    virtual void on_fail(const std::string &message) = 0;
    virtual void on_success(const std::string &message, const p2p_addr_result &result, bool flag) = 0;
};

class session_p2p;

// Id-server query: over HTTP, or raw TCP on port 7026; a local/remote address race.
class check_id : public probe_owner, public std::enable_shared_from_this<check_id> {
public:
    check_id(session_p2p *back, boost::asio::io_context &io);
    ~check_id() override;
    void start(const std::string &host, int port, const std::string &request);
    void stop();
    void on_probe_result(int ctx_kind, int target_kind, const std::shared_ptr<probe_session> &session,
                         const boost::asio::ip::tcp::endpoint &remote, const boost::system::error_code &ec,
                         int status, const char *text, size_t length) override;

    // The fields of an id-server reply (exposed for tests).
    struct answer {
        std::string local_ip, remote_ip;
        uint16_t http_port = 0, media_port = 0;
    };
    static answer parse_http(const std::string &body);
    static answer parse_tcp(const std::string &body);

private:
    void on_reply(bool tcp_reply, const std::string &body);
    void race_connect(int which);
    void race_done(int which, const boost::system::error_code &ec);

    session_p2p *back_;
    boost::asio::io_context &io_;
    bool stopped_ = false;
    answer answer_;
    std::shared_ptr<session_simple_http> http_;
    std::shared_ptr<session_simple_tcp> tcp_;
    boost::asio::steady_timer timer_;
    bool timer_armed_ = false;
    boost::asio::ip::tcp::socket sockets_[2];
    std::string race_address_[2];
};

// DDNS host query: the address the name resolved to, or a Location redirect's host.
class check_ddns : public probe_owner, public std::enable_shared_from_this<check_ddns> {
public:
    check_ddns(session_p2p *back, boost::asio::io_context &io);
    ~check_ddns() override;
    void start(const std::string &host, const std::string &path, int port);
    void stop();
    void on_probe_result(int ctx_kind, int target_kind, const std::shared_ptr<probe_session> &session,
                         const boost::asio::ip::tcp::endpoint &remote, const boost::system::error_code &ec,
                         int status, const char *text, size_t length) override;
    static std::string location_host(const std::string &body);

private:
    session_p2p *back_;
    boost::asio::io_context &io_;
    bool stopped_ = false;
    int port_ = 0;
    std::shared_ptr<session_simple_http> http_;
};

// Protocol detection for an address: media-port CGI over HTTP and HTTPS, a media-port
// login probe, and optionally the HTTP API probe.
class check_cgi : public probe_owner, public std::enable_shared_from_this<check_cgi> {
public:
    check_cgi(session_p2p *back, boost::asio::io_context &io);
    ~check_cgi() override;
    void start(bool zv, bool id_server_used, bool api_check, const std::string &address, int http_port,
               int media_port, int oem_type, bool new_cgi_check);
    void stop();
    void on_probe_result(int ctx_kind, int target_kind, const std::shared_ptr<probe_session> &session,
                         const boost::asio::ip::tcp::endpoint &remote, const boost::system::error_code &ec,
                         int status, const char *text, size_t length) override;

private:
    enum slot_index { cgi_http, cgi_https, new_http, new_https, login, api_http, api_https, slot_count };
    void on_reply(const std::shared_ptr<probe_session> &session, int target_kind, int status,
                  const std::string &body);
    void release(int index);
    void arm_timer();
    void on_timer();
    void start_cgi(int http_index, int https_index, const char *path);
    void send_login_probe();
    void result(int port, bool port_from_cgi, int kind, const std::string &protocol, bool api_probe_allowed);
    void send_api_probe(bool https);

    session_p2p *back_;
    boost::asio::io_context &io_;
    bool stopped_ = false;
    std::string address_;
    int http_port_ = 0, media_port_ = 0, oem_type_ = 0;
    bool zv_ = false, id_used_ = false, api_check_ = false, new_cgi_ = false;
    boost::asio::steady_timer timer_;
    bool timer_armed_ = false;
    int timer_stage_ = 0;
    std::shared_ptr<probe_session> sessions_[slot_count];
    int got404_[4] = {0, 0, 0, 0};
};

class session_p2p : public std::enable_shared_from_this<session_p2p> {
public:
    using tunnel_picker = std::function<CP2PTunnel *(const std::string &type)>;

    // Runs init; a bad description is reported to the owner at once.
    session_p2p(std::weak_ptr<p2p_owner> owner, std::string description, boost::asio::io_context &io);
    ~session_p2p();
    void start();
    void stop();

    // Tunnels by type name; the process-wide ones unless replaced (tests, hosts).
    void set_tunnel_picker(tunnel_picker picker) { picker_ = std::move(picker); }
    // The host names a "Z02" id server must have (a setting; eight by default).
    static void set_z02_hosts(std::vector<std::string> hosts);

    bool init_ok() const { return init_ok_; }
    const p2p_addr_result &result() const { return result_; }

    // Called by the check objects and the tunnel result, on the I/O thread.
    void on_address(const std::string &address, int http_port, int media_port);
    void handle_cgi_callback(const std::string &address, int port, bool port_from_cgi, int kind,
                             const std::string &protocol, bool from_check_cgi);
    void report_fail(const std::string &message);
    void on_p2p_result(const std::string &address, int port, const P2PMappingInfo &r);
    boost::asio::io_context &io() { return io_; }

    static void set_event_for_p2p_callback(uint16_t port, const P2PMappingInfo *result);

private:
    void init();
    void report_success(const std::string &message, const std::string &address, int port, bool flag);
    void start_check_id(int port, const std::string &request);
    void start_p2p();
    void stop_p2p();
    CP2PTunnel *tunnel();

    std::weak_ptr<p2p_owner> owner_;
    std::string description_;
    boost::asio::io_context &io_;
    bool stopped_ = false;
    bool init_ok_ = false;
    std::string address_;
    int port_ = 0;
    std::string type_;
    std::string protocol_ = "auto";
    bool has_real_protocol_ = false;
    int oem_type_ = 0;
    int login_type_ = 0;
    std::string id_server_;
    bool alone_ = false;
    std::string log_dev_ = "empty", log_msg_ = "empty", remote_terminal_info_;
    bool api_check_ = false, new_cgi_check_ = false;
    bool id_server_used_ = false, p2p_started_ = false, zv_type_ = false;
    int protocol_kind_ = 2; // 0 HTTP(S), 1 media port, 2 unknown
    int p2p_connection_ = 0;
    std::shared_ptr<check_id> check_id_;
    std::shared_ptr<check_ddns> check_ddns_;
    std::shared_ptr<check_cgi> check_cgi_;
    p2p_addr_result result_;
    tunnel_picker picker_;
};

} // namespace zvnet
