/*
 * Carries the face capture and face alarm records between packed structs and JSON members. The
 * TExchangeAL specialisations list keys beside fields and serve both directions, with the
 * direction deciding whether the struct or the JSON is the source. Bytes, words, clock ranges and
 * decimal texts go through the helpers in namespace mapping, which the door records use as well.
 * Schedule ranges share their time words with bits that belong to the device, so the helpers
 * replace hour and minute alone. A list's count is exchanged ahead of the list, because it bounds
 * the loop over it.
 */
#include "mappings/face_capture_records.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mapping {

constexpr uint32_t kClockMask = 0xFFE00000u; // hour and minute
// Lies outside kClockMask, so the weekday index and the clock can be replaced independently within
// one time word.
constexpr uint32_t kWeekdayBitsMask = 0x1Fu;

namespace {
// The longest range text, "-128 31:63-31:63", takes 16 characters, so writing never reaches the
// limit; it matters for texts that are read.
constexpr size_t kRangeWork = 32;
constexpr size_t kRealWork = 64;

// Replaces the top 11 bits and keeps the low 21 of word. 8:30 gives 8 << 27 | 30 << 21 =
// 0x43C00000 over a zero word. Values too large for their bits wrap instead of spilling into a
// neighbour: hour 32 becomes 0 and minute 64 becomes 0, while hour 24 still fits.
uint32_t packClock(uint32_t word, int hour, int minute) {
    return (word & ~kClockMask) | (uint32_t(hour & 0x1F) << 27) | (uint32_t(minute & 0x3F) << 21);
}
} // namespace

// signedEnable decides only how an enable byte above 127 looks: 0xFF is written as -1 when set and
// as 255 otherwise. The shifts leave out the device's bits, so they do not show in the text.
void writeTimeRangeText(const CJsonExchanger &x, Json::Value &value, JsonKey key,
                        const PackedTimeRange &range, bool signedEnable) {
    if (x.direction() != kToJson)
        return;
    char text[kRangeWork];
    std::snprintf(text, sizeof text, "%d %d:%d-%d:%d",
                  signedEnable ? int(int8_t(range.enable)) : int(range.enable), int(range.start >> 27),
                  int((range.start >> 21) & 0x3F), int(range.end >> 27), int((range.end >> 21) & 0x3F));
    x.at(value, key) = Json::Value(text);
}

// Accepts both spellings of the enable flag, since -1 and 255 both narrow to 0xFF. The low 21 bits
// of the time words survive, so the range must hold meaningful contents before the call.
void readTimeRangeText(const CJsonExchanger &x, Json::Value &value, JsonKey key, PackedTimeRange *range) {
    if (x.direction() != kFromJson)
        return;
    char text[kRangeWork] = {};
    const char *member = x.getString(value, key);
    // The copy stops one short of the zeroed buffer, which keeps the text terminated however long
    // the member is.
    std::memcpy(text, member, strnlen(member, sizeof text - 1));
    int n[5] = {};
    // Scanning stops at the first mismatch and the remaining numbers keep their 0. "1 8:30"
    // therefore gives enable 1, start 8:30 and end 0:00, and a text that does not scan at all
    // clears the flag and both clocks.
    std::sscanf(text, "%d %d:%d-%d:%d", &n[0], &n[1], &n[2], &n[3], &n[4]);
    range->enable = uint8_t(n[0]);
    range->start = packClock(range->start, n[1], n[2]);
    range->end = packClock(range->end, n[3], n[4]);
}

// Told apart from the other overload by its first argument. It builds its own exchanger from the
// bare direction, for callers that have none, and leaves the enable flag out of the text.
void writeTimeRangeText(Json::Value &value, const PackedTimeRange *range, int direction, const char *key) {
    if (direction != kToJson)
        return;
    char text[kRangeWork] = {};
    std::snprintf(text, sizeof text, "%d:%d-%d:%d", int(range->start >> 27), int((range->start >> 21) & 0x3F),
                  int(range->end >> 27), int((range->end >> 21) & 0x3F));
    CJsonExchanger(direction).at(value, key) = Json::Value(text);
}

// range->enable keeps its value here, because this text carries no flag; only the clock bits of
// the two words change.
void readTimeRangeText(Json::Value &value, PackedTimeRange *range, int direction, const char *key) {
    if (direction != kFromJson)
        return;
    char text[kRangeWork] = {};
    const char *member = CJsonExchanger(direction).getString(value, key);
    std::memcpy(text, member, strnlen(member, sizeof text - 1));
    int n[4] = {};
    std::sscanf(text, "%d:%d-%d:%d", &n[0], &n[1], &n[2], &n[3]);
    range->start = packClock(range->start, n[0], n[1]);
    range->end = packClock(range->end, n[2], n[3]);
}

// The int copy is needed because exchangeInt writes four bytes, which through a byte's address
// would run over the neighbouring fields. Reading keeps the low eight bits: 300 becomes 44 and -1
// becomes 255.
void exchangeByte(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint8_t *field) {
    int32_t n = *field;
    x.exchangeInt(value, key, &n);
    if (x.direction() == kFromJson)
        *field = uint8_t(n);
}

// Serves both signs of word. Going through uint16_t first keeps the low 16 bits, and T then gives
// them their sign: 65531 reads as 65531 into a uint16_t but as -5 into an int16_t. Writing sends
// the field's own value, so an int16_t of -5 goes out as -5.
template <typename T>
void exchangeWordAsInt(const CJsonExchanger &x, Json::Value &value, JsonKey key, T *field) {
    int32_t n = *field;
    x.exchangeInt(value, key, &n);
    if (x.direction() == kFromJson)
        *field = T(uint16_t(n));
}
void exchangeWord(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint16_t *field) {
    exchangeWordAsInt(x, value, key, field);
}
void exchangeWord(const CJsonExchanger &x, Json::Value &value, JsonKey key, int16_t *field) {
    exchangeWordAsInt(x, value, key, field);
}

// The field is already an int, so no copy is needed. The cut applies to reading alone: 256 reads
// as 0 and -1 as 255, while writing sends the full 32-bit value.
void exchangeIntLowByte(const CJsonExchanger &x, Json::Value &value, JsonKey key, int32_t *field) {
    x.exchangeInt(value, key, field);
    if (x.direction() == kFromJson)
        *field &= 0xFF;
}

// The number of decimals shows in what is sent: a float set to 36.6 is written as "36.599998" with
// six decimals and as "36.6" with one. Reading ignores decimals and parses whatever fits the work
// size.
void exchangeRealText(const CJsonExchanger &x, Json::Value &value, JsonKey key, float *field, int decimals,
                      size_t work) {
    // Keeps work between 1 and 64. A work of 0 would make work - 1 wrap around and index far
    // outside the buffer; with 1 the text is always empty.
    work = std::min(std::max<size_t>(work, 1), kRealWork);
    if (x.direction() == kToJson) {
        char text[kRealWork] = {};
        // to_chars never looks at the locale; a float's widest fixed form fits.
        const auto r =
            std::to_chars(text, text + sizeof text - 1, double(*field), std::chars_format::fixed, decimals);
        // After a failed conversion the buffer's contents are unspecified, so an empty text is
        // sent in their place.
        if (r.ec != std::errc())
            text[0] = '\0';
        // to_chars adds no terminator; the zeroed buffer supplies one, and this cuts the text to
        // work - 1 characters. With work 8 and one decimal, 123456.7 is sent as "123456.".
        text[work - 1] = '\0';
        x.at(value, key) = Json::Value(text);
    } else if (x.direction() == kFromJson) {
        char text[kRealWork] = {};
        const char *member = x.getString(value, key);
        std::memcpy(text, member, strnlen(member, work - 1));
        *field = readRealText(text);
    }
}

} // namespace mapping

using mapping::exchangeByte;
using mapping::exchangeWord;

// Keys are paired with fields by name, so the calls need not follow the record's order:
// MaxFaceSize is exchanged after FaceSize but lies much further on in the struct. The helper
// chosen must match the field's width, which differs between neighbours such as FaceSize (int) and
// MaxFaceSize (word).
template <>
void TExchangeAL<SDK_FA_SNAP_FACE_CONFIG_S>::exchange(Json::Value &v, SDK_FA_SNAP_FACE_CONFIG_S *r,
                                                      int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Sensitivity", &r->Sensitivity);
    exchangeByte(x, v, "ExposureMode", &r->ExposureMode);
    exchangeByte(x, v, "Trackmode", &r->Trackmode);
    exchangeByte(x, v, "FtpEnable", &r->FtpEnable);
    x.exchangeInt(v, "FaceSize", &r->FaceSize);
    exchangeWord(x, v, "MaxFaceSize", &r->MaxFaceSize);
    exchangeByte(x, v, "FaceBLC", &r->FaceBLC);
    exchangeByte(x, v, "PicMode", &r->PicMode);
    exchangeByte(x, v, "FacePicQual", &r->FacePicQual);
    exchangeByte(x, v, "FramePicQual", &r->FramePicQual);
    exchangeByte(x, v, "ParamCheckFlag", &r->ParamCheckFlag);
    exchangeByte(x, v, "SnapMode", &r->SnapMode);
    exchangeByte(x, v, "FaceAreaExpand", &r->FaceAreaExpand);
    exchangeByte(x, v, "PicPrefixEnable", &r->PicPrefixEnable);
    x.exchangeCString(v, "PicPrefix", r->PicPrefix);
    x.exchangeInt(v, "TrackFrameNum", &r->TrackFrameNum);
    exchangeByte(x, v, "SnapNum", &r->SnapNum);
    exchangeByte(x, v, "IntervalTime", &r->IntervalTime);
    x.exchangeInt(v, "IntervalFrame", &r->IntervalFrame);
    x.exchangeInt(v, "GateIntervalFrame", &r->GateIntervalFrame);
    exchangeByte(x, v, "AttributeEnable", &r->AttributeEnable);
    exchangeByte(x, v, "IntervalSnapNum", &r->IntervalSnapNum);
    mapping::exchangeIntLowByte(x, v, "FaceQuality", &r->FaceQuality);
    exchangeByte(x, v, "TimeOsdEnable", &r->TimeOsdEnable);
    exchangeByte(x, v, "FacePicSrcSize", &r->FacePicSrcSize);
    exchangeByte(x, v, "FramePicSrcSize", &r->FramePicSrcSize);
    exchangeByte(x, v, "EmmcResendEnable", &r->EmmcResendEnable);
    exchangeByte(x, v, "FaceYawAngle", &r->FaceYawAngle);
    exchangeByte(x, v, "FacePitchAngle", &r->FacePitchAngle);
    exchangeByte(x, v, "FaceRollAngle", &r->FaceRollAngle);
    x.exchangeInt(v, "PotocolPort", &r->PotocolPort);
    exchangeByte(x, v, "PotocolEnable", &r->PotocolEnable);
    exchangeByte(x, v, "LivenessEnable", &r->LivenessEnable);
    exchangeByte(x, v, "PriorityControl", &r->PriorityControl);
    x.exchangeCString(v, "PotocolIP", r->PotocolIP);
    x.exchangeInt(v, "Clarity", &r->Clarity);
    x.exchangeInt(v, "Brightness", &r->Brightness);
    x.exchangeInt(v, "MaskScore", &r->MaskScore);
    x.exchangeInt(v, "FacePitch", &r->FacePitch);
    x.exchangeInt(v, "FaceYaw", &r->FaceYaw);
    x.exchangeInt(v, "FaceRoll", &r->FaceRoll);
    x.exchangeInt(v, "CompressSize", &r->CompressSize);
    // Two ranges written, up to four read; the other days are not the device's.
    static const char *const names[mapping::kRangesPerDay] = {"FaceTime1", "FaceTime2", "FaceTime3",
                                                              "FaceTime4"};
    if (direction == mapping::kToJson) {
        for (int j = 0; j < 2; ++j)
            mapping::writeTimeRangeText(x, v, names[j], r->FaceTime[0][j], true);
    } else {
        // readTimeRangeText checks the direction itself, so this branch does nothing unless
        // reading. When it reads, all four slots of day 0 are overwritten, and a text that does
        // not scan leaves its slot disabled at 0:00-0:00.
        for (int j = 0; j < mapping::kRangesPerDay; ++j)
            mapping::readTimeRangeText(x, v, names[j], &r->FaceTime[0][j]);
    }
}

template <>
void TExchangeAL<SDK_FA_SNAP_FACE_CONFIG_ALL_S>::exchange(Json::Value &v, SDK_FA_SNAP_FACE_CONFIG_ALL_S *r,
                                                          int direction) {
    mapping::exchangeSized(v, r->channels, direction);
}

template <>
void TExchangeAL<SmartFaceAreaDetection>::exchange(Json::Value &v, SmartFaceAreaDetection *r, int direction) {
    const CJsonExchanger x(direction);
    // The reserved bytes on both sides of the fields have no key, so reading leaves them as the
    // caller set them.
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeShort(v, "Pointx", &r->Pointx);
    x.exchangeShort(v, "Pointy", &r->Pointy);
    x.exchangeShort(v, "Width", &r->Width);
    x.exchangeShort(v, "Height", &r->Height);
}

template <>
void TExchangeAL<SmartFaceAreaShielded>::exchange(Json::Value &v, SmartFaceAreaShielded *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    Json::Value &areas = x.at(v, "ShieldedArea");
    // All four areas are exchanged whatever Enable says, so array positions in the JSON and in the
    // struct always match.
    for (int k = 0; k < 4; ++k) {
        Json::Value &area = x.at(areas, k);
        x.exchangeShort(area, "x", &r->ShieldedArea[k].x);
        x.exchangeShort(area, "y", &r->ShieldedArea[k].y);
        x.exchangeShort(area, "w", &r->ShieldedArea[k].w);
        x.exchangeShort(area, "h", &r->ShieldedArea[k].h);
    }
}

template <>
void TExchangeAL<SmartFaceTemperature>::exchange(Json::Value &v, SmartFaceTemperature *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeInt(v, "LaserEnable", &r->LaserEnable);
    // Travels as text and not as a JSON number: 36.5 is sent as "36.500000".
    mapping::exchangeRealText(x, v, "Temperature", &r->Temperature, 6);
    x.exchangeShort(v, "Pointx", &r->Pointx);
    x.exchangeShort(v, "Pointy", &r->Pointy);
    x.exchangeShort(v, "Width", &r->Width);
    x.exchangeShort(v, "Height", &r->Height);
}

template <> void TExchangeAL<SmartFaceVersion>::exchange(Json::Value &v, SmartFaceVersion *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "BaseVersion", r->BaseVersion);
    x.exchangeCString(v, "ModeVersion", r->ModeVersion);
}

template <> void TExchangeAL<SmartFaceAlarm>::exchange(Json::Value &v, SmartFaceAlarm *r, int direction) {
    const CJsonExchanger x(direction);
    exchangeByte(x, v, "Enable", &r->Enable);
    exchangeByte(x, v, "BalckEnable", &r->BalckEnable);
    exchangeByte(x, v, "WhiteEnable", &r->WhiteEnable);
    exchangeByte(x, v, "VipEnable", &r->VipEnable);
    exchangeByte(x, v, "NonWhiteEnable", &r->NonWhiteEnable);
    exchangeByte(x, v, "IoPutEnable", &r->IoPutEnable);
    x.exchangeShort(v, "IoPutTime", &r->IoPutTime);
    exchangeByte(x, v, "IoType", &r->IoType);
    // CompareMode and CompareCount are int16_t, which selects the signed overload of exchangeWord.
    exchangeWord(x, v, "CompareMode", &r->CompareMode);
    exchangeWord(x, v, "CompareCount", &r->CompareCount);
    exchangeByte(x, v, "AudioAlarmEnable", &r->AudioAlarmEnable);
    exchangeByte(x, v, "Similarity", &r->Similarity);
    exchangeByte(x, v, "WSimilarity", &r->WSimilarity);
    exchangeByte(x, v, "VSimilarity", &r->VSimilarity);
    exchangeByte(x, v, "IoOutType", &r->IoOutType);
    exchangeByte(x, v, "CertifySimilarity", &r->CertifySimilarity);
    exchangeByte(x, v, "Matchingmode", &r->Matchingmode);
    exchangeByte(x, v, "CertifyEnable", &r->CertifyEnable);
    exchangeByte(x, v, "MaskCheck", &r->MaskCheck);
    exchangeByte(x, v, "CorrectMode", &r->CorrectMode);
    mapping::exchangeRealText(x, v, "OffsetTemp", &r->OffsetTemp, 6);
    exchangeByte(x, v, "TempratureIo", &r->TempratureIo);
    mapping::exchangeRealText(x, v, "Tempeuture", &r->Tempeuture, 6); // the device's spelling
    exchangeByte(x, v, "TemperatureUnit", &r->TemperatureUnit);
    exchangeByte(x, v, "MaskIo", &r->MaskIo);
    exchangeByte(x, v, "TemperatureShowEnble", &r->TemperatureShowEnble);
    static const char *const names[2] = {"Alarmtime1", "Alarmtime2"};
    if (direction == mapping::kToJson) {
        for (int j = 0; j < 2; ++j)
            mapping::writeTimeRangeText(x, v, names[j], r->Alarmtime[0][j], true);
    } else if (direction == mapping::kFromJson) {
        // The device keeps one day; every weekday gets it, with its index in bits 0-4.
        for (int j = 0; j < 2; ++j) {
            // Day 0 is read in place first because the other days are copied from it. Slots 2 and
            // 3 of each day are not touched.
            PackedTimeRange &day0 = r->Alarmtime[0][j];
            mapping::readTimeRangeText(x, v, names[j], &day0);
            // Clearing the low five bits is what stores weekday index 0.
            day0.start &= ~mapping::kWeekdayBitsMask;
            day0.end &= ~mapping::kWeekdayBitsMask;
            for (int d = 1; d < mapping::kWeekDays; ++d) {
                PackedTimeRange &day = r->Alarmtime[d][j];
                // Leaves bits 5-20, which each day keeps from its own word. With those bits at
                // zero, a start of 8:30 on day 3 becomes 0x43C00000 | 3 = 0x43C00003.
                const uint32_t keep = ~(mapping::kClockMask | mapping::kWeekdayBitsMask);
                day.enable = day0.enable;
                day.start = (day.start & keep) | (day0.start & mapping::kClockMask) | uint32_t(d);
                day.end = (day.end & keep) | (day0.end & mapping::kClockMask) | uint32_t(d);
            }
        }
    }
}

template <>
void TExchangeAL<SmartFaceAlarmNVR>::exchange(Json::Value &v, SmartFaceAlarmNVR *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeEnum(v, "NameListType", &r->NameListType, NameListTypeNames);
    // The nested record has its own exchange and gets the sub-object, so its keys stay apart from
    // the ones here.
    TExchangeAL<EventHandler>::exchange(x.at(v, "EventHandler"), &r->hEvent, direction);
    x.exchangeBool(v, "EnableSendRemoteMsgToIPC", &r->EnableSendRemoteMsgToIPC);
    x.exchangeInt(v, "SendMsgToIPCDelaySec", &r->SendMsgToIPCDelaySec);
}

template <>
void TExchangeAL<SmartFaceAlarmNVRAll>::exchange(Json::Value &v, SmartFaceAlarmNVRAll *r, int direction) {
    mapping::exchangeSized(v, r->channels, direction);
}

template <>
void TExchangeAL<SmartFaceModeConfig>::exchange(Json::Value &v, SmartFaceModeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "CaptureMode", &r->CaptureMode);
}

template <>
void TExchangeAL<FaceFrameTrackConfig>::exchange(Json::Value &v, FaceFrameTrackConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "PersonID", &r->PersonID);
    x.exchangeInt(v, "Color", &r->Color);
    x.exchangeInt(v, "Color1", &r->Color1);
    x.exchangeCString(v, "Personinfo", r->Personinfo);
    x.exchangeCString(v, "Personinfo1", r->Personinfo1);
}

namespace {
// The first count entries (bounded by the array) of list, each an object of one text.
template <size_t N, size_t W>
void exchangeTextList(const CJsonExchanger &x, Json::Value &v, JsonKey list, JsonKey key, char (&texts)[N][W],
                      int32_t count) {
    // On reading, count has just come from the JSON, so it has to be limited before it indexes
    // texts. N and W are deduced from the array, which lets each row be passed on as a char[W]
    // with its size still in the type.
    const int n = mapping::boundedCount(count, int(N));
    for (int i = 0; i < n; ++i)
        x.exchangeCString(x.at(x.at(v, list), i), key, texts[i]);
}
} // namespace

template <>
void TExchangeAL<NetPersonAttrConfig>::exchange(Json::Value &v, NetPersonAttrConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // UseNum has to come before its list, and TypeUseNum before its own: on reading, the loop
    // would otherwise run by the old count. Rows past the count keep their earlier texts.
    x.exchangeInt(v, "UseNum", &r->UseNum);
    exchangeTextList(x, v, "PersonattrList", "Personattr", r->Personattr, r->UseNum);
    x.exchangeInt(v, "TypeUseNum", &r->TypeUseNum);
    exchangeTextList(x, v, "PersontypeList", "Persontype", r->Persontype, r->TypeUseNum);
}
