#include "exchange/exchange_al.h"

template <>
void TExchangeAL<RequestHeader>::exchange(Json::Value &value, RequestHeader *record, int direction) {
    const CJsonExchanger exchanger(direction);
    exchanger.exchangeHex(value, "SessionID", &record->SessionID);
    exchanger.exchangeString(value, "Name", &record->Name);
}

template <>
void TExchangeAL<DefaultResponse>::exchange(Json::Value &value, DefaultResponse *record, int direction) {
    const CJsonExchanger exchanger(direction);
    exchanger.exchangeHex(value, "SessionID", &record->SessionID);
    exchanger.exchangeString(value, "Name", &record->Name);
    exchanger.exchangeInt(value, "Ret", &record->Ret);
}

template <> void TExchangeAL<std::string>::exchange(Json::Value &value, std::string *record, int direction) {
    if (direction == 0)
        value = Json::Value(*record);
    else if (direction == 1)
        *record = value.asString();
}

template <>
void TExchangeAL<SDK_SYSTEM_TIME>::exchange(Json::Value &value, SDK_SYSTEM_TIME *record, int direction) {
    CJsonExchanger(direction).exchangeTime(value, record);
}
