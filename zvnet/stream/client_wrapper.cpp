/*
 * Keeps the connection data of a stream and the client object that carries it, and replaces that
 * client when the session's data changes. A JSON start document fills conn, a client is created
 * for the wrapper's stream kind on an I/O context from the pool, and it is then started. A reset
 * stops the old client, reads the new document and starts a fresh client with the settings the
 * wrapper still holds. The client keeps a pointer to its wrapper, so it has to be stopped before
 * the wrapper goes away.
 */
#include "stream/client_wrapper.h"

#include "base/io_context_pool.h"
#include "base/log.h"
#include "stream/download_client.h"
#include "stream/start_document.h"
#include "stream/stream_clients.h"

#include <openssl/crypto.h>

namespace zv {
namespace {

// Accepts both cases; -1 marks a character that is not a hex digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// ---- connection data -------------------------------------------------------------------

void stream_conn_info::clear_key() {
    if (!key_bytes.empty())
        OPENSSL_cleanse(key_bytes.data(), key_bytes.size());
    if (!key_text.empty())
        OPENSSL_cleanse(key_text.data(), key_text.size());
    key_bytes.clear();
    key_text.clear();
}

// Keeps the key in two forms, the decoded bytes and the text with a terminator: "1aF0" gives the
// bytes 1A F0 and five characters of text.
void stream_conn_info::set_key(const char *text, size_t length) {
    clear_key();
    // Reserving the full size up front keeps the appends from reallocating, which would leave
    // pieces of the key in freed memory that clear_key cannot reach.
    key_bytes.reserve(length / 2);
    key_text.reserve(length + 1);
    for (size_t i = 0; i + 1 < length; i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        // One bad digit discards the whole key, so a partly decoded one is never left behind.
        if (hi < 0 || lo < 0) {
            clear_key();
            return;
        }
        key_bytes.push_back(uint8_t(hi << 4 | lo));
    }
    key_text.assign(text, text + length);
    key_text.push_back('\0');
}

// ---- tables ----------------------------------------------------------------------------

const char *stream_mode_of(const std::string &stream_type) {
    if (stream_type == "main stream")
        return "Mainstream";
    if (stream_type == "sub stream")
        return "Substream";
    if (stream_type == "mobile stream")
        return "Mobilestream";
    if (stream_type == "fourth stream")
        return "Fourthstream";
    if (stream_type == "zero stream")
        return "Zerostream";
    // An unknown or empty type counts as the main stream.
    return "Mainstream";
}

const char *speed_name(int speed) {
    static const char *const kNames[] = {"reverse I skip 6",
                                         "reverse I skip 5",
                                         "reverse I skip 4",
                                         "reverse I skip 3",
                                         "reverse I skip 2",
                                         "reverse I skip 1",
                                         "reverse I continuous",
                                         "normal",
                                         "I continuous",
                                         "I skip 1",
                                         "I skip 2",
                                         "I skip 3",
                                         "I skip 4",
                                         "I skip 5",
                                         "I skip 6",
                                         "I skip 7",
                                         "I skip 8",
                                         "unknown"};
    if (speed < -7 || speed > 10)
        return "err msg";
    return kNames[speed + 7];
}

// Returns null for an unknown kind, or for the download kind when the wrapper is not a download
// wrapper; the callers here turn that into wrapper_missing.
std::shared_ptr<stream_client> create_client(int kind, base_client_wrapper *wrapper) {
    boost::asio::io_context &io = zvnet::io_context_pool::instance().get_io_context();
    switch (kind) {
    case tcp_client::kind_live:
        return std::make_shared<live_client>(io, wrapper);
    case tcp_client::kind_playback:
        return std::make_shared<remote_playback_client>(io, wrapper);
    case tcp_client::kind_talk:
        return std::make_shared<talk_client>(io, wrapper);
    case tcp_client::kind_download:
        if (auto *w = dynamic_cast<zv_download_client_wrapper *>(wrapper))
            return std::make_shared<download_client>(io, w);
        return nullptr; // a download client writes into its own wrapper's file
    default:
        return nullptr;
    }
}

// ---- base_client_wrapper ---------------------------------------------------------------

base_client_wrapper::~base_client_wrapper() = default;

// Returns 0 even if the document does not parse, in which case conn keeps its former values. The
// key is scrubbed from the parsed tree on both paths.
int base_client_wrapper::read_conn_info(const char *document, bool ignore_channel) {
    Json::Value doc;
    if (parse_start_document(document, doc))
        read_conn_info(doc, ignore_channel);
    scrub_text_member(doc, "key");
    return 0;
}

int base_client_wrapper::read_conn_info(Json::Value &doc, bool ignore_channel) {
    // Read before the address, because the masked log name below is built from both.
    doc_int(doc, "media port", conn.media_port);
    if (const Json::Value *v = doc_member(doc, "ip"); v && v->isString()) {
        conn.ip = v->asString();
        conn.log_name = zvnet::MaskAddressLabel(conn.ip, uint16_t(conn.media_port));
    }
    // A device label in the document replaces the masked address as the log name, so this has to
    // follow the address.
    if (const Json::Value *v = doc_member(doc, "log_dev"); v && v->isString())
        conn.log_name = v->asString();
    if (const Json::Value *v = doc_member(doc, "id"); v && v->isString())
        conn.id = v->asString();
    if (const Json::Value *v = doc_member(doc, "key"); v && v->isString()) {
        const char *begin = nullptr, *end = nullptr;
        // Takes the key as a range inside the JSON value, since asString() would make another copy
        // to wipe. The range points into the document, so the scrub must come after set_key.
        if (v->getString(&begin, &end) && begin)
            conn.set_key(begin, size_t(end - begin));
        scrub_text_member(doc, "key");
    }
    // A channel of -1 stands for none here; otherwise the document's channel is used.
    if (ignore_channel)
        conn.channel = -1;
    else
        doc_int(doc, "channel", conn.channel);
    if (doc_text(doc, "version") == "v1")
        conn.v1 = true;
    doc_int(doc, "session_index", conn.session_index);
    if (const Json::Value *v = doc_member(doc, "login_type_zv_p2p"); v && v->isBool())
        conn.p2p = v->asBool();
    return 0;
}

int base_client_wrapper::start_stream(const stream_start_info &info) {
    client = create_client(stream_kind, this);
    if (!client)
        return wrapper_missing;
    // Finds the concrete client type by casting, as each takes the start info through its own
    // start_outside.
    if (auto *c = dynamic_cast<live_client *>(client.get()))
        return c->start_outside(info);
    if (auto *c = dynamic_cast<remote_playback_client *>(client.get()))
        return c->start_outside(info);
    if (auto *c = dynamic_cast<talk_client *>(client.get()))
        return c->start_outside(info);
    return wrapper_missing;
}

int base_client_wrapper::stop(const char *message) {
    if (!client)
        return -1;
    // Moving the pointer out first empties the member, so a second stop, even one made while
    // stop_sync runs, finds no client and returns -1. The local copy keeps the client alive until
    // the stop is done.
    std::shared_ptr<stream_client> c = std::move(client);
    // From inside one of its own callbacks the client cannot be waited for: it is cut
    // loose so that nothing of it reaches this wrapper after the stop returns.
    if (c->on_io_thread())
        c->detach_owner();
    c->stop_sync(message);
    return 0;
}

// Leaves a new client that is configured but not started, so that each start_reset can log its
// line first.
int base_client_wrapper::restart(const char *document) {
    Json::Value doc;
    // Parsed before anything is stopped: a malformed document leaves the running stream as it was.
    if (!parse_start_document(document, doc))
        return wrapper_not_json;
    // The old client is stopped before conn is rewritten and the ids are cleared, so it does not
    // run on half-replaced data. From here on a failure leaves the wrapper without its old stream.
    stop("net_update_session_info");
    read_conn_info(doc, false);
    session_id.clear();
    check_id.clear();
    client = create_client(stream_kind, this);
    if (!client)
        return wrapper_missing;
    client->set_connect_info(conn.ip, conn.log_name, conn.media_port, conn.channel, false);
    return wrapper_ok;
}

// ---- the three kinds -------------------------------------------------------------------

zv_live_client_wrapper::~zv_live_client_wrapper() {
    // Stopped in the derived destructor, while the object is still whole. In the base destructor
    // the derived members would be gone, and virtual calls from the client would no longer reach
    // this class. The other two kinds do the same.
    stop("~zv_live_client_wrapper");
}

int zv_live_client_wrapper::start_reset(const char *document) {
    const int rc = restart(document);
    // wrapper_ok implies that restart() has set a client, so it is used without a null check.
    if (rc == wrapper_ok)
        client->log(zvnet::log_info, "<start_reset>, preview_ch_%d, stream:%s", conn.channel,
                    stream_mode.c_str());
    if (rc == wrapper_ok)
        client->start();
    return rc;
}

zv_remote_playback_client_wrapper::~zv_remote_playback_client_wrapper() {
    stop("~zv_remote_playback_client_wrapper");
}

int zv_remote_playback_client_wrapper::start_reset(const char *document) {
    // restart() takes only connection data from the document. The times and speed are those the
    // wrapper already holds, so playback goes on from the stored position.
    const int rc = restart(document);
    if (rc == wrapper_ok)
        client->log(zvnet::log_info,
                    "<start_reset>, playback_ch_%d, stream:%s, time:%s %s --- %s %s, speed:%s", conn.channel,
                    stream_mode.c_str(), start_date.c_str(), start_time.c_str(), end_date.c_str(),
                    end_time.c_str(), speed_name(speed));
    if (rc == wrapper_ok)
        client->start(); // after the line: the running client moves the resume position
    return rc;
}

zv_talk_client_wrapper::~zv_talk_client_wrapper() {
    stop("~zv_talk_client_wrapper");
}

int zv_talk_client_wrapper::start_reset(const char *document) {
    // On any other code nothing is started, and the caller gets the reason: wrapper_not_json with
    // the old talk client untouched, or wrapper_missing with it already stopped.
    const int rc = restart(document);
    if (rc == wrapper_ok)
        client->log(zvnet::log_info, "<start_reset>, talk_ch_%d", conn.channel);
    if (rc == wrapper_ok)
        client->start();
    return rc;
}

} // namespace zv
