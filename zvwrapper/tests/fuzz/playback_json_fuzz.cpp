// The JSON of the local playback, thumbnail, conversion and file-time exports: the first
// byte picks the export, the rest is its JSON. The player's opens and conversions are
// stand-ins that answer by the first byte, so both the refused and the opened paths run.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"

#include <string>

namespace {
int play_object;
int open_answer = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        auto &c = zvwrapper::calls();
        c.ZVPlayCreatePlayInstance = [](unsigned) -> ZVPlayHandle { return &play_object; };
        c.ZVPlayNewOpenPlayFileListExV1 = [](ZVPlayHandle, const ZVPlayFileList *) { return open_answer; };
        c.ZVPlayOpenPlayFile = [](ZVPlayHandle, const char *, const void *, int) { return open_answer; };
        c.ZVPlayConvertFileStart = [](ZVPlayHandle, const char *, const char *, void *,
                                      ZVPlayProgressCallback) { return open_answer; };
        c.ZVPlayGetPlayFileTimeRange = [](ZVPlayHandle, uint64_t *b, uint64_t *e) {
            *b = 1700000000000000ull;
            *e = ~0ull;
            return 0;
        };
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    open_answer = (data[0] & 0x10) ? -int((data[0] >> 5) + 1) : 0;
    const std::string json(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *j = json.c_str();
    switch (data[0] % 4) {
    case 0: {
        zv_local_playback_start_param b{};
        b.json = j;
        if (void *s = zv_start_local_playback(&b)) {
            zv_set_play_mode(s, j);
            zv_seek_by_time(s, j);
            zv_stop_playback(s);
        }
        break;
    }
    case 1:
        if (void *s = zv_start_local_playback_thumbnails(j, nullptr, nullptr))
            zv_stop_local_playback_thumbnails(s);
        break;
    case 2:
        if (void *s = zv_start_convert_file(j, nullptr, nullptr))
            zv_stop_convert_file(s);
        break;
    default: {
        char buf[256];
        zv_file_time_param p{j, buf, int32_t(sizeof buf), {}};
        zv_get_file_time_v1(&p);
        break;
    }
    }
    return 0;
}
