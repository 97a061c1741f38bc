#pragma once
// The face capture side: capture per channel and for all, the detection, shielded
// and temperature areas, the analysis version, the face alarm of the camera and of
// the recorder (per channel and for all), the capture mode, the frame tracking
// display and the person attribute lists. Also the packed time range and its text,
// which the smart detection and door records share.
#include "mappings/alarm_records.h"

// One schedule range: the leading byte is its enable flag, hour and minute sit in
// bits 27-31 and 21-26 of the two time words; every other bit is the device's.
struct PackedTimeRange {
    uint8_t enable;
    uint8_t leading[3];
    uint32_t start;
    uint32_t end;
};
static_assert(mapping::plainRecord<PackedTimeRange>(12), "PackedTimeRange");

namespace mapping {
constexpr int kRangesPerDay = 4;
using WeekRanges = PackedTimeRange[kWeekDays][kRangesPerDay];

// "%d %d:%d-%d:%d": enable flag (signed or unsigned byte), start and end hour:minute.
// Read from the text cut to 31 characters; what does not scan reads as 0.
void writeTimeRangeText(const CJsonExchanger &x, Json::Value &value, JsonKey key,
                        const PackedTimeRange &range, bool signedEnable);
void readTimeRangeText(const CJsonExchanger &x, Json::Value &value, JsonKey key, PackedTimeRange *range);

// The network records' clock range "%d:%d-%d:%d" (hours and minutes, no enable
// flag), written from and read into the two time words; other bits untouched. Read
// from the text cut to 31 characters, what does not scan as 0. Each acts in its
// own direction only.
void writeTimeRangeText(Json::Value &value, const PackedTimeRange *range, int direction, const char *key);
void readTimeRangeText(Json::Value &value, PackedTimeRange *range, int direction, const char *key);

// Narrow fields carried as JSON integers through an int copy, read as their low bits.
void exchangeByte(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint8_t *field);
void exchangeWord(const CJsonExchanger &x, Json::Value &value, JsonKey key, uint16_t *field);
void exchangeWord(const CJsonExchanger &x, Json::Value &value, JsonKey key, int16_t *field);
// A 32-bit field read as its low byte only.
void exchangeIntLowByte(const CJsonExchanger &x, Json::Value &value, JsonKey key, int32_t *field);
// A float as a text of the given decimals ("%f" is 6), written and read in the C
// locale: a decimal comma must never reach the device nor misread its "36.5". The
// text is cut to the work buffer's size less its terminator, both ways.
void exchangeRealText(const CJsonExchanger &x, Json::Value &value, JsonKey key, float *field, int decimals,
                      size_t work = 64);
} // namespace mapping

struct SDK_FA_SNAP_FACE_CONFIG_S {
    mapping::WeekRanges FaceTime; // "FaceTime1" .. "FaceTime4", day 0
    int32_t Enable;
    int32_t Sensitivity;
    uint8_t ExposureMode;
    uint8_t SnapMode;
    uint8_t Trackmode;
    uint8_t FtpEnable;
    int32_t FaceSize;
    uint8_t FaceBLC;
    uint8_t PicMode;
    uint8_t ParamCheckFlag;
    uint8_t FaceAreaExpand;
    uint8_t PicPrefixEnable;
    char PicPrefix[19];
    int32_t TrackFrameNum;
    uint8_t SnapNum;
    uint8_t IntervalTime;
    uint8_t FacePicQual;
    uint8_t FramePicQual;
    int32_t IntervalFrame;
    uint8_t AttributeEnable;
    uint8_t IntervalSnapNum;
    uint16_t MaxFaceSize;
    int32_t GateIntervalFrame;
    int32_t FaceQuality;
    uint8_t TimeOsdEnable;
    uint8_t FacePicSrcSize;
    uint8_t FramePicSrcSize;
    uint8_t EmmcResendEnable;
    uint8_t FaceYawAngle;
    uint8_t FacePitchAngle;
    uint8_t FaceRollAngle;
    uint8_t reserved1;
    int32_t Clarity;
    int32_t Brightness;
    int32_t MaskScore;
    int32_t FacePitch;
    int32_t FaceYaw;
    int32_t FaceRoll;
    uint8_t LivenessEnable;
    uint8_t PriorityControl;
    int32_t CompressSize;
    char PotocolIP[64];
    int32_t PotocolPort;
    uint8_t PotocolEnable;
    uint8_t reserved2[67];
};
static_assert(mapping::plainRecord<SDK_FA_SNAP_FACE_CONFIG_S>(576) &&
                  offsetof(SDK_FA_SNAP_FACE_CONFIG_S, Enable) == 336 &&
                  offsetof(SDK_FA_SNAP_FACE_CONFIG_S, PicPrefix) == 357 &&
                  offsetof(SDK_FA_SNAP_FACE_CONFIG_S, MaxFaceSize) == 390 &&
                  offsetof(SDK_FA_SNAP_FACE_CONFIG_S, Clarity) == 408 &&
                  offsetof(SDK_FA_SNAP_FACE_CONFIG_S, CompressSize) == 436 &&
                  offsetof(SDK_FA_SNAP_FACE_CONFIG_S, PotocolPort) == 504 &&
                  offsetof(SDK_FA_SNAP_FACE_CONFIG_S, PotocolEnable) == 508,
              "SDK_FA_SNAP_FACE_CONFIG_S");

struct SDK_FA_SNAP_FACE_CONFIG_ALL_S {
    SDK_FA_SNAP_FACE_CONFIG_S channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<SDK_FA_SNAP_FACE_CONFIG_ALL_S>(18432), "SDK_FA_SNAP_FACE_CONFIG_ALL_S");

struct SmartFaceAreaDetection {
    uint8_t reserved1[4];
    int32_t Enable;
    int16_t Pointx;
    int16_t Pointy;
    int16_t Width;
    int16_t Height;
    uint8_t reserved2[32];
};
struct SmartFaceArea {
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
};
struct SmartFaceAreaShielded {
    uint8_t reserved1[4];
    int32_t Enable;
    SmartFaceArea ShieldedArea[4];
    uint8_t reserved2[32];
};
struct SmartFaceTemperature {
    uint8_t reserved1[4];
    int32_t Enable;
    int32_t LaserEnable;
    float Temperature;
    int16_t Pointx;
    int16_t Pointy;
    int16_t Width;
    int16_t Height;
    uint8_t reserved2[32];
};
struct SmartFaceVersion {
    char BaseVersion[16];
    char ModeVersion[24];
};
static_assert(mapping::plainRecord<SmartFaceAreaDetection>(48) &&
                  mapping::plainRecord<SmartFaceAreaShielded>(72) &&
                  mapping::plainRecord<SmartFaceTemperature>(56) &&
                  offsetof(SmartFaceTemperature, Pointx) == 16 && mapping::plainRecord<SmartFaceVersion>(40),
              "face areas");

struct SmartFaceAlarm {
    uint8_t Enable;
    uint8_t BalckEnable;
    uint8_t WhiteEnable;
    uint8_t IoPutEnable;
    uint8_t WSimilarity;
    uint8_t VSimilarity;
    uint8_t IoType;
    uint8_t Similarity;
    uint8_t reserved1[4];
    uint8_t AudioAlarmEnable;
    uint8_t VipEnable;
    uint8_t reserved2;
    uint8_t NonWhiteEnable;
    uint8_t IoOutType;
    uint8_t CertifySimilarity;
    uint8_t Matchingmode;
    uint8_t CertifyEnable;
    uint8_t MaskCheck;
    uint8_t CorrectMode;
    uint8_t TempratureIo;
    uint8_t TemperatureUnit;
    uint8_t MaskIo;
    uint8_t TemperatureShowEnble;
    uint8_t reserved3[6];
    float OffsetTemp;
    float Tempeuture;
    int16_t IoPutTime;
    int16_t CompareMode;
    int16_t CompareCount;
    uint8_t reserved4[2];
    mapping::WeekRanges Alarmtime; // "Alarmtime1", "Alarmtime2", spread over the week
};
static_assert(mapping::plainRecord<SmartFaceAlarm>(384) && offsetof(SmartFaceAlarm, OffsetTemp) == 32 &&
                  offsetof(SmartFaceAlarm, IoPutTime) == 40 && offsetof(SmartFaceAlarm, Alarmtime) == 48,
              "SmartFaceAlarm");

struct SmartFaceAlarmNVR {
    bool Enable;
    int32_t NameListType; // NameListTypeNames
    EventHandler hEvent;  // "EventHandler"
    bool EnableSendRemoteMsgToIPC;
    int32_t SendMsgToIPCDelaySec;
};
struct SmartFaceAlarmNVRAll {
    SmartFaceAlarmNVR channels[mapping::kChannels];
};
static_assert(mapping::plainRecord<SmartFaceAlarmNVR>(1568) && offsetof(SmartFaceAlarmNVR, hEvent) == 8 &&
                  offsetof(SmartFaceAlarmNVR, EnableSendRemoteMsgToIPC) == 1560 &&
                  mapping::plainRecord<SmartFaceAlarmNVRAll>(50176),
              "SmartFaceAlarmNVR");

struct SmartFaceModeConfig {
    int32_t CaptureMode;
    uint8_t reserved[12];
};
struct FaceFrameTrackConfig {
    int32_t PersonID;
    int32_t Color;
    int32_t Color1;
    char Personinfo[96];
    char Personinfo1[96];
};
struct NetPersonAttrConfig {
    int32_t UseNum;
    char Personattr[10][32];
    int32_t TypeUseNum;
    char Persontype[4][32];
};
static_assert(mapping::plainRecord<SmartFaceModeConfig>(16) &&
                  mapping::plainRecord<FaceFrameTrackConfig>(204) &&
                  mapping::plainRecord<NetPersonAttrConfig>(456) &&
                  offsetof(NetPersonAttrConfig, TypeUseNum) == 324,
              "face modes and lists");

OPTRINET_MAPPING_EXCHANGE(SDK_FA_SNAP_FACE_CONFIG_S)
OPTRINET_MAPPING_EXCHANGE(SDK_FA_SNAP_FACE_CONFIG_ALL_S)
OPTRINET_MAPPING_EXCHANGE(SmartFaceAreaDetection)
OPTRINET_MAPPING_EXCHANGE(SmartFaceAreaShielded)
OPTRINET_MAPPING_EXCHANGE(SmartFaceTemperature)
OPTRINET_MAPPING_EXCHANGE(SmartFaceVersion)
OPTRINET_MAPPING_EXCHANGE(SmartFaceAlarm)
OPTRINET_MAPPING_EXCHANGE(SmartFaceAlarmNVR)
OPTRINET_MAPPING_EXCHANGE(SmartFaceAlarmNVRAll)
OPTRINET_MAPPING_EXCHANGE(SmartFaceModeConfig)
OPTRINET_MAPPING_EXCHANGE(FaceFrameTrackConfig)
OPTRINET_MAPPING_EXCHANGE(NetPersonAttrConfig)
