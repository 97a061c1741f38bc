/*
 * Carries the face door settings between SmartFaceDoorConfig and JSON in either direction. Most
 * members are plain ints; temperatures travel as one-decimal texts and alarm ranges as the text
 * shared with the face capture records. The smart time periods have a form of their own, with
 * separate begin and end clocks in "HH:MM", handled by the local helpers. Reading those is
 * stateful: hour and minute pass from one clock to the next, so the periods must be read in order,
 * begin before end.
 */
#include "mappings/face_door_records.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kTemperatureWork = 8; // "%.1f" within 7 characters
constexpr size_t kPeriodWork = 32;
constexpr uint32_t kClockMask = 0xFFE00000u;

// Pads to two digits, so 8:05 is written as "08:05". It does not check the direction;
// exchangePeriods calls it only when writing.
void writePeriodText(const CJsonExchanger &x, Json::Value &value, const char *key, uint32_t word) {
    char text[kPeriodWork] = {};
    std::snprintf(text, sizeof text, "%02d:%02d", int(word >> 27), int((word >> 21) & 0x3F));
    x.at(value, key) = Json::Value(text);
}

// The hour and minute persist from one scan to the next: the device's own reader
// keeps what it scanned last when a text does not scan.
void readPeriodText(const CJsonExchanger &x, Json::Value &value, const char *key, uint32_t *word, int *hour,
                    int *minute) {
    char text[kPeriodWork] = {};
    const char *member = x.getString(value, key);
    std::memcpy(text, member, strnlen(member, sizeof text - 1));
    // Each number takes at most two digits, and one that does not scan leaves its variable alone.
    // After a begin of "08:30", an end text that does not scan also yields 8:30, and an end of "9"
    // yields 9:30.
    std::sscanf(text, "%02d:%02d", hour, minute);
    *word = (*word & ~kClockMask) | (uint32_t(*hour & 0x1F) << 27) | (uint32_t(*minute & 0x3F) << 21);
}

void exchangePeriods(const CJsonExchanger &x, Json::Value &v, PackedTimeRange (&periods)[3]) {
    Json::Value &list = x.at(v, "SmartTimePeriod");
    // Declared outside the loop so that the last scanned clock carries over between periods.
    // Starting from 0 makes a first text that does not scan read as 0:00, and each call begins
    // afresh.
    int hour = 0, minute = 0;
    for (int i = 0; i < 3; ++i) {
        Json::Value &period = x.at(list, i);
        // The flag is a member of its own here, not the leading number of a range text, so it is
        // exchanged apart from the clocks.
        x.exchangeChar(period, "PeriodEnabled", &periods[i].enable);
        if (x.direction() == mapping::kToJson) {
            writePeriodText(x, period, "TimeBegin", periods[i].start);
            writePeriodText(x, period, "TimeEnd", periods[i].end);
        } else if (x.direction() == mapping::kFromJson) {
            readPeriodText(x, period, "TimeBegin", &periods[i].start, &hour, &minute);
            readPeriodText(x, period, "TimeEnd", &periods[i].end, &hour, &minute);
        }
    }
}

} // namespace

template <>
void TExchangeAL<SmartFaceDoorConfig>::exchange(Json::Value &v, SmartFaceDoorConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // MaskIo, CorrectMode, TemperatureUnit and others share their keys with SmartFaceAlarm, but
    // there they are bytes cut to eight bits and here they are full ints.
    x.exchangeInt(v, "MaskTemperture", &r->MaskTemperture);
    x.exchangeInt(v, "ContinuMeasure", &r->ContinuMeasure);
    x.exchangeInt(v, "MaskIo", &r->MaskIo);
    x.exchangeInt(v, "NoMaskCompTemp", &r->NoMaskCompTemp);
    x.exchangeInt(v, "TemperatureMt", &r->TemperatureMt);
    // One decimal within 7 characters: 36.6 is sent as "36.6" and -1234.5 just fits. Longer texts
    // are cut at the end, both ways.
    mapping::exchangeRealText(x, v, "Tempeuture", &r->Tempeuture, 1, kTemperatureWork);
    x.exchangeInt(v, "TemperatureUnit", &r->TemperatureUnit);
    x.exchangeInt(v, "CorrectMode", &r->CorrectMode);
    x.exchangeInt(v, "SmartTime", &r->SmartTime);
    exchangePeriods(x, v, r->SmartTimePeriod);
    x.exchangeInt(v, "HightTempCorrection", &r->HightTempCorrection);
    x.exchangeInt(v, "LowTempCorrection", &r->LowTempCorrection);
    x.exchangeInt(v, "TemperatureShowEnble", &r->TemperatureShowEnble);
    mapping::exchangeRealText(x, v, "OffsetTemp", &r->OffsetTemp, 1, kTemperatureWork);
    static const char *const alarmTimes[2] = {"Alarmtime1", "Alarmtime2"};
    // Only day 0 is written or read. Unlike SmartFaceAlarm, reading does not spread it over the
    // other weekdays. The else branch relies on the reader's own direction check.
    for (int j = 0; j < 2; ++j) {
        if (direction == mapping::kToJson)
            mapping::writeTimeRangeText(x, v, alarmTimes[j], r->Alarmtime[0][j], true);
        else
            mapping::readTimeRangeText(x, v, alarmTimes[j], &r->Alarmtime[0][j]);
    }
    x.exchangeInt(v, "DoorEnable", &r->DoorEnable);
    // The light times stay as texts in the record, so no clock is parsed or checked here.
    x.exchangeCString(v, "SLightTime", r->SLightTime);
    x.exchangeCString(v, "ELightTime", r->ELightTime);
    x.exchangeInt(v, "ScreenEnable", &r->ScreenEnable);
    x.exchangeInt(v, "DetectRatio", &r->DetectRatio);
    x.exchangeInt(v, "ShowDetectRatio", &r->ShowDetectRatio);
    x.exchangeInt(v, "Similarity", &r->Similarity);
    x.exchangeInt(v, "CertifySimilarity", &r->CertifySimilarity);
    x.exchangeInt(v, "FilterTime", &r->FilterTime);
    x.exchangeInt(v, "TimeShowEnble", &r->TimeShowEnble);
    x.exchangeInt(v, "IpShowEnble", &r->IpShowEnble);
    x.exchangeInt(v, "DataShowType", &r->DataShowType);
    x.exchangeInt(v, "CmpRecordKeepFlag", &r->CmpRecordKeepFlag);
    x.exchangeInt(v, "Matchingmode", &r->Matchingmode);
    x.exchangeInt(v, "TempratureIo", &r->TempratureIo);
    x.exchangeInt(v, "VistorImport", &r->VistorImport);
    x.exchangeInt(v, "HealthCodeType", &r->HealthCodeType);
    x.exchangeInt(v, "Online", &r->Online);
    x.exchangeInt(v, "Identification", &r->Identification);
    x.exchangeInt(v, "ControlType", &r->ControlType);
    x.exchangeShort(v, "IoPutTime", &r->IoPutTime);
    x.exchangeInt(v, "IoType", &r->IoType);
    x.exchangeInt(v, "WgType", &r->WgType);
    x.exchangeInt(v, "WiganPositive", &r->WiganPositive);
    x.exchangeInt(v, "PulseDuration", &r->PulseDuration);
    x.exchangeInt(v, "PulseIntervalTime", &r->PulseIntervalTime);
    x.exchangeInt(v, "PrinterSetting", &r->PrinterSetting);
    x.exchangeInt(v, "LabelPaperSize", &r->LabelPaperSize);
    x.exchangeChar(v, "IcCardNumType", &r->IcCardNumType);
    x.exchangeInt(v, "PublicCardNum", &r->PublicCardNum);
    x.exchangeInt(v, "PublicCardNumS", &r->PublicCardNumS);
    x.exchangeInt(v, "PublicCardNumE", &r->PublicCardNumE);
}
