/*
 * Lays out the fixed-size records that hold smart detection settings on their way between JSON and
 * memory. Small geometry records come first and are then embedded by value in the rule and
 * detection records. Most offsets follow from the order and width of the fields, with reserved
 * bytes filling the rest, and the static_asserts after each group pin the sizes and key offsets,
 * so a moved or widened field stops the build. The macro lines at the end name the records that
 * take part in the exchange.
 */
#pragma once
// The smart detection side: luma, colour, sound, motion and Od detections, the
// lost-object detection, the area rule with its check times and alarm actions, the
// alarm control, and the geometry records they carry.
#include "mappings/face_capture_records.h"

struct SmartRect {
    int32_t x, y, w, h;
};
struct SmartLine {
    int32_t x0, y0, x1, y1;
};
// Four corners as x, y pairs, 8 * 4 = 32 bytes. SmartCrossAreaConfig holds its areas in this form,
// so an area there has four corners, no more and no fewer.
struct SmartQuad {
    int32_t x0, y0, x1, y1, x2, y2, x3, y3;
};
// Half the width of SmartRect, 8 bytes against 16, so a coordinate above 32767 does not fit.
struct SmartRect16 {
    int16_t x, y, w, h;
};
static_assert(mapping::plainRecord<SmartRect>(16) && mapping::plainRecord<SmartLine>(16) &&
                  mapping::plainRecord<SmartQuad>(32) && mapping::plainRecord<SmartRect16>(8),
              "smart geometry");

// The alarm actions, "EventHandler" of the area rule.
struct SmartEventHandler {
    // Fourteen values with no gap, 14 * 4 = 56 bytes, which carries SmartCrossAreaConfig from
    // offset 472 to its end at 528.
    int32_t SendEmail, IOOutEnable, IOOutTime, IOOutType, SnapEnable, SnapNum, SnapInterval, SnapEmail,
        SnapFtp, RecordEnable, RecordTime, RecordEmail, RecordFtp, AudioOut;
};
static_assert(mapping::plainRecord<SmartEventHandler>(56), "SmartEventHandler");

// "SmartDetection.LumaDetect"; "SmartDetection.DetectColor" has the same layout.
struct SmartLumaDetectConfig {
    int32_t Enable;
    int32_t Sensitivity;
    uint8_t reserved[760];
};
// A type of its own although the bytes match SmartLumaDetectConfig, because TExchangeAL picks the
// exchange by type.
struct SmartDetectColorConfig {
    int32_t Enable;
    int32_t Sensitivity;
    uint8_t reserved[760];
};
struct SmartDetectSoundConfig {
    int32_t Enable;
    // These four bytes push Sensitivity to offset 8, where the luma and colour records have it at
    // 4, so the records are not interchangeable despite their equal size of 768.
    uint8_t reserved1[4];
    int32_t Sensitivity;
    uint8_t reserved2[756];
};
struct SmartMotionDetectConfig {
    int32_t Enable;
    int32_t Sensitivity;
    SmartRect MDArea[4];
    // 8 bytes of settings, 4 * 16 of areas and 440 here make 512, not the 768 of the neighbouring
    // detections.
    uint8_t reserved[440];
};
struct SmartOdDetectConfig {
    int32_t Enable;
    // Puts Sensitivity at 12 and ODArea at 16, the offset asserted below.
    uint8_t reserved1[8];
    int32_t Sensitivity;
    SmartRect ODArea[4];
    uint8_t reserved2[688];
};
struct SmartLoseObjConfig {
    int32_t Enable;
    int32_t time;
    uint8_t reserved1[8];
    int32_t Direction[4];
    SmartRect Area[4];
    uint8_t reserved2[672];
};
// The areas take 4 * 32 = 128 bytes after the two leading values, so CheckTime starts at 136;
// EventHandler at 472 leaves 336 bytes for the week ranges.
struct SmartCrossAreaConfig {
    int32_t Enable;
    int32_t AlarmDelay;
    SmartQuad Area[4];
    mapping::WeekRanges CheckTime; // "CheckTime1", "CheckTime2": row 0 ranges 0 and 1
    SmartEventHandler EventHandler;
};
struct SmartControlConfig {
    uint8_t Enable;
    uint8_t OpenAlarm;
    uint8_t CloseAlarm;
    uint8_t CleanHappen;
    uint8_t reserved[516];
};
static_assert(
    mapping::plainRecord<SmartLumaDetectConfig>(768) && mapping::plainRecord<SmartDetectColorConfig>(768) &&
        mapping::plainRecord<SmartDetectSoundConfig>(768) &&
        mapping::plainRecord<SmartMotionDetectConfig>(512) &&
        mapping::plainRecord<SmartOdDetectConfig>(768) && offsetof(SmartOdDetectConfig, ODArea) == 16 &&
        mapping::plainRecord<SmartLoseObjConfig>(768) && offsetof(SmartLoseObjConfig, Area) == 32 &&
        mapping::plainRecord<SmartCrossAreaConfig>(528) && offsetof(SmartCrossAreaConfig, CheckTime) == 136 &&
        offsetof(SmartCrossAreaConfig, EventHandler) == 472 && mapping::plainRecord<SmartControlConfig>(520),
    "smart detections");

// Has no exchange line at the end of the header, unlike the other geometry records; it serves as
// the element of SmartCrossLineConfig::Rule.
struct SmartPoint {
    int32_t x, y;
};
struct SmartCrossLineConfig {
    int32_t Enable;
    SmartLine Line[4];
    mapping::WeekRanges CheckTime; // "CheckTime1", "CheckTime2": row 0 ranges 0 and 1
    // CheckTime runs from 68 to 404, and these 56 bytes bring AlarmEnable to 460.
    uint8_t reserved[56];
    int32_t AlarmEnable, InitCount, AlarmCount, AlarmTime, IOAlarmEnable, IOAlarmStatus, AlarmInterval, Empty,
        RulePointNum, TimedClearEnable;
    char TimedClearTime[32];
    int32_t DefaultArea;
    int32_t DefaultLine;
    // 20 points of 8 bytes from offset 540 end the record at 700.
    SmartPoint Rule[20];
};
struct SmartAutoCodec {
    uint8_t Sensitivity, SaveCurBitrate, LowBitrate, StopTime;
};
struct SmartRoiConfig {
    SmartRect ROIRect;
    // A C++ name cannot begin with a digit, so the field turns the key around.
    int32_t Qp32; // "32Qp"
    int32_t Index;
    uint8_t Enable;
    uint8_t AbsQp;
    uint8_t reserved[14];
};
struct SmartCodecConfig {
    SmartRoiConfig ROI[8];
    SmartAutoCodec AutoCodec;
    // Eight regions of 40 bytes and the 4-byte AutoCodec end at 324; 256 more put Enable at 580.
    uint8_t reserved1[256];
    uint8_t Enable;
    uint8_t reserved2[259];
};
// Nothing of the part follows its text, so the text takes the rest of it.
struct SmartShuntterConfig {
    uint8_t Enable, Sensitivity, ShowOsd, Alarm;
    char Osd[644];
};
struct SmartFocusConfig {
    uint8_t Enable, Sensitivity, ShowOsd, Alarm;
    int32_t CurAfValue;
    int32_t CurLumaValue;
    // Only 32 bytes here, against 644 in SmartShuntterConfig, so a text that fits there may not
    // fit here.
    char Osd[32];
    uint8_t AfFoucusStudy;
    uint8_t StudyPresetNum;
    uint8_t reserved[510];
};
struct SmartDetectConfig {
    SmartShuntterConfig SmartShuntter;
    SmartFocusConfig SmartFocus;
};
static_assert(
    mapping::plainRecord<SmartCrossLineConfig>(700) && offsetof(SmartCrossLineConfig, CheckTime) == 68 &&
        offsetof(SmartCrossLineConfig, AlarmEnable) == 460 &&
        offsetof(SmartCrossLineConfig, TimedClearTime) == 500 &&
        offsetof(SmartCrossLineConfig, Rule) == 540 && mapping::plainRecord<SmartAutoCodec>(4) &&
        mapping::plainRecord<SmartRoiConfig>(40) && mapping::plainRecord<SmartCodecConfig>(840) &&
        offsetof(SmartCodecConfig, Enable) == 580 && mapping::plainRecord<SmartShuntterConfig>(648) &&
        mapping::plainRecord<SmartFocusConfig>(556) && offsetof(SmartFocusConfig, AfFoucusStudy) == 44 &&
        mapping::plainRecord<SmartDetectConfig>(1204) && offsetof(SmartDetectConfig, SmartFocus) == 648,
    "smart rules, codec and detect");

// The exchange is declared per type, so a new record that is to be exchanged needs its own line
// here.
OPTRINET_MAPPING_EXCHANGE(SmartCrossLineConfig)
OPTRINET_MAPPING_EXCHANGE(SmartAutoCodec)
OPTRINET_MAPPING_EXCHANGE(SmartRoiConfig)
OPTRINET_MAPPING_EXCHANGE(SmartCodecConfig)
OPTRINET_MAPPING_EXCHANGE(SmartShuntterConfig)
OPTRINET_MAPPING_EXCHANGE(SmartFocusConfig)
OPTRINET_MAPPING_EXCHANGE(SmartDetectConfig)
OPTRINET_MAPPING_EXCHANGE(SmartRect)
OPTRINET_MAPPING_EXCHANGE(SmartLine)
OPTRINET_MAPPING_EXCHANGE(SmartQuad)
OPTRINET_MAPPING_EXCHANGE(SmartRect16)
OPTRINET_MAPPING_EXCHANGE(SmartEventHandler)
OPTRINET_MAPPING_EXCHANGE(SmartLumaDetectConfig)
OPTRINET_MAPPING_EXCHANGE(SmartDetectColorConfig)
OPTRINET_MAPPING_EXCHANGE(SmartDetectSoundConfig)
OPTRINET_MAPPING_EXCHANGE(SmartMotionDetectConfig)
OPTRINET_MAPPING_EXCHANGE(SmartOdDetectConfig)
OPTRINET_MAPPING_EXCHANGE(SmartLoseObjConfig)
OPTRINET_MAPPING_EXCHANGE(SmartCrossAreaConfig)
OPTRINET_MAPPING_EXCHANGE(SmartControlConfig)
