#pragma once
// The decoder family: one ZV frame in memory (the 40-byte frame header, then the payload,
// then at least 64 spare zero bytes), one picture out. A decoder opens itself on its first
// Decode and is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvplay {

// What Decode hands back; the planes belong to the decoder until its next Decode or Close.
// A null V plane means U holds interleaved U and V samples (semi-planar 4:2:0).
struct DecodedPicture {
    uint8_t *y = nullptr;
    uint8_t *u = nullptr;
    uint8_t *v = nullptr;
    uint64_t reserved = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t yStride = 0;
    int32_t uvStride = 0;
    uint64_t trailing = 0; // untouched by decoders
};
static_assert(sizeof(DecodedPicture) == 56, "decoded picture record");

// Decode results.
enum DecodeResult : int {
    kDecodeOk = 0,
    kDecodeFailed = -1,
    kDecodeNoResources = -2,
    kDecodeNoPicture = -3,
};

} // namespace zvplay

class CBaseDecoder {
public:
    enum Kind : int32_t { kFFmpeg = 1, kHisi264 = 2, kHisi265 = 3, kHisiMjpeg = 4 };

    CBaseDecoder(const CBaseDecoder &) = delete;
    CBaseDecoder &operator=(const CBaseDecoder &) = delete;
    virtual ~CBaseDecoder(); // 0
    // No decoder offers it: the list is emptied.
    virtual int DecodeToList(uint8_t *frame, std::vector<zvplay::DecodedPicture> &list); // 1
    virtual int Decode(uint8_t *frame, zvplay::DecodedPicture &out) = 0;                 // 2
    virtual int DecodeSoftware(uint8_t *frame, zvplay::DecodedPicture &out);             // 3
    virtual int Open(const uint8_t *frame) = 0;                                          // 4
    virtual int Close() = 0;                                                             // 5
    // The end of the stream: a picture the decoder still holds back (0), or -3 when none
    // is left; the decoder then takes a new stream from a key frame.
    virtual int Flush(zvplay::DecodedPicture &out); // 6

    // A decoder that reorders (B-frames) hands back the picture of an earlier frame: the
    // tag given with a frame comes back with its picture.
    void setInputTag(uint64_t tag) { inputTag_ = tag; }
    uint64_t pictureTag() const { return pictureTag_; }

    int kind() const { return kind_; }
    bool opened() const { return opened_; }
    bool hardwareInUse() const { return hardwareInUse_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int frameRate() const { return frameRate_; }
    int channel() const { return channel_; }

protected:
    CBaseDecoder(int32_t kind, bool hardwareRequested)
        : kind_(kind), hardwareRequested_(hardwareRequested), hardwareInUse_(hardwareRequested),
          hardwareCopy_(hardwareRequested) {}
    // Size, rate and channel from the frame header.
    void takeFormat(const uint8_t *frame);
    void clearFormat();

    int32_t kind_;
    bool hardwareRequested_;
    bool opened_ = false;
    bool hardwareInUse_;
    bool hardwareCopy_;
    bool firstPictureLogged_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t frameRate_ = 0;
    int32_t channel_ = -1;
    void *handle_ = nullptr; // the library's decoder, or the hardware device reference
    uint64_t inputTag_ = 0, pictureTag_ = 0;
};

// Decodes nothing: the holder's render-decoder place, which is never opened.
class CFFmpegDecoderAndRender : public CBaseDecoder {
public:
    CFFmpegDecoderAndRender() : CBaseDecoder(kFFmpeg, false) {}
    int Decode(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int DecodeSoftware(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int Open(const uint8_t *frame) override;
    int Close() override;
};
