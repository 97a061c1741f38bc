/*
 * Supplies constant lookup tables for settings, ports and device names, each built once on the
 * first call and then returned by reference. The host settings are macros that a build may
 * override.
 */
#include "vsdk/util/vsdk_defaults.h"

#include <utility>

#ifndef VELMORAN_API_SERVER
#define VELMORAN_API_SERVER "https://api.velmoran.example"
#endif
#ifndef VELMORAN_OLD_API_HOST
#define VELMORAN_OLD_API_HOST "login.velmoran.example"
#endif
#ifndef VELMORAN_FIRMWARE_SERVER
// Must be a string literal holding the bare host: the table joins it at compile time with the
// scheme, port and path.
#define VELMORAN_FIRMWARE_SERVER "firmware.velmoran.example"
#endif
#ifndef VELMORAN_FIRMWARE_VENDOR
#define VELMORAN_FIRMWARE_VENDOR ""
#endif

namespace vsdk {

// Function-local statics: built on first use, so another static initialiser may
// read them safely; read-only afterwards.
const std::unordered_map<std::string, std::string> &defaultConfigTable() {
    static const std::unordered_map<std::string, std::string> table = {
        {"firmwareVendor", VELMORAN_FIRMWARE_VENDOR},
        {"apiServer", VELMORAN_API_SERVER},
        {"oldApiHost", VELMORAN_OLD_API_HOST},
        {"updateFirmWaresUrl", "http://" VELMORAN_FIRMWARE_SERVER ":8080/api/firmwares/public/info/latest"},
    };
    return table;
}

const std::unordered_map<int, int> &defaultPortTable() {
    static const std::unordered_map<int, int> table = {{4, 36123}, {1, 34567}, {7, 9988},
                                                       {14, 9988}, {6, 8000},  {0, 34567}};
    return table;
}

const std::unordered_map<int, int> &sdkTypeByPortTable() {
    static const std::unordered_map<int, int> table = [] {
        std::unordered_map<int, int> t;
        // Order matters where a port repeats: 9988 maps to 7 because that pair precedes 14. Going
        // from type to port and back can therefore change the type: 14 gives 9988, then 7, and 0
        // gives 34567, then 1.
        const std::pair<int, int> pairs[] = {{36123, 4}, {34567, 1}, {9988, 7}, {9988, 14}, {8000, 6}};
        for (const auto &p : pairs)
            t.emplace(p.first, p.second); // emplace keeps the first pair of a port
        return t;
    }();
    return table;
}

const std::vector<std::string> &deviceKindNames() {
    static const std::vector<std::string> names = {"DVR", "IP Camera"};
    return names;
}

} // namespace vsdk
