/*
 * Keeps a P2P tunnel open through ZVNet and reports its state as JSON, and answers two single
 * requests, an online check and a kit set-up. start() reads its JSON, stores the texts in the
 * session and hands ZVNet a record that carries the session as user pointer. Status records come
 * back to on_status, which recovers the session from that pointer and reports only while it runs.
 * The two single requests use no session and answer directly.
 */
#include "sessions/p2p_tunnel.h"

#include "api/library_calls.h"
#include "api/p2p_codes.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"

#include <cstring>

namespace zvwrapper {

namespace {

// The status check and the kit set-up know no "shangyun v2" kit.
int kit_type_code(const std::string &text) {
    // Code 9 is replaced by 0 for these two requests only; tunnel_param uses the unchanged code.
    const int code = p2p_type_text_code(text);
    return code == 9 ? 0 : code;
}

} // namespace

p2p_tunnel::p2p_tunnel() : base_instance(nullptr, kind_p2p_tunnel, "p2p_tunnel", nullptr) {}

p2p_tunnel::~p2p_tunnel() {
    stop();
}

// Touches no session, so a value of the wrong type can throw here without leaving anything half
// changed.
ZVNetP2PTunnelParam p2p_tunnel::tunnel_param(const Json::Value &root, int base_port,
                                             const std::string &ip_or_id, const std::string &server) {
    ZVNetP2PTunnelParam p;
    // The zeros matter: reserved bytes go to ZVNet as 0, and protocol_bits stays 0 when the JSON
    // has neither of its two keys.
    std::memset(&p, 0, sizeof p);
    p.ip_or_id = ip_or_id.c_str();
    // "port" comes before "media port". With neither, base_port is used, which start() fills with
    // the port of its previous run, or 0 in a new session.
    if (root.isMember("port"))
        p.port = root["port"].asInt();
    else if (root.isMember("media port"))
        p.port = root["media port"].asInt();
    else
        p.port = base_port;
    p.p2p_type = p2p_type_text_code(root["p2p type"].asString());
    p.id_server = server.empty() ? nullptr : server.c_str();
    p.oem_type = oem_text_code(root["oem type"].asString());
    // "protocol" overrides the older-style switch below it, which gives 7 (the three lowest bits)
    // when true and 1 (the lowest bit alone) when false.
    if (root.isMember("protocol"))
        p.protocol_bits = protocol_text_bits(root["protocol"].asString());
    else if (root.isMember("enable_http_check"))
        p.protocol_bits = root["enable_http_check"].asBool() ? 7 : 1;
    p.api_version_check = root["enable_http_api_version_check"].asBool() ? 1 : 0;
    return p;
}

int p2p_tunnel::start(const char *json, zv_status_callback callback, void *user) {
    stop();
    Json::Value root;
    // Valid JSON that is not an object is refused too, because reading a member by name from an
    // array would throw.
    if (!parse_json_text(json, root) || !root.isObject()) {
        wrapper_log("[%s] call <p2p_tunnel start> error:zv_parse_json_error\n", device_name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    // Read everything before anything is kept: a value of the wrong type changes nothing.
    const std::string ip_or_id = root["ip or id"].asString();
    std::string server = root["ddns id server addr"].asString();
    ZVNetP2PTunnelParam p = tunnel_param(root, port_, ip_or_id, server);
    callback_ = callback;
    user_ = user;
    set_device_name(ip_or_id);
    id_server_ = std::move(server);
    port_ = p.port;
    // tunnel_param pointed these at local strings, and server has just been moved from, so both
    // are set again from what the session keeps.
    p.ip_or_id = device_name().c_str();
    p.id_server = id_server_.empty() ? nullptr : id_server_.c_str();
    p.callback = &p2p_tunnel::on_status;
    p.user = this;
    // Set before the call because a status may come while ZVNet is still starting the tunnel, and
    // on_status drops reports of a session that is not running.
    running_ = true;
    tunnel_ = calls().ZVNetStartP2PTunnel(&p);
    running_ = tunnel_ != nullptr;
    wrapper_log("[%s] call <p2p_tunnel start> result:%s\n", device_name().c_str(),
                tunnel_ ? "success" : "fail");
    return tunnel_ ? 0 : -1;
}

int p2p_tunnel::stop() {
    if (!running_ && !tunnel_)
        return 0;
    // Cleared first, so a status raised while the tunnel is being stopped no longer reaches the
    // caller.
    running_ = false;
    if (tunnel_)
        calls().ZVNetStopP2PTunnel(&tunnel_);
    tunnel_ = nullptr;
    // port_ and id_server_ are kept on purpose of the next start(), which falls back to port_ when
    // its JSON names no port.
    callback_ = nullptr;
    user_ = nullptr;
    wrapper_log("[%s] call <p2p_tunnel stop> result:success\n", device_name().c_str());
    return 0;
}

// ZVNet passes nothing but the record, so the session has to come from its user field.
void p2p_tunnel::on_status(const ZVNetP2PTunnelStatus *status) {
    if (!status || !status->user)
        return;
    const session_callback_scope in(status->user);
    auto *self = in.as<p2p_tunnel>();
    if (!self)
        return;
    const zv_status_callback callback = self->callback_;
    if (!self->running() || !callback)
        return;
    Json::Value v;
    const int state = status->state;
    // A state outside this list is still reported, with an empty status text.
    v["status"] = state == 0                               ? "connecting"
                  : state == 2 || state == 3 || state == 4 ? "close"
                  : state == 101                           ? "success"
                                                           : "";
    // Connection details are added for state 101 only. A null text or a zero port leaves its key
    // out, so a caller must expect missing keys; "info" itself is then at least an empty object.
    if (state == 101) {
        Json::Value info(Json::objectValue);
        if (status->real_address)
            info["real_ip_or_id"] = status->real_address;
        if (status->real_port)
            info["real_port"] = Json::UInt(status->real_port);
        if (status->protocol)
            info["protocol"] = status->protocol;
        if (status->ip)
            info["ip"] = status->ip;
        if (status->port)
            info["port"] = Json::UInt(status->port);
        v["info"] = info;
    }
    const std::string text = write_json(v);
    callback(text.c_str(), self->user_);
}

// Works synchronously: the callback, if it is called, has returned before this function does.
int check_p2p_status(const char *json, zv_status_callback callback, void *user) {
    Json::Value root;
    if (!parse_json_text(json, root) || !root.isObject())
        return ZV_PARSE_JSON_ERROR;
    const std::string id = root["p2p id"].asString();
    const std::string type = root["p2p type"].asString();
    const unsigned timeout = root["time out"].asUInt();
    if (id.empty() || type.empty() || timeout == 0 || !callback)
        return ZV_BAD_ARGUMENT;
    // The id field holds 63 characters and its terminating zero.
    if (id.size() >= sizeof(ZVNetP2POnlineQuery::device_id))
        return ZV_BAD_ARGUMENT;
    // ZVNet's request and answer records as wide as ZVNet may use them, zeroed.
    union {
        ZVNetP2POnlineQuery query;
        uint8_t bytes[328];
    } request;
    union {
        ZVNetP2POnlineResult result;
        uint8_t bytes[272];
    } answer;
    std::memset(&request, 0, sizeof request);
    std::memset(&answer, 0, sizeof answer);
    // The terminating zero is not copied; it comes from the zeroed record and the length check
    // above.
    std::memcpy(request.query.device_id, id.data(), id.size());
    request.query.timeout_ms = int32_t(timeout);
    request.query.p2p_type = kit_type_code(type);
    // Preset to -1 so that an answer ZVNet leaves unfilled is not taken for 0, which means online.
    answer.result.status = -1;
    const int rc = calls().ZVNetCheckP2POnlineStatus(&request.query, &answer.result);
    if (rc == 0) {
        Json::Value v;
        v["status"] = answer.result.status;
        const std::string text = write_json(v);
        const caller_callback_scope in;
        callback(text.c_str(), user);
    }
    // A completed check is not enough. With rc 0 and status 1 the caller's callback gets
    // {"status":1} and the function still answers ZV_FAIL.
    return rc == 0 && answer.result.status == 0 ? ZV_OK : ZV_FAIL;
}

int init_p2p_resource(const char *json) {
    Json::Value root;
    if (!parse_json_text(json, root) || !root.isObject())
        return ZV_PARSE_JSON_ERROR;
    const std::string type = root["p2p type"].asString();
    if (type.empty())
        return ZV_BAD_ARGUMENT;
    // An empty type is the only text refused before this call; for others the code goes to ZVNet,
    // whose answer decides.
    return calls().ZVNetInitP2P(kit_type_code(type)) == 0 ? ZV_OK : ZV_FAIL;
}

} // namespace zvwrapper
