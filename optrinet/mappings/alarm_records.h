/*
 * Defines fixed-layout records whose sizes and key offsets are pinned at compile time, then
 * declares them as exchangeable with JSON through the macros at the end. EventHandler is the
 * shared building block: the event-driven records embed it by value as hEvent, so its 1552 bytes
 * are part of each of their sizes. Per-channel records are wrapped in collections of
 * mapping::kChannels entries, and some collections also get a form that takes a count. A change to
 * a field has to be followed through the asserts here and through the exchange body that names it.
 */
#pragma once
// The alarm side: the event linkage nested in every alarm and analysis record, and
// the loss, motion, blind, IPC, low-space and alarm-output configurations with
// their per-channel collections.
#include "mappings/mapping_conventions.h"

struct SDK_PtzLink {
    int32_t iType; // PtzLinkTypeNames
    int32_t iValue;
};

// Since this is embedded by value, a field added or resized here moves whatever follows hEvent in
// the enclosing record. Four more bytes here would add 32 x 4 = 128 bytes to a 32-channel
// collection.
struct EventHandler {
    uint32_t RecordMask;
    int32_t RecordLatch;
    uint32_t TourMask;
    uint32_t SnapShotMask;
    uint32_t AlarmOutMask;
    uint32_t MatrixMask;
    int32_t EventLatch;
    int32_t AlarmOutLatch;
    // One link per channel. The eight 4-byte fields above end at offset 32 and the schedule starts
    // at 288, which leaves 256 bytes, or 32 links of 8 bytes, so the asserts hold only while
    // kChannels is 32.
    SDK_PtzLink PtzLink[mapping::kChannels];
    TimeSection Schedule[mapping::kWeekDays][mapping::kDaySections]; // "TimeSection"
    bool RecordEnable;
    bool TourEnable;
    bool SnapEnable;
    bool AlarmOutEnable;
    bool PtzEnable;
    bool TipEnable;
    bool MailEnable;
    bool MessageEnable;
    bool BeepEnable;
    bool VoiceEnable;
    bool FTPEnable;
    bool MatrixEnable;
    bool LogEnable;
    bool MsgtoNetEnable;
    bool ShowInfo;
    // The fifteen flags before this occupy offsets 1464 to 1478, so one padding byte at 1479
    // aligns this 4-byte mask at 1480.
    uint32_t ShowInfoMask;
    char AlarmInfo[64];
    bool ShortMsgEnable;
    bool MultimediaMsgEnable;
};
// The size alone would not notice fields that moved inside the record, so several offsets are
// checked as well. The last two flags sit at 1548 and 1549, and two padding bytes round the total
// up to 1552. Swapping two neighbours of the same type still passes, so keep the declared order by
// hand.
static_assert(mapping::plainRecord<EventHandler>(1552) && offsetof(EventHandler, PtzLink) == 32 &&
                  offsetof(EventHandler, Schedule) == 288 && offsetof(EventHandler, RecordEnable) == 1464 &&
                  offsetof(EventHandler, ShowInfo) == 1478 && offsetof(EventHandler, ShowInfoMask) == 1480 &&
                  offsetof(EventHandler, AlarmInfo) == 1484 && offsetof(EventHandler, ShortMsgEnable) == 1548,
              "EventHandler");

struct SDK_VIDEOLOSSCONFIG {
    bool Enable;
    EventHandler hEvent;
};
struct SDK_NETALARMCONFIG {
    bool Enable;
    EventHandler hEvent;
};
struct SDK_MOTIONCONFIG {
    bool Enable;
    int32_t Level;
    // These 32 words take 128 bytes from offset 8, which puts hEvent at 136 and makes the record
    // 136 + 1552 = 1688 bytes.
    uint32_t Region[32];
    EventHandler hEvent;
};
struct SDK_BLINDDETECTCONFIG {
    bool Enable;
    int32_t Level;
    EventHandler hEvent;
};
struct SDK_ALARM_IPCCONFIG {
    bool Enable;
    int32_t SensorType; // SensorTypeNames
    EventHandler hEvent;
};
// This record has fields after hEvent, so they depend on the size of EventHandler: hEvent starts
// at 8, the tail starts at 8 + 1552 = 1560, and a padded flag plus three integers end it at 1576.
struct SDK_StorageLowSpaceConfig {
    bool Enable;
    int32_t LowerLimit;
    EventHandler hEvent;
    bool RecordTimeEnable;
    int32_t RecordTime;
    int32_t LowerLimitSpace;
    int32_t EnableType;
};
struct AlarmOutConfig {
    int32_t AlarmOutType;   // AlarmOutTypeNames
    int32_t AlarmOutStatus; // AlarmOutStatusNames
};

struct SDK_VIDEOLOSSCONFIG_ALL {
    SDK_VIDEOLOSSCONFIG channels[mapping::kChannels];
};
struct SDK_NETALARMCONFIG_ALL {
    SDK_NETALARMCONFIG channels[mapping::kChannels];
};
struct SDK_MOTIONCONFIG_ALL {
    SDK_MOTIONCONFIG channels[mapping::kChannels];
};
struct SDK_BLINDDETECTCONFIG_ALL {
    SDK_BLINDDETECTCONFIG channels[mapping::kChannels];
};
struct SDK_IPCAlarmConfigAll {
    SDK_ALARM_IPCCONFIG channels[mapping::kChannels];
};
// The array is called outputs here, not channels as in the other collections, and this collection
// has no count form in the list below.
struct AlarmOutConfigAll {
    AlarmOutConfig outputs[mapping::kChannels];
};

static_assert(mapping::plainRecord<SDK_VIDEOLOSSCONFIG>(1556) && offsetof(SDK_VIDEOLOSSCONFIG, hEvent) == 4,
              "SDK_VIDEOLOSSCONFIG");
static_assert(mapping::plainRecord<SDK_NETALARMCONFIG>(1556), "SDK_NETALARMCONFIG");
static_assert(mapping::plainRecord<SDK_MOTIONCONFIG>(1688) && offsetof(SDK_MOTIONCONFIG, hEvent) == 136,
              "SDK_MOTIONCONFIG");
static_assert(mapping::plainRecord<SDK_BLINDDETECTCONFIG>(1560), "SDK_BLINDDETECTCONFIG");
static_assert(mapping::plainRecord<SDK_ALARM_IPCCONFIG>(1560), "SDK_ALARM_IPCCONFIG");
static_assert(mapping::plainRecord<SDK_StorageLowSpaceConfig>(1576) &&
                  offsetof(SDK_StorageLowSpaceConfig, RecordTimeEnable) == 1560,
              "SDK_StorageLowSpaceConfig");
static_assert(mapping::plainRecord<AlarmOutConfig>(8), "AlarmOutConfig");
// A collection is just its 32 elements, with no header or count in front: 32 x 1556 = 49792, 32 x
// 1688 = 54016 and 32 x 1560 = 49920.
static_assert(mapping::plainRecord<SDK_VIDEOLOSSCONFIG_ALL>(49792), "SDK_VIDEOLOSSCONFIG_ALL");
static_assert(mapping::plainRecord<SDK_NETALARMCONFIG_ALL>(49792), "SDK_NETALARMCONFIG_ALL");
static_assert(mapping::plainRecord<SDK_MOTIONCONFIG_ALL>(54016), "SDK_MOTIONCONFIG_ALL");
static_assert(mapping::plainRecord<SDK_BLINDDETECTCONFIG_ALL>(49920), "SDK_BLINDDETECTCONFIG_ALL");
static_assert(mapping::plainRecord<SDK_IPCAlarmConfigAll>(49920), "SDK_IPCAlarmConfigAll");
static_assert(mapping::plainRecord<AlarmOutConfigAll>(256), "AlarmOutConfigAll");

// Reached by no command.
struct ShowStrConfig {
    char ShowStr[32];
};
struct ShowStrConfigAll {
    ShowStrConfig channels[mapping::kChannels];
};
struct IdleStateConfig {
    bool bEnable;
    int32_t iTime;
    int32_t iIdleState;
    int32_t iId;
};
struct IdleStateConfigAll {
    IdleStateConfig channels[mapping::kChannels];
};
struct ModuleTypeConfig { // carried by its count form only
    bool Enable;
    int32_t ModuleType;
};
struct RulePoint {
    int16_t x;
    int16_t y;
};
// There is storage for eight points, so a PointNum above 8 has nothing behind it. Three integers
// and eight 4-byte points give the 44 bytes asserted below.
struct PerimeterRuleConfig {
    int32_t Mode;
    int32_t MinDist;  // "LimitPara"
    int32_t PointNum; // "LimitPara" / "Boundary"
    RulePoint Points[8];
};
struct TripWireConfig {
    int32_t Valid;
    int32_t IsDoubleDir;
    RulePoint StartPt; // "Line"
    RulePoint EndPt;
};
struct TripWireRuleConfig {
    int32_t MinDist; // "Limit"
    TripWireConfig TripWire[8];
};
// The count forms of the three rule records read element i's "RuleConfig" member.
struct PEARuleConfig {
    // This record is not interchangeable with PEARule in analysis_records.h: it has no ShowRule
    // field and takes 12 + 44 + 4 + 132 = 192 bytes, against 268 there.
    int32_t ShowTrack;
    int32_t Level;
    int32_t PerimeterEnable;
    PerimeterRuleConfig PerimeterRule;
    int32_t TripWireEnable;
    TripWireRuleConfig TripWireRule;
};
static_assert(mapping::plainRecord<ShowStrConfigAll>(1024) && mapping::plainRecord<IdleStateConfig>(16) &&
                  mapping::plainRecord<ModuleTypeConfig>(8) &&
                  mapping::plainRecord<PerimeterRuleConfig>(44) &&
                  mapping::plainRecord<TripWireRuleConfig>(132) && mapping::plainRecord<PEARuleConfig>(192),
              "unreached alarm-side records");

// C++ wants an explicit specialisation declared before a use that would instantiate the general
// template, so a new record belongs in this list before another file exchanges it. SDK_PtzLink and
// TripWireConfig are not listed and have no exchange of their own here.
OPTRINET_MAPPING_EXCHANGE(EventHandler)
OPTRINET_MAPPING_EXCHANGE(SDK_VIDEOLOSSCONFIG)
OPTRINET_MAPPING_EXCHANGE(SDK_NETALARMCONFIG)
OPTRINET_MAPPING_EXCHANGE(SDK_MOTIONCONFIG)
OPTRINET_MAPPING_EXCHANGE(SDK_BLINDDETECTCONFIG)
OPTRINET_MAPPING_EXCHANGE(SDK_ALARM_IPCCONFIG)
OPTRINET_MAPPING_EXCHANGE(SDK_StorageLowSpaceConfig)
OPTRINET_MAPPING_EXCHANGE(AlarmOutConfig)
OPTRINET_MAPPING_EXCHANGE(SDK_VIDEOLOSSCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE(SDK_NETALARMCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE(SDK_MOTIONCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE(SDK_BLINDDETECTCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE(SDK_IPCAlarmConfigAll)
OPTRINET_MAPPING_EXCHANGE(AlarmOutConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_VIDEOLOSSCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_NETALARMCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_MOTIONCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_BLINDDETECTCONFIG_ALL)
OPTRINET_MAPPING_EXCHANGE_COUNT(SDK_IPCAlarmConfigAll)
OPTRINET_MAPPING_EXCHANGE(ShowStrConfig)
OPTRINET_MAPPING_EXCHANGE(ShowStrConfigAll)
OPTRINET_MAPPING_EXCHANGE(IdleStateConfig)
OPTRINET_MAPPING_EXCHANGE(IdleStateConfigAll)
OPTRINET_MAPPING_EXCHANGE(ModuleTypeConfig)
OPTRINET_MAPPING_EXCHANGE(RulePoint)
OPTRINET_MAPPING_EXCHANGE(PerimeterRuleConfig)
OPTRINET_MAPPING_EXCHANGE(TripWireRuleConfig)
OPTRINET_MAPPING_EXCHANGE(PEARuleConfig)
OPTRINET_MAPPING_EXCHANGE_COUNT(ShowStrConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(IdleStateConfigAll)
OPTRINET_MAPPING_EXCHANGE_COUNT(PEARuleConfig)
