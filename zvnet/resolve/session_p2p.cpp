/*
 * Turns a JSON description of a device into an address, port and protocol that the owner can
 * connect to. init() checks the description, and start() picks the way by type: the address
 * itself, an ID server, a DDNS name or a P2P tunnel. These ways meet in on_address, which reports
 * at once when the protocol is known and otherwise lets check_cgi find it; handle_cgi_callback
 * then turns the finding into success or failure. Once stopped_ is set, late results are dropped,
 * and tunnel results are first moved from the tunnel's thread to io_.
 */
#include "resolve/session_p2p.h"

#include "base/log.h"
#include "p2p/tutk_tunnel.h"
#include "p2p/vv_tunnel.h"
#include "p2p/zv_tunnel.h"

#include <boost/asio/post.hpp>
#include <json/json.h>

#include <cstring>
#include <mutex>

namespace zvnet {
namespace {

std::mutex g_z02_mutex;
// Returns a reference to shared data, so the caller must hold g_z02_mutex for as long as it uses
// it.
std::vector<std::string> &z02_hosts() {
    // Placeholders until the OEM's DDNS service names are configured.
    static std::vector<std::string> hosts{
        "ddns1.orvane.example", "ddns2.orvane.example", "ddns3.orvane.example", "ddns4.orvane.example",
        "ddns5.orvane.example", "ddns6.orvane.example", "ddns7.orvane.example", "ddns8.orvane.example"};
    return hosts;
}

bool known_type(const std::string &t) {
    static const char *types[] = {"ip",          "id",  "tutk", "V02",  "vv", "zvvv",
                                  "shangyun v2", "Z02", "BO3",  "ddns", "zv"};
    for (const char *k : types)
        if (t == k)
            return true;
    return false;
}

std::string get_string(const Json::Value &v, const char *key, const std::string &fallback = std::string()) {
    // On a const value a missing key reads as null and is not inserted, so absent and wrongly
    // typed members both give the fallback. v must be an object.
    const Json::Value &x = v[key];
    return x.isString() ? x.asString() : fallback;
}
bool get_bool(const Json::Value &v, const char *key) {
    const Json::Value &x = v[key];
    if (x.isBool())
        return x.asBool();
    // Numbers are accepted too: 1 counts as true and 0 as false, while a string such as "true"
    // gives false.
    if (x.isIntegral())
        return x.asLargestInt() != 0;
    return false;
}
long long get_int(const Json::Value &v, const char *key) {
    const Json::Value &x = v[key];
    return x.isIntegral() ? x.asLargestInt() : 0;
}

// The same bits are tested in find_flags by on_p2p_result: 2 for HTTP, 8 for HTTPS and 0x40 for
// media. Anything else, "auto" included, gives 1.
uint32_t protocol_bits(const std::string &p) {
    if (p == "http")
        return 2;
    if (p == "https")
        return 8;
    if (p == "media")
        return 0x40;
    return 1;
}

} // namespace

// Affects sessions created afterwards, as init() looks at the list during construction.
void session_p2p::set_z02_hosts(std::vector<std::string> hosts) {
    std::lock_guard<std::mutex> lock(g_z02_mutex);
    z02_hosts() = std::move(hosts);
}

session_p2p::session_p2p(std::weak_ptr<p2p_owner> owner, std::string description, boost::asio::io_context &io)
    : owner_(std::move(owner)), description_(std::move(description)), io_(io) {
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: create session_p2p\n",
             static_cast<void *>(this));
    // Maps the type to its tunnel. A type without one, such as "V02", gives null, which start_p2p
    // and stop_p2p allow for.
    picker_ = [](const std::string &type) -> CP2PTunnel * {
        if (type == "tutk")
            return CTutkP2PTunnel::Instance();
        if (type == "vv")
            return CVVSeeP2PTunnel::Instance(5);
        if (type == "zvvv")
            return CVVSeeP2PTunnel::Instance(7);
        if (type == "zv")
            return CZVP2PTunnel::Instance();
        if (type == "shangyun v2")
            return CShangYunP2PTunnel_V2::Instance();
        return nullptr;
    };
    // No shared_ptr owns the object yet, so init() must not use shared_from_this(); work that
    // needs it belongs in start().
    init();
}

session_p2p::~session_p2p() {
    // The check objects hold a plain pointer back to us: they are stopped first.
    if (check_id_)
        check_id_->stop();
    if (check_ddns_)
        check_ddns_->stop();
    if (check_cgi_)
        check_cgi_->stop();
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: destroy session_p2p\n",
             static_cast<void *>(this));
}

void session_p2p::init() {
    Json::Value v;
    std::string errs;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(description_.data(), description_.data() + description_.size(), &v, &errs) ||
        !v.isObject())
        return report_fail("{\"error_code\":\"parse json failed\"}");
    address_ = get_string(v, "ip or id");
    // Kept wide until the range check below. Cast to 16 bits at once, 65616 would look like port
    // 80.
    const long long port = get_int(v, "port");
    type_ = get_string(v, "p2p type");
    protocol_ = get_string(v, "protocol");
    has_real_protocol_ = get_bool(v, "has_real_protocol");
    oem_type_ = static_cast<int>(get_int(v, "oem type int"));
    login_type_ = static_cast<int>(get_int(v, "login type int"));
    id_server_ = get_string(v, "ddns id server addr");
    alone_ = get_bool(v, "p2p alone");
    api_check_ = get_bool(v, "enable_http_api_version_check");
    new_cgi_check_ = get_bool(v, "enable_new_cgi_check");
    log_dev_ = get_string(v, "log_dev", "empty");
    log_msg_ = get_string(v, "log_msg", "empty");
    remote_terminal_info_ = get_string(v, "remote_terminal_info");

    // Checked before the general parameters, so an unlisted server gets its own error even when
    // the address is missing as well.
    if (type_ == "Z02") {
        std::lock_guard<std::mutex> lock(g_z02_mutex);
        bool listed = false;
        for (const auto &h : z02_hosts())
            listed = listed || h == id_server_;
        if (!listed)
            return report_fail("{\"error_code\":\"orvane ddns error\"}");
    }
    // A negative port is as wrong as one above 65535.
    if (address_.empty() || port < 0 || port > 65535 || type_.empty() || !known_type(type_))
        return report_fail("{\"error_code\":\"parameter error\"}");
    port_ = static_cast<int>(port);
    if (type_ == "id" || type_ == "Z02" || type_ == "BO3") {
        if (id_server_.empty())
            return report_fail("{\"error_code\":\"ddns_id_server_addr empty\"}");
        // The server supplies the ports for these types. The 0 also keeps handle_cgi_callback from
        // treating a port as configured by the caller.
        port_ = 0;
    }
    if (type_ == "zv") {
        port_ = 0;
        zv_type_ = true;
    }
    if (protocol_ != "auto" && protocol_ != "http" && protocol_ != "https" && protocol_ != "media")
        protocol_ = "auto";
    // Detection is skipped only if the caller names a definite protocol and marks it as real.
    // Otherwise protocol_kind_ keeps its initial value.
    if (protocol_ == "auto")
        has_real_protocol_ = false;
    else if (has_real_protocol_)
        protocol_kind_ = protocol_ == "media" ? 1 : 0;
    // Set last, so that start() does nothing after any of the failures above.
    init_ok_ = true;
}

void session_p2p::start() {
    if (!init_ok_)
        return;
    // Allows a start after stop(). The protocol, its kind and port_ are not reset by stop(), so a
    // new run goes on with what an earlier one found.
    stopped_ = false;
    if (type_ == "ip") {
        if (port_ != 0)
            on_address(address_, port_, 0);
        else
            report_fail("handle_ip_callback fail");
    } else if (type_ == "Z02") {
        // A complete request for the TCP service on 7026; the two cases below pass an HTTP path
        // instead, as check_id::start expects.
        start_check_id(7026, "DIRGETSVRINFO BMSP/0.3\r\nID:" + address_ + "\r\n\r\n\r\n");
    } else if (type_ == "id") {
        start_check_id(80, "/queryinfo.php?DevID=" + address_);
    } else if (type_ == "BO3") {
        start_check_id(80, "/get_info?dev_id=" + address_);
    } else if (type_ == "ddns") {
        if (check_ddns_)
            check_ddns_->stop();
        check_ddns_ = std::make_shared<check_ddns>(this, io_);
        check_ddns_->start(address_, "/", port_);
    } else {
        start_p2p();
    }
}

void session_p2p::start_check_id(int port, const std::string &request) {
    // Makes on_address use the separate media port, and makes check_cgi delay its login probe and
    // allow the API probe.
    id_server_used_ = true;
    if (check_id_)
        check_id_->stop();
    check_id_ = std::make_shared<check_id>(this, io_);
    check_id_->start(id_server_, port, request);
}

void session_p2p::stop() {
    stopped_ = true;
    stop_p2p();
    if (check_id_) {
        check_id_->stop();
        check_id_.reset();
    }
    if (check_ddns_) {
        check_ddns_->stop();
        check_ddns_.reset();
    }
    if (check_cgi_) {
        check_cgi_->stop();
        check_cgi_.reset();
    }
    // Cleared so that tunnel details of this run do not show up in the result of the next one.
    result_ = p2p_addr_result();
}

void session_p2p::report_fail(const std::string &message) {
    if (stopped_)
        return;
    // The owner is held weakly; if it is gone, the message is dropped.
    if (auto o = owner_.lock())
        o->on_fail(message);
}

void session_p2p::report_success(const std::string &message, const std::string &address, int port,
                                 bool flag) {
    if (stopped_)
        return;
    result_.ip = address;
    result_.port = port;
    result_.protocol = protocol_;
    // port is where to connect, port_ the device's own port. Through a tunnel they differ, as the
    // first is the local end of the mapping.
    result_.real_port = port_;
    result_.through_tunnel = p2p_started_;
    if (auto o = owner_.lock())
        o->on_success(message, result_, flag);
}

void session_p2p::on_address(const std::string &address, int http_port, int media_port) {
    if (stopped_)
        return;
    if (protocol_kind_ == 0 || protocol_kind_ == 1) {
        // Only an ID server delivers two ports. With 80 and 9000 from it, kind 1 takes 9000 and
        // kind 0 takes 80; the other ways pass their one port as http_port.
        const int port = protocol_kind_ == 1 && id_server_used_ ? media_port : http_port;
        return handle_cgi_callback(address, port, false, protocol_kind_, protocol_, false);
    }
    // A check still running from an earlier address is stopped, so that its result cannot arrive
    // beside the new one.
    if (check_cgi_)
        check_cgi_->stop();
    check_cgi_ = std::make_shared<check_cgi>(this, io_);
    check_cgi_->start(zv_type_, id_server_used_, api_check_, address, http_port, media_port, oem_type_,
                      new_cgi_check_);
}

void session_p2p::handle_cgi_callback(const std::string &address, int port, bool port_from_cgi, int kind,
                                      const std::string &protocol, bool from_check_cgi) {
    if (stopped_)
        return;
    // Port 0 or kind 2 is how check_cgi passes on a failed detection.
    if (port == 0 || kind == 2)
        return report_fail("handle_cgi_callback failed");
    std::string name = protocol;
    // Kind 1 settles the name by itself, whereas kind 0 needs to know whether it is HTTP or HTTPS
    // and so cannot go with "auto".
    if (kind == 1)
        name = "media";
    else if (name == "auto")
        return report_fail("handle_cgi_callback failed");
    // Remembered so that a later address, such as that of a new tunnel mapping, is reported by
    // on_address without another detection.
    protocol_kind_ = kind;
    protocol_ = name;
    // What remains below is a media port found by check_cgi.
    if (!from_check_cgi || kind == 0)
        return report_success("unsupport cgi", address, port, false);
    // The port from the CGI page replaces a configured one. With 80 configured and 9000 on the
    // page, port_ becomes 9000, and a tunnel has to be mapped again to reach it.
    if (port_ != 0 && port_from_cgi) {
        port_ = port;
        if (p2p_started_) {
            // The mapping was made for the old port: map the media port instead; its
            // result comes back with the kind known and is reported then.
            stop_p2p();
            start_p2p();
            return;
        }
        return report_success("support cgi", address, port, false);
    }
    report_success("support cgi", address, port, true);
}

CP2PTunnel *session_p2p::tunnel() {
    // type_ stays the same after init(), so starting and stopping a mapping ask the picker for the
    // same type.
    return picker_ ? picker_(type_) : nullptr;
}

void session_p2p::start_p2p() {
    if (stopped_)
        return;
    // Set even if no tunnel exists for the type; report_success and the port change in
    // handle_cgi_callback depend on it.
    p2p_started_ = true;
    CP2PTunnel *t = tunnel();
    if (!t)
        return; // "V02" and unknown kinds: the owner's time-out ends the attempt
    P2PMappingRequest req;
    // Zeroes the fields not set below and the rest of device_id. An identifier of 64 bytes or more
    // fills the field without a terminator.
    std::memset(&req, 0, sizeof req);
    // Identifiers longer than the field are cut to its 64 bytes.
    std::memcpy(req.device_id, address_.data(), std::min(address_.size(), sizeof req.device_id));
    req.device_port = static_cast<uint16_t>(port_);
    req.p2p_type = static_cast<uint8_t>(login_type_ & 0xFF);
    req.alone = alone_ ? 1 : 0;
    // A weak pointer on the heap lets the tunnel outlive the session without keeping it alive. The
    // callback frees it, so a mapping must call back at most once with it.
    auto *holder = new std::weak_ptr<session_p2p>(shared_from_this());
    req.user = holder;
    req.callback = &session_p2p::set_event_for_p2p_callback;
    req.protocol_flags = protocol_bits(protocol_);
    // The callback can arrive before this assignment. Its result is posted to io_, so it is
    // compared with the new number as long as this function runs on the one thread serving io_.
    p2p_connection_ = t->StartGetIPAndPortCopy(&req);
    if (p2p_connection_ == 0)
        delete holder; // no mapping started: nothing will call back with it
}

void session_p2p::stop_p2p() {
    if (p2p_connection_ != 0) {
        if (CP2PTunnel *t = tunnel())
            t->StopGetIPAndPort(p2p_connection_);
        // Cleared so that a second stop does nothing and results of the ended mapping no longer
        // match.
        p2p_connection_ = 0;
    }
}

void session_p2p::set_event_for_p2p_callback(uint16_t port, const P2PMappingInfo *result) {
    if (!result || !result->user)
        return;
    // On the tunnel's thread: touch nothing of the session here, only hand over.
    auto *holder = static_cast<std::weak_ptr<session_p2p> *>(result->user);
    // The holder is emptied and freed before the session is looked up, so it is released even when
    // the session is already gone.
    std::weak_ptr<session_p2p> weak = std::move(*holder);
    delete holder;
    auto self = weak.lock();
    if (!self)
        return;
    // Copied because the result is used later on another thread. The user pointer is cleared, as
    // what it pointed to has just been freed.
    P2PMappingInfo copy = *result;
    copy.user = nullptr;
    // The captured self keeps the session alive until the handler has run.
    boost::asio::post(self->io_, [self, port, copy] {
        if (log_enabled(gEnableP2PStatus))
            LogPrintTimestamped("%s set_event_for_p2p_callback: port:%d, protocol:%d\n",
                                self->log_dev_.c_str(), int(port), int(copy.find_flags));
        self->on_p2p_result("127.0.0.1", port, copy);
    });
}

void session_p2p::on_p2p_result(const std::string &address, int port, const P2PMappingInfo &r) {
    if (stopped_)
        return;
    // A port of 0 means that no mapping came about.
    if (port == 0 || static_cast<int>(r.request) != p2p_connection_)
        return report_fail("handle_ip_callback fail");
    result_.p2p_mode = r.mode;
    result_.vid = r.vendor_id;
    result_.pid = r.product_id;
    result_.gid = r.group_id;
    // The protocols the device offers.
    if (type_ == "zv" && r.find_flags != 0) {
        // HTTPS goes before HTTP and HTTP before media: flags 0x4A select https, 0x42 http. With
        // none of the three bits set the protocol stays as it was.
        if (r.find_flags & 0x8) {
            protocol_ = "https";
            protocol_kind_ = 0;
        } else if (r.find_flags & 0x2) {
            protocol_ = "http";
            protocol_kind_ = 0;
        } else if (r.find_flags & 0x40) {
            protocol_ = "media";
            protocol_kind_ = 1;
        }
    }
    // A tunnel maps a single port, so there is no separate media port to pass. If the kind was set
    // above, this reports at once.
    on_address(address, port, 0);
}

} // namespace zvnet
