/*
 * Turns one stream's frames into pictures, choosing a decoder by codec, picture size and whether
 * the picture is for display. DecodeFrame checks a frame, replaces the decoder when codec or size
 * changes, and passes the frame through decodeWith, which files its 40-byte header under a tag.
 * headerOfPicture uses the tag that comes back to find which frame a picture belongs to, as
 * pictures may come out late. Flush empties the decoder one picture at a time, and Discard and
 * DecodeAlone build on it. A failed decode or a gap in the numbers sets waitKey_, which refuses
 * 'P' frames until another frame is decoded.
 */
#include "input/decoder_holder.h"

#include "core/diag.h"
#include "decode/chroma_format.h"
#include "decode/ffmpeg_api.h"
#include "decode/ffmpeg_decoder.h"
#include "decode/hisi_decoders.h"
#include "render/display_picture.h"

#include "frame_head.h"

#include <cstring>
#include <new>

namespace zvplay {

DecoderKind decoderKindFor(uint8_t codec) {
    switch (codec) {
    case 1:
    case 2:
    case 9:
        return DecoderKind::H264;
    case 7:
    case 8:
    case 10:
        return DecoderKind::H265;
    case 4:
    case 5:
        return DecoderKind::Mjpeg;
    default:
        return DecoderKind::None;
    }
}

namespace {
// Null stands for short memory as well as for None, so the result has to be tested before use.
std::unique_ptr<CBaseDecoder> makeHisi(DecoderKind kind) {
    switch (kind) {
    case DecoderKind::H264:
        return std::unique_ptr<CBaseDecoder>(new (std::nothrow) CHisi264Decoder());
    case DecoderKind::H265:
        return std::unique_ptr<CBaseDecoder>(new (std::nothrow) CHisi265Decoder());
    case DecoderKind::Mjpeg:
        return std::unique_ptr<CBaseDecoder>(new (std::nothrow) CHisiMJPEGDecoder());
    default:
        return nullptr;
    }
}
} // namespace

int DecodeExternally(VideoDecodeCallback callback, void *user, const uint8_t *frame,
                     std::vector<uint8_t> &buffer, DecodedPicture &out) {
    const int w = recordfile::rd16(frame + 32), h = recordfile::rd16(frame + 34);
    // Width and height are 16-bit fields, and 65535 x 65535 would overflow int, so the product is
    // taken in size_t. 1920 x 1080 needs 3110400 bytes of planes and 104 in front of them, 3110504
    // in all.
    const size_t need = size_t(w) * size_t(h) * 3 / 2 + 104;
    // The buffer only grows and is used again for the next frame, so the plane pointers in out
    // hold until the next call with the same buffer.
    if (buffer.size() < need) {
        try {
            buffer.resize(need);
        } catch (const std::bad_alloc &) {
            return -1;
        }
    }
    uint8_t *b = buffer.data();
    std::memcpy(b, frame, 40);
    DecodedPicture &p = pictureOf(b);
    p = DecodedPicture{};
    p.y = b + kPicturePlanesAt;
    p.u = p.y + size_t(w) * h;
    p.v = p.u + size_t(w) * h / 4;
    p.yStride = w;
    p.uvStride = w / 2;
    p.width = w;
    p.height = h;
    pictureChannel(b) = frame[6];
    if (callback(frame, b, user) != 0)
        return -1;
    // Copied after the callback, so a change it made to the strides, sizes or plane pointers
    // reaches the caller too.
    out = p;
    return 0;
}

DecoderHolder::DecoderHolder() = default;
DecoderHolder::~DecoderHolder() = default;

void DecoderHolder::forget() {
    kind_ = DecoderKind::None;
    width_ = height_ = 0;
}

int DecoderHolder::decodeWith(uint8_t *frame, DecodedPicture &out, bool forDisplay) {
    // Tags start at 1: a picture with tag 0 came from no frame of ours.
    const uint64_t tag = ++nextTag_;
    // A ring of 64 slots: tag 65 takes the slot of tag 1. The tag kept in the slot lets
    // headerOfPicture notice that an older header has been overwritten.
    InFlight &slot = inFlight_[tag % kInFlight];
    slot.tag = tag;
    std::memcpy(slot.header.data(), frame, 40);
    decoder_->setInputTag(tag);
    holding_.store(true, std::memory_order_relaxed);
    return forDisplay ? decoder_->Decode(frame, out) : decoder_->DecodeSoftware(frame, out);
}

// With a null frame and no matching slot the header stays as it was. Flush calls it that way,
// having no input frame of its own.
void DecoderHolder::headerOfPicture(const uint8_t *frame, uint8_t *header) const {
    if (!header)
        return;
    const InFlight *slot = decoder_ ? &inFlight_[decoder_->pictureTag() % kInFlight] : nullptr;
    if (slot && slot->tag != 0 && slot->tag == decoder_->pictureTag())
        std::memcpy(header, slot->header.data(), 40);
    else if (frame)
        std::memcpy(header, frame, 40);
}

int DecoderHolder::Flush(DecodedPicture &out, uint8_t *header) {
    if (!decoder_ || callbacks_.videoDecode) {
        holding_.store(false, std::memory_order_relaxed);
        return -3;
    }
    const int r = decoder_->Flush(out);
    if (r != 0) {
        holding_.store(false, std::memory_order_relaxed);
        return -3;
    }
    // holding_ stays true here, since more pictures may follow; the flush that brings nothing
    // clears it.
    headerOfPicture(nullptr, header);
    return 0;
}

void DecoderHolder::Discard() {
    DecodedPicture dropped;
    // Bounded: a decoder never holds more than a few; one that keeps answering is cut off.
    for (size_t i = 0; i < kInFlight && Flush(dropped) == 0; ++i) {
    }
    holding_.store(false, std::memory_order_relaxed);
}

// Decodes the frame, then flushes until a picture comes whose header agrees with the frame's in
// bytes 16 to 23; pictures of earlier frames that come out first are passed over. With
// afterDecodeOnly the decoder is not emptied beforehand, because that would lose the reference the
// frame needs.
int DecoderHolder::DecodeAlone(uint8_t *frame, DecodedPicture &out, bool afterDecodeOnly, bool forDisplay) {
    if (!afterDecodeOnly)
        Discard();
    uint8_t header[40];
    int r = DecodeFrame(frame, out, forDisplay, header);
    if (r != 0 && r != -3)
        return r;
    // Held back for the B-frames that would follow it, or behind an earlier frame's
    // picture: the end of the stream brings it out.
    for (size_t i = 0; i <= kInFlight; ++i) {
        if (r == 0 && std::memcmp(header + 16, frame + 16, 8) == 0) {
            Discard();
            return 0;
        }
        if ((r = Flush(out, header)) != 0)
            return -3;
    }
    Discard();
    return -3;
}

int DecoderHolder::DecodeFrame(uint8_t *frame, DecodedPicture &out, bool forDisplay, uint8_t *header) {
    if (header)
        std::memcpy(header, frame, 40);
    const int w = recordfile::rd16(frame + 32), h = recordfile::rd16(frame + 34);
    const uint32_t number = recordfile::rd32(frame + 8);
    const uint32_t length = recordfile::rd32(frame + 12);
    const char kind = char(frame[4]);

    // The caller's callback gets the frame before any check: tag, start code, numbering and the
    // key-frame wait apply only to the decoders below.
    if (const auto external = reinterpret_cast<VideoDecodeCallback>(callbacks_.videoDecode))
        return DecodeExternally(external, callbacks_.user, frame, external_, out);

    if (!recordfile::tagIs(frame, "ZVFm"))
        return -1;
    const DecoderKind wanted = decoderKindFor(frame[5]);
    if ((wanted == DecoderKind::H264 || wanted == DecoderKind::H265) &&
        !(length >= 4 && std::memcmp(frame + 40, "\0\0\0\1", 4) == 0))
        return -1;
    // After frame 10 a 'P' numbered 12 has lost the one between, so the wait begins. The sum is
    // unsigned, so 0 rightly follows 4294967295.
    if (decodedBefore_ && kind == 'P' && number != lastNumber_ + 1)
        waitKey_ = true;
    if (waitKey_ && kind == 'P')
        return -1;

    bool fresh = wanted != kind_ || w != width_ || h != height_;
    if (fresh)
        chromaLogged_ = false; // another stream
    if (fresh || !decoder_)
        chromaChecked_ = false;
    // The decoders give planar 4:2:0 pictures: a 4:4:4 stream would show nothing, silently.
    // Looked at once per decoder, on its first key frame, before a decoder is built for it.
    if (!chromaChecked_ && kind == 'I' && (wanted == DecoderKind::H264 || wanted == DecoderKind::H265)) {
        chromaChecked_ = true;
        if (SequenceChromaFormat(frame + 40, length, wanted == DecoderKind::H265) == 3) {
            if (!chromaLogged_) {
                chromaLogged_ = true;
                diagLine(
                    "[%s ch:%d this:%p] ===zv unsupported chroma format 4:4:4, codec:%d, w:%d, h:%d, ch:%d\n",
                    "null", int(frame[6]), static_cast<void *>(this), int(frame[5]), w, h, int(frame[6]));
            }
            // No decoder: the next key frame is looked at again; the stream stays known.
            decoder_.reset();
            kind_ = wanted;
            width_ = w;
            height_ = h;
            waitKey_ = true;
            return -1;
        }
        chromaLogged_ = false; // a stream the decoders take: a later 4:4:4 one is told again
    }
    const bool ffmpeg = ffmpegApi() != nullptr;
    if (renderDecoderWanted_ && forDisplay && ffmpeg) {
        if (fresh || !decoder_) {
            decoder_.reset();
            decoder_.reset(new (std::nothrow) CFFmpegDecoderAndRender());
            kind_ = wanted;
            width_ = w;
            height_ = h;
            fresh = false;
        }
        const int r = decoder_ ? decoder_->Decode(frame, out) : -1;
        if (r == 0 || r == -3) {
            lastNumber_ = number;
            decodedBefore_ = true;
            waitKey_ = false;
            return r;
        }
        // Both wishes stay off until a setter turns them on again. The same frame is not given up:
        // fresh makes the code below build another decoder and try it there.
        decoder_.reset();
        waitKey_ = true;
        forget();
        hardwareAllowed_ = false;
        renderDecoderWanted_ = false;
        fresh = true;
    }
    if (fresh || !decoder_) {
        decoder_.reset();
        if (wanted == DecoderKind::None) {
            waitKey_ = true;
            forget();
            return -1;
        }
        // 1919 x 1079 is small; 1920 x 1080 and 1280 x 1080 are not. FFmpeg gets only H.264 and
        // H.265 pictures that are large and meant for display. The choice is made when a decoder
        // is built, so a later call with another forDisplay keeps the decoder it finds.
        const bool small = w <= 1919 && h < 1080;
        if (wanted == DecoderKind::Mjpeg || !ffmpeg || !forDisplay || small)
            decoder_ = makeHisi(wanted);
        else
            decoder_.reset(new (std::nothrow) CFFmpegDecoder(hardwareAllowed_));
        if (!decoder_) {
            waitKey_ = true;
            forget();
            return -2;
        }
        kind_ = wanted;
        width_ = w;
        height_ = h;
    }
    int r = decodeWith(frame, out, forDisplay);
    // The replacement also serves the frames that follow, as kind_ and the size are unchanged and
    // the next frame is not fresh. It has no reference pictures yet, so only an 'I' frame is tried
    // again at once, under a new tag.
    if (r != 0 && r != -3 && decoder_->kind() == CBaseDecoder::kFFmpeg) {
        decoder_ = makeHisi(wanted);
        if (!decoder_) {
            waitKey_ = true;
            forget();
            return -2;
        }
        if (kind != 'I') {
            waitKey_ = true;
            return -1;
        }
        r = decodeWith(frame, out, forDisplay);
    }
    // -3 counts as success: the decoder took the frame and its picture comes later, so the
    // numbering moves on and the wait ends.
    if (r == 0 || r == -3) {
        lastNumber_ = number;
        decodedBefore_ = true;
        waitKey_ = false;
        if (r == 0)
            headerOfPicture(frame, header);
        return r;
    }
    waitKey_ = true;
    return r;
}

} // namespace zvplay
