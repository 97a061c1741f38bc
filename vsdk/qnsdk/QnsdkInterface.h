#pragma once
// The backend of Optrinet-family devices (SDK type 4) over OptrinetAPI's exports.
//
// Threads: slots run on the VSDK call's thread under the integrator's lock. The
// library calls the static callbacks on its event and deal threads.
#include <cstdint>

#include "vsdk/backend/BaseSdkInterface.h"

class QnsdkInterface : public BaseSdkInterface {
public:
    QnsdkInterface();
    ~QnsdkInterface() override;

    // Registers the backend for SDK type 4 and the family's library hooks. Repeatable.
    static void install();
    // Library-wide set-up and release of OptrinetAPI.
    static bool initSdk(VSDK_Result *result);
    static bool releaseSdk(VSDK_Result *result);

    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    // --- live video (qnsdk_live.cpp)
    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

    int64_t loginHandleForTest() const { return loginHandle; }
    int64_t faceMonitorForTest() const { return faceMonitor; }

    // --- events (qnsdk_events.cpp)
    static int32_t alarmsCallback(int64_t device, char *record, int32_t length, void *user);
    static void disconnectCallback(int64_t device, char *address, int32_t port, void *user);

private:
    static int32_t faceMonitorCallback(int64_t subscription, char *data, int32_t length, void *user);
    static int32_t liveVideoCallback(int64_t play, const void *frame, void *user);
    bool endLogin(VSDK_Result &local);

    int64_t loginHandle = 0;
    int64_t faceMonitor = 0;
};
