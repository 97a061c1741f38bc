// Stand-in of the HiSilicon MJPEG decoder library over libavcodec.
#include "platform/hisilicon/standin_common.h"

#include <cstring>

using namespace histandin;

namespace {
struct MjpegDecoder {
    AvDecoder av;
    // Size of the last picture decoded, zero until there is one; HiMJPEGDecGetInfo reports it.
    uint32_t width = 0, height = 0;
};
} // namespace

HI_EXPORT void *HiMJPEGDecCreate(const HiMJPEGCreateAttr *attr) {
    if (!attr)
        return nullptr;
    recordCreate(attr, sizeof *attr);
    // The size only has to be non-zero here. It is not passed to the decoder, and the reported
    // size comes from the decoded pictures.
    if (takeFault(HI_STANDIN_REFUSE_CREATE) || attr->width == 0 || attr->height == 0)
        return nullptr;
    auto *d = new MjpegDecoder;
    if (!d->av.open(AV_CODEC_ID_MJPEG)) {
        delete d;
        return nullptr;
    }
    countCreated();
    return d;
}

HI_EXPORT void HiMJPEGDecDestroy(void *handle) {
    if (!handle)
        return;
    delete static_cast<MjpegDecoder *>(handle);
    countDestroyed();
}

HI_EXPORT int HiMJPEGDecFrame(void *handle, const uint8_t *stream, uint32_t length, uint64_t pts,
                              HiDecPicture *out, uint32_t flags) {
    if (!handle || !out || (!stream && !(flags & HI_DEC_END_OF_STREAM)))
        return -1;
    // Tested after the arguments, so a call refused for a bad argument does not use up an armed
    // failure. The answer -2 tells an armed failure from a real one, which is -1.
    if (takeFault(HI_STANDIN_FAIL_DECODE))
        return -2;
    auto *d = static_cast<MjpegDecoder *>(handle);
    Planes p;
    // With the end-of-stream flag, any stream passed along is ignored and one held picture is
    // drawn out.
    const int r = flags & HI_DEC_END_OF_STREAM ? d->av.drain(p) : d->av.decode(stream, length, pts, p);
    if (r < 0)
        return -1;
    if (r == 0)
        return HI_DEC_NO_PICTURE;
    d->width = p.width;
    d->height = p.height;
    // These pointers lead into a frame the decoder still owns; no pixels are copied, so the caller
    // must be done with them before its next call on this handle.
    out->y = p.y;
    out->u = p.u;
    out->v = p.v;
    out->width = p.width;
    out->height = p.height;
    out->yStride = p.yStride;
    out->uvStride = p.uvStride;
    out->pts = p.pts;
    return HI_DEC_PICTURE;
}

HI_EXPORT int HiMJPEGDecGetInfo(void *handle, HiMJPEGInfo *info) {
    if (!handle || !info)
        return -1;
    std::memset(info, 0, sizeof *info);
    info->width = static_cast<MjpegDecoder *>(handle)->width;
    info->height = static_cast<MjpegDecoder *>(handle)->height;
    return 0;
}
