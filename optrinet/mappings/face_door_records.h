/*
 * Fixes the 588-byte layout of one door record and ties the record to its JSON mapping. It holds
 * just numbers, fixed-width texts and time ranges, so it can be handled as raw bytes. The asserts
 * after the struct stop the build when a checked field moves, so a change to a type or to the
 * order of members must keep the offsets.
 */
#pragma once
// The face access terminal's door record: temperature and mask checks, three smart
// time periods, alarm times, door and light control, display and recognition,
// Wiegand and pulse outputs, printing and card numbers.
#include "mappings/face_capture_records.h"

struct SmartFaceDoorConfig {
    int32_t MaskTemperture;
    int32_t MaskIo;
    int32_t NoMaskCompTemp;
    int32_t ContinuMeasure;
    int32_t TemperatureMt;
    float Tempeuture; // "%.1f"
    int32_t TemperatureUnit;
    int32_t CorrectMode;
    int32_t SmartTime;
    PackedTimeRange SmartTimePeriod[3];
    int32_t HightTempCorrection;
    int32_t LowTempCorrection;
    int32_t TemperatureShowEnble;
    // Takes offsets 84 to 419, the room of a whole week, although the mapping uses one day of it.
    mapping::WeekRanges Alarmtime; // "Alarmtime1", "Alarmtime2", day 0
    float OffsetTemp;              // "%.1f"
    int32_t DoorEnable;
    char SLightTime[20];
    char ELightTime[20];
    int32_t ScreenEnable;
    int32_t ShowDetectRatio;
    int32_t DetectRatio;
    int32_t Similarity;
    int32_t CertifySimilarity;
    int32_t FilterTime;
    int32_t TimeShowEnble;
    int32_t IpShowEnble;
    // Keeps offsets 500 to 503 occupied so that DataShowType stays at 504.
    uint8_t reserved[4];
    int32_t DataShowType;
    int32_t CmpRecordKeepFlag;
    int32_t Matchingmode;
    int32_t VistorImport;
    int32_t HealthCodeType;
    int32_t Online;
    int32_t Identification;
    int32_t TempratureIo;
    int32_t ControlType;
    // Two bytes at offset 540; two bytes of padding follow, which puts IoType at 544.
    int16_t IoPutTime;
    int32_t IoType;
    int32_t WgType;
    int32_t WiganPositive;
    int32_t PulseDuration;
    int32_t PulseIntervalTime;
    int32_t PrinterSetting;
    int32_t LabelPaperSize;
    // One byte at offset 572 and three of padding; the three card numbers from 576 then end the
    // record at 588.
    int8_t IcCardNumType;
    int32_t PublicCardNum;
    int32_t PublicCardNumS;
    int32_t PublicCardNumE;
};
static_assert(mapping::plainRecord<SmartFaceDoorConfig>(588) &&
                  offsetof(SmartFaceDoorConfig, SmartTimePeriod) == 36 &&
                  offsetof(SmartFaceDoorConfig, Alarmtime) == 84 &&
                  offsetof(SmartFaceDoorConfig, OffsetTemp) == 420 &&
                  offsetof(SmartFaceDoorConfig, DataShowType) == 504 &&
                  offsetof(SmartFaceDoorConfig, IoType) == 544 &&
                  offsetof(SmartFaceDoorConfig, IcCardNumType) == 572,
              "SmartFaceDoorConfig");

OPTRINET_MAPPING_EXCHANGE(SmartFaceDoorConfig)
