/*
 * Maps a VSDK result code to a translation id and lets Qt look up the text for it. Also tells
 * which SDK types count as RTSP ones and gives the message for refusing them.
 */
#include "DeviceController/VsdkErrorText.h"

// Returns a string literal, so the caller never frees it. A code with no case, 0 included, gets
// the general error, so the result is never null.
const char *vsdkErrorTextId(int code) {
    switch (code) {
    case 2:
        return "devices.errors.device_is_not_supported";
    case 8:
    case 9:
        return "app.errors.initialization_error";
    case 12:
    case 13:
        return "connection.errors.offline";
    case 14:
    case 15:
    case 16:
    case 18:
    case 19:
    case 47:
    case 48:
        return "connection.errors.connection_error";
    case 17:
    case 44:
        return "connection.errors.bad_credentials";
    case 20:
    case 21:
    case 22:
    case 24:
        return "devices.settings.config.read_config_error";
    case 23:
        return "devices.settings.config.write_config_error";
    default:
        return "devices.settings.config.general_error";
    }
}

QString vsdkErrorText(const VSDK_Result &result) {
    return qtTrId(vsdkErrorTextId(result.code));
}

bool isRtspFamily(int sdkType) {
    return sdkType == VSDK_SDK_RTSP || sdkType == VSDK_SDK_THERMO;
}

QString rtspCloudOnlyText() {
    return qtTrId("devices.errors.rtsp_cloud_only");
}
