/*
 * Holds one device login through ZVNet and turns ZVNet's callbacks into the caller's status, alarm
 * and message callbacks. The shared state is guarded by lock_. Each entry collects its results in
 * an outbox under that lock, and deliver sends them after the lock is released, so a caller's
 * callback may call back into the connection. login and logout both advance login_, which makes
 * deliver drop what is left of an ended login. After a media login, the "success" status can wait
 * in pending_ until the channel report has been decoded.
 */
#include "device/device_connection.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/record_bytes.h"

#include <algorithm>
#include <cstring>

namespace zvwrapper {
namespace {

// The P2P type of a login; anything else (and letter case) is the plain address.
int p2p_type_code(const std::string &text) {
    static const struct {
        const char *text;
        int code;
    } table[] = {{"ip", 0},   {"id", 1},          {"tutk", 2},  {"vv", 5},
                 {"zvvv", 7}, {"shangyun v2", 9}, {"ddns", 23}, {"zv", 24}};
    for (auto &e : table)
        if (text == e.text)
            return e.code;
    return 0;
}

// Looks for each word once; a found word is overwritten so "http" cannot match in "https".
uint8_t protocol_bits(std::string text) {
    // "auto" outweighs any other word. Its value 7 is the three bits below taken together.
    if (text.find("auto") != std::string::npos)
        return 7;
    uint8_t bits = 0;
    // "https" must be searched before "http". "media,https" gives 1 | 4 = 5; in the other order
    // "http" would match inside "https", overwrite it, and give 3.
    static const struct {
        const char *word;
        uint8_t bit;
    } words[] = {{"media", 1}, {"https", 4}, {"http", 2}};
    for (auto &w : words) {
        const size_t at = text.find(w.word);
        if (at != std::string::npos) {
            bits |= w.bit;
            std::fill_n(text.begin() + long(at), std::strlen(w.word), '0');
        }
    }
    return bits;
}

// The codes for connecting, closing and a change of P2P mode. on_status empties the queue of held
// statuses on these, so the new one goes out at once.
bool drops_pending(int code) {
    switch (code) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 121:
    case 122:
    case 127:
    case 156:
    case 157:
        return true;
    default:
        return false;
    }
}

// The text goes unchanged into the caller's status JSON, so a new spelling changes what callers
// receive. A null result makes on_status ignore the code.
const char *status_text(int code) {
    switch (code) {
    case 0:
        return "connecting";
    case 2:
    case 3:
    case 4:
        return "close";
    case 101:
    case 151:
    case 152:
        return "success";
    case 102:
        return "user logined";
    case 103:
    case 104:
        return "user or password error";
    case 106:
        return "user no right";
    case 107:
        return "ip filter";
    case 108:
        return "max user";
    case 110:
        return "user disabled";
    case 111:
        return "force change password";
    case 112:
        return "force close brower";
    case 113:
        return "forbidden ip";
    case 121:
        return "p2p mode";
    case 122:
        return "relay mode";
    case 127:
        return "lan mode";
    case 153:
        return "login_failed_or_block";
    case 154:
        return "first_login_flag";
    case 155:
        return "illegal_param";
    case 156:
        return "none mode";
    case 157:
        return "unknown mode";
    case 158:
        return "http api version error";
    case 159:
        return "http have login";
    case 160:
        return "disable media in auto mode";
    case 161:
        return "http login 404";
    case 162:
        return "black ip";
    case 163:
        return "device reboot";
    default:
        return nullptr;
    }
}

} // namespace

int p2p_type_text_code(const std::string &text) {
    return p2p_type_code(text);
}
uint8_t protocol_text_bits(const std::string &text) {
    return protocol_bits(text);
}

device_connection::device_connection() = default;

// ZVNet holds this object's address as its user data, so the connection has to be stopped before
// the members are destroyed.
device_connection::~device_connection() {
    logout();
}

ZVNetConnection *device_connection::net_handle() const {
    std::lock_guard<std::mutex> l(lock_);
    return net_;
}

// The caller holds lock_, as for the other helpers that read the record directly.
uint32_t device_connection::dev_u32(size_t at) const {
    return rd<uint32_t>(dev_info_.data(), at);
}

// The type is in bits 40 to 43 of the first eight bytes. On a little-endian host that is the low
// half of byte 5, so 0x14 there means type 4. The caller holds lock_.
uint32_t device_connection::device_type_locked() const {
    return uint32_t((rd<uint64_t>(dev_info_.data(), 0) >> 40) & 0xF);
}

// A copy lets the reader look at several fields of one and the same record without holding the
// lock.
std::array<uint8_t, kDevInfoSize> device_connection::device_info_copy() const {
    std::lock_guard<std::mutex> l(lock_);
    return dev_info_;
}

uint32_t device_connection::device_type() const {
    std::lock_guard<std::mutex> l(lock_);
    return device_type_locked();
}

int device_connection::channel_count() const {
    std::lock_guard<std::mutex> l(lock_);
    return channel_count_locked();
}

int device_connection::analogue_channel_count() const {
    std::lock_guard<std::mutex> l(lock_);
    return dev_info_[245];
}

uint8_t device_connection::fast_playback_kind() const {
    std::lock_guard<std::mutex> l(lock_);
    return dev_u8(282);
}

bool device_connection::supports_reverse_playback() const {
    std::lock_guard<std::mutex> l(lock_);
    return (dev_u32(500) & 0x2) != 0; // "ControlBit2" bit 1
}

bool device_connection::supports_new_record_detail() const {
    std::lock_guard<std::mutex> l(lock_);
    return (dev_u32(500) & 0x80) != 0; // "ControlBit2" bit 7
}

uint32_t device_connection::login_mode() const {
    std::lock_guard<std::mutex> l(lock_);
    return login_mode_;
}

// on_status sets mode 1 or 2 for an HTTP login and 3 for a media login. Any value other than 1 and
// 2 counts as media here.
bool device_connection::is_media_login() const {
    std::lock_guard<std::mutex> l(lock_);
    return login_mode_ != 1 && login_mode_ != 2;
}

// The slot is zeroed first, so a channel out of range, or a device without status slots, yields
// all zeros and not leftover bytes.
void device_connection::channel_status(int channel, uint8_t out[kChannelSlotSize]) const {
    std::memset(out, 0, kChannelSlotSize);
    std::lock_guard<std::mutex> l(lock_);
    if (has_slots_ && channel >= 0 && channel < channel_count_locked() && size_t(channel) < slots_.size())
        std::memcpy(out, slots_[size_t(channel)].data(), kChannelSlotSize);
}

// This and the channel getters below use their arguments as plain indexes, so the caller must keep
// them in range.
uint8_t device_connection::alarm_slot(int channel, int slot) const {
    std::lock_guard<std::mutex> l(lock_);
    return alarm_[channel][slot];
}
int device_connection::channel_online(int channel) const {
    std::lock_guard<std::mutex> l(lock_);
    return online_[size_t(channel)];
}
int device_connection::channel_online_ex(int channel) const {
    std::lock_guard<std::mutex> l(lock_);
    return online_ex_[size_t(channel)];
}
int device_connection::http_online_code(int channel) const {
    std::lock_guard<std::mutex> l(lock_);
    return http_channels_[size_t(channel)].online;
}
std::array<uint8_t, 8> device_connection::channel_http_abilities(int channel) const {
    std::lock_guard<std::mutex> l(lock_);
    std::array<uint8_t, 8> out;
    std::memcpy(out.data(), channel_http_abilities_[channel], 8);
    return out;
}
std::array<uint8_t, 6> device_connection::device_http_abilities() const {
    std::lock_guard<std::mutex> l(lock_);
    return device_http_abilities_;
}
size_t device_connection::pending_statuses() const {
    std::lock_guard<std::mutex> l(lock_);
    return pending_.size();
}

// Run with lock_ held, both at login and at each fetch of login data, so that nothing from an
// earlier device shows through.
void device_connection::clear_login_tables() {
    online_.fill(0);
    online_ex_.fill(0);
    http_channels_ = {};
    video_loss_.fill(0);
    device_http_abilities_.fill(0);
    std::memset(channel_http_abilities_, 0, sizeof channel_http_abilities_);
}

// Ends any earlier login before the JSON is parsed, so a request that fails to parse still leaves
// the connection logged out. The state is then reset under the lock, ZVNet is started without it,
// and the handle is stored under it again.
int device_connection::login(const zv_login_param &block) {
    logout();
    Json::Value root;
    if (!parse_json_text(block.json, root)) {
        wrapper_log("[%s] call <connection login> error:zv_parse_json_error\n", name_.c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    // A root that is not an object, or a key of another type, throws here: the export
    // answers that as a JSON that does not parse.
    const bool auto_send_disabled = root["disable auto send msg"].asBool();
    const std::string address = root["ip or id"].asString();
    const std::string user = root["user"].asString();
    const std::string password = root["password"].asString();
    // Without a port in the JSON, the port of the previous login on this object is used again.
    // "port" takes precedence over "media port".
    int port = port_;
    if (root.isMember("port") && !root["port"].isNull())
        port = root["port"].asInt();
    else if (root.isMember("media port") && !root["media port"].isNull())
        port = root["media port"].asInt();
    std::string terminal = root["remote_terminal_info"].asString();
    if (terminal.empty())
        terminal = "windows";
    const std::string id_server = root["ddns id server addr"].asString();
    const int p2p = p2p_type_code(root["p2p type"].asString());
    const uint8_t version_check = root["enable_http_api_version_check"].asBool();
    const uint8_t cgi_check = root["enable_new_cgi_check"].asBool();
    const uint8_t media_off = root["disable_media_in_auto_mode"].asBool();
    uint8_t bits = 0, real = 0;
    if (root.isMember("real_protocol") || root.isMember("protocol")) {
        // "real_protocol" wins over "protocol", and only it can set the real flag. "https" there
        // gives bits 4 and real 1, "auto" gives 7 and real 0, and "https" under "protocol" gives 4
        // and 0.
        const bool from_real = root.isMember("real_protocol");
        bits = protocol_bits(root[from_real ? "real_protocol" : "protocol"].asString());
        real = bits != 7 && from_real;
    } else if (root.isMember("enable_http_check")) {
        // True asks for the same as "auto", false for media alone. With none of these keys the
        // bits stay 0.
        bits = root["enable_http_check"].asBool() ? 7 : 1;
    }
    // "oem type": only the default is known here, and it is 0 like an unknown text.
    const uint8_t oem = 0;

    ZVNetConnectionParamV1 p;
    std::memset(&p, 0, sizeof p);
    // The text pointers borrow from the local strings above, which outlive the start call.
    p.base.address = address.c_str();
    p.base.port = port;
    p.base.user = user.c_str();
    p.base.password = password.c_str();
    // The three static entries cast this pointer back to reach the object.
    p.base.user_data = this;
    p.base.auto_reconnect = 1;
    p.base.message_cb = &device_connection::message_entry;
    p.base.reserved72 = 1;
    p.p2p_type = p2p;
    p.id_server_addr = id_server.empty() ? nullptr : id_server.c_str();
    p.oem_type = oem;
    p.protocol = bits;
    p.http_login_cb = &device_connection::http_login_entry;
    p.status_ex_cb = &device_connection::status_entry;
    p.remote_terminal_info = terminal.c_str();
    p.enable_http_api_version_check = version_check;
    p.has_real_protocol = real;
    p.disable_media_in_auto_mode = media_off;
    p.enable_new_cgi_check = cgi_check;
    {
        std::lock_guard<std::mutex> l(lock_);
        auto_send_disabled_ = auto_send_disabled;
        // A new number marks everything collected under an earlier login as stale.
        ++login_;
        status_cb_ = block.status_cb;
        alarm_cb_ = block.alarm_cb;
        message_cb_ = block.message_cb;
        user_ = block.user;
        name_ = address;
        address_ = address;
        password_ = password;
        port_ = port;
        dev_info_.fill(0);
        http_info_.fill(0);
        clear_login_tables();
        pending_.clear();
        channel_request_pending_ = false;
        // Before the start: ZVNet may report on its own threads before the start returns.
        connected_ = true;
    }
    // Called without lock_, because the entries that ZVNet may run during the start take that lock
    // themselves.
    ZVNetConnection *net = calls().ZVNetConnectionStartV1(&p);
    {
        std::lock_guard<std::mutex> l(lock_);
        net_ = net;
        // When the start fails, connected_ drops back to false, and a later logout has nothing to
        // stop.
        connected_ = net != nullptr;
        if (net)
            in_use_.emplace();
    }
    wrapper_log("[%s] call <connection login> result:%s\n", name_.c_str(), net ? "success" : "fail");
    return net ? ZV_OK : ZV_FAIL;
}

// Works in three steps: mark the login as ended under the lock, stop ZVNet without it, then clear
// the state under it. With no login to end it returns 0 without logging.
int device_connection::logout() {
    ZVNetConnection *net;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!connected_ && !net_)
            return 0;
        // Cleared before the stop, so that entries arriving meanwhile return early, while the new
        // login number ends a delivery already under way.
        connected_ = false;
        ++login_;
        net = net_;
    }
    // Outside the lock: the stop waits for entries that may be waiting for it.
    if (net)
        calls().ZVNetConnectionStop(&net);
    {
        // The device record and the online tables are left alone here; the next login clears them.
        std::lock_guard<std::mutex> l(lock_);
        net_ = nullptr;
        in_use_.reset();
        slots_.clear();
        has_slots_ = false;
        alarm_changed_ = false;
        status_cb_ = nullptr;
        alarm_cb_ = nullptr;
        message_cb_ = nullptr;
        user_ = nullptr;
        pending_.clear();
        channel_request_pending_ = false;
    }
    wrapper_log("[%s] call <connection logout> result:success\n", name_.c_str());
    return 0;
}

void device_connection::reset() {
    ZVNetConnection *net = net_handle();
    if (!net)
        return;
    calls().ZVNetResetConnection(net);
    wrapper_log("[%s] call <connection reset_connection> result:success\n", name_.c_str());
}

// Starts a set or a query and returns ZVNet's own result. A length that does not fit the text
// gives ZV_BAD_ARGUMENT, and a null param or a missing login gives 0.
int device_connection::start_async_json(const zv_async_json_param *param, bool set) {
    // ZVNet copies as many bytes as the length says: never more than the caller gave.
    if (param && !text_length_fits(param->json, param->length)) {
        wrapper_log("[%s] call <%s> error:bad json length %d\n", name().c_str(),
                    set ? "zv_start_async_set_json" : "zv_start_async_query_json", int(param->length));
        return ZV_BAD_ARGUMENT;
    }
    ZVNetConnection *net = net_handle();
    if (!net || !param)
        return 0;
    // ZVNet gets a block larger than the caller's struct: the struct fills its start and the rest
    // stays zero. sizeof *param must not grow beyond 296.
    unsigned char block[296] = {};
    std::memcpy(block, param, sizeof *param);
    return set ? calls().ZVNetAsyncStartSetParamJson(net, block)
               : calls().ZVNetAsyncStartQueryParamJson(net, block);
}

// Without a login this is ZV_FAIL; otherwise it is 0, whatever ZVNet made of the request id.
int device_connection::stop_async_json(int request_id) {
    ZVNetConnection *net = net_handle();
    if (!net)
        return ZV_FAIL;
    calls().ZVNetAsyncStopQueryParamJson(net, request_id);
    return 0;
}

// ---- entries ----

namespace {
// The connections whose entries this thread is in, innermost last.
std::vector<const device_connection *> &entries_in_progress() {
    // One list per thread, so it needs no lock. It is a list because a callback can lead into an
    // entry of another connection on the same thread.
    thread_local std::vector<const device_connection *> in;
    return in;
}
// Keeps the connection on the list for exactly as long as the entry runs, also when it is left by
// an exception. Copying is disabled because each copy would pop the list once more.
struct entry_scope {
    explicit entry_scope(const device_connection *c) { entries_in_progress().push_back(c); }
    ~entry_scope() { entries_in_progress().pop_back(); }
    entry_scope(const entry_scope &) = delete;
    entry_scope &operator=(const entry_scope &) = delete;
    caller_callback_scope any;
};
} // namespace

bool device_connection::inside_own_callback() const {
    // The whole list is searched, not just its end, since an entry of another connection may have
    // started inside one of this connection.
    for (const device_connection *c : entries_in_progress())
        if (c == this)
            return true;
    return false;
}

bool device_connection::login_is(uint64_t login) const {
    std::lock_guard<std::mutex> l(lock_);
    return login_ == login;
}

void device_connection::message_entry(unsigned short type, const char *data, int size, void *user) {
    auto *c = static_cast<device_connection *>(user);
    const entry_scope in(c);
    c->on_message(type, data, size);
}

void device_connection::status_entry(int code, const void *info, void *user) {
    auto *c = static_cast<device_connection *>(user);
    const entry_scope in(c);
    c->on_status(code, info, nullptr, nullptr);
}

void device_connection::http_login_entry(int code, const char *device_json, const char *channel_json,
                                         void *user) {
    auto *c = static_cast<device_connection *>(user);
    const entry_scope in(c);
    // Null texts become empty ones, because on_status tells an HTTP login report from a plain
    // status by these pointers being non-null.
    c->on_status(code, nullptr, device_json ? device_json : "", channel_json ? channel_json : "");
}

void device_connection::alarm(outbox &out, const char *name, const Json::Value &value) {
    out.push_back({outgoing::alarm, name, write_json(value)});
}

// Sends the items in order with lock_ free. The callbacks and user are the copies taken when the
// items were collected, and the login number is tested before every item.
void device_connection::deliver(const outbox &out, uint64_t login, zv_status_callback status_cb,
                                zv_alarm_callback alarm_cb, void *user) {
    ZVNetConnection *net = nullptr;
    for (const outgoing &o : out) {
        // A logout from another thread waits for this entry; one from a callback of it
        // (the previous item) returned already.
        if (!login_is(login))
            return;
        switch (o.what) {
        case outgoing::status:
            if (status_cb)
                status_cb(o.text.c_str(), user);
            break;
        case outgoing::alarm:
            if (alarm_cb)
                alarm_cb(o.name.c_str(), o.text.c_str(), user);
            break;
        case outgoing::command: {
            // The handle is fetched at the first command and kept for the rest of this outbox.
            if (!net)
                net = net_handle();
            if (net) {
                // A 24-byte command record: 890 at byte 0, the sub-command at byte 4, zeros after
                // that.
                unsigned char record[24] = {};
                const int32_t main = 890, sub = o.sub;
                std::memcpy(record, &main, 4);
                std::memcpy(record + 4, &sub, 4);
                calls().ZVNetSimpleCmd(net, record);
            }
            break;
        }
        }
    }
}

// Decodes a message into alarms under the lock and sends them afterwards. Without an alarm
// callback the decoding is skipped, but the raw message still goes to the message callback.
void device_connection::on_message(unsigned short type, const char *data, int size) {
    outbox out;
    zv_status_callback status_cb;
    zv_alarm_callback alarm_cb;
    zv_message_callback message_cb;
    void *user;
    uint64_t login;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!connected_)
            return;
        login = login_;
        status_cb = status_cb_;
        alarm_cb = alarm_cb_;
        message_cb = message_cb_;
        user = user_;
        if (alarm_cb) {
            try {
                // 65500 to 65502 carry JSON from the HTTP side, 65503 is handed on as text without
                // being parsed, and every other type goes to decode_report.
                if (type >= 65500 && type <= 65502) {
                    on_http_message(type, data, size, out);
                } else if (type == 65503) {
                    // strnlen keeps the read within size when the text has no terminator. Null or
                    // empty data gives an empty alarm text.
                    out.push_back(
                        {outgoing::alarm, "ZVSDKSwitchAlarmStatusEx",
                         data && size > 0 ? std::string(data, strnlen(data, size_t(size))) : std::string()});
                } else {
                    decode_report(type, data, size, out);
                }
            } catch (const Json::Exception &) {
                out.clear(); // a device JSON of unexpected types: the message is dropped
            }
        }
    }
    deliver(out, login, status_cb, alarm_cb, user);
    // Tested again because one of the alarm callbacks just run may have logged out or in again.
    if (message_cb && login_is(login))
        message_cb(type, data, size, user);
}

// Replaces the stored device data after a login and queues the follow-up commands without sending
// them. It runs with lock_ held. True means that "success" has to wait for the channel report; a
// null info leaves the tables cleared and returns false.
bool device_connection::fetch_login_data(bool requests_allowed, const uint8_t *info,
                                         const ZVNetHttpDevInfo &http, outbox &out) {
    clear_login_tables();
    dev_info_.fill(0);
    http_info_.fill(0);
    all_status_.fill(0);
    if (!info)
        return false;
    std::memcpy(dev_info_.data(), info, kDevInfoSize);
    // Current and previous alarm states start out different, 0 against 0xFF.
    std::memset(alarm_, 0, sizeof alarm_);
    std::memset(alarm_prev_, 0xFF, sizeof alarm_prev_);
    alarm_extra_.fill(0);
    bool outstanding = false;
    // HTTP logins pass false here, and a caller can switch the commands off with "disable auto
    // send msg".
    if (requests_allowed && !auto_send_disabled_) {
        const uint32_t type = device_type_locked();
        if (type == 3 || type == 6) {
            out.push_back({outgoing::command, {}, {}, 611});
            out.push_back({outgoing::command, {}, {}, 610});
            // Only a caller with an alarm callback gets the channel report, and only then is
            // the reply decoded: without one, "success" waiting for it would never come.
            if (alarm_cb_) {
                outstanding = true;
                channel_request_pending_ = true;
            }
        } else if (type == 4) {
            out.push_back({outgoing::command, {}, {}, 610});
        }
        // Bit 6 of byte 230 adds two more commands, whatever the device type.
        if (dev_info_[230] & 0x40) {
            out.push_back({outgoing::command, {}, {}, 612});
            out.push_back({outgoing::command, {}, {}, 613});
        }
    }
    std::memcpy(http_info_.data(), &http, sizeof http);
    return outstanding;
}

// The position in the array is the channel number. For three channels with codes 1, 0 and 1 the
// log shows {101}; with no channels the log shows {} and no alarm is queued.
void device_connection::report_http_channels(outbox &out) {
    Json::Value list(Json::arrayValue);
    std::string codes = "{";
    for (int c = 0; c < channel_count_locked(); ++c) {
        Json::Value e;
        e["online"] = http_channels_[size_t(c)].online;
        list.append(e);
        codes += std::to_string(http_channels_[size_t(c)].online);
    }
    codes += "}";
    wrapper_log("[%s] ===channel_status:%s\n", name_.c_str(), codes.c_str());
    if (!list.empty())
        alarm(out, "ZVSDKChannelStatusEx", list);
}

// Handles a status in two locked parts with ZVNet's reads between them: first it tests whether the
// code matters and takes the handle, then it stores the data and decides what to send.
void device_connection::on_status(int code, const void *info, const char *device_json,
                                  const char *channel_json) {
    outbox out;
    zv_status_callback status_cb;
    zv_alarm_callback alarm_cb;
    void *user;
    uint64_t login;
    ZVNetConnection *net;
    {
        std::lock_guard<std::mutex> l(lock_);
        // Without a status callback the method ends here, so the device record is not fetched
        // either.
        if (!connected_ || !status_cb_ || !status_text(code))
            return;
        net = net_;
    }
    // ZVNet's reads run without the lock: ZVNet may be waiting on it in another entry.
    const bool fetch = code == 101 || code == 151 || code == 152;
    std::array<uint8_t, kDevInfoSize> info_record{};
    bool got_info = false;
    ZVNetHttpDevInfo http{};
    if (fetch && net) {
        got_info = calls().ZVNetGetDevInfo(net, info_record.data(), int(info_record.size())) != 0;
        // The HTTP record is read only once the device record has arrived; otherwise http stays
        // all zero.
        if (got_info)
            calls().ZVNetGetHttpDevInfo(net, &http, int(sizeof http));
    } else if (code == 154 && net) {
        calls().ZVNetGetHttpDevInfo(net, &http, int(sizeof http));
    }
    {
        std::lock_guard<std::mutex> l(lock_);
        // Tested a second time because a logout may have run while the lock was free for the
        // reads.
        if (!connected_ || !status_cb_)
            return;
        login = login_;
        status_cb = status_cb_;
        alarm_cb = alarm_cb_;
        user = user_;
        const char *text = status_text(code);
        // The simple commands of the fetch go out after the lock, before the status.
        outbox commands;
        bool outstanding = false;
        const uint8_t *got = got_info ? info_record.data() : nullptr;
        if (code == 101) {
            login_mode_ = 3;
            outstanding = fetch_login_data(true, got, http, commands);
        } else if (code == 151 || code == 152) {
            // Code 151 is mode 2 and 152 is mode 1. Both are HTTP logins, so the fetch queues no
            // simple commands.
            login_mode_ = code == 151 ? 2 : 1;
            fetch_login_data(false, got, http, commands);
        } else if (code == 154 && net) {
            std::memcpy(http_info_.data(), &http, sizeof http);
        }
        Json::Value status;
        status["status"] = text;
        const bool p2p_state = code == 121 || code == 122 || code == 127 || code == 156 || code == 157;
        // What info points to depends on the code: for the P2P states it is a binary record with
        // three 16-bit ids from byte 8, for the others a text. Ids that are all zero are left out.
        if (info && p2p_state) {
            const auto *rec = static_cast<const uint8_t *>(info);
            const uint16_t vid = rd<uint16_t>(rec, 8), pid = rd<uint16_t>(rec, 10),
                           gid = rd<uint16_t>(rec, 12);
            if (vid || pid || gid) {
                status["vid"] = vid;
                status["pid"] = pid;
                status["gid"] = gid;
            }
        } else if (info) {
            status["http_body"] = static_cast<const char *>(info);
        }
        try {
            const uint8_t *h = http_info_.data();
            // The text at byte 64 is the device's IP. When it is empty, as after a failed fetch
            // has zeroed the record, the status carries no "info".
            if ((code == 101 || code == 151 || code == 152 || code == 154) &&
                field_text(h, 64, 32)[0] != '\0') {
                Json::Value i;
                i["real_ip_or_id"] = field_text(h, 0, 64);
                i["real_port"] = rd<int32_t>(h, 520);
                i["protocol"] = field_text(h, 524, 16);
                i["ip"] = field_text(h, 64, 32);
                i["port"] = rd<int32_t>(h, 96);
                // Token, cookie and the other HTTP session fields are added for every code in this
                // group but 101, the media login.
                if (code != 101) {
                    i["token"] = field_text(h, 104, 128);
                    i["cookie"] = field_text(h, 232, 256);
                    i["is_https"] = int8_t(h[100]);
                    i["password_enc"] = int8_t(h[101]);
                    if (h[488])
                        i["username"] = field_text(h, 488, 32);
                    i["support_recover_password"] = int8_t(h[102]);
                    i["use_recover_password"] = int8_t(h[103]);
                    if (device_json)
                        i["device_info"] = device_json;
                    if (channel_json)
                        i["channel_info"] = channel_json;
                }
                status["info"] = i;
            }
            // Anything this adds to out is sent ahead of the status, which is appended further
            // down.
            if (device_json)
                on_http_message(65500, device_json, int(std::strlen(device_json)), out);
            if (channel_json)
                on_http_message(65501, channel_json, int(std::strlen(channel_json)), out);
        } catch (const Json::Exception &) {
            // a device JSON of unexpected types: its tables stay as far as they got
        }
        const std::string json = write_json(status);
        // Statuses held back for an earlier state are discarded, and with the mark cleared as well
        // the current status passes the test below.
        if (drops_pending(code)) {
            pending_.clear();
            channel_request_pending_ = false;
        }
        // Commands go to the front, before any alarms that the HTTP texts have produced.
        out.insert(out.begin(), commands.begin(), commands.end());
        // A channel-status reply already decoded on another thread has cleared the mark.
        if (!(outstanding && channel_request_pending_) && pending_.empty()) {
            // For code 101 on a type 3 device with an alarm callback, the mark is normally still
            // set, so "success" is held back. While it waits, later statuses queue up behind it,
            // which keeps them in order.
            out.push_back({outgoing::status, {}, json});
            if (channel_json)
                report_http_channels(out);
        } else {
            pending_.push_back(json);
        }
        if (code == 101 && alarm_cb) {
            const uint32_t type = device_type_locked();
            const int n = channel_count_locked();
            // Types 3 and 6 report their channels themselves. For other types every channel is
            // taken as online as soon as the login succeeds.
            if (type != 3 && type != 6) {
                Json::Value list(Json::arrayValue), list_ex(Json::arrayValue);
                std::string ones = "{";
                for (int c = 0; c < n; ++c) {
                    online_[size_t(c)] = 1;
                    Json::Value e;
                    e["online"] = true;
                    list.append(e);
                }
                if (!list.empty())
                    alarm(out, "ZVSDKChannelStatus", list);
                // The same states a second time, as the number 1 where the first list has true.
                // Two channels give {11} in the log.
                for (int c = 0; c < n; ++c) {
                    online_ex_[size_t(c)] = 1;
                    Json::Value e;
                    e["online"] = 1;
                    list_ex.append(e);
                    ones += "1";
                }
                ones += "}";
                wrapper_log("[%s] ===channel_status:%s\n", name_.c_str(), ones.c_str());
                if (!list_ex.empty())
                    alarm(out, "ZVSDKChannelStatusEx", list_ex);
            }
        }
    }
    // The lock has been released by now, so the callbacks may call back into this object.
    deliver(out, login, status_cb, alarm_cb, user);
}

} // namespace zvwrapper
