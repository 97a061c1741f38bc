#pragma once
// The alarm report a device sends to the alarm-centre server (message 1508): the
// whole document is the record. Read only.
#include <cstdint>
#include <string>

#include "exchange/exchange_al.h"
#include "exchange/json_exchanger.h"

struct AlarmCenterMsg {
    uint32_t Address;
    int32_t Channel;
    int32_t Type;   // AlarmCenterTypeNames
    int32_t Status; // AlarmCenterStatusNames
    SDK_SYSTEM_TIME StartTime;
    std::string Event;
    std::string SerialID;
    std::string Descrip;
};

template <> void TExchangeAL<AlarmCenterMsg>::exchange(Json::Value &value, AlarmCenterMsg *record, int direction);
