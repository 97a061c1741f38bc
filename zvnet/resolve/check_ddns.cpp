/*
 * Resolves a DDNS name to a device address by requesting a page from it over HTTP on port 80. A
 * 200 reply means the connected endpoint is the device; another status is searched for a redirect
 * whose host is used instead. The result goes to the session with the port given to start(), and
 * an empty host or port 0 is reported as failure. The object must be owned by a shared_ptr before
 * start() is called.
 */
#include "base/log.h"
#include "resolve/session_p2p.h"

namespace zvnet {
namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

check_ddns::check_ddns(session_p2p *back, asio::io_context &io) : back_(back), io_(io) {
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: create check_ddns\n",
             static_cast<void *>(this));
}

check_ddns::~check_ddns() {
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: destroy check_ddns\n",
             static_cast<void *>(this));
}

std::string check_ddns::location_host(const std::string &body) {
    size_t at = body.find("Location:");
    // The length of "Location:", equal for both spellings searched.
    size_t key = 9;
    if (at == std::string::npos) {
        at = body.find("location:");
        if (at == std::string::npos)
            return std::string();
    }
    const size_t start = at + key;
    const size_t end = body.find("\r\n", start);
    const std::string value = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only a plain http target is accepted; one with https does not contain this text and gives an
    // empty host.
    const size_t scheme = value.find("http://");
    if (scheme == std::string::npos)
        return std::string();
    const size_t host = scheme + 7;
    size_t stop = value.find(':', host);
    if (stop == std::string::npos)
        stop = value.find('/', host);
    return value.substr(host, stop == std::string::npos ? std::string::npos : stop - host);
}

void check_ddns::start(const std::string &host, const std::string &path, int port) {
    port_ = port;
    http_ = std::make_shared<session_simple_http>(shared_from_this(), io_, ctx_check_ddns, target_ddns);
    http_->start(host, 80, path.c_str());
}

void check_ddns::on_probe_result(int ctx_kind, int, const std::shared_ptr<probe_session> &,
                                 const tcp::endpoint &remote, const error_code &, int status,
                                 const char *text, size_t length) {
    if (ctx_kind != ctx_check_ddns || stopped_ || !back_)
        return;
    std::string host;
    if (status == 200)
        host = remote.address().to_string();
    else if (status != 0)
        host = location_host(std::string(text, length));
    if (http_) {
        http_->stop();
        http_.reset();
    }
    // Taken before stop(), which clears back_. The object is finished before the session acts on
    // the result.
    session_p2p *back = back_;
    const int port = port_;
    stop();
    if (!host.empty() && port != 0)
        back->on_address(host, port, 0);
    else
        back->report_fail("handle_ip_callback fail");
}

void check_ddns::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    back_ = nullptr;
    if (http_) {
        http_->stop();
        http_.reset();
    }
}

} // namespace zvnet
