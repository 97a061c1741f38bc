#pragma once
// What the feature managers ask of the SDK object: the calling thread's last error,
// whether a handle is a listed session, and the alarm queue to the event thread.
// Handed to each manager when the library is composed.
#include <cstdint>
#include <memory>

// The 184-byte alarm record a message carries.
constexpr int32_t kAlarmInfoSize = 184;

struct AlarmMessageEntry {
    int64_t device = 0;
    char info[kAlarmInfoSize] = {};
};
// The alarm manager's name for it.
using AlarmQueueEntry = AlarmMessageEntry;

class ISdkServices {
public:
    // 0, or -1 when the table could not grow.
    virtual int32_t SetLastError(int32_t code) = 0;
    // 0 when listed (address and port copied out; mode 1 also takes a reference),
    // -1 otherwise.
    virtual int32_t CheckDevice(const void *handle, int32_t mode, char *address = nullptr,
                                int32_t *port = nullptr) = 0;
    // The alarm manager's producer side: queued, then the event thread wakes.
    virtual void PushMessage(std::unique_ptr<AlarmMessageEntry> entry) = 0;

protected:
    ~ISdkServices() = default;
};
