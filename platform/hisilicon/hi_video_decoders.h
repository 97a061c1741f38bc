#pragma once
// Call shapes of the vendor video decoder libraries the player loads at run time (the
// HiSilicon H.264 and MJPEG decoders and the Huawei H.265 decoder), as this platform's
// stand-ins of them (built in this folder over libavcodec) offer them. The meaning of the
// words of the creation blocks is each library's own.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Library file names, looked for in the player's library folder.
#define HI_H264_LIBRARY "hi_h264dec_w64.so"
#define HI_H265_LIBRARY "HW_H265dec_Win64D.so"
#define HI_MJPEG_LIBRARY "hi_mjpeg_dec_w64.so"

// A decoded picture as the H.264 and MJPEG libraries hand it back; planes stay valid
// until the next call on the same handle.
typedef struct HiDecPicture {
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
    uint32_t width;  // not read by the player
    uint32_t height; // not read by the player
    uint32_t yStride;
    uint32_t uvStride;
    uint64_t pts; // the pts given with the access unit this picture is of
} HiDecPicture;

// Answers of the H.264 and MJPEG decode calls.
enum { HI_DEC_PICTURE = 0, HI_DEC_NO_PICTURE = 1 }; // negative: an error
// Decode-call flags.
enum {
    // No new data: the pictures still held back (for reordering) come out, one a call,
    // then HI_DEC_NO_PICTURE, and the decoder takes a new stream from a key frame.
    HI_DEC_END_OF_STREAM = 1
};

// ---- H.264 ----
typedef struct HiH264CreateAttr {
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t widthMbs;  // width / 16, rounded up
    uint32_t heightMbs; // height / 16, rounded up
    uint32_t refFrames;
    uint32_t mode; // 32: the multi-threaded mode
    void *userData;
    uint32_t reserved2;
} HiH264CreateAttr;

void *Hi264DecCreate(const HiH264CreateAttr *attr);
// One access unit: HI_DEC_PICTURE with a picture (perhaps of an earlier unit: a stream
// with B-frames is shown in another order than it is decoded), HI_DEC_NO_PICTURE when the
// unit was taken and no picture is ready yet, negative on an error. With
// HI_DEC_END_OF_STREAM the stream may be null.
int Hi264DecAU(void *handle, const uint8_t *stream, uint32_t length, uint64_t pts, HiDecPicture *out,
               uint32_t flags);
int Hi264DecFrame(void *handle, const uint8_t *stream, uint32_t length, uint64_t pts, HiDecPicture *out,
                  uint32_t flags);
void Hi264DecDestroy(void *handle);

// ---- H.265 ----
typedef void *(*IHW265DAlloc)(uint32_t channel, uint32_t size);
typedef void (*IHW265DFree)(uint32_t channel, void *block);
typedef void (*IHW265DLog)(uint32_t channel, uint32_t level, const char *text);

typedef struct IHW265DCreateParams {
    uint32_t words[14]; // 0, width, height, 4, 16, 16, 64, 8, 0, mode, 0, 0, 0, 0
    IHW265DAlloc alloc;
    IHW265DFree free;
    IHW265DLog log;
} IHW265DCreateParams;

typedef struct IHW265DInput {
    const uint8_t *stream; // null: the end of the stream (the pictures held back come out)
    uint32_t length;       // bytes left
    uint32_t reserved;
    uint64_t pts; // travels with the access unit to its picture
} IHW265DInput;

// Decode status of a call.
enum { IHW265D_PICTURE = 0, IHW265D_NEED_MORE = 1, IHW265D_FAILED = 2, IHW265D_CONTINUE = 3 };

typedef struct IHW265DOutput {
    uint32_t consumed; // bytes of the input this call used
    int32_t status;    // IHW265D_*
    uint32_t yStride;
    uint32_t uvStride;
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
    uint32_t width;
    uint32_t height;
    uint64_t pts; // of the access unit this picture is of
    uint32_t reserved[2];
} IHW265DOutput;

typedef struct IHW265DVersion {
    uint32_t number;
    char text[60];
} IHW265DVersion;

// Results: 0 or 1 fine, above 1 an error.
int IHW265D_Create(void **handle, const IHW265DCreateParams *params);
// Stream mode: takes one NAL unit per call; a picture may come when the input is used up
// (status 1: none ready yet). With a null stream each call hands back one picture still
// held (status 0) until none is left (status 1).
int IHW265D_DecodeFrame(void *handle, const IHW265DInput *input, IHW265DOutput *output);
// One whole access unit per call.
int IHW265D_DecodeAU(void *handle, const IHW265DInput *input, IHW265DOutput *output);
int IHW265D_Delete(void *handle);
int IHW265D_GetVersion(IHW265DVersion *version);

// ---- MJPEG ----
typedef struct HiMJPEGCreateAttr {
    uint8_t reserved0[8];
    uint32_t width;  // padded up to a multiple of 16
    uint32_t height; // padded up to a multiple of 16
    uint8_t reserved1[24];
} HiMJPEGCreateAttr;

typedef struct HiMJPEGInfo {
    uint32_t width;
    uint32_t height;
    uint32_t reserved[6];
} HiMJPEGInfo;

void *HiMJPEGDecCreate(const HiMJPEGCreateAttr *attr);
void HiMJPEGDecDestroy(void *handle);
int HiMJPEGDecFrame(void *handle, const uint8_t *stream, uint32_t length, uint64_t pts, HiDecPicture *out,
                    uint32_t flags);
int HiMJPEGDecGetInfo(void *handle, HiMJPEGInfo *info);

// ---- Stand-in control, for tests; each library has its own ----
enum HiStandInKey {
    HI_STANDIN_REFUSE_CREATE = 1, // the next n creations fail (-1: all)
    HI_STANDIN_FAIL_DECODE = 2,   // the next n decode calls fail
    HI_STANDIN_VERSION = 3,       // H.265: the version number reported (2000 at start)
    HI_STANDIN_NEED_MORE = 4,     // H.265: the next n access units end with status 1
    HI_STANDIN_CREATED = 100,     // read: decoders created so far
    HI_STANDIN_DESTROYED = 101,   // read: decoders destroyed so far
    HI_STANDIN_RESET = 102        // all settings and counters back to the start
};
// Sets key to value and answers the value it had; value -2 only reads.
int HiStandInControl(int key, int value);
// Copies the creation block of the last creation; answers its size, 0 before any.
int HiStandInLastCreate(void *out, uint32_t size);

#ifdef __cplusplus
}
#endif
