/*
 * Converts status reports between JSON and their records: device identity, storage, running state,
 * wireless networks, position, connections and brand. The same function reads and writes, with the
 * direction deciding which side is filled, and nested records pass through their own TExchangeAL
 * specialization. Most functions are a plain list of key and field pairs. The storage list is the
 * exception: it sets its own count when reading, and it treats an empty list as a special case.
 */
#include "mappings/status_records.h"

#include <cstring>

// The record is flat except for BuildTime, which has a time object of its own. Key spellings such
// as "UpdataTime" belong to the JSON format and must stay as they are.
template <>
void TExchangeAL<_OPTRINET_DEVICEINFO>::exchange(Json::Value &v, _OPTRINET_DEVICEINFO *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "SoftWareVersion", r->SoftWareVersion);
    x.exchangeCString(v, "HardWareVersion", r->HardWareVersion);
    x.exchangeCString(v, "WebVersion", r->WebVersion);
    x.exchangeTime(x.at(v, "BuildTime"), &r->BuildTime);
    x.exchangeCString(v, "SerialNo", r->SerialNo);
    x.exchangeInt(v, "VideoInChannel", &r->VideoInChannel);
    x.exchangeInt(v, "VideoOutChannel", &r->VideoOutChannel);
    x.exchangeInt(v, "AlarmInChannel", &r->AlarmInChannel);
    x.exchangeInt(v, "AlarmOutChannel", &r->AlarmOutChannel);
    x.exchangeInt(v, "TalkInChannel", &r->TalkInChannel);
    x.exchangeInt(v, "TalkOutChannel", &r->TalkOutChannel);
    x.exchangeInt(v, "ExtraChannel", &r->ExtraChannel);
    x.exchangeInt(v, "AudioInChannel", &r->AudioInChannel);
    x.exchangeInt(v, "CombineSwitch", &r->CombineSwitch);
    x.exchangeInt(v, "DigChannel", &r->DigChannel);
    // The run time goes through exchangeHex, as UpdataType does below, while the channel counts
    // around it are plain integers.
    x.exchangeHex(v, "DeviceRunTime", &r->DeviceRunTime);
    x.exchangeCString(v, "HardWare", r->HardWare);
    x.exchangeCString(v, "UpdataTime", r->UpdataTime);
    x.exchangeHex(v, "UpdataType", &r->UpdataType);
    x.exchangeCString(v, "DeviceModel", r->DeviceModel);
    x.exchangeCString(v, "OnvifModel", r->OnvifModel);
    x.exchangeCString(v, "PrivateProtocol", r->PrivateProtocol);
}

template <>
void TExchangeAL<StoragePartitionInformation>::exchange(Json::Value &v, StoragePartitionInformation *r,
                                                        int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "DirverType", &r->DirverType);
    x.exchangeBool(v, "IsCurrent", &r->IsCurrent);
    // Both space values are in hex form, unlike Status and LogicSerialNo.
    x.exchangeHex(v, "TotalSpace", &r->TotalSpace);
    x.exchangeHex(v, "RemainSpace", &r->RemainSpace);
    x.exchangeInt(v, "Status", &r->Status);
    x.exchangeInt(v, "LogicSerialNo", &r->LogicSerialNo);
    // Four separate time objects: a start and end pair under the "New" keys and another under the
    // "Old" keys, each matched to the field of the same name.
    x.exchangeTime(x.at(v, "NewStartTime"), &r->NewStartTime);
    x.exchangeTime(x.at(v, "NewEndTime"), &r->NewEndTime);
    x.exchangeTime(x.at(v, "OldStartTime"), &r->OldStartTime);
    x.exchangeTime(x.at(v, "OldEndTime"), &r->OldEndTime);
}

template <>
void TExchangeAL<StorageDeviceInformation>::exchange(Json::Value &v, StorageDeviceInformation *r,
                                                     int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "PlysicalNo", &r->PlysicalNo);
    x.exchangeInt(v, "PartNumber", &r->PartNumber);
    // Covers the whole Partition array. PartNumber is carried beside it but is not passed as a
    // limit.
    mapping::exchangeEach(x.at(v, "Partition"), r->Partition, direction);
}

// Reading takes the number of disks from the JSON array, and writing takes it from r->count. Any
// other direction returns before the record or the JSON is touched.
template <>
void TExchangeAL<StorageDeviceInformationAll>::exchange(Json::Value &v, StorageDeviceInformationAll *r,
                                                        int direction) {
    if (direction == mapping::kFromJson)
        r->count = mapping::boundedCount(v.size(), kStorageDevices);
    else if (direction != mapping::kToJson)
        return;
    // Bounded again because on a write the count comes from the caller. The result is kept in n,
    // so the caller's own count is not changed.
    const int n = mapping::boundedCount(r->count, kStorageDevices);
    // With three elements in the JSON, n is 3 and disks 0 to 2 are exchanged; the special case
    // below is then skipped.
    if (n > 0) {
        mapping::exchangeElements(v, r->disks, direction, n, kStorageDevices, false);
        return;
    }
    // No disk still carries one all-zero disk 0; a write leaves the caller's record alone.
    if (direction == mapping::kFromJson) {
        // Clears what an earlier call may have left in disk 0. The count stays 0, so a reader that
        // goes by the count sees no disk.
        std::memset(&r->disks[0], 0, sizeof r->disks[0]);
        // v[0] does not exist yet, so this adds a null element to the empty array and reads disk 0
        // from it.
        TExchangeAL<StorageDeviceInformation>::exchange(v[0], &r->disks[0], direction);
    } else {
        // A local all-zero record stands in for the missing disk, so r is only read on this path.
        // The JSON written this way has one element, and reading it back gives a count of 1, not
        // 0.
        StorageDeviceInformation none{};
        TExchangeAL<StorageDeviceInformation>::exchange(v[0], &none, direction);
    }
}

template <> void TExchangeAL<ChannelWorkState>::exchange(Json::Value &v, ChannelWorkState *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Record", &r->Record);
    x.exchangeInt(v, "Bitrate", &r->Bitrate);
}

// The JSON splits the state into "ChannelState" and "AlarmState", while the record keeps the alarm
// values as direct fields beside its channel array.
template <> void TExchangeAL<WorkStateInfo>::exchange(Json::Value &v, WorkStateInfo *r, int direction) {
    const CJsonExchanger x(direction);
    mapping::exchangeEach(x.at(v, "ChannelState"), r->ChannelState, direction);
    Json::Value &alarms = x.at(v, "AlarmState");
    // These values are read from the nested alarm object, not from v. All five are plain integers
    // and are carried without being interpreted.
    x.exchangeInt(alarms, "VideoMotion", &r->VideoMotion);
    x.exchangeInt(alarms, "VideoBlind", &r->VideoBlind);
    x.exchangeInt(alarms, "VideoLoss", &r->VideoLoss);
    x.exchangeInt(alarms, "AlarmIn", &r->AlarmIn);
    x.exchangeInt(alarms, "AlarmOut", &r->AlarmOut);
}

template <> void TExchangeAL<NetWifiDevice>::exchange(Json::Value &v, NetWifiDevice *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeString(v, "SSID", &r->SSID);
    // The signal level is a name in the JSON and a number in the record, translated through
    // RSSINames; the channel beside it is a number on both sides.
    x.exchangeEnum(v, "RSSI", &r->RSSI, RSSINames);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeString(v, "NetType", &r->NetType);
    x.exchangeString(v, "EncrypType", &r->EncrypType);
    x.exchangeString(v, "Auth", &r->Auth);
}

template <> void TExchangeAL<NetWifiDeviceAll>::exchange(Json::Value &v, NetWifiDeviceAll *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Numbers", &r->Numbers);
    // The full WifiAP array is walked. Numbers is carried separately and does not limit the walk,
    // so code that uses the list has to apply it.
    mapping::exchangeEach(x.at(v, "WifiAP"), r->WifiAP, direction);
}

template <> void TExchangeAL<OEMInfo>::exchange(Json::Value &v, OEMInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "OEMID", &r->OEMID);
    x.exchangeString(v, "Name", &r->Name);
    x.exchangeString(v, "Telephone", &r->Telephone);
    x.exchangeString(v, "Address", &r->Address);
}

template <> void TExchangeAL<GPSCoordinate>::exchange(Json::Value &v, GPSCoordinate *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Degree", &r->Degree);
    // A single character field, hence exchangeChar, while Degree is a full integer.
    x.exchangeChar(v, "Direction", &r->Direction);
}

// Longitude and latitude share the GPSCoordinate exchange and differ only in the key they are
// found under.
template <> void TExchangeAL<GPSStatusInfo>::exchange(Json::Value &v, GPSStatusInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "PositoningStatus", &r->PositoningStatus, PositioningStatusNames);
    TExchangeAL<GPSCoordinate>::exchange(x.at(v, "Longitude"), &r->Longitude, direction);
    TExchangeAL<GPSCoordinate>::exchange(x.at(v, "Latitude"), &r->Latitude, direction);
}

namespace {
// Works for a record type that has ConnectStatus and Strength fields with types the two calls
// accept. It saves the Wi-Fi and wireless records from repeating the same keys; a key changed here
// changes for both.
template <typename T> void exchangeConnection(Json::Value &v, T *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "ConnectStatus", &r->ConnectStatus, ConnectStatusNames);
    x.exchangeInt(v, "Strength", &r->Strength);
}
} // namespace

template <> void TExchangeAL<WifiStatusInfo>::exchange(Json::Value &v, WifiStatusInfo *r, int direction) {
    exchangeConnection(v, r, direction);
}
template <>
void TExchangeAL<WirelessStatusInfo>::exchange(Json::Value &v, WirelessStatusInfo *r, int direction) {
    exchangeConnection(v, r, direction);
}
template <> void TExchangeAL<DASStatusInfo>::exchange(Json::Value &v, DASStatusInfo *r, int direction) {
    // Carries the status name alone, with no "Strength" value, so the shared helper above is not
    // used.
    CJsonExchanger(direction).exchangeEnum(v, "ConnectStatus", &r->ConnectStatus, ConnectStatusNames);
}

// Four char array texts and one integer port, all directly under v with no nested object.
template <> void TExchangeAL<BrandInfoConfig>::exchange(Json::Value &v, BrandInfoConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "BrandInfo", r->BrandInfo);
    x.exchangeCString(v, "RevSpace", r->RevSpace);
    x.exchangeCString(v, "FirmwareVersion", r->FirmwareVersion);
    x.exchangeCString(v, "HardwareId", r->HardwareId);
    x.exchangeInt(v, "Port", &r->Port);
}
