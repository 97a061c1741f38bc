#pragma once
// Small integer ids that the vendor libraries hand back as the user value of their
// callbacks, in place of a pointer: one process-wide table of archive plays,
// exports and upgrades (untyped) and of live contexts (shared).
//
// Ids are never reused. An entry goes when its record is freed (remove), so a
// stale id finds nothing, never a freed record or a new one at the same address.
// The lock guards both maps and the counter; adds run on caller threads, finds on
// the libraries' threads.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "vsdk/api/VSDK_types.h"

class BaseSdkInterface;

// What a live frame needs, shared between the registry and the play.
struct LiveCallbackContext {
    uint64_t playHandle = 0;
    uint16_t channel = 0;
    uint8_t stream = 0;
    VSDK_FrameCallback callback = nullptr;
    void *userData = nullptr;
    int64_t nativePlayHandle = 0;
    BaseSdkInterface *backend = nullptr;
    // Written only on the library's data thread.
    int32_t lastFrameRate = 0;
    uint64_t clockMs = 0;
};

class CallbackContextRegistry {
public:
    static CallbackContextRegistry &instance();

    int32_t add(void *object);
    int32_t addLive(std::shared_ptr<LiveCallbackContext> context);
    // Null for an id never added or already removed; adds nothing.
    void *find(int32_t id);
    std::shared_ptr<LiveCallbackContext> findLive(int32_t id);
    void remove(int32_t id);
    size_t size();

private:
    std::mutex lock; // guards counter, objects and live
    int32_t counter = 0;
    std::map<int32_t, void *> objects;
    std::map<int32_t, std::shared_ptr<LiveCallbackContext>> live;
};

// A backend's registry ids by record address, so that a record's id goes when the
// record is stopped or freed.
class CallbackIdBook {
public:
    CallbackIdBook() = default;
    CallbackIdBook(const CallbackIdBook &) = delete;
    CallbackIdBook &operator=(const CallbackIdBook &) = delete;
    // Ids still filed go with the book (before the backend frees what it left).
    ~CallbackIdBook() {
        for (const auto &entry : ids)
            CallbackContextRegistry::instance().remove(entry.second);
    }
    // Files the record afresh (an earlier id of it goes) and gives its new id.
    int32_t add(void *record) {
        forget(record);
        const int32_t id = CallbackContextRegistry::instance().add(record);
        std::lock_guard<std::mutex> guard(lock);
        ids[record] = id;
        return id;
    }
    void forget(const void *record) {
        int32_t id = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            const auto it = ids.find(record);
            if (it == ids.end())
                return;
            id = it->second;
            ids.erase(it);
        }
        CallbackContextRegistry::instance().remove(id);
    }

private:
    std::mutex lock; // guards ids
    std::map<const void *, int32_t> ids;
};
