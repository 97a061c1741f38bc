// MorvikInterface: library set-up, login and logout, capabilities, device
// messages and disconnects.
#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/backend/callback_scope.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/morvik/morvik_exports.h"
#include "vsdk/morvik/morvik_record_bytes.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

#ifndef VELMORAN_MORVIK_MAIN_ACCOUNT
// Default only: a build may define another name, and setMainAccountName replaces it at run time.
#define VELMORAN_MORVIK_MAIN_ACCOUNT "qorvu"
#endif

using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using vsdk::morvik::morvikExports;

using vsdk::morvik::fieldText;
using vsdk::morvik::lastMorvikError;
using vsdk::morvik::readI32;

namespace {

std::mutex mainAccountLock;
// Being a local static, the name is built on first use, whatever order the globals are initialized
// in. The reference may only be used while mainAccountLock is held.
std::string &mainAccount() {
    static std::string name = VELMORAN_MORVIK_MAIN_ACCOUNT; // guarded by mainAccountLock
    return name;
}

// Layout of the rights record that login reads: a user count, then up to 60 entries of 6632 bytes.
// An entry starts with its number of rights, followed by up to 200 names of 32 bytes each (ending
// at 6404), and has the user name at 6468.
constexpr size_t kRightsCountAt = 329808;
constexpr size_t kRightsUsersAt = 329812;
constexpr size_t kUserEntrySize = 6632;
constexpr int32_t kMaxUsers = 60;
constexpr int32_t kMaxRights = 200;
constexpr size_t kUserNameAt = 6468;

// The library's message and disconnect callbacks name only the login handle.
vsdk::ServicesSlot librarySlot;

} // namespace

// The factory keeps a reference to services, so services must outlive every use of the
// registration. The slot is filled as well because the static library callbacks have no object
// through which to reach the services.
void MorvikInterface::install(vsdk::BackendServices &services) {
    librarySlot.install(services);
    vsdk::registerSdkBackend(VSDK_SDK_MORVIK,
                             [&services](int) { return std::make_unique<MorvikInterface>(services); });
    vsdk::setSdkFamilyHooks(vsdk::SdkFamily::Morvik,
                            {&MorvikInterface::initSdk, &MorvikInterface::cleanupSdk});
}

bool MorvikInterface::initSdk(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    const int32_t rc = morvikExports().init(&MorvikInterface::disconnectCallback, 0);
    if (rc < 1) {
        vsdkTrace("MORVIK_Init error\n");
        guard.local() = VSDK_Result{VSDK_ERR_SDK_INIT, lastMorvikError(), 0};
    }
    vsdkTrace("MORVIK_Init " + std::to_string(rc) + "\n");
    vsdkTrace("Result " + std::to_string(guard.local().code) + "\n");
    morvikExports().setMessageCallback(&MorvikInterface::alarmsCallback, 0);
    return guard.local().code == VSDK_SUCCESS;
}

bool MorvikInterface::cleanupSdk(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (!morvikExports().cleanup())
        guard.local() = VSDK_Result{VSDK_ERR_SDK_CLEANUP, lastMorvikError(), 0};
    try {
        vsdk::removeVsdkTempDirectory();
    } catch (...) {
        // A folder that cannot go does not fail the clean-up.
    }
    return guard.local().code == VSDK_SUCCESS;
}

void MorvikInterface::setMainAccountName(const std::string &name) {
    std::lock_guard<std::mutex> lock(mainAccountLock);
    mainAccount() = name;
}

// Returns a copy, so the caller can compare it after the lock is released.
std::string MorvikInterface::mainAccountName() {
    std::lock_guard<std::mutex> lock(mainAccountLock);
    return mainAccount();
}

MorvikInterface::MorvikInterface(vsdk::BackendServices &services) : services_(services) {}

MorvikInterface::~MorvikInterface() {
    if (loginHandle != 0)
        logout(nullptr);
    userName.clear();
    abilities.clear();
    // Upgrade records still held go with the base; ids goes first and takes their ids along.
}

// The order matters: -11307 also lies in the range -11399 to -11300 and would be reported as a
// credentials error if the range were tested first.
int32_t MorvikInterface::loginErrorCode(int32_t nativeError) {
    if (nativeError == -11307)
        return VSDK_ERR_LOGIN_REFUSED;
    if (nativeError == -10005)
        return VSDK_ERR_LOGIN_CONNECT;
    if (nativeError >= -11399 && nativeError <= -11300)
        return VSDK_ERR_LOGIN_CREDENTIALS;
    return VSDK_ERR_LOGIN;
}

// Finds the user's entry by name and turns two known right names into the numbers checkUserAccess
// looks up. Other rights are ignored; a null record or an unknown user gives an empty set.
std::unordered_set<int32_t> MorvikInterface::abilitiesOf(const uint8_t *rights, const std::string &name) {
    std::unordered_set<int32_t> out(8);
    out.max_load_factor(1.0f);
    if (!rights)
        return out;
    // The device's count is capped at the record's table: a larger one never reads past it.
    int32_t users = readI32(rights + kRightsCountAt);
    users = users < 0 ? 0 : (users > kMaxUsers ? kMaxUsers : users);
    for (int32_t u = 0; u < users; ++u) {
        // Entry 2 starts at 329812 + 2 * 6632 = 343076, with its name at 349544.
        const uint8_t *entry = rights + kRightsUsersAt + static_cast<size_t>(u) * kUserEntrySize;
        // The loop does not stop at a match, so the rights of entries with the same name add up.
        if (fieldText(entry + kUserNameAt, 32) != name)
            continue;
        // The count is capped like the user count, which keeps the name reads inside this entry.
        // Right 3 is at 4 + 3 * 32 = 100.
        int32_t count = readI32(entry);
        count = count < 0 ? 0 : (count > kMaxRights ? kMaxRights : count);
        for (int32_t r = 0; r < count; ++r) {
            const std::string right = fieldText(entry + 4 + static_cast<size_t>(r) * 32, 32);
            if (right == "StorageManager")
                out.insert(0);
            else if (right == "NetConfig")
                out.insert(1);
        }
    }
    return out;
}

DeviceInfo MorvikInterface::deviceInfoOf(const uint8_t *info) {
    DeviceInfo out;
    out.versionText = "U." + std::to_string(VSDK_SDK_MORVIK) + ".B." + fieldText(info, 288);
    const int32_t type = readI32(info + 332);
    // The kind decides several answers of getSupported: types 0, 1, 3, 4 and 5 become kind 1, and
    // every other value, negative ones included, becomes 2.
    out.kind = (type == 0 || type == 1 || type == 3 || type == 4 || type == 5) ? 1 : 2;
    out.kindName = deviceKindName(static_cast<int>(out.kind));
    // The counts are the device's: a negative one means none, and their sum must not
    // wrap into a negative channel count.
    const int32_t analog = std::max<int32_t>(0, readI32(info + 288));
    const int32_t digital = std::max<int32_t>(0, readI32(info + 324));
    out.analogChannelCount = static_cast<uint32_t>(analog);
    out.ipChannelCount = digital;
    // The sum is made in 64 bits and then capped: 2147483647 analog plus 1 digital channel gives
    // 2147483647.
    out.channelCount = static_cast<int32_t>(
        std::min<int64_t>(int64_t{analog} + digital, std::numeric_limits<int32_t>::max()));
    return out;
}

// Opens the session and then gathers what later queries need: the user's rights, the device
// description and the function record. Only a null info or a zero handle makes it fail; trouble
// with the later reads leaves the session open with less known about it.
bool MorvikInterface::login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!info) {
        local.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    const int connectMs = timeoutMs(vsdk::BackendTimeout::Login);
    // A refused timeout does not stop the login. The library's error goes into the result while
    // the code stays at success, so the method can still return true.
    if (!morvikExports().setConnectTime(connectMs, 1)) {
        const int32_t error = lastMorvikError();
        vsdkLog("MorvikInterface::login() MORVIK_SetConnectTime() error: " + std::to_string(error));
        local = VSDK_Result{VSDK_SUCCESS, error, 0};
    }
    clearDeviceInfo();
    std::vector<uint8_t> devInfo(kDeviceInfoSize, 0);
    const int port = info->port == 0 ? kDefaultPort : info->port;
    int32_t nativeError = 0;
    const int32_t handle = morvikExports().login(info->host.c_str(), port, info->userName.c_str(),
                                                 info->password.c_str(), devInfo.data(), &nativeError, 0);
    vsdkTrace("Morvik LoginID = " + std::to_string(handle) + "\n");
    if (handle == 0) {
        vsdkTrace("Morvik LoginID = 0, error\n");
        local = VSDK_Result{loginErrorCode(nativeError), nativeError, 0};
        return false;
    }
    // From here on logout and the destructor have a session to close.
    loginHandle = handle;
    userName = info->userName;

    // If the rights cannot be read, abilities ends up empty and checkUserAccess denies every
    // right.
    std::vector<uint8_t> rights(kRightsSize, 0);
    int32_t returned = 0;
    if (morvikExports().getDevConfig(handle, 1, -1, rights.data(), static_cast<uint32_t>(rights.size()),
                                     &returned, 1000) > 0)
        abilities = abilitiesOf(rights.data(), userName);
    else
        abilities.clear();

    morvikExports().setupAlarmChan(handle);
    deviceInfo = deviceInfoOf(devInfo.data());
    // The port actually used is written back, which matters when the caller passed 0; a failed
    // login leaves it as it was.
    info->port = port;
    functionRecord.fill(0);
    const bool functionRead = morvikExports().getDevConfig(handle, 9, -1, functionRecord.data(),
                                                           static_cast<uint32_t>(functionRecord.size()),
                                                           &returned, vsdk::morvik::replyWaitMs()) > 0;
    // With zeros, byte 56 is 0 and getSupported answers false for capability 5.
    if (!functionRead)
        functionRecord.fill(0); // a failed read leaves no half record behind
    vsdkLog(std::string(" ") + (functionRead ? "1" : "0"));
    return local.code == VSDK_SUCCESS;
}

// Without a session there is nothing to do and the call succeeds, so repeating it is harmless.
bool MorvikInterface::logout(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (loginHandle == 0)
        return true;
    // Plays and exports are stopped while the handle is still logged in; the alarm channel opened
    // by login is closed next, and the session itself goes last.
    stopAllLivePlays();
    stopAllArchivePlays();
    stopAllExports();
    const int32_t handle = loginHandle;
    morvikExports().closeAlarmChan(handle);
    if (!morvikExports().logout(handle))
        guard.local() = VSDK_Result{VSDK_ERR_LOGOUT, lastMorvikError(), 0};
    // Cleared even when the library reports an error, so the destructor does not try the same
    // handle again.
    loginHandle = 0;
    return guard.local().code == VSDK_SUCCESS;
}

// Answers from what login stored, without asking the device. The result is success even when the
// answer is false.
bool MorvikInterface::getSupported(int capability, VSDK_Result *result) {
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    // Compared with the name in force now, so a later setMainAccountName changes the answers for a
    // session that is already open.
    const bool main = userName == mainAccountName();
    switch (capability) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 12:
    case 13:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 25:
        return true;
    case 5:
        // Needs both a device that is not of kind 1 and a non-zero byte 56 in the function record.
        return deviceInfo.kind != 1 && functionRecord[56] != 0;
    case 6:
        return !main;
    case 7:
    case 8:
    case 10:
    case 11:
        return main;
    case 18:
        return deviceInfo.kind == 1 && deviceInfo.ipChannelCount > 0;
    case 23:
        return deviceInfo.kind == 1;
    case 24:
        return deviceInfo.kind == 2;
    // Numbers not listed, such as 9 or 14, count as unsupported.
    default:
        return false;
    }
}

bool MorvikInterface::checkUserAccess(int right, VSDK_Result *result) {
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    // abilitiesOf yields only 0 and 1, so any other right is denied.
    return abilities.count(right) != 0;
}

bool MorvikInterface::hasSdkLoginId(uint64_t native) {
    // The handle is widened with its sign, just as the callbacks do before their lookup: -1
    // matches the value with all 64 bits set.
    return static_cast<int64_t>(native) == static_cast<int64_t>(loginHandle);
}

// Folds the library's event numbers into a smaller set of alarm types; 0 means the event is not an
// alarm, and alarmsCallback then delivers nothing.
int MorvikInterface::alarmTypeOfEvent(int32_t kind) {
    switch (kind) {
    case 5:
        return 1;
    case 6:
    case 34:
        return 2;
    case 39:
        return 3;
    case 1:
    case 2:
    case 26:
        return 4;
    case 25:
        return 5;
    case 36:
        return 6;
    case 31:
    case 38:
        return 7;
    case 4:
        return 8;
    case 10:
    case 11:
    case 15:
    case 16:
        return 9;
    default:
        return 0;
    }
}

bool MorvikInterface::alarmsCallback(int32_t handle, char *message, uint32_t length) {
    try {
        // Copied into a zeroed record of fixed size, so a short or null message reads as zeros and
        // a long one is cut. A 4-byte message, for example, has a channel but kind 0, which maps
        // to no alarm.
        uint8_t record[kMessageSize] = {};
        if (message)
            std::memcpy(record, message, length < kMessageSize ? length : kMessageSize);
        const int32_t channel = readI32(record);
        const int32_t kind = readI32(record + 4);
        vsdkLog("MorvikInterface::alarmsCallback() : loginID = " + std::to_string(handle) +
                " event = " + std::to_string(kind));
        const VSDK_LoginId loginId =
            librarySlot.loginIdOf(static_cast<uint64_t>(static_cast<int64_t>(handle)));
        const int type = alarmTypeOfEvent(kind);
        // The library's logout would wait for this thread: a logout from the client's
        // callback is refused instead.
        vsdk::CallbackScope scope(vsdk::CallbackKind::alarm, loginId);
        if (type != 0)
            vsdk::deliverAlarm(loginId, channel, type, vsdk::plainAlarmEventText(vsdk::alarmEventName(type)));
    } catch (...) {
        // Nothing may leave into the library's thread.
    }
    return true;
}

// Runs on the library's call. It only passes the event on: the stored login handle is not changed
// here, so the session still has to be logged out. The address is logged as a pointer value and
// its text is never read.
void MorvikInterface::disconnectCallback(int32_t handle, char *address, int32_t port, uint32_t user) {
    try {
        vsdkLog("MorvikInterface::disconnectCallback " + std::to_string(handle) + " " +
                vsdk::toHexString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address))) + " " +
                std::to_string(port) + " " + std::to_string(user));
        const VSDK_LoginId loginId =
            librarySlot.loginIdOf(static_cast<uint64_t>(static_cast<int64_t>(handle)));
        // Marks this thread as being inside a disconnect callback for that login while the client
        // is told.
        vsdk::CallbackScope scope(vsdk::CallbackKind::disconnect, loginId);
        vsdk::deliverDisconnect(loginId);
    } catch (...) {
    }
}
