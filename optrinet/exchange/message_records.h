/*
 * Defines the structs that stand between the protocol's JSON bodies and the rest of the program,
 * and declares how each message is converted. A body is parsed to a Json::Value, and
 * TExchangeAL<T>::exchange then moves the members in the given direction: 1 fills the record, 0
 * writes the JSON. Records made of numbers and char arrays have their sizes, and partly their
 * offsets, pinned by static_assert, so a changed member stops the build. Records with std::string
 * or vector members have no such check and must be handled as C++ objects.
 */
#pragma once
// The login, account, operation, event, state and list records of the protocol. The
// field names are the JSON keys. Plain records are filled and zeroed as bytes by
// callers, so their layouts are fixed here; records that own texts or lists are
// made empty by constructing them or assigning an empty record, never by their bytes.
//
// No constructor sets a value: a record a parse fills must be value-initialised
// (`LoginResponse reply{};`), since a parse leaves every member the text lacks as
// it was.
#include "exchange/exchange_al.h"
#include "exchange/json_exchanger.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// Login and accounts.

struct LoginRequest {
    std::string UserName;
    std::string PassWord; // the 8-character fold, never the password itself
    int32_t EncryptType;
    int32_t LoginType;
};

// Seven 32-bit members, 28 bytes without padding. SessionID is unsigned here and in the requests
// that carry it back, so a value above 0x7fffffff keeps its meaning on the way through.
struct LoginResponse {
    int32_t ChannelNum;
    int32_t AliveInterval;
    int32_t Ret;
    int32_t DeviceType;
    uint32_t SessionID;
    int32_t ExtraChannel;
    int32_t SmartDevType;
};

// Both the old and the new password travel in the same request; EncryptType is one member, so it
// has to describe the two of them alike.
struct ModifyPasswordRequest {
    uint32_t SessionID;
    int32_t EncryptType;
    std::string UserName;
    std::string PassWord;
    std::string NewPassWord;
};

using AuthorityList = std::vector<std::string>;

struct UserConfig {
    // The type is spelt out because the member has the same name as the AuthorityList alias above;
    // inside the struct that name means the member, so declaring it through the alias would change
    // the meaning of the name within the class.
    std::vector<std::string> AuthorityList;
    std::string Group;
    std::string Memo;
    std::string Name;
    std::string Password;
    bool Reserved;
    bool Sharable;
};
using UserConfigList = std::vector<UserConfig>;

struct GroupConfig {
    // Spelt out for the same reason as in UserConfig.
    std::vector<std::string> AuthorityList;
    std::string Memo;
    std::string Name;
};
using GroupConfigList = std::vector<GroupConfig>;

// Two account names travel here, Name and User.Name. Nothing in the struct ties them together, so
// the caller has to set both.
struct ModifyUserConfig {
    std::string Name;
    UserConfig User;
};

// As with ModifyUserConfig, GroupName and Group.Name are separate members and are filled
// separately.
struct ModifyGroupConfig {
    std::string GroupName;
    GroupConfig Group;
};

struct DeleteAccountRequest {
    uint32_t SessionID;
    std::string Name;
};

// What an actively registering device logs in with (message 1008).
struct DASLoginInfo {
    std::string UserName;
    std::string PassWord;
    int32_t EncryptType;
    std::string DeviceID;
    int32_t DeviceType;
    uint32_t ChannelNum; // a hex text, unlike LoginResponse's number
};

struct CarPlateConfig {
    std::string PlateName;
};

struct SerialNoAbility {
    std::string SerialNo;
    std::string ProductType;
};

struct NVR_OPERATION_UI {
    int32_t MouseType;
    int32_t XPoint;
    int32_t YPoint;
};

// Operations.

struct MonitorControl {
    int32_t Action;
    int32_t Channel;
    int32_t StreamType;
    int32_t TransMode;
    int32_t CombinMode;
};

// FileName is a std::string, so this record has no size check below and must not be cleared with
// memset, unlike MonitorControl; assign an empty PlayBackControl instead.
struct PlayBackControl {
    int32_t Action;
    int32_t TransMode;
    std::string FileName;
    SDK_SYSTEM_TIME StartTime;
    SDK_SYSTEM_TIME EndTime;
    int32_t PlayMode;
    int32_t Value;
    int32_t Stream_Type;
};

// All members align to 4 bytes or less, so there is no padding: 4 for Channel, 24 and 32 for the
// texts, 4 for the mask, two times of 32 bytes, 4 for StreamType and 16 for License make 148.
struct SearchCondition {
    int32_t Channel;
    char Type[24];
    char Event[32];
    uint32_t DriverTypeMask;
    SDK_SYSTEM_TIME BeginTime;
    SDK_SYSTEM_TIME EndTime;
    uint32_t StreamType;
    char License[16];
};

// Type and Event have the same sizes as in SearchCondition but start at 8 and 32, because two
// 32-bit channel members come first. The two records therefore can't be cast to each other,
// although BeginTime is at 64 in both.
struct SearchByTime {
    int32_t HighChannel;
    int32_t LowChannel;
    char Type[24];
    char Event[32];
    SDK_SYSTEM_TIME BeginTime;
    SDK_SYSTEM_TIME EndTime;
    int32_t Sync;
    uint32_t HighStreamType;
    uint32_t LowStreamType;
};

// Two numbers and two 32-byte times: 8 + 64 = 72 bytes.
struct LogSearchCondition {
    int32_t Type;
    int32_t LogPosition;
    SDK_SYSTEM_TIME BeginTime;
    SDK_SYSTEM_TIME EndTime;
};

struct FacePictureControl {
    int32_t Action;
    int32_t DeviceId;
    int32_t ChannelId;
    int32_t StreamId;
    int32_t FeatureEn;
};

struct FaceCompareResultControl {
    int32_t Action;
    int32_t CaptureEn;
    int32_t LibPicEn;
    int32_t AlarmEn;
    int32_t FeatureEn;
    int32_t ChannelId;
};

struct FaceBlackAndWhitelListControl {
    int32_t Action;
    int32_t ChannelId;
};

struct CarLicensePalateControl {
    int32_t Action;
};

// The first four members match FaceMonitorRequest in order and type; seven more switches follow,
// giving 11 * 4 = 44 bytes.
struct FaceMonitorControl {
    int32_t Action;
    int32_t DeviceId;
    int32_t ChannelId;
    int32_t StreamId;
    int32_t FaceAttrEn;
    int32_t FaceCmpInfoEn;
    int32_t CaptureEn;
    int32_t FramePicEn;
    int32_t LibPicEn;
    int32_t BodyPicEn;
    int32_t UserExDataEn1;
};

// The 16-byte head of FaceMonitorControl without its switches. Keep the order of the shared
// members the same in both if either changes.
struct FaceMonitorRequest {
    int32_t Action;
    int32_t DeviceId;
    int32_t ChannelId;
    int32_t StreamId;
};

struct _SDK_MachineControl_S {
    int32_t Action;
    int32_t ResetNet;
    int32_t ResetUser;
};

// Flag i restores the group of DefaultConfigPartNames value i.
struct DefaultConfigControl {
    // The index is the table's value, not its row: "CommPtz" stands in row 3 of
    // DefaultConfigPartNames but has value 6, so it belongs to Restore[6]. A part with value 10
    // would need a larger array and a new size in the assertion below.
    bool Restore[10];
};

struct LogControl {
    int32_t Action;
};

// Four numbers and the two sizes make 24 bytes. The numbers of Type depend on the table they are
// read with, since partition types and clear types are both counted from 0.
struct StorageDeviceControl {
    int32_t Action;
    int32_t SerialNo;
    int32_t PartNo;
    int32_t Type;
    int32_t PartitionSize[2]; // record, snapshot
};

// One layout serves the whole range of commands, so a caller that sets just a few of the 13
// numbers should zero the record first; otherwise the rest hold whatever the memory held.
struct PTZControl {
    int32_t Command;
    int32_t Channel;
    int32_t Step;
    int32_t Preset;
    int32_t Tour;
    int32_t Pattern;
    int32_t MenuOpts;
    int32_t Number;
    int32_t Status;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct NetKeyBoardData {
    int32_t Value;
    int32_t Status;
};

struct NetAlarmInfo {
    int32_t Event;
    int32_t State;
};

struct NetSnap {
    int32_t Channel;
};

struct TransparentComm {
    int32_t CommName;
    int32_t Action;
};

struct UpLoadData {
    int32_t UpLoadDataType;
};

struct NetFileControl {
    int32_t iAction;
    std::string Path;
};

struct GPIO_CONTROL_INFO_S {
    int32_t GPIOSec;
};

struct MusicPlayControl {
    int32_t Action;
    // Room for 19 characters and the terminating zero, the same width as one name in
    // MusicFileList, so a listed name fits here unshortened.
    char FileName[20];
};

// One talk audio format; also the entry of the "TalkAudioFormat" ability.
struct AudioInFormat {
    int32_t BitRate;
    int32_t SampleRate;
    int32_t SampleBit;
    int32_t EncodeType;
};

// The 16-byte format is nested at offset 4, directly after Action, which makes 20 bytes in all.
struct TalkControl {
    int32_t Action;
    AudioInFormat AudioFormat;
};

struct TalkChannelControl {
    int32_t Action;
    int32_t Channel;
};

// Holds two std::string members, so it is built and emptied as an object; a memset would destroy
// the strings' own state.
struct UpgradeControl {
    int32_t Action;
    int32_t Type;
    std::string FileName;
    int32_t FileLength;
    uint32_t CRC;
    std::string Md5;
};

// Events, states and lists.

// Handed to the host's alarm callback as it stands: the layout is the host's.
struct SDK_ALARM_INFO {
    int32_t Channel;
    int32_t Event;
    int32_t Status;
    int32_t in;
    int32_t out;
    int32_t change;
    SDK_SYSTEM_TIME StartTime;
    char ExtInfo[128];
};

struct RecordStateInfo {
    int32_t Channel;
    int32_t RecordState;
};

struct DigitStateInfo {
    int32_t Channel;
    int32_t DigitState;
};

struct TitleNameInfo {
    int32_t Channel;
    std::string TitleName;
};

struct NatStatusInfo {
    int32_t NatStatus;
    std::string NaInfoCode;
};

struct UpgradeInfo {
    std::string Serial;
    std::string Hardware;
    std::string Vendor;
    uint32_t Begin; // "LogoArea"
    uint32_t End;
};

// Three numbers and the 108-byte name end at 120, and the two 32-byte times bring the entry to
// 184. Since 108 is a multiple of 4, BeginTime needs no padding before it.
struct FileListEntry {
    int32_t DiskNo;
    int32_t SerialNo;
    uint32_t FileLength;
    char FileName[108];
    SDK_SYSTEM_TIME BeginTime;
    SDK_SYSTEM_TIME EndTime;
};

// The array is part of the record, so its size is the same for any Num: 4 + 64 * 184 = 11780
// bytes. Raising kCapacity changes that size and the assertion below with it.
struct FileList {
    static constexpr int kCapacity = 64;
    int32_t Num; // never above kCapacity after a read
    FileListEntry Files[kCapacity];
};

// The texts take 24 + 32 + 68 = 124 bytes, Time follows at 124 and Position at 156, so entries
// repeat every 160 bytes.
struct LogListEntry {
    char Type[24];
    char User[32];
    char Data[68];
    SDK_SYSTEM_TIME Time;
    int32_t Position;
};

// Laid out like FileList, with 4 + 128 * 160 = 20484 bytes whatever Num says. Loops over Logs
// should run to Num, not to kCapacity.
struct LogList {
    static constexpr int kCapacity = 128;
    int32_t Num; // never above kCapacity after a read
    LogListEntry Logs[kCapacity];
};

struct MusicFileList {
    int32_t Action; // the number of names in use
    // Eight names of 20 bytes each, name i starting at byte 4 + 20 * i of the record; Action must
    // therefore stay within 0 to 8 when it is used as the loop bound.
    char FileName[8][20];
};

// Plain records travel as bytes (the callbacks hand out record and length, callers
// zero them): their sizes and the offsets the host reads are fixed.
namespace optrinet_layout {
// Trivially copyable means the record may be moved with memcpy, and standard layout gives offsetof
// a defined result. The exact size catches an added member or new padding. A struct with a
// std::string member fails the first test.
template <typename T> constexpr bool plain(size_t size) {
    return std::is_trivially_copyable<T>::value && std::is_standard_layout<T>::value && sizeof(T) == size;
}
} // namespace optrinet_layout

// A failing line here means the layout has moved; callers that pass records as bytes with a length
// depend on the number, so change it together with them.
static_assert(optrinet_layout::plain<LoginResponse>(28), "LoginResponse");
static_assert(optrinet_layout::plain<NVR_OPERATION_UI>(12), "NVR_OPERATION_UI");
static_assert(optrinet_layout::plain<MonitorControl>(20), "MonitorControl");
static_assert(optrinet_layout::plain<SearchCondition>(148) && offsetof(SearchCondition, Type) == 4 &&
                  offsetof(SearchCondition, Event) == 28 && offsetof(SearchCondition, DriverTypeMask) == 60 &&
                  offsetof(SearchCondition, BeginTime) == 64 && offsetof(SearchCondition, EndTime) == 96 &&
                  offsetof(SearchCondition, StreamType) == 128 && offsetof(SearchCondition, License) == 132,
              "SearchCondition");
static_assert(optrinet_layout::plain<SearchByTime>(140) && offsetof(SearchByTime, BeginTime) == 64 &&
                  offsetof(SearchByTime, Sync) == 128,
              "SearchByTime");
static_assert(optrinet_layout::plain<LogSearchCondition>(72), "LogSearchCondition");
static_assert(optrinet_layout::plain<FacePictureControl>(20), "FacePictureControl");
static_assert(optrinet_layout::plain<FaceCompareResultControl>(24), "FaceCompareResultControl");
static_assert(optrinet_layout::plain<FaceBlackAndWhitelListControl>(8), "FaceBlackAndWhitelListControl");
static_assert(optrinet_layout::plain<CarLicensePalateControl>(4), "CarLicensePalateControl");
static_assert(optrinet_layout::plain<FaceMonitorControl>(44), "FaceMonitorControl");
static_assert(optrinet_layout::plain<FaceMonitorRequest>(16), "FaceMonitorRequest");
static_assert(optrinet_layout::plain<_SDK_MachineControl_S>(12), "_SDK_MachineControl_S");
static_assert(optrinet_layout::plain<DefaultConfigControl>(10), "DefaultConfigControl");
static_assert(optrinet_layout::plain<LogControl>(4), "LogControl");
static_assert(optrinet_layout::plain<StorageDeviceControl>(24), "StorageDeviceControl");
static_assert(optrinet_layout::plain<PTZControl>(52), "PTZControl");
static_assert(optrinet_layout::plain<NetKeyBoardData>(8), "NetKeyBoardData");
static_assert(optrinet_layout::plain<NetAlarmInfo>(8), "NetAlarmInfo");
static_assert(optrinet_layout::plain<NetSnap>(4), "NetSnap");
static_assert(optrinet_layout::plain<TransparentComm>(8), "TransparentComm");
static_assert(optrinet_layout::plain<UpLoadData>(4), "UpLoadData");
static_assert(optrinet_layout::plain<GPIO_CONTROL_INFO_S>(4), "GPIO_CONTROL_INFO_S");
static_assert(optrinet_layout::plain<MusicPlayControl>(24), "MusicPlayControl");
static_assert(optrinet_layout::plain<AudioInFormat>(16), "AudioInFormat");
static_assert(optrinet_layout::plain<TalkControl>(20) && offsetof(TalkControl, AudioFormat) == 4,
              "TalkControl");
static_assert(optrinet_layout::plain<TalkChannelControl>(8), "TalkChannelControl");
// The six numbers fill bytes 0 to 23, StartTime the next 32 and ExtInfo the last 128, which gives
// 184.
static_assert(optrinet_layout::plain<SDK_ALARM_INFO>(184) && offsetof(SDK_ALARM_INFO, Event) == 4 &&
                  offsetof(SDK_ALARM_INFO, Status) == 8 && offsetof(SDK_ALARM_INFO, in) == 12 &&
                  offsetof(SDK_ALARM_INFO, out) == 16 && offsetof(SDK_ALARM_INFO, change) == 20 &&
                  offsetof(SDK_ALARM_INFO, StartTime) == 24 && offsetof(SDK_ALARM_INFO, ExtInfo) == 56,
              "SDK_ALARM_INFO");
static_assert(optrinet_layout::plain<RecordStateInfo>(8), "RecordStateInfo");
static_assert(optrinet_layout::plain<DigitStateInfo>(8), "DigitStateInfo");
static_assert(optrinet_layout::plain<FileListEntry>(184) && offsetof(FileListEntry, FileLength) == 8 &&
                  offsetof(FileListEntry, FileName) == 12 && offsetof(FileListEntry, BeginTime) == 120 &&
                  offsetof(FileListEntry, EndTime) == 152,
              "FileListEntry");
static_assert(optrinet_layout::plain<FileList>(11780) && offsetof(FileList, Files) == 4, "FileList");
static_assert(optrinet_layout::plain<LogListEntry>(160) && offsetof(LogListEntry, User) == 24 &&
                  offsetof(LogListEntry, Data) == 56 && offsetof(LogListEntry, Time) == 124 &&
                  offsetof(LogListEntry, Position) == 156,
              "LogListEntry");
static_assert(optrinet_layout::plain<LogList>(20484) && offsetof(LogList, Logs) == 4, "LogList");
static_assert(optrinet_layout::plain<MusicFileList>(164) && offsetof(MusicFileList, FileName) == 4,
              "MusicFileList");

// Declares an explicit specialisation for one record. The declaration has to be seen before the
// first use in each source file, or the compiler would instantiate the general template instead of
// linking to the specialised body. The semicolon is inside the macro, so the lines of the list end
// without one.
#define OPTRINET_MESSAGE_EXCHANGE(T)                                                                         \
    template <> void TExchangeAL<T>::exchange(Json::Value &value, T *record, int direction);
// A new message record needs a line in this list as well as its struct. FileListEntry and
// LogListEntry have none, as they are members of FileList and LogList. AuthorityList is an alias,
// so its line covers std::vector<std::string> under any name.
OPTRINET_MESSAGE_EXCHANGE(LoginRequest)
OPTRINET_MESSAGE_EXCHANGE(LoginResponse)
OPTRINET_MESSAGE_EXCHANGE(ModifyPasswordRequest)
OPTRINET_MESSAGE_EXCHANGE(AuthorityList)
OPTRINET_MESSAGE_EXCHANGE(UserConfig)
OPTRINET_MESSAGE_EXCHANGE(UserConfigList)
OPTRINET_MESSAGE_EXCHANGE(GroupConfig)
OPTRINET_MESSAGE_EXCHANGE(GroupConfigList)
OPTRINET_MESSAGE_EXCHANGE(ModifyUserConfig)
OPTRINET_MESSAGE_EXCHANGE(ModifyGroupConfig)
OPTRINET_MESSAGE_EXCHANGE(DeleteAccountRequest)
OPTRINET_MESSAGE_EXCHANGE(DASLoginInfo)
OPTRINET_MESSAGE_EXCHANGE(CarPlateConfig)
OPTRINET_MESSAGE_EXCHANGE(SerialNoAbility)
OPTRINET_MESSAGE_EXCHANGE(NVR_OPERATION_UI)
OPTRINET_MESSAGE_EXCHANGE(MonitorControl)
OPTRINET_MESSAGE_EXCHANGE(PlayBackControl)
OPTRINET_MESSAGE_EXCHANGE(SearchCondition)
OPTRINET_MESSAGE_EXCHANGE(SearchByTime)
OPTRINET_MESSAGE_EXCHANGE(LogSearchCondition)
OPTRINET_MESSAGE_EXCHANGE(FacePictureControl)
OPTRINET_MESSAGE_EXCHANGE(FaceCompareResultControl)
OPTRINET_MESSAGE_EXCHANGE(FaceBlackAndWhitelListControl)
OPTRINET_MESSAGE_EXCHANGE(CarLicensePalateControl)
OPTRINET_MESSAGE_EXCHANGE(FaceMonitorControl)
OPTRINET_MESSAGE_EXCHANGE(FaceMonitorRequest)
OPTRINET_MESSAGE_EXCHANGE(_SDK_MachineControl_S)
OPTRINET_MESSAGE_EXCHANGE(DefaultConfigControl)
OPTRINET_MESSAGE_EXCHANGE(LogControl)
OPTRINET_MESSAGE_EXCHANGE(StorageDeviceControl)
OPTRINET_MESSAGE_EXCHANGE(PTZControl)
OPTRINET_MESSAGE_EXCHANGE(NetKeyBoardData)
OPTRINET_MESSAGE_EXCHANGE(NetAlarmInfo)
OPTRINET_MESSAGE_EXCHANGE(NetSnap)
OPTRINET_MESSAGE_EXCHANGE(TransparentComm)
OPTRINET_MESSAGE_EXCHANGE(UpLoadData)
OPTRINET_MESSAGE_EXCHANGE(NetFileControl)
OPTRINET_MESSAGE_EXCHANGE(GPIO_CONTROL_INFO_S)
OPTRINET_MESSAGE_EXCHANGE(MusicPlayControl)
OPTRINET_MESSAGE_EXCHANGE(AudioInFormat)
OPTRINET_MESSAGE_EXCHANGE(TalkControl)
OPTRINET_MESSAGE_EXCHANGE(TalkChannelControl)
OPTRINET_MESSAGE_EXCHANGE(UpgradeControl)
OPTRINET_MESSAGE_EXCHANGE(SDK_ALARM_INFO)
OPTRINET_MESSAGE_EXCHANGE(RecordStateInfo)
OPTRINET_MESSAGE_EXCHANGE(DigitStateInfo)
OPTRINET_MESSAGE_EXCHANGE(TitleNameInfo)
OPTRINET_MESSAGE_EXCHANGE(NatStatusInfo)
OPTRINET_MESSAGE_EXCHANGE(UpgradeInfo)
OPTRINET_MESSAGE_EXCHANGE(FileList)
OPTRINET_MESSAGE_EXCHANGE(LogList)
OPTRINET_MESSAGE_EXCHANGE(MusicFileList)
#undef OPTRINET_MESSAGE_EXCHANGE
