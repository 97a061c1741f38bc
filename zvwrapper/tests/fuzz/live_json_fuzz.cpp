// The JSON of the live exports: the first byte picks the export, the rest is its JSON.
// Previews and talks start against stand-ins of ZVNet's tasks and of the play instance
// (the player answers a handle it does not know with its fallback), then the controls and
// the stream switch take the JSON; PTZ and snapshots read it on a device never logged in.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"

#include <string>

namespace {
int play_object, task_object;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static void *device = [] {
        auto &c = zvwrapper::calls();
        c.ZVPlayCreatePlayInstance = [](unsigned) -> ZVPlayHandle { return &play_object; };
        c.ZVNetStartPreviewV1 = [](ZVNetConnection *, const ZVNetPreviewParamV1 *) {
            return reinterpret_cast<ZVNetPreviewSubscriber *>(&task_object);
        };
        c.ZVNetStopPreview = [](ZVNetConnection *, ZVNetPreviewSubscriber **h) { *h = nullptr; };
        c.ZVNetStartDualtalk = [](ZVNetConnection *, const ZVNetDualtalkParam *) {
            return reinterpret_cast<ZVNetDualtalkTask *>(&task_object);
        };
        c.ZVNetStopDualtalk = [](ZVNetDualtalkTask **h) { *h = nullptr; };
        c.ZVPlayStartDualTalk_V1 = [](ZVPlayHandle, const ZVPlayDualTalkParam *) { return 0; };
        return zv_create_device();
    }();
    if (size < 1)
        return 0;
    const std::string json(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *j = json.c_str();
    switch (data[0] % 8) {
    case 0:
        zv_ptz_control(device, j);
        break;
    case 1:
        zv_new_ptz_control(device, j);
        break;
    case 2:
        zv_capture_picture_from_device(device, j);
        break;
    case 3:
        if (void *t = zv_start_talk_to_device(device, j, nullptr, nullptr))
            zv_stop_talk(t);
        break;
    default: {
        zv_preview_start_param b{};
        b.device = device;
        b.json = data[0] % 8 == 4 ? j : "{}";
        void *s = zv_start_preview(&b);
        if (!s)
            break;
        zv_switch_stream_type(s, j);
        zv_fisheye_mouse_control(s, j);
        zv_fisheye_ptz_control(s, j);
        zv_set_video_proportion(s, j);
        zv_start_record(s, j);
        zv_manual_switch_record(s, j);
        zv_capture_picture(s, j);
        zv_stop_preview(s);
    }
    }
    return 0;
}
