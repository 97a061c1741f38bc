#include "mappings/smart_detection_records.h"

template <> void TExchangeAL<SmartRect>::exchange(Json::Value &v, SmartRect *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "x", &r->x);
    x.exchangeInt(v, "y", &r->y);
    x.exchangeInt(v, "w", &r->w);
    x.exchangeInt(v, "h", &r->h);
}

template <> void TExchangeAL<SmartLine>::exchange(Json::Value &v, SmartLine *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "x0", &r->x0);
    x.exchangeInt(v, "y0", &r->y0);
    x.exchangeInt(v, "x1", &r->x1);
    x.exchangeInt(v, "y1", &r->y1);
}

template <> void TExchangeAL<SmartQuad>::exchange(Json::Value &v, SmartQuad *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "x0", &r->x0);
    x.exchangeInt(v, "y0", &r->y0);
    x.exchangeInt(v, "x1", &r->x1);
    x.exchangeInt(v, "y1", &r->y1);
    x.exchangeInt(v, "x2", &r->x2);
    x.exchangeInt(v, "y2", &r->y2);
    x.exchangeInt(v, "x3", &r->x3);
    x.exchangeInt(v, "y3", &r->y3);
}

template <> void TExchangeAL<SmartRect16>::exchange(Json::Value &v, SmartRect16 *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeShort(v, "x", &r->x);
    x.exchangeShort(v, "y", &r->y);
    x.exchangeShort(v, "w", &r->w);
    x.exchangeShort(v, "h", &r->h);
}

template <> void TExchangeAL<SmartEventHandler>::exchange(Json::Value &v, SmartEventHandler *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "SendEmail", &r->SendEmail);
    x.exchangeInt(v, "IOOutEnable", &r->IOOutEnable);
    x.exchangeInt(v, "IOOutTime", &r->IOOutTime);
    x.exchangeInt(v, "IOOutType", &r->IOOutType);
    x.exchangeInt(v, "SnapEnable", &r->SnapEnable);
    x.exchangeInt(v, "SnapNum", &r->SnapNum);
    x.exchangeInt(v, "SnapInterval", &r->SnapInterval);
    x.exchangeInt(v, "SnapEmail", &r->SnapEmail);
    x.exchangeInt(v, "SnapFtp", &r->SnapFtp);
    x.exchangeInt(v, "RecordEnable", &r->RecordEnable);
    x.exchangeInt(v, "RecordTime", &r->RecordTime);
    x.exchangeInt(v, "RecordEmail", &r->RecordEmail);
    x.exchangeInt(v, "RecordFtp", &r->RecordFtp);
    x.exchangeInt(v, "AudioOut", &r->AudioOut);
}

namespace {
template <typename T> void exchangeEnableSensitivity(Json::Value &v, T *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Sensitivity", &r->Sensitivity);
}

// Four areas, all written; the ones the array lacks read as zeros.
void exchangeRects(const CJsonExchanger &x, Json::Value &v, JsonKey key, SmartRect (&areas)[4]) {
    mapping::exchangeEach(x.at(v, key), areas, x.direction());
}

// Row 0 ranges 0 and 1 as "CheckTime1" and "CheckTime2"; the other ranges are not carried.
void exchangeCheckTimes(const CJsonExchanger &x, Json::Value &v, mapping::WeekRanges &week) {
    static const char *const names[2] = {"CheckTime1", "CheckTime2"};
    for (int j = 0; j < 2; ++j) {
        mapping::writeTimeRangeText(x, v, names[j], week[0][j], true);
        mapping::readTimeRangeText(x, v, names[j], &week[0][j]);
    }
}
} // namespace

template <>
void TExchangeAL<SmartLumaDetectConfig>::exchange(Json::Value &v, SmartLumaDetectConfig *r, int direction) {
    exchangeEnableSensitivity(v, r, direction);
}

template <>
void TExchangeAL<SmartDetectColorConfig>::exchange(Json::Value &v, SmartDetectColorConfig *r, int direction) {
    exchangeEnableSensitivity(v, r, direction);
}

template <>
void TExchangeAL<SmartDetectSoundConfig>::exchange(Json::Value &v, SmartDetectSoundConfig *r, int direction) {
    exchangeEnableSensitivity(v, r, direction);
}

template <>
void TExchangeAL<SmartMotionDetectConfig>::exchange(Json::Value &v, SmartMotionDetectConfig *r, int direction) {
    exchangeEnableSensitivity(v, r, direction);
    exchangeRects(CJsonExchanger(direction), v, "MDArea", r->MDArea);
}

template <>
void TExchangeAL<SmartOdDetectConfig>::exchange(Json::Value &v, SmartOdDetectConfig *r, int direction) {
    exchangeEnableSensitivity(v, r, direction);
    exchangeRects(CJsonExchanger(direction), v, "ODArea", r->ODArea);
}

template <> void TExchangeAL<SmartLoseObjConfig>::exchange(Json::Value &v, SmartLoseObjConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "time", &r->time);
    for (int i = 0; i < 4; ++i)
        x.exchangeInt(x.at(v, "Direction"), i, &r->Direction[i]);
    exchangeRects(x, v, "Area", r->Area);
}

template <>
void TExchangeAL<SmartCrossAreaConfig>::exchange(Json::Value &v, SmartCrossAreaConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "AlarmDelay", &r->AlarmDelay);
    mapping::exchangeEach(x.at(v, "Area"), r->Area, direction);
    exchangeCheckTimes(x, v, r->CheckTime);
    TExchangeAL<SmartEventHandler>::exchange(x.at(v, "EventHandler"), &r->EventHandler, direction);
}

template <> void TExchangeAL<SmartControlConfig>::exchange(Json::Value &v, SmartControlConfig *r, int direction) {
    const CJsonExchanger x(direction);
    mapping::exchangeByte(x, v, "Enable", &r->Enable);
    mapping::exchangeByte(x, v, "OpenAlarm", &r->OpenAlarm);
    mapping::exchangeByte(x, v, "CloseAlarm", &r->CloseAlarm);
    mapping::exchangeByte(x, v, "CleanHappen", &r->CleanHappen);
}
