#pragma once
// DecoderHolder: the decoder of one stream instance, picked per codec and picture size,
// with the key-frame wait after a gap and the caller's external decode callback.
#include "ZVPlay.h"
#include "decode/base_decoder.h"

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
    int DecodeFrame(uint8_t *frame, DecodedPicture &out, bool forDisplay);

    void setCallbacks(const ZVPlayManyCallbacks &block) { callbacks_ = block; }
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
};

} // namespace zvplay
