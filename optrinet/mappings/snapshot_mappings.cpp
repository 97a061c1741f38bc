/*
 * Converts snapshot, watermark, on-screen text, channel capability, encoder, tour and display
 * settings between JSON and their records. One function per record serves both ways: the direction
 * goes into a CJsonExchanger, and each call then pairs a JSON key with a field. Nested records are
 * handed to their own TExchangeAL specialization with the same direction. Where a record holds one
 * entry per channel, a counted form limits how many entries are walked, and the plain form usually
 * calls the same code with the full size.
 */
#include "mappings/snapshot_records.h"

// Fields are matched by key, so the order of the calls need not follow the order of the record.
template <>
void TExchangeAL<SDK_SnapshotConfig>::exchange(Json::Value &v, SDK_SnapshotConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "PreSnap", &r->PreSnap);
    x.exchangeBool(v, "Redundancy", &r->Redundancy);
    x.exchangeEnum(v, "SnapMode", &r->SnapMode, SnapModeNames);
    // Schedule and Mask are separate JSON keys over the same grid of days and sections, so
    // Mask[d][s] has the same indices as Schedule[d][s]. Changing the grid's size affects both.
    mapping::exchangeWeekSections(x, v, "TimeSection", r->Schedule);
    mapping::exchangeWeekMasks(x, v, "Mask", r->Mask);
}

template <> void TExchangeAL<WaterMarkConfig>::exchange(Json::Value &v, WaterMarkConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    // Key and UserData are std::string fields, hence exchangeString and not the exchangeCString
    // used for char arrays.
    x.exchangeString(v, "Key", &r->Key);
    x.exchangeString(v, "UserData", &r->UserData);
}

template <> void TExchangeAL<OSDInfoConfig>::exchange(Json::Value &v, OSDInfoConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // The widget sits one level down under its own key and goes through the VideoWidget exchange,
    // as it does in the other records here that embed one.
    TExchangeAL<VideoWidget>::exchange(x.at(v, "OSDInfoWidget"), &r->OSDInfoWidget, direction);
    Json::Value &info = x.at(v, "Info");
    // Six is the first dimension of OSDInfoConfig::Info; the two must change together.
    for (int i = 0; i < 6; ++i)
        x.exchangeCString(info, i, r->Info[i]);
}

namespace {
// Shared by the plain and the counted exchange. The count limits only the channel array under
// "OSDInfo"; strEnc is handled once whatever the count is.
void exchangeOsd(Json::Value &v, OSDInfoConfigAll *r, int direction, int count) {
    const CJsonExchanger x(direction);
    mapping::exchangeElements(x.at(v, "OSDInfo"), r->channels, direction, count, mapping::kChannels, true);
    // strEnc lies at offset 13184, just past the 32 channel records, so r must point to the full
    // 13188-byte record even when the count is 1.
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
// The position in this table is the byte index in DigitalCap: "DigitalCap1080PChn" is entry 3 and
// so goes with DigitalCap[3]. Reordering or inserting a key moves values to other bytes without
// any build error.
const char *const kDigitalCapKeys[16] = {
    "DigitalCapD1Chn",    "DigitalCap960HChn", "DigitalCap720PChn", "DigitalCap1080PChn",
    "DigitalCapCIFChn",   "DigitalCapHD1Chn",  "DigitalCapPlayChn", "DigitalCapDigiTalChn",
    "DigitalCap960PChn",  "DigitalCap3MChn",   "DigitalCap5MChn",   "DigitalCapWUXGAChn",
    "DigitalCap1080NChn", "DigitalCap4MChn",   "DigitalCap720NChn", "DigitalCapWSVGAChn",
};
// Runs parallel to kDigitalCapKeys: the same index stands for the same suffix in both tables, so a
// change to one order needs the same change in the other.
const char *const kAnalogCapKeys[16] = {
    "AnalogCapD1Chn",    "AnalogCap960HChn", "AnalogCap720PChn", "AnalogCap1080PChn",
    "AnalogCapCIFChn",   "AnalogCapHD1Chn",  "AnalogCapPlayChn", "AnalogCapDigiTalChn",
    "AnalogCap960PChn",  "AnalogCap3MChn",   "AnalogCap5MChn",   "AnalogCapWUXGAChn",
    "AnalogCap1080NChn", "AnalogCap4MChn",   "AnalogCap720NChn", "AnalogCapWSVGAChn",
};
} // namespace

// Turns 32 JSON objects with 32 named values each into two byte arrays per channel, using the key
// tables above for the index. Hide is a separate JSON array with the same channel index.
template <>
void TExchangeAL<DigitalRealAbility>::exchange(Json::Value &v, DigitalRealAbility *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &caps = x.at(v, "HVRCap");
    Json::Value &hide = x.at(v, "Hide");
    for (int i = 0; i < 32; ++i) {
        // On a non-const Json::Value, indexing past the end adds null elements, so the array under
        // "HVRCap" has 32 elements after the loop in either direction.
        Json::Value &entry = caps[i];
        // Just the 16 named bytes are carried. DigitalCap and AnalogCap have 32 bytes each, and
        // bytes 16 to 31 are left as they were.
        for (int k = 0; k < 16; ++k)
            x.exchangeChar(entry, kDigitalCapKeys[k], &r->HVRCap[i].DigitalCap[k]);
        for (int k = 0; k < 16; ++k)
            x.exchangeChar(entry, kAnalogCapKeys[k], &r->HVRCap[i].AnalogCap[k]);
        x.exchangeBool(hide, i, &r->Hide[i]);
    }
    // nHVRCap is carried as a plain value and does not limit the loop above, which covers 32
    // channels in every case.
    x.exchangeInt(v, "nHVRCap", &r->nHVRCap);
    x.exchangeInt(v, "curMode", &r->curMode);
}

// By name alone; its "All" form carries numbers, as the device speaks them.
template <>
void TExchangeAL<EncodeStaticParam>::exchange(Json::Value &v, EncodeStaticParam *r, int direction) {
    // Only profile is exchanged; level and the reserved bytes keep what the caller put there.
    CJsonExchanger(direction).exchangeEnum(v, "Profile", &r->profile, ProfileNames);
}
// The 20-byte V2 record has no level field, but its JSON form is the same single "Profile" name.
template <>
void TExchangeAL<EncodeStaticParamV2>::exchange(Json::Value &v, EncodeStaticParamV2 *r, int direction) {
    CJsonExchanger(direction).exchangeEnum(v, "Profile", &r->profile, ProfileNames);
}

namespace {
// Here v is itself the array, with one object per channel. Profile travels as a number, so JSON
// written by this form does not match the named form of the single record.
void exchangeStaticParams(Json::Value &v, EncodeStaticParamAll *r, int direction, int count) {
    const CJsonExchanger x(direction);
    // Keeps the caller's count within the 32 records of the array. With a count of 4, only
    // channels 0 to 3 are touched.
    const int n = mapping::boundedCount(count, mapping::kChannels);
    for (int i = 0; i < n; ++i) {
        Json::Value &element = v[i];
        x.exchangeInt(element, "Profile", &r->channels[i].profile);
        x.exchangeInt(element, "Level", &r->channels[i].level);
    }
}
// Each delay is wrapped in an object of its own, so element i is {"deleyTimeMs": n} and not a bare
// number.
void exchangeDelays(Json::Value &v, DecodeParam *r, int direction, int count) {
    const CJsonExchanger x(direction);
    const int n = mapping::boundedCount(count, 32);
    // The key's spelling is part of the JSON format; a tidier spelling would be a different key.
    for (int i = 0; i < n; ++i)
        x.exchangeInt(v[i], "deleyTimeMs", &r->iDecodeDelayTime[i]);
}
} // namespace

template <>
void TExchangeAL<EncodeStaticParamAll>::exchange(Json::Value &v, EncodeStaticParamAll *r, int direction) {
    exchangeStaticParams(v, r, direction, mapping::kChannels);
}
// The record is still the full 32-channel type; the count shortens the walk, not the memory that r
// points to.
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

// The second argument names the array member that is walked. These lines supply both the plain and
// the counted exchange that the header declares for the "All" records, on top of the single-record
// exchange above.
OPTRINET_MAPPING_ALL(SDK_SnapshotConfigAll, channels, true)
OPTRINET_MAPPING_ALL(WaterMarkConfigAll, channels, true)

template <> void TExchangeAL<AudioModeConfig>::exchange(Json::Value &v, AudioModeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "AudioMode", &r->AudioMode, AudioModeNames);
    // The right volume comes first here but second in the record; this has no effect because
    // values are found by key.
    x.exchangeInt(v, "RightVolume", &r->RightVolume);
    x.exchangeInt(v, "LeftVolume", &r->LeftVolume);
}
OPTRINET_MAPPING_ALL(AudioModeConfigAll, channels, true)

template <>
void TExchangeAL<ChannelMaskConfig>::exchange(Json::Value &v, ChannelMaskConfig *r, int direction) {
    // The mask goes through exchangeHex, not exchangeInt, so its JSON form differs from that of
    // the plain numbers.
    CJsonExchanger(direction).exchangeHex(v, "ChannelMask", &r->ChannelMask);
}

template <>
void TExchangeAL<AlarmInfoWidgetConfig>::exchange(Json::Value &v, AlarmInfoWidgetConfig *r, int direction) {
    TExchangeAL<VideoWidget>::exchange(CJsonExchanger(direction).at(v, "AlarmInfo"), &r->AlarmInfo,
                                       direction);
}
OPTRINET_MAPPING_ALL(AlarmInfoWidgetConfigAll, channels, true)

template <> void TExchangeAL<TourConfig>::exchange(Json::Value &v, TourConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "TourEnable", &r->TourEnable);
    x.exchangeEnum(v, "Type", &r->Type, SpotTypeNames);
    x.exchangeInt(v, "Interval", &r->Interval);
    Json::Value &mask = x.at(v, "Mask");
    // Fifteen mask words, matching TourConfig::Mask. Each is a hex value in the array under
    // "Mask".
    for (int i = 0; i < 15; ++i)
        x.exchangeHex(mask, i, &r->Mask[i]);
}
OPTRINET_MAPPING_ALL(TourConfigAll, tours, true)

template <>
void TExchangeAL<CarGPSDisplayConfig>::exchange(Json::Value &v, CarGPSDisplayConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // Two levels deep: the widget is found at CarInfoDisplay / CarInfoWidget. The record's
    // CarDisplay wrapper also has 32 reserved bytes, which are not exchanged.
    TExchangeAL<VideoWidget>::exchange(x.at(x.at(v, "CarInfoDisplay"), "CarInfoWidget"),
                                       &r->CarInfoDisplay.widget, direction);
    TExchangeAL<VideoWidget>::exchange(x.at(x.at(v, "GPSDisplay"), "GPSWidget"), &r->GPSDisplay.widget,
                                       direction);
}
// Unlike the "All" records, r here is the first of a row of CarGPSDisplayConfig records, and v is
// the array of their objects. The caller must provide as many records as the count asks for, up to
// 32.
template <>
void TExchangeAL<CarGPSDisplayConfig>::exchangeCount(Json::Value &v, CarGPSDisplayConfig *r, int direction,
                                                     int count) {
    mapping::exchangeElements(v, r, direction, count, mapping::kChannels, true);
}

template <> void TExchangeAL<OSDOverlayConfig>::exchange(Json::Value &v, OSDOverlayConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Left", &r->Left);
    x.exchangeInt(v, "Top", &r->Top);
    x.exchangeInt(v, "FgTrans", &r->FgTrans);
    x.exchangeInt(v, "BgTrans", &r->BgTrans);
}

template <> void TExchangeAL<EnableConfig>::exchange(Json::Value &v, EnableConfig *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "Enable", &r->Enable);
}

template <> void TExchangeAL<RelativePosRect>::exchange(Json::Value &v, RelativePosRect *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Left", &r->Left);
    x.exchangeInt(v, "Top", &r->Top);
    x.exchangeInt(v, "Right", &r->Right);
    x.exchangeInt(v, "Bottom", &r->Bottom);
}

// Walks v[i]["RelativePos"][j] into rects[i][j], 32 channels by 8 rectangles. There is no counted
// form, so the whole table is always covered.
template <>
void TExchangeAL<RelativePosConfigAll>::exchange(Json::Value &v, RelativePosConfigAll *r, int direction) {
    const CJsonExchanger x(direction);
    for (int i = 0; i < mapping::kChannels; ++i) {
        Json::Value &rects = x.at(v[i], "RelativePos");
        for (int j = 0; j < 8; ++j)
            TExchangeAL<RelativePosRect>::exchange(rects[j], &r->rects[i][j], direction);
    }
}

// The names lie in an array under "MaxResolution", so v is an object here, while ChannelValueList
// and TimeSynList take v itself as the array.
template <>
void TExchangeAL<MaxResolutionList>::exchangeCount(Json::Value &v, MaxResolutionList *r, int direction,
                                                   int count) {
    const CJsonExchanger x(direction);
    Json::Value &names = x.at(v, "MaxResolution");
    const int n = mapping::boundedCount(count, 32);
    for (int i = 0; i < n; ++i)
        x.exchangeEnum(names, i, &r->MaxResolution[i], ResolutionNames);
}
// The plain form is the counted one at full size, so the bound and the keys are kept in one place.
template <>
void TExchangeAL<MaxResolutionList>::exchange(Json::Value &v, MaxResolutionList *r, int direction) {
    exchangeCount(v, r, direction, 32);
}

// The elements are bare numbers: v[i] goes straight with values[i], with no key between them.
template <>
void TExchangeAL<ChannelValueList>::exchangeCount(Json::Value &v, ChannelValueList *r, int direction,
                                                  int count) {
    const CJsonExchanger x(direction);
    const int n = mapping::boundedCount(count, 32);
    for (int i = 0; i < n; ++i)
        x.exchangeInt(v, i, &r->values[i]);
}
template <> void TExchangeAL<ChannelValueList>::exchange(Json::Value &v, ChannelValueList *r, int direction) {
    exchangeCount(v, r, direction, 32);
}

// Each element is an object with one "TimeSyn" name, translated through TimeSynNames into the
// number stored in the record.
template <>
void TExchangeAL<TimeSynList>::exchangeCount(Json::Value &v, TimeSynList *r, int direction, int count) {
    const CJsonExchanger x(direction);
    const int n = mapping::boundedCount(count, 32);
    for (int i = 0; i < n; ++i)
        x.exchangeEnum(v[i], "TimeSyn", &r->TimeSyn[i], TimeSynNames);
}
template <> void TExchangeAL<TimeSynList>::exchange(Json::Value &v, TimeSynList *r, int direction) {
    exchangeCount(v, r, direction, 32);
}

// Only the three channel lists follow the count. FullScreen, RegionIndex and the two decoder lists
// are exchanged in full.
template <>
void TExchangeAL<SplitDisplayConfig>::exchangeCount(Json::Value &v, SplitDisplayConfig *r, int direction,
                                                    int count) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "FullScreen", &r->FullScreen);
    x.exchangeInt(v, "RegionIndex", &r->RegionIndex);
    Json::Value &states = x.at(v, "ChannelState");
    Json::Value &top = x.at(v, "TopSeqCh");
    Json::Value &split = x.at(v, "SplitChSeq");
    // With a count of 4, entries 0 to 3 of ChannelState, TopSeqCh and SplitChSeq are carried and
    // entries 4 to 63 stay as they were.
    const int n = mapping::boundedCount(count, 64);
    for (int i = 0; i < n; ++i) {
        x.exchangeBool(states, i, &r->ChannelState[i]);
        Json::Value &seq = top[i];
        x.exchangeInt(seq, "Channel", &r->TopSeqCh[i].Channel);
        x.exchangeInt(seq, "Position", &r->TopSeqCh[i].Position);
        x.exchangeInt(split, i, &r->SplitChSeq[i]);
    }
    Json::Value &normal = x.at(v, "DecChNorSeq");
    Json::Value &decoders = x.at(v, "DecChSeq");
    // Runs to 64 whatever the count is, because both decoder arrays are carried whole.
    for (int i = 0; i < 64; ++i) {
        x.exchangeInt(normal, i, &r->DecChNorSeq[i]);
        x.exchangeInt(decoders, i, &r->DecChSeq[i]);
    }
}
template <>
void TExchangeAL<SplitDisplayConfig>::exchange(Json::Value &v, SplitDisplayConfig *r, int direction) {
    exchangeCount(v, r, direction, 64);
}

template <> void TExchangeAL<UploadInfo>::exchange(Json::Value &v, UploadInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "channelID", &r->channelID);
    // The time is a nested object with its own exchange, not a number.
    x.exchangeTime(x.at(v, "uploadTime"), &r->uploadTime);
}

template <> void TExchangeAL<UploadConfig>::exchange(Json::Value &v, UploadConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "UploadEn", &r->UploadEn);
    // UpLoadInfo is a vector with no fixed bound, so it goes through exchangeList, where the fixed
    // arrays use an index loop or exchangeElements.
    mapping::exchangeList(x.at(v, "UpLoadInfo"), &r->UpLoadInfo, direction);
}

template <> void TExchangeAL<SnapTimeConfig>::exchange(Json::Value &v, SnapTimeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "PreTime", &r->PreTime);
    x.exchangeInt(v, "SaveTime", &r->SaveTime);
    x.exchangeInt(v, "SnapInterval", &r->SnapInterval);
}

// The JSON is a bare array: v itself is the list, with no key around it, and each element is one
// SnapTimeConfig.
template <>
void TExchangeAL<SnapTimeConfigList>::exchange(Json::Value &v, SnapTimeConfigList *r, int direction) {
    mapping::exchangeList(v, &r->entries, direction);
}
