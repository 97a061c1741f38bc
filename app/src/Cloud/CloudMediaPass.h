#pragma once
// One demultiplexing pass of a cloud player over an opened FFmpeg input: video as
// compressed packets handed to a queue, audio decoded to 8000 Hz mono A-law and
// delivered at once. The fragment and HLS players share it; they differ in how the
// input is opened, how frames are dated and how the pass is paced.
#include "vsdk/api/VSDK_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
}

namespace Cloud {

// ITU-T G.711 A-law of one 16-bit sample.
uint8_t alawFromLinear(int16_t sample);

// The text read as year-month-dayThour:minute:second plus the seconds given,
// normalised as local time with the daylight-saving state left to the C library.
// A zeroed record when the text does not read.
VSDK_DateTime frameDateTime(const std::string &dateTime, int64_t addSeconds);

// Decodes one audio stream and turns every decoded frame into 8000 Hz mono A-law,
// behind an 8-byte zeroed header, in a buffer it owns and reuses.
class AlawAudioEncoder {
public:
    AlawAudioEncoder() = default;
    ~AlawAudioEncoder();
    AlawAudioEncoder(const AlawAudioEncoder &) = delete;
    AlawAudioEncoder &operator=(const AlawAudioEncoder &) = delete;

    // False when the stream's codec has no decoder here or it cannot be opened.
    bool open(const AVStream *stream);
    // avcodec_send_packet's result.
    int send(const AVPacket *packet);
    // The next decoded frame, converted; false when the decoder has none ready or
    // the frame cannot be converted.
    bool receive();
    // Header and A-law bytes of the frame receive() produced.
    const uint8_t *data() const { return buffer.data(); }
    uint32_t size() const { return static_cast<uint32_t>(headerSize + samples); }
    size_t sampleCount() const { return samples; }

    static constexpr size_t headerSize = 8;
    static constexpr int outputRate = 8000;

private:
    bool convert();
    bool prepareResampler();

    AVCodecContext *decoder = nullptr;
    SwrContext *resampler = nullptr;
    AVFrame *decoded = nullptr;
    // The input the resampler was set up for.
    int inFormat = -1;
    int inRate = 0;
    uint64_t inLayoutMask = 0;
    int inChannels = 0;
    std::vector<uint8_t> buffer; // header, then 16-bit samples encoded in place
    size_t samples = 0;
};

// What a pass needs of its player.
class PassSink {
public:
    virtual ~PassSink() = default;
    virtual bool isRunning() const = 0;
    // Returns once the play is not paused (or stopped).
    virtual void waitWhilePaused() = 0;
    // An audio record, on the pass's thread.
    virtual void deliverAudio(const VSDK_FrameInfo &record) = 0;
    // Waits until the frame queue has room; false when the play stopped meanwhile.
    virtual bool waitForFrameRoom() = 0;
    // Called after the room was found and before the packet is queued (HLS pacing).
    virtual void beforeVideoQueued(int64_t /*ptsMs*/) {}
    // Takes over the packet's reference and the shared extradata copy.
    virtual void queueVideo(const VSDK_FrameInfo &record, AVPacket *packet, int32_t durationMs,
                            std::shared_ptr<const std::vector<uint8_t>> extraData) = 0;
    // An empty packet to read into, and where queued packets go back.
    virtual AVPacket *takePacket() = 0;
};

struct PassOptions {
    std::string date;                         // the task's date text
    bool datesFollowPts = true;               // fragments: date + the packet's time; HLS: the date alone
    int32_t startSeconds = 0;                 // seek into the video stream first (0: none)
    const char *name = "CloudPlaybackThread"; // prefix of the audio error lines
};

enum class PassOutcome { Played, NoStreamInfo, NoVideoStream };

// Runs the pass over an input avformat_open_input has opened; the caller closes it.
PassOutcome runPass(AVFormatContext *input, const PassOptions &options, PassSink &sink);

} // namespace Cloud
