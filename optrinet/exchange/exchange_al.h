#pragma once
// TExchangeAL<T> binds a protocol record to its JSON body: exchange (value, record,
// direction 0 record to JSON, 1 JSON to record) is the record's mapping, a fixed list
// of CJsonExchanger lines. Each record type specialises exchange; the object itself
// holds nothing.
#include "exchange/json_exchanger.h"
#include "exchange/json_value.h"

#include <cstdint>
#include <string>

template <typename T> class TExchangeAL {
public:
    TExchangeAL() = default;
    virtual ~TExchangeAL() = default;

    static void exchange(Json::Value &value, T *record, int direction);
};

// A request body that is only the envelope.
struct RequestHeader {
    uint32_t SessionID;
    std::string Name;
};

// The plain reply to a set or control request.
struct DefaultResponse {
    uint32_t SessionID;
    int32_t Ret;
    std::string Name;
};

template <>
void TExchangeAL<RequestHeader>::exchange(Json::Value &value, RequestHeader *record, int direction);
template <>
void TExchangeAL<DefaultResponse>::exchange(Json::Value &value, DefaultResponse *record, int direction);
// On the value itself: a string; read as asString (empty unless a string or a boolean).
template <> void TExchangeAL<std::string>::exchange(Json::Value &value, std::string *record, int direction);
template <>
void TExchangeAL<SDK_SYSTEM_TIME>::exchange(Json::Value &value, SDK_SYSTEM_TIME *record, int direction);
