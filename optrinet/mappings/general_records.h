#pragma once
// The device's general settings ("General.General"), its locale ("General.Location"),
// the maintenance plan ("General.AutoMaintain"), the local display's on-screen
// settings ("fVideo.GUISet") and the video output mode ("fVideo.VideoOut").
#include "mappings/mapping_conventions.h"

#include <string>

// The 356-byte record of command 38 (general settings, location and the device time).
struct GeneralSettingsRecord {
    SDK_SYSTEM_TIME SystemTime; // filled by the get, not sent by the set
    int32_t LocalNo;
    int32_t OverWrite;
    int32_t Reserved; // not carried
    char MachineName[64];
    int32_t VideoOutPut;
    int32_t AutoLogout;
    uint8_t Location[76];       // a LocationConfig
    int32_t IranCalendarEnable; // first byte
    int32_t FontSize;           // first byte
    int32_t Enable;             // first byte
    int32_t TimeZone;
    char Addr[64];
    int32_t Port;
    int32_t time_inter;
    int32_t TimeZoneConversionMode;
    char Model[64];
    int32_t TimeEnable;
    int32_t TimeLen;
};
static_assert(sizeof(GeneralSettingsRecord) == 356, "the caller's 356 bytes");

// The device's 240-byte "General.General" record.
struct GeneralConfig {
    int32_t LocalNo;
    int32_t OverWrite;
    uint8_t IranCalendarEnable;
    uint8_t FontSize;
    char MachineName[64];
    int32_t VideoOutPut;
    int32_t AutoLogout;
    uint8_t Enable;
    int32_t TimeZone;
    char Addr[64];
    int32_t Port;
    int32_t time_inter;
    int32_t TimeZoneConversionMode;
    char Model[64];
    int32_t TimeEnable;
    int32_t TimeLen;
};
static_assert(sizeof(GeneralConfig) == 240, "the device record's 240 bytes");

// The settings record's fields of the device record (the other bytes stay zero),
// and back; texts are bounded by their 64 bytes.
void GeneralSettingsFromConfig(const GeneralConfig &config, GeneralSettingsRecord *record);
void GeneralConfigFromSettings(const GeneralSettingsRecord &record, GeneralConfig *config);

static_assert(mapping::plainRecord<GeneralConfig>(240) && offsetof(GeneralConfig, VideoOutPut) == 76 &&
                  offsetof(GeneralConfig, Enable) == 84 && offsetof(GeneralConfig, Addr) == 92 &&
                  offsetof(GeneralConfig, Model) == 168,
              "GeneralConfig");

struct DSTPoint {
    int32_t Year;
    int32_t Month;
    int32_t Week;
    int32_t Day;
    int32_t Hour;
    int32_t Minute;
};
static_assert(mapping::plainRecord<DSTPoint>(24), "DSTPoint");

struct LocationConfig {
    int32_t VideoFormat;   // VideoFormatNames
    int32_t Language;      // LanguageNames
    int32_t DateFormat;    // DateFormatNames
    int32_t DateSeparator; // DateSeparatorNames
    int32_t TimeFormat;    // TimeFormatNames
    int32_t DSTRule;       // DSTRuleNames
    int32_t WorkDay;
    DSTPoint DSTStart;
    DSTPoint DSTEnd;
};
static_assert(mapping::plainRecord<LocationConfig>(76), "LocationConfig");

struct AutoMaintainConfig {
    int32_t AutoRebootDay; // RebootDayNames
    int32_t AutoRebootHour;
    int32_t AutoDeleteFilesDays;
};
static_assert(mapping::plainRecord<AutoMaintainConfig>(12), "AutoMaintainConfig");

struct OSDTitleConfig {
    bool TitleShow;
    int32_t TitleType;
    int32_t TitlePosX;
    int32_t TitlePosY;
    int32_t TitlePos;
    char TitleText[64];
    int32_t TitleOsdsize;
};
static_assert(mapping::plainRecord<OSDTitleConfig>(88), "OSDTitleConfig");

struct SDK_GUISetConfig {
    int32_t WindowAlpha;
    bool TimeTitleEnable;
    bool ChannelTitleEnable;
    bool AlarmStateEnable;
    bool RecordStateEnable;
    uint8_t reserved1;
    bool ChanStateVlsEnable;
    bool ChanStateLckEnable;
    bool ChanStateMtdEnable;
    bool ChanStateBitRateEnable;
    bool RemoteEnable;
    bool Deflick;
    int32_t OsdAttr;
    int32_t OsdColor;
    bool ShowDate;
    bool ShowTime;
    bool ShowWeek;
    int32_t TimePosX;
    int32_t TimePosY;
    int32_t reserved2;
    int32_t DateType;
    int32_t HourType;
    bool BitrateShow;
    int32_t BitratePosX;
    int32_t BitratePosY;
    OSDTitleConfig OSDTitle[4];
    bool ClientNumOSD;
};
static_assert(mapping::plainRecord<SDK_GUISetConfig>(416) && offsetof(SDK_GUISetConfig, OsdAttr) == 16 &&
                  offsetof(SDK_GUISetConfig, DateType) == 40 && offsetof(SDK_GUISetConfig, OSDTitle) == 60 &&
                  offsetof(SDK_GUISetConfig, ClientNumOSD) == 412,
              "SDK_GUISetConfig");

// JSON {"Mode": {"Width", "Height"}}; the height comes first in the record.
struct VideoOutConfig {
    int32_t Height;
    int32_t Width;
};
static_assert(mapping::plainRecord<VideoOutConfig>(8), "VideoOutConfig");

// Reached by no command.
struct GuideConfig {
    int32_t GuideEnable;
};
static_assert(mapping::plainRecord<GuideConfig>(4), "GuideConfig");
struct AppLinkConfig {
    bool IOSEnable;
    bool AndroidEnable;
    bool SNEnable;
    bool OtherEnable;
    std::string IOSLink;
    std::string AndroidLink;
    std::string OtherName;
    std::string OtherLink;
};

OPTRINET_MAPPING_EXCHANGE(GeneralConfig)
OPTRINET_MAPPING_EXCHANGE(DSTPoint)
OPTRINET_MAPPING_EXCHANGE(LocationConfig)
OPTRINET_MAPPING_EXCHANGE(AutoMaintainConfig)
OPTRINET_MAPPING_EXCHANGE(OSDTitleConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_GUISetConfig)
OPTRINET_MAPPING_EXCHANGE(VideoOutConfig)
OPTRINET_MAPPING_EXCHANGE(GuideConfig)
OPTRINET_MAPPING_EXCHANGE(AppLinkConfig)
