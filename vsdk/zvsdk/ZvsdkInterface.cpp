// The ZV backend object: construction, login and logout, the connection status,
// the device information cached at login and the query slots that answer from it.
#include "vsdk/zvsdk/ZvsdkInterface.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/zvnet_exports.h"

#ifndef VELMORAN_ZV_SUPERUSER
#define VELMORAN_ZV_SUPERUSER "admin"
#endif

using vsdk::zv::readU32;
using vsdk::zv::readU64;
using vsdk::zv::zvnetExports;

namespace {

constexpr int kDefaultPort = 9988;
// Offsets in the device-information block.
constexpr size_t kDevTypeAt = 0;       // u64, device class in bits 40..43
constexpr size_t kCameraVersionAt = 8; // text, up to the MAC address at 80
constexpr size_t kCameraVersionWidth = 72;
constexpr size_t kChannelCountAt = 166;    // byte
constexpr size_t kAnalogCountAt = 245;     // byte
constexpr size_t kAlarmWordAt = 416;       // u32, non-zero: alarm capability
constexpr size_t kCapsWordAt = 432;        // u32, bit 18: page 532 (Wi-Fi)
constexpr size_t kRecorderVersionAt = 588; // text
constexpr uint64_t kIpCameraClass = 4;
// Offsets in a page-505 user entry.
constexpr size_t kUserRightsAt = 40;
constexpr size_t kUserNameAt = 112;
constexpr size_t kUserNameWidth = 32;

std::mutex superuserLock; // guards superuser
// The returned reference points at the shared string itself, so callers hold superuserLock for as
// long as they use it. Being a function-local static, the name is built at first use.
std::string &superuser() {
    static std::string name = VELMORAN_ZV_SUPERUSER;
    return name;
}

// Reads a fixed-width text field that need not end in a zero byte: the text stops at the first
// zero, or at width when there is none, so a name filling its whole field is still read within
// bounds.
std::string boundedText(const uint8_t *p, size_t width) {
    const void *end = std::memchr(p, 0, width);
    return std::string(reinterpret_cast<const char *>(p),
                       end ? static_cast<const uint8_t *>(end) - p : width);
}

int32_t lastZvError() {
    return static_cast<int32_t>(zvnetExports().getLastError());
}

// The first two dot-separated pieces of a recorder's version text.
std::string recorderVersionPart(const std::string &source) {
    std::string part;
    size_t from = 0;
    for (int piece = 0; piece < 2; ++piece) {
        const size_t dot = source.find('.', from);
        if (piece > 0)
            part += '.';
        part += source.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        if (dot == std::string::npos)
            break;
        // For a text ending in a dot, from now equals its length. substr accepts that and yields
        // an empty piece, so "5." stays "5.".
        from = dot + 1;
    }
    return part;
}

} // namespace

ZvsdkInterface::ZvsdkInterface(vsdk::BackendServices &services, bool sdkType14)
    : services_(services), sdkType14_(sdkType14) {
    // Until a login succeeds and replaces the whole record, this is the record that a login called
    // without info copies.
    lastLoginInfo.extraConnection = 1;
}

ZvsdkInterface::~ZvsdkInterface() {
    // logout returns early when there is no connection, so stopUpgrade is called separately below.
    // A std::thread member that is still joinable at destruction would terminate the process.
    if (connectionHandle.load())
        logout(nullptr);
    // No upgrade thread outlives its backend.
    stopUpgrade();
}

void ZvsdkInterface::install(vsdk::BackendServices &services) {
    // The factories capture services by reference and each backend keeps that reference, so
    // services must outlive both the registration and the backends made from it.
    vsdk::registerSdkBackend(VSDK_SDK_ZVSDK,
                             [&services](int) { return std::make_unique<ZvsdkInterface>(services, false); });
    vsdk::registerSdkBackend(VSDK_SDK_ZVSDK_2,
                             [&services](int) { return std::make_unique<ZvsdkInterface>(services, true); });
    vsdk::setSdkFamilyHooks(vsdk::SdkFamily::Zv, {&ZvsdkInterface::initSdk, &ZvsdkInterface::cleanupSdk});
}

bool ZvsdkInterface::initSdk(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (zvnetExports().init() == 0) {
        guard.local() = VSDK_Result{VSDK_ERR_SDK_INIT, lastZvError(), 0};
        return false;
    }
    return true;
}

bool ZvsdkInterface::cleanupSdk(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    zvnetExports().release();
    return true;
}

// getSupported compares names at each call, so a change also affects backends that are already
// logged in.
void ZvsdkInterface::setSuperuserName(const std::string &name) {
    std::lock_guard<std::mutex> lock(superuserLock);
    superuser() = name;
}

std::string ZvsdkInterface::superuserName() {
    std::lock_guard<std::mutex> lock(superuserLock);
    return superuser();
}

// ------------------------------------------------------------------ login

bool ZvsdkInterface::waitForConnection(std::unique_lock<std::mutex> &lock, int timeoutMs) {
    // wait_until tests this before it sleeps, so a status stored before the wait began is not
    // missed. The fixed deadline below keeps spurious wake-ups from lengthening the wait.
    const auto ready = [this] { return connectionStatus != -1; };
    if (timeoutMs <= 0)
        return ready();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return connectionCondition.wait_until(lock, deadline, ready);
}

void ZvsdkInterface::connectionCallback(int status, void *user) {
    vsdk::vsdkLog("ZvsdkInterface::connectionCallback() status: " + std::to_string(status) +
                  " lparam: " + std::to_string(static_cast<int32_t>(reinterpret_cast<uintptr_t>(user))));
    auto *self = static_cast<ZvsdkInterface *>(user);
    if (!self)
        return;
    // Connecting, the address filter (113) and the P2P and HTTP notices end no wait.
    if (status != 2 && status != 4 && (status < 101 || status > 106))
        return;
    std::lock_guard<std::mutex> lock(self->connectionMutex);
    // The filter above lets only 2, 4 and 101 to 106 through, so -1 keeps its meaning of "no
    // status yet". A later status replaces an earlier one.
    self->connectionStatus = status;
    self->connectionCondition.notify_one();
}

// Starts a connection, sleeps until connectionCallback stores a status or the time runs out, and
// turns that status into a result code. Every non-zero code after the wait takes one failure path:
// log out, pause, answer false. Only a complete success goes on to the subscription, the user
// rights and lastLoginInfo.
bool ZvsdkInterface::login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) {
    // A failed login leaves no connection handle behind.
    vsdk::ResultGuard guard(result, [this](VSDK_Result &local) {
        if (local.code != 0)
            connectionHandle.store(nullptr);
    });
    VSDK_Result &local = guard.local();
    // The first connection of this backend ends before a second one starts, so
    // none is left running without an owner.
    if (connectionHandle.load())
        logout(nullptr);
    // Without info the last successful login is repeated from a fresh copy, so lastLoginInfo
    // itself stays untouched until this login succeeds.
    if (!info)
        info = std::make_shared<VSDK_LoginInfoInternal>(lastLoginInfo);
    const int port = info->port == 0 ? kDefaultPort : info->port;
    {
        // The reset comes before connectionStart because ZVNet may report from its own thread
        // before that call returns; resetting later could erase the new status and let the wait
        // time out.
        std::lock_guard<std::mutex> lock(connectionMutex);
        connectionStatus = -1;
    }

    ZVNetConnectionParam param;
    std::memset(&param, 0, sizeof param);
    param.address = info->host.c_str();
    param.port = port;
    param.user = info->userName.c_str();
    param.password = info->password.c_str();
    // The static callbacks get this pointer back as their user argument, so the backend must stay
    // alive until connectionStop has ended the connection.
    param.user_data = this;
    param.auto_reconnect = 1;
    param.message_cb = &ZvsdkInterface::alarmsCallback;
    param.reserved72 = 1;
    param.status_cb = &ZvsdkInterface::connectionCallback;
    vsdk::vsdkLog("ZvsdkInterface::login() host: " + vsdk::traceableConnectStr(info->host) +
                  " port: " + std::to_string(port));
    ZVNetConnection *handle = zvnetExports().connectionStart(&param);
    // Stored before the wait because readDeviceInfo and the logout of the failure path take the
    // handle from the member.
    connectionHandle.store(handle);
    if (!handle) {
        local = VSDK_Result{VSDK_ERR_LOGIN, lastZvError(), 0};
        return false;
    }

    int status = -1;
    {
        // The status is copied out and the lock released before the switch, since readDeviceInfo
        // calls ZVNet, whose thread may need this mutex to deliver a status.
        std::unique_lock<std::mutex> lock(connectionMutex);
        waitForConnection(lock, services_.timeoutMs(vsdk::BackendTimeout::ZvLogin));
        status = connectionStatus;
    }
    switch (status) {
    // No status came in time, so the subcode is ZVNet's last error; the refusals below put the
    // status itself there.
    case -1:
        local = VSDK_Result{VSDK_ERR_LOGIN_CONNECT, lastZvError(), 0};
        break;
    case 101:
        // A failed read leaves its own code in local, which sends the login down the failure path
        // although the device accepted the connection.
        readDeviceInfo(&local);
        break;
    case 2:
    case 3:
    case 4:
    case 105:
        local = VSDK_Result{VSDK_ERR_LOGIN_REFUSED, status, 0};
        break;
    case 102:
    case 103:
    case 104:
    case 106:
        local = VSDK_Result{VSDK_ERR_LOGIN_CREDENTIALS, status, 0};
        break;
    default:
        local = VSDK_Result{VSDK_ERR_LOGIN, status, 0};
        break;
    }
    if (local.code != 0) {
        vsdk::vsdkLog("ZvsdkInterface::login() failed, code: " + std::to_string(local.code) +
                      " subcode: " + std::to_string(local.subcode));
        // No subscription has been started for this connection yet, so logout must find none to
        // stop.
        alarmRequestHandle = nullptr;
        logout(nullptr);
        // The pause blocks the calling thread, but only after logout has closed the connection.
        const int pause = services_.timeoutMs(vsdk::BackendTimeout::FailedLoginPause);
        if (pause > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        return false;
    }

    // Written back only on success: a caller who passed port 0 then finds 9988 here, and
    // lastLoginInfo records the port really used.
    info->port = port;
    ZVNetAlarmRequestParam alarms;
    std::memset(&alarms, 0, sizeof alarms);
    // The typed variables let the compiler check both callback signatures before the casts to void
    // * erase them.
    vsdk::zv::ZvAlarmDataCallback dataCallback = &ZvsdkInterface::alarmRequestInfoDataCallback;
    vsdk::zv::ZvAlarmStatusCallback statusCallback = &ZvsdkInterface::alarmRequestStatusCallback;
    alarms.data_cb = reinterpret_cast<void *>(dataCallback);
    alarms.status_cb = reinterpret_cast<void *>(statusCallback);
    alarms.user_data = this;
    // Without the subscription the login still stands; smart reports just do not come.
    alarmRequestHandle = zvnetExports().startAlarmRequestInfo(handle, &alarms);
    loginUserName = info->userName;

    // queryUserPage appends to the list, so entries of an earlier login must go first. If the page
    // cannot be read, the login still succeeds and adds no rights.
    userList.clear();
    if (queryUserPage()) {
        // The device's name field holds 32 bytes, so a longer login name is cut to the same length
        // before the comparison.
        const std::string name = loginUserName.substr(0, kUserNameWidth);
        for (const auto &entry : userList) {
            if (boundedText(entry.data() + kUserNameAt, kUserNameWidth) != name)
                continue;
            // The bit order is the reverse of the right numbers: bit 1 grants right 0 and bit 0
            // grants right 1. A word of 2 gives right 0 alone, 3 gives both.
            const uint32_t rights = readU32(entry.data() + kUserRightsAt);
            if (rights & 0x2)
                userRights.insert(0);
            if (rights & 0x1)
                userRights.insert(1);
            break;
        }
    }
    lastLoginInfo = *info;
    return true;
}

// Can be called repeatedly: without a connection it changes nothing and answers true. The login
// name, user rights and device information stay cached afterwards.
bool ZvsdkInterface::logout(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (!connectionHandle.load())
        return true;
    // Plays, exports, the upgrade and the alarm subscription all depend on the connection, so they
    // are ended before connectionStop.
    stopAllLivePlays();
    stopAllArchivePlays();
    stopAllExports();
    // Every task of the connection ends before the connection does.
    stopUpgrade();
    endExportDownloads(connectionHandle.load());
    if (alarmRequestHandle)
        zvnetExports().stopAlarmRequestInfo(&alarmRequestHandle);
    alarmRequestHandle = nullptr;
    // connectionStop takes the address of a plain pointer, which the atomic member cannot provide,
    // hence the local copy. The call is made without connectionMutex, which is taken only
    // afterwards to reset the status.
    ZVNetConnection *handle = connectionHandle.load();
    zvnetExports().connectionStop(&handle);
    connectionHandle.store(nullptr);
    std::lock_guard<std::mutex> lock(connectionMutex);
    connectionStatus = -1;
    return true;
}

// ------------------------------------------------------------------ device information

bool ZvsdkInterface::readDeviceInfo(VSDK_Result *result) {
    ZVNetConnection *handle = connectionHandle.load();
    std::vector<uint8_t> system(vsdk::zv::kSystemInfoSize, 0);
    // The record carries its own size in its first four bytes, and recordSize below repeats it.
    vsdk::zv::writeU32(system.data(), static_cast<uint32_t>(system.size()));
    vsdk::zv::ZvParamExBlock block;
    block.type = vsdk::zv::kPageSystemInfo;
    block.record = system.data();
    block.recordSize = static_cast<uint32_t>(system.size());
    if (zvnetExports().queryParamEx(handle, &block) == 0) {
        setResult(result, VSDK_ERR_DEVICE_INFO_QUERY, lastZvError());
        return false;
    }
    std::vector<uint8_t> dev(vsdk::zv::kDevInfoSize, 0);
    if (zvnetExports().getDevInfo(handle, dev.data(), static_cast<int>(dev.size())) == 0) {
        setResult(result, VSDK_ERR_DEVICE_INFO_READ, lastZvError());
        return false;
    }
    // Both cached results are set only after both queries have succeeded, so a failed read leaves
    // the earlier values in place.
    wifiSupported = (readU32(dev.data() + kCapsWordAt) >> 18) & 1;
    fillDeviceInfo(deviceInfo, dev.data(), sdkType14_);
    return true;
}

// Works on the buffer alone. devInfo must hold the full kDevInfoSize bytes, because the recorder's
// version text may run to the end of the block.
void ZvsdkInterface::fillDeviceInfo(DeviceInfo &out, const uint8_t *devInfo, bool sdkType14) {
    // A value of 0x0000040000000000 shifts down to 4, the IP camera class, and gives kind 2; every
    // other class counts as a recorder, kind 1.
    const uint64_t deviceClass = (readU64(devInfo + kDevTypeAt) >> 40) & 0xF;
    out.kind = deviceClass == kIpCameraClass ? 2 : 1;
    out.kindName = deviceKindName(static_cast<int>(out.kind));
    std::string part;
    if (out.kind == 2) {
        const std::string source = boundedText(devInfo + kCameraVersionAt, kCameraVersionWidth);
        // Keeps the text before the first dash: "5.2.1-b7" gives "5.2.1". Without a dash, find
        // returns npos and the whole text is kept.
        part = source.substr(0, source.find('-'));
    } else {
        part = recorderVersionPart(
            boundedText(devInfo + kRecorderVersionAt, vsdk::zv::kDevInfoSize - kRecorderVersionAt));
    }
    // A recorder part of "4.21" on SDK type 14 reads "U.14.B.4.21".
    out.versionText = std::string("U.") + (sdkType14 ? "14" : "7") + ".B." + part;
    // Byte 245 counts the analog channels; the rest of the channels are IP channels
    // (negative when a device reports more analog channels than channels).
    out.channelCount = devInfo[kChannelCountAt];
    out.analogChannelCount = devInfo[kAnalogCountAt];
    // The cast keeps the subtraction signed: 36 channels with 4 analog ones give 32, and 4
    // channels with 8 analog ones give -4.
    out.ipChannelCount = out.channelCount - static_cast<int32_t>(out.analogChannelCount);
}

// ------------------------------------------------------------------ query slots

bool ZvsdkInterface::GetLastLoginInfo(VSDK_LoginInfo *out, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    // A null out answers false without setting an error code.
    if (!out)
        return false;
    *out = lastLoginInfo.callerPart();
    return true;
}

// Answers come from a fixed list, from the login name or from the cached device information; only
// capability 21 asks the device. An unknown number is simply unsupported, not an error.
bool ZvsdkInterface::getSupported(int capability, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    switch (capability) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 13:
    case 17:
    case 19:
    case 22:
    case 25:
        return true;
    case 6:
        return loginUserName != superuserName();
    case 7:
    case 9:
        return loginUserName == superuserName();
    case 18:
        return deviceInfo.kind == 1 && deviceInfo.analogChannelCount > 0;
    case 21: {
        // The alarm word is not cached at login, so each call reads the block again. A failed
        // query counts as unsupported.
        std::vector<uint8_t> dev(vsdk::zv::kDevInfoSize, 0);
        return zvnetExports().getDevInfo(connectionHandle.load(), dev.data(), static_cast<int>(dev.size())) !=
                   0 &&
               readU32(dev.data() + kAlarmWordAt) != 0;
    }
    case 24:
        return deviceInfo.kind == 2;
    default:
        return false;
    }
}

bool ZvsdkInterface::checkUserAccess(int right, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    // login inserts only rights 0 and 1, so any other number answers false.
    return userRights.count(right) != 0;
}

bool ZvsdkInterface::hasSdkLoginId(uint64_t nativeLoginHandle) {
    // Compares the connection's address as an integer. After logout the stored pointer is null, so
    // the old non-zero handle no longer matches.
    return nativeLoginHandle == reinterpret_cast<uintptr_t>(connectionHandle.load());
}
