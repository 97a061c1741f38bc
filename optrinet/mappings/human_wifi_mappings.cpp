/*
 * Moves the human detection, network check, Wi-Fi and platform records between their structs and
 * JSON. Each exchange builds a CJsonExchanger for the direction it is given and names a member
 * once, so the same statement writes the JSON or fills the record. The two helpers at the top
 * branch on the direction themselves, for schedule ranges and lower-case addresses. Order matters
 * where a count leads a list: ScanListNum has to be exchanged before ScanList, which it bounds.
 */
#include "mappings/human_wifi_records.h"

#include <cstdio>
#include <cstring>

namespace {

// Day 0 ranges 0 and 1 as "FaceTime1" and "FaceTime2", the enable byte unsigned.
void exchangeFaceTimes(const CJsonExchanger &x, Json::Value &v, mapping::WeekRanges &week) {
    // The index j picks both the key and the range, so the order of the names is significant:
    // "FaceTime2" belongs to week[0][1]. The other days and ranges are neither written nor changed
    // by a read.
    static const char *const names[2] = {"FaceTime1", "FaceTime2"};
    for (int j = 0; j < 2; ++j) {
        // A direction other than kToJson counts as a read here, while exchangeAddressText does
        // nothing for a value that is neither constant.
        if (x.direction() == mapping::kToJson)
            mapping::writeTimeRangeText(x, v, names[j], week[0][j], false);
        else
            mapping::readTimeRangeText(x, v, names[j], &week[0][j]);
    }
}

// "0x%08x" in a 16-byte work buffer; read from the text cut to 15 characters, kept
// on a text that does not scan.
constexpr size_t kAddressWork = 16;
void exchangeAddressText(const CJsonExchanger &x, Json::Value &value, const char *key, uint32_t *field) {
    // The zero fill supplies the terminator: a read copies at most 15 characters, so the last byte
    // stays 0 even when the member is longer.
    char text[kAddressWork] = {};
    if (x.direction() == mapping::kToJson) {
        // The output always fits: 0xC0A8010A becomes "0xc0a8010a", ten characters and a terminator
        // in 16 bytes.
        std::snprintf(text, sizeof text, "0x%08x", *field);
        x.at(value, key) = Json::Value(text);
    } else if (x.direction() == mapping::kFromJson) {
        const char *member = x.getString(value, key);
        std::memcpy(text, member, strnlen(member, sizeof text - 1));
        uint32_t scanned = 0;
        if (mapping::scanHexText(text, &scanned))
            *field = scanned;
    }
}

} // namespace

template <>
void TExchangeAL<SmartHumanMotionDetectConfig>::exchange(Json::Value &v, SmartHumanMotionDetectConfig *r,
                                                         int direction) {
    const CJsonExchanger x(direction);
    // Enable is an int32_t in this record and a bool in the line-crossing one, so the two use
    // different exchanger calls under the same key.
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Sensitivity", &r->Sensitivity);
    x.exchangeBool(v, "ShowHuman", &r->ShowHuman);
    x.exchangeInt(v, "Direction", &r->Direction);
    x.exchangeInt(v, "Output", &r->Output);
    x.exchangeInt(v, "VoiceIndex", &r->VoiceIndex);
    exchangeFaceTimes(x, v, r->FaceTime);
    Json::Value &areas = x.at(v, "MDArea");
    // No count travels with the areas, so four are exchanged each time and the bound has to equal
    // the length of MDArea. Each one is handed to the mapping of SmartRect16 with the same
    // direction.
    for (int k = 0; k < 4; ++k)
        TExchangeAL<SmartRect16>::exchange(x.at(areas, k), &r->MDArea[k], direction);
}

template <>
void TExchangeAL<SmartHumanCrossLineConfig>::exchange(Json::Value &v, SmartHumanCrossLineConfig *r,
                                                      int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeHex(v, "Sensitivity", &r->Sensitivity);
    x.exchangeBool(v, "ShowHuman", &r->ShowHuman);
    x.exchangeInt(v, "Direction", &r->Direction);
    x.exchangeInt(v, "Duration", &r->Duration);
    x.exchangeBool(v, "AudioAlarmoutEnable", &r->AudioAlarmoutEnable);
    x.exchangeBool(v, "WhiteLightAlarmEnable", &r->WhiteLightAlarmEnable);
    x.exchangeInt(v, "VoiceIndex", &r->VoiceIndex);
    // The two end points are flat members of the object, not a nested point or array.
    x.exchangeInt(v, "x0", &r->x0);
    x.exchangeInt(v, "y0", &r->y0);
    x.exchangeInt(v, "x1", &r->x1);
    x.exchangeInt(v, "y1", &r->y1);
    exchangeFaceTimes(x, v, r->FaceTime);
}

template <>
void TExchangeAL<NetCheckInfoConfig>::exchange(Json::Value &v, NetCheckInfoConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // One array element per day, each an object holding the two named ranges; the remaining ranges
    // of a day are not carried.
    Json::Value &days = x.at(v, "CheckTimeList");
    for (int d = 0; d < mapping::kWeekDays; ++d) {
        Json::Value &day = x.at(days, d);
        static const char *const names[2] = {"CheckTime1", "CheckTime2"};
        for (int j = 0; j < 2; ++j) {
            if (direction == mapping::kToJson)
                mapping::writeTimeRangeText(day, &r->CheckTimeList[d][j], direction, names[j]);
            else
                mapping::readTimeRangeText(day, &r->CheckTimeList[d][j], direction, names[j]);
        }
    }
    x.exchangeCString(v, "WeekFlag", r->WeekFlag);
}

template <> void TExchangeAL<NetWIFIScanInfo>::exchange(Json::Value &v, NetWIFIScanInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "WFCertify", &r->WFCertify);
    x.exchangeInt(v, "WFEnc", &r->WFEnc);
    x.exchangeCString(v, "Ssid", r->Ssid);
}

template <>
void TExchangeAL<NetWIFIConnectConfig>::exchange(Json::Value &v, NetWIFIConnectConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeBool(v, "Dhcp", &r->Dhcp);
    x.exchangeBool(v, "WIFIConnectStat", &r->WIFIConnectStat);
    x.exchangeCString(v, "SSIDName", r->SSIDName);
    x.exchangeCString(v, "PswText", r->PswText);
    x.exchangeInt(v, "AuthType", &r->AuthType);
    x.exchangeInt(v, "EncType", &r->EncType);
    x.exchangeCString(v, "MAC", r->MAC);
    exchangeAddressText(x, v, "HostIP", &r->HostIP);
    exchangeAddressText(x, v, "Submask", &r->Submask);
    exchangeAddressText(x, v, "GateWay", &r->GateWay);
    // On a read this stores the count that the next call uses. With 250 the list stops at 100
    // entries and with -1 it carries none, but the bound applies to the loop and not to the stored
    // ScanListNum.
    x.exchangeInt(v, "ScanListNum", &r->ScanListNum);
    mapping::exchangeElements(x.at(v, "ScanList"), r->ScanList, direction, r->ScanListNum, kWifiScanEntries,
                              false);
}

template <>
void TExchangeAL<NetWIFIConnectStat>::exchange(Json::Value &v, NetWIFIConnectStat *r, int direction) {
    // The same key and type as in NetWIFIConnectConfig, here as a record of its own.
    CJsonExchanger(direction).exchangeBool(v, "WIFIConnectStat", &r->WIFIConnectStat);
}

template <>
void TExchangeAL<NetPlatformConfig>::exchange(Json::Value &v, NetPlatformConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ServerUrl", r->ServerUrl);
    x.exchangeInt(v, "ServerPort", &r->ServerPort);
    x.exchangeCString(v, "DeviceID", r->DeviceID);
    x.exchangeCString(v, "Username", r->Username);
    x.exchangeCString(v, "Password", r->Password);
}
