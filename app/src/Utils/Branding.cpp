#include "Utils/Branding.h"

// Host names of the maker's services are deployment settings; the build may
// override them (see app/CMakeLists.txt). Schemes, ports and paths are fixed.
// The same build-time default as the VSDK layer's, which compares the code.
#ifndef VELMORAN_CLOUD_ACCESS_CODE
#define VELMORAN_CLOUD_ACCESS_CODE "velmoran-cloud"
#endif
#ifndef VELMORAN_API_HOST
#define VELMORAN_API_HOST "api.velmoran.com"
#endif
#ifndef VELMORAN_OLD_API_HOST
#define VELMORAN_OLD_API_HOST "login.velmoran.com"
#endif
#ifndef VELMORAN_WEB_HOST
#define VELMORAN_WEB_HOST "www.velmoran.com"
#endif
#ifndef VELMORAN_UPDATE_HOST
#define VELMORAN_UPDATE_HOST "update.velmoran.com"
#endif
#ifndef VELMORAN_FIRMWARE_HOST
#define VELMORAN_FIRMWARE_HOST "firmware.velmoran.com"
#endif

namespace Branding {

namespace {

Table makeBrandingTable() {
    const std::string web = std::string("https://") + VELMORAN_WEB_HOST;
    const std::string update = std::string("http://") + VELMORAN_UPDATE_HOST;
    return Table{
        {"projectName", "Velmoran"},
        {"projectNameCloud", "Velmoran Cloud"},
        {"hideDeviceSettings", "false"},
        {"firmwareVendor", ""},
        {"apiServer", std::string("https://") + VELMORAN_API_HOST},
        {"oldApiHost", VELMORAN_OLD_API_HOST},
        {"promoCode", "DEFAULT"},
        {"privacyPolicy", web + "/privacypolicy/"},
        {"termOfUse", web + "/termsofuse/"},
        {"affiliate", web + "/affiliate/"},
        {"lightBlueColor", "#4f7fff"},
        {"blueDarkThemeColor", "#10a9e3"},
        {"darkBlueDarkThemeColor", "#0A6A9B"},
        {"grayDarkThemeColor", "#4e5f68"},
        {"darkGrayDarkThemeColor", "#2a3e49"},
        {"hoveredDarkThemeColor", "#0E91C3"},
        {"update64AppUrl", update + "/Velmoran/Win/Velmoran_x64.info"},
        {"update32AppUrl", update + "/Velmoran/Win/Velmoran.info"},
        {"updateUnixAppUrl", update + "/Velmoran/Linux/Velmoran.info"},
        {"updateAppleAppUrl", update + "/Velmoran/Mac/Velmoran.info"},
        {"updateFirmWaresUrl",
         std::string("http://") + VELMORAN_FIRMWARE_HOST + ":8080/api/firmwares/public/info/latest"},
        {"languagePath", "/lang/lang_"},
        {"dirPath", "/Velmoran/Velmoran"},
    };
}

// Built during static initialisation; the function-local static also serves callers
// from other static initialisers that run earlier.
const Table &tableTrigger = brandingTable();

} // namespace

const Table &brandingTable() {
    static const Table table = makeBrandingTable();
    return table;
}

const char *const pingCountText = "1";
const char *const defaultCloudAccessCode = VELMORAN_CLOUD_ACCESS_CODE;
const char *const defaultCloudApplicationKey = "9e3b7d10a6c4f2e85b1d0a7c3e6f4b28";

} // namespace Branding
