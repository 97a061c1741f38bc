#include "base/frame.h"

#include "base/ini_file.h"
#include "base/io_context_pool.h"
#include "base/library_thread.h"
#include "base/log.h"
#include "base/p2p_tunnel.h"
#include "base/settings.h"
#include "platform/work_items.h"
#include "session/login_probe_install.h"
#include "tasks/download_task.h"
#include "tasks/job_install.h"
#include "tasks/upgrade_task.h"

#include <cstring>

namespace zvnet {

namespace {

void set_flag(std::atomic<bool> &flag, bool on) {
    flag.store(on, std::memory_order_relaxed);
}

void apply_ini(const ini_log_settings &ini) {
    set_flag(gEnableNetErr, ini.gEnableNetErr);
    set_flag(gEnableBroadcastStatus, ini.gEnableBroadcastStatus);
    set_flag(gEnableLoginStatus, ini.gEnableLoginStatus);
    set_flag(gEnablePreviewStatus, ini.gEnablePreviewStatus);
    set_flag(gEnableFrameData, ini.gEnableFrameData);
    set_flag(gEnableRecordPlayStatus, ini.gEnableRecordPlayStatus);
    set_flag(gEnableDualtalkStatus, ini.gEnableDualtalkStatus);
    set_flag(gEnableDownloadRecordStatus, ini.gEnableDownloadRecordStatus);
    set_flag(gEnableRemoteUpgradeStatus, ini.gEnableRemoteUpgradeStatus);
    set_flag(gEnableP2PStatus, ini.gEnableP2PStatus);
    set_flag(gEnableHttpStatus, ini.gEnableHttpStatus);
    set_flag(gEnableHttpStreamHeartBeatStatus, ini.gEnableHttpStreamHeartBeatStatus);
    ZVNetSettings &s = GetSdkSettings();
    s.tutk_auth_user = ini.tutk_auth_user;
    s.tutk_auth_password = ini.tutk_auth_password;
    s.vv_default_p2p_server = ini.vv_default_p2p_server;
    s.vv_default_nat_server = ini.vv_default_nat_server;
}

// The folder of a log path, with its separator; empty when the path has none.
std::string folder_of(const std::string &path) {
    std::string p = path.substr(0, 511);
    auto cut = p.rfind('/');
    if (cut == std::string::npos)
        return {};
    return p.substr(0, cut);
}

} // namespace

int frame_init(const std::string &ini_path) {
    io_context_pool &pool = io_context_pool::instance();
    if (pool.running())
        return 1; // already started: no further threads, settings untouched

    install_media_login_probe();
    install_job_tasks();
    install_download_task();
    install_upgrade_task();
    // The task workers' pool is made with the library. It is never destroyed: a host's
    // exit handler that stops the tasks still finds it, and workers nobody stopped end
    // with the process.
    platform::longWorkItems();
    // Step 1 (heap choice) has no counterpart here.
    ini_log_settings ini = read_ini_file(ini_path);
    if (ini.loaded) {
        apply_ini(ini);
        if (!ini.log_path.empty()) {
            log_file_open(ini.log_path);
            std::string folder = folder_of(ini.log_path);
            if (!folder.empty())
                set_log_folder_once(folder.c_str(), 254, '/');
        }
    }
    // Sockets need no start-up call here: networking is always available.
    bool threads_ok = pool.start();
    return threads_ok ? 1 : 0;
}

int frame_release() {
    io_context_pool &pool = io_context_pool::instance();
    // From a callback the threads could not be joined, nor the tasks calling back stopped.
    if (on_library_thread() || pool.on_io_thread(0) || pool.on_io_thread(1)) {
        LogPrint(log_err, log_cat_wrapper, "ZVNetRelease: refused inside a callback of the library\n");
        return -1;
    }
    if (!pool.running())
        return -1; // caller error: neither blocks nor tears anything down
    log_file_close();
    return pool.stop() ? 0 : -1;
}

void frame_init_log(const ZVNetLogConfig *config) {
    if (!config || log_file_is_open())
        return;
    set_flag(gEnableNetErr, config->gEnableNetErr != 0);
    set_flag(gEnableBroadcastStatus, config->gEnableBroadcastStatus != 0);
    set_flag(gEnableLoginStatus, config->gEnableLoginStatus != 0);
    set_flag(gEnablePreviewStatus, config->gEnablePreviewStatus != 0);
    set_flag(gEnableFrameData, config->gEnableFrameData != 0);
    set_flag(gEnableRecordPlayStatus, config->gEnableRecordPlayStatus != 0);
    set_flag(gEnableDualtalkStatus, config->gEnableDualtalkStatus != 0);
    set_flag(gEnableDownloadRecordStatus, config->gEnableDownloadRecordStatus != 0);
    set_flag(gEnableRemoteUpgradeStatus, config->gEnableRemoteUpgradeStatus != 0);
    set_flag(gEnableP2PStatus, config->gEnableP2PStatus != 0);
    set_flag(gEnableHttpStatus, config->gEnableHttpStatus != 0);
    set_flag(gEnableHttpStreamHeartBeatStatus, config->gEnableHttpStreamHeartBeatStatus != 0);
    size_t n = strnlen(config->log_path, sizeof config->log_path);
    if (n > 0 && n < sizeof config->log_path) // an unterminated path is not opened
        log_file_open(std::string(config->log_path, n));
    if (config->log_folder)
        set_log_folder_once(config->log_folder, 254, '/');
}

// A kit that did not start is no kit to build connections on: the host hears of it now.
int frame_init_p2p(int p2p_type) {
    CP2PTunnel *t = tunnel_for_type(p2p_type);
    return t && t->initialised() ? 0 : -1;
}

void frame_init_p2p_server_info(const ZVNetP2PServerInfo *info) {
    if (!info)
        return;
    ZVNetSettings &s = GetSdkSettings();
    std::memcpy(&s.p2p_server_info, info, sizeof s.p2p_server_info);
    s.p2p_server_info.iot_router = nullptr;
    if (info->iot_router)
        s.iot_router = info->iot_router;
}

int frame_enable_tutk_many_connection(int enable) {
    GetSdkSettings().tutk_many_connections = uint8_t(enable & 0xff);
    return 0;
}

int frame_check_p2p_online(const ZVNetP2POnlineQuery *query, ZVNetP2POnlineResult *result) {
    if (!query || !result)
        return -1;
    CP2PTunnel *tunnel = tunnel_for_type(query->p2p_type);
    if (!tunnel)
        return -1;
    return tunnel->CheckDeviceOnline(query, result);
}

} // namespace zvnet
