/*
 * Moves alarm settings between JSON and their records, in the direction passed to each exchange.
 * The alarm records that carry an hEvent all hand it to the EventHandler exchange under the key
 * "EventHandler", so a change there reaches each of them. The rule records at the end nest the
 * same way: PEARuleConfig calls the perimeter and trip wire exchanges, and both come down to
 * RulePoint. The loops written out here walk fixed numbers of slots rather than following a count
 * held in the record.
 */
#include "mappings/alarm_records.h"

template <> void TExchangeAL<EventHandler>::exchange(Json::Value &v, EventHandler *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "RecordMask", &r->RecordMask);
    x.exchangeInt(v, "RecordLatch", &r->RecordLatch);
    x.exchangeHex(v, "TourMask", &r->TourMask);
    x.exchangeHex(v, "SnapShotMask", &r->SnapShotMask);
    x.exchangeHex(v, "AlarmOutMask", &r->AlarmOutMask);
    x.exchangeInt(v, "AlarmOutLatch", &r->AlarmOutLatch);
    Json::Value &links = x.at(v, "PtzLink");
    // A link is an array, not an object: element 0 is the type, exchanged with the
    // PtzLinkTypeNames table, and element 1 its value, so their order is part of the format. Link
    // i of the array belongs to slot i of the record.
    for (int i = 0; i < mapping::kChannels; ++i) {
        Json::Value &link = links[i];
        x.exchangeEnum(link, 0, &r->PtzLink[i].iType, PtzLinkTypeNames);
        x.exchangeInt(link, 1, &r->PtzLink[i].iValue);
    }
    x.exchangeBool(v, "RecordEnable", &r->RecordEnable);
    x.exchangeBool(v, "TourEnable", &r->TourEnable);
    x.exchangeBool(v, "SnapEnable", &r->SnapEnable);
    x.exchangeBool(v, "AlarmOutEnable", &r->AlarmOutEnable);
    x.exchangeBool(v, "PtzEnable", &r->PtzEnable);
    x.exchangeBool(v, "TipEnable", &r->TipEnable);
    x.exchangeBool(v, "MailEnable", &r->MailEnable);
    x.exchangeBool(v, "MessageEnable", &r->MessageEnable);
    x.exchangeBool(v, "BeepEnable", &r->BeepEnable);
    x.exchangeBool(v, "VoiceEnable", &r->VoiceEnable);
    x.exchangeBool(v, "FTPEnable", &r->FTPEnable);
    // The JSON key is "TimeSection" although the field is Schedule, so a search for either name
    // alone misses half of the mapping.
    mapping::exchangeWeekSections(x, v, "TimeSection", r->Schedule);
    x.exchangeHex(v, "MatrixMask", &r->MatrixMask);
    x.exchangeBool(v, "MatrixEnable", &r->MatrixEnable);
    x.exchangeBool(v, "LogEnable", &r->LogEnable);
    x.exchangeInt(v, "EventLatch", &r->EventLatch);
    x.exchangeBool(v, "MsgtoNetEnable", &r->MsgtoNetEnable);
    x.exchangeBool(v, "ShowInfo", &r->ShowInfo);
    x.exchangeHex(v, "ShowInfoMask", &r->ShowInfoMask);
    x.exchangeCString(v, "AlarmInfo", r->AlarmInfo);
    x.exchangeBool(v, "ShortMsgEnable", &r->ShortMsgEnable);
    x.exchangeBool(v, "MultimediaMsgEnable", &r->MultimediaMsgEnable);
}

namespace {
// Works for a record type that has the members Enable and hEvent; a type without them fails to
// compile. Records with further fields, such as SDK_MOTIONCONFIG, spell out the same two steps
// themselves.
template <typename T> void enableAndHandler(Json::Value &v, T *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    TExchangeAL<EventHandler>::exchange(x.at(v, "EventHandler"), &r->hEvent, direction);
}
} // namespace

template <>
void TExchangeAL<SDK_VIDEOLOSSCONFIG>::exchange(Json::Value &v, SDK_VIDEOLOSSCONFIG *r, int direction) {
    enableAndHandler(v, r, direction);
}

template <>
void TExchangeAL<SDK_NETALARMCONFIG>::exchange(Json::Value &v, SDK_NETALARMCONFIG *r, int direction) {
    enableAndHandler(v, r, direction);
}

template <> void TExchangeAL<SDK_MOTIONCONFIG>::exchange(Json::Value &v, SDK_MOTIONCONFIG *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Level", &r->Level);
    Json::Value &region = x.at(v, "Region");
    // Region is 32 separate hex numbers, one per array element, and all 32 are exchanged on each
    // call.
    for (int i = 0; i < 32; ++i)
        x.exchangeHex(region, i, &r->Region[i]);
    TExchangeAL<EventHandler>::exchange(x.at(v, "EventHandler"), &r->hEvent, direction);
}

template <>
void TExchangeAL<SDK_BLINDDETECTCONFIG>::exchange(Json::Value &v, SDK_BLINDDETECTCONFIG *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Level", &r->Level);
    TExchangeAL<EventHandler>::exchange(x.at(v, "EventHandler"), &r->hEvent, direction);
}

template <>
void TExchangeAL<SDK_ALARM_IPCCONFIG>::exchange(Json::Value &v, SDK_ALARM_IPCCONFIG *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeEnum(v, "SensorType", &r->SensorType, SensorTypeNames);
    TExchangeAL<EventHandler>::exchange(x.at(v, "EventHandler"), &r->hEvent, direction);
}

template <>
void TExchangeAL<SDK_StorageLowSpaceConfig>::exchange(Json::Value &v, SDK_StorageLowSpaceConfig *r,
                                                      int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "LowerLimit", &r->LowerLimit);
    // Fields are carried over as they stand: RecordTime is exchanged even when RecordTimeEnable is
    // false.
    x.exchangeBool(v, "RecordTimeEnable", &r->RecordTimeEnable);
    x.exchangeInt(v, "RecordTime", &r->RecordTime);
    x.exchangeInt(v, "LowerLimitSpace", &r->LowerLimitSpace);
    x.exchangeInt(v, "EnableType", &r->EnableType);
    TExchangeAL<EventHandler>::exchange(x.at(v, "EventHandler"), &r->hEvent, direction);
}

template <> void TExchangeAL<AlarmOutConfig>::exchange(Json::Value &v, AlarmOutConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "AlarmOutType", &r->AlarmOutType, AlarmOutTypeNames);
    x.exchangeEnum(v, "AlarmOutStatus", &r->AlarmOutStatus, AlarmOutStatusNames);
}

// The device answers every output, so a missing one reads as the table's last rows.
template <>
void TExchangeAL<AlarmOutConfigAll>::exchange(Json::Value &v, AlarmOutConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->outputs, direction);
}

OPTRINET_MAPPING_ALL(SDK_VIDEOLOSSCONFIG_ALL, channels, false)
OPTRINET_MAPPING_ALL(SDK_NETALARMCONFIG_ALL, channels, false)
OPTRINET_MAPPING_ALL(SDK_MOTIONCONFIG_ALL, channels, false)
OPTRINET_MAPPING_ALL(SDK_BLINDDETECTCONFIG_ALL, channels, false)
OPTRINET_MAPPING_ALL(SDK_IPCAlarmConfigAll, channels, false)

template <> void TExchangeAL<ShowStrConfig>::exchange(Json::Value &v, ShowStrConfig *r, int direction) {
    CJsonExchanger(direction).exchangeCString(v, "ShowStr", r->ShowStr);
}
OPTRINET_MAPPING_ALL(ShowStrConfigAll, channels, true)

template <> void TExchangeAL<IdleStateConfig>::exchange(Json::Value &v, IdleStateConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "bEnable", &r->bEnable);
    x.exchangeInt(v, "iTime", &r->iTime);
    x.exchangeInt(v, "iIdleState", &r->iIdleState);
    x.exchangeInt(v, "iId", &r->iId);
}
OPTRINET_MAPPING_ALL(IdleStateConfigAll, channels, true)

template <> void TExchangeAL<ModuleTypeConfig>::exchange(Json::Value &v, ModuleTypeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "ModuleType", &r->ModuleType);
}

// Perimeter points and wire ends both use this exchange, so a changed key here changes both rules.
template <> void TExchangeAL<RulePoint>::exchange(Json::Value &v, RulePoint *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeShort(v, "x", &r->x);
    x.exchangeShort(v, "y", &r->y);
}

// The record is flat while the JSON is nested: MinDist sits in "LimitPara", and PointNum and the
// points one level deeper in "Boundary".
template <>
void TExchangeAL<PerimeterRuleConfig>::exchange(Json::Value &v, PerimeterRuleConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Mode", &r->Mode);
    Json::Value &limit = x.at(v, "LimitPara");
    x.exchangeInt(limit, "MinDist", &r->MinDist);
    Json::Value &boundary = x.at(limit, "Boundary");
    x.exchangeInt(boundary, "PointNum", &r->PointNum);
    Json::Value &points = x.at(boundary, "Points");
    // PointNum is carried as it is and does not bound this loop: with PointNum 4, slots 4 to 7 are
    // exchanged too.
    for (int i = 0; i < 8; ++i)
        TExchangeAL<RulePoint>::exchange(points[i], &r->Points[i], direction);
}

// The distance is under "Limit" here, not "LimitPara" as in the perimeter rule, so the two blocks
// are not interchangeable.
template <>
void TExchangeAL<TripWireRuleConfig>::exchange(Json::Value &v, TripWireRuleConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(x.at(v, "Limit"), "MinDist", &r->MinDist);
    Json::Value &wires = x.at(v, "TripWire");
    // Each of the 8 wires is exchanged even when its Valid is 0, so a wire's index in the array
    // stays its index in the record. The two end points lie one level down in "Line", while the
    // flags are on the wire itself.
    for (int i = 0; i < 8; ++i) {
        Json::Value &wire = wires[i];
        x.exchangeInt(wire, "Valid", &r->TripWire[i].Valid);
        x.exchangeInt(wire, "IsDoubleDir", &r->TripWire[i].IsDoubleDir);
        Json::Value &line = x.at(wire, "Line");
        TExchangeAL<RulePoint>::exchange(x.at(line, "StartPt"), &r->TripWire[i].StartPt, direction);
        TExchangeAL<RulePoint>::exchange(x.at(line, "EndPt"), &r->TripWire[i].EndPt, direction);
    }
}

// The enable values only travel beside their rules: both rules are exchanged whether or not they
// are enabled, so switching one off does not drop its stored geometry from the JSON.
template <> void TExchangeAL<PEARuleConfig>::exchange(Json::Value &v, PEARuleConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "ShowTrack", &r->ShowTrack);
    x.exchangeInt(v, "Level", &r->Level);
    x.exchangeInt(v, "PerimeterEnable", &r->PerimeterEnable);
    TExchangeAL<PerimeterRuleConfig>::exchange(x.at(v, "PerimeterRule"), &r->PerimeterRule, direction);
    x.exchangeInt(v, "TripWireEnable", &r->TripWireEnable);
    TExchangeAL<TripWireRuleConfig>::exchange(x.at(v, "TripWireRule"), &r->TripWireRule, direction);
}

OPTRINET_MAPPING_RULE_COUNT(PEARuleConfig, "PEARule")
