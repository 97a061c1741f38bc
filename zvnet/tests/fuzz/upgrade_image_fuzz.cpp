// Random bytes as a firmware image (header, section table, sections and checksum) and
// as a recorder's camera status message. Every section and record handed out is read
// whole, so one that reaches past the input shows under the address sanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "proto/media_msg.h"
#include "tasks/upgrade_task.h"

namespace {

volatile uint8_t g_sink;

void touch(const uint8_t *p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= p[i];
    g_sink = x;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The image check reads the table and the sections it names.
    std::vector<uint8_t> image(data, data + size); // a copy of exactly the input's length
    zvnet::firmware_image layout;
    if (zvnet::check_firmware_image(image.data(), image.size(), layout) != zvnet::image_check::malformed) {
        for (const zvnet::firmware_section &s : layout.sections) {
            touch(s.entry, zvnet::kFirmwareSectionLen);
            touch(image.data() + s.offset, s.length);
        }
    }
    // The same bytes as camera status records, clearing the mask as the camera road does.
    uint32_t first = 0xFFFFFFFFu;
    uint32_t words[8];
    std::fill(words, words + 8, 0xFFFFFFFFu);
    const uint32_t record_size = size >= 4 ? zvnet::rd32(image.data()) : 0;
    zvnet::camera_status_records(image.data(), image.size(), [&](const uint8_t *rec) {
        touch(rec, record_size);
        if (rec[8] != 0)
            zvnet::clear_camera_bit(first, words, int32_t(zvnet::rd32(rec + 4)));
    });
    return 0;
}
