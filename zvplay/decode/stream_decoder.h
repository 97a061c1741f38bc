#pragma once
// StreamDecoder: the decode stage of a stream instance: its DecoderHolder under the
// decoder lock, and the picture buffer the caller's own decode callback fills, which runs
// with no lock held. While the instance plays, its decode item is the one that decodes;
// the set-up slots, the stop, the first picture of a file and the thumbnail worker take
// the lock for their turn.
#include "ZVPlay.h"
#include "input/decoder_holder.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace zvplay {

class StreamDecoder {
public:
    void setWindow(ZVPlayWindow window);
    // The window parameters' decoder choices (hardware off, render decoder) and the window.
    void setWindow(ZVPlayWindow window, const ZVPlayWndParam *param);
    void setCallbacks(const ZVPlayManyCallbacks &block);
    ZVPlayManyCallbacks callbacks();

    // The decode item's frame for display into out, header the frame's whose picture it is
    // (that of the frame itself for the caller's decoder and for key frames decoded alone,
    // keyOnly). DecoderHolder's answers.
    int decodeForDisplay(uint8_t *frame, bool keyOnly, DecodedPicture &out, uint8_t (&header)[40]);
    // The end of the stream: the next picture held back, -3 with none left.
    int flush(DecodedPicture &out, uint8_t (&header)[40]);
    // Pictures held back are dropped.
    void discard();
    // Frames went in since the decoder was last emptied; read without the lock.
    bool holding() const { return holder_.holding(); }

    // The caller's decode callback of the many-callbacks block, if one is set.
    VideoDecodeCallback externalDecoder(void *&user);

    // f(holder) under the decoder lock, for work of several steps (a thumbnail).
    template <class F> auto withHolder(F &&f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(holder_);
    }

private:
    // The decoder lock: taken alone or after a file player's file lock, never with the
    // instance lock; the decoders take the process-wide hardware lock under it.
    std::mutex mutex_;
    DecoderHolder holder_;          // guarded by mutex_
    std::vector<uint8_t> external_; // the decode item's only
};

} // namespace zvplay
