/*
 * Finds out which protocol a device speaks at a known address by probing it with HTTP and HTTPS
 * requests for a CGI page and with a media login message. Each probe sits in a slot of sessions_;
 * on_reply matches a reply to its slot, releases it and either decides or waits for the probes
 * still left. A one-second timer staggers the later probes by timer_stage_. The outcome goes to
 * the session once through handle_cgi_callback, after stop() has ended all the rest; an HTTP
 * result can first lead to one more probe of the login API.
 */
#include "base/log.h"
#include "resolve/login_probe.h"
#include "resolve/session_p2p.h"

#include <json/json.h>

#include <cstdlib>

namespace zvnet {
namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

check_cgi::check_cgi(session_p2p *back, asio::io_context &io) : back_(back), io_(io), timer_(io) {
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: create check_cgi\n",
             static_cast<void *>(this));
}

check_cgi::~check_cgi() {
    LogPrint(log_info, log_cat_http_cli, "===[ip:null, this:%p]: destroy check_cgi\n",
             static_cast<void *>(this));
}

// The object must already be owned by a shared_ptr, as the probes and the timer are given one to
// it.
void check_cgi::start(bool zv, bool id_server_used, bool api_check, const std::string &address, int http_port,
                      int media_port, int oem_type, bool new_cgi_check) {
    zv_ = zv;
    id_used_ = id_server_used;
    api_check_ = api_check;
    address_ = address;
    http_port_ = http_port;
    media_port_ = media_port;
    oem_type_ = oem_type;
    new_cgi_ = new_cgi_check;
    auto self = shared_from_this();
    // Created here but started later by send_login_probe. The filled slot keeps on_reply from
    // reporting failure before this probe has been sent and answered.
    sessions_[login] = std::make_shared<session_simple_tcp>(self, io_, ctx_check_cgi, target_media, zv_);
    if (new_cgi_) {
        start_cgi(new_http, new_https, "/new-cgi-bin/mediaport.cgi");
        // These two also only hold their slots for now; on_timer starts them a second later, after
        // the new path had its chance.
        sessions_[cgi_http] =
            std::make_shared<session_simple_http>(self, io_, ctx_check_cgi, target_cgi, zv_);
        sessions_[cgi_https] =
            std::make_shared<session_simple_https>(self, io_, ctx_check_cgi, target_cgi, zv_);
        timer_stage_ = 1;
        arm_timer();
    } else {
        start_cgi(cgi_http, cgi_https, "/cgi-bin/mediaport.cgi");
        // With an ID server the login probe waits for the timer; without one it goes out at once
        // below.
        if (id_used_) {
            timer_stage_ = 2;
            arm_timer();
        }
    }
    if (!id_used_)
        send_login_probe();
}

void check_cgi::start_cgi(int http_index, int https_index, const char *path) {
    auto self = shared_from_this();
    // A session already waiting in the slot is reused, so the sessions made in start() are the
    // ones that get started.
    if (!sessions_[http_index])
        sessions_[http_index] =
            std::make_shared<session_simple_http>(self, io_, ctx_check_cgi, target_cgi, zv_);
    if (!sessions_[https_index])
        sessions_[https_index] =
            std::make_shared<session_simple_https>(self, io_, ctx_check_cgi, target_cgi, zv_);
    std::static_pointer_cast<session_simple_http>(sessions_[http_index])->start(address_, http_port_, path);
    std::static_pointer_cast<session_simple_https>(sessions_[https_index])->start(address_, http_port_, path);
}

void check_cgi::send_login_probe() {
    // Without a separate media port the login message goes to the HTTP port, since that is the one
    // port known.
    if (auto s = std::static_pointer_cast<session_simple_tcp>(sessions_[login]))
        s->start(address_, media_port_ ? media_port_ : http_port_, build_login_probe(oem_type_));
}

void check_cgi::arm_timer() {
    timer_armed_ = true;
    timer_.expires_after(std::chrono::seconds(1));
    auto self = shared_from_this();
    // The error code is ignored, so a cancelled wait still reaches on_timer. There stopped_ or
    // stage 0 makes it do nothing.
    timer_.async_wait([self](const error_code &) {
        self->timer_armed_ = false;
        self->on_timer();
    });
}

void check_cgi::on_timer() {
    if (stopped_)
        return;
    // Stage 1 starts the old CGI path; when an ID server was used, stage 2 follows another second
    // later and sends the login probe.
    if (timer_stage_ == 1) {
        if (sessions_[cgi_http] || sessions_[cgi_https])
            start_cgi(cgi_http, cgi_https, "/cgi-bin/mediaport.cgi");
        if (id_used_) {
            timer_stage_ = 2;
            arm_timer();
        }
    } else if (timer_stage_ == 2) {
        timer_stage_ = 0;
        send_login_probe();
    }
}

void check_cgi::on_probe_result(int ctx_kind, int target_kind, const std::shared_ptr<probe_session> &session,
                                const tcp::endpoint &, const error_code &, int status, const char *text,
                                size_t length) {
    if (ctx_kind != ctx_check_cgi)
        return;
    on_reply(session, target_kind, status, std::string(text, length));
}

void check_cgi::release(int index) {
    if (sessions_[index]) {
        sessions_[index]->stop();
        sessions_[index].reset();
    }
}

void check_cgi::on_reply(const std::shared_ptr<probe_session> &session, int target_kind, int status,
                         const std::string &body) {
    if (stopped_ || !back_)
        return;
    // Slots are compared by session identity, so a late reply from a released session finds no
    // slot and is dropped.
    int index = -1;
    for (int i = 0; i < slot_count; ++i)
        if (sessions_[i] == session)
            index = i;
    if (index < 0)
        return; // a session already released

    if (target_kind == target_login_range) {
        const bool https = index == api_https;
        release(index);
        // Kind 0 stands for HTTP or HTTPS, 1 for media and 2 for undecided. These starting values
        // mean failure, because the session rejects port 0 and kind 2.
        int kind = 2, port = 0;
        std::string protocol = "auto";
        Json::Value v;
        std::string errs;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (status == 200 && reader->parse(body.data(), body.data() + body.size(), &v, &errs) &&
            v.isObject() && v.isMember("data") && !v["data"].isNull()) {
            const Json::Value &data = v["data"];
            // A version in the reply confirms the HTTP API. A data member without one points to
            // the media port instead, provided that port is known.
            if (data.isObject() && data.isMember("http_api_version") && !data["http_api_version"].isNull()) {
                kind = 0;
                protocol = https ? "https" : "http";
                port = http_port_;
            } else if (media_port_ != 0) {
                kind = 1;
                protocol = "media";
                port = media_port_;
            }
        }
        // The last argument is false so that the answer to the API probe cannot start another API
        // probe.
        return result(port, false, kind, protocol, false);
    }

    release(index);
    if (index == login) {
        if (status == 200)
            return result(media_port_ ? media_port_ : http_port_, false, 1, "media", true);
    } else if (status == 404) {
        const bool http = index == cgi_http || index == new_http;
        // A 404 still proves that a web server speaks this protocol, so it decides for HTTP or
        // HTTPS.
        if (!new_cgi_)
            return result(http_port_, false, 0, http ? "http" : "https", true);
        // With the new path in use, a single 404 proves little: both paths must be missing over
        // the same protocol. The mark is kept here because the slot is already released.
        got404_[index] = 1;
        if (got404_[cgi_http] && got404_[new_http])
            return result(http_port_, false, 0, "http", true);
        if (got404_[cgi_https] && got404_[new_https])
            return result(http_port_, false, 0, "https", true);
    } else if (status == 200 && body.size() >= 6) {
        // For "<port>9000</port>" open is 0 and close is 10, so the four characters from 6 on are
        // converted.
        const size_t open = body.find("<port>");
        const size_t close = open == std::string::npos ? std::string::npos : body.find("</port>", open + 6);
        if (close != std::string::npos) {
            // A number outside the port range counts as port 0, which fails further on.
            const long n = std::strtol(body.substr(open + 6, close - open - 6).c_str(), nullptr, 10);
            const int port = n > 0 && n <= 65535 ? static_cast<int>(n) : 0;
            return result(port, true, 1, "media", true);
        }
    }
    // No result from this reply: the failure is handed on once nothing is left to answer.
    for (int i = cgi_http; i <= login; ++i)
        if (sessions_[i])
            return;
    // Copied first because stop() clears back_, and the session may drop this object while it
    // handles the callback.
    session_p2p *back = back_;
    const std::string address = address_;
    stop();
    back->handle_cgi_callback(address, 0, false, 2, "auto", true);
}

void check_cgi::result(int port, bool port_from_cgi, int kind, const std::string &protocol,
                       bool api_probe_allowed) {
    // For a device found through an ID server, an HTTP result is checked against the login API
    // first. The remaining probes are released so that none of them can report meanwhile.
    if (api_probe_allowed && kind == 0 && id_used_ && api_check_) {
        for (int i = cgi_http; i <= login; ++i)
            release(i);
        if (timer_armed_)
            timer_.cancel();
        // Needed besides the cancel, as the wait handler runs on_timer even then.
        timer_stage_ = 0;
        return send_api_probe(protocol == "https");
    }
    session_p2p *back = back_;
    const std::string address = address_;
    stop();
    back->handle_cgi_callback(address, port, port_from_cgi, kind, protocol, true);
}

void check_cgi::send_api_probe(bool https) {
    auto self = shared_from_this();
    if (https) {
        auto s = std::make_shared<session_simple_https>(self, io_, ctx_check_cgi, target_login_range, zv_);
        sessions_[api_https] = s;
        s->start(address_, http_port_, "/API/Login/Range");
    } else {
        auto s = std::make_shared<session_simple_http>(self, io_, ctx_check_cgi, target_login_range, zv_);
        sessions_[api_http] = s;
        s->start(address_, http_port_, "/API/Login/Range");
    }
}

void check_cgi::stop() {
    if (stopped_)
        return;
    // Set before anything is cancelled or released, so that replies and timer events still under
    // way are ignored.
    stopped_ = true;
    back_ = nullptr;
    if (timer_armed_)
        timer_.cancel();
    for (int i = 0; i < slot_count; ++i)
        release(i);
}

} // namespace zvnet
