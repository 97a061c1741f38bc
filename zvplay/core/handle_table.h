#pragma once
// Handles given to callers are the objects' addresses, looked up here on every call: a
// stale or foreign handle finds nothing. A found object stays alive until the call's
// reference ends; removal waits for the calls inside it, so once it returns no call of
// the object runs any more.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zvplay {

template <class T> class HandleTable {
    struct Entry {
        std::unique_ptr<T> object;
        int calls = 0; // guarded by the table's mutex
    };

public:
    class Ref {
    public:
        Ref() = default;
        Ref(HandleTable *table, std::shared_ptr<Entry> entry) : table_(table), entry_(std::move(entry)) {}
        Ref(Ref &&other) noexcept : table_(other.table_), entry_(std::move(other.entry_)) {}
        Ref &operator=(Ref &&) = delete;
        Ref(const Ref &) = delete;
        ~Ref() {
            if (entry_)
                table_->release(entry_.get());
        }
        explicit operator bool() const { return entry_ != nullptr; }
        T *get() const { return entry_ ? entry_->object.get() : nullptr; }
        T *operator->() const { return get(); }
        T &operator*() const { return *get(); }

    private:
        HandleTable *table_ = nullptr;
        std::shared_ptr<Entry> entry_;
    };

    enum class Removal { Removed, Unknown, FromOwnCall };

    void *add(std::unique_ptr<T> object) {
        auto entry = std::make_shared<Entry>();
        void *handle = object.get();
        entry->object = std::move(object);
        std::lock_guard<std::mutex> lock(mutex_);
        map_[handle] = std::move(entry);
        return handle;
    }

    Ref find(const void *handle) {
        if (!handle)
            return {};
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(handle);
        if (it == map_.end())
            return {};
        ++it->second->calls;
        inCall().push_back(it->second.get());
        return Ref(this, it->second);
    }

    // Takes the object out of the table once no call is inside it and hands it over;
    // refused from inside a call on the same object, which cannot wait for itself.
    Removal take(const void *handle, std::unique_ptr<T> &out) {
        if (!handle)
            return Removal::Unknown;
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = map_.find(handle);
        if (it == map_.end())
            return Removal::Unknown;
        for (Entry *e : inCall())
            if (e == it->second.get())
                return Removal::FromOwnCall;
        std::shared_ptr<Entry> entry = it->second;
        map_.erase(it);
        idle_.wait(lock, [&] { return entry->calls == 0; });
        out = std::move(entry->object);
        return Removal::Removed;
    }

    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_.size();
    }

private:
    void release(Entry *entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto &stack = inCall();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (*it == entry) {
                stack.erase(std::next(it).base());
                break;
            }
        if (--entry->calls == 0)
            idle_.notify_all();
    }

    // The objects this thread is inside a call of.
    static std::vector<Entry *> &inCall() {
        thread_local std::vector<Entry *> entries;
        return entries;
    }

    std::mutex mutex_; // guards map_ and every entry's calls
    std::condition_variable idle_;
    std::unordered_map<const void *, std::shared_ptr<Entry>> map_;
};

} // namespace zvplay
