/*
 * Exchanges the small image, storage and device identity records with JSON, mostly one key per
 * field with the key spelled like the field. The direction given to CJsonExchanger decides whether
 * a statement reads or writes. The storage records are the exception to the flat pattern: their
 * count is exchanged first and then limits how many array elements follow. SystemDeviceInfo also
 * nests two of its fields one level down.
 */
#include "mappings/image_info_records.h"

template <>
void TExchangeAL<QuanTuEncryptConfig>::exchange(Json::Value &v, QuanTuEncryptConfig *r, int direction) {
    CJsonExchanger(direction).exchangeCString(v, "Array", r->Array);
}

template <>
void TExchangeAL<QuanTuMemoryConfig>::exchange(Json::Value &v, QuanTuMemoryConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "type", &r->type);
    // len has no influence on the next call, which gets only the array; changing one does not
    // adjust the other.
    x.exchangeInt(v, "len", &r->len);
    x.exchangeCString(v, "data", r->data);
}

template <> void TExchangeAL<OSDSwitchConfig>::exchange(Json::Value &v, OSDSwitchConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // The switches are int32_t fields and travel as JSON integers, not as booleans.
    x.exchangeInt(v, "title0", &r->title0);
    x.exchangeInt(v, "title1", &r->title1);
    x.exchangeInt(v, "title2", &r->title2);
    x.exchangeInt(v, "title3", &r->title3);
    x.exchangeInt(v, "day", &r->day);
    x.exchangeInt(v, "week", &r->week);
    x.exchangeInt(v, "time", &r->time);
    x.exchangeInt(v, "bitRate", &r->bitRate);
    x.exchangeInt(v, "connectNum", &r->connectNum);
}

template <>
void TExchangeAL<SmartLowFrameConfig>::exchange(Json::Value &v, SmartLowFrameConfig *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "lowFrameEnable", &r->lowFrameEnable);
}
template <> void TExchangeAL<ExposureMsConfig>::exchange(Json::Value &v, ExposureMsConfig *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "msMode", &r->msMode);
}
template <>
void TExchangeAL<ExposureMuitConfig>::exchange(Json::Value &v, ExposureMuitConfig *r, int direction) {
    CJsonExchanger(direction).exchangeCString(v, "exMuitAddr", r->exMuitAddr);
}

template <>
void TExchangeAL<AwbAutoModeConfig>::exchange(Json::Value &v, AwbAutoModeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "AwbMode", &r->AwbMode);
    x.exchangeInt(v, "AutoAwb", &r->AutoAwb);
    // JSON keys are case-sensitive, so the capital B in "AwBblue" is part of the format;
    // respelling it would address a different member.
    x.exchangeInt(v, "AwBblue", &r->AwBblue);
    x.exchangeInt(v, "AwbRed", &r->AwbRed);
    x.exchangeInt(v, "AwbGreen", &r->AwbGreen);
}

template <>
void TExchangeAL<StorageFormatDisk>::exchange(Json::Value &v, StorageFormatDisk *r, int direction) {
    const CJsonExchanger x(direction);
    // The reserved bytes of the disk record have no key: a read leaves them as they were.
    x.exchangeInt(v, "DiskType", &r->DiskType);
    x.exchangeInt(v, "AllCapability", &r->AllCapability);
    x.exchangeInt(v, "FreeCapability", &r->FreeCapability);
    x.exchangeInt(v, "SdNumber", &r->SdNumber);
}

template <>
void TExchangeAL<StorageFormatInfo>::exchange(Json::Value &v, StorageFormatInfo *r, int direction) {
    const CJsonExchanger x(direction);
    // Has to come before the list, because a read takes the number of disks from the value just
    // stored. A DiskNum of 9 carries 8 elements, and a negative one carries none.
    x.exchangeInt(v, "DiskNum", &r->DiskNum);
    mapping::exchangeElements(x.at(v, "AllInfo"), r->AllInfo, direction, r->DiskNum, kFormatDisks, false);
}

template <>
void TExchangeAL<StorageFormatRequest>::exchange(Json::Value &v, StorageFormatRequest *r, int direction) {
    const CJsonExchanger x(direction);
    // Exchanged first since n is computed from it; with the order reversed, a read would be
    // bounded by whatever the record held before.
    x.exchangeInt(v, "SdCount", &r->SdCount);
    Json::Value &list = x.at(v, "SdNumber");
    // The array needs its own clamp because its elements are plain integers, which the loop wraps
    // in objects itself instead of going through exchangeElements. A SdCount of 3 touches
    // SdNumber[0] to SdNumber[2] and leaves the rest; 20 is cut to 12.
    const int n = mapping::boundedCount(r->SdCount, kFormatRequests);
    for (int i = 0; i < n; ++i)
        x.exchangeInt(x.at(list, i), "num", &r->SdNumber[i]);
}

template <> void TExchangeAL<SystemDeviceInfo>::exchange(Json::Value &v, SystemDeviceInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "DeviceName", r->DeviceName);
    x.exchangeCString(v, "DeviceId", r->DeviceId);
    x.exchangeInt(v, "ManuFacturer", &r->ManuFacturer);
    x.exchangeCString(v, "Param1", r->Param1);
    x.exchangeCString(v, "Param2", r->Param2);
    x.exchangeCString(v, "Param3", r->Param3);
    // The record is flat but the JSON is not: Param4 and Param5 belong to the "telecom" object, so
    // they must be exchanged through this reference and not through v.
    Json::Value &telecom = x.at(v, "telecom");
    x.exchangeCString(telecom, "Param4", r->Param4);
    x.exchangeCString(telecom, "Param5", r->Param5);
}

template <> void TExchangeAL<NetMagicBaseInfo>::exchange(Json::Value &v, NetMagicBaseInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "AutoConfSnNo", &r->AutoConfSnNo);
    x.exchangeCString(v, "RegHttpsAddr", r->RegHttpsAddr);
    // The port is an integer member of its own, separate from the address text.
    x.exchangeInt(v, "RegHttpsPort", &r->RegHttpsPort);
    x.exchangeCString(v, "SnNo", r->SnNo);
    x.exchangeCString(v, "SnNoPass", r->SnNoPass);
    x.exchangeCString(v, "HardwareVersion", r->HardwareVersion);
    x.exchangeCString(v, "FirmwareVersion", r->FirmwareVersion);
    x.exchangeCString(v, "SoftwareVersion", r->SoftwareVersion);
}

template <> void TExchangeAL<NetBasicInfo>::exchange(Json::Value &v, NetBasicInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "CupType", &r->CupType);
    x.exchangeInt(v, "SenserType", &r->SenserType);
    x.exchangeInt(v, "CameraLens", &r->CameraLens);
    x.exchangeBool(v, "EleZoomLens", &r->EleZoomLens);
    x.exchangeBool(v, "LineDhcpEnable", &r->LineDhcpEnable);
    // An integer here, although SystemDeviceInfo carries a text under the same key.
    x.exchangeInt(v, "DeviceId", &r->DeviceId);
    x.exchangeHex(v, "HostIP", &r->HostIP);
    x.exchangeCString(v, "MAC", r->MAC);
    x.exchangeCString(v, "UUID", r->UUID);
}
