/*
 * Asks a device for a stream key inside the HTTP session of a logged-in connection and takes the
 * identifier and key out of the JSON answer. Reset has to run first, since Fetch refuses to work
 * without a prepared client. Fetch takes address, cookie and token from the login, posts one
 * request, stops the client and gives the body to the parser. The reply text and the parsed key
 * are overwritten once the key has been read out.
 */
#include "tasks/private_key.h"

#include "base/io_context_pool.h"
#include "session/connection.h"

#include <json/json.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char kName[] = "GetPrivateKey";
constexpr const char kPath[] = "/API/Web/Get_Private_Key";

// The client's stop runs on the first I/O thread; without it running nothing is under
// way, and waiting for it would wait for ever.
void stop_client(const std::shared_ptr<zv::http_post_client> &client) {
    if (client && zvnet::io_context_pool::instance().running())
        client->stop(kName);
}

// Null for an absent name. find adds no member, but it needs an object, so callers check isObject
// first.
const Json::Value *member(const Json::Value &v, const char *key) {
    return v.find(key, key + std::strlen(key));
}

// clear alone would only reset the length and leave the characters in memory.
void cleanse(std::string &s) {
    if (!s.empty())
        OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

} // namespace

namespace zvnet {

bool ParsePrivateKeyReply(const std::string &body, std::string &key_id, std::string &key) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors) || !root.isObject())
        return false;
    const Json::Value *keys = member(root, "id_keys");
    bool ok = false;
    if (keys && keys->isArray() && !keys->empty() && (*keys)[0].isObject()) {
        const Json::Value &first = (*keys)[0];
        const Json::Value *id = member(first, "id");
        const Json::Value *k = member(first, "key");
        // Both have to be JSON strings: a numeric id, as in {"id":5,"key":"ab"}, is refused, not
        // converted.
        if (id && id->isString() && k && k->isString()) {
            key_id = id->asString();
            key = k->asString();
            ok = !key_id.empty() && !key.empty();
            // The parsed copy of the key goes too.
            const char *b = nullptr, *e = nullptr;
            // getString gives the range inside root itself, so this erases the characters in
            // place; the output already holds its own copy.
            if (k->getString(&b, &e) && b && e > b)
                OPENSSL_cleanse(const_cast<char *>(b), size_t(e - b));
        }
    }
    // An empty text counts as failure, and the other half of the pair is wiped with it.
    if (!ok) {
        cleanse(key_id);
        cleanse(key);
    }
    return ok;
}

} // namespace zvnet

GetPrivateKey::GetPrivateKey(std::shared_ptr<ZVNetConnection> c) : connection(std::move(c)) {}

GetPrivateKey::~GetPrivateKey() {
    stop_client(client);
}

void GetPrivateKey::Reset() {
    stop_client(client);
    client = std::make_shared<zv::http_post_client>(kName);
    prepared = 1;
}

bool GetPrivateKey::Fetch(std::string &key_id, std::string &key, bool &version, int &login_type) {
    if (!connection)
        return false;
    const zvnet::conn_desc d = connection->login_info();
    // The session keeps no API-version byte of its own: its HTTP-API devices all take
    // the version-0 stream documents.
    version = true;
    login_type = d.tunnel_type_24 ? 24 : 0;
    if (!prepared || !client)
        return false;

    zv::http_request_settings s;
    s.host = d.ip;
    s.port = int32_t(d.port);
    s.log_address = d.log_dev;
    s.p2p_debug = login_type == 24 ? 1 : 0;
    client->set_request_in_loop(s);
    client->cookie = d.cookie;
    client->csrf_token = d.csrf_token;

    zv::http_post_param req;
    req.target = kPath;
    char body[32];
    std::snprintf(body, sizeof body, "{\"number\":%d}", 1);
    req.body = body;
    req.https = d.protocol == "https" ? 1 : 0;
    std::snprintf(req.dbg_msg, sizeof req.dbg_msg, "preview_ch_%d", channel);

    bool answered = false;
    std::string reply;
    client->post(
        req,
        [&](boost::system::error_code result, boost::system::error_code, const zv::http_response &res) {
            if (result || res.result_int() != 200 || res.body().empty())
                return;
            answered = true;
            reply = res.body();
        },
        false);
    // The callback writes answered and reply by reference, so the client is stopped before these
    // locals are read or go away.
    stop_client(client);
    if (!answered)
        return false;
    const bool ok = zvnet::ParsePrivateKeyReply(reply, key_id, key);
    cleanse(reply);
    return ok;
}
