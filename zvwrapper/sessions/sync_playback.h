#pragma once
// Several playback sessions in step: the player's synchronised group paces the play
// instances of remote and local playbacks started with "sync play"; the group starts the
// network side of the remote ones and owns every member until it stops.
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"

#include <set>
#include <vector>

namespace zvwrapper {

class sync_playback : public base_instance {
public:
    sync_playback();
    ~sync_playback() override;

    // 0 or -1.
    int start(const zv_sync_playback_start_param *block);
    int stop() override { return stop_group(false); }
    int seek_by_time(const char *date_time) override;
    int set_play_mode(const char *json) override;
    int add_session(base_instance *session) override;
    int del_session(base_instance *session) override;
    int callbacks_elsewhere() const override;

    static void on_play_message(int code, void *session);

    size_t member_count() const { return members_.size(); }
    size_t membership_count() const { return membership_.size(); }

private:
    // keep_members: the members are stopped and detached but stay in the list (a dissolved
    // group); otherwise they are freed.
    int stop_group(bool keep_members);
    void accept(base_instance *session);

    std::vector<base_instance *> members_;
    std::set<base_instance *> membership_;
    zv_status_callback status_ = nullptr;
    void *user_ = nullptr;
};

} // namespace zvwrapper
