#pragma once
// Playback and channel thumbnails: rounds of requests (811, 812) for the items still
// missing, the device's item headers and picture frames, the files written into the
// caller's folder and the statuses reported per item; and the folder creation of the
// thumbnail starts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvnet {

enum thumbnail_status : int {
    thumbnail_unknown_type = 1,
    thumbnail_not_created = 2,
    thumbnail_no_picture = 3,
    thumbnail_type_zero = 4,
    thumbnail_jpeg_saved = 5,
    thumbnail_png_saved = 6,
};

constexpr size_t playback_item_header_max = 112;
constexpr size_t channel_item_header_max = 40;

// True when the folder exists afterwards; missing parents are made. Only "/"
// separates components ("\" is part of a name).
bool CreateDirectoryPath(const char *utf8_path);

// An item header of the device (pack type 5): the bytes kept (at most the field's
// size, zero-filled to it) and the fields read. False when the header is shorter
// than those fields: it is ignored then.
struct playback_item_header {
    std::vector<uint8_t> field; // playback_item_header_max bytes
    uint32_t picture_size = 0;  // 0: the item has no picture
    uint8_t picture_type = 0;   // 0 none, 1 JPEG, 2 PNG
};
bool read_playback_item_header(const uint8_t *data, size_t size, playback_item_header &out);

struct channel_item_header {
    std::vector<uint8_t> field; // channel_item_header_max bytes
    bool has_picture = false;
    bool png = false;
};
bool read_channel_item_header(const uint8_t *data, size_t size, channel_item_header &out);

// Writes the picture bytes of a frame (after its 40-byte head, as long as the head
// says and the frame holds); false when the file cannot be written whole.
bool write_frame_picture(const std::string &path, const uint8_t *frame, size_t frame_len);

// File numbers: playback thumbnails count from 1 in the whole process; channel
// thumbnails take the millisecond clock, one later than the last name when two come
// within one millisecond.
int next_playback_picture_number();
long long next_channel_picture_ms();

} // namespace zvnet
