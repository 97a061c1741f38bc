/*
 * Decodes H.264 and H.265 frames on a hardware device through FFmpeg and hands back planes in main
 * memory. Decode opens on the first frame, rewrites start codes to lengths in place, sends the
 * packet, asks for a picture and restores the payload; deliver then copies the picture off its
 * surface. Flush takes out the held-back pictures at the end of a stream. A failed device step
 * frees everything and turns hardware off, so further decodes fail until Close sets the flags
 * anew. A count under a process-wide mutex limits how many decoders hold a device.
 */
#include "decode/ffmpeg_decoder.h"

#include "core/diag.h"
#include "core/settings.h"

#include "frame_head.h"
#include "parameter_sets.h"

#include "platform/graphics_adapters.h"

#include <cstdio>
#include <cstring>
#include <mutex>

using namespace zvplay;
using recordfile::rd16;
using recordfile::rd32;
using recordfile::rd64;

namespace {
// Guards hardwareOpen and every hardware set-up and codec open.
std::mutex hardwareMutex;
// Raised at the end of openHardware and lowered in release(), once per decoder through
// holdsCount_.
int hardwareOpen = 0;

size_t findStart4(const uint8_t *p, size_t from, size_t n) {
    for (size_t i = from; i + 4 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1)
            return i;
    // n means none, so a caller can use the answer as the end of the last unit.
    return n;
}
} // namespace

namespace zvplay {

AVCodecID codecForByte(uint8_t codec) {
    switch (codec) {
    case 1:
    case 2:
    case 9:
        return AV_CODEC_ID_H264;
    case 7:
    case 8:
    case 10:
        return AV_CODEC_ID_HEVC;
    case 4:
    case 5:
        return AV_CODEC_ID_MJPEG;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// With n = 12, 00 00 00 01 65 88 00 00 00 01 41 9A has codes at 0 and 6; both units are 2 bytes
// long, so each code becomes 00 00 00 02. A 3-byte start code stays inside its unit as data.
size_t AnnexBToLengthPrefixed(uint8_t *p, size_t n) {
    const size_t first = findStart4(p, 0, n);
    for (size_t at = first; at < n;) {
        const size_t next = findStart4(p, at + 4, n);
        const size_t unit = next - at - 4;
        p[at] = uint8_t(unit >> 24);
        p[at + 1] = uint8_t(unit >> 16);
        p[at + 2] = uint8_t(unit >> 8);
        p[at + 3] = uint8_t(unit);
        at = next;
    }
    return first;
}

void UndoLengthPrefixed(uint8_t *p, size_t n, size_t from) {
    for (size_t at = from; at + 4 <= n;) {
        // The length is read before it is overwritten, since it leads to the next prefix.
        const size_t unit =
            (size_t(p[at]) << 24) | (size_t(p[at + 1]) << 16) | (size_t(p[at + 2]) << 8) | p[at + 3];
        // The loop condition keeps n - at - 4 from wrapping. A length beyond the bytes left ends
        // the walk with the rest untouched.
        if (unit > n - at - 4)
            return;
        p[at] = 0;
        p[at + 1] = 0;
        p[at + 2] = 0;
        p[at + 3] = 1;
        at += 4 + unit;
    }
}

} // namespace zvplay

// The table is taken once, here: a decoder made before the libraries are loaded holds null, and
// its Open keeps failing.
CFFmpegDecoder::CFFmpegDecoder(bool hardwareRequested) : CFFmpegDecoder(hardwareRequested, ffmpegApi()) {}

CFFmpegDecoder::CFFmpegDecoder(bool hardwareRequested, std::shared_ptr<const FFmpegApi> api)
    : CBaseDecoder(kFFmpeg, hardwareRequested), api_(std::move(api)) {
    CFFmpegDecoder::Close(); // settles the hardware flags against the deny-list
}

CFFmpegDecoder::~CFFmpegDecoder() {
    CFFmpegDecoder::Close();
}

int CFFmpegDecoder::hardwareCount() {
    std::lock_guard<std::mutex> lock(hardwareMutex);
    return hardwareOpen;
}

// FFmpeg calls this with a list ended by AV_PIX_FMT_NONE. Only the device's surface format is
// accepted; answering NONE makes the decode fail instead of falling back to software.
enum AVPixelFormat CFFmpegDecoder::chooseFormat(AVCodecContext *ctx, const enum AVPixelFormat *formats) {
    const auto *self = static_cast<const CFFmpegDecoder *>(ctx->opaque);
    for (const enum AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == self->surfaceFormat_)
            return *f;
    std::fputs("Failed to get HW surface format.\n", stderr);
    return AV_PIX_FMT_NONE;
}

// May run on a half-open or closed decoder. The count goes back only after the device reference is
// dropped, and holdsCount_ keeps it from being given back twice. The caller must not hold
// hardwareMutex, which is not recursive.
void CFFmpegDecoder::release() {
    frame_.reset();
    copied_.reset();
    context_.reset();
    packet_.reset();
    device_.reset();
    handle_ = nullptr;
    surfaceFormat_ = -1;
    opened_ = false;
    if (holdsCount_) {
        std::lock_guard<std::mutex> lock(hardwareMutex);
        if (hardwareOpen > 0)
            --hardwareOpen;
        holdsCount_ = false;
    }
}

// With the flags off, the next Open fails at once instead of trying the device again for each
// frame.
void CFFmpegDecoder::hardwareFailed() {
    release();
    hardwareInUse_ = false;
    hardwareCopy_ = false;
}

int CFFmpegDecoder::Close() {
    release();
    draining_ = false;
    codecId_ = 0;
    codec_ = nullptr;
    // A null table does not clear the flags; Open refuses that case itself.
    const bool allowed = hardwareRequested_ && !(api_ && api_->denyListHit);
    hardwareInUse_ = allowed;
    hardwareCopy_ = allowed;
    clearFormat();
    return hardwareRequested_;
}

// The caller holds hardwareMutex, so the limit check and the increment at the end are one step and
// two decoders cannot take the last place. On false, the members built so far stay for
// hardwareFailed() to free.
bool CFFmpegDecoder::openHardware(const uint8_t *frame) {
    const FFmpegApi &f = *api_;
    if (hardwareOpen >= hardwareDecodeLimit())
        return false;
    codec_ = f.avcodec_find_decoder(AVCodecID(codecId_));
    if (!codec_)
        return false;
    context_ = CodecContextPtr(f.avcodec_alloc_context3(codec_), CodecContextFree{api_});
    if (!context_)
        return false;
    // This is how the static chooseFormat finds its decoder.
    context_->opaque = this;

    const platform::HardwareDecodeDevice device = platform::hardwareDecodeDevice();
    const AVHWDeviceType type = f.av_hwdevice_find_type_by_name(device.deviceType.c_str());
    surfaceFormat_ = type == AV_HWDEVICE_TYPE_NONE ? -1 : f.av_get_pix_fmt(device.surfaceFormat.c_str());
    if (surfaceFormat_ < 0)
        return false;

    // The parameter sets as a configuration record; one that does not fit 1024 bytes fails.
    const uint8_t *payload = frame + 40;
    const size_t length = rd32(frame + 12);
    const std::vector<uint8_t> record = codecId_ == AV_CODEC_ID_H264
                                            ? recordfile::BuildAvcConfigurationRecord(payload, length)
                                            : recordfile::BuildHevcConfigurationRecord(payload, length);
    const size_t recordLength = record.size();
    if (recordLength == 0 || recordLength > 1024)
        return false;
    ParametersPtr params(f.avcodec_parameters_alloc(), ParametersFree{api_});
    if (!params)
        return false;
    params->codec_type = AVMEDIA_TYPE_VIDEO;
    params->codec_id = AVCodecID(codecId_);
    // Allocated by FFmpeg because avcodec_parameters_free releases it. The zeroed padding is
    // required, since bitstream readers may run past the end of the data.
    params->extradata = static_cast<uint8_t *>(f.av_mallocz(recordLength + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!params->extradata)
        return false;
    std::memcpy(params->extradata, record.data(), recordLength);
    params->extradata_size = int(recordLength);
    params->width = width_;
    params->height = height_;
    // This copies the extradata into the context, so params may be freed on return.
    if (f.avcodec_parameters_to_context(context_.get(), params.get()) < 0)
        return false;
    context_->get_format = &CFFmpegDecoder::chooseFormat;
    f.av_opt_set_int(context_.get(), "refcounted_frames", 1, 0); // frames are always counted in FFmpeg 5

    AVBufferRef *dev = nullptr;
    if (f.av_hwdevice_ctx_create(&dev, type, nullptr, nullptr, 0) < 0) {
        std::fputs("Failed to create specified HW device.\n", stderr);
        return false;
    }
    device_ = BufferPtr(dev, BufferUnref{api_});
    handle_ = dev;
    // The context gets a reference of its own and drops it when freed; device_ keeps the other.
    context_->hw_device_ctx = f.av_buffer_ref(dev);
    if (!context_->hw_device_ctx || f.avcodec_open2(context_.get(), codec_, nullptr) < 0)
        return false;
    frame_ = FramePtr(f.av_frame_alloc(), FrameFree{api_});
    copied_ = FramePtr(f.av_frame_alloc(), FrameFree{api_});
    packet_ = PacketPtr(f.av_packet_alloc(), PacketFree{api_});
    if (!frame_ || !copied_ || !packet_)
        return false;
    // Reached only when every step has succeeded, so a failed open never touches the count.
    opened_ = true;
    ++hardwareOpen;
    holdsCount_ = true;
    return true;
}

int CFFmpegDecoder::Open(const uint8_t *frame) {
    // The header is read at opening only; size and codec of later frames are not looked at until
    // Close.
    if (opened_)
        return kDecodeOk;
    if (!api_ || !api_->usable)
        return kDecodeFailed;
    takeFormat(frame);
    codecByte_ = frame[5];
    codecId_ = codecForByte(frame[5]);
    if (codecId_ == AV_CODEC_ID_NONE)
        return kDecodeFailed;
    // There is no hardware path for MJPEG here, so it runs through to the failure at the end.
    if (codecId_ == AV_CODEC_ID_MJPEG) {
        hardwareInUse_ = false;
        hardwareCopy_ = false;
    }
    if (hardwareInUse_) {
        std::unique_lock<std::mutex> lock(hardwareMutex);
        if (openHardware(frame))
            return kDecodeOk;
        // Unlocked first, because hardwareFailed() calls release(), which locks the same mutex
        // when a count is held.
        lock.unlock();
        hardwareFailed();
    }
    // Without hardware this class does not decode.
    return kDecodeFailed;
}

int CFFmpegDecoder::Decode(uint8_t *frame, DecodedPicture &out) {
    const int opened = Open(frame);
    if (opened != kDecodeOk)
        return opened;
    const FFmpegApi &f = *api_;
    uint8_t *payload = frame + 40;
    const size_t length = rd32(frame + 12);
    AVPacket *pkt = packet_.get();
    pkt->dts = AV_NOPTS_VALUE;
    pkt->pos = -1;
    pkt->pts = int64_t(inputTag_); // comes back with the picture of this frame
    pkt->data = payload;
    pkt->size = int(length);
    const bool converted = hardwareInUse_;
    // The decoder was opened with a configuration record, so it expects lengths instead of start
    // codes. Without a rewrite, from equals length and there is nothing to undo.
    const size_t from = converted ? AnnexBToLengthPrefixed(payload, length) : length;
    f.av_frame_unref(frame_.get());
    // Starting from EAGAIN makes the usual path go on to the receive below. A picture already
    // taken out while the decoder was full sets 0, and the second receive is skipped so that it is
    // not overwritten.
    int received = AVERROR(EAGAIN);
    int sent = f.avcodec_send_packet(context_.get(), pkt);
    if (sent == AVERROR(EAGAIN)) {
        // Pictures are waiting: one is taken out, then the packet goes in behind them.
        received = f.avcodec_receive_frame(context_.get(), frame_.get());
        sent = f.avcodec_send_packet(context_.get(), pkt);
    }
    if (received != 0)
        received = sent < 0 ? sent : f.avcodec_receive_frame(context_.get(), frame_.get());
    // The packet only borrowed the payload. FFmpeg copies data that is not reference-counted, so
    // the payload can be changed back after the send.
    pkt->data = nullptr;
    pkt->size = 0;
    // The frame goes on to recording and capture: its payload must be as it came.
    if (converted && codecId_ != AV_CODEC_ID_MJPEG)
        UndoLengthPrefixed(payload, length, from);
    return deliver(received, frame[5], out);
}

int CFFmpegDecoder::Flush(DecodedPicture &out) {
    if (!opened_ || !context_)
        return kDecodeNoPicture;
    const FFmpegApi &f = *api_;
    // A null packet starts the drain and is sent once; later calls only take out one more picture
    // each.
    if (!draining_) {
        f.avcodec_send_packet(context_.get(), nullptr);
        draining_ = true;
    }
    f.av_frame_unref(frame_.get());
    const int received = f.avcodec_receive_frame(context_.get(), frame_.get());
    if (received != 0) {
        // All out: the decoder takes a new stream.
        f.avcodec_flush_buffers(context_.get());
        draining_ = false;
        return kDecodeNoPicture;
    }
    return deliver(received, codecByte_, out);
}

int CFFmpegDecoder::deliver(int received, uint8_t codecByte, DecodedPicture &out) {
    const FFmpegApi &f = *api_;
    // EAGAIN only means that more input is needed and ends as no picture below; other errors give
    // up the device.
    if (received < 0 && received != AVERROR(EAGAIN)) {
        if (hardwareInUse_)
            hardwareFailed();
        return kDecodeFailed;
    }
    AVFrame *picture = frame_.get();
    if (received == 0 && picture->format == surfaceFormat_) {
        // The copy target must be empty, so that the transfer allocates buffers to suit this
        // picture.
        f.av_frame_unref(copied_.get());
        if (f.av_hwframe_transfer_data(copied_.get(), picture, 0) < 0) {
            hardwareFailed();
            return kDecodeFailed;
        }
        picture = copied_.get();
    }
    if (received != 0 || picture->format < 0)
        return kDecodeNoPicture;
    // Read from frame_ even when picture is the copy, because the transfer moves samples and not
    // the timestamp.
    pictureTag_ = uint64_t(frame_->pts);
    out.y = picture->data[0];
    out.u = picture->data[1];
    out.v = picture->data[2];
    out.width = context_->width;
    out.height = context_->height;
    out.yStride = picture->linesize[0];
    out.uvStride = picture->linesize[1];
    // Close does not reset this flag, so the line appears once per decoder object. hardwareCount()
    // locks hardwareMutex, so deliver must run without it.
    if (!firstPictureLogged_) {
        firstPictureLogged_ = true;
        diagLine(
            "===zv ffmpeg decoder channel:%d, flag:%d, num:%d, type:%d, w:%d, h:%d, y:%d, uv:%d, w:%d, h:%d, "
            "format:%d\n",
            channel_, int(hardwareInUse_), hardwareCount(), codecByte, context_->width, context_->height,
            out.yStride, out.uvStride, picture->width, picture->height, picture->format);
    }
    return kDecodeOk;
}

int CFFmpegDecoder::DecodeSoftware(uint8_t *frame, DecodedPicture &out) {
    // A decoder not yet open then fails in Open, as only the hardware path can succeed; the flag
    // stays off until Close.
    hardwareInUse_ = false;
    return Decode(frame, out);
}
