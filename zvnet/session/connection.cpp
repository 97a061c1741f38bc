/*
 * Runs a device connection from start to stop and carries its callers' requests to the session.
 * Session work is handed to the I/O pool, where session_ is replaced, used and dropped without a
 * lock, while mutex_ guards the login record and the channel names that other threads read. Start,
 * Stop and SetLoginState raise the generation number and then shut the task links that belong to
 * an older login. A registry maps each handle to a shared owner, so a connection found there stays
 * alive while its finder uses it.
 */
#include "session/connection.h"

#include "base/io_context_pool.h"
#include "base/library_thread.h"
#include "base/log.h"
#include "media/media_requests.h"
#include "tasks/task_base.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

std::mutex g_settings_mutex;
// Start copies this under the lock, so a change takes effect at the next Start or Reset.
zvnet::session_conn_settings g_settings;

std::mutex g_registry_mutex;
// The key is the connection's own address, which also serves as the handle.
std::unordered_map<const void *, std::shared_ptr<ZVNetConnection>> g_registry;

// Runs fn on the first I/O thread and waits; inline there, or when no I/O thread is
// left to run it (after the library was released).
template <class F> auto on_first_io(F &&fn) -> decltype(fn()) {
    zvnet::io_context_pool &pool = zvnet::io_context_pool::instance();
    // Waiting on the first I/O thread for a handler that only this thread can run would never end,
    // hence the inline call.
    if (!pool.running() || pool.on_io_thread(0))
        return fn();
    return pool.run_and_wait(std::forward<F>(fn));
}

// Copies a text without its terminator into a zeroed field, at most size-1 bytes;
// an empty source leaves the field as the caller set it.
void put_text(uint8_t *field, size_t size, const std::string &text) {
    if (text.empty())
        return;
    // The last byte is never written, so the caller's zero there ends the text: 40 characters in a
    // 32-byte field keep 31.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The media link of a session that the library still runs. A session left running
// at a release that could not drain keeps a context nobody runs any more: a request
// on it would wait for a reply that never comes.
std::shared_ptr<zvnet::conn_media> live_media(const std::shared_ptr<zvnet::session_conn> &session) {
    if (!session || !zvnet::io_context_pool::instance().serves(session->io()))
        return nullptr;
    return session->media();
}

} // namespace

ZVNetConnection::ZVNetConnection() = default;
ZVNetConnection::~ZVNetConnection() = default;

void ZVNetConnection::set_session_settings(const zvnet::session_conn_settings &s) {
    std::lock_guard<std::mutex> l(g_settings_mutex);
    g_settings = s;
}

// With fresh set, the caller's texts are copied into members, so its pointers need not outlive the
// call; without it, the copies from the earlier start are used again. The return value says only
// that the start was handed over: the login result arrives later through SetLoginState.
bool ZVNetConnection::Start(const ZVNetConnectionParamV1 &param, bool fresh) {
    if (fresh) {
        stored_ = param;
        // Building a std::string from a null pointer is undefined, so null becomes an empty text.
        auto own = [](const char *s) { return std::string(s ? s : ""); };
        address_ = own(param.base.address);
        user_ = own(param.base.user);
        password_ = own(param.base.password);
        id_server_ = own(param.id_server_addr);
        remote_info_ = own(param.remote_terminal_info);
    }
    // The stored record points at our own copies only.
    stored_.base.address = address_.c_str();
    stored_.base.user = user_.c_str();
    stored_.base.password = password_.c_str();
    // Null and empty stay distinct: a text never given remains null in the stored record, while
    // one given as empty points at an empty string.
    stored_.id_server_addr = param.id_server_addr || !id_server_.empty() ? id_server_.c_str() : nullptr;
    stored_.remote_terminal_info =
        param.remote_terminal_info || !remote_info_.empty() ? remote_info_.c_str() : nullptr;

    // With a non-zero p2p_type the address text is a device ID and the connection goes to the
    // loopback address. Otherwise device_id_ is empty, which later code takes as the mark of a
    // direct login.
    device_id_ = stored_.p2p_type != 0 ? address_ : std::string();
    connect_address_ = stored_.p2p_type != 0 ? std::string("127.0.0.1") : address_;
    auto_reconnect_.store(stored_.base.auto_reconnect);

    std::string json = zvnet::build_conn_json(stored_);
    zvnet::conn_desc desc;
    {
        std::lock_guard<std::mutex> l(mutex_);
        logged_in_.store(0);
        login_event_.reset();
        // Raised before shut_stale_links below, which compares the tasks' links with this number.
        // That call waits until mutex_ is released, so the two locks are not held together.
        generation_.fetch_add(1);
        protection_ = 0;
        zvnet::fill_conn_desc(login_, stored_);
        desc = login_;
    }
    shut_stale_links();
    // Set before the handler is handed over, because the handler gives up when it finds the flag
    // cleared.
    running_.store(true);

    zvnet::session_conn_settings settings;
    {
        std::lock_guard<std::mutex> l(g_settings_mutex);
        settings = g_settings;
    }
    zvnet::io_context_pool &pool = zvnet::io_context_pool::instance();
    boost::asio::io_context &io = pool.get_io_context();
    // Keeps the connection alive until the handler has run. This needs an object owned by a
    // shared_ptr, as make_connection creates it.
    auto self = shared_from_this();
    auto begin = [self, &io, json = std::move(json), desc = std::move(desc), settings]() mutable {
        // A Stop that came before this handler ran has cleared the flag, so no session is created
        // after it.
        if (!self->running_.load())
            return;
        // Two starts in quick succession leave two handlers queued; the second stops the session
        // of the first instead of running beside it.
        if (self->session_) {
            self->session_->stop();
            self->session_.reset();
        }
        // The session gets a plain pointer back to its owner, as a shared one would form a cycle
        // that keeps both alive.
        self->session_ =
            std::make_shared<zvnet::session_conn>(self.get(), io, std::move(json), std::move(desc), settings);
        self->session_->start();
    };
    if (pool.on_io_thread(0))
        begin();
    else
        boost::asio::post(io, std::move(begin));
    return true;
}

void ZVNetConnection::Stop(bool restart) {
    // Cleared before anything else so that a start still in the queue does nothing.
    running_.store(false);
    // Start loads this again from the stored record, so a Reset keeps the caller's choice.
    auto_reconnect_.store(0);
    {
        std::lock_guard<std::mutex> l(mutex_);
        logged_in_.store(0);
        generation_.fetch_add(1);
    }
    // Done before the wait below, so tasks blocked on the old login are released without waiting
    // for the session to stop.
    shut_stale_links();
    on_first_io([this] {
        if (session_) {
            // Moved out before stop(), so a Stop called from within it finds session_ empty and
            // does not stop the same session twice.
            auto s = std::move(session_);
            s->stop();
            // A status callback may stop its own connection: the session must outlive
            // the call it is still in, so its last reference goes in a later handler.
            boost::asio::post(zvnet::io_context_pool::instance().get_io_context(), [s] {});
        }
    });
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Only the login secrets go; the callbacks stay in login_, where report_restart reads them
        // next.
        login_.cookie.clear();
        login_.csrf_token.clear();
    }
    if (restart)
        report_restart();
}

void ZVNetConnection::report_restart() {
    ZVNetStatusCallbackEx ex;
    ZVNetStatusCallback plain;
    void *user;
    {
        // The callbacks are copied under the lock but called without it, since a callback may call
        // methods that take mutex_ themselves.
        std::lock_guard<std::mutex> l(mutex_);
        ex = login_.status_ex_cb;
        plain = login_.status_cb;
        user = login_.user_data;
    }
    // The reset's caller's thread, inside the export: a callback all the same.
    const zvnet::library_thread_scope reporting;
    // The extended callback wins when both are set; the plain one is called only in its absence.
    if (ex)
        ex(4, nullptr, user);
    else if (plain)
        plain(4, user);
}

void ZVNetConnection::Reset() {
    // The restart is reported after the old session has been stopped and before the new one is
    // started.
    Stop(true);
    login_event_.reset();
    Start(stored_, false);
}

void ZVNetConnection::SetLoginState(int state, const zvnet::conn_desc &desc) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        // States 1 and 2 both store the new record, but only 1 counts as logged in. Any other
        // state leaves the earlier record readable.
        if (state == 1 || state == 2) {
            login_ = desc;
            protection_ = uint8_t(desc.protect_flag);
        }
        // Every change is a new login as the tasks see it, a repeated logout too.
        generation_.fetch_add(1);
        if (state == 1) {
            logged_in_.store(1);
            login_event_.set();
        } else {
            logged_in_.store(0);
            login_event_.reset();
        }
    }
    // A task blocked on a link of the old login would wait out its receive time-out.
    shut_stale_links();
}

ZVNetConnection::login_snapshot ZVNetConnection::snapshot_login() const {
    std::lock_guard<std::mutex> l(mutex_);
    login_snapshot s;
    // Taken under one lock with the record, so the generation always belongs to the login copied
    // beside it.
    s.generation = generation_.load();
    s.logged_in = logged_in_.load() != 0;
    s.protection = protection_;
    s.desc = login_;
    return s;
}

void ZVNetConnection::add_task(zvnet::task_base *t) {
    std::lock_guard<std::mutex> l(tasks_mutex_);
    // The list does not own its tasks: each must be removed before it is destroyed, or
    // shut_stale_links would call a dead object.
    tasks_.push_back(t);
}

void ZVNetConnection::remove_task(zvnet::task_base *t) {
    std::lock_guard<std::mutex> l(tasks_mutex_);
    tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), t), tasks_.end());
}

void ZVNetConnection::shut_stale_links() {
    // If the number rises after this read, whoever raised it makes its own call here afterwards,
    // so no stale link is missed.
    const uint64_t current = generation_.load();
    // A task leaves the list in its destructor under this lock, so each one here is alive.
    std::lock_guard<std::mutex> l(tasks_mutex_);
    // The tasks are called with tasks_mutex_ held, so shut_stale_link must not add or remove a
    // task.
    for (zvnet::task_base *t : tasks_)
        t->shut_stale_link(current);
}

void ZVNetConnection::set_channel_names(std::vector<std::string> names) {
    std::lock_guard<std::mutex> l(mutex_);
    // The array keeps its size: surplus names are dropped and channels without one become empty,
    // which ChannelListText treats as unknown.
    for (size_t i = 0; i < channel_names_.size(); ++i)
        channel_names_[i] = i < names.size() ? std::move(names[i]) : std::string();
}

zvnet::conn_desc ZVNetConnection::login_info() const {
    std::lock_guard<std::mutex> l(mutex_);
    return login_;
}

uint8_t ZVNetConnection::protection() const {
    std::lock_guard<std::mutex> l(mutex_);
    return protection_;
}

bool ZVNetConnection::GetDevInfo(void *buffer, int size) {
    if (!buffer || size <= 0 || !logged_in())
        return false;
    return on_first_io([&] {
        size_t copied = 0;
        // session_ is tested again here because a Stop may have run after the login check above.
        return session_ && session_->read_dev_info(static_cast<uint8_t *>(buffer), size_t(size), copied);
    });
}

bool ZVNetConnection::GetHttpDevInfo(void *record) {
    if (!record)
        return false;
    // The record needs 548 writable bytes, zeroed by the caller, since put_text adds no
    // terminators. The login state is not checked: after a Stop the last address is still given,
    // but cookie and token are empty.
    std::lock_guard<std::mutex> l(mutex_);
    if (login_.ip.empty() || login_.port == 0)
        return false;
    auto *r = static_cast<uint8_t *>(record);
    put_text(r + 0, 64, device_id_.empty() ? connect_address_ : device_id_);
    put_text(r + 64, 32, login_.ip);
    const int32_t port = int32_t(login_.port), real_port = int32_t(login_.real_port);
    std::memcpy(r + 96, &port, 4);
    r[100] = login_.protocol == "https" ? 1 : 0;
    r[101] = login_.password_enc ? 1 : 0;
    r[102] = login_.support_recover_password ? 1 : 0;
    r[103] = login_.use_recover_password ? 1 : 0;
    put_text(r + 104, 128, login_.csrf_token);
    put_text(r + 232, 256, login_.cookie);
    put_text(r + 488, 32, login_.default_username);
    std::memcpy(r + 520, &real_port, 4);
    put_text(r + 524, 16, login_.protocol);
    std::memcpy(r + 540, &login_.channel_num, 4);
    std::memcpy(r + 544, &login_.analog_channel_num, 4);
    return true;
}

namespace {

// The listed modes may be sent from the I/O thread. A mode not listed counts as waited, so
// SendRequest refuses it there.
bool waited_mode(int mode) {
    switch (mode) {
    case 2:
    case 4:
    case 5:
    case 12:
    case 13:
    case 18:
    case 19:
    case 22:
    case 23:
        return false;
    default:
        return true;
    }
}

} // namespace

uint32_t ZVNetConnection::SendRequest(uint8_t *record, uint16_t main, int mode, uint16_t sub,
                                      zvnet::conn_media::reply_handler handler) {
    if (!logged_in())
        return 0;
    // A waited request from the I/O thread itself could never see its reply.
    if (waited_mode(mode) && zvnet::io_context_pool::instance().on_io_thread(0))
        return 0;
    std::promise<uint32_t> result;
    std::future<uint32_t> done = result.get_future();
    // The references captured here stay valid because on_first_io returns only after the handler
    // has run.
    on_first_io([&] {
        std::shared_ptr<zvnet::conn_media> media = live_media(session_);
        if (media)
            zvnet::SendModeRequest(*media, std::move(result), record, main, mode, sub, std::move(handler));
        else
            result.set_value(0);
    });
    // Waits outside the handler, which leaves the I/O thread free to receive the reply. For a call
    // made on that thread itself, the promise must already be set by now. 0 means failure.
    return done.get();
}

void ZVNetConnection::CancelRequest(uint32_t id) {
    // 0 is what SendRequest returns on failure, so there is nothing to cancel.
    if (id == 0 || !logged_in())
        return;
    on_first_io([&] {
        std::shared_ptr<zvnet::conn_media> media = live_media(session_);
        if (media)
            media->remove_subscription(id);
    });
}

bool ZVNetConnection::SendMessage(uint16_t main, uint16_t sub, std::string payload) {
    if (!logged_in())
        return false;
    std::promise<uint32_t> result;
    std::future<uint32_t> done = result.get_future();
    on_first_io([&] {
        std::shared_ptr<zvnet::conn_media> media = live_media(session_);
        if (media)
            media->send_request(std::move(result), main, sub, std::move(payload),
                                zvnet::conn_media::request_kind::no_reply, 0, nullptr);
        else
            result.set_value(0);
    });
    // No reply is awaited, so the method may be used on the I/O thread as well, provided
    // send_request sets the promise before it returns.
    return done.get() != 0;
}

int ZVNetConnection::ChannelListText(const uint32_t mask[8], std::string &out) const {
    std::lock_guard<std::mutex> l(mutex_);
    bool first = true;
    for (int ch = 0; ch < 256; ++ch) {
        // Bit ch % 32 of word ch / 32 selects a channel: channel 37 is bit 5 of word 1.
        if (!(mask[ch / 32] & (1u << (ch % 32))))
            continue;
        const std::string &name = channel_names_[size_t(ch)];
        // One selected channel without a name fails the whole list; out may then hold the names
        // added so far. An empty mask returns 1 and adds nothing.
        if (name.empty())
            return 0;
        if (!first)
            out += ',';
        // Whole and escaped by the JSON writer: a name may hold quotes or backslashes.
        out += Json::valueToQuotedString(name.c_str());
        first = false;
    }
    return 1;
}

std::string ZVNetConnection::channel_name(uint32_t index) const {
    std::lock_guard<std::mutex> l(mutex_);
    return index < channel_names_.size() ? channel_names_[index] : std::string();
}

uint32_t ZVNetConnection::reply_word160() const {
    std::lock_guard<std::mutex> l(mutex_);
    return login_.reply_word160;
}

bool ZVNetConnection::id_login_without_server() const {
    std::lock_guard<std::mutex> l(mutex_);
    // Only a device-ID login can answer true: it needs a server, and an empty result means that
    // neither the given one nor the p2p type yields an address.
    return !device_id_.empty() &&
           zvnet::id_server_address(stored_.p2p_type, id_server_.c_str(), address_.c_str()).empty();
}

namespace zvnet {

std::shared_ptr<ZVNetConnection> find_connection(const void *handle) {
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> l(g_registry_mutex);
    // The handle is only compared, never dereferenced, so an unknown or already closed one gives
    // nullptr.
    auto it = g_registry.find(handle);
    return it == g_registry.end() ? nullptr : it->second;
}

std::shared_ptr<ZVNetConnection> make_connection() {
    auto c = std::make_shared<ZVNetConnection>();
    std::lock_guard<std::mutex> l(g_registry_mutex);
    g_registry.emplace(c.get(), c);
    return c;
}

std::shared_ptr<ZVNetConnection> unregister_connection(const void *handle) {
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> l(g_registry_mutex);
    auto it = g_registry.find(handle);
    if (it == g_registry.end())
        return nullptr;
    // The reference moves to the caller, so the connection is not destroyed under the registry
    // lock. A second call with the same handle gets nullptr.
    auto c = std::move(it->second);
    g_registry.erase(it);
    return c;
}

} // namespace zvnet
