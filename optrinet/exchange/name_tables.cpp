/*
 * Holds the tables that pair the protocol's texts with the program's numbers, and the lookups that
 * search them. Each table ends with a row whose name is null, and findNameEntry and findValueEntry
 * walk from the top to that row. The indexOf functions turn a found row into its position, and the
 * get functions add a range check and a substitute text for the configuration, ability,
 * system-information, operation and channel-mode tables. Row order matters: the first match wins
 * where a name or value occurs twice, some groups are addressed by row, and the enumeration tables
 * end with their fallback. The texts are matched as spelt, odd spellings included.
 */
#include "exchange/name_tables.h"

#include "core/util/library_log.h"

#include <cstdio>
#include <cstring>

// The comparison is exact and heeds case, so "record" doesn't find "Record". The first matching
// row is returned, and null stands for a missing table, a missing name or no match. The result
// points into the table itself, which callers rely on to work out the row.
const NameValueEntry *findNameEntry(const NameValueEntry *table, const char *name) {
    if (!table || !name)
        return nullptr;
    for (const NameValueEntry *row = table; row->name; ++row)
        if (std::strcmp(row->name, name) == 0)
            return row;
    return nullptr;
}

// Returns the first row with the value, which decides the name when several rows share it: 1 in
// MonitorStreamTypeNames gives "Extra1", not "Sub" or "Extra". The loop tests the name before the
// value, so the 0 in the closing row can't match a search for 0.
const NameValueEntry *findValueEntry(const NameValueEntry *table, int32_t value) {
    if (!table)
        return nullptr;
    for (const NameValueEntry *row = table; row->name; ++row)
        if (row->value == value)
            return row;
    return nullptr;
}

// Gives the row's position, not its value; the two differ where a table is out of numeric order.
// "NetWork.NetNTP" is in row 20 of ConfigNames and has value 21. No match gives -1.
int indexOfName(const NameValueEntry *table, const char *name) {
    const NameValueEntry *row = findNameEntry(table, name);
    return row ? int(row - table) : -1;
}

// The reverse search, again giving a position: in OperationNames value 38 is found in row 32,
// since "OPVersionReq" was placed ahead of "OPFTPTest". No match gives -1.
int indexOfValue(const NameValueEntry *table, int32_t value) {
    const NameValueEntry *row = findValueEntry(table, value);
    return row ? int(row - table) : -1;
}

namespace {

// A four-letter text, not a null pointer, so results can be printed without a check. A caller that
// wants to detect an unknown value has to compare the text.
const char kNull[] = "NULL";

// The bound limits both the value and the row. A value inside the bound may still have no row, and
// then kNull is returned as well: 20 is below 253 but absent from ConfigNames, so it gives "NULL",
// while 21 gives "NetWork.NetNTP".
const char *nameByValue(const NameValueEntry *table, int bound, int value) {
    if (value < 0 || value >= bound)
        return kNull;
    const int row = indexOfValue(table, value);
    return row < 0 || row >= bound ? kNull : table[row].name;
}

// Looks the name up and returns the value of its row, or -1 for a null or unknown name or a row at
// or past the bound. As the values in the table start at 0, -1 can't be mistaken for one.
int valueByName(const NameValueEntry *table, int bound, const char *name) {
    if (!name)
        return -1;
    const int row = indexOfName(table, name);
    return row < 0 || row >= bound ? -1 : table[row].value;
}

} // namespace

// The bound is one more than the highest value in ConfigNames, 252. A new entry with value 253
// stays hidden until the bound is raised here and in getConfigValue. Values 20, 55, 219 and 220
// have no row and give "NULL".
const char *getConfigName(int value) {
    return nameByValue(ConfigNames, 253, value);
}
// The inverse of getConfigName for names in the table: "NetWork.BasicInfo" gives 252, and that
// value gives the name again.
int getConfigValue(const char *name) {
    return valueByName(ConfigNames, 253, name);
}
// AbilityNames has 28 rows whose values equal their positions, 0 to 27, so value and row reach the
// bound together.
const char *getAbilityName(int value) {
    return nameByValue(AbilityNames, 28, value);
}
// Nine rows, 0 to 8; 9 is already refused by the value check.
const char *getSystemInfoName(int value) {
    return nameByValue(SystemInfoNames, 9, value);
}
// Values run to 52 but 46 has no row, so 46 gives "NULL" although it lies within the bound.
const char *getOperationName(int value) {
    return nameByValue(OperationNames, 53, value);
}
// Covers 0 to 22; other numbers, negative ones included, give "NULL".
const char *getChannelModeName(int value) {
    return nameByValue(ChannelModeNames, 23, value);
}

// Unlike the other get functions it reports an unknown number to the log before returning "NULL".
// The loop counts three rows instead of looking for the null name, so a fourth command needs the
// count changed too.
const char *getDebugCommandName(int value) {
    for (int row = 0; row < 3; ++row)
        if (DebugCommandNames[row].value == value)
            return DebugCommandNames[row].name;
    // The longest line has 17 characters of text, 11 for the lowest int and a line feed, so with
    // its terminator it needs 30 of the 48 bytes.
    char line[48];
    std::snprintf(line, sizeof line, "Unknown Log Kind:%d\n", value);
    OptrinetLog::Write(line);
    return kNull;
}

// Named lookups: configuration, ability, system-information, operation, debug-command and channel-mode names.

const NameValueEntry ConfigNames[] = {
    {"AVEnc.Encode", 0},
    {"AVEnc.VideoWidget", 1},
    {"AVEnc.VideoColor", 2},
    {"Record", 3},
    {"Detect.MotionDetect", 4},
    {"Detect.BlindDetect", 5},
    {"Detect.LossDetect", 6},
    {"Alarm.LocalAlarm", 7},
    {"Alarm.NetAlarm", 8},
    {"Alarm.NetIPConflict", 9},
    {"Alarm.NetAbort", 10},
    {"Storage.StorageNotExist", 11},
    {"Storage.StorageLowSpace", 12},
    {"Storage.StorageFailure", 13},
    {"Alarm.PTZAlarmProtocol", 14},
    {"NetWork.NetCommon", 15},
    {"NetWork.NetIPFilter", 16},
    {"NetWork.NetDHCP", 17},
    {"NetWork.NetDDNS", 18},
    {"NetWork.NetEmail", 19},
    {"NetWork.NetNTP", 21},
    {"NetWork.NetPPPoE", 22},
    {"NetWork.NetDNS", 23},
    {"Uart.Comm", 24},
    {"Uart.PTZ", 25},
    {"Uart.PTZPreset", 26},
    {"Uart.PTZTour", 27},
    {"fVideo.Tour", 28},
    {"fVideo.GUISet", 29},
    {"fVideo.TVAdjust", 30},
    {"fVideo.AudioInFormat", 31},
    {"fVideo.Play", 32},
    {"General.General", 33},
    {"General.Location", 34},
    {"General.AutoMaintain", 35},
    {"ChannelTitle", 36},
    {"Storage.Snapshot", 37},
    {"AVEnc.CombineEncode", 38},
    {"AVEnc.CombineEncodeParam", 39},
    {"NetWork.NetFTP", 40},
    {"NetWork.NetARSP", 41},
    {"NetPlat.MegaNet", 42},
    {"NetPlat.MegaMotion", 43},
    {"NetWork.RemoteDevice", 45},
    {"General.SupportLang", 44},
    {"Ability.SupportVstd", 48},
    {"NetWork.Net3G", 46},
    {"NetWork.NetMobile", 47},
    {"Car.CarPlate", 50},
    {"VideoChannel", 49},
    {"NetWork.Upnp", 51},
    {"Ability.DeviceDesc", 52},
    {"Storage.StoragePosition", 53},
    {"NetWork.Wifi", 54},
    {"fVideo.VideoOut", 56},
    {"Ability.VGAResolution", 57},
    {"Ability.GUIThemeList", 58},
    {"Simplify.Encode", 59},
    {"Uart.RS485", 60},
    {"NetWork.AlarmServer", 61},
    {"Alarm.AlarmOut", 62},
    {"NetPlat.XinWang", 63},
    {"NetPlat.ShiSou", 64},
    {"NetPlat.VVEye", 65},
    {"AVEnc.WaterMark", 66},
    {"NetWork.RemoteDeviceV2", 67},
    {"NetPlat.WellSun", 68},
    {"Ability.EncodePower", 69},
    {"NetWork.RTSP", 70},
    {"Ability.SerialNo", 71},
    {"NetWork.RemoteDeviceV3", 72},
    {"NetWork.ChnMode", 73},
    {"NetWork.ChnStatus", 74},
    {"Produce.Test", 75},
    {"NetWork.Pos", 76},
    {"Camera.Param", 77},
    {"fVideo.OSDWidget", 78},
    {"NetWork.DAS", 79},
    {"NetPlat.NanRui", 80},
    {"fVideo.Spot", 82},
    {"fVideo.Volume", 81},
    {"NetWork.ShortMsg", 83},
    {"NetWork.MultimediaMsg", 84},
    {"Car.InputExchange", 85},
    {"Car.DelayTime", 86},
    {"NetWork.NetOrder", 87},
    {"NetWork.LocalSdkPlatform", 88},
    {"Car.GPSTiming", 89},
    {"Car.DisplayAll", 90},
    {"Detect.Analyze", 91},
    {"NetWork.GodEye", 92},
    {"Status.NatInfo", 93},
    {"AVEnc.EncodeStaticParam", 94},
    {"fVideo.LossShowStr", 95},
    {"NetWork.DigManagerShow", 96},
    {"fVideo.VideoOutPriority", 97},
    {"NetWork.Nat", 98},
    {"Detect.AnalyzeLink", 99},
    {"Guide", 100},
    {"fVideo.VideoSeque", 101},
    {"General.AutoLogin", 102},
    {"NetWork.VPN", 103},
    {"General.ResumePtzState", 104},
    {"NetLocalSearch", 105},
    {"fVideo.VoColorAdjust", 106},
    {"NetPlat.KaiNeng", 107},
    {"Ability.PreHVRCapMode", 108},
    {"AVEnc.EncodeStaticParamV2", 109},
    {"NetWork.C7Platform", 110},
    {"NetWork.NetKeyboard", 111},
    {"NetWork.SPVMN", 112},
    {"ProfessionNvrMode", 113},
    {"NetWork.PMS", 114},
    {"PhoneAsidList.Asid", 115},
    {"fVideo.OSDInfo", 116},
    {"NetWork.KaCong", 117},
    {"Ability.DigitalReal", 119},
    {"Ability.DigitalHide", 118},
    {"Media.DecodeParam", 120},
    {"NetWork.QDHeartBeat", 121},
    {"NetWork.MonitorPlatfrom", 122},
    {"fVideo.OsdLogo", 123},
    {"Camera.ParamEx", 124},
    {"NetWork.AnjuP2P", 125},
    {"OEMcfg.Correspondent", 126},
    {"Status.RecordState", 127},
    {"AVEnc.VideoColorCustom", 128},
    {"Status.DigitChn", 129},
    {"Status.TitleName", 130},
    {"Car.BootType", 131},
    {"fVideo.OEMChSeq", 132},
    {"Alarm.IPCAlarm", 133},
    {"NetWork.TUTKIOTC", 134},
    {"NetWork.BaiduCloud", 135},
    {"PMS.num", 136},
    {"AudioOpenedChn", 137},
    {"AppDowloadLink", 138},
    {"NetWork.AutoConnect", 139},
    {"NetWork.MobileWatch", 140},
    {"BrowserLanguage", 141},
    {"System.TimeZone", 142},
    {"NetWork.BjlthyCfg", 143},
    {"NetWork.DigTimeSyn", 144},
    {"Ability.RecordEnable", 145},
    {"NKB.DeviceList", 146},
    {"ExtRecord", 147},
    {"OEMInfo", 148},
    {"NetUse.DigitalEncode", 149},
    {"NetUse.DigitalAbility", 150},
    {"NetUse.EncodeChDisplay", 151},
    {"SplitMode", 152},
    {"General.TimingWork", 153},
    {"NetWork.BWenv", 154},
    {"NetWork.ParkingPort", 155},
    {"Alarm.SpeedAlarm", 156},
    {"TestWork.DevSetInfo", 157},
    {"TestWork.DevCheckInfo", 158},
    {"NetWork.TranCommData", 159},
    {"System.ExUserMap", 160},
    {"NetWork.DataLink", 161},
    {"Alarm.GSensorAlarm", 162},
    {"NetWork.WifiMode", 163},
    {"Uart.PTZPattern", 164},
    {"NetWork.UserProgram", 165},
    {"NetWork.FtpAutoUpLoad", 166},
    {"Storage.SnapAutoLoad", 167},
    {"Storage.SnapAlarmUpLoad", 168},
    {"Alarm.Duration", 169},
    {"NetPlat.BJHongTaiHeng", 170},
    {"NetWork.CloudStorage", 171},
    {"General.IdlePTZstate", 172},
    {"NetPlat.TXServer", 173},
    {"Camera.ClearFog", 174},
    {"Camera.MotorCtrl", 175},
    {"AVEnc.EncodeAddBeep", 176},
    {"Camera.FishEye", 177},
    {"NetWork.SPVMNnas", 178},
    {"NetWork.HeartBeat", 179},
    {"Alarm.LoginFailed", 180},
    {"NetWork.NetConDisconTime", 181},
    {"Consumer.AddedAlarmDev", 182},
    {"Consumer.CommDevCfg", 183},
    {"NetWork.IPv6", 184},
    {"Alarm.Serial", 185},
    {"NetWork.OnlineUpgrade", 186},
    {"Analyze.Pub", 187},
    {"Analyze.Pea", 188},
    {"Analyze.Osc", 189},
    {"Analyze.Avd", 190},
    {"Analyze.Cpc", 191},
    {"ExtDevIDConfig.ExtDevIDCfg", 192},
    {"SmartDetection.Codec", 193},
    {"SmartDetection.Detect", 194},
    {"SmartDetection.Control", 195},
    {"SmartDetection.LumaDetect", 196},
    {"SmartDetection.MotionDetect", 197},
    {"SmartDetection.OdDetect", 198},
    {"SmartDetection.CrossLine", 199},
    {"SmartDetection.CrossArea", 200},
    {"SmartDetection.DetectColor", 201},
    {"SmartDetection.DetectSound", 202},
    {"SmartDetection.LoseObj", 203},
    {"Calibration.CameraParameter", 204},
    {"Calibration.SubCamConnect", 205},
    {"Calibration.AreaRect", 206},
    {"Calibration.Action", 207},
    {"Calibration.Mode", 208},
    {"Calibration.ZoomTimes", 209},
    {"Calibration.PTZINFO", 210},
    {"Calibration.PanoType", 213},
    {"PointFollow.SetInfo", 211},
    {"PointFollow.GetResult", 212},
    {"QuanTu.Encrypt", 214},
    {"Naming.SetInfo", 215},
    {"Naming.GetInfo", 216},
    {"PictureCompareData", 217},
    {"SmartFace.WbListConfig", 218},
    {"SmartFace.Common", 221},
    {"SmartFace.AreaDetection", 222},
    {"SmartFace.AreaShielded", 223},
    {"SmartFace.Temperature", 224},
    {"SmartFace.Version", 225},
    {"SmartFace.Alarm", 226},
    {"SmartFace.AlarmNVR", 227},
    {"AreaLinkage.SetInfo", 228},
    {"QuanTu.Memory", 229},
    {"OSD.SWITCH", 230},
    {"Smart.lowFrame", 231},
    {"Exposure.Ms", 232},
    {"Storage.format", 233},
    {"Exposure.Muit", 234},
    {"AwbAuto.Mode", 235},
    {"HttpParam.Common", 236},
    {"NetWork.SeniorSet", 237},
    {"SmartFace.FaceMode", 238},
    {"NetWork.getUser", 239},
    {"System.DeviceInfo", 240},
    {"NetWork.SmartFaceDoor", 241},
    {"SmartDetection.HumanMotionDetect", 242},
    {"SmartDetection.HumanCrossLine", 243},
    {"SmartDetection.FaceCrossLine", 244},
    {"NetWork.CheckInfo", 245},
    {"NetWork.WIFI", 246},
    {"NetWork.WIFIConnectStat", 247},
    {"NetWork.PlatformConfig", 248},
    {"NetWork.PersonAttrConfig", 249},
    {"FaceFrame.Track", 250},
    {"NetWork.MagicBaseInfo", 251},
    {"NetWork.BasicInfo", 252},
    {nullptr, 0},
};

// Values follow the rows without a gap. A name added at the end also needs a higher bound in
// getAbilityName.
const NameValueEntry AbilityNames[] = {
    {"SystemFunction", 0},
    {"EncodeCapability", 1},
    {"BlindCapability", 2},
    {"MotionArea", 3},
    {"DDNSService", 4},
    {"ComProtocol", 5},
    {"PTZProtocol", 6},
    {"TalkAudioFormat", 7},
    {"MultiLanguage", 8},
    {"LanguageList", 9},
    {"MultiVstd", 10},
    {"VstdList", 11},
    {"UartProtocol", 12},
    {"Camera", 13},
    {"NetOrder", 14},
    {"Intelligent", 15},
    {"NetAbility", 16},
    {"CarStatusNum", 17},
    {"VGAresolution", 18},
    {"EncStaticParam", 19},
    {"NetKeyboardability", 20},
    {"PTZcontrol", 21},
    {"DecodeDeleyTimePrame", 22},
    {"OnvifSubProtocol", 23},
    {"DimenCode", 24},
    {"MaxPreRecord", 25},
    {"AHDEncodeL", 26},
    {"SupportExtRecord", 27},
    {nullptr, 0},
};

// "OEMInfo" is also a name in ConfigNames, with value 148 there and 4 here, so a name has to be
// looked up in the table of its own message kind.
const NameValueEntry SystemInfoNames[] = {
    {"SystemInfo", 0}, {"StorageInfo", 1}, {"WorkState", 2}, {"WifiAP", 3},    {"OEMInfo", 4},
    {"GPSStatus", 5},  {"WifiStatus", 6},  {"3GStatus", 7},  {"DASStatus", 8}, {nullptr, 0},
};

// Rows aren't in numeric order: 38, 39 and 40 come before 32. Lookups go by the value column, so
// the order has no effect on them, but a row number must not be used as an operation number.
// "SmartFace.WbListConfig" is 45 here and 218 in ConfigNames.
const NameValueEntry OperationNames[] = {
    {"OPMachine", 0},
    {"OPDefaultConfig", 1},
    {"OPPTZControl", 2},
    {"OPMonitor", 3},
    {"OPPlayBack", 4},
    {"OPTalk", 5},
    {"OPStorageManager", 6},
    {"OPLogManager", 7},
    {"OPSystemUpgrade", 8},
    {"OPFileQuery", 9},
    {"OPLogQuery", 10},
    {"OPTimeSetting", 11},
    {"OPNetKeyboard", 12},
    {"OPNetAlarm", 13},
    {"OPSNAP", 14},
    {"OPTrans", 15},
    {"OPTUpData", 16},
    {"OPTimeSettingNoRTC", 17},
    {"OPCPCData", 18},
    {"OPLocalSearch", 19},
    {"OPMailTest", 20},
    {"OPPhone", 21},
    {"OPNetSerach", 22},
    {"OPNetFileContral", 23},
    {"OPMusicFileQuery", 24},
    {"OPMusicPlay", 25},
    {"OPDIGSetIP", 26},
    {"OPUTCTimeSetting", 27},
    {"OPSetOSDInfo", 28},
    {"OPSetOSD", 29},
    {"OPVersionList", 30},
    {"OPReqVersion", 31},
    {"OPVersionReq", 38},
    {"OPVersionRep", 39},
    {"OPStartUpgradeReq", 40},
    {"OPFTPTest", 32},
    {"OPLogoSetting", 33},
    {"OPConsumerProCmd", 34},
    {"OPDDNSAPPLY", 35},
    {"OPSCalendar", 36},
    {"OPCompressPic", 37},
    {"OPSplitControl", 41},
    {"OPFaceImage", 42},
    {"OPFaceCompare", 43},
    {"OPFaceWbList", 44},
    {"SmartFace.WbListConfig", 45},
    {"OPGPIO", 47},
    {"OPFaceMonitor", 48},
    {"OPNvrSearchFile", 49},
    {"OPNvrRealPlay", 50},
    {"OPNvrRePlay", 51},
    {"OPNvrUI", 52},
    {nullptr, 0},
};

// getDebugCommandName reads these rows by index, so the three entries must stay ahead of the
// closing row.
const NameValueEntry DebugCommandNames[] = {
    {"DebugCamera", 0},
    {"DebugShell", 1},
    {"DebugCameraSaveCmd", 2},
    {nullptr, 0},
};

// These numbers are separate from those of ResolutionNames: "D1Mode" is 2 here, while "D1" is 0
// there. Convert through the names, not by copying the number.
const NameValueEntry ChannelModeNames[] = {
    {"CIFMode", 0},    {"HD1Mode", 1},   {"D1Mode", 2},     {"960HMode", 3},  {"720PMode", 4},
    {"1080PMode", 5},  {"960PMode", 6},  {"WUXGAMode", 7},  {"3MMode", 8},    {"5MMode", 9},
    {"1080NMode", 10}, {"4MMode", 11},   {"6MMode", 12},    {"8MMode", 13},   {"12MMode", 14},
    {"4KMode", 15},    {"720NMode", 16}, {"WSVGAMode", 17}, {"Res2Mode", 18}, {"Res3Mode", 19},
    {"Res4Mode", 20},  {"Res5Mode", 21}, {"Res6Mode", 22},  {nullptr, 0},
};

// Member names of boolean groups (DefaultConfigPartNames by value, the others by row).

const NameValueEntry DefaultConfigPartNames[] = {
    {"General", 0}, {"Encode", 1},  {"Record", 2},  {"CommPtz", 6},     {"NetServer", 3}, {"NetCommon", 4},
    {"Alarm", 5},   {"Account", 7}, {"Preview", 8}, {"CameraPARAM", 9}, {nullptr, 0},
};

// Addressed by row, so a name inserted in the middle would move the flags of all names after it;
// add new ones before the closing row. The value column repeats the row number and has to be kept
// in step.
const NameValueEntry EncodeFunctionNames[] = {
    {"DoubleStream", 0}, {"CombineStream", 1}, {"SnapStream", 2}, {"WaterMark", 3},
    {"IFrameRange", 4},  {"LowBitRate", 5},    {nullptr, 0},
};

// The row is the flag's position here as well: "IPCAlarm" is flag 12. These positions aren't event
// numbers; AlarmEventNames gives "IPCAlarm" as 26.
const NameValueEntry AlarmFunctionNames[] = {
    {"MotionDetect", 0},    {"BlindDetect", 1},    {"LossDetect", 2},    {"AlarmConfig", 3},
    {"NetAlarm", 4},        {"NetIpConflict", 5},  {"NetAbort", 6},      {"StorageNotExist", 7},
    {"StorageLowSpace", 8}, {"StorageFailure", 9}, {"VideoAnalyze", 10}, {"NetAbortExtend", 11},
    {"IPCAlarm", 12},       {nullptr, 0},
};

// Flags 0 to 46 in row order, "Net4G" being the last. The names resemble those of ConfigNames but
// differ in detail, such as "NetUPNP" against "NetWork.Upnp", so one can't be derived from the
// other.
const NameValueEntry NetServerFunctionNames[] = {
    {"NetIPFilter", 0},
    {"NetDHCP", 1},
    {"NetDDNS", 2},
    {"NetEmail", 3},
    {"NetMutliCast", 4},
    {"NetNTP", 5},
    {"NetPPPoE", 6},
    {"NetDNS", 7},
    {"NetARSP", 8},
    {"Net3G", 9},
    {"NetMobile", 10},
    {"NetUPNP", 11},
    {"NetFTP", 12},
    {"NetWifi", 13},
    {"NetAlarmCenter", 14},
    {"NetPlatMega", 15},
    {"NetPlatXingWang", 16},
    {"NetPlatShiSou", 17},
    {"NetPlatVVEye", 18},
    {"NetRTSP", 19},
    {"NetPhoneShortMsg", 20},
    {"NetPhoneMultimediaMsg", 21},
    {"NetDAS", 22},
    {"NetLocalSdkPlatform", 23},
    {"NetGodEyeAlarm", 24},
    {"NetNat", 25},
    {"NetVPN", 26},
    {"NetKeyboard", 27},
    {"NetSPVMN", 28},
    {"NetPMS", 29},
    {"NetKaiCong", 30},
    {"MACProtocol", 31},
    {"QDHeartBeat", 32},
    {"MonitorPlatform", 33},
    {"NetAnJuP2P", 34},
    {"NetTUTKIOTC", 35},
    {"NetBaiduCloud", 36},
    {"NetMobileWatch", 37},
    {"NetBjlThy", 38},
    {"NetOpenVPN", 39},
    {"NATProtocol", 40},
    {"PlatFormGBeyes", 41},
    {"NetDataLink", 42},
    {"NetWifiMode", 43},
    {"NetIPv6", 44},
    {"NetPMSV2", 45},
    {"Net4G", 46},
    {nullptr, 0},
};

// Two flags by row, "Tour" at 0 and "GUISet" at 1.
const NameValueEntry PreviewFunctionNames[] = {
    {"Tour", 0},
    {"GUISet", 1},
    {nullptr, 0},
};

// RS485 comes first here, whereas CommNameNames gives RS232 the number 0. A position from this
// table must not be used as a port number there.
const NameValueEntry CommFunctionNames[] = {
    {"CommRS485", 0},
    {"CommRS232", 1},
    {nullptr, 0},
};

// A group with a single flag; the closing row is still needed to end the search.
const NameValueEntry InputMethodNames[] = {
    {"NoSupportChinese", 0},
    {nullptr, 0},
};

// The names are negative, so a set flag stands for the absence of the tip.
const NameValueEntry TipShowNames[] = {
    {"NoBeepTipShow", 0},
    {"NoFTPTipShow", 1},
    {"NoEmailTipShow", 2},
    {nullptr, 0},
};

// Five flags, rows 0 to 4, with the value column equal to the row.
const NameValueEntry MobileDVRNames[] = {
    {"StatusExchange", 0}, {"DelaySet", 1},    {"CarPlateSet", 2},
    {"GpsTiming", 3},      {"DVRBootType", 4}, {nullptr, 0},
};

// Flags 0 to 55 by row. Some names are negative, such as "NotSupportTalk" and "HideDigital", so a
// set flag doesn't mean the same thing throughout. "SuppportChangeOnvifPort" and
// "SupportCamareStyle" are matched letter by letter; correcting the spelling here would lose those
// flags.
const NameValueEntry OtherFunctionNames[] = {
    {"DownLoadPause", 0},
    {"USBsupportRecord", 1},
    {"SDsupportRecord", 2},
    {"SupportOnvifClient", 3},
    {"SupportNetLocalSearch", 4},
    {"SupportMaxPlayback", 5},
    {"SupportNVR", 6},
    {"SupportC7Platform", 7},
    {"SupportMailTest", 8},
    {"SupportOSDInfo", 9},
    {"HideDigital", 10},
    {"NotSupportAH", 11},
    {"NotSupportAV", 12},
    {"SupportBT", 13},
    {"NotSupportTalk", 14},
    {"AlterDigitalName", 15},
    {"SupportShowConnectStatus", 16},
    {"SupportPlayBackExactSeek", 17},
    {"TitleAndStateUpload", 18},
    {"NOHDDRECORD", 19},
    {"MusicFilePlay", 20},
    {"SupportSetDigIP", 21},
    {"SupportShowProductType", 22},
    {"SupportCamareStyle", 23},
    {"Supportonviftitle", 24},
    {"SupportDimenCode", 25},
    {"ShowFalseCheckTime", 26},
    {"SupportTimeZone", 27},
    {"ShowAlarmLevelRegion", 28},
    {"SupportPOS", 29},
    {"HddLowSpaceUseMB", 30},
    {"SupportCustomOemInfo", 31},
    {"SupportDigitalEncode", 32},
    {"SupportResumePtzState", 33},
    {"SupportSnapCfg", 34},
    {"SupportAbnormitySendMail", 35},
    {"SupportDigitalPre", 36},
    {"SupportWriteLog", 37},
    {"SuppportChangeOnvifPort", 38},
    {"SupportCommDataUpload", 39},
    {"SupportTextPassword", 40},
    {"SupportCloudUpgrade", 41},
    {"SupportUserProgram", 42},
    {"SupportModifyFrontcfg", 43},
    {"SupportFTPTest", 44},
    {"SupportPtzIdleState", 45},
    {"SupportImpRecord", 46},
    {"SupportCameraMotorCtrl", 47},
    {"SupportEncodeAddBeep", 48},
    {"SupportFishEye", 49},
    {"SupportSPVMNNasServer", 50},
    {"SupportSmallChnTitleFont", 51},
    {"SupportRTSPClient", 52},
    {"SupportCfgCloudupgrade", 53},
    {"SupportStorageFailReboot", 54},
    {"SupportSplitControl", 55},
    {nullptr, 0},
};

// Enumerations for exchangeEnum: the first row of a value is written, the last row is the fallback.

// Row 10 (a partner platform's login) and row 3 of EncryptTypeNames (its password
// scheme) carry names of our choosing that no other row reads as, whatever the case.
const NameValueEntry LoginTypeNames[] = {
    {"GUI", 0},
    {"Console", 1},
    {"DEVIP-Web", 2},
    {"DEVIP-SNS", 3},
    {"DEVIP-Mobile", 4},
    {"DEVIP-NetKeyboard", 5},
    {"DEVIP-Server", 6},
    {"DEVIP-AutoSearch", 7},
    {"DEVIP-Upgrade", 8},
    {"MegaEye", 9},
    {"DEVIP-Partner", 10},
    {"DEVIP-QDeye", 11},
    {"DEVIP-QD030", 12},
    {nullptr, 0},
};

// Five schemes, 0 to 4 in row order. By the fallback rule above, the last row counts as the
// fallback, so adding a scheme after "GIGA" would change the fallback too.
const NameValueEntry EncryptTypeNames[] = {
    {"NONE", 0}, {"MD5", 1}, {"3DES", 2}, {"PARTNER", 3}, {"GIGA", 4}, {nullptr, 0},
};

// "MVR" with value 5 stands before "IVR" with 4. That keeps "IVR" in the last row and so makes it
// the fallback; sorting the rows by number would change it to "MVR".
const NameValueEntry DeviceTypeNames[] = {
    {"DVR", 0}, {"NVS", 1}, {"IPC", 2}, {"HVR", 3}, {"MVR", 5}, {"IVR", 4}, {nullptr, 0},
};

// Value 8 has no row, so findValueEntry returns null for it. "DownooadRequest" is the text that is
// matched and written, and has to keep its spelling.
const NameValueEntry MediaActionNames[] = {
    {"Start", 0},
    {"Stop", 1},
    {"Claim", 2},
    {"Pause", 3},
    {"Continue", 4},
    {"Request", 5},
    {"Locate", 6},
    {"EOF", 7},
    {"DownloadStart", 9},
    {"DownloadStop", 10},
    {"Fast", 11},
    {"Slow", 12},
    {"DownooadRequest", 13},
    {"DownloadPause", 14},
    {"DownloadContinue", 15},
    {nullptr, 0},
};

// Value 1 has three names. Written text uses the first, "Extra1", while "Sub" and "Extra" are
// accepted as well and give the same 1. Moving either above "Extra1" would change what is sent.
const NameValueEntry MonitorStreamTypeNames[] = {
    {"Main", 0}, {"Extra1", 1}, {"Sub", 1}, {"Extra", 1}, {"Extra2", 2}, {nullptr, 0},
};

// Has "RTP" as a fourth mode, which MonModeNames and TcpUdpNames lack; the three tables agree on 0
// for TCP and 1 for UDP.
const NameValueEntry TransModeNames[] = {
    {"TCP", 0}, {"UDP", 1}, {"MCAST", 2}, {"RTP", 3}, {nullptr, 0},
};

// Single channels use their own number from 1 to 16, and groups of channels follow from 17 to 25.
// "NONE" has value 0 but stands last, which makes it the fallback and not "CONNECT_ALL".
const NameValueEntry CombinModeNames[] = {
    {"COMBIN_1", 1},      {"COMBIN_2", 2},     {"COMBIN_3", 3},    {"COMBIN_4", 4},     {"COMBIN_5", 5},
    {"COMBIN_6", 6},      {"COMBIN_7", 7},     {"COMBIN_8", 8},    {"COMBIN_9", 9},     {"COMBIN_10", 10},
    {"COMBIN_11", 11},    {"COMBIN_12", 12},   {"COMBIN_13", 13},  {"COMBIN_14", 14},   {"COMBIN_15", 15},
    {"COMBIN_16", 16},    {"COMBIN_1_4", 17},  {"COMBIN_5_8", 18}, {"COMBIN_9_12", 19}, {"COMBIN_13_16", 20},
    {"COMBIN_1_8", 21},   {"COMBIN_9_16", 22}, {"COMBIN_1_9", 23}, {"COMBIN_8_16", 24}, {"COMBIN_1_16", 25},
    {"CONNECT_ALL", 255}, {"NONE", 0},         {nullptr, 0},
};

// Listed with 1 before 0, so that "ByName" is the last row and thus the fallback. A zeroed record
// also stands for "ByName".
const NameValueEntry PlayModeNames[] = {
    {"ByTime", 1},
    {"ByName", 0},
    {nullptr, 0},
};

// Values 0 to 5 in row order. A zeroed action means "Reboot", so a record should have its action
// set before it is sent.
const NameValueEntry MachineActionNames[] = {
    {"Reboot", 0},   {"ShutDown", 1},  {"Repeat", 2}, {"TemperatureCalibration", 3},
    {"OpenDoor", 4}, {"CloseDoor", 5}, {nullptr, 0},
};

// Numbered apart from MediaActionNames: "Request" is 3 here and 5 there, although "Start", "Stop"
// and "Claim" have the same numbers in both.
const NameValueEntry TalkActionNames[] = {
    {"Start", 0},       {"Stop", 1},         {"Claim", 2}, {"Request", 3},
    {"PauseUpload", 4}, {"ResumeUpload", 5}, {nullptr, 0},
};

// 0 starts and 1 aborts; "Abort" is the last row and therefore the fallback.
const NameValueEntry UpgradeActionNames[] = {
    {"Start", 0},
    {"Abort", 1},
    {nullptr, 0},
};

// A zeroed type stands for "System"; the fallback is the other row, so an unset number and an
// unknown text don't end up at the same type.
const NameValueEntry UpgradeTypeNames[] = {
    {"System", 0},
    {"YiTuUpgrade", 1},
    {nullptr, 0},
};

// "LogAll" is 0, so a zeroed query type selects it. The fallback is "LogFile", the last row.
const NameValueEntry LogQueryTypeNames[] = {
    {"LogAll", 0},    {"LogSystem", 1},  {"LogConfig", 2}, {"LogStorage", 3}, {"LogAlarm", 4},
    {"LogRecord", 5}, {"LogAccount", 6}, {"LogFile", 7},   {nullptr, 0},
};

// "LogOff" is last and so the fallback. Since "RemoveAll" has value 0, a zeroed record carries
// that action unless the caller sets another.
const NameValueEntry LogActionNames[] = {
    {"RemoveAll", 0},
    {"LogOn", 1},
    {"LogOff", 2},
    {nullptr, 0},
};

// The action tells which of the next two tables a type number belongs to, as both count from 0.
const NameValueEntry StorageActionNames[] = {
    {"SetType", 0}, {"Recover", 1}, {"Partition", 2}, {"Clear", 3}, {nullptr, 0},
};

// Type 1 is "ReadOnly" here but "Partition" in StorageClearTypeNames, so a type number has a
// meaning only together with its table.
const NameValueEntry StoragePartitionTypeNames[] = {
    {"ReadWrite", 0}, {"ReadOnly", 1}, {"Events", 2}, {"Redundant", 3}, {"SnapShot", 4}, {nullptr, 0},
};

// "Partition" is a type in this table and an action with value 2 in StorageActionNames; the two
// numbers aren't related.
const NameValueEntry StorageClearTypeNames[] = {
    {"Data", 0},
    {"Partition", 1},
    {nullptr, 0},
};

// "FocusNear" with value 11 precedes "FocusFar" with 10, so from there the row can't serve as the
// command number. The other rows have values equal to their positions. "ZoomTile" is the
// protocol's text and differs from the "ZoomTele" of NetKeyValueNames.
const NameValueEntry PTZCommandNames[] = {
    {"DirectionUp", 0},
    {"DirectionDown", 1},
    {"DirectionLeft", 2},
    {"DirectionRight", 3},
    {"DirectionLeftUp", 4},
    {"DirectionLeftDown", 5},
    {"DirectionRightUp", 6},
    {"DirectionRightDown", 7},
    {"ZoomWide", 8},
    {"ZoomTile", 9},
    {"FocusNear", 11},
    {"FocusFar", 10},
    {"IrisLarge", 12},
    {"IrisSmall", 13},
    {"Alarm", 14},
    {"LightOn", 15},
    {"LightOff", 16},
    {"SetPreset", 17},
    {"ClearPreset", 18},
    {"GotoPreset", 19},
    {"AutoPanOn", 20},
    {"AutoPanOff", 21},
    {"SetLimitLeft", 22},
    {"SetLimitRight", 23},
    {"AutoScanOn", 24},
    {"AutoScanOff", 25},
    {"AddTour", 26},
    {"DeleteTour", 27},
    {"StartTour", 28},
    {"StopTour", 29},
    {"ClearTour", 30},
    {"Position", 31},
    {"Aux", 32},
    {"Menu", 33},
    {"Flip", 34},
    {"Reset", 35},
    {"Pattern", 36},
    {"BrushOn", 37},
    {"BrushOff", 38},
    {nullptr, 0},
};

// "clear" is in lower case, unlike its neighbours, and findNameEntry tells it apart from "Clear".
const NameValueEntry PTZPatternNames[] = {
    {"SetBegin", 0}, {"SetEnd", 1}, {"Start", 2}, {"Stop", 3}, {"clear", 4}, {nullptr, 0},
};

// Values 0 to 7 in row order. "Up" is 4 here but 20 in NetKeyValueNames, so key numbers can't be
// passed on as menu options.
const NameValueEntry PTZMenuOptNames[] = {
    {"Enter", 0}, {"Leave", 1}, {"OK", 2},    {"Cancel", 3}, {"Up", 4},
    {"Down", 5},  {"Left", 6},  {"Right", 7}, {nullptr, 0},
};

// On is 0 and Off is 1, the reverse of a boolean. A zeroed status therefore means "On".
const NameValueEntry PTZAuxStatusNames[] = {
    {"On", 0},
    {"Off", 1},
    {nullptr, 0},
};

// Several names occur twice. "NetAbort" and "CommAlarm" repeat with the same value, so their
// second rows aren't reached by a search. The seven names from "Smart.Brightness" to
// "Smart.LoseOBJ" stand for 32 to 38 and again for 39 to 45: findValueEntry names either number,
// but findNameEntry gives the lower one, so 39 becomes "Smart.Brightness" and that name becomes
// 32. "StorrageLowSpace" has its own spelling here, unlike "StorageLowSpace" in
// AlarmFunctionNames.
const NameValueEntry AlarmEventNames[] = {
    {"VideoMotion", 4},
    {"VideoBlind", 6},
    {"VideoLoss", 5},
    {"LocalIO", 1},
    {"NetAlarm", 2},
    {"CommAlarm", 14},
    {"NetAbort", 13},
    {"StorageNotExist", 10},
    {"StorrageLowSpace", 12},
    {"StorageFailure", 11},
    {"ManualAlarm", 3},
    {"VideoTitle", 7},
    {"VideoSplit", 8},
    {"VideoTour", 9},
    {"NetAbort", 13},
    {"CommAlarm", 14},
    {"StorageFailureRead", 15},
    {"StorageFailureWrite", 16},
    {"NetIPConflict", 17},
    {"VideoAnalyze", 25},
    {"IPCAlarm", 26},
    {"SpeedAlarm", 27},
    {"GSensorAlarm", 28},
    {"LoginFailed", 29},
    {"SerialAlarm", 30},
    {"ConsSensorAlarm", 31},
    {"Smart.Brightness", 32},
    {"Smart.Shelter", 33},
    {"Smart.CrossLine", 34},
    {"Smart.CrossArea", 35},
    {"Smart.Color", 36},
    {"Smart.Sound", 37},
    {"Smart.LoseOBJ", 38},
    {"Smart.Brightness", 39},
    {"Smart.Shelter", 40},
    {"Smart.CrossLine", 41},
    {"Smart.CrossArea", 42},
    {"Smart.Color", 43},
    {"Smart.Sound", 44},
    {"Smart.LoseOBJ", 45},
    {"Smartface.Blacklist", 46},
    {"Smartface.Whitelist", 47},
    {"Smartface.Viplist", 48},
    {"Smartface.Nonwhitelist", 49},
    {"Smart.HumanMotion", 50},
    {"Smart.HumanCrossLine", 51},
    {"Smart.FaceCrossLine", 52},
    {"TemperatureReport", 53},
    {nullptr, 0},
};

// "Pulse" is 4; values 2 and 3 have no row, so a search by those values finds nothing.
const NameValueEntry AlarmStatusNames[] = {
    {"Start", 0},
    {"Stop", 1},
    {"Pulse", 4},
    {nullptr, 0},
};

// The number keys "0" to "16" have the value they show, but "10Plus" is 17. Values 19 and 56 to 59
// have no row, and "SPLIT25" and "SPLIT32" with 54 and 55 stand before "ShutDown" with 52, so
// neither order nor row number can replace the search.
const NameValueEntry NetKeyValueNames[] = {
    {"0", 0},           {"1", 1},         {"2", 2},         {"3", 3},          {"4", 4},
    {"5", 5},           {"6", 6},         {"7", 7},         {"8", 8},          {"9", 9},
    {"10", 10},         {"11", 11},       {"12", 12},       {"13", 13},        {"14", 14},
    {"15", 15},         {"16", 16},       {"10Plus", 17},   {"DIGIT", 18},     {"Up", 20},
    {"Down", 21},       {"Left", 22},     {"Right", 23},    {"Shift", 24},     {"PageUp", 25},
    {"PageDown", 26},   {"Enter", 27},    {"Esc", 28},      {"Func", 29},      {"Play", 30},
    {"Back", 31},       {"Stop", 32},     {"Fast", 33},     {"Slow", 34},      {"Next", 35},
    {"Prev", 36},       {"Pause", 37},    {"FuncA", 38},    {"FuncB", 39},     {"Record", 40},
    {"Search", 41},     {"Info", 42},     {"Alarm", 43},    {"Address", 44},   {"Backup", 45},
    {"SPLIT", 46},      {"SPLIT1", 47},   {"SPLIT4", 48},   {"SPLIT8", 49},    {"SPLIT9", 50},
    {"SPLIT16", 51},    {"SPLIT25", 54},  {"SPLIT32", 55},  {"ShutDown", 52},  {"Menu", 53},
    {"PTZ", 60},        {"ZoomTele", 61}, {"ZoomWide", 62}, {"IrisSmall", 63}, {"IrisLarge", 64},
    {"FocusNear", 65},  {"FocusFar", 66}, {"Brush", 67},    {"Light", 68},     {"Preset", 69},
    {"GotoPreset", 70}, {"DelPrest", 71}, {"Pattern", 72},  {"AutoScan", 73},  {"AutoTour", 74},
    {"AutoPan", 75},    {nullptr, 0},
};

// Pressing is 0 and releasing is 1, so a zeroed status reads as a key held down.
const NameValueEntry NetKeyStatusNames[] = {
    {"KeyDown", 0},
    {"KeyUp", 1},
    {nullptr, 0},
};

// RS232 is 0 and RS485 is 1; CommFunctionNames has them the other way round.
const NameValueEntry CommNameNames[] = {
    {"RS232", 0},
    {"RS485", 1},
    {nullptr, 0},
};

// The same two texts and numbers as AlarmCenterStatusNames, kept as a separate table so that one
// can grow without altering the fallback of the other.
const NameValueEntry TransparentActionNames[] = {
    {"Start", 0},
    {"Stop", 1},
    {nullptr, 0},
};

// "DisEnable" and "Conneted" are matched as they stand. The value for "Conneted" is 3 here and 4
// in DigitStateNames, so the states of the two tables can't be compared by number.
const NameValueEntry NatStatusNames[] = {
    {"DisEnable", 0}, {"Probing", 1}, {"Connecting", 2}, {"Conneted", 3}, {nullptr, 0},
};

// The texts are compared whole, so "FileDelet" has to stay without its final letter to match.
const NameValueEntry NetFileActionNames[] = {
    {"FileDelet", 0},
    {"RemoveDirectory", 1},
    {"RemoveAll", 2},
    {nullptr, 0},
};

// Value 0 has two names: "None" is written because it comes first, and "GENERAL" is accepted too.
// As "GENERAL" is also the last row, the fallback is value 0 and not "Offline" with 6.
const NameValueEntry DigitStateNames[] = {
    {"None", 0},        {"NoConfig", 1}, {"NoLogin", 2}, {"NoConnect", 3}, {"Conneted", 4},
    {"LoginFailed", 5}, {"Offline", 6},  {"GENERAL", 0}, {nullptr, 0},
};

// Values 0 to 6 in row order, with "4G" as the last row and so the fallback.
const NameValueEntry NetTypeNames[] = {
    {"AUTO", 0}, {"TD_SCDMA", 1}, {"WCDMA", 2}, {"CDMA_1X", 3},
    {"EDGE", 4}, {"EVDO", 5},     {"4G", 6},    {nullptr, 0},
};

const NameValueEntry AlarmCenterTypeNames[] = {
    {"Alarm", 0},
    {"Log", 1},
    {nullptr, 0},
};

const NameValueEntry AlarmCenterStatusNames[] = {
    {"Start", 0},
    {"Stop", 1},
    {nullptr, 0},
};

// Shares its first three names and numbers with TransModeNames but stops at "MCAST", which is
// therefore the fallback instead of "RTP".
const NameValueEntry MonModeNames[] = {
    {"TCP", 0},
    {"UDP", 1},
    {"MCAST", 2},
    {nullptr, 0},
};

// A zeroed value stands for "AutoAdapt", while the fallback is "Transmission" in the last row.
const NameValueEntry TransferPlanNames[] = {
    {"AutoAdapt", 0}, {"Quality", 1}, {"Fluency", 2}, {"Transmission", 3}, {nullptr, 0},
};

const NameValueEntry TcpUdpNames[] = {
    {"TCP", 0},
    {"UDP", 1},
    {nullptr, 0},
};

// The LocalSearchInfo exchange uses this table for SearchProtocol, so these are the texts a search
// request can carry. The numbers run from 0 to 6 in mixed order, plus 128 for "ONVIF-Default".
// "RTSP" with value 5 is last and is the fallback; "ALL" has the highest number of the first group
// but isn't.
const NameValueEntry DigitalProtocolNames[] = {
    {"NAT", 3}, {"VENDORX", 4},         {"ONVIF", 1}, {"TCP", 0},   {"ALL", 6},
    {"MAC", 2}, {"ONVIF-Default", 128}, {"RTSP", 5},  {nullptr, 0},
};

// The odd texts "3IRD" and "4RTH" are matched as they stand. The stream number is one less than
// the digit in its name: "2END" is 1.
const NameValueEntry DigitalStreamTypeNames[] = {
    {"MAIN", 0}, {"2END", 1}, {"3IRD", 2}, {"4RTH", 3}, {"JPEG", 4}, {nullptr, 0},
};

// Not the numbering of DeviceTypeNames: "IPC" is 0 here and 2 there, "DVR" 1 against 0, and "HVR"
// 2 against 3. Value 4 has no row.
const NameValueEntry DigitalDevTypeNames[] = {
    {"IPC", 0}, {"DVR", 1}, {"HVR", 2}, {"POEIPC", 3}, {"RTSP", 5}, {nullptr, 0},
};

const NameValueEntry ConnTypeNames[] = {
    {"SINGLE", 0},
    {"MULTI", 1},
    {nullptr, 0},
};

const NameValueEntry PosDevTypeNames[] = {
    {"ManyLines", 0},
    {"OneLine", 1},
    {nullptr, 0},
};

// Has the same rows as TextEncodingNames; an encoding added to one isn't picked up by the other.
const NameValueEntry PosWordEncodeNames[] = {
    {"GB2312", 0},
    {"Unicode", 1},
    {"UTF-8", 2},
    {nullptr, 0},
};

const NameValueEntry DigManagerShowNames[] = {
    {"ShowNone", 0},
    {"ShowAll", 1},
    {nullptr, 0},
};

const NameValueEntry RemoteDevCmdNames[] = {
    {"StartAddDev", 0}, {"StopAddDev", 1}, {"DeleteDev", 2}, {"ChangeDevName", 3}, {nullptr, 0},
};

// "StratUp" is the text that is compared and written, so its spelling must stay.
const NameValueEntry CheckFirmModeNames[] = {
    {"Manual", 0},
    {"StratUp", 1},
    {nullptr, 0},
};

const NameValueEntry NameListTypeNames[] = {
    {"SUCCESS", 0},
    {"STRANGER", 1},
    {nullptr, 0},
};

// The digit in an extra stream's name is one more than its value: "ExtraStream2" is 1 and
// "ExtraStream4" is 3. "JPEGStream" follows with 4, in line with DigitalStreamTypeNames.
const NameValueEntry EncodeStreamTypeNames[] = {
    {"MainStream", 0},   {"ExtraStream2", 1}, {"ExtraStream3", 2},
    {"ExtraStream4", 3}, {"JPEGStream", 4},   {nullptr, 0},
};

const NameValueEntry CameraStyleNames[] = {
    {"typedefault", 0},
    {"type1", 1},
    {"type2", 2},
    {nullptr, 0},
};

// Counting starts at 1, so 0 has no name and a zeroed encode type isn't a valid entry. The two
// G711 variants aren't neighbours: A-law is 11 and mu-law 14.
const NameValueEntry AudioEncodeTypeNames[] = {
    {"G729_8KBIT", 1},   {"G726_16KBIT", 2},    {"G726_24KBIT", 3},        {"G726_32KBIT", 4},
    {"G726_40KBIT", 5},  {"PCM_8TO16BIT", 6},   {"PCM_ALAW", 7},           {"PCM_ULAW", 8},
    {"ADPCM8K16BIT", 9}, {"ADPCM16K16BIT", 10}, {"G711_ALAW", 11},         {"MPEG2_LAYER1", 12},
    {"AMR8K16BIT", 13},  {"G711_ULAW", 14},     {"IMA_ADPCM_8K16BIT", 15}, {nullptr, 0},
};

// Values 1 and 6 have no row, and "MJPG" with 5 stands before "H.263" with 4. The names contain
// dots and a plus sign that take part in the comparison, so "H.265" and "H.265+" remain distinct.
const NameValueEntry CompressionNames[] = {
    {"MPEG4", 0}, {"MPEG2", 2}, {"MPEG1", 3},  {"MJPG", 5},  {"H.263", 4},
    {"H.264", 7}, {"H.265", 8}, {"H.265+", 9}, {nullptr, 0},
};

// Values 0 to 26 equal the rows. They follow no order of size: "D1" is 0, "QCIF" 4 and "4K" 24, so
// comparing two numbers doesn't tell which picture is larger.
const NameValueEntry ResolutionNames[] = {
    {"D1", 0},     {"HD1", 1},    {"BCIF", 2},  {"CIF", 3},     {"QCIF", 4},  {"VGA", 5},    {"QVGA", 6},
    {"SVCD", 7},   {"QQVGA", 8},  {"ND1", 9},   {"650TVL", 10}, {"720P", 11}, {"1_3M", 12},  {"UXGA", 13},
    {"1080P", 14}, {"WUXGA", 15}, {"2_5M", 16}, {"3M", 17},     {"5M", 18},   {"1080N", 19}, {"4M", 20},
    {"6M", 21},    {"8M", 22},    {"12M", 23},  {"4K", 24},     {"720N", 25}, {"WSVGA", 26}, {nullptr, 0},
};

const NameValueEntry BitRateControlNames[] = {
    {"CBR", 0},
    {"VBR", 1},
    {"MBR", 2},
    {nullptr, 0},
};

// Starts at 1, so a zeroed mode has no row here and findValueEntry returns null for it.
const NameValueEntry CombineTransModeNames[] = {
    {"MultiReplay", 1},
    {"NarrowBand", 2},
    {nullptr, 0},
};

const NameValueEntry ChannelSourceNames[] = {
    {"Simulate", 0},
    {"Digit", 1},
    {nullptr, 0},
};

// "Montion" is spelt this way in the text that is matched; "Alarm" is 1 here and has other numbers
// in other tables.
const NameValueEntry TourTypeNames[] = {
    {"Monitor", 0},
    {"Alarm", 1},
    {"Montion", 2},
    {nullptr, 0},
};

// "ConfigRecord" is last and so the fallback, while 0, the value of a zeroed record, means
// "ClosedRecord". SnapModeNames follows the same pattern.
const NameValueEntry RecordModeNames[] = {
    {"ClosedRecord", 0},
    {"ManualRecord", 1},
    {"ConfigRecord", 2},
    {nullptr, 0},
};

const NameValueEntry SnapModeNames[] = {
    {"ClosedSnap", 0},
    {"ManualSnap", 1},
    {"ConfigSnap", 2},
    {nullptr, 0},
};

const NameValueEntry AudioModeNames[] = {
    {"Single", 0},
    {"Double", 1},
    {nullptr, 0},
};

const NameValueEntry TextEncodingNames[] = {
    {"GB2312", 0},
    {"Unicode", 1},
    {"UTF-8", 2},
    {nullptr, 0},
};

const NameValueEntry SpotTypeNames[] = {
    {"AsMain", 0},
    {"AsAux", 1},
    {nullptr, 0},
};

const NameValueEntry ProfileNames[] = {
    {"baseline", 0},
    {"mainprofile", 1},
    {"highprofile", 2},
    {nullptr, 0},
};

// "T&Z" is one text, ampersand included, and as the last row it is the fallback.
const NameValueEntry TimeSynNames[] = {
    {"OFF", 0}, {"UTC", 1}, {"Local", 2}, {"T&Z", 3}, {nullptr, 0},
};

const NameValueEntry PtzLinkTypeNames[] = {
    {"None", 0}, {"Preset", 1}, {"Tour", 2}, {"Pattern", 3}, {nullptr, 0},
};

// "CLOSE" is 2 here and 1 in AlarmOutStatusNames, so the same text gives a different number
// depending on whether type or status is read.
const NameValueEntry AlarmOutTypeNames[] = {
    {"AUTO", 0},
    {"MANUAL", 1},
    {"CLOSE", 2},
    {nullptr, 0},
};

// "OPEN" is 0, so a zeroed status means open and the fallback means closed.
const NameValueEntry AlarmOutStatusNames[] = {
    {"OPEN", 0},
    {"CLOSE", 1},
    {nullptr, 0},
};

const NameValueEntry ParityNames[] = {
    {"None", 0}, {"Odd", 1}, {"Even", 2}, {"Mark", 3}, {"Space", 4}, {nullptr, 0},
};

const NameValueEntry SensorTypeNames[] = {
    {"NC", 0},
    {"NO", 1},
    {nullptr, 0},
};

// Values 0 to 34 equal the rows, with "Extra" kept last as the fallback. A new language placed
// after it would take over that role.
const NameValueEntry LanguageNames[] = {
    {"English", 0},     {"SimpChinese", 1}, {"TradChinese", 2}, {"Italian", 3},    {"Spanish", 4},
    {"Japanese", 5},    {"Russian", 6},     {"French", 7},      {"German", 8},     {"Portugal", 9},
    {"Turkey", 10},     {"Poland", 11},     {"Romanian", 12},   {"Hungarian", 13}, {"Finnish", 14},
    {"Estonian", 15},   {"Korean", 16},     {"Farsi", 17},      {"Dansk", 18},     {"Thai", 19},
    {"Greek", 20},      {"Vietnamese", 21}, {"Ukrainian", 22},  {"Brazilian", 23}, {"Hebrew", 24},
    {"Indonesian", 25}, {"Arabic", 26},     {"Swedish", 27},    {"Czech", 28},     {"Bulgarian", 29},
    {"Slovakia", 30},   {"Dutch", 31},      {"Serbian", 32},    {"Croatian", 33},  {"Extra", 34},
    {nullptr, 0},
};

const NameValueEntry VideoOutNames[] = {
    {"Auto", 0},
    {"VGA", 1},
    {"TV", 2},
    {nullptr, 0},
};

const NameValueEntry OverWriteNames[] = {
    {"StopRecord", 0},
    {"OverWrite", 1},
    {nullptr, 0},
};

const NameValueEntry VideoFormatNames[] = {
    {"PAL", 0},
    {"NTSC", 1},
    {"SECAM", 2},
    {nullptr, 0},
};

// The names give the order of year, month and day; the character between them comes from
// DateSeparatorNames, so the two settings are independent.
const NameValueEntry DateFormatNames[] = {
    {"YYMMDD", 0},
    {"MMDDYY", 1},
    {"DDMMYY", 2},
    {nullptr, 0},
};

const NameValueEntry DateSeparatorNames[] = {
    {".", 0},
    {"-", 1},
    {"/", 2},
    {nullptr, 0},
};

// The texts look like numbers but are names: "12" has value 1 and "24" value 0. The 24-hour row
// stands last, so it is the fallback as well as the meaning of a zeroed value.
const NameValueEntry TimeFormatNames[] = {
    {"12", 1},
    {"24", 0},
    {nullptr, 0},
};

const NameValueEntry DSTRuleNames[] = {
    {"Off", 0},
    {"On", 1},
    {nullptr, 0},
};

// Weekdays start at 2 with Sunday, after "Never" and "Everyday". A day counted from Sunday as 0,
// as in tm_wday, needs 2 added: Wednesday is 3 there and 5 here.
const NameValueEntry RebootDayNames[] = {
    {"Never", 0},     {"Everyday", 1}, {"Sunday", 2}, {"Monday", 3},   {"Tuesday", 4},
    {"Wednesday", 5}, {"Thursday", 6}, {"Friday", 7}, {"Saturday", 8}, {nullptr, 0},
};

// The levels rise with the numbers from 0 to 5, so they can be compared. "NoSingnal" keeps its
// spelling, which differs from the "NoSignal" of PositioningStatusNames.
const NameValueEntry RSSINames[] = {
    {"NoSingnal", 0}, {"VeryLow", 1},   {"Low", 2},   {"Good", 3},
    {"VeryGood", 4},  {"Excellent", 5}, {nullptr, 0},
};

// 0 means success, so a zeroed status looks like a valid position; "Invalid" is 3 here but 9 in
// ConnectStatusNames.
const NameValueEntry PositioningStatusNames[] = {
    {"Success", 0}, {"NoSignal", 1}, {"NoData", 2}, {"Invalid", 3}, {nullptr, 0},
};

// On is 0 and Off is 1, as in PTZAuxStatusNames. Values 3 to 8 have no row, and "Invalid" with 9
// is the last row and so the fallback.
const NameValueEntry ConnectStatusNames[] = {
    {"On", 0}, {"Off", 1}, {"NoDevice", 2}, {"Invalid", 9}, {nullptr, 0},
};
