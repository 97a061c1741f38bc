/*
 * Runs one archive export on a worker thread that start() creates and stop() joins. Each round of
 * run() sends the request anew, and the returned code decides between the transfer, another pause
 * and a final error. A stop reaches the worker two ways: stopFlag ends the loop and the pause,
 * while the cancellation token goes along with the transfer.
 */
#include "Cloud/CloudArchiveDownloader.h"

#include "Cloud/ApiInteraction.h"
#include "Cloud/TransportSettings.h"
#include "vsdk/util/vsdk_log.h"

#include <cstdio>

namespace Cloud {

namespace {

constexpr int32_t refused = 4;
constexpr int preparing1 = 4101;
constexpr int preparing2 = 4102;

} // namespace

CloudArchiveDownloader::CloudArchiveDownloader(const VSDK_CLOUD_ExportInfo &exportInfo,
                                               std::shared_ptr<ApiCloud> client)
    : cloud(std::move(client)), info(exportInfo) {}

CloudArchiveDownloader::~CloudArchiveDownloader() {
    // The worker uses this object's members, and destroying a std::thread that is still joinable
    // would terminate the process.
    stop();
}

void CloudArchiveDownloader::start() {
    stopFlag.store(false);
    // The worker gets its token by value, so run() never touches the source itself.
    cancellation = pplx::cancellation_token_source();
    worker = std::thread(&CloudArchiveDownloader::run, this, cancellation.get_token(),
                         transportSettings().archiveRetryWait);
}

void CloudArchiveDownloader::stop() {
    // The flag first: a transfer the cancellation ends must read as stopped, not failed.
    {
        // Setting the flag under waitLock keeps it from slipping between the worker's check of the
        // flag and its sleep. Otherwise the notification could be lost and the join would last the
        // whole pause.
        std::lock_guard<std::mutex> lock(waitLock);
        stopFlag.store(true);
    }
    wake.notify_all();
    cancellation.cancel();
    // False when start() never ran or an earlier stop() has joined already, so the destructor can
    // follow an explicit stop.
    if (worker.joinable())
        worker.join();
}

bool CloudArchiveDownloader::onOwnThread() const {
    return std::this_thread::get_id() == worker.get_id();
}

void CloudArchiveDownloader::report(VSDK_ArchiveExportStage stage, uint8_t percent, int32_t code) const {
    if (!info.callback)
        return;
    // A record of each call's own: reports may come from two threads at once.
    VSDK_Result result{code, 0, 0};
    info.callback(stage, percent, &result, 1, 1);
}

void CloudArchiveDownloader::run(pplx::cancellation_token token, std::chrono::milliseconds retryWait) {
    report(VSDK_EXPORT_CONVERTING, 0);
    while (!stopFlag.load()) {
        // info is const, so every round hands the call a fresh copy of the request.
        VSDK_CLOUD_getVideoPlaybackURLRequest request = info.request;
        std::string fileName;
        const int code = cloud ? cloud->downloadVideoArchive(request, &fileName) : OLDAPI_UNKNOWN_ERROR;
        if (code == SUCCESS) {
            report(VSDK_EXPORT_DOWNLOADING, 0);
            ApiInteraction interaction;
            const std::string path =
                interaction.getFile(fileName, info.targetFolder, token, [this](int32_t percent) {
                    // The transfer fills the upper half of the scale: 0 gives 50, 37 gives 68 and
                    // 100 gives 100. The clamp keeps the sum within uint8_t.
                    const int32_t p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
                    report(VSDK_EXPORT_DOWNLOADING, static_cast<uint8_t>(50 + p / 2));
                });
            // Tested before the path, so a stopped export sends no final report, and a file
            // completed just as the stop came is removed.
            if (stopFlag.load()) {
                if (!path.empty())
                    std::remove(path.c_str());
                return;
            }
            if (path.empty()) {
                // getFile keeps nothing of a transfer that did not complete.
                vsdk::vsdkLog("CloudArchiveDownloader transfer failed");
                report(VSDK_EXPORT_FINISHED, 0, refused);
                return;
            }
            report(VSDK_EXPORT_FINISHED, 100);
            return;
        }
        if (code == preparing1 || code == preparing2) {
            report(VSDK_EXPORT_CONVERTING, 0);
            std::unique_lock<std::mutex> lock(waitLock);
            // True means stopped; false means the full pause has passed and the request is due
            // again. The predicate also absorbs spurious wakeups.
            if (wake.wait_for(lock, retryWait, [this] { return stopFlag.load(); }))
                return;
            continue;
        }
        vsdk::vsdkLog("CloudArchiveDownloader refused with " + std::to_string(code));
        report(VSDK_EXPORT_FINISHED, 0, refused);
        return;
    }
}

} // namespace Cloud
