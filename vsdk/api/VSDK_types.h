#pragma once
// Records, callbacks and codes of the VSDK C API. The API uses the client's
// library types (std::string, std::vector) in its records, so a caller must share
// the client's compiler and standard library.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vsdk/api/vsdk_export.h"

// ---------------------------------------------------------------------------
// Result record and result codes

// Filled once at the end of every call from a local record; a null pointer is
// accepted everywhere and means "report nothing".
struct VSDK_Result {
    int32_t code = 0;    // VSDK_Error
    int32_t subcode = 0; // native library's last error, or the search library's answer
    uint8_t flag = 0;    // 1 only after a successful VSDK_search_reboot
};

// Codes 27, 30, 39, 54 and 57 are not used.
enum VSDK_Error : int32_t {
    VSDK_SUCCESS = 0,
    VSDK_ERR_SEARCH_LIB_CODE = 1,    // search library answered outside 0-5
    VSDK_ERR_NO_BACKEND = 2,         // no backend for the SDK type
    VSDK_ERR_NOT_SUPPORTED = 3,      // the family lacks the operation
    VSDK_ERR_ALREADY_REGISTERED = 4, // callback pair (not) registered; cloud probe unanswered
    VSDK_ERR_BAD_ARGUMENT = 5,
    VSDK_ERR_INVALID_LOGIN_ID = 6,
    VSDK_ERR_INVALID_HANDLE = 7, // play, export or upgrade handle
    VSDK_ERR_SDK_INIT = 8,
    VSDK_ERR_ALREADY_INITIALISED = 9,
    VSDK_ERR_SDK_CLEANUP = 10,
    VSDK_ERR_NOT_INITIALISED = 11,
    VSDK_ERR_CLOUD_NOT_REGISTERED = 12,
    VSDK_ERR_CLOUD_OFFLINE = 13,
    VSDK_ERR_CLOUD_ACCESS = 14,
    VSDK_ERR_LOGIN = 15,
    VSDK_ERR_LOGIN_REFUSED = 16,
    VSDK_ERR_LOGIN_CREDENTIALS = 17, // ends auto-detection at once
    VSDK_ERR_LOGIN_CONNECT = 18,
    VSDK_ERR_LOGOUT = 19,
    VSDK_ERR_DEVICE_INFO_QUERY = 20,
    VSDK_ERR_DEVICE_INFO_READ = 21,
    VSDK_ERR_CHANNELS_INFO = 22,
    VSDK_ERR_DHCP_WRITE = 23,
    VSDK_ERR_NETCFG_READ = 24,
    VSDK_ERR_NETCFG_NO_INTERFACE = 25,
    VSDK_ERR_LIVE_OPEN = 26,
    VSDK_ERR_LIVE_CALLBACK = 28,
    VSDK_ERR_LIVE_CLOSE = 29,
    VSDK_ERR_LIVE_CALLBACK_REMOVE = 31,
    VSDK_ERR_ARCHIVE_AVAILABLE = 32,
    VSDK_ERR_ARCHIVE_SEARCH = 33,
    VSDK_ERR_ARCHIVE_SEARCH_CHANNELS = 34,
    VSDK_ERR_ARCHIVE_PLAY = 35,
    VSDK_ERR_ARCHIVE_CONTROL = 36,
    VSDK_ERR_ARCHIVE_STOP = 37,
    VSDK_ERR_EXPORT = 38,
    VSDK_ERR_PTZ = 40,
    VSDK_ERR_MAC_SCAN_CLOUD = 41, // cloud switch off, or no device answered
    VSDK_ERR_MAC_SCAN_FORMAT = 42,
    VSDK_ERR_MAC_SCAN_EMPTY = 43,
    VSDK_ERR_SEARCH_DEVICE_1 = 44,
    VSDK_ERR_SEARCH_DEVICE_2 = 45,
    VSDK_ERR_SEARCH_DEVICE_3 = 46,
    VSDK_ERR_SEARCH_DEVICE_4 = 47,
    VSDK_ERR_SEARCH_NO_ANSWER = 48,
    VSDK_ERR_FIRMWARE_UNPACK = 49, // inner code; callers report 51
    VSDK_ERR_CLOUD_DISABLED = 50,
    VSDK_ERR_FIRMWARE_UPGRADE = 51,
    VSDK_ERR_NETWORK_SETTINGS_1 = 52,
    VSDK_ERR_NETWORK_SETTINGS_2 = 53,
    VSDK_ERR_REBOOT = 55, // also: new operating mode needs a reboot
    VSDK_ERR_PASSWORD = 56,
    VSDK_ERR_WIFI_SETTINGS = 58,
    VSDK_ERR_WIFI_SCAN = 59,
    VSDK_ERR_LOGS = 60,
    VSDK_ERR_STORAGE = 61,
    VSDK_ERR_TIME_SETTINGS = 62,
    VSDK_ERR_DIGITAL_CHANNELS = 63,
    VSDK_ERR_RECORD_SETTINGS = 64,
    VSDK_ERR_OPERATING_MODE = 65,
    VSDK_ERR_MOTION_SETTINGS = 66,
};

// ---------------------------------------------------------------------------
// Sessions

// Opaque session id issued by a successful login; 0 is "no session".
using VSDK_LoginId = uint64_t;

// SDK-type codes: the device family of a login (the device tree's UDID values).
enum VSDK_SdkType : uint32_t {
    VSDK_SDK_UNDEFINED = 0, // detect the family
    VSDK_SDK_MORVIK = 1,
    VSDK_SDK_ONVIF = 2,
    VSDK_SDK_WIFIKITSDK = 3,
    VSDK_SDK_QNSDK = 4, // Optrinet family
    VSDK_SDK_IPCSDK = 5,
    VSDK_SDK_ZLVUZEVI = 6,
    VSDK_SDK_ZVSDK = 7,
    VSDK_SDK_RTSP = 8,
    VSDK_SDK_HSSDK = 9,
    VSDK_SDK_ZVSDK_2 = 14, // the ZV family's second mode
    VSDK_SDK_THERMO = 16,  // served by the RTSP backend
};

struct VSDK_LoginInfo {
    uint64_t loginId = 0;   // out on success; otherwise left as passed
    uint32_t sdkType = 0;   // 0 asks for detection; out: the type that decided
    std::string connectStr; // "host:port", "host" or a hardware id
    std::string userName;
    std::string password;        // never logged
    uint8_t extraConnection = 0; // connection count handed to the backend
};

struct VSDK_LoginExtInfo {
    uint64_t loginId = 0;      // out: the new login id, or 0
    uint32_t sdkType = 0;      // in and out
    std::string hardwareId;    // the recorder's hardware id
    std::string deviceAddress; // the device behind the recorder
    uint16_t port = 0;
    std::string userName;
    std::string password;  // never logged
    std::string clientKey; // application key sent with the relay request
    uint8_t extraConnection = 0;
};

// ---------------------------------------------------------------------------
// Date and time

// 10 bytes, local time; producers write the reserved bytes as 0.
struct VSDK_DateTime {
    uint16_t year = 0;
    uint8_t month = 0;     // 1-12
    uint8_t day = 0;       // 1-31
    uint8_t reserved4 = 0; // 0, but the day of the week (Sunday 0) in RTSP frames
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t reserved8 = 0; // read only by the empty test
    uint8_t reserved9 = 0;
};
static_assert(sizeof(VSDK_DateTime) == 10, "VSDK_DateTime is a 10-byte record");

struct VSDK_SystemTimeInfo {
    VSDK_DateTime dateTime;
    int32_t timeZone = 14; // time-zone code 0-33 (14 is UTC)
};

struct VSDK_TimeSettings {
    uint8_t daylightSaving = 0;
    int32_t timeZone = 0; // code 0-33
    uint8_t ntpEnabled = 0;
    int32_t ntpServer = 0;
    VSDK_DateTime deviceTime;
};

// ---------------------------------------------------------------------------
// Device information and settings records (filled and read by the backends)

// Cached at login by the backend.
struct DeviceInfo {
    uint32_t kind = 0; // 1 recorder ("DVR"), 2 camera ("IP Camera"), 0 unknown
    std::string kindName;
    std::string versionText;  // "U." + SDK type + ".B." + build text
    int32_t channelCount = 0; // analog + IP
    uint32_t analogChannelCount = 0;
    int32_t ipChannelCount = 0;
};

// Four bytes each, first octet first.
struct VSDK_DeviceIpInfo {
    uint8_t address[4] = {0, 0, 0, 0};
    uint8_t mask[4] = {0, 0, 0, 0};
    uint8_t gateway[4] = {0, 0, 0, 0};
    uint8_t dns1[4] = {0, 0, 0, 0};
    uint8_t dns2[4] = {0, 0, 0, 0};
};
static_assert(sizeof(VSDK_DeviceIpInfo) == 20, "VSDK_DeviceIpInfo is a 20-byte record");

struct VSDK_ChannelInfo {
    std::string name; // UTF-8
};

struct VSDK_LogQuery {
    uint8_t alarmsOnly = 0;
    VSDK_DateTime start;
    VSDK_DateTime end;
};

struct VSDK_LogRecord {
    std::string type; // main type as text
    VSDK_DateTime time;
    std::string info;     // sub-type as text
    std::string userName; // the entry's source
};
using VSDK_LogList = std::vector<VSDK_LogRecord>;

struct VSDK_GroupInfo {
    std::string name;
    std::string description;
    std::vector<std::string> rights;
};

struct VSDK_UserInfo {
    std::string name;
    std::string password;
    std::string description;
    std::string groupName;
    std::vector<std::string> rights;
    bool enabled = false;
};

struct VSDK_UserPermissionsManager {
    std::vector<std::string> allRights;
    std::vector<VSDK_GroupInfo> groups;
    std::vector<VSDK_UserInfo> users;
};

// One network of a scan, laid out as the device's list entry (140 bytes).
struct VSDK_WifiNetwork {
    char name[32] = {}; // the SSID
    int32_t reserved = 0;
    int32_t signalLevel = 0; // 1 very low .. 5 excellent
    int32_t channel = 0;
    char netType[32] = {};
    char encrypType[32] = {};
    char auth[32] = {};
};

// The current settings mirror the device's Wi-Fi record field for field (the
// DHCP flag excepted), so a write needs no read of it first.
struct VSDK_WifiSettings {
    bool enabled = false;
    bool dhcp = false;
    char networkName[36] = {}; // the SSID
    int32_t channel = 0;
    char netType[32] = {};
    char encrypType[32] = {};
    char auth[32] = {};
    int32_t keyType = 0;
    char password[128] = {}; // the key
    uint8_t address[4] = {0, 0, 0, 0};
    uint8_t mask[4] = {0, 0, 0, 0};
    uint8_t gateway[4] = {0, 0, 0, 0};
    int32_t networkCount = 0;
    VSDK_WifiNetwork networks[32];
};

struct VSDK_DigitalChannelEntry {
    uint8_t enable = 0;
    std::string userName;
    std::string password;
    uint8_t ipAddress[4] = {0, 0, 0, 0};
    int32_t protocol = 0; // 0 the recorder's own, otherwise ONVIF
    int32_t port = 0;
    std::string configName;
    int32_t streamType = 0; // 0 main, 1 sub
    int32_t status = 0;     // 0 connected, 1 none, 2 error
    int32_t channel = 0;
    std::string macAddress;
};

struct VSDK_DigitalChannelDecorderConfig {
    uint8_t channelOffset = 0; // analog channels, numbered before the IP channels
    std::vector<VSDK_DigitalChannelEntry> channels;
};

struct VSDK_DigitalChannelSearchDevice {
    std::string name;
    uint8_t ipAddress[4] = {0, 0, 0, 0};
    uint8_t subnetMask[4] = {0, 0, 0, 0};
    uint8_t gateway[4] = {0, 0, 0, 0};
    int32_t port = 0;
    std::string macAddress;
    int32_t deviceType = 0;
    int32_t protocol = 0; // 0 native, 1 ONVIF
    int32_t reserved = 0;
};

// The search record of VSDK_digitChannelConfig_SearchDevice.
struct VSDK_DigitalChannelSearch {
    std::vector<VSDK_DigitalChannelSearchDevice> devices;
};

struct VSDK_ScheduleItem {
    VSDK_DateTime start; // hour and minute used
    VSDK_DateTime end;
    uint8_t regular = 0;
    uint8_t motion = 0;
    uint8_t alarm = 0;
    uint8_t reserved = 0;
};
using VSDK_RecordPeriod = VSDK_ScheduleItem;

struct VSDK_ChannelRecordSettings {
    bool preRecord = false;
    bool redundancy = false;
    int32_t recordOption = 0;
    int32_t recordMode = 0;                                     // 0, 1, 2
    std::map<int, std::vector<VSDK_ScheduleItem>> weekSchedule; // day 0-6
};

struct VSDK_RecordSettings {
    std::map<int, VSDK_ChannelRecordSettings> channels;
};

struct VSDK_OperatingFormat {
    int32_t format = 0; // 0-18
    int32_t analogChannels = 0;
    int32_t ipChannels = 0;
};

struct VSDK_OperatingMode {
    int32_t maxPlayChannel = 0;
    std::vector<VSDK_OperatingFormat> formats;
};

struct VSDK_OperatingModeSettings {
    int32_t modeCount = 0;
    int32_t currentMode = 0;
    std::vector<VSDK_OperatingMode> modes;
};

struct VSDK_MotionPtzLink {
    int32_t ptzType = 0; // 0 none, 1 preset, 2 tour, 3 pattern
    int32_t ptzValue = 0;
};

struct VSDK_ChannelMotionSettings {
    bool motionEnabled = false;
    int32_t sensitivity = 0; // 0-5
    bool regionEnabled = false;
    int32_t regionRows = 0;
    int32_t regionColumns = 0;
    uint64_t regionMasks[64] = {};
    bool alarmSchedule = false;
    std::vector<VSDK_RecordPeriod> schedulePeriods;
    bool activePTZSettings = false;
    std::vector<VSDK_MotionPtzLink> ptzLinks;
    uint8_t recordChannels[64] = {};
    bool sendEmailEnable = false;
};

// One record per channel, in channel order.
struct VSDK_MotionSettings {
    std::vector<VSDK_ChannelMotionSettings> channels;
};

struct VSDK_StorageDisk {
    int32_t diskNumber = 0; // from 1
    int32_t kind = 1;
    int32_t reserved = 0;
    int32_t state = 0; // 0 normal, 2 full, other: error
    double totalSize = 0;
    double freeSize = 0;
};
static_assert(sizeof(VSDK_StorageDisk) == 32, "disk entries are 32 bytes");

struct VSDK_StorageList {
    std::vector<VSDK_StorageDisk> disks;
};

struct VSDK_PtzCommand {
    int32_t channel = 0;
    int32_t command = 0; // 0-11
    uint8_t speed = 0;
    uint8_t stop = 0; // 0 start, non-zero stop
};

// ---------------------------------------------------------------------------
// Frames, plays and exports

struct VSDK_FrameInfo {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    bool isAudio = false;
    uint64_t frameNumber = 0;
    int32_t codecId = 0;   // FFmpeg codec id: 27 H.264, 173 H.265, 7 MJPEG, 0 none
    int32_t frameType = 0; // 1 key frame, 3 other video frame, 0 other, VSDK_FRAME_STREAM_END
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t *extraData = nullptr;
    uint32_t extraDataSize = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t channels = 0;
    uint64_t timestampMs = 0;
    uint64_t dueTime = 0; // archive frames: release time on the pacer's clock (ms)
    VSDK_DateTime dateTime;
};

// The frame type of the one record a live play hands its callback when its stream
// ended by itself (the server went away, the stream is over or stayed silent): it
// carries no data, and no frame follows until the play is stopped and started again.
constexpr int32_t VSDK_FRAME_STREAM_END = -1;

// Called once per frame; the frame is valid only during the call.
typedef void (*VSDK_FrameCallback)(uint64_t playHandle, const VSDK_FrameInfo *frame, void *userData);

struct VSDK_LivePlayInfo {
    uint64_t playHandle = 0; // out
    uint16_t channel = 0;
    uint8_t stream = 0; // 0 main, 1 sub-stream
    VSDK_FrameCallback callback = nullptr;
    void *userData = nullptr;
};

struct VSDK_ArchivePlayInfo {
    uint64_t playHandle = 0; // out
    uint16_t channel = 0;
    uint8_t stream = 0;
    VSDK_FrameCallback callback = nullptr;
    void *userData = nullptr;
    VSDK_DateTime start;
    VSDK_DateTime end;
    int32_t recordType = 0;
};

struct VSDK_ArchiveRecord {
    int32_t beginMinute = 0; // minute of the day
    int32_t endMinute = 0;
    int32_t recordType = 0;
};

struct VSDK_ArchiveSearchInfo {
    int32_t channel = 0;
    VSDK_DateTime start;
    VSDK_DateTime end;
    int32_t reserved = 0;
    int32_t recordType = 0;
    std::vector<VSDK_ArchiveRecord> records; // filled by the backend
};

enum VSDK_ArchiveExportStage : int32_t {
    VSDK_EXPORT_DOWNLOADING = 0,
    VSDK_EXPORT_CONVERTING = 1,
    VSDK_EXPORT_FINISHED = 2,
};

typedef void (*VSDK_ExportCallback)(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *result,
                                    long part, long partCount);

struct VSDK_ExportInfo {
    uint64_t exportHandle = 0; // out
    uint8_t channel = 0;       // 0-based
    VSDK_DateTime start;
    VSDK_DateTime end;
    int32_t recordType = 0;
    VSDK_Result *resultRecord = nullptr; // handed to the callback and the final stop
    VSDK_ExportCallback callback = nullptr;
    std::string directory;
    int32_t format = 0; // 1 h264, 2 avi, 3 mp4, 4 mov
    uint8_t reencode = 0;
};

// ---------------------------------------------------------------------------
// Firmware and cloud device information

enum VSDK_FirmwareStates : int32_t {
    VSDK_FIRMWARE_UPLOADING = 2,
    VSDK_FIRMWARE_UPGRADING = 3,
    VSDK_FIRMWARE_ERROR = 4,
    VSDK_FIRMWARE_REBOOTING = 5,
    VSDK_FIRMWARE_UPGRADE_FINISHED = 99,
};

typedef int (*VSDK_FirmwareCallback)(VSDK_FirmwareStates state, uint8_t percent, VSDK_Result *result,
                                     void *userData);

struct VSDK_FirmwareUpgradeInfo {
    uint64_t upgradeHandle = 0; // out
    VSDK_Result *asyncResult = nullptr;
    VSDK_FirmwareCallback callback = nullptr;
    std::string filePath;
    std::string workDir;
    VSDK_LoginInfo loginInfo;
    void *userData = nullptr;
    std::string targetHost;
    uint16_t targetPort = 0;
    std::string firmwareFileName;
};

struct VSDK_GeneralDeviceInfo {
    int32_t udid = 0; // device family, used as SDK type
    int32_t deviceType = 0;
    std::string deviceModel;
    std::string firmwareBoard;
    std::string firmwareDate = "2000-01-01";
    std::string firmwareStamp;
    int32_t cloudProtocol = 0;
    std::string cloudModuleName;
    bool cloudModuleIsLatest = false;
};

struct VSDK_FirmwareVersionInfo {
    int32_t status = 0;
    int32_t id = 0;
    std::string date;
    std::string url;
    std::string version;
    std::string hash;
};

// ---------------------------------------------------------------------------
// Person databases of face terminals

using VSDK_STD_PersonType = int32_t;

struct VSDK_STD_Person {
    std::string id;
    VSDK_STD_PersonType personType = 0;
    std::string personId;
    std::string personName;
    int32_t sex = 0;
    std::string idCard;
    std::string nation;
    std::string birthday;
    std::string phone;
    std::string address;
    std::string saveTime;
    int32_t limitTime = 0;
    std::string startTime;
    std::string endTime;
    std::string label;
    std::string personPhoto;
    std::string personCode1;
    std::string personCode2;
    std::string personCode3;
    std::string personReserveName;
    int32_t personParam1 = 0;
    int32_t personParam2 = 0;
    int32_t personParam3 = 0;
    int32_t personParam4 = 0;
    int32_t personParam5 = 0;
    std::string personData1;
    std::string personData2;
    std::string personData3;
    std::string personData4;
    std::string personData5;
};

// The terminal's answer; {0, 0} means no usable reply came.
struct VSDK_STD_Status {
    int32_t code = 0; // 1: accepted
    int32_t result = 0;
};

struct VSDK_STD_Attendance {
    std::string userId;
    VSDK_DateTime time;
    std::string name;
};

// What the person-database backend slots return beside the result record.
struct VSDK_STD_PersonList {
    VSDK_STD_Status status;
    std::vector<VSDK_STD_Person> persons;
};

struct VSDK_STD_PersonCount {
    VSDK_STD_Status status;
    int32_t count = 0;
};

struct VSDK_STD_AttendanceList {
    VSDK_STD_Status status;
    std::vector<VSDK_STD_Attendance> records;
};

struct VSDK_STD_PersonDetails {
    VSDK_STD_Status status;
    VSDK_STD_Person person;
};

// ---------------------------------------------------------------------------
// Alarm and disconnect callbacks

// The event text is {"source" : <event name>, "data" : <payload>}; each callback gets its own copy.
typedef void (*VSDK_AlarmCallback)(VSDK_LoginId loginId, int channel, int alarmType, std::string eventJson,
                                   void *userData);
typedef void (*VSDK_DisconnectCallback)(VSDK_LoginId loginId, void *userData);

enum VSDK_AlarmType : int32_t {
    VSDK_ALARM_VIDEO_LOST = 1,
    VSDK_ALARM_VIDEO_BLIND = 2,
    VSDK_ALARM_HUMAN = 3,
    VSDK_ALARM_ALARM_IN = 4,
    VSDK_ALARM_INTRUSION = 5,
    VSDK_ALARM_FACE = 6,
    VSDK_ALARM_PIR = 7,
    VSDK_ALARM_MOTION = 8,
    VSDK_ALARM_STORAGE_ERROR = 9,
    VSDK_ALARM_AUDIO = 12,
    VSDK_ALARM_CROSS_COUNTING = 13,
    VSDK_ALARM_LINE_CROSSING = 14,
    VSDK_ALARM_STATIONARY_OBJECT = 15,
};
