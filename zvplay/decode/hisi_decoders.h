#pragma once
// Decoders over the vendor libraries: HiSilicon H.264 and MJPEG, Huawei H.265. Each takes
// its library from the run-time table when it is made and keeps it loaded while it lives.
#include "decode/base_decoder.h"
#include "decode/hisi_api.h"

#include <memory>

// The creation mode word rule: large pictures at 20 frames a second or more, unless the
// library mode is 1.
bool HisiMultiThreadMode(int width, int height, int frameRate);

class CHisi264Decoder : public CBaseDecoder {
public:
    CHisi264Decoder();
    explicit CHisi264Decoder(std::shared_ptr<const zvplay::Hi264Api> api);
    ~CHisi264Decoder() override;
    int Decode(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int Open(const uint8_t *frame) override;
    int Close() override;
    int Flush(zvplay::DecodedPicture &out) override;

private:
    int picture(int answer, zvplay::DecodedPicture &out);

    std::shared_ptr<const zvplay::Hi264Api> api_;
    HiDecPicture picture_{};
};

class CHisi265Decoder : public CBaseDecoder {
public:
    CHisi265Decoder();
    explicit CHisi265Decoder(std::shared_ptr<const zvplay::Hi265Api> api);
    ~CHisi265Decoder() override;
    int Decode(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int DecodeSoftware(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int Open(const uint8_t *frame) override;
    int Close() override;
    int Flush(zvplay::DecodedPicture &out) override;

    // The allocator handed to the library.
    static void *Allocate(uint32_t channel, uint32_t size);
    static void Free(uint32_t channel, void *block);

private:
    int picture(zvplay::DecodedPicture &out);

    std::shared_ptr<const zvplay::Hi265Api> api_;
    IHW265DInput input_{};
    IHW265DOutput output_{};
};

class CHisiMJPEGDecoder : public CBaseDecoder {
public:
    CHisiMJPEGDecoder();
    explicit CHisiMJPEGDecoder(std::shared_ptr<const zvplay::HiMjpegApi> api);
    ~CHisiMJPEGDecoder() override;
    int Decode(uint8_t *frame, zvplay::DecodedPicture &out) override;
    int Open(const uint8_t *frame) override;
    int Close() override;
    int Flush(zvplay::DecodedPicture &out) override;

private:
    std::shared_ptr<const zvplay::HiMjpegApi> api_;
    HiDecPicture picture_{};
};
