#pragma once
// The key fetch of the HTTP-API stream sessions: one POST of "/API/Web/Get_Private_Key"
// inside the connection's logged-in session, answered with a key identifier and the
// 64-hex-digit key the stream client seals with. Keys are never cached or logged.
#include "http/http_client.h"

#include <memory>
#include <string>

struct ZVNetConnection;

struct GetPrivateKey {
    explicit GetPrivateKey(std::shared_ptr<ZVNetConnection> connection = nullptr);
    ~GetPrivateKey();
    GetPrivateKey(const GetPrivateKey &) = delete;
    GetPrivateKey &operator=(const GetPrivateKey &) = delete;

    // Stops and drops the client, makes a new one and marks the fetcher prepared.
    void Reset();
    // One request on the calling thread (never the I/O thread). The version flag and
    // the login type are filled in every call; true with both texts non-empty.
    bool Fetch(std::string &key_id, std::string &key, bool &version, int &login_type);

    std::shared_ptr<ZVNetConnection> connection;
    int channel = 0;
    int prepared = 0;
    std::shared_ptr<zv::http_post_client> client;
};

namespace zvnet {
// The first "id_keys" element of a reply body; false unless both texts are non-empty.
bool ParsePrivateKeyReply(const std::string &body, std::string &key_id, std::string &key);
} // namespace zvnet
