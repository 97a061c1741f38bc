/*
 * Stands in for real devices in tests: a process-wide book holds scripted outcomes and logs what
 * was written, and a fake backend answers from it. A test installs the factories, scripts logins,
 * slots and device data, then drives the SDK, whose new backends copy the slot scripts and look up
 * the rest as calls come in. Scriptable calls pass through answer(), which logs, waits and returns
 * the scripted outcome. Archive feeds, exports and upgrades run on threads that the matching stop
 * or the destructor joins. The book and each backend have their own non-recursive mutex, so
 * answer() must be called with both free.
 */
#include "scripted_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <shared_mutex>
#include <tuple>

#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/media/FFmpegFileConverter.h"

namespace vsdk_test {

// One instance serves all backends in the process, which is how a test can script a device before
// a backend for it exists. Data keyed by a connect string belongs to one device; the rest is
// shared by all sessions.
struct TestDevices::State {
    std::mutex lock; // guards everything below
    // The return value is scripted apart from the code: returns 0 makes login() return false, a
    // positive value makes it return true even with an error code, and a negative value derives
    // it, so that code 0 succeeds and other codes fail.
    struct Login {
        VSDK_Result result;
        int delayMs;
        int returns;
    };
    // Keyed by connect string and SDK type, so a device can refuse one type and accept another.
    std::map<std::pair<std::string, int>, Login> logins;
    // Looked up after logins and wins over it, so one user and password pair can have its own
    // outcome on a device.
    std::map<std::tuple<std::string, int, std::string, std::string>, Login> credentialLogins;
    // One entry per login try, as type@connectStr: SDK type 3 on cam1 gives 3@cam1.
    std::vector<std::string> attempts;
    std::vector<std::string> credentials;
    std::set<std::string> heldDevices;
    // Logins now blocked in login(). The blocked thread lowers it itself, so it can stay above
    // zero for a moment after releaseLogins().
    int held = 0;
    std::condition_variable released; // heldDevices emptied
    VSDK_LoginInfoInternal lastRecord;
    // Backends constructed and not yet torn down. reset() leaves this and held alone, since both
    // count things that still exist.
    int live = 0;
    // Copied by the backend's constructor, so a change here reaches only backends created
    // afterwards.
    std::map<std::string, SlotScript> sessionScripts;
    VSDK_OperatingModeSettings operatingModes;
    std::vector<VSDK_OperatingModeSettings> writtenModes;
    std::vector<std::string> sessionCalls;
    VSDK_DigitalChannelDecorderConfig digitalConfig;
    std::vector<VSDK_DigitalChannelDecorderConfig> writtenDigital;
    std::vector<std::pair<std::string, std::vector<std::string>>> writtenNames;
    std::vector<std::string> channelNames;
    std::map<std::string, uint32_t> kinds;
    std::vector<std::pair<std::string, VSDK_RecordSettings>> writtenRecords;
    std::vector<std::pair<std::string, VSDK_MotionSettings>> writtenMotion;
    std::vector<std::pair<std::string, VSDK_TimeSettings>> writtenTimes;
    std::vector<std::pair<std::string, VSDK_DeviceIpInfo>> writtenIps;
    std::vector<std::pair<std::string, bool>> writtenDhcp;
    std::vector<std::pair<std::string, std::string>> passwords;
    std::vector<std::pair<std::string, int>> formatted;
    std::vector<VSDK_StorageDisk> sessionDisks;
    std::map<std::string, int32_t> channelCounts;
    // Pairs of state and result code, reported in this order. While the list is empty an upgrade
    // is refused as not supported.
    std::vector<std::pair<int, int>> upgradeStates;
    int upgradeStepMs = 5;
    int upgradesStarted = 0;
    int upgradesEnded = 0;
    std::vector<VSDK_DigitalChannelSearchDevice> digitalSearch;
};

// A function-local static is built on first use, and concurrent first calls still build it once.
TestDevices::State &TestDevices::state() {
    static State s;
    return s;
}

// Definition of the array declared in the class. The range-for loops below bind a reference to it,
// which before C++17 needs a definition.
constexpr int TestDevices::types[];

// The factory passes its type on to the new backend, and login() uses that type to pick the
// outcome.
void TestDevices::install() {
    for (int type : types)
        vsdk::registerSdkBackend(type, [](int t) { return std::make_unique<ScriptedBackend>(t); });
}

void TestDevices::uninstall() {
    for (int type : types)
        vsdk::unregisterSdkBackend(type);
}

// Later logins to this device log their attempt and then block until releaseLogins(). A login
// already past the check is not caught, so set the hold before the attempt starts.
void TestDevices::holdLogins(const std::string &connectStr) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.heldDevices.insert(connectStr);
}

// Frees all devices at once. A waiter checks its own connect string again after waking, so a hold
// set anew before it runs keeps it blocked.
void TestDevices::releaseLogins() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.heldDevices.clear();
    s.released.notify_all();
}

// Once this reads 1, a login has reached the hold and its attempt is already logged.
int TestDevices::heldLogins() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.held;
}

void TestDevices::reset() {
    // Has to come before the lock below, because it takes the same mutex itself. It also lets
    // blocked logins finish instead of leaving them on a hold from the previous test.
    releaseLogins();
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.logins.clear();
    s.attempts.clear();
    s.credentialLogins.clear();
    s.credentials.clear();
    s.lastRecord = VSDK_LoginInfoInternal();
    s.sessionScripts.clear();
    s.operatingModes = VSDK_OperatingModeSettings();
    s.writtenModes.clear();
    s.sessionCalls.clear();
    s.digitalConfig = VSDK_DigitalChannelDecorderConfig();
    s.writtenDigital.clear();
    s.writtenNames.clear();
    s.channelNames.clear();
    s.kinds.clear();
    s.writtenRecords.clear();
    s.writtenMotion.clear();
    s.writtenTimes.clear();
    s.writtenIps.clear();
    s.writtenDhcp.clear();
    s.passwords.clear();
    s.formatted.clear();
    s.sessionDisks.clear();
    s.channelCounts.clear();
    s.upgradeStates.clear();
    s.upgradeStepMs = 5;
    s.upgradesStarted = 0;
    s.upgradesEnded = 0;
    s.digitalSearch.clear();
}

void TestDevices::setDigitalChannels(const VSDK_DigitalChannelDecorderConfig &config) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.digitalConfig = config;
}

std::vector<VSDK_DigitalChannelDecorderConfig> TestDevices::writtenDigitalChannels() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.writtenDigital;
}

std::vector<std::pair<std::string, std::vector<std::string>>> TestDevices::writtenChannelNames() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.writtenNames;
}

void TestDevices::setSessionChannelNames(std::vector<std::string> names) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.channelNames = std::move(names);
}

void TestDevices::setDeviceKind(const std::string &connectStr, uint32_t kind) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.kinds[connectStr] = kind;
}

void TestDevices::setOperatingModes(const VSDK_OperatingModeSettings &modes) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.operatingModes = modes;
}

std::vector<VSDK_OperatingModeSettings> TestDevices::writtenOperatingModes() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.writtenModes;
}

std::vector<std::string> TestDevices::sessionCalls() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.sessionCalls;
}

void TestDevices::scriptSessions(const std::string &slot, SlotScript script) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.sessionScripts[slot] = script;
}

void TestDevices::scriptLogin(const std::string &connectStr, int type, VSDK_Result result, int delayMs,
                              int returns) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.logins[{connectStr, type}] = {result, delayMs, returns};
}

// The -1 derives the return value from the code, so unlike with scriptLogin() an outcome set here
// cannot claim success with an error code.
void TestDevices::scriptLoginFor(const std::string &connectStr, int type, const std::string &userName,
                                 const std::string &password, VSDK_Result result, int delayMs) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.credentialLogins[{connectStr, type, userName, password}] = {result, delayMs, -1};
}

std::vector<std::string> TestDevices::credentialsTried() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.credentials;
}

std::vector<std::string> TestDevices::attempts() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.attempts;
}

VSDK_LoginInfoInternal TestDevices::lastLoginRecord() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.lastRecord;
}

// A null from findBackend() and a backend of another class both come out as null. The pointer
// carries no ownership and is good only while that backend exists.
ScriptedBackend *TestDevices::backendOf(VSDK_LoginId loginId) {
    return dynamic_cast<ScriptedBackend *>(SdkIntegrator::instance().findBackend(loginId));
}

// A destructor lowers the count after joining its threads, so 0 also means that no feed, export or
// upgrade thread is left.
int TestDevices::liveBackends() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.live;
}

// ------------------------------------------------------------------ backend

ScriptedBackend::ScriptedBackend(int sdkType) : sdkType(sdkType) {
    TestDevices::State &s = TestDevices::state();
    std::lock_guard<std::mutex> l(s.lock);
    ++s.live;
    // A private copy, which script() can then alter for this backend alone.
    scripts = s.sessionScripts;
}

ScriptedBackend::~ScriptedBackend() {
    std::map<VSDK_FirmwareUpgradeInfoInternal *, UpgradeRun> upgrading; // before the base frees the records
    {
        std::lock_guard<std::mutex> l(lock);
        upgrading.swap(upgradeThreads);
    }
    // Joined without raising stop, so the steps still to come are reported first. The lock is free
    // meanwhile, because a callback that calls a method such as calls() needs it.
    for (auto &run : upgrading)
        run.second.thread.join();
    stopAllLivePlays();
    // A delivery that found its play stopped is on its way out.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Bounded, so a callback stuck for more than 20 seconds does not hang the teardown here.
    while (delivering.load() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopAllArchivePlays();
    stopAllExports();
    // Takes the feeds that the stop calls above left behind. Their threads use raw pointers to the
    // Feed and to this backend, so each has to be joined before its entry is destroyed. The export
    // jobs below follow the same pattern.
    std::map<VSDK_ArchivePlayInfoInternal *, std::unique_ptr<Feed>> left;
    {
        std::lock_guard<std::mutex> l(lock);
        left.swap(feeds);
    }
    for (auto &f : left) {
        f.second->stop = true;
        // stop is set without feedMutex, so a waiter can miss this signal; the 5 ms limit on the
        // wait in feedLoop() covers that.
        feedWake.notify_all();
        if (f.second->thread.joinable())
            f.second->thread.join();
    }
    std::map<VSDK_ExportInfoInternal *, std::unique_ptr<ExportJob>> jobs;
    {
        std::lock_guard<std::mutex> l(lock);
        jobs.swap(exportJobs);
    }
    for (auto &j : jobs) {
        j.second->stop = true;
        if (j.second->thread.joinable())
            j.second->thread.join();
    }
    TestDevices::State &s = TestDevices::state();
    std::lock_guard<std::mutex> l(s.lock);
    --s.live;
}

// Takes effect from the next call on; a call already sleeping in answer() keeps the copy it took.
void ScriptedBackend::script(const std::string &slot, SlotScript s) {
    std::lock_guard<std::mutex> l(lock);
    scripts[slot] = s;
}

std::vector<std::string> ScriptedBackend::calls() {
    std::lock_guard<std::mutex> l(lock);
    return callLog;
}

int ScriptedBackend::callCount(const std::string &slot) {
    std::lock_guard<std::mutex> l(lock);
    int n = 0;
    for (const auto &c : callLog)
        n += c == slot;
    return n;
}

// Read when an archive play starts, so a running feed keeps the settings it began with.
void ScriptedBackend::setArchiveFeed(ArchiveFeed feed) {
    std::lock_guard<std::mutex> l(lock);
    feedConfig = feed;
}

std::string ScriptedBackend::lastUrl() {
    std::lock_guard<std::mutex> l(lock);
    return url;
}

void ScriptedBackend::setUrl(const std::string &u) {
    std::lock_guard<std::mutex> l(lock);
    url = u;
    // Logged for this backend only and not in the shared sessionCalls, since it does not pass
    // through answer().
    callLog.push_back("setUrl");
}

// Logs the slot in this backend and in the book, waits out the delay, then hands back the scripted
// code and return value. The two are independent: a script may return false with code 0 or true
// with an error code. A slot without a script gets a default SlotScript. Both mutexes are taken in
// turn, so a caller holding either one would deadlock.
bool ScriptedBackend::answer(const std::string &slot, VSDK_Result *result) {
    SlotScript s;
    {
        std::lock_guard<std::mutex> l(lock);
        callLog.push_back(slot);
        const auto it = scripts.find(slot);
        if (it != scripts.end())
            s = it->second;
    }
    {
        TestDevices::State &book = TestDevices::state();
        std::lock_guard<std::mutex> l(book.lock);
        book.sessionCalls.push_back(slot);
    }
    // Slept with both mutexes free, so other threads can use the backend during a slow call and
    // already see it in the logs.
    if (s.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
    if (result)
        *result = s.result;
    return s.ok;
}

// Picks the outcome in three steps, the later one winning: VSDK_ERR_LOGIN_CONNECT for a device
// nobody scripted, the entry for device and type, then the entry that also matches user and
// password. The device description is cleared at the start and filled in only on success.
bool ScriptedBackend::login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) {
    clearDeviceInfo();
    TestDevices::State::Login outcome{VSDK_Result{VSDK_ERR_LOGIN_CONNECT, 0, 0}, 0, -1};
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        // Logged before the hold and the delay, so a test sees the attempt while the login is
        // still under way. The outcome is fixed in this block too: a script changed during the
        // hold does not affect this attempt.
        s.attempts.push_back(std::to_string(sdkType) + "@" + info->connectStr);
        s.lastRecord = *info;
        s.credentials.push_back(info->userName + "/" + info->password);
        const auto it = s.logins.find({info->connectStr, sdkType});
        if (it != s.logins.end())
            outcome = it->second;
        const auto own = s.credentialLogins.find({info->connectStr, sdkType, info->userName, info->password});
        if (own != s.credentialLogins.end())
            outcome = own->second;
    }
    {
        TestDevices::State &s = TestDevices::state();
        std::unique_lock<std::mutex> l(s.lock);
        if (s.heldDevices.count(info->connectStr)) {
            ++s.held;
            // The wait gives up the mutex while blocked, so the rest of TestDevices stays usable.
            // The predicate looks at this device alone and absorbs spurious wake-ups.
            s.released.wait(l, [&] { return s.heldDevices.count(info->connectStr) == 0; });
            --s.held;
        }
    }
    if (outcome.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(outcome.delayMs));
    if (result)
        *result = outcome.result;
    // With code 5, returns 0 or -1 fails and returns 1 succeeds. With code 0, returns -1 or 1
    // succeeds and returns 0 fails.
    if (outcome.returns == 0 || (outcome.returns < 0 && outcome.result.code != 0))
        return false;
    // Stays 2 unless setDeviceKind() gave this connect string another kind.
    uint32_t kind = 2;
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        const auto it = s.kinds.find(info->connectStr);
        if (it != s.kinds.end())
            kind = it->second;
    }
    deviceInfo.kind = kind;
    deviceInfo.kindName = deviceKindName(int(kind));
    // SDK type 4 gives U.4.B.test, so a test can tell from the device description which backend
    // type won the login.
    deviceInfo.versionText = "U." + std::to_string(sdkType) + ".B.test";
    // One channel unless setChannelCount() says otherwise; the analog count stays 1 in both cases.
    deviceInfo.channelCount = 1;
    deviceInfo.analogChannelCount = 1;
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        const auto count = s.channelCounts.find(info->connectStr);
        if (count != s.channelCounts.end())
            deviceInfo.channelCount = count->second;
    }
    std::lock_guard<std::mutex> l(lock);
    // sessionConnect() reads this to tag later writes with the device they went to. A failed login
    // leaves the previous value in place.
    lastLogin = info->callerPart();
    return true; // also when scripted to claim success with a code
}

// Plays and exports are stopped before the slot is answered, so a scripted refusal of the logout
// does not keep them running.
bool ScriptedBackend::logout(VSDK_Result *result) {
    stopAllLivePlays();
    stopAllArchivePlays();
    stopAllExports();
    return answer("logout", result);
}

// out is written only when the slot answers true, and must then not be null.
bool ScriptedBackend::GetLastLoginInfo(VSDK_LoginInfo *out, VSDK_Result *result) {
    if (!answer("GetLastLoginInfo", result))
        return false;
    std::lock_guard<std::mutex> l(lock);
    *out = lastLogin;
    return true;
}

// Defines a method whose whole behaviour is its slot script. The signature has to name its
// VSDK_Result parameter result, because the body uses that name. Commas inside the signature's
// parentheses do not split the macro arguments. Output structures are not touched, so the caller
// gets back what it passed in.
#define SCRIPTED(signature, slot)                                                                            \
    bool ScriptedBackend::signature {                                                                        \
        return answer(#slot, result);                                                                        \
    }

SCRIPTED(getSupported(int, VSDK_Result *result), getSupported)
SCRIPTED(checkUserAccess(int, VSDK_Result *result), checkUserAccess)
SCRIPTED(getDeviceIpInfo(VSDK_DeviceIpInfo *, VSDK_Result *result), getDeviceIpInfo)
SCRIPTED(getLogs(VSDK_LogQuery *, VSDK_LogList *, VSDK_Result *result), getLogs)
SCRIPTED(FillUserPermissionsManager(VSDK_UserPermissionsManager *, VSDK_Result *result),
         FillUserPermissionsManager)
SCRIPTED(AddUser(VSDK_UserInfo *, VSDK_Result *result), AddUser)
SCRIPTED(ModifyUser(const std::string &, const std::string &, VSDK_UserInfo *, VSDK_Result *result),
         ModifyUser)
SCRIPTED(DeleteUser(VSDK_UserInfo *, VSDK_Result *result), DeleteUser)
SCRIPTED(AddGroup(VSDK_GroupInfo *, VSDK_Result *result), AddGroup)
SCRIPTED(ModifyGroup(const std::string &, VSDK_GroupInfo *, VSDK_Result *result), ModifyGroup)
SCRIPTED(DeleteGroup(VSDK_GroupInfo *, VSDK_Result *result), DeleteGroup)
SCRIPTED(getWIFIsettings(VSDK_WifiSettings *, VSDK_Result *result), getWIFIsettings)
SCRIPTED(setWIFIsettings(VSDK_WifiSettings *, VSDK_Result *result), setWIFIsettings)
SCRIPTED(wifiScan(VSDK_WifiSettings *, VSDK_Result *result), wifiScan)
SCRIPTED(GetTimeAndTimeSettings(VSDK_TimeSettings *, VSDK_Result *result), GetTimeAndTimeSettings)
SCRIPTED(resetDevice(VSDK_Result *result), resetDevice)
SCRIPTED(rebootDevice(VSDK_Result *result), rebootDevice)
SCRIPTED(getDhcpState(bool *, VSDK_Result *result), getDhcpState)
SCRIPTED(getArchiveAvailable(bool *, VSDK_Result *result), getArchiveAvailable)
SCRIPTED(getRecordSettings(VSDK_RecordSettings *, VSDK_Result *result), getRecordSettings)
SCRIPTED(getVideoMotionSettings(VSDK_MotionSettings *, VSDK_Result *result), getVideoMotionSettings)
SCRIPTED(archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *, VSDK_Result *result), archiveVideoSlowDown)
SCRIPTED(archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *, VSDK_Result *result), archiveVideoSpeedUp)

#undef SCRIPTED

bool ScriptedBackend::getOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) {
    // Called before the lock below because it takes the book's mutex itself. A refused read leaves
    // settings as it was.
    if (!answer("getOperatingModeSettings", result))
        return false;
    TestDevices::State &s = TestDevices::state();
    std::lock_guard<std::mutex> l(s.lock);
    if (settings)
        *settings = s.operatingModes;
    return true;
}

// The value is logged before the slot is answered, so a write that the script refuses still shows
// in writtenOperatingModes(). The inner block ends the lock before answer() needs it.
bool ScriptedBackend::setOperatingModeSettings(VSDK_OperatingModeSettings *settings, VSDK_Result *result) {
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        if (settings)
            s.writtenModes.push_back(*settings);
    }
    return answer("setOperatingModeSettings", result);
}

// Logs the channel names under the connect string of the last successful login. A null list
// becomes an entry without names, while the operating mode and digital channel writes log nothing
// for null.
bool ScriptedBackend::setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    std::string connectStr;
    {
        std::lock_guard<std::mutex> l(lock);
        connectStr = lastLogin.connectStr;
    }
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        std::vector<std::string> names;
        if (channels)
            for (const auto &c : *channels)
                names.push_back(c.name);
        s.writtenNames.emplace_back(connectStr, std::move(names));
    }
    return answer("setChannelsInfo", result);
}

bool ScriptedBackend::getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                                VSDK_Result *result) {
    if (!answer("getDigitalChannelSettings", result))
        return false;
    TestDevices::State &s = TestDevices::state();
    std::lock_guard<std::mutex> l(s.lock);
    if (config)
        *config = s.digitalConfig;
    return true;
}

// The write is only logged: getDigitalChannelSettings() goes on returning what
// setDigitalChannels() stored, so reading back does not show it.
bool ScriptedBackend::setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                                VSDK_Result *result) {
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        if (config)
            s.writtenDigital.push_back(*config);
    }
    return answer("setDigitalChannelSettings", result);
}

void TestDevices::setDigitalSearch(std::vector<VSDK_DigitalChannelSearchDevice> devices) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.digitalSearch = std::move(devices);
}

bool ScriptedBackend::digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search,
                                                      VSDK_Result *result) {
    if (!answer("digitChannelConfig_SearchDevice", result))
        return false;
    TestDevices::State &s = TestDevices::state();
    std::lock_guard<std::mutex> l(s.lock);
    // Appended, not assigned: entries already in the caller's list stay, and a second search on
    // the same list repeats the scripted devices.
    if (search)
        search->devices.insert(search->devices.end(), s.digitalSearch.begin(), s.digitalSearch.end());
    return true;
}

// Logged in this backend rather than in the book, also when the script then refuses. A null
// command is answered but not logged.
bool ScriptedBackend::PTZControl(VSDK_PtzCommand *command, VSDK_Result *result) {
    {
        std::lock_guard<std::mutex> l(lock);
        if (command)
            ptzLog.push_back(*command);
    }
    return answer("PTZControl", result);
}

std::vector<VSDK_PtzCommand> ScriptedBackend::ptzCommands() {
    std::lock_guard<std::mutex> l(lock);
    return ptzLog;
}

bool ScriptedBackend::getStorageInfo(VSDK_StorageList *storage, VSDK_Result *result) {
    if (!answer("getStorageInfo", result))
        return false;
    std::lock_guard<std::mutex> l(lock);
    if (storage)
        storage->disks = disks;
    // Without disks of its own the backend falls back to the shared list. The book's mutex is
    // taken here while the backend's is held, so code elsewhere must not take them the other way
    // round, or two threads could deadlock.
    if (storage && disks.empty()) {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> shared(s.lock);
        storage->disks = s.sessionDisks;
    }
    return true;
}

void ScriptedBackend::setDisks(std::vector<VSDK_StorageDisk> list) {
    std::lock_guard<std::mutex> l(lock);
    disks = std::move(list);
}

// Names set on this backend come first, then the shared ones from setSessionChannelNames(), then
// two default cameras. The shared list is copied beforehand so the two mutexes are not held
// together. channels must not be null once the slot answers true.
bool ScriptedBackend::getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    if (!answer("getChannelsInfo", result))
        return false;
    std::vector<std::string> shared;
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        shared = s.channelNames;
    }
    std::lock_guard<std::mutex> l(lock);
    if (channelNames.empty() && !shared.empty()) {
        channels->clear();
        for (const auto &name : shared)
            channels->push_back(VSDK_ChannelInfo{name});
    } else if (channelNames.empty()) {
        channels->assign({VSDK_ChannelInfo{"Camera 1"}, VSDK_ChannelInfo{"Camera 2"}});
    } else {
        channels->clear();
        for (const auto &name : channelNames)
            channels->push_back(VSDK_ChannelInfo{name});
    }
    return true;
}

void ScriptedBackend::setChannelNames(std::vector<std::string> names) {
    std::lock_guard<std::mutex> l(lock);
    channelNames = std::move(names);
}

// Runs the play callbacks on the calling thread. The handles are copied so that the backend's
// mutex is free during a callback. Each record is then looked up under livePlayLock, which is held
// shared through the callback; a play stopped since the copy was taken has no record and is
// skipped.
void ScriptedBackend::deliverLiveFrame(const VSDK_FrameInfo &frame) {
    // Has this call counted in delivering, which the destructor watches before it tears down the
    // rest.
    const Delivery inside(delivering);
    std::vector<uint64_t> handles;
    {
        std::lock_guard<std::mutex> l(lock);
        handles = liveHandles;
    }
    for (uint64_t h : handles) {
        std::shared_lock<std::shared_mutex> l(livePlayLock());
        VSDK_LivePlayInfoInternal *record = findLivePlayInfo(h);
        if (!record)
            continue;
        vsdk::CallbackScope scope(vsdk::CallbackKind::liveFrame, this);
        record->callback(h, &frame, record->userData);
    }
}

bool ScriptedBackend::getMacAddress(std::string *mac, VSDK_Result *result) {
    if (!answer("getMacAddress", result))
        return false;
    *mac = "00:1A:2B:3C:4D:5E";
    return true;
}

// A nativeHandle of 0 matches nothing, not even a query for handle 0.
bool ScriptedBackend::hasSdkLoginId(uint64_t handle) {
    return nativeHandle != 0 && handle == nativeHandle;
}

// Channel 2 with the text abc gives {"channel":2,"echo":"abc"}, so a test can see that both
// arguments arrived. The script's delay applies, but its return value is dropped.
std::string ScriptedBackend::getVideoOptions(int channel, std::string text) {
    answer("getVideoOptions", nullptr);
    return "{\"channel\":" + std::to_string(channel) + ",\"echo\":\"" + text + "\"}";
}

bool ScriptedBackend::setVideoOptions(int, std::string) {
    return answer("setVideoOptions", nullptr);
}

// ------------------------------------------------------------------ plays

bool ScriptedBackend::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!answer("doLiveVideoPlay", result))
        return false;
    std::lock_guard<std::mutex> l(lock);
    // The first play gets 1000, and a second one started while it runs gets 1001. The handle joins
    // liveHandles only after the slot agreed, so a refused play receives no frames.
    info->nativeHandle = 1000 + liveHandles.size();
    liveHandles.push_back(info->playHandle);
    liveLog.push_back(*info);
    return true;
}

bool ScriptedBackend::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    {
        std::lock_guard<std::mutex> l(lock);
        // Removed before the slot is answered, so a refused stop ends the deliveries just the
        // same. A handle that is not listed is no error.
        for (auto it = liveHandles.begin(); it != liveHandles.end(); ++it)
            if (*it == info->playHandle) {
                liveHandles.erase(it);
                break;
            }
    }
    return answer("doLiveVideoStop", result);
}

// Sends count frames to each play that was live at the start, number by number: with plays A and B
// and count 2 the order is A0, B0, A1, B1. The lock is taken anew for each frame, so a stop can
// get in between and ends that play's share.
void ScriptedBackend::deliverLiveFrames(int count) {
    const Delivery inside(delivering);
    std::vector<uint64_t> handles;
    {
        std::lock_guard<std::mutex> l(lock);
        handles = liveHandles;
    }
    static const uint8_t payload[16] = {0, 0, 0, 1, 0x65};
    for (int i = 0; i < count; ++i)
        for (uint64_t h : handles) {
            std::shared_lock<std::shared_mutex> l(livePlayLock());
            VSDK_LivePlayInfoInternal *record = findLivePlayInfo(h);
            if (!record)
                continue;
            VSDK_FrameInfo frame;
            frame.data = payload;
            frame.size = sizeof payload;
            frame.frameNumber = static_cast<uint64_t>(i);
            frame.codecId = 27;
            // Type 1 for the first frame and 3 for the others. Each call starts over with type 1
            // and frame number 0.
            frame.frameType = i == 0 ? 1 : 3;
            vsdk::CallbackScope scope(vsdk::CallbackKind::liveFrame, this);
            record->callback(h, &frame, record->userData);
        }
}

namespace {
// Builds one synthetic frame and hands it to the play's pacer. index counts as seconds from
// 07:00:00 on a fixed day: 75 gives 07:01:15, and 3600 is back at 07:00:00 because the hour does
// not move. Audio made for an index has the same number and time as its video frame. The callers
// hold archivePlayLock shared while record is in use.
void pushOne(VSDK_ArchivePlayInfoInternal &record, int index, bool audio, int frameRate, uint32_t size) {
    static const std::vector<uint8_t> payload(1 << 20, 0x42);
    VSDK_FrameInfo frame;
    frame.data = payload.data();
    // A larger request is cut to the 1 MiB that the payload holds, so size does not exceed what
    // data points to.
    frame.size = size < payload.size() ? size : static_cast<uint32_t>(payload.size());
    frame.isAudio = audio;
    frame.frameNumber = static_cast<uint64_t>(index);
    frame.codecId = audio ? 0 : 27;
    frame.frameType = audio ? 0 : (index == 0 ? 1 : 3);
    frame.frameRate = audio ? 0 : frameRate;
    frame.dateTime.year = 2024;
    frame.dateTime.month = 3;
    frame.dateTime.day = 5;
    frame.dateTime.hour = 7;
    frame.dateTime.minute = static_cast<uint8_t>((index / 60) % 60);
    frame.dateTime.second = static_cast<uint8_t>(index % 60);
    // Has to run before the push, because it yields the rate that the pacer is given.
    const uint32_t rate = applyArchiveSchedule(record, frame);
    record.pacer.pushFrame(frame, rate);
}
} // namespace

// Pushes on the caller's thread and pays no heed to pacerPaused, unlike feedLoop(). With
// audioEvery 3 an audio frame follows video frames 2, 5 and 8; 0 means no audio. Returns false as
// soon as the play is gone, with the earlier frames already pushed.
bool ScriptedBackend::pushArchiveFrames(uint64_t playHandle, int videoFrames, int frameRate, int audioEvery,
                                        uint32_t size) {
    for (int i = 0; i < videoFrames; ++i) {
        // Released after each index, so a thread that wants the lock exclusively gets a chance
        // during a long run.
        std::shared_lock<std::shared_mutex> l(archivePlayLock());
        VSDK_ArchivePlayInfoInternal *record = findArchivePlayInfo(playHandle);
        if (!record)
            return false;
        pushOne(*record, i, false, frameRate, size);
        if (audioEvery > 0 && (i + 1) % audioEvery == 0)
            pushOne(*record, i, true, 0, 32);
    }
    return true;
}

// The feed is handed in, not looked up: a stop may erase it before the thread runs.
void ScriptedBackend::feedLoop(Feed *self, uint64_t handle, ArchiveFeed feed) {
    // i moves on only after a push: a pause or a play that is not registered repeats the same
    // index, so no frame is skipped.
    for (int i = 0; i < feed.frames && !self->stop;) {
        {
            std::unique_lock<std::mutex> w(feedMutex);
            // Returns at once unless paused. The time limit is needed because stop and pacerPaused
            // change without feedMutex held, so a signal can fall between the check and the wait.
            feedWake.wait_for(w, std::chrono::milliseconds(5), [&] { return self->stop || !pacerPaused; });
            if (self->stop)
                break;
            if (pacerPaused)
                continue;
        }
        {
            std::shared_lock<std::shared_mutex> l(archivePlayLock());
            VSDK_ArchivePlayInfoInternal *registered = findArchivePlayInfo(handle);
            if (!registered) {
                // Given up before the sleep, so this thread does not hold off the one that
                // registers the play.
                l.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue; // not registered yet
            }
            pushOne(*registered, i, false, feed.frameRate, feed.frameSize);
            if (feed.audioEvery > 0 && (i + 1) % feed.audioEvery == 0)
                pushOne(*registered, i, true, 0, 64);
        }
        ++i;
        if (feed.burstPause > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(feed.burstPause));
    }
}

// Ends the feed of one play and returns once its thread is gone; without a feed it does nothing.
// The entry leaves the map under the lock, the join runs without it, and the local pointer keeps
// the Feed alive until then. A caller holding archivePlayLock exclusively would deadlock, because
// feedLoop() takes that lock.
void ScriptedBackend::stopFeed(VSDK_ArchivePlayInfoInternal *record) {
    std::unique_ptr<Feed> feed;
    {
        std::lock_guard<std::mutex> l(lock);
        const auto it = feeds.find(record);
        if (it == feeds.end())
            return;
        feed = std::move(it->second);
        feeds.erase(it);
    }
    feed->stop = true;
    feedWake.notify_all();
    if (feed->thread.joinable())
        feed->thread.join();
}

bool ScriptedBackend::doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!answer("doArchiveVideoPlay", result))
        return false;
    {
        std::lock_guard<std::mutex> l(lock);
        archiveLog.push_back(*info);
        // A play that is started again keeps its handle, and a second entry would make
        // deliverArchiveFrame() push each frame to it twice. archiveLog does get an entry for each
        // start.
        if (std::find(archiveHandles.begin(), archiveHandles.end(), info->playHandle) == archiveHandles.end())
            archiveHandles.push_back(info->playHandle);
    }
    stopFeed(info); // a restart after a failed resume
    // Cleared only after the old feed has ended, or that feed could push again. The flag is one
    // for the whole backend: pausing one play holds up the feeds of all.
    pacerPaused = false;
    ArchiveFeed feed;
    {
        std::lock_guard<std::mutex> l(lock);
        feed = feedConfig;
        // With frames at 0 no thread is made, and frames come only from pushArchiveFrames() and
        // deliverArchiveFrame().
        if (feed.frames > 0)
            feeds[info] = std::make_unique<Feed>();
    }
    if (feed.frames > 0) {
        std::lock_guard<std::mutex> l(lock);
        Feed *self = feeds[info].get();
        self->thread = std::thread(&ScriptedBackend::feedLoop, this, self, info->playHandle, feed);
    }
    return true;
}

bool ScriptedBackend::doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    {
        std::lock_guard<std::mutex> l(lock);
        archiveHandles.erase(std::remove(archiveHandles.begin(), archiveHandles.end(), info->playHandle),
                             archiveHandles.end());
    }
    stopFeed(info);
    const bool ok = answer("doArchiveVideoStop", result);
    // Done last and also after a refusal. The feed thread is joined by now, so it cannot add
    // frames behind the clear.
    info->pacer.clear();
    return ok;
}

bool ScriptedBackend::archiveVideoPause(VSDK_ArchivePlayInfoInternal *, VSDK_Result *result) {
    if (!result) { // the pacer's request
        // Counted apart and kept out of the call log; a script can neither delay nor refuse it.
        ++pauseCount;
        pacerPaused = true;
        return true;
    }
    const bool ok = answer("archiveVideoPause", result);
    // A refused pause leaves the feeds running.
    if (ok)
        pacerPaused = true;
    return ok;
}

// A null result marks the pacer's request, as in archiveVideoPause(). The flag is cleared before
// the signal, or a woken feed would find itself still paused.
bool ScriptedBackend::archiveVideoResume(VSDK_ArchivePlayInfoInternal *, VSDK_Result *result) {
    if (!result) {
        ++resumeCount;
        pacerPaused = false;
        feedWake.notify_all();
        return true;
    }
    const bool ok = answer("archiveVideoResume", result);
    if (ok) {
        pacerPaused = false;
        feedWake.notify_all();
    }
    return ok;
}

bool ScriptedBackend::doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    if (!answer("doArchiveVideoStartExport", result))
        return false;
    std::lock_guard<std::mutex> l(lock);
    exportLog.push_back(*info);
    // The presence of this name among the scripts is the switch; the outcome stored under it does
    // not matter here.
    if (scripts.count("exportHandleZero")) {
        info->exportHandle = 0; // a backend that started nothing stoppable
        return true;
    }
    // Without setExportRun() no worker starts, and the export reports nothing by itself.
    if (exportRunSet) {
        auto job = std::make_unique<ExportJob>();
        ExportJob *self = job.get();
        // Stored before the thread starts, so a stop can find it. The run is passed by value, so a
        // later setExportRun() does not change a job under way.
        exportJobs[info] = std::move(job);
        self->thread = std::thread(&ScriptedBackend::exportLoop, this, self, info, exportRun);
    }
    return true;
}

bool ScriptedBackend::doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    // The worker uses info up to its last callback, so it has to be joined before info is released
    // below. info must not be used after that release.
    stopExportJob(info);
    const bool ok = answer("doArchiveVideoStopExport", result);
    releaseExportInfo(info); // the "download" ends at once
    return ok;
}

// ------------------------------------------------------------------ searches, logs, exports

void ScriptedBackend::setExportRun(ExportRun run) {
    std::lock_guard<std::mutex> l(lock);
    exportRun = std::move(run);
    exportRunSet = true;
}

void ScriptedBackend::setArchiveRecords(int year, int month, int day,
                                        std::vector<VSDK_ArchiveRecord> records) {
    std::lock_guard<std::mutex> l(lock);
    // The day becomes one number, year 2000, month 2 and day 9 giving 20000209, and
    // archiveSearch() builds the same key. A second call for a day replaces its records.
    archiveRecords[year * 10000 + month * 100 + day] = std::move(records);
}

// A history of accepted starts, not the set now running: a stopped play stays in it.
std::vector<VSDK_LivePlayInfo> ScriptedBackend::livePlays() {
    std::lock_guard<std::mutex> l(lock);
    return liveLog;
}

std::vector<VSDK_ArchivePlayInfo> ScriptedBackend::archivePlays() {
    std::lock_guard<std::mutex> l(lock);
    return archiveLog;
}

std::vector<VSDK_ArchiveSearchInfo> ScriptedBackend::searches() {
    std::lock_guard<std::mutex> l(lock);
    return searchLog;
}

std::vector<VSDK_ExportInfo> ScriptedBackend::exports() {
    std::lock_guard<std::mutex> l(lock);
    return exportLog;
}

bool ScriptedBackend::archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) {
    if (!answer("archiveSearch", result))
        return false;
    std::lock_guard<std::mutex> l(lock);
    // Logged as it came in, before its records are cleared.
    searchLog.push_back(*search);
    search->records.clear();
    // Only the start day is looked up. A day without records is a success with an empty list.
    const auto it =
        archiveRecords.find(search->start.year * 10000 + search->start.month * 100 + search->start.day);
    if (it == archiveRecords.end())
        return true;
    const int from = search->start.hour * 60 + search->start.minute;
    const int to = search->end.hour * 60 + search->end.minute;
    // Touching ends count as overlap, and seconds are ignored. A search from 08:00 to 09:30 runs
    // from 480 to 570: a record ending at minute 480 or beginning at 570 is found, one beginning
    // at 571 is not.
    for (const VSDK_ArchiveRecord &r : it->second)
        if (r.endMinute >= from && r.beginMinute <= to)
            search->records.push_back(r);
    return true;
}

// Goes through the pacer of each play, where deliverLiveFrame() calls the callback directly.
void ScriptedBackend::deliverArchiveFrame(const VSDK_FrameInfo &frame) {
    std::vector<uint64_t> handles;
    {
        std::lock_guard<std::mutex> l(lock);
        handles = archiveHandles;
    }
    for (uint64_t h : handles) {
        std::shared_lock<std::shared_mutex> l(archivePlayLock());
        VSDK_ArchivePlayInfoInternal *record = findArchivePlayInfo(h);
        if (!record)
            continue;
        // A fresh copy per play, so what applyArchiveSchedule() does for one play cannot carry
        // over to the next.
        VSDK_FrameInfo copy = frame;
        const uint32_t rate = applyArchiveSchedule(*record, copy);
        record->pacer.pushFrame(copy, rate);
    }
}

// As a family's download worker: progress, the downloaded file converted into the
// export's format, then the end; a failure goes into the result record first.
void ScriptedBackend::exportLoop(ExportJob *job, VSDK_ExportInfoInternal *record, ExportRun run) {
    const auto pause = [&] {
        if (run.stepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(run.stepMs));
    };
    bool failed = false;
    // A failed part does not end the loop; the later parts still run and the failure is reported
    // once at the end. Two parts with percents 50 and 100 and no source file give four progress
    // calls, then the closing one.
    for (int part = 1; part <= run.parts; ++part) {
        for (int percent : run.percents) {
            // Checked on both sides of the pause, so no progress call follows a stop seen there. A
            // conversion under way is not interrupted, and stopExportJob() waits for it.
            if (job->stop)
                return;
            pause(); // the device's pace
            if (job->stop)
                return;
            callExportCallback(record, 0, static_cast<uint32_t>(percent), part, run.parts);
        }
        if (run.sourceFile.empty())
            continue;
        const std::string work = makeExportFileName(record, 1);
        std::error_code ec;
        std::filesystem::copy_file(run.sourceFile, work, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (ec) {
            // Noted before the removal, which reuses ec and overwrites the copy's error.
            failed = true;
            std::filesystem::remove(work, ec); // what the disk took of it
            continue;
        }
        FFmpegFileConverter converter(
            work, makeExportFilePath(record, 3), record->format,
            [record, part, &run](int percent) {
                // A negative percent becomes 0 first; cast straight to unsigned, -1 would turn
                // into 4294967295.
                callExportCallback(record, 1, static_cast<uint32_t>(percent < 0 ? 0 : percent), part,
                                   run.parts);
            },
            record->reencode);
        if (!converter.run()) {
            failed = true;
            std::filesystem::remove(work, ec);
        }
    }
    // A stopped export ends without the closing callback.
    if (job->stop)
        return;
    // Set before the last callback, so the code can be read there. A scripted failCode wins over
    // VSDK_ERR_EXPORT and applies even when the parts succeeded.
    if ((failed || run.failCode != 0) && record->resultRecord)
        record->resultRecord->code = run.failCode != 0 ? run.failCode : VSDK_ERR_EXPORT;
    callExportCallback(record, 2, 100, 1, 1);
}

// Works like stopFeed(): the job leaves the map under the lock and is joined without it, so export
// callbacks can still use the backend. It must not run on the worker thread, which cannot join
// itself.
void ScriptedBackend::stopExportJob(VSDK_ExportInfoInternal *record) {
    std::unique_ptr<ExportJob> job;
    {
        std::lock_guard<std::mutex> l(lock);
        const auto it = exportJobs.find(record);
        if (it == exportJobs.end())
            return;
        job = std::move(it->second);
        exportJobs.erase(it);
    }
    job->stop = true;
    if (job->thread.joinable())
        job->thread.join();
}

// --- the wizard's stage writes

std::string ScriptedBackend::sessionConnect() {
    // This takes the backend's mutex, so LOGGED_WRITE calls it before locking the book.
    std::lock_guard<std::mutex> l(lock);
    return lastLogin.connectStr;
}

namespace {
// The list comes by reference and is read only once the lock is held; passed by value it would be
// copied unguarded.
template <class T> std::vector<T> copyOf(const std::vector<T> &list, std::mutex &m) {
    std::lock_guard<std::mutex> l(m);
    return list;
}
} // namespace

std::vector<std::pair<std::string, VSDK_RecordSettings>> TestDevices::writtenRecordSettings() {
    return copyOf(state().writtenRecords, state().lock);
}
std::vector<std::pair<std::string, VSDK_MotionSettings>> TestDevices::writtenMotionSettings() {
    return copyOf(state().writtenMotion, state().lock);
}
std::vector<std::pair<std::string, VSDK_TimeSettings>> TestDevices::writtenTimeSettings() {
    return copyOf(state().writtenTimes, state().lock);
}
std::vector<std::pair<std::string, VSDK_DeviceIpInfo>> TestDevices::writtenIpInfo() {
    return copyOf(state().writtenIps, state().lock);
}
std::vector<std::pair<std::string, bool>> TestDevices::writtenDhcp() {
    return copyOf(state().writtenDhcp, state().lock);
}
std::vector<std::pair<std::string, std::string>> TestDevices::changedPasswords() {
    return copyOf(state().passwords, state().lock);
}
std::vector<std::pair<std::string, int>> TestDevices::formattedDisks() {
    return copyOf(state().formatted, state().lock);
}

void TestDevices::setSessionDisks(std::vector<VSDK_StorageDisk> disks) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.sessionDisks = std::move(disks);
}

void TestDevices::setChannelCount(const std::string &connectStr, int32_t count) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.channelCounts[connectStr] = count;
}

// stepMs is waited before each state, the first included: two states at 5 ms are reported after
// about 5 and 10 ms.
void TestDevices::setUpgradeStates(std::vector<std::pair<int, int>> states, int stepMs) {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.upgradeStates = std::move(states);
    s.upgradeStepMs = stepMs;
}

// Counts requests made while states were scripted, also those the slot script then refused, so it
// can stay above upgradesEnded().
int TestDevices::upgradesStarted() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.upgradesStarted;
}

// Rises when an upgrade thread finishes, whether it reported all its states or was closed early.
int TestDevices::upgradesEnded() {
    State &s = state();
    std::lock_guard<std::mutex> l(s.lock);
    return s.upgradesEnded;
}

// Every write is logged, also one the script then refuses.
#define LOGGED_WRITE(signature, slot, list, value)                                                           \
    bool ScriptedBackend::signature {                                                                        \
        const std::string connect = sessionConnect();                                                        \
        {                                                                                                    \
            TestDevices::State &s = TestDevices::state();                                                    \
            std::lock_guard<std::mutex> l(s.lock);                                                           \
            s.list.emplace_back(connect, value);                                                             \
        }                                                                                                    \
        return answer(#slot, result);                                                                        \
    }

// Each call leaves one entry under the session's connect string; a null pointer is logged as a
// default-constructed value.
LOGGED_WRITE(setRecordSettings(VSDK_RecordSettings *settings, VSDK_Result *result), setRecordSettings,
             writtenRecords, settings ? *settings : VSDK_RecordSettings())
LOGGED_WRITE(setVideoMotionSettings(VSDK_MotionSettings *settings, VSDK_Result *result),
             setVideoMotionSettings, writtenMotion, settings ? *settings : VSDK_MotionSettings())
LOGGED_WRITE(SetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result), SetTimeAndTimeSettings,
             writtenTimes, settings ? *settings : VSDK_TimeSettings())
LOGGED_WRITE(setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result), setDeviceIpInfo, writtenIps,
             info ? *info : VSDK_DeviceIpInfo())
LOGGED_WRITE(setDhcpState(bool enabled, VSDK_Result *result), setDhcpState, writtenDhcp, enabled)
LOGGED_WRITE(changePassword(VSDK_LoginInfoInternalPtr, std::string password, VSDK_Result *result),
             changePassword, passwords, password)
LOGGED_WRITE(formatStorage(VSDK_StorageList *, int disk, VSDK_Result *result), formatStorage, formatted, disk)

#undef LOGGED_WRITE

bool ScriptedBackend::doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *result) {
    // States and pace are copied, so a reset() or a new script does not change an upgrade under
    // way. The slot to script is firmwareStartUpgrade, without the do of the method name.
    std::vector<std::pair<int, int>> states;
    int stepMs = 5;
    {
        TestDevices::State &s = TestDevices::state();
        std::lock_guard<std::mutex> l(s.lock);
        states = s.upgradeStates;
        stepMs = s.upgradeStepMs;
        if (!states.empty())
            ++s.upgradesStarted;
    }
    if (!answer("firmwareStartUpgrade", result))
        return false;
    // With no states to report, the upgrade is refused even though the slot answered true, and the
    // scripted code is replaced.
    if (states.empty()) {
        if (result)
            result->code = VSDK_ERR_NOT_SUPPORTED;
        return false;
    }
    std::lock_guard<std::mutex> l(lock);
    // Shared by the thread and the map entry, so the flag stays valid when
    // doFirmwareCloseUpgrade() moves the entry out of the map.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // info must not have a run yet, because assigning over a joinable std::thread terminates the
    // process.
    upgradeThreads[info] = {
        std::thread([info, states, stepMs, stop] {
            for (const auto &step : states) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
                if (stop->load())
                    break;
                VSDK_Result r{};
                r.code = step.second;
                // Held shared across both the callback and reported(), so a thread that takes this
                // lock exclusively cannot get between the two.
                std::shared_lock<std::shared_mutex> hold(BaseSdkInterface::firmwareLock());
                if (info->callback)
                    info->callback(static_cast<VSDK_FirmwareStates>(step.first), 100, &r, info->userData);
                info->reported(static_cast<uint32_t>(step.first));
            }
            TestDevices::State &s = TestDevices::state();
            std::lock_guard<std::mutex> l(s.lock);
            ++s.upgradesEnded;
        }),
        stop};
    return true;
}

// Raises stop and waits for the thread, which first finishes its current sleep or callback. An
// unknown or already closed info counts as success. The close bypasses answer(), so it is neither
// logged nor scriptable. Called with firmwareLock held exclusively, it would deadlock with a
// thread about to report.
bool ScriptedBackend::doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *) {
    UpgradeRun run;
    {
        std::lock_guard<std::mutex> l(lock);
        const auto it = upgradeThreads.find(info);
        if (it == upgradeThreads.end())
            return true;
        run = std::move(it->second);
        upgradeThreads.erase(it);
    }
    run.stop->store(true);
    run.thread.join();
    return true;
}

} // namespace vsdk_test
