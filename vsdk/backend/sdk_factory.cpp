/*
 * Maps SDK types to backend makers and answers small lookups on ports, device kinds and time
 * zones. Makers are stored under an exclusive lock and looked up under a shared one, in a table
 * built on first use, so registration from static initialisers works too. The time functions build
 * on each other: fillSystemTimeInfo calls currentTimeZoneCode, which turns the offset it measures
 * into a code.
 */
#include "vsdk/backend/sdk_factory.h"

#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/util/vsdk_defaults.h"

namespace vsdk {
namespace {

struct BackendTable {
    std::shared_mutex lock; // guards makers
    std::unordered_map<int, SdkBackendMaker> makers;
};

BackendTable &backendTable() {
    static BackendTable table;
    return table;
}

} // namespace

void registerSdkBackend(int sdkType, SdkBackendMaker maker) {
    BackendTable &t = backendTable();
    std::unique_lock<std::shared_mutex> lock(t.lock);
    t.makers[sdkType] = std::move(maker);
}

void unregisterSdkBackend(int sdkType) {
    BackendTable &t = backendTable();
    std::unique_lock<std::shared_mutex> lock(t.lock);
    t.makers.erase(sdkType);
}

int timeZoneCodeForOffset(int offsetMinutes) {
    static const int offsets[] = {-720, -660, -600, -540, -480, -420, -360, -300, -270, -240, -210, -180,
                                  -120, -60,  0,    60,   120,  180,  210,  240,  270,  300,  330,  345,
                                  360,  390,  420,  480,  540,  570,  600,  660,  720,  780};
    // The code is the position in the table: 330 minutes stands at index 22 and gives 22. Index 14
    // holds offset 0, so an unlisted offset gets the code of UTC.
    for (int code = 0; code < static_cast<int>(sizeof offsets / sizeof offsets[0]); ++code)
        if (offsets[code] == offsetMinutes)
            return code;
    return 14;
}

} // namespace vsdk

std::unique_ptr<BaseSdkInterface> createSdkInterface(int sdkType) {
    vsdk::SdkBackendMaker maker;
    {
        vsdk::BackendTable &t = vsdk::backendTable();
        std::shared_lock<std::shared_mutex> lock(t.lock);
        const auto it = t.makers.find(sdkType);
        if (it == t.makers.end())
            return nullptr;
        // Copied so that the maker runs after the lock is released: a slow maker holds up no
        // registration, and one that registers a backend itself does not deadlock.
        maker = it->second;
    }
    return maker ? maker(sdkType) : nullptr;
}

int defaultPortBySdkType(int sdkType) {
    const auto &table = vsdk::defaultPortTable();
    auto it = table.find(sdkType);
    if (it != table.end())
        return it->second;
    it = table.find(0);
    return it != table.end() ? it->second : 0;
}

int sdkTypeByPort(uint16_t port) {
    const auto &table = vsdk::sdkTypeByPortTable();
    const auto it = table.find(port);
    return it == table.end() ? 0 : it->second;
}

std::string deviceKindName(int kind) {
    const auto &names = vsdk::deviceKindNames();
    return (kind == 1 || kind == 2) ? names[static_cast<size_t>(kind - 1)] : std::string();
}

int currentTimeZoneCode() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // -1 lets mktime work out whether summer time applies.
    utc.tm_isdst = -1;
    // mktime reads the UTC fields as local time. At UTC+2, 12:00 UTC is read as 12:00 local, which
    // is 10:00 UTC; the 7200 seconds between them give 120 minutes, code 16.
    const std::time_t asLocal = std::mktime(&utc);
    const int offset = static_cast<int>((now - asLocal) / 60);
    return vsdk::timeZoneCodeForOffset(offset);
}

void fillSystemTimeInfo(VSDK_SystemTimeInfo *info) {
    if (!info)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info->dateTime = VSDK_DateTime();
    // tm counts years from 1900 and months from 0.
    info->dateTime.year = static_cast<uint16_t>(local.tm_year + 1900);
    info->dateTime.month = static_cast<uint8_t>(local.tm_mon + 1);
    info->dateTime.day = static_cast<uint8_t>(local.tm_mday);
    info->dateTime.hour = static_cast<uint8_t>(local.tm_hour);
    info->dateTime.minute = static_cast<uint8_t>(local.tm_min);
    info->dateTime.second = static_cast<uint8_t>(local.tm_sec);
    info->timeZone = currentTimeZoneCode();
}
