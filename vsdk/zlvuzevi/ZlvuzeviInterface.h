#pragma once
// The backend of zlvuzevi-family devices (SDK type 6) over the zlvuzevi library.
//
// Threads: slots run on the VSDK call's thread under the integrator's lock. The
// library calls the static callbacks on its own threads; a live or archive play,
// an export, an upgrade or a camera search is found through its
// CallbackContextRegistry id, never a raw pointer.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <vector>

#include "platform/zlvuzevi/zlvuzevi.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/backend/backend_services.h"

class FFmpegFileConverter;

class ZlvuzeviInterface : public BaseSdkInterface {
public:
    static constexpr int kDefaultPort = 8000;
    static constexpr size_t kDeviceInfoSize = ZLNET_DEVICE_INFO_SIZE;
    static constexpr size_t kDeviceStateSize = 3076;
    static constexpr int32_t kMaxRecordEntries = 1440;

    // Waits of the device control calls, in ms: deployment settings that tests shorten.
    struct Waits {
        std::atomic<int> rebootMs{60000};
        std::atomic<int> resetMs{5000};
        std::atomic<int> ipSearchMs{5000};
    };
    static Waits &waits();

    explicit ZlvuzeviInterface(vsdk::BackendServices &services);
    ~ZlvuzeviInterface() override;

    // Registers the backend for SDK type 6 and the family's library hooks; its backends
    // and callbacks use the services. Repeatable.
    static void install(vsdk::BackendServices &services);
    static bool initSdk(VSDK_Result *result);
    static bool releaseSdk(VSDK_Result *result);

    // --- session (ZlvuzeviInterface.cpp)
    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    static int32_t alarmsCallback(int32_t loginHandle, const char *message);
    static void disconnectCallback(int32_t loginHandle);

    // Last error of a failed login -> VSDK code: 100, 101 17; 102 18; 107, 108 16; else 15.
    static int32_t loginErrorCode(int32_t lastError);
    // The login input record of the library (676 bytes), port already resolved.
    static std::array<uint8_t, ZLNET_LOGIN_INPUT_SIZE> loginInput(const VSDK_LoginInfoInternal &info,
                                                                  int port);
    // The alarm-listening parameter (1296 bytes).
    static std::array<uint8_t, ZLNET_LISTEN_PARAM_SIZE> listenParam();
    // The cached facts from a device information block of kDeviceInfoSize bytes.
    static void fillDeviceInfo(DeviceInfo &out, const uint8_t *block);

    // --- live video (zlvuzevi_media.cpp)
    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool getArchiveAvailable(bool *available, VSDK_Result *result) override;
    bool archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) override;
    bool doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

    static void archiveVideoCallback(int32_t playbackHandle, uint32_t dataKind, const uint8_t *record,
                                     int64_t reserved, int64_t user);
    static void downLoadPosCallback(int32_t downloadHandle, uint32_t total, uint32_t downloaded,
                                    int32_t index, int64_t reserved, int64_t user);
    // The record query of a search (ZLNET_RECORD_QUERY_SIZE bytes).
    static std::vector<uint8_t> recordQuery(const VSDK_ArchiveSearchInfo &search);
    // Entries of a search result -> merged (begin, end, type); at most kMaxRecordEntries.
    static std::vector<VSDK_ArchiveRecord> recordsOf(const uint8_t *entries, int32_t count);

    static void liveVideoCallback(int32_t realHandle, uint32_t dataKind, const uint8_t *data, uint32_t size,
                                  const uint8_t *frameParam, int64_t user);
    // Video parameters -> the frame info; lastRate and clockMs are the play's running
    // state, speedStep 0 for live plays. Allocates nothing.
    static void convertVideo(const uint8_t *param, VSDK_FrameInfo &frame, uint32_t &lastRate,
                             uint64_t &clockMs, int speedStep);
    // Audio parameters -> the frame info; the clock is read, not advanced.
    static void convertAudio(const uint8_t *param, VSDK_FrameInfo &frame, uint64_t clockMs);

    // --- firmware, storage, PTZ and control (zlvuzevi_control.cpp)
    bool doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    bool doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    bool getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) override;
    bool formatStorage(VSDK_StorageList *storage, int index, VSDK_Result *result) override;
    bool PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) override;
    bool rebootDevice(VSDK_Result *result) override;
    bool resetDevice(VSDK_Result *result) override;

    static void firmwareUpgradeCallback(int32_t loginHandle, int32_t upgradeHandle, int32_t total,
                                        int32_t sent, int64_t user);
    // The reports of one progress call, to the record's callback.
    static void reportFirmwareProgress(VSDK_FirmwareUpgradeInfoInternal *record, int32_t total, int32_t sent);
    // A device state record of kind 4 (kDeviceStateSize bytes) -> its disks.
    static std::vector<VSDK_StorageDisk> storageEntriesOf(const uint8_t *state);
    // PTZController::Command -> the library's command; -1 outside 0-11.
    static int32_t ptzCommandOf(int32_t command);

    // --- network, password, channels, schedules and digital channels (zlvuzevi_config.cpp)
    bool getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool getDhcpState(bool *enabled, VSDK_Result *result) override;
    bool setDhcpState(bool enabled, VSDK_Result *result) override;
    bool getMacAddress(std::string *mac, VSDK_Result *result) override;
    bool changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                        VSDK_Result *result) override;
    bool getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;
    bool setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;
    bool getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search, VSDK_Result *result) override;

    static void ipCameraSearchCallback(const uint8_t *found, int64_t user);
    // One channel's record configuration (1184 bytes) <-> its VSDK settings.
    static VSDK_ChannelRecordSettings recordSettingsOf(const uint8_t *record);
    static void putRecordSettings(uint8_t *record, VSDK_ChannelRecordSettings &settings);

    int32_t loginHandleValue() const { return loginHandle; }

private:
    int timeoutMs(vsdk::BackendTimeout which) { return services_.timeoutMs(which); }
    // The configuration-reply timeout that the settings calls pass to the library.
    int32_t configWaitMs() { return timeoutMs(vsdk::BackendTimeout::ConfigReply); }

    // Ends the conversion that runs for the export, or the one about to run for it.
    void cancelConversion(const VSDK_ExportInfoInternal *info);
    // Files the export's conversion for a stop to end; false when a stop came first
    // (the converter is then cancelled and runs nothing).
    bool beginConversion(const VSDK_ExportInfoInternal *info, FFmpegFileConverter *converter);
    void endConversion();

    CallbackIdBook ids; // archive plays, exports and upgrades this backend filed
    // The conversion under way and its export, for a stop to end it; an export whose
    // stop came while its end was claimed but before its conversion began.
    std::mutex convertingLock;
    FFmpegFileConverter *converting = nullptr; // guarded by convertingLock
    const VSDK_ExportInfoInternal *convertingFor = nullptr;
    const VSDK_ExportInfoInternal *stopBeforeConversion = nullptr;
    vsdk::BackendServices &services_;
    std::atomic<int32_t> loginHandle{0}; // read by the callbacks' lookups on library threads
    std::array<uint8_t, kDeviceInfoSize> deviceBlock{};
};
