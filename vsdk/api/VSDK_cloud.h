#pragma once
// Cloud family of the VSDK API: account, device list, stream links, the recording
// timeline of a cloud camera, cloud archive playback and export. Every call returns
// a VSDK_CLOUD_error (8 for a null record pointer, an unknown handle or a layer that
// VSDK_init has not set up) or a text; none writes a VSDK_Result.
//
// Frame callbacks of a play run on the player's threads (play handle 0), export
// callbacks on the downloader's worker and on the HTTP client's threads. Neither
// may stop or seek its own play or export.
#include "vsdk/api/VSDK_types.h"
#include "vsdk/api/vsdk_cloud_types.h"
#include "vsdk/api/vsdk_export.h"

#include <cstdint>
#include <string>

#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// --- account and device list (under the layer's lock)
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_secureLogin(const VSDK_CLOUD_secureLoginRequest *request,
                                                 VSDK_CLOUD_tokenInfo *reply);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_registrationRequest(const VSDK_CLOUD_new_user_info *info);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_registrationConfirmation(const VSDK_CLOUD_confirmationInfo *info);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_recoveryAcc(const VSDK_CLOUD_accountInfo *info);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *info);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_updateUserPassword(const VSDK_CLOUD_passwordInfo *info);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_getDeviceList(VSDK_CLOUD_userDeviceList *list,
                                                   VSDK_CLOUD_tokenInfo *login);

// --- stream addresses (no lock; they may run beside the other calls)
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_getCloudConfiguration(uint64_t hardwareId, bool *webAccess);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_getWebStream(uint64_t hardwareId, std::string *url);
// Empty when the cloud filled nothing.
VSDK_API std::string VSDK_CLOUD_getCloudLinks(int32_t cameraId);
VSDK_API std::string VSDK_CLOUD_getPrivateStream(int32_t cameraId);

// --- timeline: replaces info->date by its day start and appends the day's slices
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveSearch(VSDK_CLOUD_ArchiveSearchInfo *info);

// --- archive playback. A plain request's dateFrom is replaced by its day start; its
// player is kept under the handle even when the fragment request fails. Play handles
// start at 1 and are never issued twice in a run.
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoPlay(VSDK_CLOUD_getVideoPlaybackRequest *request,
                                                      VSDK_CLOUD_PlayInfo target, int *playHandle);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoSeek(int playHandle, int hour, int minute, int second);
// Steps 0 (1/16) to 8 (16 times); 4 is normal speed.
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveSetSpeed(int playHandle, int step);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archivePause(int playHandle, bool pause);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoStop(int playHandle);

// --- archive export into request.targetPath, stages through request.exportCallback
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoStartExport(VSDK_CLOUD_getVideoPlaybackURLRequest request,
                                                             int *exportHandle);
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoStopExport(int exportHandle);

#ifdef __clang__
#pragma clang diagnostic pop
#endif
