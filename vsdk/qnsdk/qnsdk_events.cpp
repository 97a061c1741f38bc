// QnsdkInterface: the library's notifications as VSDK events: motion alarms,
// face-monitor temperatures and lost connections.
#include <cstdio>
#include <memory>
#include <string>

#include "OptrinetAPI.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/qnsdk/QnsdkInterface.h"
#include "vsdk/qnsdk/qnsdk_records.h"
#include "vsdk/util/vsdk_log.h"

using vsdk::vsdkLog;
using vsdk::vsdkTrace;

namespace {

// The text is cut at 95 characters plus the terminator, since snprintf never writes past the
// buffer. Passing the value through the variadic call widens a float to double and a uint8_t to
// int, which is why the same template serves both the %f and the %d lines.
template <typename T> std::string formatted(const char *format, T value) {
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

// The whole reading goes out as one string in a single trace call. The name is appended rather
// than run through formatted, so its length is not limited by that buffer.
void traceReading(const vsdk::qnsdk::FaceMonitorReading &r) {
    vsdkTrace(formatted("pFaceAtt->fTempBody = %f\n", r.tempBody) +
              formatted("pFaceAtt->fTempEnvir = %f\n", r.tempEnvir) +
              formatted("pFaceAtt->fTempSet = %f\n", r.tempSet) +
              formatted("pFaceAtt->stFaceAttribute.byMask = %d\n", r.mask) +
              formatted("pFaceAtt->stFaceAttribute.byBeard = %d\n", r.beard) +
              formatted("pFaceAtt->stFaceAttribute.byUpperbodyColor = %d\n", r.upperColor) +
              formatted("pFaceAtt->stFaceAttribute.byUpperbodyStyle = %d\n", r.upperStyle) +
              formatted("pFaceAtt->stFaceAttribute.byAge = %d\n", r.age) +
              formatted("pFaceAtt->stFaceAttribute.byGender = %d\n", r.gender) +
              formatted("pFaceAtt->stFaceAttribute.byEmotion = %d\n", r.emotion) +
              "pComInfo->stIndexInfo.name = " + r.name + "\n");
}

} // namespace

// One slot for the whole class: the callbacks below work on no particular object, so they find the
// login for a device handle through it.
vsdk::ServicesSlot QnsdkInterface::eventServices;

int32_t QnsdkInterface::alarmsCallback(int64_t device, char *record, int32_t length, void *) {
    try {
        // A zero or negative length is passed as 0, because a negative value cast to size_t would
        // become enormous. The record then reads as all zeros, and event 0 stops at the motion
        // test below.
        const vsdk::qnsdk::AlarmRecord alarm = vsdk::qnsdk::alarmRecordOf(
            reinterpret_cast<const uint8_t *>(record), length > 0 ? static_cast<size_t>(length) : 0);
        vsdkLog("QnsdkInterface::alarmsCallback() : loginID = " + std::to_string(device) +
                " event = " + std::to_string(alarm.event));
        // Motion alone is passed on, whatever its start or stop state.
        if (alarm.event != vsdk::qnsdk::kMotionDetectEvent)
            return 0;
        // The library knows the device by its handle and the client by its login id, so the handle
        // is translated here, after the filter, and other events cost no look-up.
        const VSDK_LoginId loginId = eventServices.loginIdOf(static_cast<uint64_t>(device));
        vsdk::deliverAlarm(loginId, alarm.channel, vsdk::qnsdk::kMotionAlarmType,
                           vsdk::plainAlarmEventText(vsdk::alarmEventName(vsdk::qnsdk::kMotionAlarmType)));
    } catch (...) {
        // Nothing may leave into the library's thread.
    }
    return 0;
}

// Returns -1 only for a null record; a record with nothing to report, and an exception swallowed
// below, both still answer 0.
int32_t QnsdkInterface::faceMonitorCallback(int64_t, char *data, int32_t length, void *user) {
    if (!data)
        return -1;
    try {
        // A record without both parts, or whose part sizes do not fit it, has no
        // temperature or name to report: nothing is raised.
        const auto reading = vsdk::qnsdk::faceMonitorReadingOf(reinterpret_cast<const uint8_t *>(data),
                                                               length > 0 ? static_cast<size_t>(length) : 0);
        if (!reading)
            return 0;
        traceReading(*reading);
        const vsdk::qnsdk::AlarmEvent event = vsdk::qnsdk::temperatureEventOf(*reading);
        // The login is looked up from the user pointer, which carries a number and is never
        // dereferenced; the device argument is ignored. The alarm goes out with channel 0.
        const VSDK_LoginId loginId =
            eventServices.loginIdOf(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user)));
        vsdk::deliverUnfilteredAlarm(loginId, 0, event.alarmType, event.text);
    } catch (...) {
    }
    return 0;
}

// Only the handle matters here. The catch keeps an exception from the look-up or the client's
// handler out of the library's thread.
void QnsdkInterface::disconnectCallback(int64_t device, char *, int32_t, void *) {
    try {
        vsdk::deliverDisconnect(eventServices.loginIdOf(static_cast<uint64_t>(device)));
    } catch (...) {
    }
}
