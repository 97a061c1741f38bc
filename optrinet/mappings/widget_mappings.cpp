/*
 * Moves overlay, colour, name, recording and display records between their C layout and a
 * Json::Value. One body serves both ways: direction goes into a CJsonExchanger, whose calls pair a
 * key or index with the address of a field. A record that contains others passes the matching
 * child value and the same direction on to their exchange. Where the ways differ, as with
 * SearchType and Margin, the code tests direction itself. No state is kept between calls.
 */
#include "mappings/widget_records.h"

#include <string>

template <> void TExchangeAL<VideoWidget>::exchange(Json::Value &v, VideoWidget *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "FrontColor", &r->FrontColor);
    x.exchangeHex(v, "BackColor", &r->BackColor);
    Json::Value &position = x.at(v, "RelativePos");
    for (int i = 0; i < 4; ++i)
        x.exchangeInt(position, i, &r->RelativePos[i]);
    x.exchangeBool(v, "PreviewBlend", &r->PreviewBlend);
    x.exchangeBool(v, "EncodeBlend", &r->EncodeBlend);
}

// The JSON nests differently from the record: Name and SerialNo lie beside the widgets in the
// struct, but inside a "ChannelTitle" object here, apart from "ChannelTitleAttribute", which
// carries the title's widget.
template <>
void TExchangeAL<VideoWidgetConfig>::exchange(Json::Value &v, VideoWidgetConfig *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &covers = x.at(v, "Covers");
    // All eight slots are exchanged whatever CoversNum holds: with CoversNum at 2, Covers[2] to
    // Covers[7] still pass through.
    for (int i = 0; i < 8; ++i)
        TExchangeAL<VideoWidget>::exchange(covers[i], &r->Covers[i], direction);
    TExchangeAL<VideoWidget>::exchange(x.at(v, "ChannelTitleAttribute"), &r->ChannelTitleAttribute,
                                       direction);
    TExchangeAL<VideoWidget>::exchange(x.at(v, "TimeTitleAttribute"), &r->TimeTitleAttribute, direction);
    x.exchangeInt(v, "CoversNum", &r->CoversNum);
    Json::Value &title = x.at(v, "ChannelTitle");
    x.exchangeCString(title, "Name", r->Name);
    mapping::exchangeDecimalText(x, title, "SerialNo", &r->SerialNo);
}

// The calls start with Contrast while the record starts with Brightness; keys do the matching, so
// the orders need not agree. A field without a call here travels neither way.
template <> void TExchangeAL<VideoColorParam>::exchange(Json::Value &v, VideoColorParam *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Contrast", &r->Contrast);
    x.exchangeInt(v, "Brightness", &r->Brightness);
    x.exchangeInt(v, "Saturation", &r->Saturation);
    x.exchangeInt(v, "Hue", &r->Hue);
    x.exchangeInt(v, "Gain", &r->Gain);
    x.exchangeInt(v, "Whitebalance", &r->Whitebalance);
    x.exchangeInt(v, "Acutance", &r->Acutance);
    x.exchangeInt(v, "Gamma", &r->Gamma);
    x.exchangeInt(v, "BlcLevel", &r->BlcLevel);
    x.exchangeInt(v, "GammaMode", &r->GammaMode);
    x.exchangeInt(v, "SceneMode", &r->SceneMode);
}

template <>
void TExchangeAL<VideoColorSection>::exchange(Json::Value &v, VideoColorSection *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<TimeSection>::exchange(x.at(v, "TimeSection"), &r->Section, direction);
    TExchangeAL<VideoColorParam>::exchange(x.at(v, "VideoColorParam"), &r->Param, direction);
    x.exchangeInt(v, "Enable", &r->Enable);
}

template <>
void TExchangeAL<SDK_CONFIG_VIDEOCOLOR>::exchange(Json::Value &v, SDK_CONFIG_VIDEOCOLOR *r, int direction) {
    mapping::exchangeEach(v, r->sections, direction);
}

// Eleven of the record's twelve integers have a key. The twelfth, reserved, is not touched, so a
// read leaves in it whatever the memory held.
template <>
void TExchangeAL<VideoColorCustomEntry>::exchange(Json::Value &v, VideoColorCustomEntry *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "BrightnessRef", &r->BrightnessRef);
    x.exchangeInt(v, "CbGain", &r->CbGain);
    x.exchangeInt(v, "ContrastRef", &r->ContrastRef);
    x.exchangeInt(v, "ContrastSlopeRef", &r->ContrastSlopeRef);
    x.exchangeInt(v, "ContrastThRef", &r->ContrastThRef);
    x.exchangeInt(v, "CrGain", &r->CrGain);
    x.exchangeInt(v, "DarkBlfRef", &r->DarkBlfRef);
    x.exchangeInt(v, "DarkDcRef", &r->DarkDcRef);
    x.exchangeInt(v, "DarkEcMthRef", &r->DarkEcMthRef);
    x.exchangeInt(v, "DarkEcPthRef", &r->DarkEcPthRef);
    x.exchangeInt(v, "DarkNfRef", &r->DarkNfRef);
}

template <>
void TExchangeAL<VIDEOCOLOR_PARAM_CUSTOM>::exchange(Json::Value &v, VIDEOCOLOR_PARAM_CUSTOM *r,
                                                    int direction) {
    const CJsonExchanger x(direction);
    Json::Value &entries = x.at(v, "VideoColorCustom");
    for (int i = 0; i < 3; ++i)
        TExchangeAL<VideoColorCustomEntry>::exchange(entries[i], &r->VideoColorCustom[i], direction);
    x.exchangeInt(v, "Acutance", &r->Acutance);
    x.exchangeInt(v, "AeWight", &r->AeWight);
    x.exchangeInt(v, "Gain", &r->Gain);
    x.exchangeInt(v, "Saturation", &r->Saturation);
}

// The weekly plan travels under the key "TimeSection" although the field is called Schedule; Mask
// is a second table with the same days and sections.
template <> void TExchangeAL<SDK_RECORDCONFIG>::exchange(Json::Value &v, SDK_RECORDCONFIG *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "PreRecord", &r->PreRecord);
    x.exchangeBool(v, "Redundancy", &r->Redundancy);
    x.exchangeInt(v, "PacketLength", &r->PacketLength);
    x.exchangeEnum(v, "RecordMode", &r->RecordMode, RecordModeNames);
    mapping::exchangeWeekSections(x, v, "TimeSection", r->Schedule);
    mapping::exchangeWeekMasks(x, v, "Mask", r->Mask);
}

namespace {
// Serves both the full and the counted exchange. The names are direct elements of v, addressed by
// index. The count is bounded against kChannels first because the loop indexes names[] with it;
// slots from n on are left alone.
void exchangeNames(Json::Value &v, ChannelNameConfigAll *r, int direction, int count) {
    const CJsonExchanger x(direction);
    const int n = mapping::boundedCount(count, mapping::kChannels);
    for (int i = 0; i < n; ++i)
        x.exchangeCString(v, i, r->names[i]);
}
} // namespace

// No null test: a name the reply lacks reads as empty text.
template <>
void TExchangeAL<ChannelNameConfigAll>::exchange(Json::Value &v, ChannelNameConfigAll *r, int direction) {
    exchangeNames(v, r, direction, mapping::kChannels);
}
// Covers just the leading channels: with a count of 4, names[0] to names[3] are exchanged and a
// read leaves names[4] onwards as they were.
template <>
void TExchangeAL<ChannelNameConfigAll>::exchangeCount(Json::Value &v, ChannelNameConfigAll *r, int direction,
                                                      int count) {
    exchangeNames(v, r, direction, count);
}

// Each of these three holds a single array called channels, whose elements have their own
// exchange. The channel names are handled separately because their elements are char arrays, which
// need exchangeCString.
OPTRINET_MAPPING_ALL(VideoWidgetConfigAll, channels, true)
OPTRINET_MAPPING_ALL(SDK_VideoColorConfigAll, channels, true)
OPTRINET_MAPPING_ALL(SDK_RECORDCONFIG_ALL, channels, true)

template <> void TExchangeAL<ChannelModeEntry>::exchange(Json::Value &v, ChannelModeEntry *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Mode", &r->Mode, ChannelSourceNames);
    x.exchangeInt(v, "Channel", &r->Channel);
}

template <> void TExchangeAL<PlayConfig>::exchange(Json::Value &v, PlayConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Channels", &r->Channels);
    Json::Value &volume = x.at(v, "Volume");
    for (int i = 0; i < 32; ++i)
        x.exchangeInt(volume, i, &r->Volume[i]);
    // The two ways do not mirror each other for every value. Writing turns 1 into "ByTime" and
    // anything else into "ByCard"; reading turns exactly "ByTime" into 1 and other text into 2. A
    // record holding 0 thus goes out as "ByCard" and comes back as 2.
    if (direction == mapping::kToJson)
        x.at(v, "SearchType") = Json::Value(r->SearchType == 1 ? "ByTime" : "ByCard");
    else if (direction == mapping::kFromJson)
        r->SearchType = std::string(x.getString(v, "SearchType")) == "ByTime" ? 1 : 2;
    x.exchangeBool(v, "Continue", &r->Continue);
    x.exchangeInt(v, "PlayMode", &r->PlayMode);
}

template <> void TExchangeAL<TourPlanEntry>::exchange(Json::Value &v, TourPlanEntry *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Interval", &r->Interval);
    x.exchangeEnum(v, "Type", &r->Type, TourTypeNames);
    x.exchangeBool(v, "Return", &r->Return);
    Json::Value &mask = x.at(v, "Mask");
    for (int i = 0; i < 15; ++i)
        x.exchangeHex(mask, i, &r->Mask[i]);
}

template <> void TExchangeAL<TourPlanConfig>::exchange(Json::Value &v, TourPlanConfig *r, int direction) {
    mapping::exchangeEach(v, r->entries, direction);
}

template <> void TExchangeAL<TVAdjustConfig>::exchange(Json::Value &v, TVAdjustConfig *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &margin = x.at(v, "Margin");
    // Written limited to 0..100; the record itself is left alone (a request is built
    // from the caller's const record).
    for (int i = 0; i < 4; ++i) {
        // For example, -5 becomes 0, 130 becomes 100 and 40 stays 40.
        int32_t limited = r->Margin[i] < 0 ? 0 : r->Margin[i] > 100 ? 100 : r->Margin[i];
        // Reading must pass the record's own slot, or the value would land in the local and be
        // lost. It is not limited on that way: a 130 in the JSON is 130 in the record.
        x.exchangeInt(margin, i, direction == mapping::kToJson ? &limited : &r->Margin[i]);
    }
    // BlackMargin has no such limit and goes out as the record holds it.
    Json::Value &black = x.at(v, "BlackMargin");
    for (int i = 0; i < 4; ++i)
        x.exchangeInt(black, i, &r->BlackMargin[i]);
    x.exchangeInt(v, "Brightness", &r->Brightness);
    x.exchangeInt(v, "Contrast", &r->Contrast);
    x.exchangeInt(v, "AntiDither", &r->AntiDither);
}

// The twelve reserved bytes have no key, so neither direction touches them.
template <>
void TExchangeAL<VoColorAdjustEntry>::exchange(Json::Value &v, VoColorAdjustEntry *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "DBrightness", &r->DBrightness);
    x.exchangeInt(v, "DContrast", &r->DContrast);
    x.exchangeInt(v, "DHue", &r->DHue);
    x.exchangeInt(v, "DSaturation", &r->DSaturation);
}

template <>
void TExchangeAL<VoColorAdjustConfig>::exchange(Json::Value &v, VoColorAdjustConfig *r, int direction) {
    mapping::exchangeAll(v, r->entries, direction);
}
