#pragma once
// The backend of zlvuzevi-family devices (SDK type 6) over the zlvuzevi library.
//
// Threads: slots run on the VSDK call's thread under the integrator's lock. The
// library calls the static callbacks on its own threads; a live play is found
// through its CallbackContextRegistry id, never a raw pointer.
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/zlvuzevi/zlvuzevi.h"
#include "vsdk/backend/BaseSdkInterface.h"

class ZlvuzeviInterface : public BaseSdkInterface {
public:
    static constexpr int kDefaultPort = 8000;
    static constexpr size_t kDeviceInfoSize = ZLNET_DEVICE_INFO_SIZE;

    ZlvuzeviInterface();
    ~ZlvuzeviInterface() override;

    // Registers the backend for SDK type 6 and the family's library hooks. Repeatable.
    static void install();
    static bool initSdk(VSDK_Result *result);
    static bool releaseSdk(VSDK_Result *result);

    // --- session (ZlvuzeviInterface.cpp)
    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    static int32_t alarmsCallback(int32_t loginHandle, const char *message, uint32_t length, int64_t user);
    static void disconnectCallback(int32_t loginHandle, int64_t user);

    // Last error of a failed login -> VSDK code: 100, 101 17; 102 18; 107, 108 16; else 15.
    static int32_t loginErrorCode(int32_t lastError);
    // The login input record of the library (676 bytes), port already resolved.
    static std::array<uint8_t, ZLNET_LOGIN_INPUT_SIZE> loginInput(const VSDK_LoginInfoInternal &info, int port);
    // The alarm-listening parameter (1296 bytes).
    static std::array<uint8_t, ZLNET_LISTEN_PARAM_SIZE> listenParam();
    // The cached facts from a device information block of kDeviceInfoSize bytes.
    static void fillDeviceInfo(DeviceInfo &out, const uint8_t *block);

    // --- live video (zlvuzevi_media.cpp)
    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    // Archive play and export are not built for this family yet (their start slots
    // answer code 3), so there is never a play or export of this backend to stop.
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

    static void liveVideoCallback(int32_t realHandle, uint32_t dataKind, const uint8_t *data, uint32_t size,
                                  const uint8_t *frameParam, int64_t user);
    // Video parameters -> the frame info; lastRate and clockMs are the play's running
    // state, speedStep 0 for live plays. Allocates nothing.
    static void convertVideo(const uint8_t *param, VSDK_FrameInfo &frame, uint32_t &lastRate, uint64_t &clockMs,
                             int speedStep);
    // Audio parameters -> the frame info; the clock is read, not advanced.
    static void convertAudio(const uint8_t *param, VSDK_FrameInfo &frame, uint64_t clockMs);

    int32_t loginHandleValue() const { return loginHandle; }

private:
    std::atomic<int32_t> loginHandle{0}; // read by the callbacks' lookups on library threads
    std::array<uint8_t, kDeviceInfoSize> deviceBlock{};
};
