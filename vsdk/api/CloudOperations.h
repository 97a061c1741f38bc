#pragma once
// The bodies of the VSDK_CLOUD_ exports: the checks, the integrator's cloud client,
// the three registries of cloud players and downloaders and the two handle counters.
// The registries and counters are guarded by the integrator's apiMutex; nothing
// here is locked apart from it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vsdk/api/ApiCloud.h"
#include "vsdk/api/CloudMedia.h"
#include "vsdk/api/vsdk_cloud_types.h"

// What the cloud operations borrow from the integrator.
class CloudHost {
public:
    // The integrator's lock, taken as every locking export takes it.
    virtual std::unique_lock<std::mutex> lockApi() = 0;
    // The integrator's cloud client, or null.
    virtual std::shared_ptr<ApiCloud> cloud() = 0;

protected:
    ~CloudHost() = default;
};

class CloudOperations {
public:
    explicit CloudOperations(CloudHost &owner) : owner_(owner) {}
    CloudOperations(const CloudOperations &) = delete;
    CloudOperations &operator=(const CloudOperations &) = delete;
    // Players and downloaders still registered stop here, at program end.
    ~CloudOperations();

    // --- account and device list (locked)
    VSDK_CLOUD_error secureLogin(const VSDK_CLOUD_secureLoginRequest *request, VSDK_CLOUD_tokenInfo *reply);
    VSDK_CLOUD_error registrationRequest(const VSDK_CLOUD_new_user_info *info);
    VSDK_CLOUD_error registrationConfirmation(const VSDK_CLOUD_confirmationInfo *info);
    VSDK_CLOUD_error recoveryAcc(const VSDK_CLOUD_accountInfo *info);
    VSDK_CLOUD_error recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *info);
    VSDK_CLOUD_error updateUserPassword(const VSDK_CLOUD_passwordInfo *info);
    VSDK_CLOUD_error getDeviceList(VSDK_CLOUD_userDeviceList *list, VSDK_CLOUD_tokenInfo *login);

    // --- streams (no lock)
    VSDK_CLOUD_error getCloudConfiguration(uint64_t hardwareId, bool *webAccess);
    VSDK_CLOUD_error getWebStream(uint64_t hardwareId, std::string *url);
    std::string getCloudLinks(int32_t cameraId);
    std::string getPrivateStream(int32_t cameraId);

    // --- timeline, plays and exports (locked)
    VSDK_CLOUD_error archiveSearch(VSDK_CLOUD_ArchiveSearchInfo *info);
    VSDK_CLOUD_error archiveVideoPlay(VSDK_CLOUD_getVideoPlaybackRequest *request,
                                      const VSDK_CLOUD_PlayInfo &target, int *handle);
    VSDK_CLOUD_error archiveVideoSeek(int handle, int hour, int minute, int second);
    VSDK_CLOUD_error archiveSetSpeed(int handle, unsigned int step);
    VSDK_CLOUD_error archivePause(int handle, bool pause);
    VSDK_CLOUD_error archiveVideoStop(int handle);
    VSDK_CLOUD_error archiveVideoStartExport(const VSDK_CLOUD_getVideoPlaybackURLRequest &request,
                                             int *handle);
    VSDK_CLOUD_error archiveVideoStopExport(int handle);

    // "2024-05-01T13:10:00" -> "2024-05-01T00:00:00"; a text that does not split
    // into exactly two parts at "T" stays as it is.
    static std::string dayStart(const std::string &dateTime);
    // Appends one slice per timeline value (0, 1, 2 -> kinds 0, 1, 4; any other value
    // repeats the kind of the slice before it, 0 for the first of an empty list).
    static void appendSlices(std::vector<VSDK_CLOUD_ArchiveSlice> &slices, const std::vector<int32_t> &values,
                             int32_t sliceDuration);

private:
    // The player under a handle, of either kind; null when none.
    std::shared_ptr<CloudPlayer> findPlayer(int handle);
    // The next handle of a counter; 0 once the counter is used up (never reused).
    static int nextHandle(int32_t &counter);

    CloudHost &owner_;
    // Guarded by the integrator's apiMutex.
    std::unordered_map<int32_t, std::shared_ptr<CloudPlayer>> cloudPlayers;
    std::unordered_map<int32_t, std::shared_ptr<CloudPlayer>> cloudHlsPlayers;
    std::unordered_map<int32_t, std::shared_ptr<CloudExporter>> cloudDownloaders;
    // Process-wide, never reset; guarded by apiMutex.
    int32_t playHandleCounter = 0;
    int32_t exportHandleCounter = 0;
};
