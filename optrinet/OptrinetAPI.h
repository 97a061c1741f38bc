/* OptrinetAPI: the Optrinet family's device library. Plain C interface.
 * Every export catches its own failures: none throws. Hosts bind the exports by
 * ordinal (api/ordinals.h) or by name. */
#ifndef OPTRINET_API_H
#define OPTRINET_API_H

#include <stdint.h>

#if defined(OPTRINET_BUILDING)
/* If the library is built with hidden symbol visibility, this GCC and Clang attribute keeps the
   exports visible to the dynamic linker. A host compiles the same declarations without
   OPTRINET_BUILDING and gets an empty macro, so it needs no flag of its own. */
#define OPTRINET_API __attribute__((visibility("default")))
#else
#define OPTRINET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 32 bytes; weekday and spare never travel to the device. */
typedef struct SDK_SYSTEM_TIME {
    /* Eight 32-bit ints without padding give the 32 bytes. Optrinet_SetSystemDateTime passes the
       size of this struct as its configuration size, and _OPTRINET_DEVICEINFO embeds one at offset
       192, so an added or resized field would change both. */
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t weekday;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t spare;
} SDK_SYSTEM_TIME;

/* The device information a login hands back (496 bytes). */
typedef struct _OPTRINET_DEVICEINFO {
    /* Hosts share this layout in binary form, so the order and the sizes are fixed. No member
       needs more than 4-byte alignment and the length of every char array is a multiple of four,
       so there is no padding: the three version strings fill offsets 0 to 191, BuildTime starts at
       192, SerialNo at 224 and the first channel count at 288. */
    char SoftWareVersion[64];
    char HardWareVersion[64];
    char WebVersion[64];
    SDK_SYSTEM_TIME BuildTime;
    char SerialNo[64];
    /* Ten signed ints run from here to DigChannel, at offsets 288 to 327. A field inserted among
       them would move everything down to SmartDevType for hosts that are already compiled. */
    int32_t VideoInChannel;
    int32_t VideoOutChannel;
    int32_t AlarmInChannel;
    int32_t AlarmOutChannel;
    int32_t TalkInChannel;
    int32_t TalkOutChannel;
    int32_t ExtraChannel;
    int32_t AudioInChannel;
    int32_t CombineSwitch;
    int32_t DigChannel;
    /* Unsigned, unlike the counts before it: a host that reads it as int32_t sees values from
       2147483648 upwards as negative. */
    uint32_t DeviceRunTime;
    int32_t DeviceType; /* the login's device type */
    /* A 64-byte string of its own at offset 336, apart from HardWareVersion near the start of the
       struct. */
    char HardWare[64];
    /* The spelling of this member and the next belongs to the source interface: a host that names
       them stops compiling when they are renamed. */
    char UpdataTime[20];
    uint32_t UpdataType;
    char DeviceModel[20];
    char OnvifModel[32];
    char PrivateProtocol[16];
    /* The last member, at offset 492; its four bytes end the struct at 496. */
    int32_t SmartDevType; /* the login's smart-device type */
} _OPTRINET_DEVICEINFO;

/* A device handle (the session) and the other handles. */
typedef int64_t OptrinetHandle;

/* Host callbacks of the library's event thread. */
typedef void (*OptrinetDisconnectCallback)(OptrinetHandle device, char *address, int32_t port, void *user);
/* Registered once for the library through Optrinet_SetSubDisconnectCallBack, not per device, so
   the host tells sessions apart by the device argument. */
typedef void (*OptrinetSubDisconnectCallback)(OptrinetHandle device, int32_t role, int32_t channel,
                                              void *user);
/* Registered with Optrinet_SetDVRMessCallBack for the whole library. Like the other callback types
   it reaches the library's managers as a plain void pointer, so the compiler no longer checks the
   signature there: a change here must be made on the calling side too. */
typedef int32_t (*OptrinetMessageCallback)(OptrinetHandle device, char *buffer, int32_t length, void *user);
/* Callbacks of the stream and command layers (data valid only during the call). */
typedef int32_t (*OptrinetRealDataCallback)(OptrinetHandle play, int32_t dataType, unsigned char *data,
                                            int32_t length, void *user);
/* The form for Optrinet_SetRealDataCallBack_V2. It gets one frame pointer in place of type, data
   and length, so a callback of one form must not be cast and registered through the export of the
   other. */
typedef int32_t (*OptrinetRealDataCallbackV2)(OptrinetHandle play, const void *frame, void *user);
/* Shared by playback and by both downloads; the handle argument tells which transfer a report
   belongs to. */
typedef void (*OptrinetPosCallback)(OptrinetHandle handle, int32_t total, int32_t done, void *user);
/* Used by both playback exports. Optrinet_GetFileByTime takes its data callback as an untyped
   pointer, so there the host itself has to see that the signature fits. */
typedef int32_t (*OptrinetDataCallback)(OptrinetHandle handle, int32_t dataType, unsigned char *data,
                                        int32_t length, void *user);
/* Has one user pointer, although Optrinet_Upgrade accepts two; both of those are handed to the
   device control manager. */
typedef void (*OptrinetUpgradeCallback)(OptrinetHandle device, OptrinetHandle upgrade, int32_t state,
                                        int32_t progress, void *user);
typedef int32_t (*OptrinetTalkDataCallback)(OptrinetHandle device, char *data, int32_t length, int32_t type,
                                            void *user);
typedef void (*OptrinetTransComCallback)(OptrinetHandle device, int32_t serialType, char *data,
                                         int32_t length, void *user);
typedef void (*OptrinetUploadCallback)(OptrinetHandle device, int32_t kind, char *data, int32_t length,
                                       void *user);
/* The type that the subscription exports declare for every kind of registration. Where a
   registration calls with one of the longer forms below, the host casts its function to this type
   to pass it in. */
typedef int32_t (*OptrinetSubscriptionCallback)(OptrinetHandle handle, char *data, int32_t length,
                                                void *user);
/* The forms the face picture and the list registrations call, passed as the above:
   the picture behind its 256-byte head and 3072-byte head extension; list data
   (null for a notice) with its 128- or 2048-byte record. */
typedef int32_t (*OptrinetFaceImageCallback)(OptrinetHandle handle, char *image, int32_t length, char *head,
                                             char *extension, void *user);
/* Has one argument more than OptrinetSubscriptionCallback, the record before user. A host function
   with the shorter signature would take the record for its user pointer. */
typedef int32_t (*OptrinetListCallback)(OptrinetHandle handle, char *data, int32_t length, char *record,
                                        void *user);
/* Shared by the alarm centre and the active registration servers. A host that runs both can use
   one function and tell them apart by the user pointer given at the start. */
typedef int32_t (*OptrinetServerCallback)(OptrinetHandle handle, char *data, int32_t length, void *user);

/* Library, settings and callbacks. */
OPTRINET_API int32_t Optrinet_Init(OptrinetDisconnectCallback callback, void *user, int32_t p2p);
/* Returns 1 or 0 from the counted clean-up. It also returns 1 when an exception is caught, unlike
   Optrinet_Init, which then returns 0. */
OPTRINET_API int32_t Optrinet_Cleanup(void);
/* Many exports return only 0 for a failure, and the reason is then read here. Some refusals record
   nothing, for example a bad port in Optrinet_StartActiveRigister, so the value can still stem
   from an earlier call. */
OPTRINET_API int32_t Optrinet_GetLastError(void);
OPTRINET_API uint8_t Optrinet_SetConnectTime(int32_t timeoutMs, int32_t attempts);
OPTRINET_API uint8_t Optrinet_SetDVRMessCallBack(OptrinetMessageCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_SetLocalBindAddress(const char *address);
OPTRINET_API int32_t Optrinet_SetSubDisconnectCallBack(OptrinetSubDisconnectCallback callback, void *user);

/* Logins and sessions. */
OPTRINET_API OptrinetHandle Optrinet_Login(const char *address, uint16_t port, const char *user,
                                           const char *password, _OPTRINET_DEVICEINFO *info, int32_t *error,
                                           int32_t socketType);
/* The argument order differs from Optrinet_Login: reserved comes before error. There is no socket
   type, because this form always logs in with connection kind 0. */
OPTRINET_API OptrinetHandle Optrinet_LoginEx(const char *address, uint16_t port, const char *user,
                                             const char *password, _OPTRINET_DEVICEINFO *info,
                                             int32_t reserved, int32_t *error);
/* Returns 1 on success and 0 on failure. A session that the device opened itself through active
   registration also gives 1, although it is left open. A call from within a data callback is
   refused with 0. */
OPTRINET_API int32_t Optrinet_Logout(OptrinetHandle device);
/* The port argument is accepted but not used: the identifier alone is passed on to find the
   device. */
OPTRINET_API OptrinetHandle Optrinet_Login_P2P(const char *identifier, uint16_t port, const char *user,
                                               const char *password, _OPTRINET_DEVICEINFO *info,
                                               int32_t *error, int32_t socketType);
/* Here the identifier is a binary record and not a string, and the port is passed on, unlike in
   Optrinet_Login_P2P. */
OPTRINET_API OptrinetHandle Optrinet_Login_P2P_V2(const void *identifier, uint16_t port, const char *user,
                                                  const char *password, _OPTRINET_DEVICEINFO *info,
                                                  int32_t *error, int32_t socketType);
/* Works on the identifier and not on a login handle. The result is that of the P2P service, or -1
   when an exception is caught. */
OPTRINET_API int32_t Optrinet_SendForHttp_P2P(const char *identifier, const char *request, uint32_t length);
/* The timeout counts in seconds, whereas the waitMs arguments elsewhere count in milliseconds. */
OPTRINET_API int32_t Optrinet_RecvForHttp_P2P(const char *identifier, char **buffer, int32_t *size,
                                              int32_t timeoutSeconds);
/* Both times are in seconds. Returns 1 when the device control manager accepts them and 0
   otherwise, which includes an unknown device. */
OPTRINET_API int32_t Optrinet_SetKeepLifeTime(OptrinetHandle device, int32_t periodSeconds,
                                              int32_t idleTimeoutSeconds);

/* LAN search, DDNS and OEM information. */
OPTRINET_API uint8_t Optrinet_SearchDevice(char *buffer, int32_t size, int32_t *returned, int32_t waitMs);
/* Returns a code and not a flag; negative codes are recorded as the last error as well. It needs
   no login, since it goes through the LAN search. */
OPTRINET_API int32_t Optrinet_SetConfigOverNet(int32_t command, int32_t headerByte, void *config,
                                               int32_t size, int32_t waitMs);
/* A null mac returns 0 and records a bad argument. A plain 0 can also be the answer of the check
   itself, so the return value alone does not separate the two. */
OPTRINET_API uint8_t Optrinet_CheckEncrypt(const char *mac);
/* A null query returns the bad argument code directly and does not touch the last error, so judge
   this call by its return value. */
OPTRINET_API int32_t Optrinet_GetDDNSInfo(void *query, void *devices, int32_t length, int32_t *count);
/* The buffer behind info must have room for 388 bytes; its length is not passed, so it cannot be
   checked. */
OPTRINET_API uint8_t Optrinet_GetOEMInfo(OptrinetHandle device, void *info);
/* Unlike Optrinet_SearchDevice this one needs a login: the search is requested from the given
   device. */
OPTRINET_API uint8_t Optrinet_SearchDeviceEX(OptrinetHandle device, void *buffer, int32_t value,
                                             int32_t waitMs);

/* Alarms and listening servers. */
OPTRINET_API uint8_t Optrinet_SetupAlarmChan(OptrinetHandle device);
/* Must not be called from a data callback: on the library's deal thread it returns 0 at once and
   closes nothing. */
OPTRINET_API uint8_t Optrinet_CloseAlarmChan(OptrinetHandle device);
/* Reads 8 bytes behind alarm. Success means that the device gave no negative answer within the
   wait time held in the library's settings. */
OPTRINET_API uint8_t Optrinet_SendNetAlarmMsg(OptrinetHandle device, const void *alarm);
OPTRINET_API uint8_t Optrinet_StartAlarmCenterListen(int32_t port, OptrinetServerCallback callback,
                                                     void *user);
/* Takes no handle, as there is one alarm centre server in the library. Refused with 0 on the deal
   thread. */
OPTRINET_API uint8_t Optrinet_StopAlarmCenterListen(void);
/* The port must lie in 0 to 65535 and the callback must not be null; otherwise the call returns 0
   without recording an error. */
OPTRINET_API uint8_t Optrinet_StartActiveRigister(int32_t port, OptrinetServerCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_StopActiveRigister(void);

/* Configuration and queries. */
OPTRINET_API int32_t Optrinet_GetDevConfig(OptrinetHandle device, int32_t command, int32_t channel,
                                           void *buffer, int32_t size, uint32_t *returned, int32_t waitMs);
/* Returns a positive value on success and a negative code on failure. A manager result of 0 is
   turned into 1, so a host may test for above 0. An unknown device gives -10003. */
OPTRINET_API int32_t Optrinet_SetDevConfig(OptrinetHandle device, int32_t command, int32_t channel,
                                           const void *buffer, int32_t size, int32_t waitMs);
/* The size must be exactly 20484, the bytes of one count and 128 records of 160 bytes; any other
   size is refused. The result starts with the number of records. */
OPTRINET_API uint8_t Optrinet_FindDVRLog(OptrinetHandle device, void *condition, void *result, int32_t size);
/* An unknown device returns 0 here and not a negative code; the last error then holds -10003. The
   same goes for the other find and query calls of this group that return an int. */
OPTRINET_API int32_t Optrinet_FindFile(OptrinetHandle device, const void *condition, void *files,
                                       int32_t room, int32_t *found, int32_t waitMs);
OPTRINET_API int32_t Optrinet_FindFileByTime(OptrinetHandle device, const void *condition, void *result,
                                             int32_t waitMs);
/* The channel is 0 to 31, or -1 for all channels at once. The mode is written into the record
   configuration stored on the device, so it is a settings change and not a momentary command. */
OPTRINET_API uint8_t Optrinet_StartDVRRecord(OptrinetHandle device, int32_t channel, int32_t mode);
/* Writes mode 0 through Optrinet_StartDVRRecord and follows the same channel rules. The mode that
   was set before is not kept, so the host must remember it to restore it. */
OPTRINET_API uint8_t Optrinet_StopDVRRecord(OptrinetHandle device, int32_t channel);
OPTRINET_API uint8_t Optrinet_SetSystemDateTime(OptrinetHandle device, const SDK_SYSTEM_TIME *time);
/* The buffer behind state must have room for 276 bytes. */
OPTRINET_API uint8_t Optrinet_GetDVRWorkState(OptrinetHandle device, void *state);
OPTRINET_API int32_t Optrinet_RecordInfo(OptrinetHandle device, const void *condition, void *result,
                                         int32_t waitMs);
OPTRINET_API int32_t Optrinet_FindPicture(OptrinetHandle device, const void *condition, void *result,
                                          int32_t room, int32_t *found, int32_t waitMs);
OPTRINET_API int32_t Optrinet_Query_Photo_Record(OptrinetHandle device, const void *condition, void *result,
                                                 int32_t value, int32_t waitMs);
OPTRINET_API int32_t Optrinet_Query_Lib_Photo(OptrinetHandle device, const void *condition, void *result,
                                              int32_t waitMs);

/* Operations with a plain reply. */
OPTRINET_API uint8_t Optrinet_ControlDVR(OptrinetHandle device, int32_t kind, int32_t waitMs,
                                         const void *extra);
/* Reads 8 bytes behind key and waits as long as the library's settings say. */
OPTRINET_API uint8_t Optrinet_ClickKey(OptrinetHandle device, const void *key);
/* Reads 24 bytes behind control. It returns the device's code itself and not a flag, so 0 is a
   success here. */
OPTRINET_API int32_t Optrinet_StorageManage(OptrinetHandle device, const void *control);
/* Reads 40 bytes behind control. The wait time comes from the caller, unlike in Optrinet_ClickKey. */
OPTRINET_API uint8_t Optrinet_ControlFile(OptrinetHandle device, const void *control, int32_t waitMs);

/* Device control. */
OPTRINET_API OptrinetHandle Optrinet_Upgrade(OptrinetHandle device, const char *file, int32_t type,
                                             OptrinetUpgradeCallback callback, void *user1, void *user2);
/* Takes the handle returned by Optrinet_Upgrade and not the device handle. */
OPTRINET_API int32_t Optrinet_GetUpgradeState(OptrinetHandle upgrade);
/* Refused on the deal thread, so the host closes the upgrade from a thread of its own after a
   callback has reported the end. */
OPTRINET_API uint8_t Optrinet_CloseUpgradeHandle(OptrinetHandle upgrade);
OPTRINET_API uint8_t Optrinet_CatchPic(OptrinetHandle device, int32_t channel, const char *file);
/* Returns 1 only for a result above 0; Optrinet_CatchPic also accepts 0. */
OPTRINET_API uint8_t Optrinet_CatchPicInBuffer(OptrinetHandle device, int32_t channel, char *buffer,
                                               int32_t size, int32_t *returned);
/* Takes no channel; the mode goes to the device control manager in its place. */
OPTRINET_API uint8_t Optrinet_CatchPicUI(OptrinetHandle device, const char *file, int32_t mode);
OPTRINET_API uint8_t Optrinet_SerialWrite(OptrinetHandle device, int32_t serialType, const char *data,
                                          int32_t length);
OPTRINET_API uint8_t Optrinet_SerialRead(OptrinetHandle device, int32_t serialType, char *buffer,
                                         int32_t size, int32_t *returned);
OPTRINET_API uint8_t Optrinet_MakeKeyFrame(OptrinetHandle device, int32_t channel, int32_t stream);
OPTRINET_API uint8_t Optrinet_OpenTransComChannel(OptrinetHandle device, const void *serial,
                                                  OptrinetTransComCallback callback, void *user);
/* Identified by device and serial type, as there is no separate channel handle. Refused on the
   deal thread. */
OPTRINET_API uint8_t Optrinet_CloseTransComChannel(OptrinetHandle device, int32_t serialType);
OPTRINET_API uint8_t Optrinet_StartUploadData(OptrinetHandle device, int32_t type,
                                              OptrinetUploadCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_StopUploadData(OptrinetHandle device, int32_t type);
OPTRINET_API uint8_t Optrinet_StartDevTalk(OptrinetHandle device, int32_t channel, int32_t value);
/* The channel must be 0 or higher; a negative one is refused as a bad argument, as in
   Optrinet_StartDevTalk. */
OPTRINET_API uint8_t Optrinet_StopDevTalk(OptrinetHandle device, int32_t channel, int32_t value);
OPTRINET_API uint8_t Optrinet_FindAudioFile(OptrinetHandle device, void *result, int32_t waitMs);
OPTRINET_API uint8_t Optrinet_ControlAudio(OptrinetHandle device, const void *control, int32_t waitMs);
/* Returns the code of the operation, or -10003 for an unknown device. Negative codes are also
   recorded as the last error. */
OPTRINET_API int32_t Optrinet_GPIOControl(OptrinetHandle device, int32_t value);
OPTRINET_API int32_t Optrinet_RS485Control(OptrinetHandle device, int32_t channel, const void *data);
OPTRINET_API int32_t Optrinet_LightControl(OptrinetHandle device, int32_t channel, const void *data);
OPTRINET_API int32_t Optrinet_TestConfig(OptrinetHandle device, int32_t channel, const void *data);

/* Live view and PTZ. */
OPTRINET_API OptrinetHandle Optrinet_RealPlay(OptrinetHandle device, const void *clientInfo);
/* Takes the play handle from Optrinet_RealPlay. Refused on the deal thread, so a data callback
   cannot stop its own stream directly. */
OPTRINET_API uint8_t Optrinet_StopRealPlay(OptrinetHandle play);
OPTRINET_API uint8_t Optrinet_PauseRealPlay(OptrinetHandle play, uint8_t pause);
OPTRINET_API uint8_t Optrinet_SetRealDataCallBack(OptrinetHandle play, OptrinetRealDataCallback callback,
                                                  void *user);
OPTRINET_API uint8_t Optrinet_SetRealDataCallBack_V2(OptrinetHandle play, OptrinetRealDataCallbackV2 callback,
                                                     void *user);
/* Pass the function and the user pointer that were used for registering: both go to the manager to
   name the entry. The V2 form has its own export for removal. */
OPTRINET_API uint8_t Optrinet_DelRealDataCallBack(OptrinetHandle play, OptrinetRealDataCallback callback,
                                                  void *user);
OPTRINET_API uint8_t Optrinet_DelRealDataCallBack_V2(OptrinetHandle play, OptrinetRealDataCallbackV2 callback,
                                                     void *user);
/* Note that stop comes before speed, whereas Optrinet_PTZControlEx has it last. Both are small
   integers, so the compiler does not report a swap. */
OPTRINET_API uint8_t Optrinet_PTZControl(OptrinetHandle device, int32_t channel, int32_t command,
                                         uint8_t stop, int32_t speed);
OPTRINET_API uint8_t Optrinet_PTZControlEx(OptrinetHandle device, int32_t channel, int32_t command,
                                           int32_t p1, int32_t p2, int32_t p3, uint8_t stop);
/* Accepts channels 0 to 32 inclusive and refuses a null position. */
OPTRINET_API uint8_t Optrinet_PTZPostion(OptrinetHandle device, int32_t channel, const void *position);

/* Playback and download. */
OPTRINET_API OptrinetHandle Optrinet_PlayBackByName_V2(OptrinetHandle device, const void *file,
                                                       OptrinetPosCallback position,
                                                       OptrinetDataCallback data, void *user);
/* The order here is data, user, position, while Optrinet_PlayBackByName_V2 takes position, data,
   user. */
OPTRINET_API OptrinetHandle Optrinet_PlayBackByTimeEx(OptrinetHandle device, const void *condition,
                                                      OptrinetDataCallback data, void *user,
                                                      OptrinetPosCallback position);
OPTRINET_API uint8_t Optrinet_StopPlayBack(OptrinetHandle playback);
/* Takes the playback handle. The meaning of value depends on the action; both are passed on
   unchanged. */
OPTRINET_API uint8_t Optrinet_PlayBackControl(OptrinetHandle playback, int32_t action, int32_t value);
OPTRINET_API OptrinetHandle Optrinet_GetFileByName(OptrinetHandle device, const void *file,
                                                   const char *localFile, OptrinetPosCallback position,
                                                   void *user, void *extra);
/* The arguments pass to the manager in order: the 32-bit user value comes back to
   both callbacks widened with its sign, the last argument is the data callback. An
   empty file name in the condition receives the local name. */
OPTRINET_API OptrinetHandle Optrinet_GetFileByTime(OptrinetHandle device, void *condition,
                                                   const char *directory, uint8_t combine,
                                                   OptrinetPosCallback position, int32_t user, void *data);
/* Serves the handles of both Optrinet_GetFileByName and Optrinet_GetFileByTime. Refused on the
   deal thread, so it cannot be called from the position or data callback there. */
OPTRINET_API uint8_t Optrinet_StopGetFile(OptrinetHandle download);
OPTRINET_API int32_t Optrinet_GetDownloadPos(OptrinetHandle download);
OPTRINET_API int64_t Optrinet_GetPicture(OptrinetHandle device, const void *picture, const char *localFile,
                                         void *value);

/* Two-way talk. */
OPTRINET_API OptrinetHandle Optrinet_StartVoiceCom_MR(OptrinetHandle device,
                                                      OptrinetTalkDataCallback callback, void *user);
/* Takes the talk handle from Optrinet_StartVoiceCom_MR and not the device handle. Only a result
   above 0 counts as sent. */
OPTRINET_API uint8_t Optrinet_VoiceComSendData(OptrinetHandle talk, const char *data, int32_t length);
OPTRINET_API uint8_t Optrinet_StopVoiceCom(OptrinetHandle talk);
OPTRINET_API uint8_t Optrinet_SetTalkMode(OptrinetHandle device, const void *format);

/* Subscriptions. */
OPTRINET_API OptrinetHandle Optrinet_StartReceiveFaceImageFile(OptrinetHandle device, int32_t channel);
/* The extra value travels to the manager by address; the plain form passes null, so an extra of 0
   is not the same as calling the plain form. */
OPTRINET_API OptrinetHandle Optrinet_StartReceiveFaceImageFileEx(OptrinetHandle device, int32_t channel,
                                                                 int32_t extra);
OPTRINET_API uint8_t Optrinet_StopReceiveFaceImageFile(OptrinetHandle handle);
OPTRINET_API uint8_t Optrinet_SetFaceImageDataCallBack(OptrinetHandle handle,
                                                       OptrinetSubscriptionCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_DeleteFaceImageDataCallBack(OptrinetHandle handle,
                                                          OptrinetSubscriptionCallback callback, void *user);
OPTRINET_API OptrinetHandle Optrinet_StartReceiveFaceCompareResult(OptrinetHandle device, int32_t channel);
/* The parameters are read as a FaceCompareStartInfo, so the pointer must refer to that layout. */
OPTRINET_API OptrinetHandle Optrinet_StartReceiveFaceCompareResultEx(OptrinetHandle device, int32_t channel,
                                                                     const void *parameters);
OPTRINET_API uint8_t Optrinet_StopReceiveFaceCompareResult(OptrinetHandle handle);
OPTRINET_API uint8_t Optrinet_SetFaceCompareResultCallBack(OptrinetHandle handle,
                                                           OptrinetSubscriptionCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_DeleteFaceCompareResultCallBack(OptrinetHandle handle,
                                                              OptrinetSubscriptionCallback callback,
                                                              void *user);
OPTRINET_API OptrinetHandle Optrinet_StartSendBlackAndWhiteList(OptrinetHandle device, int32_t channel);
OPTRINET_API uint8_t Optrinet_StopSendBlackAndWhiteList(OptrinetHandle handle);
OPTRINET_API uint8_t Optrinet_SetBlackAndWhiteListCallBack(OptrinetHandle handle,
                                                           OptrinetSubscriptionCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_DeleteBlackAndWhiteListCallBack(OptrinetHandle handle,
                                                              OptrinetSubscriptionCallback callback,
                                                              void *user);
OPTRINET_API uint8_t Optrinet_OperationBlackAndWhiteListData(OptrinetHandle handle, int32_t a, int32_t b,
                                                             int32_t c, int32_t d, const char *picture,
                                                             int32_t e);
OPTRINET_API uint8_t Optrinet_OperationBlackAndWhiteListDataEx(OptrinetHandle handle, const void *operation,
                                                               int32_t length, const char *picture);
/* Opens the same kind of session as Optrinet_StartSendBlackAndWhiteList. The two families differ
   in their callbacks and data calls, not in how a session starts or stops. */
OPTRINET_API OptrinetHandle Optrinet_StartListManagement(OptrinetHandle device, int32_t channel);
OPTRINET_API uint8_t Optrinet_StopListManagement(OptrinetHandle handle);
OPTRINET_API uint8_t Optrinet_SetListManagementCallBack(OptrinetHandle handle,
                                                        OptrinetSubscriptionCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_DeleteListManagementCallBack(OptrinetHandle handle,
                                                           OptrinetSubscriptionCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_ListManagementData(OptrinetHandle handle, const void *record, int32_t length,
                                                 const char *picture);
OPTRINET_API OptrinetHandle Optrinet_StartReceiveCarLicensePlateImageFile(OptrinetHandle device,
                                                                          int32_t channel);
OPTRINET_API uint8_t Optrinet_StopReceiveCarLicensePlateImageFile(OptrinetHandle handle);
OPTRINET_API uint8_t Optrinet_SetCarLicensePlateImageDataCallBack(OptrinetHandle handle,
                                                                  OptrinetSubscriptionCallback callback,
                                                                  void *user);
OPTRINET_API uint8_t Optrinet_DeleteCarLicensePlateImageDataCallBack(OptrinetHandle handle,
                                                                     OptrinetSubscriptionCallback callback,
                                                                     void *user);
/* The parameters go to the manager untyped and without a length, so the host must supply the full
   structure that the manager reads. */
OPTRINET_API OptrinetHandle Optrinet_StartReceiveFaceMonitor(OptrinetHandle device, int32_t channel,
                                                             const void *parameters);
OPTRINET_API uint8_t Optrinet_StopReceiveFaceMonitor(OptrinetHandle handle);
OPTRINET_API uint8_t Optrinet_SetFaceMonitorCallBack(OptrinetHandle handle,
                                                     OptrinetSubscriptionCallback callback, void *user);
OPTRINET_API uint8_t Optrinet_DeleteFaceMonitorCallBack(OptrinetHandle handle,
                                                        OptrinetSubscriptionCallback callback, void *user);

#ifdef __cplusplus
}
#endif

#endif /* OPTRINET_API_H */
