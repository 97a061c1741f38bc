#pragma once
// The abstract backend: one object per login, one subclass per device family.
// Unless said otherwise a slot runs on the exported call's thread with the
// integrator's lock held. `result` may be null; bodies write it only when not.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/vsdk_internal_types.h"

#include "vsdk/backend/play_records.h"

class FFmpegStreamWriter;

class BaseSdkInterface {
public:
    BaseSdkInterface();
    virtual ~BaseSdkInterface();
    BaseSdkInterface(const BaseSdkInterface &) = delete;
    BaseSdkInterface &operator=(const BaseSdkInterface &) = delete;

    // Sets {code, subcode, flag 0} when result is not null.
    static void setResult(VSDK_Result *result, int32_t code, int32_t subcode = 0);

    virtual bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) = 0;
    virtual bool logout(VSDK_Result *result);
    virtual bool GetLastLoginInfo(VSDK_LoginInfo *out, VSDK_Result *result);
    virtual bool getSupported(int capability, VSDK_Result *result) = 0;
    virtual bool checkUserAccess(int right, VSDK_Result *result) = 0;
    virtual bool getDeviceInfo(DeviceInfo *out, VSDK_Result *result);
    virtual bool getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result);
    virtual bool setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result);
    virtual bool getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result);
    virtual bool setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result);
    virtual bool getLogs(VSDK_LogQuery *query, VSDK_LogList *logs, VSDK_Result *result);
    virtual bool FillUserPermissionsManager(VSDK_UserPermissionsManager *manager, VSDK_Result *result);
    virtual bool AddUser(VSDK_UserInfo *user, VSDK_Result *result);
    virtual bool ModifyUser(const std::string &userName, const std::string &password, VSDK_UserInfo *user,
                            VSDK_Result *result);
    virtual bool DeleteUser(VSDK_UserInfo *user, VSDK_Result *result);
    virtual bool AddGroup(VSDK_GroupInfo *group, VSDK_Result *result);
    virtual bool ModifyGroup(const std::string &groupName, VSDK_GroupInfo *group, VSDK_Result *result);
    virtual bool DeleteGroup(VSDK_GroupInfo *group, VSDK_Result *result);
    virtual bool getWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result);
    virtual bool setWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result);
    virtual bool wifiScan(VSDK_WifiSettings *settings, VSDK_Result *result);
    virtual bool getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result);
    virtual bool setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result);
    virtual bool digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search, VSDK_Result *result);
    virtual bool GetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result);
    virtual bool SetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result);
    virtual bool resetDevice(VSDK_Result *result);
    virtual bool rebootDevice(VSDK_Result *result);

    virtual VSDK_STD_PersonList STD_getPersons(VSDK_Result *result, VSDK_STD_PersonType type, int32_t page,
                                               int32_t pageSize, int getPhoto);
    virtual VSDK_STD_Status STD_addPerson(VSDK_Result *result, VSDK_STD_Person person, std::string photo);
    virtual VSDK_STD_Status STD_editPerson(VSDK_Result *result, VSDK_STD_Person person, std::string photo);
    virtual VSDK_STD_Status STD_deletePerson(VSDK_Result *result, VSDK_STD_Person person);
    virtual VSDK_STD_Status STD_deletePersons(VSDK_Result *result, VSDK_STD_PersonType type,
                                              const VSDK_STD_Person *persons, uint64_t count);
    virtual VSDK_STD_PersonCount STD_getPersonsCount(VSDK_Result *result, VSDK_STD_PersonType type);
    virtual VSDK_STD_AttendanceList STD_requestAttendance(VSDK_Result *result, VSDK_STD_PersonType type,
                                                          int32_t page, int32_t pageSize,
                                                          const VSDK_DateTime *begin,
                                                          const VSDK_DateTime *end);
    virtual VSDK_STD_PersonDetails STD_getPersonDetails(VSDK_Result *result, int type, std::string personId);

    virtual bool changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword, VSDK_Result *result);
    virtual bool setDhcpState(bool enabled, VSDK_Result *result);
    virtual bool getDhcpState(bool *enabled, VSDK_Result *result);

    // Shared front halves of the play registries.
    virtual bool liveVideoPlay(VSDK_LivePlayInfo *info, VSDK_Result *result);
    virtual bool liveVideoStop(uint64_t playHandle, VSDK_Result *result);
    virtual bool getArchiveAvailable(bool *available, VSDK_Result *result);
    virtual bool archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result);
    virtual bool archiveVideoPlay(VSDK_ArchivePlayInfo *info, VSDK_Result *result);
    virtual bool archiveVideoStop(uint64_t playHandle, VSDK_Result *result);
    virtual bool archiveVideoPlayControl(uint64_t playHandle, int *command, VSDK_Result *result);
    virtual bool addArchiveVideoExportInfo(VSDK_ExportInfo *info, VSDK_Result *result);
    virtual bool PTZControl(VSDK_PtzCommand *command, VSDK_Result *result);
    virtual bool firmwareStartUpgrade(VSDK_FirmwareUpgradeInfo *info, VSDK_Result *result);
    virtual bool firmwareStopUpgrade(VSDK_FirmwareUpgradeInfo *info, VSDK_Result *result);
    // Gives the running upgrade of handle the folder its firmware file lies in; nothing
    // when no such upgrade runs (the folder then goes with the caller's reference).
    void keepUpgradeFolder(uint64_t upgradeHandle, std::shared_ptr<void> folder);
    virtual bool getMacAddress(std::string *mac, VSDK_Result *result);
    virtual bool getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result);
    virtual bool setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result);
    virtual bool getOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result);
    virtual bool setOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result);
    virtual bool getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result);
    virtual bool setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result);
    virtual bool getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result);
    virtual bool formatStorage(VSDK_StorageList *storage, int disk, VSDK_Result *result);
    // Called on the family library's callback thread.
    virtual bool hasSdkLoginId(uint64_t nativeLoginHandle);
    virtual std::string getVideoOptions(int channel, std::string text);
    virtual bool setVideoOptions(int channel, std::string json);

    // Backend halves, called by the front halves and the archive pacer only.
    virtual bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result);
    virtual bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) = 0;
    virtual bool doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result);
    virtual bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) = 0;
    virtual bool archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result);
    virtual bool archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result);
    virtual bool archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result);
    virtual bool archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result);
    virtual bool doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result);
    virtual bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) = 0;
    virtual bool doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result);
    virtual bool doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result);

    // --- play registries
    // Export: stops a registered export by handle, whichever backend owns it; the
    // record then stays with that backend (see releaseExportInfo).
    static bool archiveVideoStopExport(uint64_t exportHandle, VSDK_Result *result);

    // Stop and release this backend's records; every backend's logout and
    // destructor call them in this order.
    void stopAllLivePlays();
    void stopAllArchivePlays();
    void stopAllExports();

    // Lookups for the data callbacks; the caller holds the registry's lock
    // (shared suffices) for as long as it uses the record.
    VSDK_LivePlayInfoInternal *findLivePlayInfo(uint64_t handle);
    static VSDK_ArchivePlayInfoInternal *findArchivePlayInfo(uint64_t handle);
    static VSDK_ExportInfoInternal *findExportInfo(uint64_t handle);
    std::shared_mutex &livePlayLock() { return livePlayLock_; }
    // Whether a stop of this backend's live plays waits for their frame callbacks
    // in progress (it holds the integrator's lock meanwhile).
    bool liveStopWaiting() const { return liveStopsWaiting_.load() > 0; }
    static std::shared_mutex &archivePlayLock();
    static std::shared_mutex &exportLock();
    // Held shared by a backend's upgrade callback while it runs; taken exclusively
    // before an upgrade record is freed.
    static std::shared_mutex &firmwareLock();

    static void callExportCallback(VSDK_ExportInfoInternal *record, uint32_t stage, uint32_t percent,
                                   int64_t total, int32_t count);
    // Stage 2 of an export that made no file: code 38 in its result record first.
    static void failExport(VSDK_ExportInfoInternal *record);

    // The end of an export (finished, failed or stopped) belongs to whoever claims
    // it first. A download's own end that runs its merge or conversion outside the
    // export lock claims it; a stop that finds it claimed ends that work and waits
    // for markExportEnded before the record can go. Later callbacks of an export
    // whose end is claimed do nothing. The stop forgets the claim.
    static bool claimExportEnd(const VSDK_ExportInfoInternal *record);
    static bool exportEndClaimed(const VSDK_ExportInfoInternal *record);
    static void markExportEnded(const VSDK_ExportInfoInternal *record);
    static void waitForExportEnd(const VSDK_ExportInfoInternal *record);
    static void forgetExportEnd(const VSDK_ExportInfoInternal *record);
    static int callFirmwareCallback(VSDK_FirmwareUpgradeInfoInternal *record, uint32_t state,
                                    uint32_t percent);

    static ArchiveFramePacer *getFramePacer(VSDK_ArchivePlayInfoInternal *record);
    static int32_t getSpeedStep(VSDK_ArchivePlayInfoInternal *record);
    static VSDK_DateTime currentArchivePosition(VSDK_ArchivePlayInfoInternal *record);

    // The converter's work file: unique among the names this process handed out
    // and the files already there.
    static std::string makeExportFileName(VSDK_ExportInfoInternal *record, int format);
    // Names handed out to records that still exist.
    static size_t exportFileNamesInUse();
    static std::string makeExportFilePath(const VSDK_ExportInfoInternal *record, int format);
    // The file an export writes: makeExportFilePath's name, or with "_1", "_2", ...
    // before the extension when that file exists or another export holds it. Held
    // for the record (its targetPath) until it goes or claims again; empty when no
    // free name was found.
    static std::string claimExportFilePath(VSDK_ExportInfoInternal *record, int format);

    // An export record that archiveVideoStopExport handed back to this backend is
    // freed here once its download has ended; whatever is left goes with the backend.
    void releaseExportInfo(VSDK_ExportInfoInternal *record);

    // The backend's export writer, for families that deliver an export frame by
    // frame. The merge reports export stage 1 through the record's callback, so
    // the record must live until finishExportWriter returns. One caller at a time,
    // but for cancelExportWriter. A frame the writer could not write gives false
    // (and so does every later one); finishExportWriter is false when the export
    // did not become a whole file, and then leaves none.
    bool openExportWriter(std::string path, uint8_t reencode, VSDK_ExportInfoInternal *record);
    bool writeExportFrame(VSDK_FrameInfo frame);
    bool finishExportWriter();
    // A stopped export: its work files go, nothing is merged.
    void abandonExportWriter();
    // From any thread: a merge under way ends at once and fails.
    void cancelExportWriter();
    bool exportWriterCancelled() const;

    // --- alarm filter
    // True: drop the alarm (the same login, channel and type passed 10 s ago or less).
    // Callers hold the alarm list's lock exclusively.
    static bool filterAlarmTimestamp(uint64_t loginId, int channel, int alarmType);
    // Forgets a login's filter entries (at logout).
    static void forgetAlarmTimestamps(uint64_t loginId);

protected:
    // Cached at login; written by login and read by getDeviceInfo, both under the
    // integrator's lock.
    DeviceInfo deviceInfo;
    void clearDeviceInfo() { deviceInfo = DeviceInfo(); }

private:
    // Frees, without the backend halves, the records of this backend still registered.
    void releaseLeftRecords();

    std::shared_mutex livePlayLock_; // guards livePlayMap
    std::atomic<int> liveStopsWaiting_{0};
    std::unordered_map<uint64_t, std::unique_ptr<VSDK_LivePlayInfoInternal>> livePlayMap;

    std::mutex ownedLock; // guards upgrades and returnedExports
    // Running upgrades by handle, until firmwareStopUpgrade or the backend ends.
    std::unordered_map<uint64_t, std::unique_ptr<VSDK_FirmwareUpgradeInfoInternal>> upgrades;
    std::unordered_map<VSDK_ExportInfoInternal *, std::unique_ptr<VSDK_ExportInfoInternal>> returnedExports;

    std::unique_ptr<FFmpegStreamWriter> exportWriter;
};
