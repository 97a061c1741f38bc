#pragma once
// Playback of a recording stored on a logged-in device: a network-file play instance fed
// by a ZVNet record play task, paced by the player's requests for more data. Seeks, stream
// switches and play modes the device must serve differently restart the network side from
// the position the player has reached. A "sync play" session waits for its group.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"
#include "sessions/player_setup.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace zvwrapper {

// "operation type" of a remote play-mode JSON to the player's mode, reverse texts
// included; 0 for a text not known.
int remote_play_mode_code(const std::string &text);

class remote_playback : public base_instance {
public:
    explicit remote_playback(wrapper_device *device);
    ~remote_playback() override;

    // 0, -1 or -3.
    int start(const zv_remote_playback_start_param &block);
    int stop() override;
    void *get_decoded_frame() override;
    int switch_stream_type(const char *json) override;
    int seek_by_time(const char *date_time) override;
    int set_play_mode(const char *json) override;
    int start_sync_member() override;
    int stop_sync_member() override;
    bool is_sync_member() override { return sync_play_; }
    void leave_sync_group() override;
    int mark_device_gone() override;
    int request_more_frame() override;

    // The frame mode the device is asked for in a player mode, for a fast-playback kind.
    int device_frame_mode(int mode, int kind) const;
    bool needs_restart(int new_mode, int current_mode, int kind) const;
    // The player mode of a remote mode; switches the player's direction when it changes.
    int to_player_mode(int mode);

    static int on_net_frame(const uint8_t *frame, int size, void *session);
    static void on_net_status(int code, void *session);
    static void on_net_json_status(const char *json, void *session);
    static void on_play_message(int code, void *session);
    static void on_zoom(const void *info, void *session);
    // {"channel": n, "status": text} to the status callback; the caller holds the session lock.
    void report_status(const char *text);

    const ZVNetRecordPlayParamV2 &record_play_param() const { return param_; }

private:
    // Restart steps: the network side stopped and the player's queue dropped; the begin
    // time moved to the player's position; the network side started from a copy.
    // A restart holds the teardown lock throughout. From inside one of the session's own
    // callbacks it is not waited for (a stop elsewhere holding it waits for that callback):
    // false then, and the restart is refused.
    bool take_teardown(std::unique_lock<std::mutex> &teardown);
    void stop_network();
    void stop_network_and_clear();
    void resume_from(int64_t played_us);
    int start_network(uint8_t mode_change, uint8_t reposition);

    ZVNetConnection *net_;
    ZVNetRecordPlayParamV2 param_{};
    int current_mode_ = 1;
    int frame_mode_in_use_ = 0;
    decoded_frame_queue decoded_;
    // Guards the playback handle: the player's request for more data and the caller's run
    // on other threads while a stop or a restart replaces it. Never held across a stop of
    // ZVNet's task or the player, which wait for the threads that ask for more.
    std::mutex handle_lock_;
    ZVNetRecordPlayTask *playback_ = nullptr;
    uint32_t channel_ = 0;
    struct caller_callbacks {
        zv_status_callback status = nullptr;
        zv_status_callback zoom = nullptr;
        zv_frame_filter filter = nullptr;
        void *user = nullptr;
    } cb_;
    bool sync_play_ = false;
    // Serialises stopping the network side and destroying the play instance between the
    // caller's stop, the group's stop and the player's message 33.
    std::mutex teardown_lock_;
    // Frame filters under way, which a group member's device stop waits for.
    std::mutex filter_lock_;
    std::condition_variable filter_done_;
    int filter_calls_ = 0;
    bool reverse_active_ = false;
    int32_t cached_decoded_frame_ = 0;
    bool disable_hardware_decode_ = false;
};

} // namespace zvwrapper
