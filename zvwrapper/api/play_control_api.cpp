// The controls of a session's play instance: sound, local record, captures, overlays,
// fisheye, proportion, view area, picture size, stream information and played time.
// Each reads the session's play handle and makes one player call; the session kind is
// not looked at, the player's answer decides.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "sessions/base_instance.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

using namespace zvwrapper;

namespace {

// session must be the address of the base_instance part of the session object, since a cast from
// void * cannot adjust the pointer. Null is not tested here; callers do that first.
ZVPlayHandle play_of(void *session) {
    return static_cast<base_instance *>(session)->play_handle();
}

// A null session answers -5, a session without play instance `without`.
template <class F> int control(void *session, int without, F &&op) {
    // The handle is read once and passed to op, so the operation works on the very handle that was
    // tested. The value of `without` differs by export: ZV_FAIL for most controls, ZV_OK for the
    // overlays and 0 for the picture upload.
    if (!session)
        return ZV_NULL_SESSION;
    ZVPlayHandle play = play_of(session);
    if (!play)
        return without;
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return op(play); });
}

// Any non-zero player answer, positive ones included, becomes ZV_FAIL, so the player's own code
// does not reach the caller.
int ok_or_fail(int player_answer) {
    return player_answer == 0 ? ZV_OK : ZV_FAIL;
}

// One shape is four floats, 16 bytes where a float has 4, so a count of 3 stands for 48 bytes read
// from the caller's array.
bool shapes_fit(int count) {
    return buffer_count_fits(count, 4 * sizeof(float));
}

// At most len - 1 characters and a terminating zero, the rest of the buffer zeroed.
void put_text(char *buf, int len, const char *text) {
    // len must be at least 1, because len - 1 would wrap to a huge size at 0. strncpy writes no
    // terminator when the text fills its limit; the zero left by memset in the last byte ends it.
    // With len 4, "abcdef" becomes "abc".
    std::memset(buf, 0, size_t(len));
    std::strncpy(buf, text, size_t(len) - 1);
}

int stream_info(void *session, char *buf, int len, bool received) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle play) {
        // Tested before put_text, which relies on a buffer and a positive len.
        if (!buf || len <= 0)
            return ZV_FAIL;
        ZVPlayFrameInfo info;
        // The results of the two info calls are not looked at, so zeroing makes an untouched
        // structure read as frame rate 0 and bit rate 0.
        std::memset(&info, 0, sizeof info);
        if (received)
            calls().ZVPlayGetNetFrameInfo(play, &info);
        else
            calls().ZVPlayGetFrameInfo(play, &info);
        // The fixed part of the text has 30 characters and a 32-bit number takes at most 11, so 30
        // + 22 and the terminating zero make 53 bytes. A caller's buffer of that size holds any
        // answer whole; a shorter one can get it cut.
        char text[64];
        std::snprintf(text, sizeof text, "{\"frame rate\": %d, \"bit rate\": %d}", info.frameRate,
                      info.bitRate);
        put_text(buf, len, text);
        return ZV_OK;
    });
}

// The fisheye control block (288 bytes) as the player reads it.
struct fish_block {
    // Starts zeroed, so every byte an export does not put reaches the player as 0.
    uint8_t bytes[288] = {};
    // Copies the bytes of v to offset `at`, which avoids alignment trouble. The offset is not
    // checked and at + sizeof v must stay within 288; the furthest write here ends at byte 32.
    // Callers name T because it fixes the width: a bare 1 would write an int, not one byte.
    template <class T> void put(size_t at, T v) { std::memcpy(bytes + at, &v, sizeof v); }
};

} // namespace

extern "C" {

ZVSDKWRAPPER_API int zv_open_sound(void *session) {
    return control(session, ZV_FAIL, [](ZVPlayHandle p) { return ok_or_fail(calls().ZVPlayOpenSound(p)); });
}
ZVSDKWRAPPER_API int zv_close_sound(void *session) {
    return control(session, ZV_FAIL, [](ZVPlayHandle p) { return ok_or_fail(calls().ZVPlayCloseSound(p)); });
}
ZVSDKWRAPPER_API int zv_set_volume(void *session, int volume) {
    return control(session, ZV_FAIL,
                   [&](ZVPlayHandle p) { return ok_or_fail(calls().ZVPlaySetPlayVolume_s(p, volume)); });
}
// The player's number goes back as it is, since ok_or_fail would turn every volume but 0 into
// ZV_FAIL. The volume and the ZV_ codes therefore share one int.
ZVSDKWRAPPER_API int zv_get_volume(void *session) {
    return control(session, ZV_FAIL, [](ZVPlayHandle p) { return calls().ZVPlayGetPlayVolume_s(p); });
}
ZVSDKWRAPPER_API int zv_set_mute_on(void *session) {
    return control(session, ZV_FAIL,
                   [](ZVPlayHandle p) { return ok_or_fail(calls().ZVPlaySetMute_s(p, 1)); });
}
ZVSDKWRAPPER_API int zv_set_mute_off(void *session) {
    return control(session, ZV_FAIL,
                   [](ZVPlayHandle p) { return ok_or_fail(calls().ZVPlaySetMute_s(p, 0)); });
}

ZVSDKWRAPPER_API int zv_start_record(void *session, const char *json) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        Json::Value root;
        if (!parse_json_text(json, root))
            return ZV_PARSE_JSON_ERROR;
        const std::string file = root["file name"].asString();
        const std::string picture = root["picture name"].asString();
        const std::string password = root["password"].asString();
        // A missing member reads as 0, and that 0 is handed to the player as the limit.
        const int32_t max_size = root["max single file size"].asInt();
        ZVPlayRecordParam param;
        std::memset(&param, 0, sizeof param);
        // The structure borrows the characters of the local strings. They have to stay in scope
        // until the player call returns, so do not move them into a narrower block.
        param.path = file.c_str();
        param.picturePath = picture.c_str();
        param.maxFileMiB = max_size;
        // A missing password and an empty one both become a null pointer, whereas an empty file or
        // picture name is passed as an empty text.
        param.password = password.empty() ? nullptr : password.c_str();
        return ok_or_fail(calls().ZVPlayStartlocalrecordFileEx(p, &param));
    });
}

ZVSDKWRAPPER_API int zv_manual_switch_record(void *session, const char *json) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        Json::Value root;
        if (!parse_json_text(json, root))
            return ZV_PARSE_JSON_ERROR;
        // Only the new file name and the password are read; a picture name or a size limit in this
        // JSON has no effect.
        const std::string file = root["file name"].asString();
        const std::string password = root["password"].asString();
        ZVPlaySwitchRecordParam param;
        std::memset(&param, 0, sizeof param);
        param.path = file.c_str();
        param.password = password.empty() ? nullptr : password.c_str();
        return ok_or_fail(calls().ZVPlaySwitchRecordFileV1(p, &param));
    });
}

ZVSDKWRAPPER_API int zv_stop_record(void *session) {
    return control(session, ZV_FAIL, [](ZVPlayHandle p) {
        // The player is given two places to write the record's times to, and the values are
        // dropped here; zv_stop_record_ex hands them out.
        uint64_t begin = 0, end = 0;
        return ok_or_fail(calls().ZVPlayStoplocalrecord(p, &begin, &end));
    });
}

ZVSDKWRAPPER_API int zv_stop_record_ex(void *session, zv_record_times *times) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        uint64_t begin = 0, end = 0;
        // The locals stand in when times is null, so the player gets valid addresses either way.
        // Otherwise it writes straight into the caller's structure.
        return ok_or_fail(
            calls().ZVPlayStoplocalrecord(p, times ? &times->begin : &begin, times ? &times->end : &end));
    });
}

ZVSDKWRAPPER_API int zv_capture_picture(void *session, const char *json) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        Json::Value root;
        if (!parse_json_text(json, root))
            return ZV_PARSE_JSON_ERROR;
        const std::string name = root["picture name"].asString();
        return ok_or_fail(calls().ZVPlayCapturePicture(p, name.c_str()));
    });
}

ZVSDKWRAPPER_API int zv_capture_picture_to_buf(void *session, const zv_capture_buffer_param *param) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        // Tested inside the operation, so a null session or one without a play instance is
        // reported first.
        if (!param)
            return ZV_FAIL;
        return ok_or_fail(calls().ZVPlayCapturePictureToBuf(p, param->callback, param->user, param->format));
    });
}

// Overlays: the player acts on them only inside the draw callback; they answer 0.
ZVSDKWRAPPER_API int zv_set_color(void *session, const float *rgb) {
    // The comma drops whatever the player call yields and answers ZV_OK. The other overlay calls
    // without a count use the same form.
    return control(session, ZV_OK, [&](ZVPlayHandle p) { return calls().ZVPlaySetColor(p, rgb), ZV_OK; });
}
// The player reads count shapes of four floats each.
ZVSDKWRAPPER_API int zv_draw_line(void *session, const float *lines, int count) {
    // The count is checked before the array is handed over: a count of 2 lets the player read
    // lines[0] to lines[7]. Without a play instance the answer is ZV_OK even for a bad count,
    // because the check is not reached.
    return control(session, ZV_OK, [&](ZVPlayHandle p) {
        return shapes_fit(count) ? (calls().ZVPlayDrawLine(p, lines, count), ZV_OK) : ZV_BAD_ARGUMENT;
    });
}
ZVSDKWRAPPER_API int zv_draw_rect(void *session, const float *rects, int count) {
    return control(session, ZV_OK, [&](ZVPlayHandle p) {
        return shapes_fit(count) ? (calls().ZVPlayDrawRect(p, rects, count), ZV_OK) : ZV_BAD_ARGUMENT;
    });
}
// One alpha goes with the whole batch; rectangles of different alpha need separate calls.
ZVSDKWRAPPER_API int zv_draw_solid_rect(void *session, const float *rects, int count, float alpha) {
    return control(session, ZV_OK, [&](ZVPlayHandle p) {
        return shapes_fit(count) ? (calls().ZVPlayDrawSolidRect(p, rects, count, alpha), ZV_OK)
                                 : ZV_BAD_ARGUMENT;
    });
}
ZVSDKWRAPPER_API int zv_draw_hollow_circle(void *session, const float *circles, int count) {
    return control(session, ZV_OK, [&](ZVPlayHandle p) {
        return shapes_fit(count) ? (calls().ZVPlayDrawHollowCircle(p, circles, count), ZV_OK)
                                 : ZV_BAD_ARGUMENT;
    });
}
ZVSDKWRAPPER_API int zv_draw_text(void *session, const char *text, const float *rect) {
    return control(session, ZV_OK,
                   [&](ZVPlayHandle p) { return calls().ZVPlayDrawText(p, text, rect), ZV_OK; });
}
ZVSDKWRAPPER_API int zv_upload_picture_from_memory(void *session, const void *data, int size) {
    // control() would answer ZV_NULL_SESSION, a non-zero number, where this export's refusal is 0,
    // so null is handled before it.
    if (!session)
        return 0;
    return control(session, 0, [&](ZVPlayHandle p) {
        // The player copies as many bytes as the size says; 0 is this export's refusal.
        if (!buffer_count_fits(size, 1))
            return 0;
        const int slot = calls().ZVPlayUploadPictureFromMemory(p, data, size);
        // Negative player answers are folded into the refusal: 5 stays 5, while 0 and -1 both
        // become 0.
        return slot > 0 ? slot : 0;
    });
}
ZVSDKWRAPPER_API int zv_delete_picture(void *session, int number) {
    return control(session, ZV_OK,
                   [&](ZVPlayHandle p) { return calls().ZVPlayDeletePicture(p, number), ZV_OK; });
}
ZVSDKWRAPPER_API int zv_draw_picture(void *session, int number, const float *rect, float alpha) {
    return control(session, ZV_OK,
                   [&](ZVPlayHandle p) { return calls().ZVPlayDrawPicture(p, number, rect, alpha), ZV_OK; });
}

// Without a play instance this fails, unlike the overlays; with one it answers ZV_OK and mode goes
// to the player unchecked.
ZVSDKWRAPPER_API int zv_set_fishsye_mode(void *session, int mode) {
    return control(session, ZV_FAIL,
                   [&](ZVPlayHandle p) { return calls().ZVPlayFishSetMode(p, mode), ZV_OK; });
}

ZVSDKWRAPPER_API int zv_fisheye_mouse_control(void *session, const char *json) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        Json::Value root;
        if (!parse_json_text(json, root))
            return ZV_PARSE_JSON_ERROR;
        // Built on the first call and only searched afterwards. The texts must match exactly, case
        // included; any other text, or none, answers ZV_PARSE_JSON_ERROR before the player is
        // called.
        static const std::map<std::string, int32_t> events{
            {"mouse move", 0},       {"mouse wheel", 1},           {"mouse lbutton down", 2},
            {"mouse lbutton up", 3}, {"mouse lbutton dbclick", 4}, {"mouse rbutton dbclick", 5}};
        const auto event = events.find(root["mouse flag"].asString());
        if (event == events.end())
            return ZV_PARSE_JSON_ERROR;
        fish_block block;
        // This 1 sets the mouse form apart: zv_fisheye_ptz_control leaves offset 4 at zero. The
        // bytes from 20 on carry different values in the two forms, the mouse x here and the speed
        // there.
        block.put<int32_t>(4, 1);
        block.put<int32_t>(16, event->second);
        // A missing coordinate or delta reads as 0.0, so an event that has no wheel movement can
        // leave "mouse delta" out.
        block.put<float>(20, root["mouse x"].asFloat());
        block.put<float>(24, root["mouse y"].asFloat());
        block.put<float>(28, root["mouse delta"].asFloat());
        calls().ZVPlayFishControl(p, block.bytes);
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_fisheye_ptz_control(void *session, const char *json) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        Json::Value root;
        if (!parse_json_text(json, root))
            return ZV_PARSE_JSON_ERROR;
        static const std::map<std::string, int32_t> directions{
            {"left", 0},    {"right", 1},    {"up", 2},        {"down", 3},
            {"up left", 4}, {"up right", 5}, {"down left", 6}, {"down right", 7},
            {"zoom in", 8}, {"zoom out", 9}, {"auto scan", 10}};
        // Read as a whole number, so a fraction in the JSON is cut off before the division below.
        const int32_t speed = root["speed"].asInt();
        const std::string operation = root["operation"].asString();
        const auto direction = directions.find(operation);
        if (direction == directions.end())
            return ZV_PARSE_JSON_ERROR;
        fish_block block;
        block.put<int32_t>(16, direction->second);
        // The JSON speed counts in tenths: 25 reaches the player as 2.5.
        block.put<float>(20, float(speed) / 10.0f);
        // Only the two zooms carry a sign, 1 for in and -1 for out; "left" or "auto scan" puts 0
        // here.
        block.put<float>(24, operation == "zoom out" ? -1.0f : operation == "zoom in" ? 1.0f : 0.0f);
        // Only the exact text "start" sets the flag, so "stop", a missing member and any other
        // text all give 0. It is a single byte; the three after it stay zero.
        block.put<uint8_t>(28, root["flag"].asString() == "start" ? 1 : 0);
        calls().ZVPlayFishControl(p, block.bytes);
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_set_video_proportion(void *session, const char *json) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        Json::Value root;
        if (!parse_json_text(json, root))
            return ZV_PARSE_JSON_ERROR;
        static const std::map<std::string, int> codes{
            {"full window", 0}, {"picture proportion", 1}, {"4:3 proportion", 2}, {"16:9 proportion", 3}};
        const auto code = codes.find(root["proportion"].asString());
        // An unknown or missing text falls back to 0, the full window, instead of being refused as
        // in the fisheye exports.
        calls().ZVPlayRenderActualProportion(p, code == codes.end() ? 0 : code->second);
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_adjust_render_frame_rect(void *session, const float *margins) {
    return control(session, ZV_OK, [&](ZVPlayHandle p) {
        // Null margins leave the view area as it is and still count as success.
        if (!margins)
            return ZV_OK;
        int w = 0, h = 0;
        calls().ZVPlayGetPlayPicSize(p, &w, &h);
        // Both sizes start at 0, so if the player reports no picture yet the view area is left
        // alone and the answer is still ZV_OK.
        if (w && h) {
            const float fw = float(w), fh = float(h);
            // The margins are fractions cut from the left, top, right and bottom, while the player
            // takes left, right, top, bottom in pixels. For 1920x1080 and margins 0.25, 0.5, 0.25,
            // 0 the call gets 480, 1440, 540, 1080.
            calls().ZVPlayAdjustViewArea(p, int(fw * margins[0]), int(fw * (1.0f - margins[2])),
                                         int(fh * margins[1]), int(fh * (1.0f - margins[3])));
        }
        return ZV_OK;
    });
}

// A session without a play instance answers ZV_OK with nothing written, so a caller should preset
// width and height to recognise that case.
ZVSDKWRAPPER_API int zv_get_frame_width_and_height(void *session, int *width, int *height) {
    return control(session, ZV_OK,
                   [&](ZVPlayHandle p) { return calls().ZVPlayGetPlayPicSize(p, width, height), ZV_OK; });
}

ZVSDKWRAPPER_API int zv_get_stream_info(void *session, char *buf, int len) {
    return stream_info(session, buf, len, false);
}
ZVSDKWRAPPER_API int zv_get_net_stream_info(void *session, char *buf, int len) {
    return stream_info(session, buf, len, true);
}

ZVSDKWRAPPER_API int zv_get_current_time(void *session, char *buf, int len) {
    return control(session, ZV_FAIL, [&](ZVPlayHandle p) {
        const int64_t t = calls().ZVPlayGetCurPlayedTime(p);
        // A played time of 0 counts as no time yet and fails, as does a buffer without room.
        if (t == 0 || !buf || len <= 0)
            return ZV_FAIL;
        put_text(buf, len, recorder_time_text(t).c_str());
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int64_t zv_get_current_time_millisecond(void *session) {
    // Does not go through control(), whose int result could not carry a 64-bit time. A null
    // session and one without a play instance both answer 0.
    if (!session || !play_of(session))
        return 0;
    // Adding 500 rounds the division to the nearest whole: 1499 gives 1 and 1500 gives 2.
    return (calls().ZVPlayGetCurPlayedTime(play_of(session)) + 500) / 1000;
}

ZVSDKWRAPPER_API bool zv_window_in_zoom_status(void *session) {
    if (!session || !play_of(session))
        return false;
    return calls().ZVPlayWindowInZoomStatus(play_of(session)) != 0;
}

} // extern "C"
