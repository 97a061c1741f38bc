/*
 * Ties each platform record to its JSON form, member by member. Every exchange body serves both
 * directions: it builds a CJsonExchanger from the direction it was given and then names each JSON
 * key next to the struct member it belongs to. Nested objects are reached with x.at, and repeated
 * texts and byte tables go through two local templates that take their dimensions from the array
 * type. The KaiNeng record is put together from three part records, each with its own exchange. No
 * state is kept between calls.
 */
#include "mappings/net_platform_records.h"

template <>
void TExchangeAL<NetPlatMegaConfig>::exchange(Json::Value &v, NetPlatMegaConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeBool(v, "NetMEnable", &r->NetMEnable);
    // The address travels as hex text with eight digits, so a value of 1 reads "0x00000001", while
    // the port on the next line goes through exchangeInt as a number.
    x.exchangeHex(v, "ServerIP", &r->ServerIP);
    x.exchangeInt(v, "ServerPort", &r->ServerPort);
    x.exchangeCString(v, "DeviceId", r->DeviceId);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "Passwd", r->Passwd);
    x.exchangeInt(v, "MaxCon", &r->MaxCon);
    x.exchangeInt(v, "VideoPort", &r->VideoPort);
    x.exchangeInt(v, "AudioPort", &r->AudioPort);
    x.exchangeInt(v, "MsgPort", &r->MsgPort);
    x.exchangeInt(v, "UpdatePort", &r->UpdatePort);
}

template <>
void TExchangeAL<NetPlatXinWangConfig>::exchange(Json::Value &v, NetPlatXinWangConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeBool(v, "SyncTime", &r->SyncTime);
    x.exchangeBool(v, "SubStream", &r->SubStream);
    x.exchangeHex(v, "ServerIP", &r->ServerIP);
    x.exchangeInt(v, "ServerPort", &r->ServerPort);
    x.exchangeInt(v, "DownLoadPort", &r->DownLoadPort);
    x.exchangeCString(v, "Passwd", r->Passwd);
    x.exchangeCString(v, "SID", r->SID);
}

template <>
void TExchangeAL<NetPlatShiSouConfig>::exchange(Json::Value &v, NetPlatShiSouConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "SID", r->SID);
    // The server sits in an object of its own under "Server", so its keys stay apart from Enable
    // and SID, which lie directly in v.
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
}

template <>
void TExchangeAL<NetPlatVVEyeConfig>::exchange(Json::Value &v, NetPlatVVEyeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeBool(v, "CorpEnable", &r->CorpEnable);
    x.exchangeCString(v, "DeviceName", r->DeviceName);
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
}

namespace {
// An array of objects, element i {key: text i}.
template <size_t N, size_t M>
void exchangeTextObjects(const CJsonExchanger &x, Json::Value &v, const char *key, char (&texts)[N][M]) {
    // The same key names the outer array and the single member of each element, as in
    // {"PolicePhone": [{"PolicePhone": "text 0"}, ...]}.
    Json::Value &list = x.at(v, key);
    for (size_t i = 0; i < N; ++i)
        x.exchangeCString(x.at(list, int(i)), key, texts[i]);
}
// An array of arrays of signed byte numbers.
template <size_t N, size_t M>
void exchangeByteRows(const CJsonExchanger &x, Json::Value &v, const char *key, uint8_t (&rows)[N][M]) {
    // Unlike exchangeTextObjects, the rows have no inner key: rows[1][2] is found at list element
    // 1, position 2.
    Json::Value &list = x.at(v, key);
    // N and M come from the array type, so RemConAddr runs 4 rows of 4 and ProbeAddr 10 rows of 4
    // without a count being passed. Unused rows are visited too.
    for (size_t i = 0; i < N; ++i) {
        Json::Value &row = x.at(list, int(i));
        for (size_t j = 0; j < M; ++j)
            x.exchangeChar(row, int(j), &rows[i][j]);
    }
}
} // namespace

template <> void TExchangeAL<KaiNengUserInfo>::exchange(Json::Value &v, KaiNengUserInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "UserAddr", r->UserAddr);
    x.exchangeCString(v, "UserAttr", r->UserAttr);
    x.exchangeCString(v, "BelongUnit", r->BelongUnit);
    x.exchangeCString(v, "BelongUnitPhone", r->BelongUnitPhone);
    x.exchangeCString(v, "PoliceUnit", r->PoliceUnit);
    x.exchangeCString(v, "PoliceUnitAddr", r->PoliceUnitAddr);
    x.exchangeCString(v, "PoliceUnitPhone", r->PoliceUnitPhone);
    // The slot count follows the member's declaration: 4 texts here and 2 for PolOrCenPhone, each
    // 16 bytes wide.
    exchangeTextObjects(x, v, "PolicePhone", r->PolicePhone);
    exchangeTextObjects(x, v, "PolOrCenPhone", r->PolOrCenPhone);
    x.exchangeCString(v, "FTP", r->FTP);
    x.exchangeCString(v, "EMail", r->EMail);
    x.exchangeHex(v, "PoliceIP", &r->PoliceIP);
    x.exchangeInt(v, "HttpPort", &r->HttpPort);
}

// The order here differs from the struct's, where ProbeNum1 comes first and LinDevAddr before
// ProbeAddr. That is harmless, since each call pairs a key with its member and nothing depends on
// position.
template <> void TExchangeAL<KaiNengDevInfo>::exchange(Json::Value &v, KaiNengDevInfo *r, int direction) {
    const CJsonExchanger x(direction);
    exchangeByteRows(x, v, "RemConAddr", r->RemConAddr);
    exchangeByteRows(x, v, "ProbeAddr", r->ProbeAddr);
    exchangeByteRows(x, v, "LinDevAddr", r->LinDevAddr);
    x.exchangeInt(v, "AlarmTime", &r->AlarmTime);
    x.exchangeChar(v, "GuardType", &r->GuardType);
    x.exchangeInt(v, "GuardArea", &r->GuardArea);
    x.exchangeChar(v, "ProbeNum1", &r->ProbeNum1);
    x.exchangeChar(v, "ProbeNum2", &r->ProbeNum2);
    x.exchangeChar(v, "ProbeType", &r->ProbeType);
    exchangeTextObjects(x, v, "GuardTime", r->GuardTime);
}

// v is itself the array of ten; there is no key above it. Link[2][5] is found at v[2], "Link",
// element 5, "LinkType".
template <> void TExchangeAL<KaiNengLinkInfo>::exchange(Json::Value &v, KaiNengLinkInfo *r, int direction) {
    const CJsonExchanger x(direction);
    // The bounds 10 and 7 are written out and have to match Link[10][7] in the record. Raising
    // them alone would run past the array.
    for (int i = 0; i < 10; ++i) {
        Json::Value &links = x.at(x.at(v, i), "Link");
        for (int j = 0; j < 7; ++j)
            x.exchangeChar(x.at(links, j), "LinkType", &r->Link[i][j]);
    }
}

// Each part gets its own sub-object and the plain direction value, because every part exchange
// builds its own exchanger. The x here is needed only to reach the three sub-objects.
template <>
void TExchangeAL<NetPlatKaiNengConfig>::exchange(Json::Value &v, NetPlatKaiNengConfig *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<KaiNengUserInfo>::exchange(x.at(v, "UserInfo"), &r->UserInfo, direction);
    TExchangeAL<KaiNengDevInfo>::exchange(x.at(v, "DevInfo"), &r->DevInfo, direction);
    TExchangeAL<KaiNengLinkInfo>::exchange(x.at(v, "LinkInfo"), &r->LinkInfo, direction);
}

template <>
void TExchangeAL<NetPlatServerUrlConfig>::exchange(Json::Value &v, NetPlatServerUrlConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ServerUrl", r->ServerUrl);
    x.exchangeCString(v, "DevID", r->DevID);
    x.exchangeCString(v, "Password", r->Password);
    x.exchangeCString(v, "DevModel", r->DevModel);
    x.exchangeCString(v, "SerialNo", r->SerialNo);
}
