#pragma once
// The device's own LAN search (control kind 13): the "OPLocalSearch" request body and
// the list of 828-byte device records its reply carries, and the block the caller
// gets: a 32-bit count and room for 100 records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/exchange_al.h"
#include "exchange/server_records.h"

// Body of the "OPLocalSearch" request. Written only.
struct LocalSearchInfo {
    int32_t SearchProtocol; // DigitalProtocolNames
};
static_assert(sizeof(LocalSearchInfo) == 4, "LocalSearchInfo");

// The reply's array, element i being entry i.
struct NetSearchDeviceList {
    std::vector<SDK_CONFIG_NET_COMMON_V2> devices;
};

template <>
void TExchangeAL<LocalSearchInfo>::exchange(Json::Value &value, LocalSearchInfo *record, int direction);
template <>
void TExchangeAL<NetSearchDeviceList>::exchange(Json::Value &value, NetSearchDeviceList *record,
                                                int direction);

constexpr int32_t kLocalSearchMaxDevices = 100;
constexpr size_t kLocalSearchBlockSize =
    4 + kLocalSearchMaxDevices * sizeof(SDK_CONFIG_NET_COMMON_V2); // 82804
static_assert(kLocalSearchBlockSize == 82804, "the local search block");

// The reply body (up to its first zero byte or length) as the caller's block: the count
// of records copied (at most 100), then the records; block is resized to 82804 bytes.
// Returns the reply's "Ret", 100 when it has none.
int32_t ReadLocalSearchReply(const char *body, int32_t length, std::vector<char> *block);
