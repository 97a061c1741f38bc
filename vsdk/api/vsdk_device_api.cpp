// The pass-through device operations: each runs the call frame and hands its
// arguments to one backend slot. A null record answers code 5 (64, 65, 66 for
// the settings records), never a crash.
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/api/cloud_cameras.h"
#include "vsdk/api/result_guard.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/backend/rtsp_stream_target.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::exportCall;
using vsdk::ResultGuard;

namespace {

// Decides which error wins when both the argument and the login are wrong. For a null record with
// an unknown login, NullFirst answers 5 and None answers VSDK_ERR_INVALID_LOGIN_ID.
enum class Check { None, NullFirst };

// The call frame: lock, guard, argument check, lookup, backend slot.
// With Check::NullFirst a missing argument answers 5 before the lookup; with
// Check::None it is tested after the lookup with `lateCode`.
template <class Body>
bool sessionCall(VSDK_LoginId loginId, VSDK_Result *out, bool argumentMissing, Check check, int32_t lateCode,
                 Body &&body) {
    // The lock is taken before the guard is built and the guard is destroyed first, so whatever
    // the guard does at scope end still happens under the API mutex. Keep this order.
    SdkIntegrator &integrator = SdkIntegrator::instance();
    std::unique_lock<std::mutex> lock = integrator.lockApi();
    ResultGuard guard(out);
    // Errors go through guard.local(), so this frame never has to test whether the caller passed a
    // result pointer.
    if (argumentMissing && check == Check::NullFirst) {
        guard.local().code = VSDK_ERR_BAD_ARGUMENT;
        return false;
    }
    // Filled in by the lookup and handed on to the body. The three helpers below drop it;
    // VSDK_liveVideoPlay is the one that reads it.
    uint32_t sdkType = 0;
    BaseSdkInterface *backend = integrator.findBackend(loginId, &sdkType);
    if (!backend) {
        guard.local().code = VSDK_ERR_INVALID_LOGIN_ID;
        return false;
    }
    // Only Check::None can get here with a missing argument, because NullFirst has already
    // returned. This is why lateCode has no effect together with NullFirst.
    if (argumentMissing) {
        guard.local().code = lateCode;
        return false;
    }
    // The body runs with the API mutex still held, so a slow backend slot delays every other call
    // that goes through this frame. The body must not call back into a function that takes the
    // same lock, since std::mutex is not recursive.
    return body(*backend, guard.ptr(), sdkType);
}

// A call from inside a device callback that holds a lock the call would wait for is
// refused before the integrator's lock is taken: the callback's thread must never
// wait for that lock while it holds the other.
bool refusedInCallback(vsdk::CallbackKind kind, VSDK_Result *out, int32_t code, const std::string &what) {
    // True means refused: the caller then returns false at once and must not go on to the lookup.
    // It has to be asked before any helper that takes the lock, or the wait it prevents has
    // already begun.
    if (!vsdk::CallbackScope::inside(kind))
        return false;
    vsdk::vsdkLog(what + " refused inside a device callback");
    // No ResultGuard exists yet at this point, so the caller's pointer is tested here and the
    // whole record is overwritten, clearing the two other fields as well as setting the code.
    if (out)
        *out = VSDK_Result{code, 0, 0};
    return true;
}

// Members whose only documented check is the lookup.
template <class Body> bool lookupThenNull(VSDK_LoginId id, VSDK_Result *out, bool missing, Body &&body) {
    // Wraps the body so that it need not accept an sdkType. Calls without a pointer argument pass
    // missing as false, which leaves the unknown login as the one error this helper itself can
    // report.
    return sessionCall(id, out, missing, Check::None, VSDK_ERR_BAD_ARGUMENT,
                       [&](BaseSdkInterface &b, VSDK_Result *r, uint32_t) { return body(b, r); });
}

// The argument is judged before the login, so a null pointer gives 5 even for an id that was never
// logged in. The code passed on here satisfies the signature; the NullFirst branch sets its own.
template <class Body> bool nullThenLookup(VSDK_LoginId id, VSDK_Result *out, bool missing, Body &&body) {
    return sessionCall(id, out, missing, Check::NullFirst, VSDK_ERR_BAD_ARGUMENT,
                       [&](BaseSdkInterface &b, VSDK_Result *r, uint32_t) { return body(b, r); });
}

// Same order as lookupThenNull, but the caller picks the code for a missing argument. A null
// record settings pointer answers 64 with a known login, and the invalid login code with an
// unknown one.
template <class Body>
bool lookupThenCode(VSDK_LoginId id, VSDK_Result *out, bool missing, int32_t code, Body &&body) {
    return sessionCall(id, out, missing, Check::None, code,
                       [&](BaseSdkInterface &b, VSDK_Result *r, uint32_t) { return body(b, r); });
}

// Members without a result record: a result of the call's own that nobody reads.
template <class T, class Body> T lockedNoResult(VSDK_LoginId id, T fallback, Body &&body) {
    // There is no guard here because there is no caller's record to fill. An unknown login shows
    // up only as the fallback value, so the caller cannot tell it from a backend that answered the
    // same.
    SdkIntegrator &integrator = SdkIntegrator::instance();
    std::unique_lock<std::mutex> lock = integrator.lockApi();
    BaseSdkInterface *backend = integrator.findBackend(id);
    if (!backend)
        return fallback;
    // Gives the slot a real record to write to, so slots that report through the pointer work the
    // same as in the calls with a result.
    VSDK_Result unused;
    return body(*backend, &unused);
}

// A null function is a bad argument, not an entry.
template <class Fn, class Body> bool callbackCall(Fn callback, VSDK_Result *result, Body &&body) {
    // Takes no lock and looks up no login; the body does the whole registration or removal. The
    // result pointer may be null, so it is tested before the write.
    if (!callback) {
        if (result)
            *result = VSDK_Result{VSDK_ERR_BAD_ARGUMENT, 0, 0};
        return false;
    }
    return body();
}

// Compares the calendar date only and ignores the time. 00:00 and 23:59 of one date match, while
// 23:59 and 00:01 two minutes later do not. It says nothing about which of the two comes first.
bool sameDay(const VSDK_DateTime &a, const VSDK_DateTime &b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace

// Checks the pointer first: a null info answers 5 whether or not the login exists, and the backend
// is not reached.
VSDK_API bool VSDK_getDeviceInfo(VSDK_LoginId id, DeviceInfo *info, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        return nullThenLookup(id, result, !info,
                              [&](BaseSdkInterface &b, VSDK_Result *r) { return b.getDeviceInfo(info, r); });
    });
}

// False means either that the backend said no or that the login is unknown; with no result
// parameter the two look alike to the caller.
VSDK_API bool VSDK_getSupported(VSDK_LoginId id, int capability) {
    return exportCall(nullptr, false, [&] {
        return lockedNoResult(
            id, false, [&](BaseSdkInterface &b, VSDK_Result *r) { return b.getSupported(capability, r); });
    });
}

// As with VSDK_getSupported, an unknown login reads as a refused right. The value of right goes to
// the backend unchecked.
VSDK_API bool VSDK_checkUserAccess(VSDK_LoginId id, int right) {
    return exportCall(nullptr, false, [&] {
        return lockedNoResult(
            id, false, [&](BaseSdkInterface &b, VSDK_Result *r) { return b.checkUserAccess(right, r); });
    });
}

// Generates one export for a slot that takes a single pointer. The helper argument chooses the
// order of checks and so the code a caller sees when both are wrong; changing it changes visible
// behaviour. Type must not contain a comma outside parentheses, since the preprocessor would split
// it into two arguments.
#define VSDK_PASS(name, slot, Type, arg, helper)                                                             \
    VSDK_API bool name(VSDK_LoginId id, Type *arg, VSDK_Result *result) {                                    \
        return exportCall(result, false, [&] {                                                               \
            return helper(id, result, !arg,                                                                  \
                          [&](BaseSdkInterface &b, VSDK_Result *r) { return b.slot(arg, r); });              \
        });                                                                                                  \
    }

// The helper differs from entry to entry. With a null pointer and an unknown login,
// VSDK_getDeviceIpInfo reports the login, while VSDK_getChannelsInfo reports the bad argument.
// Setters and calls that take more than one value, such as VSDK_setDhcpState and VSDK_ModifyUser,
// do not fit the macro and are written out further down.
VSDK_PASS(VSDK_getDeviceIpInfo, getDeviceIpInfo, VSDK_DeviceIpInfo, info, lookupThenNull)
VSDK_PASS(VSDK_setDeviceIpInfo, setDeviceIpInfo, VSDK_DeviceIpInfo, info, lookupThenNull)
VSDK_PASS(VSDK_getChannelsInfo, getChannelsInfo, std::vector<VSDK_ChannelInfo>, channels, nullThenLookup)
VSDK_PASS(VSDK_setChannelsInfo, setChannelsInfo, std::vector<VSDK_ChannelInfo>, channels, nullThenLookup)
VSDK_PASS(VSDK_FillUserPermissionsManager, FillUserPermissionsManager, VSDK_UserPermissionsManager, manager,
          lookupThenNull)
VSDK_PASS(VSDK_AddUser, AddUser, VSDK_UserInfo, user, lookupThenNull)
VSDK_PASS(VSDK_DeleteUser, DeleteUser, VSDK_UserInfo, user, lookupThenNull)
VSDK_PASS(VSDK_AddGroup, AddGroup, VSDK_GroupInfo, group, lookupThenNull)
VSDK_PASS(VSDK_DeleteGroup, DeleteGroup, VSDK_GroupInfo, group, lookupThenNull)
VSDK_PASS(VSDK_getWIFIsettings, getWIFIsettings, VSDK_WifiSettings, settings, lookupThenNull)
VSDK_PASS(VSDK_setWIFIsettings, setWIFIsettings, VSDK_WifiSettings, settings, lookupThenNull)
VSDK_PASS(VSDK_wifiScan, wifiScan, VSDK_WifiSettings, settings, lookupThenNull)
VSDK_PASS(VSDK_getDigitalChannelSettings, getDigitalChannelSettings, VSDK_DigitalChannelDecorderConfig,
          config, lookupThenNull)
VSDK_PASS(VSDK_setDigitalChannelSettings, setDigitalChannelSettings, VSDK_DigitalChannelDecorderConfig,
          config, lookupThenNull)
VSDK_PASS(VSDK_digitChannelConfig_SearchDevice, digitChannelConfig_SearchDevice, VSDK_DigitalChannelSearch,
          search, lookupThenNull)
VSDK_PASS(VSDK_GetTimeAndTimeSettings, GetTimeAndTimeSettings, VSDK_TimeSettings, settings, nullThenLookup)
VSDK_PASS(VSDK_SetTimeAndTimeSettings, SetTimeAndTimeSettings, VSDK_TimeSettings, settings, nullThenLookup)
VSDK_PASS(VSDK_getDhcpState, getDhcpState, bool, enabled, nullThenLookup)
VSDK_PASS(VSDK_getAddressMAC, getMacAddress, std::string, mac, lookupThenNull)
VSDK_PASS(VSDK_getStorageInfo, getStorageInfo, VSDK_StorageList, storage, lookupThenNull)
VSDK_PASS(VSDK_PTZControl, PTZControl, VSDK_PtzCommand, command, nullThenLookup)
VSDK_PASS(VSDK_getArchiveAvailable, getArchiveAvailable, bool, available, nullThenLookup)

#undef VSDK_PASS

#define VSDK_SETTINGS(name, slot, Type, code)                                                                \
    VSDK_API bool name(VSDK_LoginId id, Type *settings, VSDK_Result *result) {                               \
        return exportCall(result, false, [&] {                                                               \
            return lookupThenCode(id, result, !settings, code,                                               \
                                  [&](BaseSdkInterface &b, VSDK_Result *r) { return b.slot(settings, r); }); \
        });                                                                                                  \
    }

VSDK_SETTINGS(VSDK_getRecordSettings, getRecordSettings, VSDK_RecordSettings, VSDK_ERR_RECORD_SETTINGS)
VSDK_SETTINGS(VSDK_setRecordSettings, setRecordSettings, VSDK_RecordSettings, VSDK_ERR_RECORD_SETTINGS)
VSDK_SETTINGS(VSDK_getOperatingModeSettings, getOperatingModeSettings, VSDK_OperatingModeSettings,
              VSDK_ERR_OPERATING_MODE)
VSDK_SETTINGS(VSDK_setOperatingModeSettings, setOperatingModeSettings, VSDK_OperatingModeSettings,
              VSDK_ERR_OPERATING_MODE)
VSDK_SETTINGS(VSDK_getVideoMotionSettings, getVideoMotionSettings, VSDK_MotionSettings,
              VSDK_ERR_MOTION_SETTINGS)
VSDK_SETTINGS(VSDK_setVideoMotionSettings, setVideoMotionSettings, VSDK_MotionSettings,
              VSDK_ERR_MOTION_SETTINGS)

#undef VSDK_SETTINGS

VSDK_API bool VSDK_getLogs(VSDK_LoginId id, VSDK_LogQuery *query, VSDK_LogList *logs, VSDK_Result *result) {
    // Uses sessionCall directly because its two pointers are checked at different moments, which
    // none of the helpers offers.
    return exportCall(result, false, [&] {
        return sessionCall(id, result, !query, Check::NullFirst, VSDK_ERR_BAD_ARGUMENT,
                           [&](BaseSdkInterface &b, VSDK_Result *r, uint32_t) {
                               // Tested inside the body, hence after the lookup. With an unknown
                               // login, a null query gives 5 but a null logs gives the invalid
                               // login code. The body has only the guard's pointer, so the code is
                               // set through r.
                               if (!logs) {
                                   r->code = VSDK_ERR_BAD_ARGUMENT;
                                   return false;
                               }
                               return b.getLogs(query, logs, r);
                           });
    });
}

VSDK_API bool VSDK_ModifyUser(VSDK_LoginId id, const std::string &userName, const std::string &password,
                              VSDK_UserInfo *user, VSDK_Result *result) {
    // userName and password travel beside the record and are passed on as they came; only a null
    // user is rejected here. Capturing them by reference works because the slot runs before this
    // function returns.
    return exportCall(result, false, [&] {
        return lookupThenNull(id, result, !user, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.ModifyUser(userName, password, user, r);
        });
    });
}

VSDK_API bool VSDK_ModifyGroup(VSDK_LoginId id, const std::string &groupName, VSDK_GroupInfo *group,
                               VSDK_Result *result) {
    // Only the record is tested. An empty groupName still reaches the backend, which has to judge
    // it.
    return exportCall(result, false, [&] {
        return lookupThenNull(id, result, !group, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.ModifyGroup(groupName, group, r);
        });
    });
}

VSDK_API bool VSDK_GetSystemtimeAndTimezone(VSDK_LoginId id, VSDK_SystemTimeInfo *info) {
    // There is no result parameter, so a null info and an unknown login both come back as a plain
    // false, with nothing written to info. The login must exist although no backend is asked.
    return exportCall(nullptr, false, [&] {
        // No apiMutex: the PC's time, not the device's, so a running login does not hold it up.
        if (!info || !SdkIntegrator::instance().hasSession(id))
            return false;
        fillSystemTimeInfo(info);
        return true;
    });
}

VSDK_API bool VSDK_resetDevice(VSDK_LoginId id, VSDK_Result *result) {
    // No argument can be missing, so false is passed for it and the lookup is the only check
    // before the backend slot runs.
    return exportCall(result, false, [&] {
        return lookupThenNull(id, result, false,
                              [&](BaseSdkInterface &b, VSDK_Result *r) { return b.resetDevice(r); });
    });
}

VSDK_API bool VSDK_rebootDevice(VSDK_LoginId id, VSDK_Result *result) {
    // Same frame as VSDK_resetDevice. The API mutex is held until the backend's slot returns, so
    // other device calls queue behind it.
    return exportCall(result, false, [&] {
        return lookupThenNull(id, result, false,
                              [&](BaseSdkInterface &b, VSDK_Result *r) { return b.rebootDevice(r); });
    });
}

VSDK_API bool VSDK_changePassword(VSDK_LoginInfo *info, std::string newPassword, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // Must come before the preparation below, which dereferences info. It runs ahead of
        // sessionCall, so no guard exists and the result pointer is tested by hand.
        if (!info) {
            if (result)
                *result = VSDK_Result{VSDK_ERR_BAD_ARGUMENT, 0, 0};
            return false;
        }
        // Done before the API mutex is taken. The prepared record supplies the login id, as this
        // export has no id parameter, and the same record is then handed to the backend.
        const VSDK_LoginInfoInternalPtr internal = SdkIntegrator::prepareLoginInfo(*info);
        // The login inside the record must belong to an open session; an id that the lookup does
        // not find ends here, and the new password goes no further.
        return lookupThenNull(internal->loginId, result, false, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.changePassword(internal, newPassword, r);
        });
    });
}

VSDK_API bool VSDK_setDhcpState(VSDK_LoginId id, bool enabled, VSDK_Result *result) {
    // The state comes by value, so there is no pointer to check, unlike VSDK_getDhcpState, which
    // tests its output pointer before the lookup.
    return exportCall(result, false, [&] {
        return lookupThenNull(id, result, false, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.setDhcpState(enabled, r);
        });
    });
}

VSDK_API bool VSDK_formatStorage(VSDK_LoginId id, VSDK_StorageList *storage, int disk, VSDK_Result *result) {
    // Only the list pointer is checked, after the lookup. The disk number is not compared with the
    // list here, so its range is left to the backend.
    return exportCall(result, false, [&] {
        return lookupThenNull(id, result, !storage, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.formatStorage(storage, disk, r);
        });
    });
}

VSDK_API std::string VSDK_getVideoOptions(VSDK_LoginId id, int channel, std::string text) {
    // Returns an empty string for an unknown login. The slot takes no result record, so the one
    // supplied by lockedNoResult is ignored and no error code reaches the caller.
    return exportCall<std::string>(nullptr, std::string(), [&] {
        return lockedNoResult<std::string>(id, std::string(), [&](BaseSdkInterface &b, VSDK_Result *) {
            return b.getVideoOptions(channel, text);
        });
    });
}

VSDK_API bool VSDK_setVideoOptions(VSDK_LoginId id, int channel, std::string json) {
    // The text is not parsed here; it goes to the slot as received. False covers both an unknown
    // login and a backend that declined.
    return exportCall(nullptr, false, [&] {
        return lockedNoResult(
            id, false, [&](BaseSdkInterface &b, VSDK_Result *) { return b.setVideoOptions(channel, json); });
    });
}

// ------------------------------------------------------------------ plays, search, export

VSDK_API bool VSDK_liveVideoPlay(VSDK_LoginId id, VSDK_LivePlayInfo *info, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // A play without a frame callback counts as a bad argument, just like a null record; the
        // || order keeps info->callback from being read through null. sessionCall is used directly
        // because the body needs sdkType.
        return sessionCall(id, result, !info || !info->callback, Check::NullFirst, VSDK_ERR_BAD_ARGUMENT,
                           [&](BaseSdkInterface &b, VSDK_Result *r, uint32_t sdkType) {
                               int64_t cameraId = 0;
                               // The tests run from cheap to specific: backend type, then userData
                               // present, then whether it stands for a cloud camera. The last one
                               // fills cameraId, so the id is valid only inside this branch. Any
                               // other play goes straight to liveVideoPlay with the address the
                               // backend already has.
                               if ((sdkType == VSDK_SDK_RTSP || sdkType == VSDK_SDK_THERMO) &&
                                   info->userData && vsdk::findCloudCamera(info->userData, cameraId)) {
                                   // Each play of a cloud camera opens the address the cloud hands out now.
                                   std::string url;
                                   // The shared client is kept for the length of the request. Only
                                   // the low 32 bits of the id are sent: 0x100000005 becomes 5.
                                   // The request runs under the API mutex taken by sessionCall.
                                   if (auto cloud = SdkIntegrator::instance().cloud())
                                       cloud->getPrivateStream(static_cast<int32_t>(cameraId & 0xffffffff),
                                                               url);
                                   // The cast finds out whether this backend accepts an address;
                                   // one that does not implement RtspStreamTarget is left alone.
                                   // The address has to be set before liveVideoPlay below, or the
                                   // play would start with the previous one.
                                   if (auto *rtsp = dynamic_cast<RtspStreamTarget *>(&b))
                                       rtsp->setUrl(url);
                               }
                               return b.liveVideoPlay(info, r);
                           });
    });
}

VSDK_API bool VSDK_liveVideoStop(VSDK_LoginId id, uint64_t playHandle, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // A stop issued from the live frame callback gets VSDK_ERR_LIVE_CLOSE and the play goes
        // on, so the program has to repeat the stop from another thread or after the callback has
        // returned.
        if (refusedInCallback(vsdk::CallbackKind::liveFrame, result, VSDK_ERR_LIVE_CLOSE,
                              "VSDK_liveVideoStop() " + vsdk::toHexString(playHandle)))
            return false;
        return lookupThenNull(id, result, false, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.liveVideoStop(playHandle, r);
        });
    });
}

VSDK_API bool VSDK_archiveSearch(VSDK_LoginId id, VSDK_ArchiveSearchInfo *search, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // Start and end must fall on the same date, or the search answers 5 before the login is
        // looked at. A search from 22:00 to 02:00 the next day is refused, so callers split it at
        // midnight. The null test comes first because the second half reads through search.
        const bool bad = !search || !sameDay(search->start, search->end);
        return nullThenLookup(
            id, result, bad, [&](BaseSdkInterface &b, VSDK_Result *r) { return b.archiveSearch(search, r); });
    });
}

VSDK_API bool VSDK_archiveVideoPlay(VSDK_LoginId id, VSDK_ArchivePlayInfo *info, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // The callback is required, as for a live play, and both omissions give the same code 5.
        return nullThenLookup(id, result, !info || !info->callback, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.archiveVideoPlay(info, r);
        });
    });
}

VSDK_API bool VSDK_archiveVideoStop(VSDK_LoginId id, uint64_t playHandle, VSDK_Result *result) {
    // The handle is not checked here; whether it names a running play is for the backend to
    // decide, and its answer comes back through r.
    return exportCall(result, false, [&] {
        return lookupThenNull(id, result, false, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.archiveVideoStop(playHandle, r);
        });
    });
}

VSDK_API bool VSDK_archiveVideoPlayControl(VSDK_LoginId id, uint64_t playHandle, int *command,
                                           VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // A command of 0 is treated like a missing one and answers 5. The backend gets the
        // pointer, not a copy, so it can write a value back to the caller.
        return nullThenLookup(id, result, !command || *command == 0,
                              [&](BaseSdkInterface &b, VSDK_Result *r) {
                                  return b.archiveVideoPlayControl(playHandle, command, r);
                              });
    });
}

VSDK_API bool VSDK_archiveVideoStartExport(VSDK_LoginId id, VSDK_ExportInfo *info, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // Refused from the export progress callback before the lock is touched, so starting the
        // next export from the progress report of the last one does not work; it has to be handed
        // to another thread.
        if (refusedInCallback(vsdk::CallbackKind::exportProgress, result, VSDK_ERR_EXPORT,
                              "VSDK_archiveVideoStartExport()"))
            return false;
        return nullThenLookup(id, result, !info, [&](BaseSdkInterface &b, VSDK_Result *r) {
            return b.addArchiveVideoExportInfo(info, r);
        });
    });
}

VSDK_API bool VSDK_archiveVideoStopExport(VSDK_LoginId id, uint64_t exportHandle, VSDK_Result *result) {
    return exportCall(result, false, [&] {
        // The same callback kind blocks stopping as blocks starting, with the same code. The
        // handle is added to the log text so that the refused call can be traced.
        if (refusedInCallback(vsdk::CallbackKind::exportProgress, result, VSDK_ERR_EXPORT,
                              "VSDK_archiveVideoStopExport() " + vsdk::toHexString(exportHandle)))
            return false;
        // The login must exist, but its backend is not used: the call is static and finds the
        // export by its handle alone.
        return lookupThenNull(id, result, false, [&](BaseSdkInterface &, VSDK_Result *r) {
            return BaseSdkInterface::archiveVideoStopExport(exportHandle, r);
        });
    });
}

// ------------------------------------------------------------------ callbacks (no integrator lock)

VSDK_API bool VSDK_registerAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result) {
    // No login id is involved, so the registration is not tied to one session. The caller's own
    // result pointer is passed on, without a guard in between.
    return exportCall(result, false, [&] {
        return callbackCall(callback, result,
                            [&] { return vsdk::addAlarmCallback(callback, userData, result); });
    });
}

VSDK_API bool VSDK_unregisterAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result) {
    // Passes the function together with userData, the same pair that registration takes, so one
    // function can be told apart by its userData.
    return exportCall(result, false, [&] {
        return callbackCall(callback, result,
                            [&] { return vsdk::removeAlarmCallback(callback, userData, result); });
    });
}

VSDK_API bool VSDK_registerDisconnectCallback(VSDK_DisconnectCallback callback, void *userData,
                                              VSDK_Result *result) {
    // A null function answers 5 through callbackCall and never reaches the list of callbacks.
    return exportCall(result, false, [&] {
        return callbackCall(callback, result,
                            [&] { return vsdk::addDisconnectCallback(callback, userData, result); });
    });
}

VSDK_API bool VSDK_unregisterDisconnectCallback(VSDK_DisconnectCallback callback, void *userData,
                                                VSDK_Result *result) {
    // Mirrors the registration. As no integrator lock is taken here, it does not wait for a device
    // call that is in progress.
    return exportCall(result, false, [&] {
        return callbackCall(callback, result,
                            [&] { return vsdk::removeDisconnectCallback(callback, userData, result); });
    });
}
