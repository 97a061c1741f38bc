#pragma once
// The FFmpeg decoding functions, bound at run time from libavutil and libavcodec (the
// FFmpeg 5 interface: packets are sent and frames received).
#include "core/runtime_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <memory>
#include <string>

namespace zvplay {

struct FFmpegApi {
    std::shared_ptr<RuntimeLibrary> avutil, avcodec;

    // libavcodec
    const AVCodec *(*avcodec_find_decoder)(enum AVCodecID) = nullptr;
    int (*avcodec_close)(AVCodecContext *) = nullptr;
    AVCodecContext *(*avcodec_alloc_context3)(const AVCodec *) = nullptr;
    void (*avcodec_free_context)(AVCodecContext **) = nullptr;
    int (*avcodec_open2)(AVCodecContext *, const AVCodec *, AVDictionary **) = nullptr;
    int (*avcodec_parameters_to_context)(AVCodecContext *, const AVCodecParameters *) = nullptr;
    AVCodecParameters *(*avcodec_parameters_alloc)() = nullptr;
    void (*avcodec_parameters_free)(AVCodecParameters **) = nullptr;
    int (*avcodec_send_packet)(AVCodecContext *, const AVPacket *) = nullptr;
    int (*avcodec_receive_frame)(AVCodecContext *, AVFrame *) = nullptr;
    void (*avcodec_flush_buffers)(AVCodecContext *) = nullptr;
    AVPacket *(*av_packet_alloc)() = nullptr;
    void (*av_packet_free)(AVPacket **) = nullptr;
    // libavutil
    AVFrame *(*av_frame_alloc)() = nullptr;
    void (*av_frame_free)(AVFrame **) = nullptr;
    void (*av_frame_unref)(AVFrame *) = nullptr;
    int (*av_opt_set_int)(void *, const char *, int64_t, int) = nullptr;
    AVBufferRef *(*av_buffer_ref)(const AVBufferRef *) = nullptr;
    void (*av_buffer_unref)(AVBufferRef **) = nullptr;
    enum AVHWDeviceType (*av_hwdevice_find_type_by_name)(const char *) = nullptr;
    int (*av_hwdevice_ctx_create)(AVBufferRef **, enum AVHWDeviceType, const char *, AVDictionary *,
                                  int) = nullptr;
    int (*av_hwframe_transfer_data)(AVFrame *, const AVFrame *, int) = nullptr;
    void (*av_log_set_callback)(void (*)(void *, int, const char *, va_list)) = nullptr;
    void (*av_log_set_level)(int) = nullptr;
    void *(*av_mallocz)(size_t) = nullptr;
    enum AVPixelFormat (*av_get_pix_fmt)(const char *) = nullptr;

    // Every function above resolved.
    bool usable = false;
    // A graphics adapter of the deny-list is present: no decoder uses hardware.
    bool denyListHit = false;
};

// Library names after the major versions of the headers built against (Debian's names).
std::string avutilLibraryName();
std::string avcodecLibraryName();

// Loads avutil and then avcodec from dir (the program's folder, then the system's, when
// null) and binds them; answers 0, or -1 when a library or a required function is missing.
// The bound table is what ffmpegApi() gives from then on (null after -1).
int LoadFFmpegLibraries(const char *dir);
std::shared_ptr<const FFmpegApi> ffmpegApi();
// Deinitialisation: FFmpeg counts as missing; decoders made before keep their own reference.
void FreeFFmpegLibraries();

// False when a graphics adapter of the deny-list is present.
bool CheckDecodeAdapters();

} // namespace zvplay
