#pragma once
// Two-way talk with a device or one of its channels: ZVNet's talk link carries the
// microphone audio the talk play instance encodes, and the device's audio into it.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"

#include <mutex>

namespace zvwrapper {

class talk : public base_instance {
public:
    explicit talk(wrapper_device *device);
    ~talk() override;

    // 0, -1, -3 (JSON) or -20 (the player refused the audio format).
    int start(const char *json, zv_status_callback callback, void *user, zv_frame_filter audio_filter);
    int stop() override;
    int send_record_data(const void *data, int length) override;

    static void on_net_audio(const void *frame, unsigned size, void *session);
    static void on_net_status(int code, void *session);
    static void on_net_json_status(const char *json, void *session);
    static void on_record_data(int length, const void *data, void *session);
    static void on_audio_level(int record_level, int play_level, void *session);

private:
    ZVNetConnection *net_;
    // The recorder thread sends on the handle while stop frees it: send_lock_ guards the
    // handle's test, the send and the clearing of the handle.
    std::mutex send_lock_;
    ZVNetDualtalkTask *talk_handle_ = nullptr;
    zv_status_callback callback_ = nullptr;
    zv_frame_filter audio_filter_ = nullptr;
    void *user_ = nullptr;
    bool enable_db_ = false;
};

} // namespace zvwrapper
