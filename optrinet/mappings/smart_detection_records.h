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
struct SmartQuad {
    int32_t x0, y0, x1, y1, x2, y2, x3, y3;
};
struct SmartRect16 {
    int16_t x, y, w, h;
};
static_assert(mapping::plainRecord<SmartRect>(16) && mapping::plainRecord<SmartLine>(16) &&
                  mapping::plainRecord<SmartQuad>(32) && mapping::plainRecord<SmartRect16>(8),
              "smart geometry");

// The alarm actions, "EventHandler" of the area rule.
struct SmartEventHandler {
    int32_t SendEmail, IOOutEnable, IOOutTime, IOOutType, SnapEnable, SnapNum, SnapInterval, SnapEmail, SnapFtp,
        RecordEnable, RecordTime, RecordEmail, RecordFtp, AudioOut;
};
static_assert(mapping::plainRecord<SmartEventHandler>(56), "SmartEventHandler");

// "SmartDetection.LumaDetect"; "SmartDetection.DetectColor" has the same layout.
struct SmartLumaDetectConfig {
    int32_t Enable;
    int32_t Sensitivity;
    uint8_t reserved[760];
};
struct SmartDetectColorConfig {
    int32_t Enable;
    int32_t Sensitivity;
    uint8_t reserved[760];
};
struct SmartDetectSoundConfig {
    int32_t Enable;
    uint8_t reserved1[4];
    int32_t Sensitivity;
    uint8_t reserved2[756];
};
struct SmartMotionDetectConfig {
    int32_t Enable;
    int32_t Sensitivity;
    SmartRect MDArea[4];
    uint8_t reserved[440];
};
struct SmartOdDetectConfig {
    int32_t Enable;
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
static_assert(mapping::plainRecord<SmartLumaDetectConfig>(768) && mapping::plainRecord<SmartDetectColorConfig>(768) &&
                  mapping::plainRecord<SmartDetectSoundConfig>(768) &&
                  mapping::plainRecord<SmartMotionDetectConfig>(512) &&
                  mapping::plainRecord<SmartOdDetectConfig>(768) && offsetof(SmartOdDetectConfig, ODArea) == 16 &&
                  mapping::plainRecord<SmartLoseObjConfig>(768) && offsetof(SmartLoseObjConfig, Area) == 32 &&
                  mapping::plainRecord<SmartCrossAreaConfig>(528) &&
                  offsetof(SmartCrossAreaConfig, CheckTime) == 136 &&
                  offsetof(SmartCrossAreaConfig, EventHandler) == 472 && mapping::plainRecord<SmartControlConfig>(520),
              "smart detections");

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
