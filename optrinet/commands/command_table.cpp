/*
 * Maps numeric command ids to the message id, configuration name and record size that a request
 * needs. One sorted table holds this for gets and sets, and FindRow is the way into it for the
 * functions below. IsRefused tells whether a command exists in a direction, and IsAbilityCommand
 * whether its get is an ability query. ResolveAbility then serves those gets, while ResolveCommand
 * serves the other gets and the sets. Both resolvers check the caller's size before they give out
 * a name, and add a channel suffix where the row's flags ask for it.
 */
#include "commands/device_config.h"

#include <cstdio>

#include "core/sdk/sdk_errors.h"

namespace {

// Stands in the one and all columns. In setOne a 0 means something else, the get's size, so a row
// cannot lift the check for its set alone.
constexpr uint32_t kAny = 0; // no size check

// Separate bits, combined in a row's flags: row 30 has kAtLeast | kAbilitySuffix, 16 + 8 = 24. The
// first three are read by ResolveCommand and the last two by ResolveAbility, so a flag of the
// other group has no effect.
enum RowFlags : uint8_t {
    kSuffix = 1,             // ".[ff]" / ".[%d]"
    // For row 99 a set on channel 0 names "NetWork.RemoteDeviceV3.[0]", while a get names
    // "NetWork.RemoteDeviceV3" for any channel.
    kSuffixSetOnly = 2,      // the suffix on a set only
    kSuffixByDeviceType = 4, // the suffix only for DVR, HVR and IVR
    kAbilitySuffix = 8,      // ".[%d]" unless the channel is -1
    // Row 30 takes a buffer of 4052 bytes or more; without this bit the size must match exactly.
    kAtLeast = 16,           // the size is a minimum
};

// One command id: the get and set messages (0: that direction has no row here), the
// name each carries (set: null means the get's name) and the sizes (one channel, all
// channels; set: 0 means the get's). Names are what the protocol's name tables give
// for the row's value ("NULL" for a value the tables lack).
struct CommandRow {
    // The search key: rows must stay in ascending order of id, each id once, or FindRow misses
    // rows.
    int16_t id;
    // Equal to kAbilityMessage for an ability get, which is how the functions below tell such a
    // row from the rest.
    int16_t getMessage;
    int16_t setMessage;
    // Must not be null, even in a row without a get, because it is assigned to a std::string. A
    // set-only row keeps its set's name here, as row 22 does with "User".
    const char *getName;
    const char *setName;
    uint32_t one;
    // Where it differs from one, it is the size of an array of such records: 720 * 32 = 23040 for
    // row 39, but 52 * 2 = 104 for row 42. It is the size wanted when the channel is -1.
    uint32_t all;
    // Needed where the two directions use different records: row 202 reads 131 bytes and writes
    // 136.
    uint32_t setOne;
    uint8_t flags;
};

// A short name to keep the table's columns narrow. A row with it may still have an ordinary set:
// rows 76 and 83 are read as abilities but written with message 1040 under another name.
constexpr int16_t A = Cdeviceconfig::kAbilityMessage;

// Sorted by id; ids 9 to 20, 66, 69, 97, 103, 108 to 112 and 141 have no row (refused
// by both entry points), 21 and 38 are composite (no row: their entry points run
// several requests), 55 and 138 reach the resolver without a name or size.
constexpr CommandRow kRows[] = {
    {1, 1058, 1056, "", nullptr, 224, 224, 0, 0},
    {2, 1058, 1056, "", nullptr, 2412, 2412, 0, 0},
    {3, 1058, 1056, "", nullptr, kAny, kAny, 0, 0},
    {4, 1058, 1056, "", nullptr, 220, 220, 0, 0},
    {5, 1058, 1056, "", nullptr, kAny, kAny, 0, 0},
    {6, 1058, 1056, "", nullptr, kAny, kAny, 0, 0},
    {7, 1058, 1056, "", nullptr, 16, 16, 0, 0},
    {8, 1058, 1056, "", nullptr, kAny, kAny, 0, 0},
    {22, 0, 1482, "User", nullptr, 4232, 4232, 0, 0},
    {23, 1042, 1484, "NetWork.getUser", "", 4264, 4264, 0, 0},
    {24, 0, 1486, "", nullptr, 4232, 4232, 0, 0},
    {25, 0, 1476, "Group", nullptr, 4164, 4164, 0, 0},
    {26, 0, 1478, "", nullptr, 4196, 4196, 0, 0},
    {27, 0, 1480, "", nullptr, 4164, 4164, 0, 0},
    {28, 0, 1488, "", nullptr, 96, 96, 0, 0},
    {29, A, 0, "SystemFunction", nullptr, kAny, kAny, 0, 0},
    {30, A, 0, "EncodeCapability", nullptr, 4052, 4052, 0, kAtLeast | kAbilitySuffix},
    {31, A, 0, "PTZProtocol", nullptr, 3204, 3204, 0, 0},
    {32, A, 0, "ComProtocol", nullptr, 3204, 3204, 0, 0},
    {33, A, 0, "MotionArea", nullptr, kAny, kAny, 0, kAbilitySuffix},
    {34, A, 0, "BlindCapability", nullptr, kAny, kAny, 0, 0},
    {35, A, 0, "DDNSService", nullptr, kAny, kAny, 0, 0},
    {36, A, 0, "TalkAudioFormat", nullptr, kAny, kAny, 0, 0},
    {37, 1020, 0, "SystemInfo", nullptr, 496, 496, 0, 0},
    {39, 1042, 1040, "AVEnc.Encode", nullptr, 720, 23040, 0, kSuffix},
    {40, 1042, 1040, "NetWork.NetCommon", nullptr, 276, 276, 0, 0},
    {41, 1042, 1040, "Uart.PTZ", nullptr, 60, 1920, 0, kSuffix},
    {42, 1042, 1040, "Uart.Comm", nullptr, 52, 104, 0, kSuffix},
    {43, 1042, 1040, "Record", nullptr, 1360, 43520, 0, kSuffix},
    {44, 1042, 1040, "Detect.MotionDetect", nullptr, 1688, 54016, 0, kSuffix},
    {45, 1042, 1040, "Detect.BlindDetect", nullptr, 1560, 49920, 0, kSuffix},
    {46, 1042, 1040, "Detect.LossDetect", nullptr, 1556, 49792, 0, kSuffix},
    {47, 1042, 1040, "Alarm.LocalAlarm", nullptr, 1560, 49920, 0, kSuffix},
    {48, 1042, 1040, "Alarm.AlarmOut", nullptr, 256, 256, 0, kSuffix},
    {49, 1460, 1460, "OPStorageManager", nullptr, 24, 24, 0, 0},
    {50, 1042, 1040, "AVEnc.VideoWidget", nullptr, 11520, 11520, 0, 0},
    {51, 1048, 1046, "ChannelTitle", nullptr, 2048, 2048, 0, 0},
    {52, 1042, 1040, "General.AutoMaintain", nullptr, 12, 12, 0, 0},
    {53, 1450, 1450, "OPDefaultConfig", nullptr, 10, 10, 0, 0},
    {54, 1020, 1020, "StorageInfo", nullptr, 2500, 2500, 0, 0},
    {55, 0, 1040, "", nullptr, kAny, kAny, 0, 0},
    {56, 1042, 1040, "NetWork.NetIPFilter", nullptr, 516, 516, 0, 0},
    {57, 1042, 1040, "NetWork.NetDHCP", nullptr, 132, 132, 0, 0},
    {58, 1042, 1040, "NetWork.NetDDNS", nullptr, 1680, 1680, 0, 0},
    {59, 1042, 1040, "NetWork.NetEmail", nullptr, 524, 524, 0, 0},
    {60, 1042, 1040, "NULL", nullptr, 208, 208, 0, 0}, // configuration value 20 has no name
    {61, 1042, 1040, "NetWork.NetNTP", nullptr, 224, 224, 0, 0},
    {62, 1042, 1040, "NetWork.NetPPPoE", nullptr, 212, 212, 0, 0},
    {63, 1042, 1040, "NetWork.NetDNS", nullptr, 8, 8, 0, 0},
    {64, 1042, 1040, "NetWork.NetFTP", nullptr, 472, 472, 0, 0},
    {65, 0, 1450, "OPTimeSetting", nullptr, 32, 32, 0, 0},
    {67, 1652, 1652, "", nullptr, kAny, kAny, 0, 0},
    {68, A, 0, "MultiLanguage", nullptr, 8196, 8196, 0, 0},
    {70, 1042, 1040, "AVEnc.CombineEncode", nullptr, 720, 1440, 0, kSuffix},
    {71, 1542, 0, "", nullptr, kAny, kAny, 0, 0},
    {72, 0, 1540, "", nullptr, kAny, kAny, 0, 0},
    {73, 1544, 0, "", nullptr, kAny, kAny, 0, 0},
    {74, 1042, 1040, "AVEnc.CombineEncodeParam", nullptr, 4, 8, 0, kSuffix},
    {75, 1020, 0, "WorkState", nullptr, 276, 276, 0, 0},
    {76, A, 1040, "LanguageList", "General.SupportLang", 8196, 8196, 0, 0},
    {77, 1042, 1040, "NetWork.NetARSP", nullptr, 1720, 1720, 0, 0},
    {78, 1042, 1040, "Storage.Snapshot", nullptr, 1356, 43392, 0, kSuffix},
    {79, 1042, 1040, "NetWork.Net3G", nullptr, 268, 268, 0, 0},
    {80, 1042, 1040, "NetWork.NetMobile", nullptr, 208, 208, 0, 0},
    {81, 1525, 0, "OPSystemUpgrade", nullptr, 200, 200, 0, 0},
    {82, 1042, 1040, "NetWork.RemoteDevice", nullptr, 6784, 6784, 0, 0},
    {83, A, 1040, "VstdList", "Ability.SupportVstd", 196, 196, 0, 0},
    {84, A, 0, "MultiVstd", nullptr, 196, 196, 0, 0},
    {85, 1042, 1040, "NetWork.Upnp", nullptr, 16, 16, 0, 0},
    {86, 1042, 1040, "NetWork.Wifi", nullptr, 284, 284, 0, 0},
    {87, 1020, 0, "WifiAP", nullptr, 4484, 4484, 0, 0},
    {88, 1042, 1040, "Simplify.Encode", nullptr, 160, 5120, 0, kSuffix},
    {89, 1042, 1040, "NetWork.AlarmServer", nullptr, 1380, 1380, 0, 0},
    {90, 1042, 1040, "Alarm.NetAlarm", nullptr, 1556, 49792, 0, kSuffix},
    {91, 1042, 1040, "NetPlat.MegaNet", nullptr, 120, 120, 0, 0},
    {92, 1042, 1040, "NetPlat.XinWang", nullptr, 80, 80, 0, 0},
    {93, 1042, 1040, "NetPlat.ShiSou", nullptr, 336, 336, 0, 0},
    {94, 1042, 1040, "NetPlat.VVEye", nullptr, 336, 336, 0, 0},
    {95, 1042, 1040, "NetWork.ShortMsg", nullptr, 56, 56, 0, 0},
    {96, 1042, 1040, "NetWork.MultimediaMsg", nullptr, 140, 140, 0, 0},
    {98, 1042, 1040, "NetWork.RemoteDeviceV2", nullptr, 217216, 217216, 0, 0},
    {99, 1042, 1040, "NetWork.RemoteDeviceV3", nullptr, 19352, 619264, 0, kSuffixSetOnly},
    {100, 1042, 1040, "Ability.SerialNo", nullptr, 256, 256, 0, 0},
    {101, 1042, 1040, "NetWork.RTSP", nullptr, 412, 412, 0, 0},
    {102, 1042, 1040, "fVideo.GUISet", nullptr, 416, 416, 0, 0},
    {104, 1042, 1040, "AVEnc.VideoColor", nullptr, 152, 4864, 0, kSuffix},
    {105, 1042, 1040, "Uart.RS485", nullptr, 60, 1920, 0, kSuffix},
    {106, A, 0, "UartProtocol", nullptr, 3204, 3204, 0, 0},
    {107, 0, 1590, "OPTimeSettingNoRTC", nullptr, 32, 32, 0, 0},
    {113, 0, 1050, "", nullptr, kAny, kAny, 0, 0},
    {114, 1042, 1040, "Camera.Param", nullptr, 152, 4864, 0, kSuffix},
    {115, A, 0, "Camera", nullptr, 176, 176, 0, 0},
    {116, 0, 1052, "DebugCamera", nullptr, kAny, kAny, 0, 0},
    {117, 1042, 1040, "Storage.StorageNotExist", nullptr, 1556, 1556, 0, 0},
    {118, 1042, 1040, "Storage.StorageLowSpace", nullptr, 1576, 1576, 0, 0},
    {119, 1042, 1040, "Storage.StorageFailure", nullptr, 1556, 1556, 0, 0},
    {120, 1042, 1040, "Alarm.NetIPConflict", nullptr, 1556, 1556, 0, 0},
    {121, 1042, 1040, "Alarm.NetAbort", nullptr, 1556, 1556, 0, 0},
    {122, 1042, 1040, "NetWork.ChnStatus", nullptr, 6848, 6848, 0, 0},
    {123, 1042, 1040, "NetWork.ChnMode", nullptr, 2056, 2056, 0, 0},
    {124, 1042, 1040, "NetWork.DAS", nullptr, 264, 264, 0, 0},
    {125, 1042, 1040, "Car.InputExchange", nullptr, 320, 320, 0, 0},
    {126, 1042, 1040, "Car.DelayTime", nullptr, 12, 12, 0, 0},
    {127, 1042, 1040, "NetWork.NetOrder", nullptr, 64, 64, 0, 0},
    {128, A, 0, "NetOrder", nullptr, 1, 1, 0, 0},
    {129, 1042, 1040, "Car.CarPlate", nullptr, 24, 24, 0, 0},
    {130, 1042, 1040, "NetWork.LocalSdkPlatform", nullptr, 144, 144, 0, 0},
    {131, 1042, 1040, "Car.GPSTiming", nullptr, 12, 12, 0, 0},
    {132, 1042, 1040, "Detect.Analyze", nullptr, 4152, 132864, 0, kSuffix},
    {133, 1042, 1040, "NetWork.GodEye", nullptr, 140, 140, 0, 0},
    {134, 1042, 0, "Status.NatInfo", nullptr, 68, 68, 0, 0},
    {135, 0, 1052, "DebugCameraSaveCmd", nullptr, kAny, kAny, 0, 0},
    {136, 1042, 1040, "AVEnc.WaterMark", nullptr, 800, 800, 0, 0},
    {137, 1042, 1040, "AVEnc.EncodeStaticParam", nullptr, 24, 768, 0, kSuffix},
    {138, 1042, 1040, "", nullptr, kAny, kAny, 0, 0},
    {139, 1042, 1040, "NetWork.DigManagerShow", nullptr, 4, 4, 0, 0},
    {140, A, 0, "Intelligent", nullptr, 32, 32, 0, 0},
    {142, 1042, 1040, "NetWork.Nat", nullptr, 84, 84, 0, 0},
    {143, 1630, 0, "", nullptr, 155668, 155668, 0, 0},
    {144, 1042, 1040, "Storage.StoragePosition", nullptr, 4, 4, 0, 0},
    {145, A, 0, "CarStatusNum", nullptr, 4, 4, 0, 0},
    {146, 1042, 1040, "NetWork.VPN", nullptr, 208, 208, 0, 0},
    {147, 1042, 1040, "fVideo.VideoOut", nullptr, 8, 8, 0, 0},
    {148, A, 0, "VGAresolution", nullptr, 324, 324, 0, 0},
    {149, 1042, 0, "NetLocalSearch", nullptr, 82804, 82804, 0, 0},
    {150, 1042, 1040, "NetPlat.KaiNeng", nullptr, 872, 872, 0, 0},
    {151, 1042, 1040, "AVEnc.EncodeStaticParamV2", nullptr, 20, 20, 0, 0},
    {152, A, 0, "EncStaticParam", nullptr, 4, 4, 0, 0},
    {153, 1042, 1040, "NetWork.C7Platform", nullptr, 256, 256, 0, 0},
    {154, 0, 1636, "OPMailTest", nullptr, 524, 524, 0, 0},
    {155, 1042, 1040, "NetWork.NetKeyboard", nullptr, 48, 48, 0, 0},
    {156, A, 0, "NetKeyboardability", nullptr, 2056, 2056, 0, 0},
    {157, 1042, 1040, "NetWork.SPVMN", nullptr, 4712, 4712, 0, 0},
    {158, 1042, 1040, "NetWork.PMS", nullptr, 224, 224, 0, 0},
    {159, 1042, 1040, "fVideo.OSDInfo", nullptr, 13188, 13188, 0, 0},
    {160, 1042, 1040, "NetWork.KaCong", nullptr, 200, 200, 0, 0},
    {161, 1042, 1040, "Ability.DigitalReal", nullptr, 2088, 2088, 0, 0},
    {162, A, 0, "PTZcontrol", nullptr, 4, 4, 0, 0},
    {163, 1042, 1040, "NetWork.QDHeartBeat", nullptr, 228, 228, 0, 0},
    {164, 1042, 1040, "NetWork.MonitorPlatfrom", nullptr, 352, 352, 0, 0},
    {165, 1042, 1040, "Camera.ParamEx", nullptr, 264, 8448, 0, kSuffix},
    {166, 1042, 1040, "NetWork.AnjuP2P", nullptr, 392, 392, 0, 0},
    {167, 1020, 0, "GPSStatus", nullptr, 32, 32, 0, 0},
    {168, 1020, 0, "WifiStatus", nullptr, 32, 32, 0, 0},
    {169, 1020, 0, "3GStatus", nullptr, 32, 32, 0, 0},
    {170, 1020, 0, "DASStatus", nullptr, 32, 32, 0, 0},
    {171, A, 0, "DecodeDeleyTimePrame", nullptr, 28, 28, 0, 0},
    {172, 1042, 1040, "Media.DecodeParam", nullptr, 128, 128, 0, 0},
    {173, 1042, 1040, "AVEnc.VideoColorCustom", nullptr, 160, 160, 0, 0},
    {174, A, 0, "OnvifSubProtocol", nullptr, 4, 4, 0, 0},
    {175, 1644, 1644, "", nullptr, kAny, kAny, 0, 0},
    {176, 1042, 1040, "Car.BootType", nullptr, 172, 172, 0, 0},
    {177, 1042, 1040, "Alarm.IPCAlarm", nullptr, 1560, 49920, 0, kSuffix},
    {178, 1042, 1040, "NetWork.TUTKIOTC", nullptr, 392, 392, 0, 0},
    {179, 1042, 1040, "NetWork.BaiduCloud", nullptr, 1716, 1716, 0, 0},
    {180, 1042, 1040, "SmartDetection.Codec", nullptr, 840, 840, 0, 0},
    {181, 1042, 1040, "SmartDetection.Detect", nullptr, 1204, 1204, 0, 0},
    {182, 1042, 1040, "SmartDetection.Control", nullptr, 520, 520, 0, 0},
    {183, 1042, 1040, "SmartDetection.LumaDetect", nullptr, 768, 768, 0, 0},
    {184, 1042, 1040, "SmartDetection.MotionDetect", nullptr, 512, 512, 0, 0},
    {185, 1042, 1040, "SmartDetection.OdDetect", nullptr, 768, 768, 0, 0},
    {186, 1042, 1040, "SmartDetection.CrossLine", nullptr, 700, 700, 0, 0},
    {187, 1042, 1040, "SmartDetection.CrossArea", nullptr, 528, 528, 0, 0},
    {188, 1042, 1040, "SmartDetection.DetectColor", nullptr, 768, 768, 0, 0},
    {189, 1042, 1040, "SmartDetection.DetectSound", nullptr, 768, 768, 0, 0},
    {190, 1042, 1040, "SmartDetection.LoseObj", nullptr, 768, 768, 0, 0},
    {191, 1042, 0, "Calibration.CameraParameter", nullptr, 4, 4, 0, 0},
    {192, 0, 1040, "Calibration.SubCamConnect", nullptr, 76, 76, 0, 0},
    {193, 0, 1040, "Calibration.AreaRect", nullptr, 36, 36, 0, 0},
    {194, 1042, 1040, "Calibration.Action", nullptr, 4, 4, 0, 0},
    {195, 1042, 1040, "Calibration.Mode", nullptr, 4, 4, 0, 0},
    {196, 1042, 1040, "Calibration.ZoomTimes", nullptr, 4, 4, 0, 0},
    {197, 1042, 1040, "Calibration.PTZINFO", nullptr, 16, 16, 0, 0},
    {198, 1042, 1040, "Calibration.PanoType", nullptr, 4, 4, 0, 0},
    {199, 1042, 1040, "PointFollow.SetInfo", nullptr, 56, 56, 0, 0},
    {200, 1042, 1040, "PointFollow.GetResult", nullptr, 12300, 12300, 0, 0},
    {201, 1042, 1040, "QuanTu.Encrypt", nullptr, 512, 512, 0, 0},
    {202, 1042, 1040, "Naming.GetInfo", "Naming.SetInfo", 131, 131, 136, 0},
    {203, 0, 1040, "PictureCompareData", nullptr, 2456, 2456, 0, 0},
    {204, 1042, 1040, "SmartFace.Common", nullptr, 576, 18432, 0, kSuffixByDeviceType},
    {205, 1042, 1040, "SmartFace.AreaDetection", nullptr, 48, 48, 0, 0},
    {206, 1042, 1040, "SmartFace.AreaShielded", nullptr, 72, 72, 0, 0},
    {207, 1042, 0, "SmartFace.Version", nullptr, 40, 40, 0, 0},
    {208, 1042, 1040, "SmartFace.Alarm", nullptr, 384, 384, 0, 0},
    {209, 1042, 1040, "SmartFace.AlarmNVR", nullptr, 1568, 50176, 0, kSuffix},
    {210, 1042, 1040, "SmartFace.Temperature", nullptr, 56, 56, 0, 0},
    {211, 1042, 1040, "NetWork.SmartFaceDoor", nullptr, 588, 588, 0, 0},
    {212, 1042, 1040, "SmartDetection.HumanMotionDetect", nullptr, 404, 404, 0, 0},
    {213, 1042, 1040, "SmartDetection.HumanCrossLine", nullptr, 380, 380, 0, 0},
    {214, 1042, 1040, "SmartDetection.FaceCrossLine", nullptr, 380, 380, 0, 0},
    {215, 1042, 1040, "System.DeviceInfo", nullptr, 836, 836, 0, 0},
    {216, 1042, 1040, "AreaLinkage.SetInfo", nullptr, 196, 196, 0, 0},
    {217, 1042, 1040, "QuanTu.Memory", nullptr, 32776, 32776, 0, kSuffix},
    {218, 1042, 1040, "OSD.SWITCH", nullptr, 36, 36, 0, 0},
    {219, 1042, 1040, "Smart.lowFrame", nullptr, 4, 4, 0, 0},
    {220, 1042, 1040, "Exposure.Ms", nullptr, 4, 4, 0, 0},
    {221, 1042, 1040, "Storage.format", nullptr, 260, 260, 0, 0},
    {222, 1042, 1040, "Storage.format", nullptr, 52, 52, 0, 0},
    {223, 1042, 1040, "Exposure.Muit", nullptr, 128, 128, 0, 0},
    {224, 1042, 1040, "AwbAuto.Mode", nullptr, 20, 20, 0, 0},
    {225, 1042, 1040, "HttpParam.Common", nullptr, 1248, 1248, 0, 0},
    {226, 1042, 1040, "NetWork.SeniorSet", nullptr, 56, 56, 0, 0},
    {227, 1042, 1040, "SmartFace.FaceMode", nullptr, 16, 16, 0, 0},
    {228, 1458, 1458, "OPNvrSearchFile", nullptr, 32, 32, 0, 0},
    {229, 1458, 1458, "OPNvrRealPlay", nullptr, 32, 32, 0, 0},
    {230, 1458, 1458, "OPNvrRePlay", nullptr, 32, 32, 0, 0},
    {231, 1462, 1462, "OPNvrUI", nullptr, 12, 12, 0, 0},
    {232, 1042, 1040, "NetWork.CheckInfo", nullptr, 344, 344, 0, 0},
    {233, 1042, 1040, "NetWork.WIFI", nullptr, 4560, 4560, 0, 0},
    {234, 1042, 1040, "NetWork.WIFIConnectStat", nullptr, 1, 1, 0, 0},
    {235, 1042, 1040, "NetWork.PlatformConfig", nullptr, 168, 168, 0, 0},
    {236, 1042, 1040, "NetWork.PersonAttrConfig", nullptr, 456, 456, 0, 0},
    {237, 1042, 1040, "FaceFrame.Track", nullptr, 204, 204, 0, 0},
    {238, 1042, 1040, "NetWork.MagicBaseInfo", nullptr, 284, 284, 0, 0},
    {239, 1042, 1040, "NetWork.BasicInfo", nullptr, 88, 88, 0, 0},
};

// The row of a command id, or null if the table has none. The id stays 32 bits wide in the
// comparisons, so a large value cannot wrap round to a valid 16-bit id.
const CommandRow *FindRow(int32_t id) {
    // The rows are sorted: a binary search.
    size_t lo = 0, hi = sizeof kRows / sizeof kRows[0];
    // Rows before lo have smaller ids and rows from hi on have ids not below the one sought. The
    // range shrinks on each pass until lo is the first row that could match.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kRows[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search ends on a neighbour when the id is missing: for 9 it stops at row 22, which the
    // comparison turns down. For an id above the last row lo is one past the end, so the bound has
    // to be tested before the row is read.
    return lo < sizeof kRows / sizeof kRows[0] && kRows[lo].id == id ? &kRows[lo] : nullptr;
}

// Decides the suffix of row 204: type 0 on channel 2 gives "SmartFace.Common.[2]", while type 1
// gives "SmartFace.Common".
bool IsDvrLike(int32_t deviceType) {
    return deviceType == 0 || deviceType == 3 || deviceType == 4;
}

// Adds the channel number as given, with no shift between counting from 0 and from 1. With
// allForm, -1 and 255 both become ".[ff]"; without it they are printed as numbers, so the ability
// path leaves -1 out before it calls.
void AppendChannel(std::string *name, int32_t channel, bool allForm) {
    // The longest number, -2147483648, makes 14 characters and a zero byte, so nothing is cut.
    char suffix[24];
    if (allForm && (channel == -1 || channel == 255))
        std::snprintf(suffix, sizeof suffix, ".[ff]");
    else
        std::snprintf(suffix, sizeof suffix, ".[%d]", channel);
    name->append(suffix);
}

} // namespace

// Tells whether a command is to be turned down in the given direction. It is the test for
// existence, since ResolveCommand also returns 0 for an id without a row.
bool Cdeviceconfig::IsRefused(int32_t commandId, bool isSet) {
    if (commandId < kFirstCommand || commandId > kLastCommand)
        return true;
    // The account read and the general command have no row, so they must be answered before the
    // lookup, which would refuse them. Accounts can only be read through their command; the
    // general command passes in both directions.
    if (commandId == kAccountsCommand)
        return isSet;
    if (commandId == kGeneralCommand)
        return false;
    const CommandRow *row = FindRow(commandId);
    // A row may serve one direction only: 37 has no set message and is refused as a set, 65 has no
    // get message and is refused as a get.
    return !row || (isSet ? row->setMessage : row->getMessage) == 0;
}

// Speaks of the get alone. It is true for 76 as well, whose set still belongs to ResolveCommand.
bool Cdeviceconfig::IsAbilityCommand(int32_t commandId) {
    const CommandRow *row = FindRow(commandId);
    return row && row->getMessage == kAbilityMessage;
}

// Gives the message id and name of an ordinary get or a set; either output pointer may be null.
// For a get of 39 on channel 0 with 720 bytes the result is 1042 and "AVEnc.Encode.[0]"; on
// channel -1 the size must be 23040 and the name is "AVEnc.Encode.[ff]".
int32_t Cdeviceconfig::ResolveCommand(int32_t commandId, uint32_t size, int32_t channel, int32_t *messageId,
                                      std::string *name, int32_t isSet, int32_t deviceType) {
    // Set before any check, so the caller has the general configuration message even when no row
    // applies or the size is wrong. In those cases name is left as it was.
    if (messageId)
        *messageId = isSet ? 1040 : 1042;
    const CommandRow *row = FindRow(commandId);
    // An ability get is not this resolver's, nor a direction the row lacks.
    if (!row || (isSet ? row->setMessage : row->getMessage) == 0 ||
        (!isSet && row->getMessage == kAbilityMessage))
        return 0;
    // -1 asks for all channels at once; with any other number the size of a single record is
    // expected.
    uint32_t want = channel == -1 ? row->all : row->one;
    // Replaces the size chosen above for -1 as well, so a set of 202 wants 136 bytes on every
    // channel.
    if (isSet && row->setOne)
        want = row->setOne;
    if (want != kAny && size != want)
        return OPTRINET_BAD_ARGUMENT;
    // The row's own message replaces the default only after the size has passed: a set of 65 goes
    // from 1040 to 1450.
    if (messageId)
        *messageId = isSet ? row->setMessage : row->getMessage;
    if (name) {
        *name = isSet && row->setName ? row->setName : row->getName;
        // The three flags are alternatives, and one whose condition holds is enough. isSet and
        // deviceType matter only to the rows that carry the matching flag.
        const bool suffix = (row->flags & kSuffix) || ((row->flags & kSuffixSetOnly) && isSet) ||
                            ((row->flags & kSuffixByDeviceType) && IsDvrLike(deviceType));
        if (suffix)
            AppendChannel(name, channel, true);
    }
    return 0;
}

// The counterpart of ResolveCommand for ability gets. Here an id that is no ability command
// returns -1 and not 0, though messageId has already been set by then.
int32_t Cdeviceconfig::ResolveAbility(int32_t commandId, uint32_t size, int32_t channel, int32_t *messageId,
                                      std::string *name) {
    if (messageId)
        *messageId = kAbilityMessage;
    const CommandRow *row = FindRow(commandId);
    if (!row || row->getMessage != kAbilityMessage)
        return -1;
    // Only the one column counts, whatever the channel. Row 30 accepts 5000 bytes but not 4051,
    // row 31 needs exactly 3204, and row 29 takes any size.
    const bool fits = row->one == kAny || ((row->flags & kAtLeast) ? size >= row->one : size == row->one);
    if (!fits)
        return OPTRINET_BAD_ARGUMENT;
    if (name) {
        *name = row->getName;
        // For row 30, channel 2 gives "EncodeCapability.[2]" and -1 the plain "EncodeCapability".
        // There is no ".[ff]" form for abilities, so 255 goes out as ".[255]".
        if ((row->flags & kAbilitySuffix) && channel != -1)
            AppendChannel(name, channel, false);
    }
    return 0;
}
