// The records of the listening servers.
#include "exchange/server_records.h"

#include "exchange/name_tables.h"

template <> void TExchangeAL<AlarmCenterMsg>::exchange(Json::Value &v, AlarmCenterMsg *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "Address", &r->Address);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeEnum(v, "Type", &r->Type, AlarmCenterTypeNames);
    x.exchangeEnum(v, "Status", &r->Status, AlarmCenterStatusNames);
    x.exchangeTime(x.at(v, "StartTime"), &r->StartTime);
    x.exchangeString(v, "Event", &r->Event);
    x.exchangeString(v, "SerialID", &r->SerialID);
    x.exchangeString(v, "Descrip", &r->Descrip);
}
