/*
 * Keeps the process-wide alarm and disconnect callback lists and calls their entries in the order
 * they were added. A filtered alarm first passes a time check per login, channel and type;
 * unfiltered alarms and disconnects go straight to the list. Each delivery holds its list's lock
 * exclusively, so callbacks of one list run one at a time, and a slow one delays later deliveries
 * and registrations.
 */
#include "vsdk/backend/alarm_callbacks.h"

#include <ctime>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "vsdk/api/result_guard.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

namespace vsdk {
namespace {

// An entry is identified by callback and userData together, so one function may be registered
// several times with different user data.
template <class Fn> struct CallbackList {
    struct Entry {
        void *userData;
        Fn callback;
    };
    std::shared_mutex lock; // guards entries; held during delivery
    std::vector<Entry> entries;

    bool add(Fn callback, void *userData, VSDK_Result *result) {
        ResultGuard guard(result);
        std::unique_lock<std::shared_mutex> l(lock);
        for (const Entry &e : entries)
            if (e.callback == callback && e.userData == userData) {
                // A duplicate leaves the list unchanged and still returns true; only the result
                // code tells it from a fresh registration.
                guard.local().code = VSDK_ERR_ALREADY_REGISTERED;
                return true;
            }
        entries.push_back({userData, callback});
        return true;
    }

    bool remove(Fn callback, void *userData, VSDK_Result *result) {
        ResultGuard guard(result);
        std::unique_lock<std::shared_mutex> l(lock);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->callback == callback && it->userData == userData) {
                entries.erase(it);
                return true;
            }
        // An unknown pair gets the same code as a duplicate add, and the return value is again
        // true.
        guard.local().code = VSDK_ERR_ALREADY_REGISTERED;
        return true;
    }
};

CallbackList<VSDK_AlarmCallback> &alarmList() {
    static CallbackList<VSDK_AlarmCallback> list;
    return list;
}

CallbackList<VSDK_DisconnectCallback> &disconnectList() {
    static CallbackList<VSDK_DisconnectCallback> list;
    return list;
}

// Its lock is taken inside the alarm list's lock during delivery, so code holding it must not go
// for the list.
struct AlarmFilter {
    std::mutex lock; // leaf lock: guards table and clock
    // login id -> channel -> alarm type -> seconds of the last alarm that passed
    std::unordered_map<uint64_t, std::map<int, std::map<int, uint32_t>>> table;
    // Runs with the filter's lock held, so it must not call back into the filter or setAlarmClock.
    std::function<uint32_t()> clock;
};

AlarmFilter &alarmFilter() {
    static AlarmFilter filter;
    return filter;
}

} // namespace

bool addAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result) {
    return alarmList().add(callback, userData, result);
}
bool removeAlarmCallback(VSDK_AlarmCallback callback, void *userData, VSDK_Result *result) {
    return alarmList().remove(callback, userData, result);
}
bool addDisconnectCallback(VSDK_DisconnectCallback callback, void *userData, VSDK_Result *result) {
    return disconnectList().add(callback, userData, result);
}
bool removeDisconnectCallback(VSDK_DisconnectCallback callback, void *userData, VSDK_Result *result) {
    return disconnectList().remove(callback, userData, result);
}

bool deliverAlarm(VSDK_LoginId loginId, int channel, int alarmType, const std::string &eventText) {
    auto &list = alarmList();
    std::unique_lock<std::shared_mutex> lock(list.lock);
    // The time is recorded even when the list is empty, so a callback registered just afterwards
    // does not get a repeat within the window.
    if (BaseSdkInterface::filterAlarmTimestamp(loginId, channel, alarmType))
        return false;
    for (const auto &e : list.entries)
        if (e.callback)
            e.callback(loginId, channel, alarmType, eventText, e.userData);
    return true;
}

void deliverUnfilteredAlarm(VSDK_LoginId loginId, int channel, int alarmType, const std::string &eventText) {
    auto &list = alarmList();
    std::unique_lock<std::shared_mutex> lock(list.lock);
    for (const auto &e : list.entries)
        if (e.callback)
            e.callback(loginId, channel, alarmType, eventText, e.userData);
}

void deliverDisconnect(VSDK_LoginId loginId) {
    auto &list = disconnectList();
    std::unique_lock<std::shared_mutex> lock(list.lock);
    for (const auto &e : list.entries)
        if (e.callback)
            e.callback(loginId, e.userData);
}

std::string alarmEventName(int alarmType) {
    switch (alarmType) {
    case 1:
        return "CAM_VIDEO_LOST";
    case 2:
        return "CAM_VIDEO_BLIND";
    case 3:
        return "CAM_HUMAN_EVENT";
    case 4:
        return "CAM_ALARM_IN_EVENT";
    case 5:
        return "CAM_INTRUSION_EVENT";
    case 6:
        return "CAM_FACE_EVENT";
    case 7:
        return "CAM_PIR_EVENT";
    case 8:
        return "CAM_MOTION_EVENT";
    case 9:
        return "STORAGE_ERROR";
    case 12:
        return "CAM_AUDIO_EVENT";
    case 14:
        return "CAM_LINE_CROSSING_EVENT";
    case 15:
        return "CAM_STATIONARY_OBJECT_EVENT";
    default:
        // Unlisted numbers, such as 10, 11 and 13, end here too.
        return {};
    }
}

// The name is inserted without escaping, so it must hold no quotes or backslashes.
std::string plainAlarmEventText(const std::string &eventName) {
    return "{\"source\" : \"" + eventName + "\", \"data\" : \"\"}";
}

// Recorded times stay in the table and are compared with the new clock's values.
void setAlarmClock(std::function<uint32_t()> clock) {
    AlarmFilter &f = alarmFilter();
    std::lock_guard<std::mutex> lock(f.lock);
    f.clock = std::move(clock);
}

} // namespace vsdk

// Only an alarm that passes moves the recorded time. After one at second 100, a repeat at 110 is
// dropped (elapsed 10) and one at 111 passes and becomes the new reference, so a steady alarm
// still gets through regularly.
bool BaseSdkInterface::filterAlarmTimestamp(uint64_t loginId, int channel, int alarmType) {
    vsdk::AlarmFilter &f = vsdk::alarmFilter();
    uint32_t elapsed = 0;
    {
        std::lock_guard<std::mutex> lock(f.lock);
        const uint32_t now = f.clock ? f.clock() : static_cast<uint32_t>(std::time(nullptr));
        auto &types = f.table[loginId][channel];
        const auto it = types.find(alarmType);
        if (it == types.end()) {
            types.emplace(alarmType, now);
            return false;
        }
        // With 100 recorded and a clock now at 95, the unsigned difference is 4294967291, far
        // above 10.
        elapsed = now - it->second; // a clock set back wraps and delivers
        if (elapsed > 10) {
            it->second = now;
            return false;
        }
    }
    // Logged after the filter's lock is released, so writing the log does not hold up other users
    // of the table.
    vsdk::vsdkLog(
        "BaseSdkInterface::filterAlarmTimestamp FILTERED EVENT:  loginID = " + vsdk::toHexString(loginId) +
        " channel = " + std::to_string(channel) + " alarmType = " + std::to_string(alarmType) +
        " cause = " + std::to_string(elapsed) + " sec");
    return true;
}

void BaseSdkInterface::forgetAlarmTimestamps(uint64_t loginId) {
    vsdk::AlarmFilter &f = vsdk::alarmFilter();
    std::lock_guard<std::mutex> lock(f.lock);
    // Drops all channels and types of the login at once; its next alarm counts as a first one and
    // passes.
    f.table.erase(loginId);
}
