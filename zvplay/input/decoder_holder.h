#pragma once
// DecoderHolder: the decoder of one stream instance, picked per codec and picture size,
// with the key-frame wait after a gap and the caller's external decode callback.
#include "ZVPlay.h"
#include "decode/base_decoder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zvplay {

// The external decode callback of the many-callbacks block: 0 when it filled the picture.
using VideoDecodeCallback = int (*)(const void *frame, void *picture, void *user);

enum class DecoderKind { None = 0, H264, H265, Mjpeg };
DecoderKind decoderKindFor(uint8_t codec);

// A frame through the caller's decode callback, into a picture laid out in buffer.
int DecodeExternally(VideoDecodeCallback callback, void *user, const uint8_t *frame,
                     std::vector<uint8_t> &buffer, DecodedPicture &out);

class DecoderHolder {
public:
    DecoderHolder();
    ~DecoderHolder();
    DecoderHolder(const DecoderHolder &) = delete;
    DecoderHolder &operator=(const DecoderHolder &) = delete;

    // 0 or -3 decoded (-3: no picture ready yet), -1 refused or failed, -2 no decoder.
    // header (40 bytes, may be null): the header of the frame the picture is of. A stream
    // with B-frames is decoded in another order than it is shown: the picture that comes
    // out is often an earlier frame's, with that frame's time.
    int DecodeFrame(uint8_t *frame, DecodedPicture &out, bool forDisplay, uint8_t *header = nullptr);
    // The end of a stream: the next picture the decoder still holds back (0, header as
    // above), -3 when none is left; the decoder then takes a new stream from a key frame.
    int Flush(DecodedPicture &out, uint8_t *header = nullptr);
    // Pictures held back are dropped: what comes next is another part of the stream.
    void Discard();
    // One frame on its own (a thumbnail, a snapshot, the first picture of a file): its own
    // picture, taken out of a decoder that would hold it back; nothing stays behind.
    // afterDecodeOnly: the decode-only frame just given stays as the frame's reference.
    int DecodeAlone(uint8_t *frame, DecodedPicture &out, bool afterDecodeOnly = false,
                    bool forDisplay = false);

    // Frames were given since the decoder was last emptied: it may hold pictures back.
    // Read without the holder's lock by the take that meets the end of the stream.
    bool holding() const { return holding_.load(std::memory_order_relaxed); }

    void setCallbacks(const ZVPlayManyCallbacks &block) { callbacks_ = block; }
    const ZVPlayManyCallbacks &callbacks() const { return callbacks_; }
    // The caller's decode callback of the block and its user value, or null.
    VideoDecodeCallback externalDecoder(void *&user) const {
        user = callbacks_.user;
        return reinterpret_cast<VideoDecodeCallback>(callbacks_.videoDecode);
    }
    void setHardwareAllowed(bool on) { hardwareAllowed_ = on; }
    void setRenderDecoderWanted(bool on) { renderDecoderWanted_ = on; }
    void setWindow(ZVPlayWindow window) { window_ = window; }
    bool renderDecoderWanted() const { return renderDecoderWanted_; }
    bool hardwareAllowed() const { return hardwareAllowed_; }
    bool waitingForKey() const { return waitKey_; }
    // The current decoder (null: none), for tests.
    const CBaseDecoder *decoder() const { return decoder_.get(); }

private:
    void forget();
    int decodeWith(uint8_t *frame, DecodedPicture &out, bool forDisplay);
    // The header of the frame whose tag came back with the picture; the frame's own when
    // no frame in flight has it.
    void headerOfPicture(const uint8_t *frame, uint8_t *header) const;

    std::unique_ptr<CBaseDecoder> decoder_;
    bool waitKey_ = false;
    bool decodedBefore_ = false;
    bool chromaLogged_ = false;  // once per stream: its chroma format is not 4:2:0
    bool chromaChecked_ = false; // the key frame the decoder started with was looked at
    uint32_t lastNumber_ = 0;
    DecoderKind kind_ = DecoderKind::None;
    int width_ = 0, height_ = 0;
    ZVPlayManyCallbacks callbacks_{};
    bool hardwareAllowed_ = true;
    bool renderDecoderWanted_ = false;
    ZVPlayWindow window_ = nullptr;
    std::vector<uint8_t> external_; // picture buffer of the external decode callback
    // Headers of the frames given to the decoder, by tag: more than a decoder may hold back.
    static constexpr size_t kInFlight = 64;
    struct InFlight {
        uint64_t tag = 0;
        std::array<uint8_t, 40> header{};
    };
    std::array<InFlight, kInFlight> inFlight_{};
    uint64_t nextTag_ = 0;
    std::atomic<bool> holding_{false};
};

} // namespace zvplay
