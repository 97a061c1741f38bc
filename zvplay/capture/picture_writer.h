#pragma once
// The picture writer of captures, snapshots and thumbnails: a display picture (40-byte
// header, then its DecodedPicture) as BMP, PNG, JPEG, raw 24-bit rows or raw I420 planes.
#include "ZVPlay.h"

#include <cstdint>
#include <vector>

namespace zvplay {

enum PictureFormat : int { kBmp = 0, kPng = 1, kJpeg = 2, kRgb24 = 3, kYuv420 = 4 };

// The format a path asks for by the text behind its last '.', case-sensitive; JPEG for
// any other extension and for a path without one.
int pictureFormatForPath(const char *path);
// Any format number but 0, 1, 3 and 4 is JPEG.
int normalisedPictureFormat(int format);

// The picture's bytes in the format; false when it cannot be encoded.
bool EncodePicture(const uint8_t *picture, int format, std::vector<uint8_t> &out);
// The picture into a file, the format taken from the path.
bool SavePictureFile(const uint8_t *picture, const char *path);

} // namespace zvplay
