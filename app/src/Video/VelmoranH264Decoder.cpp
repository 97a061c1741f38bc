/*
 * Feeds one tile's two decoding threads: addPacket filters a media packet, copies it into an
 * FFmpeg packet and queues it on the video or the audio thread. One mutex covers set-up, feeding
 * and teardown, so no packet is queued on a thread being stopped; waitForRoom and the picture and
 * sound switches do without it. Packets are ignored until init has started both threads, and
 * stopLocked undoes init. Used video packets come back through spares, which videoPacket draws on
 * before it allocates.
 */
#include "Video/VelmoranH264Decoder.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/log.h>
}

VelmoranH264Decoder::VelmoranH264Decoder(QObject *parent) : QObject(parent) {
    avformat_network_init();
    // The log level is global to FFmpeg: this silences the library for the whole process, not for
    // one decoder.
    av_log_set_level(AV_LOG_QUIET);
}

VelmoranH264Decoder::~VelmoranH264Decoder() {
    std::unique_lock<std::mutex> lock(mutex);
    stopLocked();
    // stopLocked returns early when nothing is running, so the spares are freed here too; after a
    // real stop the list is already empty.
    freeSpares();
}

void VelmoranH264Decoder::init(int width, int height, AVCodecID codecId, const uchar *extradata, int size) {
    std::unique_lock<std::mutex> lock(mutex);
    // Set-up frees what the running threads use: a second init restarts them.
    stopLocked();
    // A negative size is passed as 0 instead of wrapping to a huge unsigned length.
    video.init(width, height, codecId, extradata, size > 0 ? uint(size) : 0u);
    video.startThread();
    audio.init();
    audio.startThread();
    initialised = true;
}

void VelmoranH264Decoder::stop() {
    std::unique_lock<std::mutex> lock(mutex);
    stopLocked();
}

void VelmoranH264Decoder::stopLocked() {
    if (!initialised)
        return;
    initialised = false;
    // Each thread stops before its state is released, since it uses that state while running.
    video.stopThread();
    video.deinit();
    audio.stopThread();
    audio.release();
    freeSpares(); // the next stream's frames may be of another size
}

void VelmoranH264Decoder::addPacket(const MediaPacket &packet) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!initialised)
        return;
    // An empty packet would put the decoder into draining: it carries nothing anyway.
    if (packet.data.isEmpty() || packet.data.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return;
    if (packet.isAudio && !(audioEnabled.load() && audio.hasOutputDevice()))
        return;
    // Decided before the copy: a packet dropped costs nothing.
    if (!packet.isAudio && live.load() && !video.admitLive(packet.frameType == 1, packet.data.size()))
        return;
    AVPacket *copy = nullptr;
    if (packet.isAudio) {
        copy = av_packet_alloc();
        if (copy && av_new_packet(copy, packet.data.size()) < 0)
            av_packet_free(&copy);
    } else {
        copy = videoPacket(packet.data.size());
    }
    if (!copy)
        return;
    std::memcpy(copy->data, packet.data.constData(), size_t(packet.data.size()));
    copy->pts = AV_NOPTS_VALUE;
    copy->dts = AV_NOPTS_VALUE;
    copy->flags = AV_PKT_FLAG_KEY;
    copy->stream_index = packet.isAudio ? 1 : 0;
    if (packet.isAudio)
        audio.addPacket(copy);
    else
        video.addPacket(copy, &spares);
}

AVPacket *VelmoranH264Decoder::videoPacket(int size) {
    // Cannot overflow an int: addPacket has refused sizes above INT_MAX less the padding.
    const int needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    while (!spares.empty()) {
        AVPacket *spare = spares.back();
        spares.pop_back();
        // Reused only when nothing else holds its buffer (a decoder may keep a reference).
        AVBufferRef *buffer = spare->buf;
        // Detached first, so that av_packet_unref resets the packet's fields without letting the
        // buffer go.
        spare->buf = nullptr;
        av_packet_unref(spare);
        if (buffer && !av_buffer_is_writable(buffer))
            av_buffer_unref(&buffer);
        if (!buffer || buffer->size < size_t(needed)) {
            av_buffer_unref(&buffer);
            // Room for the larger frames of the stream, in steps of 64 KiB.
            const size_t step = 64 * 1024;
            // A quarter extra, then rounded up: needed = 100000 gives 125000, which takes 2 steps,
            // 131072 bytes.
            const size_t capacity = (size_t(needed) + size_t(needed) / 4 + step - 1) / step * step;
            buffer = av_buffer_alloc(capacity);
        }
        if (!buffer) {
            av_packet_free(&spare);
            return nullptr;
        }
        spare->buf = buffer;
        spare->data = buffer->data;
        spare->size = size;
        // FFmpeg's bitstream readers may read past the end of the data, so the padding must be
        // zero; a reused buffer still holds older bytes there.
        std::memset(spare->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return spare;
    }
    AVPacket *fresh = av_packet_alloc();
    if (fresh && av_new_packet(fresh, size) < 0)
        av_packet_free(&fresh);
    return fresh;
}

void VelmoranH264Decoder::freeSpares() {
    for (AVPacket *spare : spares)
        av_packet_free(&spare);
    // The loop nulled only its own copies of the pointers, so the list must drop the freed ones.
    spares.clear();
}

void VelmoranH264Decoder::waitForRoom(int size) {
    // Without the decoder mutex: the GUI thread's binding calls do not wait with us.
    if (!live.load())
        video.waitForRoom(size);
}

void VelmoranH264Decoder::setVideoOutput(IVideoStreamView *output) {
    std::unique_lock<std::mutex> lock(mutex);
    video.setOutput(output);
    view = output;
}

IVideoStreamView *VelmoranH264Decoder::videoOutput() const {
    std::unique_lock<std::mutex> lock(mutex);
    return view;
}

bool VelmoranH264Decoder::isInitialised() const {
    std::unique_lock<std::mutex> lock(mutex);
    return initialised;
}

bool VelmoranH264Decoder::saveSnapshot(const QString &path, bool wait) {
    return video.saveSnapshot(path, wait);
}

void VelmoranH264Decoder::setBrightness(int percent) {
    video.setBrightness(percent);
}

void VelmoranH264Decoder::setContrast(int percent) {
    video.setContrast(percent);
}

void VelmoranH264Decoder::setAudioEnabled(bool on) {
    // Off before the clear, so that packets arriving afterwards are refused instead of filling the
    // queue again.
    audioEnabled = on;
    if (!on)
        audio.clear();
}
