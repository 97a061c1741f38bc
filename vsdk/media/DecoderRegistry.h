#pragma once
// The decoders lent through the VSDK decoder exports, by id. decoderMutex is its
// own lock, never the integrator's: decoding never waits for a device call.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "vsdk/media/FFmpegVideoDecoder.h"

class DecoderRegistry {
public:
    static DecoderRegistry &instance();

    int createDecoder(const VSDK_DecoderInfo &info);
    bool initDecoder(int id, int width, int height, int codec, const uint8_t *extraData, int extraSize);
    bool sendPacketDecoder(int id, const VSDK_FrameInfo &frame);
    // Only the decoder's own callback is refused (it cannot wait for its own thread).
    bool closeDecoder(int id);
    // Stops every decoder (process end).
    void closeAll();
    bool contains(int id);

private:
    DecoderRegistry() = default;
    ~DecoderRegistry();
    FFmpegVideoDecoder *findLocked(int id); // caller holds decoderMutex

    std::mutex decoderMutex; // guards decoders and lastDecoderId; held through init, enqueue and stop
    std::unordered_map<int32_t, std::shared_ptr<FFmpegVideoDecoder>> decoders;
    int32_t lastDecoderId = 0; // ids are never reused
};
