#pragma once

// Records of the cloud part of the VSDK API: the result codes of every cloud call, the
// account records, the device list of a cloud account and the stream and archive
// requests. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "vsdk/api/VSDK_types.h"

// Result of every cloud request and cloud export. Values without a name (the cloud's
// 4101 and 4102) pass through as plain numbers.
enum VSDK_CLOUD_error : int32_t {
    SUCCESS = 0,
    OLDAPI_NOT_REGISTERED = 2,
    OLDAPI_OFFLINE = 3,
    OLDAPI_UNKNOWN_ERROR = 8,
    OLDAPI_USER_202_NOT_ACTIVATED = 202,
    OLDAPI_USER_204_NOT_EXIST = 204,
    OLDAPI_USER_205_PASSWORD_INCORECT = 205,
    OLDAPI_USER_208_UNKNOWN_ERROR = 208,
    OLDAPI_USER_209_INVALID_API_KEY = 209,
    OLDAPI_USER_210_BLOCKED = 210,
    API_LOGIN_INVALID_PASSWORD = 1002,
    REQUEST_2000_PROCESSING_FAILED = 2000,
    REQUEST_2001_PARAMETERS_FAILED = 2001,
    CAMERASGROUP_3001_INCORRECT_GID = 3001,
    CAMERASGROUP_3002_DUPLICATE_GNAME = 3002,
    CAMERASGROUP_3003_NESTED_GROUP = 3003,
    DEVICE_4000_NOT_REGISTERED = 4000,
    DEVICE_4001_OFFLINE = 4001,
    DEVICE_4002_NOT_RESPONDING = 4002,
    DEVICE_4003_OWNED_BY_ANOTHER_USER = 4003,
    DEVICE_4300_TEST_ALARM_FAILED = 4300,
    CUSTOMER_5000_USER_ALREADY_EXISTS = 5000,
    CUSTOMER_5001_USER_IS_DISABLED = 5001,
    CUSTOMER_5002_USER_DOES_NOT_EXIST = 5002,
    CUSTOMER_5003_USER_ALREADY_HAS_ACCESS = 5003,
    CUSTOMER_5004_USER_ALREADY_ACTIVATED = 5004,
    CUSTOMER_5005_ACTIVATION_CODE_IS_EXPIRED = 5005,
    CUSTOMER_5006_WRONG_ACTIVATION_CODE = 5006,
    CUSTOMER_5007_USER_NOT_ACTIVATED = 5007,
    PASSWORD_6000_PASSWORD_TO_SHORT = 6000,
    PASSWORDS_DONT_MATCH = 6111,
    REGKEY_7000_NOT_VALID = 7000,
    EMAIL_8000_EMAIL_NOT_SENT_INTERNAL_ERROR = 8000,
    ACCOUNT_9000_NOT_ENOUGH_PERMISSIONS_ERROR = 9000,
    ACCOUNT_9001_CANNOT_DELETE_DEVICE_ERROR = 9001,
    EMPTY_USER_MAIL = 100000,
};

// One camera group below the listed one ("cameras_groups"). The cloud's integer id is
// kept sign-extended to 64 bits.
struct VSDK_CLOUD_cameraGroup {
    int64_t id = 0;   // "id"
    std::string name; // "name"
};

// One camera of a cloud device ("device_cameras").
struct VSDK_CLOUD_camera {
    uint32_t id = 0;                // "camera_id"
    int32_t channel = 0;            // "camera_channel"
    std::string name;               // "camera_name"
    bool isActive = false;          // "camera_is_active"
    bool isArmed = false;           // "camera_is_armed"
    bool hasCloudRecording = false; // "camera_has_cloud_recording"
    bool hasCloudStreaming = false; // "camera_has_cloud_streaming"
    bool hasCloudSnapshots = false; // "camera_has_cloud_snapshots"
    bool usesHlsStorage = false;    // "camera_uses_hls_storage"
};

// One device of the account ("user_devices", and the "device" of a view preset entry).
struct VSDK_CLOUD_userDevice {
    int64_t hwid = 0;                // "device_hwid": the MAC address as a number
    std::string name;                // "device_name"
    std::string login;               // "device_login"
    std::string password;            // "device_password"
    int32_t udid = 0;                // "device_udid": the VSDK SDK-type code
    int32_t type = 0;                // "device_type"
    int32_t channelCount = 0;        // "device_channels"
    std::string timezoneName;        // "device_tzname"
    int32_t timezone = 0;            // "device_timezone"
    bool isOnline = false;           // "is_online"
    bool isCredentialsValid = false; // "is_credentials_valid"
    std::vector<VSDK_CLOUD_camera> cameras;
};

// A camera another user shares with the account ("shared_access").
struct VSDK_CLOUD_sharedCamera {
    int32_t cameraId = 0;            // "camera_id"
    std::string cameraName;          // "camera_name"
    std::string deviceTimezoneName;  // "device_tzname"
    bool isOnline = false;           // "is_online"
    bool isCredentialsValid = false; // "is_credentials_valid"
    bool shareLive = false;          // "share_live"
    bool shareArchive = false;       // "share_archive"
};

// One tile of a view preset ("view_preset_devices").
struct VSDK_CLOUD_viewPresetDevice {
    int32_t cameraPosition = 0;   // "camera_position"
    VSDK_CLOUD_userDevice device; // "device"
};

// A saved layout of the account ("view_presets").
struct VSDK_CLOUD_viewPreset {
    int32_t id = 0;   // "view_preset_id"
    std::string name; // "view_preset_name"
    std::vector<VSDK_CLOUD_viewPresetDevice> devices;
};

// What an account sees in one camera group, as VSDK_CLOUD_getDeviceList fills it. The
// lists are only appended to: pass an empty record.
struct VSDK_CLOUD_userDeviceList {
    int32_t groupId = 0;       // "cameras_group_id"
    std::string groupName;     // "cameras_group_name"
    int32_t rootGroupId = 0;   // "cameras_group_root_id"
    std::string groupFullPath; // "cameras_group_full_path"
    std::vector<VSDK_CLOUD_cameraGroup> cameraGroups;
    std::vector<VSDK_CLOUD_userDevice> userDevices;
    std::vector<VSDK_CLOUD_sharedCamera> sharedCameras;
    std::vector<VSDK_CLOUD_viewPreset> viewPresets;
};

// The login record of a cloud account: filled by the login, passed back with every
// device-list request. Times are milliseconds since 1970-01-01 00:00 UTC.
struct VSDK_CLOUD_tokenInfo {
    std::string leading;    // not written by the cloud client
    std::string groupId;    // camera group of the last device-list request; empty: root
    std::string shortToken; // bearer token of the /rest requests
    int64_t shortTokenValidTill = 0;
    std::string longToken; // new short tokens are obtained with it
    int64_t longTokenValidTill = 0;
};

// Client key and API version are checked by the VSDK layer, never sent.
struct VSDK_CLOUD_secureLoginRequest {
    std::string clientKey;
    std::string email;
    std::string password;
    std::string apiVersion = "2.0.0";
    uint8_t flag = 0;
};

struct VSDK_CLOUD_new_user_info {
    std::string clientKey;
    std::string email;
    std::string password;
    std::string apiVersion = "2.0.0";
    std::string promoCode;
    std::string languageCode = "en-US";
};

struct VSDK_CLOUD_accountInfo {
    std::string email;
    int32_t flag = 0; // the client sets 1
};

struct VSDK_CLOUD_recoveryInfo {
    std::string email;
    std::string password; // the new one
    std::string securityKey;
};

struct VSDK_CLOUD_confirmationInfo {
    std::string email;
    std::string securityKey;
};

struct VSDK_CLOUD_passwordInfo {
    std::string oldPassword;
    std::string newPassword;
};

// One slice of a cloud camera's day timeline.
struct VSDK_CLOUD_ArchiveSlice {
    int32_t startMinute = 0;
    int32_t endMinute = 0;
    int32_t kind = 0;
};

struct VSDK_CLOUD_ArchiveSearchInfo {
    uint64_t cameraId = 0; // sent as its low 32 bits
    std::string date = "2000-01-01";
    int32_t sliceDuration = 30; // seconds
    std::vector<VSDK_CLOUD_ArchiveSlice> slices;
};

// Cloud playback requests: HLS (isExtRequest true) or a list of fragments.
struct VSDK_CLOUD_getVideoPlaybackRequest {
    VSDK_CLOUD_getVideoPlaybackRequest() = default;
    VSDK_CLOUD_getVideoPlaybackRequest(const VSDK_CLOUD_getVideoPlaybackRequest &) = default;
    VSDK_CLOUD_getVideoPlaybackRequest &operator=(const VSDK_CLOUD_getVideoPlaybackRequest &) = default;
    virtual ~VSDK_CLOUD_getVideoPlaybackRequest() = default;
    virtual bool isExtRequest() const { return false; }

    uint64_t cameraId = 0; // sent as its low 32 bits
    bool flag = false;     // false in every client request
};

struct VSDK_CLOUD_getVideoPlaybackExtRequest : VSDK_CLOUD_getVideoPlaybackRequest {
    bool isExtRequest() const override { return true; }

    std::string date; // start, "yyyy-MM-ddTHH:mm:ss"
};

struct VSDK_CLOUD_getVideoPlaybackURLRequest : VSDK_CLOUD_getVideoPlaybackRequest {
    bool isExtRequest() const override { return false; }

    std::string dateTo = "2000-01-01";   // "yyyy-MM-ddTHH:mm:ss"
    std::string dateFrom = "2000-01-01"; // "yyyy-MM-ddTHH:mm:ss"
    std::string videoFormat;             // "avi" or "mov" for an export
    uint8_t fullEncoding = 0;
    uint8_t flag2 = 0;
    VSDK_ExportCallback exportCallback = nullptr; // export only
    std::string targetPath;                       // export only
};

struct VSDK_CLOUD_getVideoPlaybackExtResponse {
    std::string playlistUrl;
    std::string date;
};

// One recorded fragment of a cloud camera.
struct CloudVideoFragment {
    uint64_t id = 0;
    int32_t duration = 0; // milliseconds
    bool isMotion = false;
    std::string videoDate;
    std::string videoUrl;
};

// What a cloud player is given: where its frames go (play handle 0) and the folder it
// may keep downloaded fragments in (the caller's, which it owns and removes).
struct VSDK_CLOUD_PlayInfo {
    VSDK_FrameCallback callback = nullptr;
    std::string cacheDir;
    void *userData = nullptr;
};

// One cloud archive export: the request, where its stages go and the folder the file
// is written to (built from the request's exportCallback and targetPath).
struct VSDK_CLOUD_ExportInfo {
    VSDK_CLOUD_getVideoPlaybackURLRequest request;
    VSDK_ExportCallback callback = nullptr;
    std::string targetFolder;
};
