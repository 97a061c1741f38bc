// The JSON and texts of remote and synchronised playback: the start JSON, then the same
// bytes as play-mode JSON, seek text and stream-switch JSON, in an order the first byte
// picks; "sync play" sessions go into a group that removes and stops them. ZVNet's record
// play and ZVPlay are stand-ins; the player's position comes from the input.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "sessions/base_instance.h"

#include <cstring>
#include <string>

namespace {
int play_object, task_object;
int64_t played = 0;
bool start_fails = false;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static void *device = [] {
        auto &c = zvwrapper::calls();
        c.ZVPlayCreatePlayInstance = [](unsigned) -> ZVPlayHandle { return &play_object; };
        c.ZVPlayGetCurPlayedTime = [](ZVPlayHandle) { return played; };
        c.ZVNetStartRecordPlayV2 = [](ZVNetConnection *,
                                      const ZVNetRecordPlayParamV2 *) -> ZVNetRecordPlayTask * {
            return start_fails ? nullptr : reinterpret_cast<ZVNetRecordPlayTask *>(&task_object);
        };
        c.ZVNetStopRecordPlay = [](ZVNetRecordPlayTask **t) { *t = nullptr; };
        c.ZVNetReqRecordData = [](ZVNetRecordPlayTask *) {};
        return zv_create_device();
    }();
    if (size < 9)
        return 0;
    std::memcpy(&played, data + 1, 8);
    start_fails = (data[0] & 0x80) != 0;
    const std::string text(reinterpret_cast<const char *>(data + 9), size - 9);
    const char *j = text.c_str();
    zv_remote_playback_start_param b{};
    b.device = device;
    b.json = j;
    void *s = zv_start_remote_playback(&b);
    if (!s)
        return 0;
    for (int k = 0; k < 3; ++k) {
        switch ((data[0] >> (2 * k)) & 3) {
        case 0:
            zv_set_play_mode(s, j);
            break;
        case 1:
            zv_seek_by_time(s, j);
            break;
        case 2:
            zv_switch_stream_type(s, j);
            break;
        default:
            zv_request_more_frame(s);
            break;
        }
    }
    void *members[2] = {s, s};
    zv_sync_playback_start_param g{members, 2, {}, nullptr, nullptr};
    if (void *group = zv_start_sync_playback(&g)) {
        zv_set_play_mode(group, j);
        zv_seek_by_time(group, j);
        zv_sync_playback_del_session(group, s);
        zv_stop_playback(group); // frees its member
        return 0;
    }
    // A session prepared for a group that refused it is only marked by its device's stop:
    // it stays the caller's to free.
    auto *session = static_cast<zvwrapper::base_instance *>(s);
    const bool prepared = session->is_sync_member();
    zv_stop_playback(s);
    if (prepared) {
        session->stop();
        delete session;
    }
    return 0;
}
