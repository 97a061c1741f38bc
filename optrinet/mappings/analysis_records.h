/*
 * Lays out the analysis rules as plain structs nested by value, so one SDK_ANALYSECONFIG holds a
 * channel's event linkage and all four rule families without pointers. Small shapes such as
 * points, lines and polygons build up into rules, rules into RuleConfig, and channels into the
 * collection. The asserts pin the size of each level, so a changed field shows up at the lowest
 * record it affects. The macros at the end declare the exchanges that carry the records to and
 * from JSON. Some inner structs are absent from that list because their parent's exchange handles
 * them.
 */
#pragma once
// The video-analysis configuration of a channel (the PEA, OSC, AVD and CPC rule
// families) and the people-counting data pages.
#include "mappings/alarm_records.h"
#include "mappings/widget_records.h"

struct AnalysePoint {
    int16_t x;
    int16_t y;
};
struct AnalyseLine {
    AnalysePoint StartPt;
    AnalysePoint EndPt;
};
// Every point is carried whatever the count says.
struct AnalysePolygon {
    int32_t PointNum;
    AnalysePoint Points[8];
};
struct PerimeterLimitPara {
    int32_t MinDist;
    int32_t MinTime;
    int32_t DirectionLimit;
    int32_t ForbiddenDirection;
    AnalysePolygon Boundary;
};
struct PerimeterRule {
    int32_t TypeLimit;
    int32_t TypeHuman;
    int32_t TypeVehicle;
    int32_t Mode;
    PerimeterLimitPara LimitPara;
};
struct TripWire {
    int32_t Valid;
    int32_t IsDoubleDir;
    int32_t ForbiddenDir;
    AnalyseLine Line;
};
struct TripWireLimit {
    int32_t MinDist;
    int32_t MinTime;
};
// The wires come before the limits in memory: 12 bytes of type fields, 8 x 20 = 160 for the wires
// and 8 for Limit give 180.
struct TripWireRule {
    int32_t TypeLimit;
    int32_t TypeHuman;
    int32_t TypeVehicle;
    TripWire Wires[8]; // "TripWire"
    TripWireLimit Limit;
};
// The size adds up as 16 + 68 + 4 + 180 = 268. Each enable stands directly before its rule, so the
// two rules are not adjacent.
struct PEARule {
    int32_t ShowTrack;
    int32_t ShowRule;
    int32_t Level;
    int32_t PerimeterEnable;
    PerimeterRule Perimeter; // "PerimeterRule"
    int32_t TripWireEnable;
    TripWireRule TripWires; // "TripWireRule"
};
struct OSCRegion {
    int32_t Valid;
    int32_t PointNu;
    AnalysePoint Points[8];
};
struct OSCSpecialRegion {
    int32_t Valid;
    // As a C string this has room for 15 characters and the terminator.
    char Name[16];
    OSCRegion OscRg;
    OSCRegion SubRgA;
    OSCRegion SubRgB;
    OSCRegion SubRgC;
};
struct OSCPara {
    int32_t TimeMin;
    int32_t SizeMin;
    int32_t SizeMax;
};
struct OSCObjectRule {
    int32_t SceneType;
    int32_t CameraType;
    OSCSpecialRegion SpclRgs[4];
    OSCPara OscPara;
};
// Each of the three rules is an enable followed by a 740-byte object rule, so the record takes 12
// + 3 x 744 = 2244 bytes.
struct OSCRule {
    int32_t ShowTrack;
    int32_t ShowRule;
    int32_t Level;
    int32_t AbandumEnable;
    OSCObjectRule AbandumRule;
    int32_t StolenEnable;
    OSCObjectRule StolenRule;
    int32_t NoParkingEnable;
    OSCObjectRule NoParkingRule;
};
struct AVDRule {
    int32_t Level;
    int32_t tBrightAbnmlEnable;
    int32_t ClarityEnable;
    int32_t NoiseEnable;
    int32_t ColorEnable;
    int32_t FreezeEnable;
    int32_t NosignalEnable;
    int32_t ChangeEnable;
    int32_t InterfereEnable;
    int32_t PtzLoseCtlEnable;
};
// There is no point count, so the four points are a fixed set. They lead the struct, although the
// exchange handles them last.
struct CPCRule {
    AnalysePoint Points[4];
    int32_t Sizemin;
    int32_t Sizemax;
    int32_t Countmax;
    int32_t Sensitivity;
    uint32_t Flag;
    int32_t EnterDirection;
};
struct RuleConfig {
    PEARule stPEARule; // "PEARule"
    OSCRule stOSCRule; // "OSCRule"
    AVDRule stAVDRule; // "AVDRule"
    CPCRule stCPCRule; // "CPCRule"
};
// Padding after Enable puts ModuleType at 4 and hEvent at 8, so the rules start at 8 + 1552 =
// 1560. Growing EventHandler moves them.
struct SDK_ANALYSECONFIG {
    bool Enable;
    int32_t ModuleType;
    EventHandler hEvent;
    RuleConfig stRuleConfig; // "RuleConfig"
};
struct SDK_ANALYSECONFIG_ALL {
    SDK_ANALYSECONFIG channels[mapping::kChannels];
};

struct CPCDataItem {
    int32_t channel;
    SDK_SYSTEM_TIME startTime;
    SDK_SYSTEM_TIME endTime;
    int32_t inNum;
    int32_t outNum;
};
// This capacity is built into the size of CPCDataAll: 4 + 512 x 76 = 38916. Changing it changes
// the record's layout and breaks the assert below.
constexpr int kCPCDataItems = 512;
struct CPCDataAll {
    // Gives the number of items to carry, and can refer to at most the 512 entries that follow.
    int32_t ItemNum;
    CPCDataItem CPCData[kCPCDataItems];
};

// Reached by no command.
struct CPCLinkConfig {
    int32_t NoteTime;
    VideoWidget CPCInfo;
};
struct CPCLinkConfigAll {
    CPCLinkConfig channels[mapping::kChannels];
};
// With a 4-byte NoteTime in front, these sizes leave 28 bytes for VideoWidget, so a change to that
// struct also stops the build here.
static_assert(mapping::plainRecord<CPCLinkConfig>(32) && mapping::plainRecord<CPCLinkConfigAll>(1024),
              "CPCLinkConfig");

static_assert(mapping::plainRecord<AnalysePolygon>(36) && mapping::plainRecord<PerimeterRule>(68) &&
                  mapping::plainRecord<TripWire>(20) && mapping::plainRecord<TripWireRule>(180) &&
                  mapping::plainRecord<PEARule>(268),
              "PEA rules");
static_assert(mapping::plainRecord<OSCRegion>(40) && mapping::plainRecord<OSCSpecialRegion>(180) &&
                  mapping::plainRecord<OSCObjectRule>(740) && mapping::plainRecord<OSCRule>(2244),
              "OSC rules");
static_assert(mapping::plainRecord<AVDRule>(40) && mapping::plainRecord<CPCRule>(40) &&
                  mapping::plainRecord<RuleConfig>(2592),
              "rule configuration");
static_assert(mapping::plainRecord<SDK_ANALYSECONFIG>(4152) &&
                  offsetof(SDK_ANALYSECONFIG, stRuleConfig) == 1560,
              "SDK_ANALYSECONFIG");
// This is 32 x 4152 bytes, about 130 KB, which is a lot for a local variable on a small thread
// stack.
static_assert(mapping::plainRecord<SDK_ANALYSECONFIG_ALL>(132864), "SDK_ANALYSECONFIG_ALL");
static_assert(mapping::plainRecord<CPCDataItem>(76) && mapping::plainRecord<CPCDataAll>(38916), "CPCDataAll");

// Reached by no command: the analysis rules' AVD and CPC parts as records of their
// own; a null object leaves them as they were, and their count forms read element
// i's rule under "RuleConfig".
struct AVDRuleConfig {
    // A wrapper gives this a type of its own. An alias would be the same type as AVDRule, whose
    // exchange does not test for null and which has no count form.
    AVDRule rule;
};
struct CPCRuleConfig {
    CPCRule rule;
};
static_assert(mapping::plainRecord<AVDRuleConfig>(40) && mapping::plainRecord<CPCRuleConfig>(40),
              "rule records");

// PerimeterRule, TripWireRule and OSCSpecialRegion are among the structs not listed here, so
// exchange them through PEARule or OSCObjectRule.
OPTRINET_MAPPING_EXCHANGE(AnalysePoint)
OPTRINET_MAPPING_EXCHANGE(AnalysePolygon)
OPTRINET_MAPPING_EXCHANGE(PEARule)
OPTRINET_MAPPING_EXCHANGE(OSCRegion)
OPTRINET_MAPPING_EXCHANGE(OSCObjectRule)
OPTRINET_MAPPING_EXCHANGE(OSCRule)
OPTRINET_MAPPING_EXCHANGE(AVDRule)
OPTRINET_MAPPING_EXCHANGE(CPCRule)
OPTRINET_MAPPING_EXCHANGE(RuleConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_ANALYSECONFIG)
OPTRINET_MAPPING_EXCHANGE(SDK_ANALYSECONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE(CPCDataItem)
OPTRINET_MAPPING_EXCHANGE(CPCDataAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_ANALYSECONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE(CPCLinkConfig)
OPTRINET_MAPPING_EXCHANGE(CPCLinkConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(CPCLinkConfigAll)
OPTRINET_MAPPING_EXCHANGE(AVDRuleConfig)
OPTRINET_MAPPING_EXCHANGE(CPCRuleConfig)
OPTRINET_MAPPING_EXCHANGE_COUNT(AVDRuleConfig)
OPTRINET_MAPPING_EXCHANGE_COUNT(CPCRuleConfig)
