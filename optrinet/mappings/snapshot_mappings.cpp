#include "mappings/snapshot_records.h"

template <>
void TExchangeAL<SDK_SnapshotConfig>::exchange(Json::Value &v, SDK_SnapshotConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "PreSnap", &r->PreSnap);
    x.exchangeBool(v, "Redundancy", &r->Redundancy);
    x.exchangeEnum(v, "SnapMode", &r->SnapMode, SnapModeNames);
    mapping::exchangeWeekSections(x, v, "TimeSection", r->Schedule);
    mapping::exchangeWeekMasks(x, v, "Mask", r->Mask);
}

template <> void TExchangeAL<WaterMarkConfig>::exchange(Json::Value &v, WaterMarkConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeString(v, "Key", &r->Key);
    x.exchangeString(v, "UserData", &r->UserData);
}

template <> void TExchangeAL<OSDInfoConfig>::exchange(Json::Value &v, OSDInfoConfig *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<VideoWidget>::exchange(x.at(v, "OSDInfoWidget"), &r->OSDInfoWidget, direction);
    Json::Value &info = x.at(v, "Info");
    for (int i = 0; i < 6; ++i)
        x.exchangeCString(info, i, r->Info[i]);
}

namespace {
void exchangeOsd(Json::Value &v, OSDInfoConfigAll *r, int direction, int count) {
    const CJsonExchanger x(direction);
    mapping::exchangeElements(x.at(v, "OSDInfo"), r->channels, direction, count, mapping::kChannels, true);
    x.exchangeEnum(v, "strEnc", &r->strEnc, TextEncodingNames);
}
} // namespace

template <> void TExchangeAL<OSDInfoConfigAll>::exchange(Json::Value &v, OSDInfoConfigAll *r, int direction) {
    exchangeOsd(v, r, direction, mapping::kChannels);
}
template <>
void TExchangeAL<OSDInfoConfigAll>::exchangeCount(Json::Value &v, OSDInfoConfigAll *r, int direction,
                                                  int count) {
    exchangeOsd(v, r, direction, count);
}

namespace {
const char *const kDigitalCapKeys[16] = {
    "DigitalCapD1Chn",    "DigitalCap960HChn", "DigitalCap720PChn", "DigitalCap1080PChn",
    "DigitalCapCIFChn",   "DigitalCapHD1Chn",  "DigitalCapPlayChn", "DigitalCapDigiTalChn",
    "DigitalCap960PChn",  "DigitalCap3MChn",   "DigitalCap5MChn",   "DigitalCapWUXGAChn",
    "DigitalCap1080NChn", "DigitalCap4MChn",   "DigitalCap720NChn", "DigitalCapWSVGAChn",
};
const char *const kAnalogCapKeys[16] = {
    "AnalogCapD1Chn",    "AnalogCap960HChn", "AnalogCap720PChn", "AnalogCap1080PChn",
    "AnalogCapCIFChn",   "AnalogCapHD1Chn",  "AnalogCapPlayChn", "AnalogCapDigiTalChn",
    "AnalogCap960PChn",  "AnalogCap3MChn",   "AnalogCap5MChn",   "AnalogCapWUXGAChn",
    "AnalogCap1080NChn", "AnalogCap4MChn",   "AnalogCap720NChn", "AnalogCapWSVGAChn",
};
} // namespace

template <>
void TExchangeAL<DigitalRealAbility>::exchange(Json::Value &v, DigitalRealAbility *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &caps = x.at(v, "HVRCap");
    Json::Value &hide = x.at(v, "Hide");
    for (int i = 0; i < 32; ++i) {
        Json::Value &entry = caps[i];
        for (int k = 0; k < 16; ++k)
            x.exchangeChar(entry, kDigitalCapKeys[k], &r->HVRCap[i].DigitalCap[k]);
        for (int k = 0; k < 16; ++k)
            x.exchangeChar(entry, kAnalogCapKeys[k], &r->HVRCap[i].AnalogCap[k]);
        x.exchangeBool(hide, i, &r->Hide[i]);
    }
    x.exchangeInt(v, "nHVRCap", &r->nHVRCap);
    x.exchangeInt(v, "curMode", &r->curMode);
}

// By name alone; its "All" form carries numbers, as the device speaks them.
template <>
void TExchangeAL<EncodeStaticParam>::exchange(Json::Value &v, EncodeStaticParam *r, int direction) {
    CJsonExchanger(direction).exchangeEnum(v, "Profile", &r->profile, ProfileNames);
}
template <>
void TExchangeAL<EncodeStaticParamV2>::exchange(Json::Value &v, EncodeStaticParamV2 *r, int direction) {
    CJsonExchanger(direction).exchangeEnum(v, "Profile", &r->profile, ProfileNames);
}

namespace {
void exchangeStaticParams(Json::Value &v, EncodeStaticParamAll *r, int direction, int count) {
    const CJsonExchanger x(direction);
    const int n = mapping::boundedCount(count, mapping::kChannels);
    for (int i = 0; i < n; ++i) {
        Json::Value &element = v[i];
        x.exchangeInt(element, "Profile", &r->channels[i].profile);
        x.exchangeInt(element, "Level", &r->channels[i].level);
    }
}
void exchangeDelays(Json::Value &v, DecodeParam *r, int direction, int count) {
    const CJsonExchanger x(direction);
    const int n = mapping::boundedCount(count, 32);
    for (int i = 0; i < n; ++i)
        x.exchangeInt(v[i], "deleyTimeMs", &r->iDecodeDelayTime[i]);
}
} // namespace

template <>
void TExchangeAL<EncodeStaticParamAll>::exchange(Json::Value &v, EncodeStaticParamAll *r, int direction) {
    exchangeStaticParams(v, r, direction, mapping::kChannels);
}
template <>
void TExchangeAL<EncodeStaticParamAll>::exchangeCount(Json::Value &v, EncodeStaticParamAll *r, int direction,
                                                      int count) {
    exchangeStaticParams(v, r, direction, count);
}
template <> void TExchangeAL<DecodeParam>::exchange(Json::Value &v, DecodeParam *r, int direction) {
    exchangeDelays(v, r, direction, 32);
}
template <>
void TExchangeAL<DecodeParam>::exchangeCount(Json::Value &v, DecodeParam *r, int direction, int count) {
    exchangeDelays(v, r, direction, count);
}

OPTRINET_MAPPING_ALL(SDK_SnapshotConfigAll, channels, true)
OPTRINET_MAPPING_ALL(WaterMarkConfigAll, channels, true)
