/*
 * Turns recorded frames into pictures through the H.264, H.265 and MJPEG library tables, with one
 * decoder class for each. Decode opens the decoder from the first frame's header, passes on the
 * payload that follows the 40 header bytes, and maps the library's answer to a kDecode code. A
 * picture goes out as plane pointers with the stream's size, and its pts is kept as pictureTag_.
 * Flush draws out pictures still held back, and Close destroys the handle so that the next Decode
 * opens afresh, perhaps with another format.
 */
#include "decode/hisi_decoders.h"

#include "core/diag.h"
#include "core/runtime_table.h"
#include "core/settings.h"

#include "frame_head.h"

#include <cstdlib>
#include <cstring>

using namespace zvplay;
using recordfile::rd16;
using recordfile::rd32;

// Either dimension is enough: 1920x1080 at 25 frames a second gives true, while 1280x720 at 25 and
// 1920x1080 at 15 give false.
bool HisiMultiThreadMode(int width, int height, int frameRate) {
    return libraryMode() != 1 && (width >= 1920 || height >= 1080) && frameRate >= 20;
}

namespace {

// Width and height are the stream's, from the header the decoder was opened with: a
// picture held back and handed out later has no frame of its own here.
void fill(uint8_t *y, uint8_t *u, uint8_t *v, uint32_t yStride, uint32_t uvStride, int width, int height,
          DecodedPicture &out) {
    // Only pointers are stored and no pixels are copied: out borrows planes it does not own.
    out.y = y;
    out.u = u;
    out.v = v;
    out.width = width;
    out.height = height;
    out.yStride = int32_t(yStride);
    out.uvStride = int32_t(uvStride);
}

void ignoreLog(uint32_t, uint32_t, const char *) {}

} // namespace

// ---- H.264 ----

CHisi264Decoder::CHisi264Decoder() : CHisi264Decoder(runtimeTable().h264) {}
CHisi264Decoder::CHisi264Decoder(std::shared_ptr<const Hi264Api> api)
    : CBaseDecoder(kHisi264, false), api_(std::move(api)) {}
// The base destructor can no longer reach this class's Close, so it is called here, while api_ is
// still alive to destroy the handle.
CHisi264Decoder::~CHisi264Decoder() {
    CHisi264Decoder::Close();
}

int CHisi264Decoder::Open(const uint8_t *frame) {
    // An open decoder keeps the format of its first frame until Close. A failed Open leaves
    // opened_ false, so the next Decode tries again.
    if (opened_)
        return kDecodeOk;
    takeFormat(frame);
    if (!api_ || width_ == 0 || height_ == 0)
        return kDecodeFailed;
    HiH264CreateAttr attr{};
    // Sizes go in as counts of 16-pixel macroblocks, rounded up so that a partial block is
    // covered: 1080 gives 1095 / 16 = 68, 1920 gives 120.
    attr.widthMbs = uint32_t(width_ + 15) / 16;
    attr.heightMbs = uint32_t(height_ + 15) / 16;
    attr.refFrames = 2;
    attr.mode = HisiMultiThreadMode(width_, height_, frameRate_) ? 32 : 0;
    handle_ = api_->create(&attr);
    if (!handle_) {
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] h264, w:%d, h:%d, ch:%d\n", "null", channel_,
                 static_cast<void *>(this), width_, height_, channel_);
        return kDecodeNoResources;
    }
    opened_ = true;
    return kDecodeOk;
}

int CHisi264Decoder::Decode(uint8_t *frame, DecodedPicture &out) {
    const int opened = Open(frame);
    if (opened != kDecodeOk)
        return opened;
    // The payload starts after the 40-byte header, which holds its length at offset 12.
    return picture(api_->decodeAu(handle_, frame + 40, rd32(frame + 12), inputTag_, &picture_, 0), out);
}

int CHisi264Decoder::Flush(DecodedPicture &out) {
    if (!opened_)
        return kDecodeNoPicture;
    // With no input and the end-of-stream flag, a call asks for one held-back picture; the caller
    // repeats it until kDecodeNoPicture.
    return picture(api_->decodeAu(handle_, nullptr, 0, 0, &picture_, HI_DEC_END_OF_STREAM), out);
}

int CHisi264Decoder::picture(int answer, DecodedPicture &out) {
    // A unit taken with no picture ready yet (held back for reordering) is no failure.
    if (answer == HI_DEC_NO_PICTURE)
        return kDecodeNoPicture;
    if (answer != HI_DEC_PICTURE)
        return kDecodeFailed;
    fill(picture_.y, picture_.u, picture_.v, picture_.yStride, picture_.uvStride, width_, height_, out);
    // The pts of the picture, not the tag of the frame just sent, since reordering can hand out
    // the picture of an earlier frame.
    pictureTag_ = picture_.pts;
    if (!firstPictureLogged_) {
        firstPictureLogged_ = true;
        diagLine("[%s ch:%d this:%p] ===zv h264 decoder channel:%d, flag:%d, w:%d, h:%d, y:%d, uv:%d\n",
                 "null", channel_, static_cast<void *>(this), channel_, int(hardwareInUse_), out.width,
                 out.height, out.yStride, out.uvStride);
    }
    return kDecodeOk;
}

int CHisi264Decoder::Close() {
    // The handle is cleared after destroy, so Close can run again, as it does from the destructor,
    // without destroying it twice.
    if (handle_ && api_)
        api_->destroy(handle_);
    handle_ = nullptr;
    opened_ = false;
    clearFormat();
    return 0;
}

// ---- H.265 ----

CHisi265Decoder::CHisi265Decoder() : CHisi265Decoder(runtimeTable().h265) {}
CHisi265Decoder::CHisi265Decoder(std::shared_ptr<const Hi265Api> api)
    : CBaseDecoder(kHisi265, false), api_(std::move(api)) {}
CHisi265Decoder::~CHisi265Decoder() {
    CHisi265Decoder::Close();
}

// Called back by the library, hence static and without an object; channel serves the log line
// alone. A size of 0 yields null and is not logged as a shortage.
void *CHisi265Decoder::Allocate(uint32_t channel, uint32_t size) {
    if (size == 0)
        return nullptr;
    void *block = std::malloc(size);
    if (!block)
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] h265 malloc fail, size:%d\n", "null",
                 int(channel), static_cast<void *>(nullptr), int(size));
    return block;
}

void CHisi265Decoder::Free(uint32_t, void *block) {
    std::free(block);
}

int CHisi265Decoder::Open(const uint8_t *frame) {
    if (opened_)
        return kDecodeOk;
    takeFormat(frame);
    if (!api_ || width_ == 0 || height_ == 0)
        return kDecodeFailed;
    IHW265DCreateParams params{};
    // The position in the array gives a word its meaning. Second and third are the stream's size
    // in pixels, not rounded as for H.264, and the tenth is 1 in multi-thread mode, otherwise 0.
    const uint32_t words[14] = {0,
                                uint32_t(width_),
                                uint32_t(height_),
                                4,
                                16,
                                16,
                                64,
                                8,
                                0,
                                HisiMultiThreadMode(width_, height_, frameRate_) ? 1u : 0u,
                                0,
                                0,
                                0,
                                0};
    std::memcpy(params.words, words, sizeof words);
    params.alloc = &CHisi265Decoder::Allocate;
    params.free = &CHisi265Decoder::Free;
    params.log = &ignoreLog;
    const int r = api_->create(&handle_, &params);
    if (r != 0) {
        // Whatever a failed create left in handle_ must not reach destroy in Close.
        handle_ = nullptr;
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] h265 ret:%x, w:%d, h:%d, ch:%d\n", "null",
                 channel_, static_cast<void *>(this), unsigned(r), width_, height_, channel_);
        return kDecodeNoResources;
    }
    opened_ = true;
    return kDecodeOk;
}

int CHisi265Decoder::picture(DecodedPicture &out) {
    if (!output_.y || !output_.u || !output_.v)
        return kDecodeFailed;
    fill(output_.y, output_.u, output_.v, output_.yStride, output_.uvStride, width_, height_, out);
    pictureTag_ = output_.pts;
    if (!firstPictureLogged_) {
        firstPictureLogged_ = true;
        diagLine("[%s ch:%d this:%p] ===zv h265 decoder channel:%d, flag:%d, w:%d, h:%d, y:%d, uv:%d\n",
                 "null", channel_, static_cast<void *>(this), channel_, int(hardwareInUse_), out.width,
                 out.height, out.yStride, out.uvStride);
    }
    return kDecodeOk;
}

int CHisi265Decoder::Decode(uint8_t *frame, DecodedPicture &out) {
    const int opened = Open(frame);
    if (opened != kDecodeOk)
        return opened;
    input_ = IHW265DInput{frame + 40, rd32(frame + 12), 0, inputTag_};
    output_ = IHW265DOutput{};
    output_.status = -1;
    // One call may use up only part of the payload, so the loop moves the input on by what the
    // last call consumed. With 1000 bytes and 400 consumed, the next call gets stream + 400 and
    // length 600. On the first pass consumed is 0 and nothing moves.
    for (;;) {
        const uint32_t step = output_.consumed < input_.length ? output_.consumed : input_.length;
        input_.stream += step;
        input_.length -= step;
        if (api_->decodeFrame(handle_, &input_, &output_) > 1)
            return kDecodeFailed;
        switch (output_.status) {
        case IHW265D_PICTURE:
            return picture(out);
        case IHW265D_NEED_MORE:
            return kDecodeNoPicture;
        case IHW265D_FAILED:
            return kDecodeFailed;
        default:
            break;
        }
        // Another call only while it takes something and something is left: a library that
        // keeps answering "again" without moving on must not hold the decode thread.
        if (output_.consumed == 0)
            return kDecodeFailed;
        // The length is still the one from before this call's share is taken off, so a consumed
        // count that reaches it means the payload is used up without a picture.
        if (output_.consumed >= input_.length)
            return kDecodeNoPicture;
    }
}

int CHisi265Decoder::DecodeSoftware(uint8_t *frame, DecodedPicture &out) {
    const int opened = Open(frame);
    if (opened != kDecodeOk)
        return opened;
    input_ = IHW265DInput{frame + 40, rd32(frame + 12), 0, inputTag_};
    output_ = IHW265DOutput{};
    // The whole payload goes in with a single call, without the loop of Decode, and here any
    // answer but 0 is a failure.
    if (api_->decodeAu(handle_, &input_, &output_) != 0)
        return kDecodeFailed;
    // A call without a picture leaves the planes unset: no picture, not null planes.
    if (output_.status == IHW265D_NEED_MORE)
        return kDecodeNoPicture;
    if (output_.status != IHW265D_PICTURE)
        return kDecodeFailed;
    return picture(out);
}

int CHisi265Decoder::Flush(DecodedPicture &out) {
    if (!opened_ || !api_->decodeFrame)
        return kDecodeNoPicture;
    input_ = IHW265DInput{nullptr, 0, 0, 0};
    output_ = IHW265DOutput{};
    // Failures too count as no picture, so that a caller who drains until nothing comes back stops
    // here.
    if (api_->decodeFrame(handle_, &input_, &output_) > 1 || output_.status != IHW265D_PICTURE)
        return kDecodeNoPicture;
    return picture(out);
}

int CHisi265Decoder::Close() {
    if (handle_ && api_)
        api_->destroy(handle_);
    handle_ = nullptr;
    opened_ = false;
    clearFormat();
    return 0;
}

// ---- MJPEG ----

CHisiMJPEGDecoder::CHisiMJPEGDecoder() : CHisiMJPEGDecoder(runtimeTable().mjpeg) {}
CHisiMJPEGDecoder::CHisiMJPEGDecoder(std::shared_ptr<const HiMjpegApi> api)
    : CBaseDecoder(kHisiMjpeg, false), api_(std::move(api)) {}
CHisiMJPEGDecoder::~CHisiMJPEGDecoder() {
    CHisiMJPEGDecoder::Close();
}

int CHisiMJPEGDecoder::Open(const uint8_t *frame) {
    if (opened_)
        return kDecodeOk;
    takeFormat(frame);
    if (!api_ || width_ == 0 || height_ == 0)
        return kDecodeFailed;
    HiMJPEGCreateAttr attr{};
    // Rounded up to a multiple of 16, in pixels: 1080 + 15 = 1095 becomes 1088. The picture is
    // still reported with the stream's 1080, as fill gets width_ and height_.
    attr.width = uint32_t(width_ + 15) & ~15u;
    attr.height = uint32_t(height_ + 15) & ~15u;
    handle_ = api_->create(&attr);
    if (!handle_) {
        diagLine("===zv [resources shortage] mjpeg, w:%d, h:%d, ch:%d\n", width_, height_, channel_);
        return kDecodeNoResources;
    }
    opened_ = true;
    return kDecodeOk;
}

int CHisiMJPEGDecoder::Decode(uint8_t *frame, DecodedPicture &out) {
    const int opened = Open(frame);
    if (opened != kDecodeOk)
        return opened;
    const int r = api_->decodeFrame(handle_, frame + 40, rd32(frame + 12), inputTag_, &picture_, 0);
    if (r == HI_DEC_NO_PICTURE)
        return kDecodeNoPicture;
    if (r != HI_DEC_PICTURE)
        return kDecodeFailed;
    fill(picture_.y, picture_.u, picture_.v, picture_.yStride, picture_.uvStride, width_, height_, out);
    pictureTag_ = picture_.pts;
    if (!firstPictureLogged_) {
        firstPictureLogged_ = true;
        diagLine("===zv mjpeg decoder channel:%d, flag:%d, w:%d, h:%d, y:%d, uv:%d\n", channel_,
                 int(hardwareInUse_), out.width, out.height, out.yStride, out.uvStride);
    }
    return kDecodeOk;
}

int CHisiMJPEGDecoder::Flush(DecodedPicture &out) {
    if (!opened_)
        return kDecodeNoPicture;
    const int r = api_->decodeFrame(handle_, nullptr, 0, 0, &picture_, HI_DEC_END_OF_STREAM);
    // Unlike the H.264 Flush, which passes failures on through picture(), this one answers no
    // picture for a failed call as well.
    if (r != HI_DEC_PICTURE)
        return kDecodeNoPicture;
    fill(picture_.y, picture_.u, picture_.v, picture_.yStride, picture_.uvStride, width_, height_, out);
    pictureTag_ = picture_.pts;
    return kDecodeOk;
}

int CHisiMJPEGDecoder::Close() {
    if (handle_ && api_)
        api_->destroy(handle_);
    handle_ = nullptr;
    opened_ = false;
    clearFormat();
    return 0;
}
