/*
 * Finds the settings file beside the running executable and turns it into an ini_log_settings for
 * frame_init to apply. The whole file is parsed first, and values are copied only after a clean
 * parse. The loaded flag then tells the caller whether the rest of the struct came from the file.
 */
#include "base/ini_file.h"

#include <INIReader.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <unistd.h>

namespace zvnet {

std::string default_ini_path() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length. If it fails,
    // the path becomes "./ZVNet.ini".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string();
    auto cut = exe.rfind('/');
    std::string folder = cut == std::string::npos ? std::string(".") : exe.substr(0, cut);
    return folder + "/ZVNet.ini";
}

bool ini_value_on(const std::string &value) {
    std::string v = value;
    // tolower needs an unsigned char value, since a negative char is undefined there.
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return v == "true" || v == "yes" || v == "on" || v == "1";
}

ini_log_settings read_ini_file(const std::string &path) {
    ini_log_settings s;
    INIReader reader(path);
    // Returning with loaded still false makes frame_init skip apply_ini, so flags set earlier
    // through frame_init_log survive.
    if (reader.ParseError() != 0)
        return s;
    const std::string section = "ZVNetLogConig";
    auto on = [&](const char *key) { return ini_value_on(reader.Get(section, key, "")); };
    s.loaded = true;
    s.log_path = reader.Get(section, "log_path", "");
    s.gEnableNetErr = on("gEnableNetErr");
    s.gEnableBroadcastStatus = on("gEnableBroadcastStatus");
    s.gEnableLoginStatus = on("gEnableLoginStatus");
    s.gEnablePreviewStatus = on("gEnablePreviewStatus");
    s.gEnableFrameData = on("gEnableFrameData");
    s.gEnableRecordPlayStatus = on("gEnableRecordPlayStatus");
    s.gEnableDualtalkStatus = on("gEnableDualtalkStatus");
    s.gEnableDownloadRecordStatus = on("gEnableDownloadRecordStatus");
    s.gEnableRemoteUpgradeStatus = on("gEnableRemoteUpgradeStatus");
    s.gEnableP2PStatus = on("gEnableP2PStatus");
    s.gEnableHttpStatus = on("gEnableHttpStatus");
    s.gEnableHttpStreamHeartBeatStatus = on("gEnableHttpStreamHeartBeatStatus");
    s.tutk_auth_user = reader.Get("P2P", "tutk_auth_user", "");
    s.tutk_auth_password = reader.Get("P2P", "tutk_auth_password", "");
    s.vv_default_p2p_server = reader.Get("P2P", "vv_default_p2p_server", "");
    s.vv_default_nat_server = reader.Get("P2P", "vv_default_nat_server", "");
    return s;
}

} // namespace zvnet
