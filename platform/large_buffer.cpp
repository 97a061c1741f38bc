#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace platform {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
// Below this a block is mostly one partial huge page: the heap serves it as before.
constexpr size_t kMapFrom = size_t(1) << 20;
} // namespace

LargeBuffer::LargeBuffer(size_t bytes) {
    if (bytes == 0)
        return;
    if (bytes < kMapFrom) {
        data_ = static_cast<uint8_t *>(std::calloc(bytes, 1));
        size_ = data_ ? bytes : 0;
        return;
    }
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // One huge page more, so that an aligned start can be cut out of the mapping.
    void *raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return;
    auto *start = static_cast<uint8_t *>(raw);
    auto *aligned =
        reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    if (aligned > start)
        munmap(start, size_t(aligned - start));
    const size_t tail = kHugePage - size_t(aligned - start);
    if (tail)
        munmap(aligned + length, tail);
    // Advice only: without huge pages the block is still correct, in small pages.
    madvise(aligned, length, MADV_HUGEPAGE);
    // Touched now, as a surface's creation always did, not by its first picture. Where the
    // advice was taken, the first store of each huge page faults it in whole.
    for (size_t at = 0; at < length; at += 4096)
        aligned[at] = 0;
    data_ = aligned;
    size_ = bytes;
    mapped_ = length;
}

LargeBuffer::~LargeBuffer() {
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBuffer &LargeBuffer::operator=(LargeBuffer &&other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void LargeBuffer::release() {
    if (mapped_)
        munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

} // namespace platform
