/*
 * Holds unread bytes in one malloc block and makes room by the cheapest means that serves: the
 * free tail, then sliding the unread bytes to the front, then a larger block. Append goes through
 * Reserve before it copies. Reserve may move the bytes, so pointers taken from the buffer earlier
 * must be fetched again after either call.
 */
#include "proto/byte_buffer.h"

#include <cstdlib>
#include <cstring>

namespace zvnet {
namespace {

constexpr size_t kLadder[] = {128,   192,    256,    384,    512,    1024,   2048,   3072,
                              4096,  8192,   12288,  16384,  24576,  32768,  49152,  65536,
                              98304, 131072, 196608, 262144, 393216, 524288, 786432, 1048576};
constexpr size_t kMaxBlock = 0x3fffffff;

// The first step that fits wins, so the table must stay ascending: 200 gives 256. Sizes above
// 1048576 come back unrounded.
size_t LadderSize(size_t n) {
    for (size_t s : kLadder)
        if (s >= n)
            return s;
    return n;
}

} // namespace

ByteBuffer &ByteBuffer::operator=(ByteBuffer &&o) noexcept {
    if (this != &o) {
        Free();
        data_ = o.data_;
        read_ = o.read_;
        write_ = o.write_;
        capacity_ = o.capacity_;
        marker = o.marker;
        o.data_ = nullptr;
        o.read_ = o.write_ = o.capacity_ = 0;
        o.marker = 0;
    }
    return *this;
}

int ByteBuffer::Reserve(size_t n) {
    if (!data_) {
        const size_t cap = LadderSize(n);
        if (n == 0 || cap > kMaxBlock)
            return kNoMemory;
        data_ = static_cast<uint8_t *>(std::malloc(cap));
        if (!data_)
            return kNoMemory;
        capacity_ = cap;
        read_ = write_ = 0;
        return 0;
    }
    if (capacity_ - write_ >= n)
        return 0;
    const size_t unread_bytes = write_ - read_;
    // With capacity 128, read 100 and write 120, a request for 50 finds 8 bytes at the end but 108
    // beside the 20 unread ones, so those slide to offset 0.
    if (capacity_ - unread_bytes >= n) {
        std::memmove(data_, data_ + read_, unread_bytes);
        read_ = 0;
        write_ = unread_bytes;
        return 0;
    }
    // Subtracting avoids the wrap that n + unread_bytes could have for a huge n.
    if (n > kMaxBlock - unread_bytes)
        return kNoMemory;
    const size_t cap = LadderSize(n + unread_bytes);
    auto *block = static_cast<uint8_t *>(std::malloc(cap));
    // The old block is still in place here, so a failed growth loses no unread bytes.
    if (!block)
        return kNoMemory;
    if (unread_bytes)
        std::memcpy(block, data_ + read_, unread_bytes);
    std::free(data_);
    data_ = block;
    capacity_ = cap;
    read_ = 0;
    write_ = unread_bytes;
    return 0;
}

int ByteBuffer::Append(const void *data, size_t n) {
    if (!data || n == 0)
        return 0;
    const int rc = Reserve(n);
    if (rc != 0)
        return rc;
    if (capacity_ - write_ < n)
        return -1;
    std::memcpy(data_ + write_, data, n);
    write_ += n;
    return 0;
}

void ByteBuffer::Free() {
    std::free(data_);
    data_ = nullptr;
    read_ = write_ = capacity_ = 0;
}

} // namespace zvnet
