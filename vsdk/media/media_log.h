#pragma once
// Log lines of the writer, decoder and converter: "#VSDK# " + text + a line break
// to the debug output.
#include <string>

namespace vsdk::media {

void mediaLog(const std::string &text);

// FFmpeg's text for an error code.
std::string ffmpegErrorText(int code);

} // namespace vsdk::media
