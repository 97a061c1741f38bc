/*
 * Opens media links for tasks and keeps track of sessions that run through the HTTP API. On the
 * media road a worker waits for the login, then connects and sends one request built from a single
 * snapshot of that login. On the HTTP road a session starts by fetching an id and key and taking a
 * new index; status texts then update its flags, which the waiting worker polls. The helpers at
 * the end build and wipe the JSON that carries the key, and pass status codes to the connection's
 * callbacks.
 */
#include "tasks/task_frame.h"

#include "base/io_context_pool.h"
#include "session/connection.h"
#include "tasks/task_interface.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zvnet {
namespace {

// The login wait looks at the stop event at least this often.
constexpr uint32_t kLoginSliceMs = 1000;

// A JSON null is treated like a missing member. The value searched has to be an object, which
// on_status checks first.
const Json::Value *member(const Json::Value &v, const char *key) {
    const Json::Value *p = v.find(key, key + std::strlen(key));
    return p && !p->isNull() ? p : nullptr;
}

} // namespace

task_road session_road(const ZVNetConnection &conn) {
    return conn.login_info().protocol == "media" ? task_road::media_port : task_road::http_api;
}

MediaMsgHead task_request_head(const ZVNetConnection &conn, uint16_t main, uint16_t sub, uint32_t size) {
    return task_request_head(conn.protection(), main, sub, size);
}

// Keeps the low two bits of the protection, so 6 becomes 2. Each head uses up a sequence number,
// even if it is never sent.
MediaMsgHead task_request_head(uint8_t protection, uint16_t main, uint16_t sub, uint32_t size) {
    MediaMsgHead h;
    h.flags = uint8_t(protection & 3);
    h.main = main;
    h.sub = sub;
    h.size = size;
    h.seq = next_media_request_seq();
    return h;
}

// report_wait runs at most once, before the loop, and not at all when the login is already there.
// There is no time limit: a false from the inner wait means a stop or just the end of a slice, and
// the check at the top of the loop tells them apart.
bool wait_for_login(task_base &t, const std::function<void()> &report_wait) {
    if (!t.connection().logged_in() && report_wait)
        report_wait();
    for (;;) {
        if (t.stop_event.isSet())
            return false;
        if (t.wait_login(kLoginSliceMs))
            return true;
    }
}

media_open_result open_media_stream(task_base &t, const media_request_builder &build, MediaMsgBuffer &reply,
                                    const media_open_options &o, media_request *sent) {
    media_open_result r;
    ZVNetConnection &conn = t.connection();
    ZVSyncSocketWrapper &s = t.socket();
    media_request req;
    ZVNetConnection::login_snapshot login;
    {
        std::lock_guard<std::mutex> l(t.socket_lock());
        login = conn.snapshot_login();
        if (!login.logged_in || t.stop_event.isSet())
            return r;
        // Built from the same snapshot as the address and the generation, so the request cannot
        // mix values of two logins.
        req = build(login);
        t.set_link_generation(login.generation);
        const conn_desc &d = login.desc;
        if (!s.Socket(d.ip.c_str(), uint16_t(d.port), d.log_dev.c_str(), 1))
            return r;
    }
    // Takes the socket lock itself, so it may be called only after the block above has released
    // it. It shuts the link down; closing is left to the join or to the next socket.
    auto fail = [&] {
        t.kill_socket(__LINE__);
        return r;
    };
    if (!s.SetSendTimeout(o.send_timeout_ms) || !s.SetRecvTimeout(o.recv_timeout_ms))
        return fail();
    // Set before connecting, because TCP settles its window scaling in the handshake. A size of 0
    // or less keeps the system's default.
    if (o.recv_buffer > 0 && !s.SetRecvBufSize(o.recv_buffer))
        return fail();
    // A login that ended (or was replaced) while we connected is not asked for anything:
    // its session word would open the stream on a session that is gone.
    if (!s.Connect_(o.connect_timeout_ms) || conn.login_generation() != login.generation ||
        (o.still_wanted && !o.still_wanted()))
        return fail();
    uint8_t h[kMediaHeadLen];
    req.head.Write(h);
    bool encrypted = false;
    const bool got = s.Request(h, req.payload.data(), reply, login.desc.tunnel_type_24, o.log_tag.c_str(),
                               &encrypted) != 0;
    // Copied out before the reply is released below; its fields count only when the request got an
    // answer.
    const MediaMsgHead rh = reply.header();
    r.replied = got && rh.main != 0;
    // 0 also stands for no answer, so replied has to be looked at before this value means
    // anything.
    r.result = got ? rh.ack : 0;
    r.accepted = got && reply_accepted(req.head, rh);
    r.encrypted = encrypted;
    // The snapshot is moved into the result; login must not be read after this.
    r.login = std::move(login);
    reply.Release();
    // Filled even when the device refused, but left untouched when the attempt failed before the
    // request went out.
    if (sent)
        *sent = std::move(req);
    if (r.accepted)
        note_device_refusal(r.result);
    // The result keeps what was filled in above, so the caller still sees the device's answer
    // although the link is shut.
    if (!r.ok())
        return fail();
    return r;
}

// Must be called straight after the failed receive, on the same thread, as any later call may
// overwrite errno.
bool last_receive_timed_out() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT;
}

// ---- HTTP-API sessions ----

http_api_session::start_data::~start_data() {
    // Wipes the key on whatever path the data goes out of scope, early returns included.
    wipe(key);
}

bool http_api_session::begin(start_data &out) {
    // The fetch waits on the first I/O thread: without it running it would wait for ever.
    io_context_pool &pool = io_context_pool::instance();
    if (!pool.running() || pool.on_io_thread(0))
        return false;
    bool version = true;
    int login_type = 0;
    if (!key_fetcher.Fetch(out.id, out.key, version, login_type))
        return false;
    out.version_v0 = version;
    out.login_type = login_type;
    // Taken last, so a failed fetch neither uses up an index nor marks a session as running.
    out.index = next_session();
    return true;
}

// Index and flag change under the lock that on_status takes to compare them, so a late close of
// the previous session cannot clear the flag of the new one.
uint32_t http_api_session::next_session() {
    std::lock_guard<std::mutex> l(session_mutex);
    session_running.store(true);
    return ++session_index_;
}

// True means the text was a JSON object, even if its status is unknown or absent. On false, doc is
// left as it was.
bool http_api_session::on_status(const char *text, Json::Value *doc) {
    if (!text)
        return false;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value v;
    std::string errors;
    if (!reader->parse(text, text + std::strlen(text), &v, &errors) || !v.isObject())
        return false;
    const Json::Value *status = member(v, "status");
    if (status && status->isString() && status->asString() == "network closed") {
        frames_arriving.store(false);
        const Json::Value *idx = member(v, "session_index");
        const int64_t index = idx && idx->isIntegral() ? idx->asInt64() : 0;
        std::lock_guard<std::mutex> l(session_mutex);
        // With session 5 current, a close for 4 is ignored and one for 5 ends the run. A missing
        // index counts as 0, which is below any session numbered 1 or more.
        if (index >= int64_t(session_index_))
            session_running.store(false);
    } else if (status && status->isString() && status->asString() == "network frame arrieved") {
        // The status is compared exactly, odd spelling included, so changing the literal changes
        // which messages count.
        frames_arriving.store(true);
    }
    if (doc)
        *doc = std::move(v);
    return true;
}

// Ends when the session has closed, the task is stopped or the login is lost. The stop event wakes
// it at once; the other two are noticed when the slice runs out, up to slice_ms later.
void http_api_session::wait(task_base &t, uint32_t slice_ms) {
    while (session_running.load() && !t.stop_event.wait(slice_ms) && t.connection().logged_in()) {
    }
}

void http_api_session::cancel_fetch() {
    io_context_pool &pool = io_context_pool::instance();
    // The client's stop runs on the I/O thread; without one there is nothing under way.
    if (key_fetcher.client && pool.running())
        key_fetcher.client->stop("GetPrivateKey");
}

uint32_t http_api_session::current_index() {
    std::lock_guard<std::mutex> l(session_mutex);
    return session_index_;
}

void put_session_keys(Json::Value &doc, const http_api_session::start_data &sd, const ZVNetConnection &conn) {
    const conn_desc d = conn.login_info();
    doc["id"] = sd.id;
    // The document holds its own copy of the key, which wiping the start data does not reach;
    // write_document clears it.
    doc["key"] = sd.key;
    doc["ip"] = d.ip;
    doc["media port"] = int(d.port);
    doc["session_index"] = Json::UInt(sd.index);
    doc["login_type_zv_p2p"] = sd.login_type == 24;
    doc["log_dev"] = d.log_dev;
}

void wipe(std::string &text) {
    // OPENSSL_cleanse is not optimised away as a plain memset before a release may be, and clear
    // alone would leave the characters in memory.
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

// Writes the text first and then zeroes the key inside the document, so a document can be written
// only once with its key. The returned text still contains the key, and wiping it is up to the
// caller.
std::string write_document(Json::Value &doc) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    std::string text = Json::writeString(w, doc);
    if (const Json::Value *k = doc.find("key", "key" + 3); k && k->isString()) {
        const char *b = nullptr, *e = nullptr;
        // getString points into the value's own storage, so the bytes are overwritten in place;
        // asString would give a copy and leave the original.
        if (k->getString(&b, &e) && b && e > b)
            OPENSSL_cleanse(const_cast<char *>(b), size_t(e - b));
    }
    return text;
}

// At most one callback runs: the extended one is preferred, and the plain one is used when that is
// not set. Without a login nobody is told.
void notify_connection(const ZVNetConnection &conn, int code) {
    if (!conn.logged_in())
        return;
    const conn_desc d = conn.login_info();
    if (d.status_ex_cb)
        d.status_ex_cb(code, nullptr, d.user_data);
    else if (d.status_cb)
        d.status_cb(code, d.user_data);
}

std::string date_time_text(const ZVNetDateTime &t) {
    char b[32];
    // The widths are minimums that pad with zeros, as in "2024-03-05 07:08:09", which is 19
    // characters. The fields are not range-checked; snprintf cuts off what would not fit.
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return b;
}

} // namespace zvnet
