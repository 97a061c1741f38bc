/*
 * Supplies the decoder family's shared defaults: a software decode goes on to the class's own
 * Decode, a flush has no picture to give, and the stream format comes from the frame header. The
 * second class fails each decode.
 */
#include "decode/base_decoder.h"

#include "frame_head.h"

using namespace zvplay;

CBaseDecoder::~CBaseDecoder() = default;

int CBaseDecoder::DecodeToList(uint8_t *, std::vector<DecodedPicture> &list) {
    list.clear();
    return kDecodeFailed;
}

int CBaseDecoder::DecodeSoftware(uint8_t *frame, DecodedPicture &out) {
    return Decode(frame, out);
}

int CBaseDecoder::Flush(DecodedPicture &) {
    return kDecodeNoPicture;
}

void CBaseDecoder::takeFormat(const uint8_t *frame) {
    width_ = recordfile::rd16(frame + 32);
    height_ = recordfile::rd16(frame + 34);
    frameRate_ = frame[36];
    channel_ = frame[6];
}

// channel_ is left alone, so a closed decoder still reports the channel of its last frame.
void CBaseDecoder::clearFormat() {
    width_ = 0;
    height_ = 0;
    frameRate_ = 0;
}

int CFFmpegDecoderAndRender::Decode(uint8_t *, DecodedPicture &) {
    return kDecodeFailed;
}
int CFFmpegDecoderAndRender::DecodeSoftware(uint8_t *, DecodedPicture &) {
    return kDecodeFailed;
}
int CFFmpegDecoderAndRender::Open(const uint8_t *) {
    return opened_ ? kDecodeOk : kDecodeFailed;
}
int CFFmpegDecoderAndRender::Close() {
    return 0;
}
