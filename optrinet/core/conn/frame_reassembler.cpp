/*
 * Keeps the unread bytes of a stream between two offsets of one flat buffer: Append copies in at
 * the write offset and Cut copies out at the read offset. Unread bytes are moved to the front only
 * when the tail is too short.
 */
#include "core/conn/frame_reassembler.h"

#include <cstring>
#include <new>

#include "core/proto/frame_header.h"

CFrameReassembler::CFrameReassembler(uint32_t capacity)
    : data_(QDTools::MakeZeroedBytes(capacity)), capacity_(data_ ? capacity : 0) {}

bool CFrameReassembler::Append(const char *data, uint32_t length) {
    if (length == 0)
        return true;
    if (uint64_t(write_) + length > capacity_) {
        const uint32_t unread = write_ - read_;
        // A fill to exactly the capacity is refused here. With capacity 100, read offset 10 and
        // write offset 70, 40 new bytes make 100 and empty the buffer, while 39 are kept after the
        // move.
        if (uint64_t(unread) + length >= capacity_) {
            Reset();
            return false;
        }
        std::memmove(data_.get(), data_.get() + read_, unread);
        read_ = 0;
        write_ = unread;
    }
    std::memcpy(data_.get() + write_, data, length);
    write_ += length;
    return true;
}

CFrameReassembler::CutResult CFrameReassembler::Cut(char *scratch, uint32_t scratchSize, uint32_t &length) {
    length = 0;
    const uint32_t unread = write_ - read_;
    if (unread < OptrinetFrameHeader::kSize)
        return kNothing;
    const uint32_t body =
        OptrinetFrameHeader::ReadDataLength(reinterpret_cast<const uint8_t *>(data_.get() + read_));
    // Compared before the header is added: a length near 2^32 must not wrap past the limit.
    if (scratchSize <= OptrinetFrameHeader::kSize || body >= scratchSize - OptrinetFrameHeader::kSize) {
        Reset();
        return kDropped;
    }
    const uint32_t whole = body + uint32_t(OptrinetFrameHeader::kSize);
    // Nothing is consumed yet, so a later call reads the same header again.
    if (unread < whole)
        return kNothing;
    std::memcpy(scratch, data_.get() + read_, whole);
    read_ += whole;
    if (read_ == write_)
        Reset(); // an empty buffer starts at the front again: no move later
    length = whole;
    return kFrame;
}
