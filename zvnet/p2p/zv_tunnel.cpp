/*
 * Turns a device id into a local port by driving an agent library that is loaded at run time. Init
 * loads the library, binds its functions and starts the agent; after that run_worker takes each
 * request through session, connect, port mapping and status. StopGetIPAndPort can arrive at any
 * point of that path, so table_ and in_call_, both used under map_lock_, settle whether the stop
 * or the worker destroys the session. agents_ counts running workers and standing mappings, and
 * whichever side ends the session also takes the count down. BackgroundDestroy unloads the library
 * and belongs after the last stop.
 */
#include "p2p/zv_tunnel.h"

#include "base/p2p_instance.h"
#include "base/settings.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zvnet {

namespace {
// The agent calls this back with session events the adapter does not use.
void ignore_session_event() {}
} // namespace

// One flag gives its own word, while two or more, or none, give "auto". For http and media
// together, text becomes "http" first and the media test then turns it into "auto".
std::string zv_protocol_text(uint32_t flags) {
    std::string text;
    if (flags & p2p_flag_https)
        text = "https";
    if (flags & p2p_flag_http)
        text = text.empty() ? "http" : "auto";
    if (flags & p2p_flag_media)
        text = text.empty() ? "media" : "auto";
    return text.empty() ? "auto" : text;
}

// The file name is joined on without a separator, so the folder must bring its own: "logs\" gives
// "logs/ZVP2PLibrary.txt". With no folder "log_name" is still written, as an empty string, while
// an empty router text leaves its key out.
std::string zv_init_json(const std::string &log_folder, const std::string &iot_router) {
    Json::Value v(Json::objectValue);
    std::string name;
    if (!log_folder.empty()) {
        name = log_folder;
        std::replace(name.begin(), name.end(), '\\', '/');
        name += "ZVP2PLibrary.txt";
    }
    v["log_name"] = name;
    if (!iot_router.empty())
        v["zv iot router"] = iot_router;
    return Json::writeString(Json::StreamWriterBuilder(), v);
}

// The id comes from the caller: a quote or backslash in it must not end the string.
std::string zv_session_json(const std::string &id) {
    return "{\"id\" :" + Json::valueToQuotedString(id.c_str()) + "}";
}

// The timeout goes in as a bare number: id "ab" with 3000 gives {"id" :"ab", "timeout":3000}.
std::string zv_online_json(const std::string &id, int timeout_ms) {
    return "{\"id\" :" + Json::valueToQuotedString(id.c_str()) +
           ", \"timeout\":" + std::to_string(timeout_ms) + "}";
}

CZVP2PTunnel *CZVP2PTunnel::Instance() {
    return p2p_instance<CZVP2PTunnel>::get(true);
}

// Workers are joined here and not left to the base destructor, because by then in_call_ and the
// function pointers that run_worker uses would be gone.
CZVP2PTunnel::~CZVP2PTunnel() {
    join_workers();
    p2p_log("zv: app call [~CZVP2PTunnel], connected agent count:%ld\n", agents_.load());
}

// Falls back to an empty string when the function is unbound or returns null, so the result can go
// straight to a %s.
const char *CZVP2PTunnel::message(int code) const {
    const char *m = error_code_message_ ? error_code_message_(code) : nullptr;
    return m ? m : "";
}

// Returns 1 at once when already initialised. After a failed attempt library_ stays set, so the
// next call skips the load and goes on to bind the functions again.
int CZVP2PTunnel::Init(const char *module_path) {
    if (initialised())
        return 1;
    const std::string path = module_folder(module_path) + "/p2p/x64/ZV/ZVP2PLibrary.so";
    if (!library_)
        library_ = platform::loadVendorLibrary(path);
    if (!library_) {
        p2p_log("zv: load ZVP2PLibrary.dll failed, path:%s\n", path.c_str());
        return 0;
    }
    bool ok = true;
    // Bound in the table's order; only the create-session form with a record may be missing.
    bind_symbol(library_, "zv_p2p_agent_init", init_);
    // ok &= does not short-circuit, so the remaining functions are still bound after one is
    // missing, and the check comes once at the end.
    ok &= bind_symbol(library_, "zv_p2p_agent_init_v1", init_v1_);
    ok &= bind_symbol(library_, "zv_p2p_agent_uninit", uninit_);
    ok &= bind_symbol(library_, "zv_p2p_agent_error_code_message", error_code_message_);
    ok &= bind_symbol(library_, "zv_p2p_agent_set_log_level", set_log_level_);
    ok &= bind_symbol(library_, "zv_p2p_agent_create_session", create_session_);
    bind_symbol(library_, "zv_p2p_agent_create_session_v1", create_session_v1_);
    ok &= bind_symbol(library_, "zv_p2p_agent_destroy_session", destroy_session_);
    ok &= bind_symbol(library_, "zv_p2p_agent_start_connect", start_connect_);
    ok &= bind_symbol(library_, "zv_p2p_agent_stop_connect", stop_connect_);
    ok &= bind_symbol(library_, "zv_p2p_agent_start_port_mapping", start_port_mapping_);
    ok &= bind_symbol(library_, "zv_p2p_agent_stop_port_mapping", stop_port_mapping_);
    ok &= bind_symbol(library_, "zv_p2p_agent_status", status_);
    ok &= bind_symbol(library_, "zv_p2p_agent_check_device_online", check_device_online_);
    if (!ok) {
        p2p_log("zv: load ZVP2PLibrary.dll failed, path:%s\n", path.c_str());
        return 0;
    }
    const ZVNetSettings &s = GetSdkSettings();
    // The record only points into this string, so it must stay alive until init_v1_ has returned.
    const std::string json = zv_init_json(s.log_folder, s.iot_router);
    zv_agent_init_record rec{};
    rec.json = json.c_str();
    const int rc = init_v1_(&rec);
    p2p_log("zv: call [zv_p2p_agent_init] result:%s\n", message(rc));
    initialised_ = rc == 0 ? 1 : 0;
    return initialised() ? 1 : 0;
}

// Clears the flag only: the library stays loaded and standing mappings are left alone, but workers
// that start from now on report port 0.
int CZVP2PTunnel::UnInit() {
    initialised_ = 0;
    p2p_log("zv: app call [~CZVP2PTunnel], connected agent count:%ld\n", agents_.load());
    return 1;
}

int CZVP2PTunnel::StartGetIPAndPort(const P2PTunnelRequest *request) {
    return start_common(request, "zv%s:: app call [StartGetIPAndPort], id:%s, conn:%ld\n");
}

// Runs the whole path for one request and ends in one of three ways. A success whose entry is
// still there leaves session, port and count to the later stop. If a stop has already destroyed
// the session, the worker gives back its port at most. In the remaining cases the worker destroys
// the session, if there is one, and takes its own count down.
void CZVP2PTunnel::run_worker(const p2p_work &w) {
    const char *pre = w.prefix.c_str();
    const char *id = w.id.c_str();
    p2p_log("zv%s:: start [GetPortFromIDZV] id:%s, init_success:%d, conn:%ld\n", pre, id, int(initialised()),
            agents_.load());
    ++agents_;
    void *session = nullptr;
    bool handed = false; // the entry holds the session: a stop destroys it
    uint16_t port = 0;
    P2PMappingInfo info{};
    if (initialised()) {
        const std::string json_text = zv_session_json(w.id);
        const char *session_json = json_text.c_str();
        if (create_session_v1_) {
            zv_agent_session_record rec{};
            rec.json = session_json;
            rec.request = w.request;
            rec.callback = &ignore_session_event;
            rec.tunnel = this;
            session = create_session_v1_(&rec);
        } else {
            session = create_session_(session_json);
        }
        p2p_log("zv%s:: call [zv_p2p_agent_create_session_v1] result:%p(0 means fail), id:%s, conn:%ld\n",
                pre, session, id, agents_.load());
        if (session) {
            handed = with_entry(w.request, [&](P2PMappingEntry &e) { e.session = session; });
            // A stop before the session was stored found none: this worker ends it below.
            int rc = -1;
            if (handed) {
                rc = start_connect_(session, session_json);
                p2p_log(
                    "zv%s:: call [zv_p2p_agent_start_connect] result:%d(<0 means fail), id:%s, session:%p, "
                    "conn:%ld\n",
                    pre, rc, id, session, agents_.load());
            }
            // A stop during the connect destroyed the session: it is not touched again.
            // Otherwise a stop from here on leaves the session to this worker.
            bool mine = false;
            if (rc == 0)
                with_entry(w.request, [&](P2PMappingEntry &e) {
                    if (e.session == session) {
                        in_call_[w.request] = false;
                        mine = true;
                    }
                });
            if (mine) {
                const uint16_t local = GetRandomLocalPort(this);
                // The protocol is one of four fixed words and needs no quoting. The longest text,
                // with "https" and a five-digit port, has 44 characters and fits.
                char mapping_json[128];
                std::snprintf(mapping_json, sizeof mapping_json,
                              "{\"protocol\" : \"%s\", \"local_port\" : %d}",
                              zv_protocol_text(w.req.protocol_flags).c_str(), int(local));
                const int mr = start_port_mapping_(session, mapping_json);
                p2p_log("zv%s:: call [zv_p2p_agent_start_port_mapping] result:%s, session:%p, id:%s, device "
                        "port:%d, conn:%ld\n",
                        pre, message(mr), session, id, int(w.req.device_port), agents_.load());
                bool stopped = false; // a stop came during the mapping
                {
                    std::lock_guard<std::mutex> lock(map_lock_);
                    stopped = in_call_[w.request];
                }
                if (mr == 0 && !stopped) {
                    zv_agent_status_record st{};
                    st.size = sizeof st;
                    const int sr = status_(session, &st);
                    if (sr == 0) {
                        port = local;
                        info.mode = st.mode;
                        info.support_flags = st.support_flags;
                        info.find_flags = st.find_flags;
                        info.app_flags = st.app_flags;
                        p2p_log("zv%s: call [zv_p2p_agent_status] result:success, session:%p, id:%s, "
                                "proxy:%d(0:p2p, 1:relay, 2:lan), support:%s, find:%s, app:%s, conn:%ld\n",
                                pre, session, id, int(st.mode), protocol_flag_names(st.support_flags).c_str(),
                                protocol_flag_names(st.find_flags).c_str(),
                                protocol_flag_names(st.app_flags).c_str(), agents_.load());
                    } else {
                        p2p_log("zv%s: call [zv_p2p_agent_status] result:%s, id:%s, session:%p, conn:%ld\n",
                                pre, message(sr), id, session, agents_.load());
                    }
                }
                // Covers a failed mapping, a failed status call and a stop seen after the mapping.
                // Once port is set, the release is decided after complete instead.
                if (port == 0)
                    ReleaseLocalPort(this, local);
                std::lock_guard<std::mutex> lock(map_lock_);
                // Example: a stop during the status call sets the mark to true and leaves the
                // session alone. Here handed turns false, complete then finds no entry, and the
                // worker falls through to destroy the session. A stop that comes after the erase
                // finds no mark, destroys the session itself, and the worker returns early because
                // handed is still true.
                auto call = in_call_.find(w.request);
                if (call->second)
                    handed = false; // the stop did not destroy it: this worker does
                in_call_.erase(call);
            }
        }
    }
    const bool present = complete(w, port, info, [&](P2PMappingEntry &e) { e.session = session; });
    p2p_log("zv%s:: callback to sdk, session:%p, id:%s, mapping port:%d, conn:%ld\n", pre, session, id,
            present ? int(port) : 0, agents_.load());
    if (port != 0 && present)
        return; // the mapping stands until the stop
    if (port != 0)
        ReleaseLocalPort(this, port);
    if (handed && !present)
        return; // the stop took the session and destroyed it
    if (session) {
        destroy_session_(session);
        p2p_log(
            "zv%s:: call [zv_p2p_agent_destroy_session] in [GetPortFromIDZV],session:%p, id:%s, conn:%ld\n",
            pre, session, id, agents_.load());
    }
    --agents_;
}

// Takes the entry out of the table under the lock and works on a copy afterwards, so the agent is
// not called with map_lock_ held. A second stop for the same request finds nothing, and the result
// is 1 in either case.
int CZVP2PTunnel::StopGetIPAndPort(int request) {
    P2PMappingEntry e;
    bool found = false, busy = false;
    {
        std::lock_guard<std::mutex> lock(map_lock_);
        auto it = table_.find(request);
        if (it != table_.end()) {
            found = true;
            e = it->second;
            table_.erase(it);
            // The worker is inside a call with the session: it destroys it after that call.
            auto call = in_call_.find(request);
            busy = call != in_call_.end();
            if (busy)
                call->second = true;
        }
    }
    if (found) {
        ReleaseLocalPort(this, e.local_port);
        if (busy) {
            p2p_log("zv%s:: call [zv_p2p_agent_destroy_session], left to its worker, session:%p, id:%s, "
                    "conn:%ld\n",
                    log_prefix(e.alone).c_str(), e.session, e.id, agents_.load());
        } else if (e.session && destroy_session_) {
            const int rc = destroy_session_(e.session);
            p2p_log("zv%s:: call [zv_p2p_agent_destroy_session], session:%p, id:%s, ret:%s, conn:%ld\n",
                    log_prefix(e.alone).c_str(), e.session, e.id, message(rc), agents_.load());
            // Only this branch counts down. In the other two the session, if one exists, is left
            // to the worker, which does its own counting.
            --agents_;
        } else {
            p2p_log("zv%s:: call [zv_p2p_agent_destroy_session], failed, not find sess, id:%s, conn:%ld\n",
                    log_prefix(e.alone).c_str(), e.id, agents_.load());
        }
    }
    p2p_log("zv%s:: app call [StopGetIPAndPort], session:%p, id:%s, conn:%ld\n", log_prefix(e.alone).c_str(),
            e.session, e.id, agents_.load());
    return 1;
}

// uninit_ has to run while the library is still loaded, and the unload comes last. With
// destroy_session_ cleared a late stop skips the destroy call, and with library_ null a later Init
// loads the library afresh.
int CZVP2PTunnel::BackgroundDestroy() {
    initialised_ = 0;
    p2p_log("zv: app call [BackgroundDestroy], connected agent count:%ld, must be 0, do nothing here\n",
            agents_.load());
    if (uninit_)
        uninit_(nullptr);
    uninit_ = nullptr;
    error_code_message_ = nullptr;
    set_log_level_ = nullptr;
    create_session_ = nullptr;
    destroy_session_ = nullptr;
    start_connect_ = nullptr;
    stop_connect_ = nullptr;
    start_port_mapping_ = nullptr;
    stop_port_mapping_ = nullptr;
    status_ = nullptr;
    check_device_online_ = nullptr;
    platform::unloadVendorLibrary(library_);
    library_ = nullptr;
    return 1;
}

// The return value tells whether the agent was asked at all, -1 if not, and the answer is in
// result->status: 0 for online, -15 when the agent returns -22, and -1 for its other codes.
int CZVP2PTunnel::CheckDeviceOnline(const P2POnlineQuery *query, P2POnlineResult *result) {
    if (!initialised() || !query || !result || !check_device_online_)
        return -1;
    result->status = -1;
    char id[65];
    // device_id may fill its array without a terminator, so its length is bounded by the array
    // size, and the copy is cut at 64 characters.
    std::snprintf(id, sizeof id, "%.*s", int(strnlen(query->device_id, sizeof query->device_id)),
                  query->device_id);
    const std::string json = zv_online_json(id, int(query->timeout_ms));
    const int rc = check_device_online_(json.c_str());
    if (rc == 0)
        result->status = 0;
    else if (rc == -22)
        result->status = -15;
    return 0;
}

} // namespace zvnet
