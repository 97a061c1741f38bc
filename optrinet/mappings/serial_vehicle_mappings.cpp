/*
 * Carries serial, vehicle and PTZ state records between JSON and fixed structs, in whichever
 * direction the caller passes. Small records name their keys directly, and larger ones address a
 * member with x.at and pass it to the specialization for that part. Arrays go through the mapping
 * helpers, which apply the element's own exchange. Bytes that have no key here, such as the
 * reserved ones, are not touched.
 */
#include "mappings/serial_vehicle_records.h"

template <> void TExchangeAL<CommAttribute>::exchange(Json::Value &v, CommAttribute *r, int direction) {
    const CJsonExchanger x(direction);
    // Array order differs from word order, so the indexes must not be tidied into sequence. An
    // array of 9600, a parity name, 8 and 1 fills words[3] with 9600, words[0] with 8 and words[1]
    // with 1, while words[2] takes the value ParityNames has for the name.
    x.exchangeInt(v, 0, &r->words[3]);
    x.exchangeEnum(v, 1, &r->words[2], ParityNames);
    x.exchangeInt(v, 2, &r->words[0]);
    x.exchangeInt(v, 3, &r->words[1]);
}

template <> void TExchangeAL<CommConfig>::exchange(Json::Value &v, CommConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "ProtocolName", r->ProtocolName);
    x.exchangeInt(v, "PortNo", &r->PortNo);
    TExchangeAL<CommAttribute>::exchange(x.at(v, "Attribute"), &r->Attribute, direction);
}

template <> void TExchangeAL<CommConfigAll>::exchange(Json::Value &v, CommConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->ports, direction);
}

template <> void TExchangeAL<CONFIG_PTZ>::exchange(Json::Value &v, CONFIG_PTZ *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "ProtocolName", r->ProtocolName);
    x.exchangeInt(v, "DeviceNo", &r->DeviceNo);
    x.exchangeInt(v, "NumberInMatrixs", &r->NumberInMatrixs);
    x.exchangeInt(v, "PortNo", &r->PortNo);
    // The PTZ record reuses the port's attribute exchange, so a change to the element order there
    // affects both.
    TExchangeAL<CommAttribute>::exchange(x.at(v, "Attribute"), &r->Attribute, direction);
}

// The header declares a plain and a counted exchange for this record and for RS485ConfigAll; these
// two lines stand in for written-out bodies. Both records hold the same CONFIG_PTZ elements but
// remain separate types, so each can have its own specialization.
OPTRINET_MAPPING_ALL(PTZConfigAll, channels, true)
OPTRINET_MAPPING_ALL(RS485ConfigAll, channels, true)

template <> void TExchangeAL<CarInputConfig>::exchange(Json::Value &v, CarInputConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "StatusType", &r->StatusType);
    x.exchangeBool(v, "Exist", &r->Exist);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "InputType", &r->InputType);
    x.exchangeInt(v, "Addr", &r->Addr);
    x.exchangeInt(v, "SensorType", &r->SensorType);
}

template <>
void TExchangeAL<CarInputExchangeConfig>::exchange(Json::Value &v, CarInputExchangeConfig *r, int direction) {
    // Uses exchangeAll where the serial ports use exchangeEach. Compare how the two treat short or
    // null arrays before exchanging one for the other.
    mapping::exchangeAll(v, r->inputs, direction);
}

template <>
void TExchangeAL<CarDelayTimeConfig>::exchange(Json::Value &v, CarDelayTimeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "StartDelayEnable", &r->StartDelayEnable);
    x.exchangeBool(v, "CloseDelayEnable", &r->CloseDelayEnable);
    x.exchangeInt(v, "TimeStartDelay", &r->TimeStartDelay);
    x.exchangeInt(v, "TimeCloseDelay", &r->TimeCloseDelay);
}

template <>
void TExchangeAL<CarGPSTimingConfig>::exchange(Json::Value &v, CarGPSTimingConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "TimeChange", &r->TimeChange);
    x.exchangeInt(v, "UpdatePeriod", &r->UpdatePeriod);
}

template <>
void TExchangeAL<SDK_CarBootTypeConfig>::exchange(Json::Value &v, SDK_CarBootTypeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "BootType", &r->BootType);
    // The key has to keep this spelling, since it is the name looked up and written in the JSON.
    // Only the two delays are carried; the 24 reserved bytes of the part stay as they were.
    Json::Value &spark = x.at(v, "SparkWortConfig");
    x.exchangeInt(spark, "BootDelayMinute", &r->SparkWortConfig.BootDelayMinute);
    x.exchangeInt(spark, "ShutDelayMinute", &r->SparkWortConfig.ShutDelayMinute);
    Json::Value &timing = x.at(v, "TimingWorkConfig");
    // Both sections use the shared TimeSection exchange, each under its own member of
    // "TimingWorkConfig".
    TExchangeAL<TimeSection>::exchange(x.at(timing, "WorkSection1"), &r->TimingWorkConfig.WorkSection1,
                                       direction);
    TExchangeAL<TimeSection>::exchange(x.at(timing, "WorkSection2"), &r->TimingWorkConfig.WorkSection2,
                                       direction);
}

template <> void TExchangeAL<PtzRunState>::exchange(Json::Value &v, PtzRunState *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Running", &r->Running);
    x.exchangeInt(v, "LineID", &r->LineID);
}

template <> void TExchangeAL<PtzPresetState>::exchange(Json::Value &v, PtzPresetState *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "PresetID", &r->PresetID);
}

template <> void TExchangeAL<PtzStateConfig>::exchange(Json::Value &v, PtzStateConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // Four of the states share the Running and LineID form, and the last two the Enable and
    // PresetID form. The key decides which field is filled, so each key and field pair must stay
    // matched.
    TExchangeAL<PtzRunState>::exchange(x.at(v, "TourState"), &r->TourState, direction);
    TExchangeAL<PtzRunState>::exchange(x.at(v, "PatternState"), &r->PatternState, direction);
    TExchangeAL<PtzRunState>::exchange(x.at(v, "ScanState"), &r->ScanState, direction);
    TExchangeAL<PtzRunState>::exchange(x.at(v, "PanonState"), &r->PanonState, direction);
    TExchangeAL<PtzPresetState>::exchange(x.at(v, "PresetState"), &r->PresetState, direction);
    TExchangeAL<PtzPresetState>::exchange(x.at(v, "PoweroffState"), &r->PoweroffState, direction);
}

template <>
void TExchangeAL<PtzStateConfigAll>::exchange(Json::Value &v, PtzStateConfigAll *r, int direction) {
    const CJsonExchanger x(direction);
    // "Enable" belongs to the whole record and sits beside the "PtzState" array, not inside its
    // elements.
    x.exchangeBool(v, "Enable", &r->Enable);
    mapping::exchangeAll(x.at(v, "PtzState"), r->PtzState, direction);
}
