#pragma once
// The abstract backend: one object per login, one subclass per device family.
// Unless said otherwise a slot runs on the exported call's thread with the
// integrator's lock held. `result` may be null; bodies write it only when not.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/vsdk_internal_types.h"

struct VSDK_LivePlayInfoInternal;
struct VSDK_ArchivePlayInfoInternal;
struct VSDK_ExportInfoInternal;
struct VSDK_FirmwareUpgradeInfoInternal;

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
                                                          const VSDK_DateTime *begin, const VSDK_DateTime *end);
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

protected:
    // Cached at login; written by login and read by getDeviceInfo, both under the
    // integrator's lock.
    DeviceInfo deviceInfo;
    void clearDeviceInfo() { deviceInfo = DeviceInfo(); }
};
