/* ZVSDKWrapper: one C API of zv_ functions for ZV-family devices, over ZVNet and ZVPlay.
 * Requests and answers are JSON texts or the small records below; results are 0 or a
 * negative code, a handle (null on failure), or a flag. No C++ exception leaves an
 * export. Handles are addresses checked only against null: a handle is valid from the
 * export that makes it until the export that frees it returns. */
#ifndef ZVSDKWRAPPER_H
#define ZVSDKWRAPPER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(ZVSDKWRAPPER_BUILDING)
#define ZVSDKWRAPPER_API __attribute__((visibility("default")))
#else
#define ZVSDKWRAPPER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---- */
#define ZV_OK 0
#define ZV_FAIL (-1)
#define ZV_UNKNOWN_ERROR (-2)
#define ZV_PARSE_JSON_ERROR (-3)
#define ZV_NULL_DEVICE (-4)
#define ZV_NULL_SESSION (-5)
#define ZV_BUFFER_TOO_SMALL (-6)
#define ZV_NO_THUMBNAIL (-7)
#define ZV_FILE_NOT_FOUND (-8)
#define ZV_FILE_ACCESS_ERROR (-9)
#define ZV_NEED_PASSWORD (-10)
#define ZV_UNKNOWN_MESSAGE_ID (-11)
#define ZV_PTZ_PARAM_ERROR (-12)
#define ZV_NEED_LOGIN_FIRST (-13)
#define ZV_BAD_ARGUMENT (-14)
#define ZV_FOREIGN_MP4_FILE (-15)
#define ZV_UNKNOWN_MP4_FILE (-16)
#define ZV_NO_RIGHT (-18)
#define ZV_NO_REVERSE_PLAY (-19)
#define ZV_TALK_FORMAT_REFUSED (-20)
#define ZV_DECODE_FAILED (-21)
#define ZV_FRAME_CHECK_FAILED (-22)

/* ---- Callbacks; each gets the caller's user value back ---- */
/* One log line with its line feed; reserved is always null. Runs under the log lock:
 * it must not call back into the library. */
typedef void (*wrapper_log_callback)(const char *line, void *reserved);
/* A device-level report (remote tests, asynchronous page answers). */
typedef void (*zv_report_callback)(int code, const char *json, void *user);
/* One found device as JSON text, then null for the end of the search. */
typedef void (*zv_search_callback)(const char *json, void *user);
/* Login statuses as {"status": text}. */
typedef void (*zv_status_callback)(const char *json, void *user);
/* Device reports by name, as JSON text. */
typedef void (*zv_alarm_callback)(const char *type, const char *json, void *user);
/* Every ZVNet message of the connection, raw. */
typedef void (*zv_message_callback)(unsigned short type, const char *data, int size, void *user);

/* ---- Records (little-endian, 8-byte pointers; zero them before filling) ---- */
typedef struct zv_init_param {
    const char *json;      /* 0: initialisation JSON, or null */
    void *p2p_value1;      /* 8: passed through to ZVNet's P2P settings; non-null sends them */
    void *p2p_value2;      /* 16 */
    uint8_t reserved[256]; /* 24 */
} zv_init_param;

typedef struct zv_init_log_param {
    const char *json;              /* 0: log JSON */
    wrapper_log_callback callback; /* 8: becomes the log callback (null removes it) */
} zv_init_log_param;

typedef struct zv_simple_command_param {
    uint32_t command;  /* 0: main code */
    uint32_t sub_code; /* 4 */
    uint64_t value;    /* 8 */
    uint32_t value2;   /* 16 */
    uint8_t unread[4]; /* 20: not read */
} zv_simple_command_param;

typedef struct zv_cms_callback_param {
    zv_report_callback callback; /* 0 */
    void *user;                  /* 8 */
} zv_cms_callback_param;

typedef struct zv_login_param {
    void *device;                   /* 0 */
    const char *json;               /* 8: login JSON */
    zv_status_callback status_cb;   /* 16: may be null */
    zv_alarm_callback alarm_cb;     /* 24: may be null */
    zv_message_callback message_cb; /* 32: may be null */
    void *user;                     /* 40 */
    uint8_t reserved[256];          /* 48 */
} zv_login_param;

typedef struct zv_async_json_param {
    int32_t code; /* 0: main code of the request */
    uint8_t spare4[4];
    const char *json; /* 8 */
    int32_t length;   /* 16 */
    uint8_t spare20[4];
    void *callback; /* 24: result callback, kept by ZVNet */
    void *user;     /* 32 */
    uint8_t flag;   /* 40 */
    uint8_t spare41[7];
} zv_async_json_param;

typedef struct zv_talk_data_param {
    void *session;    /* 0 */
    const void *data; /* 8 */
    int32_t length;   /* 16 */
} zv_talk_data_param;

/* Start block of zv_start_preview (120 bytes). */
typedef void (*zv_draw_callback)(void *context, void *user);
/* A decoded picture: record {const void* BMP at 0, int32 size at 8, uint64 time at 16}. */
typedef void (*zv_picture_callback)(const void *record, void *user);
/* Lets a frame or an audio frame through only when it answers exactly 1. */
typedef int (*zv_frame_filter)(const void *frame, int size, void *user);
typedef struct zv_preview_start_param {
    void *device;                   /* 0 */
    const char *json;               /* 8: preview JSON */
    void *window;                   /* 16: not used when a picture callback is given */
    zv_status_callback status_cb;   /* 24 */
    void *user;                     /* 32 */
    zv_draw_callback draw_cb;       /* 40 */
    zv_picture_callback picture_cb; /* 48 */
    const void *bmp;                /* 56: 24-bit BMP file shown as a placeholder */
    uint32_t bmp_size;              /* 64 */
    uint8_t spare68[4];
    zv_status_callback zoom_cb;   /* 72 */
    void *player_callbacks[4];    /* 80: handed unchanged to the player */
    zv_frame_filter frame_filter; /* 112 */
} zv_preview_start_param;

/* Start block of zv_start_local_playback (88 bytes). */
typedef struct zv_local_playback_start_param {
    const char *json;             /* 0: playback JSON */
    void *window;                 /* 8 */
    zv_status_callback status_cb; /* 16 */
    void *user;                   /* 24 */
    zv_draw_callback draw_cb;     /* 32 */
    zv_status_callback zoom_cb;   /* 40 */
    void *player_callbacks[4];    /* 48: handed unchanged to the player */
    void *unused80;               /* 80 */
} zv_local_playback_start_param;

/* Start block of zv_start_remote_playback (96 bytes). */
typedef struct zv_remote_playback_start_param {
    void *device;                 /* 0 */
    const char *json;             /* 8: playback JSON */
    void *window;                 /* 16 */
    zv_status_callback status_cb; /* 24 */
    void *user;                   /* 32 */
    zv_draw_callback draw_cb;     /* 40 */
    zv_status_callback zoom_cb;   /* 48 */
    void *player_callbacks[4];    /* 56: handed unchanged to the player */
    zv_frame_filter frame_filter; /* 88 */
} zv_remote_playback_start_param;

/* Block of zv_start_sync_playback (32 bytes): playback sessions started with "sync play";
 * a count below 1 or of more than 16 MiB of handles starts nothing. */
typedef struct zv_sync_playback_start_param {
    void **sessions; /* 0 */
    int32_t count;   /* 8 */
    uint8_t spare12[4];
    zv_status_callback status_cb; /* 16 */
    void *user;                   /* 24 */
} zv_sync_playback_start_param;

/* Block of zv_get_file_time_v1 (24 bytes). */
typedef struct zv_file_time_param {
    const char *json; /* 0: {"filename", "password"} */
    char *buffer;     /* 8: answer JSON */
    int32_t length;   /* 16 */
    uint8_t spare20[4];
} zv_file_time_param;

/* Start block of the _v1 talk starts (40 bytes). */
typedef struct zv_talk_start_param {
    void *device;                 /* 0 */
    const char *json;             /* 8: talk JSON */
    zv_status_callback callback;  /* 16 */
    zv_frame_filter audio_filter; /* 24 */
    void *user;                   /* 32 */
} zv_talk_start_param;

/* Picture of zv_capture_picture_to_buf, valid only during the call. */
typedef void (*zv_picture_buffer_callback)(const void *data, size_t size, int format, void *user);
typedef struct zv_capture_buffer_param {
    int32_t format; /* 0: 0 BMP, 1 PNG, 2 JPEG, 3 RGB24, 4 YUV420, other JPEG */
    uint8_t spare4[4];
    zv_picture_buffer_callback callback; /* 8 */
    void *user;                          /* 16 */
} zv_capture_buffer_param;

/* Begin and end time of a finished local record. */
typedef struct zv_record_times {
    uint64_t begin; /* 0 */
    uint64_t end;   /* 8 */
} zv_record_times;

/* ---- Library, logging and P2P switches ---- */
ZVSDKWRAPPER_API int zv_sdk_wrapper_init(const char *json);
ZVSDKWRAPPER_API int zv_sdk_wrapper_init_v1(const zv_init_param *param);
/* Releases ZVPlay and ZVNet; 0. -1, with a log line and nothing torn down, from inside any
 * callback of the library, or while a session, a logged-in device or a LAN search still
 * runs: stop them first. */
ZVSDKWRAPPER_API int zv_sdk_wrapper_uninit(void);
ZVSDKWRAPPER_API int zv_init_log(const char *json);
ZVSDKWRAPPER_API int zv_init_log_ex(const zv_init_log_param *param);
ZVSDKWRAPPER_API int zv_get_sdk_version(char *buf, int len);
ZVSDKWRAPPER_API int zv_enable_tutk_many_connection(bool enable);
ZVSDKWRAPPER_API int zv_destroy_p2p_resource_enter_background(void);
ZVSDKWRAPPER_API int zv_register_p2p_process_callback(void *callback, void *user);

/* ---- LAN search and network change (no device needed) ---- */
ZVSDKWRAPPER_API int zv_search_device(const char *json, zv_search_callback callback, void *user);
ZVSDKWRAPPER_API void *zv_start_search_device(const char *json, zv_search_callback callback, void *user);
ZVSDKWRAPPER_API int zv_stop_search_device(void *search);
ZVSDKWRAPPER_API int zv_modify_device(const char *json);

/* ---- Device ---- */
ZVSDKWRAPPER_API void *zv_create_device(void);
ZVSDKWRAPPER_API int zv_destroy_device(void *device);
ZVSDKWRAPPER_API int zv_device_login(void *device, const char *json, zv_status_callback status_cb,
                                     zv_alarm_callback alarm_cb, void *user);
ZVSDKWRAPPER_API int zv_device_login_ex(const zv_login_param *param);
ZVSDKWRAPPER_API int zv_device_logout(void *device);
ZVSDKWRAPPER_API int zv_reset_connection(void *device);
ZVSDKWRAPPER_API int zv_get_login_rsp(void *device, char *buf, int len);
ZVSDKWRAPPER_API int zv_get_device_type(void *device);
ZVSDKWRAPPER_API int zv_get_channel_number(void *device);
ZVSDKWRAPPER_API int zv_get_analogy_channel_number(void *device);
/* ZVNet's request id, or 0; -14 (nothing sent) for a negative length or one longer
 * than the text with its terminator. */
ZVSDKWRAPPER_API int zv_start_async_query_json(void *device, const zv_async_json_param *param);
ZVSDKWRAPPER_API int zv_start_async_set_json(void *device, const zv_async_json_param *param);
ZVSDKWRAPPER_API int zv_stop_async_json(void *device, int request_id);
ZVSDKWRAPPER_API int zv_remote_test(void *device, int kind, const char *json, zv_report_callback callback,
                                    void *user);
ZVSDKWRAPPER_API int zv_send_simple_command(void *device, const zv_simple_command_param *param);
ZVSDKWRAPPER_API int zv_cms_register_callback(void *device, const zv_cms_callback_param *param);

/* ---- Parameter pages ---- */
/* request: {"message": id, "type": kind, "data": text}; the page's answer and a NUL go
 * into buf (len bytes) when they fit. */
ZVSDKWRAPPER_API int zv_query_param(void *device, const char *request, char *buf, int len);
/* request: {"message": id, "type": kind}; data: the page JSON. */
ZVSDKWRAPPER_API int zv_set_param(void *device, const char *request, const char *data);

/* ---- Session stops ---- */
/* Sessions of a device: any of these stops any session that has a device. */
ZVSDKWRAPPER_API int zv_stop_preview(void *session);
ZVSDKWRAPPER_API int zv_stop_talk(void *session);
ZVSDKWRAPPER_API int zv_stop_search_record(void *session);
ZVSDKWRAPPER_API int zv_stop_download(void *session);
ZVSDKWRAPPER_API int zv_stop_playback_thumbnails(void *session);
ZVSDKWRAPPER_API int zv_stop_upgrade(void *session);
ZVSDKWRAPPER_API int zv_stop_human_face_alarm_report(void *session);
ZVSDKWRAPPER_API int zv_stop_human_face_param(void *session);
/* Sessions without a device: stop and free whatever is given. */
ZVSDKWRAPPER_API int zv_stop_convert_file(void *session);
ZVSDKWRAPPER_API int zv_stop_local_playback_thumbnails(void *session);
ZVSDKWRAPPER_API int zv_stop_p2p_tunnel(void *session);
ZVSDKWRAPPER_API int zv_stop_http_client(void *session);
/* Local, remote or synchronised playback. */
ZVSDKWRAPPER_API int zv_stop_playback(void *session);

/* ---- Session operations ---- */
ZVSDKWRAPPER_API void *zv_get_decoded_frame(void *session, bool *valid);
ZVSDKWRAPPER_API int zv_switch_stream_type(void *session, const char *json);
ZVSDKWRAPPER_API int zv_seek_by_time(void *session, const char *date_time);
ZVSDKWRAPPER_API int zv_set_play_mode(void *session, const char *json);
ZVSDKWRAPPER_API int zv_seek_by_key_frame_index(void *session, uint32_t index);
ZVSDKWRAPPER_API int zv_input_local_playback_time(void *session, int64_t milliseconds);
/* -14 (nothing sent) for a negative length or one longer than the text with its terminator. */
ZVSDKWRAPPER_API int zv_send_human_face_param(void *session, const char *json, int length);
ZVSDKWRAPPER_API int zv_sync_playback_add_session(void *sync_session, void *playback_session);
ZVSDKWRAPPER_API int zv_sync_playback_del_session(void *sync_session, void *playback_session);
ZVSDKWRAPPER_API int zv_delete_playback_thumbnails(void *session, const char *json);
ZVSDKWRAPPER_API int zv_request_more_frame(void *session);
/* -14 for a negative length or one over 16 MiB. */
ZVSDKWRAPPER_API int zv_talk_send_record_data(const zv_talk_data_param *param);

/* ---- Local playback and record-file queries ---- */
ZVSDKWRAPPER_API void *zv_start_local_playback(const zv_local_playback_start_param *param);
ZVSDKWRAPPER_API int zv_get_file_time(const char *path, char *buf, int len);
ZVSDKWRAPPER_API int zv_get_file_time_v1(const zv_file_time_param *param);
ZVSDKWRAPPER_API int zv_get_file_key_frame_count(const char *path);

/* ---- Remote and synchronised playback ---- */
ZVSDKWRAPPER_API void *zv_start_remote_playback(const zv_remote_playback_start_param *param);
ZVSDKWRAPPER_API void *zv_start_sync_playback(const zv_sync_playback_start_param *param);

/* ---- Record searches ---- */
/* By month: {"day": n} for every day with recordings; by day: one JSON text for every
 * record file, its "index" naming it to a download; then null for the end of the answer. */
ZVSDKWRAPPER_API void *zv_search_record_by_month(void *device, const char *json, zv_search_callback callback,
                                                 void *user);
ZVSDKWRAPPER_API void *zv_search_record_by_day(void *device, const char *json, zv_search_callback callback,
                                               void *user);

/* ---- Record downloads ---- */
/* A whole frame before it is written: a non-zero answer writes it, 0 skips it. */
typedef int64_t (*zv_download_frame_callback)(const void *frame, int size, void *user);
/* Start block of the _v1 download starts (40 bytes). */
typedef struct zv_download_start_param {
    void *device;                        /* 0 */
    const char *json;                    /* 8: download JSON */
    zv_status_callback status_cb;        /* 16 */
    zv_download_frame_callback frame_cb; /* 24: may be null */
    void *user;                          /* 32 */
} zv_download_start_param;
/* {"channel", "index"} of a day search's file, "file name" (its extension chooses the form),
 * "password", "max single file size" in MiB; by time also "begin time", "end time",
 * "streamtype", "type". Status as {"status": text, "percent": n}. */
ZVSDKWRAPPER_API void *zv_start_download_by_file(void *device, const char *json, zv_status_callback callback,
                                                 void *user);
ZVSDKWRAPPER_API void *zv_start_download_by_time(void *device, const char *json, zv_status_callback callback,
                                                 void *user);
ZVSDKWRAPPER_API void *zv_start_download_by_file_v1(const zv_download_start_param *param);
ZVSDKWRAPPER_API void *zv_start_download_by_time_v1(const zv_download_start_param *param);

/* ---- Playback thumbnails of a device's record files ---- */
/* Answers with "callback type" "day search", "thumbnail search" or "thumbnail delete";
 * a null text when the picture task has ended. By day: {"channel", "begin time", "end time",
 * "record type", "stream type", "count", "file directory", "picture type", "reverse callback"};
 * by index: {"channel", "index": [record ids of a day search], "file directory", ...}. */
ZVSDKWRAPPER_API void *zv_start_playback_thumbnails(void *device, const char *json,
                                                    zv_search_callback callback, void *user);
ZVSDKWRAPPER_API void *zv_start_playback_thumbnails_index(void *device, const char *json,
                                                          zv_search_callback callback, void *user);

/* ---- Firmware upgrade ---- */
/* {"status", "percent", "channel"}; reserved is 0. */
typedef void (*zv_upgrade_callback)(const char *json, int reserved, void *user);
/* {"file name", "file type", "channel" (cameras of a recorder, numbers cut at blanks), "sleep time"}. */
ZVSDKWRAPPER_API void *zv_start_upgrade(void *device, const char *json, zv_upgrade_callback callback,
                                        void *user);

/* ---- HTTP client and configuration import and export ---- */
/* The answer of a request as ZVNet's result JSON, valid during the call. */
typedef void (*zv_http_answer_callback)(const char *text, void *user);
/* Start block of zv_start_http_client (24 bytes): {"url", "http_method", "post_data"}. */
typedef struct zv_http_client_start_param {
    const char *json;                 /* 0 */
    zv_http_answer_callback callback; /* 8 */
    void *user;                       /* 16 */
} zv_http_client_start_param;
ZVSDKWRAPPER_API void *zv_start_http_client(const zv_http_client_start_param *param);
/* Block of zv_remote_import (24 bytes): at most 393216 bytes of configuration data. */
typedef struct zv_remote_import_param {
    void *device;     /* 0 */
    const void *data; /* 8 */
    int32_t length;   /* 16 */
    uint8_t spare20[4];
} zv_remote_import_param;
/* The device's configuration backup, valid during the call. */
typedef void (*zv_export_data_callback)(const void *data, int length, void *user);
/* Block of zv_remote_export (24 bytes). */
typedef struct zv_remote_export_param {
    void *device;                     /* 0 */
    zv_export_data_callback callback; /* 8 */
    void *user;                       /* 16 */
} zv_remote_export_param;
/* Both block the caller until the device has answered; -18 when it refuses for lack of rights. */
ZVSDKWRAPPER_API int zv_remote_import(const zv_remote_import_param *param);
ZVSDKWRAPPER_API int zv_remote_export(const zv_remote_export_param *param);

/* ---- Local thumbnails and file conversion ---- */
/* An encoded picture, valid during the call; the answer goes back to the player. */
typedef int (*zv_thumbnail_callback)(const void *picture, int size, int reserved, void *user);
ZVSDKWRAPPER_API void *zv_start_local_playback_thumbnails(const char *json, zv_thumbnail_callback callback,
                                                          void *user);
/* Progress as {"progress": n}; 100 marks the end. */
ZVSDKWRAPPER_API void *zv_start_convert_file(const char *json, zv_status_callback progress, void *user);

/* ---- Live preview, talk, PTZ and device snapshot ---- */
ZVSDKWRAPPER_API void *zv_start_preview(const zv_preview_start_param *param);
ZVSDKWRAPPER_API void *zv_start_talk_to_device(void *device, const char *json, zv_status_callback callback,
                                               void *user);
ZVSDKWRAPPER_API void *zv_start_talk_to_channel(void *device, const char *json, zv_status_callback callback,
                                                void *user);
ZVSDKWRAPPER_API void *zv_start_talk_to_device_v1(const zv_talk_start_param *param);
ZVSDKWRAPPER_API void *zv_start_talk_to_channel_v1(const zv_talk_start_param *param);
ZVSDKWRAPPER_API int zv_ptz_control(void *device, const char *json);
ZVSDKWRAPPER_API int zv_new_ptz_control(void *device, const char *json);
ZVSDKWRAPPER_API int zv_capture_picture_from_device(void *device, const char *json);

/* ---- Controls of a session's play instance ---- */
ZVSDKWRAPPER_API int zv_open_sound(void *session);
ZVSDKWRAPPER_API int zv_close_sound(void *session);
ZVSDKWRAPPER_API int zv_set_volume(void *session, int volume);
ZVSDKWRAPPER_API int zv_get_volume(void *session);
ZVSDKWRAPPER_API int zv_set_mute_on(void *session);
ZVSDKWRAPPER_API int zv_set_mute_off(void *session);
ZVSDKWRAPPER_API int zv_start_record(void *session, const char *json);
ZVSDKWRAPPER_API int zv_manual_switch_record(void *session, const char *json);
ZVSDKWRAPPER_API int zv_stop_record(void *session);
ZVSDKWRAPPER_API int zv_stop_record_ex(void *session, zv_record_times *times);
ZVSDKWRAPPER_API int zv_capture_picture(void *session, const char *json);
ZVSDKWRAPPER_API int zv_capture_picture_to_buf(void *session, const zv_capture_buffer_param *param);
/* Overlays act only inside the draw callback of a preview shown in a window. Shapes are
 * four floats; a negative count or one of more than 16 MiB of shapes answers -14, a
 * picture of a negative size or over 16 MiB answers 0. */
ZVSDKWRAPPER_API int zv_set_color(void *session, const float *rgb);
ZVSDKWRAPPER_API int zv_draw_line(void *session, const float *lines, int count);
ZVSDKWRAPPER_API int zv_draw_rect(void *session, const float *rects, int count);
ZVSDKWRAPPER_API int zv_draw_solid_rect(void *session, const float *rects, int count, float alpha);
ZVSDKWRAPPER_API int zv_draw_hollow_circle(void *session, const float *circles, int count);
ZVSDKWRAPPER_API int zv_draw_text(void *session, const char *text, const float *rect);
ZVSDKWRAPPER_API int zv_upload_picture_from_memory(void *session, const void *data, int size);
ZVSDKWRAPPER_API int zv_delete_picture(void *session, int number);
ZVSDKWRAPPER_API int zv_draw_picture(void *session, int number, const float *rect, float alpha);
ZVSDKWRAPPER_API int zv_set_fishsye_mode(void *session, int mode);
ZVSDKWRAPPER_API int zv_fisheye_mouse_control(void *session, const char *json);
ZVSDKWRAPPER_API int zv_fisheye_ptz_control(void *session, const char *json);
ZVSDKWRAPPER_API int zv_set_video_proportion(void *session, const char *json);
ZVSDKWRAPPER_API int zv_adjust_render_frame_rect(void *session, const float *margins);
ZVSDKWRAPPER_API int zv_get_frame_width_and_height(void *session, int *width, int *height);
ZVSDKWRAPPER_API int zv_get_stream_info(void *session, char *buf, int len);
ZVSDKWRAPPER_API int zv_get_net_stream_info(void *session, char *buf, int len);
ZVSDKWRAPPER_API int zv_get_current_time(void *session, char *buf, int len);
ZVSDKWRAPPER_API int64_t zv_get_current_time_millisecond(void *session);
ZVSDKWRAPPER_API bool zv_window_in_zoom_status(void *session);

/* ---- Abilities and rights ---- */
/* {"term": name, "channel": n}: 1 able (allowed), 0 not, unknown term or unreadable JSON. */
ZVSDKWRAPPER_API int zv_has_ability(void *device, const char *json);
ZVSDKWRAPPER_API int zv_has_authority(void *device, const char *json);

/* ---- Face recognition reports and face parameters ---- */
/* A report: {"FaceInfo": [...]} or {"SnapedObjInfo": [...]} as JSON (pictures in Base64),
 * or a report passed on as the device sent it; head: {"report type": n, "version": v}. */
typedef void (*zv_face_report_callback)(const void *payload, unsigned size, const char *head_json,
                                        void *user);
/* One JSON message of the device's face parameter channel, unchanged. */
typedef void (*zv_face_data_callback)(const void *data, unsigned size, void *user);
/* Start block of both face starts (32 bytes); data_cb is the report or the data callback. */
typedef struct zv_human_face_start_param {
    void *device;                 /* 0 */
    void *data_cb;                /* 8 */
    zv_status_callback status_cb; /* 16: {"status": "success"} or {"status": "fail"} */
    void *user;                   /* 24 */
} zv_human_face_start_param;
ZVSDKWRAPPER_API void *zv_start_human_face_alarm_report(const zv_human_face_start_param *param);
ZVSDKWRAPPER_API void *zv_start_human_face_param(const zv_human_face_start_param *param);

/* ---- P2P ---- */
/* Tunnel states as {"status": "connecting" | "close" | "success" | "", "info": {...}}. */
ZVSDKWRAPPER_API void *zv_start_p2p_tunnel(const char *json, zv_status_callback callback, void *user);
/* {"p2p id", "p2p type", "time out"}: the callback gets {"status": n} before the return. */
ZVSDKWRAPPER_API int zv_check_p2p_status(const char *json, zv_status_callback callback, void *user);
/* {"p2p type"}: readies that kind's P2P kit. */
ZVSDKWRAPPER_API int zv_init_p2p_resource_manual(const char *json);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(void *) == 8, "records are laid out for 8-byte pointers");
static_assert(sizeof(zv_init_param) == 280, "zv_init_param");
static_assert(offsetof(zv_init_param, p2p_value1) == 8 && offsetof(zv_init_param, p2p_value2) == 16 &&
                  offsetof(zv_init_param, reserved) == 24,
              "zv_init_param offsets");
static_assert(sizeof(zv_init_log_param) == 16 && offsetof(zv_init_log_param, callback) == 8,
              "zv_init_log_param");
static_assert(sizeof(zv_simple_command_param) == 24 && offsetof(zv_simple_command_param, sub_code) == 4 &&
                  offsetof(zv_simple_command_param, value) == 8 &&
                  offsetof(zv_simple_command_param, value2) == 16,
              "zv_simple_command_param");
static_assert(sizeof(zv_cms_callback_param) == 16 && offsetof(zv_cms_callback_param, user) == 8,
              "zv_cms_callback_param");
static_assert(sizeof(zv_login_param) == 304 && offsetof(zv_login_param, json) == 8 &&
                  offsetof(zv_login_param, status_cb) == 16 && offsetof(zv_login_param, alarm_cb) == 24 &&
                  offsetof(zv_login_param, message_cb) == 32 && offsetof(zv_login_param, user) == 40,
              "zv_login_param");
static_assert(sizeof(zv_async_json_param) == 48 && offsetof(zv_async_json_param, json) == 8 &&
                  offsetof(zv_async_json_param, length) == 16 &&
                  offsetof(zv_async_json_param, callback) == 24 &&
                  offsetof(zv_async_json_param, user) == 32 && offsetof(zv_async_json_param, flag) == 40,
              "zv_async_json_param");
static_assert(sizeof(zv_talk_data_param) == 24 && offsetof(zv_talk_data_param, data) == 8 &&
                  offsetof(zv_talk_data_param, length) == 16,
              "zv_talk_data_param");
static_assert(sizeof(zv_preview_start_param) == 120 && offsetof(zv_preview_start_param, window) == 16 &&
                  offsetof(zv_preview_start_param, status_cb) == 24 &&
                  offsetof(zv_preview_start_param, user) == 32 &&
                  offsetof(zv_preview_start_param, draw_cb) == 40 &&
                  offsetof(zv_preview_start_param, picture_cb) == 48 &&
                  offsetof(zv_preview_start_param, bmp) == 56 &&
                  offsetof(zv_preview_start_param, bmp_size) == 64 &&
                  offsetof(zv_preview_start_param, zoom_cb) == 72 &&
                  offsetof(zv_preview_start_param, player_callbacks) == 80 &&
                  offsetof(zv_preview_start_param, frame_filter) == 112,
              "zv_preview_start_param");
static_assert(sizeof(zv_local_playback_start_param) == 88 &&
                  offsetof(zv_local_playback_start_param, window) == 8 &&
                  offsetof(zv_local_playback_start_param, status_cb) == 16 &&
                  offsetof(zv_local_playback_start_param, user) == 24 &&
                  offsetof(zv_local_playback_start_param, draw_cb) == 32 &&
                  offsetof(zv_local_playback_start_param, zoom_cb) == 40 &&
                  offsetof(zv_local_playback_start_param, player_callbacks) == 48,
              "zv_local_playback_start_param");
static_assert(sizeof(zv_remote_playback_start_param) == 96 &&
                  offsetof(zv_remote_playback_start_param, window) == 16 &&
                  offsetof(zv_remote_playback_start_param, status_cb) == 24 &&
                  offsetof(zv_remote_playback_start_param, user) == 32 &&
                  offsetof(zv_remote_playback_start_param, draw_cb) == 40 &&
                  offsetof(zv_remote_playback_start_param, zoom_cb) == 48 &&
                  offsetof(zv_remote_playback_start_param, player_callbacks) == 56 &&
                  offsetof(zv_remote_playback_start_param, frame_filter) == 88,
              "zv_remote_playback_start_param");
static_assert(sizeof(zv_sync_playback_start_param) == 32 &&
                  offsetof(zv_sync_playback_start_param, count) == 8 &&
                  offsetof(zv_sync_playback_start_param, status_cb) == 16 &&
                  offsetof(zv_sync_playback_start_param, user) == 24,
              "zv_sync_playback_start_param");
static_assert(sizeof(zv_file_time_param) == 24 && offsetof(zv_file_time_param, buffer) == 8 &&
                  offsetof(zv_file_time_param, length) == 16,
              "zv_file_time_param");
static_assert(sizeof(zv_talk_start_param) == 40 && offsetof(zv_talk_start_param, callback) == 16 &&
                  offsetof(zv_talk_start_param, audio_filter) == 24 &&
                  offsetof(zv_talk_start_param, user) == 32,
              "zv_talk_start_param");
static_assert(sizeof(zv_capture_buffer_param) == 24 && offsetof(zv_capture_buffer_param, callback) == 8 &&
                  offsetof(zv_capture_buffer_param, user) == 16,
              "zv_capture_buffer_param");
static_assert(sizeof(zv_record_times) == 16, "zv_record_times");
static_assert(sizeof(zv_human_face_start_param) == 32 && offsetof(zv_human_face_start_param, data_cb) == 8 &&
                  offsetof(zv_human_face_start_param, status_cb) == 16 &&
                  offsetof(zv_human_face_start_param, user) == 24,
              "zv_human_face_start_param");
static_assert(sizeof(zv_http_client_start_param) == 24 &&
                  offsetof(zv_http_client_start_param, callback) == 8 &&
                  offsetof(zv_http_client_start_param, user) == 16,
              "zv_http_client_start_param");
static_assert(sizeof(zv_remote_import_param) == 24 && offsetof(zv_remote_import_param, data) == 8 &&
                  offsetof(zv_remote_import_param, length) == 16,
              "zv_remote_import_param");
static_assert(sizeof(zv_remote_export_param) == 24 && offsetof(zv_remote_export_param, callback) == 8 &&
                  offsetof(zv_remote_export_param, user) == 16,
              "zv_remote_export_param");
#endif

#endif /* ZVSDKWRAPPER_H */
