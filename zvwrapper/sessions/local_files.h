#pragma once
// Two small sessions on local record files without a device: still pictures of one file
// at chosen times, and the copy of a record file into another record-file form.
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"

namespace zvwrapper {

class local_playback_thumbnails : public base_instance {
public:
    local_playback_thumbnails();
    ~local_playback_thumbnails() override;

    // 0, -1, -3 or the code of the thumbnail open table.
    int start(const char *json, zv_thumbnail_callback callback, void *user);
    int stop() override;
    int input_local_playback_time(int64_t milliseconds) override;

    static int on_picture(const void *picture, int size, int64_t extra, void *session);

private:
    zv_thumbnail_callback picture_cb_ = nullptr;
    void *user_ = nullptr;
};

class convert_file_type : public base_instance {
public:
    convert_file_type();
    ~convert_file_type() override;

    // 0, -1 or -3.
    int start(const char *json, zv_status_callback progress, void *user);
    int stop() override;

    static void on_progress(int progress, void *session);

private:
    // Not the base's play handle: the play-instance controls do not reach a conversion.
    ZVPlayHandle convert_play_ = nullptr;
    void *user_ = nullptr;
    zv_status_callback progress_cb_ = nullptr;
};

} // namespace zvwrapper
