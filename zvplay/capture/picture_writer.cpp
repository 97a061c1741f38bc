/*
 * Turns a decoded picture into bytes or a file. EncodePicture copies I420 planes directly; the
 * other formats pass through packed 24-bit rows, which become the raw output, the BMP body or the
 * input of Qt's writers. SavePictureFile encodes before it opens the file, so a picture that
 * cannot be encoded leaves an existing file untouched.
 */
#include "capture/picture_writer.h"

#include "render/display_picture.h"

#include "frame_head.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <libyuv.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zvplay {

int normalisedPictureFormat(int format) {
    return (format == kBmp || format == kPng || format == kRgb24 || format == kYuv420) ? format : kJpeg;
}

int pictureFormatForPath(const char *path) {
    // The search covers the whole path: "/a.b/shot" yields "b/shot", which matches nothing and so
    // means JPEG.
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot)
        return kJpeg;
    const std::string ext(dot + 1);
    if (ext == "bmp")
        return kBmp;
    if (ext == "png")
        return kPng;
    if (ext == "rgb24")
        return kRgb24;
    if (ext == "yuv420")
        return kYuv420;
    return kJpeg;
}

namespace {
// Top-down 24-bit rows (B, G, R), width * 3 bytes each.
bool toRgb24(const DecodedPicture &d, std::vector<uint8_t> &rgb) {
    if (d.width <= 0 || d.height <= 0 || !d.y)
        return false;
    const size_t row = size_t(d.width) * 3;
    rgb.resize(row * size_t(d.height));
    // The plane pointers tell the layout: u and v mean I420, u alone means NV12 with interleaved
    // chroma.
    if (d.u && d.v) {
        libyuv::I420ToRGB24(d.y, d.yStride, d.u, d.uvStride, d.v, d.uvStride, rgb.data(), int(row), d.width,
                            d.height);
    } else if (d.u) {
        libyuv::NV12ToRGB24(d.y, d.yStride, d.u, d.uvStride, rgb.data(), int(row), d.width, d.height);
    } else {
        // Only the first plane: bottom-up 24-bit rows of the fisheye output.
        const size_t stride = d.yStride > 0 ? size_t(d.yStride) : row;
        // Flips the rows: with height 4, output row 0 comes from source row 3.
        for (int r = 0; r < d.height; ++r)
            std::memcpy(rgb.data() + size_t(r) * row, d.y + size_t(d.height - 1 - r) * stride, row);
    }
    return true;
}

void bmpHeader(uint8_t *h, int width, int height) {
    std::memset(h, 0, 54);
    const uint32_t image = uint32_t(width) * uint32_t(height) * 3;
    h[0] = 'B';
    h[1] = 'M';
    recordfile::wr32(h + 2, image + 54);
    // Pixels start after the 14-byte file header and the 40-byte info header.
    recordfile::wr32(h + 10, 54);
    recordfile::wr32(h + 14, 40);
    recordfile::wr32(h + 18, uint32_t(width));
    recordfile::wr32(h + 22, uint32_t(-height)); // top-down rows
    recordfile::wr16(h + 26, 1);
    recordfile::wr16(h + 28, 24);
    recordfile::wr32(h + 34, image);
}
} // namespace

bool EncodePicture(const uint8_t *picture, int format, std::vector<uint8_t> &out) {
    if (!picture)
        return false;
    const DecodedPicture &d = pictureOf(picture);
    format = normalisedPictureFormat(format);
    // Cleared early, so each later failure leaves out empty; a null picture leaves it as it was.
    out.clear();
    if (format == kYuv420) {
        if (!d.y || !d.u || !d.v || d.height <= 0)
            return false;
        const size_t y = size_t(d.height) * size_t(d.yStride);
        // Both chroma planes together, each half as high as the picture: height 1080 and uvStride
        // 960 give 1036800 bytes, 518400 per plane. Clearing the low bit lets the two halves fill
        // the buffer exactly.
        const size_t uv = (size_t(d.height) * size_t(d.uvStride)) & ~size_t(1);
        out.resize(y + uv);
        std::memcpy(out.data(), d.y, y);
        std::memcpy(out.data() + y, d.u, uv / 2);
        std::memcpy(out.data() + y + uv / 2, d.v, uv / 2);
        return true;
    }
    // QImage wraps this buffer without copying it, so it must outlive the write below.
    std::vector<uint8_t> rgb;
    if (!toRgb24(d, rgb))
        return false;
    if (format == kRgb24) {
        out.swap(rgb);
        return true;
    }
    if (format == kBmp) {
        out.resize(54 + rgb.size());
        bmpHeader(out.data(), d.width, d.height);
        std::memcpy(out.data() + 54, rgb.data(), rgb.size());
        return true;
    }
    // PNG and JPEG through Qt's image writers.
    const QImage image(rgb.data(), d.width, d.height, d.width * 3, QImage::Format_BGR888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == kPng ? "png" : "jpeg");
    if (!writer.write(image))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return !out.empty();
}

bool SavePictureFile(const uint8_t *picture, const char *path) {
    if (!path || !*path)
        return false;
    std::vector<uint8_t> bytes;
    if (!EncodePicture(picture, pictureFormatForPath(path), bytes))
        return false;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts too. It is tested
    // first so that the file is closed even after a short write.
    if (std::fclose(f) == 0 && ok)
        return true;
    // Half a picture (a full disk) is no picture.
    std::remove(path);
    return false;
}

} // namespace zvplay
