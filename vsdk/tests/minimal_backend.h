/*
 * Gives tests a backend they can build without a device. Login and the three stop calls succeed at
 * once, both capability questions are answered with no, and a test puts device facts straight into
 * the inherited record instead of getting them from a login. The derived backend adds a switch for
 * archive plays and two counters.
 */
#pragma once
// The least a family must supply; everything else keeps the base bodies. Counts
// the pacer's pause and resume requests.
#include <atomic>

#include "vsdk/backend/BaseSdkInterface.h"

namespace vsdk_test {

class MinimalBackend : public BaseSdkInterface {
public:
    explicit MinimalBackend(int type = 0) : type(type) {}
    bool login(VSDK_LoginInfoInternalPtr, VSDK_Result *) override { return true; }
    bool getSupported(int, VSDK_Result *) override { return false; }
    bool checkUserAccess(int, VSDK_Result *) override { return false; }
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *, VSDK_Result *) override { return true; }
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *, VSDK_Result *) override { return true; }
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *, VSDK_Result *) override { return true; }
    void setInfo(const DeviceInfo &info) { deviceInfo = info; }
    const int type;
};

class CountingBackend : public MinimalBackend {
public:
    bool startsArchivePlays = false; // archive plays start
    bool doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *, VSDK_Result *result) override {
        if (!startsArchivePlays)
            return MinimalBackend::doArchiveVideoPlay(nullptr, result);
        return true;
    }
    bool archiveVideoPause(VSDK_ArchivePlayInfoInternal *, VSDK_Result *) override {
        ++pauses;
        return true;
    }
    bool archiveVideoResume(VSDK_ArchivePlayInfoInternal *, VSDK_Result *) override {
        ++resumes;
        return true;
    }
    // Atomic, so a test can read the counts while another thread is still making pause or resume
    // requests.
    std::atomic<int> pauses{0}, resumes{0};
};

} // namespace vsdk_test
