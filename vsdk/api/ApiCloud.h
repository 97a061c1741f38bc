#pragma once
// The cloud REST client as the VSDK core sees it. The REST client of the cloud
// subsystem derives from this class and installs its factory; until it does, the
// base answers every request with noCloudService and fills nothing.
// A fresh object is not logged in; accessDevice and probeDevice need no login.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/api/vsdk_cloud_types.h"

// Relay request of a hardware-id device, in the order the cloud request takes it.
struct CloudAccessRequest {
    uint8_t connectionFlag = 0; // sent as connection_count = flag + 1
    uint16_t devicePort = 0;
    uint64_t hardwareId = 0; // numeric form, sent in decimal
    int32_t timeoutMs = 5000;
    std::string deviceAddress; // used by extAccessDevice only
};

// Written only when the request returns 0.
struct CloudAccessReply {
    std::string serverAddress;
    int32_t serverPort = 0;
};

class ApiCloud {
public:
    // Answer of a client that has no cloud service behind it.
    static constexpr int noCloudService = -1;

    virtual ~ApiCloud() = default;

    // Every request returns a VSDK_CLOUD_error value (0 success, the cloud's code, or
    // 8 for a failure without a code of its own). Token-guarded requests give 8 while
    // no login succeeded and once the long token has run out. Records passed by
    // pointer may be null (8, nothing sent).

    // --- account
    virtual int login(VSDK_CLOUD_tokenInfo &reply, const VSDK_CLOUD_secureLoginRequest &request);
    virtual int getToken();
    virtual int checkToken();
    virtual int updateUserPassword(const VSDK_CLOUD_passwordInfo *info);
    virtual int registrationRequest(const VSDK_CLOUD_new_user_info *info);
    virtual int registrationConfirmation(const VSDK_CLOUD_confirmationInfo *info);
    virtual int recoveryRequest(const std::string &email);
    virtual int recoveryConfirmation(const VSDK_CLOUD_recoveryInfo *info);

    // --- devices
    // 0 success; 2 or 4000 not registered; 3 or 4001 offline; anything else a failure.
    virtual int accessDevice(CloudAccessReply &reply, const CloudAccessRequest &request);
    virtual int extAccessDevice(CloudAccessReply &reply, const std::string &clientKey,
                                const CloudAccessRequest &request);
    // On success fills the record; on failure leaves it as it was.
    virtual int probeDevice(VSDK_GeneralDeviceInfo *info, const std::string &hardwareId);
    virtual int getCloudConfiguration(uint64_t hardwareId, bool *webAccess);
    // login must be the caller's copy of the current login record. The lists are
    // only appended to: pass an empty record.
    virtual int getDeviceList(VSDK_CLOUD_userDeviceList *list, VSDK_CLOUD_tokenInfo *login);

    // --- streams and archive; outputs stay untouched on failure unless said
    virtual int getCloudLinks(int32_t cameraId, std::string *link);
    virtual int getPrivateStream(int32_t cameraId, std::string &streamUrl);
    virtual int getWebStream(uint64_t hardwareId, std::string *url);
    // Appends one value per slice of the day; values before a reading failure stay.
    virtual int getTimeline(VSDK_CLOUD_ArchiveSearchInfo request, std::vector<int32_t> *values);
    // Replaces the list with the reply's fragments.
    virtual int getVideoPlaybackURL(VSDK_CLOUD_getVideoPlaybackURLRequest request,
                                    std::vector<CloudVideoFragment> *fragments);
    // Builds the HLS playlist address; sends nothing.
    virtual int getVideoPlaybackExtURL(VSDK_CLOUD_getVideoPlaybackExtRequest request,
                                       VSDK_CLOUD_getVideoPlaybackExtResponse &response);
    // The archive file's path under the cloud's address; 4101 and 4102: not ready yet.
    virtual int downloadVideoArchive(VSDK_CLOUD_getVideoPlaybackURLRequest request, std::string *fileName);

    // The newest firmware the firmware server lists for a device code: true when
    // the record was filled; status 2 when the answer could not be read. Without a
    // cloud service behind it the base sets status 8.
    virtual bool getLastFirmware(VSDK_FirmwareVersionInfo *info, const std::string &deviceCode);

    // A new client from the installed factory (the base class when none is).
    static std::unique_ptr<ApiCloud> create();
    using Factory = std::function<std::unique_ptr<ApiCloud>()>;
    // An empty factory restores the base class. Thread-safe.
    static void setFactory(Factory factory);
};
