#pragma once
// Growable buffer in which messages are packed and received. The bytes between the
// read and the write offset are the unread ones.
#include <cstddef>
#include <cstdint>

namespace zvnet {

class ByteBuffer {
public:
    static constexpr int kNoMemory = -10;

    ByteBuffer() = default;
    ~ByteBuffer() { Free(); }
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ByteBuffer(ByteBuffer &&o) noexcept { *this = static_cast<ByteBuffer &&>(o); }
    ByteBuffer &operator=(ByteBuffer &&o) noexcept;

    // Room for n more bytes at the write end: 0, or kNoMemory.
    int Reserve(size_t n);
    // 0 (also for null data or n 0), the error of Reserve, or -1.
    int Append(const void *data, size_t n);
    void Free();

    uint8_t *data() const { return data_; }
    size_t read_offset() const { return read_; }
    size_t write_offset() const { return write_; }
    size_t capacity() const { return capacity_; }
    size_t unread() const { return write_ - read_; }
    uint8_t *read_ptr() const { return data_ + read_; }
    uint8_t *write_ptr() const { return data_ + write_; }
    size_t free_space() const { return capacity_ - write_; }
    void Commit(size_t n) { write_ += n; }
    void Consume(size_t n) {
        read_ += n;
        if (read_ == write_)
            read_ = write_ = 0;
    }
    void Clear() { read_ = write_ = 0; }

    uint8_t marker = 0;

private:
    uint8_t *data_ = nullptr;
    size_t read_ = 0;
    size_t write_ = 0;
    size_t capacity_ = 0;
};

} // namespace zvnet
