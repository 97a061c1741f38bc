#pragma once
// The cloud REST client behind the VSDK layer's ApiCloud: one method per endpoint of
// the cloud's web API over its own ApiInteraction. The VSDK layer reaches it only
// through ApiCloud::create once installRestClient has set the factory.
#include "Cloud/ApiInteraction.h"
#include "vsdk/api/ApiCloud.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Cloud {

class RestApiCloud : public ApiCloud {
public:
    RestApiCloud();
    ~RestApiCloud() override;

    int login(VSDK_CLOUD_tokenInfo &reply, const VSDK_CLOUD_secureLoginRequest &request) override;
    int getToken() override;
    // 0 when the short token is valid, or after one refresh when only it ran out;
    // 8 ("LONG TOKEN INVALID") when both ran out, and while not logged in.
    int checkToken() override;
    int updateUserPassword(const VSDK_CLOUD_passwordInfo *info) override;
    int registrationRequest(const VSDK_CLOUD_new_user_info *info) override;
    int registrationConfirmation(const VSDK_CLOUD_confirmationInfo *info) override;
    int recoveryRequest(const std::string &email) override;
    int recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *info) override;

    // Any refusal or unreadable answer is 4001: the layer's callers read it as offline.
    int accessDevice(CloudAccessReply &reply, const CloudAccessRequest &request) override;
    int extAccessDevice(CloudAccessReply &reply, const std::string &clientKey,
                        const CloudAccessRequest &request) override;
    int probeDevice(VSDK_GeneralDeviceInfo *info, const std::string &hardwareId) override;
    int getCloudConfiguration(uint64_t hardwareId, bool *webAccess) override;
    int getDeviceList(VSDK_CLOUD_userDeviceList *list, VSDK_CLOUD_tokenInfo *login) override;

    int getCloudLinks(int32_t cameraId, std::string *link) override;
    int getPrivateStream(int32_t cameraId, std::string &streamUrl) override;
    int getWebStream(uint64_t hardwareId, std::string *url) override;
    int getTimeline(VSDK_CLOUD_ArchiveSearchInfo request, std::vector<int32_t> *values) override;
    int getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest request,
                            std::vector<CloudVideoFragment> *fragments) override;
    int getVideoPlaybackExtURL(VSDK_CLOUD_getVideoPlaybackExtRequest request,
                               VSDK_CLOUD_getVideoPlaybackExtResponse &response) override;
    int downloadVideoArchive(VSDK_CLOUD_getVideoPlaybackURLRequest request, std::string *fileName) override;

    bool getLastFirmware(VSDK_FirmwareVersionInfo *info, const std::string &deviceCode) override;

    static std::string splitVersion(const std::string &url);
    // printf-style into a new text.
    static std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

private:
    // One request; the reply body, with the error code in code.
    std::string send(const std::string &path, const std::string &token, const std::string &body, bool post,
                     int32_t &code);
    // getToken and checkToken with mutex held: the requests that carry the bearer token
    // check it (and refresh it) inside their own hold.
    int getTokenLocked();
    int checkTokenLocked();

    // Held through every public method, its requests included, so that concurrent callers
    // share one refresh. Each method takes it once and calls only the Locked forms. Always
    // the innermost lock of the cloud road; no callback runs under it.
    std::mutex mutex;
    std::unique_ptr<ApiInteraction> interaction; // guarded by mutex
    VSDK_CLOUD_tokenInfo record;                 // guarded by mutex
    bool loggedIn = false;                       // guarded by mutex; never cleared
};

// Makes ApiCloud::create hand out RestApiCloud objects and installs the cloud media
// factory; called once at start-up.
void installRestClient();
// The VSDK layer's cloud plays and exports use the players and the downloader of
// this folder from then on.
void installCloudMedia();

} // namespace Cloud
