/*
 * Drives one session with a device, from address resolution through login to retries. session_p2p
 * delivers an address to on_success, which stores it in desc_ and has session_conn_impl start the
 * transport for its protocol. Results come back through on_media_status, on_media_login and the
 * two LoginStatusFunc overloads, which update the owner's login state and run the caller's
 * callbacks. on_timer counts ticks for the resolving, connecting and waiting phases and starts the
 * next try. A callback may stop the session, so stopped_ is checked again after a report before
 * new work starts.
 */
#include "session/session_conn.h"

#include "base/log.h"
#include "platform/window_message.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>

namespace zvnet {

namespace {

constexpr int kLogKind = log_cat_http_cli;

// Null and "" both become the word "empty", so a %s in the log never receives a null pointer.
const char *text_or_empty(const char *s) {
    return s && *s ? s : "empty";
}

const char *stage_name(int stage) {
    switch (stage) {
    case 1:
        return "stage_login_range";
    case 2:
        return "stage_login_first";
    case 3:
        return "stage_device_info";
    case 4:
        return "stage_channel_info";
    case 5:
        return "stage_event_check";
    case 6:
        return "stage_heart_beat";
    case 7:
        return "stage_private_key";
    default:
        return "stage_unknown";
    }
}

// A null or empty body counts as a parse failure. Success only means valid JSON: the root may be
// an array or a number, so callers also test isObject before they look up members.
bool parse_json(const char *body, size_t length, Json::Value &out) {
    if (!body || length == 0)
        return false;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    return r->parse(body, body + length, &out, &errs);
}

// Members of an unexpected type read as absent; the caller's default stands.
bool member_bool(const Json::Value &o, const char *k) {
    // Lookup through a const reference yields a null value for a missing key and does not add the
    // key, so absent members take the default too.
    const Json::Value &v = o[k];
    return v.isBool() ? v.asBool() : false;
}
uint64_t member_u64(const Json::Value &o, const char *k) {
    const Json::Value &v = o[k];
    if (v.isUInt64())
        return v.asUInt64();
    // Reached for negative numbers, which wrap: -1 becomes 0xFFFFFFFFFFFFFFFF.
    if (v.isInt64())
        return uint64_t(v.asInt64());
    return 0;
}
int64_t member_int(const Json::Value &o, const char *k) {
    const Json::Value &v = o[k];
    return v.isInt64() ? v.asInt64() : (v.isUInt64() ? int64_t(v.asUInt64()) : 0);
}
std::string member_text(const Json::Value &o, const char *k) {
    const Json::Value &v = o[k];
    return v.isString() ? v.asString() : std::string();
}

// Tests bits 40 to 43 alone: 0x70000000000 matches, and so does 0x170000000000, because the higher
// bits are masked off.
bool device_class_7(uint64_t dev_type) {
    return ((dev_type >> 40) & 0xF) == 7;
}

// Narrows as it copies: only the low 16 bits of port and the low 8 bits of login_flag_byte are
// kept, so a port of 65537 would become 1.
media_conn_desc media_desc_of(const conn_desc &d) {
    media_conn_desc m;
    m.log_dev = d.log_dev;
    m.ip = d.ip;
    m.port = uint16_t(d.port);
    m.user = d.user;
    m.password = d.password;
    m.oem_type_int = d.oem_type_int;
    m.login_flag_byte = uint8_t(d.login_flag_byte);
    m.reply_word160 = d.reply_word160;
    m.remote_terminal_info = d.remote_terminal_info;
    m.media_disabled = d.media_disabled;
    m.tunnel_type_24 = d.tunnel_type_24;
    m.auto_reconnect = d.auto_reconnect;
    return m;
}

} // namespace

// The do/while form makes the macro a single statement, which the unbraced if/else in
// LoginStatusFunc relies on. Its arguments are not evaluated while the log is off, so they must
// have no side effects.
#define SESSION_LOG(...)                                                                                     \
    do {                                                                                                     \
        if (log_enabled(gEnableLoginStatus))                                                                 \
            LogPrint(log_info, kLogKind, __VA_ARGS__);                                                       \
    } while (0)

// Maps a failed HTTP status to a status code for the callbacks. Only 400 looks at the body:
// "verify_failed" gives 104, while a body that does not parse, has no error_code string or holds
// an unknown one gives 155. Outside 400, 401 and 404, every status ends as 105, for instance 500.
unsigned http_failure_status(unsigned http_status, const char *body, size_t length) {
    if (http_status == 400) {
        Json::Value root;
        if (!parse_json(body, length, root) || !root.isObject())
            return 155;
        const Json::Value &ec = root["error_code"];
        if (!ec.isString())
            return 155;
        static const struct {
            const char *text;
            unsigned code;
        } table[] = {{"login_failed_or_block", 153},
                     {"illegal_param", 155},
                     {"verify_failed", 104},
                     {"have_login", 159},
                     {"black_ip", 162},
                     {"device_reboot", 163}};
        const std::string t = ec.asString();
        for (const auto &e : table)
            if (t == e.text)
                return e.code;
        return 155;
    }
    if (http_status == 401)
        return 104;
    if (http_status == 404)
        return 161;
    return 105;
}

// ---- session_conn_impl

session_conn_impl::session_conn_impl(session_conn *owner, boost::asio::io_context &io)
    : owner_(owner), io_(io) {
    LogPrint(log_info, kLogKind, "===[ip:null, this:%p]: create session_conn_impl\n",
             static_cast<void *>(this));
}

session_conn_impl::~session_conn_impl() {
    LogPrint(log_info, kLogKind, "===[ip:null, this:%p]: destroy session_conn_impl\n",
             static_cast<void *>(this));
}

// Replaces the transport of the same kind with a new one. A protocol other than "https", "http" or
// "media" starts nothing, and the attempt then ends by the connect time-out in on_timer.
void session_conn_impl::start() {
    const bool https = desc.protocol == "https";
    if (https || desc.protocol == "http") {
        if (http)
            http->stop();
        // The HTTP client gets a weak reference, so it does not keep the session alive.
        // shared_from_this requires that a shared_ptr already owns the session.
        std::weak_ptr<http_login_owner> back =
            std::static_pointer_cast<http_login_owner>(owner_->shared_from_this());
        http = std::make_shared<conn_http_or_https>(back, io_, https);
        http->set_heartbeat_interval(owner_->settings_.http_heartbeat);
        http->start(desc);
    } else if (desc.protocol == "media") {
        if (media)
            media->stop();
        media = conn_media::create(owner_, io_, owner_->settings_.media);
        media->start(media_desc_of(desc));
    }
}

void session_conn_impl::stop() {
    if (media) {
        media->stop();
        media.reset();
    }
    if (http) {
        http->stop();
        http.reset();
    }
}

// ---- session_conn

session_conn::session_conn(session_conn_owner *owner, boost::asio::io_context &io, std::string desc_json,
                           conn_desc desc, session_conn_settings settings)
    : owner_(owner), io_(io), desc_json_(std::move(desc_json)), desc_(std::move(desc)),
      settings_(std::move(settings)), tick_timer_(io) {
    LogPrint(log_info, kLogKind, "===[ip:null, this:%p]: create session_conn\n", static_cast<void *>(this));
}

session_conn::~session_conn() {
    LogPrint(log_info, kLogKind, "===[ip:null, this:%p]: destroy session_conn\n", static_cast<void *>(this));
}

// The lock is taken when the wait is armed, so a pending wait holds a strong reference and the
// session lives at least until the handler has run. The handler ignores the error code: after a
// cancel it still calls on_timer, which returns at once because stop sets stopped_ first.
void session_conn::arm_timer() {
    tick_timer_.expires_after(std::chrono::milliseconds(settings_.tick_ms));
    std::weak_ptr<session_conn> weak = weak_from_this();
    tick_timer_.async_wait([self = weak.lock()](const boost::system::error_code &) {
        if (self)
            self->on_timer();
    });
}

void session_conn::start() {
    if (!owner_ || !owner_->running() || stopped_)
        return;
    arm_timer();
    // impl_ and the resolving state must be in place before start_p2p, since on_success gives up
    // without impl_ and clears resolving_ itself.
    impl_ = std::make_shared<session_conn_impl>(this, io_);
    resolving_ = true;
    resolve_ticks_ = 0;
    start_p2p();
}

// Each resolution builds a new session_p2p from desc_json_, the text given at construction, and
// not from desc_, whose address and protocol on_success overwrites.
void session_conn::start_p2p() {
    std::weak_ptr<p2p_owner> back = std::static_pointer_cast<p2p_owner>(shared_from_this());
    p2p_ = std::make_shared<session_p2p>(back, desc_json_, io_);
    if (!stopped_ && p2p_)
        p2p_->start();
}

void session_conn::stop_p2p() {
    if (p2p_) {
        // Moved out of the member first, so a nested call during stop finds p2p_ null, and the
        // object lives until its stop has returned.
        auto p = std::move(p2p_);
        p->stop();
    }
}

// Shuts the transports but keeps impl_, which the next start_impl uses again; only stop gives it
// up.
void session_conn::stop_impl() {
    if (impl_)
        impl_->stop();
}

void session_conn::start_impl() {
    if (!impl_)
        return;
    // Cleared here because the address reports in on_success (121, 156 and the like) run with
    // connecting_ set and so mark the attempt as answered before the device was contacted.
    attempt_answered_ = false;
    impl_->stop();
    // The transport works from a copy: later changes to desc_ do not reach it until the next
    // start_impl, except reply_word160, which on_media_login copies over.
    impl_->desc = desc_;
    impl_->start();
}

void session_conn::fail_line(const char *msg) {
    SESSION_LOG("%s session_conn:on_fail, msg:%s\n", desc_.log_dev.c_str(), text_or_empty(msg));
}

// Final for this object, as start refuses to run once stopped_ is set. The flag is set and owner_
// dropped before the teardown, so anything called back during it returns early and cannot reach
// the owner.
void session_conn::stop() {
    stopped_ = true;
    owner_ = nullptr;
    addr_known_ = false;
    if (impl_) {
        auto impl = std::move(impl_);
        impl->stop();
    }
    stop_p2p();
    tick_timer_.cancel();
}

void session_conn::on_success(const std::string &msg, const p2p_addr_result &addr, bool automatic) {
    if (stopped_)
        return;
    // "auto" is refused because start needs a concrete protocol. The failure goes through report,
    // which drops the resolver if no address is known and begins the retry pause.
    if (addr.ip.empty() || addr.port == 0 || addr.protocol.empty() || addr.protocol == "auto") {
        fail_line("on_success parameter error");
        report(2, nullptr, nullptr);
        return;
    }
    SESSION_LOG("%s session_conn:on_success, msg:%s, protocol:%s\n", desc_.log_dev.c_str(),
                text_or_empty(msg.c_str()), addr.protocol.c_str());
    resolving_ = false;
    resolve_ticks_ = 0;
    attempts_ += 1;
    connecting_ = true;
    connect_ticks_ = 0;
    addr_known_ = true;
    // Replaced only when both sides are non-zero, so a real_port of 0 in the description stays 0.
    if (desc_.real_port != 0 && addr.real_port != 0)
        desc_.real_port = uint32_t(addr.real_port);
    desc_.ip = addr.ip;
    desc_.port = uint32_t(addr.port);
    desc_.protocol = addr.protocol;
    if (!owner_ || !impl_)
        return;
    // Layout of the block: size (136) at byte 0, port at 4, vid at 8, pid at 10, gid at 12, the
    // rest zero. It lives on the stack, so the callback may read it only during the call.
    if (addr.through_tunnel) {
        uint8_t info[136] = {};
        const uint32_t size = sizeof info, port = uint32_t(addr.port);
        std::memcpy(info, &size, 4);
        std::memcpy(info + 4, &port, 4);
        std::memcpy(info + 8, &addr.vid, 2);
        std::memcpy(info + 10, &addr.pid, 2);
        std::memcpy(info + 12, &addr.gid, 2);
        switch (addr.p2p_mode) {
        case 0:
            report(121, nullptr, info);
            break;
        case 1:
            report(122, nullptr, info);
            break;
        case 2:
            report(127, nullptr, info);
            break;
        default:
            // An unlisted mode is reported as 157 without the block; the connection attempt still
            // goes ahead.
            report(157, nullptr, nullptr);
            break;
        }
    } else {
        report(156, nullptr, nullptr);
    }
    if (stopped_)
        return; // a callback stopped the connection
    // Once set, media_disabled stays set for later attempts and addresses, because the old value
    // is OR-ed in.
    desc_.media_disabled = desc_.media_disabled || (desc_.disable_media_in_auto_mode && automatic);
    start_impl();
}

void session_conn::on_fail(const std::string &msg) {
    if (stopped_)
        return;
    fail_line(msg.c_str());
    report(2, nullptr, nullptr);
}

void session_conn::on_media_status(unsigned code, const boost::system::error_code &ec, const char *text) {
    LoginStatusFunc(int(code), ec, text ? text : "", nullptr);
}

// msg reaches only the log; report ignores it, and the callbacks see the code and info.
void session_conn::LoginStatusFunc(int code, const boost::system::error_code &ec, const std::string &msg,
                                   const void *info) {
    if (stopped_)
        return;
    SESSION_LOG("%s session_conn:LoginStatusFunc, code:%d, ec:%s, msg:%s\n", desc_.log_dev.c_str(), code,
                ec.message().c_str(), text_or_empty(msg.c_str()));
    report(unsigned(code), msg.empty() ? nullptr : msg.c_str(), info);
}

// Status bookkeeping for failures, then the window message and the callbacks.
void session_conn::report(unsigned code, const char *, const void *info) {
    // Example: a 401 during an attempt arrives as 104 and marks it answered. A 2 that follows
    // leaves connecting_ set and starts no pause; on_timer later ends the attempt by its time-out,
    // reports 2 again, and that report starts the pause.
    if (connecting_ && code != 0 && code != 2 && code != 3)
        attempt_answered_ = true;
    if (code == 2 || code == 3) {
        login_state_ = 2;
        // An attempt that never reached the device (nobody listening yet, as while it
        // restarts) is over now: its pause starts at once instead of after the
        // attempt's time-out. One the device answered keeps its time-out.
        if (connecting_ && !attempt_answered_) {
            connecting_ = false;
            connect_ticks_ = 0;
        }
        if (!connecting_) {
            // Without a known address the resolver is dropped too, and on_timer resolves anew
            // after the pause. With one, the resolver is kept and the same address is tried again.
            if (!addr_known_) {
                resolving_ = false;
                resolve_ticks_ = 0;
                stop_p2p();
            }
            retry_wait_ = true;
            retry_ticks_ = 0;
        }
        // Cleared before SetLoginState, so the owner does not receive the cookie and token of the
        // ended login.
        desc_.cookie.clear();
        desc_.csrf_token.clear();
        dev_info_text_.clear();
        if (owner_)
            owner_->SetLoginState(0, desc_);
    }
    // Comes last, so the bookkeeping is complete when a callback runs and possibly stops the
    // session.
    deliver(code, info);
}

// The window message is posted independently of the callbacks, but status_cb runs only when no
// status_ex_cb is set. info reaches status_ex_cb alone.
void session_conn::deliver(unsigned code, const void *info) {
    if (desc_.hwnd)
        platform::PostMessageA(desc_.hwnd, desc_.msg_id, uintptr_t(code), intptr_t(desc_.user_data));
    if (desc_.status_ex_cb)
        desc_.status_ex_cb(int(code), info, desc_.user_data);
    else if (desc_.status_cb)
        desc_.status_cb(int(code), desc_.user_data);
}

void session_conn::on_media_login(const uint8_t *payload, uint32_t size, int protect_mode) {
    if (stopped_)
        return;
    SESSION_LOG("%s session_conn:LoginStatusFunc, code:%d\n", desc_.log_dev.c_str(), 101);
    login_state_ = 1;
    connecting_ = false;
    connect_ticks_ = 0;
    // Nothing of the last login's block stays: a short reply leaves zeros, not its key.
    dev_info_ = dev_info{};
    // A payload over the capacity is ignored as a whole, not cut. The login still counts, with a
    // zeroed block and so a reply_word160 of 0.
    if (payload && size > 0 && size <= dev_info::capacity)
        dev_info_.set_media_reply(payload, size);
    desc_.protect_mode = protect_mode;
    uint32_t w = 0;
    std::memcpy(&w, dev_info_.bytes + 160, 4);
    desc_.reply_word160 = w;
    // Set along with protect_mode and reply_word160 before SetLoginState, which hands desc_ to the
    // owner.
    desc_.protect_flag = protect_mode == 1 ? 2 : 0;
    if (owner_)
        owner_->SetLoginState(1, desc_);
    if (impl_)
        impl_->desc.reply_word160 = desc_.reply_word160;
    deliver(101, nullptr);
}

// Handles one HTTP reply and returns whether its stage was accepted. For HTTP, only stage 4 marks
// the session as logged in; the earlier stages fill desc_ and dev_info_. An unusable body returns
// false without reporting a code, so the attempt stays open until something else ends it.
bool session_conn::LoginStatusFunc(unsigned http_status, const char *body, size_t length, int stage,
                                   const std::string &cookie, const std::string &csrf_token, uint8_t *out) {
    if (stopped_)
        return false;
    const std::string body_text = body && length ? std::string(body, length) : std::string();
    if (http_status == 200)
        SESSION_LOG("%s session_conn:LoginStatusFunc, http_code:%d, stage:%s\n", desc_.log_dev.c_str(),
                    int(http_status), stage_name(stage));
    else
        SESSION_LOG("%s session_conn:LoginStatusFunc, http_code:%d, stage:%s, body:%s\n",
                    desc_.log_dev.c_str(), int(http_status), stage_name(stage),
                    text_or_empty(body_text.c_str()));
    if (http_status != 200) {
        // None of the mapped codes is 2 or 3, so this report leaves the login state alone. The
        // body text goes along as info, valid only during the callback.
        const unsigned code = http_failure_status(http_status, body, length);
        LoginStatusFunc(int(code), boost::system::error_code(), "http_msg",
                        body_text.empty() ? nullptr : body_text.c_str());
        return false;
    }
    Json::Value root;
    switch (stage) {
    case 1: {
        if (!parse_json(body, length, root) || !root.isObject())
            return false;
        // A reply without "data" is accepted and skips the version and first-login checks below.
        if (!root.isMember("data"))
            return true;
        const Json::Value &data = root["data"];
        if (!data.isObject())
            return false;
        const bool first_login = member_bool(data, "first_login_flag");
        desc_.password_enc = member_bool(data, "password_enc");
        desc_.default_username = member_text(data, "default_username");
        desc_.support_recover_password = member_bool(data, "support_recover_password");
        desc_.use_recover_password = member_bool(data, "use_recover_password");
        bool result = true;
        unsigned code = 0;
        if (desc_.enable_http_api_version_check && !data.isMember("http_api_version")) {
            result = false;
            code = 158;
        }
        // Overrides the version result: a reply that fails both checks is reported as 154, not
        // 158. The owner gets state 2 before the callback learns the code.
        if (first_login) {
            result = false;
            code = 154;
            if (owner_)
                owner_->SetLoginState(2, desc_);
        } else if (result && desc_.message_cb && !body_text.empty()) {
            Json::Value info(Json::objectValue);
            info["real_ip_or_id"] = desc_.ip_or_id;
            info["real_port"] = Json::UInt(desc_.real_port);
            info["protocol"] = desc_.protocol;
            info["ip"] = desc_.ip;
            info["port"] = Json::UInt(desc_.port);
            info["is_https"] = desc_.protocol == "https";
            // Stored as a string, not as a nested object, so the receiver has to parse it a second
            // time.
            info["login_range_info"] = body_text;
            Json::Value top(Json::objectValue);
            top["info"] = info;
            const std::string text = Json::writeString(Json::StreamWriterBuilder(), top);
            desc_.message_cb(0xFFE0, text.c_str(), int(text.size()), desc_.user_data);
        }
        if (code)
            LoginStatusFunc(int(code), boost::system::error_code(), "http_msg", body_text.c_str());
        return result;
    }
    case 2:
        // Both values are required; if either is missing, desc_ keeps what it had.
        if (cookie.empty() || csrf_token.empty())
            return false;
        desc_.cookie = cookie;
        desc_.csrf_token = csrf_token;
        return true;
    case 3: {
        if (!parse_json(body, length, root) || !root.isObject())
            return false;
        // Kept until stage 4, which passes it to http_login_cb together with the channel reply.
        dev_info_text_ = body_text;
        // With no "data" member an empty object stands in, so every field reads as zero, false or
        // empty; a "data" of another type, null included, is refused.
        const Json::Value &data = root.isMember("data") ? root["data"] : Json::Value(Json::objectValue);
        if (!data.isObject())
            return false;
        dev_info_http_fields f;
        f.channel_num = uint32_t(member_int(data, "channel_num"));
        f.analog_channel_num = uint32_t(member_int(data, "analog_channel_num"));
        f.sys_channel_num = uint32_t(member_int(data, "sys_channel_num"));
        desc_.enable_encryption = member_bool(data, "enable_encryption");
        f.dev_type = member_u64(data, "dev_type");
        f.dev_play_backcap = uint32_t(member_u64(data, "dev_play_backcap"));
        f.support_backward_play = member_bool(data, "support_backward_play");
        f.mac_addr = member_text(data, "mac_addr");
        desc_.channel_num = int32_t(f.channel_num);
        desc_.analog_channel_num = int32_t(f.analog_channel_num);
        // Reset first, so no field of an earlier login remains.
        dev_info_ = dev_info{};
        dev_info_.set_http_fields(f);
        if (out)
            *out = device_class_7(f.dev_type) ? 1 : 0;
        return true;
    }
    case 4: {
        if (!parse_json(body, length, root) || !root.isObject())
            return false;
        const Json::Value &data = root["data"];
        if (!data.isNull() && !data.isObject())
            return false;
        // A missing or null level is carried down as null and fails the isArray test, so success
        // needs an array at data.channel_param.items. The type checks in between keep the lookups
        // off values that are neither object nor null, where jsoncpp raises an error.
        const Json::Value &cp = data.isObject() ? data["channel_param"] : data;
        if (!cp.isNull() && !cp.isObject())
            return false;
        const Json::Value &items = cp.isObject() ? cp["items"] : cp;
        if (!items.isArray())
            return false;
        // The position in the array is the channel index. Entries that are not objects or have no
        // text keep an empty name, so later names do not shift, and items beyond kChannelNames are
        // dropped.
        std::vector<std::string> names(kChannelNames);
        for (Json::ArrayIndex i = 0; i < items.size() && i < kChannelNames; ++i)
            if (items[i].isObject())
                names[i] = member_text(items[i], "channel");
        login_state_ = 1;
        connecting_ = false;
        connect_ticks_ = 0;
        if (owner_) {
            owner_->SetLoginState(1, desc_);
            owner_->set_channel_names(std::move(names));
        }
        // An HTTP login is announced here and not through deliver, so no window message or status
        // callback is sent for it at this point.
        if (desc_.http_login_cb)
            desc_.http_login_cb(desc_.protocol == "https" ? 152 : 151, dev_info_text_.c_str(),
                                body_text.c_str(), desc_.user_data);
        dev_info_text_.clear();
        return true;
    }
    case 5:
        if (desc_.message_cb) {
            uint64_t t = 0;
            // The first 8 bytes of the block are read as the device type, which selects the
            // message number; the body is passed on unparsed.
            std::memcpy(&t, dev_info_.bytes, 8);
            desc_.message_cb(device_class_7(t) ? 0xFFDF : 0xFFDE, body, int(length), desc_.user_data);
        }
        return true;
    default:
        return true;
    }
}

// The callback gets the caller's buffer itself with its size; the bytes need not be text or end in
// a zero.
void session_conn::on_device_report(uint16_t sub, const uint8_t *payload, uint32_t size) {
    if (stopped_ || !desc_.message_cb)
        return;
    desc_.message_cb(sub, reinterpret_cast<const char *>(payload), int(size), desc_.user_data);
}

// Advances the counters of the active phases, then checks the three limits in turn. report may run
// a callback that stops the session, hence the repeated stopped_ checks.
void session_conn::on_timer() {
    if (stopped_)
        return;
    if (resolving_)
        ++resolve_ticks_;
    if (connecting_)
        ++connect_ticks_;
    if (retry_wait_)
        ++retry_ticks_;
    // The limit itself is still allowed: with a maximum of 30, the 31st tick ends the resolution.
    // The retry pause below differs and ends on the tick that reaches its value.
    if (resolve_ticks_ > settings_.resolve_ticks_max) {
        resolving_ = false;
        resolve_ticks_ = 0;
        addr_known_ = false;
        stop_p2p();
        if (!stopped_) {
            fail_line("p2p_time_out");
            report(2, nullptr, nullptr);
        }
    }
    if (connect_ticks_ > settings_.connect_ticks_max) {
        // connecting_ must be false before report(2), which starts the retry pause only when no
        // attempt is under way.
        connecting_ = false;
        connect_ticks_ = 0;
        retry_wait_ = false;
        retry_ticks_ = 0;
        stop_impl();
        if (!stopped_) {
            fail_line("conn_time_out");
            report(2, nullptr, nullptr);
        }
    }
    if (retry_ticks_ >= settings_.retry_ticks) {
        connecting_ = false;
        connect_ticks_ = 0;
        retry_wait_ = false;
        retry_ticks_ = 0;
        // Runs even without auto_reconnect, so the failed transport is shut either way; in that
        // case nothing new is started.
        stop_impl();
        if (desc_.auto_reconnect && !stopped_) {
            if (addr_known_) {
                // on_success counts the first attempt. With attempts_max at 4, the count goes from
                // 1 to 5 over four retries, and the next pause gives up on the address after five
                // attempts.
                if (attempts_ <= settings_.attempts_max) {
                    attempts_ += 1;
                    connecting_ = true;
                    connect_ticks_ = 0;
                    start_impl();
                } else {
                    attempts_ = 0;
                    resolving_ = false;
                    resolve_ticks_ = 0;
                    addr_known_ = false;
                    stop_p2p();
                    if (!stopped_) {
                        fail_line("connect 5 times failed, restart p2p");
                        // With addr_known_ false, this report starts another pause, at whose end
                        // the branch below resolves a new address.
                        report(2, nullptr, nullptr);
                    }
                }
            } else {
                // Set before start_p2p, so an immediate on_success can clear it again.
                resolving_ = true;
                resolve_ticks_ = 0;
                stop_p2p();
                start_p2p();
            }
        }
    }
    if (stopped_)
        return;
    arm_timer();
}

bool session_conn::read_dev_info(uint8_t *out, size_t out_size, size_t &copied) const {
    copied = 0;
    // The login state has to be checked because a failed connection leaves the last login's block
    // in dev_info_. On refusal copied is 0.
    if (stopped_ || login_state_ != 1 || !out)
        return false;
    copied = dev_info_.copy_out(out, out_size);
    return true;
}

} // namespace zvnet
