#pragma once
// The backend of Optrinet-family devices (SDK type 4) over OptrinetAPI's exports.
// For now it logs in and out; live play, events and the settings slots follow, and
// it is not registered with the factory until they do.
//
// Threads: slots run on the VSDK call's thread under the integrator's lock.
#include <cstdint>

#include "vsdk/backend/BaseSdkInterface.h"

class QnsdkInterface : public BaseSdkInterface {
public:
    QnsdkInterface();
    ~QnsdkInterface() override;

    // Library-wide set-up and release of OptrinetAPI.
    static bool initSdk(VSDK_Result *result);
    static bool releaseSdk(VSDK_Result *result);

    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

    int64_t loginHandleForTest() const { return loginHandle; }
    int64_t faceMonitorForTest() const { return faceMonitor; }

private:
    static int32_t faceMonitorCallback(int64_t subscription, char *data, int32_t length, void *user);
    bool endLogin(VSDK_Result &local);

    int64_t loginHandle = 0;
    int64_t faceMonitor = 0;
};
