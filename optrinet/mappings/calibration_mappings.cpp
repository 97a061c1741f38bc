/*
 * Maps the camera calibration, point-following, naming and area-linkage records to and from JSON,
 * using the same key and field pairs for both directions. Most records are flat: a CJsonExchanger
 * is built from the direction and each field is passed to the helper that fits its type. The
 * following results and the area linkage also hold lists of fixed length, which are walked by
 * index with no regard to any count in the record.
 */
#include "mappings/calibration_records.h"

using mapping::exchangeByte;

template <>
void TExchangeAL<CalibrationCameraParam>::exchange(Json::Value &v, CalibrationCameraParam *r, int direction) {
    const CJsonExchanger x(direction);
    // This field goes through a low-byte helper instead of exchangeInt, so do not assume that a
    // value wider than one byte survives the trip.
    mapping::exchangeIntLowByte(x, v, "Calibation", &r->Calibation);
}

template <>
void TExchangeAL<CalibrationSubCamConnect>::exchange(Json::Value &v, CalibrationSubCamConnect *r,
                                                     int direction) {
    const CJsonExchanger x(direction);
    exchangeByte(x, v, "ConnectCmd", &r->ConnectCmd);
    x.exchangeInt(v, "SlaveIP", &r->SlaveIP);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "Password", r->Password);
}

template <>
void TExchangeAL<CalibrationAreaRect>::exchange(Json::Value &v, CalibrationAreaRect *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "x", &r->x);
    x.exchangeInt(v, "y", &r->y);
    // Keys such as "Weight" and "Hight" are part of the JSON format. A corrected spelling would be
    // a different key, and the other side would no longer find the value.
    x.exchangeInt(v, "Weight", &r->Weight);
    x.exchangeInt(v, "Hight", &r->Hight);
    x.exchangeInt(v, "WndWeight", &r->WndWeight);
    x.exchangeInt(v, "WndHight", &r->WndHight);
    x.exchangeInt(v, "Number", &r->Number);
    x.exchangeInt(v, "Command", &r->Command);
}

template <>
void TExchangeAL<CalibrationAction>::exchange(Json::Value &v, CalibrationAction *r, int direction) {
    // With a single field to carry, a temporary exchanger is enough, as it lives until the end of
    // the statement.
    CJsonExchanger(direction).exchangeInt(v, "Action", &r->Action);
}
template <> void TExchangeAL<CalibrationMode>::exchange(Json::Value &v, CalibrationMode *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "Mode", &r->Mode);
}
template <>
void TExchangeAL<CalibrationZoomTimes>::exchange(Json::Value &v, CalibrationZoomTimes *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "ZoomTimes", &r->ZoomTimes);
}
template <>
void TExchangeAL<CalibrationPanoType>::exchange(Json::Value &v, CalibrationPanoType *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "PanoType", &r->PanoType);
}

template <>
void TExchangeAL<CalibrationPTZInfo>::exchange(Json::Value &v, CalibrationPTZInfo *r, int direction) {
    const CJsonExchanger x(direction);
    // Cmd is a character-sized field here and an integer in PointFollowSetInfo, so the two need
    // different helpers despite sharing a key.
    x.exchangeChar(v, "Cmd", &r->Cmd);
    x.exchangeInt(v, "PanValue", &r->PanValue);
    x.exchangeInt(v, "TiltValue", &r->TiltValue);
    x.exchangeInt(v, "ZoomStep", &r->ZoomStep);
}

template <>
void TExchangeAL<PointFollowSetInfo>::exchange(Json::Value &v, PointFollowSetInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Cmd", &r->Cmd);
    x.exchangeInt(v, "WinWeight", &r->WinWeight);
    x.exchangeInt(v, "WinHight", &r->WinHight);
    x.exchangeInt(v, "ID", &r->ID);
    x.exchangeInt(v, "x", &r->x);
    x.exchangeInt(v, "y", &r->y);
}

namespace {
// Taking the array by reference fixes its length at kFollowPoints, so an array of another size
// does not compile. The unnamed namespace keeps this apart from the function of the same name in
// analysis_mappings.cpp.
void exchangePoints(const CJsonExchanger &x, Json::Value &v, const char *key,
                    FollowPoint (&points)[kFollowPoints]) {
    Json::Value &list = x.at(v, key);
    for (int i = 0; i < kFollowPoints; ++i) {
        Json::Value &point = x.at(list, i);
        x.exchangeInt(point, "ID", &points[i].ID);
        x.exchangeInt(point, "x", &points[i].x);
        x.exchangeInt(point, "y", &points[i].y);
    }
}
} // namespace

template <>
void TExchangeAL<PointFollowResult>::exchange(Json::Value &v, PointFollowResult *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Cmd", &r->Cmd);
    // Number and OutNumber are carried as plain values. Both lists below are exchanged at full
    // length, so a result with Number 2 still has kFollowPoints entries under "Point".
    x.exchangeInt(v, "Number", &r->Number);
    exchangePoints(x, v, "Point", r->Point);
    x.exchangeInt(v, "OutNumber", &r->OutNumber);
    exchangePoints(x, v, "OutPoint", r->OutPoint);
}

template <> void TExchangeAL<NamingSetInfo>::exchange(Json::Value &v, NamingSetInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "nCmd", &r->nCmd);
    x.exchangeInt(v, "nData", &r->nData);
    x.exchangeCString(v, "Array", r->Array);
}

template <> void TExchangeAL<NamingGetInfo>::exchange(Json::Value &v, NamingGetInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeChar(v, "Enable", &r->Enable);
    x.exchangeChar(v, "Calibration", &r->Calibration);
    x.exchangeChar(v, "DomeState", &r->DomeState);
    x.exchangeCString(v, "ArrayRes", r->ArrayRes);
}

template <>
void TExchangeAL<AreaLinkageSetInfo>::exchange(Json::Value &v, AreaLinkageSetInfo *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &list = x.at(v, "Struct");
    for (int i = 0; i < kLinkedAreas; ++i) {
        // The JSON has one object per area, while the record keeps parallel arrays, so element i
        // is spread over IpAddr[i], Port[i], PresetNum[i] and AreaNum[i]. The index must stay the
        // same across all four.
        Json::Value &area = x.at(list, i);
        // Enable is one field for the whole record. Writing repeats it in each area object, and
        // reading brings each area's value into the same place.
        x.exchangeInt(area, "Enable", &r->Enable);
        // The address is exchanged in hexadecimal form here, while SlaveIP in
        // CalibrationSubCamConnect goes through exchangeInt, so the two formats are not
        // interchangeable.
        x.exchangeHex(area, "IpAddr", &r->IpAddr[i]);
        x.exchangeInt(area, "Port", &r->Port[i]);
        exchangeByte(x, area, "PresetNum", &r->PresetNum[i]);
        exchangeByte(x, area, "AreaNum", &r->AreaNum[i]);
    }
}
