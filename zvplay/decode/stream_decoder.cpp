/*
 * Serialises access to one DecoderHolder: each method here takes mutex_ and forwards to the
 * holder. The exception is decodeForDisplay, which looks up the caller's decode callback under the
 * lock and, when there is one, runs it after the lock is released. That path uses the external_
 * buffer unguarded, so decodeForDisplay must not run on two threads at once.
 */
#include "decode/stream_decoder.h"

#include <cstring>

namespace zvplay {

void StreamDecoder::setWindow(ZVPlayWindow window) {
    std::lock_guard<std::mutex> lock(mutex_);
    holder_.setWindow(window);
}

void StreamDecoder::setWindow(ZVPlayWindow window, const ZVPlayWndParam *param) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both choices switch one way here: a zero field leaves the earlier setting as it is. They are
    // made before the window is set, within the same lock, so no decode runs between them.
    if (param && param->disableHardwareDecode)
        holder_.setHardwareAllowed(false);
    if (param && param->renderDecoder && window)
        holder_.setRenderDecoderWanted(true);
    holder_.setWindow(window);
}

void StreamDecoder::setCallbacks(const ZVPlayManyCallbacks &block) {
    std::lock_guard<std::mutex> lock(mutex_);
    holder_.setCallbacks(block);
}

ZVPlayManyCallbacks StreamDecoder::callbacks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holder_.callbacks();
}

VideoDecodeCallback StreamDecoder::externalDecoder(void *&user) {
    std::lock_guard<std::mutex> lock(mutex_);
    return holder_.externalDecoder(user);
}

int StreamDecoder::decodeForDisplay(uint8_t *frame, bool keyOnly, DecodedPicture &out,
                                    uint8_t (&header)[40]) {
    VideoDecodeCallback external;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        external = holder_.externalDecoder(user);
        if (!external) {
            // Key frames alone (the fast modes) are each shown: none is held back.
            if (keyOnly) {
                const int r = holder_.DecodeAlone(frame, out, false, true);
                // The header is copied whatever r is; DecodeFrame below fills it itself, as its
                // picture may be an earlier frame's.
                std::memcpy(header, frame, 40);
                return r;
            }
            return holder_.DecodeFrame(frame, out, true, header);
        }
    }
    // The caller's decoder runs without the decoder lock.
    const int r = DecodeExternally(external, user, frame, external_, out);
    std::memcpy(header, frame, 40);
    return r;
}

int StreamDecoder::flush(DecodedPicture &out, uint8_t (&header)[40]) {
    std::lock_guard<std::mutex> lock(mutex_);
    return holder_.Flush(out, header);
}

void StreamDecoder::discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    holder_.Discard();
}

} // namespace zvplay
