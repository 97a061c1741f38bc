/*
 * Declares a session interface in which login ids and play handles tie the calls together. After
 * VSDK_C_init, VSDK_C_login takes a record by pointer, and the resulting VSDK_LoginId selects the
 * session for channel, archive and play calls. A play is stopped by its login id together with its
 * play handle. The decoder calls stand apart from sessions and are linked only by a decoder id.
 */
#pragma once
// The plain-C face of the VSDK API: records of character pointers and fixed
// arrays, converted and handed to the VSDK_ functions. A play may name a window
// (a handle of platform/window_sink.h) instead of a frame callback; its video is
// then decoded and drawn there.
#include "vsdk/api/VSDK_types.h"
#include "vsdk/media/VSDK_decoder.h"

// Unlike VSDK_LoginInfo, the fields have no default values, so a local record must be zeroed
// before it is filled.
struct VSDK_C_LoginInfo {
    uint64_t loginId;
    uint32_t sdkType;
    const char *connectStr;
    const char *userName;
    const char *password;
    uint8_t flag;
};

struct VSDK_C_LivePlayInfo {
    uint64_t playHandle;
    uint16_t channel;
    uint8_t stream;
    VSDK_FrameCallback callback;
    void *userData;
    void *window;
};

struct VSDK_C_ArchivePlayInfo {
    uint64_t playHandle;
    uint16_t channel;
    uint8_t stream;
    VSDK_FrameCallback callback;
    void *userData;
    VSDK_DateTime start;
    VSDK_DateTime end;
    int32_t recordType;
    void *window;
};

struct VSDK_C_ChannelsInfo {
    char names[100][64];
    int32_t count;
};

#pragma pack(push, 4)
// Four-byte packing makes an entry 8 + 4 = 12 bytes; with 8-byte alignment of value it would be
// padded to 16, so both sides must keep the packing.
struct VSDK_C_ArchiveEntry {
    uint64_t value;
    int32_t recordType;
};
struct VSDK_C_ArchiveSearchInfo {
    int32_t channel;
    VSDK_DateTime start;
    VSDK_DateTime end;
    int32_t recordType;
    // Starts at byte 28 (4 + 10 + 10 + 4) and takes 1440 * 12 = 17280 bytes, which puts count at
    // 17308.
    VSDK_C_ArchiveEntry entries[1440];
    int32_t count;
};
#pragma pack(pop)

typedef void (*VSDK_C_AlarmCallback)(VSDK_LoginId loginId, int channel, int alarmType, const char *eventText,
                                     void *userData);

VSDK_API bool VSDK_C_init(VSDK_Result *result);
VSDK_API bool VSDK_C_cleanup(VSDK_Result *result);
VSDK_API bool VSDK_C_login(VSDK_C_LoginInfo *info, VSDK_Result *result);
VSDK_API bool VSDK_C_logout(VSDK_LoginId loginId, VSDK_Result *result);
VSDK_API bool VSDK_C_getChannelsInfo(VSDK_LoginId loginId, VSDK_C_ChannelsInfo *info, VSDK_Result *result);
VSDK_API bool VSDK_C_getArchiveAvailable(VSDK_LoginId loginId, bool *available, VSDK_Result *result);
VSDK_API bool VSDK_C_archiveSearch(VSDK_LoginId loginId, VSDK_C_ArchiveSearchInfo *info, VSDK_Result *result);
VSDK_API bool VSDK_C_liveVideoPlay(VSDK_LoginId loginId, VSDK_C_LivePlayInfo *info, VSDK_Result *result);
VSDK_API bool VSDK_C_liveVideoStop(VSDK_LoginId loginId, uint64_t playHandle, VSDK_Result *result);
VSDK_API bool VSDK_C_archiveVideoPlay(VSDK_LoginId loginId, VSDK_C_ArchivePlayInfo *info,
                                      VSDK_Result *result);
VSDK_API bool VSDK_C_archiveVideoStop(VSDK_LoginId loginId, uint64_t playHandle, VSDK_Result *result);
VSDK_API bool VSDK_C_archiveVideoPlayControl(VSDK_LoginId loginId, uint64_t playHandle, int *command,
                                             VSDK_Result *result);
VSDK_API int VSDK_C_createDecoder(VSDK_DecoderInfo info, VSDK_Result *result);
VSDK_API int VSDK_C_initDecoder(int decoderId, int width, int height, int codec, const uint8_t *extraData,
                                int extraSize);
// The frame is passed by value, but only its pointers are copied, so data and extraData must stay
// valid during the call.
VSDK_API int VSDK_C_sendPacketDecoder(int decoderId, VSDK_FrameInfo frame);
VSDK_API bool VSDK_C_closeDecoder(int decoderId);
VSDK_API bool VSDK_C_registerAlarmCallback(VSDK_C_AlarmCallback callback, void *userData,
                                           VSDK_Result *result);
// A registration is identified by callback and userData together, so pass the same pair that was
// registered.
VSDK_API bool VSDK_C_unregisterAlarmCallback(VSDK_C_AlarmCallback callback, void *userData,
                                             VSDK_Result *result);
