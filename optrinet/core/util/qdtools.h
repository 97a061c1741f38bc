#pragma once
// The library's lock, zeroed byte blocks, reference-counted buffer, atomic counters,
// bit routines and millisecond tick.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace QDTools {

// Zeroed bytes for the buffers of a quarter megabyte and more: each connection's
// receive and reassembly buffers, pictures being put together, the deal thread's
// scratch. From kMappedFrom on a block is mapped on its own: the kernel hands it over
// zeroed, a page takes memory only once it is written, and a freed block goes back to
// the system at once. Taken from the heap, blocks of that size made and freed by many
// threads stayed with the process after a clean-up, over 100 MB after some thousand
// calls, and each pushed the allocator's own mapping threshold up for the next ones.
struct ZeroedBytesDeleter {
    size_t mapped = 0; // the mapping's length; 0 for an array from new[]
    void operator()(char *data) const;
};
using ZeroedBytes = std::unique_ptr<char[], ZeroedBytesDeleter>;
constexpr size_t kMappedFrom = size_t(256) << 10;

// bytes zeroed bytes (one for 0), or null when they cannot be had.
ZeroedBytes MakeZeroedBytes(size_t bytes);

// Readers share the lock and writers exclude everyone. The first reader takes the
// writer lock for all readers; taken detached (ownerBound false) it may be given
// back by whichever reader leaves last, on any thread. The write lock nests on its
// own thread. A thread holding a read lock must not ask for the write lock.
class CMyReadWriteMutex {
public:
    CMyReadWriteMutex() = default;
    CMyReadWriteMutex(const CMyReadWriteMutex &) = delete;
    CMyReadWriteMutex &operator=(const CMyReadWriteMutex &) = delete;

    void LockRead(bool ownerBound = false);
    void UnlockRead();
    void LockWrite();
    void UnlockWrite();

private:
    void EnterWriter(bool bind);
    void LeaveWriter();

    std::mutex countLock_; // guards readers_; held while the first reader waits
    int32_t readers_ = 0;

    // The writer lock: held by one thread (owner_), or detached on behalf of readers.
    std::mutex writerMutex_;
    std::condition_variable writerCv_;
    bool held_ = false;     // guarded by writerMutex_
    std::thread::id owner_; // guarded by writerMutex_; empty while detached
    int32_t depth_ = 0;     // guarded by writerMutex_
};

// Scoped lock over a CMyReadWriteMutex.
class CReadWriteMutexLock {
public:
    CReadWriteMutexLock(CMyReadWriteMutex &mutex, bool write, bool lockNow = true, bool ownerBound = false);
    ~CReadWriteMutexLock();
    CReadWriteMutexLock(const CReadWriteMutexLock &) = delete;
    CReadWriteMutexLock &operator=(const CReadWriteMutexLock &) = delete;

    void Relock() { Lock(write_); }
    // A read lock taken this way is owner-bound.
    void Lock(bool write);
    void Unlock();
    bool IsLocked() const { return locked_; }

private:
    CMyReadWriteMutex &mutex_;
    bool write_;
    bool locked_ = false;
};

// Base of reference-counted objects: the count starts at 0.
class IReferable {
public:
    virtual ~IReferable() = default;
    // True unless the count was -1 before.
    bool AddRef() { return count_.fetch_add(1) != -1; }
    // True when the count went from 1 to 0: the caller then deletes the object.
    bool Release() { return count_.fetch_sub(1) == 1; }
    int32_t RefCount() const { return count_.load(); }

private:
    std::atomic<int32_t> count_{0};
};

} // namespace QDTools

// A byte block shared by the send queue and the operation in flight without copies.
class CAutoBuffer : public QDTools::IReferable {
public:
    CAutoBuffer() = default;
    ~CAutoBuffer() override;
    CAutoBuffer(const CAutoBuffer &) = delete;
    CAutoBuffer &operator=(const CAutoBuffer &) = delete;

    // n zeroed bytes; size = capacity = n. 0 (size 0) when memory runs out.
    int Allocate(int32_t n);
    // n bytes of source and a zero after them; size = n. The source must not be null.
    int CopyFrom(int32_t n, const void *source);
    // Takes ownership of an array from new[] (or allocates n zeroed bytes for null).
    int Attach(int32_t n, char *data);

    int32_t GetSize() const { return size_; }
    int32_t GetCapacity() const { return capacity_; }
    char *GetData() { return data_; }
    const char *GetData() const { return data_; }

private:
    void Free();
    QDTools::ZeroedBytes block_; // owns data_
    char *data_ = nullptr;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
};

// Null for n <= 0 or when the buffer cannot be filled. The new buffer's count is 0:
// its first holder takes the first reference.
CAutoBuffer *MakeAutoBuffer(int32_t n, const void *data, bool copy);
CAutoBuffer *MakeEmptyAutoBuffer(int32_t n);
// Drops one reference; deletes the buffer with the last one. Null is ignored.
void ReleaseAutoBuffer(CAutoBuffer *buffer);

// Interlocked +1 / -1; the new value.
int32_t AtomicIncrement(std::atomic<int32_t> *count);
int32_t AtomicDecrement(std::atomic<int32_t> *count);
// Takes a reference only while the object lives: the new value, or 0 (nothing
// changed) once the count has reached 0 or less.
int32_t AtomicIncrementUnlessDead(std::atomic<int32_t> *count);

// Bit n is bit n % 8 of byte n / 8.
void SetBit(uint8_t *bytes, uint32_t n);
bool TestBit(const uint8_t *bytes, uint32_t n);

// Millisecond tick, 32 bits, wrapping; differences are taken modulo 2^32.
uint32_t GetTick();
inline uint32_t TickSince(uint32_t then, uint32_t now) {
    return now - then;
}
