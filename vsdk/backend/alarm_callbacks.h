#pragma once
// The two process-wide callback lists that alarms and lost connections reach the
// client through, and the delivery the backends use.
//
// Locks: alarmCallbacksLock and disconnectCallbacksLock are held by every reader
// and writer of their list, and during delivery; a callback may call other
// exports (logout included) but must not (un)register on its own list. The alarm
// filter's table has a leaf lock of its own, so a logout under the integrator's
// lock can forget a login's entries without waiting for a delivery.
#include <cstdint>
#include <functional>
#include <string>

#include "vsdk/api/VSDK_types.h"

namespace vsdk {

bool addAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result);
bool removeAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result);
bool addDisconnectCallback(VSDK_DisconnectCallback callback, void *userData, VSDK_Result *result);
bool removeDisconnectCallback(VSDK_DisconnectCallback callback, void *userData, VSDK_Result *result);

// Delivery contract: the filter and every alarm callback under alarmCallbacksLock
// held exclusively. Answers whether the alarm was delivered (not filtered).
bool deliverAlarm(VSDK_LoginId loginId, int channel, int alarmType, const std::string &eventText);
// The same delivery without the filter, for events that are never de-duplicated
// (smart-analysis pictures, people counts).
void deliverUnfilteredAlarm(VSDK_LoginId loginId, int channel, int alarmType, const std::string &eventText);
// Every disconnect callback under disconnectCallbacksLock held exclusively.
void deliverDisconnect(VSDK_LoginId loginId);

// "CAM_MOTION_EVENT" and the other names of the filtered alarm types; empty for others.
std::string alarmEventName(int alarmType);
// {"source" : "<name>", "data" : ""}
std::string plainAlarmEventText(const std::string &eventName);

// The filter's clock in whole seconds; tests replace it. An empty function restores
// the system clock.
void setAlarmClock(std::function<uint32_t()> clock);

} // namespace vsdk
