// Stand-in of the Huawei H.265 decoder library over libavcodec. In stream mode each call
// takes one NAL unit; the access unit is decoded when the caller's input is used up.
#include "platform/hisilicon/standin_common.h"

#include <cstdio>
#include <cstring>

using namespace histandin;

namespace {

// The gathering block comes from alloc and goes back through release, so both callbacks must stay
// usable until the decoder is deleted. unitSize counts the bytes in use, unitCapacity the bytes
// allocated.
struct H265Decoder {
    AvDecoder av;
    IHW265DAlloc alloc = nullptr;
    IHW265DFree release = nullptr;
    uint8_t *unit = nullptr; // the access unit being gathered, from the caller's allocator
    uint32_t unitSize = 0, unitCapacity = 0;

    ~H265Decoder() {
        if (unit)
            release(0, unit);
    }

    // Grows to twice the needed size so that a unit of many pieces is not copied for each one:
    // with 100 bytes held, capacity 128 and n 60, 160 does not fit and 320 bytes are asked for.
    // When the allocator refuses, the bytes gathered so far stay as they were.
    bool append(const uint8_t *p, uint32_t n) {
        if (unitSize + n > unitCapacity) {
            const uint32_t capacity = (unitSize + n) * 2;
            uint8_t *bigger = static_cast<uint8_t *>(alloc(0, capacity));
            if (!bigger)
                return false;
            if (unit) {
                std::memcpy(bigger, unit, unitSize);
                release(0, unit);
            }
            unit = bigger;
            unitCapacity = capacity;
        }
        std::memcpy(unit + unitSize, p, n);
        unitSize += n;
        return true;
    }
};

// Offset of the next 00 00 01 after the start code at the front, or n.
uint32_t nextUnit(const uint8_t *p, uint32_t n) {
    // The start code at the front is stepped over first, or the search would find it again. In 00
    // 00 00 01 40 01 00 00 00 01 42 the search starts at 4 and matches at 7; the zero at 6 belongs
    // to that start code too, so the answer is 6. For a non-empty input the answer is at least 1,
    // so a caller that advances by it makes progress.
    uint32_t i = 0;
    while (i < n && p[i] == 0)
        ++i;
    if (i < n && p[i] == 1)
        ++i;
    for (; i + 3 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return (i > 0 && p[i - 1] == 0) ? i - 1 : i;
    return n;
}

void picture(const Planes &p, IHW265DOutput *out) {
    out->y = p.y;
    out->u = p.u;
    out->v = p.v;
    out->yStride = p.yStride;
    out->uvStride = p.uvStride;
    out->width = p.width;
    out->height = p.height;
    out->pts = p.pts;
}

// r: the decoder's answer (1 a picture, 0 none ready, -1 an error).
int status(int r, const Planes &p, IHW265DOutput *out) {
    // A decoding error is told in out->status while the call itself still answers 0. The plane
    // fields are filled only when there is a picture.
    if (r < 0) {
        out->status = IHW265D_FAILED;
        return 0;
    }
    if (r == 0) {
        out->status = IHW265D_NEED_MORE;
        return 0;
    }
    picture(p, out);
    out->status = IHW265D_PICTURE;
    return 0;
}

int finish(H265Decoder *d, const uint8_t *data, uint32_t size, uint64_t pts, IHW265DOutput *out) {
    Planes p;
    // Decoding runs before the switch is tested, so the decoder has seen the unit and later units
    // can refer to it; just the output is withheld.
    const int r = d->av.decode(data, size, pts, p);
    if (takeFault(HI_STANDIN_NEED_MORE)) {
        // The unit is taken and its picture kept back for good, as the library can.
        d->av.dropReady();
        out->status = IHW265D_NEED_MORE;
        return 0;
    }
    return status(r, p, out);
}

int drain(H265Decoder *d, IHW265DOutput *out) {
    Planes p;
    return status(d->av.drain(p), p, out);
}

} // namespace

HI_EXPORT int IHW265D_Create(void **handle, const IHW265DCreateParams *params) {
    if (!handle || !params || !params->alloc || !params->free)
        return 2;
    *handle = nullptr;
    // Recorded before any refusal, so a test can look at the block of a failed creation too. The
    // switch is tested ahead of the size words, so an armed refusal is counted down even when the
    // width or height is zero.
    recordCreate(params, sizeof *params);
    if (takeFault(HI_STANDIN_REFUSE_CREATE) || params->words[1] == 0 || params->words[2] == 0)
        return 0x80000001;
    auto *d = new H265Decoder;
    d->alloc = params->alloc;
    d->release = params->free;
    if (!d->av.open(AV_CODEC_ID_HEVC)) {
        delete d;
        return 0x80000002;
    }
    countCreated();
    *handle = d;
    return 0;
}

HI_EXPORT int IHW265D_DecodeFrame(void *handle, const IHW265DInput *input, IHW265DOutput *output) {
    if (!handle || !input || !output)
        return 2;
    auto *d = static_cast<H265Decoder *>(handle);
    // Set before anything can fail, so an early error return leaves no stale status or byte count
    // behind.
    output->consumed = 0;
    output->status = IHW265D_FAILED;
    if (takeFault(HI_STANDIN_FAIL_DECODE))
        return 3;
    if (!input->stream)
        return drain(d, output);
    if (input->length == 0) {
        output->status = IHW265D_NEED_MORE;
        return 0;
    }
    // An input of three NAL units takes three calls, the caller moving on by consumed each time:
    // two answer IHW265D_CONTINUE, and the third reaches the end and decodes all three as one
    // access unit with the pts of that last call.
    const uint32_t n = nextUnit(input->stream, input->length);
    if (!d->append(input->stream, n))
        return 2;
    output->consumed = n;
    if (n < input->length) {
        output->status = IHW265D_CONTINUE;
        return 0;
    }
    const int r = finish(d, d->unit, d->unitSize, input->pts, output);
    // Emptied whatever the result, so a failed unit is not put in front of the next one. The block
    // is kept for reuse, which works because the decoder made its own copy of the bytes.
    d->unitSize = 0;
    return r;
}

HI_EXPORT int IHW265D_DecodeAU(void *handle, const IHW265DInput *input, IHW265DOutput *output) {
    if (!handle || !input || !output)
        return 2;
    output->consumed = 0;
    output->status = IHW265D_FAILED;
    if (takeFault(HI_STANDIN_FAIL_DECODE))
        return 3;
    if (!input->stream)
        return drain(static_cast<H265Decoder *>(handle), output);
    if (input->length == 0) {
        output->status = IHW265D_NEED_MORE;
        return 0;
    }
    // The whole input counts as used even if decoding then fails. The gathering block plays no
    // part in this mode.
    output->consumed = input->length;
    return finish(static_cast<H265Decoder *>(handle), input->stream, input->length, input->pts, output);
}

HI_EXPORT int IHW265D_Delete(void *handle) {
    if (!handle)
        return 2;
    delete static_cast<H265Decoder *>(handle);
    countDestroyed();
    return 0;
}

HI_EXPORT int IHW265D_GetVersion(IHW265DVersion *version) {
    if (!version)
        return 2;
    std::memset(version, 0, sizeof *version);
    version->number = uint32_t(setting(HI_STANDIN_VERSION));
    std::snprintf(version->text, sizeof version->text, "HW265D stand-in %u", version->number);
    return 0;
}
