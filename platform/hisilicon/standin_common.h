#pragma once
// What the three decoder stand-ins share: their fault switches and counters, and one
// libavcodec decoder per handle.
#include "platform/hisilicon/hi_video_decoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstddef>
#include <cstdint>
#include <vector>

#define HI_EXPORT extern "C" __attribute__((visibility("default")))

namespace histandin {

// True when a fault armed under key applies to this call (counting it down).
bool takeFault(int key);
int setting(int key);
void countCreated();
void countDestroyed();
void recordCreate(const void *block, size_t size);

struct Planes {
    uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
    uint32_t yStride = 0, uvStride = 0, width = 0, height = 0;
};

// One decoder; one thread at a time, like the libraries it stands in for.
class AvDecoder {
public:
    ~AvDecoder();
    bool open(AVCodecID codec);
    // One access unit in; the picture it completes, if any. Planes stay valid until the next call.
    bool decode(const uint8_t *data, size_t size, Planes &out);

private:
    AVCodecContext *ctx_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    std::vector<uint8_t> padded_;
};

} // namespace histandin
