#pragma once
// Plays a cloud camera's recording from the HLS playlist the cloud serves for a start
// date-time: one task per start, read by FFmpeg over HTTPS (certificates verified,
// no protocol but HTTP(S) and what it rides on), paced by the pass itself (40 to
// 100 ms per video packet). Every frame carries the start date-time of the play.
// The playlist address carries the account's short token: it never goes to a log.
#include "Cloud/CloudPlaybackPipeline.h"

#include <cstdint>
#include <string>

namespace Cloud {

class CloudPlaybackHLSThread : public CloudPlaybackPipeline {
public:
    CloudPlaybackHLSThread(std::string startDateTime, uint64_t cameraId, const VSDK_CLOUD_PlayInfo &info,
                           PlaylistProvider provider);
    ~CloudPlaybackHLSThread() override;

    // Asks the provider for the playlist of the text, queues it and starts the
    // threads. The player must be idle or stopped.
    void start(const std::string &dateTime) override;
    void addTask(const std::string &url, const std::string &date);
    // Restarts at that time of the current play's day, with a fresh playlist.
    void seek(int hour, int minute, int second) override;
    void stopAll() override;

    // The pass's pause before a video packet at ptsMs, given the largest time so far
    // (updated): |ptsMs - last| clamped to 40..100 ms.
    static int64_t pacingDelayMs(int64_t ptsMs, int64_t &lastMs);

private:
    void retranslate_file(const std::string &source, const std::string &date) override;
    void beforeVideoQueued(int64_t ptsMs) override;
    const char *videoStoppedText() const override {
        return "CloudPlaybackThreadHLS[THREADS] video_thread() thread stopped";
    }

    std::string playlistUrl; // caller's thread only
    std::string currentDate; // caller's thread only
    const uint64_t cameraId;
    PlaylistProvider provider;
    int64_t lastPtsMs = 0; // render thread only
};

// FFmpeg's own messages of an HLS pass name the addresses they concern (the first
// segment that failed, a keep-alive that broke, ...), and those carry the short token.
// The filter installed here writes the messages of the pass threads with every
// address replaced by "<address>" and passes all others through unchanged; it is
// FFmpeg's process-wide log callback, set at start-up before anyone sets their own.
void installFfmpegLogFilter();
// "... 'https://host/a/b.ts' ..." -> "... '<address>' ...".
std::string withoutAddresses(std::string text);

} // namespace Cloud
