/*
 * Carries the image-sensor settings between JSON and the callers' records, in whichever direction
 * the caller passes. A method builds an exchanger for that direction and pairs JSON keys with
 * fields, so one list of lines serves reading and writing and the two cannot drift apart. Nested
 * records go through their own exchange on a child value with the same direction. The detection
 * window is the exception: two packed words share one text, so its helper branches on the
 * direction.
 */
#include "mappings/camera_records.h"

#include <cstdio>
#include <string>

using mapping::exchangeModeText;

template <> void TExchangeAL<ExposureParam>::exchange(Json::Value &v, ExposureParam *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Level", &r->Level);
    exchangeModeText(x, v, "LeastTime", &r->LeastTime);
    exchangeModeText(x, v, "MostTime", &r->MostTime);
}

template <> void TExchangeAL<GainParam>::exchange(Json::Value &v, GainParam *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Gain", &r->Gain);
    x.exchangeInt(v, "AutoGain", &r->AutoGain);
}

namespace {
// Covers 5 + 6 + 6 = 17 bits, 15 to 31, the same span the shifts in packClock fill.
constexpr uint32_t kClockBits = 0xFFFF8000u; // hour, minute and second; bits 0-14 are not ours

// Clears the clock bits, keeps bits 0-14 of the old word and sets the new time. The masks cut each
// number to its field width and are no range check: minute 60 is stored as 60, while 64 becomes 0.
// With an empty word, 8:30:15 gives 0x40000000 | 0x03C00000 | 0x00078000 = 0x43C78000.
uint32_t packClock(uint32_t word, int hour, int minute, int second) {
    return (word & ~kClockBits) | (uint32_t(hour & 0x1F) << 27) | (uint32_t(minute & 0x3F) << 21) |
           (uint32_t(second & 0x3F) << 15);
}

// One format string both prints and parses the window, so the two directions agree by
// construction. Numbers are written without leading zeros, as in "8:0:0-18:30:0"; %d reads "08" as
// decimal 8 too.
void exchangeDetectTime(const CJsonExchanger &x, Json::Value &v, uint32_t *start, uint32_t *end) {
    static const char format[] = "%d:%d:%d-%d:%d:%d";
    if (x.direction() == mapping::kToJson) {
        // The widest values the bit fields can hold print as "31:63:63-31:63:63", 17 characters
        // and a terminator, so 32 bytes are enough.
        char text[32];
        // The hour needs no mask because it occupies the top five bits of an unsigned word; minute
        // and second have other fields above them and do.
        std::snprintf(text, sizeof text, format, int(*start >> 27), int((*start >> 21) & 0x3F),
                      int((*start >> 15) & 0x3F), int(*end >> 27), int((*end >> 21) & 0x3F),
                      int((*end >> 15) & 0x3F));
        x.at(v, "Detecttime") = Json::Value(text);
    } else if (x.direction() == mapping::kFromJson) {
        // Left uninitialised, so the numbers may be used only after sscanf reports that it stored
        // all six.
        int n[6];
        // Both words change together or not at all: a text with only the start time yields 3, and
        // the record keeps its old window.
        if (std::sscanf(x.getString(v, "Detecttime"), format, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) ==
            6) {
            *start = packClock(*start, n[0], n[1], n[2]);
            *end = packClock(*end, n[3], n[4], n[5]);
        }
    }
}
} // namespace

// Fields are matched by key, so the order here need not follow the record's. reserved1 and
// reserved2 have no key and keep their contents on a read.
template <> void TExchangeAL<SDK_CameraParam>::exchange(Json::Value &v, SDK_CameraParam *r, int direction) {
    const CJsonExchanger x(direction);
    exchangeModeText(x, v, "WhiteBalance", &r->WhiteBalance);
    exchangeModeText(x, v, "BLCMode", &r->BLCMode);
    exchangeModeText(x, v, "DayNightColor", &r->DayNightColor);
    exchangeModeText(x, v, "EsShutter", &r->EsShutter);
    exchangeModeText(x, v, "ApertureMode", &r->ApertureMode);
    exchangeModeText(x, v, "PictureMirror", &r->PictureMirror);
    exchangeModeText(x, v, "PictureFlip", &r->PictureFlip);
    exchangeModeText(x, v, "RejectFlicker", &r->RejectFlicker);
    exchangeDetectTime(x, v, &r->DetectStart, &r->DetectEnd);
    x.exchangeInt(v, "PwdFreq1", &r->PwdFreq1);
    x.exchangeInt(v, "WDR", &r->WDR);
    x.exchangeInt(v, "WDRLevel", &r->WDRLevel);
    x.exchangeInt(v, "LensCorrection", &r->LensCorrection);
    x.exchangeInt(v, "HCL", &r->HCL);
    x.exchangeInt(v, "TRCutLevel", &r->TRCutLevel);
    x.exchangeInt(v, "IRLevel", &r->IRLevel);
    x.exchangeInt(v, "InfraredDetectMode", &r->InfraredDetectMode);
    x.exchangeInt(v, "InfraredLamp", &r->InfraredLamp);
    x.exchangeInt(v, "IRDayTONigLevel", &r->IRDayTONigLevel);
    x.exchangeInt(v, "LedControl", &r->LedControl);
    x.exchangeInt(v, "photoresistorLevel", &r->photoresistorLevel);
    x.exchangeInt(v, "IrCToBlackTime", &r->IrCToBlackTime);
    x.exchangeInt(v, "IrTime", &r->IrTime);
    x.exchangeInt(v, "ElecLevel", &r->ElecLevel);
    x.exchangeInt(v, "IRCUTMode", &r->IRCUTMode);
    x.exchangeInt(v, "DncThr", &r->DncThr);
    x.exchangeInt(v, "AeSensitivity", &r->AeSensitivity);
    x.exchangeInt(v, "Day_nfLevel", &r->Day_nfLevel);
    x.exchangeInt(v, "Night_nfLevel", &r->Night_nfLevel);
    x.exchangeInt(v, "IrcutSwap", &r->IrcutSwap);
    // The keys of the two nested objects are the type names, not the member names exposureConfig
    // and gainConfig.
    TExchangeAL<ExposureParam>::exchange(x.at(v, "ExposureParam"), &r->exposureConfig, direction);
    TExchangeAL<GainParam>::exchange(x.at(v, "GainParam"), &r->gainConfig, direction);
}

// broadTrends reuses the GainParam mapping, so its object carries "Gain" and "AutoGain"; a key
// added to that mapping appears here as well. The reserved tail is not exchanged.
template <>
void TExchangeAL<SDK_CameraParamEx>::exchange(Json::Value &v, SDK_CameraParamEx *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<GainParam>::exchange(x.at(v, "BroadTrends"), &r->broadTrends, direction);
    // Travels as a name from the table rather than as a number, unlike the integer fields below.
    x.exchangeEnum(v, "Style", &r->Style, CameraStyleNames);
    x.exchangeInt(v, "ExposureTime", &r->ExposureTime);
    x.exchangeInt(v, "Dis", &r->Dis);
    x.exchangeInt(v, "Ldc", &r->Ldc);
    x.exchangeInt(v, "AeMeansure", &r->AeMeansure);
    x.exchangeInt(v, "LowLuxMode", &r->LowLuxMode);
    x.exchangeInt(v, "CorridorMode", &r->CorridorMode);
    x.exchangeInt(v, "LightRestrainLevel", &r->LightRestrainLevel);
}

OPTRINET_MAPPING_ALL(SDK_AllCameraParam, channels, true)
OPTRINET_MAPPING_ALL(SDK_CameraParamExAll, channels, true)

template <>
void TExchangeAL<ChannelEnableLevel>::exchange(Json::Value &v, ChannelEnableLevel *r, int direction) {
    // The record's reserved bytes have no key, so a read leaves them as the caller set them.
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "enable", &r->enable);
    x.exchangeInt(v, "level", &r->level);
}
OPTRINET_MAPPING_ALL(ChannelEnableLevelAll, channels, true)

template <> void TExchangeAL<OverturnConfig>::exchange(Json::Value &v, OverturnConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "UDDireOverturn", &r->UDDireOverturn);
    x.exchangeBool(v, "LRDireOverturn", &r->LRDireOverturn);
    x.exchangeBool(v, "UDRestOverturn", &r->UDRestOverturn);
    x.exchangeBool(v, "LRRestOverturn", &r->LRRestOverturn);
}

template <> void TExchangeAL<AppSceneConfig>::exchange(Json::Value &v, AppSceneConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // "Secene" below is the key itself: respelling the literal would address a different JSON
    // member.
    x.exchangeInt(v, "AppType", &r->AppType);
    x.exchangeInt(v, "Secene", &r->Secene);
}
