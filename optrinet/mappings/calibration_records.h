/*
 * Fixes the memory layout of the linked-camera records as plain integers, byte fields and fixed
 * text arrays, so a caller can fill or read them without owning any heap data. The static_asserts
 * tie each group to exact byte sizes and a few offsets, which makes a moved or resized field stop
 * the build. The macro lines at the end register the records for JSON exchange; FollowPoint is
 * left out because it travels inside PointFollowResult.
 */
#pragma once
// Linked camera systems, a panoramic camera steering a dome: calibration, the sub
// camera's connection, areas, modes, zoom, PTZ steps, panorama type, point following
// with its results, naming, and the linkage of areas to remote presets.
#include "mappings/face_capture_records.h"

struct CalibrationCameraParam {
    int32_t Calibation; // the device's spelling; its low byte only
};
// ConnectCmd takes one byte and three bytes of padding follow, so SlaveIP sits at 4, Port at 8 and
// the two texts at 12 and 44, giving 76 in all.
struct CalibrationSubCamConnect {
    uint8_t ConnectCmd;
    int32_t SlaveIP; // a JSON integer, not an address text
    int32_t Port;
    char UserName[32];
    char Password[32];
};
struct CalibrationAreaRect {
    int32_t x;
    int32_t y;
    int32_t Weight;
    int32_t Hight;
    int32_t WndWeight;
    int32_t WndHight;
    int32_t Number;
    int32_t Command;
    uint8_t reserved[4];
};
struct CalibrationAction {
    int32_t Action;
};
struct CalibrationMode {
    int32_t Mode;
};
struct CalibrationZoomTimes {
    int32_t ZoomTimes;
};
struct CalibrationPanoType {
    int32_t PanoType;
};
// The one-byte Cmd is padded to four, so the three integers start at 4 and the record takes 16
// bytes.
struct CalibrationPTZInfo {
    int8_t Cmd;
    int32_t PanValue;
    int32_t TiltValue;
    int32_t ZoomStep;
};
static_assert(mapping::plainRecord<CalibrationCameraParam>(4) &&
                  mapping::plainRecord<CalibrationSubCamConnect>(76) &&
                  mapping::plainRecord<CalibrationAreaRect>(36) &&
                  mapping::plainRecord<CalibrationAction>(4) && mapping::plainRecord<CalibrationMode>(4) &&
                  mapping::plainRecord<CalibrationZoomTimes>(4) &&
                  mapping::plainRecord<CalibrationPanoType>(4) &&
                  mapping::plainRecord<CalibrationPTZInfo>(16),
              "calibration records");

struct PointFollowSetInfo {
    int32_t Cmd;
    int32_t ID;
    int32_t x;
    int32_t y;
    int32_t WinWeight;
    int32_t WinHight;
    uint8_t reserved[32];
};
struct FollowPoint {
    int32_t ID;
    int32_t x;
    int32_t y;
};
// Sizes both point arrays of the result, so a change here moves OutNumber and the total size and
// trips the assert below.
constexpr int kFollowPoints = 512;
struct PointFollowResult {
    int32_t Cmd;
    int32_t Number;
    FollowPoint Point[kFollowPoints]; // all 512 carried, whatever Number says
    int32_t OutNumber;
    FollowPoint OutPoint[kFollowPoints];
};
// OutNumber lies at 8 + 512 * 12 = 6152, and the second array ends at 6156 + 6144 = 12300.
static_assert(mapping::plainRecord<PointFollowSetInfo>(56) &&
                  mapping::plainRecord<PointFollowResult>(12300) &&
                  offsetof(PointFollowResult, OutNumber) == 6152,
              "point follow records");

struct NamingSetInfo {
    int32_t nCmd;
    int32_t nData;
    char Array[128];
};
// Every member is byte-sized, so there is no padding and the odd size of 131 is exact.
struct NamingGetInfo {
    int8_t Enable;
    int8_t Calibration;
    int8_t DomeState;
    char ArrayRes[128];
};
// The shared extent of the four linkage arrays: IpAddr, Port, PresetNum and AreaNum must keep the
// same length.
constexpr int kLinkedAreas = 10;
struct AreaLinkageSetInfo {
    int32_t Enable; // one for all "Struct" elements; the last element read holds
    uint8_t reserved1[40];
    uint32_t IpAddr[kLinkedAreas];
    int32_t Port[kLinkedAreas];
    uint8_t PresetNum[kLinkedAreas];
    uint8_t AreaNum[kLinkedAreas];
    uint8_t reserved2[52];
};
// IpAddr follows 4 + 40 bytes, PresetNum comes after two arrays of 40 at 44 + 80 = 124, and 10 +
// 10 + 52 more bytes end the record at 196.
static_assert(mapping::plainRecord<NamingSetInfo>(136) && mapping::plainRecord<NamingGetInfo>(131) &&
                  mapping::plainRecord<AreaLinkageSetInfo>(196) &&
                  offsetof(AreaLinkageSetInfo, IpAddr) == 44 &&
                  offsetof(AreaLinkageSetInfo, PresetNum) == 124,
              "naming and linkage records");

OPTRINET_MAPPING_EXCHANGE(CalibrationCameraParam)
OPTRINET_MAPPING_EXCHANGE(CalibrationSubCamConnect)
OPTRINET_MAPPING_EXCHANGE(CalibrationAreaRect)
OPTRINET_MAPPING_EXCHANGE(CalibrationAction)
OPTRINET_MAPPING_EXCHANGE(CalibrationMode)
OPTRINET_MAPPING_EXCHANGE(CalibrationZoomTimes)
OPTRINET_MAPPING_EXCHANGE(CalibrationPanoType)
OPTRINET_MAPPING_EXCHANGE(CalibrationPTZInfo)
OPTRINET_MAPPING_EXCHANGE(PointFollowSetInfo)
OPTRINET_MAPPING_EXCHANGE(PointFollowResult)
OPTRINET_MAPPING_EXCHANGE(NamingSetInfo)
OPTRINET_MAPPING_EXCHANGE(NamingGetInfo)
OPTRINET_MAPPING_EXCHANGE(AreaLinkageSetInfo)
