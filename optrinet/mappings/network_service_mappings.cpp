/*
 * Maps the network service records to and from JSON. Each body takes a JSON value, a record and a
 * direction, and the same list of key and member pairs serves for reading and for writing. Server
 * details are handed to one shared routine on a nested object, address lists to a local template,
 * and the tables of equal entries to mapping::exchangeEach. Only the given value and record are
 * touched, so the calls share no state.
 */
#include "mappings/network_service_records.h"

namespace {
// N is taken from the array type, so both filter lists run over all their 64 slots. Elements have
// no key and are found by index; a slot holding 0 is written as "0x00000000" and not left out, so
// positions stay fixed.
template <size_t N>
void exchangeHexList(const CJsonExchanger &x, Json::Value &v, const char *key, uint32_t (&list)[N]) {
    Json::Value &array = x.at(v, key);
    for (size_t i = 0; i < N; ++i)
        x.exchangeHex(array, int(i), &list[i]);
}
} // namespace

template <>
void TExchangeAL<NetIPFilterConfig>::exchange(Json::Value &v, NetIPFilterConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    exchangeHexList(x, v, "Banned", r->Banned);
    exchangeHexList(x, v, "Trusted", r->Trusted);
}

// Same shape as several services below: the flag lies directly in v, the server one level down
// under "Server".
template <>
void TExchangeAL<SDK_NetMultiCastConfig>::exchange(Json::Value &v, SDK_NetMultiCastConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
}

template <>
void TExchangeAL<SDK_NetPPPoEConfig>::exchange(Json::Value &v, SDK_NetPPPoEConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
    // HostIP belongs to the record itself and is read from v, beside "Server" and not inside it.
    x.exchangeHex(v, "HostIP", &r->HostIP);
}

template <>
void TExchangeAL<SDK_NetDDNSConfig>::exchange(Json::Value &v, SDK_NetDDNSConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeBool(v, "Online", &r->Online);
    x.exchangeCString(v, "DDNSKey", r->DDNSKey);
    x.exchangeCString(v, "HostName", r->HostName);
    // Kept as a reference because two calls work on this same object and on the same r->Server.
    // The second call comes later, so it has the last word on any member both of them carry.
    Json::Value &server = x.at(v, "Server");
    x.exchangeCString(server, "Name", r->Server.Name); // carried once more by the server itself
    x.exchangeRemoteServer(server, &r->Server);
}

// v is passed on without a key, so the array of entries is the value itself. The size of
// r->entries, five here, sets the number of slots.
template <>
void TExchangeAL<SDK_NetDDNSConfigALL>::exchange(Json::Value &v, SDK_NetDDNSConfigALL *r, int direction) {
    mapping::exchangeEach(v, r->entries, direction);
}

template <>
void TExchangeAL<SDK_FtpServerConfig>::exchange(Json::Value &v, SDK_FtpServerConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
    // Directory and MaxFileLen lie beside "Server", not in it, although they too concern the FTP
    // target.
    x.exchangeCString(v, "Directory", r->Directory);
    x.exchangeInt(v, "MaxFileLen", &r->MaxFileLen);
}

// Keys and members carry the same names throughout, with no nesting: all of them lie directly in
// v.
template <>
void TExchangeAL<_SDK_HTTPAPI_CONFIG_S>::exchange(Json::Value &v, _SDK_HTTPAPI_CONFIG_S *r, int direction) {
    const CJsonExchanger x(direction);
    // The switches of this record, such as CaptureEnabled, RegisterEnabled and HeartbeatEnabled,
    // are int32_t and go through exchangeInt, unlike the bool Enable of the other services.
    // Passing them to exchangeBool would not fit the member type.
    x.exchangeInt(v, "CaptureEnabled", &r->CaptureEnabled);
    x.exchangeCString(v, "CaptureAddress", r->CaptureAddress);
    x.exchangeInt(v, "CaptureType", &r->CaptureType);
    x.exchangeInt(v, "FaceInfo", &r->FaceInfo);
    x.exchangeInt(v, "CompareInfo", &r->CompareInfo);
    x.exchangeInt(v, "FacePicture", &r->FacePicture);
    x.exchangeInt(v, "BackgroundPicture", &r->BackgroundPicture);
    x.exchangeInt(v, "PersonPhoto", &r->PersonPhoto);
    x.exchangeInt(v, "IDPhoto", &r->IDPhoto);
    x.exchangeInt(v, "ResendTimes", &r->ResendTimes);
    x.exchangeInt(v, "RegisterEnabled", &r->RegisterEnabled);
    x.exchangeCString(v, "RegisterAddress", r->RegisterAddress);
    x.exchangeInt(v, "HeartbeatEnabled", &r->HeartbeatEnabled);
    x.exchangeCString(v, "HeartbeatAddress", r->HeartbeatAddress);
    x.exchangeInt(v, "HeartbeatInterval", &r->HeartbeatInterval);
    x.exchangeCString(v, "ActivelyAddress", r->ActivelyAddress);
    x.exchangeCString(v, "ReportAddress", r->ReportAddress);
    x.exchangeInt(v, "CentralConnection", &r->CentralConnection);
    x.exchangeCString(v, "CentralAddress", r->CentralAddress);
    x.exchangeInt(v, "SignCheck", &r->SignCheck);
    x.exchangeInt(v, "OperationType", &r->OperationType);
    x.exchangeCString(v, "VerifyAddress", r->VerifyAddress);
    x.exchangeCString(v, "NotifyAddress", r->NotifyAddress);
    x.exchangeCString(v, "HistoryAddress", r->HistoryAddress);
    x.exchangeInt(v, "HTTPVersion", &r->HTTPVersion);
    x.exchangeCString(v, "DeviceId", r->DeviceId);
}

template <> void TExchangeAL<SDK_NetSeniorSet>::exchange(Json::Value &v, SDK_NetSeniorSet *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "MaxAgc", &r->MaxAgc);
    x.exchangeInt(v, "AutoMaxDGainExLevel", &r->AutoMaxDGainExLevel);
    x.exchangeInt(v, "AutoMaxDGainEx", &r->AutoMaxDGainEx);
    x.exchangeInt(v, "AutoMaxAGainEx", &r->AutoMaxAGainEx);
    x.exchangeInt(v, "AutoExposureEx", &r->AutoExposureEx);
    x.exchangeInt(v, "ExpTimeMax", &r->ExpTimeMax);
    x.exchangeInt(v, "AutoAwb", &r->AutoAwb);
    x.exchangeInt(v, "AwbRed", &r->AwbRed);
    x.exchangeInt(v, "AwbGreen", &r->AwbGreen);
    // The odd capitals are part of the key. JSON member names are case sensitive, so "AwbBlue"
    // would address a different member.
    x.exchangeInt(v, "AwBblue", &r->AwBblue);
    x.exchangeInt(v, "AntiFog", &r->AntiFog);
    x.exchangeInt(v, "AntiFalseColor", &r->AntiFalseColor);
    x.exchangeInt(v, "AntiDIS", &r->AntiDIS);
    x.exchangeInt(v, "Rotate", &r->Rotate);
}

template <> void TExchangeAL<NetEnableConfig>::exchange(Json::Value &v, NetEnableConfig *r, int direction) {
    // A single member needs no named exchanger; the temporary lives until the end of this
    // statement, which is long enough for the call.
    CJsonExchanger(direction).exchangeBool(v, "Enable", &r->Enable);
}

template <> void TExchangeAL<SDK_NetNTPConfig>::exchange(Json::Value &v, SDK_NetNTPConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
    x.exchangeInt(v, "UpdatePeriod", &r->UpdatePeriod);
    x.exchangeInt(v, "TimeZone", &r->TimeZone);
    x.exchangeInt(v, "TimeZoneConversionMode", &r->TimeZoneConversionMode);
    // The spelling of the key has to stay as it is: a corrected one would name another JSON
    // member.
    x.exchangeInt(v, "RtcEnble", &r->RtcEnble);
}

// Mixes three layouts: plain members in v, a server object under "MailServer" in place of the
// usual "Server", and two arrays of fixed length.
template <>
void TExchangeAL<SDK_NetEmailConfig>::exchange(Json::Value &v, SDK_NetEmailConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeRemoteServer(x.at(v, "MailServer"), &r->MailServer);
    x.exchangeBool(v, "UseSSL", &r->UseSSL);
    x.exchangeCString(v, "SendAddr", r->SendAddr);
    // The receivers are bare texts in the array, without an object around each one. All five slots
    // are visited, with index 4 as the last, so the bound has to match Recievers[5].
    Json::Value &receivers = x.at(v, "Recievers");
    for (int i = 0; i < 5; ++i)
        x.exchangeCString(receivers, i, r->Recievers[i]);
    x.exchangeCString(v, "Title", r->Title);
    // A time section is a record with its own exchange, so each of the two elements is handed over
    // whole, with the direction passed along.
    Json::Value &schedule = x.at(v, "Schedule");
    for (int i = 0; i < 2; ++i)
        TExchangeAL<TimeSection>::exchange(x.at(schedule, i), &r->Schedule[i], direction);
}

template <> void TExchangeAL<NetDHCPConfig>::exchange(Json::Value &v, NetDHCPConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "Interface", r->Interface);
}
// Takes the four interface entries from a bare array, in the same way as the dynamic DNS table.
template <> void TExchangeAL<NetDHCPConfigAll>::exchange(Json::Value &v, NetDHCPConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->entries, direction);
}

// Alarm and Log are switches in v itself, separate from Enable, so each of the three is carried on
// its own.
template <>
void TExchangeAL<NetAlarmServerConfig>::exchange(Json::Value &v, NetAlarmServerConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "Protocol", r->Protocol);
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
    x.exchangeBool(v, "Alarm", &r->Alarm);
    x.exchangeBool(v, "Log", &r->Log);
}
template <>
void TExchangeAL<NetAlarmServerConfigAll>::exchange(Json::Value &v, NetAlarmServerConfigAll *r,
                                                    int direction) {
    mapping::exchangeEach(v, r->entries, direction);
}

// Both addresses use the hex text form. There is no Enable key in this record.
template <> void TExchangeAL<NetDNSConfig>::exchange(Json::Value &v, NetDNSConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "Address", &r->Address);
    x.exchangeHex(v, "SpareAddress", &r->SpareAddress);
}

template <> void TExchangeAL<NetARSPConfig>::exchange(Json::Value &v, NetARSPConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ARSPKey", r->ARSPKey);
    x.exchangeInt(v, "Interval", &r->Interval);
    x.exchangeCString(v, "URL", r->URL);
    // The record has two port settings: one may come with the nested server, while HttpPort below
    // is read from v.
    x.exchangeRemoteServer(x.at(v, "Server"), &r->Server);
    x.exchangeInt(v, "HttpPort", &r->HttpPort);
}
template <> void TExchangeAL<NetARSPConfigAll>::exchange(Json::Value &v, NetARSPConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->entries, direction);
}
