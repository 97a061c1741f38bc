#include "core/library.h"

#include "core/diag.h"
#include "core/instance_registry.h"
#include "core/log_file.h"
#include "core/runtime_table.h"
#include "core/settings.h"
#include "core/timer_queue.h"
#include "decode/ffmpeg_api.h"

#include "demux.h"

#include "platform/cpu_info.h"
#include "platform/module_path.h"
#include "platform/render/d2d_target.h"
#include "platform/render/x11_window.h"

#include <cstring>
#include <mutex>
#include <string>

namespace zvplay {
namespace {
std::mutex lifecycleMutex; // one initialisation or deinitialisation at a time
} // namespace

bool DirectDrawDeniedFor(const char *vendor, const char *brand) {
    return vendor && brand && std::strcmp(vendor, "GenuineIntel") == 0 &&
           std::strstr(brand, "G5400") != nullptr;
}

int InitPlayLib(int mode, const char *dir) {
    std::lock_guard<std::mutex> lock(lifecycleMutex);
    setLibraryMode(mode);
    if (DirectDrawDeniedFor(platform::cpuVendor().c_str(), platform::cpuBrand().c_str())) {
        setDirectDrawDisabled(true);
        diagLine("===zv disable ddraw\n");
    }
    // The Direct2D factory's place: the Qt host that paints; monitors come from the X
    // server unless someone set a source of their own.
    platform::d2d::createFactory();
    platform::x11::useServerMonitors();
    LoadDeviceLibraries(dir);
    LoadFFmpegLibraries(dir);
    if (!recordfile::demuxAvailable()) {
        // The demuxer comes from beside this library, else from the system.
        const std::string own = platform::moduleDirectoryOf(reinterpret_cast<const void *>(&InitPlayLib));
        if (own.empty() || !recordfile::LoadDemuxLibraries(own.c_str()))
            recordfile::LoadDemuxLibraries(nullptr);
    }
    // Display pacing needs a running timer worker: a later initialisation starts both again.
    if (PlayTimerQueue *q = PlayTimerQueue::existing())
        q->restart();
    if (PlayInstanceRegistry *r = PlayInstanceRegistry::existing())
        r->restart();
    return 0;
}

int DeinitPlayLib() {
    std::lock_guard<std::mutex> lock(lifecycleMutex);
    FreeDeviceLibraries();
    if (PlayTimerQueue *q = PlayTimerQueue::existing())
        q->stop();
    if (PlayInstanceRegistry *r = PlayInstanceRegistry::existing())
        r->stop();
    FreeFFmpegLibraries();
    recordfile::BindDemuxFunctions(nullptr);
    CloseLogFile();
    return 0;
}

} // namespace zvplay
