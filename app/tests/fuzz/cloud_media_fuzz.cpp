// Untrusted cloud recordings (MP4) through a cloud player's pass: the first line is the
// task's date text, the next byte picks the dating and a start offset, the rest
// is the file, read from memory. Every record the pass hands on is read in full, and
// the date text also goes through the fragment choice and the frame dating.
#include "Cloud/CloudMediaPass.h"
#include "Cloud/CloudPlaybackHLSThread.h"
#include "Cloud/CloudPlaybackThread.h"
#include "platform/debug_output.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

struct Memory {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
};

int readMemory(void *opaque, uint8_t *buffer, int size) {
    auto *m = static_cast<Memory *>(opaque);
    const size_t left = m->size - m->at;
    if (left == 0)
        return AVERROR_EOF;
    const size_t n = left < static_cast<size_t>(size) ? left : static_cast<size_t>(size);
    std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

int64_t seekMemory(void *opaque, int64_t offset, int whence) {
    auto *m = static_cast<Memory *>(opaque);
    if (whence == AVSEEK_SIZE)
        return static_cast<int64_t>(m->size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<int64_t>(m->at);
        break;
    case SEEK_END:
        base = static_cast<int64_t>(m->size);
        break;
    default:
        return -1;
    }
    if (offset > static_cast<int64_t>(m->size) || offset < -base)
        return -1;
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(m->size))
        return -1;
    m->at = static_cast<size_t>(to);
    return to;
}

class ReadingSink : public Cloud::PassSink {
public:
    bool isRunning() const override { return packets < 64; }
    void waitWhilePaused() override {}
    void deliverAudio(const VSDK_FrameInfo &record) override { touch(record); }
    bool waitForFrameRoom() override { return true; }
    void beforeVideoQueued(int64_t ptsMs) override {
        (void)Cloud::CloudPlaybackHLSThread::pacingDelayMs(ptsMs, last);
    }
    void queueVideo(const VSDK_FrameInfo &record, AVPacket *packet, int32_t,
                    std::shared_ptr<const std::vector<uint8_t>>) override {
        touch(record);
        ++packets;
        av_packet_free(&packet);
    }
    AVPacket *takePacket() override { return av_packet_alloc(); }

    volatile uint8_t sum = 0;

private:
    void touch(const VSDK_FrameInfo &r) {
        for (uint32_t i = 0; i < r.size; ++i)
            sum = static_cast<uint8_t>(sum + r.data[i]);
        for (uint32_t i = 0; i < r.extraDataSize; ++i)
            sum = static_cast<uint8_t>(sum + r.extraData[i]);
    }
    int packets = 0;
    int64_t last = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    av_log_set_level(AV_LOG_QUIET);
    static const bool quiet = [] {
        platform::setDebugSink([](const std::string &) {});
        return true;
    }();
    (void)quiet;
    const void *newline = std::memchr(data, '\n', size < 40 ? size : 40);
    if (!newline)
        return 0;
    const size_t textSize = static_cast<size_t>(static_cast<const uint8_t *>(newline) - data);
    const std::string date(reinterpret_cast<const char *>(data), textSize);
    if (textSize + 2 > size)
        return 0;
    const uint8_t choice = data[textSize + 1];
    Memory memory{data + textSize + 2, size - textSize - 2};

    (void)Cloud::frameDateTime(date, static_cast<int64_t>(choice) * 977 - 4000);
    const std::vector<CloudVideoFragment> fragments = {{1, 300000, false, "2023-05-01T10:00:00", "u"},
                                                       {2, 5000, false, date, "v"}};
    (void)Cloud::CloudPlaybackThread::chooseFragment(fragments, date);

    // MP4 only: the pass does not depend on the container, and FFmpeg's MPEG-TS probe
    // costs several times as much an input.
    const AVInputFormat *format = av_find_input_format("mov");
    AVFormatContext *input = avformat_alloc_context();
    auto *buffer = static_cast<uint8_t *>(av_malloc(4096));
    AVIOContext *io = avio_alloc_context(buffer, 4096, 0, &memory, readMemory, nullptr, seekMemory);
    if (!input || !buffer || !io) {
        avformat_free_context(input);
        if (io)
            av_freep(&io->buffer);
        else
            av_free(buffer);
        avio_context_free(&io);
        return 0;
    }
    input->pb = io;
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    input->probesize = 65536;
    input->max_analyze_duration = AV_TIME_BASE / 2;
    // FFmpeg's stream probe decodes nothing here (the pass's own audio decoder is
    // not bound by this list): its large decoder contexts would cost most of the time.
    // No decoder is named "none".
    input->codec_whitelist = av_strdup("none");
    if (avformat_open_input(&input, nullptr, format, nullptr) >= 0) {
        Cloud::PassOptions options;
        options.date = date;
        options.datesFollowPts = (choice & 2) == 0;
        options.startSeconds = (choice >> 2) & 3;
        ReadingSink sink;
        (void)Cloud::runPass(input, options, sink);
        avformat_close_input(&input);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return 0;
}
