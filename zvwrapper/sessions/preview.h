#pragma once
// A live preview of one channel: a network-stream play instance fed by a ZVNet preview
// subscriber, with the caller's window or picture callback and its status texts.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"
#include "sessions/player_setup.h"

#include <deque>
#include <mutex>

namespace zvwrapper {

// "stream type" of the preview and switch JSON: main 0, sub 1, mobile 2, zero channel 4.
uint8_t stream_type_code(const std::string &text);

// The zoom report JSON of the player's six-number zoom record.
std::string zoom_report_json(const void *info);

class preview : public base_instance {
public:
    explicit preview(wrapper_device *device);
    ~preview() override;

    // 0, -1 (no play instance, or ZVNet gave no subscriber) or -3 (JSON).
    int start(const zv_preview_start_param &block);
    int stop() override;
    void *get_decoded_frame() override;
    int switch_stream_type(const char *json) override;

    static int on_net_frame(const uint8_t *frame, int size, void *session);
    static void on_net_status(int code, void *session);
    static void on_net_json_status(const char *json, void *session);
    static void on_play_message(int code, void *session);
    static void on_zoom(const void *info, void *session);
    // {"status": text} to the status callback; the caller holds the session lock.
    void report_status(const char *text);

private:
    ZVNetConnection *net_;
    ZVNetPreviewParamV1 param_{};
    ZVNetPreviewSubscriber *preview_handle_ = nullptr;
    // The caller's callbacks, cleared together by stop.
    struct caller_callbacks {
        zv_status_callback status = nullptr;
        zv_status_callback zoom = nullptr;
        zv_frame_filter filter = nullptr;
        void *user = nullptr;
    } cb_;
    int32_t channel_ = 0;
    decoded_frame_queue decoded_;
    int32_t cached_decoded_frame_ = 0;
    int32_t disable_hardware_decode_ = 0;
};

} // namespace zvwrapper
