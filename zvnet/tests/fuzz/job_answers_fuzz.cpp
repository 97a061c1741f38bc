// Random device answers into the parsers of the short tasks: the smart alarm poll
// answer, the screenshot answer and its Base64 picture, and the thumbnail item
// headers of both kinds. Everything they hand back is read whole, so an overrun
// shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tasks/alarm_tasks.h"
#include "tasks/capture.h"
#include "tasks/thumbnail_tasks.h"

using namespace zvnet;

namespace {

volatile uint8_t g_sink;

void touch(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    uint8_t x = 0;
    for (size_t i = 0; p && i < n; ++i)
        x ^= b[i];
    g_sink = x;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // An exact copy of the answer, so a read past its end is caught.
    const std::string answer(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        std::string text;
        uint32_t type = 0;
        if (read_http_alarm(answer, text, type) == http_alarm_answer::delivered) {
            touch(text.data(), text.size());
            g_sink = uint8_t(type);
        }
        break;
    }
    case 1: {
        const std::string img = screenshot_picture_text(answer);
        const auto picture = decode_picture_base64(img.data(), img.size());
        touch(picture.data(), picture.size());
        break;
    }
    case 2: {
        std::vector<uint8_t> raw(answer.begin(), answer.end());
        const auto picture = decode_picture_base64(reinterpret_cast<const char *>(raw.data()), raw.size());
        touch(picture.data(), picture.size());
        break;
    }
    default: {
        std::vector<uint8_t> raw(answer.begin(), answer.end());
        playback_item_header p;
        if (read_playback_item_header(raw.data(), raw.size(), p))
            touch(p.field.data(), p.field.size());
        channel_item_header c;
        if (read_channel_item_header(raw.data(), raw.size(), c))
            touch(c.field.data(), c.field.size());
        break;
    }
    }
    return 0;
}
