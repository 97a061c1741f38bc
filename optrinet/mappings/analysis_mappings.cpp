/*
 * Moves the analysis rules and the people-counting pages between JSON and the structs, with one
 * body serving both directions. Each exchange pairs keys with fields once, and the direction
 * decides which side is filled. Nested records get their child value from x.at together with the
 * same direction, so control descends from a channel's SDK_ANALYSECONFIG through RuleConfig to the
 * four rule families and down to single points. Small structs without an exchange of their own are
 * walked inside their parent's body. The link and single-rule records near the end treat a null
 * object as nothing to read, so their earlier contents survive.
 */
#include "mappings/analysis_records.h"

// The coordinates are int16_t, so they need exchangeShort; the int32_t fields elsewhere go through
// exchangeInt.
template <> void TExchangeAL<AnalysePoint>::exchange(Json::Value &v, AnalysePoint *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeShort(v, "x", &r->x);
    x.exchangeShort(v, "y", &r->y);
}

namespace {
// N is deduced from the array argument: 8 for polygons and OSC regions, 4 for CPC rules. The
// caller must therefore pass the array itself, not a pointer to its first point. The count field
// plays no part: a polygon whose PointNum is 3 still exchanges all eight points.
template <size_t N> void exchangePoints(const CJsonExchanger &x, Json::Value &v, AnalysePoint (&points)[N]) {
    Json::Value &array = x.at(v, "Points");
    // jsoncpp overloads indexing for int and for its own unsigned index type, so a 64-bit size_t
    // would be ambiguous without the cast. Indexing past the end adds a null element, which is how
    // the array grows when writing.
    for (size_t i = 0; i < N; ++i)
        TExchangeAL<AnalysePoint>::exchange(array[int(i)], &points[i], x.direction());
}
// AnalyseLine has no exchange of its own. The caller resolves the "Line" object first, and this
// helper looks up the two end points directly inside it.
void exchangeLine(const CJsonExchanger &x, Json::Value &v, AnalyseLine *line) {
    TExchangeAL<AnalysePoint>::exchange(x.at(v, "StartPt"), &line->StartPt, x.direction());
    TExchangeAL<AnalysePoint>::exchange(x.at(v, "EndPt"), &line->EndPt, x.direction());
}
} // namespace

template <> void TExchangeAL<AnalysePolygon>::exchange(Json::Value &v, AnalysePolygon *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "PointNum", &r->PointNum);
    exchangePoints(x, v, r->Points);
}

// PerimeterRule and TripWireRule have no exchange of their own, so their keys are listed here, and
// a field added to either needs a line in this body. The two enable values sit beside their rule
// objects, not inside them, and both rules are exchanged even when the enable is 0.
template <> void TExchangeAL<PEARule>::exchange(Json::Value &v, PEARule *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "ShowTrack", &r->ShowTrack);
    x.exchangeInt(v, "ShowRule", &r->ShowRule);
    x.exchangeInt(v, "Level", &r->Level);
    x.exchangeInt(v, "PerimeterEnable", &r->PerimeterEnable);
    Json::Value &perimeter = x.at(v, "PerimeterRule");
    PerimeterRule &p = r->Perimeter;
    x.exchangeInt(perimeter, "TypeLimit", &p.TypeLimit);
    x.exchangeInt(perimeter, "TypeHuman", &p.TypeHuman);
    x.exchangeInt(perimeter, "TypeVehicle", &p.TypeVehicle);
    x.exchangeInt(perimeter, "Mode", &p.Mode);
    // The limits are one object deeper than the rest of the rule, so the minimum distance is found
    // at PerimeterRule, then LimitPara, then MinDist.
    Json::Value &limit = x.at(perimeter, "LimitPara");
    x.exchangeInt(limit, "MinDist", &p.LimitPara.MinDist);
    x.exchangeInt(limit, "MinTime", &p.LimitPara.MinTime);
    x.exchangeInt(limit, "DirectionLimit", &p.LimitPara.DirectionLimit);
    x.exchangeInt(limit, "ForbiddenDirection", &p.LimitPara.ForbiddenDirection);
    TExchangeAL<AnalysePolygon>::exchange(x.at(limit, "Boundary"), &p.LimitPara.Boundary, direction);
    x.exchangeInt(v, "TripWireEnable", &r->TripWireEnable);
    Json::Value &tripRule = x.at(v, "TripWireRule");
    TripWireRule &t = r->TripWires;
    x.exchangeInt(tripRule, "TypeLimit", &t.TypeLimit);
    x.exchangeInt(tripRule, "TypeHuman", &t.TypeHuman);
    x.exchangeInt(tripRule, "TypeVehicle", &t.TypeVehicle);
    // The struct stores Limit after the wires, but it is exchanged first. Fields are paired by
    // key, so the order of calls need not follow the memory layout.
    Json::Value &tripLimit = x.at(tripRule, "Limit");
    x.exchangeInt(tripLimit, "MinDist", &t.Limit.MinDist);
    x.exchangeInt(tripLimit, "MinTime", &t.Limit.MinTime);
    Json::Value &wires = x.at(tripRule, "TripWire");
    // The 8 has to match the length of TripWireRule::Wires. A wire with Valid 0 is exchanged like
    // the others, so positions are kept: Wires[5] is element 5 of the array.
    for (int i = 0; i < 8; ++i) {
        Json::Value &wire = wires[i];
        x.exchangeInt(wire, "Valid", &t.Wires[i].Valid);
        x.exchangeInt(wire, "IsDoubleDir", &t.Wires[i].IsDoubleDir);
        x.exchangeInt(wire, "ForbiddenDir", &t.Wires[i].ForbiddenDir);
        exchangeLine(x, x.at(wire, "Line"), &t.Wires[i].Line);
    }
}

// The count key here is "PointNu", while AnalysePolygon uses "PointNum". The keys are matched as
// written, so the two must not be made alike.
template <> void TExchangeAL<OSCRegion>::exchange(Json::Value &v, OSCRegion *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Valid", &r->Valid);
    x.exchangeInt(v, "PointNu", &r->PointNu);
    exchangePoints(x, v, r->Points);
}

template <> void TExchangeAL<OSCObjectRule>::exchange(Json::Value &v, OSCObjectRule *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "SceneType", &r->SceneType);
    x.exchangeInt(v, "CameraType", &r->CameraType);
    Json::Value &para = x.at(v, "OscPara");
    x.exchangeInt(para, "SizeMin", &r->OscPara.SizeMin);
    x.exchangeInt(para, "SizeMax", &r->OscPara.SizeMax);
    x.exchangeInt(para, "TimeMin", &r->OscPara.TimeMin);
    Json::Value &regions = x.at(v, "SpclRgs");
    // The 4 has to match the length of SpclRgs. Each entry holds four regions of eight points, so
    // one object rule carries 4 x 4 x 8 = 128 points.
    for (int i = 0; i < 4; ++i) {
        Json::Value &region = regions[i];
        OSCSpecialRegion &s = r->SpclRgs[i];
        x.exchangeInt(region, "Valid", &s.Valid);
        x.exchangeCString(region, "Name", s.Name);
        TExchangeAL<OSCRegion>::exchange(x.at(region, "OscRg"), &s.OscRg, direction);
        TExchangeAL<OSCRegion>::exchange(x.at(region, "SubRgA"), &s.SubRgA, direction);
        TExchangeAL<OSCRegion>::exchange(x.at(region, "SubRgB"), &s.SubRgB, direction);
        TExchangeAL<OSCRegion>::exchange(x.at(region, "SubRgC"), &s.SubRgC, direction);
    }
}

// The three object rules share one type and one body and differ only in their key and enable
// value. Each is exchanged whatever its enable says, so a full OSCRule carries 3 x 128 = 384
// points.
template <> void TExchangeAL<OSCRule>::exchange(Json::Value &v, OSCRule *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "ShowTrack", &r->ShowTrack);
    x.exchangeInt(v, "ShowRule", &r->ShowRule);
    x.exchangeInt(v, "Level", &r->Level);
    x.exchangeInt(v, "AbandumEnable", &r->AbandumEnable);
    TExchangeAL<OSCObjectRule>::exchange(x.at(v, "AbandumRule"), &r->AbandumRule, direction);
    x.exchangeInt(v, "StolenEnable", &r->StolenEnable);
    TExchangeAL<OSCObjectRule>::exchange(x.at(v, "StolenRule"), &r->StolenRule, direction);
    x.exchangeInt(v, "NoParkingEnable", &r->NoParkingEnable);
    TExchangeAL<OSCObjectRule>::exchange(x.at(v, "NoParkingRule"), &r->NoParkingRule, direction);
}

// The enables are int32_t and go through exchangeInt, unlike the bool Enable of SDK_ANALYSECONFIG,
// which uses exchangeBool.
template <> void TExchangeAL<AVDRule>::exchange(Json::Value &v, AVDRule *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Level", &r->Level);
    x.exchangeInt(v, "tBrightAbnmlEnable", &r->tBrightAbnmlEnable);
    x.exchangeInt(v, "ClarityEnable", &r->ClarityEnable);
    x.exchangeInt(v, "NoiseEnable", &r->NoiseEnable);
    x.exchangeInt(v, "ColorEnable", &r->ColorEnable);
    x.exchangeInt(v, "FreezeEnable", &r->FreezeEnable);
    x.exchangeInt(v, "NosignalEnable", &r->NosignalEnable);
    x.exchangeInt(v, "ChangeEnable", &r->ChangeEnable);
    x.exchangeInt(v, "InterfereEnable", &r->InterfereEnable);
    x.exchangeInt(v, "PtzLoseCtlEnable", &r->PtzLoseCtlEnable);
}

template <> void TExchangeAL<CPCRule>::exchange(Json::Value &v, CPCRule *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Sizemin", &r->Sizemin);
    x.exchangeInt(v, "Sizemax", &r->Sizemax);
    x.exchangeInt(v, "Countmax", &r->Countmax);
    x.exchangeInt(v, "Sensitivity", &r->Sensitivity);
    // Flag is exchanged in hexadecimal form, unlike the integers around it, so changing the helper
    // would change the JSON format.
    x.exchangeHex(v, "Flag", &r->Flag);
    x.exchangeInt(v, "EnterDirection", &r->EnterDirection);
    exchangePoints(x, v, r->Points);
}

// All four families are exchanged each time. ModuleType lives in the enclosing record and does not
// select among them.
template <> void TExchangeAL<RuleConfig>::exchange(Json::Value &v, RuleConfig *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<PEARule>::exchange(x.at(v, "PEARule"), &r->stPEARule, direction);
    TExchangeAL<OSCRule>::exchange(x.at(v, "OSCRule"), &r->stOSCRule, direction);
    TExchangeAL<AVDRule>::exchange(x.at(v, "AVDRule"), &r->stAVDRule, direction);
    TExchangeAL<CPCRule>::exchange(x.at(v, "CPCRule"), &r->stCPCRule, direction);
}

template <>
void TExchangeAL<SDK_ANALYSECONFIG>::exchange(Json::Value &v, SDK_ANALYSECONFIG *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "ModuleType", &r->ModuleType);
    // This is the same exchange the alarm records declare, so a change to the event linkage also
    // changes the analysis JSON.
    TExchangeAL<EventHandler>::exchange(x.at(v, "EventHandler"), &r->hEvent, direction);
    TExchangeAL<RuleConfig>::exchange(x.at(v, "RuleConfig"), &r->stRuleConfig, direction);
}

OPTRINET_MAPPING_ALL(SDK_ANALYSECONFIG_ALL, channels, false)

template <> void TExchangeAL<CPCDataItem>::exchange(Json::Value &v, CPCDataItem *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "channel", &r->channel);
    x.exchangeInt(v, "inNum", &r->inNum);
    x.exchangeInt(v, "outNum", &r->outNum);
    // exchangeTime is given the child value already looked up, whereas the integer helpers take
    // the parent and a key.
    x.exchangeTime(x.at(v, "startTime"), &r->startTime);
    x.exchangeTime(x.at(v, "endTime"), &r->endTime);
}

template <> void TExchangeAL<CPCDataAll>::exchange(Json::Value &v, CPCDataAll *r, int direction) {
    const CJsonExchanger x(direction);
    // ItemNum has to be exchanged before the items: when reading, the call below uses the value
    // just taken from the JSON as its element count, with the array's 512 entries passed as the
    // capacity.
    x.exchangeInt(v, "ItemNum", &r->ItemNum);
    mapping::exchangeElements(x.at(v, "CPCData"), r->CPCData, direction, r->ItemNum, kCPCDataItems, false);
}

template <> void TExchangeAL<CPCLinkConfig>::exchange(Json::Value &v, CPCLinkConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "NoteTime", &r->NoteTime);
    TExchangeAL<VideoWidget>::exchange(x.at(v, "CPCInfo"), &r->CPCInfo, direction);
}

namespace {
// Channel i is the object under "CPCLink" of element i; a null one keeps its channel.
void exchangeCpcLinks(Json::Value &v, CPCLinkConfigAll *r, int direction, int count) {
    const CJsonExchanger x(direction);
    // The count comes from the caller, while channels has a fixed number of entries, so it is
    // bounded before it is used as a loop limit.
    const int n = mapping::boundedCount(count, mapping::kChannels);
    for (int i = 0; i < n; ++i) {
        Json::Value &link = x.at(v[i], "CPCLink");
        // The direction is part of the test because a slot just created for writing is null too,
        // and skipping it would lose the channel. When reading three elements of which the second
        // has no link, channels 0 and 2 are filled and channel 1 stays as it was.
        if (direction == mapping::kFromJson && link.isNull())
            continue;
        TExchangeAL<CPCLinkConfig>::exchange(link, &r->channels[i], direction);
    }
}
} // namespace

template <> void TExchangeAL<CPCLinkConfigAll>::exchange(Json::Value &v, CPCLinkConfigAll *r, int direction) {
    exchangeCpcLinks(v, r, direction, mapping::kChannels);
}
template <>
void TExchangeAL<CPCLinkConfigAll>::exchangeCount(Json::Value &v, CPCLinkConfigAll *r, int direction,
                                                  int count) {
    exchangeCpcLinks(v, r, direction, count);
}

// The rule's keys lie directly in v, with no wrapper object: reading an object whose "Level" is 2
// sets rule.Level to 2. A null v matters only when reading; when writing, it is simply the value
// about to be filled.
template <> void TExchangeAL<AVDRuleConfig>::exchange(Json::Value &v, AVDRuleConfig *r, int direction) {
    if (direction != mapping::kFromJson || !v.isNull())
        TExchangeAL<AVDRule>::exchange(v, &r->rule, direction);
}
template <> void TExchangeAL<CPCRuleConfig>::exchange(Json::Value &v, CPCRuleConfig *r, int direction) {
    if (direction != mapping::kFromJson || !v.isNull())
        TExchangeAL<CPCRule>::exchange(v, &r->rule, direction);
}
// The string is the rule's key inside each element's "RuleConfig", and it has to agree with the
// key that RuleConfig's own exchange uses for the same rule.
OPTRINET_MAPPING_RULE_COUNT(AVDRuleConfig, "AVDRule")
OPTRINET_MAPPING_RULE_COUNT(CPCRuleConfig, "CPCRule")
