/*
 * Moves ability records to and from JSON with one exchange function per record, whose direction
 * argument picks reading or writing for the same list of keys. Larger records delegate to smaller
 * ones: the encode abilities pass their stream entries to the EncodeInfoEntry exchange, and the
 * flag and name lists go through shared helpers. Where a count or side length decides how much
 * follows, it is exchanged first, so that on reading the bound comes from the value just received.
 * The bounds limit the loops alone; the count stored in the record keeps the value it arrived
 * with.
 */
#include "mappings/ability_records.h"

#include <cstring>

using mapping::kFromJson;
using mapping::kToJson;

template <>
void TExchangeAL<StoragePositionConfig>::exchange(Json::Value &v, StoragePositionConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "SATA", &r->SATA);
    x.exchangeBool(v, "USB", &r->USB);
    x.exchangeBool(v, "SD", &r->SD);
    x.exchangeBool(v, "DVD", &r->DVD);
}

// The record's reserved bytes have no key, so a read leaves them as the caller had them.
template <>
void TExchangeAL<RecordStorageInfo>::exchange(Json::Value &v, RecordStorageInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "bStart", &r->bStart);
    x.exchangeTime(x.at(v, "BeginTime"), &r->BeginTime);
    x.exchangeTime(x.at(v, "EndTime"), &r->EndTime);
    x.exchangeHex(v, "StorageCapacity", &r->StorageCapacity);
    x.exchangeHex(v, "UseCapacity", &r->UseCapacity);
}

namespace {
// Pairs flag i with names[i], so the order of a name table must match the order of its flags in
// the record. The loop ends at the array's N flags or at a null name, whichever comes first; N is
// tested first, so a table with exactly N names needs no null entry. Flags beyond the last name
// are left untouched.
template <size_t N>
void exchangeFlagGroup(const CJsonExchanger &x, Json::Value &v, const char *group,
                       const NameValueEntry *names, bool (&flags)[N]) {
    Json::Value &object = x.at(v, group);
    for (size_t i = 0; i < N && names[i].name; ++i)
        x.exchangeBool(object, names[i].name, &flags[i]);
}
} // namespace

template <> void TExchangeAL<SystemFunction>::exchange(Json::Value &v, SystemFunction *r, int direction) {
    const CJsonExchanger x(direction);
    exchangeFlagGroup(x, v, "EncodeFunction", EncodeFunctionNames, r->vEncodeFunction);
    exchangeFlagGroup(x, v, "AlarmFunction", AlarmFunctionNames, r->vAlarmFunction);
    exchangeFlagGroup(x, v, "NetServerFunction", NetServerFunctionNames, r->vNetServerFunction);
    exchangeFlagGroup(x, v, "PreviewFunction", PreviewFunctionNames, r->vPreviewFunction);
    exchangeFlagGroup(x, v, "CommFunction", CommFunctionNames, r->vCommFunction);
    exchangeFlagGroup(x, v, "InputMethod", InputMethodNames, r->vInputMethod);
    exchangeFlagGroup(x, v, "TipShow", TipShowNames, r->vTipShow);
    exchangeFlagGroup(x, v, "MobileDVR", MobileDVRNames, r->vMobileDVR);
    exchangeFlagGroup(x, v, "OtherFunction", OtherFunctionNames, r->vOtherFunction);
}

template <> void TExchangeAL<EncodeInfoEntry>::exchange(Json::Value &v, EncodeInfoEntry *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeEnum(v, "StreamType", &r->StreamType, EncodeStreamTypeNames);
    x.exchangeBool(v, "HaveAudio", &r->HaveAudio);
    x.exchangeHex(v, "CompressionMask", &r->CompressionMask);
    x.exchangeHex(v, "ResolutionMask", &r->ResolutionMask);
}

namespace {
// An entry the device's array does not reach is switched off, its other fields kept.
void exchangeEncodeInfos(const CJsonExchanger &x, Json::Value &v, const char *key,
                         EncodeInfoEntry (&entries)[5]) {
    Json::Value &array = x.at(v, key);
    // Reading an array of 3 entries exchanges slots 0 to 2 and sets Enable to false in slots 3 and
    // 4. Testing the size before indexing matters, because indexing a non-const Json::Value past
    // its end adds elements. When writing, that same growth builds all five entries.
    for (unsigned k = 0; k < 5; ++k) {
        if (x.direction() == kFromJson && array.size() <= k)
            entries[k].Enable = false;
        else
            TExchangeAL<EncodeInfoEntry>::exchange(array[int(k)], &entries[k], x.direction());
    }
}
} // namespace

template <> void TExchangeAL<EncodeAbility>::exchange(Json::Value &v, EncodeAbility *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "MaxEncodePower", &r->MaxEncodePower);
    x.exchangeInt(v, "ChannelMaxSetSync", &r->ChannelMaxSetSync);
    x.exchangeInt(v, "MaxBitrate", &r->MaxBitrate);
    Json::Value &power = x.at(v, "MaxEncodePowerPerChannel");
    Json::Value &sizes = x.at(v, "ImageSizePerChannel");
    Json::Value &exSizes = x.at(v, "ExImageSizePerChannel");
    for (int i = 0; i < 32; ++i) {
        x.exchangeHex(power, i, &r->MaxEncodePowerPerChannel[i]);
        x.exchangeHex(sizes, i, &r->ImageSizePerChannel[i]);
        x.exchangeHex(exSizes, i, &r->ExImageSizePerChannel[i]);
    }
    // The device sends one compression mask for every stream kind.
    for (int j = 0; j < 5; ++j) {
        // These masks must be read before the entry lists below: an entry the list does not reach
        // keeps the mask given here, since only its Enable changes, while an entry present in the
        // list is exchanged afterwards with its own "CompressionMask".
        x.exchangeHex(v, "Compression", &r->EncodeInfo[j].CompressionMask);
        x.exchangeHex(v, "Compression", &r->CombEncodeInfo[j].CompressionMask);
    }
    exchangeEncodeInfos(x, v, "EncodeInfo", r->EncodeInfo);
    exchangeEncodeInfos(x, v, "CombEncodeInfo", r->CombEncodeInfo);
    Json::Value &rows = x.at(v, "ExImageSizePerChannelEx");
    for (int i = 0; i < 32; ++i) {
        // Each channel has a nested array of 19 sizes. The digital variant in
        // exchangeChannelEncode has 32 per channel, so the two row lengths are not
        // interchangeable.
        Json::Value &row = rows[i];
        for (int j = 0; j < kEncodeExSizesPerRow; ++j)
            x.exchangeHex(row, j, &r->ExImageSizePerChannelEx[i][j]);
    }
}

template <>
void TExchangeAL<BlindDetectFunction>::exchange(Json::Value &v, BlindDetectFunction *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "BlindCoverNum", &r->BlindCoverNum);
}
template <>
void TExchangeAL<MotionDetectFunction>::exchange(Json::Value &v, MotionDetectFunction *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "GridRow", &r->GridRow);
    x.exchangeInt(v, "GridColumn", &r->GridColumn);
}
template <> void TExchangeAL<NetOrderFunction>::exchange(Json::Value &v, NetOrderFunction *r, int direction) {
    CJsonExchanger(direction).exchangeBool(v, "NetOrder", &r->NetOrder);
}
template <> void TExchangeAL<CarStatusNum>::exchange(Json::Value &v, CarStatusNum *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "CarStatusNum", &r->iCarStatusNum);
}
template <>
void TExchangeAL<EncStaticParamAbility>::exchange(Json::Value &v, EncStaticParamAbility *r, int direction) {
    CJsonExchanger(direction).exchangeHex(v, "EncStaticParam", &r->EncStaticParam);
}
// The key's spelling is part of the format: it is matched as text, so changing it here would
// address a different member. The same holds for "AbilityPram", "DecodeDeleyTime" and
// "displayChanelMask" below.
template <>
void TExchangeAL<PTZControlAbility>::exchange(Json::Value &v, PTZControlAbility *r, int direction) {
    CJsonExchanger(direction).exchangeHex(v, "PTZPositon", &r->PTZPositon);
}
template <> void TExchangeAL<AbilityMask>::exchange(Json::Value &v, AbilityMask *r, int direction) {
    CJsonExchanger(direction).exchangeHex(v, "AbilityPram", &r->AbilityPram);
}
template <>
void TExchangeAL<DecodeDeleyTimePrame>::exchange(Json::Value &v, DecodeDeleyTimePrame *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &times = x.at(v, "DecodeDeleyTime");
    for (int i = 0; i < 7; ++i)
        x.exchangeHex(times, i, &r->DecodeDeleyTime[i]);
}

template <> void TExchangeAL<AnalyzeAbility>::exchange(Json::Value &v, AnalyzeAbility *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "IntelAVD", &r->IntelAVD);
    x.exchangeHex(v, "AlgorithmAVD", &r->AlgorithmAVD);
    x.exchangeHex(v, "IntelCPC", &r->IntelCPC);
    x.exchangeHex(v, "AlgorithmCPC", &r->AlgorithmCPC);
    x.exchangeHex(v, "IntelOSC", &r->IntelOSC);
    x.exchangeHex(v, "AlgorithmOSC", &r->AlgorithmOSC);
    x.exchangeHex(v, "IntelPEA", &r->IntelPEA);
    x.exchangeHex(v, "AlgorithmPEA", &r->AlgorithmPEA);
}

template <> void TExchangeAL<CameraAbility>::exchange(Json::Value &v, CameraAbility *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Count", &r->Count);
    Json::Value &speeds = x.at(v, "Speeds");
    // Count has to be exchanged before this line, because on a read it decides how many speeds are
    // taken. The bound of 16 is the length of Speeds; Count itself stays as received, so code that
    // walks Speeds later must apply the same limit. Slots from n on are not touched.
    const int n = mapping::boundedCount(r->Count, 16);
    for (int i = 0; i < n; ++i)
        x.exchangeHex(speeds, i, &r->Speeds[i]);
    x.exchangeInt(v, "Status", &r->Status);
    x.exchangeInt(v, "ElecLevel", &r->ElecLevel);
    x.exchangeInt(v, "Luminance", &r->Luminance);
    x.exchangeCString(v, "Version", r->Version);
}

namespace {
// Appends to the list without clearing it, so the record should start empty. A value that is not
// an array adds nothing. An element that is neither a string nor a boolean becomes an empty name
// instead of being dropped, which keeps every later name at its index: ["a", 5, true] gives "a",
// "" and "true".
void readNames(Json::Value &array, std::vector<std::string> *names) {
    const unsigned n = array.type() == Json::arrayValue ? array.size() : 0;
    for (unsigned i = 0; i < n; ++i) {
        const Json::Value &element = array[int(i)];
        names->push_back(element.type() == Json::stringValue || element.type() == Json::booleanValue
                             ? element.asString()
                             : std::string());
    }
}
// An empty list writes nothing, leaving the value as it was, and a direction other than the two
// named ones does nothing.
void exchangeNames(Json::Value &array, std::vector<std::string> *names, int direction) {
    if (direction == kFromJson) {
        readNames(array, names);
    } else if (direction == kToJson) {
        for (size_t i = 0; i < names->size(); ++i)
            array[int(i)] = Json::Value((*names)[i]);
    }
}
} // namespace

template <>
void TExchangeAL<MultiLangFunction>::exchange(Json::Value &v, MultiLangFunction *r, int direction) {
    exchangeNames(v, &r->names, direction);
}
template <>
void TExchangeAL<VGAResolutionAbility>::exchange(Json::Value &v, VGAResolutionAbility *r, int direction) {
    exchangeNames(v, &r->names, direction);
}

template <> void TExchangeAL<MultVstdFunction>::exchange(Json::Value &v, MultVstdFunction *r, int direction) {
    if (direction == kToJson) {
        std::string joined;
        for (size_t i = 0; i < r->names.size(); ++i)
            joined += (i ? "|" : "") + r->names[i];
        v = Json::Value(joined);
    } else if (direction == kFromJson) {
        const std::string text = v.type() == Json::stringValue ? v.asString() : std::string();
        // For "a|bc" the bar is found at 1, "a" is stored and start moves to 2; no further bar is
        // found, and the line after the loop stores the rest, "bc". That last push runs in each
        // case, so an empty or non-string value gives one empty name, and a text with k bars gives
        // k + 1 names.
        size_t start = 0;
        for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
            r->names.push_back(text.substr(start, bar - start));
        r->names.push_back(text.substr(start));
    }
}

// The read-only lists read whatever direction they are given.
template <> void TExchangeAL<DDNSServiceFunction>::exchange(Json::Value &v, DDNSServiceFunction *r, int) {
    readNames(v, &r->names);
}
template <> void TExchangeAL<CommFunction>::exchange(Json::Value &v, CommFunction *r, int) {
    readNames(v, &r->names);
}
template <> void TExchangeAL<PTZProtocolFunction>::exchange(Json::Value &v, PTZProtocolFunction *r, int) {
    readNames(v, &r->names);
}
template <> void TExchangeAL<VNetKeyboardAbility>::exchange(Json::Value &v, VNetKeyboardAbility *r, int) {
    const CJsonExchanger x(kFromJson);
    readNames(x.at(v, "TransProtocol"), &r->TransProtocol);
    readNames(x.at(v, "ParserProtocol"), &r->ParserProtocol);
}

template <>
void TExchangeAL<NetConnectAbility>::exchange(Json::Value &v, NetConnectAbility *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "CurTcpNum", &r->CurTcpNum);
    x.exchangeInt(v, "MaxTcpNum", &r->MaxTcpNum);
    x.exchangeInt(v, "CurNatNum", &r->CurNatNum);
    x.exchangeInt(v, "MaxNatNum", &r->MaxNatNum);
}

// The side length sizes the bit matrix: bounded to what the entry holds, and a
// negative side carries no code.
template <> void TExchangeAL<DimenCodeEntry>::exchange(Json::Value &v, DimenCodeEntry *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "size", &r->size);
    // The size is a side length, so it must be known before the byte count of the mask. A side of
    // 21 gives 441 bits, and adding 7 before the division rounds up to 56 bytes instead of 55. The
    // clamp applies to this local value alone; the record's size keeps the received number.
    const size_t side = size_t(mapping::boundedCount(r->size, kDimenCodeMaxSide));
    const size_t bytes = (side * side + 7) / 8;
    // A side of zero has no mask, so "code" is neither read nor written.
    if (bytes)
        x.exchangeBitMask(v, "code", r->code, bytes);
}

template <> void TExchangeAL<DimenCodeAbility>::exchange(Json::Value &v, DimenCodeAbility *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<DimenCodeEntry>::exchange(x.at(v, "SN"), &r->SN, direction);
    TExchangeAL<DimenCodeEntry>::exchange(x.at(v, "appIOS"), &r->appIOS, direction);
    TExchangeAL<DimenCodeEntry>::exchange(x.at(v, "appAndroid"), &r->appAndroid, direction);
    TExchangeAL<DimenCodeEntry>::exchange(x.at(v, "otherInfo"), &r->otherInfo, direction);
}

namespace {
void exchangeChannelEncode(Json::Value &v, ChannelEncodeAbility *r, int direction, int channels) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "MaxEncodePower", &r->MaxEncodePower);
    x.exchangeInt(v, "ChannelMaxSetSync", &r->ChannelMaxSetSync);
    // On a read the list takes the announced length first, and entries added by the resize start
    // at zero. On a write the list is as long as the caller made it, so n below becomes the
    // smaller of the two: 4 entries with a count of 8 write 4 channels.
    if (direction == kFromJson)
        r->channels.resize(size_t(channels));
    const int n = mapping::boundedCount(int64_t(r->channels.size()), channels);
    Json::Value &power = x.at(v, "MaxEncodePowerPerChannel");
    Json::Value &sizes = x.at(v, "ImageSizePerChannel");
    Json::Value &exSizes = x.at(v, "ExImageSizePerChannel");
    Json::Value &rows = x.at(v, "ExImageSizePerChannelEx");
    for (int i = 0; i < n; ++i) {
        ChannelEncodeEntry &e = r->channels[size_t(i)];
        x.exchangeHex(power, i, &e.MaxEncodePowerPerChannel);
        x.exchangeHex(sizes, i, &e.ImageSizePerChannel);
        x.exchangeHex(exSizes, i, &e.ExImageSizePerChannel);
        Json::Value &row = rows[i];
        for (int j = 0; j < 32; ++j)
            x.exchangeHex(row, j, &e.ExImageSizePerChannelEx[j]);
        // The key sits beside the per-channel arrays, not inside them, so a read gives the same
        // mask to each channel.
        x.exchangeHex(v, "Compression", &e.Compression);
    }
    Json::Value &infos = x.at(v, "EncodeInfo");
    Json::Value &combined = x.at(v, "CombEncodeInfo");
    // All five entries are exchanged whatever the arrays hold, without the switching off that
    // exchangeEncodeInfos does.
    for (int k = 0; k < 5; ++k) {
        TExchangeAL<EncodeInfoEntry>::exchange(infos[k], &r->EncodeInfo[k], direction);
        TExchangeAL<EncodeInfoEntry>::exchange(combined[k], &r->CombEncodeInfo[k], direction);
    }
    x.exchangeInt(v, "MaxBitrate", &r->MaxBitrate);
}
} // namespace

// "nCapture" sizes the channel list: bounded to the device's 32 channels.
template <>
void TExchangeAL<DigitalEncodeAbility>::exchange(Json::Value &v, DigitalEncodeAbility *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "enable", &r->enable);
    x.exchangeInt(v, "nCapture", &r->nCapture);
    x.exchangeInt(v, "nAudio", &r->nAudio);
    x.exchangeInt(v, "videoFormat", &r->videoFormat);
    // nCapture has to be exchanged by now. A count of zero or less skips the nested object: a read
    // leaves the record's ability as it was, and a write adds no "ability" member.
    const int channels = mapping::boundedCount(r->nCapture, kDigitalEncodeChannels);
    if (channels > 0)
        exchangeChannelEncode(x.at(v, "ability"), &r->ability, direction, channels);
}

template <>
void TExchangeAL<EncodeChannelDisplay>::exchange(Json::Value &v, EncodeChannelDisplay *r, int direction) {
    CJsonExchanger(direction).exchangeHex(v, "displayChanelMask", &r->displayChanelMask);
}
template <>
void TExchangeAL<BrowserLanguageConfig>::exchange(Json::Value &v, BrowserLanguageConfig *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "BrowserLanguageType", &r->BrowserLanguageType);
}
template <>
void TExchangeAL<OemCorrespondentConfig>::exchange(Json::Value &v, OemCorrespondentConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "typeMask", &r->typeMask);
    x.exchangeHex(v, "oemID", &r->oemID);
    x.exchangeHex(v, "oemProduct", &r->oemProduct);
    x.exchangeHex(v, "oemSerial", &r->oemSerial);
}
template <>
void TExchangeAL<AHDEncodeLAbility>::exchange(Json::Value &v, AHDEncodeLAbility *r, int direction) {
    CJsonExchanger(direction).exchangeHex(v, "AHDLMask", &r->AHDLMask);
}
