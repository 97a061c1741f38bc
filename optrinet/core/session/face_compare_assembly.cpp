#include "core/session/face_compare_assembly.h"

#include <cstring>

void FaceCompareAssembly::Reset() {
    expected_ = 0;
    filled_ = 0;
    open_ = false;
    complete_ = false;
}

bool FaceCompareAssembly::Feed(uint8_t param1, uint8_t param2, uint32_t sequence, const char *body,
                               uint32_t length) {
    if (complete_)
        Reset();
    const bool first = param1 == 0x12 && param2 == 0x34;
    const bool middle = param1 == 0x56 && param2 == 0x78;
    const bool last = param1 == 0x89 && param2 == 0x01;
    if (first) {
        Reset();
        if (sequence > kMaxBytes)
            return false; // announced larger than we keep: the whole message is dropped
        expected_ = sequence;
        open_ = true;
    }
    if (!open_)
        return false; // a stray part, with no first part before it
    if (first || middle || last) {
        if (length > expected_ - filled_) {
            Reset(); // more than announced: the message is broken, drop it
            return false;
        }
        if (length) {
            if (buffer_.size() < size_t(filled_) + length + 1)
                buffer_.resize(size_t(filled_) + length + 1);
            std::memcpy(buffer_.data() + filled_, body, length);
            filled_ += length;
        }
    }
    if (filled_ != expected_)
        return false;
    if (buffer_.size() < size_t(filled_) + 1)
        buffer_.resize(size_t(filled_) + 1);
    buffer_[filled_] = '\0';
    complete_ = true;
    open_ = false;
    return true;
}
