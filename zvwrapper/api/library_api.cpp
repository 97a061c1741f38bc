// The library frame: initialisation and teardown, the log files, the version and the
// P2P switches.
#include "ZVSDKWrapper.h"

#include "api/callback_scope.h"
#include "api/export_guard.h"
#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "params/param_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace zvwrapper {

// The table is a function-local static, built on the first call and shared by all later ones. Its
// member initialisers fill it, so it can be used before zv_sdk_wrapper_init.
library_calls &calls() {
    static library_calls table;
    return table;
}

namespace {

constexpr char kVersion[] = "1.5.2";

// The record ZVPlayInitLog reads (520 bytes): path at 0, folder pointer at 256.
struct play_log_config {
    // The offsets are fixed by the reader: 256 bytes of path, an 8-byte pointer and 256 reserved
    // bytes make 520. Members must not be moved or resized.
    char log_path[256];
    const char *log_folder;
    uint8_t reserved[256];
};
// Stops the build where the layout would differ. With 4-byte pointers, for example, the record
// would come to 516 bytes.
static_assert(sizeof(play_log_config) == 520, "play log record");
static_assert(sizeof(ZVNetP2PServerInfo) == 528 && offsetof(ZVNetLogConfig, log_folder) == 336,
              "ZVNet records");

// "oem type" texts whose P2P servers keep live streams waiting 30 s for data.
bool slow_p2p_oem(const std::string &oem) {
    return oem == "H07" || oem == "h07";
}

// An address that does not fit its 128-byte field is left out rather than cut.
bool fits_server_field(const std::string &addr) {
    // Strictly less, to keep room for the closing zero: 127 characters fit, 128 do not. sizeof
    // does not evaluate its operand, so no record is built here.
    return addr.size() < sizeof(ZVNetP2PServerInfo{}.main_server);
}

// Fills the server fields and raises send only when the first server has an address that fits and
// a port other than 0. It never lowers send, and absent keys read as an empty text and 0.
void apply_p2p_servers(const Json::Value &root, ZVNetP2PServerInfo &info, bool &send) {
    const std::string main_addr = root["vv main server addr"].asString();
    const int main_port = root["vv main server port"].asInt();
    if (main_addr.empty() || main_port == 0 || !fits_server_field(main_addr))
        return; // a second server without a first is ignored too
    send = true;
    copy_text_field(info.main_server, sizeof info.main_server, main_addr);
    info.main_port = main_port;
    const std::string sub_addr = root["vv sub server addr"].asString();
    const int sub_port = root["vv sub server port"].asInt();
    // A second server that is incomplete or too long is dropped on its own; the first one is still
    // sent.
    if (!sub_addr.empty() && sub_port != 0 && fits_server_field(sub_addr)) {
        copy_text_field(info.second_server, sizeof info.second_server, sub_addr);
        info.second_port = sub_port;
    }
}

// Brings both libraries up first, then collects the P2P options in one record from the JSON and
// the raw values. ZVNet gets that record once at the end, and only if some option asked for it.
// The wrapper's log file is opened last.
int init_v1(const zv_init_param *param) {
    auto &lib = calls();
    // Pages emptied by an earlier uninit are built again on the next request.
    param_registry::instance().reset();
    lib.ZVNetInit();
    lib.ZVPlayInitPlayLib(4, 0, nullptr);

    ZVNetP2PServerInfo info;
    // Zeroed before the options are read, so a field that no option sets goes out as 0 or null.
    std::memset(&info, 0, sizeof info);
    bool send = false;
    std::string iot_router; // lives until ZVNet has copied it
    if (param && param->json) {
        Json::Value root;
        // A text that does not parse ends the start here, with both libraries already initialised.
        // The P2P record and the wrapper's log file are not reached.
        if (!parse_json_text(param->json, root))
            return ZV_PARSE_JSON_ERROR;
        if (root.isMember("max hardware decode num"))
            lib.ZVPlaySetMaxHardwareDecodeNumber(root["max hardware decode num"].asInt());
        // The three keys count only together; if one is missing, nothing is registered.
        if (root.isMember("zv_audio_aec_model1_file") && root.isMember("zv_audio_aec_model2_file") &&
            root.isMember("zv_audio_aec_model_key")) {
            const std::string m1 = root["zv_audio_aec_model1_file"].asString();
            const std::string m2 = root["zv_audio_aec_model2_file"].asString();
            const std::string key = root["zv_audio_aec_model_key"].asString();
            ZVPlayInfo play_info;
            std::memset(&play_info, 0, sizeof play_info);
            // play_info borrows the texts of m1, m2 and key, so these strings must outlive the
            // call below. They end with this block.
            play_info.text1 = m1.c_str();
            play_info.text2 = m2.c_str();
            play_info.text3 = key.c_str();
            lib.ZVPlayRegisterPlayInfo(&play_info);
        }
        const std::string oem = root["oem type"].asString();
        const std::string region = root["region"].asString();
        const bool tutk_off = root["disable_tutk_p2p_mode"].asBool();
        const Json::Value &router = root["zv iot router"];
        // A string goes on as it stands and an object is written back to text. Any other type, or
        // a missing key, leaves iot_router empty, and then no router is sent.
        if (router.isString())
            iot_router = router.asString();
        else if (router.isObject())
            iot_router = write_json(router);
        apply_p2p_servers(root, info, send);
        if (slow_p2p_oem(oem)) {
            send = true;
            info.oem_kind = 9;
        }
        if (region == "region_us") {
            send = true;
            info.region = 1;
        }
        if (tutk_off) {
            send = true;
            info.disable_tutk_p2p = 1;
        }
        if (!iot_router.empty()) {
            send = true;
            info.iot_router = iot_router.c_str();
        }
    }
    // p2p_value1 decides for both: if it is zero, p2p_value2 is ignored too.
    if (param && param->p2p_value1) {
        send = true;
        auto *raw = reinterpret_cast<unsigned char *>(&info);
        // Bytes 280-287 and 288-295 of the record are written by offset. This comes after the JSON
        // options, so the raw values win over anything placed there before.
        std::memcpy(raw + 280, &param->p2p_value1, 8);
        std::memcpy(raw + 288, &param->p2p_value2, 8);
    }
    if (send)
        lib.ZVNetInitP2PServerInfo(&info);
    open_wrapper_log_file();
    return ZV_OK;
}

// The size rule: a file beyond the limit is started anew.
void apply_size_rule(const std::string &path, long long max_size) {
    struct stat st {};
    // A limit of 0 turns the rule off, and a missing file fails stat and is left alone. With a
    // limit of 1000, a file of 1000 bytes stays and one of 1001 is removed.
    if (max_size != 0 && ::stat(path.c_str(), &st) == 0 && st.st_size > max_size)
        ::unlink(path.c_str());
}

// The two log files are set up independently of each other, and the answer is ZV_OK even when a
// path was too long. The play file's name is one character longer, so a 242-character directory
// still gets the net log but not the play log.
int init_log(const char *json) {
    Json::Value root;
    if (!parse_json_text(json, root))
        return ZV_PARSE_JSON_ERROR;
    const std::string dir = root["directory"].asString();
    const long long max_size = root["max size"].asInt64();
    const bool p2p = root["enable p2p log"].asBool();
    const bool main_loop = root["enable main loop log"].asBool();
    const bool net = root["enable net log"].asBool();
    const bool http = root["enable http log"].asBool();
    auto &lib = calls();

    // A path that does not fit the 256-byte field sets up no file rather than a cut one.
    const std::string net_path = dir + "/ZVNetLog.txt";
    if (net_path.size() < sizeof(ZVNetLogConfig{}.log_path)) {
        ZVNetLogConfig config;
        std::memset(&config, 0, sizeof config);
        copy_text_field(config.log_path, sizeof config.log_path, net_path);
        // Points into dir, which lives only until this function returns.
        config.log_folder = dir.c_str();
        // The old file has to go before the library is told the path; afterwards ZVNet may already
        // have it open.
        apply_size_rule(net_path, max_size);
        config.gEnableP2PStatus = p2p;
        config.gEnableLoginStatus = main_loop;
        config.gEnableNetErr = net;
        config.gEnableHttpStatus = http;
        lib.ZVNetInitLog(&config);
    }
    const std::string play_path = dir + "/ZVPlayLog.txt";
    if (play_path.size() < sizeof(play_log_config{}.log_path)) {
        play_log_config config;
        std::memset(&config, 0, sizeof config);
        copy_text_field(config.log_path, sizeof config.log_path, play_path);
        config.log_folder = dir.c_str();
        apply_size_rule(play_path, max_size);
        // The entry is declared to take text, but what it gets is the whole record, hence the
        // cast.
        lib.ZVPlayInitLog(reinterpret_cast<const char *>(&config));
    }
    return ZV_OK;
}

} // namespace
} // namespace zvwrapper

using namespace zvwrapper;

extern "C" {

ZVSDKWRAPPER_API int zv_sdk_wrapper_init(const char *json) {
    zv_init_param param;
    // Zeroing leaves p2p_value1 at 0, so init_v1 skips the raw P2P values on this path.
    std::memset(&param, 0, sizeof param);
    param.json = json;
    return zv_sdk_wrapper_init_v1(&param);
}

ZVSDKWRAPPER_API int zv_sdk_wrapper_init_v1(const zv_init_param *param) {
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return init_v1(param); });
}

ZVSDKWRAPPER_API int zv_sdk_wrapper_uninit(void) {
    return export_guard(ZV_FAIL, [] {
        // The libraries would go under the thread that runs the callback: nothing is torn down.
        if (caller_callback_scope::active()) {
            wrapper_log("[:] call <sdk_wrapper_uninit> error:refused inside a callback\n");
            return ZV_FAIL;
        }
        // Nor under what still runs on them: the caller's handles stay valid until their own
        // stops, which then still find ZVNet and ZVPlay.
        if (const int live = library_user::live()) {
            wrapper_log("[:] call <sdk_wrapper_uninit> error:%d sessions, logins or searches still running\n",
                        live);
            return ZV_FAIL;
        }
        // Ids answer -11 from here until the next initialisation.
        param_registry::instance().clear();
        // Taken down in the reverse order of init_v1: ZVPlay first, then ZVNet. The log file
        // closes last, so messages written during the teardown can still reach it.
        calls().ZVPlayDeinitPlayLib();
        calls().ZVNetRelease();
        close_wrapper_log_file();
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_init_log(const char *json) {
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return init_log(json); });
}

ZVSDKWRAPPER_API int zv_init_log_ex(const zv_init_log_param *param) {
    if (!param)
        return ZV_FAIL;
    // The callback is set whatever happens to the files. Without JSON the files are skipped and
    // the answer is ZV_FAIL, although the callback is in place.
    const int rc = param->json ? zv_init_log(param->json) : ZV_FAIL;
    set_log_callback(param->callback);
    return rc;
}

ZVSDKWRAPPER_API int zv_get_sdk_version(char *buf, int len) {
    if (!buf || len <= 0)
        return ZV_BAD_ARGUMENT;
    // Clearing the whole buffer first closes the copied text with a zero and leaves an empty text
    // when the version does not fit.
    std::memset(buf, 0, size_t(len));
    constexpr int n = int(sizeof kVersion) - 1;
    // The version has 5 characters, so len 5 is refused for want of the closing zero and len 6 is
    // enough.
    if (n >= len)
        return ZV_BUFFER_TOO_SMALL;
    std::memcpy(buf, kVersion, size_t(n));
    return ZV_OK;
}

ZVSDKWRAPPER_API int zv_enable_tutk_many_connection(bool enable) {
    return export_guard(ZV_FAIL,
                        [&] { return calls().ZVNetEnableTutkManyConnection(enable) == 0 ? ZV_OK : ZV_FAIL; });
}

ZVSDKWRAPPER_API int zv_destroy_p2p_resource_enter_background(void) {
    return export_guard(ZV_OK, [] {
        calls().ZVNetP2PEnterBackgroundDestroy();
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_register_p2p_process_callback(void *callback, void *user) {
    return export_guard(ZV_FAIL, [&] {
        return calls().ZVNetRegisterP2PProcessCallback(callback, user) == 0 ? ZV_OK : ZV_FAIL;
    });
}

} // extern "C"
