// The C exports: thin frames that check the device handle (taking a session
// reference for the call), check their own arguments and call one operation.
#include "OptrinetAPI.h"

#include <cstring>
#include <string>

#include "api/device_ops.h"
#include "api/library.h"
#include "core/engine/tp_engine.h"
#include "core/sdk/ddns.h"
#include "core/sdk/net_server.h"
#include "core/sdk/p2p.h"
#include "core/sdk/sdk_errors.h"
#include "core/servers/lan_search.h"
#include "core/util/library_log.h"
#include "core/util/settings.h"

namespace {

// Every export reaches the managers through this one instance, so sessions, callbacks and settings
// are shared by all threads of the host.
COptrinetLibrary &Library() {
    return COptrinetLibrary::Instance();
}

// Short form for the part of the library that checks handles, performs logins and keeps the last
// error.
CSdkManager &Sdk() {
    return Library().Sdk();
}

// No exception leaves an export.
template <class R, class F> R Guard(R fail, F f) {
    // Exceptions must not cross into a C host. The caller names R explicitly, so that a lambda
    // that yields a bool or an int is converted to the export's return type here.
    try {
        return f();
    } catch (...) {
        // The failure value is all the host gets from an exception: nothing is recorded as the
        // last error on this path.
        return fail;
    }
}

// The common frame: the session with a reference for the call, or none (-10003
// recorded).
class DeviceRef {
public:
    // The handle is a pointer in integer form and may be stale or made up, so it is given to
    // CheckDevice before anything is read through it. Only a result of 0 stores it in device_;
    // this is what later allows the destructor to release.
    explicit DeviceRef(OptrinetHandle handle) {
        auto *d = reinterpret_cast<CDvrDevice *>(handle);
        if (Sdk().CheckDevice(d, 1) == 0)
            device_ = d;
        else
            Sdk().SetLastError(OPTRINET_UNKNOWN_HANDLE);
    }
    // Gives back the reference taken by the constructor. A refused handle left device_ null and
    // took none, so nothing is released for it.
    ~DeviceRef() {
        if (device_)
            device_->device_DecRef();
    }
    // A copy would release the same reference a second time when it is destroyed.
    DeviceRef(const DeviceRef &) = delete;
    DeviceRef &operator=(const DeviceRef &) = delete;
    explicit operator bool() const { return device_ != nullptr; }
    // The pointer is borrowed: it is covered by the reference only while this DeviceRef lives and
    // must not be kept beyond the call.
    CDvrDevice *get() const { return device_; }

private:
    CDvrDevice *device_ = nullptr;
};

// Records a negative code and passes every value through, so a call can be wrapped and still be
// tested or returned. With -10003 the code is recorded and returned; with 0 or 5 the last error
// stays as it was.
int32_t Recorded(int32_t r) {
    if (r < 0)
        Sdk().SetLastError(r);
    return r;
}

// Returns 0 so that an export can refuse with a single return statement. The 0 serves equally as a
// false flag and as an empty handle.
uint8_t BadArgument() {
    Sdk().SetLastError(OPTRINET_BAD_ARGUMENT);
    return 0;
}

// Stops, logouts and the clean-up wait for the device's answers, for deliveries to
// end or for the library's threads: on the deal thread, which handles every answer
// and runs the data callbacks, they could only wait for themselves. They are
// refused there as a wrong call.
bool RefusedOnDealThread(const char *what) {
    // On any other thread this returns false without side effects, and the export goes on.
    if (!OnTPDealThread())
        return false;
    // The name of the export goes into the log, because the host itself sees only the general bad
    // argument code.
    OptrinetLog::Write(std::string(what) +
                       ": refused on the library's deal thread (called from a callback)\n");
    Sdk().SetLastError(OPTRINET_BAD_ARGUMENT);
    return true;
}

// A device export: fail when the handle is unknown, else f(device).
template <class R, class F> R OnDevice(OptrinetHandle handle, R fail, F f) {
    // Guard is the outer layer: if f throws, the DeviceRef inside is destroyed during unwinding
    // and gives its reference back before fail is returned.
    return Guard<R>(fail, [&]() -> R {
        // Held in a local for the whole of f, so another thread's logout cannot take away the last
        // reference while the operation is running.
        DeviceRef d(handle);
        if (!d)
            return fail;
        return f(d.get());
    });
}

// Erases the function type, since the managers take callbacks as void pointers. The cast is only
// conditionally supported by C++, but POSIX platforms provide it. Whoever calls the pointer must
// cast it back to the exact type declared in the header.
template <class F> void *FnPtr(F f) {
    return reinterpret_cast<void *>(f);
}

// Common to the two direct logins. The session returned by the manager becomes the host's handle,
// the same value that DeviceRef later turns back into a CDvrDevice pointer. An exception gives 0,
// which is no session.
OptrinetHandle Login(const char *address, uint16_t port, const char *user, const char *password,
                     _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t reserved, int32_t socketKind) {
    return Guard<OptrinetHandle>(0, [&] {
        return reinterpret_cast<OptrinetHandle>(
            Sdk().Login(address, port, user, password, info, error, reserved, socketKind, 0));
    });
}

} // namespace

// Every definition below has the C linkage of its declaration in OptrinetAPI.h.

// Library, settings and callbacks.

int32_t Optrinet_Init(OptrinetDisconnectCallback callback, void *user, int32_t p2p) {
    // The outcome is turned into exactly 1 or 0 for hosts that compare with 1.
    return Guard<int32_t>(0, [&] { return Sdk().InitCounted(callback, user, p2p) ? 1 : 0; });
}

int32_t Optrinet_Cleanup(void) {
    // The failure value is 1, so a host that repeats the clean-up until it succeeds does not hang
    // on an exception.
    return Guard<int32_t>(1, [] { return Sdk().CleanupCounted() ? 1 : 0; });
}

int32_t Optrinet_GetLastError(void) {
    // Falls back to 0 if reading the error itself throws.
    return Guard<int32_t>(0, [] { return Sdk().GetLastErrorForExport(); });
}

uint8_t Optrinet_SetConnectTime(int32_t timeoutMs, int32_t attempts) {
    return Sdk().SetConnectTime(timeoutMs, attempts);
}

uint8_t Optrinet_SetDVRMessCallBack(OptrinetMessageCallback callback, void *user) {
    return Sdk().SetMessageCallback(callback, user);
}

uint8_t Optrinet_SetLocalBindAddress(const char *address) {
    return Sdk().SetLocalBindAddress(address);
}

int32_t Optrinet_SetSubDisconnectCallBack(OptrinetSubDisconnectCallback callback, void *user) {
    return Sdk().SetSubDisconnectCallback(callback, user) ? 1 : 0;
}

// Logins and sessions.

OptrinetHandle Optrinet_Login(const char *address, uint16_t port, const char *user, const char *password,
                              _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketType) {
    // Only type 0 names a connection kind: the others find none and fail with -1.
    const int32_t kind = socketType >= 0 && socketType <= 2 ? socketType : 5;
    // Types 0 to 2 pass unchanged and anything else becomes 5: type 1 stays 1, while 3 and -1 both
    // become 5. The 0 before kind is the reserved argument, which only Optrinet_LoginEx lets the
    // host set.
    return Login(address, port, user, password, info, error, 0, kind);
}

OptrinetHandle Optrinet_LoginEx(const char *address, uint16_t port, const char *user, const char *password,
                                _OPTRINET_DEVICEINFO *info, int32_t reserved, int32_t *error) {
    // The arguments are put back into the order of the shared helper here: reserved after error,
    // then connection kind 0.
    return Login(address, port, user, password, info, error, reserved, 0);
}

int32_t Optrinet_Logout(OptrinetHandle device) {
    // Checked before OnDevice, so a refused call takes no reference on the session.
    if (RefusedOnDealThread("Optrinet_Logout"))
        return 0;
    return OnDevice<int32_t>(device, 0, [](CDvrDevice *d) -> int32_t {
        // An actively registered session stays until its connection ends.
        if (d->SocketKind() == kOptrinetSocketAccepted)
            return 1;
        // The reference of this call is still held while the logout runs and is released only
        // after it returns, so d stays valid throughout.
        return Recorded(Sdk().Logout(d)) >= 0 ? 1 : 0;
    });
}

// The port parameter has no name because it is not used; it remains in the signature to keep the
// calling convention for hosts.
OptrinetHandle Optrinet_Login_P2P(const char *identifier, uint16_t, const char *user, const char *password,
                                  _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketKind) {
    return Guard<OptrinetHandle>(0, [&] {
        return reinterpret_cast<OptrinetHandle>(
            Sdk().LoginP2P(identifier, user, password, info, error, socketKind));
    });
}

OptrinetHandle Optrinet_Login_P2P_V2(const void *record, uint16_t port, const char *user,
                                     const char *password, _OPTRINET_DEVICEINFO *info, int32_t *error,
                                     int32_t socketKind) {
    // The record and the port go to the manager as given; neither is checked here.
    return Guard<OptrinetHandle>(0, [&] {
        return reinterpret_cast<OptrinetHandle>(
            Sdk().LoginP2PV2(record, port, user, password, info, error, socketKind));
    });
}

int32_t Optrinet_SendForHttp_P2P(const char *identifier, const char *request, uint32_t length) {
    // Bypasses the session check, since the identifier and not a handle selects the connection. A
    // negative result is returned without being recorded.
    return Guard<int32_t>(-1,
                          [&] { return P2PService::Instance().SendForHttp(identifier, request, length); });
}

int32_t Optrinet_RecvForHttp_P2P(const char *identifier, char **buffer, int32_t *size,
                                 int32_t timeoutSeconds) {
    return Guard<int32_t>(
        -1, [&] { return P2PService::Instance().RecvForHttp(identifier, buffer, size, timeoutSeconds); });
}

int32_t Optrinet_SetKeepLifeTime(OptrinetHandle device, int32_t periodSeconds, int32_t idleTimeoutSeconds) {
    // A refused setting returns 0, just as an unknown handle does; only the latter is recorded
    // here.
    return OnDevice<int32_t>(device, 0, [&](CDvrDevice *d) -> int32_t {
        return Library().DevControl().SetKeepLifeTime(d, periodSeconds, idleTimeoutSeconds) ? 1 : 0;
    });
}

// LAN search, DDNS and OEM information: they come with the search and DDNS layer.

uint8_t Optrinet_SearchDevice(char *buffer, int32_t size, int32_t *returned, int32_t waitMs) {
    // Only a result of exactly 1 counts as success. Negative codes are recorded and give 0; any
    // other value gives 0 without a record.
    return Guard<uint8_t>(
        0, [&] { return Recorded(LanSearch::Instance().SearchDevice(buffer, size, returned, waitMs)) == 1; });
}

int32_t Optrinet_SetConfigOverNet(int32_t command, int32_t headerByte, void *config, int32_t size,
                                  int32_t waitMs) {
    // An exception is reported as if no broadcast socket could be had, so the host still receives
    // an error code and not a plain 0.
    return Guard<int32_t>(OPTRINET_NO_BROADCAST_SOCKET, [&] {
        return Recorded(LanSearch::Instance().SetConfigOverNet(command, headerByte, config, size, waitMs));
    });
}

uint8_t Optrinet_CheckEncrypt(const char *mac) {
    if (!mac)
        return BadArgument();
    return Guard<uint8_t>(0, [&] { return LanSearch::Instance().CheckEncrypt(mac); });
}

int32_t Optrinet_GetDDNSInfo(void *query, void *devices, int32_t length, int32_t *count) {
    // Returns the code directly and does not use BadArgument, whose 0 would not be an error code
    // here. The check also has to come before the query is dereferenced below.
    if (!query)
        return OPTRINET_BAD_ARGUMENT;
    return Guard<int32_t>(kDDNSNoSocket, [&] {
        // The void pointers of the C interface get their types here. The query is passed by
        // reference, the devices as an array limited by length.
        return GetDDNSInfo(*static_cast<const OptrinetDDNSQuery *>(query),
                           static_cast<OptrinetDDNSDevice *>(devices), length, count);
    });
}

uint8_t Optrinet_GetOEMInfo(OptrinetHandle device, void *info) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The handle has been checked by now, so with both a bad handle and a null info the host
        // sees the unknown handle error.
        if (!info)
            return BadArgument();
        // Takes up the returned size that the request asks for. The export has no argument for it,
        // so the host is not told how much was filled.
        uint32_t returned = 0;
        QueryRequest request;
        request.messageId = 1020;
        request.name = "OEMInfo";
        request.data = info;
        // The capacity that the host's buffer is assumed to have; this export cannot verify it.
        request.size = 388;
        request.returnedSize = &returned;
        request.timeoutMs = 5000;
        return Library().DeviceConfig().Query(d, request) >= 0;
    });
}

uint8_t Optrinet_SearchDeviceEX(OptrinetHandle device, void *buffer, int32_t value, int32_t waitMs) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        if (!buffer)
            return BadArgument();
        return Library().DevControl().SearchDeviceEx(d, buffer, value, waitMs);
    });
}

// Alarms and listening servers.

uint8_t Optrinet_SetupAlarmChan(OptrinetHandle device) {
    return OnDevice<uint8_t>(device, 0, [](CDvrDevice *d) -> uint8_t {
        // A result of 0 is a success too; only negative codes are recorded and give 0.
        return Recorded(Library().AlarmDeal().SetupAlarmChan(d)) >= 0;
    });
}

uint8_t Optrinet_CloseAlarmChan(OptrinetHandle device) {
    // Refused here because closing waits for an answer that this very thread would have to
    // process.
    if (RefusedOnDealThread("Optrinet_CloseAlarmChan"))
        return 0;
    return OnDevice<uint8_t>(device, 0, [](CDvrDevice *d) -> uint8_t {
        return Recorded(Library().AlarmDeal().CloseAlarmChan(d)) >= 0;
    });
}

namespace {
// Shared by the exports that send one fixed-size structure under a message number and a name. The
// return value is a flag; a caller that needs the code itself passes result. On an unknown handle
// or an exception, result is not written, so such a caller has to preset it.
uint8_t Operation(OptrinetHandle device, int32_t id, const char *name, const void *data, int32_t length,
                  int32_t waitMs, bool code, int32_t *result = nullptr) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // A null pointer is caught before the request is built, since a fixed length would be read
        // behind it. The code also goes into result, because BadArgument returns only 0.
        if (!data) {
            if (result)
                *result = OPTRINET_BAD_ARGUMENT;
            return BadArgument();
        }
        OperationRequest request;
        request.messageId = id;
        request.name = name;
        request.data = data;
        // The length is set by the export and not by the host, so the pointer must cover at least
        // that many bytes: 8, 24 or 40 depending on the call.
        request.dataLength = length;
        request.waitMs = waitMs;
        const int32_t r = Recorded(Library().DeviceConfig().SendOperation(d, request));
        if (result)
            *result = r;
        // With code set, a reply of 0 counts as a failure; without it, 0 is a success. The plain
        // operations pass false.
        return code ? r > 0 : r >= 0;
    });
}
} // namespace

uint8_t Optrinet_SendNetAlarmMsg(OptrinetHandle device, const void *alarm) {
    // Sends 8 bytes and takes the wait time from the settings at the moment of the call, so a
    // changed setting applies to the next one.
    return Operation(device, 1506, "OPNetAlarm", alarm, 8, int32_t(OptrinetSettings().operationWaitMs),
                     false);
}

uint8_t Optrinet_StartAlarmCenterListen(int32_t port, OptrinetServerCallback callback, void *user) {
    return Guard<uint8_t>(0, [&] {
        // The server receives the sdk manager as well as the host's callback and user pointer. The
        // user pointer must stay usable until the server has been stopped.
        return GetNetServerMap().StartNetServer(kNetServerAlarmCenter, port, FnPtr(callback), user, &Sdk());
    });
}

uint8_t Optrinet_StopAlarmCenterListen(void) {
    // Stopping waits for the library's own threads, so it has to come from another one.
    if (RefusedOnDealThread("Optrinet_StopAlarmCenterListen"))
        return 0;
    return Guard<uint8_t>(0, [] { return GetNetServerMap().StopNetServer(kNetServerAlarmCenter); });
}

uint8_t Optrinet_StartActiveRigister(int32_t port, OptrinetServerCallback callback, void *user) {
    // These refusals return before any server is touched and leave the last error unchanged. Port
    // 0 passes the check.
    if (port < 0 || port > 65535 || !callback)
        return 0;
    return Guard<uint8_t>(0, [&] {
        return GetNetServerMap().StartNetServer(kNetServerActiveRegistration, port, FnPtr(callback), user,
                                                &Sdk());
    });
}

uint8_t Optrinet_StopActiveRigister(void) {
    if (RefusedOnDealThread("Optrinet_StopActiveRigister"))
        return 0;
    // Names the registration server, so an alarm centre server that is also running is not
    // affected.
    return Guard<uint8_t>(0, [] { return GetNetServerMap().StopNetServer(kNetServerActiveRegistration); });
}

// Configuration and queries.

int32_t Optrinet_GetDevConfig(OptrinetHandle device, int32_t command, int32_t channel, void *buffer,
                              int32_t size, uint32_t *returned, int32_t waitMs) {
    return OnDevice<int32_t>(device, OPTRINET_UNKNOWN_HANDLE, [&](CDvrDevice *d) -> int32_t {
        const int32_t r = Recorded(
            Library().DeviceConfig().GetDevConfig(d, command, channel, buffer, size, returned, waitMs));
        // The manager reports plain success as 0 or above. Turning 0 into 1 keeps it apart from
        // failure for hosts that test the value as true or false; 12 stays 12 and negative codes
        // stay negative.
        return r == 0 ? 1 : r;
    });
}

int32_t Optrinet_SetDevConfig(OptrinetHandle device, int32_t command, int32_t channel, const void *buffer,
                              int32_t size, int32_t waitMs) {
    return OnDevice<int32_t>(device, OPTRINET_UNKNOWN_HANDLE, [&](CDvrDevice *d) -> int32_t {
        const int32_t r =
            Recorded(Library().DeviceConfig().SetDevConfig(d, command, channel, buffer, size, waitMs));
        // The same mapping as for reading. Optrinet_SetSystemDateTime relies on it with its test
        // for above 0.
        return r == 0 ? 1 : r;
    });
}

uint8_t Optrinet_FindDVRLog(OptrinetHandle device, void *condition, void *result, int32_t size) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The bool of the helper becomes 1 or 0; the size check and the recording of a refused
        // size are done there.
        return FindDVRLogPaged(Sdk(), Library().DeviceConfig(), d, condition, result, size);
    });
}

int32_t Optrinet_FindFile(OptrinetHandle device, const void *condition, void *files, int32_t room,
                          int32_t *found, int32_t waitMs) {
    return OnDevice<int32_t>(device, 0, [&](CDvrDevice *d) {
        // The result goes to the host unchanged and is not recorded here. As an unknown handle
        // also yields 0, a host that sees 0 has to consult found or the last error.
        return Library().DeviceConfig().FindFile(d, condition, files, room, found, waitMs);
    });
}

int32_t Optrinet_FindFileByTime(OptrinetHandle device, const void *condition, void *result, int32_t waitMs) {
    return OnDevice<int32_t>(device, 0, [&](CDvrDevice *d) {
        return Library().DeviceConfig().FindFileByTime(d, condition, result, waitMs);
    });
}

uint8_t Optrinet_StartDVRRecord(OptrinetHandle device, int32_t channel, int32_t mode) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The channel is checked in the helper: -1 addresses all channels and anything outside 0
        // to 31 is refused there.
        return StartDVRRecord(Sdk(), Library().DeviceConfig(), d, channel, mode);
    });
}

uint8_t Optrinet_StopDVRRecord(OptrinetHandle device, int32_t channel) {
    // Goes through the public export, so the handle check and the guard apply here without being
    // repeated.
    return Optrinet_StartDVRRecord(device, channel, 0);
}

uint8_t Optrinet_SetSystemDateTime(OptrinetHandle device, const SDK_SYSTEM_TIME *time) {
    if (!time)
        return BadArgument();
    // Passes the 32 bytes of the structure with channel -1 and a wait of 4000 ms. The test for
    // above 0 works because Optrinet_SetDevConfig turns a result of 0 into 1; a negative code,
    // such as the one for an unknown handle, gives 0.
    return Optrinet_SetDevConfig(device, 65, -1, time, int32_t(sizeof *time), 4000) > 0;
}

uint8_t Optrinet_GetDVRWorkState(OptrinetHandle device, void *state) {
    if (!state)
        return BadArgument();
    // Required by the call but dropped afterwards: the host learns only success or failure, not
    // the number of bytes filled.
    uint32_t returned = 0;
    return Optrinet_GetDevConfig(device, 75, -1, state, 276, &returned, 4000) > 0;
}

int32_t Optrinet_RecordInfo(OptrinetHandle device, const void *condition, void *result, int32_t waitMs) {
    return OnDevice<int32_t>(device, 0, [&](CDvrDevice *d) {
        // Handed on without checks here, like the three queries that follow: null pointers and the
        // wait time are left to the manager.
        return Library().DeviceConfig().RecordInfo(d, condition, result, waitMs);
    });
}

int32_t Optrinet_FindPicture(OptrinetHandle device, const void *condition, void *result, int32_t room,
                             int32_t *found, int32_t waitMs) {
    return OnDevice<int32_t>(device, 0, [&](CDvrDevice *d) {
        return Library().DeviceConfig().FindPicture(d, condition, result, room, found, waitMs);
    });
}

int32_t Optrinet_Query_Photo_Record(OptrinetHandle device, const void *condition, void *result, int32_t value,
                                    int32_t waitMs) {
    return OnDevice<int32_t>(device, 0, [&](CDvrDevice *d) {
        return Library().DeviceConfig().QueryPhotoRecord(d, condition, result, value, waitMs);
    });
}

int32_t Optrinet_Query_Lib_Photo(OptrinetHandle device, const void *condition, void *result, int32_t waitMs) {
    return OnDevice<int32_t>(device, 0, [&](CDvrDevice *d) {
        return Library().DeviceConfig().QueryLibPhoto(d, condition, result, waitMs);
    });
}

// Operations with a plain reply.

uint8_t Optrinet_ControlDVR(OptrinetHandle device, int32_t kind, int32_t waitMs, const void *extra) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The kind decides how extra is used: only kinds 5 to 8 read it, and then 12 bytes of it.
        // An unlisted kind is refused in the helper without anything being sent.
        return ControlDVR(Sdk(), Library().DeviceConfig(), d, kind, waitMs, extra);
    });
}

uint8_t Optrinet_ClickKey(OptrinetHandle device, const void *key) {
    // The keyboard structure counts as exactly 8 bytes, and a reply of 0 is a success.
    return Operation(device, 1550, "OPNetKeyboard", key, 8, int32_t(OptrinetSettings().operationWaitMs),
                     false);
}

int32_t Optrinet_StorageManage(OptrinetHandle device, const void *control) {
    // Preset because Operation leaves r alone when the handle is unknown; without it the host
    // would get an undefined value. On the other paths r takes the bad argument code or the
    // device's own code.
    int32_t r = OPTRINET_UNKNOWN_HANDLE;
    Operation(device, 1460, "OPStorageManager", control, 24, int32_t(OptrinetSettings().storageWaitMs), false,
              &r);
    return r;
}

uint8_t Optrinet_ControlFile(OptrinetHandle device, const void *control, int32_t waitMs) {
    // The name is sent as it is spelled here, so the spelling is part of the request and must not
    // be changed on its own.
    return Operation(device, 1642, "OPNetFileContral", control, 40, waitMs, false);
}

// Device control.

OptrinetHandle Optrinet_Upgrade(OptrinetHandle device, const char *file, int32_t type,
                                OptrinetUpgradeCallback callback, void *user1, void *user2) {
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) {
        // The manager takes type before file, the reverse of the export's order.
        return Library().DevControl().Upgrade(d, type, file, FnPtr(callback), user1, user2);
    });
}

int32_t Optrinet_GetUpgradeState(OptrinetHandle upgrade) {
    // An upgrade handle is not a device session, so OnDevice does not apply; the device control
    // manager looks it up itself.
    return Guard<int32_t>(OPTRINET_UNKNOWN_HANDLE,
                          [&] { return Recorded(Library().DevControl().GetUpgradeState(upgrade)); });
}

uint8_t Optrinet_CloseUpgradeHandle(OptrinetHandle upgrade) {
    if (RefusedOnDealThread("Optrinet_CloseUpgradeHandle"))
        return 0;
    // Any code from 0 upwards counts as closed; a negative one is recorded, for the host to read
    // as the reason.
    return Guard<uint8_t>(0, [&] { return Recorded(Library().DevControl().CloseUpgrade(upgrade)) >= 0; });
}

uint8_t Optrinet_CatchPic(OptrinetHandle device, int32_t channel, const char *file) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The channel is passed by address so that the manager can also be called without one, as
        // Optrinet_CatchPicUI does with null. The address is that of this call's own copy and is
        // gone once the export returns.
        return Library().DevControl().CatchPic(d, &channel, file, 0) >= 0;
    });
}

uint8_t Optrinet_CatchPicInBuffer(OptrinetHandle device, int32_t channel, char *buffer, int32_t size,
                                  int32_t *returned) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // A result of 0 is a failure here, as opposed to the file version above.
        return Library().DevControl().CatchPicInBuffer(d, &channel, buffer, size, returned) > 0;
    });
}

uint8_t Optrinet_CatchPicUI(OptrinetHandle device, const char *file, int32_t mode) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The null channel marks the picture that belongs to no channel; only this caller passes a
        // mode other than 0.
        return Library().DevControl().CatchPic(d, nullptr, file, mode) >= 0;
    });
}

uint8_t Optrinet_SerialWrite(OptrinetHandle device, int32_t serialType, const char *data, int32_t length) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        return Library().DevControl().SerialWrite(d, serialType, data, length) >= 0;
    });
}

uint8_t Optrinet_SerialRead(OptrinetHandle device, int32_t serialType, char *buffer, int32_t size,
                            int32_t *returned) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        return Library().DevControl().SerialRead(d, serialType, buffer, size, returned) >= 0;
    });
}

uint8_t Optrinet_MakeKeyFrame(OptrinetHandle device, int32_t channel, int32_t stream) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        return Library().DevControl().MakeKeyFrame(d, channel, stream) >= 0;
    });
}

uint8_t Optrinet_OpenTransComChannel(OptrinetHandle device, const void *serial,
                                     OptrinetTransComCallback callback, void *user) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The callback and the user pointer are kept in use after this call returns, so the host
        // must keep both valid until the channel is closed.
        return Library().DevControl().OpenTransComChannel(d, serial, FnPtr(callback), user);
    });
}

uint8_t Optrinet_CloseTransComChannel(OptrinetHandle device, int32_t serialType) {
    if (RefusedOnDealThread("Optrinet_CloseTransComChannel"))
        return 0;
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // Needs a result above 0, so a 0 from the manager reaches the host as a failure.
        return Library().DevControl().CloseTransComChannel(d, serialType) > 0;
    });
}

uint8_t Optrinet_StartUploadData(OptrinetHandle device, int32_t type, OptrinetUploadCallback callback,
                                 void *user) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // Tests for any value other than 0, unlike the stop below, which requires a positive one.
        return Library().DevControl().StartUploadData(d, type, FnPtr(callback), user) != 0;
    });
}

uint8_t Optrinet_StopUploadData(OptrinetHandle device, int32_t type) {
    if (RefusedOnDealThread("Optrinet_StopUploadData"))
        return 0;
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        return Library().DevControl().StopUploadData(d, type) > 0;
    });
}

uint8_t Optrinet_StartDevTalk(OptrinetHandle device, int32_t channel, int32_t value) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // Refused before the request goes out. The check sits inside OnDevice, so an unknown
        // handle is reported first.
        if (channel < 0)
            return BadArgument();
        return Library().DevControl().DevTalk(d, 0, channel, value);
    });
}

uint8_t Optrinet_StopDevTalk(OptrinetHandle device, int32_t channel, int32_t value) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        if (channel < 0)
            return BadArgument();
        // The second argument selects the direction: 1 stops and 0, used above, starts. The rest
        // of the two calls is the same.
        return Library().DevControl().DevTalk(d, 1, channel, value);
    });
}

uint8_t Optrinet_FindAudioFile(OptrinetHandle device, void *result, int32_t waitMs) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        if (!result)
            return BadArgument();
        return Library().DevControl().FindAudioFile(d, result, waitMs);
    });
}

uint8_t Optrinet_ControlAudio(OptrinetHandle device, const void *control, int32_t waitMs) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // Returns 0 without recording an error, so the last error may still be that of an earlier
        // call.
        if (!control)
            return 0;
        return Library().DevControl().ControlAudio(d, control, waitMs);
    });
}

int32_t Optrinet_GPIOControl(OptrinetHandle device, int32_t value) {
    return OnDevice<int32_t>(device, OPTRINET_UNKNOWN_HANDLE, [&](CDvrDevice *d) {
        // The code is returned as it is; 0 means success here, because no mapping to 1 takes
        // place.
        return Recorded(Library().DevControl().GPIOControl(d, value));
    });
}

namespace {
// The three exports below differ only in the kind they pass. The failure value is the unknown
// handle code and not 0, since a host would read 0 as success.
int32_t ControlOperation(OptrinetHandle device, int32_t kind, int32_t channel, const void *data) {
    return OnDevice<int32_t>(device, OPTRINET_UNKNOWN_HANDLE, [&](CDvrDevice *d) {
        return Recorded(Library().DevControl().ControlOperation(d, kind, channel, data));
    });
}
} // namespace

int32_t Optrinet_RS485Control(OptrinetHandle device, int32_t channel, const void *data) {
    return ControlOperation(device, 23, channel, data);
}

int32_t Optrinet_LightControl(OptrinetHandle device, int32_t channel, const void *data) {
    return ControlOperation(device, 25, channel, data);
}

int32_t Optrinet_TestConfig(OptrinetHandle device, int32_t channel, const void *data) {
    return ControlOperation(device, 26, channel, data);
}

// Live view and PTZ.

OptrinetHandle Optrinet_RealPlay(OptrinetHandle device, const void *clientInfo) {
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) -> OptrinetHandle {
        if (!clientInfo)
            return BadArgument();
        // Copied into a local array because clientInfo is untyped and may not be aligned for ints;
        // 16 bytes are read from it. Of the four, the play mode in fields[2] is not passed on.
        int32_t fields[4];
        std::memcpy(fields, clientInfo, sizeof fields); // channel, stream type, play mode, combine mode
        return Library().RealPlay().RealPlay(d, fields[0], fields[1], fields[3]);
    });
}

uint8_t Optrinet_StopRealPlay(OptrinetHandle play) {
    if (RefusedOnDealThread("Optrinet_StopRealPlay"))
        return 0;
    // The play handle goes straight to the live view manager. A negative answer, for instance for
    // a handle it does not accept, is recorded and gives 0.
    return Guard<uint8_t>(0, [&] { return Recorded(Library().RealPlay().StopRealPlay(play)) >= 0; });
}

uint8_t Optrinet_PauseRealPlay(OptrinetHandle play, uint8_t pause) {
    // Any pause value other than 0 pauses and 0 resumes, so hosts may pass whatever their own true
    // value is.
    return Guard<uint8_t>(
        0, [&] { return Recorded(Library().RealPlay().PauseRealPlay(play, pause != 0)) >= 0; });
}

uint8_t Optrinet_SetRealDataCallBack(OptrinetHandle play, OptrinetRealDataCallback callback, void *user) {
    return Guard<uint8_t>(0, [&] {
        // The last argument states the callback's form. With its type erased by FnPtr, this flag
        // is all that tells the manager how the pointer must be called.
        return Recorded(Library().RealPlay().SetDataCallback(play, FnPtr(callback), user, false)) >= 0;
    });
}

uint8_t Optrinet_SetRealDataCallBack_V2(OptrinetHandle play, OptrinetRealDataCallbackV2 callback,
                                        void *user) {
    return Guard<uint8_t>(0, [&] {
        // True selects the frame form. Passing false here would have the library call the function
        // with the wrong arguments.
        return Recorded(Library().RealPlay().SetDataCallback(play, FnPtr(callback), user, true)) >= 0;
    });
}

uint8_t Optrinet_DelRealDataCallBack(OptrinetHandle play, OptrinetRealDataCallback callback, void *user) {
    return Guard<uint8_t>(0, [&] {
        // Needs the same form flag as the registration, so that an entry of one form is not looked
        // for among those of the other.
        return Recorded(Library().RealPlay().DelDataCallback(play, FnPtr(callback), user, false)) >= 0;
    });
}

uint8_t Optrinet_DelRealDataCallBack_V2(OptrinetHandle play, OptrinetRealDataCallbackV2 callback,
                                        void *user) {
    return Guard<uint8_t>(0, [&] {
        return Recorded(Library().RealPlay().DelDataCallback(play, FnPtr(callback), user, true)) >= 0;
    });
}

uint8_t Optrinet_PTZControl(OptrinetHandle device, int32_t channel, int32_t command, uint8_t stop,
                            int32_t speed) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The single speed goes in as the first of the three parameters and the other two are 0.
        // Optrinet_PTZControl with speed 4 is therefore the same as Optrinet_PTZControlEx with 4,
        // 0, 0.
        return Recorded(Library().RealPlay().PTZControl(d, channel, command, speed, 0, 0, stop != 0)) >= 0;
    });
}

uint8_t Optrinet_PTZControlEx(OptrinetHandle device, int32_t channel, int32_t command, int32_t p1, int32_t p2,
                              int32_t p3, uint8_t stop) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        return Recorded(Library().RealPlay().PTZControl(d, channel, command, p1, p2, p3, stop != 0)) >= 0;
    });
}

uint8_t Optrinet_PTZPostion(OptrinetHandle device, int32_t channel, const void *position) {
    return OnDevice<uint8_t>(device, 0, [&](CDvrDevice *d) -> uint8_t {
        // The upper bound is inclusive, so 33 values pass, 0 to 32. The record mode in
        // device_ops.cpp ends at 31.
        if (!position || channel < 0 || channel > 32)
            return BadArgument();
        return Library().RealPlay().PTZPosition(d, channel, position) >= 0;
    });
}

// Playback and download.

OptrinetHandle Optrinet_PlayBackByName_V2(OptrinetHandle device, const void *file,
                                          OptrinetPosCallback position, OptrinetDataCallback data,
                                          void *user) {
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) {
        // Position and data callback become alike once their types are erased, so a swap of the
        // two would compile and fail only when they are called.
        return Library().PlayBack().PlayBackByName(d, file, FnPtr(position), FnPtr(data), user);
    });
}

OptrinetHandle Optrinet_PlayBackByTimeEx(OptrinetHandle device, const void *condition,
                                         OptrinetDataCallback data, void *user,
                                         OptrinetPosCallback position) {
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) -> OptrinetHandle {
        const int64_t h =
            Library().PlayBack().PlayBackByTime(d, condition, FnPtr(data), user, FnPtr(position));
        // Hosts test the handle against 0, so a negative code must not come out as a handle.
        return h < 0 ? 0 : h;
    });
}

uint8_t Optrinet_StopPlayBack(OptrinetHandle playback) {
    if (RefusedOnDealThread("Optrinet_StopPlayBack"))
        return 0;
    // Waits for deliveries to end, so after it returns on a host thread the callback's data can be
    // released.
    return Guard<uint8_t>(0, [&] { return Recorded(Library().PlayBack().StopPlayBack(playback)) >= 0; });
}

uint8_t Optrinet_PlayBackControl(OptrinetHandle playback, int32_t action, int32_t value) {
    return Guard<uint8_t>(
        0, [&] { return Recorded(Library().PlayBack().PlayBackControl(playback, action, value)) >= 0; });
}

OptrinetHandle Optrinet_GetFileByName(OptrinetHandle device, const void *file, const char *localFile,
                                      OptrinetPosCallback position, void *user, void *extra) {
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) {
        // The local file name and the callbacks' user pointer are handed to the manager unchecked;
        // a failure shows as its return value.
        return Library().PlayBack().GetFileByName(d, file, localFile, FnPtr(position), user, extra);
    });
}

OptrinetHandle Optrinet_GetFileByTime(OptrinetHandle device, void *condition, const char *directory,
                                      uint8_t combine, OptrinetPosCallback position, int32_t user,
                                      void *data) {
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) {
        // The user value is an int32_t and not a pointer, so a 64-bit host cannot send an address
        // through it. The data callback arrives already untyped and needs no FnPtr.
        return Library().PlayBack().GetFileByTime(d, condition, directory, combine != 0, FnPtr(position),
                                                  user, data);
    });
}

uint8_t Optrinet_StopGetFile(OptrinetHandle download) {
    if (RefusedOnDealThread("Optrinet_StopGetFile"))
        return 0;
    return Guard<uint8_t>(0, [&] { return Recorded(Library().PlayBack().StopGetFile(download)) >= 0; });
}

int32_t Optrinet_GetDownloadPos(OptrinetHandle download) {
    // A negative value is an error code and not a position; it is recorded as well, so either
    // source can be used.
    return Guard<int32_t>(OPTRINET_UNKNOWN_HANDLE,
                          [&] { return Recorded(Library().PlayBack().GetDownloadPos(download)); });
}

int64_t Optrinet_GetPicture(OptrinetHandle device, const void *picture, const char *localFile, void *value) {
    return OnDevice<int64_t>(device, 0, [&](CDvrDevice *d) -> int64_t {
        // The 64-bit result is returned unchanged, so a negative code stays visible to the host.
        return Library().PlayBack().GetPicture(d, picture, localFile, value);
    });
}

// Two-way talk.

OptrinetHandle Optrinet_StartVoiceCom_MR(OptrinetHandle device, OptrinetTalkDataCallback callback,
                                         void *user) {
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) -> OptrinetHandle {
        const int64_t h = Library().Talk().StartVoiceCom(d, FnPtr(callback), user);
        // Only a positive value is a handle. Anything else is narrowed to 32 bits as an error
        // code, and the host receives 0.
        if (h > 0)
            return h;
        Sdk().SetLastError(int32_t(h));
        return 0;
    });
}

uint8_t Optrinet_VoiceComSendData(OptrinetHandle talk, const char *data, int32_t length) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        const int32_t r = Library().Talk().SendData(talk, data, length);
        // A result of 0 means that nothing was sent and counts as a failure, so the last error is
        // overwritten with 0 in that case.
        if (r > 0)
            return 1;
        Sdk().SetLastError(r);
        return 0;
    });
}

uint8_t Optrinet_StopVoiceCom(OptrinetHandle talk) {
    if (RefusedOnDealThread("Optrinet_StopVoiceCom"))
        return 0;
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        // The manager answers with a flag and not a code, so a general -1 is recorded for the
        // failure.
        if (Library().Talk().StopVoiceCom(talk) != 0)
            return 1;
        Sdk().SetLastError(-1);
        return 0;
    });
}

uint8_t Optrinet_SetTalkMode(OptrinetHandle device, const void *format) {
    return OnDevice<uint8_t>(
        device, 0, [&](CDvrDevice *d) -> uint8_t { return Library().Talk().SetTalkMode(d, format); });
}

// Subscriptions.

namespace {
// Starts a subscription on whichever manager the member pointer names: StartSub(device,
// &COptrinetLibrary::CarPlate, 2, nullptr) ends up as CarPlate().StartReceive(d, 2, nullptr). It
// fits the managers that share this StartReceive signature; the black and white list has its own
// start call.
template <class M>
OptrinetHandle StartSub(OptrinetHandle device, M &(COptrinetLibrary::*manager)(), int32_t channel,
                        const void *extra) {
    return OnDevice<OptrinetHandle>(
        device, 0, [&](CDvrDevice *d) { return (Library().*manager)().StartReceive(d, channel, extra); });
}
// Turns a manager code into the host's flag and records it when negative: 0 and 7 give 1, -10002
// gives 0.
uint8_t Ok(int32_t r) {
    return Recorded(r) >= 0;
}
} // namespace

OptrinetHandle Optrinet_StartReceiveFaceImageFile(OptrinetHandle device, int32_t channel) {
    return StartSub(device, &COptrinetLibrary::FacePicture, channel, nullptr);
}
OptrinetHandle Optrinet_StartReceiveFaceImageFileEx(OptrinetHandle device, int32_t channel, int32_t extra) {
    // The address is that of a by-value parameter, so the manager may use it only until
    // StartReceive returns. Here null means no extra value, which is why the plain form above does
    // not pass a pointer to 0.
    return StartSub(device, &COptrinetLibrary::FacePicture, channel, &extra);
}
uint8_t Optrinet_StopReceiveFaceImageFile(OptrinetHandle h) {
    // The wait for running deliveries would never end on the thread that makes them, hence the
    // refusal before the manager is entered.
    if (RefusedOnDealThread("Optrinet_StopReceiveFaceImageFile"))
        return 0;
    return Guard<uint8_t>(0, [&] { return Ok(Library().FacePicture().StopReceive(h)); });
}
uint8_t Optrinet_SetFaceImageDataCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    // Registration is separate from the start, because it needs the handle that the start returns.
    return Guard<uint8_t>(0, [&] { return Ok(Library().FacePicture().AddCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_DeleteFaceImageDataCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    // Takes the function and the user pointer, so one function registered twice with different
    // user pointers can be named precisely.
    return Guard<uint8_t>(0, [&] { return Ok(Library().FacePicture().RemoveCallback(h, FnPtr(cb), user)); });
}

OptrinetHandle Optrinet_StartReceiveFaceCompareResult(OptrinetHandle device, int32_t channel) {
    return StartSub(device, &COptrinetLibrary::FaceCompare, channel, nullptr);
}
OptrinetHandle Optrinet_StartReceiveFaceCompareResultEx(OptrinetHandle device, int32_t channel,
                                                        const void *parameters) {
    // Does not use StartSub, because this manager has a separate entry with a typed structure. The
    // cast does not check the contents; the host must pass the right one.
    return OnDevice<OptrinetHandle>(device, 0, [&](CDvrDevice *d) {
        return Library().FaceCompare().StartReceiveEx(d, channel,
                                                      static_cast<const FaceCompareStartInfo *>(parameters));
    });
}
uint8_t Optrinet_StopReceiveFaceCompareResult(OptrinetHandle h) {
    if (RefusedOnDealThread("Optrinet_StopReceiveFaceCompareResult"))
        return 0;
    return Guard<uint8_t>(0, [&] { return Ok(Library().FaceCompare().StopReceive(h)); });
}
uint8_t Optrinet_SetFaceCompareResultCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    return Guard<uint8_t>(0, [&] { return Ok(Library().FaceCompare().AddCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_DeleteFaceCompareResultCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb,
                                                 void *user) {
    return Guard<uint8_t>(0, [&] { return Ok(Library().FaceCompare().RemoveCallback(h, FnPtr(cb), user)); });
}

OptrinetHandle Optrinet_StartSendBlackAndWhiteList(OptrinetHandle device, int32_t channel) {
    // The list manager works in sessions with a start call of its own and without an extra
    // argument, so the template does not fit.
    return OnDevice<OptrinetHandle>(
        device, 0, [&](CDvrDevice *d) { return Library().BlackWhiteList().StartSession(d, channel); });
}
uint8_t Optrinet_StopSendBlackAndWhiteList(OptrinetHandle h) {
    if (RefusedOnDealThread("Optrinet_StopSendBlackAndWhiteList"))
        return 0;
    // Also reached through Optrinet_StopListManagement, so both families end a session in the same
    // way.
    return Guard<uint8_t>(0, [&] { return Ok(Library().BlackWhiteList().StopSession(h)); });
}
uint8_t Optrinet_SetBlackAndWhiteListCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    // Adds to the list callbacks, which are registered apart from the management callbacks further
    // down, although both can use the same handle.
    return Guard<uint8_t>(0,
                          [&] { return Ok(Library().BlackWhiteList().AddListCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_DeleteBlackAndWhiteListCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb,
                                                 void *user) {
    return Guard<uint8_t>(
        0, [&] { return Ok(Library().BlackWhiteList().RemoveListCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_OperationBlackAndWhiteListData(OptrinetHandle h, int32_t a, int32_t b, int32_t c, int32_t d,
                                                const char *picture, int32_t e) {
    // The integers are passed in the order received, with picture between the fourth and the
    // fifth. No range is checked here.
    return Guard<uint8_t>(0,
                          [&] { return Ok(Library().BlackWhiteList().Operate(h, a, b, c, d, picture, e)); });
}
uint8_t Optrinet_OperationBlackAndWhiteListDataEx(OptrinetHandle h, const void *operation, int32_t length,
                                                  const char *picture) {
    // The operation is untyped and its length comes from the host, so the length must not exceed
    // the memory behind the pointer.
    return Guard<uint8_t>(
        0, [&] { return Ok(Library().BlackWhiteList().OperateEx(h, operation, length, picture)); });
}
OptrinetHandle Optrinet_StartListManagement(OptrinetHandle device, int32_t channel) {
    // Both names lead to one session type in one manager, so a change to the start above applies
    // to list management too.
    return Optrinet_StartSendBlackAndWhiteList(device, channel);
}
uint8_t Optrinet_StopListManagement(OptrinetHandle h) {
    // The deal thread refusal is the one of the function called, so the log then shows that name
    // and not this one.
    return Optrinet_StopSendBlackAndWhiteList(h);
}
uint8_t Optrinet_SetListManagementCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    // Uses the management registration, not the list one: a callback added here must be removed
    // through Optrinet_DeleteListManagementCallBack.
    return Guard<uint8_t>(
        0, [&] { return Ok(Library().BlackWhiteList().AddManagementCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_DeleteListManagementCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    return Guard<uint8_t>(
        0, [&] { return Ok(Library().BlackWhiteList().RemoveManagementCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_ListManagementData(OptrinetHandle h, const void *record, int32_t length,
                                    const char *picture) {
    // Takes the handle of a list session; the length describes the record only, while the picture
    // comes without one.
    return Guard<uint8_t>(
        0, [&] { return Ok(Library().BlackWhiteList().ManagementData(h, record, length, picture)); });
}

OptrinetHandle Optrinet_StartReceiveCarLicensePlateImageFile(OptrinetHandle device, int32_t channel) {
    // This subscription has no extra settings, so null is passed to the shared start.
    return StartSub(device, &COptrinetLibrary::CarPlate, channel, nullptr);
}
uint8_t Optrinet_StopReceiveCarLicensePlateImageFile(OptrinetHandle h) {
    if (RefusedOnDealThread("Optrinet_StopReceiveCarLicensePlateImageFile"))
        return 0;
    // The handle must be one from the plate subscription: each kind is stopped by its own manager,
    // which is called here directly.
    return Guard<uint8_t>(0, [&] { return Ok(Library().CarPlate().StopReceive(h)); });
}
uint8_t Optrinet_SetCarLicensePlateImageDataCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb,
                                                     void *user) {
    return Guard<uint8_t>(0, [&] { return Ok(Library().CarPlate().AddCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_DeleteCarLicensePlateImageDataCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb,
                                                        void *user) {
    return Guard<uint8_t>(0, [&] { return Ok(Library().CarPlate().RemoveCallback(h, FnPtr(cb), user)); });
}

OptrinetHandle Optrinet_StartReceiveFaceMonitor(OptrinetHandle device, int32_t channel,
                                                const void *parameters) {
    // Passes the host's pointer through as the extra argument without looking at it, so null
    // reaches the manager exactly as in the plain starts.
    return StartSub(device, &COptrinetLibrary::FaceMonitor, channel, parameters);
}
uint8_t Optrinet_StopReceiveFaceMonitor(OptrinetHandle h) {
    if (RefusedOnDealThread("Optrinet_StopReceiveFaceMonitor"))
        return 0;
    // After a successful stop the handle should not be used again for adding or removing
    // callbacks.
    return Guard<uint8_t>(0, [&] { return Ok(Library().FaceMonitor().StopReceive(h)); });
}
uint8_t Optrinet_SetFaceMonitorCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    return Guard<uint8_t>(0, [&] { return Ok(Library().FaceMonitor().AddCallback(h, FnPtr(cb), user)); });
}
uint8_t Optrinet_DeleteFaceMonitorCallBack(OptrinetHandle h, OptrinetSubscriptionCallback cb, void *user) {
    // Removes one registration and leaves the subscription itself running; ending it takes
    // Optrinet_StopReceiveFaceMonitor.
    return Guard<uint8_t>(0, [&] { return Ok(Library().FaceMonitor().RemoveCallback(h, FnPtr(cb), user)); });
}
