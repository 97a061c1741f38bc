// Local playback and the record-file queries, each in a local-file play instance of its own.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "sessions/local_files.h"
#include "sessions/local_playback.h"

#include <cstring>
#include <ctime>
#include <memory>

using namespace zvwrapper;

namespace {

// Steps shared by both file-time queries once the file is open in play: the range, the
// instance destroyed, the answer written into buf.
int answer_file_time(ZVPlayHandle play, char *buf, int len) {
    // Takes over play, which must have its file open: the handle is closed and destroyed here on
    // the way to either answer, so a caller must not use it afterwards.
    auto &lib = calls();
    // Zeroed because the result of the range call is not looked at; an unwritten range is reported
    // as 0.
    uint64_t begin = 0, end = 0;
    lib.ZVPlayGetPlayFileTimeRange(play, &begin, &end);
    // The file is closed before its instance is destroyed. Both happen before any JSON work, so
    // neither a buffer that is too small nor an exception while building the text leaves the
    // instance behind.
    lib.ZVPlayClosePlayFile(play);
    lib.ZVPlayDestroyPlayInstance(play);
    Json::Value v;
    v["begin time"] = recorder_time_text(int64_t(begin));
    v["end time"] = recorder_time_text(int64_t(end));
    // Rounded to the nearest millisecond, so 1234500 becomes 1235. The text forms above are made
    // from the unrounded value.
    v["begin time millisecond"] = Json::UInt64((begin + 500) / 1000);
    v["end time millisecond"] = Json::UInt64((end + 500) / 1000);
    const std::string text = write_json(v);
    // A negative len is caught before the cast, which would turn it into a huge size. len must
    // exceed the text's length by one for the terminating zero, and a len of 0 fails the same
    // test.
    if (!buf || text.empty() || len < 0 || text.size() >= size_t(len))
        return ZV_BUFFER_TOO_SMALL;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return ZV_OK;
}

} // namespace

extern "C" {

ZVSDKWRAPPER_API void *zv_start_local_playback(const zv_local_playback_start_param *param) {
    if (!param)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        started_session<local_playback> session(new local_playback());
        // The inner guard turns an exception in start into a code, so a throwing start and a
        // refused one meet the same test below. The outer guard covers what happens around it,
        // such as creating the session.
        const int rc = export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return session->start(*param); });
        // release() gives the session to the caller once start has answered ZV_OK. In any other
        // case started_session still owns it and the caller gets nullptr.
        return rc == ZV_OK ? session.release() : nullptr;
    });
}

ZVSDKWRAPPER_API int zv_get_file_time(const char *path, char *buf, int len) {
    return export_guard(ZV_FAIL, [&] {
        auto &lib = calls();
        ZVPlayHandle play = lib.ZVPlayCreatePlayInstance(ZVPLAY_LOCAL_FILE);
        if (!play)
            return ZV_FAIL;
        const int opened = lib.ZVPlayOpenPlayFile(play, path, nullptr, 0);
        // The open failed, so there is no file to close and only the instance is destroyed. After
        // a successful open, answer_file_time does both.
        if (opened != 0) {
            lib.ZVPlayDestroyPlayInstance(play);
            return file_query_result(opened);
        }
        return answer_file_time(play, buf, len);
    });
}

ZVSDKWRAPPER_API int zv_get_file_time_v1(const zv_file_time_param *param) {
    // Only param and its json are tested here. The buffer is judged in answer_file_time, after the
    // file has been opened and read.
    if (!param || !param->json)
        return ZV_FAIL;
    return export_guard(ZV_FAIL, [&] {
        Json::Value root;
        if (!parse_json_text(param->json, root))
            return ZV_FAIL;
        // The member is "filename" in one word, unlike the "file name" of the record exports. A
        // missing one reads as empty text and is left for the open call to judge.
        const std::string path = root["filename"].asString();
        const std::string password = root["password"].asString();
        auto &lib = calls();
        ZVPlayHandle play = lib.ZVPlayCreatePlayInstance(ZVPLAY_LOCAL_FILE);
        if (!play)
            return ZV_FAIL;
        // The list below holds a bare pointer to this item, so it has to outlive the open call.
        // The unique_ptr frees it on every way out.
        auto item = std::make_unique<ZVPlayFileListItem>();
        std::memset(item.get(), 0, sizeof *item);
        copy_text_field(item->path, sizeof item->path, path);
        copy_text_field(item->password, sizeof item->password, password);
        ZVPlayFileList list;
        std::memset(&list, 0, sizeof list);
        list.items = item.get();
        // A list of one entry is how the password travels with the path; zv_get_file_time opens by
        // path alone.
        list.count = 1;
        const int opened = lib.ZVPlayNewOpenPlayFileListExV1(play, &list);
        if (opened != 0) {
            lib.ZVPlayDestroyPlayInstance(play);
            return file_query_result(opened);
        }
        return answer_file_time(play, param->buffer, param->length);
    });
}

// Every failure answers 0, so a caller cannot tell a file that does not open from one for which
// the player counts no key frames.
ZVSDKWRAPPER_API int zv_get_file_key_frame_count(const char *path) {
    return export_guard(0, [&] {
        auto &lib = calls();
        ZVPlayHandle play = lib.ZVPlayCreatePlayInstance(ZVPLAY_LOCAL_FILE);
        if (!play)
            return 0;
        if (lib.ZVPlayOpenPlayFile(play, path, nullptr, 0) != 0) {
            lib.ZVPlayDestroyPlayInstance(play);
            return 0;
        }
        // Read while the file is still open; the value is kept in a local because the instance is
        // gone before the return.
        const int count = lib.ZVPlayGetKeyFrameCount(play);
        lib.ZVPlayClosePlayFile(play);
        lib.ZVPlayDestroyPlayInstance(play);
        return count;
    });
}

} // extern "C"

extern "C" {

ZVSDKWRAPPER_API void *zv_start_local_playback_thumbnails(const char *json, zv_thumbnail_callback callback,
                                                          void *user) {
    return export_guard<void *>(nullptr, [&]() -> void * {
        started_session<local_playback_thumbnails> session(new local_playback_thumbnails());
        // Same two-step start as the local playback. json is not looked at here, so a malformed
        // text shows up as a failed start and the caller sees nullptr, not the code.
        const int rc =
            export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return session->start(json, callback, user); });
        return rc == ZV_OK ? session.release() : nullptr;
    });
}

ZVSDKWRAPPER_API void *zv_start_convert_file(const char *json, zv_status_callback progress, void *user) {
    return export_guard<void *>(nullptr, [&]() -> void * {
        started_session<convert_file_type> session(new convert_file_type());
        const int rc =
            export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return session->start(json, progress, user); });
        // The code in rc is dropped at this point: the caller learns that the conversion did not
        // start, not why.
        return rc == ZV_OK ? session.release() : nullptr;
    });
}

} // extern "C"
