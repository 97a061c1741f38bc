/*
 * Carries out the cloud calls of the VSDK layer: it checks the arguments, takes the client from
 * owner_, passes the request on and hands back the client's number as a VSDK_CLOUD_error. Account
 * calls, the archive search, plays and exports run under the lock from owner_; the stream queries
 * do not. A play or export is made through the installed media factory, stored in a map under a
 * new handle and then started. Later calls find it by that handle until a stop call ends it and
 * erases the entry.
 */
#include "vsdk/api/CloudOperations.h"

#include <climits>

#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

namespace {

using Lock = std::unique_lock<std::mutex>;

// Changes the type only: there is no mapping table, so the number the client returned is the one
// passed on.
VSDK_CLOUD_error code(int value) {
    return static_cast<VSDK_CLOUD_error>(value);
}

} // namespace

// Only drops the maps' references and calls no stop method, so ending any threads is left to the
// destructors of the players and downloaders. The catch-all is there because an exception leaving
// a destructor would end the process.
CloudOperations::~CloudOperations() {
    try {
        cloudDownloaders.clear();
        cloudHlsPlayers.clear();
        cloudPlayers.clear();
    } catch (...) {
    }
}

// --- account and device list -------------------------------------------------------

VSDK_CLOUD_error CloudOperations::secureLogin(const VSDK_CLOUD_secureLoginRequest *request,
                                              VSDK_CLOUD_tokenInfo *reply) {
    if (!request || !reply)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    // The order decides the answer: a request with neither password nor mail gives
    // PASSWORDS_DONT_MATCH. None of these checks reaches the client.
    if (request->clientKey.empty() || request->password.empty())
        return PASSWORDS_DONT_MATCH;
    if (request->email.empty())
        return EMPTY_USER_MAIL;
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->login(*reply, *request)) : OLDAPI_UNKNOWN_ERROR;
}

VSDK_CLOUD_error CloudOperations::registrationRequest(const VSDK_CLOUD_new_user_info *info) {
    if (!info)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    // The same missing fields as in secureLogin, but reported with a different code.
    if (info->clientKey.empty() || info->password.empty())
        return PASSWORD_6000_PASSWORD_TO_SHORT;
    if (info->email.empty())
        return EMPTY_USER_MAIL;
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->registrationRequest(info)) : OLDAPI_UNKNOWN_ERROR;
}

VSDK_CLOUD_error CloudOperations::registrationConfirmation(const VSDK_CLOUD_confirmationInfo *info) {
    if (!info)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    // One code covers both fields, so the caller cannot tell from it which one was empty.
    if (info->email.empty() || info->securityKey.empty())
        return EMPTY_USER_MAIL;
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->registrationConfirmation(info)) : OLDAPI_UNKNOWN_ERROR;
}

VSDK_CLOUD_error CloudOperations::recoveryAcc(const VSDK_CLOUD_accountInfo *info) {
    if (!info)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    if (info->email.empty())
        return EMPTY_USER_MAIL;
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->recoveryRequest(info->email)) : OLDAPI_UNKNOWN_ERROR;
}

VSDK_CLOUD_error CloudOperations::recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *info) {
    if (!info)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    if (info->email.empty() || info->password.empty() || info->securityKey.empty())
        return EMPTY_USER_MAIL;
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->recoveryConfirmation(info)) : OLDAPI_UNKNOWN_ERROR;
}

VSDK_CLOUD_error CloudOperations::updateUserPassword(const VSDK_CLOUD_passwordInfo *info) {
    if (!info)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    if (info->oldPassword.empty() || info->newPassword.empty())
        return EMPTY_USER_MAIL;
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->updateUserPassword(info)) : OLDAPI_UNKNOWN_ERROR;
}

VSDK_CLOUD_error CloudOperations::getDeviceList(VSDK_CLOUD_userDeviceList *list,
                                                VSDK_CLOUD_tokenInfo *login) {
    if (!list || !login)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->getDeviceList(list, login)) : OLDAPI_UNKNOWN_ERROR;
}

// --- streams: no apiMutex, the client serialises itself ----------------------------

VSDK_CLOUD_error CloudOperations::getCloudConfiguration(uint64_t hardwareId, bool *webAccess) {
    // With no lock held, this local shared_ptr is what keeps the client alive until the call
    // returns, even if the owner drops its own reference meanwhile.
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->getCloudConfiguration(hardwareId, webAccess)) : OLDAPI_UNKNOWN_ERROR;
}

VSDK_CLOUD_error CloudOperations::getWebStream(uint64_t hardwareId, std::string *url) {
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    return cloud ? code(cloud->getWebStream(hardwareId, url)) : OLDAPI_UNKNOWN_ERROR;
}

// The client's result code is dropped, so the text is all the caller gets: it is empty when there
// is no client or when the client wrote nothing.
std::string CloudOperations::getCloudLinks(int32_t cameraId) {
    std::string text;
    if (const std::shared_ptr<ApiCloud> cloud = owner_.cloud())
        cloud->getCloudLinks(cameraId, &text);
    return text;
}

std::string CloudOperations::getPrivateStream(int32_t cameraId) {
    std::string text;
    if (const std::shared_ptr<ApiCloud> cloud = owner_.cloud())
        cloud->getPrivateStream(cameraId, text);
    return text;
}

// --- timeline ------------------------------------------------------------------------

std::string CloudOperations::dayStart(const std::string &dateTime) {
    // "2024-05-01T13:45:00" splits into two parts and becomes "2024-05-01T00:00:00". A text that
    // does not split into exactly two parts comes back unchanged.
    const std::vector<std::string> parts = vsdk::splitString(dateTime, "T");
    return parts.size() == 2 ? parts[0] + "T00:00:00" : dateTime;
}

// Turns timeline values into slices, where value i covers sliceDuration * i up to sliceDuration *
// (i + 1) seconds, stored as minutes. With a duration of 300 the values 1, 2, 7 give 0-5 of kind
// 1, 5-10 of kind 4 and 10-15 of kind 4, the last one inherited.
void CloudOperations::appendSlices(std::vector<VSDK_CLOUD_ArchiveSlice> &slices,
                                   const std::vector<int32_t> &values, int32_t sliceDuration) {
    slices.reserve(slices.size() + values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The products wrap like the 32-bit arithmetic they stand for, without overflowing.
        const auto minute = [&](int64_t index) {
            const auto product =
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(sliceDuration) * index));
            // Division drops the remainder, so with a duration of 30 the first slice runs from
            // minute 0 to minute 0 and the second from 0 to 1.
            return product / 60;
        };
        VSDK_CLOUD_ArchiveSlice slice;
        slice.startMinute = minute(static_cast<int64_t>(i));
        // The same formula as the next slice's start, so neighbours meet without a gap even when
        // the duration is no multiple of 60: 90 gives 0-1, 1-3, 3-4.
        slice.endMinute = minute(static_cast<int64_t>(i) + 1);
        switch (values[i]) {
        case 0:
            slice.kind = 0;
            break;
        case 1:
            slice.kind = 1;
            break;
        case 2:
            slice.kind = 4;
            break;
        default:
            // An unknown value continues the slice before it. As the list is appended to, for the
            // first value that may be a slice the caller's record already held.
            slice.kind = slices.empty() ? 0 : slices.back().kind;
            break;
        }
        slices.push_back(slice);
    }
}

VSDK_CLOUD_error CloudOperations::archiveSearch(VSDK_CLOUD_ArchiveSearchInfo *info) {
    if (!info)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    // Written back into the caller's record, even when the search then fails for want of a client.
    info->date = dayStart(info->date);
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    if (!cloud)
        return OLDAPI_UNKNOWN_ERROR;
    // The client takes its request by value, so only the three inputs are copied, not the slices
    // the caller's record may already hold.
    VSDK_CLOUD_ArchiveSearchInfo request;
    request.cameraId = info->cameraId;
    request.date = info->date;
    request.sliceDuration = info->sliceDuration;
    std::vector<int32_t> values;
    const int result = cloud->getTimeline(request, &values);
    // On failure the caller's slices stay as they were. On success the new ones are added at the
    // end, so a reused record accumulates them.
    if (result == SUCCESS)
        appendSlices(info->slices, values, info->sliceDuration);
    return code(result);
}

// --- plays -----------------------------------------------------------------------------

int CloudOperations::nextHandle(int32_t &counter) {
    // Handles only ever grow and are not reused, so an old handle cannot hit a newer play.
    // INT32_MAX is the last one given out; after that 0 means none left, which also avoids signed
    // overflow.
    if (counter == INT32_MAX)
        return 0;
    return ++counter;
}

VSDK_CLOUD_error CloudOperations::archiveVideoPlay(VSDK_CLOUD_getVideoPlaybackRequest *request,
                                                   const VSDK_CLOUD_PlayInfo &target, int *handle) {
    // Without a place for the handle nobody could stop the player: nothing is made.
    if (!handle)
        return OLDAPI_UNKNOWN_ERROR;
    *handle = -1;
    if (!request)
        return OLDAPI_UNKNOWN_ERROR;
    Lock lock = owner_.lockApi();
    const std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    if (!cloud)
        return OLDAPI_UNKNOWN_ERROR;
    // A copy, so replacing the installed factory during this call does not affect it.
    const CloudMediaFactory factory = cloudMediaFactory();

    // The flag picks the path and the cast then confirms the real type; if the two disagree the
    // call ends with an error before a handle is used up.
    if (request->isExtRequest()) {
        const auto *ext = dynamic_cast<const VSDK_CLOUD_getVideoPlaybackExtRequest *>(request);
        if (!ext)
            return OLDAPI_UNKNOWN_ERROR;
        if (!factory.hlsPlayer)
            return code(ApiCloud::noCloudService);
        const std::string startText = ext->date;
        // Taken before the player is made, so no player can exist without a handle. If the factory
        // then returns null, the number is simply skipped.
        const int id = nextHandle(playHandleCounter);
        if (id == 0)
            return OLDAPI_UNKNOWN_ERROR;
        // The provider holds the client itself: a seek after VSDK_cleanup still
        // finds it alive (its token then no longer validates).
        PlaylistProvider provider = [cloud](VSDK_CLOUD_getVideoPlaybackExtRequest &req,
                                            VSDK_CLOUD_getVideoPlaybackExtResponse &resp) {
            cloud->getVideoPlaybackExtURL(req, resp);
            return 0;
        };
        std::shared_ptr<CloudPlayer> player =
            factory.hlsPlayer(startText, ext->cameraId, target, std::move(provider));
        if (!player)
            return code(ApiCloud::noCloudService);
        *handle = id;
        // Handle and map entry are in place before start(), because the player's threads may
        // already run callbacks while this call is still busy.
        cloudHlsPlayers[id] = player;
        player->start(startText);
        return SUCCESS;
    }

    auto *plain = dynamic_cast<VSDK_CLOUD_getVideoPlaybackURLRequest *>(request);
    if (!plain)
        return OLDAPI_UNKNOWN_ERROR;
    if (!factory.fragmentPlayer)
        return code(ApiCloud::noCloudService);
    // Saved before the next line cuts the caller's record back to midnight: the fragment list is
    // requested from the start of the day, but the player starts at the time asked for, such as
    // 13:45:00.
    const std::string startText = plain->dateFrom;
    plain->dateFrom = dayStart(plain->dateFrom);
    std::vector<CloudVideoFragment> fragments;
    // A failure does not end the call here. The player is still made with the fragments received,
    // possibly none, and the code is returned at the end.
    const int result = cloud->getVideoPlaybackURL(*plain, &fragments);
    const int id = nextHandle(playHandleCounter);
    if (id == 0)
        return OLDAPI_UNKNOWN_ERROR;
    std::shared_ptr<CloudPlayer> player = factory.fragmentPlayer(fragments, target);
    if (!player)
        return code(ApiCloud::noCloudService);
    // Kept even when the list request failed: the caller stops it like any other.
    *handle = id;
    cloudPlayers[id] = player;
    player->start(startText);
    // May be an error although *handle is valid, so the caller must judge by the handle whether
    // there is a player to stop.
    return code(result);
}

// Both maps draw their handles from one counter, so a handle is in at most one of them and the
// order of the lookups does not matter.
std::shared_ptr<CloudPlayer> CloudOperations::findPlayer(int handle) {
    auto it = cloudPlayers.find(handle);
    if (it != cloudPlayers.end())
        return it->second;
    it = cloudHlsPlayers.find(handle);
    return it != cloudHlsPlayers.end() ? it->second : nullptr;
}

VSDK_CLOUD_error CloudOperations::archiveVideoSeek(int handle, int hour, int minute, int second) {
    Lock lock = owner_.lockApi();
    const std::shared_ptr<CloudPlayer> player = findPlayer(handle);
    if (!player)
        return OLDAPI_UNKNOWN_ERROR;
    if (player->onOwnThread()) {
        vsdk::vsdkLog("VSDK_CLOUD_archiveVideoSeek refused inside the player's own callback");
        return OLDAPI_UNKNOWN_ERROR;
    }
    player->seek(hour, minute, second);
    return SUCCESS;
}

VSDK_CLOUD_error CloudOperations::archiveSetSpeed(int handle, unsigned int step) {
    Lock lock = owner_.lockApi();
    const std::shared_ptr<CloudPlayer> player = findPlayer(handle);
    if (!player)
        return OLDAPI_UNKNOWN_ERROR;
    // Passed on unchecked; which steps are valid is up to the player.
    player->setSpeed(step);
    return SUCCESS;
}

VSDK_CLOUD_error CloudOperations::archivePause(int handle, bool pause) {
    Lock lock = owner_.lockApi();
    const std::shared_ptr<CloudPlayer> player = findPlayer(handle);
    if (!player)
        return OLDAPI_UNKNOWN_ERROR;
    if (pause)
        player->pause();
    else
        player->resume();
    return SUCCESS;
}

VSDK_CLOUD_error CloudOperations::archiveVideoStop(int handle) {
    Lock lock = owner_.lockApi();
    std::shared_ptr<CloudPlayer> player = findPlayer(handle);
    if (!player)
        return OLDAPI_UNKNOWN_ERROR;
    if (player->onOwnThread()) {
        vsdk::vsdkLog("VSDK_CLOUD_archiveVideoStop refused inside the player's own callback");
        return OLDAPI_UNKNOWN_ERROR;
    }
    // The threads are joined while the map still holds the player; only then is the handle
    // forgotten. It is in one map only, so one of the two erase calls does nothing.
    player->stopAll();
    cloudPlayers.erase(handle);
    cloudHlsPlayers.erase(handle);
    // Lets go of the player while the lock is still held; if nobody else shares it, it is
    // destroyed here.
    player.reset();
    return SUCCESS;
}

// --- exports ---------------------------------------------------------------------------

VSDK_CLOUD_error
CloudOperations::archiveVideoStartExport(const VSDK_CLOUD_getVideoPlaybackURLRequest &request, int *handle) {
    if (!handle)
        return OLDAPI_UNKNOWN_ERROR;
    *handle = -1;
    Lock lock = owner_.lockApi();
    // Not const, unlike in the other methods, because the reference is moved into the downloader
    // below.
    std::shared_ptr<ApiCloud> cloud = owner_.cloud();
    if (!cloud)
        return OLDAPI_UNKNOWN_ERROR;
    const CloudMediaFactory factory = cloudMediaFactory();
    if (!factory.archiveDownloader)
        return code(ApiCloud::noCloudService);
    const int id = nextHandle(exportHandleCounter);
    if (id == 0)
        return OLDAPI_UNKNOWN_ERROR;
    // Callback and folder are also copied out of the request into fields of their own, beside the
    // whole request.
    VSDK_CLOUD_ExportInfo info;
    info.request = request;
    info.callback = request.exportCallback;
    info.targetFolder = request.targetPath;
    std::shared_ptr<CloudExporter> downloader = factory.archiveDownloader(info, std::move(cloud));
    if (!downloader)
        return code(ApiCloud::noCloudService);
    *handle = id;
    cloudDownloaders[id] = downloader;
    downloader->start();
    return SUCCESS;
}

VSDK_CLOUD_error CloudOperations::archiveVideoStopExport(int handle) {
    Lock lock = owner_.lockApi();
    const auto it = cloudDownloaders.find(handle);
    if (it == cloudDownloaders.end())
        return OLDAPI_UNKNOWN_ERROR;
    // A second reference, so that the downloader outlives the removal of its map entry below.
    std::shared_ptr<CloudExporter> downloader = it->second;
    if (downloader->onOwnThread()) {
        vsdk::vsdkLog("VSDK_CLOUD_archiveVideoStopExport refused inside the export callback");
        return OLDAPI_UNKNOWN_ERROR;
    }
    // Joins the worker before the entry goes. Another stop with the same handle then finds nothing
    // and returns OLDAPI_UNKNOWN_ERROR.
    downloader->stop();
    cloudDownloaders.erase(it);
    downloader.reset();
    return SUCCESS;
}
