/*
 * Exchanges the mobile, wireless, server access, messaging, VPN and point-of-sale records with
 * JSON, one specialisation per record. A CJsonExchanger built for the direction makes each
 * statement work both ways, and the call chosen for a field fixes its JSON form: integer, boolean,
 * hex text, enum name or string. Remote servers and text arrays are nested values with helpers of
 * their own. The device list and the all-channel record have no keys at their top level and pass
 * the whole value to the shared array functions.
 */
#include "mappings/mobile_access_records.h"

namespace {
// Both dimensions are deduced from the array, so each caller gets its own number of texts and text
// length without passing a size that could disagree with the record.
template <size_t N, size_t M>
void exchangeTexts(const CJsonExchanger &x, Json::Value &v, const char *key, char (&texts)[N][M]) {
    Json::Value &list = x.at(v, key);
    // The elements are addressed by position, with the index converted to int to serve as the key.
    // All N texts are exchanged, with no count to shorten the list.
    for (size_t i = 0; i < N; ++i)
        x.exchangeCString(list, int(i), texts[i]);
}
} // namespace

template <> void TExchangeAL<Net3GConfig>::exchange(Json::Value &v, Net3GConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // Carried as a name looked up in NetTypeNames, so the table and the enum values have to be
    // changed together.
    x.exchangeEnum(v, "NetType", &r->NetType, NetTypeNames);
    // exchangeString takes the address of the field, whereas exchangeCString takes a character
    // array itself; a field that changes its type needs the other call.
    x.exchangeString(v, "APN", &r->APN);
    x.exchangeString(v, "DialNum", &r->DialNum);
    x.exchangeString(v, "UserName", &r->UserName);
    x.exchangeString(v, "Password", &r->Password);
    x.exchangeHex(v, "DialIP", &r->DialIP);
}

template <> void TExchangeAL<NetWifiConfig>::exchange(Json::Value &v, NetWifiConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeString(v, "SSID", &r->SSID);
    x.exchangeInt(v, "Channel", &r->Channel);
    // Free text in this record, though Net3GConfig uses an enum name and NetOrderConfig an integer
    // under the same key.
    x.exchangeString(v, "NetType", &r->NetType);
    x.exchangeString(v, "EncrypType", &r->EncrypType);
    x.exchangeString(v, "Auth", &r->Auth);
    x.exchangeInt(v, "KeyType", &r->KeyType);
    x.exchangeString(v, "Keys", &r->Keys);
    // The addresses go through exchangeHex, not through the lower-case text form used by
    // NetWIFIConnectConfig.
    x.exchangeHex(v, "HostIP", &r->HostIP);
    x.exchangeHex(v, "Submask", &r->Submask);
    x.exchangeHex(v, "GateWay", &r->GateWay);
}

template <>
void TExchangeAL<NetCommonConfigList>::exchange(Json::Value &v, NetCommonConfigList *r, int direction) {
    // The value itself is the array. A read replaces the list instead of merging: two elements
    // read into a list of five leave two entries, and a value that is not an array leaves none.
    mapping::exchangeList(v, &r->devices, direction);
}

template <> void TExchangeAL<NetMobileConfig>::exchange(Json::Value &v, NetMobileConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // The server is a nested object whose members are left to exchangeRemoteServer, so this record
    // and NetRTSPConfig share one form for it.
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
}

template <> void TExchangeAL<NetUPnPConfig>::exchange(Json::Value &v, NetUPnPConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeBool(v, "State", &r->State);
    x.exchangeInt(v, "HTTPPort", &r->HTTPPort);
    x.exchangeInt(v, "MediaPort", &r->MediaPort);
    x.exchangeInt(v, "MobilePort", &r->MobilePort);
}

template <> void TExchangeAL<NetRTSPConfig>::exchange(Json::Value &v, NetRTSPConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "IsServer", &r->IsServer);
    x.exchangeBool(v, "IsClient", &r->IsClient);
    // Both ends are exchanged whatever IsServer and IsClient say; the flags do not select which
    // one is carried.
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
    x.exchangeRemoteServer(x.at(v, "Client"), &r->Client);
}

template <> void TExchangeAL<NetDASConfig>::exchange(Json::Value &v, NetDASConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // The address is a text and the port a separate integer, so neither has to be parsed out of
    // the other.
    x.exchangeCString(v, "ServerAddr", r->ServerAddr);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "Password", r->Password);
    x.exchangeCString(v, "DeviceID", r->DeviceID);
}

template <> void TExchangeAL<NetShortMsgCfg>::exchange(Json::Value &v, NetShortMsgCfg *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // The numbers form an array of strings under one key, and SendTimes is a single value for the
    // record, not one per number.
    exchangeTexts(x, v, "PhoneNum", r->PhoneNum);
    x.exchangeInt(v, "SendTimes", &r->SendTimes);
}

template <>
void TExchangeAL<NetMultimediaMsgCfg>::exchange(Json::Value &v, NetMultimediaMsgCfg *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // The same helper as for NetShortMsgCfg, but with dimensions taken from this record's own
    // array.
    exchangeTexts(x, v, "PhoneNum", r->PhoneNum);
    x.exchangeCString(v, "GateWayDomain", r->GateWayDomain);
    x.exchangeInt(v, "GateWayPort", &r->GateWayPort);
    x.exchangeCString(v, "MmscDomain", r->MmscDomain);
    x.exchangeInt(v, "MmscPort", &r->MmscPort);
}

template <> void TExchangeAL<NetOrderConfig>::exchange(Json::Value &v, NetOrderConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "NetCount", &r->NetCount);
    Json::Value &order = x.at(v, "NetOrder");
    // The loop carries three entries whatever NetCount holds: with a NetCount of 1, entries 1 and
    // 2 are still exchanged. The count is only a value for the user of the record.
    for (int i = 0; i < 3; ++i) {
        Json::Value &item = x.at(order, i);
        x.exchangeInt(item, "NetType", &r->NetOrder[i].NetType);
        // "NetOrder" names the array at the outer level and an integer inside each of its items,
        // so the reference passed here decides which is meant.
        x.exchangeInt(item, "NetOrder", &r->NetOrder[i].NetOrder);
    }
}

template <>
void TExchangeAL<NetLocalSdkPlatformConfig>::exchange(Json::Value &v, NetLocalSdkPlatformConfig *r,
                                                      int direction) {
    const CJsonExchanger x(direction);
    // An integer here, while the other records in these mappings with an "Enable" key carry it as
    // a boolean.
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "ISP", &r->ISP);
    x.exchangeCString(v, "ServerName", r->ServerName);
    x.exchangeCString(v, "ID", r->ID);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "Password", r->Password);
    x.exchangeHex(v, "Address", &r->Address);
    // Lower-case in this record and in NetVPNConfig but "Port" elsewhere; the keys are
    // case-sensitive and must stay as they are.
    x.exchangeInt(v, "port", &r->port);
}

template <> void TExchangeAL<NetGodEyeConfig>::exchange(Json::Value &v, NetGodEyeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "MainServerName", r->MainServerName);
    // The main and the Ex server are flat pairs of name and port, not nested objects as in
    // NetRTSPConfig.
    x.exchangeInt(v, "MainPort", &r->MainPort);
    x.exchangeCString(v, "ExServerName", r->ExServerName);
    x.exchangeInt(v, "ExPort", &r->ExPort);
}

template <>
void TExchangeAL<NetDigManagerShowConfig>::exchange(Json::Value &v, NetDigManagerShowConfig *r,
                                                    int direction) {
    // The whole record is one enum, stored by its name from DigManagerShowNames and not by its
    // number.
    CJsonExchanger(direction).exchangeEnum(v, "DigManagerShow", &r->DigManagerShow, DigManagerShowNames);
}

template <> void TExchangeAL<NetNatConfig>::exchange(Json::Value &v, NetNatConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "NatEnable", &r->NatEnable);
    x.exchangeInt(v, "QDeyeMTU", &r->QDeyeMTU);
    x.exchangeCString(v, "Addr", r->Addr);
    x.exchangeInt(v, "Port", &r->Port);
    // The DNS servers are hex words, whereas Addr above is carried as text.
    x.exchangeHex(v, "DnsServer1", &r->DnsServer1);
    x.exchangeHex(v, "DnsServer2", &r->DnsServer2);
}

template <> void TExchangeAL<NetVPNConfig>::exchange(Json::Value &v, NetVPNConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // ServiceIp and addr are separate hex fields under separate keys, and ServerName is a text
    // beside them; none is derived from another.
    x.exchangeHex(v, "ServiceIp", &r->ServiceIp);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "Password", r->Password);
    x.exchangeHex(v, "addr", &r->addr);
    x.exchangeCString(v, "ServerName", r->ServerName);
    x.exchangeInt(v, "port", &r->port);
}

template <> void TExchangeAL<NetPosConfig>::exchange(Json::Value &v, NetPosConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // Each enum has its own name table, and a value added to one of them needs its name in the
    // matching table to be carried.
    x.exchangeEnum(v, "Devtype", &r->Devtype, PosDevTypeNames);
    x.exchangeEnum(v, "Protocol", &r->Protocol, TcpUdpNames);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeBool(v, "SnapEnable", &r->SnapEnable);
    x.exchangeInt(v, "StartLine", &r->StartLine);
    x.exchangeEnum(v, "WordEncodeType", &r->WordEncodeType, PosWordEncodeNames);
    x.exchangeBool(v, "KeyWordEnable", &r->KeyWordEnable);
    // The spelling of the key is part of the format; correcting it on this side alone would miss
    // the member.
    exchangeTexts(x, v, "SearchWrod", r->SearchWrod);
    x.exchangeInt(v, "HideTime", &r->HideTime);
}

template <> void TExchangeAL<NetPosConfigAll>::exchange(Json::Value &v, NetPosConfigAll *r, int direction) {
    // exchangeEach does not skip nulls as exchangeAll would: a null channel is still passed to the
    // NetPosConfig mapping when read, so its record is not simply left alone.
    mapping::exchangeEach(v, r->channels, direction);
}
template <>
void TExchangeAL<NetPosConfigAll>::exchangeCount(Json::Value &v, NetPosConfigAll *r, int direction,
                                                 int count) {
    // Carries the first count channels, with 40 cut to 32 and a negative count carrying none. The
    // final false treats nulls as the full form above does, so both forms read a given channel
    // alike.
    mapping::exchangeElements(v, r->channels, direction, count, mapping::kChannels, false);
}
