#pragma once
// The backend of RTSP and thermal cameras (SDK types 8 and 16): no device
// protocol, live video only, each play read by one of two RtspRunners. The
// stream address of the next play comes from setUrl.
//
// Threads: every slot and setUrl run under the integrator's lock.
#include <string>

#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/rtsp_stream_target.h"
#include "vsdk/rtsp/RtspRunner.h"

class RtspSdkInterface : public BaseSdkInterface, public RtspStreamTarget {
public:
    RtspSdkInterface() = default;
    ~RtspSdkInterface() override;

    // Registers the backend for SDK types 8 and 16. Repeatable.
    static void install();

    void setUrl(const std::string &url) override;

    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool GetLastLoginInfo(VSDK_LoginInfo *out, VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

private:
    void stopRunners();

    std::string firstUrl; // empty: free
    std::string secondUrl;
    RtspRunner firstRunner;
    RtspRunner secondRunner;
};
