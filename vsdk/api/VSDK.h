/*
 * Drives video recorders, cameras and face terminals through flat calls that reach one shared
 * SdkIntegrator. The usual path is set-up, then a login that files a backend under an id, then
 * calls that pass that id to pick the session, and finally logout or cleanup. Calls on a session
 * hold the integrator's apiMutex from start to end, so they run one at a time, while logins run
 * beside them. The return value tells the outcome, and the optional VSDK_Result adds the code
 * behind a failure.
 */
#pragma once
// The VSDK C API: plain, undecorated names, exported from the Velmoran program.
// Every function accepts a null VSDK_Result* (nothing is reported) and never
// lets an exception out; failures are result codes (VSDK_Error).
#include "vsdk/api/VSDK_cloud.h"
#include "vsdk/api/VSDK_types.h"
#include "vsdk/media/VSDK_decoder.h"
#include "vsdk/search/VSDK_search.h"

#ifdef __clang__
// Some exports return std::string; they are called only from C++ built like the client.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// --- layer life cycle and settings
VSDK_API bool VSDK_init(VSDK_Result *result);
// Waits for logins in flight, then destroys the remaining sessions without a logout, runs each
// family's library cleanup, drops the cloud client and restores the default timeouts. Without a
// prior init it fails with VSDK_ERR_NOT_INITIALISED. Inside a device or archive frame callback it
// is refused with VSDK_ERR_SDK_CLEANUP, because the backend running that callback would be
// destroyed under it. If it is still due at program end, an exit handler runs it.
VSDK_API bool VSDK_cleanup(VSDK_Result *result);
VSDK_API std::string VSDK_getVersion();
// Public timeout indices 0-6 (configuration reply, Morvik/zlvuzevi login, ZV login,
// pause after a failed login, LAN scan, unused, scan by MAC), milliseconds.
VSDK_API bool VSDK_setTimeout(int index, int milliseconds, VSDK_Result *result);
// The index is translated to an internal slot: index 3 reads slot 5, whose default is 100 ms, and
// index 4 reads slot 6, with 3000 ms. The cloud access timeout in slot 1 has no public index. A
// null pointer or an index outside 0-6 gives VSDK_ERR_BAD_ARGUMENT. Cleanup discards values set
// earlier.
VSDK_API bool VSDK_getTimeout(int index, int *milliseconds, VSDK_Result *result);
// Turns the cloud switch on when accessCode equals the configured cloud access
// code, off otherwise; true when it matched. A null code never matches.
VSDK_API bool VSDK_InitCloud(const char *accessCode);

// --- sessions
VSDK_API bool VSDK_login(VSDK_LoginInfo *info, VSDK_Result *result);
// Runs without apiMutex, so a device that never answers delays this login and not the other calls.
// Init and cleanup do wait for it, since the libraries must not change under a login. Session ids
// count up from 1, which leaves 0 free to mean no session.
VSDK_API bool VSDK_loginExt(VSDK_LoginExtInfo *info, VSDK_Result *result);
// Session calls hold apiMutex while they use a backend, so a logout cannot remove it under them.
// The id is not given out again, and a stale copy therefore cannot reach a later session.
VSDK_API bool VSDK_logout(VSDK_LoginId loginId, VSDK_Result *result);
VSDK_API bool VSDK_GetLastLoginInfo(VSDK_LoginId loginId, VSDK_LoginInfo *out);
// Needs no session: the cloud is asked about the hardware id. The client it uses is created by
// VSDK_init and released by VSDK_cleanup, and it is read under a lock of its own, not apiMutex.
VSDK_API bool VSDK_probeDevice(std::string hardwareId, VSDK_GeneralDeviceInfo *out);
// Takes an SDK type, not a device id, despite the name.
VSDK_API int VSDK_getDefaultPortByUDID(int sdkType);

// --- device settings and control
VSDK_API bool VSDK_getDeviceInfo(VSDK_LoginId loginId, DeviceInfo *info, VSDK_Result *result);
// There is no VSDK_Result here, so a false comes without any code to explain it.
VSDK_API bool VSDK_getSupported(VSDK_LoginId loginId, int capability);
VSDK_API bool VSDK_checkUserAccess(VSDK_LoginId loginId, int right);
VSDK_API bool VSDK_getDeviceIpInfo(VSDK_LoginId loginId, VSDK_DeviceIpInfo *info, VSDK_Result *result);
// Reading and writing are separate calls, and apiMutex is free between them. A read-change-write
// sequence needs its own lock if several threads edit the same device.
VSDK_API bool VSDK_setDeviceIpInfo(VSDK_LoginId loginId, VSDK_DeviceIpInfo *info, VSDK_Result *result);
// The vector itself crosses the boundary, so caller and program must share the same standard
// library and allocator.
VSDK_API bool VSDK_getChannelsInfo(VSDK_LoginId loginId, std::vector<VSDK_ChannelInfo> *channels,
                                   VSDK_Result *result);
VSDK_API bool VSDK_setChannelsInfo(VSDK_LoginId loginId, std::vector<VSDK_ChannelInfo> *channels,
                                   VSDK_Result *result);
VSDK_API bool VSDK_getLogs(VSDK_LoginId loginId, VSDK_LogQuery *query, VSDK_LogList *logs,
                           VSDK_Result *result);
VSDK_API bool VSDK_FillUserPermissionsManager(VSDK_LoginId loginId, VSDK_UserPermissionsManager *manager,
                                              VSDK_Result *result);
VSDK_API bool VSDK_AddUser(VSDK_LoginId loginId, VSDK_UserInfo *user, VSDK_Result *result);
// The name and password are references, so unlike the pointer parameters they cannot be passed as
// null.
VSDK_API bool VSDK_ModifyUser(VSDK_LoginId loginId, const std::string &userName, const std::string &password,
                              VSDK_UserInfo *user, VSDK_Result *result);
VSDK_API bool VSDK_DeleteUser(VSDK_LoginId loginId, VSDK_UserInfo *user, VSDK_Result *result);
VSDK_API bool VSDK_AddGroup(VSDK_LoginId loginId, VSDK_GroupInfo *group, VSDK_Result *result);
VSDK_API bool VSDK_ModifyGroup(VSDK_LoginId loginId, const std::string &groupName, VSDK_GroupInfo *group,
                               VSDK_Result *result);
VSDK_API bool VSDK_DeleteGroup(VSDK_LoginId loginId, VSDK_GroupInfo *group, VSDK_Result *result);
VSDK_API bool VSDK_getWIFIsettings(VSDK_LoginId loginId, VSDK_WifiSettings *settings, VSDK_Result *result);
VSDK_API bool VSDK_setWIFIsettings(VSDK_LoginId loginId, VSDK_WifiSettings *settings, VSDK_Result *result);
// Holds apiMutex until the scan returns, which makes other locking calls wait, even those for
// other devices.
VSDK_API bool VSDK_wifiScan(VSDK_LoginId loginId, VSDK_WifiSettings *settings, VSDK_Result *result);
VSDK_API bool VSDK_getDigitalChannelSettings(VSDK_LoginId loginId, VSDK_DigitalChannelDecorderConfig *config,
                                             VSDK_Result *result);
VSDK_API bool VSDK_setDigitalChannelSettings(VSDK_LoginId loginId, VSDK_DigitalChannelDecorderConfig *config,
                                             VSDK_Result *result);
VSDK_API bool VSDK_digitChannelConfig_SearchDevice(VSDK_LoginId loginId, VSDK_DigitalChannelSearch *search,
                                                   VSDK_Result *result);
VSDK_API bool VSDK_GetTimeAndTimeSettings(VSDK_LoginId loginId, VSDK_TimeSettings *settings,
                                          VSDK_Result *result);
VSDK_API bool VSDK_SetTimeAndTimeSettings(VSDK_LoginId loginId, VSDK_TimeSettings *settings,
                                          VSDK_Result *result);
VSDK_API bool VSDK_GetSystemtimeAndTimezone(VSDK_LoginId loginId, VSDK_SystemTimeInfo *info);
VSDK_API bool VSDK_resetDevice(VSDK_LoginId loginId, VSDK_Result *result);
VSDK_API bool VSDK_rebootDevice(VSDK_LoginId loginId, VSDK_Result *result);
// The device is given by a login record instead of a session id.
VSDK_API bool VSDK_changePassword(VSDK_LoginInfo *info, std::string newPassword, VSDK_Result *result);
VSDK_API bool VSDK_setDhcpState(VSDK_LoginId loginId, bool enabled, VSDK_Result *result);
// Two booleans come back: the return value says whether the query worked, and *enabled holds the
// answer. Read the second only after the first is true.
VSDK_API bool VSDK_getDhcpState(VSDK_LoginId loginId, bool *enabled, VSDK_Result *result);
VSDK_API bool VSDK_getAddressMAC(VSDK_LoginId loginId, std::string *mac, VSDK_Result *result);
VSDK_API bool VSDK_getRecordSettings(VSDK_LoginId loginId, VSDK_RecordSettings *settings,
                                     VSDK_Result *result);
VSDK_API bool VSDK_setRecordSettings(VSDK_LoginId loginId, VSDK_RecordSettings *settings,
                                     VSDK_Result *result);
VSDK_API bool VSDK_getOperatingModeSettings(VSDK_LoginId loginId, VSDK_OperatingModeSettings *settings,
                                            VSDK_Result *result);
VSDK_API bool VSDK_setOperatingModeSettings(VSDK_LoginId loginId, VSDK_OperatingModeSettings *settings,
                                            VSDK_Result *result);
VSDK_API bool VSDK_getVideoMotionSettings(VSDK_LoginId loginId, VSDK_MotionSettings *settings,
                                          VSDK_Result *result);
VSDK_API bool VSDK_setVideoMotionSettings(VSDK_LoginId loginId, VSDK_MotionSettings *settings,
                                          VSDK_Result *result);
VSDK_API bool VSDK_getStorageInfo(VSDK_LoginId loginId, VSDK_StorageList *storage, VSDK_Result *result);
VSDK_API bool VSDK_formatStorage(VSDK_LoginId loginId, VSDK_StorageList *storage, int disk,
                                 VSDK_Result *result);
VSDK_API std::string VSDK_getVideoOptions(VSDK_LoginId loginId, int channel, std::string text);
VSDK_API bool VSDK_setVideoOptions(VSDK_LoginId loginId, int channel, std::string json);
VSDK_API bool VSDK_PTZControl(VSDK_LoginId loginId, VSDK_PtzCommand *command, VSDK_Result *result);

// --- live and archive play, search, export
VSDK_API bool VSDK_liveVideoPlay(VSDK_LoginId loginId, VSDK_LivePlayInfo *info, VSDK_Result *result);
// A stop may wait for a running frame callback while it holds apiMutex. If that callback then
// makes a locking call, it would wait for the stop in turn. The lock is therefore polled every
// millisecond, and the callback's call fails once its backend reports a waiting stop.
VSDK_API bool VSDK_liveVideoStop(VSDK_LoginId loginId, uint64_t playHandle, VSDK_Result *result);
VSDK_API bool VSDK_getArchiveAvailable(VSDK_LoginId loginId, bool *available, VSDK_Result *result);
VSDK_API bool VSDK_archiveSearch(VSDK_LoginId loginId, VSDK_ArchiveSearchInfo *search, VSDK_Result *result);
VSDK_API bool VSDK_archiveVideoPlay(VSDK_LoginId loginId, VSDK_ArchivePlayInfo *info, VSDK_Result *result);
VSDK_API bool VSDK_archiveVideoStop(VSDK_LoginId loginId, uint64_t playHandle, VSDK_Result *result);
// Commands: 1 pause, 2 resume, 3 slower, 4 faster.
VSDK_API bool VSDK_archiveVideoPlayControl(VSDK_LoginId loginId, uint64_t playHandle, int *command,
                                           VSDK_Result *result);
VSDK_API bool VSDK_archiveVideoStartExport(VSDK_LoginId loginId, VSDK_ExportInfo *info, VSDK_Result *result);
VSDK_API bool VSDK_archiveVideoStopExport(VSDK_LoginId loginId, uint64_t exportHandle, VSDK_Result *result);

// --- callbacks (no integrator lock; a callback must not (un)register on its own list)
VSDK_API bool VSDK_registerAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result);
// Native library threads look up their session under the session map's lock alone, so callbacks
// can arrive while another thread is inside a locking call.
VSDK_API bool VSDK_unregisterAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result);
VSDK_API bool VSDK_registerDisconnectCallback(VSDK_DisconnectCallback callback, void *userData,
                                              VSDK_Result *result);
VSDK_API bool VSDK_unregisterDisconnectCallback(VSDK_DisconnectCallback callback, void *userData,
                                                VSDK_Result *result);

// --- firmware upgrade and device information
VSDK_API bool VSDK_firmwareStartUpgrade(VSDK_LoginId loginId, VSDK_FirmwareUpgradeInfo *info,
                                        VSDK_Result *result);
// The bundle is unpacked under workDir with apiMutex held, so other locking calls wait meanwhile.
VSDK_API bool VSDK_upgradeFirmware(VSDK_LoginId loginId, VSDK_LoginInfo *loginInfo, const char *workDir,
                                   const char *bundlePath, VSDK_Result *result);
VSDK_API bool VSDK_firmwareStopUpgrade(VSDK_LoginId loginId, VSDK_FirmwareUpgradeInfo *info,
                                       VSDK_Result *result);
VSDK_API bool VSDK_getGeneralDeviceInfo(VSDK_LoginInfo *loginInfo, VSDK_GeneralDeviceInfo *info,
                                        VSDK_Result *result);
// Takes no login id; the input is the record type that VSDK_getGeneralDeviceInfo and
// VSDK_probeDevice fill.
VSDK_API bool VSDK_getLastFirmwareVersion(VSDK_GeneralDeviceInfo *info, VSDK_FirmwareVersionInfo *version,
                                          VSDK_Result *result);

// --- person databases of face terminals; the caller's arrays hold pageSize records
VSDK_API VSDK_STD_Status VSDK_STD_getPersons(VSDK_LoginId loginId, VSDK_Result *result,
                                             VSDK_STD_Person *persons, int *count, VSDK_STD_PersonType type,
                                             int32_t page, int32_t pageSize, int getPhoto);
VSDK_API VSDK_STD_Status VSDK_STD_addPerson(VSDK_LoginId loginId, VSDK_Result *result, VSDK_STD_Person person,
                                            std::string photo);
VSDK_API VSDK_STD_Status VSDK_STD_editPerson(VSDK_LoginId loginId, VSDK_Result *result,
                                             VSDK_STD_Person person, std::string photo);
VSDK_API VSDK_STD_Status VSDK_STD_deletePerson(VSDK_LoginId loginId, VSDK_Result *result,
                                               VSDK_STD_Person person);
// The array length is known only from count, so persons must point to at least that many records.
VSDK_API VSDK_STD_Status VSDK_STD_deletePersons(VSDK_LoginId loginId, VSDK_Result *result,
                                                VSDK_STD_PersonType type, const VSDK_STD_Person *persons,
                                                uint64_t count);
// The number is the return value itself, so errors have to be read from result. It helps to plan
// paging: 45 persons at a pageSize of 20 take three pages, the last with 5.
VSDK_API int32_t VSDK_STD_getPersonsCount(VSDK_LoginId loginId, VSDK_Result *result,
                                          VSDK_STD_PersonType type);
VSDK_API VSDK_STD_Status VSDK_STD_requestAttendance(VSDK_LoginId loginId, VSDK_Result *result,
                                                    VSDK_STD_Attendance *records, int *count,
                                                    VSDK_STD_PersonType type, int32_t page, int32_t pageSize,
                                                    VSDK_DateTime begin, VSDK_DateTime end);
// Fetches one person by type and id, so a single record is enough and no paging applies.
VSDK_API VSDK_STD_Status VSDK_STD_getPersonDetails(VSDK_LoginId loginId, VSDK_Result *result,
                                                   VSDK_STD_Person *person, VSDK_STD_PersonType type,
                                                   std::string personId, int getPhoto);

#ifdef __clang__
#pragma clang diagnostic pop
#endif
