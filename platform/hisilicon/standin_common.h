#pragma once
// What the three decoder stand-ins share: their fault switches and counters, and one
// libavcodec decoder per handle.
#include "platform/hisilicon/hi_video_decoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstddef>
#include <cstdint>
#include <deque>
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
    uint64_t pts = 0;
};

// One decoder; one thread at a time, like the libraries it stands in for. libavcodec may
// hold pictures back (B-frames) and give several for one packet: every picture it has is
// taken, and they are handed out one a call in the order shown.
class AvDecoder {
public:
    ~AvDecoder();
    bool open(AVCodecID codec);
    // One access unit in, its pts with it: 1 a picture in out, 0 none ready yet, -1 an
    // error. Planes stay valid until the next call.
    int decode(const uint8_t *data, size_t size, uint64_t pts, Planes &out);
    // No more input: the pictures still held, one a call (1), then 0; the decoder then
    // takes a new stream.
    int drain(Planes &out);
    // Drops the pictures ready but not yet handed out.
    void dropReady();

private:
    bool receiveAll();
    int give(Planes &out);
    AVFrame *spare();

    AVCodecContext *ctx_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *shown_ = nullptr;     // the picture handed out last
    std::deque<AVFrame *> ready_;  // decoded, in the order shown
    std::vector<AVFrame *> spare_; // emptied frames, reused
    std::vector<uint8_t> padded_;
};

} // namespace histandin
