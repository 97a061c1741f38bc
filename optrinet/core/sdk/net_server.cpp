/*
 * Keeps at most one running server per kind and starts the shared engine on the first request. The
 * registry owns one reference to each listed server, and its lock covers only the table, the maker
 * and the engine flag, so servers start and stop outside it. Callers that look a server up get a
 * reference of their own to release.
 */
#include "core/sdk/net_server.h"

#include "core/engine/tp_engine.h"
#include "core/servers/net_servers.h"

NetServerMap::~NetServerMap() {
    for (auto &entry : servers_) {
        entry.second->Stop();
        entry.second->Release();
    }
    // The engine stops last, after the listed servers have been stopped and released.
    servers_.clear();
    if (engineStarted_)
        StopTPEngine();
}

void NetServerMap::SetMaker(NetServerMaker maker) {
    std::lock_guard<std::mutex> l(lock_);
    maker_ = maker;
}

bool NetServerMap::StartNetServer(int32_t kind, int32_t port, void *callback, void *user,
                                  ISessionHost *host) {
    NetServerMaker maker;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!engineStarted_) {
            StartTPEngine();
            engineStarted_ = true;
        }
        if (servers_.count(kind))
            return false;
        maker = maker_;
    }
    // Other kinds only get the engine running: kind 5 returns true but is not listed, so stopping
    // it returns false.
    if (kind != kNetServerAlarmCenter && kind != kNetServerActiveRegistration)
        return true;
    CNetServer *server = maker ? maker(kind, host) : nullptr;
    if (!server)
        return false;
    if (!server->Start(port)) {
        server->Release();
        return false;
    }
    server->SetCallback(callback, user);
    std::lock_guard<std::mutex> l(lock_);
    if (servers_.count(kind)) { // a concurrent start won
        server->SetCallback(nullptr, nullptr);
        server->Release();
        return false;
    }
    servers_[kind] = server;
    return true;
}

bool NetServerMap::StopNetServer(int32_t kind) {
    CNetServer *server = nullptr;
    {
        std::lock_guard<std::mutex> l(lock_);
        auto it = servers_.find(kind);
        if (it == servers_.end())
            return false;
        server = it->second;
        servers_.erase(it);
    }
    server->SetCallback(nullptr, nullptr);
    // Stopped first: the last reference then goes here, never on the deal thread.
    server->Stop();
    server->Release();
    return true;
}

CNetServer *NetServerMap::FindNetServer() {
    std::lock_guard<std::mutex> l(lock_);
    auto it = servers_.find(kNetServerActiveRegistration);
    // AddRef runs under the lock, while the registry's own reference still keeps the server alive.
    if (it == servers_.end() || it->second->AddRef() <= 0)
        return nullptr;
    return it->second;
}

NetServerMap &GetNetServerMap() {
    static NetServerMap map;
    // Static initialisation runs once even with concurrent first callers, so the maker is set
    // before anyone gets the map.
    static const bool made = (map.SetMaker(&MakeNetServer), true);
    (void)made;
    return map;
}
