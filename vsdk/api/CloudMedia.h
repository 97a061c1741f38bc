#pragma once
// The cloud players and the cloud archive downloader as the VSDK layer drives them.
// They belong to the cloud client (app/src/Cloud), which installs their factory
// together with its REST client; the layer never links that code. Without a factory
// the layer makes no player or downloader and answers ApiCloud::noCloudService.
//
// Every call below comes from the caller's thread under the integrator's apiMutex.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vsdk/api/ApiCloud.h"
#include "vsdk/api/vsdk_cloud_types.h"

// Fills the response with the HLS playlist address for the request's camera and start.
using PlaylistProvider = std::function<int(VSDK_CLOUD_getVideoPlaybackExtRequest &request,
                                           VSDK_CLOUD_getVideoPlaybackExtResponse &response)>;

class CloudPlayer {
public:
    virtual ~CloudPlayer() = default;
    // Starts the threads at a date-time text (the fragment player's findFragment,
    // the HLS player's start).
    virtual void start(const std::string &dateTime) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(int hour, int minute, int second) = 0;
    virtual void setSpeed(unsigned int step) = 0;
    // Stops and joins every thread; a second call returns at once.
    virtual void stopAll() = 0;
    // True on one of the player's own threads (its frame callback runs there): a
    // thread cannot join itself, so the layer refuses a stop or seek from there.
    virtual bool onOwnThread() const = 0;
};

class CloudExporter {
public:
    virtual ~CloudExporter() = default;
    virtual void start() = 0;
    // Cancels the transfer, removes a partial file and joins the worker.
    virtual void stop() = 0;
    // True on the worker (its export callback runs there).
    virtual bool onOwnThread() const = 0;
};

struct CloudMediaFactory {
    std::function<std::shared_ptr<CloudPlayer>(const std::vector<CloudVideoFragment> &fragments,
                                               const VSDK_CLOUD_PlayInfo &info)>
        fragmentPlayer;
    std::function<std::shared_ptr<CloudPlayer>(const std::string &startDateTime, uint64_t cameraId,
                                               const VSDK_CLOUD_PlayInfo &info, PlaylistProvider provider)>
        hlsPlayer;
    // The downloader shares ownership of the client, so VSDK_cleanup cannot free it
    // under a running export.
    std::function<std::shared_ptr<CloudExporter>(const VSDK_CLOUD_ExportInfo &info,
                                                 std::shared_ptr<ApiCloud> cloud)>
        archiveDownloader;
};

// Thread-safe; an empty factory removes the installed one.
void setCloudMediaFactory(CloudMediaFactory factory);
CloudMediaFactory cloudMediaFactory();
