/*
 * Carries the general, locale, maintenance, on-screen and video output settings between JSON and C
 * records. General settings take two steps: the caller's 356-byte record is copied to or from the
 * 240-byte GeneralConfig, and that one is mapped to JSON. Each exchange names a key once and lets
 * the direction decide whether the member is read or written, so both ways stay in step. Larger
 * records pass a child JSON value and the same direction on to the exchange of their parts, as
 * LocationConfig does with DSTPoint. Settings with a name table appear in JSON as names and in the
 * record as numbers.
 */
#include "mappings/general_records.h"

#include <cstring>

namespace {

// Copies at most width - 1 bytes and zeroes the rest, so a 64-byte field holds up to 63 characters
// and ends in a zero. The target is cleared before the copy, so the two must not overlap. Width is
// the target's size, and the source must be readable that far unless it ends earlier.
void CopyText(char *to, const char *from, size_t width) {
    const size_t n = strnlen(from, width - 1);
    std::memset(to, 0, width);
    std::memcpy(to, from, n);
}

// A whole number stands for its row of the table; any other number stays as it is
// and so reads as the last row, like a name the table lacks.
void numberAsOverWriteName(Json::Value &v) {
    // A reference into v, so the assignment below changes the JSON that the caller goes on to
    // read. With JsonCpp, looking up an absent key adds a null member, which the type check then
    // passes over.
    Json::Value &member = v["OverWrite"];
    // Names arrive as strings and are left for the table lookup.
    if (member.type() != Json::intValue)
        return;
    const int n = member.asInt();
    // The range check comes before the indexing: 1 turns into the name in row 1, while 7 is left
    // as a number.
    if (n == 0 || n == 1)
        member = Json::Value(OverWriteNames[n].name);
}
} // namespace

// Clears the whole target, SystemTime and Location included, so a caller that wants those must
// fill them after this call. The three one-byte settings widen to 32-bit fields with values from 0
// to 255.
void GeneralSettingsFromConfig(const GeneralConfig &c, GeneralSettingsRecord *r) {
    std::memset(r, 0, sizeof *r);
    r->LocalNo = c.LocalNo;
    r->OverWrite = c.OverWrite;
    CopyText(r->MachineName, c.MachineName, sizeof r->MachineName);
    r->VideoOutPut = c.VideoOutPut;
    r->AutoLogout = c.AutoLogout;
    r->IranCalendarEnable = c.IranCalendarEnable;
    r->FontSize = c.FontSize;
    r->Enable = c.Enable;
    r->TimeZone = c.TimeZone;
    CopyText(r->Addr, c.Addr, sizeof r->Addr);
    r->Port = c.Port;
    r->time_inter = c.time_inter;
    r->TimeZoneConversionMode = c.TimeZoneConversionMode;
    CopyText(r->Model, c.Model, sizeof r->Model);
    r->TimeEnable = c.TimeEnable;
    r->TimeLen = c.TimeLen;
}

// The way back for a set. SystemTime, Reserved and Location have no place in GeneralConfig and are
// dropped here. Clearing the target also zeroes its padding, such as the two bytes between
// MachineName and VideoOutPut.
void GeneralConfigFromSettings(const GeneralSettingsRecord &r, GeneralConfig *c) {
    std::memset(c, 0, sizeof *c);
    c->LocalNo = r.LocalNo;
    c->OverWrite = r.OverWrite;
    // The cast keeps the low eight bits, as it does for FontSize and Enable: 257 becomes 1 and 256
    // becomes 0.
    c->IranCalendarEnable = uint8_t(r.IranCalendarEnable);
    c->FontSize = uint8_t(r.FontSize);
    CopyText(c->MachineName, r.MachineName, sizeof c->MachineName);
    c->VideoOutPut = r.VideoOutPut;
    c->AutoLogout = r.AutoLogout;
    c->Enable = uint8_t(r.Enable);
    c->TimeZone = r.TimeZone;
    CopyText(c->Addr, r.Addr, sizeof c->Addr);
    c->Port = r.Port;
    c->time_inter = r.time_inter;
    c->TimeZoneConversionMode = r.TimeZoneConversionMode;
    CopyText(c->Model, r.Model, sizeof c->Model);
    c->TimeEnable = r.TimeEnable;
    c->TimeLen = r.TimeLen;
}

template <> void TExchangeAL<GeneralConfig>::exchange(Json::Value &v, GeneralConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "LocalNo", &r->LocalNo);
    // Has to come before the exchangeEnum below, which looks up names. It is limited to reading
    // because it alters v, which is the output when writing.
    if (direction == mapping::kFromJson)
        numberAsOverWriteName(v);
    x.exchangeEnum(v, "OverWrite", &r->OverWrite, OverWriteNames);
    x.exchangeChar(v, "IranCalendarEnable", &r->IranCalendarEnable);
    x.exchangeChar(v, "FontSize", &r->FontSize);
    x.exchangeCString(v, "MachineName", r->MachineName);
    x.exchangeEnum(v, "VideoOutPut", &r->VideoOutPut, VideoOutNames);
    x.exchangeInt(v, "AutoLogout", &r->AutoLogout);
    bool enable = r->Enable != 0; // a boolean kept in a byte
    x.exchangeBool(v, "Enable", &enable);
    // exchangeBool needs a real bool, so the value passes through a local and is stored back just
    // when reading. A byte of 2 is thus written as true and left at 2 in the record, while a true
    // that is read gives 1.
    if (direction == mapping::kFromJson)
        r->Enable = enable ? 1 : 0;
    x.exchangeInt(v, "TimeZone", &r->TimeZone);
    x.exchangeCString(v, "Addr", r->Addr);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeInt(v, "time_inter", &r->time_inter);
    x.exchangeInt(v, "TimeZoneConversionMode", &r->TimeZoneConversionMode);
    x.exchangeCString(v, "Model", r->Model);
    x.exchangeInt(v, "TimeEnable", &r->TimeEnable);
    x.exchangeInt(v, "TimeLen", &r->TimeLen);
}

// Describes one end of daylight saving time; LocationConfig runs it twice, on separate child
// objects. The numbers are passed on without a range check here.
template <> void TExchangeAL<DSTPoint>::exchange(Json::Value &v, DSTPoint *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Year", &r->Year);
    x.exchangeInt(v, "Month", &r->Month);
    x.exchangeInt(v, "Week", &r->Week);
    x.exchangeInt(v, "Day", &r->Day);
    x.exchangeInt(v, "Hour", &r->Hour);
    x.exchangeInt(v, "Minute", &r->Minute);
}

// Six settings go through name tables, while WorkDay stays a plain number. Seven numbers and two
// 24-byte points make 76 bytes, exactly the size of the Location bytes in GeneralSettingsRecord.
template <> void TExchangeAL<LocationConfig>::exchange(Json::Value &v, LocationConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "VideoFormat", &r->VideoFormat, VideoFormatNames);
    x.exchangeEnum(v, "Language", &r->Language, LanguageNames);
    x.exchangeEnum(v, "DateFormat", &r->DateFormat, DateFormatNames);
    x.exchangeEnum(v, "DateSeparator", &r->DateSeparator, DateSeparatorNames);
    x.exchangeEnum(v, "TimeFormat", &r->TimeFormat, TimeFormatNames);
    x.exchangeEnum(v, "DSTRule", &r->DSTRule, DSTRuleNames);
    x.exchangeInt(v, "WorkDay", &r->WorkDay);
    // The child must get the same direction as its parent, or one half would be read while the
    // other is written.
    TExchangeAL<DSTPoint>::exchange(x.at(v, "DSTStart"), &r->DSTStart, direction);
    TExchangeAL<DSTPoint>::exchange(x.at(v, "DSTEnd"), &r->DSTEnd, direction);
}

// The day goes by its name in RebootDayNames; the hour and the number of days are plain numbers
// with no range check here.
template <>
void TExchangeAL<AutoMaintainConfig>::exchange(Json::Value &v, AutoMaintainConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "AutoRebootDay", &r->AutoRebootDay, RebootDayNames);
    x.exchangeInt(v, "AutoRebootHour", &r->AutoRebootHour);
    x.exchangeInt(v, "AutoDeleteFilesDays", &r->AutoDeleteFilesDays);
}

// Maps a single title; SDK_GUISetConfig applies it to its four OSDTitle entries.
template <> void TExchangeAL<OSDTitleConfig>::exchange(Json::Value &v, OSDTitleConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "TitleShow", &r->TitleShow);
    x.exchangeInt(v, "TitleType", &r->TitleType);
    x.exchangeInt(v, "TitlePosX", &r->TitlePosX);
    x.exchangeInt(v, "TitlePosY", &r->TitlePosY);
    x.exchangeInt(v, "TitlePos", &r->TitlePos);
    x.exchangeCString(v, "TitleText", r->TitleText);
    x.exchangeInt(v, "TitleOsdsize", &r->TitleOsdsize);
}

// Members are matched by key, so the order here need not follow the record's. The two reserved
// members are not mapped and keep what the record held, so zero the record before reading if its
// raw bytes matter.
template <> void TExchangeAL<SDK_GUISetConfig>::exchange(Json::Value &v, SDK_GUISetConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "AlarmStateEnable", &r->AlarmStateEnable);
    x.exchangeBool(v, "ChanStateBitRateEnable", &r->ChanStateBitRateEnable);
    x.exchangeBool(v, "ChanStateLckEnable", &r->ChanStateLckEnable);
    x.exchangeBool(v, "ChanStateMtdEnable", &r->ChanStateMtdEnable);
    x.exchangeBool(v, "ChanStateVlsEnable", &r->ChanStateVlsEnable);
    x.exchangeBool(v, "ChannelTitleEnable", &r->ChannelTitleEnable);
    x.exchangeBool(v, "Deflick", &r->Deflick);
    x.exchangeBool(v, "RecordStateEnable", &r->RecordStateEnable);
    x.exchangeBool(v, "RemoteEnable", &r->RemoteEnable);
    x.exchangeBool(v, "TimeTitleEnable", &r->TimeTitleEnable);
    x.exchangeInt(v, "WindowAlpha", &r->WindowAlpha);
    x.exchangeInt(v, "OsdAttr", &r->OsdAttr);
    x.exchangeInt(v, "OsdColor", &r->OsdColor);
    x.exchangeBool(v, "ShowDate", &r->ShowDate);
    x.exchangeBool(v, "ShowTime", &r->ShowTime);
    x.exchangeBool(v, "ShowWeek", &r->ShowWeek);
    x.exchangeInt(v, "TimePosX", &r->TimePosX);
    x.exchangeInt(v, "TimePosY", &r->TimePosY);
    x.exchangeInt(v, "DateType", &r->DateType);
    x.exchangeInt(v, "HourType", &r->HourType);
    x.exchangeBool(v, "BitrateShow", &r->BitrateShow);
    x.exchangeInt(v, "BitratePosX", &r->BitratePosX);
    x.exchangeInt(v, "BitratePosY", &r->BitratePosY);
    x.exchangeBool(v, "ClientNumOSD", &r->ClientNumOSD);
    // Passes the array by its type, so the number of titles comes from the struct and not from a
    // count kept here.
    mapping::exchangeEach(x.at(v, "OSDTitle"), r->OSDTitle, direction);
}

// Both numbers sit one level down, under "Mode". A width of 1920 and a height of 1080 give 1080 at
// offset 0 of the record and 1920 at offset 4.
template <> void TExchangeAL<VideoOutConfig>::exchange(Json::Value &v, VideoOutConfig *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &mode = x.at(v, "Mode");
    x.exchangeInt(mode, "Width", &r->Width);
    x.exchangeInt(mode, "Height", &r->Height);
}

template <> void TExchangeAL<GuideConfig>::exchange(Json::Value &v, GuideConfig *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "GuideEnable", &r->GuideEnable);
}

// The links and the name are std::string members without a fixed width. The record must therefore
// be constructed and copied as an object; clearing it with memset or copying its bytes, as the
// plain records here allow, would corrupt the strings.
template <> void TExchangeAL<AppLinkConfig>::exchange(Json::Value &v, AppLinkConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "IOSEnable", &r->IOSEnable);
    x.exchangeBool(v, "AndroidEnable", &r->AndroidEnable);
    x.exchangeBool(v, "SNEnable", &r->SNEnable);
    x.exchangeBool(v, "OtherEnable", &r->OtherEnable);
    x.exchangeString(v, "IOSLink", &r->IOSLink);
    x.exchangeString(v, "AndroidLink", &r->AndroidLink);
    x.exchangeString(v, "OtherName", &r->OtherName);
    x.exchangeString(v, "OtherLink", &r->OtherLink);
}
