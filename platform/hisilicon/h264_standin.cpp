// Stand-in of the HiSilicon H.264 decoder library over libavcodec.
#include "platform/hisilicon/standin_common.h"

using namespace histandin;

namespace {
// Copies the plane pointers, not the pixels.
void fill(const Planes &p, HiDecPicture *out) {
    out->y = p.y;
    out->u = p.u;
    out->v = p.v;
    out->width = p.width;
    out->height = p.height;
    out->yStride = p.yStride;
    out->uvStride = p.uvStride;
    out->pts = p.pts;
}

// Shared by both decode entry points. Returns -1 for bad arguments or a decoder error and -2 for
// an injected fault; out is filled only together with HI_DEC_PICTURE.
int decodeUnit(void *handle, const uint8_t *stream, uint32_t length, uint64_t pts, HiDecPicture *out,
               uint32_t flags) {
    // A null stream is accepted only with the end-of-stream flag, where the decoder is drained and
    // the stream is not read.
    if (!handle || !out || (!stream && !(flags & HI_DEC_END_OF_STREAM)))
        return -1;
    if (takeFault(HI_STANDIN_FAIL_DECODE))
        return -2;
    auto *d = static_cast<AvDecoder *>(handle);
    Planes p;
    const int r = flags & HI_DEC_END_OF_STREAM ? d->drain(p) : d->decode(stream, length, pts, p);
    if (r < 0)
        return -1;
    if (r == 0)
        return HI_DEC_NO_PICTURE;
    fill(p, out);
    return HI_DEC_PICTURE;
}
} // namespace

HI_EXPORT void *Hi264DecCreate(const HiH264CreateAttr *attr) {
    if (!attr)
        return nullptr;
    // Recorded before any refusal, so failed attempts are on record as well.
    recordCreate(attr, sizeof *attr);
    if (takeFault(HI_STANDIN_REFUSE_CREATE) || attr->widthMbs == 0 || attr->heightMbs == 0)
        return nullptr;
    auto *d = new AvDecoder;
    if (!d->open(AV_CODEC_ID_H264)) {
        delete d;
        return nullptr;
    }
    // Counted only once the decoder has opened, to pair with countDestroyed in Hi264DecDestroy.
    countCreated();
    return d;
}

HI_EXPORT int Hi264DecAU(void *handle, const uint8_t *stream, uint32_t length, uint64_t pts,
                         HiDecPicture *out, uint32_t flags) {
    return decodeUnit(handle, stream, length, pts, out, flags);
}

// Behaves exactly like Hi264DecAU.
HI_EXPORT int Hi264DecFrame(void *handle, const uint8_t *stream, uint32_t length, uint64_t pts,
                            HiDecPicture *out, uint32_t flags) {
    return decodeUnit(handle, stream, length, pts, out, flags);
}

// A null handle is ignored and not counted.
HI_EXPORT void Hi264DecDestroy(void *handle) {
    if (!handle)
        return;
    delete static_cast<AvDecoder *>(handle);
    countDestroyed();
}
