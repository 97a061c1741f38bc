/*
 * Writes the search request from a LocalSearchInfo and turns the device's JSON reply into the
 * fixed block a caller receives. Both the list exchange and ReadLocalSearchReply hand each element
 * to the SDK_CONFIG_NET_COMMON_V2 exchange. ReadLocalSearchReply runs its own loop over
 * "OPLocalSearch", because the list exchange converts the whole array and has no limit.
 */
#include "exchange/local_search.h"

#include <algorithm>
#include <cstring>

#include "exchange/name_tables.h"

template <> void TExchangeAL<LocalSearchInfo>::exchange(Json::Value &v, LocalSearchInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "SearchProtocol", &r->SearchProtocol, DigitalProtocolNames);
}

template <>
void TExchangeAL<NetSearchDeviceList>::exchange(Json::Value &v, NetSearchDeviceList *r, int direction) {
    // Direction 1 replaces the list from the JSON and leaves it empty when the value is no array;
    // otherwise elements 0 to n-1 are written into v, and an empty list leaves v untouched.
    if (direction == 1) {
        r->devices.clear();
        const Json::Value &read = v; // looks without adding members
        if (read.type() != Json::arrayValue)
            return;
        const unsigned n = read.size();
        r->devices.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            SDK_CONFIG_NET_COMMON_V2 device;
            // An exchange leaves members the JSON lacks as they were, so each record starts
            // zeroed.
            std::memset(&device, 0, sizeof device);
            TExchangeAL<SDK_CONFIG_NET_COMMON_V2>::exchange(v[i], &device, 1);
            r->devices.push_back(device);
        }
        return;
    }
    for (size_t i = 0; i < r->devices.size(); ++i)
        TExchangeAL<SDK_CONFIG_NET_COMMON_V2>::exchange(v[unsigned(i)], &r->devices[i], 0);
}

int32_t ReadLocalSearchReply(const char *body, int32_t length, std::vector<char> *block) {
    block->resize(kLocalSearchBlockSize);
    std::memset(block->data(), 0, kLocalSearchBlockSize);
    const std::string text =
        body && length > 0 ? std::string(body, strnlen(body, size_t(length))) : std::string();
    Json::Value root;
    Json::Reader().parse(text, root, true); // a broken text still yields what was read before the break
    const Json::Value &read = root;
    int32_t ret = 100;
    if (read.type() == Json::objectValue && !read["Ret"].isNull())
        ret = read["Ret"].asInt();
    // Only the first 100 elements reach the caller: the rest is not read at all, so a
    // long array of empty objects cannot grow into 828 bytes each.
    int32_t count = 0;
    if (read.type() == Json::objectValue) {
        Json::Value &devices = root["OPLocalSearch"];
        const Json::Value &list = devices;
        if (list.type() == Json::arrayValue)
            count = int32_t(std::min<unsigned>(list.size(), unsigned(kLocalSearchMaxDevices)));
        for (int32_t i = 0; i < count; ++i) {
            SDK_CONFIG_NET_COMMON_V2 device;
            std::memset(&device, 0, sizeof device);
            TExchangeAL<SDK_CONFIG_NET_COMMON_V2>::exchange(devices[unsigned(i)], &device, 1);
            // Record i starts at byte 4 + 828 * i, so record 2 begins at 1660; slots past the
            // count keep the zeros set at the top.
            std::memcpy(block->data() + 4 + size_t(i) * sizeof device, &device, sizeof device);
        }
    }
    std::memcpy(block->data(), &count, sizeof count);
    return ret;
}
