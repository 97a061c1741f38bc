// Stand-in of the device maker's P2P agent library, "ZVP2PLibrary": sessions by device
// id, a connect, one port mapping per call that forwards a loopback port, a status and
// an online check. Control keys: init, create (0 fails the create), connect,
// connect_delay_ms, connect_cancel (0: a destroy does not end a pending connect, which
// returns its result), mapping, mapping_delay_ms, status, mode, support, find, app,
// online. Its forwards take the route record a client sends first on a tunnelled
// connection.
//
// The connect looks its session up, so a destroy before or during it ends it; the
// session then lives until the connect returns. The port mapping and the status use
// the handle as it is, as an agent does: on a destroyed session they journal "dead"
// and, under the address sanitizer, touch the freed session so that the sanitizer
// shows the fault. A destroy while one of them runs is journalled "during a call".
#include "standin_common.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace p2p_standin;

// The records of the agent's calls (little-endian, 64-bit pointers).
struct init_record {
    const char *json;
    unsigned char zero[272];
};
struct session_record {
    const char *json;
    int request;
    int zero0;
    void *callback;
    void *owner;
    unsigned char zero[256];
};
struct status_record {
    unsigned size;
    unsigned char mode;
    unsigned char pad[3];
    unsigned support, find, app;
};

struct session {
    std::string json;
    std::vector<uint16_t> ports; // guarded by g_lock, as are the fields below
    int connects = 0;            // connects under way
    int calls = 0;               // other calls under way
    bool destroyed = false;      // a connect under way frees it
};

// Freed by the unload function, which ends the sessions' forwards first.
std::mutex &g_lock = *new std::mutex;
std::set<session *> &g_sessions = *new std::set<session *>; // guarded by g_lock

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTouchFreed = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kTouchFreed = true;
#else
constexpr bool kTouchFreed = false;
#endif
#else
constexpr bool kTouchFreed = false;
#endif

// Marks a call on the session, whose handle is taken as it is; false when the
// session is not (or no longer) the agent's.
class in_call {
public:
    in_call(void *s, const char *name) : s_(static_cast<session *>(s)) {
        std::lock_guard<std::mutex> lock(g_lock);
        live_ = g_sessions.count(s_) != 0;
        if (!live_) {
            journal("%s %p dead", name, s);
            if (kTouchFreed)
                static_cast<void>(*static_cast<volatile int *>(&s_->calls));
            return;
        }
        ++s_->calls;
    }
    ~in_call() {
        std::lock_guard<std::mutex> lock(g_lock);
        if (live_ && --s_->calls == 0 && s_->destroyed && s_->connects == 0)
            delete s_;
    }
    explicit operator bool() const { return live_; }
    session *operator->() const { return s_; }

private:
    session *s_;
    bool live_ = false;
};

// The value of a JSON member in the agent's simple documents.
std::string member(const char *json, const char *name) {
    const std::string j = json ? json : "";
    const std::string key = std::string("\"") + name + "\"";
    size_t p = j.find(key);
    if (p == std::string::npos)
        return {};
    p = j.find(':', p + key.size());
    if (p == std::string::npos)
        return {};
    ++p;
    while (p < j.size() && j[p] == ' ')
        ++p;
    if (p < j.size() && j[p] == '"') {
        const size_t e = j.find('"', p + 1);
        return e == std::string::npos ? std::string() : j.substr(p + 1, e - p - 1);
    }
    size_t e = p;
    while (e < j.size() && (isdigit(static_cast<unsigned char>(j[e])) || j[e] == '-'))
        ++e;
    return j.substr(p, e - p);
}

void *new_session(const char *json) {
    if (!has_control() || control_int("create", 1) == 0)
        return nullptr;
    auto *s = new session;
    s->json = json ? json : "";
    std::lock_guard<std::mutex> lock(g_lock);
    g_sessions.insert(s);
    return s;
}

int init_unused() {
    return -1;
}

int init_v1(const init_record *r) {
    journal("zv_p2p_agent_init_v1 %s", r && r->json ? r->json : "(null)");
    if (!has_control())
        return -1; // nothing to reach
    return int(control_int("init", 0));
}

int uninit(void *) {
    journal("zv_p2p_agent_uninit");
    stop_all_forwards();
    return 0;
}

const char *error_code_message(int code) {
    if (code == 0)
        return "success";
    // One lasting text a code, and no thread-local storage: the library may be unloaded
    // while a thread that asked still runs, and a leak check would then read its storage.
    static std::mutex lock;
    static std::map<int, std::string> texts;
    std::lock_guard<std::mutex> l(lock);
    std::string &text = texts[code];
    if (text.empty())
        text = "error " + std::to_string(code);
    return text.c_str();
}

int set_log_level(int) {
    return 0;
}

void *create_session(const char *json) {
    void *s = new_session(json);
    journal("zv_p2p_agent_create_session %p %s", s, json ? json : "(null)");
    return s;
}

void *create_session_v1(const session_record *r) {
    void *s = new_session(r ? r->json : nullptr);
    journal("zv_p2p_agent_create_session_v1 %p %s request=%d owner=%d", s, r && r->json ? r->json : "(null)",
            r ? r->request : -1, r && r->owner ? 1 : 0);
    return s;
}

int destroy_session(void *s) {
    std::vector<uint16_t> ports;
    bool during_call = false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_sessions.find(static_cast<session *>(s));
        if (it == g_sessions.end()) {
            journal("zv_p2p_agent_destroy_session %p unknown", s);
            return -1;
        }
        session *ss = *it;
        g_sessions.erase(it);
        ports = ss->ports;
        during_call = ss->calls > 0;
        // A pending connect frees it when it ends; so does a call under way, unless the
        // sanitizer is to see that call touch a freed session.
        if (ss->connects > 0 || (during_call && !kTouchFreed))
            ss->destroyed = true;
        else
            delete ss;
    }
    for (uint16_t p : ports)
        stop_forward(p);
    journal("zv_p2p_agent_destroy_session %p%s", s, during_call ? " during a call" : "");
    return 0;
}

int start_connect(void *s, const char *json) {
    auto *ss = static_cast<session *>(s);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_sessions.count(ss)) {
            journal("zv_p2p_agent_start_connect %p cancelled", s);
            return -3;
        }
        ++ss->connects;
    }
    const bool cancel = control_int("connect_cancel", 1) != 0;
    // Ends the connect; the last one out frees a session destroyed meanwhile.
    auto leave = [ss] {
        std::lock_guard<std::mutex> lock(g_lock);
        const bool gone = ss->destroyed;
        if (--ss->connects == 0 && gone && ss->calls == 0)
            delete ss;
        return gone;
    };
    const long delay = control_int("connect_delay_ms", 0);
    if (delay > 0 && wait_until(delay, [ss, cancel] {
            std::lock_guard<std::mutex> lock(g_lock);
            return cancel && ss->destroyed;
        })) {
        leave();
        journal("zv_p2p_agent_start_connect %p cancelled", s);
        return -3;
    }
    if (leave() && cancel) {
        journal("zv_p2p_agent_start_connect %p cancelled", s);
        return -3;
    }
    const int rc = int(control_int("connect", 0));
    journal("zv_p2p_agent_start_connect %p %s %d", s, json ? json : "(null)", rc);
    return rc;
}

int stop_connect(void *s) {
    journal("zv_p2p_agent_stop_connect %p", s);
    return 0;
}

int start_port_mapping(void *s, const char *json) {
    in_call ss(s, "zv_p2p_agent_start_port_mapping");
    if (!ss)
        return -1;
    const long delay = control_int("mapping_delay_ms", 0);
    if (delay > 0) {
        journal("zv_p2p_agent_start_port_mapping %p waits", s);
        wait_until(delay, [] { return false; });
    }
    int rc = int(control_int("mapping", 0));
    const std::string protocol = member(json, "protocol");
    const uint16_t local = uint16_t(std::atoi(member(json, "local_port").c_str()));
    if (rc == 0) {
        const uint16_t target = uint16_t(control_int("forward." + protocol, 0));
        if (local == 0 || !start_forward(local, target, true))
            rc = -5;
    }
    if (rc == 0) {
        std::lock_guard<std::mutex> lock(g_lock);
        ss->ports.push_back(local);
    }
    journal("zv_p2p_agent_start_port_mapping %p %s %d", s, json ? json : "(null)", rc);
    return rc;
}

int stop_port_mapping(void *s, const char *) {
    journal("zv_p2p_agent_stop_port_mapping %p", s);
    return 0;
}

int status(void *s, status_record *r) {
    in_call ss(s, "zv_p2p_agent_status");
    if (!ss || !r || r->size != sizeof(status_record))
        return -1;
    const int rc = int(control_int("status", 0));
    if (rc == 0) {
        r->mode = static_cast<unsigned char>(control_int("mode", 0));
        r->support = unsigned(control_int("support", 0x42));
        r->find = unsigned(control_int("find", 0));
        r->app = unsigned(control_int("app", 0x40));
    }
    journal("zv_p2p_agent_status %p %d", s, rc);
    return rc;
}

int check_device_online(const char *json) {
    const int rc = has_control() ? int(control_int("online", 0)) : -1;
    journal("zv_p2p_agent_check_device_online %s %d", json ? json : "(null)", rc);
    return rc;
}

__attribute__((destructor)) void unload() {
    unload_forwards();
    for (session *s : g_sessions)
        delete s;
    delete &g_sessions;
    delete &g_lock;
}

} // namespace

P2P_STANDIN_EXPORT(int, zv_p2p_agent_init, (), init_unused)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_init_v1, (const init_record *r), init_v1)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_uninit, (void *p), uninit)
P2P_STANDIN_EXPORT(const char *, zv_p2p_agent_error_code_message, (int code), error_code_message)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_set_log_level, (int level), set_log_level)
P2P_STANDIN_EXPORT(void *, zv_p2p_agent_create_session, (const char *json), create_session)
P2P_STANDIN_EXPORT(void *, zv_p2p_agent_create_session_v1, (const session_record *r), create_session_v1)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_destroy_session, (void *s), destroy_session)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_start_connect, (void *s, const char *json), start_connect)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_stop_connect, (void *s), stop_connect)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_start_port_mapping, (void *s, const char *json), start_port_mapping)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_stop_port_mapping, (void *s, const char *json), stop_port_mapping)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_status, (void *s, status_record *r), status)
P2P_STANDIN_EXPORT(int, zv_p2p_agent_check_device_online, (const char *json), check_device_online)
