// ZlvuzeviInterface: library set-up, login and logout, capabilities, alarms and
// disconnects.
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/backend/callback_scope.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"

using vsdk::zlvuzevi::zlvuzeviExports;

namespace {

// The alarm callback reads no type from the library's message, so each alarm it delivers carries
// this one.
constexpr int kMotionAlarmType = 8;

// Copies rather than casts, because a field in a byte record need not be aligned for a uint32_t;
// the bytes are taken in the host's order.
uint32_t readU32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void putI32(uint8_t *at, int32_t v) {
    std::memcpy(at, &v, sizeof v);
}

// A fixed-size text field up to its first zero.
std::string fieldText(const uint8_t *p, size_t size) {
    // A field filled to its last byte has no zero; its full size is then the length, and nothing
    // beyond it is read.
    const void *end = std::memchr(p, 0, size);
    return std::string(reinterpret_cast<const char *>(p),
                       end ? static_cast<size_t>(static_cast<const uint8_t *>(end) - p) : size);
}

// Copies at most size - 1 bytes of text into a zeroed field, so it stays terminated.
void putText(uint8_t *field, size_t size, const std::string &text) {
    // For a 64-byte field, 63 characters are copied whole and 64 or more are cut to 63, leaving
    // the last zero in place.
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

// Callers ask right after the call that failed, before another library call could replace the
// error.
int32_t lastZlvuzeviError() {
    return zlvuzeviExports().getLastError();
}

// The library's alarm and disconnect callbacks name only the login handle.
vsdk::ServicesSlot librarySlot;

} // namespace

// The factory captures services by reference, so the object must outlive the registration and each
// backend made through it.
void ZlvuzeviInterface::install(vsdk::BackendServices &services) {
    librarySlot.install(services);
    vsdk::registerSdkBackend(VSDK_SDK_ZLVUZEVI,
                             [&services](int) { return std::make_unique<ZlvuzeviInterface>(services); });
    vsdk::setSdkFamilyHooks(vsdk::SdkFamily::Zlvuzevi,
                            {&ZlvuzeviInterface::initSdk, &ZlvuzeviInterface::releaseSdk});
}

// Also hands the library the process-wide disconnect callback; alarms are hooked up per login
// instead. The library reports failure as 0.
bool ZlvuzeviInterface::initSdk(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (zlvuzeviExports().init(&ZlvuzeviInterface::disconnectCallback, 0) == 0)
        guard.local() = VSDK_Result{VSDK_ERR_SDK_INIT, lastZlvuzeviError(), 0};
    return guard.local().code == VSDK_SUCCESS;
}

bool ZlvuzeviInterface::releaseSdk(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    zlvuzeviExports().cleanup(); // the clean-up succeeds whatever the library says
    return true;
}

ZlvuzeviInterface::ZlvuzeviInterface(vsdk::BackendServices &services) : services_(services) {}

// Ends a session that is still open; with no caller left to tell, the result is dropped.
ZlvuzeviInterface::~ZlvuzeviInterface() {
    if (loginHandle != 0)
        logout(nullptr);
}

int32_t ZlvuzeviInterface::loginErrorCode(int32_t lastError) {
    switch (lastError) {
    case 100:
    case 101:
        return VSDK_ERR_LOGIN_CREDENTIALS;
    case 102:
        return VSDK_ERR_LOGIN_CONNECT;
    case 107:
    case 108:
        return VSDK_ERR_LOGIN_REFUSED;
    default:
        return VSDK_ERR_LOGIN;
    }
}

std::array<uint8_t, ZLNET_LOGIN_INPUT_SIZE> ZlvuzeviInterface::loginInput(const VSDK_LoginInfoInternal &info,
                                                                          int port) {
    // Everything not set here stays zero, which also terminates the texts. The fields lie at 24 to
    // 279 for the host, 280 for the port, 288 to 351 for the user name and 352 to 415 for the
    // password, so a host keeps at most 255 characters and the other two 63.
    std::array<uint8_t, ZLNET_LOGIN_INPUT_SIZE> r{};
    putText(r.data() + 24, 256, info.host);
    putI32(r.data() + 280, port);
    putText(r.data() + 288, 64, info.userName);
    putText(r.data() + 352, 64, info.password);
    return r;
}

std::array<uint8_t, ZLNET_LISTEN_PARAM_SIZE> ZlvuzeviInterface::listenParam() {
    std::array<uint8_t, ZLNET_LISTEN_PARAM_SIZE> r{};
    // Writes the same three integers, 2, 3 and 1, into two groups: at 4, 8 and 12, and again at
    // 68, 72 and 76. The rest of the record stays zero.
    for (size_t at : {size_t(4), size_t(68)}) {
        putI32(r.data() + at, 2);
        putI32(r.data() + at + 4, 3);
        putI32(r.data() + at + 8, 1);
    }
    return r;
}

void ZlvuzeviInterface::fillDeviceInfo(DeviceInfo &out, const uint8_t *block) {
    out.versionText =
        "U." + std::to_string(VSDK_SDK_ZLVUZEVI) + ".B." + fieldText(block + 432, kDeviceInfoSize - 432);
    // The comparison includes the literal's terminating zero, so only the exact text "ZL_IPC"
    // counts as a camera; "ZL_IPC2" does not.
    const bool camera = std::strncmp(reinterpret_cast<const char *>(block + 4), "ZL_IPC", 32) == 0;
    out.kind = camera ? 2 : 1;
    out.kindName = deviceKindName(static_cast<int>(out.kind));
    const uint32_t channels = readU32(block + 132);
    const uint32_t analog = readU32(block + 136);
    const uint32_t digital = readU32(block + 140);
    out.channelCount = static_cast<int32_t>(channels);
    // A device that reports no split has all its channels counted as analog: 16 channels with 0
    // and 0 give 16 analog and 0 IP. With 8 and 8 the reported numbers are taken as they are.
    if (analog == 0 && digital == 0) {
        out.analogChannelCount = channels;
        out.ipChannelCount = 0;
    } else {
        out.analogChannelCount = analog;
        out.ipChannelCount = static_cast<int32_t>(digital);
    }
}

// Logs in, completes the device block with the digital channel count, derives the cached facts
// from it and then starts alarm listening. Only a failed library login or a null info makes it
// fail. The caller's port is replaced by the one used, and only on success.
bool ZlvuzeviInterface::login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    VSDK_Result &local = guard.local();
    if (!info) {
        local.code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    const int port = info->port == 0 ? kDefaultPort : info->port;
    // Facts of an earlier session are cleared first, so a failed login leaves none of them behind.
    clearDeviceInfo();
    deviceBlock.fill(0);
    const auto input = loginInput(*info, port);
    std::array<uint8_t, ZLNET_LOGIN_OUTPUT_SIZE> output{};
    const int waitMs = timeoutMs(vsdk::BackendTimeout::Login);
    const int32_t handle = zlvuzeviExports().login(input.data(), output.data(), deviceBlock.data(), waitMs);
    // Stored before the alarm set-up below, so that a callback arriving at once can already be
    // matched to this backend; a failed login stores 0, which means logged out.
    loginHandle = handle;
    if (handle == 0) {
        const int32_t error = lastZlvuzeviError();
        local = VSDK_Result{loginErrorCode(error), error, 0};
        return false;
    }
    info->port = port;

    // The record is large (1024 entries); only its count is read here.
    std::vector<uint8_t> digital(ZLNET_DIGITAL_CHANNELS_SIZE, 0);
    zlvuzeviExports().getDigitalChannels(handle, digital.data());
    // fillDeviceInfo reads the digital channel count at offset 140, so the queried count has to be
    // in the block before that call.
    std::memcpy(deviceBlock.data() + 140, digital.data(), 4);
    fillDeviceInfo(deviceInfo, deviceBlock.data());

    // The callback is set before listening starts, so the first alarm already has a receiver.
    zlvuzeviExports().setMessageCallback(handle, &ZlvuzeviInterface::alarmsCallback, 0);
    const auto param = listenParam();
    // A device that refuses alarm listening remains usable: the failure is only printed and the
    // login still succeeds.
    if (zlvuzeviExports().listenAlarm(handle, param.data()) == 0) {
        std::printf("Device: set ZLNET_F6_ListenAlarm failed with code %ld\n",
                    static_cast<long>(lastZlvuzeviError()));
        std::fflush(stdout);
    }
    return true;
}

// Does nothing and succeeds when no session is open, so it can be repeated.
bool ZlvuzeviInterface::logout(VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    if (loginHandle == 0)
        return true;
    // Plays and exports run over this session, so they are stopped while the handle is still
    // valid.
    stopAllLivePlays();
    stopAllArchivePlays();
    stopAllExports();
    const int32_t handle = loginHandle;
    zlvuzeviExports().stopListen(handle);
    if (zlvuzeviExports().logout(handle) == 0)
        guard.local() = VSDK_Result{VSDK_ERR_LOGOUT, lastZlvuzeviError(), 0};
    // Cleared even when the library's logout failed, so the destructor does not try again and
    // later callbacks no longer match this backend.
    loginHandle = 0;
    return guard.local().code == VSDK_SUCCESS;
}

// The result is always success: false means that the capability is missing, not that the query
// failed.
bool ZlvuzeviInterface::getSupported(int capability, VSDK_Result *result) {
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    switch (capability) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 12:
    case 13:
    case 19:
    case 21:
    case 22:
    case 25:
        return true;
    case 18:
        // Depends on the device: it needs an open session, at least one IP channel and kind 1,
        // which fillDeviceInfo gives to anything but a camera.
        return loginHandle != 0 && deviceInfo.ipChannelCount > 0 && deviceInfo.kind == 1;
    default:
        return false;
    }
}

bool ZlvuzeviInterface::checkUserAccess(int, VSDK_Result *result) {
    BaseSdkInterface::setResult(result, VSDK_SUCCESS);
    return true; // the device enforces its rights itself
}

bool ZlvuzeviInterface::hasSdkLoginId(uint64_t native) {
    // Read once into a local, because another thread may change the atomic between the two tests.
    const int32_t handle = loginHandle;
    // Both sides are compared as signed 64-bit values, matching how the callbacks widen their
    // handle: -2 arrives as 0xFFFFFFFFFFFFFFFE and still equals -2.
    return handle != 0 && static_cast<int64_t>(native) == static_cast<int64_t>(handle);
}

// Runs on a library thread and returns 1 on each path, whether or not an alarm was delivered.
int32_t ZlvuzeviInterface::alarmsCallback(int32_t handle, const char *message) {
    try {
        if (!message)
            return 1;
        // Only channel (0) and state (12) of the message record are read.
        int32_t channel, state;
        std::memcpy(&channel, message, 4);
        std::memcpy(&state, message + 12, 4);
        // Only state 1 is passed on; messages with another state are dropped.
        if (state != 1)
            return 1;
        const VSDK_LoginId loginId =
            librarySlot.loginIdOf(static_cast<uint64_t>(static_cast<int64_t>(handle)));
        // The library's logout would wait for this thread: a logout from the client's
        // callback is refused instead.
        vsdk::CallbackScope scope(vsdk::CallbackKind::alarm, loginId);
        vsdk::deliverAlarm(loginId, channel, kMotionAlarmType,
                           vsdk::plainAlarmEventText(vsdk::alarmEventName(kMotionAlarmType)));
    } catch (...) {
        // Nothing may leave into the library's thread.
    }
    return 1;
}

// Only reports the loss: loginHandle stays set, so a later logout still stops the plays and
// releases the library's session. Exceptions are swallowed, as in alarmsCallback.
void ZlvuzeviInterface::disconnectCallback(int32_t handle) {
    try {
        const VSDK_LoginId loginId =
            librarySlot.loginIdOf(static_cast<uint64_t>(static_cast<int64_t>(handle)));
        vsdk::CallbackScope scope(vsdk::CallbackKind::disconnect, loginId);
        vsdk::deliverDisconnect(loginId);
    } catch (...) {
    }
}
