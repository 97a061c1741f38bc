#pragma once
// One lent decoder: frames queue to a thread that decodes them with libavcodec and
// hands each picture to the caller's callbacks as RGB24 and/or YUV planes.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/media/VSDK_decoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class FFmpegVideoDecoder {
public:
    explicit FFmpegVideoDecoder(const VSDK_DecoderInfo &info);
    ~FFmpegVideoDecoder();
    FFmpegVideoDecoder(const FFmpegVideoDecoder &) = delete;
    FFmpegVideoDecoder &operator=(const FFmpegVideoDecoder &) = delete;

    // A running decoder is stopped and set up anew with the new codec and size.
    void init(int width, int height, int codec, const uint8_t *extraData, int extraSize);
    // Dropped before init, after stop, and for audio frames.
    void sendPacket(const VSDK_FrameInfo &frame);
    void stop();

    bool isRunning() const;
    bool onDecodeThread() const;
    size_t queuedFrames() const;

private:
    void decodeThread();
    void deliver(AVFrame *picture, std::vector<uint8_t> &rgb);
    void release();

    // Set up by init and released by stop, while the thread is not running; the
    // thread only uses them between the two.
    AVCodecContext *codecContext = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *picture = nullptr;
    int width = 0;
    int height = 0;

    std::thread thread; // owned; joined by stop()
    std::condition_variable wake;
    mutable std::mutex queueMutex; // guards queue and running
    std::deque<AVPacket *> queue;  // owned packets, oldest first
    bool running = false;

    const VSDK_DecodedFrameCallback frameCallback;
    const VSDK_DecodedYuvCallback yuvCallback;
    void *const userData;
};
