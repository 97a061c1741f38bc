/*
 * Binds the entry points of three vendor decoder libraries at run time and hands each set out as a
 * shared, read-only table. A loader opens its library from dir, resolves the functions by name and
 * returns the table only when all were found. The table holds the library next to the function
 * pointers, so these stay callable for as long as someone keeps the table.
 */
#include "decode/hisi_api.h"

#include "core/diag.h"

namespace zvplay {

std::shared_ptr<const Hi264Api> loadHi264(const char *dir) {
    auto api = std::make_shared<Hi264Api>();
    api->library = loadFromLibraryDir(dir, HI_H264_LIBRARY, false);
    if (!api->library)
        return nullptr;
    const RuntimeLibrary &l = *api->library;
    // The && chain stops at the first name that is not found; the half-filled table is then
    // dropped with its hold on the library.
    const bool all = l.resolve(api->create, "Hi264DecCreate") && l.resolve(api->decodeAu, "Hi264DecAU") &&
                     l.resolve(api->decodeFrame, "Hi264DecFrame") &&
                     l.resolve(api->destroy, "Hi264DecDestroy");
    return all ? api : nullptr;
}

std::shared_ptr<const Hi265Api> loadHi265(const char *dir) {
    auto api = std::make_shared<Hi265Api>();
    api->library = loadFromLibraryDir(dir, HI_H265_LIBRARY, false);
    if (!api->library)
        return nullptr;
    const RuntimeLibrary &l = *api->library;
    const bool all =
        l.resolve(api->create, "IHW265D_Create") && l.resolve(api->decodeAu, "IHW265D_DecodeAU") &&
        l.resolve(api->decodeFrame, "IHW265D_DecodeFrame") && l.resolve(api->destroy, "IHW265D_Delete") &&
        l.resolve(api->getVersion, "IHW265D_GetVersion");
    if (!all)
        return nullptr;
    IHW265DVersion version{};
    // Only a reported number below 1900 turns the library down: 1899 is refused, 1900 passes, and
    // so does a library whose version call answers non-zero.
    if (api->getVersion(&version) == 0 && version.number < kMinimumH265Version) {
        diagLine("[%s ch:%d this:%p] ===zv h265 decoder version too low\n", "null", 0,
                 static_cast<void *>(nullptr));
        return nullptr;
    }
    return api;
}

std::shared_ptr<const HiMjpegApi> loadHiMjpeg(const char *dir) {
    auto api = std::make_shared<HiMjpegApi>();
    api->library = loadFromLibraryDir(dir, HI_MJPEG_LIBRARY, false);
    if (!api->library)
        return nullptr;
    const RuntimeLibrary &l = *api->library;
    const bool all =
        l.resolve(api->create, "HiMJPEGDecCreate") && l.resolve(api->destroy, "HiMJPEGDecDestroy") &&
        l.resolve(api->decodeFrame, "HiMJPEGDecFrame") && l.resolve(api->getInfo, "HiMJPEGDecGetInfo");
    return all ? api : nullptr;
}

} // namespace zvplay
