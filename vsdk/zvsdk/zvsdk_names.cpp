/*
 * Turns the numeric codes found in a device's log records and user rights into display names.
 * Three accessors each own one constant table, built on first use inside the function, and hand
 * out a reference that stays valid while the program runs. The short functions in vsdk::zv go
 * through lookup, which answers an empty text for an unknown code. Two of the tables take their
 * codes from the order of the names, so that order is part of the data.
 */
#include "vsdk/zvsdk/zvsdk_names.h"

namespace {

// Gives each name its position as code, from 0: "MOTION_BEGIN", twelfth in the sub-type list, is
// 11. Inserting or removing a name shifts the codes of all that follow, so new names belong at the
// end.
std::map<int, std::string> numbered(std::initializer_list<const char *> names) {
    std::map<int, std::string> table;
    int code = 0;
    for (const char *name : names)
        table.emplace(code++, name);
    return table;
}

// Searches with find because the table is constant and must not gain an entry for an unknown code.
// The caller gets its own copy of the name.
std::string lookup(const std::map<int, std::string> &table, int code) {
    const auto it = table.find(code);
    return it == table.end() ? std::string() : it->second;
}

// The tables are built before main; a lookup from another static initialiser
// still finds them, through their accessors.
[[maybe_unused]] const bool tablesBuilt =
    !zvsdkLogMainTypeNames().empty() && !zvsdkLogSubTypeNames().empty() && !zvsdkPermissionNames().empty();

} // namespace

// The codes are written out here since they are not continuous: after 8 comes 255.
const std::map<int, std::string> &zvsdkLogMainTypeNames() {
    // Type 7 is a vendor's own category; the devices give it no name of their own.
    static const std::map<int, std::string> table = {
        {0, "SYSTEM"},  {1, "CONFIG"},  {2, "ALARM"},  {3, "USER"},         {4, "RECORD"},
        {5, "STORAGE"}, {6, "NETWORK"}, {7, "VENDOR"}, {8, "MAINTYPE_MAX"}, {255, "ALL"}};
    return table;
}

// clang-format off
const std::map<int, std::string> &zvsdkLogSubTypeNames() {
    // The language runs this initialiser once, even when several threads make the first call
    // together.
    static const std::map<int, std::string> table = numbered({
        "SYSTEM_SETUP", "SYSTEM_SHUTDOWN", "SYSTEM_REBOOT", "SYSTEM_UPGRADE",
        "SYSTEM_DEFAULT", "SYSTEM_MAINTANI", "SYSTEM_TIMEMODIFY", "USER_LOGIN_SUCCESS",
        "USER_LOGIN_FAILED", "USER_QUIT", "USER_MODIFIED", "MOTION_BEGIN",
        "MOTION_END", "IOALARM_BEGIN", "IOALARM_END", "LENSCOVER_BEGIN",
        "LENSCOVER_END", "LOG_SEARCH", "LOG_DELETE", "NETWORK_DOWN",
        "NETWORK_UP", "NETWORK_ERROR", "NETWORK_CHANGEMODE", "LIVE_MODIFY",
        "IMAGE_CONTROL_MODIFY", "PRIVACY_ZONE_MODIFY", "REC_PARAM_MODIFY", "NET_SETTING_MODIFY",
        "SYSTEM_MODIFY", "EMAIL_MODIFY", "DDNS_MODIFY", "FTP_UPLOAD_MODIFY",
        "FTP_UPGRADE_MODIFY", "RTSP_MODIFY", "IPFILTER_MODIFY", "MOTION_MODIFY",
        "IOALARM_MODIFY", "LENS_COVER_MODIFY", "LOG_MODIFY", "STORAGE_MODIFY",
        "DATE_TIME_MODIFY", "USERPARA_MODIFY", "INFO_MODIFY", "MAINTAIN_MODIFY",
        "UPGRADE_MODIFY", "DEFAULT_MODIFY", "COLOR_MODIFY", "NTP_MODIFY",
        "DST_MODIFY", "MAINSTREAM_MODIFY", "SUBSTREAM_MODIFY", "MOBILESTREAM_MODIFY",
        "ROI_MODIFY", "AUDIO_MODIFY", "REC_SCHEDULE_MODIDY", "STORAGE_FORMAT",
        "LCD_BEGIN", "LCD_END", "SOD_BEGIN", "SOD_END",
        "VIDEO_LOSS_BEGIN", "VIDEO_LOSS_END", "SYSTEM_NTP_UPDATE", "VIDEO_MODIFY",
        "PLARFORM_MODIFY", "PTZ_MODIFY", "ABNORMAL_MODIFY", "MANUAL_RECORD_START",
        "MANUAL_RECORD_STOP", "RECORD_SEARCH", "RECORD_PLAYBACK", "RECORD_BACKUP",
        "STORAGE_NOSPACE", "STORAGE_ERR", "PID_BEGIN", "PID_END",
        "PD_BEGIN", "PD_END", "FD_BEGIN", "FD_END",
        "CC_BEGIN", "CC_END", "CHN_IPC_ADD", "CHN_IPC_DEL",
        "CHN_IPC_MODIFY", "CAPTRUE_MODIFY", "POS_ADD", "POS_DELETE",
        "POS_MODIFY", "USER_ACCOUNT_ADD", "USER_ACCOUNT_DEL", "USER_ACCOUNT_MODIFY",
        "USER_LOCK_SCREEN", "USER_UNLOCK_SCREEN", "SCHEDULE_REC_START", "PIC_SEARCH",
        "PIC_PLAYBACK", "PIC_BACKUP", "STORAGE_AUTO_COVER", "STORAGE_CHANGE_PAR",
        "STORAGE_HDD_SMART", "PIRALARM_MODIFY", "PIR_BEGIN", "PIR_END",
        "PTZ_LINKAGE_MODIFY", "SD_MODIFY", "OD_MODIFY", "SHELL_BROKEN",
        "SD_BEGIN", "SD_END", "OD_BEGIN", "OD_END",
        "ZEROCHN_SET",
    });
    return table;
}

// The entries "Reser 1" to "Reser 3" hold keys 17 to 19; without them "Administrator rights" would
// not be 20.
const std::map<int, std::string> &zvsdkPermissionNames() {
    static const std::map<int, std::string> table = numbered({
        "Settings Parameters", "Disk Management", "Remote login",
        "System maintenance", "Cruise control", "Survey control",
        "Manual videoo recording", "Manual image capture", "Audio permission",
        "Preview channel", "PlayBack channel", "Backup channel",
        "PTZ control channel", "Main stream", "Sub stream",
        "Mobile stream", "Alarm sensor control", "Reser 1",
        "Reser 2", "Reser 3", "Administrator rights",
        "Operator rights", "Video user",
    });
    return table;
}
// clang-format on

namespace vsdk {
namespace zv {

std::string logMainTypeName(int code) {
    return lookup(zvsdkLogMainTypeNames(), code);
}
std::string logSubTypeName(int code) {
    return lookup(zvsdkLogSubTypeNames(), code);
}
// Takes a bit number, not the mask: bit 20, mask value 0x100000, is "Administrator rights".
std::string permissionName(int key) {
    return lookup(zvsdkPermissionNames(), key);
}

} // namespace zv
} // namespace vsdk
