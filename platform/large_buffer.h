#pragma once
// Zeroed memory for surfaces and pictures of a megabyte and more, in 2 MiB pages where the
// kernel offers them (transparent huge pages on request). On a virtual machine the first
// touch of each 4 KiB page is a fault far dearer than zeroing it: a 720p surface cost
// about a thousand of them, and sixteen streams starting at once paid them all together.
#include <cstddef>
#include <cstdint>

namespace platform {

class LargeBuffer {
public:
    LargeBuffer() = default;
    // Empty when the memory cannot be had.
    explicit LargeBuffer(size_t bytes);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer &&other) noexcept;
    LargeBuffer &operator=(LargeBuffer &&other) noexcept;
    LargeBuffer(const LargeBuffer &) = delete;
    LargeBuffer &operator=(const LargeBuffer &) = delete;

    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the block was mapped on its own (2 MiB aligned) rather than taken from the heap.
    bool mapped() const { return mapped_ != 0; }

private:
    void release();
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;
};

} // namespace platform
