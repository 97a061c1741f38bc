/*
 * Maps device, network and account records to and from JSON, one exchange specialisation a record.
 * A method pairs each key with a field and picks the helper by how the field is stored: integer,
 * bool, one-byte flag, name table, hex text, fixed char array or std::string. Composite records
 * hand a child value to the exchange of the nested type, and list records pass their vector to a
 * common list helper. The direction given by the caller is passed down unchanged, so a whole tree
 * is either read or written in one call.
 */
#include "mappings/device_records.h"

// Each text is passed as the array itself and its width is not repeated here; the sizes live only
// in the record.
template <> void TExchangeAL<NetAsidConfig>::exchange(Json::Value &v, NetAsidConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "command", r->command);
    x.exchangeCString(v, "type", r->type);
    x.exchangeCString(v, "asid", r->asid);
    x.exchangeCString(v, "username", r->username);
    x.exchangeCString(v, "passwd", r->passwd);
    x.exchangeCString(v, "acme", r->acme);
}

// Both switches are integers here, whereas ConsumerDeviceOptions and AlarmReportConfig use bool.
// The helper must match the field's type, so changing one means changing the other.
template <> void TExchangeAL<NetNIP2Config>::exchange(Json::Value &v, NetNIP2Config *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "NIP2Enable", &r->NIP2Enable);
}

template <>
void TExchangeAL<NetEnablePortConfig>::exchange(Json::Value &v, NetEnablePortConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Port", &r->Port);
}

template <>
void TExchangeAL<NetWifiModeConfig>::exchange(Json::Value &v, NetWifiModeConfig *r, int direction) {
    // A single field needs no named exchanger; the temporary lives until the end of the call.
    CJsonExchanger(direction).exchangeInt(v, "AutoSwitchAPMode", &r->AutoSwitchAPMode);
}

template <>
void TExchangeAL<ConsumerDeviceOptions>::exchange(Json::Value &v, ConsumerDeviceOptions *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "CheckX1Remote", &r->CheckX1Remote);
    x.exchangeBool(v, "KeyAudioTip", &r->KeyAudioTip);
}

// The text's key is literally "String", and the record gives it 128 bytes, terminator included.
template <> void TExchangeAL<OsdTextEntry>::exchange(Json::Value &v, OsdTextEntry *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Index", &r->Index);
    x.exchangeInt(v, "xPosition", &r->xPosition);
    x.exchangeInt(v, "yPosition", &r->yPosition);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeCString(v, "String", r->String);
}

// Maps a single device; ConsumerAlarmDevList holds a vector of these, so a change to the keys here
// changes the elements of that list.
template <>
void TExchangeAL<ConsumerAlarmDevice>::exchange(Json::Value &v, ConsumerAlarmDevice *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "DevID", r->DevID);
    x.exchangeCString(v, "DevType", r->DevType);
    x.exchangeCString(v, "DevName", r->DevName);
}

template <>
void TExchangeAL<NetDataReportConfig>::exchange(Json::Value &v, NetDataReportConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "bEnable", &r->bEnable);
    x.exchangeInt(v, "SerialType", &r->SerialType);
    x.exchangeInt(v, "ServerType", &r->ServerType);
    x.exchangeCString(v, "ServerAddr", r->ServerAddr);
    x.exchangeInt(v, "ServerPort", &r->ServerPort);
    x.exchangeInt(v, "ReportTime", &r->ReportTime);
}

template <>
void TExchangeAL<NetServerAccountConfig>::exchange(Json::Value &v, NetServerAccountConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "bEnable", &r->bEnable);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "Password", r->Password);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "ServerAddr", r->ServerAddr);
    x.exchangeCString(v, "Describe", r->Describe);
}

// AlarmType is carried as free text and is not checked against a name table, unlike Cmd in
// RemoteDevCommand.
template <>
void TExchangeAL<AlarmReportConfig>::exchange(Json::Value &v, AlarmReportConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "IntervalTime", &r->IntervalTime);
    x.exchangeCString(v, "AlarmType", r->AlarmType);
}

template <> void TExchangeAL<RemoteDevCommand>::exchange(Json::Value &v, RemoteDevCommand *r, int direction) {
    const CJsonExchanger x(direction);
    // The command travels by its name from the table while the record holds a number; the two
    // arguments stay plain texts.
    x.exchangeEnum(v, "Cmd", &r->Cmd, RemoteDevCmdNames);
    x.exchangeCString(v, "Arg1", r->Arg1);
    x.exchangeCString(v, "Arg2", r->Arg2);
}

template <> void TExchangeAL<NetIPv6Config>::exchange(Json::Value &v, NetIPv6Config *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "LocalLinkAddress", r->LocalLinkAddress);
    x.exchangeCString(v, "Address", r->Address);
    x.exchangeCString(v, "Gateway", r->Gateway);
    // The prefix length is a number under its own key and is not part of the address text.
    x.exchangeInt(v, "Prefix", &r->Prefix);
}

// The one-byte switches use the char helper because the fields are int8_t; passing them to the
// integer helper used for the int32_t ServerPort would not suit their width.
template <>
void TExchangeAL<NetOnlineUpgradeConfig>::exchange(Json::Value &v, NetOnlineUpgradeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeChar(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ServerAddr", r->ServerAddr);
    x.exchangeInt(v, "ServerPort", &r->ServerPort);
    x.exchangeEnum(v, "CheckFirmMode", &r->CheckFirmMode, CheckFirmModeNames);
    x.exchangeChar(v, "AutoUpgrade", &r->AutoUpgrade);
    x.exchangeChar(v, "AutoUpgradeImp", &r->AutoUpgradeImp);
    x.exchangeChar(v, "IgnoreAllVersion", &r->IgnoreAllVersion);
    x.exchangeChar(v, "IgnoreCurVersion", &r->IgnoreCurVersion);
    // A 32-bit value carried as hex text: 4096 is written as "0x00001000".
    x.exchangeHex(v, "IgnoreCurTime", &r->IgnoreCurTime);
    x.exchangeChar(v, "JustImpVersion", &r->JustImpVersion);
}

// A flat object without nesting: the NAT and TURN servers each have a primary and a backup address
// with separate port keys, while FTP has one address plus an account. The prefixes alone tell the
// groups apart, so address and port lines must be kept paired.
template <>
void TExchangeAL<NetRelayPlatformConfig>::exchange(Json::Value &v, NetRelayPlatformConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeCString(v, "DevID", r->DevID);
    x.exchangeCString(v, "DevKey", r->DevKey);
    x.exchangeCString(v, "ManufacturerNo", r->ManufacturerNo);
    x.exchangeCString(v, "Mode", r->Mode);
    x.exchangeCString(v, "GroupAddr", r->GroupAddr);
    x.exchangeCString(v, "ProvinceAddr", r->ProvinceAddr);
    x.exchangeCString(v, "NatIP", r->NatIP);
    x.exchangeInt(v, "NatPort", &r->NatPort);
    x.exchangeCString(v, "BackupNatIP", r->BackupNatIP);
    x.exchangeInt(v, "BackupNatPort", &r->BackupNatPort);
    x.exchangeCString(v, "TurnIP", r->TurnIP);
    x.exchangeInt(v, "TurnPort", &r->TurnPort);
    x.exchangeCString(v, "BackupTurnIP", r->BackupTurnIP);
    x.exchangeInt(v, "BackupTurnPort", &r->BackupTurnPort);
    x.exchangeCString(v, "FtpIP", r->FtpIP);
    x.exchangeInt(v, "FtpPort", &r->FtpPort);
    x.exchangeCString(v, "FtpAccount", r->FtpAccount);
    x.exchangeCString(v, "FtpPassword", r->FtpPassword);
}

// The texts are std::string members passed by address, so no array width limits them, unlike the
// char arrays above.
template <>
void TExchangeAL<DigitalLoginConfig>::exchange(Json::Value &v, DigitalLoginConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeString(v, "UserName", &r->UserName);
    x.exchangeString(v, "Password", &r->Password);
    x.exchangeInt(v, "EncryptType", &r->EncryptType);
}

// Combines plain fields with two nested objects that are treated differently: "Netcfg" is
// exchanged in both directions without a check, whereas "LoginCfg" is looked up first.
template <>
void TExchangeAL<DigitalDeviceConfig>::exchange(Json::Value &v, DigitalDeviceConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeEnum(v, "devtype", &r->devtype, DigitalDevTypeNames);
    TExchangeAL<NetCommonConfig>::exchange(x.at(v, "Netcfg"), &r->Netcfg, direction);
    // An absent login leaves the record's; one is always written.
    const Json::Value &look = v;
    // The lookup goes through a const reference because the non-const operator[] of Json::Value
    // would insert a null member for a missing key. A write skips the lookup and creates the
    // object; on a read, an explicit null counts as absent, so UserName, Password and EncryptType
    // keep their values.
    if (direction == mapping::kToJson || !look["LoginCfg"].isNull())
        TExchangeAL<DigitalLoginConfig>::exchange(x.at(v, "LoginCfg"), &r->LoginCfg, direction);
}

// Mixes four std::string fields with one integer ID; the strings are replaced whole and have no
// fixed capacity.
template <>
void TExchangeAL<DeviceCredentialInfo>::exchange(Json::Value &v, DeviceCredentialInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeString(v, "DevName", &r->DevName);
    x.exchangeString(v, "DevType", &r->DevType);
    x.exchangeInt(v, "ID", &r->ID);
    x.exchangeString(v, "Secret", &r->Secret);
    x.exchangeString(v, "License", &r->License);
}

// The two addresses are 16-byte arrays, enough for a dotted IPv4 text of 15 characters and its
// terminator, while the paths are std::string. "DowloadPath" is the wire key and must keep its
// spelling.
template <> void TExchangeAL<FileServerConfig>::exchange(Json::Value &v, FileServerConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "ServerAddr", r->ServerAddr);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeString(v, "RootDir", &r->RootDir);
    x.exchangeCString(v, "DownloadIP", r->DownloadIP);
    x.exchangeString(v, "DowloadPath", &r->DowloadPath);
}

// The value passed in is itself the array, so no key is looked up; the two list records below
// first step down to a named member.
template <> void TExchangeAL<NetStringList>::exchange(Json::Value &v, NetStringList *r, int direction) {
    mapping::exchangeList(v, &r->texts, direction);
}

// The array sits under "Decoder", so the value passed in is the enclosing object.
template <>
void TExchangeAL<NetDecorderDeviceList>::exchange(Json::Value &v, NetDecorderDeviceList *r, int direction) {
    mapping::exchangeList(CJsonExchanger(direction).at(v, "Decoder"), &r->Decoder, direction);
}

// The key repeats the record's own name: an object holding "ConsumerAlarmDevList" is expected, not
// the bare array.
template <>
void TExchangeAL<ConsumerAlarmDevList>::exchange(Json::Value &v, ConsumerAlarmDevList *r, int direction) {
    mapping::exchangeList(CJsonExchanger(direction).at(v, "ConsumerAlarmDevList"), &r->devices, direction);
}
