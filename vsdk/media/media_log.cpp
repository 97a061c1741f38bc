/*
 * Sends prefixed log lines to the platform's debug output and turns FFmpeg error codes into text.
 */
#include "vsdk/media/media_log.h"

#include "platform/debug_output.h"

extern "C" {
#include <libavutil/error.h>
}

namespace vsdk::media {

void mediaLog(const std::string &text) {
    platform::debugOutput("#VSDK# " + text + "\n");
}

std::string ffmpegErrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

} // namespace vsdk::media
