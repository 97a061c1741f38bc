/*
 * Passes parts of a caller's start block to an existing play instance, and keeps a locked queue of
 * malloc'd blocks whose ownership leaves with pop or ends with flush.
 */
#include "sessions/player_setup.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"

#include <cstdlib>
#include <cstring>

namespace zvwrapper {

bool parse_start_json(const char *json, Json::Value &root, const std::string &device, const char *call) {
    if (parse_json_text(json, root))
        return true;
    wrapper_log("[%s] call <%s> error:zv_parse_json_error\n", device.c_str(), call);
    return false;
}

void register_player_callbacks(ZVPlayHandle play, void *user, void *const callbacks[4]) {
    if (!callbacks[0] && !callbacks[1] && !callbacks[2] && !callbacks[3])
        return;
    ZVPlayManyCallbacks many;
    std::memset(&many, 0, sizeof many);
    many.user = user;
    // The four pointers go in as one run from byte 8 of the record, so their order in the array
    // decides which slot each one fills; unset ones go in as null.
    std::memcpy(reinterpret_cast<uint8_t *>(&many) + 8, callbacks, 4 * sizeof(void *));
    calls().ZVPlayRegisterManyCallbacks(play, &many);
}

void register_zoom_report(ZVPlayHandle play, void (*report)(const void *info, void *session), void *session) {
    ZVPlayZoomCallbackParam zoom;
    std::memset(&zoom, 0, sizeof zoom);
    zoom.callback = reinterpret_cast<void *>(report);
    zoom.user = session;
    calls().ZVPlaySetZoomCallback(play, &zoom);
}

void *decoded_frame_queue::pop() {
    std::lock_guard<std::mutex> lock(lock_);
    if (blocks_.empty())
        return nullptr;
    void *block = blocks_.front();
    blocks_.pop_front();
    return block;
}

void decoded_frame_queue::flush() {
    std::lock_guard<std::mutex> lock(lock_);
    // Whatever is queued is released with free, so it has to come from malloc.
    for (void *block : blocks_)
        std::free(block);
    blocks_.clear();
}

} // namespace zvwrapper
