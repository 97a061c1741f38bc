#pragma once
// The frame cutter of every connection: received bytes are appended, whole frames
// (20-byte header and dataLength body bytes) are cut off the front one at a time.
// Not locked itself; its owner locks around each call.
#include <cstdint>
#include <memory>

#include "core/util/qdtools.h"

class CFrameReassembler {
public:
    static constexpr uint32_t kCapacity = 4194304; // 4 MB

    explicit CFrameReassembler(uint32_t capacity = kCapacity);

    // False when the bytes do not fit even after moving the unread ones to the
    // front: the buffer is emptied then, since the stream has a gap no frame can span.
    bool Append(const char *data, uint32_t length);

    enum CutResult { kNothing, kFrame, kDropped };
    // Copies the next whole frame into scratch and sets length. A header announcing
    // a frame of scratchSize bytes or more empties the buffer (kDropped): such a
    // frame can never be handed on.
    CutResult Cut(char *scratch, uint32_t scratchSize, uint32_t &length);

    void Reset() { write_ = read_ = 0; }
    uint32_t Buffered() const { return write_ - read_; }
    uint32_t Capacity() const { return capacity_; }
    bool Valid() const { return data_ != nullptr; }

private:
    QDTools::ZeroedBytes data_;
    uint32_t capacity_;
    uint32_t write_ = 0;
    uint32_t read_ = 0;
};
