#pragma once
// Playback of record files from the local disk: one file or a list played in order, in a
// local-file play instance; seeks, play modes and the player's messages as status JSON.
// A "sync play" session is opened but not started: its synchronised group drives it.
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"
#include "sessions/player_setup.h"

#include <deque>
#include <mutex>

namespace zvwrapper {

// "year-month-day hour:minute:second" as microseconds since 1970-01-01 00:00:00, no time
// zone applied, counted in 64 bits; -1 when the text does not give all six numbers.
int64_t parse_play_time(const char *text);

// "operation type" of the play-mode JSON to the player's mode; 0 for a text not known.
int play_mode_code(const std::string &text);

// The play-mode JSON ("operation type", no reverse texts) applied to a play instance:
// 0, -1 (no instance, unknown text) or -3 (JSON).
int apply_play_mode(ZVPlayHandle play, const char *json);

// An answer of the player's record-file open as the file queries answer it.
int file_query_result(int open_result);

class local_playback : public base_instance {
public:
    local_playback();
    ~local_playback() override;

    // 0, -1, -3 or the code of the record-file open.
    int start(const zv_local_playback_start_param &block);
    int stop() override;
    void *get_decoded_frame() override;
    int seek_by_time(const char *date_time) override;
    int set_play_mode(const char *json) override;
    int seek_by_key_frame_index(uint32_t index) override;
    bool is_sync_member() override { return sync_play_; }

    static void on_play_message(int code, void *session);
    static void on_zoom(const void *info, void *session);

private:
    struct caller_callbacks {
        zv_status_callback status = nullptr;
        zv_status_callback zoom = nullptr;
        void *user = nullptr;
    } cb_;
    bool sync_play_ = false;
    decoded_frame_queue decoded_;
    int32_t cached_decoded_frame_ = 0;
    bool disable_hardware_decode_ = false;
};

} // namespace zvwrapper
