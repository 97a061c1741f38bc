#pragma once
// The decoder exports of the VSDK C API: a caller lends a video decoder, feeds it
// compressed frames and gets every picture back on the decoder's own thread.
#include <cstdint>

#include "vsdk/api/VSDK_types.h"

// rgb: width x height pixels of 3 bytes (red, green, blue), rows top to bottom,
// width * 3 bytes a row; size = width * height * 3. Valid only during the call.
typedef void (*VSDK_DecodedFrameCallback)(const uint8_t *rgb, int64_t size, int32_t width, int32_t height,
                                          void *userData);
// The decoded picture's planes as the decoder delivers them (4:2:0 for H.264/H.265).
// Only pictures of the size given to VSDK_initDecoder are delivered.
typedef void (*VSDK_DecodedYuvCallback)(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                        int64_t yLineSize, int32_t width, int32_t height, void *userData);

struct VSDK_DecoderInfo {
    VSDK_DecodedFrameCallback frameCallback = nullptr;
    VSDK_DecodedYuvCallback yuvCallback = nullptr;
    void *userData = nullptr;
};

// Both callbacks run on the decoder's thread and must not call these four functions.
// The new decoder's id (1, 2, ... never reused); 0 for a null info. result is not written.
VSDK_API int VSDK_createDecoder(VSDK_DecoderInfo *info, VSDK_Result *result);
// codec: FFmpeg codec id. 1 when the id exists, 0 otherwise.
VSDK_API int VSDK_initDecoder(int decoderId, int width, int height, int codec, const uint8_t *extraData,
                              int extraSize);
// The frame is copied; the caller may reuse it at once. 1 when the id exists.
VSDK_API int VSDK_sendPacketDecoder(int decoderId, VSDK_FrameInfo *frame);
// Stops the decoder and waits for its thread; true when the id existed.
VSDK_API bool VSDK_closeDecoder(int decoderId);
