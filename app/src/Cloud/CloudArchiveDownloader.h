#pragma once
// Exports a stretch of a cloud camera's recording to a file: asks the cloud to
// prepare it (again after a pause while the cloud answers 4101 or 4102, without a
// limit: stop ends it), downloads it into the target folder and reports the stages
// through the export callback: 1/0 while waiting, 0/0 then 0/50..100 during the
// transfer, 2/100 at the end; a refusal or a failed transfer ends with 2/0 and code 4.
//
// The callback runs on the worker and, for the transfer's progress, on the HTTP
// client's threads; it must not stop its own export.
#include "vsdk/api/CloudMedia.h"

#include <pplx/pplxtasks.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Cloud {

class CloudArchiveDownloader : public CloudExporter {
public:
    CloudArchiveDownloader(const VSDK_CLOUD_ExportInfo &info, std::shared_ptr<ApiCloud> cloud);
    ~CloudArchiveDownloader() override;

    // Once per downloader.
    void start() override;
    // Cancels the transfer (its partial file goes), ends a pause and joins the worker.
    void stop() override;
    bool onOwnThread() const override;

private:
    void run(pplx::cancellation_token token, std::chrono::milliseconds retryWait);
    void report(VSDK_ArchiveExportStage stage, uint8_t percent, int32_t code = 0) const;

    const std::shared_ptr<ApiCloud> cloud; // shared: VSDK_cleanup cannot free it under the export
    std::atomic<bool> stopFlag{false};
    const VSDK_CLOUD_ExportInfo info;
    pplx::cancellation_token_source cancellation; // caller's thread only
    std::mutex waitLock;                          // goes with wake
    std::condition_variable wake;
    std::thread worker;
};

} // namespace Cloud
