#pragma once
// The SDK object's services for a manager tested without one: the handles the test
// lists, the last error (one for every thread) and the alarm entries pushed.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/sdk/sdk_services.h"

namespace optrinettest {

class FakeSdkServices : public ISdkServices {
public:
    int32_t SetLastError(int32_t code) override {
        lastError = code;
        return 0;
    }
    int32_t CheckDevice(const void *handle, int32_t, char * = nullptr, int32_t * = nullptr) override {
        std::lock_guard<std::mutex> l(lock_);
        return listed_.count(handle) ? 0 : -1;
    }
    void PushMessage(std::unique_ptr<AlarmMessageEntry> entry) override {
        std::lock_guard<std::mutex> l(lock_);
        alarms_.push_back(*entry);
    }

    void List(const void *handle) {
        std::lock_guard<std::mutex> l(lock_);
        listed_.insert(handle);
    }
    void Unlist(const void *handle) {
        std::lock_guard<std::mutex> l(lock_);
        listed_.erase(handle);
    }

    std::atomic<int32_t> lastError{0};

private:
    std::mutex lock_;
    std::set<const void *> listed_;
    std::vector<AlarmMessageEntry> alarms_;
};

} // namespace optrinettest
