#pragma once
// Plays a cloud camera's recording from its list of fragment files: the run thread
// downloads the fragments one after another into the cache folder (at most four
// ahead of the one playing), the render thread demultiplexes each file, the video
// thread delivers the packets. Callers (the VSDK layer, under its lock) use one
// thread; the frame callback runs on the render (audio) and video threads.
#include "Cloud/CloudPlaybackPipeline.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Cloud {

class CloudPlaybackThread : public CloudPlaybackPipeline {
public:
    CloudPlaybackThread(std::vector<CloudVideoFragment> fragments, const VSDK_CLOUD_PlayInfo &info);
    ~CloudPlaybackThread() override;

    // Chooses the fragment holding the start and the seconds to skip in it, then
    // starts the threads. The player must be idle or stopped.
    void findFragment(const std::string &startDateTime);
    void start(const std::string &dateTime) override { findFragment(dateTime); }
    // Restarts at that time of the play's day.
    void seek(int hour, int minute, int second) override;
    void stopAll() override;
    bool onOwnThread() const override;

    struct Choice {
        int32_t index = 0;
        int32_t startTime = 0; // seconds to skip in the chosen fragment
    };
    // The last fragment starting at or before the text (the first when all start
    // later); the offset counts times of day only and is 0 when negative or beyond
    // the fragment's duration.
    static Choice chooseFragment(const std::vector<CloudVideoFragment> &fragments,
                                 const std::string &startDateTime);

    // The local path of a fragment: reused when a whole earlier download is there,
    // else downloaded; empty when the download failed.
    std::string getFile(int32_t index);

    static constexpr size_t taskLimit = 3;

private:
    void run();
    void retranslate_file(const std::string &source, const std::string &date) override;

    const std::vector<CloudVideoFragment> fragments;
    const std::string cacheDir;
    // Written before the threads start; then only run touches the index and only
    // render m_start_time.
    int32_t currentIndex = 0;
    int32_t m_start_time = 0;
    std::thread runThread;
};

} // namespace Cloud
