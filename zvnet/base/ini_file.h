#pragma once
// "ZVNet.ini": the log settings read once at start-up from beside the host program.
#include <string>

namespace zvnet {

struct ini_log_settings {
    bool loaded = false; // false: missing file or a syntax error; everything default
    std::string log_path;
    bool gEnableNetErr = false;
    bool gEnableBroadcastStatus = false;
    bool gEnableLoginStatus = false;
    bool gEnablePreviewStatus = false;
    bool gEnableFrameData = false;
    bool gEnableRecordPlayStatus = false;
    bool gEnableDualtalkStatus = false;
    bool gEnableDownloadRecordStatus = false;
    bool gEnableRemoteUpgradeStatus = false;
    bool gEnableP2PStatus = false;
    bool gEnableHttpStatus = false;
    bool gEnableHttpStreamHeartBeatStatus = false;
    // Section "P2P": the TUTK tunnel's authentication and the VV agents' default servers.
    std::string tutk_auth_user, tutk_auth_password;
    std::string vv_default_p2p_server, vv_default_nat_server;
};

// The folder of the running executable (through /proc/self/exe) plus "/ZVNet.ini".
std::string default_ini_path();

// Reads sections "ZVNetLogConig" and "P2P"; a missing file or a malformed line anywhere leaves all defaults.
ini_log_settings read_ini_file(const std::string &path);

// On when the value, lower-cased, is exactly "true", "yes", "on" or "1".
bool ini_value_on(const std::string &value);

} // namespace zvnet
