#pragma once
// The base of every channel a session opens: its type, the head of its open
// information (channel number, request sequence, query kind) and its reference
// count. A channel starts with one reference, its opener's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/util/qdtools.h"

class CDvrDevice;
class FaceCompareAssembly;

enum OptrinetChannelType : int32_t {
    kChannelMedia = 1,
    kChannelSearch = 2,
    kChannelDownload = 3,
    kChannelUpgrade = 4,
    kChannelAlarm = 6,
    kChannelControl = 7,
    kChannelConfigSet = 8,
    kChannelTransSerial = 10,
    kChannelTalk = 11,
    kChannelPlayback = 19,
    kChannelUpload = 20,
    kChannelFacePicture = 21,
    kChannelFaceCompare = 22,
    kChannelWbList = 23,
    kChannelCarPlate = 24,
    kChannelFaceMonitor = 26,
};

// Lets a channel call its opener without holding a lock over the call: a close
// waits for the calls in progress on other threads, and one made from inside a
// call (the opener stopping from its own callback) does not wait for itself.
class DeliveryGate {
public:
    // False once shut: nothing is delivered any more.
    bool Enter() {
        std::lock_guard<std::mutex> l(lock_);
        if (shut_)
            return false;
        threads_.push_back(std::this_thread::get_id());
        return true;
    }
    void Leave() {
        {
            std::lock_guard<std::mutex> l(lock_);
            auto it = std::find(threads_.begin(), threads_.end(), std::this_thread::get_id());
            if (it != threads_.end())
                threads_.erase(it);
        }
        done_.notify_all();
    }
    // Shuts the gate; returns once no other thread is inside.
    void Shut() {
        std::unique_lock<std::mutex> l(lock_);
        shut_ = true;
        const std::thread::id self = std::this_thread::get_id();
        done_.wait(l, [&] {
            return std::all_of(threads_.begin(), threads_.end(),
                               [&](std::thread::id t) { return t == self; });
        });
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<std::thread::id> threads_; // guarded by lock_
    bool shut_ = false;                    // guarded by lock_
};

// A DeliveryGate that lets one call in at a time, so that the opener's callbacks never
// overlap though two threads report (a sender of the channel's own and the deal
// thread). A thread still waiting for its turn when the gate shuts goes away without
// a call: a close from inside a call waits only for calls in progress on other threads,
// and there are none.
class TurnGate {
public:
    // False once shut: nothing is delivered any more.
    bool Enter() {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> l(lock_);
        if (depth_ > 0 && inside_ == self) { // a call made from inside a call
            ++depth_;
            return true;
        }
        turn_.wait(l, [&] { return shut_ || depth_ == 0; });
        if (shut_)
            return false;
        inside_ = self;
        depth_ = 1;
        return true;
    }
    void Leave() {
        {
            std::lock_guard<std::mutex> l(lock_);
            if (--depth_ > 0)
                return;
            inside_ = std::thread::id();
        }
        turn_.notify_all();
    }
    // Shuts the gate; returns once no other thread is inside.
    void Shut() {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> l(lock_);
        shut_ = true;
        turn_.notify_all();
        turn_.wait(l, [&] { return depth_ == 0 || inside_ == self; });
    }

private:
    std::mutex lock_;
    std::condition_variable turn_;
    std::thread::id inside_; // guarded by lock_: the thread whose call runs
    int depth_ = 0;          // guarded by lock_
    bool shut_ = false;      // guarded by lock_
};

class CDvrChannel {
public:
    CDvrChannel(CDvrDevice *device, int32_t type, int32_t channelNo, int32_t sequence = 0,
                int32_t queryKind = 0)
        : device_(device), type_(type), channelNo_(channelNo), sequence_(sequence), queryKind_(queryKind) {}
    virtual ~CDvrChannel() = default;
    CDvrChannel(const CDvrChannel &) = delete;
    CDvrChannel &operator=(const CDvrChannel &) = delete;

    // The new count, or 0 (nothing changed) once the channel is being destroyed.
    int32_t channel_AddRef();
    // The new count; at 0 the channel is destroyed and 0 returned.
    int32_t channel_DecRef();
    int32_t RefCount() const { return refs_.load(); }

    virtual bool Close() { return false; }
    virtual int32_t Pause(bool) { return 0; }
    virtual int32_t GetState(int32_t, void *) { return 0; }
    virtual int32_t Control(int32_t, void *) { return 0; }
    virtual int32_t OnDataEx(char *, int32_t, int32_t) { return 1; }
    virtual int32_t OnData(char *, int32_t length) { return length < 0 ? -1 : 1; }
    // The face-compare channel's own reassembly state (null for every other kind).
    virtual FaceCompareAssembly *FaceCompareState() { return nullptr; }

    int32_t GetType() const { return type_; }
    int32_t GetChannelNo() const { return channelNo_; }
    int32_t GetSequence() const { return sequence_.load(); }
    void SetSequence(int32_t sequence) { sequence_.store(sequence); }
    int32_t GetQueryKind() const { return queryKind_; }
    CDvrDevice *Device() const { return device_.load(); }
    // The session is going: nothing may reach it from this channel any more.
    void Orphan() { device_.store(nullptr); }

protected:
    QDTools::CMyReadWriteMutex lock_;

private:
    std::atomic<CDvrDevice *> device_;
    const int32_t type_;
    const int32_t channelNo_;
    std::atomic<int32_t> sequence_;
    const int32_t queryKind_;
    std::atomic<int32_t> refs_{1};
};

// After a close no message finds the channel, but one may still be in delivery on
// the deal thread holding the dispatcher's reference: wait until ours is the last.
inline void AwaitDelivery(CDvrChannel *channel) {
    constexpr int kMaxWaits = 10000; // a reply callback only stores and signals
    for (int i = 0; i < kMaxWaits && channel->RefCount() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
