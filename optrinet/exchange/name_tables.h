#pragma once
// The protocol's vocabularies: constant (name, value) tables. Devices send and expect
// exactly these names (letter case included on output; exchangeEnum reads ignoring
// case). Row order matters: the first row of a value is the one written, several
// names may share a value, and exchangeEnum falls back to the last row. Each table
// ends with a row whose name is null.
#include <cstdint>

struct NameValueEntry {
    const char *name;
    int32_t value;
};

// The first row whose name equals the name exactly (letter case counts), or null.
const NameValueEntry *findNameEntry(const NameValueEntry *table, const char *name);
// The first row whose value equals the value, or null.
const NameValueEntry *findValueEntry(const NameValueEntry *table, int32_t value);
// Their row numbers; -1 when there is none.
int indexOfName(const NameValueEntry *table, const char *name);
int indexOfValue(const NameValueEntry *table, int32_t value);

// Named lookups: "NULL" (never freed, like every name) or -1 when the table holds
// nothing for the argument.
const char *getConfigName(int value);
int getConfigValue(const char *name);
const char *getAbilityName(int value);
const char *getSystemInfoName(int value);
const char *getOperationName(int value);
const char *getChannelModeName(int value);
// Also prints "Unknown Log Kind:%d" for a value it does not know.
const char *getDebugCommandName(int value);

// Named lookups: configuration, ability, system-information, operation, debug-command and channel-mode names.
extern const NameValueEntry ConfigNames[];       // 249 rows; configuration names
extern const NameValueEntry AbilityNames[];      // 28 rows; ability names
extern const NameValueEntry SystemInfoNames[];   // 9 rows; system-information names
extern const NameValueEntry OperationNames[];    // 52 rows; operation names
extern const NameValueEntry DebugCommandNames[]; // 3 rows; debug-command names
// 23 rows; channel-mode names, also the member names of the channel-mode table record: 23 objects of 4
// entries each
extern const NameValueEntry ChannelModeNames[];

// Member names of boolean groups (DefaultConfigPartNames by value, the others by row).
// 10 rows; member names of the ten booleans of DefaultConfigControl, by value
extern const NameValueEntry DefaultConfigPartNames[];
extern const NameValueEntry EncodeFunctionNames[];    // 6 rows; group "EncodeFunction"
extern const NameValueEntry AlarmFunctionNames[];     // 13 rows; group "AlarmFunction"
extern const NameValueEntry NetServerFunctionNames[]; // 47 rows; group "NetServerFunction"
extern const NameValueEntry PreviewFunctionNames[];   // 2 rows; group "PreviewFunction"
extern const NameValueEntry CommFunctionNames[];      // 2 rows; group "CommFunction"
extern const NameValueEntry InputMethodNames[];       // 1 row; group "InputMethod"
extern const NameValueEntry TipShowNames[];           // 3 rows; group "TipShow"
extern const NameValueEntry MobileDVRNames[];         // 5 rows; group "MobileDVR"
extern const NameValueEntry OtherFunctionNames[];     // 56 rows; group "OtherFunction"

// Enumerations for exchangeEnum: the first row of a value is written, the last row is the fallback.
extern const NameValueEntry LoginTypeNames[]; // 13 rows; "LoginType" of LoginRequest
// 5 rows; "EncryptType" of LoginRequest, ModifyPasswordRequest and DASLoginInfo
extern const NameValueEntry EncryptTypeNames[];
extern const NameValueEntry DeviceTypeNames[]; // 6 rows; "DeviceType" of LoginResponse and DASLoginInfo
// 15 rows; "Action" of MonitorControl, PlayBackControl, FacePictureControl, FaceCompareResultControl,
// FaceBlackAndWhitelListControl, CarLicensePalateControl, FaceMonitorControl and FaceMonitorRequest
extern const NameValueEntry MediaActionNames[];
extern const NameValueEntry MonitorStreamTypeNames[]; // 5 rows; "StreamType" of MonitorControl
extern const NameValueEntry TransModeNames[];     // 4 rows; "TransMode" of MonitorControl and PlayBackControl
extern const NameValueEntry CombinModeNames[];    // 27 rows; "CombinMode" of MonitorControl
extern const NameValueEntry PlayModeNames[];      // 2 rows; "PlayMode" of PlayBackControl
extern const NameValueEntry MachineActionNames[]; // 6 rows; "Action" of _SDK_MachineControl_S
extern const NameValueEntry TalkActionNames[];    // 6 rows; "Action" of TalkControl and TalkChannelControl
extern const NameValueEntry UpgradeActionNames[]; // 2 rows; "Action" of UpgradeControl
extern const NameValueEntry UpgradeTypeNames[];   // 2 rows; "Type" of UpgradeControl
extern const NameValueEntry LogQueryTypeNames[];  // 8 rows; "Type" of LogSearchCondition
extern const NameValueEntry LogActionNames[];     // 3 rows; "Action" of LogControl
extern const NameValueEntry StorageActionNames[]; // 4 rows; "Action" of StorageDeviceControl
// 5 rows; the partition "Type" of StorageDeviceControl
extern const NameValueEntry StoragePartitionTypeNames[];
extern const NameValueEntry StorageClearTypeNames[];  // 2 rows; the clearing "Type" of StorageDeviceControl
extern const NameValueEntry PTZCommandNames[];        // 39 rows; "Command" of PTZControl
extern const NameValueEntry PTZPatternNames[];        // 5 rows; "Pattern" of PTZControl
extern const NameValueEntry PTZMenuOptNames[];        // 8 rows; "MenuOpts" of PTZControl
extern const NameValueEntry PTZAuxStatusNames[];      // 2 rows; "Status" of PTZControl
extern const NameValueEntry AlarmEventNames[];        // 48 rows; "Event" of SDK_ALARM_INFO
extern const NameValueEntry AlarmStatusNames[];       // 3 rows; "Status" of SDK_ALARM_INFO
extern const NameValueEntry NetKeyValueNames[];       // 71 rows; "Value" of NetKeyBoardData
extern const NameValueEntry NetKeyStatusNames[];      // 2 rows; "Status" of NetKeyBoardData
extern const NameValueEntry CommNameNames[];          // 2 rows; "CommName" of TransparentComm
extern const NameValueEntry TransparentActionNames[]; // 2 rows; "Action" of TransparentComm
extern const NameValueEntry NatStatusNames[];         // 4 rows; "NatStatus" of NatStatusInfo
extern const NameValueEntry NetFileActionNames[];     // 3 rows; "iAction" of NetFileControl
extern const NameValueEntry DigitStateNames[];        // 8 rows; "DigitState" of DigitStateInfo
extern const NameValueEntry NetTypeNames[];           // 7 rows; "NetType" of Net3GConfig ("NetWork.Net3G")
extern const NameValueEntry AlarmCenterTypeNames[];   // 2 rows; "Type" of AlarmCenterMsg
extern const NameValueEntry AlarmCenterStatusNames[]; // 2 rows; "Status" of AlarmCenterMsg
// 3 rows; "MonMode" of NetCommonConfig ("NetWork.NetCommon") and SDK_CONFIG_NET_COMMON_V2
extern const NameValueEntry MonModeNames[];
extern const NameValueEntry TransferPlanNames[]; // 4 rows; "TransferPlan" of the same two records
// 2 rows; "Protocol" of the digital-channel records of NetDecorderConfigAll and NetDecorderConfigAll_V2,
// and of the POS-text record (keys Devtype, Protocol, WordEncodeType)
extern const NameValueEntry TcpUdpNames[];
// 8 rows; "Protocol" of NetDecorderConfig_V3 channels and "SearchProtocol" of LocalSearchInfo
extern const NameValueEntry DigitalProtocolNames[];
// 5 rows; "StreamType" of NetDecorderConfig_V3 channels
extern const NameValueEntry DigitalStreamTypeNames[];
// 5 rows; "DevType" of NetDecorderConfig_V3 channels and "devtype" of the digital-device record that holds
// "Netcfg" and "LoginCfg"
extern const NameValueEntry DigitalDevTypeNames[];
extern const NameValueEntry ConnTypeNames[];       // 2 rows; "ConnType" of NetDecorderConfig_V3
extern const NameValueEntry PosDevTypeNames[];     // 2 rows; "Devtype" of the POS-text record
extern const NameValueEntry PosWordEncodeNames[];  // 3 rows; "WordEncodeType" of the POS-text record
extern const NameValueEntry DigManagerShowNames[]; // 2 rows; "DigManagerShow" of NetDigManagerShowConfig
// 4 rows; "Cmd" of the remote-device command record (keys Cmd, Arg1, Arg2)
extern const NameValueEntry RemoteDevCmdNames[];
// 2 rows; "CheckFirmMode" of the online-upgrade record (keys Enable, ServerAddr, ServerPort,
// CheckFirmMode, AutoUpgrade ...)
extern const NameValueEntry CheckFirmModeNames[];
extern const NameValueEntry NameListTypeNames[]; // 2 rows; "NameListType" of SmartFaceAlarmNVR
// 5 rows; "StreamType" of the per-stream entries of EncodeAbility
extern const NameValueEntry EncodeStreamTypeNames[];
extern const NameValueEntry CameraStyleNames[]; // 3 rows; "Style" of SDK_CameraParamEx ("Camera.ParamEx")
// 15 rows; "EncodeType" of the audio-format record (the "AudioFormat" of TalkControl, and the entries of
// AudioInFormatConfigAll)
extern const NameValueEntry AudioEncodeTypeNames[];
// 8 rows; "Compression" of the video part of CONFIG_ENCODE and of the simplified encode record
extern const NameValueEntry CompressionNames[];
// 27 rows; "Resolution" of the same video parts, and each element of "MaxResolution"
extern const NameValueEntry ResolutionNames[];
extern const NameValueEntry BitRateControlNames[];   // 3 rows; "BitRateControl" of the same video parts
extern const NameValueEntry CombineTransModeNames[]; // 2 rows; "TransMode" of CombEncodeModeAll
// 2 rows; "Mode" of the record with the keys Mode and Channel
extern const NameValueEntry ChannelSourceNames[];
// 3 rows; "Type" of the tour record (keys Enable, Interval, Type, Return, Mask)
extern const NameValueEntry TourTypeNames[];
extern const NameValueEntry RecordModeNames[]; // 3 rows; "RecordMode" of SDK_RECORDCONFIG ("Record")
// 3 rows; "SnapMode" of SDK_SnapshotConfig ("Storage.Snapshot")
extern const NameValueEntry SnapModeNames[];
// 2 rows; "AudioMode" of the two audio-volume records (keys AudioMode, RightVolume, LeftVolume)
extern const NameValueEntry AudioModeNames[];
// 3 rows; "strEnc" of OSDInfoConfigAll ("fVideo.OSDInfo") and its element record
extern const NameValueEntry TextEncodingNames[];
// 2 rows; "Type" of the record with the keys TourEnable, Type, Interval, Mask
extern const NameValueEntry SpotTypeNames[];
// 3 rows; "Profile" of EncodeStaticParam and EncodeStaticParamV2
extern const NameValueEntry ProfileNames[];
// 4 rows; "TimeSyn" of the digital-channel time synchronisation record
extern const NameValueEntry TimeSynNames[];
// 4 rows; element 0 of each entry of "PtzLink" in the event-handler record (SDK_ANALYSECONFIG,
// SDK_NETALARMCONFIG and the other alarm configurations)
extern const NameValueEntry PtzLinkTypeNames[];
// 3 rows; "AlarmOutType" of AlarmOutConfig ("Alarm.AlarmOut")
extern const NameValueEntry AlarmOutTypeNames[];
extern const NameValueEntry AlarmOutStatusNames[]; // 2 rows; "AlarmOutStatus" of AlarmOutConfig
// 5 rows; element 1 (the parity) of "Attribute" in the serial-port records of CONFIG_PTZ and the other
// serial configurations
extern const NameValueEntry ParityNames[];
// 2 rows; "SensorType" of SDK_ALARM_IPCCONFIG ("Alarm.IPCAlarm")
extern const NameValueEntry SensorTypeNames[];
extern const NameValueEntry LanguageNames[];    // 35 rows; "Language" of LocationConfig ("General.Location")
extern const NameValueEntry VideoOutNames[];    // 3 rows; "VideoOutPut" of GeneralConfig ("General.General")
extern const NameValueEntry OverWriteNames[];   // 2 rows; "OverWrite" of GeneralConfig
extern const NameValueEntry VideoFormatNames[]; // 3 rows; "VideoFormat" of LocationConfig
extern const NameValueEntry DateFormatNames[];  // 3 rows; "DateFormat" of LocationConfig
extern const NameValueEntry DateSeparatorNames[]; // 3 rows; "DateSeparator" of LocationConfig
extern const NameValueEntry TimeFormatNames[];    // 2 rows; "TimeFormat" of LocationConfig
extern const NameValueEntry DSTRuleNames[];       // 2 rows; "DSTRule" of LocationConfig
// 9 rows; "AutoRebootDay" of AutoMaintainConfig ("General.AutoMaintain")
extern const NameValueEntry RebootDayNames[];
extern const NameValueEntry RSSINames[]; // 6 rows; "RSSI" of the entries of NetWifiDeviceAll
// 4 rows; "PositoningStatus" of GPSStatusInfo ("GPSStatus")
extern const NameValueEntry PositioningStatusNames[];
// 4 rows; "ConnectStatus" of WifiStatusInfo, WirelessStatusInfo and DASStatusInfo
extern const NameValueEntry ConnectStatusNames[];
