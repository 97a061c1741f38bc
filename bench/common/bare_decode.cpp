/*
 * Runs several decoders side by side, one per thread, and adds up their CPU time and pictures.
 * bareDecode turns the units into packets once and hands the same read-only list to each thread.
 * decodeStream sets up its own decoder, waits for its start time, then feeds packets at the asked
 * pace and converts pictures if wanted. Each thread writes only its own Stream, so no lock is
 * needed; the sums are taken and the packets freed after the joins.
 */
#include "bench/common/bare_decode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace benchtools {
namespace {

using Clock = std::chrono::steady_clock;

// Counts only the calling thread's CPU time, so sleeping between units costs nothing. Two readings
// can be subtracted only if the same thread took both.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Stream {
    double cpu = 0;
    long long pictures = 0;
};

// Packets made before the clock starts; the decoder takes references, no copies.
std::vector<AVPacket *> packetsOf(const std::vector<std::string> &units) {
    // The caller owns the returned packets and must free them. A unit whose packet cannot be
    // allocated is left out.
    std::vector<AVPacket *> packets;
    for (const auto &u : units) {
        AVPacket *p = av_packet_alloc();
        if (!p || av_new_packet(p, int(u.size())) < 0) {
            av_packet_free(&p);
            continue;
        }
        std::copy(u.begin(), u.end(), p->data);
        packets.push_back(p);
    }
    return packets;
}

// Converts each picture into a buffer of its own, kept from picture to picture.
struct Converter {
    // A negative format turns the conversion off.
    int format = -1;
    SwsContext *scaler = nullptr;
    uint8_t *data[4] = {nullptr, nullptr, nullptr, nullptr};
    int linesize[4] = {0, 0, 0, 0};
    int width = 0, height = 0;
    ~Converter() {
        sws_freeContext(scaler);
        av_freep(&data[0]);
    }
    void operator()(const AVFrame &f) {
        if (format < 0)
            return;
        // The size starts at 0 by 0, so the first picture allocates the buffer; later ones reuse
        // it until the size changes.
        if (f.width != width || f.height != height) {
            av_freep(&data[0]);
            width = f.width;
            height = f.height;
            // All planes lie in one block that begins at data[0], which is why freeing data[0]
            // alone is enough.
            if (av_image_alloc(data, linesize, width, height, AVPixelFormat(format), 32) < 0)
                return;
        }
        // Returns the same scaler while the parameters stay the same, and otherwise frees it and
        // makes another, so the result must replace the old pointer.
        scaler = sws_getCachedContext(scaler, f.width, f.height, AVPixelFormat(f.format), f.width, f.height,
                                      AVPixelFormat(format), SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler && data[0])
            sws_scale(scaler, f.data, f.linesize, 0, f.height, data, linesize);
    }
};

void decodeStream(const std::vector<AVPacket *> &packets, int codec_id, Clock::time_point start,
                  Clock::duration period, Clock::time_point end, int to_pixel_format, Stream &out) {
    Converter convert;
    convert.format = to_pixel_format;
    const AVCodec *codec = avcodec_find_decoder(AVCodecID(codec_id));
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    if (context) {
        // A single decoder thread keeps the work on this thread, where threadCpuSeconds can see
        // it.
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) < 0)
            avcodec_free_context(&context);
    }
    // When set-up fails or there is nothing to feed, out keeps its zeros and adds nothing to the
    // totals.
    if (!context || !frame || packets.empty()) {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        return;
    }
    std::this_thread::sleep_until(start);
    const double cpu0 = threadCpuSeconds();
    for (size_t i = 0;; ++i) {
        // Deadlines are counted from start, not from the previous unit, so one late unit does not
        // shift the rest. At 25 a second the period is 40 ms and unit 10 is due at 400 ms.
        if (period.count())
            std::this_thread::sleep_until(start + period * long(i));
        if (Clock::now() >= end)
            break;
        if (avcodec_send_packet(context, packets[i % packets.size()]) < 0)
            continue;
        // One packet may yield no picture or several, as decoders hold pictures back for
        // reordering, so everything ready is taken before the next send. Pictures still held at
        // the end are not counted.
        while (avcodec_receive_frame(context, frame) == 0) {
            convert(*frame);
            ++out.pictures;
            av_frame_unref(frame);
        }
    }
    out.cpu = threadCpuSeconds() - cpu0;
    avcodec_free_context(&context);
    av_frame_free(&frame);
}

} // namespace

BareDecode bareDecode(const std::vector<std::string> &units, int codec_id, int streams, double fps,
                      double seconds, int to_pixel_format) {
    std::vector<AVPacket *> packets = packetsOf(units);
    // Sized in full before any thread starts, because the threads keep references to its elements.
    // A stream count below 1 is raised to 1.
    std::vector<Stream> results(size_t(std::max(streams, 1)));
    const Clock::duration period =
        fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                : Clock::duration::zero();
    // Codec set-up is not timed; the streams start spread over one frame interval, as
    // tiles whose devices were not started together.
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (size_t k = 0; k < results.size(); ++k) {
        // Three streams at 25 a second start about 0, 13.3 and 26.7 ms in. The end moves by the
        // same offset, so each runs for the full time; unpaced, the offsets are zero.
        const auto offset = period * long(k) / long(results.size());
        threads.emplace_back(decodeStream, std::cref(packets), codec_id, start + offset, period, end + offset,
                             to_pixel_format, std::ref(results[k]));
    }
    for (auto &t : threads)
        t.join();
    for (AVPacket *p : packets)
        av_packet_free(&p);
    BareDecode total;
    total.wall_seconds = seconds;
    for (const auto &r : results) {
        total.cpu_seconds += r.cpu;
        total.pictures += r.pictures;
    }
    return total;
}

} // namespace benchtools
