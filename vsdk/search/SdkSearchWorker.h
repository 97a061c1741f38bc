#pragma once
// The scan thread of the VSDK layer over libVSDKSearch: one scan at a time, each
// answer turned into a VSDK_Search_DeviceInfo and handed to the caller's callback.
#include "vsdk/search/VSDK_search.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SdkSearchWorker {
public:
    // Creates the scan thread for a body; may throw like std::thread does.
    using ThreadStarter = std::function<std::unique_ptr<std::thread>(std::function<void()>)>;

    // scanTimeoutMs: the length of a scan, read when each scan starts.
    explicit SdkSearchWorker(std::function<int()> scanTimeoutMs, ThreadStarter starter = {});
    ~SdkSearchWorker();
    SdkSearchWorker(const SdkSearchWorker &) = delete;
    SdkSearchWorker &operator=(const SdkSearchWorker &) = delete;

    // Ends a running scan (its event 3 comes first), then starts a new one. False
    // when the thread cannot be created; event 3 is raised then so no waiter hangs.
    bool start(const VSDK_Search_ScanParams &params, VSDK_Result &result);
    void stop();
    bool stopScan(VSDK_Result &result);

    // One search_reply into device; false with code 42 (not usable JSON) or 43
    // (empty MAC or IP), device untouched then.
    static bool parseDeviceJSON(const std::string &json, VSDK_Search_DeviceInfo &device, VSDK_Result *result);

    // The devices of the last scan. Only while no scan runs.
    const std::vector<VSDK_Search_DeviceInfo> &devices() const { return devices_; }

private:
    void run();
    static void onLibraryReply(std::string json, void *worker);

    std::function<int()> scanTimeoutMs_;
    ThreadStarter starter_;
    VSDK_Search_ScanParams params_;
    // Written only on the scan thread; cleared by start after the old thread is joined.
    std::vector<VSDK_Search_DeviceInfo> devices_;
    const VSDK_Search_DeviceInfo *lastDevice_ = nullptr;
    std::mutex mutex_;                    // guards searchRunning_; held while event 3 is raised
    std::condition_variable finished_;    // run() has cleared searchRunning_
    bool searchRunning_ = false;          // guarded by mutex_
    std::unique_ptr<std::thread> thread_; // owned, joined by stop
};
