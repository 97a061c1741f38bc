#pragma once
// The physical limit of a live tile, the baseline of every decode benchmark: a bare
// libavcodec decode of the same access units in this process, one decoder on one
// thread per stream, each fed one unit every 1/fps seconds, all streams at once (so
// the load, the caches and SMT match those of as many tiles). Nothing is drawn or
// converted unless asked; each picture is only received and let go.
#include <string>
#include <vector>

namespace benchtools {

struct BareDecode {
    double cpu_seconds = 0; // the decode threads' own CPU time
    double wall_seconds = 0;
    long long pictures = 0;
    double usPerPicture() const { return pictures ? cpu_seconds * 1e6 / double(pictures) : 0; }
};

// units: one stream's access units in decoding order, the first a key frame; they loop.
// codec_id: an AVCodecID. fps 0 feeds as fast as each decoder takes them. to_pixel_format
// (an AVPixelFormat), when not -1: each picture is also converted to it with swscale
// (bicubic, the same size), as a painted view's road does.
BareDecode bareDecode(const std::vector<std::string> &units, int codec_id, int streams, double fps,
                      double seconds, int to_pixel_format = -1);

} // namespace benchtools
