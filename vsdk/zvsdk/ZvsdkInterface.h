#pragma once
// The backend of ZV-family devices (SDK types 7 and 14) over ZVNet's exports.
// One object per login: it holds one ZVNet connection and, beside it, one
// smart-alarm subscription.
//
// Threads: every slot runs on the VSDK call's thread under the integrator's lock.
// ZVNet calls connectionCallback and the alarm callbacks on its own threads; the
// query callbacks run on ZVNet's thread while the calling slot waits in the query.
// Lock: connectionMutex guards connectionStatus only; no ZVNet call is made while
// it is held (ZVNet's thread may be waiting for it in connectionCallback).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZVNet.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/backend_services.h"
#include "vsdk/zvsdk/zvsdk_http.h"
#include "vsdk/zvsdk/zvsdk_pages.h"

class ZvsdkInterface : public BaseSdkInterface {
public:
    // sdkType14: the backend serves SDK type 14 (else 7); it names the version text.
    ZvsdkInterface(vsdk::BackendServices &services, bool sdkType14);
    ~ZvsdkInterface() override;

    // Registers the backend for SDK types 7 and 14, whose backends use the services,
    // and installs initSdk and cleanupSdk as the hooks of the ZV family. Repeatable.
    static void install(vsdk::BackendServices &services);
    // ZVNet's start for VSDK_init: code 8 with ZVNet's error when it fails.
    static bool initSdk(VSDK_Result *result);
    // ZVNet's release for VSDK_cleanup; always code 0.
    static bool cleanupSdk(VSDK_Result *result);

    // The name of the devices' built-in superuser account (capabilities 6, 7 and 9):
    // a deployment setting (VELMORAN_ZV_SUPERUSER at build time), changeable here.
    static void setSuperuserName(const std::string &name);
    static std::string superuserName();

    // --- slots
    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool GetLastLoginInfo(VSDK_LoginInfo *out, VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    // --- archive export (zvsdk_export.cpp)
    // One export runs in the process: a new start ends the running one first. The
    // range goes day by day through ZVNet's download by time, each day's work file
    // converted once it is complete; stage 2 ends the export (with code 38 in the
    // caller's result when no day was converted) and releases the core's record.
    bool addArchiveVideoExportInfo(VSDK_ExportInfo *info, VSDK_Result *result) override;
    bool doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;
    // Ends the running download and starts no further part. Never on a download callback.
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;
    // One (start, end) pair per calendar day from the start day to the end day; the
    // first begins at the start time, the last ends at the end time, the others run
    // 00:00:00 to 23:59:59. Empty when the end day lies before the start day.
    static std::vector<std::pair<VSDK_DateTime, VSDK_DateTime>>
    splitExportRangeByDay(const VSDK_DateTime &start, const VSDK_DateTime &end);
    // Starts the next part of the running export; false when there is no connection,
    // no part left, the work-file path does not fit or ZVNet refuses.
    static bool startNextDownloadPart();
    // ZVNet's progress of one part (its download worker); part is the part record.
    static void downLoadPosCallback(int code, int percent, int fileIndex, void *part);
    // The result callback of the disk-format command 309; user is the backend.
    static void storageCallback(int type, const void *data, int size, void *backend);
    // Ends (and waits for) the export's downloads that run on connection; logout's step.
    static void endExportDownloads(ZVNetConnection *connection);

    // --- firmware upgrade (zvsdk_upgrade.cpp)
    // The pauses and limits of the upgrade; tests shorten them.
    struct UpgradeTimings {
        int startPauseMs = 2000;      // before the upgrade thread starts
        int finishWaitMs = 30000;     // after the device reported the upgrade done
        int requestTimeoutMs = 30000; // each web-API step but the upload
        int uploadTimeoutMs = 300000; // the firmware upload
    };
    static void setUpgradeTimings(const UpgradeTimings &timings);
    static UpgradeTimings upgradeTimings();
    // The key-derivation iteration counts a device may ask for; a count outside them
    // fails the web road (the device chooses it, over plain HTTP, and INT_MAX takes
    // half an hour). A process-wide setting.
    struct UpgradeKeyLimits {
        int64_t minIterations = 1;
        int64_t maxIterations = 1000000; // about a second here
    };
    static void setUpgradeKeyLimits(const UpgradeKeyLimits &limits);
    static UpgradeKeyLimits upgradeKeyLimits();
    // One upgrade thread per backend: a new start, the close, logout and the
    // destructor end the running one (and its ZVNet task) and join it.
    bool doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    bool doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    static void firmwareUpgradeThread(ZvsdkInterface *backend, VSDK_FirmwareUpgradeInfoInternal *info);
    // The ZVNet road; false (state 4 reported) when ZVNet refuses it.
    static bool startNativeUpgrade(ZvsdkInterface *backend, VSDK_FirmwareUpgradeInfoInternal *info);
    // ZVNet's upgrade progress; info is the upgrade record. Holds the core's
    // firmware lock shared while it runs.
    static void firmwareUpgradeCallback(unsigned short code, uintptr_t param, void *info);
    // Mode 3 when the MAC's first byte is 00 or 01 (and for a MAC that does not read
    // as hexadecimal), else 7.
    static uint32_t upgradeModeForMac(const std::string &mac);
    // Every "/" and "\\" of the path as two of this platform's separators.
    static std::string nativeUpgradePath(const std::string &path);
    // Web-API steps; each true when the device accepted it. The secrets they carry
    // (password, cookie, CSRF token, cipher, upgrade token) are never traced.
    bool sendLoginRequest(VSDK_FirmwareUpgradeInfoInternal *info, std::string &cookie,
                          std::string &csrfToken);
    bool sendHeartbeatRequest(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &cookie,
                              const std::string &csrfToken);
    bool sendTransKeyRequest(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &cookie,
                             const std::string &csrfToken, std::string &keyText, int64_t &iterations,
                             int64_t &sequence);
    // PBKDF2-HMAC-SHA-256 of the password over the Base64-decoded salt, 32 bytes as
    // Base64 (44 characters). False for a count outside upgradeKeyLimits, and as soon
    // as stop is set (a close or logout during a long derivation).
    static bool deriveUpgradeCipher(const std::string &password, const std::string &keyText,
                                    int64_t iterations, std::string &cipher,
                                    const std::atomic<bool> *stop = nullptr);
    bool sendUpgradeTokenRequest(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &cookie,
                                 const std::string &csrfToken, const std::string &cipher, int64_t sequence,
                                 std::string &upgradeToken);
    bool sendUpgradeFirmwareRequest(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &cookie,
                                    const std::string &csrfToken, const std::string &upgradeToken);

    // --- live and archive play (zvsdk_play.cpp)
    // Live: ZVNet's preview of the play's channel, main stream for selector 0, else
    // the sub stream; code 26 with ZVNet's error when it is refused.
    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    // Archive: ZVNet's record play of the play's range; code 35 when it is refused.
    bool doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    // ZVNet's own pause and resume do nothing (and answer -1, success), so a paused
    // play holds the device through the data callback's answer, and the resume asks
    // for data again. Code 36 when ZVNet answers 0. Any thread.
    bool archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;

    // The preview's frame callback (ZVNet's preview thread); user is the live play.
    // Frames go to the client under the live-map lock held shared. Answers 1.
    static int liveVideoCallback(const uint8_t *frame, int size, void *user);
    // The record play's frame callback (ZVNet's playback thread); user is the
    // archive play. Frames go to the play's pacer; 0 asks ZVNet to hold the device.
    static int archiveVideoCallback(const uint8_t *frame, int size, void *user);
    // A ZV frame (40-byte head, then the payload) as a VSDK frame; lastFrameRate and
    // clockMs are the play's, speedStep 0 for live plays. Reads the head only: the
    // caller has checked the frame with frameFits. Allocates nothing.
    static void fillFrameInfo(const uint8_t *frame, VSDK_FrameInfo &info, uint32_t &lastFrameRate,
                              uint64_t &clockMs, int speedStep);
    // True when size covers the head and the payload length the head names.
    static bool frameFits(const uint8_t *frame, int size);
    // VSDK record type -> ZVNet record type: 2 -> 1, 3 -> 2, 4 -> 4, else -1 (all).
    static int32_t archiveRecordType(int32_t vsdkType);

    // --- parameter pages: users, network, channels, time (zvsdk_params.cpp, zvsdk_users.cpp)
    // A write counts only when the device applied it (answer 1); a refusal for lack
    // of rights fails the slot. Nothing past the collected elements is touched.
    bool FillUserPermissionsManager(VSDK_UserPermissionsManager *manager, VSDK_Result *result) override;
    bool ModifyUser(const std::string &userName, const std::string &password, VSDK_UserInfo *user,
                    VSDK_Result *result) override;
    bool ModifyGroup(const std::string &groupName, VSDK_GroupInfo *group, VSDK_Result *result) override;
    bool changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                        VSDK_Result *result) override;
    bool getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool getDhcpState(bool *enabled, VSDK_Result *result) override;
    bool setDhcpState(bool enabled, VSDK_Result *result) override;
    bool getMacAddress(std::string *mac, VSDK_Result *result) override;
    bool getWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool setWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool wifiScan(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search, VSDK_Result *result) override;
    bool GetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) override;
    bool SetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) override;

    // The pause after a successful IP-channel read or search (2000 ms unless changed).
    static void setDigitalChannelWaitMs(int ms);
    // The 40-byte rights block of a user entry -> permission names, for channels
    // 0 to min(channelCount, 32) - 1 (the masks hold 32 channels).
    static std::vector<std::string> rightsToPermissionNames(const uint8_t *rights, int channelCount);
    // Permission names -> a rebuilt rights block; false for a malformed per-channel
    // name (nothing is to be written then). Channel numbers outside 0-31 set nothing.
    static bool permissionNamesToRights(const std::vector<std::string> &names, uint8_t *rights);
    // Page 573's element callback; user is a vsdk::zv::ZvPageCollection.
    static void collectChannelEntry(const void *element, void *collection);
    // Page 530's element callback; user is the caller's VSDK_DigitalChannelDecorderConfig.
    static void collectDigitalChannel(const void *element, void *config);
    // Page 310's element callback; user is the caller's VSDK_DigitalChannelSearch.
    static void collectFoundDevice(const void *element, void *search);

    // --- storage, PTZ, reboot and reset (zvsdk_device_ops.cpp)
    // The waits of these slots; tests shorten them.
    struct DeviceWaits {
        int rebootWaitMs = 120000;  // after the device took the reboot command
        int resetWaitMs = 5000;     // after the factory-settings write, under the reset lock
        int formatLimitMs = 600000; // longest wait for the end of a disk format
    };
    static void setDeviceWaits(const DeviceWaits &waits);
    static DeviceWaits deviceWaits();
    // Page 503: the present disks (code 61 when none); whether any disk has room.
    bool getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) override;
    bool getArchiveAvailable(bool *available, VSDK_Result *result) override;
    // Formats the disk of entry index (test 309) and waits for its end, at most
    // formatLimitMs and never past the loss of the connection; code 61 when it
    // fails, code 5 (nothing sent) for an index or disk number that names no disk.
    bool formatStorage(VSDK_StorageList *storage, int index, VSDK_Result *result) override;
    // Commands 0-11 only (code 5, nothing sent, for others); code 40 when refused.
    bool PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) override;
    // Test 303, then the reboot wait; code 55 when the command is not taken.
    bool rebootDevice(VSDK_Result *result) override;
    // Page 521 under the process-wide reset lock; code 55 when not applied.
    bool resetDevice(VSDK_Result *result) override;

    // --- device log and record search (zvsdk_logs.cpp)
    // The log of the query's range (main type 2 only when alarmsOnly); code 60 with
    // ZVNet's error when the query or its reply fails.
    bool getLogs(VSDK_LogQuery *query, VSDK_LogList *logs, VSDK_Result *result) override;
    // The recordings of a channel on one day, adjacent spans of one type merged; code 33.
    bool archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) override;
    // ZVNetQueryLog's callback (u32 count, u32 record size, the records); user is the
    // backend. A reply that does not hold its records, or records of size 0, is kept
    // as a failed one.
    static void logQueryCallback(const void *reply, unsigned size, void *backend);
    // The kept log records -> entries appended to logs.
    static void convertLogRecords(ZvsdkInterface *backend, VSDK_LogList *logs);

    // --- image options as JSON (zvsdk_image_options.cpp); JSON errors stay inside
    // Request: an array of option names; answer: compact JSON, keys in byte order,
    // "{}" for a request that is not an array of names.
    std::string getVideoOptions(int channel, std::string text) override;
    // Options object -> the channel's page-587 record; false for bad JSON, a record
    // that could not be read, or a write that was not applied.
    bool setVideoOptions(int channel, std::string text) override;

    // --- recording and motion settings (zvsdk_settings.cpp)
    // Pages 519 and 520 (code 64; a failed page-519 read answers false with code 0)
    // and page 516 (code 66). A write counts only when the device applied it; the
    // motion channels are written one by one, all of them even after a failure.
    bool getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;
    bool setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;
    // Not offered by this family: false, code 0.
    bool getOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) override;
    bool setOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) override;
    // Page 516's element callback; user is a vsdk::zv::ZvMotionCollection. Wakes
    // paramCondition once the backend it names has all its channels.
    static void collectMotionEntry(const void *element, void *collection);

    // --- login steps and ZVNet callbacks
    // Waits on connectionCondition (lock holds connectionMutex) until a status is
    // stored or the monotonic deadline passes; timeout 0 or less checks once.
    bool waitForConnection(std::unique_lock<std::mutex> &lock, int timeoutMs);
    // The connection's status callback; user is the backend.
    static void connectionCallback(int status, void *user);

    // --- device reports, the channel status table and smart events
    // All run on ZVNet's threads: device reports on the connection's I/O thread (the
    // only thread that touches channelStatus and the record-report flags, so they
    // take no lock), smart reports on the subscription's worker. No exception leaves
    // them. user is the backend.
    static void alarmsCallback(unsigned short type, const char *data, int size, void *user);
    // info: the 8-byte report head (byte 0 report type, byte 1 version).
    static void alarmRequestInfoDataCallback(const void *data, unsigned size, const void *info, void *user);
    static void alarmRequestStatusCallback(int code, void *user);
    // One device report into its JSON value, the log and the status table.
    static void parseDeviceReport(ZvsdkInterface *backend, uint16_t type, const char *data, int size);
    // The status table after one parsed report; emits "ZVSDKAlarmStatus" once it changed.
    static void updateAlarmStatus(ZvsdkInterface *backend, uint16_t type, const nlohmann::json &report);
    // Logs a named report text; "ZVSDKAlarmStatus" also raises the analytics events.
    static void handleOldAlarms(ZvsdkInterface *backend, const char *name, const std::string &text);
    // A binary smart report (type 0): face and human events.
    static void parseSmartReport(const void *data, size_t size, ZvsdkInterface *backend);
    // A counting report (type 5): one event per well-formed record.
    static void parseCrossCountReport(VSDK_LoginId loginId, const char *report, int size, int channel);
    // Status table setters; channels outside 0-255 are ignored.
    void setChannelStatus(int channel, unsigned type, int on, int flag);
    void setSmartAlarmKinds(int channel, int flags);
    // Page 502 and the device information after status 101: code 20 or 21 with
    // ZVNet's error; on success the cached DeviceInfo and wifiSupported are set.
    bool readDeviceInfo(VSDK_Result *result);
    // The cached device information from the 1232-byte device-information block.
    static void fillDeviceInfo(DeviceInfo &out, const uint8_t *devInfo, bool sdkType14);

    // --- page 505 (zvsdk_users.cpp)
    // The page into the user list and head copy (appended to the list); true when the
    // device answered.
    bool queryUserPage();
    // Its callbacks; user is the backend.
    static void userListHeaderCallback(const void *head, void *backend);
    static void userListItemCallback(const void *entry, void *backend);

    // --- query results and small replies
    // ZVNetQueryRecordEx's item callback; user is the caller's VSDK_ArchiveSearchInfo.
    static void recordSearchCallback(const void *entry, void *searchInfo, int stride);
    // Result of the reboot command: one line to standard output.
    static void rebootResultCallback(int type, const void *data, int size, void *user);
    // Page 503's callbacks; user is a vsdk::zv::ZvDiskCollection.
    static void diskListHeaderCallback(const void *head, void *collection);
    static void diskListItemCallback(const void *entry, void *collection);
    // The channel's 104-byte image-options record, all zero when it cannot be read.
    static std::array<uint8_t, vsdk::zv::kImageOptionsSize> queryImageParam(ZvsdkInterface *backend,
                                                                            unsigned channel);
    // The same; false (out zeroed) when the page cannot be read or has no such channel.
    static bool queryImageParam(ZvsdkInterface *backend, unsigned channel,
                                std::array<uint8_t, vsdk::zv::kImageOptionsSize> &out);

    // --- settings conversions (channel count and device kind of the cached info)
    using WeekSchedule = std::map<int, std::vector<VSDK_ScheduleItem>>;
    // One channel's 2268-byte schedule record -> week schedule; false when a day
    // needs more than 4 periods.
    static bool convertRecordSchedule(const std::vector<uint8_t> &record, WeekSchedule &week);
    // Week schedule -> the record's 7 x 48 slots; false for a missing record, a
    // missing day or a period ending after 24:00.
    static bool fillDeviceRecordSchedule(std::vector<uint8_t> *record, const WeekSchedule &week);
    // Record settings -> the 519 channel records (bytes 8 and 10) and 520 schedules.
    static bool fillDeviceRecordSettings(const DeviceInfo &info, const VSDK_RecordSettings &settings,
                                         std::vector<std::vector<uint8_t>> &configRecords,
                                         std::vector<std::vector<uint8_t>> &scheduleRecords);
    // Motion settings -> the 516 channel records; always true.
    static bool fillDeviceMotionSettings(const DeviceInfo &info, const VSDK_MotionSettings &settings,
                                         std::vector<std::vector<uint8_t>> &motionRecords);
    // The 516 channel records -> motion settings (appended); always true.
    static bool convertMotionSettings(const DeviceInfo &info, VSDK_MotionSettings &settings,
                                      const std::vector<std::vector<uint8_t>> &motionRecords);
    // The 519 head and records and the 520 schedules -> record settings; false at
    // the first schedule that does not convert.
    static bool convertRecordSettings(const DeviceInfo &info, VSDK_RecordSettings &settings,
                                      const std::vector<uint8_t> &configHead,
                                      const std::vector<std::vector<uint8_t>> &configRecords,
                                      const std::vector<std::vector<uint8_t>> &scheduleRecords);

    // --- read by the slots of the other parts of the backend
    ZVNetConnection *connection() const { return connectionHandle.load(); }
    const DeviceInfo &cachedDeviceInfo() const { return deviceInfo; }
    vsdk::BackendServices &services() const { return services_; }
    // The configuration-reply timeout that the page calls pass to ZVNet.
    int configWaitMs() const { return services_.timeoutMs(vsdk::BackendTimeout::ConfigReply); }

protected:
    // Members shared with the configuration, play and alarm parts of the backend.
    std::atomic<ZVNetConnection *> connectionHandle{nullptr};
    ZVNetAlarmRequestTask *alarmRequestHandle = nullptr;

    std::mutex connectionMutex; // guards connectionStatus
    std::condition_variable connectionCondition;
    int32_t connectionStatus = -1; // -1: no status yet

    // The last successful login's record, password included (GetLastLoginInfo and
    // the users page hand it to the client); never traced.
    VSDK_LoginInfoInternal lastLoginInfo;
    std::array<uint8_t, vsdk::zv::kUserHeadSize> userPageHead{};
    std::vector<std::array<uint8_t, vsdk::zv::kUserEntrySize>> userList;
    bool wifiSupported = false;
    std::atomic<uint32_t> digitalSearchUserKey{0}; // written by getMacAddress, read by the search

    std::mutex paramMutex;
    std::condition_variable paramCondition;
    std::mutex formatMutex; // guards formatDone and formatSucceeded
    std::condition_variable formatCondition;
    bool formatDone = false;
    bool formatSucceeded = false;

    // Row n: channel n's states (bytes 5 to 20); see setChannelStatus.
    std::array<std::array<uint8_t, 79>, 256> channelStatus{};
    bool channelStatusChanged = false;
    // While set, plain motion, I/O and PIR alarms are left to the record reports.
    bool motionByRecordReport = false;
    bool ioByRecordReport = false;
    bool pirByRecordReport = false;

    // The last log reply's records (logQueryCallback); logReplyBroken when it did not
    // hold what it announced.
    std::vector<uint8_t> logRecords;
    uint32_t logRecordCount = 0;
    uint32_t logRecordSize = 0;
    bool logReplyBroken = false;
    uint32_t upgradeRetryCount = 0;
    // False once the ZVNet road was started; the close reads it on the VSDK thread.
    std::atomic<bool> httpUpgradeActive{true};

    std::string loginUserName;
    std::unordered_set<int32_t> userRights;

private:
    // Ends the upgrade thread and the ZVNet upgrade task of this backend.
    void stopUpgrade();
    // Sleeps up to ms; false when the upgrade is being stopped.
    bool upgradePause(int ms);
    // The web-API request of a step, with the cookie and CSRF headers when given.
    bool postStep(VSDK_FirmwareUpgradeInfoInternal *info, const std::string &path,
                  const std::string &contentType, const std::string *body,
                  const std::vector<std::pair<std::string, std::string>> &headers, int timeoutMs,
                  vsdk::zv::WebReply &reply);

    vsdk::BackendServices &services_;
    // The SDK type of this backend, read by the device-information step.
    const bool sdkType14_;

    std::mutex upgradeMutex; // guards upgradeThreadHandle's start and join, nativeUpgrade, upgradeRecord
    std::condition_variable upgradeWake;
    std::atomic<bool> upgradeStopping{false};
    std::thread upgradeThreadHandle;
    VSDK_FirmwareUpgradeInfoInternal *upgradeRecord = nullptr; // the running thread's record
    ZVNetUpgradeTask *nativeUpgrade = nullptr;
};

// Seconds since 1970-01-01 00:00:00 UTC of a calendar date and time taken as UTC.
int64_t calendarToEpochSeconds(int year, int month, int day, int hour, int minute, int second);
