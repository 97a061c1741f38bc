/*
 * Fills a factory with three functions, each creating one concrete player or exporter behind a
 * shared pointer, and hands it to setCloudMediaFactory.
 */
#include "Cloud/CloudArchiveDownloader.h"
#include "Cloud/CloudPlaybackHLSThread.h"
#include "Cloud/CloudPlaybackThread.h"
#include "Cloud/RestApiCloud.h"

namespace Cloud {

void installCloudMedia() {
    CloudMediaFactory factory;
    factory.fragmentPlayer = [](const std::vector<CloudVideoFragment> &fragments,
                                const VSDK_CLOUD_PlayInfo &info) {
        return std::make_shared<CloudPlaybackThread>(fragments, info);
    };
    factory.hlsPlayer = [](const std::string &start, uint64_t cameraId, const VSDK_CLOUD_PlayInfo &info,
                           PlaylistProvider provider) {
        return std::make_shared<CloudPlaybackHLSThread>(start, cameraId, info, std::move(provider));
    };
    factory.archiveDownloader = [](const VSDK_CLOUD_ExportInfo &info, std::shared_ptr<ApiCloud> cloud) {
        return std::make_shared<CloudArchiveDownloader>(info, std::move(cloud));
    };
    setCloudMediaFactory(std::move(factory));
    // FFmpeg has one log callback per process, so this replaces it for all FFmpeg use; the filter
    // alters only lines logged on a thread that is running an HLS pass.
    installFfmpegLogFilter();
}

} // namespace Cloud
