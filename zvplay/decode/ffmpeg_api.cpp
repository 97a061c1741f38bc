/*
 * Binds the FFmpeg functions at run time and publishes them as one process-wide table.
 * LoadFFmpegLibraries fills a private table and puts it in place under the mutex only when each
 * function was found; a failed load clears the old one. ffmpegApi() hands out shared references,
 * so a decoder that holds one keeps its table and library objects through a later load or
 * FreeFFmpegLibraries.
 */
#include "decode/ffmpeg_api.h"

#include "platform/graphics_adapters.h"

#include <mutex>

namespace zvplay {
namespace {

// Two steps are needed because # does not expand its argument: ZV_STR first turns the version
// macro into its number, then ZV_STR2 quotes that number.
#define ZV_STR2(x) #x
#define ZV_STR(x) ZV_STR2(x)

std::mutex tableMutex; // guards table
std::shared_ptr<const FFmpegApi> table;

} // namespace

std::string avutilLibraryName() {
    return "libavutil.so." ZV_STR(LIBAVUTIL_VERSION_MAJOR);
}
std::string avcodecLibraryName() {
    return "libavcodec.so." ZV_STR(LIBAVCODEC_VERSION_MAJOR);
}

bool CheckDecodeAdapters() {
    const platform::GraphicsAdapterList list = platform::graphicsAdapters();
    // Without the factory there are no names to compare, and hardware stays allowed.
    if (!list.factoryAvailable)
        return true;
    for (const std::string &name : list.names)
        if (name == "ATI Radeon HD 4600 Series" || name == "NVIDIA GeForce GT 730")
            return false;
    return true;
}

int LoadFFmpegLibraries(const char *dir) {
    auto api = std::make_shared<FFmpegApi>();
    api->avutil = loadFromLibraryDir(dir, avutilLibraryName(), true);
    // avcodec depends on avutil, so it is tried only once avutil is in.
    api->avcodec = api->avutil ? loadFromLibraryDir(dir, avcodecLibraryName(), true) : nullptr;
    if (!api->avutil || !api->avcodec) {
        std::lock_guard<std::mutex> lock(tableMutex);
        table.reset();
        return -1;
    }
    const RuntimeLibrary &c = *api->avcodec, &u = *api->avutil;
    // &= does not short-circuit, so the remaining lookups still run after one has failed.
    bool all = true;
    all &= c.resolve(api->avcodec_find_decoder, "avcodec_find_decoder");
    all &= c.resolve(api->avcodec_close, "avcodec_close");
    all &= c.resolve(api->avcodec_alloc_context3, "avcodec_alloc_context3");
    all &= c.resolve(api->avcodec_free_context, "avcodec_free_context");
    all &= c.resolve(api->avcodec_open2, "avcodec_open2");
    all &= c.resolve(api->avcodec_parameters_to_context, "avcodec_parameters_to_context");
    all &= c.resolve(api->avcodec_parameters_alloc, "avcodec_parameters_alloc");
    all &= c.resolve(api->avcodec_parameters_free, "avcodec_parameters_free");
    all &= c.resolve(api->avcodec_send_packet, "avcodec_send_packet");
    all &= c.resolve(api->avcodec_receive_frame, "avcodec_receive_frame");
    all &= c.resolve(api->avcodec_flush_buffers, "avcodec_flush_buffers");
    all &= c.resolve(api->av_packet_alloc, "av_packet_alloc");
    all &= c.resolve(api->av_packet_free, "av_packet_free");
    all &= u.resolve(api->av_frame_alloc, "av_frame_alloc");
    all &= u.resolve(api->av_frame_free, "av_frame_free");
    all &= u.resolve(api->av_frame_unref, "av_frame_unref");
    all &= u.resolve(api->av_opt_set_int, "av_opt_set_int");
    all &= u.resolve(api->av_buffer_ref, "av_buffer_ref");
    all &= u.resolve(api->av_buffer_unref, "av_buffer_unref");
    all &= u.resolve(api->av_hwdevice_find_type_by_name, "av_hwdevice_find_type_by_name");
    all &= u.resolve(api->av_hwdevice_ctx_create, "av_hwdevice_ctx_create");
    all &= u.resolve(api->av_hwframe_transfer_data, "av_hwframe_transfer_data");
    all &= u.resolve(api->av_log_set_callback, "av_log_set_callback");
    all &= u.resolve(api->av_log_set_level, "av_log_set_level");
    all &= u.resolve(api->av_mallocz, "av_mallocz");
    all &= u.resolve(api->av_get_pix_fmt, "av_get_pix_fmt");
    // Taken after loading and binding, so callers of ffmpegApi() do not wait for those; the
    // adapter check below does run under it.
    std::lock_guard<std::mutex> lock(tableMutex);
    if (!all) {
        table.reset();
        return -1;
    }
    // Both flags are set before publication, because the shared table is const from then on.
    api->denyListHit = !CheckDecodeAdapters();
    api->usable = true;
    table = std::move(api);
    return 0;
}

std::shared_ptr<const FFmpegApi> ffmpegApi() {
    std::lock_guard<std::mutex> lock(tableMutex);
    return table;
}

void FreeFFmpegLibraries() {
    std::lock_guard<std::mutex> lock(tableMutex);
    // Drops this reference only; the table lives until its last holder lets go.
    table.reset();
}

} // namespace zvplay
