// Cloud exports: each a thin frame over the integrator's CloudOperations.
#include "vsdk/api/VSDK_cloud.h"

#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/result_guard.h"

using vsdk::exportCall;

namespace {

// Called inside the lambdas rather than before them, so an exception from reaching the integrator
// is also caught by exportCall.
CloudOperations &ops() {
    return SdkIntegrator::instance().cloudOperations();
}

// Cloud exports have no VSDK_Result, hence the null record: an exception is logged if it is a
// std::exception and becomes OLDAPI_UNKNOWN_ERROR (8). Codes returned by the operation pass
// through unchanged.
template <class Body> VSDK_CLOUD_error cloudCall(Body &&body) noexcept {
    return exportCall<VSDK_CLOUD_error>(nullptr, OLDAPI_UNKNOWN_ERROR, std::forward<Body>(body));
}

} // namespace

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_secureLogin(const VSDK_CLOUD_secureLoginRequest *request,
                                                 VSDK_CLOUD_tokenInfo *reply) {
    return cloudCall([&] { return ops().secureLogin(request, reply); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_registrationRequest(const VSDK_CLOUD_new_user_info *info) {
    return cloudCall([&] { return ops().registrationRequest(info); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_registrationConfirmation(const VSDK_CLOUD_confirmationInfo *info) {
    return cloudCall([&] { return ops().registrationConfirmation(info); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_recoveryAcc(const VSDK_CLOUD_accountInfo *info) {
    return cloudCall([&] { return ops().recoveryAcc(info); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *info) {
    return cloudCall([&] { return ops().recoveryConfirmation(info); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_updateUserPassword(const VSDK_CLOUD_passwordInfo *info) {
    return cloudCall([&] { return ops().updateUserPassword(info); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_getDeviceList(VSDK_CLOUD_userDeviceList *list,
                                                   VSDK_CLOUD_tokenInfo *login) {
    return cloudCall([&] { return ops().getDeviceList(list, login); });
}

// On an exception this frame sets only the return code and does not touch webAccess, so the caller
// should read it only after SUCCESS.
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_getCloudConfiguration(uint64_t hardwareId, bool *webAccess) {
    return cloudCall([&] { return ops().getCloudConfiguration(hardwareId, webAccess); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_getWebStream(uint64_t hardwareId, std::string *url) {
    return cloudCall([&] { return ops().getWebStream(hardwareId, url); });
}

// The text is the whole answer, with no error code beside it: an exception gives an empty string.
VSDK_API std::string VSDK_CLOUD_getCloudLinks(int32_t cameraId) {
    return exportCall<std::string>(nullptr, std::string(), [&] { return ops().getCloudLinks(cameraId); });
}

VSDK_API std::string VSDK_CLOUD_getPrivateStream(int32_t cameraId) {
    return exportCall<std::string>(nullptr, std::string(), [&] { return ops().getPrivateStream(cameraId); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveSearch(VSDK_CLOUD_ArchiveSearchInfo *info) {
    return cloudCall([&] { return ops().archiveSearch(info); });
}

// The request goes on as a pointer to the polymorphic base, which preserves its real type. Copying
// it into a base object would slice off the date of a VSDK_CLOUD_getVideoPlaybackExtRequest and
// make isExtRequest return false.
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoPlay(VSDK_CLOUD_getVideoPlaybackRequest *request,
                                                      VSDK_CLOUD_PlayInfo target, int *playHandle) {
    return cloudCall([&] { return ops().archiveVideoPlay(request, target, playHandle); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoSeek(int playHandle, int hour, int minute, int second) {
    return cloudCall([&] { return ops().archiveVideoSeek(playHandle, hour, minute, second); });
}

// The conversion wraps modulo 2^32, so a step of -1 is passed on as 4294967295.
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveSetSpeed(int playHandle, int step) {
    // A negative step becomes a large one, which the players ignore.
    return cloudCall([&] { return ops().archiveSetSpeed(playHandle, static_cast<unsigned int>(step)); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archivePause(int playHandle, bool pause) {
    return cloudCall([&] { return ops().archivePause(playHandle, pause); });
}

VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoStop(int playHandle) {
    return cloudCall([&] { return ops().archiveVideoStop(playHandle); });
}

// Takes the concrete request type by value, since an export also needs its dates, format,
// exportCallback and targetPath. The lambda refers to this parameter, which lives only until the
// call returns.
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoStartExport(VSDK_CLOUD_getVideoPlaybackURLRequest request,
                                                             int *exportHandle) {
    return cloudCall([&] { return ops().archiveVideoStartExport(request, exportHandle); });
}

// Expects the handle written by VSDK_CLOUD_archiveVideoStartExport, not a play handle; both are
// plain ints, so the compiler cannot tell them apart.
VSDK_API VSDK_CLOUD_error VSDK_CLOUD_archiveVideoStopExport(int exportHandle) {
    return cloudCall([&] { return ops().archiveVideoStopExport(exportHandle); });
}
