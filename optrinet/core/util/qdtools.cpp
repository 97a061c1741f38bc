/*
 * Builds a reader-writer lock on a single writer lock: the first reader takes it, the last one
 * gives it back, and writers wait on the same held flag. A buffer is created with count 0, filled
 * by Allocate, CopyFrom or Attach, each of which drops the old block first, and goes away through
 * ReleaseAutoBuffer. The counter and bit routines keep no state of their own; the tick adds an
 * offset read from the settings.
 */
#include "core/util/qdtools.h"

#include <chrono>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "core/util/settings.h"

namespace QDTools {

// The length tells the two origins apart. Zero can stand for an array because MakeZeroedBytes maps
// nothing shorter than kMappedFrom.
void ZeroedBytesDeleter::operator()(char *data) const {
    if (mapped)
        munmap(data, mapped);
    else
        delete[] data;
}

ZeroedBytes MakeZeroedBytes(size_t bytes) {
    // 262143 bytes still come from new[], 262144 are mapped. The trailing () zeroes the array, and
    // a request for 0 gets one byte, so null can only mean failure.
    if (bytes < kMappedFrom)
        return ZeroedBytes(new (std::nothrow) char[bytes ? bytes : 1]());
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null and would otherwise pass for a block.
    if (block == MAP_FAILED)
        return ZeroedBytes();
    return ZeroedBytes(static_cast<char *>(block), ZeroedBytesDeleter{bytes});
}

void CMyReadWriteMutex::EnterWriter(bool bind) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(writerMutex_);
    if (held_ && owner_ == me) {
        ++depth_; // nested on its own thread; ownership stays
        return;
    }
    writerCv_.wait(lock, [this] { return !held_; });
    held_ = true;
    depth_ = 1;
    // The empty id equals no running thread's id, so a detached hold never matches the nesting
    // test above, even on the thread that took it.
    owner_ = bind ? me : std::thread::id();
}

void CMyReadWriteMutex::LeaveWriter() {
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        // Nested holds need one leave each: at depth 2 the first call returns here, the second
        // frees the lock. The owner is not compared, so a detached hold can end on another thread.
        if (!held_ || --depth_ > 0)
            return;
        held_ = false;
        owner_ = std::thread::id();
    }
    writerCv_.notify_all();
}

void CMyReadWriteMutex::LockRead(bool ownerBound) {
    // Kept while the first reader waits, so no later reader counts itself in before the writer
    // lock is really held.
    std::lock_guard<std::mutex> lock(countLock_);
    if (readers_++ == 0)
        EnterWriter(ownerBound);
}

void CMyReadWriteMutex::UnlockRead() {
    std::lock_guard<std::mutex> lock(countLock_);
    if (readers_ <= 0)
        return;
    if (--readers_ == 0)
        LeaveWriter();
}

void CMyReadWriteMutex::LockWrite() {
    EnterWriter(true);
}

void CMyReadWriteMutex::UnlockWrite() {
    LeaveWriter();
}

CReadWriteMutexLock::CReadWriteMutexLock(CMyReadWriteMutex &mutex, bool write, bool lockNow, bool ownerBound)
    : mutex_(mutex), write_(write) {
    if (!lockNow)
        return;
    if (write)
        mutex_.LockWrite();
    else
        mutex_.LockRead(ownerBound);
    locked_ = true;
}

CReadWriteMutexLock::~CReadWriteMutexLock() {
    if (locked_)
        Unlock();
}

void CReadWriteMutexLock::Lock(bool write) {
    // Unlock picks its path by this flag, so a held lock must be released before it is locked in
    // another mode.
    write_ = write;
    if (write)
        mutex_.LockWrite();
    else
        mutex_.LockRead(true);
    locked_ = true;
}

void CReadWriteMutexLock::Unlock() {
    if (write_)
        mutex_.UnlockWrite();
    else
        mutex_.UnlockRead();
    locked_ = false;
}

} // namespace QDTools

CAutoBuffer::~CAutoBuffer() {
    Free();
}

void CAutoBuffer::Free() {
    block_.reset();
    data_ = nullptr;
    size_ = 0;
}

int CAutoBuffer::Allocate(int32_t n) {
    Free();
    capacity_ = 0;
    if (n < 0)
        return 0;
    // n = 0 succeeds with size 0, as the block still has one byte.
    block_ = QDTools::MakeZeroedBytes(size_t(n));
    data_ = block_.get();
    if (!data_)
        return 0;
    size_ = capacity_ = n;
    return 1;
}

int CAutoBuffer::CopyFrom(int32_t n, const void *source) {
    Free();
    if (n < 0 || !source)
        return 0;
    block_.reset(new (std::nothrow) char[size_t(n) + 1]);
    data_ = block_.get();
    if (!data_)
        return 0;
    std::memcpy(data_, source, size_t(n));
    data_[n] = 0;
    size_ = n;
    return 1;
}

int CAutoBuffer::Attach(int32_t n, char *data) {
    Free();
    if (n < 0) {
        delete[] data;
        return 0;
    }
    block_ = data ? QDTools::ZeroedBytes(data) : QDTools::MakeZeroedBytes(size_t(n));
    data_ = block_.get();
    if (!data_)
        return 0;
    size_ = n;
    return 1;
}

CAutoBuffer *MakeAutoBuffer(int32_t n, const void *data, bool copy) {
    if (n <= 0)
        return nullptr;
    auto *buffer = new (std::nothrow) CAutoBuffer;
    if (!buffer)
        return nullptr;
    const int ok =
        copy ? buffer->CopyFrom(n, data) : buffer->Attach(n, static_cast<char *>(const_cast<void *>(data)));
    if (!ok) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

CAutoBuffer *MakeEmptyAutoBuffer(int32_t n) {
    if (n <= 0)
        return nullptr;
    auto *buffer = new (std::nothrow) CAutoBuffer;
    if (!buffer)
        return nullptr;
    if (!buffer->Allocate(n)) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void ReleaseAutoBuffer(CAutoBuffer *buffer) {
    if (buffer && buffer->Release())
        delete buffer;
}

int32_t AtomicIncrement(std::atomic<int32_t> *count) {
    return count->fetch_add(1) + 1;
}

int32_t AtomicDecrement(std::atomic<int32_t> *count) {
    return count->fetch_sub(1) - 1;
}

int32_t AtomicIncrementUnlessDead(std::atomic<int32_t> *count) {
    int32_t n = count->load();
    while (n > 0) {
        // A failed exchange reloads n, so the loop tests the fresh count for 0 before trying
        // again.
        if (count->compare_exchange_weak(n, n + 1))
            return n + 1;
    }
    return 0;
}

void SetBit(uint8_t *bytes, uint32_t n) {
    // For n = 10 this sets bit 2 (mask 4) of byte 1. The caller provides enough bytes.
    bytes[n / 8] = uint8_t(bytes[n / 8] | (1u << (n % 8)));
}

bool TestBit(const uint8_t *bytes, uint32_t n) {
    return (bytes[n / 8] >> (n % 8)) & 1u;
}

uint32_t GetTick() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return uint32_t(uint64_t(ms.count())) + OptrinetSettings().tickOffsetMs.load(std::memory_order_relaxed);
}
