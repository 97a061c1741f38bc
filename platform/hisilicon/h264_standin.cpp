// Stand-in of the HiSilicon H.264 decoder library over libavcodec.
#include "platform/hisilicon/standin_common.h"

using namespace histandin;

namespace {
void fill(const Planes &p, HiDecPicture *out) {
    out->y = p.y;
    out->u = p.u;
    out->v = p.v;
    out->width = p.width;
    out->height = p.height;
    out->yStride = p.yStride;
    out->uvStride = p.uvStride;
}

int decodeUnit(void *handle, const uint8_t *stream, uint32_t length, HiDecPicture *out) {
    if (!handle || !stream || !out)
        return -1;
    if (takeFault(HI_STANDIN_FAIL_DECODE))
        return -2;
    Planes p;
    if (!static_cast<AvDecoder *>(handle)->decode(stream, length, p))
        return -1;
    fill(p, out);
    return 0;
}
} // namespace

HI_EXPORT void *Hi264DecCreate(const HiH264CreateAttr *attr) {
    if (!attr)
        return nullptr;
    recordCreate(attr, sizeof *attr);
    if (takeFault(HI_STANDIN_REFUSE_CREATE) || attr->widthMbs == 0 || attr->heightMbs == 0)
        return nullptr;
    auto *d = new AvDecoder;
    if (!d->open(AV_CODEC_ID_H264)) {
        delete d;
        return nullptr;
    }
    countCreated();
    return d;
}

HI_EXPORT int Hi264DecAU(void *handle, const uint8_t *stream, uint32_t length, uint64_t, HiDecPicture *out,
                         uint32_t) {
    return decodeUnit(handle, stream, length, out);
}

HI_EXPORT int Hi264DecFrame(void *handle, const uint8_t *stream, uint32_t length, uint64_t, HiDecPicture *out,
                            uint32_t) {
    return decodeUnit(handle, stream, length, out);
}

HI_EXPORT void Hi264DecDestroy(void *handle) {
    if (!handle)
        return;
    delete static_cast<AvDecoder *>(handle);
    countDestroyed();
}
