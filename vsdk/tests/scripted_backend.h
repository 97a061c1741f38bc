#pragma once
// A real backend for the tests and the pacer benchmark, registered with the
// factory for every SDK type that has a family backend. Logins succeed or fail as
// scripted per device (connection string) and type; after a login, each slot
// answers what the session's script says and records that it was called.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/rtsp_stream_target.h"

namespace vsdk_test {

struct SlotScript {
    bool ok = true;
    VSDK_Result result{};
    int delayMs = 0;
};

// How an archive play's "device" delivers frames once it starts.
struct ArchiveFeed {
    int frames = 0;     // 0: the test pushes frames itself
    int frameRate = 25; // written into every video frame
    int audioEvery = 0; // one audio frame after every n video frames; 0: none
    uint32_t frameSize = 2048;
    int burstPause = 0; // ms between frames pushed by the feed; 0: as fast as allowed
};

// How the "device" runs an export once it starts: progress for each part, then
// the source file converted into the export's folder and format, then the end.
struct ExportRun {
    std::string sourceFile;                // media the device "downloads"; empty: no file
    std::vector<int> percents{0, 50, 100}; // stage 0 reports of each part
    int parts = 1;
    int stepMs = 0;       // before each report
    int32_t failCode = 0; // written into the export's result record before the end
};

class ScriptedBackend;

// Process-wide script book and call log.
class TestDevices {
public:
    static constexpr int types[] = {1, 4, 6, 7, 8, 14, 16};

    static void install();   // registers the backend for every type above
    static void uninstall(); // and removes it
    static void reset();     // forgets scripts and the attempt log

    // The outcome of a login to connectStr with a type; unscripted: code 18.
    // returns: -1 true exactly for code 0, 0 always false, 1 always true.
    static void scriptLogin(const std::string &connectStr, int type, VSDK_Result result, int delayMs = 0,
                            int returns = -1);
    // A device that takes the login and does not answer: logins to connectStr wait
    // (as the device's silence would hold them) until releaseLogins(), then go on as
    // scripted. heldLogins() counts those waiting now.
    static void holdLogins(const std::string &connectStr);
    static void releaseLogins();
    static int heldLogins();
    // The outcome for one user name and password at connectStr; takes precedence over
    // the outcome scripted for the device.
    static void scriptLoginFor(const std::string &connectStr, int type, const std::string &userName,
                               const std::string &password, VSDK_Result result, int delayMs = 0);
    // The answer of a slot in every session made from now on (until reset).
    static void scriptSessions(const std::string &slot, SlotScript script);
    // Every attempt in order, as "type@connectStr".
    static std::vector<std::string> attempts();
    // The user name and password of every attempt in order, as "user/password".
    static std::vector<std::string> credentialsTried();
    // The last login record a backend was handed.
    static VSDK_LoginInfoInternal lastLoginRecord();

    // The operating modes every session's getOperatingModeSettings answers (until reset),
    // and every record a session's setOperatingModeSettings was handed, in order.
    static void setOperatingModes(const VSDK_OperatingModeSettings &modes);
    static std::vector<VSDK_OperatingModeSettings> writtenOperatingModes();
    // The IP-channel record every session's getDigitalChannelSettings answers, every record
    // setDigitalChannelSettings was handed, and every name list setChannelsInfo was handed
    // with the connection string of its session.
    static void setDigitalChannels(const VSDK_DigitalChannelDecorderConfig &config);
    static std::vector<VSDK_DigitalChannelDecorderConfig> writtenDigitalChannels();
    static std::vector<std::pair<std::string, std::vector<std::string>>> writtenChannelNames();
    // The cameras every session's digitChannelConfig_SearchDevice finds (until reset).
    static void setDigitalSearch(std::vector<VSDK_DigitalChannelSearchDevice> devices);
    // The channel names every session's getChannelsInfo answers (a backend's own list first).
    static void setSessionChannelNames(std::vector<std::string> names);
    // The device kind logins to connectStr report (2, a camera, when not set).
    static void setDeviceKind(const std::string &connectStr, uint32_t kind);
    // Every slot any session answered, in order (logins excluded), until reset.
    static std::vector<std::string> sessionCalls();

    // The wizard's stage writes, each with the connection string of its session: record
    // and motion settings, time settings, addresses, DHCP switches, changed passwords and
    // formatted disk indexes. Sessions without disks of their own answer the shared ones;
    // a device's channel count (1 when not set) is what its logins report.
    static std::vector<std::pair<std::string, VSDK_RecordSettings>> writtenRecordSettings();
    static std::vector<std::pair<std::string, VSDK_MotionSettings>> writtenMotionSettings();
    static std::vector<std::pair<std::string, VSDK_TimeSettings>> writtenTimeSettings();
    static std::vector<std::pair<std::string, VSDK_DeviceIpInfo>> writtenIpInfo();
    static std::vector<std::pair<std::string, bool>> writtenDhcp();
    static std::vector<std::pair<std::string, std::string>> changedPasswords();
    static std::vector<std::pair<std::string, int>> formattedDisks();
    static void setSessionDisks(std::vector<VSDK_StorageDisk> disks);
    static void setChannelCount(const std::string &connectStr, int32_t count);
    // Upgrades started from now on report these states (state, result code) on a thread
    // of their own, stepMs apart; empty: the start is refused as not supported.
    static void setUpgradeStates(std::vector<std::pair<int, int>> states, int stepMs = 5);
    static int upgradesStarted();
    // Upgrades whose states are all reported or whose close stopped them: they report no more.
    static int upgradesEnded();

    static ScriptedBackend *backendOf(VSDK_LoginId loginId);
    static int liveBackends();

private:
    friend class ScriptedBackend;
    struct State;
    static State &state();
};

class ScriptedBackend : public BaseSdkInterface, public RtspStreamTarget {
public:
    explicit ScriptedBackend(int sdkType);
    ~ScriptedBackend() override;

    const int sdkType;

    // --- scripting
    void script(const std::string &slot, SlotScript s);
    std::vector<std::string> calls();
    int callCount(const std::string &slot);
    void setArchiveFeed(ArchiveFeed feed);
    void setNativeHandle(uint64_t handle) { nativeHandle = handle; }
    // Exports started from now on run as given; unset, an export reports nothing.
    void setExportRun(ExportRun run);
    // The records a search of that day finds (those overlapping the searched minutes).
    void setArchiveRecords(int year, int month, int day, std::vector<VSDK_ArchiveRecord> records);
    // What the plays, searches and exports were asked for, in order.
    std::vector<VSDK_LivePlayInfo> livePlays();
    std::vector<VSDK_ArchivePlayInfo> archivePlays();
    std::vector<VSDK_ArchiveSearchInfo> searches();
    std::vector<VSDK_ExportInfo> exports();
    std::string lastUrl();

    // --- the device side
    // Live frames to every live play of this backend, as the library's data thread would.
    void deliverLiveFrames(int count);
    // One given frame to every live play of this backend.
    void deliverLiveFrame(const VSDK_FrameInfo &frame);
    // The channel names getChannelsInfo answers (two cameras until set).
    void setChannelNames(std::vector<std::string> names);
    // The disks getStorageInfo answers (none until set).
    void setDisks(std::vector<VSDK_StorageDisk> disks);
    // Every PTZ command the device was sent, in order.
    std::vector<VSDK_PtzCommand> ptzCommands();
    // One given frame into every archive play of this backend, through the schedule and the pacer.
    void deliverArchiveFrame(const VSDK_FrameInfo &frame);
    // Frames into one archive play through the due-time schedule and the pacer.
    bool pushArchiveFrames(uint64_t playHandle, int videoFrames, int frameRate, int audioEvery = 0,
                           uint32_t size = 64);
    int pauseRequests() const { return pauseCount.load(); }
    int resumeRequests() const { return resumeCount.load(); }

    // --- slots
    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool GetLastLoginInfo(VSDK_LoginInfo *out, VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) override;
    bool getLogs(VSDK_LogQuery *query, VSDK_LogList *logs, VSDK_Result *result) override;
    bool FillUserPermissionsManager(VSDK_UserPermissionsManager *manager, VSDK_Result *result) override;
    bool AddUser(VSDK_UserInfo *user, VSDK_Result *result) override;
    bool ModifyUser(const std::string &userName, const std::string &password, VSDK_UserInfo *user,
                    VSDK_Result *result) override;
    bool DeleteUser(VSDK_UserInfo *user, VSDK_Result *result) override;
    bool AddGroup(VSDK_GroupInfo *group, VSDK_Result *result) override;
    bool ModifyGroup(const std::string &groupName, VSDK_GroupInfo *group, VSDK_Result *result) override;
    bool DeleteGroup(VSDK_GroupInfo *group, VSDK_Result *result) override;
    bool getWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool setWIFIsettings(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool wifiScan(VSDK_WifiSettings *settings, VSDK_Result *result) override;
    bool getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config, VSDK_Result *result) override;
    bool digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search, VSDK_Result *result) override;
    bool GetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) override;
    bool SetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) override;
    bool resetDevice(VSDK_Result *result) override;
    bool rebootDevice(VSDK_Result *result) override;
    bool changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                        VSDK_Result *result) override;
    bool setDhcpState(bool enabled, VSDK_Result *result) override;
    bool getDhcpState(bool *enabled, VSDK_Result *result) override;
    bool getArchiveAvailable(bool *available, VSDK_Result *result) override;
    bool archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) override;
    bool PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) override;
    bool getMacAddress(std::string *mac, VSDK_Result *result) override;
    bool getRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result) override;
    bool getOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) override;
    bool setOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) override;
    bool getVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;
    bool setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result) override;
    bool getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) override;
    bool formatStorage(VSDK_StorageList *storage, int disk, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;
    std::string getVideoOptions(int channel, std::string text) override;
    bool setVideoOptions(int channel, std::string json) override;

    bool doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    bool doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

    void setUrl(const std::string &url) override;

private:
    bool answer(const std::string &slot, VSDK_Result *result);
    struct Feed;
    void feedLoop(Feed *self, uint64_t handle, ArchiveFeed feed);
    void stopFeed(VSDK_ArchivePlayInfoInternal *record);
    struct ExportJob {
        std::thread thread;
        std::atomic<bool> stop{false};
    };
    void exportLoop(ExportJob *job, VSDK_ExportInfoInternal *record, ExportRun run);
    void stopExportJob(VSDK_ExportInfoInternal *record);

    // Library threads inside a delivery: the backend waits for them when it goes, as a
    // library joins its data threads at logout.
    std::atomic<int> delivering{0};
    struct Delivery {
        explicit Delivery(std::atomic<int> &n) : count(n) { ++count; }
        ~Delivery() { --count; }
        std::atomic<int> &count;
    };
    std::mutex lock; // guards scripts, callLog, url, feeds, liveHandles, lastLogin
    std::map<std::string, SlotScript> scripts;
    std::vector<std::string> callLog;
    std::string url;
    ArchiveFeed feedConfig;
    std::vector<uint64_t> liveHandles;
    std::vector<std::string> channelNames; // guarded by lock
    std::vector<VSDK_StorageDisk> disks;   // guarded by lock
    std::vector<VSDK_PtzCommand> ptzLog;   // guarded by lock
    VSDK_LoginInfo lastLogin;
    uint64_t nativeHandle = 0;
    // guarded by lock:
    std::vector<uint64_t> archiveHandles;
    std::map<int, std::vector<VSDK_ArchiveRecord>> archiveRecords; // by yyyymmdd
    std::vector<VSDK_LivePlayInfo> liveLog;
    std::vector<VSDK_ArchivePlayInfo> archiveLog;
    std::vector<VSDK_ArchiveSearchInfo> searchLog;
    std::vector<VSDK_ExportInfo> exportLog;
    bool exportRunSet = false;
    ExportRun exportRun;
    std::map<VSDK_ExportInfoInternal *, std::unique_ptr<ExportJob>> exportJobs;

    std::string sessionConnect();
    // One a running upgrade, guarded by lock: its close stops and joins it before the
    // base frees the record; the rest are joined at the end.
    struct UpgradeRun {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    std::map<VSDK_FirmwareUpgradeInfoInternal *, UpgradeRun> upgradeThreads;

    struct Feed {
        std::thread thread;
        std::atomic<bool> stop{false};
    };
    std::map<VSDK_ArchivePlayInfoInternal *, std::unique_ptr<Feed>> feeds;
    std::mutex feedMutex; // guards the pause flag's wait
    std::condition_variable feedWake;
    std::atomic<bool> pacerPaused{false};
    std::atomic<int> pauseCount{0};
    std::atomic<int> resumeCount{0};
};

} // namespace vsdk_test
