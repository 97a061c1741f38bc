/*
 * Maps the smart detection records to and from JSON, with the direction deciding which side is
 * filled. Shapes such as rectangles and lines, the event handler and the codec parts have their
 * own exchanges, and the detector records put these together under named members. Local helpers
 * cover what several detectors share: the enable and sensitivity pair, the four areas and the two
 * check times. Some records keep their switches as integers and others as single bytes, so the
 * exchange call has to match the field.
 */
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

// Has the same four keys as SmartRect but goes through exchangeShort, because a call for int would
// not accept the addresses of these narrower fields.
template <> void TExchangeAL<SmartRect16>::exchange(Json::Value &v, SmartRect16 *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeShort(v, "x", &r->x);
    x.exchangeShort(v, "y", &r->y);
    x.exchangeShort(v, "w", &r->w);
    x.exchangeShort(v, "h", &r->h);
}

template <>
void TExchangeAL<SmartEventHandler>::exchange(Json::Value &v, SmartEventHandler *r, int direction) {
    const CJsonExchanger x(direction);
    // The switches here are exchanged as integers, not as bools, so they appear in the JSON as
    // numbers like the times and counts beside them.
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
// Works for records whose Enable and Sensitivity both suit exchangeInt. SmartShuntter and
// SmartFocus have the same two keys but exchange them with exchangeByte, so they cannot use it.
template <typename T> void exchangeEnableSensitivity(Json::Value &v, T *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Sensitivity", &r->Sensitivity);
}

// Four areas, all written; the ones the array lacks read as zeros.
void exchangeRects(const CJsonExchanger &x, Json::Value &v, JsonKey key, SmartRect (&areas)[4]) {
    // The parameter is a reference to an array of exactly four, so passing an array of another
    // length fails to compile. The direction is taken back out of x, which spares the callers a
    // further argument.
    mapping::exchangeEach(x.at(v, key), areas, x.direction());
}

// Row 0 ranges 0 and 1 as "CheckTime1" and "CheckTime2"; the other ranges are not carried.
void exchangeCheckTimes(const CJsonExchanger &x, Json::Value &v, mapping::WeekRanges &week) {
    static const char *const names[2] = {"CheckTime1", "CheckTime2"};
    // Both calls are made whichever way the record goes, with x carrying the direction to them.
    // Position j links the key to the range: j = 1 is "CheckTime2" and week[0][1]. Reading
    // therefore leaves the other ranges of week as the caller had them.
    for (int j = 0; j < 2; ++j) {
        mapping::writeTimeRangeText(x, v, names[j], week[0][j], true);
        mapping::readTimeRangeText(x, v, names[j], &week[0][j]);
    }
}
} // namespace

template <>
void TExchangeAL<SmartLumaDetectConfig>::exchange(Json::Value &v, SmartLumaDetectConfig *r, int direction) {
    // The luma, color and sound detectors consist of this pair alone in the JSON; a field added to
    // one of them needs its own exchange after this call.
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
void TExchangeAL<SmartMotionDetectConfig>::exchange(Json::Value &v, SmartMotionDetectConfig *r,
                                                    int direction) {
    exchangeEnableSensitivity(v, r, direction);
    // Adds the areas to the same object that already took the pair, so "MDArea" stands beside
    // "Enable". The temporary exchanger lives until the call returns, which is long enough for the
    // reference the helper takes.
    exchangeRects(CJsonExchanger(direction), v, "MDArea", r->MDArea);
}

template <>
void TExchangeAL<SmartOdDetectConfig>::exchange(Json::Value &v, SmartOdDetectConfig *r, int direction) {
    exchangeEnableSensitivity(v, r, direction);
    exchangeRects(CJsonExchanger(direction), v, "ODArea", r->ODArea);
}

template <>
void TExchangeAL<SmartLoseObjConfig>::exchange(Json::Value &v, SmartLoseObjConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "time", &r->time);
    // Four plain integers by position, not objects: element 2 of "Direction" belongs to
    // Direction[2]. The member is addressed again on each pass and is the same one every time.
    for (int i = 0; i < 4; ++i)
        x.exchangeInt(x.at(v, "Direction"), i, &r->Direction[i]);
    exchangeRects(x, v, "Area", r->Area);
}

template <>
void TExchangeAL<SmartCrossAreaConfig>::exchange(Json::Value &v, SmartCrossAreaConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "AlarmDelay", &r->AlarmDelay);
    // Calls exchangeEach directly, which picks the element exchange from the type of r->Area,
    // whereas exchangeRects accepts SmartRect areas only.
    mapping::exchangeEach(x.at(v, "Area"), r->Area, direction);
    // The two time texts are placed directly in v, next to "Enable", and not in a member of their
    // own.
    exchangeCheckTimes(x, v, r->CheckTime);
    TExchangeAL<SmartEventHandler>::exchange(x.at(v, "EventHandler"), &r->EventHandler, direction);
}

template <>
void TExchangeAL<SmartControlConfig>::exchange(Json::Value &v, SmartControlConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // These four switches are single bytes in the record, so they need exchangeByte; exchangeInt
    // would expect the address of a full integer.
    mapping::exchangeByte(x, v, "Enable", &r->Enable);
    mapping::exchangeByte(x, v, "OpenAlarm", &r->OpenAlarm);
    mapping::exchangeByte(x, v, "CloseAlarm", &r->CloseAlarm);
    mapping::exchangeByte(x, v, "CleanHappen", &r->CleanHappen);
}

template <>
void TExchangeAL<SmartCrossLineConfig>::exchange(Json::Value &v, SmartCrossLineConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    // Each element is a line given by its two end points, x0, y0 and x1, y1, if the field's type
    // is SmartLine; the helper chooses the exchange from that type.
    mapping::exchangeEach(x.at(v, "Line"), r->Line, direction);
    exchangeCheckTimes(x, v, r->CheckTime);
    x.exchangeInt(v, "AlarmEnable", &r->AlarmEnable);
    x.exchangeInt(v, "InitCount", &r->InitCount);
    x.exchangeInt(v, "AlarmCount", &r->AlarmCount);
    x.exchangeInt(v, "AlarmTime", &r->AlarmTime);
    x.exchangeInt(v, "AlarmInterval", &r->AlarmInterval);
    x.exchangeInt(v, "IOAlarmEnable", &r->IOAlarmEnable);
    x.exchangeInt(v, "IOAlarmStatus", &r->IOAlarmStatus);
    x.exchangeInt(v, "Empty", &r->Empty);
    x.exchangeInt(v, "RulePointNum", &r->RulePointNum);
    // All 20 points, whatever RulePointNum says.
    Json::Value &rule = x.at(v, "Rule");
    // Point i is an object with "x" and "y", and element i always goes with Rule[i]. If
    // RulePointNum is 3, points 3 to 19 are still exchanged, so a reader must use the count to
    // tell which points matter.
    for (int i = 0; i < 20; ++i) {
        x.exchangeInt(x.at(rule, i), "x", &r->Rule[i].x);
        x.exchangeInt(x.at(rule, i), "y", &r->Rule[i].y);
    }
    x.exchangeInt(v, "TimedClearEnable", &r->TimedClearEnable);
    // Kept as text in a character buffer, unlike the switch above it; no conversion to a time
    // value takes place here.
    x.exchangeCString(v, "TimedClearTime", r->TimedClearTime);
    x.exchangeInt(v, "DefaultArea", &r->DefaultArea);
    x.exchangeInt(v, "DefaultLine", &r->DefaultLine);
}

template <> void TExchangeAL<SmartAutoCodec>::exchange(Json::Value &v, SmartAutoCodec *r, int direction) {
    const CJsonExchanger x(direction);
    mapping::exchangeByte(x, v, "Sensitivity", &r->Sensitivity);
    mapping::exchangeByte(x, v, "SaveCurBitrate", &r->SaveCurBitrate);
    mapping::exchangeByte(x, v, "LowBitrate", &r->LowBitrate);
    mapping::exchangeByte(x, v, "StopTime", &r->StopTime);
}

template <> void TExchangeAL<SmartRoiConfig>::exchange(Json::Value &v, SmartRoiConfig *r, int direction) {
    const CJsonExchanger x(direction);
    mapping::exchangeByte(x, v, "Enable", &r->Enable);
    // The key starts with a digit, which a C++ name cannot do, so key and field differ; renaming
    // one to match the other would break either the JSON or the build.
    x.exchangeInt(v, "32Qp", &r->Qp32);
    x.exchangeInt(v, "Index", &r->Index);
    mapping::exchangeByte(x, v, "AbsQp", &r->AbsQp);
    // The rectangle is a nested object with its own x, y, w and h, so its keys do not mix with
    // those of the region.
    TExchangeAL<SmartRect>::exchange(x.at(v, "ROIRect"), &r->ROIRect, direction);
}

template <> void TExchangeAL<SmartCodecConfig>::exchange(Json::Value &v, SmartCodecConfig *r, int direction) {
    const CJsonExchanger x(direction);
    mapping::exchangeByte(x, v, "Enable", &r->Enable);
    TExchangeAL<SmartAutoCodec>::exchange(x.at(v, "AutoCodec"), &r->AutoCodec, direction);
    // Each element runs through the SmartRoiConfig exchange above, with its own enable flag and
    // rectangle, separately from the codec's "Enable".
    mapping::exchangeEach(x.at(v, "ROI"), r->ROI, direction);
}

template <>
void TExchangeAL<SmartShuntterConfig>::exchange(Json::Value &v, SmartShuntterConfig *r, int direction) {
    const CJsonExchanger x(direction);
    mapping::exchangeByte(x, v, "Enable", &r->Enable);
    mapping::exchangeByte(x, v, "Sensitivity", &r->Sensitivity);
    mapping::exchangeByte(x, v, "ShowOsd", &r->ShowOsd);
    mapping::exchangeByte(x, v, "Alarm", &r->Alarm);
    x.exchangeCString(v, "Osd", r->Osd);
}

template <> void TExchangeAL<SmartFocusConfig>::exchange(Json::Value &v, SmartFocusConfig *r, int direction) {
    const CJsonExchanger x(direction);
    mapping::exchangeByte(x, v, "Enable", &r->Enable);
    mapping::exchangeByte(x, v, "Sensitivity", &r->Sensitivity);
    mapping::exchangeByte(x, v, "ShowOsd", &r->ShowOsd);
    mapping::exchangeByte(x, v, "Alarm", &r->Alarm);
    x.exchangeCString(v, "Osd", r->Osd);
    // The two current values are full integers among byte-sized settings, hence the change of call
    // here and back again below.
    x.exchangeInt(v, "CurAfValue", &r->CurAfValue);
    x.exchangeInt(v, "CurLumaValue", &r->CurLumaValue);
    // The key's spelling is part of the JSON format and must not be corrected on this side alone.
    mapping::exchangeByte(x, v, "AfFoucusStudy", &r->AfFoucusStudy);
    mapping::exchangeByte(x, v, "StudyPresetNum", &r->StudyPresetNum);
}

template <>
void TExchangeAL<SmartDetectConfig>::exchange(Json::Value &v, SmartDetectConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // Both members are addressed before either is filled. Holding the first reference while the
    // second member may be added works because JsonCpp keeps object members in a map, whose
    // elements do not move on insertion.
    Json::Value &shuntter = x.at(v, "SmartShuntter");
    Json::Value &focus = x.at(v, "SmartFocus");
    TExchangeAL<SmartShuntterConfig>::exchange(shuntter, &r->SmartShuntter, direction);
    TExchangeAL<SmartFocusConfig>::exchange(focus, &r->SmartFocus, direction);
}
