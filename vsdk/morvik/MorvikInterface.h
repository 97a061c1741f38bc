#pragma once
// The backend of Morvik-family devices (SDK type 1) over the Morvik library.
//
// Threads: slots run on the VSDK call's thread under the integrator's lock. The
// library calls the static callbacks on its own threads; they find their play,
// export or upgrade through CallbackContextRegistry ids, never a raw pointer.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/morvik/morvik.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/backend/backend_services.h"

class MorvikInterface : public BaseSdkInterface {
public:
    static constexpr int kDefaultPort = 34567;
    static constexpr size_t kDeviceInfoSize = 832;
    static constexpr size_t kMessageSize = 172;
    static constexpr size_t kFunctionSize = 229;
    static constexpr size_t kRightsSize = 727732;
    static constexpr size_t kStorageSize = 5572;
    static constexpr size_t kSearchResultSize = 46340;

    explicit MorvikInterface(vsdk::BackendServices &services);
    ~MorvikInterface() override;

    // Registers the backend for SDK type 1 and the family's library hooks; its backends
    // and callbacks use the services. Repeatable.
    static void install(vsdk::BackendServices &services);
    static bool initSdk(VSDK_Result *result);
    static bool cleanupSdk(VSDK_Result *result);

    // The built-in main account that capabilities 6, 7, 8, 10 and 11 go by (a display
    // hint; the device enforces the rights): a deployment setting, "qorvu" by default.
    static void setMainAccountName(const std::string &name);
    static std::string mainAccountName();

    // --- session (MorvikInterface.cpp)
    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    static bool alarmsCallback(int32_t loginHandle, char *message, uint32_t length);
    static void disconnectCallback(int32_t loginHandle, char *address, int32_t port, uint32_t user);

    // Native login error -> VSDK code: -11307 16, -10005 18, -11399..-11300 17, else 15.
    static int32_t loginErrorCode(int32_t nativeError);
    // Device message kind -> alarm type (0: nothing is delivered).
    static int alarmTypeOfEvent(int32_t kind);
    // The ability set from a user-rights record of kRightsSize bytes; counts are
    // capped at the record's tables (60 users, 200 rights).
    static std::unordered_set<int32_t> abilitiesOf(const uint8_t *rights, const std::string &userName);
    // The cached facts from a device information record of kDeviceInfoSize bytes.
    static DeviceInfo deviceInfoOf(const uint8_t *info);

    // --- media (morvik_media.cpp)
    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool getArchiveAvailable(bool *available, VSDK_Result *result) override;
    bool archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) override;
    bool doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

    static bool liveVideoCallback(int32_t playHandle, const MORVIK_PacketInfo *packet, int64_t user);
    static bool archiveVideoCallback(int32_t playbackHandle, const MORVIK_PacketInfo *packet, int64_t user);
    static void downLoadPosCallback(int32_t downloadHandle, int32_t total, int32_t position, int64_t user);
    static bool downloadDataCallback(int32_t downloadHandle, const MORVIK_PacketInfo *packet, int64_t user);

    // One packet header as a VSDK frame; lastRate and clockMs are the play's running
    // state (see the frame time rule), speedStep 0 for live plays. Allocates nothing.
    static void fillFrameInfo(const MORVIK_PacketInfo &packet, VSDK_FrameInfo &frame, int32_t &lastRate,
                              uint64_t &clockMs, int speedStep);
    // VSDK record type -> library file type: 2 -> 3, 3 -> 1, 4 -> 2, else 0.
    static int32_t fileTypeOf(int32_t recordType);
    static std::array<uint8_t, 152> searchRequest(const VSDK_ArchiveSearchInfo &search);
    // The minute map of a search result -> merged entries.
    static std::vector<VSDK_ArchiveRecord> minuteMapRecords(const uint8_t *result);

    // --- users, groups, passwords and network (morvik_config.cpp)
    bool FillUserPermissionsManager(VSDK_UserPermissionsManager *manager, VSDK_Result *result) override;
    bool AddUser(VSDK_UserInfo *user, VSDK_Result *result) override;
    bool ModifyUser(const std::string &userName, const std::string &password, VSDK_UserInfo *user,
                    VSDK_Result *result) override;
    bool DeleteUser(VSDK_UserInfo *user, VSDK_Result *result) override;
    bool AddGroup(VSDK_GroupInfo *group, VSDK_Result *result) override;
    bool ModifyGroup(const std::string &groupName, VSDK_GroupInfo *group, VSDK_Result *result) override;
    bool DeleteGroup(VSDK_GroupInfo *group, VSDK_Result *result) override;
    bool changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                        VSDK_Result *result) override;
    bool getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool getWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool setWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool wifiScan(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool setDhcpState(bool enabled, VSDK_Result *result) override;
    bool getDhcpState(bool *enabled, VSDK_Result *result) override;
    bool getMacAddress(std::string *mac, VSDK_Result *result) override;

    // --- time, records, operating mode and motion (morvik_settings.cpp)
    bool GetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) override;
    bool SetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) override;
    bool getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool getOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) override;
    bool setOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) override;
    bool getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;
    bool setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;

    // The NTP hosts behind the VSDK server index 0-2: a deployment setting.
    static void setNtpServerNames(const std::array<std::string, 3> &names);
    static std::array<std::string, 3> ntpServerNames();
    // VSDK zone code <-> device minutes: an unknown code gives 0 (UTC), an unknown
    // minute value 14 (UTC).
    static int32_t timeZoneMinutes(int32_t code);
    static int32_t timeZoneCode(int32_t minutes);
    // One record configuration of 1360 bytes <-> VSDK channel settings.
    static VSDK_ChannelRecordSettings recordSettingsOf(const uint8_t *record);
    static void applyRecordSettings(const VSDK_ChannelRecordSettings &settings, uint8_t *record);
    // The operating-mode capability record of 2088 bytes.
    static VSDK_OperatingModeSettings operatingModesOf(const uint8_t *record);
    // One motion configuration of 2696 bytes <-> VSDK channel settings (region
    // size and schedule switch are the caller's).
    static VSDK_ChannelMotionSettings motionSettingsOf(const uint8_t *record, int32_t channels);
    static void applyMotionSettings(const VSDK_ChannelMotionSettings &settings, int32_t channels,
                                    uint8_t *record);

    // --- channel titles, log, IP channels and video options (morvik_channels.cpp)
    bool getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool getLogs(VSDK_LogQuery *query, VSDK_LogList *logs, VSDK_Result *result) override;
    bool getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search, VSDK_Result *result) override;
    // JSON in and out; input of the wrong shape or a channel outside 0-63 gives "{}"
    // or false, never an exception.
    std::string getVideoOptions(int channel, std::string text) override;
    bool setVideoOptions(int channel, std::string json) override;

    // --- firmware, storage, PTZ and control (morvik_control.cpp)
    bool doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    bool doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    bool getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) override;
    bool formatStorage(VSDK_StorageList *storage, int disk, VSDK_Result *result) override;
    bool PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) override;
    bool rebootDevice(VSDK_Result *result) override;
    bool resetDevice(VSDK_Result *result) override;

    static void firmwareUpgradeCallback(int32_t loginHandle, int32_t upgradeHandle, int32_t total,
                                        int32_t sent, int64_t user);
    // The reports of one progress call, to the record's callback.
    static void reportFirmwareProgress(VSDK_FirmwareUpgradeInfoInternal *record, int32_t total, int32_t sent);
    // A storage record of kStorageSize bytes -> one entry per partition; counts
    // capped at the record's tables (8 disks, 4 partitions).
    static std::vector<VSDK_StorageDisk> storageEntriesOf(const uint8_t *record);
    // PTZController::Command -> the library's command; -1 outside 0-11.
    static int32_t ptzCommandOf(int32_t command);

    int32_t loginHandleValue() const { return loginHandle; }

private:
    int timeoutMs(vsdk::BackendTimeout which) { return services_.timeoutMs(which); }
    // The configuration-reply timeout that the settings calls pass to the library.
    int32_t configWaitMs() { return timeoutMs(vsdk::BackendTimeout::ConfigReply); }
    vsdk::BackendServices &services_;
    std::atomic<int32_t> loginHandle{0}; // read by the callbacks' lookups on library threads
    std::unordered_set<int32_t> abilities;
    std::string userName;
    std::array<uint8_t, kFunctionSize> functionRecord{};
    CallbackIdBook ids; // archive plays, exports and upgrades this backend filed
};
