#pragma once
// What the preview and playback sessions share of their play instance: the start
// block's JSON, the caller's four player callbacks and the zoom report handed to the
// player, and the decoded-frame queue.
#include "ZVPlay.h"

#include <json/json.h>

#include <deque>
#include <mutex>
#include <string>

namespace zvwrapper {

// The start block's JSON into root; a text that does not parse is logged against the
// device and the call ("preview start"), and the start fails with it.
bool parse_start_json(const char *json, Json::Value &root, const std::string &device, const char *call);

// The four callbacks of a start block go to the player unchanged when any is set.
void register_player_callbacks(ZVPlayHandle play, void *user, void *const callbacks[4]);
// The session's zoom report as the player's zoom callback.
void register_zoom_report(ZVPlayHandle play, void (*report)(const void *info, void *session), void *session);

// Nothing in this library fills it; the caller owns what it pops, stop frees the rest.
class decoded_frame_queue {
public:
    void *pop();
    void flush();

private:
    std::mutex lock_;
    std::deque<void *> blocks_;
};

} // namespace zvwrapper
