#pragma once
// CFFmpegDecoder: FFmpeg with a hardware decode device (DXVA2 on the original platform),
// for large pictures. It decodes only through the device: without one it answers -1 and
// its holder uses a HiSilicon decoder. The process-wide hardware count says how many of
// them hold a device; none opens while the count has reached the limit.
#include "decode/base_decoder.h"
#include "decode/ffmpeg_api.h"

#include <memory>

namespace zvplay {

// Owners of the FFmpeg objects, freed through the bound functions.
struct CodecContextFree {
    std::shared_ptr<const FFmpegApi> api;
    void operator()(AVCodecContext *c) const {
        if (api->avcodec_close)
            api->avcodec_close(c);
        api->avcodec_free_context(&c);
    }
};
struct FrameFree {
    std::shared_ptr<const FFmpegApi> api;
    void operator()(AVFrame *f) const { api->av_frame_free(&f); }
};
struct PacketFree {
    std::shared_ptr<const FFmpegApi> api;
    void operator()(AVPacket *p) const { api->av_packet_free(&p); }
};
struct BufferUnref {
    std::shared_ptr<const FFmpegApi> api;
    void operator()(AVBufferRef *b) const { api->av_buffer_unref(&b); }
};
struct ParametersFree {
    std::shared_ptr<const FFmpegApi> api;
    void operator()(AVCodecParameters *p) const { api->avcodec_parameters_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferUnref>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFree>;

// Codec byte to FFmpeg codec: 1, 2, 9 H.264; 7, 8, 10 H.265; 4, 5 MJPEG; else none.
AVCodecID codecForByte(uint8_t codec);

// Annex B to 4-byte lengths in place, from the first 4-byte start code on (only 4-byte
// codes count). Answers where the rewrite began, or length when there was none.
size_t AnnexBToLengthPrefixed(uint8_t *payload, size_t length);
// Its undoing, from where the rewrite began: 00 00 00 01 over every length that fits. No
// look at the first bytes: a one-byte first unit's length reads as a start code.
void UndoLengthPrefixed(uint8_t *payload, size_t length, size_t from);

} // namespace zvplay

class CFFmpegDecoder : public CBaseDecoder {
public:
    explicit CFFmpegDecoder(bool hardwareRequested);
    CFFmpegDecoder(bool hardwareRequested, std::shared_ptr<const zvplay::FFmpegApi> api);
    ~CFFmpegDecoder() override;
    int Decode(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int DecodeSoftware(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int Open(const uint8_t *frame) override;
    // Answers the hardware-requested flag.
    int Close() override;
    int Flush(zvplay::DecodedPicture &out) override;

    // Open hardware decoders in the process.
    static int hardwareCount();

private:
    static enum AVPixelFormat chooseFormat(AVCodecContext *ctx, const enum AVPixelFormat *formats);
    bool openHardware(const uint8_t *frame);
    // The first half of Close: FFmpeg objects freed, the hardware count given back.
    void release();
    void hardwareFailed();
    // The decoded frame_ as the picture: copied back from a hardware surface first.
    int deliver(int received, uint8_t codecByte, zvplay::DecodedPicture &out);

    std::shared_ptr<const zvplay::FFmpegApi> api_;
    int32_t surfaceFormat_ = -1;
    const AVCodec *codec_ = nullptr;
    zvplay::FramePtr frame_;
    zvplay::FramePtr copied_;
    zvplay::CodecContextPtr context_;
    zvplay::PacketPtr packet_;
    zvplay::BufferPtr device_;
    int32_t codecId_ = 0;
    uint8_t codecByte_ = 0;
    bool holdsCount_ = false;
    bool draining_ = false; // the end of the stream was sent, pictures are being taken out
};
